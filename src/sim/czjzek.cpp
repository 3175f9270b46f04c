/*
 * Computes Czjzek distributions over (C_Q, eta) grids and uses them to weight a library of
 * precomputed quadrupole line shapes. czjzekIntensities evaluates the normal form in closed form,
 * or the extended form around (cq0, eta0) per grid point by numerical integration over orientation
 * angles, then normalises the weights to sum 1. genLib builds the library by running quadFunc at
 * each grid point on a centred axis, in parallel. quadCzjzekFunc checks that the library matches
 * the data and sums its rows by those weights. It then applies the position shift, Voigt decay,
 * integral and multiplier in the time domain. Exponents are combined in log space throughout so
 * large arguments stay finite.
 */
#include "czjzek.h"

#include "core/exceptions.h"

#include <boost/math/quadrature/gauss_kronrod.hpp>
#include <boost/math/special_functions/bessel.hpp>

#include <cmath>
#include <limits>

namespace tarvik::sim {

namespace {

constexpr double pi = std::numbers::pi;
constexpr double kNegInf = -std::numeric_limits<double>::infinity();

// ln I0(z) = z + ln(I0(z) e^-z); the scaled form avoids inf · 0 for large z.
double logI0(double z) {
    // I0 is even, so only |z| matters.
    z = std::abs(z);
    if (z < 500.0) return std::log(boost::math::cyl_bessel_i(0, z));
    // asymptotic series of the scaled function
    const double inv = 1.0 / z;
    // The series is 1 + 1/(8z) + 9/(2!(8z)^2) + 225/(3!(8z)^3) of I0(z) e^-z sqrt(2πz).
    const double series = 1.0 + inv / 8.0 + 9.0 * inv * inv / 128.0 + 225.0 * inv * inv * inv / 3072.0;
    return z + std::log(series / std::sqrt(2.0 * pi * z));
}

// ln(2 cosh x) without overflow.
double logTwoCosh(double x) {
    x = std::abs(x);
    // 2 cosh x = e^x (1 + e^-2x); for x = 1000 this returns 1000 where cosh itself would overflow.
    return x + std::log1p(std::exp(-2.0 * x));
}

// ln of C_Q^(d-1) / sigma^d · eta · (1 - eta²/9); -inf where it is 0.
double logPrefactor(double sigma, int d, double cq, double eta) {
    const double tail = 1.0 - eta * eta / 9.0;
    // The negated comparisons also send nan inputs to -inf, as do eta <= 0, eta >= 3 and sigma <=
    // 0.
    if (!(eta > 0.0) || !(tail > 0.0) || !(sigma > 0.0)) return kNegInf;
    double lc = 0.0;
    // For d = 1 the power C_Q^0 is 1, so C_Q need not be positive.
    if (d > 1) {
        if (!(cq > 0.0)) return kNegInf;
        lc = (d - 1) * std::log(cq);
    }
    return lc - d * std::log(sigma) + std::log(eta) + std::log(tail);
}

double extendedNoEta0(double sigma, int d, double cq, double eta, double cq0) {
    const double s2 = 2.0 * sigma * sigma;
    // Grid points whose exponent gap exceeds 1000 or whose coupling term exceeds 10 are set to 0
    // without integrating.
    if (std::abs(cq * cq * (1.0 + eta * eta / 3.0) - cq0 * cq0) / s2 > 1000.0 || cq0 / sigma * eta > 10.0) return 0.0;
    const double lp = logPrefactor(sigma, d, cq, eta);
    if (lp == kNegInf) return 0.0;
    // s is the orientation-independent part of the exponent and f the coupling factor that
    // multiplies the orientation term.
    const double s = -(cq0 * cq0 + cq * cq * (1.0 + eta * eta / 3.0)) / s2;
    const double f = cq * cq0 / s2;
    // Vzz = +C_Q and Vzz = -C_Q both give the line shape of |C_Q|: the two
    // branches differ in the sign of f, hence 2 cosh(f (3t² - 1))
    auto g = [&](double t) {
        return std::exp(logTwoCosh(f * (3.0 * t * t - 1.0)) + s + lp + logI0(eta * std::abs(f) * (1.0 - t * t)));
    };
    // Adaptive 21-point Gauss-Kronrod over t = cos beta in [0, 1], down to depth 15 and to a
    // relative tolerance of 1e-4.
    return boost::math::quadrature::gauss_kronrod<double, 21>::integrate(g, 0.0, 1.0, 15, 1e-4);
}

double extendedDensity(double sigma, int d, double cq, double eta, double cq0, double eta0) {
    const double s2 = 2.0 * sigma * sigma;
    if (std::abs(cq * cq * (1.0 + eta * eta / 3.0) - cq0 * cq0) / s2 > 1000.0 || cq0 / sigma * std::abs(eta0 - eta) > 10.0)
        return 0.0;
    const double lp = logPrefactor(sigma, d, cq, eta);
    if (lp == kNegInf) return 0.0;
    // K carries the coupling, S the orientation-free exponent and Q the product of the two etas,
    // each reused by every angle below.
    const double K = -cq * cq0 / (std::sqrt(3.0) * sigma * sigma);
    const double S = -(cq0 * cq0 * (1.0 + eta0 * eta0 / 3.0) + cq * cq * (1.0 + eta * eta / 3.0)) / s2;
    const double Q = eta0 * eta / std::sqrt(3.0);
    using GK = boost::math::quadrature::gauss_kronrod<double, 21>;
    // A loose tolerance, since each outer point runs a whole inner integral.
    constexpr double tol = 0.1;
    constexpr unsigned depth = 6;  // bounds the work of sharply peaked integrands
    auto overBeta = [&](double beta) {
        const double cb = std::cos(beta), sb = std::sin(beta);
        // every term but S is proportional to K; the branch Vzz = -C_Q is the
        // same integrand with K -> -K, which flips the sign of the K terms of
        // the exponent and leaves the γ integral (an I0 of a norm) unchanged
        const double A11 = -0.5 * (3.0 * cb * cb - 1.0) * std::sqrt(3.0) * K;
        const double A15 = eta0 * (std::sqrt(3.0) / 2.0) * sb * sb * K;
        const double A55 = -cb * Q * K;
        const double B1 = (std::sqrt(3.0) / 2.0) * sb * sb * eta * K;
        const double B2 = 0.5 * (1.0 + cb * cb) * Q * K;
        auto overAlpha = [&](double alpha) {
            const double ca = std::cos(alpha), sa = std::sin(alpha);
            const double odd = A11 - A15 * ca, cg = B1 + B2 * ca, sg = A55 * sa;
            // the gamma integral in closed form: ∫ exp(a cos γ + b sin γ) dγ over
            // a period is 2π I0(√(a² + b²)), taken in log space
            return pi * std::exp(S + lp + logTwoCosh(odd) + logI0(std::hypot(cg, sg)));
        };
        // sin beta is the Jacobian of the beta integral; the 0.5 and the outer 0.5 scale the two
        // angle integrals over [0, π].
        return sb * 0.5 * GK::integrate(overAlpha, 0.0, pi, depth, tol);
    };
    return 0.5 * GK::integrate(overBeta, 0.0, pi, depth, tol);
}

}  // namespace

double czjzekNormalDensity(double sigma, int d, double cq, double eta) {
    const double lp = logPrefactor(sigma, d, cq, eta);
    if (lp == kNegInf) return 0.0;
    // The Gaussian factor 1/sqrt(2π) enters the exponent as -0.5 ln(2π).
    return std::exp(lp - 0.5 * std::log(2.0 * pi) - cq * cq / (2.0 * sigma * sigma) * (1.0 + eta * eta / 3.0));
}

std::vector<double> czjzekIntensities(double sigma, int d, const std::vector<double>& cq,
                                      const std::vector<double>& eta, double cq0, double eta0, std::stop_token stop) {
    // Extra entries of the longer vector are ignored.
    const std::size_t n = std::min(cq.size(), eta.size());
    std::vector<double> w(n, 0.0);
    if (d < 1 || d > 5) throw SimException("Sim: d must lie between 1 and 5");
    // The sign of sigma is ignored; zero, inf or nan give all-zero weights.
    sigma = std::abs(sigma);
    if (!(sigma > 0.0) || !std::isfinite(sigma)) return w;
    if (cq0 == 0.0 && eta0 == 0.0) {
        // in log space, normalised against the largest value, so a narrow
        // distribution on a coarse grid does not underflow to all zeros
        std::vector<double> lw(n, kNegInf);
        double top = kNegInf;
        for (std::size_t i = 0; i < n; ++i) {
            const double lp = logPrefactor(sigma, d, cq[i], eta[i]);
            if (lp == kNegInf) continue;
            const double v = lp - cq[i] * cq[i] / (2.0 * sigma * sigma) * (1.0 + eta[i] * eta[i] / 3.0);
            if (std::isfinite(v)) {
                lw[i] = v;
                top = std::max(top, v);
            }
        }
        // No finite point leaves every weight 0 instead of dividing by a zero sum.
        if (top == kNegInf) return w;
        double sum = 0.0;
        for (std::size_t i = 0; i < n; ++i) {
            // The largest point becomes exp(0) = 1. Example: log values -1000 and -1001 give 1 and
            // 0.368, normalised to 0.731 and 0.269, where direct exponentials would both be 0.
            w[i] = lw[i] == kNegInf ? 0.0 : std::exp(lw[i] - top);
            sum += w[i];
        }
        for (double& v : w) v /= sum;
        return w;
    }
    const bool withEta0 = eta0 != 0.0;
    const double e0 = withEta0 ? foldEta(eta0) : 0.0;
    // Each task writes only its own w[i], so the tasks share no written state.
    parallelTasks(
        n,
        [&](std::size_t i) {
            const double v = withEta0 ? extendedDensity(sigma, d, cq[i], eta[i], cq0, e0)
                                      : extendedNoEta0(sigma, d, cq[i], eta[i], cq0);
            w[i] = std::isfinite(v) ? v : 0.0;
        },
        stop);
    double sum = 0.0;
    for (double v : w) sum += v;
    // A zero sum leaves the zeros as they are; a non-finite sum turns every weight to 0.
    if (sum > 0.0 && std::isfinite(sum))
        for (double& v : w) v /= sum;
    else if (!std::isfinite(sum))
        std::fill(w.begin(), w.end(), 0.0);
    return w;
}

std::shared_ptr<const CzjzekLibrary> genLib(std::size_t N, double cqMin, double cqMax, double etaMin, double etaMax,
                                            std::size_t cqSteps, std::size_t etaSteps, const QuadSettings& settings,
                                            double nu0, double sw, double speedKHz, std::stop_token stop) {
    if (N < 2) throw SimException("Sim: The library needs at least two points per line shape");
    if (cqSteps < 1 || etaSteps < 1) throw SimException("Sim: The library grid is empty");
    for (double v : {cqMin, cqMax, etaMin, etaMax, sw, nu0})
        if (!std::isfinite(v)) throw SimException("Sim: The library settings are not valid");
    // Comparing against the limit divided by etaSteps avoids overflowing the product. Example:
    // 1000 eta steps allow at most 1000 C_Q steps.
    if (cqSteps > MAXLIBRARYPOINTS / etaSteps) throw SimException("Sim: The library grid is too large");
    const std::size_t points = cqSteps * etaSteps;
    if (N > MAXLIBRARYBYTES / sizeof(cplx) / points)
        throw SimException("Sim: The library is too large (" + std::to_string(points) + " line shapes of " +
                           std::to_string(N) + " points)");
    if (nu0 == 0.0) throw SimException("Sim: Frequency cannot be zero");
    auto lin = [](double a, double b, std::size_t n, std::size_t i) {
        // A single step yields a, avoiding the division by n - 1 = 0.
        return n == 1 ? a : a + (b - a) * static_cast<double>(i) / static_cast<double>(n - 1);
    };
    std::vector<double> x(N);
    for (std::size_t k = 0; k < N; ++k)
        x[k] = (static_cast<double>(k) - static_cast<double>(N / 2)) * sw / static_cast<double>(N);
    auto lib = std::make_shared<CzjzekLibrary>();
    lib->rows.resize(points);
    lib->cq.resize(points);
    lib->eta.resize(points);
    for (std::size_t e = 0; e < etaSteps; ++e)
        for (std::size_t c = 0; c < cqSteps; ++c) {
            // Row index e·cqSteps + c puts eta outer and C_Q inner; C_Q is stored in Hz.
            lib->cq[e * cqSteps + c] = lin(cqMin, cqMax, cqSteps, c) * 1e6;
            lib->eta[e * cqSteps + c] = lin(etaMin, etaMax, etaSteps, e);
        }
    parallelTasks(
        points,
        [&](std::size_t i) {
            // C_Q goes back to MHz for quadFunc, and each task fills only its own row.
            lib->rows[i] = quadFunc(x, sw, nu0, 1.0, settings, speedKHz, 0.0, lib->cq[i] * 1e-6, lib->eta[i], 1.0,
                                    0.0, 0.0, 1.0, stop);
        },
        stop);
    return lib;
}

std::vector<cplx> quadCzjzekFunc(std::span<const double> x, double sw, double axMult, const CzjzekSettings& s,
                                 double pos, double sigma, double cq0, double eta0, double integral, double lor,
                                 double gauss, double multiplier, std::stop_token stop) {
    if (!s.library || s.library->rows.empty()) throw FittingException("No library available");
    if (s.library->cq.size() != s.library->rows.size() || s.library->eta.size() != s.library->rows.size())
        throw SimException("Sim: The library is not consistent");
    const std::size_t n = x.size();
    for (const auto& r : s.library->rows)
        if (r.size() != n) throw SimException("Sim: The library does not match the length of the data");
    if (!(sw != 0.0)) throw SimException("Sim: Spectral width cannot be zero");
    // The normal method passes zero centres, so cq0 and eta0 are ignored.
    const bool normal = s.method == 0;
    const double p = pos / axMult;
    // sigma and cq0 come in MHz and are converted to the Hz the intensities use.
    const std::vector<double> w = czjzekIntensities(std::abs(sigma) * 1e6, s.d, s.library->cq, s.library->eta,
                                                    normal ? 0.0 : cq0 * 1e6, normal ? 0.0 : eta0, stop);
    std::vector<cplx> sig(n, cplx(0.0));
    for (std::size_t i = 0; i < w.size(); ++i) {
        // Zero-weight rows are skipped, which covers every row when all weights are 0.
        if (w[i] == 0.0) continue;
        const auto& r = s.library->rows[i];
        for (std::size_t k = 0; k < n; ++k) sig[k] += w[i] * r[k];
    }
    const std::vector<double> t = sampleTimes(n, sw, false);
    const double centre = x[n / 2];
    for (std::size_t k = 0; k < n; ++k)
        sig[k] *= multiplier * integral * voigtDecay(t[k], gauss, lor) * std::polar(1.0, 2.0 * pi * (p - centre) * t[k]);
    return sig;
}

}  // namespace tarvik::sim
