// Powder kernel throughput (orientations per second), a Czjzek library of the
// default grid, and the pooled kernel against one worker.
#include "sim/czjzek.h"
#include "sim/powder.h"
#include "sim/simFunctions.h"

#include <benchmark/benchmark.h>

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

void run(benchmark::State& state, const PowderInput& in, int cheng, bool serial) {
    const auto table = orientationTable(cheng);
    const std::vector<double> x = axis(4096, 100000.0);
    const Histogram grid(x);
    setSerialKernels(serial);
    for (auto _ : state) benchmark::DoNotOptimize(powderHistogram(in, *table, grid));
    setSerialKernels(false);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * table->size));
}

// per core: one worker
void BM_StaticSerial(benchmark::State& state) { run(state, centralTransition(0.0), 20, true); }
void BM_StaticPooled(benchmark::State& state) { run(state, centralTransition(0.0), 20, false); }
void BM_FiniteMasSerial(benchmark::State& state) { run(state, centralTransition(10000.0), 16, true); }
void BM_FiniteMasPooled(benchmark::State& state) { run(state, centralTransition(10000.0), 16, false); }

void BM_CzjzekLibraryDefaultGrid(benchmark::State& state) {
    QuadSettings q;
    q.spinType = SpinType::Infinite;
    q.table = orientationTable(15);
    for (auto _ : state) benchmark::DoNotOptimize(genLib(1024, 0.0, 4.0, 0.0, 1.0, 50, 10, q, 100e6, 100000.0, 10.0));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * 500));
}

}  // namespace

BENCHMARK(BM_StaticSerial)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StaticPooled)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FiniteMasSerial)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FiniteMasPooled)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CzjzekLibraryDefaultGrid)->UseRealTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
