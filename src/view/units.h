#pragma once
// Display units of the plot axes. Stored axes are seconds (time signals) or
// Hz offsets from the reference (spectra); the views multiply them by a unit
// factor before drawing.
#include <optional>
#include <string>

namespace tarvik {

// Unit index `axType`: 0 s / Hz, 1 ms / kHz, 2 µs / MHz.
inline const char* const TIME_LABELS[3] = {"[s]", "[ms]", "[\xCE\xBCs]"};
inline const char* const FREQ_LABELS[3] = {"[Hz]", "[kHz]", "[MHz]"};

// Factor from stored axis values to display values. spec 1 is a frequency
// axis: with ppm 1e6/ref (1e6/freq without a reference), else 1/1000^axType;
// spec 0 is a time axis: 1000^axType.
double getAxMult(int spec, int axType, bool ppm, double freq, std::optional<double> ref);

// Axis label with the axis numbered from 1: "Frequency D2 [kHz]",
// "Time D1 [μs]", "Frequency D1 [ppm]", or "User defined D3" when axType is
// outside 0..2.
std::string getLabel(int spec, long long axis, int axType, bool ppm);

}  // namespace tarvik
