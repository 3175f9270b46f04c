#pragma once
// Splitting one large pass over memory between the shared pool's workers.
#include <cstddef>
#include <type_traits>

namespace tarvik {

// True on a worker of a thread pool: work started there runs serially, as the
// workers may all be busy with the task that asked.
bool onPoolWorker();

// The most chunks forChunks splits a pass into.
std::size_t maxChunks();

using ChunkBody = void (*)(void* context, std::size_t begin, std::size_t end);
void forChunksCall(std::size_t n, std::size_t cost, ChunkBody body, void* context);

// Runs body(begin, end) over [0, n) in contiguous chunks, on the shared pool
// when the work (`cost` in values touched) is worth a hand-over, else on the
// calling thread. Each chunk's result must not depend on how [0, n) was split.
// The body is called by reference, never copied: handing it over allocates
// nothing at the call site. Chunks the pool could not take (it failed to queue
// them) run on the calling thread, so a body that cannot throw makes a pass
// that cannot fail part way; an exception from the body is rethrown here.
template <class F>
void forChunks(std::size_t n, std::size_t cost, F&& body) {
    using Fn = std::remove_reference_t<F>;
    forChunksCall(
        n, cost, [](void* c, std::size_t b, std::size_t e) { (*static_cast<Fn*>(c))(b, e); },
        const_cast<void*>(static_cast<const void*>(&body)));
}

}  // namespace tarvik
