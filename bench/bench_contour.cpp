// Contouring a 1024 × 1024 plane with 20 levels of each sign, against one
// plain pass over it (the row maxima, which the contouring needs anyway):
// the TopSpin 2rr of a COSY when the corpus is there, a synthetic plane of
// peaks on noise, and a plane of noise alone (lines everywhere, the worst case).
#include "io/specIO.h"
#include "view/contour.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <random>

namespace {

using namespace tarvik;

// The plane is square and row-major, so the point at row r and column c sits at z[r * kN + c].
constexpr std::size_t kN = 1024;

// The fixed seed 3 makes every run contour the same plane. With peaks, the noise has a standard
// deviation of 0.002 under 60 Gaussian peaks of width 2 to 6 points. Each peak is negative with
// probability 0.3 and has a magnitude of 0.1 to 1.1. Without peaks, the plane is unit-variance
// noise alone.
std::vector<double> synthetic(bool withPeaks) {
    std::vector<double> z(kN * kN);
    std::mt19937 rng(3);
    std::normal_distribution<double> noise(0.0, withPeaks ? 0.002 : 1.0);
    for (double& v : z) v = noise(rng);
    if (!withPeaks) return z;
    std::uniform_real_distribution<double> u(0.0, 1.0);
    for (int p = 0; p < 60; ++p) {
        const double r0 = u(rng) * kN, c0 = u(rng) * kN, w = 2.0 + 4.0 * u(rng);
        const double amp = (u(rng) < 0.3 ? -1.0 : 1.0) * (0.1 + u(rng));
        // These clip a window of six widths on each side of a centre to [0, kN); beyond that the
        // Gaussian factor is below exp(-36). For example, with r0 = 3 and w = 2, rows run from
        // max(0, -9) = 0 up to 15.
        const auto lo = [&](double c) { return static_cast<std::size_t>(std::max(0.0, c - 6 * w)); };
        const auto hi = [&](double c) { return static_cast<std::size_t>(std::min<double>(kN, c + 6 * w)); };
        for (std::size_t r = lo(r0); r < hi(r0); ++r)
            for (std::size_t c = lo(c0); c < hi(c0); ++c)
                z[r * kN + c] += amp * std::exp(-((r - r0) * (r - r0) + (c - c0) * (c - c0)) / (w * w));
    }
    return z;
}

// The corpus plane is loaded once, on first use, and only its real parts are kept. It stays empty
// if the file is absent, does not load as a record, or does not hold exactly kN × kN points.
const std::vector<double>* corpusPlane() {
    static const std::vector<double> z = [] {
        const std::filesystem::path p =
            std::filesystem::path(TARVIK_CORPUS_DIR) / "bruker" / "cheminfo_cyclosporin_cosy" / "1" / "pdata" / "1" / "2rr";
        std::vector<double> out;
        if (!std::filesystem::exists(p)) return out;
        LoadResult r = autoLoadSingle(p.string());
        if (!isRecord(r)) return out;
        const NDArray& d = std::get<Spectrum>(r).getHyperData(0);
        if (d.size() != kN * kN) return out;
        out.resize(d.size());
        for (std::size_t i = 0; i < d.size(); ++i) out[i] = d[i].real();
        return out;
    }();
    // An empty plane means the corpus is unavailable, and callers see nullptr.
    return z.empty() ? nullptr : &z;
}

const std::vector<double>& peaks() {
    static const std::vector<double> z = synthetic(true);
    return z;
}

const std::vector<double>& noiseOnly() {
    static const std::vector<double> z = synthetic(false);
    return z;
}

// This is the floor: one read of every point. The maxima go into m, so the loop cannot be dropped
// as unused work.
void rowMaxima(benchmark::State& state, const std::vector<double>& z) {
    std::vector<double> m(kN);
    for (auto _ : state) {
        for (std::size_t r = 0; r < kN; ++r) {
            const double* row = z.data() + r * kN;
            double best = row[0];
            for (std::size_t c = 1; c < kN; ++c) best = std::max(best, row[c]);
            m[r] = best;
        }
        benchmark::DoNotOptimize(m.data());
    }
    // The CSV report takes its columns from the first benchmark it prints.
    state.counters["vertices"] = 0.0;
}

// The largest magnitude M and the levels derived from it are computed before timing starts. The
// same levels then serve both the positive and the negative pass.
void contour(benchmark::State& state, const std::vector<double>& z) {
    double M = 0.0;
    for (double v : z) M = std::max(M, std::abs(v));
    const std::vector<double> levels = contourLevels(LevelRule{}, M);
    std::size_t vertices = 0;
    for (auto _ : state) {
        // The count is reset on each iteration, so the counter reports the vertices of one
        // contouring rather than a sum over iterations.
        vertices = 0;
        for (int sign : {+1, -1})
            for (const ContourLevel& l : contourPlane(z.data(), kN, kN, levels, sign))
                for (const ContourLine& line : l.lines) vertices += line.x.size();
        benchmark::DoNotOptimize(vertices);
    }
    state.counters["vertices"] = static_cast<double>(vertices);
}

void BM_RowMaxima(benchmark::State& state) { rowMaxima(state, peaks()); }
BENCHMARK(BM_RowMaxima)->Unit(benchmark::kMillisecond);

void BM_ContourPeaks(benchmark::State& state) { contour(state, peaks()); }
BENCHMARK(BM_ContourPeaks)->Unit(benchmark::kMillisecond);

void BM_ContourCosy2rr(benchmark::State& state) {
    const std::vector<double>* z = corpusPlane();
    // Without the corpus file, this benchmark is reported as skipped while the synthetic ones
    // still run.
    if (!z) {
        state.SkipWithError("no corpus");
        return;
    }
    contour(state, *z);
}
BENCHMARK(BM_ContourCosy2rr)->Unit(benchmark::kMillisecond);

void BM_ContourNoiseOnly(benchmark::State& state) { contour(state, noiseOnly()); }
BENCHMARK(BM_ContourNoiseOnly)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
