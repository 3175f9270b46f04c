#pragma once
// The one allocation policy of the engine: a single allocation larger than
// the limit (by default a quarter of the physical memory) is refused before
// it is attempted, with "Not enough memory for " and the operation that asked.
// Running out of memory anyway is reported the same way (`outOfMemory`).
#include "exceptions.h"

#include <cstddef>
#include <string>

namespace tarvik {

// A refused or failed allocation. Part of the SpectrumException family, so the
// user sees the operation that could not be done instead of an internal error.
class MemoryError : public SpectrumException {
public:
    using SpectrumException::SpectrumException;
};

// Largest single allocation in bytes.
std::size_t memoryLimit();
// 0 restores the default: TARVIK_MEMORY_LIMIT when set (bytes, or a number
// with K, M or G), else a quarter of the physical memory.
void setMemoryLimit(std::size_t bytes);
std::size_t physicalMemory();

// Raises MemoryError("Not enough memory for " + operation) when `bytes` exceed
// the limit. With no `what`, the operation of the innermost MemoryScope of
// this thread is named.
void requireMemory(std::size_t bytes, const std::string& what = {});
// The same for count elements of elemSize bytes (overflow counts as too large).
void requireElements(std::size_t count, std::size_t elemSize, const std::string& what = {});

// Names the operation that allocations on this thread are made for, e.g.
// "Resize" or "loading data.mat"; scopes nest, the innermost wins.
class MemoryScope {
public:
    explicit MemoryScope(std::string operation);
    ~MemoryScope();
    MemoryScope(const MemoryScope&) = delete;
    MemoryScope& operator=(const MemoryScope&) = delete;

private:
    std::string previous_;
};
std::string currentOperation();

// The error for an allocation that failed (std::bad_alloc and kin).
MemoryError outOfMemory(const std::string& what = {});

}  // namespace tarvik
