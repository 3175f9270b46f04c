#include "threadPool.h"

#include "parallel.h"

#include <algorithm>
#include <atomic>
#include <exception>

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

void forChunks(std::size_t n, std::size_t cost, const std::function<void(std::size_t, std::size_t)>& body) {
    if (n == 0) return;
    // below about a millisecond of memory traffic the hand-over costs more than it saves
    constexpr std::size_t kWorthSplitting = std::size_t{1} << 18;
    if (n < 2 || cost < kWorthSplitting || tWorker) {
        body(0, n);
        return;
    }
    ThreadPool& pool = ThreadPool::shared();
    const std::size_t parts = std::min(n, pool.size());
    if (parts < 2) {
        body(0, n);
        return;
    }
    pool.parallelFor(parts, [&](std::size_t p) { body(n * p / parts, n * (p + 1) / parts); });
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
