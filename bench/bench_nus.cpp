// NUS reconstruction of a 2-D record (25 % of the indirect points sampled;
// IST on a 256 x 2048 plane: 2048 traces of 256 points, 100 iterations; the
// much slower FFM on 32 traces of 128 points), and how soon an IST run ends
// after a stop request:
// the shared pool against a serial run of the same traces. The
// pooled/serial ratio approaches 1/cores on an otherwise idle machine.
#include "core/exceptions.h"
#include "core/macro.h"
#include "core/macroSteps.h"
#include "core/spectrum.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

using namespace tarvik;

namespace {

constexpr std::size_t kIstPoints = 256, kIstTraces = 2048, kFfmPoints = 128, kFfmTraces = 32;

std::vector<long long> schedule(std::size_t points) {
    std::vector<long long> pos;
    unsigned state = 2024;
    for (std::size_t j = 0; j < points; ++j) {
        state = state * 1103515245u + 12345u;
        if (j == 0 || ((state >> 16) % 4u) == 0) pos.push_back(static_cast<long long>(j));
    }
    return pos;
}

Spectrum makeRecord(const std::vector<long long>& pos, std::size_t points, std::size_t traces) {
    NDArray a(Shape{points, traces});
    cplx* p = a.mutableData();
    for (long long r : pos)
        for (std::size_t c = 0; c < traces; ++c) {
            const double t = static_cast<double>(r);
            p[static_cast<std::size_t>(r) * traces + c] =
                std::exp(cplx(-0.01 * t, 2.0 * M_PI * (10.0 + static_cast<double>(c % 7)) * t / static_cast<double>(points))) +
                0.5 * std::exp(cplx(-0.02 * t, -2.0 * M_PI * 31.0 * t / static_cast<double>(points)));
        }
    Spectrum s(a, {1e8, 4e8}, {5000.0, 20000.0});
    s.setNoUndo(true);
    return s;
}

template <bool Serial>
void BM_Ist(benchmark::State& state) {
    const auto pos = schedule(kIstPoints);
    const Spectrum base = makeRecord(pos, kIstPoints, kIstTraces);
    const Value p(Value::intArray(pos));
    for (auto _ : state) {
        Spectrum s = base;
        s.ist(p, 0, 0, 0.9, 100, 0.02, {.stop = {}, .progress = {}, .serial = Serial});
        benchmark::DoNotOptimize(s.data.data[0].data());
    }
}

template <bool Serial>
void BM_Ffm(benchmark::State& state) {
    const auto pos = schedule(kFfmPoints);
    const Spectrum base = makeRecord(pos, kFfmPoints, kFfmTraces);
    const Value p(Value::intArray(pos));
    for (auto _ : state) {
        Spectrum s = base;
        s.ffm(p, 0, 0, {.stop = {}, .progress = {}, .serial = Serial});
        benchmark::DoNotOptimize(s.data.data[0].data());
    }
}


// How long a reconstruction takes to end after Stop (the worker of the
// reconstruction windows): an IST run without a residual limit is stopped
// 50 ms after its start; the time from the request to the end of the run
// is measured. It is what the window's Stop waits for.
void BM_IstStop(benchmark::State& state) {
    const auto pos = schedule(kIstPoints);
    const Spectrum base = makeRecord(pos, kIstPoints, kIstTraces);
    const MacroStep step = steps::ist(Value(Value::intArray(pos)), 0, 0, 0.9, 100000000, 0.0);
    for (auto _ : state) {
        Spectrum s = base;
        std::atomic<bool> ended{false};
        std::jthread worker([&](std::stop_token stop) {
            try {
                runMacroStep(s, step, StepRun{stop, {}});
            } catch (const SpectrumException&) {
            }
            ended = true;
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        const auto t0 = std::chrono::steady_clock::now();
        worker.request_stop();
        worker.join();
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - t0;
        state.SetIterationTime(took.count());
        benchmark::DoNotOptimize(ended.load());
    }
}

}  // namespace

BENCHMARK(BM_Ist<true>)->Name("BM_IstSerial")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Ist<false>)->Name("BM_IstPooled")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Ffm<true>)->Name("BM_FfmSerial")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Ffm<false>)->Name("BM_FfmPooled")->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK(BM_IstStop)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

BENCHMARK_MAIN();
