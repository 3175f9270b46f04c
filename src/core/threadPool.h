#pragma once
// One worker per core for per-trace work. Results are placed by index, so a
// pooled run gives the same result as a serial one.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <stop_token>
#include <thread>
#include <vector>

namespace tarvik {

class ThreadPool {
public:
    explicit ThreadPool(std::size_t workers = 0);  // 0: one per core
    ~ThreadPool();
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    std::size_t size() const { return threads_.size(); }

    // Runs task(i) for i in [0, n) on the workers and waits for all of them.
    // Stops handing out new indices once `stop` is requested; `progress` is
    // called on the calling thread with the number of finished tasks. The
    // first exception thrown by a task is rethrown here after all have ended.
    void parallelFor(std::size_t n, const std::function<void(std::size_t)>& task, std::stop_token stop = {},
                     const std::function<void(std::size_t, std::size_t)>& progress = {});

    static ThreadPool& shared();

private:
    void workerLoop(std::stop_token st);
    std::mutex mutex_;
    std::condition_variable_any cv_;
    std::deque<std::function<void()>> queue_;
    std::vector<std::jthread> threads_;
};

}  // namespace tarvik
