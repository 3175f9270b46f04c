#pragma once
// printf-style formats of the calculator and table fields ("%#.4g", "%0.2f"),
// always with the "C" locale's decimal point and "nan" without a sign.
#include <string>

namespace tarvik {

// `format` holds exactly one floating-point conversion.
std::string formatNumber(const char* format, double value);

}  // namespace tarvik
