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
// "HComplexData(" values ", " masks ")": the values as one (components x
// shape) complex array literal, the masks as an int array literal, e.g.
// "HComplexData(array([[1.+0.j,2.+0.j]]), array([0]))".
std::string hcomplexText(const HComplexData& d);

// Array literal as macro files hold it, in full precision and without blanks:
// "array([1.,2.5])", "array([[1.+2.j,3.-0.5j]])", "array([1,2,3])",
// "array([0,slice(None,None,None)],dtype=object)". Reals use the shortest
// round-trip text, whole fixed values written "1.".
std::string arrayLiteral(const ArrayValue& a);
// Text of a value as macro files hold it: like valueText but without blanks
// outside strings ("(1,slice(None,None,None))", "[0.5,'a b']") and arrays as
// arrayLiteral.
std::string literalText(const Value& v);

}  // namespace tarvik
