#include "powder.h"
#include "kernelSwitches.h"

#include "core/exceptions.h"
#include "core/fft.h"
#include "core/hugePages.h"
#include "core/threadPool.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>
#include <numbers>

namespace tarvik::sim {

namespace {

constexpr double pi = std::numbers::pi;

thread_local bool insidePoolTask = false;
std::atomic<bool> forceSerial{false};

double factorial(int n) {
    double f = 1.0;
    for (int i = 2; i <= n; ++i) f *= i;
    return f;
}

// Powers 0.. of the half-angle cosine and sine by repeated products.
template <std::size_t N>
void halfAnglePowers(double c, double s, std::array<double, N>& pc, std::array<double, N>& ps) {
    pc[0] = ps[0] = 1.0;
    for (std::size_t p = 1; p < N; ++p) {
        pc[p] = pc[p - 1] * c;
        ps[p] = ps[p - 1] * s;
    }
}

// One term coef · cos(β/2)^pc · sin(β/2)^ps of a reduced matrix element.
struct Term {
    double coef;
    int pc, ps;
};

// Terms of element [m'][m] = d^l_{m m'} (Wigner's sum with A = m, B = m').
std::vector<Term> elementTerms(int l, int mRow, int mCol) {
    const int A = mCol, B = mRow;
    std::vector<Term> terms;
    const double root = std::sqrt(factorial(l + A) * factorial(l - A) * factorial(l + B) * factorial(l - B));
    for (int k = 0; k <= 2 * l; ++k) {
        const int f1 = l + B - k, f3 = A - B + k, f4 = l - A - k;
        if (f1 < 0 || f3 < 0 || f4 < 0) continue;
        const double sign = ((A - B + k) % 2 == 0) ? 1.0 : -1.0;
        terms.push_back({sign * root / (factorial(f1) * factorial(k) * factorial(f3) * factorial(f4)),
                         2 * l + B - A - 2 * k, A - B + 2 * k});
    }
    return terms;
}

template <int L>
struct WignerTerms {
    static constexpr int n = 2 * L + 1;
    // every element's terms in one array, element [i][j] at [first, last)
    std::vector<Term> flat;
    std::array<std::array<std::uint16_t, n>, n> first, last;
    WignerTerms() {
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j) {
                first[i][j] = static_cast<std::uint16_t>(flat.size());
                for (const Term& t : elementTerms(L, i - L, j - L)) flat.push_back(t);
                last[i][j] = static_cast<std::uint16_t>(flat.size());
            }
    }
    // Element [i][j] from the powers of the half-angle cosine and sine.
    double element(int i, int j, const double* pc, const double* ps) const {
        double v = 0.0;
        for (const Term *t = flat.data() + first[i][j], *end = flat.data() + last[i][j]; t != end; ++t)
            v += t->coef * pc[t->pc] * ps[t->ps];
        return v;
    }
    // Fills out[i][j] from the powers (at least 4L + 1 of each); rows whose
    // `rows` entry is false are left alone.
    template <class M>
    void fillFromPowers(const double* pc, const double* ps, M& out, const std::array<bool, n>* rows = nullptr) const {
        for (int i = 0; i < n; ++i) {
            if (rows && !(*rows)[static_cast<std::size_t>(i)]) continue;
            for (int j = 0; j < n; ++j) out[i][j] = element(i, j, pc, ps);
        }
    }
    template <class M>
    void fill(double c, double s, M& out) const {
        std::array<double, 4 * L + 1> pc, ps;
        halfAnglePowers(c, s, pc, ps);
        fillFromPowers(pc.data(), ps.data(), out);
    }
};

const WignerTerms<2>& wigner2() {
    static const WignerTerms<2> w;
    return w;
}
const WignerTerms<4>& wigner4() {
    static const WignerTerms<4> w;
    return w;
}

constexpr double kTwoOverPi = 0.63661977236758134308;
// round half to even, as nearbyint in the default rounding mode, without a
// library call (|x · 2/π| < 2^51); the low bits of the shifted sum hold the
// quadrant
constexpr double kShifter = 6755399441055744.0;  // 1.5 · 2^52

// sin and cos of r in [-π/4, π/4]
inline void sinCosReduced(double r, double& sn, double& cs) {
    const double z = r * r;
    sn = r + r * z * (((((1.58962301576546568060E-10 * z - 2.50507477628578072866E-8) * z +
                         2.75573136213857245213E-6) * z - 1.98412698295895385996E-4) * z +
                       8.33333333332211858878E-3) * z - 1.66666666666666307295E-1);
    cs = 1.0 - 0.5 * z + z * z * (((((-1.13585365213876817300E-11 * z + 2.08757008419747316778E-9) * z -
                                    2.75573141792967388112E-7) * z + 2.48015872888517045348E-5) * z -
                                  1.38888888888730564116E-3) * z + 4.16666666666665929218E-2);
}

constexpr double kP1 = 1.57079632673412561417e+00, kP2 = 6.07710050650619224932e-11,
                 kP3 = 2.02226624879595063154e-21;

// cos and sin with Cody-Waite reduction by pi/2 and the minimax polynomials
// of Cephes on [-pi/4, pi/4]: about one ulp, several times faster than a
// libm call.
inline cplx fastExpI(double x) {
    if (!(std::abs(x) < 1e6)) return cplx(std::cos(x), std::sin(x));
    const double k = (x * kTwoOverPi + kShifter) - kShifter;
    const double r = ((x - k * kP1) - k * kP2) - k * kP3;
    double sn, cs;
    sinCosReduced(r, sn, cs);
    switch (static_cast<long long>(k) & 3) {
        case 0: return {cs, sn};
        case 1: return {-sn, cs};
        case 2: return {-cs, -sn};
        default: return {sn, -cs};
    }
}

// The hot loops are compiled twice, for the baseline instruction set and for
// AVX2, and one is chosen at run time. AVX2 without FMA rounds every product
// and sum as the baseline does, so both give the same numbers; the wider
// vectors only do more of them at once.
std::atomic<bool> forceBaseline{false};
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define TARVIK_HOT_AVX2 __attribute__((target("avx2")))
#define TARVIK_HOT_INLINE inline __attribute__((always_inline))
bool wideVectors() {
    static const bool avx2 = __builtin_cpu_supports("avx2");
    return avx2 && !forceBaseline.load(std::memory_order_relaxed);
}
#else
#define TARVIK_HOT_AVX2
#define TARVIK_HOT_INLINE inline
bool wideVectors() { return false; }
#endif

// exp(i x[j]) into out[j] for j < n, the same numbers as fastExpI, in a loop
// without branches that the compiler can run several at a time.
TARVIK_HOT_INLINE void fastExpIRow(const double* x, cplx* out, std::size_t n) {
    bool tame = true;
    for (std::size_t j = 0; j < n; ++j) tame &= std::abs(x[j]) < 1e6;
    if (!tame) {
        for (std::size_t j = 0; j < n; ++j) out[j] = fastExpI(x[j]);
        return;
    }
    double* o = reinterpret_cast<double*>(out);
    for (std::size_t j = 0; j < n; ++j) {
        const double t = x[j] * kTwoOverPi + kShifter;
        const double k = t - kShifter;
        const double r = ((x[j] - k * kP1) - k * kP2) - k * kP3;
        double sn, cs;
        sinCosReduced(r, sn, cs);
        const std::uint64_t q = std::bit_cast<std::uint64_t>(t);
        // quadrant q: (cs, sn), (-sn, cs), (-cs, -sn), (sn, -cs)
        const std::uint64_t odd = 0 - (q & 1);
        const std::uint64_t s = std::bit_cast<std::uint64_t>(sn), c = std::bit_cast<std::uint64_t>(cs);
        const std::uint64_t re = (c & ~odd) | (s & odd), im = (s & ~odd) | (c & odd);
        o[2 * j] = std::bit_cast<double>(re ^ (((q + 1) & 2) << 62));
        o[2 * j + 1] = std::bit_cast<double>(im ^ ((q & 2) << 62));
    }
}

// Finite spinning: the rotor phase of every step of `rows` orientations from
// their eight harmonic coefficients (cos q·γ for q = 1..4, then sin), and
// its exponential into the rows of `sig`. `phi` holds one row.
struct PhaseRows {
    const double* coef;  // 8 per orientation
    std::size_t rows, steps;
    const double *cosG, *sinG;  // harmonic-major, `steps` each
    double* phi;
    cplx* sig;
};

TARVIK_HOT_INLINE void phaseRowsBody(const PhaseRows& r) {
    const std::size_t un = r.steps;
    const double *c1 = r.cosG, *c2 = r.cosG + un, *c3 = r.cosG + 2 * un, *c4 = r.cosG + 3 * un;
    const double *s1 = r.sinG, *s2 = r.sinG + un, *s3 = r.sinG + 2 * un, *s4 = r.sinG + 3 * un;
    double* __restrict phi = r.phi;
    for (std::size_t i = 0; i < r.rows; ++i) {
        const double* cf = r.coef + 8 * i;
        const double cc0 = cf[0], cc1 = cf[1], cc2 = cf[2], cc3 = cf[3];
        const double cs0 = cf[4], cs1 = cf[5], cs2 = cf[6], cs3 = cf[7];
        for (std::size_t j = 0; j < un; ++j)
            phi[j] = cc0 * c1[j] + cc1 * c2[j] + cc2 * c3[j] + cc3 * c4[j] + cs0 * s1[j] + cs1 * s2[j] + cs2 * s3[j] +
                     cs3 * s4[j];
        fastExpIRow(phi, r.sig + i * un, un);
    }
}

void phaseRowsBase(const PhaseRows& r) { phaseRowsBody(r); }
TARVIK_HOT_AVX2 void phaseRowsWide(const PhaseRows& r) { phaseRowsBody(r); }

// The exponentials take a third of a finite-spinning run: with AVX-512 they
// run eight at a time. AVX-512 brings FMA along, so products and sums are
// kept from fusing to round as everywhere else.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define TARVIK_HAVE_WIDEST 1
__attribute__((target("avx512f,avx512dq,avx512vl"), optimize("fp-contract=off"))) void phaseRowsWidest(
    const PhaseRows& r) {
    phaseRowsBody(r);
}
bool widestVectors() {
    static const bool avx512 = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq") &&
                               __builtin_cpu_supports("avx512vl");
    return avx512 && wideVectors();
}
#endif

void phaseRows(const PhaseRows& r) {
#ifdef TARVIK_HAVE_WIDEST
    if (widestVectors()) return phaseRowsWidest(r);
#endif
    if (wideVectors()) phaseRowsWide(r);
    else phaseRowsBase(r);
}

bool anyNonZero(const auto& v) {
    return std::any_of(v.begin(), v.end(), [](const cplx& z) { return z != cplx(0.0, 0.0); });
}

}  // namespace

std::tuple<std::int64_t, std::int64_t, std::int64_t> fib(int n) {
    if (n < 0 || n > 90) throw SimException("Sim: Fibonacci index out of range");
    // [[1,1],[1,0]]^(n+1) by repeated squaring
    std::int64_t r00 = 1, r01 = 0, r11 = 1;  // identity (symmetric: r10 = r01)
    std::int64_t b00 = 1, b01 = 1, b11 = 0;
    for (int e = n + 1; e > 0; e >>= 1) {
        if (e & 1) {
            const std::int64_t t00 = r00 * b00 + r01 * b01, t01 = r00 * b01 + r01 * b11, t11 = r01 * b01 + r11 * b11;
            r00 = t00;
            r01 = t01;
            r11 = t11;
        }
        if (e > 1) {
            const std::int64_t t00 = b00 * b00 + b01 * b01, t01 = b00 * b01 + b01 * b11, t11 = b01 * b01 + b11 * b11;
            b00 = t00;
            b01 = t01;
            b11 = t11;
        }
    }
    return {r00, r01, r11};
}

namespace {

// The ZCW scheme of F(M+2) orientations, one index at a time.
struct ZcwScheme {
    std::size_t n;
    double N, fm, c1, c2, c3;
    std::pair<double, double> angles(std::size_t j) const {
        auto frac = [](double v) { return v - std::floor(v); };
        const double jn = static_cast<double>(j) / N;
        return {2.0 * pi / c3 * frac(fm * jn), std::acos(std::clamp(c1 * (c2 * frac(jn) - 1.0), -1.0, 1.0))};
    }
};

ZcwScheme zcwScheme(int M, int symmetry) {
    if (M < 0 || M > MAXCHENG)
        throw SimException("Sim: Cheng value must lie between 0 and " + std::to_string(MAXCHENG));
    double c1, c2, c3;
    switch (symmetry) {
        case 0: c1 = 1, c2 = 2, c3 = 1; break;
        case 1: c1 = -1, c2 = 1, c3 = 1; break;
        case 2: c1 = -1, c2 = 1, c3 = 4; break;
        default: throw SimException("Sim: Unknown orientation symmetry");
    }
    const auto [N, f1, fm] = fib(M);
    (void)f1;
    return {static_cast<std::size_t>(N), static_cast<double>(N), static_cast<double>(fm), c1, c2, c3};
}

}  // namespace

OrientationSet zcwAngles(int M, int symmetry) {
    const ZcwScheme z = zcwScheme(M, symmetry);
    OrientationSet o;
    o.alpha.resize(z.n);
    o.beta.resize(z.n);
    o.weight.assign(z.n, 1.0 / z.N);
    for (std::size_t j = 0; j < z.n; ++j) std::tie(o.alpha[j], o.beta[j]) = z.angles(j);
    return o;
}

Matrix5 d2tens(double beta) {
    Matrix5 m;
    wigner2().fill(std::cos(beta / 2), std::sin(beta / 2), m);
    return m;
}

Matrix9 d4tens(double beta) {
    Matrix9 m;
    wigner4().fill(std::cos(beta / 2), std::sin(beta / 2), m);
    return m;
}

std::array<std::array<cplx, 5>, 5> D2tens(double alpha, double beta, double gamma) {
    const Matrix5 d = d2tens(beta);
    std::array<std::array<cplx, 5>, 5> D;
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 5; ++j) D[i][j] = std::polar(1.0, (i - 2) * alpha) * d[i][j] * std::polar(1.0, (j - 2) * gamma);
    return D;
}

std::array<std::array<cplx, 9>, 9> D4tens(double alpha, double beta, double gamma) {
    const Matrix9 d = d4tens(beta);
    std::array<std::array<cplx, 9>, 9> D;
    for (int i = 0; i < 9; ++i)
        for (int j = 0; j < 9; ++j) D[i][j] = std::polar(1.0, (i - 4) * alpha) * d[i][j] * std::polar(1.0, (j - 4) * gamma);
    return D;
}

double legendreP2(double c) { return 0.5 * (3.0 * c * c - 1.0); }
double legendreP4(double c) { return (35.0 * c * c * c * c - 30.0 * c * c + 3.0) / 8.0; }

CsaSpace csaSpace(const std::array<double, 3>& d) {
    const double half = 0.5 * (d[0] - d[1]);
    return {-std::sqrt(1.0 / 3.0) * (d[0] + d[1] + d[2]),
            {cplx(half), cplx(0.0), cplx(std::sqrt(1.0 / 6.0) * (2.0 * d[2] - d[0] - d[1])), cplx(0.0), cplx(half)}};
}

CsaSpin csaSpin() { return {-std::sqrt(1.0 / 3.0), 2.0 * std::sqrt(1.0 / 6.0)}; }

Rank2 firstQuadSpace(double eta) {
    const double v = std::sqrt(1.0 / 6.0) * eta;
    return {cplx(v), cplx(0.0), cplx(1.0), cplx(0.0), cplx(v)};
}

double firstQuadSpin(double I, double m1, double m2) {
    const double ii = I * (I + 1.0);
    return (3.0 * m1 * m1 - ii) - (3.0 * m2 * m2 - ii);
}

SecQuadSpace secQuadSpace(double eta) {
    const double e2 = eta * eta;
    const double V = std::sqrt(1.5) * eta / 7.0;
    const double W2 = 3.0 * std::sqrt(2.5) * eta / 70.0, W4 = e2 / (4.0 * std::sqrt(70.0));
    SecQuadSpace s;
    s.v0 = -(3.0 + e2) / 5.0;
    s.v2 = {cplx(V), cplx(0.0), cplx((e2 - 3.0) / 14.0), cplx(0.0), cplx(V)};
    s.v4 = {cplx(W4), cplx(0.0), cplx(W2), cplx(0.0), cplx((18.0 + e2) / 140.0), cplx(0.0), cplx(W2), cplx(0.0), cplx(W4)};
    return s;
}

std::array<double, 3> secQuadSpin(double I, double m1, double m2) {
    const double ii = I * (I + 1.0);
    auto c0 = [&](double m) { return m * (ii - 3.0 * m * m); };
    auto c2 = [&](double m) { return m * (8.0 * ii - 12.0 * m * m - 3.0); };
    auto c4 = [&](double m) { return m * (18.0 * ii - 34.0 * m * m - 5.0); };
    return {c0(m1) - c0(m2), c2(m1) - c2(m2), c4(m1) - c4(m2)};
}

namespace {

// A table of n entries with every column sized but not written.
std::shared_ptr<OrientationTable> emptyTable(std::size_t n, int cheng) {
    auto t = std::make_shared<OrientationTable>();
    t->cheng = cheng;
    t->size = n;
    auto size = [n](TableColumn& c) {
        c.resize(n);
        adviseHugePages(c.data(), n * sizeof(double));
    };
    for (TableColumn* c : {&t->alpha, &t->beta, &t->weight, &t->cosHalf, &t->sinHalf, &t->cosA, &t->sinA}) size(*c);
    for (auto& c : t->basis2) size(c);
    for (auto& c : t->basis4) size(c);
    return t;
}

// Entry k of a table from its angles. Only column m = 0 of the rotation
// matrices is needed, from the same terms as d2tens and d4tens, so the numbers
// are theirs.
void fillEntry(OrientationTable& t, std::size_t k, double a, double b, double w) {
    t.alpha[k] = a;
    t.beta[k] = b;
    t.weight[k] = w;
    const double c = std::cos(b / 2), s = std::sin(b / 2);
    t.cosHalf[k] = c;
    t.sinHalf[k] = s;
    std::array<double, 17> pc, ps;
    halfAnglePowers(c, s, pc, ps);
    std::array<double, 5> cq, sq;  // cos(qα), sin(qα)
    for (int q = 1; q <= 4; ++q) {
        cq[q] = std::cos(q * a);
        sq[q] = std::sin(q * a);
    }
    t.cosA[k] = cq[1];
    t.sinA[k] = sq[1];
    const WignerTerms<2>& w2 = wigner2();
    const WignerTerms<4>& w4 = wigner4();
    t.basis2[0][k] = w2.element(2, 2, pc.data(), ps.data());
    for (int q = 1; q <= 2; ++q) {
        const double d = w2.element(q + 2, 2, pc.data(), ps.data());
        t.basis2[2 * q - 1][k] = d * cq[q];
        t.basis2[2 * q][k] = d * sq[q];
    }
    t.basis4[0][k] = w4.element(4, 4, pc.data(), ps.data());
    for (int q = 1; q <= 4; ++q) {
        const double d = w4.element(q + 4, 4, pc.data(), ps.data());
        t.basis4[2 * q - 1][k] = d * cq[q];
        t.basis4[2 * q][k] = d * sq[q];
    }
}

constexpr std::size_t kTableChunk = 16384;

}  // namespace

static_assert(sizeof(Matrix5) == 25 * sizeof(double) && sizeof(Matrix9) == 81 * sizeof(double));

const double* OrientationTable::reducedMatrices() const {
    if (size > WIGNERCACHE) return nullptr;
    // serial: pool workers may be waiting on the flag
    std::call_once(wignerOnce_, [this] {
        wigner_.resize(size * 106);
        const WignerTerms<2>& w2 = wigner2();
        const WignerTerms<4>& w4 = wigner4();
        for (std::size_t k = 0; k < size; ++k) {
            std::array<double, 17> pc, ps;
            halfAnglePowers(cosHalf[k], sinHalf[k], pc, ps);
            double* d = wigner_.data() + k * 106;
            for (int i = 0; i < 5; ++i)
                for (int j = 0; j < 5; ++j) d[i * 5 + j] = w2.element(i, j, pc.data(), ps.data());
            for (int i = 0; i < 9; ++i)
                for (int j = 0; j < 9; ++j) d[25 + i * 9 + j] = w4.element(i, j, pc.data(), ps.data());
        }
    });
    return wigner_.data();
}

std::shared_ptr<const OrientationTable> makeOrientationTable(OrientationSet o, int cheng) {
    const std::size_t n = std::min({o.alpha.size(), o.beta.size(), o.weight.size()});
    auto t = emptyTable(n, cheng);
    forChunks(n, kTableChunk, [&](std::size_t, std::size_t b, std::size_t e) {
        for (std::size_t k = b; k < e; ++k) fillEntry(*t, k, o.alpha[k], o.beta[k], o.weight[k]);
    });
    return t;
}

std::shared_ptr<const OrientationTable> makeZcwTable(int cheng) {
    const ZcwScheme z = zcwScheme(cheng, 2);
    auto t = emptyTable(z.n, cheng);
    const double w = 1.0 / z.N;
    forChunks(z.n, kTableChunk, [&](std::size_t, std::size_t b, std::size_t e) {
        for (std::size_t k = b; k < e; ++k) {
            const auto [alpha, beta] = z.angles(k);
            fillEntry(*t, k, alpha, beta, w);
        }
    });
    return t;
}

std::shared_ptr<const OrientationTable> orientationTable(int cheng) {
    static std::mutex mutex;
    static std::map<int, std::weak_ptr<const OrientationTable>> cache;
    static std::shared_ptr<const OrientationTable> last;  // keeps the latest alive between fits
    {
        std::lock_guard lock(mutex);
        if (auto it = cache.find(cheng); it != cache.end())
            if (auto t = it->second.lock()) return t;
    }
    // built without the lock: the build runs on the shared pool, whose
    // workers may themselves be waiting for this lock
    std::shared_ptr<const OrientationTable> result = makeZcwTable(cheng);
    std::lock_guard lock(mutex);
    if (auto it = cache.find(cheng); it != cache.end())
        if (auto t = it->second.lock()) return t;  // another caller was quicker
    cache[cheng] = result;
    last = result;
    return result;
}

std::shared_ptr<const OrientationTable> makeInterpolationTable(std::size_t N) {
    N = std::max<std::size_t>(N, 1);
    if (N > 4096) throw SimException("Sim: Too many orientations");
    const std::size_t rowLength = N + 1;
    auto index = [&](std::size_t i, std::size_t j) { return i * rowLength - i * (i - 1) / 2 + j; };
    OrientationSet o;
    std::vector<std::array<double, 3>> unit;
    for (std::size_t i = 0; i <= N; ++i)
        for (std::size_t j = 0; j + i <= N; ++j) {
            const double x = static_cast<double>(i), y = static_cast<double>(j), z = static_cast<double>(N - i - j);
            const double r = std::sqrt(x * x + y * y + z * z);
            unit.push_back({x / r, y / r, z / r});
            o.alpha.push_back(i == 0 && j == 0 ? 0.0 : std::atan2(y, x));
            o.beta.push_back(std::acos(std::clamp(z / r, -1.0, 1.0)));
        }
    std::vector<std::array<std::uint32_t, 3>> triangles;
    triangles.reserve(N * N);
    for (std::size_t i = 0; i < N; ++i)
        for (std::size_t j = 0; i + j < N; ++j) {
            triangles.push_back({static_cast<std::uint32_t>(index(i, j)), static_cast<std::uint32_t>(index(i + 1, j)),
                                 static_cast<std::uint32_t>(index(i, j + 1))});
            if (i + j + 2 <= N)
                triangles.push_back({static_cast<std::uint32_t>(index(i + 1, j)),
                                     static_cast<std::uint32_t>(index(i + 1, j + 1)),
                                     static_cast<std::uint32_t>(index(i, j + 1))});
        }
    // solid angle of each spherical triangle (Van Oosterom and Strackee)
    std::vector<double> weight(triangles.size());
    double total = 0.0;
    for (std::size_t t = 0; t < triangles.size(); ++t) {
        const auto& a = unit[triangles[t][0]];
        const auto& b = unit[triangles[t][1]];
        const auto& c = unit[triangles[t][2]];
        const double triple = a[0] * (b[1] * c[2] - b[2] * c[1]) - a[1] * (b[0] * c[2] - b[2] * c[0]) +
                              a[2] * (b[0] * c[1] - b[1] * c[0]);
        const double dots = 1.0 + (a[0] * b[0] + a[1] * b[1] + a[2] * b[2]) + (b[0] * c[0] + b[1] * c[1] + b[2] * c[2]) +
                            (c[0] * a[0] + c[1] * a[1] + c[2] * a[2]);
        weight[t] = 2.0 * std::atan2(std::abs(triple), dots);
        total += weight[t];
    }
    o.weight.assign(unit.size(), 0.0);
    for (std::size_t t = 0; t < triangles.size(); ++t) {
        weight[t] /= total;
        for (std::uint32_t v : triangles[t]) o.weight[v] += weight[t] / 3.0;
    }
    auto table = std::const_pointer_cast<OrientationTable>(makeOrientationTable(std::move(o)));
    table->triangles = std::move(triangles);
    table->triangleWeight = std::move(weight);
    return table;
}

std::shared_ptr<const OrientationTable> interpolationTable(int cheng) {
    static std::mutex mutex;
    static std::map<int, std::weak_ptr<const OrientationTable>> cache;
    static std::shared_ptr<const OrientationTable> last;
    if (cheng < 0 || cheng > MAXCHENG)
        throw SimException("Sim: Cheng value must lie between 0 and " + std::to_string(MAXCHENG));
    const auto count = static_cast<double>(std::get<0>(fib(cheng)));
    {
        std::lock_guard lock(mutex);
        if (auto it = cache.find(cheng); it != cache.end())
            if (auto t = it->second.lock()) return t;
    }
    // (N + 1)(N + 2)/2 vertices; built without the lock, as orientationTable
    const auto N = static_cast<std::size_t>(std::max(1.0, std::round((std::sqrt(8.0 * count + 1.0) - 3.0) / 2.0)));
    auto result = makeInterpolationTable(N);
    std::const_pointer_cast<OrientationTable>(result)->cheng = cheng;
    std::lock_guard lock(mutex);
    if (auto it = cache.find(cheng); it != cache.end())
        if (auto t = it->second.lock()) return t;
    cache[cheng] = result;
    last = result;
    return result;
}

// ---------------------------------------------------------------- chunks

std::size_t chunkCountFor(std::size_t n, std::size_t minChunk) {
    if (n == 0) return 0;
    const std::size_t want = (n + minChunk - 1) / std::max<std::size_t>(minChunk, 1);
    return std::clamp<std::size_t>(want, 1, 64);
}

namespace {

// Whether n tasks started here run one after another on this thread.
bool runsSerially(std::size_t n) {
    return n <= 1 || insidePoolTask || forceSerial.load() || ThreadPool::shared().size() <= 1;
}

void runTasks(bool serial, std::size_t n, const std::function<void(std::size_t)>& task, std::stop_token stop) {
    if (serial) {
        for (std::size_t i = 0; i < n; ++i) {
            if (stop.stop_requested()) throw SimStopped{};
            task(i);
        }
        return;
    }
    ThreadPool::shared().parallelFor(
        n,
        [&](std::size_t i) {
            const bool was = insidePoolTask;
            insidePoolTask = true;
            try {
                task(i);
            } catch (...) {
                insidePoolTask = was;
                throw;
            }
            insidePoolTask = was;
        },
        stop);
    if (stop.stop_requested()) throw SimStopped{};
}

void forChunksOn(bool serial, std::size_t n, std::size_t minChunk,
                 const std::function<void(std::size_t, std::size_t, std::size_t)>& body, std::stop_token stop) {
    const std::size_t chunks = chunkCountFor(n, minChunk);
    runTasks(
        serial, chunks,
        [&](std::size_t c) {
            const std::size_t b = n * c / chunks, e = n * (c + 1) / chunks;
            body(c, b, e);
        },
        stop);
}

}  // namespace

void parallelTasks(std::size_t n, const std::function<void(std::size_t)>& task, std::stop_token stop) {
    runTasks(runsSerially(n), n, task, stop);
}

void forChunks(std::size_t n, std::size_t minChunk,
               const std::function<void(std::size_t, std::size_t, std::size_t)>& body, std::stop_token stop) {
    forChunksOn(runsSerially(chunkCountFor(n, minChunk)), n, minChunk, body, stop);
}

void setSerialKernels(bool serial) { forceSerial = serial; }

void setBaselineKernels(bool baseline) { forceBaseline = baseline; }

// ---------------------------------------------------------------- frequencies

namespace {

// Static-basis coefficients of the real part of the rotated m = 0 component.
template <std::size_t N>
std::vector<std::pair<double, const double*>> staticTerms(const std::array<cplx, N>& v, double scale,
                                                          const std::array<TableColumn, N>& basis,
                                                          std::size_t offset) {
    constexpr int l = static_cast<int>(N / 2);
    std::vector<std::pair<double, const double*>> terms;
    auto add = [&](double coef, int j) {
        if (coef != 0.0) terms.emplace_back(coef * scale, basis[static_cast<std::size_t>(j)].data() + offset);
    };
    add(v[l].real(), 0);
    for (int q = 1; q <= l; ++q) {
        const double sg = (q % 2 == 0) ? 1.0 : -1.0;
        add(v[l + q].real() + sg * v[l - q].real(), 2 * q - 1);
        add(-v[l + q].imag() + sg * v[l - q].imag(), 2 * q);
    }
    return terms;
}

void checkSteps(const PowderInput& in, std::size_t orientations, std::size_t limit) {
    if (in.steps < 2 || in.steps > MAXROTORSTEPS)
        throw SimException("Sim: Number of sidebands must lie between 2 and " + std::to_string(MAXROTORSTEPS));
    if (orientations > limit / static_cast<std::size_t>(in.steps))
        throw SimException("Sim: Too many orientations times sidebands (lower Cheng or # sidebands)");
}

bool isFinite(const PowderInput& in) { return in.speed != 0.0 && !std::isinf(in.speed); }

// What finite spinning needs besides the orientations, made once per
// evaluation rather than per chunk.
struct Spinning {
    int n = 0;
    Matrix5 dT2{};
    Matrix9 dT4{};
    double p2 = 0.0, p4 = 0.0, dt = 0.0;
    std::vector<double> cosG, sinG, fp;
    std::array<bool, 5> rows2{};
    std::array<bool, 9> rows4{};
    bool r4 = false;

    explicit Spinning(const PowderInput& in) : n(in.steps) {
        if (!isFinite(in)) return;
        const auto un = static_cast<std::size_t>(n);
        dT2 = d2tens(in.angle);
        dT4 = d4tens(in.angle);
        p2 = legendreP2(std::cos(in.angle));
        p4 = legendreP4(std::cos(in.angle));
        dt = 1.0 / (in.speed * n);
        // The phase at the end of step j is the exact integral of every
        // harmonic from the start of the rotor period: ∫ cos(qγ) = sin(qγ)/q
        // and ∫ sin(qγ) = (1 - cos(qγ))/q, in units of one step (n/2π). A
        // running sum of the step frequencies is a rectangle rule whose error
        // shows in the sideband intensities at the usual 32 steps.
        // harmonic-major, so that the phases of one orientation are a loop of
        // plain products over the steps
        cosG.resize(un * 4);
        sinG.resize(un * 4);
        for (std::size_t j = 0; j < un; ++j)
            for (int q = 1; q <= 4; ++q) {
                const double g = 2.0 * pi * static_cast<double>(j + 1) * q / n;
                const double unit = static_cast<double>(n) / (2.0 * pi * q);
                cosG[static_cast<std::size_t>(q - 1) * un + j] = unit * std::sin(g);
                sinG[static_cast<std::size_t>(q - 1) * un + j] = unit * (1.0 - std::cos(g));
            }
        for (std::size_t i = 0; i < 5; ++i) rows2[i] = in.a[i] != cplx(0.0);
        for (std::size_t i = 0; i < 9; ++i) rows4[i] = in.b[i] != cplx(0.0);
        fp.resize(un);
        const long long half = (n + 1) / 2;
        for (std::size_t p = 0; p < un; ++p) {
            const auto lp = static_cast<long long>(p);
            fp[p] = static_cast<double>(lp < half ? lp : lp - n) * in.speed;
        }
        r4 = in.hasRank4 && anyNonZero(in.b);
    }
};

// out[m] = Σ_u r[u] · row[u][m] for m < M, summed in u order from zero; the
// row count fixed at compile time so that the sums are straight-line code.
template <int NR, int M>
void combineRows(const cplx* r, const double* const* row, cplx* out) {
    for (int m = 0; m < M; ++m) {
        cplx v = 0.0;
        for (int u = 0; u < NR; ++u) v += r[u] * row[u][m];
        out[m] = v;
    }
}

template <int M, int NR = 0>
void combineRows(int nr, const cplx* r, const double* const* row, cplx* out) {
    if constexpr (NR > M) {
        (void)nr, (void)r, (void)row, (void)out;
    } else {
        if (nr == NR) combineRows<NR, M>(r, row, out);
        else combineRows<M, NR + 1>(nr, r, row, out);
    }
}

// A row-major n × n matrix in a flat array, indexed as m[i][j].
template <std::size_t N>
struct FlatRows {
    double* p;
    double* operator[](int i) const { return p + static_cast<std::size_t>(i) * N; }
};

// Runs sink(freq, weight, k, p) for every line of orientations [b, e).
template <class Sink>
void evaluateRange(const PowderInput& in, const Spinning& spin, const OrientationTable& t, std::size_t b,
                   std::size_t e, Sink&& sink) {
    const double* w = t.weight.data();
    if (!isFinite(in)) {
        const bool infinite = std::isinf(in.speed);
        const double c = std::cos(in.angle);
        const double s2 = infinite ? legendreP2(c) : 1.0, s4 = infinite ? legendreP4(c) : 1.0;
        auto terms = staticTerms(in.a, s2, t.basis2, 0);
        if (in.hasRank4) {
            auto t4 = staticTerms(in.b, s4, t.basis4, 0);
            terms.insert(terms.end(), t4.begin(), t4.end());
        }
        const std::size_t nt = terms.size();
        constexpr std::size_t block = 256;
        std::array<double, block> f;
        for (std::size_t k0 = b; k0 < e; k0 += block) {
            const std::size_t len = std::min(block, e - k0);
            std::fill_n(f.begin(), len, in.c);
            for (std::size_t ti = 0; ti < nt; ++ti) {
                const double coef = terms[ti].first;
                const double* base = terms[ti].second + k0;
                for (std::size_t i = 0; i < len; ++i) f[i] += coef * base[i];
            }
            for (std::size_t i = 0; i < len; ++i) sink(f[i], in.unitWeights ? 1.0 : w[k0 + i], k0 + i, 0);
        }
        return;
    }
    // finite spinning
    const int n = spin.n;
    const auto un = static_cast<std::size_t>(n);
    const Matrix5& dT2 = spin.dT2;
    const Matrix9& dT4 = spin.dT4;
    const double p2 = spin.p2, p4 = spin.p4, dt = spin.dt;
    const double* cosG = spin.cosG.data();
    const double* sinG = spin.sinG.data();
    const double* fp = spin.fp.data();
    // the rows of the input vectors that are not zero
    std::array<int, 5> used2;
    std::array<int, 9> used4;
    int n2 = 0, n4 = 0;
    for (int mp = 0; mp < 5; ++mp)
        if (spin.rows2[mp]) used2[n2++] = mp;
    for (int mp = 0; mp < 9; ++mp)
        if (spin.rows4[mp]) used4[n4++] = mp;
    const bool r4 = spin.r4;
    const WignerTerms<2>& W2 = wigner2();
    const WignerTerms<4>& W4 = wigner4();
    const double* cached = t.reducedMatrices();
    // complex products written out: the same roundings as std::complex, without
    // its check for NaN results on every product
    auto mul = [](cplx x, cplx y) {
        return cplx(x.real() * y.real() - x.imag() * y.imag(), x.real() * y.imag() + x.imag() * y.real());
    };
    constexpr std::size_t block = 64;
    // one signal buffer per thread and shape: fresh pages per chunk cost more
    // than the chunk's arithmetic
    thread_local NDArray sig;
    thread_local std::vector<double> phi;
    phi.resize(un);
    std::array<double, block> base;
    std::array<double, 8 * block> coef;
    const double w2 = 2.0 * pi * dt;
    for (std::size_t k0 = b; k0 < e; k0 += block) {
        const std::size_t len = std::min(block, e - k0);
        if (sig.ndim() != 2 || sig.shape()[0] != len || sig.shape()[1] != un) sig = NDArray(Shape{len, un});
        cplx* sd = sig.mutableData();
        for (std::size_t i = 0; i < len; ++i) {
            const std::size_t k = k0 + i;
            const cplx step(t.cosA[k], t.sinA[k]);
            // exp(i m' alpha) for m' = 0..4
            std::array<cplx, 5> ea;
            ea[0] = 1.0;
            for (int q = 1; q <= 4; ++q) ea[q] = mul(ea[q - 1], step);
            auto phase = [&](int m) { return m >= 0 ? ea[m] : std::conj(ea[-m]); };
            std::array<double, 17> pc, ps;
            if (!cached) halfAnglePowers(t.cosHalf[k], t.sinHalf[k], pc, ps);
            std::array<cplx, 9> C{};
            cplx a0 = 0.0, b0 = 0.0;
            {
                // the kept matrices are read where they lie
                std::array<double, 25> own;
                const double* d = cached ? cached + k * 106 : own.data();
                if (!cached) {
                    FlatRows<5> rows{own.data()};
                    W2.fillFromPowers(pc.data(), ps.data(), rows, &spin.rows2);
                }
                // the rows that contribute, in row order
                std::array<cplx, 5> ra;
                std::array<const double*, 5> row;
                int nr = 0;
                for (int u = 0; u < n2; ++u) {
                    const int mp = used2[u];
                    const cplx r = mul(in.a[mp], phase(mp - 2));
                    if (r == cplx(0.0)) continue;
                    ra[nr] = r;
                    row[nr++] = d + mp * 5;
                }
                std::array<cplx, 5> v;
                combineRows<5>(nr, ra.data(), row.data(), v.data());
                for (int m = 0; m < 5; ++m) {
                    if (m == 2) a0 = v[2];
                    else C[m + 2] += v[m] * dT2[m][2];
                }
            }
            if (r4) {
                std::array<double, 81> own;
                const double* d = cached ? cached + k * 106 + 25 : own.data();
                if (!cached) {
                    FlatRows<9> rows{own.data()};
                    W4.fillFromPowers(pc.data(), ps.data(), rows, &spin.rows4);
                }
                std::array<cplx, 9> rb;
                std::array<const double*, 9> row;
                int nr = 0;
                for (int u = 0; u < n4; ++u) {
                    const int mp = used4[u];
                    const cplx r = mul(in.b[mp], phase(mp - 4));
                    if (r == cplx(0.0)) continue;
                    rb[nr] = r;
                    row[nr++] = d + mp * 9;
                }
                std::array<cplx, 9> v;
                combineRows<9>(nr, rb.data(), row.data(), v.data());
                for (int m = 0; m < 9; ++m) {
                    if (m == 4) b0 = v[4];
                    else C[m] += v[m] * dT4[m][4];
                }
            }
            base[i] = (cplx(in.c) + a0 * p2 + b0 * p4).real();
            double* cf = coef.data() + 8 * i;
            for (int q = 1; q <= 4; ++q) {
                cf[q - 1] = w2 * (C[4 + q] + C[4 - q]).real();
                cf[q + 3] = -w2 * (C[4 + q] - C[4 - q]).imag();
            }
        }
        phaseRows({coef.data(), len, un, cosG, sinG, phi.data(), sd});
        fft::transformAxis(sig, 1, false);
        const cplx* sr = sig.data();
        const double norm = 1.0 / (static_cast<double>(n) * static_cast<double>(n));
        for (std::size_t i = 0; i < len; ++i) {
            const std::size_t k = k0 + i;
            const double wk = (in.unitWeights ? 1.0 : w[k]) * norm;
            for (std::size_t p = 0; p < un; ++p) sink(base[i] + fp[p], std::norm(sr[i * un + p]) * wk, k, p);
        }
    }
}

}  // namespace

PowderLines powderLines(const PowderInput& in, const OrientationTable& table, std::stop_token stop) {
    const bool finite = isFinite(in);
    if (finite) checkSteps(in, table.size, MAXLINELIST);
    const std::size_t per = finite ? static_cast<std::size_t>(in.steps) : 1;
    PowderLines out;
    out.freq.resize(table.size * per);
    out.weight.resize(table.size * per);
    const Spinning spin(in);
    forChunks(
        table.size, finite ? 64 : 8192,
        [&](std::size_t, std::size_t b, std::size_t e) {
            evaluateRange(in, spin, table, b, e, [&](double f, double w, std::size_t k, std::size_t p) {
                out.freq[k * per + p] = f;
                out.weight[k * per + p] = w;
            });
        },
        stop);
    return out;
}

Histogram::Histogram(std::span<const double> x) {
    if (x.size() < 2) throw SimException("Sim: The frequency axis needs at least two points");
    n_ = x.size();
    delta_ = x[1] - x[0];
    if (!(delta_ > 0.0) || !std::isfinite(x[0]) || !std::isfinite(x[n_ - 1]))
        throw SimException("Sim: The frequency axis must be ascending");
    lo_ = x[0] - delta_ / 2;
    hi_ = x[n_ - 1] + delta_ / 2;
    if (!(hi_ > lo_)) throw SimException("Sim: The frequency axis must be ascending");
    scale_ = static_cast<double>(n_) / (hi_ - lo_);
}

namespace {

// One histogram per chunk, summed bin by bin in chunk order: the same numbers
// however many workers made the parts. Each part is added to the total as
// soon as it and every part before it are done, by whichever worker finishes
// it (no lock: a flag hands the folding over, and whoever drops the flag looks
// again for parts that became ready meanwhile), so there is no summing pass
// after the workers. A folded part's buffer serves a later chunk, so that a
// few buffers stay in the cache instead of one per chunk; a chunk whose buffer
// is not yet free takes one of its own. Run in order on one thread, a single
// buffer serves every chunk.
class ChunkParts {
public:
    ChunkParts(std::size_t chunks, std::size_t bins)
        : chunks_(chunks),
          bins_(bins),
          serial_(runsSerially(chunks)),
          slots_(serial_ ? 1 : std::min(chunks, 2 * ThreadPool::shared().size() + 2)),
          data_((serial_ ? std::min<std::size_t>(chunks, 1) : slots_ + chunks) * bins),
          ready_(serial_ ? 0 : chunks),
          where_(serial_ ? 0 : chunks) {
        for (auto& r : ready_) r.store(false, std::memory_order_relaxed);
    }
    // Whether the chunks must run in order on this thread.
    bool serial() const { return serial_; }
    double* part(std::size_t c) {
        std::size_t region = 0;
        if (!serial_) {
            // the buffer of chunk c - slots is free once that chunk is folded
            region = c < slots_ || folded_.load() + slots_ > c ? c % slots_ : slots_ + c;
        }
        double* h = data_.data() + region * bins_;
        std::fill_n(h, bins_, 0.0);
        if (!serial_) where_[c] = h;
        return h;
    }
    // Chunk c has finished its part.
    void done(std::size_t c) {
        if (serial_) {
            fold(c, data_.data());
            return;
        }
        ready_[c].store(true);
        for (;;) {
            bool idle = false;
            if (!folding_.compare_exchange_strong(idle, true)) return;  // the folder will look again
            std::size_t n = folded_.load();
            while (n < chunks_ && ready_[n].load()) {
                fold(n, where_[n]);
                folded_.store(++n);
            }
            folding_.store(false);
            if (n >= chunks_ || !ready_[n].load()) return;
        }
    }
    std::vector<double> sum() {
        if (chunks_ == 0) return std::vector<double>(bins_, 0.0);
        return std::move(total_);
    }

private:
    // The same sums in the same order as adding all parts bin by bin.
    void fold(std::size_t c, const double* p) {
        if (c == 0) {
            total_.assign(p, p + bins_);
            return;
        }
        for (std::size_t j = 0; j < bins_; ++j) total_[j] += p[j];
    }
    std::size_t chunks_, bins_;
    bool serial_;
    std::size_t slots_;
    TableColumn data_;
    std::vector<std::atomic<bool>> ready_;
    std::vector<double*> where_;
    std::atomic<std::size_t> folded_{0};
    std::atomic<bool> folding_{false};
    std::vector<double> total_;
};

// Adds weight w spread as a tent over [a, c] with its peak at b (any order)
// to the bins of the grid; what falls outside the grid is dropped. `ramp`
// holds 0, 1, 2, ... (at least as many as bins).
TARVIK_HOT_INLINE void depositTent(double* h, const double* ramp, const Histogram& grid, double a, double b, double c,
                                   double w) {
    // a NaN corner would reach a float-to-index conversion: the triangle is dropped
    if (!std::isfinite(a) || !std::isfinite(b) || !std::isfinite(c)) return;
    if (a > b) std::swap(a, b);
    if (b > c) std::swap(b, c);
    if (a > b) std::swap(a, b);
    const std::size_t n = grid.size();
    const double lo = grid.lo(), d = grid.delta(), hi = lo + static_cast<double>(n) * d;
    if (c < lo || a > hi) return;
    const double width = c - a;
    if (width <= 1e-9 * d) {
        const std::size_t j = grid.bin(b);
        if (j != Histogram::npos) h[j] += w;
        return;
    }
    // weight of the tent below f: quadratic rises from both ends, divided once
    const double rise = b > a ? w / (width * (b - a)) : 0.0, fall = c > b ? w / (width * (c - b)) : 0.0;
    auto below = [&](double f) {
        if (f <= a) return 0.0;
        if (f >= c) return w;
        if (f <= b) return (f - a) * (f - a) * rise;
        return w - (c - f) * (c - f) * fall;
    };
    const double perBin = 1.0 / d;
    auto binOf = [&](double f) {
        const double q = (f - lo) * perBin;  // truncation is the floor where it counts
        return q < 1.0 ? std::size_t{0} : q >= static_cast<double>(n) ? n - 1 : static_cast<std::size_t>(q);
    };
    auto edge = [&](std::size_t j) { return lo + static_cast<double>(j) * d; };
    const std::size_t j0 = binOf(a), jb = binOf(b), j1 = binOf(c);
    double prev = below(edge(j0));
    auto exact = [&](std::size_t j) {
        const double next = below(edge(j + 1));
        h[j] += next - prev;
        prev = next;
    };
    // The bins that hold a, b or c take differences of the cumulative weight;
    // between them the weight per bin changes linearly: v0 + i·step for the
    // i-th, each bin on its own (no running sum), so the loop runs in vectors.
    auto linear = [&](std::size_t from, std::size_t to, double v0, double step) {
        double* __restrict out = h + from;
        const double* __restrict i = ramp;
        const std::size_t count = to - from;
        for (std::size_t j = 0; j < count; ++j) out[j] += v0 + i[j] * step;
    };
    exact(j0);
    if (jb > j0) {
        if (jb > j0 + 1) {
            const double u = edge(j0 + 1) - a;
            linear(j0 + 1, jb, rise * d * (2.0 * u + d), 2.0 * rise * d * d);
            prev = below(edge(jb));
        }
        exact(jb);
    }
    if (j1 > jb) {
        if (j1 > jb + 1) {
            const double u = c - edge(jb + 1);
            linear(jb + 1, j1, fall * d * (2.0 * u - d), -2.0 * fall * d * d);
            prev = below(edge(j1));
        }
        exact(j1);
    }
}

// The tents of triangles [b, e), every sideband, into h.
struct TriangleRange {
    const OrientationTable* table;
    const PowderLines* lines;
    const Histogram* grid;
    const double* ramp;
    std::size_t per, b, e;
    double* h;
};

TARVIK_HOT_INLINE void depositTrianglesBody(const TriangleRange& r) {
    const OrientationTable& table = *r.table;
    const PowderLines& v = *r.lines;
    const std::size_t per = r.per;
    for (std::size_t t = r.b; t < r.e; ++t) {
        const auto& tri = table.triangles[t];
        const std::size_t i0 = tri[0] * per, i1 = tri[1] * per, i2 = tri[2] * per;
        for (std::size_t p = 0; p < per; ++p) {
            const double w = table.triangleWeight[t] * (v.weight[i0 + p] + v.weight[i1 + p] + v.weight[i2 + p]) / 3.0;
            if (w != 0.0) depositTent(r.h, r.ramp, *r.grid, v.freq[i0 + p], v.freq[i1 + p], v.freq[i2 + p], w);
        }
    }
}

void depositTrianglesBase(const TriangleRange& r) { depositTrianglesBody(r); }
TARVIK_HOT_AVX2 void depositTrianglesWide(const TriangleRange& r) { depositTrianglesBody(r); }

std::vector<double> interpolatedHistogram(const PowderInput& in, const OrientationTable& table, const Histogram& grid,
                                          std::stop_token stop) {
    PowderInput unit = in;
    unit.unitWeights = true;  // the triangles carry the weights
    const PowderLines v = powderLines(unit, table, stop);
    const std::size_t per = isFinite(in) ? static_cast<std::size_t>(in.steps) : 1;
    const std::size_t nt = table.triangles.size(), nb = grid.size();
    const std::size_t minChunk = 4096 / per + 1;
    const std::size_t chunks = chunkCountFor(nt, minChunk);
    ChunkParts parts(chunks, nb);
    std::vector<double> ramp(nb);
    for (std::size_t j = 0; j < nb; ++j) ramp[j] = static_cast<double>(j);
    const bool wide = wideVectors();
    forChunksOn(
        parts.serial(), nt, minChunk,
        [&](std::size_t c, std::size_t b, std::size_t e) {
            const TriangleRange r{&table, &v, &grid, ramp.data(), per, b, e, parts.part(c)};
            if (wide) depositTrianglesWide(r);
            else depositTrianglesBase(r);
            parts.done(c);
        },
        stop);
    return parts.sum();
}

}  // namespace

std::vector<double> powderHistogram(const PowderInput& in, const OrientationTable& table, const Histogram& grid,
                                    std::stop_token stop) {
    if (!table.triangles.empty()) return interpolatedHistogram(in, table, grid, stop);
    const bool finite = isFinite(in);
    if (finite) checkSteps(in, table.size, MAXPOWDERLINES);
    const std::size_t minChunk = finite ? 64 : 8192;
    const std::size_t chunks = chunkCountFor(table.size, minChunk);
    const std::size_t nb = grid.size();
    const Spinning spin(in);
    ChunkParts parts(chunks, nb);
    forChunksOn(
        parts.serial(), table.size, minChunk,
        [&](std::size_t c, std::size_t b, std::size_t e) {
            double* h = parts.part(c);
            evaluateRange(in, spin, table, b, e, [&](double f, double w, std::size_t, std::size_t) {
                const std::size_t j = grid.bin(f);
                if (j != Histogram::npos) h[j] += w;
            });
            parts.done(c);
        },
        stop);
    return parts.sum();
}

std::vector<double> histogram(const Histogram& grid, std::span<const double> freq, std::span<const double> weight) {
    std::vector<double> h(grid.size(), 0.0);
    const std::size_t n = std::min(freq.size(), weight.size());
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t j = grid.bin(freq[i]);
        if (j != Histogram::npos) h[j] += weight[i];
    }
    return h;
}

std::vector<double> sampleTimes(std::size_t n, double sw, bool absolute) {
    std::vector<double> t(n);
    const std::size_t half = (n + 1) / 2;
    for (std::size_t k = 0; k < n; ++k) {
        const double v = k < half ? static_cast<double>(k) / sw
                                  : (static_cast<double>(k) - static_cast<double>(n)) / sw;
        t[k] = absolute ? std::abs(v) : v;
    }
    return t;
}

double voigtDecay(double t, double gauss, double lor) {
    const double g = pi * std::abs(gauss) * t;
    return std::exp(-pi * std::abs(lor * t) - g * g / (4.0 * std::numbers::ln2));
}

std::vector<cplx> histogramSignal(std::span<const double> hist, double sw, double gauss, double lor) {
    const std::size_t n = hist.size();
    if (!(sw != 0.0) || !std::isfinite(sw)) throw SimException("Sim: Spectral width cannot be zero");
    std::vector<cplx> s(hist.begin(), hist.end());
    fft::transformLine(s, true);
    const std::vector<double> t = sampleTimes(n, sw, true);
    const double scale = static_cast<double>(n) / sw;
    for (std::size_t k = 0; k < n; ++k) s[k] *= scale * voigtDecay(t[k], gauss, lor);
    return s;
}

std::vector<cplx> makeSpectrum(std::span<const double> x, double sw, std::span<const double> freq, double gauss,
                               double lor, std::span<const double> weight) {
    const Histogram grid(x);
    const std::vector<double> h = histogram(grid, freq, weight);
    return histogramSignal(h, sw, gauss, lor);
}

}  // namespace tarvik::sim
