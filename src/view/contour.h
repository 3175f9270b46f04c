#pragma once
// Contour lines of a plane: the levels of the contour view and our own
// marching squares, which joins the segments of each level into polylines.
//
// Vertices are in grid coordinates: x is the fractional column index, y the
// fractional row index (a vertex lies on a cell edge, so one of them is whole).
// A corner counts as inside a level only strictly beyond it (z > L for the
// positive set, z < -L for the negative one); a cell with a non-finite corner
// gives nothing.
#include <cstddef>
#include <vector>

namespace tarvik {

struct ContourLine {
    std::vector<double> x, y;  // grid coordinates; a closed line repeats its first vertex
    bool closed = false;
};

struct ContourLevel {
    double level = 0.0;  // as drawn: negative for the negative set
    std::vector<ContourLine> lines;
};

// How the levels are laid out (fractions of the contour maximum M).
struct LevelRule {
    int numLevels = 20;
    double minLevels = 0.1, maxLevels = 1.0;
    int contourType = 0;  // 0 linear, 1 multiplier
    double multiValue = 1.5;
};

// The positive levels, increasing, without duplicates. Linear: numLevels
// values from minLevels·M to maxLevels·M (the last exactly maxLevels·M).
// Multiplier: minLevels·M times multiValue^k while the last is below
// maxLevels·M and fewer than numLevels were made. Empty when M is not a
// positive finite number.
std::vector<double> contourLevels(const LevelRule& rule, double M);

// Contours of the plane (rows × cols, row-major) at the given positive
// levels (increasing). sign +1 contours z > L, sign −1 contours z < −L and
// reports the levels negated, in increasing order. With `skip` the rows and
// columns without signal (and not next to any) are left out, which gives the
// same lines as the full grid. A plane of fewer than two rows or columns
// gives nothing.
std::vector<ContourLevel> contourPlane(const double* z, std::size_t rows, std::size_t cols,
                                       const std::vector<double>& levels, int sign, bool skip = true);

}  // namespace tarvik
