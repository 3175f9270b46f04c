/*
 * Replaces every global operator new and delete of the test program with wrappers over malloc,
 * posix_memalign and free that consult a per-thread countdown set by allocFaults::failAt. When the
 * countdown reaches zero on an allocation, that allocation throws std::bad_alloc (the nothrow
 * forms return nullptr) and fired() reports it. Allocations on other threads are neither counted
 * nor failed.
 */
#include "allocFaults.h"

#include <cstddef>
#include <cstdlib>
#include <new>

namespace {

thread_local std::size_t t_countdown = 0;
thread_local bool t_fired = false;

// Zero means disarmed. Otherwise each allocation decrements the countdown, and the one that
// reaches zero fails: after failAt(3) the first two pass and the third fails. The countdown then
// stays at zero, so one arming fails at most one allocation.
bool failNow() {
    if (t_countdown == 0) return false;
    if (--t_countdown != 0) return false;
    t_fired = true;
    return true;
}

void* allocate(std::size_t n, std::size_t align) {
    if (failNow()) throw std::bad_alloc();
    // A zero-size request still gets a non-null block.
    if (n == 0) n = 1;
    void* p = nullptr;
    // Plain new passes alignment 0 and takes the malloc path; only alignments above max_align_t go
    // to posix_memalign.
    if (align <= alignof(std::max_align_t)) {
        p = std::malloc(n);
    } else if (::posix_memalign(&p, align, n) != 0) {
        p = nullptr;
    }
    if (!p) throw std::bad_alloc();
    return p;
}

void* allocateNoThrow(std::size_t n, std::size_t align) noexcept {
    try {
        return allocate(n, align);
    } catch (...) {
        return nullptr;
    }
}

}  // namespace

namespace allocFaults {

void failAt(std::size_t n) {
    t_countdown = n;
    t_fired = false;
}

bool fired() { return t_fired; }

}  // namespace allocFaults

void* operator new(std::size_t n) { return allocate(n, 0); }
void* operator new[](std::size_t n) { return allocate(n, 0); }
void* operator new(std::size_t n, std::align_val_t a) { return allocate(n, static_cast<std::size_t>(a)); }
void* operator new[](std::size_t n, std::align_val_t a) { return allocate(n, static_cast<std::size_t>(a)); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return allocateNoThrow(n, 0); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return allocateNoThrow(n, 0); }
void* operator new(std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
    return allocateNoThrow(n, static_cast<std::size_t>(a));
}
void* operator new[](std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
    return allocateNoThrow(n, static_cast<std::size_t>(a));
}
// free releases both malloc and posix_memalign blocks, so every delete form shares it and ignores
// its size or alignment argument.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
