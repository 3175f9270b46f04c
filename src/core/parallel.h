#pragma once
// Splitting one large pass over memory between the shared pool's workers.
#include <cstddef>
#include <functional>

namespace tarvik {

// True on a worker of a thread pool: work started there runs serially, as the
// workers may all be busy with the task that asked.
bool onPoolWorker();

// Runs body(begin, end) over [0, n) in contiguous chunks, on the shared pool
// when the work (`cost` in values touched) is worth a hand-over, else on the
// calling thread. Each chunk's result must not depend on how [0, n) was split.
void forChunks(std::size_t n, std::size_t cost, const std::function<void(std::size_t, std::size_t)>& body);

}  // namespace tarvik
