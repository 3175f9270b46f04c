/*
 * Computes apodization weights as a per-point product of optional Lorentzian, Gaussian, cos² and
 * Hamming factors, each applied only when its setting is present. Lorentzian and Gaussian decay
 * with distance from the echo top at `shift` seconds. Cos² and Hamming follow the point index,
 * offset by a phase derived from the shift.
 */
#include "windows.h"

#include <cmath>
#include <numbers>

namespace tarvik {

std::vector<double> windowTimes(std::size_t n, double sw) {
    std::vector<double> t(n);
    for (std::size_t j = 0; j < n; ++j) t[j] = static_cast<double>(j) / sw;
    return t;
}

std::vector<double> apodize(std::size_t n, double sw, double shift, const WindowSettings& w, bool wholeEcho) {
    using std::numbers::pi;
    std::vector<double> out(n, 1.0);
    // Returning early avoids the n − 1 and dn divisions for an empty signal.
    if (n == 0) return out;
    const double dn = static_cast<double>(n);
    // the cos² and Hamming ramps span [0, π/2] and [0, π]; a single point sits at 0
    const double cos2Step = n > 1 ? (pi / 2.0) / static_cast<double>(n - 1) : 0.0;
    const double hammingStep = n > 1 ? pi / static_cast<double>(n - 1) : 0.0;
    // The shift in points over the length, times −π/2. For example, n=100, sw=1000 and shift=0.01
    // give 10 points, 0.1 of the length, so −0.05π.
    const double shiftPhase = -0.5 * shift * pi * sw / dn;
    const double gaussScale = w.gauss ? pi * *w.gauss : 0.0;
    const double cos2Phase = w.hasCos2() ? *w.cos2Phase * pi / 180.0 : 0.0;
    for (std::size_t j = 0; j < n; ++j) {
        const double t2 = static_cast<double>(j) / sw - shift;
        double v = 1.0;
        // With |t2|, the decay falls off on both sides of the echo top.
        if (w.lor) v *= std::exp(-pi * *w.lor * std::abs(t2));
        if (w.gauss) {
            const double g = gaussScale * t2;
            v *= std::exp(-(g * g) / (4.0 * std::numbers::ln2));
        }
        if (w.hasCos2()) {
            const double u = static_cast<double>(j) * cos2Step;
            const double c = std::cos(cos2Phase + *w.cos2Frequency * (shiftPhase + u));
            v *= c * c;
        }
        if (w.hamming) {
            const double u = static_cast<double>(j) * hammingStep;
            v *= HAMMING_ALPHA + (1.0 - HAMMING_ALPHA) * std::cos(*w.hamming * (shiftPhase + u));
        }
        out[j] = v;
    }
    if (wholeEcho)
        for (std::size_t k = 0; k < n / 2; ++k) out[n - 1 - k] = out[k];
    return out;
}

}  // namespace tarvik
