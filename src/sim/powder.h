#pragma once
// Powder simulation kernel: ZCW orientation sets, Wigner rotation matrices,
// the spatial and spin tensor components of the chemical shift and the
// quadrupole interaction, static / infinite-MAS / finite-MAS frequencies with
// their sidebands, and the histogram-to-signal step.
//
// Orientation tables are cached per orientation count and shared read-only,
// so a fit job and the models it copies never recompute them. The work over
// orientations is cut into chunks whose boundaries do not depend on the number
// of workers; partial histograms are summed in chunk order, so pooled and
// serial runs give identical numbers.
#include "core/ndarray.h"

#include <array>
#include <complex>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <span>
#include <stop_token>
#include <tuple>
#include <vector>

namespace tarvik::sim {

using cplx = std::complex<double>;

// Largest "Cheng" value: 2178309 orientations. Beyond it the tables reach
// gigabytes (and the Fibonacci numbers overflow int64 beyond 90).
inline constexpr int MAXCHENG = 30;
// Largest number of rotor steps ("# sidebands").
inline constexpr int MAXROTORSTEPS = 100000;
// Largest number of lines (orientations × rotor steps) of one evaluation, and
// of a line list held in memory.
inline constexpr std::size_t MAXPOWDERLINES = std::size_t{1} << 31;
inline constexpr std::size_t MAXLINELIST = std::size_t{1} << 26;

// (F(n+2), F(n+1), F(n)); SimException for n outside [0, 90].
std::tuple<std::int64_t, std::int64_t, std::int64_t> fib(int n);

struct OrientationSet {
    std::vector<double> alpha, beta, weight;
};
// ZCW set of F(M+2) orientations; symmetry 0 (sphere), 1 (hemisphere), 2
// (octant, the models' choice). SimException for M outside [0, MAXCHENG].
OrientationSet zcwAngles(int M, int symmetry);

// Reduced rotation matrices, transposed: element [m'+l][m+l] = d^l_{m m'}(beta).
using Matrix5 = std::array<std::array<double, 5>, 5>;
using Matrix9 = std::array<std::array<double, 9>, 9>;
Matrix5 d2tens(double beta);
Matrix9 d4tens(double beta);
// Full matrices with gamma: [m'][m] = exp(i m' alpha) d[m'][m](beta) exp(i m gamma).
std::array<std::array<cplx, 5>, 5> D2tens(double alpha, double beta, double gamma);
std::array<std::array<cplx, 9>, 9> D4tens(double alpha, double beta, double gamma);

double legendreP2(double c);
double legendreP4(double c);

using Rank2 = std::array<cplx, 5>;
using Rank4 = std::array<cplx, 9>;

struct CsaSpace {
    double v00;
    Rank2 v2;
};
CsaSpace csaSpace(const std::array<double, 3>& delta);
struct CsaSpin {
    double t00, t20;
};
CsaSpin csaSpin();

Rank2 firstQuadSpace(double eta);
double firstQuadSpin(double I, double m1, double m2);
struct SecQuadSpace {
    double v0;
    Rank2 v2;
    Rank4 v4;
};
SecQuadSpace secQuadSpace(double eta);
std::array<double, 3> secQuadSpin(double I, double m1, double m2);

// The orientation set of a "Cheng" value with the per-orientation values the
// kernel reads: weights, half-angle cosines and sines of beta, cos/sin of
// alpha, and the static bases (column m = 0 of the rotation matrices split
// into real parts, ±m' folded together) so that a static frequency is a short
// dot product.
// The columns are written once, by the workers, so they are not zeroed first
// (a serial pass over hundreds of megabytes at the largest "Cheng" value).
template <class T>
struct UninitAllocator : std::allocator<T> {
    template <class U>
    struct rebind {
        using other = UninitAllocator<U>;
    };
    UninitAllocator() = default;
    template <class U>
    UninitAllocator(const UninitAllocator<U>&) noexcept {}
    template <class U>
    void construct(U* p) noexcept {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... A>
    void construct(U* p, A&&... a) {
        ::new (static_cast<void*>(p)) U(std::forward<A>(a)...);
    }
};
using TableColumn = std::vector<double, UninitAllocator<double>>;

struct OrientationTable {
    int cheng = 0;
    std::size_t size = 0;
    TableColumn alpha, beta, weight;
    TableColumn cosHalf, sinHalf, cosA, sinA;
    // basis2[j][k]: j = 0 → d[0][0]; j = 2q-1 → d[q][0] cos(qα); j = 2q → d[q][0] sin(qα)
    std::array<TableColumn, 5> basis2;
    std::array<TableColumn, 9> basis4;
    // Interpolating sets only (empty otherwise): orientation triangles as
    // vertex indices, and the share of the powder each triangle stands for
    // (its solid angle, sum 1). The kernel then spreads every triangle's
    // weight over the frequency range its three vertices span.
    std::vector<std::array<std::uint32_t, 3>> triangles;
    std::vector<double> triangleWeight;

    // Finite spinning reads the reduced rotation matrices of every orientation
    // (25 of rank 2, then 81 of rank 4, row-major) at every evaluation. Tables
    // of up to WIGNERCACHE orientations keep them after their first use;
    // nullptr for larger ones.
    static constexpr std::size_t WIGNERCACHE = 65536;
    const double* reducedMatrices() const;

private:
    mutable std::once_flag wignerOnce_;
    mutable TableColumn wigner_;
};
// Cached: the same object for the same value while anyone holds it. Built
// on the workers, with the same numbers as makeOrientationTable(zcwAngles(cheng, 2)).
std::shared_ptr<const OrientationTable> orientationTable(int cheng);
// The same table, built anew (not cached).
std::shared_ptr<const OrientationTable> makeZcwTable(int cheng);
// Interpolating set of the octant: the octahedron face cut into N² triangles
// and projected onto the sphere, with N chosen so that the vertices number
// about as many as the ZCW set of the same "Cheng" value. Vertex weights are
// a third of the adjacent triangles' shares. Cached like orientationTable.
std::shared_ptr<const OrientationTable> interpolationTable(int cheng);
// The same grid with N subdivisions of the face edge (not cached).
std::shared_ptr<const OrientationTable> makeInterpolationTable(std::size_t N);
// A table of any orientation set (not cached).
std::shared_ptr<const OrientationTable> makeOrientationTable(OrientationSet o, int cheng = -1);

// The spinning speed meaning infinite MAS.
inline constexpr double INFINITE_SPEED = std::numeric_limits<double>::infinity();

// One interaction: constant c, rank-2 vector a and optional rank-4 vector b.
struct PowderInput {
    double c = 0.0;
    Rank2 a{};
    bool hasRank4 = false;
    Rank4 b{};
    double angle = 0.0;   // rotor angle (rad)
    double speed = 0.0;   // Hz: 0 static, INFINITE_SPEED, or finite
    int steps = 32;       // rotor steps of finite spinning
    bool unitWeights = false;  // every orientation weighs 1 instead of its weight
};

// Every line (frequency, intensity): N of them static / infinite, N·steps
// with finite spinning, orientation-major (sideband p of orientation k at
// k·steps + p). SimException for bad steps.
struct PowderLines {
    std::vector<double> freq, weight;
};
PowderLines powderLines(const PowderInput& in, const OrientationTable& table, std::stop_token stop = {});

// Bins of the frequency axis x (ascending, evenly spaced, at least two points).
class Histogram {
public:
    explicit Histogram(std::span<const double> x);
    std::size_t size() const { return n_; }
    // Bin of v, or npos when v is outside or NaN.
    std::size_t bin(double v) const {
        if (!(v >= lo_ && v <= hi_)) return npos;
        if (v == hi_) return n_ - 1;
        double f = (v - lo_) * scale_;
        std::size_t j = f >= static_cast<double>(n_) ? n_ - 1 : static_cast<std::size_t>(f);
        // the edges decide only for values within rounding of one of them
        const double frac = f - static_cast<double>(j);
        if (frac > 1e-6 && frac < 1.0 - 1e-6) return j;
        if (j > 0 && v < lo_ + static_cast<double>(j) * delta_) --j;
        else if (j + 1 < n_ && v >= lo_ + static_cast<double>(j + 1) * delta_) ++j;
        return j;
    }
    static constexpr std::size_t npos = static_cast<std::size_t>(-1);
    double lo() const { return lo_; }
    double delta() const { return delta_; }

private:
    std::size_t n_;
    double lo_, hi_, delta_, scale_;
};

// Histogram of every line of `in` on x (the fused frequency + binning pass).
// On an interpolating table each triangle's weight is spread over its
// frequencies: linear interpolation inside a triangle makes its share a tent
// from the lowest to the highest vertex frequency, peaking at the middle one;
// with finite spinning per sideband, with the vertices' mean intensity.
std::vector<double> powderHistogram(const PowderInput& in, const OrientationTable& table, const Histogram& grid,
                                    std::stop_token stop = {});

// Histogram of given lines.
std::vector<double> histogram(const Histogram& grid, std::span<const double> freq, std::span<const double> weight);

// Signal whose forward FFT is the histogram convolved with a Voigt line of
// full widths |lor| and |gauss| (Hz), scaled so that sum × sw/N equals the
// binned weight.
std::vector<cplx> histogramSignal(std::span<const double> hist, double sw, double gauss, double lor);
// makeSpectrum of the kernel: histogram of the lines on x, then histogramSignal.
std::vector<cplx> makeSpectrum(std::span<const double> x, double sw, std::span<const double> freq, double gauss,
                               double lor, std::span<const double> weight);

// |t_k| or signed t_k of the DFT sample frequencies of n points, spacing sw/n.
std::vector<double> sampleTimes(std::size_t n, double sw, bool absolute);

// Exponent-space apodisation factor exp(-pi|L t| - (pi |G| t)^2 / (4 ln 2)).
double voigtDecay(double t, double gauss, double lor);

// Chunked parallel loop over [0, n): chunk c covers a fixed range that does not
// depend on the worker count. Runs serially inside a pooled task (no nesting).
// body(chunk, begin, end) for chunk < chunkCountFor(n, minChunk).
std::size_t chunkCountFor(std::size_t n, std::size_t minChunk);
void forChunks(std::size_t n, std::size_t minChunk,
               const std::function<void(std::size_t, std::size_t, std::size_t)>& body, std::stop_token stop = {});
// Runs task(i) for i < n on the shared pool, or serially when nested or forced.
void parallelTasks(std::size_t n, const std::function<void(std::size_t)>& task, std::stop_token stop = {});

// Thrown by kernel loops when the stop token is requested.
struct SimStopped {};

// Forces serial kernels on this thread (benchmarks of one worker).
void setSerialKernels(bool serial);

}  // namespace tarvik::sim
