/*
 * Computes the major tick positions and label text of the plot axes. tickStep chooses a step from
 * kSteps times a power of ten, counting candidates with multiples; linearTicks lays the ticks out
 * with that same helper and base and hands them to labelTicks. labelTicks picks one shared
 * power-of-ten factor and one decimal count for all labels and writes each through fixedText.
 * logTicks builds decade ticks on its own.
 */
#include "view/ticks.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace tarvik {
namespace {

// Candidate mantissas in ascending order; tickStep scales them by one power of ten, walks up to
// the first large enough, then back down.
constexpr double kSteps[] = {0.1, 0.2, 0.25, 0.5, 1.0, 2.0, 2.5, 5.0, 10.0, 20.0};

// Multiples of `step` (offset by `base`) within [lo, hi], computed from an
// integer count so that large offsets do not accumulate rounding.
std::vector<double> multiples(double lo, double hi, double step, double base) {
    std::vector<double> out;
    const double k0 = std::ceil((lo - base) / step - 1e-9);
    // The 1e-9 slack keeps a limit lying on a multiple up to rounding: hi 0.3, step 0.1 gives
    // 2.9999999999999996, which floors to 2 without it and to 3 with it.
    const double k1 = std::floor((hi - base) / step + 1e-9);
    // The negated test also rejects NaN counts; more than 10001 multiples give an empty list.
    if (!(k1 >= k0) || k1 - k0 > 10000) return out;
    for (double k = k0; k <= k1; k += 1.0) {
        double v = base + k * step;
        // Snaps a value that is zero up to rounding, as -0.3 + 3·0.1 = 5.55e-17, to exactly 0.
        if (std::abs(v) < step * 1e-9) v = 0.0;
        out.push_back(v);
    }
    return out;
}

// Reference point of the multiples: far from zero relative to the range the
// ticks count from a power of ten near the middle, to keep the arithmetic exact.
double tickBase(double lo, double hi) {
    const double mid = 0.5 * (lo + hi);
    const double range = hi - lo;
    // A base is used only when the midpoint lies at least 100 ranges from zero: lo 1000, hi 1001
    // gives mid 1000.5 and base 1000; copysign gives negative ranges a negative base.
    if (mid == 0.0 || std::abs(mid) / range < 100.0) return 0.0;
    return std::copysign(std::pow(10.0, std::floor(std::log10(std::abs(mid)))), mid);
}

std::string fixedText(double v, int decimals) {
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
    std::string s(buf, r.ptr);
    // "-0.00" reads as zero
    if (s[0] == '-' && s.find_first_not_of("-0.") == std::string::npos) s.erase(0, 1);
    // The remaining hyphen becomes the UTF-8 bytes of the minus sign U+2212.
    if (!s.empty() && s[0] == '-') s = "\xE2\x88\x92" + s.substr(1);
    return s;
}

}  // namespace

double tickStep(double lo, double hi, int minTicks) {
    if (lo > hi) std::swap(lo, hi);
    const double range = hi - lo;
    // The negated test also catches NaN; 0 tells linearTicks to draw no ticks.
    if (!(range > 0.0) || !std::isfinite(range)) return 0.0;
    // Power of ten at or below range/9: range 7 gives log10(0.78) = -0.11, floor -1, scale 0.1.
    const double scale = std::pow(10.0, std::floor(std::log10(range / 9.0)));
    const double base = tickBase(lo, hi);
    int i = 0;
    const int n = static_cast<int>(std::size(kSteps));
    while (i < n - 1 && kSteps[i] * scale < range / 9.0 * (1.0 - 1e-12)) ++i;
    // Steps down while too few multiples lie in view; index 0 is returned unchecked. Range 0..7:
    // the walk up stops at 1.0 (8 ticks); with minTicks 12 it drops to 0.5 (15 ticks).
    for (; i > 0; --i) {
        if (static_cast<int>(multiples(lo, hi, kSteps[i] * scale, base).size()) >= minTicks) break;
    }
    return kSteps[i] * scale;
}

TickSet labelTicks(std::vector<double> positions, double lo, double hi, int factorLimit) {
    if (lo > hi) std::swap(lo, hi);
    TickSet t;
    double maxAbs = 0.0;
    for (double p : positions) maxAbs = std::max(maxAbs, std::abs(p));
    int e = 0;
    if (maxAbs > 0.0 && std::isfinite(maxAbs)) {
        const int oom = static_cast<int>(std::floor(std::log10(maxAbs)));
        // Factor 10^oom only from ±factorLimit on: with limit 4, maxAbs 25000 gives oom 4 and
        // "1e4"; maxAbs 999 keeps e 0.
        if (oom <= -factorLimit || oom >= factorLimit) e = oom;
    }
    const double factor = std::pow(10.0, e);
    if (e != 0) t.factorText = "1e" + std::to_string(e);
    const double range = (hi - lo) / factor;
    int decimals = 0;
    if (range > 0.0 && std::isfinite(range)) {
        // Starts at four significant digits of the range: range 0.05 gives floor(-1.3) = -2, so 5
        // decimals.
        decimals = std::max(0, 3 - static_cast<int>(std::floor(std::log10(range))));
        decimals = std::min(decimals, 15);
        // fewest decimals that still write every label within 1e-3 of the range
        while (decimals > 0) {
            const double p = std::pow(10.0, decimals - 1);
            bool ok = true;
            for (double v : positions) {
                const double s = v / factor;
                if (std::abs(std::round(s * p) / p - s) > 1e-3 * range) ok = false;
            }
            if (!ok) break;
            --decimals;
        }
    }
    for (double v : positions) t.labels.push_back(fixedText(v / factor, decimals));
    // Moved only after the labels have been written from it.
    t.positions = std::move(positions);
    return t;
}

TickSet linearTicks(double lo, double hi, int minTicks, int factorLimit) {
    if (lo > hi) std::swap(lo, hi);
    const double step = tickStep(lo, hi, minTicks);
    if (step <= 0.0) return {};
    // The same base as tickStep used, so the positions are those it counted.
    TickSet t = labelTicks(multiples(lo, hi, step, tickBase(lo, hi)), lo, hi, factorLimit);
    t.step = step;
    return t;
}

TickSet logTicks(double lo, double hi) {
    if (lo > hi) std::swap(lo, hi);
    TickSet t;
    if (!(lo > 0.0) || !std::isfinite(hi) || !(hi > lo)) return t;
    // Decades from floor(log10 lo) to ceil(log10 hi): lo 3, hi 70 gives 0..2, fine, so the ticks
    // 5, 10, 20, 50.
    const int d0 = static_cast<int>(std::floor(std::log10(lo)));
    const int d1 = static_cast<int>(std::ceil(std::log10(hi)));
    const bool fine = d1 - d0 <= 2;
    // Spans of 12 decades or more keep every second or further decade: -20..10 gives 30/12 + 1 =
    // 3.
    const int every = std::max(1, (d1 - d0) / 12 + 1);  // thin out very wide ranges
    for (int d = d0; d <= d1; ++d) {
        for (double m : {1.0, 2.0, 5.0}) {
            if (m != 1.0 && !fine) continue;
            if (m == 1.0 && (d - d0) % every != 0) continue;
            const double v = m * std::pow(10.0, d);
            // Relative slack keeps limits that are ticks up to rounding.
            if (v < lo * (1 - 1e-12) || v > hi * (1 + 1e-12)) continue;
            t.positions.push_back(v);
            // Decades -3 to 3 are written plainly (0.002, 500); others as 1e<d>, with a lead for 2
            // and 5 times.
            if (d >= -3 && d <= 3) {
                char buf[32];
                auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general);
                t.labels.emplace_back(buf, r.ptr);
            } else {
                const std::string lead = m == 1.0 ? "" : (m == 2.0 ? "2\xC3\x97" : "5\xC3\x97");
                t.labels.push_back(lead + "1e" + std::to_string(d));
            }
        }
    }
    return t;
}

}  // namespace tarvik
