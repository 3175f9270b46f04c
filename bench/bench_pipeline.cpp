// The everyday 2-D pipeline on a States FID of 1024 x 4096 complex points
// (direct: Lorentzian window, zero fill x2, transform, phase; then States,
// and the same four steps on the indirect axis), run as macro steps the way
// `tarvik-batch run` runs them, without undo.
//
// And, per operation, the indirect axis of a hypercomplex 2-D record against
// its last axis (the same bytes either way): phase, apodize, resize and
// complexFourier, each benchmark's /0 (indirect) over its /1 (last).
#include "core/macro.h"
#include "core/spectrum.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>

using namespace tarvik;

namespace {

// An FID as the Bruker loader gives it: rows alternate the cosine and sine
// acquisitions of the indirect axis.
Spectrum makeFid(std::size_t rows, std::size_t points) {
    NDArray a(Shape{rows, points});
    cplx* p = a.mutableData();
    const double two = 2.0 * std::numbers::pi;
    for (std::size_t r = 0; r < rows; ++r) {
        const double t1 = static_cast<double>(r / 2) / 10000.0;
        const double mod = r % 2 == 0 ? std::cos(two * 1500.0 * t1) : std::sin(two * 1500.0 * t1);
        for (std::size_t k = 0; k < points; ++k) {
            const double t2 = static_cast<double>(k) / 50000.0;
            p[r * points + k] = std::round(1e8 * mod * std::exp(-80.0 * t1 - 60.0 * t2)) *
                                std::exp(cplx(0.0, two * -8000.0 * t2));
        }
    }
    Spectrum s(a, {100.6e6, 400.1e6}, {10000.0, 50000.0}, {.ref = std::vector<std::optional<double>>{100.6e6, 400.1e6}});
    s.setNoUndo(true);
    return s;
}

const Macro& pipeline() {
    static const Macro m = parseMacroText(
        "apodize(20.0, None, (None, None), None, 0.0, 0.0, None, -1)\n"
        "resize(8192, 4096, -1)\n"
        "complexFourier(-1,)\n"
        "phase(0.3, -0.5, -1)\n"
        "states(-2,)\n"
        "apodize(30.0, None, (None, None), None, 0.0, 0.0, None, -2)\n"
        "resize(1024, 512, -2)\n"
        "complexFourier(-2,)\n"
        "phase(0.1, 0.2, -2)\n",
        "bench");
    return m;
}

void BM_PipelineSteps(benchmark::State& state) {
    const Spectrum base = makeFid(1024, 4096);
    for (auto _ : state) {
        state.PauseTiming();
        Spectrum s = base;
        s.data = base.data.copy();  // fresh data, as loaded
        state.ResumeTiming();
        runMacro(s, pipeline());
        benchmark::DoNotOptimize(s.data.data[0].data());
        state.PauseTiming();
        s = Spectrum();  // released outside the timing
        state.ResumeTiming();
    }
}
BENCHMARK(BM_PipelineSteps)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- one operation along the indirect (0) and the last (1) axis ----

constexpr std::size_t kRows = 1024, kCols = 4096;

// A hypercomplex 2-D record (masks 0 and 1) in the given domain.
const Spectrum& record(int spec) {
    static const auto make = [](int sp) {
        Spectrum s = makeFid(2 * kRows, kCols);
        s.states(0);
        s.spec = {sp, sp};
        return s;
    };
    static const Spectrum time = make(0), freq = make(1);
    return spec == 0 ? time : freq;
}

Spectrum fresh(int spec) {
    Spectrum s = record(spec);
    s.data = s.data.copy();
    return s;
}

void BM_Phase(benchmark::State& state) {
    const auto axis = static_cast<long long>(state.range(0));
    Spectrum s = fresh(1);
    for (auto _ : state) {
        s.phase(0.01, 0.02, axis);
        if (s.history.size() > 64) s.history.clear();
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Phase)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Apodize(benchmark::State& state) {
    const auto axis = static_cast<long long>(state.range(0));
    Spectrum s = fresh(0);
    double lor = 5.0;
    for (auto _ : state) {
        s.apodize(lor, std::nullopt, {}, std::nullopt, 0.0, 0.0, std::nullopt, axis);
        lor = -lor;
        if (s.history.size() > 64) s.history.clear();
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Apodize)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// Zero fill to twice the length; the result is new memory either way.
void BM_Resize(benchmark::State& state) {
    const auto axis = static_cast<std::size_t>(state.range(0));
    const Spectrum& base = record(0);
    const auto n = static_cast<long long>(base.shape()[axis]);
    for (auto _ : state) {
        Spectrum s = base;
        s.resize(2 * n, n, static_cast<long long>(axis));
        benchmark::DoNotOptimize(s.data.data[0].data());
        state.PauseTiming();
        s = Spectrum();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_Resize)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// Forward and inverse alternate.
void BM_Fourier(benchmark::State& state) {
    const auto axis = static_cast<long long>(state.range(0));
    Spectrum s = fresh(0);
    for (auto _ : state) {
        s.complexFourier(axis);
        if (s.history.size() > 64) s.history.clear();
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Fourier)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
