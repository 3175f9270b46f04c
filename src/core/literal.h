#pragma once
// Number text for history lines, macro, reference and parameter files.
// Uses std::to_chars only: the result never depends on the locale.
#include "value.h"

#include <string>

namespace tarvik {

// Shortest text that reads back as the same double: "45.0", "0.0001", "1e-05",
// "1e+16", "-0.0", "inf", "nan".
std::string realText(double x);
// "2j", "-1j" when the real part is +0.0, else "(1+2j)", "(1.5-2j)", "(-0-1j)".
std::string complexText(cplx z);
std::string intText(std::int64_t i);
std::string boolText(bool b);  // "True" / "False"

// The text of a number array as the array library prints it in full: one
// blank between elements, common widths, exponent form for the whole array
// when the magnitudes call for it, lines broken at 75 characters.
std::string arrayText(const ArrayValue& a);
std::string arrayText(const NDArray& realValues);  // real dtype
std::string removeLineBreaks(const std::string& s);

// History text of any value: strings quoted ('Position'), lists "[a, b]",
// tuples "(a, b)", "(a,)", "()", slices "slice(None, None, None)", arrays per
// arrayText, HComplexData per its text form.
std::string valueText(const Value& v);
// Text of a selection: per-axis entries between brackets separated by blanks.
std::string selectionText(const Selection& sel);
// "HComplexData(" values ", " masks ")".
std::string hcomplexText(const HComplexData& d);

}  // namespace tarvik
