/*
 * Builds simulated two-dimensional MQMAS time signals and the shear and scale texts of the
 * automatic setting. The site model computes powder lines for the central and the multiple-quantum
 * transition, shears and scales the indirect frequencies, and hands the paired lines to
 * makeMQMASSpectrum, which bins them, transforms both axes and applies the Voigt decays. The
 * Czjzek model instead places each weighted library row at its isotropic indirect offset,
 * transforms the indirect axis, and applies decays, chemical-shift broadening and position phases.
 * It then transforms the direct axis and applies the shear as a phase. Both models run checkMq
 * before any work.
 */
#include "mqmas.h"

#include "core/exceptions.h"
#include "core/fft.h"
#include "core/literal.h"

#include <cmath>

namespace tarvik::sim {

namespace {
constexpr double pi = std::numbers::pi;

// Remainder with the sign of the divisor.
double pyMod(double a, double b) {
    double r = std::fmod(a, b);
    // A remainder whose sign differs from the divisor's is moved up by one divisor: fmod(-21, 27)
    // is -21, which becomes 6.
    if (r != 0.0 && ((r < 0.0) != (b < 0.0))) r += b;
    return r;
}
}  // namespace

// For I = 1.5 and mq = 3: N = 1.5·(67.5 − 76.5 − 5) = −21 and D = 0.5·(67.5 − 13.5) = 27. The loop
// below finds 3, giving the shear −7/9 and the scale D/(mq·D − N) = 9/34.
std::pair<std::string, std::string> autoShearScale(double I, int mq) {
    const double m = mq / 2.0;
    const double ii = I * (I + 1.0);
    double N = m * (18.0 * ii - 34.0 * m * m - 5.0);
    double D = 0.5 * (18.0 * ii - 8.5 - 5.0);
    double a = N, b = D;
    // Euclid's algorithm on doubles; the 200-step guard ends the loop for non-integer inputs whose
    // remainders never reach exactly zero, leaving a at whatever value it reached.
    for (int guard = 0; b != 0.0 && guard < 200; ++guard) {
        const double r = pyMod(a, b);
        a = b;
        b = r;
    }
    // A zero or non-finite divisor leaves N and D unreduced, and the texts are still produced.
    if (a != 0.0 && std::isfinite(a)) {
        N /= a;
        D /= a;
    }
    return {realText(N) + "/" + realText(D), realText(D) + "/" + realText(mq * D - N)};
}

NDArray makeMQMASSpectrum(std::span<const double> x1, std::span<const double> x2, double sw1, double sw2,
                          std::span<const double> nu1, std::span<const double> nu2, std::span<const double> weight,
                          double gauss1, double gauss2, double lor1, double lor2) {
    const Histogram g1(x1), g2(x2);
    // Only an exactly zero width is refused, and the check runs after the histograms are built
    // from the axes.
    if (!(sw1 != 0.0) || !(sw2 != 0.0)) throw SimException("Sim: Spectral width cannot be zero");
    const std::size_t n1 = g1.size(), n2 = g2.size();
    NDArray a(Shape{n1, n2});
    cplx* d = a.mutableData();
    // Lines are paired by index up to the shortest of the three inputs; extra entries of the
    // longer spans are ignored.
    const std::size_t n = std::min({nu1.size(), nu2.size(), weight.size()});
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t j1 = g1.bin(nu1[i]), j2 = g2.bin(nu2[i]);
        // Lines falling outside either axis are dropped rather than folded back.
        if (j1 == Histogram::npos || j2 == Histogram::npos) continue;
        // Row-major storage: indirect bin j1 selects the row of n2 direct points.
        d[j1 * n2 + j2] += weight[i];
    }
    fft::transformAxis(a, 0, true);
    fft::transformAxis(a, 1, true);
    const std::vector<double> t1 = sampleTimes(n1, sw1, false), t2 = sampleTimes(n2, sw2, false);
    std::vector<double> f2(n2);
    for (std::size_t l = 0; l < n2; ++l) f2[l] = voigtDecay(t2[l], gauss2, lor2);
    // Product of the points per hertz of both axes, e.g. 128/10000 · 256/20000 for 128 and 256
    // points over 10 and 20 kHz.
    const double scale = static_cast<double>(n1) / sw1 * static_cast<double>(n2) / sw2;
    // The data pointer is taken again so it refers to the array as it is after both transforms.
    d = a.mutableData();
    for (std::size_t j = 0; j < n1; ++j) {
        // The indirect decay and the scale are computed once per row and combined with the
        // precomputed direct decays f2.
        const double f1 = scale * voigtDecay(t1[j], gauss1, lor1);
        for (std::size_t l = 0; l < n2; ++l) d[j * n2 + l] *= f1 * f2[l];
    }
    return a;
}

void checkMq(double I, int mq) {
    // For I = 3/2 an mq of 3 passes and 4 fails; 0 or a negative value passes this test and fails
    // the next.
    if (mq > 2.0 * I) throw FittingException("MQ cannot be larger than I");
    if (mq < 1) throw FittingException("MQ must be positive");
}

NDArray mqmasFunc(std::span<const double> x1, std::span<const double> x2, double nu1, double nu2, double sw1,
                  double sw2, double axMult, const MqmasSettings& s, double speedKHz, double pos, double cq,
                  double eta, double integral, double lor2, double gauss2, double lor1, double gauss1,
                  double multiplier, std::stop_token stop) {
    checkMq(s.I, s.mq);
    // Both transition calculations read the orientation table, so a missing one is refused first.
    if (!s.table) throw SimException("Sim: No orientation set");
    const double speed = kernelSpeed(s.spinType, speedKHz);
    // The position is taken out of the display unit by dividing by axMult, and the coupling goes
    // from MHz to Hz.
    const double p = pos / axMult, Cq = cq * 1e6, e = foldEta(eta);
    // Direct dimension: the central −1/2 → 1/2 transition at the direct frequency nu2.
    const PowderLines direct = quadFreq(s.I, -0.5, 0.5, speed, s.steps, s.angle, *s.table, false, nu2, p, Cq, e, stop);
    // Indirect dimension: the symmetric −mq/2 → mq/2 transition at nu1, with the position
    // multiplied by mq.
    PowderLines indirect =
        quadFreq(s.I, -s.mq / 2.0, s.mq / 2.0, speed, s.steps, s.angle, *s.table, true, nu1, s.mq * p, Cq, e, stop);
    std::vector<double> w(direct.weight.size());
    // Entries of the two calculations are paired by index over the length of the direct result.
    for (std::size_t i = 0; i < w.size(); ++i) {
        // Sheared and scaled indirect frequency (f1 − shear·f2)·scale; the weight of a pair is the
        // product of both weights.
        indirect.freq[i] = (indirect.freq[i] - s.shear * direct.freq[i]) * s.scale;
        w[i] = indirect.weight[i] * direct.weight[i];
    }
    NDArray a = makeMQMASSpectrum(x1, x2, sw1, sw2, indirect.freq, direct.freq, w, gauss1, gauss2, lor1, lor2);
    cplx* d = a.mutableData();
    // The overall amplitude multiplier·integral is applied after the transforms and decays.
    for (std::size_t i = 0; i < a.size(); ++i) d[i] *= multiplier * integral;
    return a;
}

// Whatever the fit settings, the library is computed for the central transition only, with two
// steps, at the magic angle and with infinite spinning.
std::shared_ptr<const CzjzekLibrary> mqmasLibrary(std::size_t N2, double nu2, double sw2, double I, int cheng,
                                                  double cqMin, double cqMax, double etaMin, double etaMax,
                                                  std::size_t cqSteps, std::size_t etaSteps, std::stop_token stop) {
    QuadSettings q;
    q.satellites = false;
    q.I = I;
    q.steps = 2;
    q.angle = MAGICANGLE;
    q.spinType = SpinType::Infinite;
    q.table = orientationTable(cheng);
    return genLib(N2, cqMin, cqMax, etaMin, etaMax, cqSteps, etaSteps, q, nu2, sw2, 0.0, stop);
}

// tMq/t1 is the ratio autoShearScale reduces: −42/54 = −7/9 for I = 3/2 and mq = 3, where den =
// 4I(2I−1) = 12.
double mqmasIsotropicOffset(double I, int mq, double nu1, double cq, double eta, double scale) {
    const double ii = I * (I + 1.0);
    const double tMq = mq * (18.0 * ii - 34.0 * (mq / 2.0) * (mq / 2.0) - 5.0);
    const double t1 = 18.0 * ii - 8.5 - 5.0;
    const double den = 4.0 * I * (2.0 * I - 1.0);
    // Second-order prefactor −Cq²/den²·2/nu1, so the offset shrinks as nu1 grows.
    const double q = -cq * cq / (den * den) * 2.0 / nu1;
    // rank-0 second-order shifts of the two transitions; the central
    // transition's part is carried into the indirect dimension by the shear
    const double dc0Mq = secQuadSpin(I, -mq / 2.0, mq / 2.0)[0];
    const double dc0Ct = secQuadSpin(I, -0.5, 0.5)[0];
    // The eta factor −(3+η²)/5 and the scale multiply the difference of the two rank-0 shifts.
    return scale * q * (-(3.0 + eta * eta) / 5.0) * (dc0Mq - tMq / t1 * dc0Ct);
}

NDArray mqmasCzjzekFunc(std::span<const double> x1, std::span<const double> x2, double nu1, double nu2, double sw1,
                        double sw2, double axMult, const MqmasCzjzekSettings& s, double pos, double sigma,
                        double sigmaCS, double cq0, double eta0, double integral, double lor2, double gauss2,
                        double lor1, double gauss1, double multiplier, std::stop_token stop) {
    // A missing or empty library is a fitting error, while mismatched cq, eta and row counts are a
    // simulation error.
    if (!s.library || s.library->rows.empty()) throw FittingException("No library available");
    if (s.library->cq.size() != s.library->rows.size() || s.library->eta.size() != s.library->rows.size())
        throw SimException("Sim: The library is not consistent");
    checkMq(s.I, s.mq);
    // Both frequencies are divisors, in k below and in the isotropic offset.
    if (nu1 == 0.0 || nu2 == 0.0) throw SimException("Sim: Frequency cannot be zero");
    if (!(sw1 != 0.0) || !(sw2 != 0.0)) throw SimException("Sim: Spectral width cannot be zero");
    const Histogram g1(x1), g2(x2);
    const std::size_t n1 = x1.size(), n2 = x2.size();
    // Each library row is a direct-axis line shape and must have one value per direct point.
    for (const auto& r : s.library->rows)
        if (r.size() != n2) throw SimException("Sim: The library does not match the length of the data");
    // Method 0 passes zero for cq0 and eta0 to czjzekIntensities; other methods pass the given
    // values, cq0 in Hz.
    const bool normal = s.method == 0;
    const double p = pos / axMult;
    std::vector<double> w = czjzekIntensities(sigma * 1e6, s.d, s.library->cq, s.library->eta,
                                              normal ? 0.0 : cq0 * 1e6, normal ? 0.0 : eta0, stop);
    const double ii = s.I * (s.I + 1.0);
    const double tMq = s.mq * (18.0 * ii - 34.0 * (s.mq / 2.0) * (s.mq / 2.0) - 5.0);
    const double t1c = 18.0 * ii - 8.5 - 5.0;
    // Ratio of the indirect to the direct second-order shift in frequency units: −7/9·nu2/nu1 for
    // I = 3/2 and mq = 3.
    const double k = tMq * nu2 / (t1c * nu1);
    NDArray a(Shape{n1, n2});
    cplx* d = a.mutableData();
    for (std::size_t i = 0; i < w.size(); ++i) {
        // Library points with zero weight add nothing and skip the offset calculation.
        if (w[i] == 0.0) continue;
        const double o = mqmasIsotropicOffset(s.I, s.mq, nu1, s.library->cq[i], s.library->eta[i], s.scale);
        const std::size_t j = g1.bin(o);
        if (j == Histogram::npos) continue;  // outside the indirect axis: dropped, not wrapped
        const double wi = w[i] * static_cast<double>(n2) / sw1;
        const auto& r = s.library->rows[i];
        // The whole weighted row goes into the single indirect bin of its offset.
        for (std::size_t l = 0; l < n2; ++l) d[j * n2 + l] += wi * r[l];
    }
    // Only the indirect axis is transformed here; the direct axis keeps the library line shapes
    // until the transform below.
    fft::transformAxis(a, 0, true);
    const std::vector<double> t1 = sampleTimes(n1, sw1, false), t2 = sampleTimes(n2, sw2, false);
    // Direct positions are phased relative to the middle point of the direct axis.
    const double centre = x2[n2 / 2];
    // Factor that turns indirect time into the combined evolution time t2 + t1·ind.
    const double ind = s.scale * (s.mq - k);
    d = a.mutableData();
    for (std::size_t j = 0; j < n1; ++j) {
        const double d1 = voigtDecay(t1[j], gauss1, lor1);
        for (std::size_t l = 0; l < n2; ++l) {
            const double cs = pi * std::abs(sigmaCS) * (t2[l] + t1[j] * ind);
            // Gaussian chemical-shift broadening of FWHM |sigmaCS| in the time domain,
            // exp(−(π·σ·t)²/(4 ln 2)), over the combined time, so the broadening is correlated
            // between both dimensions.
            const double amp = d1 * voigtDecay(t2[l], gauss2, lor2) * std::exp(-cs * cs / (4.0 * std::numbers::ln2));
            // Shifts the position by p·ind on the indirect axis and by p − centre on the direct
            // axis.
            d[j * n2 + l] *= amp * std::polar(1.0, 2.0 * pi * (p * ind * t1[j] + (p - centre) * t2[l]));
        }
    }
    fft::transformAxis(a, 1, false);
    // shear along the indirect axis in proportion to the direct frequency; the
    // indirect scaling applies to it as to every indirect frequency
    const double shearFactor = s.scale * (k - s.shear);
    // Final amplitude, which includes the factor n1/n2.
    const double norm = multiplier * integral * static_cast<double>(n1) / static_cast<double>(n2);
    d = a.mutableData();
    for (std::size_t j = 0; j < n1; ++j)
        for (std::size_t l = 0; l < n2; ++l)
            d[j * n2 + l] *= norm * std::polar(1.0, 2.0 * pi * shearFactor * t1[j] * x2[l]);
    return a;
}

}  // namespace tarvik::sim
