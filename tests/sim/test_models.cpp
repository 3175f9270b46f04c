// Line-shape models: relaxation, peaks, CSA, quadrupole, Czjzek and MQMAS.
#include "sim/fitTypes.h"

#include "core/exceptions.h"
#include "core/fft.h"

#include <boost/math/quadrature/gauss_kronrod.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <random>

using namespace tarvik;
using namespace tarvik::sim;

namespace {

// Centred frequency axis of n points (x[n/2] = 0).
std::vector<double> centred(std::size_t n, double sw) {
    std::vector<double> x(n);
    for (std::size_t k = 0; k < n; ++k) x[k] = (static_cast<double>(k) - static_cast<double>(n / 2)) * sw / n;
    return x;
}

std::vector<double> spectrum(std::vector<cplx> s) {
    fft::transformLine(s, false);
    std::vector<double> r(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) r[i] = s[i].real();
    return r;
}

double area(const std::vector<double>& y, double sw) {
    return std::accumulate(y.begin(), y.end(), 0.0) * sw / static_cast<double>(y.size());
}

}  // namespace

TEST(Models, RelaxationAndDiffusion) {
    const std::vector<double> x = {0.0, 0.5, 2.0};
    const auto r = relaxationFunc(x, 3.0, 1.0, -1.0, -2.5);  // |T| is used
    for (std::size_t i = 0; i < x.size(); ++i) EXPECT_NEAR(r[i].real(), 3.0 * (1.0 - std::exp(-x[i] / 2.5)), 1e-14);
    for (cplx v : diffusionFunc(x, 42.576, 1e-3, 0.1, 2.0, 0.5, 1.5, 0.0)) EXPECT_DOUBLE_EQ(v.real(), 2.0 * (0.5 + 1.5));
    // gamma in MHz/T: the attenuation uses 2π·10⁶·|gamma| rad s^-1 T^-1
    const auto d = diffusionFunc(x, -2.0, 0.5, 1.0, 1.0, 0.0, 1.0, 3e-15);
    const double q = 2.0 * M_PI * 1e6 * 2.0 * 0.5 * 2.0;
    EXPECT_NEAR(d[2].real(), std::exp(-q * q * 3e-15 * (1.0 - 0.5 / 3.0)), 1e-14);
    EXPECT_GT(d[2].real(), 0.5);
}

TEST(Models, PeakOnAGridPointAndItsArea) {
    const std::size_t n = 256;
    const double sw = 5120.0;
    const auto x = centred(n, sw);
    // no broadening: one point of height Multiplier·Integral·N/sw
    std::vector<double> y = spectrum(peakSim(x, sw, 1.0, 2.0, x[100], 3.0, 0.0, 0.0));
    std::rotate(y.begin(), y.begin() + static_cast<long>(n - n / 2), y.end());  // fftshift
    for (std::size_t i = 0; i < n; ++i) ASSERT_NEAR(y[i], i == 100 ? 6.0 * n / sw : 0.0, 1e-9) << i;
    // broadened: area Multiplier·Integral, position in display units (kHz here)
    std::vector<double> v = spectrum(peakSim(x, sw, 1e-3, 1.0, 0.2, 5.0, 30.0, 20.0));
    EXPECT_NEAR(area(v, sw), 5.0, 0.05);
    std::rotate(v.begin(), v.begin() + static_cast<long>(n - n / 2), v.end());
    const auto top = std::max_element(v.begin(), v.end()) - v.begin();
    EXPECT_NEAR(x[static_cast<std::size_t>(top)], 200.0, sw / n);
}

TEST(Models, Folding) {
    const std::pair<double, double> eta[] = {{1.2, 0.8}, {-0.3, 0.3}, {0.4, 0.4}, {2.5, 0.5}};
    for (auto [in, out] : eta) EXPECT_NEAR(foldEta(in), out, 1e-12) << in;
    EXPECT_NEAR(foldKappa(1.5), 0.5, 1e-12);
    EXPECT_NEAR(foldKappa(-1.5), -0.5, 1e-12);
    EXPECT_NEAR(foldKappa(0.3), 0.3, 1e-12);
}

TEST(Models, CsaPatternsStaticAndSpinning) {
    const std::size_t n = 1024;
    const double sw = 40000.0;  // Hz; the display unit is kHz (axMult 1e-3)
    const auto x = centred(n, sw);
    CsaSettings s;
    s.table = orientationTable(18);
    // static, convention 0, (10, 0, -10) kHz: edges at ±10 kHz, maximum near 0
    std::vector<double> st = spectrum(csaFunc(x, sw, 1e-3, s, 0.0, {10.0, 0.0, -10.0}, 2.0, 0.0, 0.0, 1.0));
    double lo = 1e9, hi = -1e9;
    const double stMax = *std::max_element(st.begin(), st.end());
    for (std::size_t i = 0; i < n; ++i)
        if (st[i] > 1e-9 * stMax) lo = std::min(lo, x[i]), hi = std::max(hi, x[i]);
    EXPECT_NEAR(lo, -10000.0, sw / n);
    EXPECT_NEAR(hi, 10000.0, sw / n);
    EXPECT_NEAR(x[static_cast<std::size_t>(std::max_element(st.begin(), st.end()) - st.begin())], 0.0, 400.0);
    EXPECT_NEAR(area(st, sw), 2.0, 1e-9);
    // infinite MAS: one line at the isotropic shift carrying the integral
    s.spinType = SpinType::Infinite;
    std::vector<double> mas = spectrum(csaFunc(x, sw, 1e-3, s, 0.0, {5.0, 1.0, -2.0}, 2.0, 0.0, 0.0, 3.0));
    const auto top = static_cast<std::size_t>(std::max_element(mas.begin(), mas.end()) - mas.begin());
    EXPECT_NEAR(x[top], 4000.0 / 3.0, sw / n);
    EXPECT_NEAR(mas[top] * sw / n, 6.0, 1e-9);
    // finite MAS at 5 kHz: sidebands 5 kHz apart, total area kept
    s.spinType = SpinType::Finite;
    std::vector<double> fin = spectrum(csaFunc(x, sw, 1e-3, s, 5.0, {4.0, 1.0, -5.0}, 1.0, 0.0, 0.0, 1.0));
    EXPECT_NEAR(area(fin, sw), 1.0, 1e-4);
    const std::size_t iso = n / 2;  // isotropic shift 0
    EXPECT_GT(fin[iso + 128], 1e-3 * fin[iso]);  // +5 kHz = 128 points
    EXPECT_NEAR(fin[iso + 64], 0.0, 1e-12);      // nothing between the bands
}

TEST(Models, QuadrupoleEfficienciesAndIntegrals) {
    const std::pair<double, double> ct[] = {{1.5, 0.4}, {2.5, 9.0 / 35}, {3.5, 4.0 / 21}, {4.5, 5.0 / 33}};
    for (auto [I, e] : ct) EXPECT_NEAR(transitionEfficiency(I, -0.5), e, 1e-12) << I;
    const std::size_t n = 2048;
    const double sw = 2e6;
    const auto x = centred(n, sw);
    QuadSettings q;
    q.spinType = SpinType::Infinite;
    q.table = orientationTable(14);
    EXPECT_NEAR(area(spectrum(quadFunc(x, sw, 100e6, 1.0, q, 0.0, 0.0, 1.0, 0.3, 1.0, 0.0, 0.0, 2.0)), sw), 0.8, 1e-9);
    q.satellites = true;
    EXPECT_NEAR(area(spectrum(quadFunc(x, sw, 100e6, 1.0, q, 0.0, 0.0, 1.0, 0.3, 1.0, 0.0, 0.0, 2.0)), sw), 2.0, 1e-9);
    q.satellites = false;
    q.I = 1.0;
    for (cplx v : quadFunc(x, sw, 100e6, 1.0, q, 0.0, 0.0, 1.0, 0.3, 1.0, 0.0, 0.0, 2.0)) ASSERT_EQ(v, cplx(0.0));
    q.I = 1.5;
    try {
        quadFunc(x, sw, 0.0, 1.0, q, 0.0, 0.0, 1.0, 0.3, 1.0, 0.0, 0.0, 2.0);
        ADD_FAILURE();
    } catch (const SimException& e) {
        EXPECT_STREQ(e.what(), "Sim: Frequency cannot be zero");
    }
}

TEST(Czjzek, NormalDensityIntegratesToOneHalfAndWeightsSumToOne) {
    using GK = boost::math::quadrature::gauss_kronrod<double, 61>;
    const double sigma = 1.3;
    const double total = GK::integrate(
        [&](double cq) {
            return GK::integrate([&](double eta) { return czjzekNormalDensity(sigma, 5, cq, eta); }, 0.0, 1.0, 15, 1e-12);
        },
        0.0, 20.0 * sigma, 15, 1e-12);
    EXPECT_NEAR(total, 0.5, 1e-8);

    std::vector<double> cq, eta;
    for (int e = 0; e < 4; ++e)
        for (int c = 0; c < 6; ++c) cq.push_back(c * 0.8e6), eta.push_back(e / 3.0);
    const auto w = czjzekIntensities(1e6, 5, cq, eta);
    EXPECT_NEAR(std::accumulate(w.begin(), w.end(), 0.0), 1.0, 1e-12);
    EXPECT_EQ(w[0], 0.0);  // eta 0
    for (double v : czjzekIntensities(0.0, 5, cq, eta)) EXPECT_EQ(v, 0.0);
    // a very narrow distribution still gives weights, not an underflow to zeros
    const auto narrow = czjzekIntensities(1e3, 5, cq, eta);
    EXPECT_NEAR(std::accumulate(narrow.begin(), narrow.end(), 0.0), 1.0, 1e-12);
}

TEST(Czjzek, ExtendedDensitiesStayFiniteFarFromTheOrigin) {
    std::vector<double> cq, eta;
    // near C0 with small eta, inside the cut-offs, where I0 alone would overflow
    for (int e = 1; e <= 3; ++e)
        for (int c = 0; c < 5; ++c) cq.push_back(196e6 + c * 2e6), eta.push_back(0.02 * e - 0.01);
    for (double eta0 : {0.0, 0.03}) {
        const auto w = czjzekIntensities(1e6, 5, cq, eta, 200e6, eta0);  // C0/sigma = 200
        double sum = 0.0;
        for (double v : w) {
            ASSERT_TRUE(std::isfinite(v));
            sum += v;
        }
        EXPECT_NEAR(sum, 1.0, 1e-12) << eta0;
    }
    // the extended density tends to the form without eta0 as eta0 goes to 0
    std::vector<double> cqs, etas;
    for (int e = 1; e <= 4; ++e)
        for (int c = 0; c < 6; ++c) cqs.push_back(0.5e6 + c * 0.6e6), etas.push_back(0.25 * e - 0.05);
    const auto w0 = czjzekIntensities(1e6, 5, cqs, etas, 1.5e6, 0.0);
    const auto w1 = czjzekIntensities(1e6, 5, cqs, etas, 1.5e6, 1e-9);
    for (std::size_t i = 0; i < w0.size(); ++i) EXPECT_NEAR(w1[i], w0[i], 2e-3 * w0[i] + 1e-9) << i;
    // pooled and serial give the same weights
    setSerialKernels(true);
    const auto serial = czjzekIntensities(1.5e6, 5, cq, eta, 200e6, 0.0);
    setSerialKernels(false);
    EXPECT_EQ(serial, czjzekIntensities(1.5e6, 5, cq, eta, 200e6, 0.0));
}

namespace {

// Cells of (|C_Q|, eta): nc columns over [0, cqMax), ne rows over [0, 1].
struct Cells {
    double cqMax;
    std::size_t nc, ne;
};

// Fractions of random tensors V0 + V per cell, V drawn from the Gaussian
// isotropic model of width sigma (density of exp(-(2/3) tr V² / (2σ²)), so
// that a tensor of (C_Q, eta) has the exponent C_Q²(1 + eta²/3) / (2σ²)) and
// V0 the tensor of (cq0, eta0). C_Q is the principal value of largest
// magnitude, of either sign; the fractions count samples inside the cells.
std::vector<double> monteCarloWeights(double sigma, double cq0, double eta0, const Cells& cells, std::size_t samples) {
    std::mt19937_64 rng(20261216);
    std::normal_distribution<double> normal(0.0, 1.0);
    const double sd = sigma * std::sqrt(1.5), so = sd * std::sqrt(0.5);
    const double v0[3] = {-cq0 * (1.0 - eta0) / 2.0, -cq0 * (1.0 + eta0) / 2.0, cq0};
    std::vector<double> count(cells.nc * cells.ne, 0.0);
    std::size_t inside = 0;
    for (std::size_t i = 0; i < samples; ++i) {
        double d[3];
        for (double& v : d) v = sd * normal(rng);
        const double mean = (d[0] + d[1] + d[2]) / 3.0;
        const double a00 = d[0] - mean + v0[0], a11 = d[1] - mean + v0[1], a22 = d[2] - mean + v0[2];
        const double a01 = so * normal(rng), a02 = so * normal(rng), a12 = so * normal(rng);
        // eigenvalues of a traceless symmetric matrix in closed form
        const double p = std::sqrt((a00 * a00 + a11 * a11 + a22 * a22 + 2.0 * (a01 * a01 + a02 * a02 + a12 * a12)) / 6.0);
        const double det = a00 * (a11 * a22 - a12 * a12) - a01 * (a01 * a22 - a12 * a02) + a02 * (a01 * a12 - a11 * a02);
        const double phi = std::acos(std::clamp(det / (2.0 * p * p * p), -1.0, 1.0)) / 3.0;
        double l[3] = {2.0 * p * std::cos(phi), 2.0 * p * std::cos(phi + 2.0 * M_PI / 3.0), 0.0};
        l[2] = -l[0] - l[1];
        std::sort(l, l + 3, [](double x, double y) { return std::abs(x) < std::abs(y); });
        const double cq = std::abs(l[2]), eta = (l[0] - l[1]) / l[2];
        if (!(cq < cells.cqMax)) continue;
        const auto c = static_cast<std::size_t>(cq / cells.cqMax * static_cast<double>(cells.nc));
        const auto e = std::min(cells.ne - 1, static_cast<std::size_t>(eta * static_cast<double>(cells.ne)));
        count[e * cells.nc + c] += 1.0;
        ++inside;
    }
    for (double& v : count) v /= static_cast<double>(inside);
    return count;
}

// The distribution's weights on sub x sub points per cell, summed per cell.
std::vector<double> densityWeights(double sigma, double cq0, double eta0, const Cells& cells, std::size_t sub) {
    std::vector<double> cq, eta;
    std::vector<std::size_t> cell;
    const double dc = cells.cqMax / static_cast<double>(cells.nc * sub), de = 1.0 / static_cast<double>(cells.ne * sub);
    for (std::size_t e = 0; e < cells.ne * sub; ++e)
        for (std::size_t c = 0; c < cells.nc * sub; ++c) {
            cq.push_back((static_cast<double>(c) + 0.5) * dc);
            eta.push_back((static_cast<double>(e) + 0.5) * de);
            cell.push_back(e / sub * cells.nc + c / sub);
        }
    const auto w = czjzekIntensities(sigma, 5, cq, eta, cq0, eta0);
    std::vector<double> out(cells.nc * cells.ne, 0.0);
    for (std::size_t i = 0; i < w.size(); ++i) out[cell[i]] += w[i];
    return out;
}

}  // namespace

// Tensors with Vzz = -C_Q give the same line shape as +C_Q, so both count.
TEST(Czjzek, WeightsMatchAMonteCarloOfRandomTensors) {
    const double sigma = 1e6;
    const struct {
        double cq0, eta0;
    } cases[] = {{0.0, 0.0}, {2e6, 0.0}, {2e6, 0.5}, {4e6, 0.8}};
    for (const auto& c : cases) {
        const Cells cells{c.cq0 + 5.0 * sigma, 16, 8};
        const auto mc = monteCarloWeights(sigma, c.cq0, c.eta0, cells, 1000000);
        const auto w = densityWeights(sigma, c.cq0, c.eta0, cells, 3);
        double l1 = 0.0;
        for (std::size_t i = 0; i < w.size(); ++i) l1 += std::abs(w[i] - mc[i]);
        EXPECT_LT(l1, 0.02) << "C_Q0 " << c.cq0 << " eta0 " << c.eta0;
    }
}

TEST(Czjzek, LibraryRefusalsAndMissingLibrary) {
    QuadSettings q;
    q.table = orientationTable(5);
    EXPECT_THROW(genLib(1 << 20, 0, 4, 0, 1, 1000, 1000, q, 100e6, 1e5, 0.0), SimException);
    EXPECT_THROW(genLib(4096, 0, 4, 0, 1, 0, 10, q, 100e6, 1e5, 0.0), SimException);
    const std::vector<double> x = centred(64, 1e5);
    try {
        quadCzjzekFunc(x, 1e5, 1.0, CzjzekSettings{}, 0, 1, 0, 0, 1, 10, 0, 1);
        ADD_FAILURE();
    } catch (const FittingException& e) {
        EXPECT_STREQ(e.what(), "No library available");
    }
    // a one-point library reproduces its row, moved to the position
    const auto lib = genLib(64, 2.0, 2.0, 0.5, 0.5, 1, 1, q, 100e6, 1e5, 0.0);
    const auto one = quadCzjzekFunc(x, 1e5, 1.0, CzjzekSettings{0, 5, lib}, 0.0, 1.0, 0, 0, 1.0, 0.0, 0.0, 1.0);
    for (std::size_t k = 0; k < 64; ++k) ASSERT_NEAR(std::abs(one[k] - lib->rows[0][k]), 0.0, 1e-12);
}

TEST(Mqmas, AutomaticShearAndScaleTexts) {
    struct Case {
        double I;
        int mq;
        const char *shear, *scale;
    } cases[] = {{1.5, 3, "-7.0/9.0", "9.0/34.0"},    {2.5, 3, "19.0/12.0", "12.0/17.0"},
                 {2.5, 5, "-25.0/12.0", "12.0/85.0"}, {3.5, 3, "101.0/45.0", "45.0/34.0"},
                 {3.5, 5, "11.0/9.0", "9.0/34.0"},    {3.5, 7, "-161.0/45.0", "45.0/476.0"},
                 {4.5, 3, "91.0/36.0", "36.0/17.0"},  {4.5, 5, "95.0/36.0", "36.0/85.0"},
                 {4.5, 7, "7.0/18.0", "18.0/119.0"},  {4.5, 9, "-31.0/6.0", "6.0/85.0"}};
    for (const auto& c : cases) {
        const auto [shear, scale] = autoShearScale(c.I, c.mq);
        EXPECT_EQ(shear, c.shear) << c.I << " " << c.mq;
        EXPECT_EQ(scale, c.scale) << c.I << " " << c.mq;
    }
}

namespace {

struct Grid2 {
    std::vector<double> x1, x2;
    double sw1, sw2;
};

// Real 2-D spectrum of a model output after the engine's transforms.
std::vector<double> engine2d(NDArray a, std::initializer_list<std::size_t> axes) {
    for (std::size_t ax : axes) fft::transformAxis(a, ax, false);
    std::vector<double> r(a.size());
    for (std::size_t i = 0; i < a.size(); ++i) r[i] = a.data()[i].real();
    return r;
}

}  // namespace

TEST(Mqmas, SitePositionsAndRefusals) {
    const std::size_t n1 = 64, n2 = 128;
    Grid2 g{centred(n1, 32000.0), centred(n2, 64000.0), 32000.0, 64000.0};
    MqmasSettings s;
    s.table = orientationTable(15);
    // C_Q 0: a single peak at (mq·p, p)
    const double p = 1000.0;  // 2 direct points, 6 indirect points
    const auto y = engine2d(mqmasFunc(g.x1, g.x2, 100e6, 100e6, g.sw1, g.sw2, 1.0, s, 0.0, p, 0.0, 0.0, 1.0, 0, 0, 0, 0, 1.0),
                            {0, 1});
    const auto top = static_cast<std::size_t>(std::max_element(y.begin(), y.end()) - y.begin());
    EXPECT_DOUBLE_EQ(g.x1[top / n2], 3.0 * p);
    EXPECT_DOUBLE_EQ(g.x2[top % n2], p);
    // I = 3/2 has no five-quantum coherence
    s.mq = 5;
    EXPECT_THROW(mqmasFunc(g.x1, g.x2, 100e6, 100e6, g.sw1, g.sw2, 1.0, s, 0.0, 0, 1, 0, 1, 0, 0, 0, 0, 1), FittingException);
    EXPECT_THROW(buildModel("mqmas", {{"MQ", "5"}}, {}), FittingException);
}

TEST(Mqmas, AutoShearedSitePositions) {
    // I 3/2, 3Q, eta 0, C_Q 3 MHz, 100 MHz, auto shear: F1 = p + 1323.53 Hz, F2 centre of gravity p - 2250 Hz
    const std::size_t n1 = 256, n2 = 256;
    Grid2 g{centred(n1, 25600.0), centred(n2, 25600.0), 25600.0, 25600.0};
    MqmasSettings s;
    s.table = orientationTable(16);
    s.shear = -7.0 / 9.0;
    s.scale = 9.0 / 34.0;
    const double p = 500.0;
    const auto y = engine2d(mqmasFunc(g.x1, g.x2, 100e6, 100e6, g.sw1, g.sw2, 1.0, s, 0.0, p, 3.0, 0.0, 1.0, 0, 0, 0, 0, 1.0),
                            {0, 1});
    double m1 = 0, m2 = 0, w = 0;
    for (std::size_t j = 0; j < n1; ++j)
        for (std::size_t l = 0; l < n2; ++l) {
            const double v = y[j * n2 + l];
            m1 += v * g.x1[j], m2 += v * g.x2[l], w += v;
        }
    EXPECT_NEAR(m1 / w, p + 1323.53, 100.0);  // every line sits in the cell of its frequency
    EXPECT_NEAR(m2 / w, p - 2250.0, 100.0);
    EXPECT_NEAR(mqmasIsotropicOffset(1.5, 3, 100e6, 3e6, 0.0, 9.0 / 34.0), 1323.5294, 1e-3);
}

TEST(Mqmas, OnePointCzjzekLibraryEqualsTheSiteModel) {
    // the indirect axis has a grid point at the isotropic offset, so both
    // models bin every line into the same cells
    const double cq = 2.5, eta = 0.5, nu = 100e6, scale = 9.0 / 34.0, shear = -7.0 / 9.0;
    const double o = mqmasIsotropicOffset(1.5, 3, nu, cq * 1e6, eta, scale);
    const std::size_t n1 = 32, n2 = 128;
    const double sw1 = 8000.0, sw2 = 40000.0;
    std::vector<double> x1(n1);
    for (std::size_t j = 0; j < n1; ++j) x1[j] = o + (static_cast<double>(j) - 16.0) * sw1 / n1;
    const std::vector<double> x2 = centred(n2, sw2);

    MqmasSettings site;
    site.table = orientationTable(15);
    site.shear = shear;
    site.scale = scale;
    const auto a = engine2d(mqmasFunc(x1, x2, nu, nu, sw1, sw2, 1.0, site, 0.0, 0.0, cq, eta, 2.0, 40, 0, 30, 0, 1.0), {0, 1});

    MqmasCzjzekSettings cz;
    cz.shear = shear;
    cz.scale = scale;
    cz.library = mqmasLibrary(n2, nu, sw2, 1.5, 15, cq, cq, eta, eta, 1, 1);
    const auto b = engine2d(
        mqmasCzjzekFunc(x1, x2, nu, nu, sw1, sw2, 1.0, cz, 0.0, 1.0, 0.0, 0, 0, 2.0, 40, 0, 30, 0, 1.0), {0});
    // the library's rows carry the central transition's share of the integral
    const double e = transitionEfficiency(1.5, -0.5);
    double peak = 0.0;
    for (double v : a) peak = std::max(peak, std::abs(v));
    ASSERT_GT(peak, 0.0);
    for (std::size_t i = 0; i < a.size(); ++i) ASSERT_NEAR(b[i], e * a[i], 1e-9 * peak) << i;
}

TEST(Mqmas, CzjzekOffsetsOutsideTheIndirectAxisAreDropped) {
    const double nu = 100e6;
    const std::size_t n1 = 16, n2 = 64;
    MqmasCzjzekSettings cz;
    cz.library = mqmasLibrary(n2, nu, 20000.0, 1.5, 10, 2.5, 2.5, 0.5, 0.5, 1, 1);
    const double o = mqmasIsotropicOffset(1.5, 3, nu, 2.5e6, 0.5, 1.0);
    ASSERT_GT(o, 1000.0);
    // the indirect axis ends well below the offset: nothing may wrap onto its last row
    std::vector<double> x1(n1);
    for (std::size_t j = 0; j < n1; ++j) x1[j] = -4000.0 + 250.0 * static_cast<double>(j);
    const auto y = engine2d(mqmasCzjzekFunc(x1, centred(n2, 20000.0), nu, nu, 4000.0, 20000.0, 1.0, cz, 0.0, 1.0, 0.0,
                                            0, 0, 1.0, 40, 0, 30, 0, 1.0),
                            {0});
    for (double v : y) ASSERT_EQ(v, 0.0);
}

TEST(FitTypes, CleanUpOfFittedValues) {
    struct Case {
        const char *key, *name;
        double in, out;
        int convention;
    } cases[] = {
        {"relax", "T", -2.5, 2.5, 0},          {"peakdeconv", "Lorentz", -3.0, 3.0, 0},
        {"peakdeconv", "Position", -3.0, -3.0, 0}, {"quaddeconv", "eta", -0.2, 0.2, 0},
        {"quaddeconv", "Cq", -2.0, 2.0, 0},     {"csadeconv", "Definition3", 1.2, 0.8, 2},
        {"csadeconv", "Definition3", -1.5, -0.5, 3}, {"csadeconv", "Definition3", -1.5, -1.5, 0},
        {"quadczjzek", "eta0", 1.3, 0.7, 0},    {"mqmasczjzek", "Sigma", -1.0, -1.0, 0},
        {"mqmas", "Gauss1", -4.0, 4.0, 0},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(checkResult(c.key, c.name, c.in, c.convention), c.out, 1e-12) << c.key << " " << c.name;
}

// In the span-skew convention a negative span is the tensor of |span| with
// the skew negated; the clean-up writes it that way.
TEST(FitTypes, NegativeSpanCleanUp) {
    const std::size_t n = 1024;
    const double sw = 40000.0;
    const auto x = centred(n, sw);
    CsaSettings s;
    s.convention = 3;
    s.table = orientationTable(16);
    for (SpinType type : {SpinType::Static, SpinType::Finite}) {
        s.spinType = type;
        const auto negative = spectrum(csaFunc(x, sw, 1e-3, s, 3.0, {1.0, -8.0, 0.4}, 1.0, 200.0, 0.0, 1.0));
        const auto positive = spectrum(csaFunc(x, sw, 1e-3, s, 3.0, {1.0, 8.0, -0.4}, 1.0, 200.0, 0.0, 1.0));
        double diff = 0.0, total = 0.0;
        for (std::size_t i = 0; i < n; ++i) diff += std::abs(negative[i] - positive[i]), total += std::abs(positive[i]);
        EXPECT_LT(diff, 1e-3 * total) << static_cast<int>(type);
    }
    using T = std::array<double, 3>;
    using F = std::array<bool, 3>;
    const struct {
        T in;
        F free;
        int convention;
        T out;
    } cases[] = {
        {{1.0, -8.0, 0.4}, {true, true, true}, 3, {1.0, 8.0, -0.4}},
        {{1.0, -8.0, 1.5}, {true, true, true}, 3, {1.0, 8.0, -0.5}},   // folded, then flipped
        {{1.0, -8.0, 0.4}, {true, true, false}, 3, {1.0, 8.0, -0.4}},  // the skew follows the span
        {{1.0, -8.0, 0.4}, {true, false, true}, 3, {1.0, -8.0, 0.4}},  // a fixed span stays as typed
        {{1.0, 8.0, -0.4}, {true, true, true}, 3, {1.0, 8.0, -0.4}},
        {{1.0, -8.0, 1.2}, {true, true, true}, 2, {1.0, -8.0, 0.8}},   // a negative anisotropy is valid
        {{5.0, -8.0, 1.2}, {true, true, true}, 0, {5.0, -8.0, 1.2}},
    };
    for (const auto& c : cases) {
        const T out = checkCsaDefinition(c.in, c.free, c.convention);
        for (std::size_t i = 0; i < 3; ++i) EXPECT_NEAR(out[i], c.out[i], 1e-12) << c.in[1] << " " << c.in[2] << " " << i;
    }
}

TEST(FitTypes, TableAndModelsFromSettingsTexts) {
    ASSERT_EQ(FITTYPEDICT().size(), 10u);
    EXPECT_EQ(FITTYPEDICT()[4].key, "quaddeconv");
    EXPECT_EQ(fitTypeInfo("mqmasczjzek")->title, "Czjzek MQMAS");
    EXPECT_EQ(fitTypeInfo("nothing"), nullptr);
    const DataContext ctx{{256}, {100e6}, {1e5}};
    EXPECT_EQ(buildModel("quaddeconv", {{"I", "5/2"}, {"spinType", "Finite MAS"}, {"cheng", "12"}, {"satBool", "True"}},
                         ctx)->key,
              "quaddeconv");
    EXPECT_THROW(buildModel("quaddeconv", {{"cheng", "31"}}, ctx), FittingException);
    EXPECT_THROW(buildModel("quaddeconv", {{"I", "1/2"}}, ctx), FittingException);
    EXPECT_THROW(buildModel("quaddeconv", {{"bogus", "1"}}, ctx), FittingException);
    // powder interpolation: a setting of the CSA, quadrupole and Czjzek models only
    EXPECT_EQ(buildModel("csadeconv", {{"interpolation", "True"}, {"cheng", "10"}}, ctx)->key, "csadeconv");
    EXPECT_EQ(buildModel("quaddeconv", {{"interpolation", "False"}}, ctx)->key, "quaddeconv");
    EXPECT_THROW(buildModel("quaddeconv", {{"interpolation", "yes"}}, ctx), FittingException);
    EXPECT_THROW(buildModel("mqmas", {{"interpolation", "True"}}, DataContext{{16, 64}, {1e8, 1e8}, {1e4, 1e5}}),
                 FittingException);
    try {
        buildModel("csadeconv", {{"angle", "foo("}}, ctx);
        ADD_FAILURE();
    } catch (const FittingException& e) {
        EXPECT_STREQ(e.what(), "Fitting: Rotor Angle is not valid");
    }
    EXPECT_THROW(buildModel("external", {}, ctx), FittingException);
    EXPECT_EQ(buildModel("quadczjzek", {{"CQgrid", "4"}, {"Etagrid", "3"}}, ctx)->key, "quadczjzek");
}
