#include "threadPool.h"

#include "parallel.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <exception>
#include <mutex>

namespace tarvik {

ThreadPool::ThreadPool(std::size_t workers) {
    if (workers == 0) workers = std::max(1u, std::thread::hardware_concurrency());
    for (std::size_t i = 0; i < workers; ++i)
        threads_.emplace_back([this](std::stop_token st) { workerLoop(st); });
}

ThreadPool::~ThreadPool() {
    for (auto& t : threads_) t.request_stop();
    cv_.notify_all();
    // jthread joins on destruction
}

ThreadPool& ThreadPool::shared() {
    static ThreadPool pool;
    return pool;
}

namespace {
thread_local bool tWorker = false;
}  // namespace

bool onPoolWorker() { return tWorker; }

namespace {
constexpr std::size_t kMaxParts = 64;
}  // namespace

std::size_t maxChunks() { return std::max<std::size_t>(1, std::min(kMaxParts, ThreadPool::shared().size())); }

void forChunksCall(std::size_t n, std::size_t cost, ChunkBody body, void* context) {
    if (n == 0) return;
    // below about a millisecond of memory traffic the hand-over costs more than it saves
    constexpr std::size_t kWorthSplitting = std::size_t{1} << 18;
    const std::size_t parts = n < 2 || cost < kWorthSplitting || tWorker ? 1 : std::min(n, maxChunks());
    if (parts < 2) {
        body(context, 0, n);
        return;
    }
    // Each part is claimed once: by a worker, or afterwards by this thread
    // when queueing failed before a worker took it.
    std::array<std::atomic<bool>, kMaxParts> claimed{};
    std::exception_ptr bodyError;
    std::atomic<bool> bodyFailed{false};
    std::mutex errorMutex;
    auto run = [&](std::size_t p) {
        if (claimed[p].exchange(true)) return;
        try {
            body(context, n * p / parts, n * (p + 1) / parts);
        } catch (...) {
            std::lock_guard lock(errorMutex);
            if (!bodyError) bodyError = std::current_exception();
            bodyFailed = true;
        }
    };
    try {
        ThreadPool::shared().parallelFor(parts, [&](std::size_t p) { run(p); });
    } catch (...) {
        // the hand-over failed (the body's own errors are kept apart)
    }
    if (!bodyFailed)
        for (std::size_t p = 0; p < parts; ++p) run(p);
    if (bodyError) std::rethrow_exception(bodyError);
}

void ThreadPool::workerLoop(std::stop_token st) {
    tWorker = true;
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(mutex_);
            if (!cv_.wait(lock, st, [this] { return !queue_.empty(); })) return;
            job = std::move(queue_.front());
            queue_.pop_front();
        }
        job();
    }
}

void ThreadPool::parallelFor(std::size_t n, const std::function<void(std::size_t)>& task, std::stop_token stop,
                             const std::function<void(std::size_t, std::size_t)>& progress) {
    if (n == 0) return;
    struct State {
        std::atomic<std::size_t> next{0};
        std::size_t finished = 0;
        std::size_t runners = 0;
        std::exception_ptr error;
        std::atomic<bool> failed{false};
        std::mutex m;
        std::condition_variable cv;
    };
    auto state = std::make_shared<State>();
    const std::size_t runners = std::min(n, threads_.size());
    state->runners = runners;
    auto runner = [state, n, &task, &progress, stop] {
        for (;;) {
            if (stop.stop_requested() || state->failed.load()) break;
            const std::size_t i = state->next.fetch_add(1);
            if (i >= n) break;
            try {
                task(i);
            } catch (...) {
                std::lock_guard lock(state->m);
                if (!state->error) state->error = std::current_exception();
                state->failed = true;
            }
            {
                std::lock_guard lock(state->m);
                ++state->finished;
            }
            // the caller only waits for the end unless it reports progress
            if (progress) state->cv.notify_all();
        }
        {
            std::lock_guard lock(state->m);
            --state->runners;
        }
        state->cv.notify_all();
    };
    // Runners hold a reference to `task`: this call returns (or throws) only
    // once every queued runner has ended, also when queueing or the progress
    // callback fails part way.
    std::exception_ptr failure;
    std::size_t queued = 0;
    try {
        std::lock_guard lock(mutex_);
        for (; queued < runners; ++queued) queue_.push_back(runner);
    } catch (...) {
        failure = std::current_exception();
        std::lock_guard lock(state->m);
        state->failed = true;
        state->runners -= runners - queued;
    }
    cv_.notify_all();
    std::size_t reported = 0;
    std::unique_lock lock(state->m);
    for (;;) {
        state->cv.wait(lock, [&] { return state->runners == 0 || state->finished != reported; });
        if (progress && !failure && state->finished != reported) {
            reported = state->finished;
            lock.unlock();
            try {
                progress(reported, n);
            } catch (...) {
                failure = std::current_exception();
                state->failed = true;
            }
            lock.lock();
        } else {
            reported = state->finished;
        }
        // tasks that finished while progress ran are reported before the end
        if (state->runners == 0 && (!progress || failure || reported == state->finished)) break;
    }
    if (failure) std::rethrow_exception(failure);
    if (state->error) std::rethrow_exception(state->error);
}

}  // namespace tarvik
