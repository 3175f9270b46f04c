/*
 * Checks each requested allocation against a byte ceiling and builds the error raised when a
 * request is refused or an allocation fails. The ceiling is the value given to setMemoryLimit when
 * nonzero, otherwise a default computed once from the environment or physical memory. A
 * thread-local operation name, swapped in and out by MemoryScope, supplies the error text when a
 * caller names none.
 */
#include "memoryLimit.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <unistd.h>

namespace tarvik {
namespace {

// Zero means unset, and memoryLimit then falls back to defaultLimit.
std::atomic<std::size_t> g_limit{0};  // 0: the default
thread_local std::string t_operation;

std::string operationName(const std::string& what) {
    if (!what.empty()) return what;
    if (!t_operation.empty()) return t_operation;
    return "this operation";
}

}  // namespace

std::size_t physicalMemory() {
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long page = ::sysconf(_SC_PAGESIZE);
    if (pages <= 0 || page <= 0) return std::size_t{4} << 30;
    const auto p = static_cast<std::size_t>(pages), s = static_cast<std::size_t>(page);
    if (p > std::numeric_limits<std::size_t>::max() / s) return std::numeric_limits<std::size_t>::max();
    return p * s;
}

// TARVIK_MEMORY_LIMIT (bytes, or with a K, M or G suffix) overrides the default.
std::size_t defaultLimit() {
    // Computed once per process, so later changes to the environment have no effect.
    static const std::size_t value = [] {
        if (const char* env = std::getenv("TARVIK_MEMORY_LIMIT"); env && *env) {
            char* end = nullptr;
            const unsigned long long n = std::strtoull(env, &end, 10);
            int shift = 0;
            if (*end == 'K' || *end == 'k') shift = 10;
            if (*end == 'M' || *end == 'm') shift = 20;
            if (*end == 'G' || *end == 'g') shift = 30;
            // Accepts only a positive number followed by nothing or by exactly one suffix letter,
            // and only when the shift cannot overflow; "512M" gives 512 << 20, while "12MB" or "0"
            // fall through to the physical default.
            if (n > 0 && (shift == 0 ? *end == '\0' : end[1] == '\0') && n <= (SIZE_MAX >> shift))
                return static_cast<std::size_t>(n) << shift;
        }
        return physicalMemory() / 4;
    }();
    return value;
}

std::size_t memoryLimit() {
    const std::size_t set = g_limit.load(std::memory_order_relaxed);
    return set ? set : defaultLimit();
}

void setMemoryLimit(std::size_t bytes) { g_limit.store(bytes, std::memory_order_relaxed); }

MemoryError outOfMemory(const std::string& what) {
    return MemoryError("Not enough memory for " + operationName(what));
}

void requireMemory(std::size_t bytes, const std::string& what) {
    if (bytes > memoryLimit()) throw outOfMemory(what);
}

void requireElements(std::size_t count, std::size_t elemSize, const std::string& what) {
    // Tests the product for overflow before forming it; an elemSize of 0 asks for zero bytes.
    if (elemSize && count > std::numeric_limits<std::size_t>::max() / elemSize) throw outOfMemory(what);
    requireMemory(count * elemSize, what);
}

// The enclosing name is parked in previous_ and restored by the destructor, so nested scopes
// unwind innermost first.
MemoryScope::MemoryScope(std::string operation) : previous_(std::move(t_operation)) { t_operation = std::move(operation); }

MemoryScope::~MemoryScope() { t_operation = std::move(previous_); }

std::string currentOperation() { return operationName({}); }

}  // namespace tarvik
