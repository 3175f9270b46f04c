/*
 * Draws a two-axis slice as one trace per row, with row k raised by k times the spacing. upd
 * checks the stack selection against the data and takes the slice. stackSelect and setSpacing
 * store their value, redraw, and then reset the limits. resetSpacing derives a spacing from the
 * data, and the wheel handlers scale or reset it and tell the host. showFid records one offset per
 * picked line in pickOffsets_, kept in the same order as line_xdata. pickAt then subtracts that
 * offset, so picks report unshifted values.
 */
#include "view/currentStacked.h"

#include "core/exceptions.h"
#include "view/units.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tarvik {

const ViewTraits& CurrentStacked::traits() const {
    // Built once: a two-dimensional plot, y resizing, no zero scroll, and a stack selection.
    static const ViewTraits t = [] {
        ViewTraits s;
        s.ndimPlot = 2;
        s.yResize = true;
        s.zeroScrollAllowed = false;
        s.stackSelection = true;
        return s;
    }();
    return t;
}

bool CurrentStacked::upd() {
    phaseScratch_ = {};
    const auto n = static_cast<long long>(master().ndim());
    // One-dimensional data cannot be stacked, so the host is asked to recover and no slice is
    // taken.
    if (n < 2) {
        host_.rescue();
        return false;
    }
    auto& vs = viewSettings;
    auto clearStack = [&vs] {
        vs.stackBegin.reset();
        vs.stackEnd.reset();
        vs.stackStep.reset();
    };
    // the stacked axis as the slice will have it (axes that no longer fit are replaced)
    const auto& ax = axes();
    bool valid = ax.size() == 2 && ax[0] != ax[1];
    for (long long a : ax) valid = valid && a >= 0 && a < n;
    // The stacked axis is the first displayed one when both are distinct and in range; otherwise
    // it is the one fixAxes gives for the last axis.
    const long long stackedAxis = valid ? ax[0] : fixAxes({n - 1})[0];
    const auto traces = static_cast<long long>(master().shape()[static_cast<std::size_t>(stackedAxis)]);
    // a selection left over from larger data shows nothing: drop it
    if ((vs.stackStep && *vs.stackStep < 1) || (vs.stackBegin && (*vs.stackBegin >= traces || *vs.stackBegin < -traces)))
        clearStack();
    auto take = [&] { return ws_->takeSlice(2, Slice{vs.stackBegin, vs.stackEnd, vs.stackStep.value_or(1)}); };
    if (!take()) return false;
    // An empty slice, for example when end is not after begin, drops the whole selection and takes
    // every trace.
    if (slice().shape()[0] == 0) {
        clearStack();
        take();
    }
    fixUnitLists();
    for (std::size_t a = 0; a < 2; ++a)
        if (slice().refOf(a) == 0.0 || slice().freq[a] == 0.0) vs.ppm[a] = false;
    return true;
}

void CurrentStacked::stackSelect(std::optional<long long> begin, std::optional<long long> end,
                                 std::optional<long long> step) {
    // The step is refused before anything is stored. If upd then fails, the new selection stays
    // stored but nothing is redrawn.
    if (step && *step < 1) throw SpectrumException("The step of the stack must be at least 1");
    viewSettings.stackBegin = begin;
    viewSettings.stackEnd = end;
    viewSettings.stackStep = step;
    if (!upd()) return;
    showFid();
    plotReset(traits().xResize, traits().yResize);
}

void CurrentStacked::setSpacing(double spacing) {
    // Only non-finite values are refused; zero and negative spacings are kept.
    if (!std::isfinite(spacing)) throw SpectrumException("Not a valid spacing");
    viewSettings.spacing = spacing;
    showFid();
    plotReset(traits().xResize, traits().yResize);
}

void CurrentStacked::resetSpacing() {
    const NDArray& part = slice().getHyperData(0);
    const std::size_t rows = part.shape()[0], cols = part.shape()[1];
    if (rows < 2) {
        viewSettings.spacing = 0.0;
        return;
    }
    // Maps a value to what the plot type shows: 1 imaginary, 2 both parts, 3 magnitude, otherwise
    // real. Apart from type 2 the imaginary part is 0, and that 0 enters the range below.
    auto shown = [this](cplx z) {
        switch (viewSettings.plotType) {
        case 1: return cplx(z.imag(), 0.0);
        case 2: return z;
        case 3: return cplx(std::abs(z), 0.0);
        default: return cplx(z.real(), 0.0);
        }
    };
    double dmin = std::numeric_limits<double>::infinity();
    double lo = dmin, hi = -dmin;
    const cplx* p = part.data();
    for (std::size_t r = 0; r < rows; ++r)
        for (std::size_t c = 0; c < cols; ++c) {
            const cplx v = shown(p[r * cols + c]);
            for (double x : {v.real(), v.imag()}) {
                if (!std::isfinite(x)) continue;
                lo = std::min(lo, x);
                hi = std::max(hi, x);
            }
            // The minimum is signed, so the largest downward step between neighbouring rows wins.
            // If every step rises, the smallest rise wins.
            if (r + 1 < rows) {
                const cplx d = shown(p[(r + 1) * cols + c] - p[r * cols + c]);
                for (double x : {d.real(), d.imag()})
                    if (std::isfinite(x)) dmin = std::min(dmin, x);
            }
        }
    const double A = hi >= lo ? hi - lo : 0.0;
    // Example of real rows [0,1] and [3,2]: the range is 0 to 3, so A = 3, and the steps are 3 and
    // 1, so dmin = 1. The spacing is 1 + 0.3 = 1.3.
    viewSettings.spacing = (std::isfinite(dmin) ? std::abs(dmin) : 0.0) + 0.1 * A;
}

void CurrentStacked::altScroll(const MouseEvent& event) {
    // One notch multiplies the spacing by 1.1 and the other way divides it: 2 with step -1 gives
    // about 1.818. A non-finite result leaves everything unchanged.
    const double s = viewSettings.spacing * std::pow(1.1, event.step);
    if (!std::isfinite(s)) return;
    viewSettings.spacing = s;
    host_.spacingChanged(s);
    showFid();
}

void CurrentStacked::altReset() {
    resetSpacing();
    host_.spacingChanged(viewSettings.spacing);
    showFid();
}

void CurrentStacked::showFid(const std::optional<HComplexData>& oldData, const ExtraCurves& extra) {
    clearDrawing();
    const double m = getCurrentAxMult();
    // One x series, in display units, is shared by every row's line.
    auto x = std::make_shared<std::vector<double>>(xax());
    for (double& v : *x) v = std::isfinite(v * m) ? v * m : std::numeric_limits<double>::quiet_NaN();
    const Series xs = x;
    const bool single = len() == 1;
    const double sp = viewSettings.spacing;
    const int t = viewSettings.plotType;
    const Rgba mainColor = parseColor(viewSettings.color).value_or(cycleColor(0));
    auto line = [&](const cplx* z, std::size_t count, std::size_t k, bool imagPart, Rgba c, LineRole role) {
        auto y = std::make_shared<std::vector<double>>(count);
        for (std::size_t i = 0; i < count; ++i) {
            // Type 3 takes the magnitude. Type 1, or an explicit imaginary line, takes the
            // imaginary part; anything else takes the real part.
            double v = t == 3 ? std::abs(z[i]) : (t == 1 || imagPart) ? z[i].imag() : z[i].real();
            v += static_cast<double>(k) * sp;
            (*y)[i] = std::isfinite(v) ? v : std::numeric_limits<double>::quiet_NaN();
        }
        SceneLine l;
        l.x = xs;
        l.y = y;
        l.color = c;
        l.width = viewSettings.linewidth;
        l.style = single ? LineStyle::None : LineStyle::Solid;
        l.marker = single ? Marker::Circle : Marker::None;
        l.role = role;
        scene_.lines.push_back(l);
        return Series(y);
    };
    if (oldData && oldData->components() > 0) {
        const NDArray& o = oldData->getHyperData(0);
        const std::size_t cols = o.ndim() ? o.shape().back() : 0;
        // The previous data is split into rows by its last dimension and drawn faint grey with the
        // same row offsets.
        for (std::size_t k = 0; cols && k < o.size() / cols; ++k) {
            const Series y = line(o.data() + k * cols, cols, k, false, Rgba{0, 0, 0, 0.2}, LineRole::Background);
            line_xdata_extra.push_back(xs);
            line_ydata_extra.push_back(y);
        }
    }
    for (std::size_t k = 0; k < extra.y.size() && !extra.x.empty(); ++k) {
        // Only the first extra x array and the first colour are used, and every extra row shares
        // them. These x values are scaled but not filtered for non-finite values.
        auto ex = std::make_shared<std::vector<double>>(extra.x.front());
        for (double& v : *ex) v *= m;
        std::vector<cplx> z(extra.y[k].begin(), extra.y[k].end());
        const Rgba c = parseColor(extra.colors.empty() ? "k" : extra.colors.front()).value_or(Rgba{});
        const Series y = line(z.data(), z.size(), k, false, c, LineRole::Extra);
        // The line is built with the slice's x and then given the extra's own x.
        scene_.lines.back().x = ex;
        line_xdata_extra.push_back(ex);
        line_ydata_extra.push_back(y);
    }
    const NDArray& part = slice().getHyperData(0);
    const std::size_t rows = part.shape()[0], cols = part.shape()[1];
    pickOffsets_.clear();
    for (std::size_t k = 0; k < rows; ++k) {
        const cplx* z = part.data() + k * cols;
        // For type 2 each row adds its red imaginary line before its real line, each with its own
        // offset entry, so pickOffsets_ stays aligned with line_xdata.
        if (t == 2) {
            line_xdata.push_back(xs);
            line_ydata.push_back(line(z, cols, k, true, Rgba{1, 0, 0, 1}, LineRole::Imag));
            pickOffsets_.push_back(static_cast<double>(k) * sp);
        }
        line_xdata.push_back(xs);
        line_ydata.push_back(line(z, cols, k, false, mainColor, LineRole::Main));
        pickOffsets_.push_back(static_cast<double>(k) * sp);
    }
    for (SceneLine& l : scene_.lines)
        if (l.role == LineRole::Main) {
            l.label = master().name;
            break;
        }
    scene_.x.label = getLabel(spec(), axes().back(), getAxType(), getppm());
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

std::vector<double> CurrentStacked::pickAt(double x, double y) const {
    std::vector<double> found;
    double best = std::numeric_limits<double>::infinity();
    for (std::size_t l = 0; l < line_xdata.size() && l < line_ydata.size() && l < pickOffsets_.size(); ++l) {
        const auto& xs = *line_xdata[l];
        const auto& ys = *line_ydata[l];
        for (std::size_t i = 0; i < xs.size() && i < ys.size(); ++i) {
            const double d = std::abs(xs[i] - x);
            // Strict less-than keeps the earliest line and point on ties. Only x distance counts,
            // and with no lines the result is empty.
            if (d < best) {
                best = d;
                found = {static_cast<double>(i), xs[i], ys[i] - pickOffsets_[l]};
            }
        }
    }
    (void)y;
    return found;
}

}  // namespace tarvik
