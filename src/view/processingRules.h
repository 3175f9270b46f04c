#pragma once
// Field rules of the processing tool windows (sizing, echo swap, shifting,
// offset correction, reference deconvolution): reading entries, defaults,
// the power-of-two steps and the texts written back. Kept apart from the
// widgets so they can be checked without a window.
//
// Entries are read with safeEval, `length` bound to N, the number of points
// of the displayed slice. "Rounded" means half to even.
#include "core/value.h"

#include <complex>
#include <optional>
#include <string>
#include <string_view>
#include "view/stepMultiplier.h"

namespace tarvik {

// v rounded half to even; absent when not finite or beyond the 64-bit range.
std::optional<long long> roundedIndex(double v);
// A real entry rounded to an integer; absent when unreadable.
std::optional<long long> evalRounded(std::string_view text, long long length);
// A real or complex entry, as evaluated (a whole number stays whole); absent
// when unreadable.
std::optional<Value> evalComplex(std::string_view text, long long length);
std::complex<double> complexOf(const Value& number);
// v limited to [0, n].
long long clampIndex(long long v, long long n);

// ---- sizing
// The size and offset entries; unreadable or below 1 raise TarvikException
// ("Sizing: 'Size' input is not valid", "Sizing: 'Size' cannot be below 1",
// the same with 'Offset').
long long readSizingSize(std::string_view text, long long length);
long long readSizingOffset(std::string_view text, long long length);
// The next power of two above (2^(floor(log2 size) + 1)) or below
// (2^(ceil(log2 size) - 1), at least 1) a size of at least 1. Going up stops
// at 2^62, which no resize accepts anyway.
long long sizeStep(long long size, bool up);
// Offset field on opening: N/2 (floored) for a whole echo, else N.
long long sizingOffsetDefault(long long length, bool wholeEcho);

// ---- echo swap: 0.5·N rounded
long long echoPositionDefault(long long length);

// ---- shifting
// The shift entry rounded plus `step`; unreadable raises
// "Shift data: shift value not valid".
long long shiftStepped(std::string_view text, long long length, long long step);

// ---- offset correction
// Start field on opening: 0.8·N rounded.
long long dcStartDefault(long long length);
// Text of a complex offset, each part "%.2e", the imaginary signed and
// followed by j: "-3.12e-02+1.05e-01j". Never "-nan".
std::string dcOffsetText(std::complex<double> z);

// ---- reference deconvolution
// A line broadening written back: the shortest text that reads back the same.
std::string plainDecimal(double v);

}  // namespace tarvik
