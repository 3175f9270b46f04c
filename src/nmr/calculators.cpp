/*
 * Numeric backends for several NMR calculators: picking nuclei from an isotope table, converting
 * between dipolar coupling and internuclear distance, temperature calibration from a chemical
 * shift or a T1, and MQMAS extraction of isotropic shift and PQ. Each conversion first checks its
 * inputs for finiteness and throws TarvikException with a message prefixed by the calculator's
 * name. Calibration tables are function-local statics addressed by position, and at() throws
 * std::out_of_range on a bad index. t1ToTemp inverts the T1 formula with brentRoot and turns its
 * domain_error into the out-of-range message.
 */
#include "nmr/calculators.h"

#include "core/exceptions.h"
#include "nmr/numberFormat.h"

#include <cmath>
#include <limits>
#include <numbers>
#include <stdexcept>

namespace tarvik {

// ---- nucleus choices of the calculators ----

std::vector<std::size_t> quadrupolarNuclei(const IsotopeInfo& info) {
    // Keeps indices whose q, spin and atomMass entries all test true and whose spin is not 1/2.
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < info.size(); ++i)
        if (info.q[i] && info.spin[i] && *info.spin[i] != 0.5 && info.atomMass[i]) out.push_back(i);
    return out;
}

std::vector<std::size_t> gammaNuclei(const IsotopeInfo& info) {
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < info.size(); ++i)
        if (info.gamma[i]) out.push_back(i);
    return out;
}

// Every value is a whole or half number, exact in binary, so quadSpinIndex can compare with ==;
// spins missing from this list, such as 1/2 or 11/2, give nullopt.
const std::array<SpinChoice, 11> QUAD_SPINS = {{
    {"1", 1.0}, {"3/2", 1.5}, {"2", 2.0}, {"5/2", 2.5}, {"3", 3.0}, {"7/2", 3.5},
    {"4", 4.0}, {"9/2", 4.5}, {"5", 5.0}, {"6", 6.0}, {"7", 7.0},
}};

std::optional<std::size_t> quadSpinIndex(double spin) {
    for (std::size_t k = 0; k < QUAD_SPINS.size(); ++k)
        if (QUAD_SPINS[k].value == spin) return k;
    return std::nullopt;
}

// ---- dipolar distance ----

namespace {

const char* const GAMMA_ERROR = "Dipolar Distance: Invalid input in gamma values";

void checkGammas(double gamma1, double gamma2) {
    if (!std::isfinite(gamma1) || !std::isfinite(gamma2)) throw TarvikException(GAMMA_ERROR);
}

}  // namespace

DipolarResult dipolarFromDistance(double gamma1, double gamma2, double r) {
    checkGammas(gamma1, gamma2);
    if (!std::isfinite(r)) throw TarvikException("Dipolar Distance: Invalid input in r");
    // A negative distance is treated as its magnitude, and that magnitude is what is returned.
    r = std::abs(r);
    const double g1 = gamma1 * 1e7, g2 = gamma2 * 1e7;
    double d = std::numeric_limits<double>::infinity();
    if (r != 0.0) {
        const double rm = r * 1e-10;
        // The distance is taken in Å (1e-10 m) and the gammas in units of 1e7; the result is
        // divided by 2π and by 1000, and r = 0 leaves d infinite.
        d = std::abs(1e-7 * g1 * g2 * HBAR / (rm * rm * rm)) / (2 * std::numbers::pi) / 1000;
    }
    return {r, d};
}

DipolarResult dipolarFromCoupling(double gamma1, double gamma2, double d) {
    checkGammas(gamma1, gamma2);
    if (!std::isfinite(d)) throw TarvikException("Dipolar Distance: Invalid input in D");
    // Without a coupling between the spins no distance follows from D.
    if (gamma1 == 0.0 || gamma2 == 0.0) throw TarvikException(GAMMA_ERROR);
    d = std::abs(d);
    const double g1 = gamma1 * 1e7, g2 = gamma2 * 1e7;
    double r = std::numeric_limits<double>::infinity();
    // The inverse of dipolarFromDistance: the cube root of the same constant over d, scaled back
    // to Å; d = 0 leaves r infinite.
    if (d != 0.0) r = 1e10 / std::cbrt(std::abs(d * 1000 * 2 * std::numbers::pi / (g1 * g2 * HBAR * 1e-7)));
    return {r, d};
}

// Infinite results from a zero input are shown as "inf"; other values get five significant digits
// with trailing zeros kept.
std::string dipolarText(double v) { return std::isinf(v) ? "inf" : formatNumber("%#.5g", v); }

// ---- temperature calibration ----

namespace {

const char* const OUT_OF_RANGE = "Temperature Calibration: Temperature outside calibration range";

// Every comparison with NaN is false, so a NaN from a formula, such as the square root of a
// negative number in the methanol inverse, counts as out of range.
bool inRange(double t, double lo, double hi) { return t >= lo && t <= hi; }  // false for nan

}  // namespace

const std::vector<ShiftCalibration>& shiftCalibrations() {
    // Methanol: Δδ = 2 gives T = 409 − 73.08 − 87.4 = 248.52 K, and the inverse, the positive root
    // of that quadratic, gives back 2.0. The relative rows shift linearly from the reference pair
    // (delta0, t0): for lead nitrate at 303 K, δ = −3473 + (293 − 303)·0.753 = −3480.53 ppm.
    static const std::vector<ShiftCalibration> calibrations = {
        {"1H: Methanol (178 K < T < 330 K)", 178, 330, false, "Δδ [ppm]", "", "",
         "Ammann, Meier, Merbach, J. Magn. Reson. 46, 319 (1982)",
         [](double delta, double, double) { return 409.0 - 36.54 * delta - 21.85 * delta * delta; },
         [](double t, double, double) { return (36.54 - std::sqrt(1335.1716 + 87.4 * (409.0 - t))) / -43.7; }},
        {"1H: Ethylene Glycol (273 K < T < 416 K)", 273, 416, false, "Δδ [ppm]", "", "",
         "Ammann, Meier, Merbach, J. Magn. Reson. 46, 319 (1982)",
         [](double delta, double, double) { return 466.5 - 102.0 * delta; },
         [](double t, double, double) { return (t - 466.5) / -102.0; }},
        {"207Pb: Lead Nitrate (143 K < T < 423 K)", 143, 423, true, "δ [ppm]", "-3473", "293",
         "Bielecki, Burum, J. Magn. Reson. A 116, 215 (1995)",
         [](double delta, double delta0, double t0) { return (delta0 - delta) / 0.753 + t0; },
         [](double t, double delta0, double t0) { return (t0 - t) * 0.753 + delta0; }},
        {"79Br: KBr (170 K < T < 320 K)", 170, 320, true, "δ [ppm]", "0", "293",
         "Thurber, Tycko, J. Magn. Reson. 196, 84 (2009)",
         [](double delta, double delta0, double t0) { return (delta0 - delta) / 0.025 + t0; },
         [](double t, double delta0, double t0) { return (t0 - t) * 0.025 + delta0; }},
    };
    return calibrations;
}

const std::vector<T1Calibration>& t1Calibrations() {
    static const std::vector<T1Calibration> calibrations = {
        {"79Br: KBr (20 K < T < 296 K, 9.4 T)", 20, 296, {0.0145, 5330, 1.42e7, 2.48e9},
         "Thurber, Tycko, J. Magn. Reson. 196, 84 (2009)"},
        {"127I: CsI (8 K < T < 104 K, 9.4 T)", 8, 104, {-0.0016, 1520, 3.87e5, 1.21e8},
         "127I spin-lattice relaxation of CsI at 9.4 T"},
    };
    return calibrations;
}

// T1 = c0 + c1/T² + c2/T⁴ + c3/T⁶; for KBr at 100 K this is 0.0145 + 0.533 + 0.142 + 0.00248 ≈
// 0.692, and T = 0 divides by zero.
double T1Calibration::t1(double t) const {
    const double t2 = t * t;
    return coefficients[0] + coefficients[1] / t2 + coefficients[2] / (t2 * t2) + coefficients[3] / (t2 * t2 * t2);
}

double shiftToTemp(std::size_t index, double shift, double delta0, double t0) {
    const auto& cal = shiftCalibrations().at(index);
    if (!std::isfinite(shift)) throw TarvikException("Temperature Calibration: Invalid input in Delta value");
    if (cal.relative && (!std::isfinite(delta0) || !std::isfinite(t0)))
        throw TarvikException("Temperature Calibration: Invalid input in References values");
    // The range check comes after the conversion because here the temperature is the output;
    // tempToShift checks its input instead.
    const double t = cal.toTemp(shift, delta0, t0);
    if (!inRange(t, cal.tMin, cal.tMax)) throw TarvikException(OUT_OF_RANGE);
    return t;
}

double tempToShift(std::size_t index, double temp, double delta0, double t0) {
    const auto& cal = shiftCalibrations().at(index);
    if (!std::isfinite(temp)) throw TarvikException("Temperature Calibration: Invalid input in Temp value");
    if (cal.relative && (!std::isfinite(delta0) || !std::isfinite(t0)))
        throw TarvikException("Temperature Calibration: Invalid input in References values");
    if (!inRange(temp, cal.tMin, cal.tMax)) throw TarvikException(OUT_OF_RANGE);
    return cal.toShift(temp, delta0, t0);
}

double t1ToTemp(std::size_t index, double t1) {
    const auto& cal = t1Calibrations().at(index);
    if (!std::isfinite(t1)) throw TarvikException("Temperature Calibration: Invalid input in Temp value");
    try {
        // The root of t1(T) − t1 is sought between tMin and tMax, so a T1 outside the values at
        // both ends gives no sign change and becomes the out-of-range error; if the curve crosses
        // several times, only one crossing is returned.
        return brentRoot([&cal, t1](double t) { return cal.t1(t) - t1; }, cal.tMin, cal.tMax);
    } catch (const std::domain_error&) {
        throw TarvikException(OUT_OF_RANGE);
    }
}

double tempToT1(std::size_t index, double temp) {
    const auto& cal = t1Calibrations().at(index);
    if (!std::isfinite(temp)) throw TarvikException("Temperature Calibration: Invalid input in Temp value");
    if (!inRange(temp, cal.tMin, cal.tMax)) throw TarvikException(OUT_OF_RANGE);
    return cal.t1(temp);
}

std::string calibrationText(double v) { return formatNumber("%#.6g", v); }

// Brent's method: xcur holds the best estimate, xblk the contrapoint where f has the other sign,
// xpre the previous iterate; a sign change between a and b is required, and an exact zero at
// either end is returned at once.
double brentRoot(const std::function<double(double)>& f, double a, double b, double xtol, double rtol, int maxIter) {
    double xpre = a, xcur = b, xblk = 0.0;
    double fpre = f(xpre), fcur = f(xcur), fblk = 0.0;
    double spre = 0.0, scur = 0.0;
    if (std::isnan(fpre) || std::isnan(fcur)) throw std::domain_error("brentRoot: function is not a number");
    if (fpre == 0.0) return xpre;
    if (fcur == 0.0) return xcur;
    if (std::signbit(fpre) == std::signbit(fcur)) throw std::domain_error("brentRoot: no sign change");

    for (int i = 0; i < maxIter; ++i) {
        // When the last step crossed the root, the previous point becomes the contrapoint and the
        // step history is reset to the bracket width.
        if (fpre != 0.0 && fcur != 0.0 && std::signbit(fpre) != std::signbit(fcur)) {
            xblk = xpre;
            fblk = fpre;
            spre = scur = xcur - xpre;
        }
        // After this swap xpre equals xblk, so the next step tries the secant.
        if (std::abs(fblk) < std::abs(fcur)) {  // keep the best guess in xcur
            xpre = xcur;
            xcur = xblk;
            xblk = xpre;
            fpre = fcur;
            fcur = fblk;
            fblk = fpre;
        }
        const double delta = (xtol + rtol * std::abs(xcur)) / 2;
        const double sbis = (xblk - xcur) / 2;
        if (fcur == 0.0 || std::abs(sbis) < delta) return xcur;

        if (std::abs(spre) > delta && std::abs(fcur) < std::abs(fpre)) {
            double stry;
            if (xpre == xblk) {  // secant
                stry = -fcur * (xcur - xpre) / (fcur - fpre);
            } else {  // inverse quadratic interpolation
                const double dpre = (fpre - fcur) / (xpre - xcur);
                const double dblk = (fblk - fcur) / (xblk - xcur);
                stry = -fcur * (fblk * dblk - fpre * dpre) / (dblk * dpre * (fblk - fpre));
            }
            // Interpolation is kept only if its step is under half the step before last and inside
            // the bisection bound, so convergence is never much slower than bisection.
            if (2 * std::abs(stry) < std::min(std::abs(spre), 3 * std::abs(sbis) - delta)) {
                spre = scur;  // interpolation accepted
                scur = stry;
            } else {
                spre = sbis;  // bisect
                scur = sbis;
            }
        } else {
            spre = sbis;
            scur = sbis;
        }
        xpre = xcur;
        fpre = fcur;
        // Each step is at least delta, so the iterate always moves even when the interpolated step
        // is tiny.
        xcur += std::abs(scur) > delta ? scur : (sbis > 0 ? delta : -delta);
        fcur = f(xcur);
    }
    // When maxIter runs out the current best estimate is returned without an error.
    return xcur;
}

// ---- MQMAS extraction ----

const std::array<MqmasSpin, 4> MQMAS_SPINS = {{
    {"3/2", 680.0 / 27, 1.0 / 68},
    {"5/2", 8500.0 / 81, 3.0 / 850},
    {"7/2", 6664.0 / 27, 5.0 / 3332},
    {"9/2", 1360.0 / 3, 1.0 / 1224},
}};

// δiso = (17δ1 + 10δ2)/27 and PQ = sqrt(z·1e-6·ν0²·(δ1 − δ2)) with ν0 in MHz. For 3/2, ν0 = 100,
// δ1 = 10, δ2 = 0: δiso ≈ 6.296 and PQ ≈ 0.0383; δ1 < δ2 is refused before the square root.
MqmasIsoPq mqmasIsoPq(std::size_t spinIndex, double nu0, double delta1, double delta2) {
    const auto& spin = MQMAS_SPINS.at(spinIndex);
    if (!std::isfinite(nu0)) throw TarvikException("MQMAS Extract: Invalid input in V0");
    if (!std::isfinite(delta1)) throw TarvikException("MQMAS Extract: Invalid input in Delta1");
    if (!std::isfinite(delta2)) throw TarvikException("MQMAS Extract: Invalid input in Delta2");
    if (delta1 - delta2 < 0) throw TarvikException("MQMAS Extract: Delta1 should be larger than Delta2!");
    const double nu = nu0 * 1e6;
    return {(17 * delta1 + 10 * delta2) / 27, std::sqrt(spin.z * 1e-6 * (nu * nu) * (delta1 - delta2)) / 1e6};
}

// The two numbers of each MQMAS_SPINS row multiply to 10/27, which makes this the inverse of
// mqmasIsoPq: δiso ≈ 6.296 and PQ ≈ 0.0383 at ν0 = 100 give back δ1 ≈ 10 and δ2 ≈ 0. The sign of
// pq is lost, and ν0 = 0 is refused because it divides.
MqmasDeltas mqmasDeltas(std::size_t spinIndex, double nu0, double deltaIso, double pq) {
    const auto& spin = MQMAS_SPINS.at(spinIndex);
    if (!std::isfinite(nu0) || nu0 == 0.0) throw TarvikException("MQMAS Extract: Invalid input in V0");
    if (!std::isfinite(deltaIso)) throw TarvikException("MQMAS Extract: Invalid input in DeltaIso");
    if (!std::isfinite(pq)) throw TarvikException("MQMAS Extract: Invalid input in PQ");
    const double delta1 = deltaIso + spin.b * (pq * pq) / (nu0 * nu0) * 1e6;
    return {delta1, (27 * deltaIso - 17 * delta1) / 10};
}

}  // namespace tarvik
