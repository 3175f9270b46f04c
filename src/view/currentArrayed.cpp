/*
 * Draws the traces of a two-axis slice one after another along x. Trace k keeps the points
 * shownPoints() picks and is shifted by k × spacing. Faint old data and extra curves are drawn at
 * the same offsets. resetSpacing derives the spacing from the shown width, and takeRangeFrom lets
 * a duplicated view keep its source's range through the next resetSpacing() only. showFid records
 * which data index each drawn point shows, and pickAt reads that record.
 */
#include "view/currentArrayed.h"

#include "core/exceptions.h"
#include "view/units.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace tarvik {

namespace {
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Infinities become NaN, so every coordinate handed to the scene is either finite or NaN.
double finiteOrNaN(double v) { return std::isfinite(v) ? v : kNaN; }
}  // namespace

// Built once, on the first call, and shared by all array views.
const ViewTraits& CurrentArrayed::traits() const {
    static const ViewTraits t = [] {
        ViewTraits s;
        s.ndimPlot = 2;
        s.xResize = true;
        s.invertX = false;
        s.zeroScrollAllowed = true;
        s.stackSelection = true;
        return s;
    }();
    return t;
}

// From another array view, the z range is copied as is. From any other view, its x limits are
// divided by that view's multiplier and sorted: limits -5..10 with multiplier -1 give 5 and -10,
// stored as -10..5. A null view, or a zero multiplier that gives non-finite limits, leaves both
// the range and keepRange_ unchanged.
void CurrentArrayed::takeRangeFrom(const Current1D* like) {
    if (!like) return;
    if (const auto* a = dynamic_cast<const CurrentArrayed*>(like)) {
        zminlim = a->zminlim;
        zmaxlim = a->zmaxlim;
    } else {
        const double m = like->getCurrentAxMult();
        double lo = like->xminlim / m, hi = like->xmaxlim / m;
        if (!std::isfinite(lo) || !std::isfinite(hi)) return;
        if (lo > hi) std::swap(lo, hi);
        zminlim = lo;
        zmaxlim = hi;
    }
    keepRange_ = true;
}

// The bounds are strict: for x = 0, 1, 2, 3 and range (0, 3), only indices 1 and 2 are kept. The
// stable sort keeps equal x values in index order.
std::vector<std::size_t> CurrentArrayed::shownPoints() const {
    const auto& x = xax();
    std::vector<std::size_t> idx;
    for (std::size_t i = 0; i < x.size(); ++i)
        if (x[i] > zminlim && x[i] < zmaxlim) idx.push_back(i);
    if (idx.empty()) {
        // nothing strictly inside (a short axis, a zoom under one point): all of it
        for (std::size_t i = 0; i < x.size(); ++i) idx.push_back(i);
    }
    // ascending x, whatever order the axis has
    std::stable_sort(idx.begin(), idx.end(), [&x](std::size_t a, std::size_t b) { return x[a] < x[b]; });
    return idx;
}

// keepRange_ holds for one call only: the copied range survives this reset, and the next reset
// restores the full axis.
void CurrentArrayed::resetSpacing() {
    resetSpacing(!keepRange_);
    keepRange_ = false;
}

void CurrentArrayed::resetSpacing(bool resetRange) {
    const auto& x = xax();
    if (resetRange && !x.empty()) {
        const auto [lo, hi] = std::minmax_element(x.begin(), x.end());
        zminlim = *lo;
        zmaxlim = *hi;
    }
    const std::vector<std::size_t> idx = shownPoints();
    // If the shown width is not positive or not finite (for example a single shown point), the
    // first step of the axis is used; if that fails too, 1 is used. Example: shown x from 10 to 20
    // gives spacing 11, and an empty axis gives 1.1.
    double width = idx.empty() ? 0.0 : x[idx.back()] - x[idx.front()];
    if (!(width > 0.0) || !std::isfinite(width)) width = x.size() > 1 ? std::abs(x[1] - x[0]) : 1.0;
    if (!(width > 0.0) || !std::isfinite(width)) width = 1.0;
    viewSettings.spacing = width * 1.1;
}

void CurrentArrayed::setAxType(int val, bool update, int num) {
    const double y0 = yminlim, y1 = ymaxlim;
    // The base class runs with update = false, and the old y limits are restored before anything
    // is drawn, so only x follows the new unit.
    Current1D::setAxType(val, false, num);
    yminlim = y0;
    ymaxlim = y1;
    if (update) showFid();
    else applyLimits();
}

void CurrentArrayed::showFid(const std::optional<HComplexData>& oldData, const ExtraCurves& extra) {
    clearDrawing();
    pickIndex_.clear();
    pickLine_.clear();
    const double m = getCurrentAxMult();
    const auto& xs = xax();
    const std::vector<std::size_t> idx = shownPoints();
    // For a spectrum (spec() == 1), each trace's values are read in mirrored order while the x
    // positions stay ascending.
    const bool reversed = spec() == 1;
    const std::size_t n = idx.size();
    const double sp = viewSettings.spacing;
    const int t = viewSettings.plotType;
    const Rgba mainColor = parseColor(viewSettings.color).value_or(cycleColor(0));
    const bool single = n == 1;
    // the data index drawn at each shown position (mirrored for a spectrum)
    auto drawn = std::make_shared<std::vector<std::size_t>>(n);
    for (std::size_t j = 0; j < n; ++j) (*drawn)[j] = reversed ? idx[n - 1 - j] : idx[j];

    // Point j of trace k sits at (k × spacing + x of the j-th shown point) × multiplier; with
    // spacing 11 and shown x 10..20, trace 2 spans 32..42 before scaling.
    auto traceX = [&](std::size_t k) {
        auto x = std::make_shared<std::vector<double>>(n);
        for (std::size_t j = 0; j < n; ++j) (*x)[j] = finiteOrNaN((static_cast<double>(k) * sp + xs[idx[j]]) * m);
        return Series(x);
    };
    auto line = [&](Series x, const cplx* z, bool imagPart, Rgba c, LineRole role) {
        auto y = std::make_shared<std::vector<double>>(n);
        // plotType 3 draws the absolute value, plotType 1 or an imaginary line draws the imaginary
        // part, and anything else draws the real part. A lone point gets a marker instead of a
        // line.
        for (std::size_t j = 0; j < n; ++j) {
            const cplx v = z[(*drawn)[j]];
            (*y)[j] = finiteOrNaN(t == 3 ? std::abs(v) : (t == 1 || imagPart) ? v.imag() : v.real());
        }
        SceneLine l;
        l.x = std::move(x);
        l.y = y;
        l.color = c;
        l.width = viewSettings.linewidth;
        l.style = single ? LineStyle::None : LineStyle::Solid;
        l.marker = single ? Marker::Circle : Marker::None;
        l.role = role;
        scene_.lines.push_back(l);
        return Series(y);
    };

    // Old data is drawn only when the row length of its first component matches the axis, as one
    // faint background line per row at that row's offset.
    if (oldData && oldData->components() > 0) {
        const NDArray& o = oldData->getHyperData(0);
        const std::size_t cols = o.ndim() ? o.shape().back() : 0;
        if (cols == xs.size())
            for (std::size_t k = 0; k < o.size() / cols; ++k) {
                const Series x = traceX(k);
                line_xdata_extra.push_back(x);
                line_ydata_extra.push_back(line(x, o.data() + k * cols, false, Rgba{0, 0, 0, 0.2}, LineRole::Background));
            }
    }
    // Extra curves of a different length are skipped. Each remaining curve takes the first colour
    // given, or "k" when none is given, and sits at offset k.
    for (std::size_t k = 0; k < extra.y.size(); ++k) {
        if (extra.y[k].size() != xs.size()) continue;
        const std::vector<cplx> z(extra.y[k].begin(), extra.y[k].end());
        const Rgba c = parseColor(extra.colors.empty() ? "k" : extra.colors.front()).value_or(Rgba{});
        const Series x = traceX(k);
        line_xdata_extra.push_back(x);
        line_ydata_extra.push_back(line(x, z.data(), false, c, LineRole::Extra));
    }
    const NDArray& part = slice().getHyperData(0);
    const std::size_t rows = part.shape()[0], cols = part.shape()[1];
    for (std::size_t k = 0; k < rows && cols == xs.size(); ++k) {
        const cplx* z = part.data() + k * cols;
        const Series x = traceX(k);
        if (t == 2) {
            line_xdata.push_back(x);
            line_ydata.push_back(line(x, z, true, Rgba{1, 0, 0, 1}, LineRole::Imag));
            // pickLine_ and pickIndex_ grow together, one entry per pickable line: the line's
            // position in line_xdata and the shared data-index map.
            pickLine_.push_back(line_xdata.size() - 1);
            pickIndex_.push_back(drawn);
        }
        line_xdata.push_back(x);
        line_ydata.push_back(line(x, z, false, mainColor, LineRole::Main));
        pickLine_.push_back(line_xdata.size() - 1);
        pickIndex_.push_back(drawn);
    }
    for (SceneLine& l : scene_.lines)
        if (l.role == LineRole::Main) {
            l.label = master().name;
            break;
        }

    // one tick per trace, named by its value on the stacked axis
    scene_.x.fixedTicks.clear();
    scene_.x.fixedLabels.clear();
    if (n > 0) {
        // Each tick sits at the middle of its trace's shown range. Its label is the stacked-axis
        // value times that axis's multiplier, printed with %#.3g (three significant digits,
        // trailing zeros kept). The number of ticks is limited by both the rows and the stacked
        // axis length.
        const double mid = 0.5 * (xs[idx.front()] + xs[idx.back()]);
        const double my = getAxMultOf(-2);
        const auto& ys = xax(-2);
        for (std::size_t k = 0; k < rows && k < ys.size(); ++k) {
            scene_.x.fixedTicks.push_back((static_cast<double>(k) * sp + mid) * m);
            char buf[64];
            std::snprintf(buf, sizeof buf, "%#.3g", ys[k] * my);
            scene_.x.fixedLabels.emplace_back(buf);
        }
    }
    scene_.x.label.clear();
    scene_.y.label.clear();
    scene_.x.minTicks = viewSettings.minXTicks;
    scene_.y.minTicks = viewSettings.minYTicks;
    scene_.x.grid = viewSettings.grids[0];
    scene_.y.grid = viewSettings.grids[1];
    scene_.title = viewSettings.showTitle ? master().name : "";
    drawRemoveMarks();
    dataChanged();
    applyLimits();
}

// y is ignored: the point nearest in x over all pickable lines wins, the first one on a tie. The
// result is the data index, that point's own x in display units and the drawn y; it is empty when
// nothing is drawn.
std::vector<double> CurrentArrayed::pickAt(double x, double) const {
    std::vector<double> found;
    double best = std::numeric_limits<double>::infinity();
    const double m = getCurrentAxMult();
    const auto& xs = xax();
    for (std::size_t p = 0; p < pickLine_.size(); ++p) {
        const std::size_t l = pickLine_[p];
        const auto& lx = *line_xdata[l];
        const auto& ly = *line_ydata[l];
        const auto& data = *pickIndex_[p];
        for (std::size_t j = 0; j < lx.size() && j < data.size(); ++j) {
            const double d = std::abs(lx[j] - x);
            if (d < best) {
                best = d;
                const std::size_t i = data[j];
                found = {static_cast<double>(i), xs[i] * m, ly[j]};
            }
        }
    }
    return found;
}

}  // namespace tarvik
