#pragma once
// The tick rule of the plot axes and the text of their labels.
#include <string>
#include <vector>

namespace tarvik {

struct TickSet {
    std::vector<double> positions;  // major ticks inside the range, ascending
    std::vector<std::string> labels;  // one per position, already divided by the factor
    std::string factorText;  // "1e5" when the labels share a power-of-ten factor, else ""
    double step = 0.0;
};

// Step of the major ticks on a linear axis showing [lo, hi] (either order):
// a value of 1, 2, 2.5, 5 or 10 times a power of ten; the largest that cuts
// the range into at most 9 intervals, made smaller until at least minTicks
// multiples lie in view (or the smallest candidate). 0 for an empty or
// non-finite range.
double tickStep(double lo, double hi, int minTicks);

// Positions and labels of a linear axis. `factorLimit` is the order of
// magnitude from which the labels share a factor (4 on the main axes).
TickSet linearTicks(double lo, double hi, int minTicks, int factorLimit = 4);

// Decades (and 2, 5 times them when the range spans less than two decades)
// of a logarithmic axis; the range must be positive.
TickSet logTicks(double lo, double hi);

// Labels of given tick positions on a linear axis with the visible range
// [lo, hi]: common factor and one decimal count for all, minus sign U+2212.
TickSet labelTicks(std::vector<double> positions, double lo, double hi, int factorLimit = 4);

}  // namespace tarvik
