/*
 * Builds the one-dimensional line-shape models: closed-form relaxation and diffusion curves, one
 * Lorentzian/Gaussian peak made directly as a time signal, and chemical-shift and quadrupole
 * powder patterns. The powder models fill a PowderInput with a constant, rank-2 and, for the
 * quadrupole, rank-4 coefficients from the space and spin tensor parts. They hand it with the
 * settings' orientation table to powderHistogram on a Histogram of x, convert the result once with
 * histogramSignal and scale it by multiplier × integral. quadFunc first sums one histogram per
 * transition, weighted by transitionEfficiency. Both powder models throw when the settings carry
 * no table.
 */
#include "simFunctions.h"

#include "core/exceptions.h"
#include "nmr/tensorConversions.h"

#include <cmath>

namespace tarvik::sim {

namespace {
constexpr double pi = std::numbers::pi;
}

std::vector<cplx> relaxationFunc(std::span<const double> x, double amplitude, double constant, double coefficient,
                                 double T) {
    std::vector<cplx> y(x.size());
    // The sign of T is dropped, so T and -T give the same decay.
    const double t = std::abs(T);
    for (std::size_t i = 0; i < x.size(); ++i) y[i] = amplitude * (constant + coefficient * std::exp(-x[i] / t));
    return y;
}

std::vector<cplx> diffusionFunc(std::span<const double> x, double gamma, double delta, double bigDelta,
                                double amplitude, double constant, double coefficient, double D) {
    std::vector<cplx> y(x.size());
    // gamma is typed in MHz/T; the attenuation needs rad s^-1 T^-1
    const double g = std::abs(gamma) * 2.0 * pi * 1e6, d = std::abs(delta);
    for (std::size_t i = 0; i < x.size(); ++i) {
        const double q = g * d * x[i];
        // Stejskal–Tanner attenuation exp(-(g·delta·x)² · D · (bigDelta - delta/3)); the signs of
        // D and bigDelta are dropped like those of gamma and delta.
        y[i] = amplitude * (constant + coefficient * std::exp(-q * q * std::abs(D) * (std::abs(bigDelta) - d / 3.0)));
    }
    return y;
}

std::vector<cplx> peakSim(std::span<const double> x, double sw, double axMult, double multiplier, double position,
                          double integral, double lor, double gauss) {
    const std::size_t n = x.size();
    if (n == 0) return {};
    if (!(sw != 0.0)) throw SimException("Sim: Spectral width cannot be zero");
    // Converts the position from display units to Hz, the unit of x.
    const double p = position / axMult;
    const double L = std::abs(lor), G = std::abs(gauss);
    const std::vector<double> t = sampleTimes(n, sw, false);
    // The peak oscillates at its offset from the axis point at n/2, so a peak at that point gives
    // a constant signal.
    const double centre = x[n / 2];
    std::vector<cplx> s(n);
    // Dividing by sw fixes the area: the forward FFT's bins sum to n·s[0] = n·amp, and n·amp ×
    // sw/n = multiplier × integral, the scale histogramSignal also uses.
    const double amp = multiplier * integral / sw;
    for (std::size_t k = 0; k < n; ++k) {
        const double g = pi * G * t[k];
        // The real part is the exponent of voigtDecay; the imaginary part is the phase of the
        // offset p - centre.
        s[k] = amp * std::exp(cplx(-pi * std::abs(L * t[k]) - g * g / (4.0 * std::numbers::ln2),
                                   2.0 * pi * (p - centre) * t[k]));
    }
    return s;
}

double kernelSpeed(SpinType type, double speedKHz) {
    switch (type) {
        case SpinType::Static: return 0.0;
        case SpinType::Infinite: return INFINITE_SPEED;
        case SpinType::Finite: return speedKHz * 1000.0;
    }
    // Reached only for a value outside the three enumerators, which is treated as static.
    return 0.0;
}

// Triangle wave of period 2 onto [0, 1]: 1.3 gives 0.7, -0.4 gives 0.4, 2.5 gives 0.5.
double foldEta(double eta) { return 1.0 - std::abs(std::fmod(std::abs(eta), 2.0) - 1.0); }

// Triangle wave of period 4 onto [-1, 1], mirrored about -1 by the abs: 1.5 gives 0.5, 3 gives -1,
// -1 gives -1.
double foldKappa(double kappa) {
    double m = std::fmod(std::abs(kappa + 1.0), 4.0);
    return 1.0 - std::abs(m - 2.0);
}

std::vector<cplx> csaFunc(std::span<const double> x, double sw, double axMult, const CsaSettings& s, double speedKHz,
                          const std::array<double, 3>& definition, double integral, double lor, double gauss,
                          double multiplier, std::stop_token stop) {
    if (!s.table) throw SimException("Sim: No orientation set");
    std::array<double, 3> v = definition;
    // Conventions 2 and 3 fold the third value into its valid range before conversion; conventions
    // 0 and 1 pass it through unchanged.
    if (s.convention == 2) v[2] = foldEta(v[2]);
    if (s.convention == 3) v[2] = foldKappa(v[2]);
    if (s.convention < 0 || s.convention > 3) throw SimException("Sim: Unknown shift convention");
    const ShiftTensor t = shiftConversion(v, static_cast<ShiftConvention>(s.convention));
    std::array<double, 3> xyz = t.xyz;
    // Principal values in display units become Hz, the unit of x.
    for (double& d : xyz) d /= axMult;
    const CsaSpace space = csaSpace(xyz);
    const CsaSpin spin = csaSpin();
    PowderInput in;
    // The isotropic part goes into the constant, the rank-2 part into a; hasRank4 stays false, so
    // a CSA has no rank-4 term.
    in.c = space.v00 * spin.t00;
    for (std::size_t i = 0; i < 5; ++i) in.a[i] = spin.t20 * space.v2[i];
    in.angle = s.angle;
    in.speed = kernelSpeed(s.spinType, speedKHz);
    in.steps = s.steps;
    const Histogram grid(x);
    const std::vector<double> h = powderHistogram(in, *s.table, grid, stop);
    std::vector<cplx> sig = histogramSignal(h, sw, gauss, lor);
    for (auto& z : sig) z *= multiplier * integral;
    return sig;
}

double transitionEfficiency(double I, double m) {
    const double ii = I * I + I;
    double total = 0.0;
    // Transitions m <-> m+1 for m = -I … I-1; for I = 3/2 they give 3, 4, 3 (sum 10), so the
    // central one gets 0.4.
    const int count = static_cast<int>(std::lround(2.0 * I));
    for (int j = 0; j < count; ++j) {
        const double mj = -I + j;
        total += ii - mj * (mj + 1.0);
    }
    return (ii - m * (m + 1.0)) / total;
}

PowderInput quadInput(double I, double m1, double m2, double speed, int steps, double angle, double nu0, double pos,
                      double cq, double eta) {
    if (nu0 == 0.0) throw SimException("Sim: Frequency cannot be zero");
    // q1 scales the first-order term by cq/(4I(2I-1)); q2 is the second-order term, negative and
    // divided by the Larmor frequency nu0.
    const double den = 4.0 * I * (2.0 * I - 1.0);
    const double q1 = cq / den;
    const double q2 = -(cq * cq) / (den * den) * 2.0 / nu0;
    const SecQuadSpace sq = secQuadSpace(eta);
    const std::array<double, 3> ss = secQuadSpin(I, m1, m2);
    const Rank2 fq = firstQuadSpace(eta);
    const double fs = firstQuadSpin(I, m1, m2);
    PowderInput in;
    // The position enters the constant, so every orientation's frequency is shifted by it.
    in.c = q2 * sq.v0 * ss[0] + pos;
    // The rank-2 coefficients add the second-order and first-order quadrupole parts; rank 4 only
    // has a second-order part.
    for (std::size_t i = 0; i < 5; ++i) in.a[i] = q2 * sq.v2[i] * ss[1] + q1 * fq[i] * fs;
    in.hasRank4 = true;
    for (std::size_t i = 0; i < 9; ++i) in.b[i] = q2 * sq.v4[i] * ss[2];
    in.angle = angle;
    in.speed = speed;
    in.steps = steps;
    return in;
}

PowderLines quadFreq(double I, double m1, double m2, double speed, int steps, double angle,
                     const OrientationTable& table, bool unitWeights, double nu0, double pos, double cq, double eta,
                     std::stop_token stop) {
    PowderInput in = quadInput(I, m1, m2, speed, steps, angle, nu0, pos, cq, eta);
    in.unitWeights = unitWeights;
    return powderLines(in, table, stop);
}

std::vector<cplx> quadFunc(std::span<const double> x, double sw, double nu0, double axMult, const QuadSettings& s,
                           double speedKHz, double pos, double cq, double eta, double integral, double lor,
                           double gauss, double multiplier, std::stop_token stop) {
    if (!s.table) throw SimException("Sim: No orientation set");
    if (nu0 == 0.0) throw SimException("Sim: Frequency cannot be zero");
    const double twoI = 2.0 * s.I;
    if (!(s.I >= 1.0) || std::abs(twoI - std::round(twoI)) > 1e-9 || s.I > 4.5) throw SimException("Sim: Invalid spin");
    const bool integer = std::abs(s.I - std::round(s.I)) < 1e-9;
    // An integer spin has no m = -1/2 <-> 1/2 transition, so without satellites the pattern is all
    // zeros.
    if (!s.satellites && integer) return std::vector<cplx>(x.size(), cplx(0.0));
    const double speed = kernelSpeed(s.spinType, speedKHz);
    // C_Q arrives in MHz and is used in Hz.
    const double Cq = cq * 1e6;
    const double e = foldEta(eta);
    const double p = pos / axMult;
    const Histogram grid(x);
    std::vector<double> total(grid.size(), 0.0);
    const int count = static_cast<int>(std::lround(twoI));
    for (int j = 0; j < count; ++j) {
        const double m = -s.I + j;
        // Without satellites only the central transition m = -1/2 is kept.
        if (!s.satellites && m != -0.5) continue;
        const PowderInput in = quadInput(s.I, m, m + 1.0, speed, s.steps, s.angle, nu0, p, Cq, e);
        const std::vector<double> h = powderHistogram(in, *s.table, grid, stop);
        const double eff = transitionEfficiency(s.I, m);
        // Transitions add with their relative efficiency before the single conversion to a signal.
        for (std::size_t i = 0; i < total.size(); ++i) total[i] += eff * h[i];
    }
    std::vector<cplx> sig = histogramSignal(total, sw, gauss, lor);
    for (auto& z : sig) z *= multiplier * integral;
    return sig;
}

}  // namespace tarvik::sim
