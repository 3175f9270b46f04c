// Powder kernel throughput (orientations per second), a Czjzek library of the
// default grid, and the pooled kernel against one worker. The line-shape
// benchmarks report, besides their time, the error of the pattern they make
// ("L1": summed absolute difference of the shares of groups of 8 bins) against
// its reference: the exact powder pattern for static and infinitely fast
// spinning, a run with 512 rotor steps for finite spinning.
#include "sim/czjzek.h"
#include "sim/powder.h"
#include "sim/simFunctions.h"

#include "../tests/sim/powderReference.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <map>
#include <mutex>

using namespace tarvik::sim;

namespace {

std::vector<double> axis(std::size_t n, double sw) {
    std::vector<double> x(n);
    for (std::size_t k = 0; k < n; ++k) x[k] = (static_cast<double>(k) - static_cast<double>(n / 2)) * sw / n;
    return x;
}

// Central transition of I = 3/2, C_Q 3 MHz, eta 0.4 at 100 MHz.
PowderInput centralTransition(double speed) {
    return quadInput(1.5, -0.5, 0.5, speed, 32, MAGICANGLE, 100e6, 0.0, 3e6, 0.4);
}

// Static chemical shift of principal values 20, 5, -25 kHz.
PowderInput staticCsa() {
    const CsaSpace sp = csaSpace({20000.0, 5000.0, -25000.0});
    const CsaSpin sn = csaSpin();
    PowderInput in;
    in.c = sp.v00 * sn.t00;
    for (std::size_t i = 0; i < 5; ++i) in.a[i] = sn.t20 * sp.v2[i];
    return in;
}

void run(benchmark::State& state, const PowderInput& in, int cheng, bool serial) {
    const auto table = orientationTable(cheng);
    const std::vector<double> x = axis(4096, 100000.0);
    const Histogram grid(x);
    setSerialKernels(serial);
    for (auto _ : state) benchmark::DoNotOptimize(powderHistogram(in, *table, grid));
    setSerialKernels(false);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * table->size));
}

// Time of one worker and the error against the reference (computed once).
void accuracy(benchmark::State& state, const PowderInput& in, const std::shared_ptr<const OrientationTable>& table,
              const std::vector<double>* ref = nullptr) {
    const std::vector<double> x = axis(4096, 100000.0);
    const Histogram grid(x);
    setSerialKernels(true);
    std::vector<double> h;
    for (auto _ : state) {
        h = powderHistogram(in, *table, grid);
        benchmark::DoNotOptimize(h.data());
    }
    setSerialKernels(false);
    double l1 = 0.0;
    if (ref) {
        for (std::size_t g = 0; g < h.size(); g += 8) {
            double d = 0.0;
            for (std::size_t j = g; j < g + 8; ++j) d += h[j] - (*ref)[j];
            l1 += std::abs(d);
        }
    } else {
        l1 = reference::groupedL1(in, x, h, 8, 20000);
    }
    state.counters["L1"] = l1;
    state.counters["orientations"] = static_cast<double>(table->size);
}

// per core: one worker
void BM_StaticSerial(benchmark::State& state) { run(state, centralTransition(0.0), 20, true); }
void BM_StaticPooled(benchmark::State& state) { run(state, centralTransition(0.0), 20, false); }
void BM_FiniteMasSerial(benchmark::State& state) { run(state, centralTransition(10000.0), 16, true); }
void BM_FiniteMasPooled(benchmark::State& state) { run(state, centralTransition(10000.0), 16, false); }

// Static CSA: single orientations binned (ZCW) against triangles spread over
// their frequencies, by "Cheng" value.
void BM_CsaStaticBinned(benchmark::State& state) {
    accuracy(state, staticCsa(), orientationTable(static_cast<int>(state.range(0))));
}
void BM_CsaStaticInterpolated(benchmark::State& state) {
    accuracy(state, staticCsa(), interpolationTable(static_cast<int>(state.range(0))));
}
// Central transition under infinite spinning.
void BM_CtMasBinned(benchmark::State& state) {
    accuracy(state, centralTransition(INFINITE_SPEED), orientationTable(static_cast<int>(state.range(0))));
}
void BM_CtMasInterpolated(benchmark::State& state) {
    accuracy(state, centralTransition(INFINITE_SPEED), interpolationTable(static_cast<int>(state.range(0))));
}
// Central transition at 10 kHz, 32 rotor steps, 2584 orientations, against
// the same orientations with 512 steps.
void BM_CtFiniteMas32Steps(benchmark::State& state) {
    static const std::vector<double> ref = [] {
        PowderInput fine = centralTransition(10000.0);
        fine.steps = 512;
        return powderHistogram(fine, *orientationTable(16), Histogram(axis(4096, 100000.0)));
    }();
    accuracy(state, centralTransition(10000.0), orientationTable(16), &ref);
}

// Building the orientation table of Cheng 30 (2178309 orientations) as the
// cache does, on the workers.
void BM_OrientationTableCheng30(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(makeZcwTable(30));
}

void BM_CzjzekLibraryDefaultGrid(benchmark::State& state) {
    QuadSettings q;
    q.spinType = SpinType::Infinite;
    q.table = orientationTable(15);
    for (auto _ : state) benchmark::DoNotOptimize(genLib(1024, 0.0, 4.0, 0.0, 1.0, 50, 10, q, 100e6, 100000.0, 10.0));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * 500));
}

}  // namespace

// wall time and the processor time of every thread: on a shared machine the
// wall ratio of pooled over serial shows how many cores were free, the
// processor times how much work the split adds
BENCHMARK(BM_StaticSerial)->MeasureProcessCPUTime()->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StaticPooled)->MeasureProcessCPUTime()->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FiniteMasSerial)->MeasureProcessCPUTime()->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FiniteMasPooled)->MeasureProcessCPUTime()->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CsaStaticBinned)->Arg(15)->Arg(25)->Arg(30)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CsaStaticInterpolated)->DenseRange(11, 17, 1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CtMasBinned)->Arg(15)->Arg(25)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CtMasInterpolated)->DenseRange(11, 17, 1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CtFiniteMas32Steps)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OrientationTableCheng30)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_CzjzekLibraryDefaultGrid)->UseRealTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
