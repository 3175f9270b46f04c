#pragma once
// Measurements of the displayed data that change nothing: signal to noise,
// line width, centre of mass, integrals with their running sums, extremes.
// They work on the measured trace, a plain copy of what the view shows, so
// they can be computed and tested without a view; the view-level helpers at
// the bottom take the trace (or the 2-D plane) from a view.
//
// Index ranges run from min(a, b) up to, not including, max(a, b). A range the
// measurement cannot use raises TarvikException "<title>: invalid range".
#include <string>
#include <vector>

namespace tarvik {

class Current1D;

// One axis as the measurements see it: stored values (s or Hz offsets) and
// what converts them to display units.
struct MeasuredAxis {
    std::vector<double> x;  // stored unit
    int spec = 0;  // 0 time, 1 frequency
    double freq = 0.0;  // spectrometer frequency
    double ref = 0.0;  // reference frequency (freq when none is set)
    double sw = 0.0;

    // Unit index: 0 Hz, 1 kHz, 2 MHz, 3 ppm (frequency) or 0 s, 1 ms, 2 µs (time).
    double multiplier(int unit) const;
    std::vector<double> inUnit(int unit) const;
    // The unit indices that make sense here: ppm only with non-zero freq and ref.
    std::vector<int> units() const;
};

// The first trace of the displayed slice in the displayed component, real part.
struct MeasuredTrace {
    std::vector<double> y;
    MeasuredAxis axis;
    std::size_t size() const { return y.size(); }
};

// Maximum of y over the signal range over the population standard deviation
// of y over the noise range (infinite when the noise is constant).
double SN(const MeasuredTrace& t, long long noiseStart, long long noiseEnd, long long signalStart,
          long long signalEnd);

// Width of the peak whose maximum lies in [start, end) at `level` times that
// maximum, in `unit`: the distance between the nearest roots on either side
// of the maximum of the not-a-knot interpolating cubic spline through all
// points (y − level·ymax). 0.0 when one side has no root or N < 4.
double fwhm(const MeasuredTrace& t, long long start, long long end, double level, int unit);

// Centre of mass Σ(P·A)/ΣP of one range of a trace.
double COM(const MeasuredTrace& t, long long start, long long end, int unit);

// A 2-D plane, rows along `yAxis`, columns along `xAxis`, displayed component.
struct MeasuredPlane {
    std::vector<double> values;  // row-major, rows × columns
    std::size_t rows = 0, columns = 0;
    MeasuredAxis xAxis, yAxis;
};
// Centres of mass (x, y) of a rectangle: the x profile sums the rows of the y
// range, the y profile the columns of the x range.
std::pair<double, double> COM(const MeasuredPlane& p, long long xStart, long long xEnd, long long yStart,
                              long long yEnd, int xUnit, int yUnit);

struct IntegralResult {
    double integral = 0.0;
    std::vector<double> x;  // stored x values of the range
    std::vector<double> running;  // running sum, scaled as the integral
    double ymaxAbs = 0.0;  // largest |y| of the whole trace
};
// Time domain: Σy/sw, running sum from the left. Frequency domain: Σy·sw/N,
// running sum from the right (point i holds the sum from i to the range's end).
IntegralResult Integrals(const MeasuredTrace& t, long long start, long long end,
                         const std::string& title = "Integrals");

// Maximum (`max` true) or minimum of y over the range.
double MaxMin(const MeasuredTrace& t, long long start, long long end, bool max, const std::string& title = "Normalize");

// ---- from a view ----
MeasuredTrace measuredTrace(const Current1D& view);
// The displayed 2-D plane (x the current axis, y the other displayed axis);
// SpectrumException when the view shows one axis.
MeasuredPlane measuredPlane(const Current1D& view);
// The view's unit of displayed axis `num` (-1 x, -2 y) as a unit index (3 = ppm).
int viewUnit(const Current1D& view, int num = -1);
// Redraws the view's slice with the running sums over their x values as green
// lines, scaled by ymaxAbs / (largest |first| or |last| of any running sum);
// empty entries are skipped. A scale of 0 draws them unscaled.
void integralsPreview(Current1D& view, const std::vector<std::vector<double>>& xs,
                      const std::vector<std::vector<double>>& ys, double ymaxAbs);

}  // namespace tarvik
