// Fourier transforms and phasing of a 4096 x 1024 complex record along each
// axis, against their floors: a bare FFTW transform of the same array along
// the same axis (plan made outside the timed loop), and one plain pass that
// multiplies the array by a precomputed vector along the axis.
#include "core/spectrum.h"

#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <cmath>
#include <complex>

using namespace tarvik;

namespace {

constexpr std::size_t kRows = 4096, kCols = 1024;

void fill(cplx* p, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) p[i] = cplx(std::sin(0.001 * static_cast<double>(i)), static_cast<double>(i % 13));
}

Spectrum makeRecord(int spec) {
    NDArray a(Shape{kRows, kCols});
    fill(a.mutableData(), a.size());
    return Spectrum(a, {600e6, 150e6}, {20000.0, 50000.0}, {.spec = std::vector<int>{spec, spec}});
}

// Floor: one in-place FFTW transform of every line along the axis.
void BM_FFT_Bare(benchmark::State& state) {
    const auto axis = static_cast<std::size_t>(state.range(0));
    auto* p = static_cast<fftw_complex*>(fftw_malloc(sizeof(fftw_complex) * kRows * kCols));
    fill(reinterpret_cast<cplx*>(p), kRows * kCols);
    const std::ptrdiff_t n = axis == 0 ? kRows : kCols, stride = axis == 0 ? kCols : 1;
    fftw_iodim64 dim{n, stride, stride};
    fftw_iodim64 loop = axis == 0 ? fftw_iodim64{static_cast<std::ptrdiff_t>(kCols), 1, 1}
                                  : fftw_iodim64{static_cast<std::ptrdiff_t>(kRows), static_cast<std::ptrdiff_t>(kCols),
                                                 static_cast<std::ptrdiff_t>(kCols)};
    fftw_plan plan = fftw_plan_guru64_dft(1, &dim, 1, &loop, p, p, FFTW_FORWARD, FFTW_ESTIMATE);
    for (auto _ : state) {
        fftw_execute(plan);
        benchmark::ClobberMemory();
    }
    fftw_destroy_plan(plan);
    fftw_free(p);
}
BENCHMARK(BM_FFT_Bare)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// complexFourier with undo on (forward and inverse alternate).
void BM_FFT_ComplexFourier(benchmark::State& state) {
    const auto axis = static_cast<long long>(state.range(0));
    Spectrum s = makeRecord(0);
    for (auto _ : state) {
        s.complexFourier(axis);
        if (s.undoList.size() > 64) s.clearUndo();
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_FFT_ComplexFourier)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Floor: one pass multiplying every line along the last axis by a vector.
void BM_Phase_PlainPass(benchmark::State& state) {
    std::vector<cplx> data(kRows * kCols), v(kCols);
    fill(data.data(), data.size());
    for (std::size_t k = 0; k < kCols; ++k) v[k] = std::polar(1.0, 0.001 * static_cast<double>(k));
    cplx* d = data.data();
    const cplx* w = v.data();
    for (auto _ : state) {
        for (std::size_t r = 0; r < kRows; ++r) {
            cplx* line = d + r * kCols;
            for (std::size_t k = 0; k < kCols; ++k) {
                const cplx a = line[k], b = w[k];
                line[k] = cplx(a.real() * b.real() - a.imag() * b.imag(), a.real() * b.imag() + a.imag() * b.real());
            }
        }
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Phase_PlainPass)->Unit(benchmark::kMillisecond);

// phase of the whole spectrum with undo on (inverse steps, no copies).
void BM_Phase_Spectrum(benchmark::State& state) {
    const auto axis = static_cast<long long>(state.range(0));
    Spectrum s = makeRecord(1);
    for (auto _ : state) {
        s.phase(0.01, 0.02, axis);
        if (s.undoList.size() > 64) s.clearUndo();
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Phase_Spectrum)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// phase of an FID: visits the spectrum and comes back.
void BM_Phase_Fid(benchmark::State& state) {
    Spectrum s = makeRecord(0);
    for (auto _ : state) {
        s.phase(0.01, 0.02, 1);
        if (s.undoList.size() > 64) s.clearUndo();
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Phase_Fid)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
