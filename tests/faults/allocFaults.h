#pragma once
// A test hook on the allocation path: the global operator new of this test
// program counts the allocations of the calling thread and throws
// std::bad_alloc at a chosen one.
#include <cstddef>

namespace allocFaults {

// From now on the n-th allocation (1-based) on this thread fails; 0 disarms.
void failAt(std::size_t n);
// True when the armed failure was thrown since the last failAt.
bool fired();

// Arms on construction, disarms on destruction.
struct Armed {
    explicit Armed(std::size_t n) { failAt(n); }
    ~Armed() { failAt(0); }
    Armed(const Armed&) = delete;
    Armed& operator=(const Armed&) = delete;
};

}  // namespace allocFaults
