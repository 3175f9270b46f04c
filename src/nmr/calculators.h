#pragma once
// Maths of the calculators: dipolar distance and coupling, temperature
// calibrations, MQMAS extraction. Each raises TarvikException with the
// calculator's message; the windows read fields, call these and show texts.
#include "nmr/loadIsotopes.h"

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tarvik {

// ---- nucleus choices of the calculators ----

// Isotopes, in table order, offered by the quadrupole calculator (with a
// quadrupole moment and a spin other than 1/2) and by the dipolar calculator
// (with a gyromagnetic ratio).
std::vector<std::size_t> quadrupolarNuclei(const IsotopeInfo& info);
std::vector<std::size_t> gammaNuclei(const IsotopeInfo& info);

struct SpinChoice {
    const char* name;
    double value;
};
// The spin choice of the quadrupole calculator.
extern const std::array<SpinChoice, 11> QUAD_SPINS;
// The item whose value is `spin`; absent for a spin not offered, in which
// case the choice is left as it is.
std::optional<std::size_t> quadSpinIndex(double spin);

// ---- dipolar distance ----

inline constexpr double HBAR = 1.054573e-34;  // J s

struct DipolarResult {
    double r = 0.0;  // distance in Angstrom
    double d = 0.0;  // dipolar coupling constant in kHz
};

// Gyromagnetic ratios in 10^7 rad s^-1 T^-1. `r` is taken by magnitude; r = 0
// gives an infinite coupling.
DipolarResult dipolarFromDistance(double gamma1, double gamma2, double r);
// `d` is taken by magnitude; d = 0 gives an infinite distance. A zero ratio
// has no distance: "Dipolar Distance: Invalid input in gamma values".
DipolarResult dipolarFromCoupling(double gamma1, double gamma2, double d);
// "%#.5g", "inf" for an infinite value.
std::string dipolarText(double v);

// ---- temperature calibration ----

struct ShiftCalibration {
    std::string name;
    double tMin = 0.0, tMax = 0.0;  // K
    bool relative = false;          // uses the reference shift and temperature
    std::string shiftLabel;         // label of the shift field
    std::string delta0Default, t0Default;  // texts of the reference fields
    std::string source;
    std::function<double(double shift, double delta0, double t0)> toTemp;
    std::function<double(double temp, double delta0, double t0)> toShift;
};
const std::vector<ShiftCalibration>& shiftCalibrations();

struct T1Calibration {
    std::string name;
    double tMin = 0.0, tMax = 0.0;  // K
    std::array<double, 4> coefficients{};  // T1 = c0 + c1/T^2 + c2/T^4 + c3/T^6
    std::string source;
    double t1(double temp) const;
};
const std::vector<T1Calibration>& t1Calibrations();

// Raise "Temperature Calibration: Temperature outside calibration range" when
// the result (shift to temperature) or the given temperature lies outside
// the calibration's range; `index` selects the calibration.
double shiftToTemp(std::size_t index, double shift, double delta0 = 0.0, double t0 = 0.0);
double tempToShift(std::size_t index, double temp, double delta0 = 0.0, double t0 = 0.0);
// The root of T1(T) = t1 on the calibration's range (Brent); out of range
// when T1 - t1 has no sign change there.
double t1ToTemp(std::size_t index, double t1);
double tempToT1(std::size_t index, double temp);
// "%#.6g".
std::string calibrationText(double v);

// Brent's root finding on [a, b] where f(a) and f(b) differ in sign: stops
// when the bracket is below xtol + rtol |x| or after maxIter steps. Throws
// std::domain_error without a sign change.
double brentRoot(const std::function<double(double)>& f, double a, double b, double xtol = 2e-12,
                 double rtol = 8.881784197001252e-16, int maxIter = 100);

// ---- MQMAS extraction ----

struct MqmasSpin {
    const char* name;  // "3/2", ...
    double z;
    double b;  // 10 / (27 z)
};
extern const std::array<MqmasSpin, 4> MQMAS_SPINS;

struct MqmasIsoPq {
    double deltaIso = 0.0;  // ppm
    double pq = 0.0;        // MHz
};
struct MqmasDeltas {
    double delta1 = 0.0, delta2 = 0.0;  // ppm
};
// nu0 is the Larmor frequency in MHz. Raise "MQMAS Extract: ..." messages:
// "Delta1 should be larger than Delta2!" when delta1 < delta2; a value that is
// not finite is an invalid input of its field.
MqmasIsoPq mqmasIsoPq(std::size_t spinIndex, double nu0, double delta1, double delta2);
// nu0 = 0 is "MQMAS Extract: Invalid input in V0".
MqmasDeltas mqmasDeltas(std::size_t spinIndex, double nu0, double deltaIso, double pq);

}  // namespace tarvik
