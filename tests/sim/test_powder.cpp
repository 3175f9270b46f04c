// Powder kernel: orientation sets, rotation matrices, frequencies against
// analytic line-shape extremes, sidebands, histogram and broadening.
#include "sim/powder.h"
#include "sim/kernelSwitches.h"
#include "sim/simFunctions.h"
#include "sim/powderReference.h"

#include "core/exceptions.h"
#include "core/fft.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <map>
#include <numeric>

using namespace tarvik;
using namespace tarvik::sim;

namespace {

std::shared_ptr<const OrientationTable> single(double alpha, double beta) {
    return makeOrientationTable(OrientationSet{{alpha}, {beta}, {1.0}});
}

PowderInput csaInput(const std::array<double, 3>& xyz) {
    const CsaSpace sp = csaSpace(xyz);
    const CsaSpin sn = csaSpin();
    PowderInput in;
    in.c = sp.v00 * sn.t00;
    for (std::size_t i = 0; i < 5; ++i) in.a[i] = sn.t20 * sp.v2[i];
    return in;
}

std::pair<double, double> extremes(const PowderLines& l) {
    const auto [lo, hi] = std::minmax_element(l.freq.begin(), l.freq.end());
    return {*lo, *hi};
}

double centreOfGravity(const PowderLines& l) {
    double s = 0.0, w = 0.0;
    for (std::size_t i = 0; i < l.freq.size(); ++i) {
        s += l.freq[i] * l.weight[i];
        w += l.weight[i];
    }
    return s / w;
}

// Central transition of I = 3/2, C_Q 3 MHz, nu0 100 MHz.
PowderInput centralTransition(double eta, double speed) {
    return quadInput(1.5, -0.5, 0.5, speed, 32, MAGICANGLE, 100e6, 0.0, 3e6, eta);
}

std::vector<double> axis(std::size_t n, double lo, double step) {
    std::vector<double> x(n);
    for (std::size_t i = 0; i < n; ++i) x[i] = lo + step * static_cast<double>(i);
    return x;
}

}  // namespace

TEST(Powder, FibonacciAndZcwCounts) {
    EXPECT_EQ(fib(15), std::make_tuple(std::int64_t{1597}, std::int64_t{987}, std::int64_t{610}));
    EXPECT_EQ(fib(0), std::make_tuple(std::int64_t{1}, std::int64_t{1}, std::int64_t{0}));
    const std::pair<int, std::int64_t> counts[] = {{15, 1597}, {20, 17711}, {25, 196418}, {30, 2178309}};
    for (const auto& [cheng, n] : counts) EXPECT_EQ(std::get<0>(fib(cheng)), n) << cheng;
    const OrientationSet o = zcwAngles(15, 2);
    ASSERT_EQ(o.alpha.size(), 1597u);
    EXPECT_EQ(o.alpha[0], 0.0);
    EXPECT_EQ(o.beta[0], 0.0);
    EXPECT_DOUBLE_EQ(o.weight[5], 1.0 / 1597);
    for (std::size_t j = 0; j < o.alpha.size(); ++j) {
        ASSERT_GE(o.alpha[j], 0.0);
        ASSERT_LT(o.alpha[j], M_PI / 2);
        ASSERT_LE(o.beta[j], M_PI / 2);
    }
    EXPECT_DOUBLE_EQ(o.beta[400], std::acos(1.0 - 400.0 / 1597));
    EXPECT_EQ(zcwAngles(0, 2).alpha.size(), 1u);
    EXPECT_EQ(orientationTable(20)->size, 17711u);
    EXPECT_EQ(orientationTable(15).get(), orientationTable(15).get());  // cached
    // beyond the cap the tables would reach gigabytes
    EXPECT_THROW(zcwAngles(31, 2), SimException);
    EXPECT_THROW(zcwAngles(-1, 2), SimException);
    EXPECT_THROW(fib(91), SimException);
}

// The cached tables are built on the workers from column m = 0 only; every
// value is the one the full rotation matrices give, so binned line shapes
// stay as they were bit for bit.
TEST(Powder, OrientationTablesHoldTheFullMatricesValues) {
    auto check = [](const OrientationTable& t, const OrientationSet& o, std::size_t stride) {
        ASSERT_EQ(t.size, o.alpha.size());
        for (std::size_t k = 0; k < t.size; k += stride) {
            const double a = o.alpha[k], b = o.beta[k];
            ASSERT_EQ(t.alpha[k], a) << k;
            ASSERT_EQ(t.beta[k], b) << k;
            ASSERT_EQ(t.weight[k], o.weight[k]) << k;
            ASSERT_EQ(t.cosHalf[k], std::cos(b / 2)) << k;
            ASSERT_EQ(t.sinHalf[k], std::sin(b / 2)) << k;
            ASSERT_EQ(t.cosA[k], std::cos(a)) << k;
            ASSERT_EQ(t.sinA[k], std::sin(a)) << k;
            const Matrix5 d2 = d2tens(b);
            const Matrix9 d4 = d4tens(b);
            ASSERT_EQ(t.basis2[0][k], d2[2][2]) << k;
            ASSERT_EQ(t.basis4[0][k], d4[4][4]) << k;
            for (int q = 1; q <= 2; ++q) {
                ASSERT_EQ(t.basis2[2 * q - 1][k], d2[q + 2][2] * std::cos(q * a)) << k << " " << q;
                ASSERT_EQ(t.basis2[2 * q][k], d2[q + 2][2] * std::sin(q * a)) << k << " " << q;
            }
            for (int q = 1; q <= 4; ++q) {
                ASSERT_EQ(t.basis4[2 * q - 1][k], d4[q + 4][4] * std::cos(q * a)) << k << " " << q;
                ASSERT_EQ(t.basis4[2 * q][k], d4[q + 4][4] * std::sin(q * a)) << k << " " << q;
            }
        }
    };
    for (int cheng : {0, 1, 14, 22}) {
        const OrientationSet o = zcwAngles(cheng, 2);
        check(*orientationTable(cheng), o, 1);
        check(*makeOrientationTable(o, cheng), o, 1);
    }
    // any set, weights as given
    const OrientationSet odd{{0.1, 2.0, 5.5}, {3.0, 0.2, 1.4}, {0.5, 0.25, 0.25}};
    check(*makeOrientationTable(odd), odd, 1);
}

TEST(Powder, WignerMatrices) {
    const Matrix5 d = d2tens(0.7);
    const double ref[5] = {0.254145, -0.603462, 0.377475, 0.603462, 0.254145};
    for (int i = 0; i < 5; ++i) EXPECT_NEAR(d[i][2], ref[i], 1e-6) << i;
    const Matrix5 id = d2tens(0.0);
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 5; ++j) EXPECT_NEAR(id[i][j], i == j ? 1.0 : 0.0, 1e-15);
    // every element: the matrices are orthogonal, and d(-b) is the transpose
    for (double b : {0.3, 1.1, 2.5}) {
        const Matrix9 m = d4tens(b), mt = d4tens(-b);
        EXPECT_NEAR(m[4][4], legendreP4(std::cos(b)), 1e-14);
        EXPECT_NEAR(d2tens(b)[2][2], legendreP2(std::cos(b)), 1e-14);
        for (int i = 0; i < 9; ++i)
            for (int j = 0; j < 9; ++j) {
                double dot = 0.0;
                for (int k = 0; k < 9; ++k) dot += m[i][k] * m[j][k];
                EXPECT_NEAR(dot, i == j ? 1.0 : 0.0, 1e-12);
                EXPECT_NEAR(mt[i][j], m[j][i], 1e-12);
            }
    }
    const auto D = D2tens(0.4, 0.9, 0.0);
    EXPECT_NEAR(std::abs(D[0][2] - std::polar(1.0, -0.8) * d2tens(0.9)[0][2]), 0.0, 1e-14);
}

TEST(Powder, CsaSingleOrientationAndAxialDistribution) {
    const PowderLines one = powderLines(csaInput({100.0, 0.0, -100.0}), *single(0.3, 1.1));
    EXPECT_NEAR(one.freq[0], 51.913747, 1e-5);

    const auto table = orientationTable(15);
    const PowderLines axial = powderLines(csaInput({0.0, 0.0, 150.0}), *table);
    double below = 0.0;
    for (std::size_t i = 0; i < axial.freq.size(); ++i)
        if (axial.freq[i] <= 37.5) below += axial.weight[i];
    EXPECT_NEAR(below, 0.49969, 1.0 / 1597);
    const auto [lo, hi] = extremes(axial);
    EXPECT_GE(lo, -1e-9);
    EXPECT_LE(hi, 150.0 + 1e-9);
}

TEST(Powder, CentralTransitionExtremesMatchTheAnalyticShapes) {
    const auto table = orientationTable(20);
    struct Case {
        const char* name;
        double eta, speed, lo, hi, tol;
    } cases[] = {
        {"static eta 0", 0.0, 0.0, -7500.0, 4218.75, 0.5},
        {"MAS eta 0", 0.0, INFINITE_SPEED, -5625.0, -803.57, 0.5},
        {"MAS eta 1", 1.0, INFINITE_SPEED, -6562.5, 0.0, 5.0},
    };
    for (const auto& c : cases) {
        const PowderLines l = powderLines(centralTransition(c.eta, c.speed), *table);
        const auto [lo, hi] = extremes(l);
        EXPECT_NEAR(lo, c.lo, c.tol) << c.name;
        EXPECT_NEAR(hi, c.hi, c.tol) << c.name;
    }
    EXPECT_NEAR(centreOfGravity(powderLines(centralTransition(0.0, INFINITE_SPEED), *table)), -2250.0, 0.5);
    // one static orientation: alpha 0.7, beta 1.0, eta 0.4 (every rank-2 and rank-4 column term counts)
    EXPECT_NEAR(powderLines(centralTransition(0.4, 0.0), *single(0.7, 1.0)).freq[0], -4697.54, 0.005);
}

TEST(Powder, SpinningLimits) {
    const auto table = orientationTable(15);
    // infinite spinning at the magic angle: every CSA orientation at the isotropic shift
    PowderInput in = csaInput({120.0, 30.0, -60.0});
    in.speed = INFINITE_SPEED;
    in.angle = MAGICANGLE;
    for (double f : powderLines(in, *table).freq) ASSERT_NEAR(f, 30.0, 1e-9);
    // finite spinning at speed 0 is the static pattern
    PowderInput st = centralTransition(0.3, 0.0);
    PowderInput fin = st;
    fin.speed = 0.0;
    fin.steps = 16;
    EXPECT_EQ(powderLines(st, *table).freq, powderLines(fin, *table).freq);
    fin.steps = 1;
    fin.speed = 5000.0;
    EXPECT_THROW(powderLines(fin, *table), SimException);
    // a line list beyond memory is refused before anything is allocated
    fin.steps = MAXROTORSTEPS;
    EXPECT_THROW(powderLines(fin, *orientationTable(20)), SimException);
}

TEST(Powder, SidebandsSumToTheOrientationWeight) {
    const auto table = orientationTable(12);
    for (PowderInput in : {csaInput({8000.0, 1000.0, -12000.0}), centralTransition(0.6, 0.0)}) {
        in.speed = 3000.0;
        in.steps = 16;
        in.angle = MAGICANGLE;
        const PowderLines l = powderLines(in, *table);
        ASSERT_EQ(l.weight.size(), table->size * 16);
        for (std::size_t k = 0; k < table->size; ++k) {
            const double s = std::accumulate(l.weight.begin() + k * 16, l.weight.begin() + (k + 1) * 16, 0.0);
            ASSERT_NEAR(s, table->weight[k], 1e-12 * table->weight[k] + 1e-15) << k;
            // sidebands sit at whole multiples of the speed from the centre band
            ASSERT_NEAR(std::remainder(l.freq[k * 16 + 3] - l.freq[k * 16], 3000.0), 0.0, 1e-6);
        }
    }
}

TEST(Powder, HistogramBinsAndDropsOutsideValues) {
    const std::vector<double> x = axis(4, 10.0, 2.0);  // bins [9,11) [11,13) [13,15) [15,17]
    const Histogram h(x);
    EXPECT_EQ(h.bin(9.0), 0u);
    EXPECT_EQ(h.bin(10.999999), 0u);
    EXPECT_EQ(h.bin(11.0), 1u);
    EXPECT_EQ(h.bin(17.0), 3u);  // right edge of the last bin
    EXPECT_EQ(h.bin(17.000001), Histogram::npos);
    EXPECT_EQ(h.bin(8.9), Histogram::npos);
    EXPECT_EQ(h.bin(std::nan("")), Histogram::npos);
    EXPECT_THROW(Histogram(std::vector<double>{1.0}), SimException);
    EXPECT_THROW(Histogram(std::vector<double>{2.0, 1.0}), SimException);
}

TEST(Powder, BroadeningKeepsTheArea) {
    const std::size_t n = 64;
    const double sw = 6400.0;
    const std::vector<double> x = axis(n, -3200.0, 100.0);
    const std::vector<double> freq = {-1000.0, 0.0, 500.0, 9999.0}, weight = {0.25, 0.5, 0.125, 7.0};
    // unbroadened lines on grid points come back as the histogram
    std::vector<cplx> s = makeSpectrum(x, sw, freq, 0.0, 0.0, weight);
    fft::transformLine(s, false);
    for (std::size_t j = 0; j < n; ++j) {
        const double expect = j == 22 ? 0.25 : j == 32 ? 0.5 : j == 37 ? 0.125 : 0.0;
        ASSERT_NEAR(s[j].real() * sw / n, expect, 1e-12) << j;
    }
    // broadened: sum × sw/N is the weight inside the window
    for (auto [g, l] : {std::pair{0.0, 300.0}, {250.0, 0.0}, {150.0, 80.0}}) {
        std::vector<cplx> b = makeSpectrum(x, sw, freq, g, l, weight);
        fft::transformLine(b, false);
        double sum = 0.0;
        for (const auto& z : b) sum += z.real();
        EXPECT_NEAR(sum * sw / n, 0.875, 1e-9);
    }
    EXPECT_THROW(makeSpectrum(x, 0.0, freq, 0.0, 0.0, weight), SimException);
}

TEST(Powder, PooledAndSerialKernelsAgreeBitForBit) {
    const auto table = orientationTable(18);
    const std::vector<double> x = axis(512, -20000.0, 60.0);
    const Histogram h(x);
    for (double speed : {0.0, 4000.0}) {
        PowderInput in = centralTransition(0.45, speed);
        in.steps = 8;
        setSerialKernels(true);
        const std::vector<double> serial = powderHistogram(in, *table, h);
        setSerialKernels(false);
        const std::vector<double> pooled = powderHistogram(in, *table, h);
        EXPECT_EQ(serial, pooled) << speed;
        if (speed == 0.0) {
            EXPECT_NEAR(std::accumulate(pooled.begin(), pooled.end(), 0.0), 1.0, 1e-9);
        }
    }
}

// The loops built for wider vector instructions round as the baseline ones
// do: the same bins, binned and interpolated, static and spinning.
TEST(Powder, WideAndBaselineKernelsAgreeBitForBit) {
    const Histogram h(axis(512, -20000.0, 60.0));
    for (bool interpolated : {false, true})
        for (double speed : {0.0, 4000.0, INFINITE_SPEED}) {
            PowderInput in = centralTransition(0.45, speed);
            in.steps = 12;
            const auto table = interpolated ? interpolationTable(12) : orientationTable(14);
            const std::vector<double> wide = powderHistogram(in, *table, h);
            setBaselineKernels(true);
            const std::vector<double> baseline = powderHistogram(in, *table, h);
            setBaselineKernels(false);
            EXPECT_EQ(wide, baseline) << interpolated << " " << speed;
        }
}

TEST(Powder, StopTokenEndsAKernelRun) {
    std::stop_source src;
    src.request_stop();
    PowderInput in = centralTransition(0.2, 3000.0);
    EXPECT_THROW(powderLines(in, *orientationTable(15), src.get_token()), SimStopped);
}

namespace {

// Finite spinning written out literally: full complex rotation matrices, the
// phase integrated harmonic by harmonic up to the end of each rotor step and
// a plain DFT over the steps.
PowderLines literalFiniteMas(const PowderInput& in, double alpha, double beta, double weight) {
    const int n = in.steps;
    const auto D2 = D2tens(alpha, beta, 0.0);
    const auto D4 = D4tens(alpha, beta, 0.0);
    Rank2 a{};
    Rank4 b{};
    for (int m = 0; m < 5; ++m)
        for (int mp = 0; mp < 5; ++mp) a[m] += in.a[mp] * D2[mp][m];
    for (int m = 0; m < 9; ++m)
        for (int mp = 0; mp < 9; ++mp) b[m] += in.b[mp] * D4[mp][m];
    const double ct = std::cos(in.angle);
    const double base = (cplx(in.c) + a[2] * legendreP2(ct) + b[4] * legendreP4(ct)).real();
    a[2] = b[4] = 0.0;
    const Matrix5 t2 = d2tens(in.angle);
    const Matrix9 t4 = d4tens(in.angle);
    std::vector<cplx> z(n);
    const cplx i1(0.0, 1.0);
    for (int j = 0; j < n; ++j) {
        const double g = 2.0 * M_PI * (j + 1) / n;
        // 2π ∫ nu dt with γ = 2π speed t: harmonic m contributes (e^{imγ} - 1) / (i m speed)
        cplx phi = 0.0;
        for (int m = -2; m <= 2; ++m)
            if (m != 0) phi += a[m + 2] * t2[m + 2][2] * (std::polar(1.0, m * g) - 1.0) / (i1 * double(m) * in.speed);
        for (int m = -4; m <= 4; ++m)
            if (m != 0) phi += b[m + 4] * t4[m + 4][4] * (std::polar(1.0, m * g) - 1.0) / (i1 * double(m) * in.speed);
        z[j] = std::polar(1.0, phi.real());
    }
    PowderLines out;
    for (int p = 0; p < n; ++p) {
        cplx s = 0.0;
        for (int j = 0; j < n; ++j) s += z[j] * std::polar(1.0, -2.0 * M_PI * p * j / n);
        out.weight.push_back(std::norm(s) * weight / (n * n));
        out.freq.push_back(base + (p < (n + 1) / 2 ? p : p - n) * in.speed);
    }
    return out;
}

}  // namespace

TEST(Powder, FiniteSpinningMatchesTheLiteralEvaluation) {
    PowderInput in = centralTransition(0.7, 2500.0);
    in.a[1] = cplx(300.0, -120.0);  // a rank-2 part with odd components too
    in.a[3] = cplx(-300.0, -120.0);
    in.steps = 12;
    in.angle = 0.9;
    for (auto [alpha, beta] : {std::pair{0.0, 0.0}, {0.4, 1.2}, {1.3, 0.35}, {2.9, 2.2}}) {
        const PowderLines fast = powderLines(in, *single(alpha, beta));
        const PowderLines ref = literalFiniteMas(in, alpha, beta, 1.0);
        ASSERT_EQ(fast.freq.size(), ref.freq.size());
        for (std::size_t p = 0; p < ref.freq.size(); ++p) {
            EXPECT_NEAR(fast.freq[p], ref.freq[p], 1e-9) << alpha << " " << beta << " " << p;
            EXPECT_NEAR(fast.weight[p], ref.weight[p], 1e-12) << alpha << " " << beta << " " << p;
        }
    }
}

// Tables up to a size keep their rotation matrices after the first finite
// spinning run; larger ones compute them per run. Both give the same lines.
TEST(Powder, FiniteSpinningWithAndWithoutKeptMatrices) {
    const auto large = orientationTable(23);
    ASSERT_GT(large->size, OrientationTable::WIGNERCACHE);
    EXPECT_EQ(large->reducedMatrices(), nullptr);
    OrientationSet some;
    std::vector<std::size_t> picked;
    for (std::size_t k = 0; k < large->size; k += 4999) {
        picked.push_back(k);
        some.alpha.push_back(large->alpha[k]);
        some.beta.push_back(large->beta[k]);
        some.weight.push_back(large->weight[k]);
    }
    const auto small = makeOrientationTable(some);
    PowderInput in = centralTransition(0.6, 7000.0);
    in.a[1] = cplx(200.0, 50.0);  // odd rank-2 rows too
    in.steps = 16;
    const PowderLines all = powderLines(in, *large);
    for (int run = 0; run < 2; ++run) {  // the first run keeps the matrices, the second reads them
        const PowderLines kept = powderLines(in, *small);
        ASSERT_NE(small->reducedMatrices(), nullptr);
        for (std::size_t i = 0; i < picked.size(); ++i)
            for (std::size_t p = 0; p < 16; ++p) {
                ASSERT_EQ(kept.freq[i * 16 + p], all.freq[picked[i] * 16 + p]) << i << " " << p;
                ASSERT_EQ(kept.weight[i * 16 + p], all.weight[picked[i] * 16 + p]) << i << " " << p;
            }
    }
}

// One orientation whose frequency is A cos γ has the sidebands J_p(A/speed)²
// exactly; a powder at 32 rotor steps matches one at 512.
TEST(Powder, FiniteSpinningSidebandIntensitiesAreExactPerRotorStep) {
    // beta 0: the rotor-frame vector is the input, and only m = ±1 are set
    const double speed = 2000.0;
    const Matrix5 dT = d2tens(MAGICANGLE);
    for (double amplitude : {1500.0, 6000.0, 11000.0}) {
        PowderInput in;
        in.a[1] = cplx(amplitude / (2.0 * dT[1][2]));
        in.a[3] = cplx(amplitude / (2.0 * dT[3][2]));
        in.angle = MAGICANGLE;
        in.speed = speed;
        in.steps = 32;
        const PowderLines l = powderLines(in, *single(0.0, 0.0));
        for (int p = 0; p < 32; ++p) {
            const int order = p < 16 ? p : p - 32;
            const double j = std::cyl_bessel_j(std::abs(order), amplitude / speed);
            EXPECT_NEAR(l.weight[static_cast<std::size_t>(p)], j * j, 1e-12) << amplitude << " " << order;
        }
    }
    // a CSA powder at 5 kHz: each sideband's share of the total
    PowderInput csa = csaInput({9000.0, 2000.0, -11000.0});
    csa.angle = MAGICANGLE;
    csa.speed = 5000.0;
    auto bands = [&](int steps) {
        csa.steps = steps;
        const auto table = orientationTable(14);
        const PowderLines l = powderLines(csa, *table);
        std::map<long, double> share;
        for (std::size_t i = 0; i < l.freq.size(); ++i) share[std::lround(l.freq[i] / 5000.0)] += l.weight[i];
        return share;
    };
    const auto coarse = bands(32), fine = bands(512);
    for (const auto& [order, w] : coarse) EXPECT_NEAR(w, fine.at(order), 2e-5) << order;
    EXPECT_GT(coarse.at(0), 0.3);
}

// Spreading each orientation triangle over its frequencies follows the exact
// powder pattern far more closely than binning as many single orientations.
TEST(Powder, InterpolationFollowsTheExactPattern) {
    const std::vector<double> x = axis(2048, -25000.0, 25.0);
    const Histogram grid(x);
    PowderInput csa = csaInput({12000.0, 3000.0, -15000.0});
    PowderInput ct = centralTransition(0.4, INFINITE_SPEED);
    PowderInput ctStatic = centralTransition(0.7, 0.0);
    const struct {
        const char* name;
        PowderInput in;
        double bound;
    } cases[] = {{"static CSA", csa, 0.004}, {"MAS central transition", ct, 0.01}, {"static central transition", ctStatic, 0.01}};
    for (const auto& c : cases) {
        const auto plain = powderHistogram(c.in, *orientationTable(15), grid);
        const auto interpolated = powderHistogram(c.in, *interpolationTable(15), grid);
        EXPECT_NEAR(std::accumulate(interpolated.begin(), interpolated.end(), 0.0), 1.0, 1e-9) << c.name;
        const double errPlain = reference::groupedL1(c.in, x, plain, 8, 4000);
        const double errInterpolated = reference::groupedL1(c.in, x, interpolated, 8, 4000);
        EXPECT_LT(errInterpolated, c.bound) << c.name;
        EXPECT_LT(errInterpolated * 4.0, errPlain) << c.name;
        std::cout << c.name << ": 8-bin L1 plain " << errPlain << ", interpolated " << errInterpolated << "\n";
    }
    // a window that cuts through the pattern holds exactly the shares the
    // same bins of the whole pattern hold; what lies outside is dropped
    const auto whole = powderHistogram(csa, *interpolationTable(13), grid);
    const std::size_t from = 700, count = 300;  // about -7.5 to 0 kHz, inside the pattern
    const Histogram window(std::vector<double>(x.begin() + from, x.begin() + from + count));
    const auto part = powderHistogram(csa, *interpolationTable(13), window);
    for (std::size_t j = 0; j < count; ++j) ASSERT_NEAR(part[j], whole[from + j], 1e-12) << j;
    // frequencies that are not numbers are dropped, as binning drops them
    PowderInput undefined = csa;
    undefined.a[2] = cplx(std::nan(""));
    for (const auto& h : {powderHistogram(undefined, *interpolationTable(10), grid),
                          powderHistogram(undefined, *orientationTable(10), grid)})
        EXPECT_EQ(std::accumulate(h.begin(), h.end(), 0.0), 0.0);
    // the grid of a "Cheng" value has about as many vertices as its ZCW set
    EXPECT_EQ(interpolationTable(15)->size, 1596u);
    EXPECT_EQ(interpolationTable(15)->triangles.size(), 55u * 55u);
    EXPECT_EQ(interpolationTable(15).get(), interpolationTable(15).get());
    // finite spinning: every sideband of every triangle, the total kept
    PowderInput fin = centralTransition(0.4, 8000.0);
    fin.steps = 16;
    const Histogram wide(axis(4096, -80000.0, 40.0));
    const auto spun = powderHistogram(fin, *interpolationTable(12), wide);
    EXPECT_NEAR(std::accumulate(spun.begin(), spun.end(), 0.0), 1.0, 1e-9);
    setSerialKernels(true);
    const auto serial = powderHistogram(fin, *interpolationTable(12), wide);
    setSerialKernels(false);
    EXPECT_EQ(serial, spun);
}
