// Undo snapshots and slice extraction on a 4096 x 1024 complex record,
// measured against a plain copy of the same bytes.
#include "core/spectrum.h"

#include <benchmark/benchmark.h>

#include <cstring>

using namespace tarvik;

namespace {

constexpr std::size_t kRows = 4096, kCols = 1024;

Spectrum makeRecord() {
    NDArray a(Shape{kRows, kCols});
    cplx* p = a.mutableData();
    for (std::size_t i = 0; i < a.size(); ++i) p[i] = cplx(static_cast<double>(i % 977), -static_cast<double>(i % 13));
    return Spectrum(a, {600e6, 150e6}, {20000.0, 50000.0});
}

// Floor: copying the record's bytes once.
void BM_PlainCopy(benchmark::State& state) {
    std::vector<cplx> src(kRows * kCols, cplx(1.0, 2.0)), dst(kRows * kCols);
    for (auto _ : state) {
        std::memcpy(dst.data(), src.data(), src.size() * sizeof(cplx));
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_PlainCopy)->Unit(benchmark::kMicrosecond);

// The same copy into newly allocated memory, as every real copy of a record is:
// on these machines page faults dominate it.
void BM_CopyToFreshMemory(benchmark::State& state) {
    const std::vector<cplx> src(kRows * kCols, cplx(1.0, 2.0));
    for (auto _ : state) {
        std::vector<cplx> dst(src);
        benchmark::DoNotOptimize(dst.data());
    }
}
BENCHMARK(BM_CopyToFreshMemory)->Unit(benchmark::kMicrosecond);

// Pushing a snapshot undo step: shares the data, copies nothing.
void BM_SnapshotUndoStep(benchmark::State& state) {
    Spectrum s = makeRecord();
    for (auto _ : state) {
        s.applyOperation([](Spectrum&) {}, "step", nullptr, nullptr);
        if (s.undoList.size() > 64) s.clearUndo();
    }
}
BENCHMARK(BM_SnapshotUndoStep)->Unit(benchmark::kMicrosecond);

// Snapshot followed by the first write to the data: the one real copy.
void BM_SnapshotThenWrite(benchmark::State& state) {
    Spectrum s = makeRecord();
    for (auto _ : state) {
        s.applyOperation([](Spectrum& r) { r.data.data[0].mutableData()[0] += 1.0; }, "step", nullptr, nullptr);
        if (s.undoList.size() > 4) s.clearUndo();
    }
}
BENCHMARK(BM_SnapshotThenWrite)->Unit(benchmark::kMicrosecond);

void BM_GetSliceRow(benchmark::State& state) {
    Spectrum s = makeRecord();
    for (auto _ : state) {
        std::vector<long long> axes{1};
        benchmark::DoNotOptimize(s.getSlice(axes, {100, 0}));
    }
}
BENCHMARK(BM_GetSliceRow)->Unit(benchmark::kMicrosecond);

void BM_GetSliceColumn(benchmark::State& state) {
    Spectrum s = makeRecord();
    for (auto _ : state) {
        std::vector<long long> axes{0};
        benchmark::DoNotOptimize(s.getSlice(axes, {0, 100}));
    }
}
BENCHMARK(BM_GetSliceColumn)->Unit(benchmark::kMicrosecond);

void BM_GetSlicePlane(benchmark::State& state) {
    Spectrum s = makeRecord();
    for (auto _ : state) {
        std::vector<long long> axes{0, 1};
        benchmark::DoNotOptimize(s.getSlice(axes, {0, 0}));
    }
}
BENCHMARK(BM_GetSlicePlane)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
