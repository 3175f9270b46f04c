/*
 * Computes measurements from plain copies of what a view shows, without changing the data. Index
 * pairs are ordered and checked by range; most measurements are direct sums or extremes over that
 * half-open range. fwhm builds a not-a-knot cubic spline through the whole trace (slopes from a
 * tridiagonal system solved with row pivoting), finds its roots by cutting each segment at its
 * turning points and bisecting, and measures between the roots around the peak. The view helpers
 * copy the first trace or the displayed 2-D plane of a Current1D, with its axes, into
 * MeasuredTrace or MeasuredPlane, and draw running integrals as extra curves.
 */
#include "view/measurements.h"

#include "core/exceptions.h"
#include "view/current1D.h"
#include "view/units.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <utility>

namespace tarvik {

namespace {

// Half-open, and non-empty once made by range.
struct Range {
    std::size_t lo, hi;  // from lo up to, not including, hi
    std::size_t size() const { return hi - lo; }
};

// Orders a range and checks it against n points; an empty range is refused.
Range range(long long a, long long b, std::size_t n, const std::string& title) {
    // For a = 7, b = 3 and n = 10 this gives lo 3, hi 7; hi may equal n because it is excluded,
    // and a == b is refused.
    const long long lo = std::min(a, b), hi = std::max(a, b);
    if (lo < 0 || hi > static_cast<long long>(n) || lo == hi)
        throw TarvikException(title + ": invalid range");
    return {static_cast<std::size_t>(lo), static_cast<std::size_t>(hi)};
}

// Solves a tridiagonal system in place with partial pivoting (rows may swap,
// which the not-a-knot end rows need: their diagonal may vanish). `dl` is the
// subdiagonal, `d` the diagonal, `du` the superdiagonal; `b` gets the solution.
void solveTridiagonal(std::vector<double> dl, std::vector<double> d, std::vector<double> du, std::vector<double>& b) {
    // The three diagonals are taken by value and altered as working storage; callers move them in.
    const std::size_t n = d.size();
    if (n == 1) {
        b[0] /= d[0];
        return;
    }
    std::vector<double> du2(n, 0.0);  // fill-in of the swaps, two above the diagonal
    // Each column's subdiagonal entry is eliminated. When it is larger than the diagonal, rows i
    // and i+1 swap, and the swapped row's entry two places right of the diagonal goes to du2.
    for (std::size_t i = 0; i + 1 < n; ++i) {
        if (std::abs(d[i]) >= std::abs(dl[i])) {
            const double fact = dl[i] / d[i];
            d[i + 1] -= fact * du[i];
            b[i + 1] -= fact * b[i];
        } else {
            const double fact = d[i] / dl[i];
            d[i] = dl[i];
            const double temp = d[i + 1];
            d[i + 1] = du[i] - fact * temp;
            if (i + 2 < n) {
                du2[i] = du[i + 1];
                du[i + 1] = -fact * du2[i];
            }
            du[i] = temp;
            const double bt = b[i];
            b[i] = b[i + 1];
            b[i + 1] = bt - fact * b[i + 1];
        }
    }
    // The last two rows are solved on their own because the general step reads b[k + 2], which
    // exists only for k up to n − 3.
    b[n - 1] /= d[n - 1];
    b[n - 2] = (b[n - 2] - du[n - 2] * b[n - 1]) / d[n - 2];
    for (std::size_t k = n - 2; k-- > 0;)
        b[k] = (b[k] - du[k] * b[k + 1] - du2[k] * b[k + 2]) / d[k];
}

// Slopes of the not-a-knot interpolating cubic spline through (x, y), x rising,
// at least 4 points: the third derivative is continuous at x[1] and x[n-2].
std::vector<double> splineSlopes(const std::vector<double>& x, const std::vector<double>& y) {
    const std::size_t n = x.size();
    std::vector<double> h(n - 1), delta(n - 1);
    for (std::size_t i = 0; i + 1 < n; ++i) {
        h[i] = x[i + 1] - x[i];
        delta[i] = (y[i + 1] - y[i]) / h[i];
    }
    std::vector<double> dl(n - 1), d(n), du(n - 1), b(n);
    // Interior rows ask for a continuous second derivative: h[i]·s[i−1] + 2(h[i−1]+h[i])·s[i] +
    // h[i−1]·s[i+1] = 3(h[i]·δ[i−1] + h[i−1]·δ[i]).
    for (std::size_t i = 1; i + 1 < n; ++i) {
        dl[i - 1] = h[i];
        d[i] = 2.0 * (h[i - 1] + h[i]);
        du[i] = h[i - 1];
        b[i] = 3.0 * (h[i] * delta[i - 1] + h[i - 1] * delta[i]);
    }
    // The first row is the not-a-knot condition at x[1]. With unit spacing it reads s0 + 2·s1 =
    // (5·δ0 + δ1)/2; for a straight line with δ = 1 every slope 1 satisfies it (1 + 2 = 3).
    const double d0 = x[2] - x[0];
    d[0] = h[1];
    du[0] = d0;
    b[0] = ((h[0] + 2.0 * d0) * h[1] * delta[0] + h[0] * h[0] * delta[1]) / d0;
    const double dn = x[n - 1] - x[n - 3];
    d[n - 1] = h[n - 3];
    dl[n - 2] = dn;
    b[n - 1] = (h[n - 2] * h[n - 2] * delta[n - 3] + (2.0 * dn + h[n - 2]) * h[n - 3] * delta[n - 2]) / dn;
    solveTridiagonal(std::move(dl), std::move(d), std::move(du), b);
    return b;
}

// All roots of the spline through (x, y) with slopes s, in rising order, each
// once. A knot whose value is exactly zero is a root; inside a segment the
// cubic is cut at its turning points and every piece with a sign change gives
// its root, bisected down to adjacent doubles.
std::vector<double> splineRoots(const std::vector<double>& x, const std::vector<double>& y,
                                const std::vector<double>& s) {
    std::vector<double> roots;
    // A root at a knot is found as the end of one segment and the start of the next; comparing
    // with the last root keeps it once, and roots arrive rising because segments and cuts both
    // rise.
    auto add = [&roots](double r) {
        if (roots.empty() || roots.back() != r)
            roots.push_back(r);
    };
    for (std::size_t i = 0; i + 1 < x.size(); ++i) {
        const double h = x[i + 1] - x[i];
        const double delta = (y[i + 1] - y[i]) / h;
        const double a = y[i], b = s[i];
        // The cubic in t = x − x[i] meets y and the slopes at both ends: p(h) works out to y[i] +
        // δ·h = y[i+1].
        const double c = (3.0 * delta - 2.0 * s[i] - s[i + 1]) / h;
        const double dd = (s[i] + s[i + 1] - 2.0 * delta) / (h * h);
        auto p = [&](double t) { return a + t * (b + t * (c + t * dd)); };
        // Cut points: the ends and the turning points inside.
        std::vector<double> cuts{0.0};
        {
            std::vector<double> turns;
            // These are the coefficients of p′(t). Its roots use q = −½(qb + sign(qb)·√disc),
            // giving q/qa and qc/q without the cancellation of the textbook formula.
            const double qa = 3.0 * dd, qb = 2.0 * c, qc = b;
            if (qa == 0.0) {
                if (qb != 0.0)
                    turns.push_back(-qc / qb);
            } else {
                const double disc = qb * qb - 4.0 * qa * qc;
                if (disc >= 0.0) {
                    const double sq = std::sqrt(disc);
                    const double q = -0.5 * (qb + std::copysign(sq, qb));
                    if (q != 0.0)
                        turns.push_back(q / qa);
                    turns.push_back(q != 0.0 ? qc / q : 0.0);
                }
            }
            std::sort(turns.begin(), turns.end());
            // Only turning points strictly inside the segment are cuts; between neighbouring cuts
            // p is monotone, so a sign change holds exactly one root.
            for (double t : turns)
                if (t > 0.0 && t < h)
                    cuts.push_back(t);
        }
        cuts.push_back(h);
        // Values at the cuts; the knots take their exact data values.
        std::vector<double> v(cuts.size());
        for (std::size_t k = 0; k < cuts.size(); ++k)
            v[k] = k == 0 ? y[i] : k + 1 == cuts.size() ? y[i + 1] : p(cuts[k]);
        auto at = [&](std::size_t k) { return k == 0 ? x[i] : k + 1 == cuts.size() ? x[i + 1] : x[i] + cuts[k]; };
        for (std::size_t k = 0; k < cuts.size(); ++k) {
            if (v[k] == 0.0)
                add(at(k));
            if (k + 1 < cuts.size() && v[k] != 0.0 && v[k + 1] != 0.0 && (v[k] < 0.0) != (v[k + 1] < 0.0)) {
                double lo = cuts[k], hi = cuts[k + 1];
                const bool loNegative = v[k] < 0.0;
                // lo stays on the side whose sign matches v[k]. The loop stops once the midpoint
                // is no longer strictly inside, that is when lo and hi are adjacent doubles, or
                // collapses both onto an exact zero.
                for (int it = 0; it < 200; ++it) {
                    const double mid = 0.5 * (lo + hi);
                    if (mid <= lo || mid >= hi)
                        break;
                    const double pm = p(mid);
                    if (pm == 0.0) {
                        lo = hi = mid;
                        break;
                    }
                    ((pm < 0.0) == loNegative ? lo : hi) = mid;
                }
                add(x[i] + 0.5 * (lo + hi));
            }
        }
    }
    return roots;
}

}  // namespace

// ---------------------------------------------------------------- axes

double MeasuredAxis::multiplier(int unit) const {
    // Unit 3 is handed to getAxMult as unit 0 with the ppm flag set.
    const bool ppm = unit == 3;
    if (ppm && (freq == 0.0 || ref == 0.0))
        throw TarvikException("ppm needs a spectrometer and a reference frequency");
    return getAxMult(spec, ppm ? 0 : unit, ppm, freq, ref);
}

std::vector<double> MeasuredAxis::inUnit(int unit) const {
    const double m = multiplier(unit);
    std::vector<double> out(x.size());
    for (std::size_t i = 0; i < x.size(); ++i)
        out[i] = x[i] * m;
    return out;
}

std::vector<int> MeasuredAxis::units() const {
    // ppm is offered only on a frequency axis with both frequencies non-zero, the same case
    // multiplier accepts.
    if (spec != 1)
        return {0, 1, 2};
    if (freq == 0.0 || ref == 0.0)
        return {0, 1, 2};
    return {0, 1, 2, 3};
}

// ---------------------------------------------------------------- measurements

double SN(const MeasuredTrace& t, long long noiseStart, long long noiseEnd, long long signalStart,
          long long signalEnd) {
    const Range noise = range(noiseStart, noiseEnd, t.size(), "S/N");
    const Range signal = range(signalStart, signalEnd, t.size(), "S/N");
    // A deviation of fewer than two points means nothing.
    if (noise.size() < 2)
        throw TarvikException("S/N: invalid range");
    // Population statistics: noise 1, 3 gives mean 2, variance 2/2 = 1, sigma 1, so a signal
    // maximum of 10 gives 10.
    double mean = 0.0;
    for (std::size_t i = noise.lo; i < noise.hi; ++i)
        mean += t.y[i];
    mean /= static_cast<double>(noise.size());
    double var = 0.0;
    for (std::size_t i = noise.lo; i < noise.hi; ++i)
        var += (t.y[i] - mean) * (t.y[i] - mean);
    const double sigma = std::sqrt(var / static_cast<double>(noise.size()));
    const double top = *std::max_element(t.y.begin() + static_cast<std::ptrdiff_t>(signal.lo),
                                         t.y.begin() + static_cast<std::ptrdiff_t>(signal.hi));
    return top / sigma;
}

double fwhm(const MeasuredTrace& t, long long start, long long end, double level, int unit) {
    const Range r = range(start, end, t.size(), "FWHM");
    const std::size_t n = t.size();
    if (t.axis.x.size() != n)
        throw TarvikException("FWHM: invalid range");
    std::size_t p = r.lo;
    // The strict comparison keeps the first of equal maxima as the peak.
    for (std::size_t i = r.lo; i < r.hi; ++i)
        if (t.y[i] > t.y[p])
            p = i;
    const double ymax = t.y[p];
    // The peak's x is read before any reversal, from the same index p that found it.
    std::vector<double> x = t.axis.inUnit(unit);
    const double xp = x[p];
    if (n < 4)
        return 0.0;
    std::vector<double> y(n);
    // Subtracting level·ymax puts the crossing at zero: level 0.5 and ymax 8 shift every point by
    // −4.
    for (std::size_t i = 0; i < n; ++i)
        y[i] = t.y[i] - level * ymax;
    // Axes stored high to low are reversed together with y so the spline sees rising x, which must
    // then be strictly rising.
    if (x.front() > x.back()) {
        std::reverse(x.begin(), x.end());
        std::reverse(y.begin(), y.end());
    }
    for (std::size_t i = 0; i + 1 < n; ++i)
        if (!(x[i + 1] > x[i]))
            throw TarvikException("FWHM: invalid range");
    const std::vector<double> roots = splineRoots(x, y, splineSlopes(x, y));
    // With roots {1.0, 2.5, 4.0} and the peak at 3, above is 4.0 and the root before below is 2.5,
    // giving 1.5. A root exactly at the peak counts on neither side.
    const auto above = std::upper_bound(roots.begin(), roots.end(), xp);
    const auto below = std::lower_bound(roots.begin(), roots.end(), xp);
    if (above == roots.end() || below == roots.begin())
        return 0.0;
    return std::abs(*above - *std::prev(below));
}

double COM(const MeasuredTrace& t, long long start, long long end, int unit) {
    const Range r = range(start, end, t.size(), "Centre of Mass");
    const double m = t.axis.multiplier(unit);
    double sumP = 0.0, sumPA = 0.0;
    for (std::size_t i = r.lo; i < r.hi; ++i) {
        sumP += t.y[i];
        sumPA += t.y[i] * t.axis.x[i] * m;
    }
    // y = 1, 3 at x = 0, 2 with multiplier 1 gives 6/4 = 1.5. A zero sum, including positive and
    // negative values that cancel, is refused.
    if (sumP == 0.0)
        throw TarvikException("Centre of Mass: invalid range");
    return sumPA / sumP;
}

std::pair<double, double> COM(const MeasuredPlane& p, long long xStart, long long xEnd, long long yStart,
                              long long yEnd, int xUnit, int yUnit) {
    const Range rx = range(xStart, xEnd, p.columns, "Centre of Mass");
    const Range ry = range(yStart, yEnd, p.rows, "Centre of Mass");
    const double mx = p.xAxis.multiplier(xUnit), my = p.yAxis.multiplier(yUnit);
    std::vector<double> px(rx.size(), 0.0), py(ry.size(), 0.0);
    // Each value adds to its column's x profile and its row's y profile, both indexed from the
    // range's start.
    for (std::size_t r = ry.lo; r < ry.hi; ++r)
        for (std::size_t c = rx.lo; c < rx.hi; ++c) {
            const double v = p.values[r * p.columns + c];
            px[c - rx.lo] += v;
            py[r - ry.lo] += v;
        }
    auto centre = [](const std::vector<double>& profile, const std::vector<double>& axis, std::size_t lo, double m) {
        double sumP = 0.0, sumPA = 0.0;
        for (std::size_t i = 0; i < profile.size(); ++i) {
            sumP += profile[i];
            sumPA += profile[i] * axis[lo + i] * m;
        }
        if (sumP == 0.0)
            throw TarvikException("Centre of Mass: invalid range");
        return sumPA / sumP;
    };
    return {centre(px, p.xAxis.x, rx.lo, mx), centre(py, p.yAxis.x, ry.lo, my)};
}

IntegralResult Integrals(const MeasuredTrace& t, long long start, long long end, const std::string& title) {
    const Range r = range(start, end, t.size(), title);
    IntegralResult out;
    // ymaxAbs covers the whole trace, not just the range.
    for (double v : t.y)
        out.ymaxAbs = std::max(out.ymaxAbs, std::abs(v));
    out.x.assign(t.axis.x.begin() + static_cast<std::ptrdiff_t>(r.lo),
                 t.axis.x.begin() + static_cast<std::ptrdiff_t>(r.hi));
    out.running.resize(r.size());
    const bool time = t.axis.spec == 0;
    // The same factor as the integrate operation: 1/sw in time, sw/N in frequency.
    const double factor = time ? 1.0 / t.axis.sw : t.axis.sw / static_cast<double>(t.size());
    double sum = 0.0;
    if (time) {
        for (std::size_t i = r.lo; i < r.hi; ++i) {
            sum += t.y[i];
            out.running[i - r.lo] = sum * factor;
        }
    } else {
        // Frequency data are summed from the range's end downwards: y = 1, 2, 3 gives running sums
        // 6, 5, 3 before scaling. Either direction ends with the same total.
        for (std::size_t i = r.hi; i-- > r.lo;) {
            sum += t.y[i];
            out.running[i - r.lo] = sum * factor;
        }
    }
    out.integral = sum * factor;
    return out;
}

double MaxMin(const MeasuredTrace& t, long long start, long long end, bool max, const std::string& title) {
    const Range r = range(start, end, t.size(), title);
    const auto first = t.y.begin() + static_cast<std::ptrdiff_t>(r.lo);
    const auto last = t.y.begin() + static_cast<std::ptrdiff_t>(r.hi);
    // The range is never empty, so an element is always there.
    return max ? *std::max_element(first, last) : *std::min_element(first, last);
}

// ---------------------------------------------------------------- from a view

namespace {

MeasuredAxis axisOf(const Current1D& view, int num) {
    MeasuredAxis a;
    a.x = view.xax(num);
    a.spec = view.spec(num);
    a.freq = view.freq(num);
    a.ref = view.ref(num);
    a.sw = view.sw(num);
    return a;
}

}  // namespace

MeasuredTrace measuredTrace(const Current1D& view) {
    MeasuredTrace t;
    // Only the first len() values of the displayed slice are used, and only their real parts.
    const NDArray shown = view.getDataType(view.slice().getHyperData(0));
    const std::size_t n = view.len();
    t.y.resize(n);
    // Row-major: the first trace is the first n values.
    for (std::size_t i = 0; i < n; ++i)
        t.y[i] = shown[i].real();
    t.axis = axisOf(view, -1);
    return t;
}

MeasuredPlane measuredPlane(const Current1D& view) {
    if (view.ndim() < 2)
        throw SpectrumException("The view shows one dimension");
    MeasuredPlane p;
    const NDArray shown = view.getDataType(view.slice().getHyperData(0));
    // Columns follow the last displayed axis, rows the one before, matching the row-major copy
    // below.
    p.columns = view.len(-1);
    p.rows = view.len(-2);
    p.values.resize(p.rows * p.columns);
    for (std::size_t i = 0; i < p.values.size(); ++i)
        p.values[i] = shown[i].real();
    p.xAxis = axisOf(view, -1);
    p.yAxis = axisOf(view, -2);
    return p;
}

int viewUnit(const Current1D& view, int num) {
    if (view.spec(num) == 1 && view.getppm(num))
        return 3;
    // Axis types outside 0 to 2 map to the nearer end.
    return std::clamp(view.getAxType(num), 0, 2);
}

void integralsPreview(Current1D& view, const std::vector<std::vector<double>>& xs,
                      const std::vector<std::vector<double>>& ys, double ymaxAbs) {
    Current1D::ExtraCurves extra;
    double scale = 0.0;
    // Pairs whose sizes differ or that are empty are skipped, and only the pairs present in both
    // lists are read.
    for (std::size_t k = 0; k < xs.size() && k < ys.size(); ++k) {
        if (ys[k].empty() || xs[k].size() != ys[k].size())
            continue;
        scale = std::max({scale, std::abs(ys[k].front()), std::abs(ys[k].back())});
        extra.x.push_back(xs[k]);
        extra.y.push_back(ys[k]);
    }
    // With ymaxAbs 10 and the largest end value 4, every curve is multiplied by 2.5; a zero or
    // non-finite scale leaves them as given.
    const double f = scale > 0.0 && std::isfinite(scale) ? ymaxAbs / scale : 1.0;
    for (auto& y : extra.y)
        for (double& v : y)
            v *= f;
    extra.colors = {"g"};
    view.showFid(std::nullopt, extra);
}

}  // namespace tarvik
