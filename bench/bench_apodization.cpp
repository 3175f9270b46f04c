// Lorentzian apodization of a 4096 x 1024 complex time-domain record, measured
// against one plain pass multiplying the same array by a precomputed vector.
#include "core/spectrum.h"
#include "core/windows.h"

#include <benchmark/benchmark.h>

using namespace tarvik;

namespace {

constexpr std::size_t kRows = 4096, kCols = 1024;
constexpr double kSw = 50000.0, kLor = 5.0;

Spectrum makeRecord() {
    NDArray a(Shape{kRows, kCols});
    cplx* p = a.mutableData();
    for (std::size_t i = 0; i < a.size(); ++i) p[i] = cplx(static_cast<double>(i % 977), -static_cast<double>(i % 13));
    return Spectrum(a, {600e6, 150e6}, {20000.0, kSw});
}

// Floor: one in-place pass over the array with a window computed beforehand.
// The sign of the broadening alternates so that the values neither vanish nor grow.
void BM_MultiplyByVector(benchmark::State& state) {
    Spectrum s = makeRecord();
    const std::vector<double> down = apodize(kCols, kSw, 0.0, {.lor = kLor}, false);
    const std::vector<double> up = apodize(kCols, kSw, 0.0, {.lor = -kLor}, false);
    bool flip = false;
    for (auto _ : state) {
        const std::vector<double>& w = flip ? up : down;
        flip = !flip;
        cplx* p = s.data.data[0].mutableData();
        for (std::size_t r = 0; r < kRows; ++r, p += kCols)
            for (std::size_t j = 0; j < kCols; ++j) p[j] *= w[j];
        benchmark::DoNotOptimize(p);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_MultiplyByVector)->Unit(benchmark::kMillisecond);

// Peer of apodize with undo on: a fresh copy of the array (what keeping the
// old values costs, page faults of the new buffer included), then the pass.
void BM_CopyThenMultiply(benchmark::State& state) {
    Spectrum s = makeRecord();
    const std::vector<double> down = apodize(kCols, kSw, 0.0, {.lor = kLor}, false);
    const std::vector<double> up = apodize(kCols, kSw, 0.0, {.lor = -kLor}, false);
    bool flip = false;
    for (auto _ : state) {
        const std::vector<double>& w = flip ? up : down;
        flip = !flip;
        NDArray fresh = s.data.data[0].copy();
        cplx* p = fresh.mutableData();
        for (std::size_t r = 0; r < kRows; ++r, p += kCols)
            for (std::size_t j = 0; j < kCols; ++j) p[j] *= w[j];
        benchmark::DoNotOptimize(p);
        state.PauseTiming();
        s.data.data[0] = std::move(fresh);  // the old buffer is released outside the timing
        state.ResumeTiming();
    }
}
BENCHMARK(BM_CopyThenMultiply)->Unit(benchmark::kMillisecond);

// apodize with undo on: the snapshot shares the data, so the operation pays
// for the one copy that keeps the old values for undo.
void BM_ApodizeLorentzian(benchmark::State& state) {
    Spectrum s = makeRecord();
    double lor = kLor;
    for (auto _ : state) {
        s.apodize(lor, std::nullopt);
        lor = -lor;
        state.PauseTiming();
        s.clearUndo();  // drops the snapshot (and its 64 MiB) outside the timing
        s.history.clear();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ApodizeLorentzian)->Unit(benchmark::kMillisecond);

// apodize in no-undo mode: weights the data in place.
void BM_ApodizeLorentzianNoUndo(benchmark::State& state) {
    Spectrum s = makeRecord();
    s.setNoUndo(true);
    double lor = kLor;
    for (auto _ : state) {
        s.apodize(lor, std::nullopt);
        lor = -lor;
        if (s.history.size() > 64) s.history.clear();
    }
}
BENCHMARK(BM_ApodizeLorentzianNoUndo)->Unit(benchmark::kMillisecond);

// apodize along the first axis (strided weights), no-undo mode.
void BM_ApodizeLorentzianAxis0NoUndo(benchmark::State& state) {
    Spectrum s = makeRecord();
    s.setNoUndo(true);
    double lor = kLor;
    for (auto _ : state) {
        s.apodize(lor, std::nullopt, {}, std::nullopt, 0.0, 0.0, std::nullopt, 0);
        lor = -lor;
        if (s.history.size() > 64) s.history.clear();
    }
}
BENCHMARK(BM_ApodizeLorentzianAxis0NoUndo)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
