/*
 * Converts chemical-shift tensors between four conventions and quadrupole couplings between three,
 * then formats the results as field texts. shiftConversion first turns any input into three
 * principal values. It then derives every convention from those values: sorted descending for the
 * standard order, ordered by distance from the isotropic mean for xyz, and anisotropy, eta, span
 * and skew from those orderings. quadConversion builds Cxx, Cyy, Czz in MHz from Cq or Wq with
 * eta, or from gradients times eQ/h. It orders them by magnitude and flips the sign so that C_Q is
 * the largest-magnitude component made non-negative. The text functions only format these records.
 */
#include "nmr/tensorConversions.h"

#include "core/exceptions.h"
#include "nmr/numberFormat.h"

#include <algorithm>
#include <cmath>
#include <functional>

namespace tarvik {

namespace {

// The '#' flag keeps the decimal point and trailing zeros, so 1.0 prints as "1.000".
const char* const TENSOR_FORMAT = "%#.4g";

std::string tensorText(double v) { return formatNumber(TENSOR_FORMAT, v); }

// An absent optional, here an undefined eta or skew, prints as "ND" instead of a number.
std::string tensorText(const std::optional<double>& v) { return v ? tensorText(*v) : "ND"; }

// Indices 0, 1, 2 ordered by increasing key; equal keys keep their order.
std::array<int, 3> stableOrder(const std::array<double, 3>& key) {
    // stable_sort keeps the index order among equal keys, so key {2, 1, 1} gives {1, 2, 0}.
    std::array<int, 3> idx{0, 1, 2};
    std::stable_sort(idx.begin(), idx.end(), [&key](int a, int b) { return key[a] < key[b]; });
    return idx;
}

bool allFinite(const std::array<double, 3>& v, std::size_t n) {
    // Only the first n entries are checked; Cq and Wq pass n = 2, so their unused third value may
    // be anything.
    return std::all_of(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(n), [](double x) { return std::isfinite(x); });
}

}  // namespace

std::string shiftConversionError(ShiftConvention type) {
    switch (type) {
    case ShiftConvention::Standard: return "Shift Conversion: Invalid input in Standard Convention";
    case ShiftConvention::Xyz: return "Shift Conversion: Invalid input in xyz Convention";
    case ShiftConvention::Haeberlen: return "Shift Conversion: Invalid input in Haeberlen Convention";
    case ShiftConvention::HertzfeldBerger: return "Shift Conversion: Invalid input in Hertzfeld-Berger Convention";
    }
    // Reached only for a value outside the four enumerators, for example one cast from an
    // out-of-range integer.
    return "Shift Conversion: Invalid input";
}

ShiftTensor shiftConversion(const std::array<double, 3>& values, ShiftConvention type) {
    // The check comes before any conversion, so nan or inf fails with the message of the input's
    // own convention.
    if (!allFinite(values, 3)) throw TarvikException(shiftConversionError(type));
    std::array<double, 3> a = values;
    switch (type) {
    case ShiftConvention::Standard:
    case ShiftConvention::Xyz: break;
    case ShiftConvention::Haeberlen: {
        // Haeberlen: x becomes dzz = iso + delta, and the third value keeps the trace at 3·iso.
        // Example: iso 0, delta 3, eta 0.5 gives x = 3, y = -0.75, third -2.25, and the xyz step
        // below recovers aniso 3 and eta 0.5.
        const double iso = values[0], delta = values[1], eta = std::clamp(values[2], 0.0, 1.0);
        const double x = delta + iso;
        const double y = (eta * delta + 3 * iso - x) / 2;
        a = {x, y, 3 * iso - x - y};
        break;
    }
    case ShiftConvention::HertzfeldBerger: {
        // Hertzfeld-Berger: y is d22 and z is d33, and d11 - d33 equals the span by construction.
        // Example: iso 10, span 30, skew 0.5 gives d22 15, d33 -7.5, d11 22.5.
        const double iso = values[0], span = values[1], skew = std::clamp(values[2], -1.0, 1.0);
        const double y = iso + skew * span / 3;
        const double z = (3 * iso - y - span) / 2;
        a = {3 * iso - y - z, y, z};
        break;
    }
    default: throw TarvikException("Shift Conversion: Invalid convention");
    }

    ShiftTensor t;
    t.standard = a;
    // Descending, so d11 >= d22 >= d33 whatever convention the input used.
    std::sort(t.standard.begin(), t.standard.end(), std::greater<double>());
    t.iso = (t.standard[0] + t.standard[1] + t.standard[2]) / 3;

    // Closest to the isotropic value first; ties keep the order of `a`.
    const std::array<double, 3> distance = {std::abs(a[0] - t.iso), std::abs(a[1] - t.iso), std::abs(a[2] - t.iso)};
    // order[0] is nearest the isotropic value and becomes dyy; order[2] is farthest and becomes
    // dzz, giving |dzz - iso| >= |dxx - iso| >= |dyy - iso|.
    const auto order = stableOrder(distance);
    const double yy = a[static_cast<std::size_t>(order[0])];
    const double xx = a[static_cast<std::size_t>(order[1])];
    const double zz = a[static_cast<std::size_t>(order[2])];
    t.xyz = {xx, yy, zz};

    t.aniso = zz - t.iso;
    // eta stays absent for aniso 0, for example an isotropic tensor; skew likewise stays absent
    // for a zero span.
    if (t.aniso != 0.0) t.eta = (yy - xx) / t.aniso;
    t.span = t.standard[0] - t.standard[2];
    if (t.span != 0.0) t.skew = 3 * (t.standard[1] - t.iso) / t.span;
    return t;
}

std::array<std::array<std::string, 3>, 4> shiftConversionTexts(const ShiftTensor& t) {
    // One row per convention in type-number order; iso appears in both the Haeberlen and the
    // Hertzfeld-Berger rows.
    return {{{tensorText(t.standard[0]), tensorText(t.standard[1]), tensorText(t.standard[2])},
             {tensorText(t.xyz[0]), tensorText(t.xyz[1]), tensorText(t.xyz[2])},
             {tensorText(t.iso), tensorText(t.aniso), tensorText(t.eta)},
             {tensorText(t.iso), tensorText(t.span), tensorText(t.skew)}}};
}

QuadCoupling quadConversion(const std::array<double, 3>& values, double spin, QuadConvention type,
                            std::optional<double> q) {
    // A zero or unusable Q has no gradients: dividing by it would give inf/nan.
    if (q && (!std::isfinite(*q) || *q == 0.0)) q.reset();
    std::array<double, 3> c{};  // Cxx, Cyy, Czz in MHz
    switch (type) {
    case QuadConvention::Cq:
    case QuadConvention::Wq: {
        // Only the coupling and eta are checked; the third value is ignored for these conventions.
        if (!allFinite(values, 2))
            throw TarvikException(type == QuadConvention::Cq ? "Quad Conversion: Invalid input in Cq definition"
                                                             : "Quad Conversion: Invalid input in Wq definition");
        break;
    }
    case QuadConvention::FieldGradient:
        if (!allFinite(values, 3)) throw TarvikException("Quad Conversion: Invalid input in field gradients");
        // Q was reset above when it is zero or not finite, so such a Q also ends here.
        if (!q) throw TarvikException("Quad Conversion: Invalid input in quadrupole moment Q");
        break;
    default: throw TarvikException("Quad Conversion: Invalid convention");
    }
    // omega_Q divides by 2I(2I - 1), which vanishes for I = 1/2.
    if (!std::isfinite(spin) || spin <= 0.5) throw TarvikException("Quad Conversion: Invalid spin");
    // Example: I = 3/2 gives 6 and I = 5/2 gives 20.
    const double spinFactor = 2 * spin * (2 * spin - 1);

    switch (type) {
    case QuadConvention::Cq:
    case QuadConvention::Wq: {
        const double eta = std::clamp(values[1], 0.0, 1.0);
        // A given omega_Q becomes Czz = omega_Q · spinFactor / 3, the inverse of the wq step
        // below. For example, I = 3/2 and omega_Q 1 give Czz 2.
        const double zz = type == QuadConvention::Cq ? values[0] : values[0] * spinFactor / 3;
        // The tensor stays traceless, with yy = -zz(eta + 1)/2. Example: zz 2 and eta 0.5 give xx
        // -0.5 and yy -1.5.
        const double xx = zz * (eta - 1) / 2;
        c = {xx, -xx - zz, zz};
        break;
    }
    case QuadConvention::FieldGradient: {
        std::array<double, 3> v = values;
        const double sum = v[0] + v[1] + v[2];
        // A trace that is not zero is removed: the tensor is traceless.
        if (!(std::abs(sum) <= 1e-8)) {
            // Example: {1, 2, 3} has sum 6 and mean 2, so it becomes {-1, 0, 1}.
            const double mean = sum / 3;
            for (double& x : v) x -= mean;
        }
        // eQ/h multiplies V/m^2 into Hz, and the division by 1e6 gives MHz.
        const double factor = E_OVER_H * *q / 1e6;
        c = {v[0] * factor, v[1] * factor, v[2] * factor};
        break;
    }
    }

    // Sorted by increasing magnitude, so s[2] is the component largest in size. Example: {-0.5,
    // -1.5, 2} stays in order, giving C_Q 2 and eta |(-0.5 + 1.5)/2| = 0.5.
    const auto order = stableOrder({std::abs(c[0]), std::abs(c[1]), std::abs(c[2])});
    std::array<double, 3> s = {c[static_cast<std::size_t>(order[0])], c[static_cast<std::size_t>(order[1])],
                               c[static_cast<std::size_t>(order[2])]};
    // A negative largest component flips every sign, so C_Q is never negative; eta is unchanged
    // because it takes an absolute value.
    if (s[2] < 0)
        for (double& x : s) x = -x;

    QuadCoupling out;
    out.cq = s[2];
    if (out.cq != 0.0) out.eta = std::abs((s[0] - s[1]) / s[2]);
    // The Wq convention's value, computed from C_Q for every input convention.
    out.wq = out.cq * 3 / spinFactor;
    if (q) {
        const double factor = E_OVER_H * *q;
        // The gradients come from the sorted, sign-flipped components, so they follow the C_Q sign
        // convention rather than the input order.
        out.v = std::array<double, 3>{s[0] / factor * 1e6, s[1] / factor * 1e6, s[2] / factor * 1e6};
    }
    return out;
}

QuadTexts quadConversionTexts(const QuadCoupling& c) {
    QuadTexts t;
    t.cq = tensorText(c.cq);
    t.eta = tensorText(c.eta);
    t.wq = tensorText(c.wq);
    // Each gradient text is "ND" when the coupling had no quadrupole moment.
    for (std::size_t k = 0; k < 3; ++k) t.v[k] = c.v ? tensorText((*c.v)[k]) : "ND";
    return t;
}

}  // namespace tarvik
