#pragma once
// Conventions of chemical-shift tensors and quadrupole couplings. The numeric
// conversions take values and return a record; the field texts of the
// calculator windows are made separately, so fits can use the conversions.
#include <array>
#include <optional>
#include <string>

namespace tarvik {

// Type numbers of shiftConversion.
enum class ShiftConvention {
    Standard = 0,         // d11 >= d22 >= d33
    Xyz = 1,              // |dzz - diso| >= |dxx - diso| >= |dyy - diso|
    Haeberlen = 2,        // diso, daniso, eta
    HertzfeldBerger = 3,  // diso, span, skew
};

struct ShiftTensor {
    std::array<double, 3> standard{};  // d11, d22, d33
    std::array<double, 3> xyz{};       // dxx, dyy, dzz
    double iso = 0.0;
    double aniso = 0.0;
    std::optional<double> eta;  // absent when daniso = 0
    double span = 0.0;
    std::optional<double> skew;  // absent when the span is 0
};

// Converts three values given in convention `type` into all four. Raises
// TarvikException "Shift Conversion: Invalid input in ... Convention" for a
// value that is not finite.
ShiftTensor shiftConversion(const std::array<double, 3>& values, ShiftConvention type);

// The input-error message of a convention's group.
std::string shiftConversionError(ShiftConvention type);

// The twelve field texts ("%#.4g", "ND" for an undefined eta or skew), one
// triple per convention in type order.
std::array<std::array<std::string, 3>, 4> shiftConversionTexts(const ShiftTensor& t);

// Type numbers of quadConversion.
enum class QuadConvention {
    Cq = 0,             // C_Q [MHz], eta
    Wq = 1,             // omega_Q [MHz], eta
    FieldGradient = 2,  // Vxx, Vyy, Vzz [V/m^2]
};

// e / h in 1 / (V s).
inline constexpr double E_OVER_H = 2.417989e14;

struct QuadCoupling {
    double cq = 0.0;            // MHz, never negative
    std::optional<double> eta;  // absent when C_Q = 0
    double wq = 0.0;            // MHz
    std::optional<std::array<double, 3>> v;  // V/m^2, only with a quadrupole moment
};

// Converts a coupling given in convention `type`: for Cq and Wq values[0] and
// values[1] are the coupling and eta, for FieldGradient the three gradients.
// `spin` is I (> 1/2); `q` is the quadrupole moment in m^2, absent when
// unknown. Raises TarvikException: "Quad Conversion: Invalid input in Cq
// definition" / "... in Wq definition" / "... in field gradients" for values
// that are not finite, "Quad Conversion: Invalid input in quadrupole moment Q"
// for gradients without a usable Q, "Quad Conversion: Invalid spin" for
// I <= 1/2.
QuadCoupling quadConversion(const std::array<double, 3>& values, double spin, QuadConvention type,
                            std::optional<double> q);

struct QuadTexts {
    std::string cq, eta, wq;         // "%#.4g", eta "ND" when absent
    std::array<std::string, 3> v;    // "%#.4g", "ND" when absent
};
QuadTexts quadConversionTexts(const QuadCoupling& c);

}  // namespace tarvik
