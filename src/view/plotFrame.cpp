/*
 * Base view logic: display limits kept as public fields, and mouse handling that turns presses,
 * motions, releases and wheel steps into new limits, overlay guides or picks through the scene
 * axes' pixel transform. buttonPress records a drag's start, pan acts on each motion while a
 * button is held, and buttonRelease commits a zoom box or delivers a pick. Every change of limits
 * ends in applyLimits, which copies them into the scene and asks the host to redraw. Views adjust
 * this through traits() and the virtual hooks.
 */
#include "view/plotFrame.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <tuple>

namespace tarvik {
namespace {

// New limits of a zoom about the middle; on a logarithmic axis the middle and
// width are taken on the logarithms. Empty when the result is unusable.
std::optional<std::pair<double, double>> zoomAbout(double lo, double hi, double factor, bool log) {
    // On a log axis, limits 1 and 100 become 0 and about 4.6, so the zoom keeps 10, their
    // geometric middle, in place. Linear limits 0 and 10 with factor 0.9 become 0.5 and 9.5.
    if (log) {
        if (!(lo > 0.0) || !(hi > 0.0)) return std::nullopt;
        lo = std::log(lo);
        hi = std::log(hi);
    }
    const double mid = 0.5 * (lo + hi);
    const double half = 0.5 * (hi - lo) * factor;
    double a = mid - half, b = mid + half;
    if (log) {
        a = std::exp(a);
        b = std::exp(b);
    }
    if (!std::isfinite(a) || !std::isfinite(b) || !(a < b)) return std::nullopt;
    if (log && !(a > 0.0)) return std::nullopt;
    return std::pair{a, b};
}

// Shift of both limits so that `from` moves to `to`.
std::optional<std::pair<double, double>> shifted(double lo, double hi, double from, double to, bool log) {
    double a, b;
    if (log) {
        if (!(from > 0.0) || !(to > 0.0) || !(lo > 0.0) || !(hi > 0.0)) return std::nullopt;
        // On a log axis, the pointer's ratio to its start divides both limits, just as the
        // difference is subtracted on a linear one. For example, a linear move from 2 to 5 lowers
        // both limits by 3.
        const double d = std::log(to) - std::log(from);
        a = std::exp(std::log(lo) - d);
        b = std::exp(std::log(hi) - d);
    } else {
        a = lo - (to - from);
        b = hi - (to - from);
    }
    if (!std::isfinite(a) || !std::isfinite(b) || !(a < b)) return std::nullopt;
    if (log && !(a > 0.0)) return std::nullopt;
    return std::pair{a, b};
}

double axisValue(double frac, double lo, double hi, bool reversed, bool log) {
    // Maps a fraction of the axis length, 0 at the low pixel end, to a value, interpolating on
    // logarithms for a log axis. axisFraction below is its inverse.
    if (reversed) frac = 1.0 - frac;
    if (log) return std::exp(std::log(lo) + frac * (std::log(hi) - std::log(lo)));
    return lo + frac * (hi - lo);
}

double axisFraction(double v, double lo, double hi, bool reversed, bool log) {
    double f = log ? (std::log(v) - std::log(lo)) / (std::log(hi) - std::log(lo)) : (v - lo) / (hi - lo);
    return reversed ? 1.0 - f : f;
}

}  // namespace

PlotFrame::PlotFrame(ViewHost& host) : host_(host) { applyLimits(); }

const ViewTraits& PlotFrame::traits() const {
    static const ViewTraits base;
    return base;
}

void PlotFrame::applyLimits() {
    auto setAxis = [](SceneAxis& ax, double a, double b, bool reversed, bool log) {
        // Limits may arrive in either order. Equal limits get a relative pad, so 5 and 5 become 5
        // ± 5e-9, and 0 and 0 become ±1e-9.
        if (a > b) std::swap(a, b);
        if (!(a < b)) {
            const double pad = std::max(std::abs(a), 1.0) * 1e-9;
            a -= pad;
            b += pad;
        }
        ax.lo = a;
        ax.hi = b;
        ax.reversed = reversed;
        ax.log = log;
    };
    setAxis(scene_.x, xminlim, xmaxlim, spec(-1) > 0 && traits().invertX, logx);
    // The y axis runs high to low only when the traits invert y, more than one axis is shown and
    // the other axis is a spectrum.
    setAxis(scene_.y, yminlim, ymaxlim, traits().invertY && displayedAxes() > 1 && spec(-2) > 0, logy);
    host_.redraw();
}

std::optional<std::pair<double, double>> PlotFrame::pixelToData(double px, double py) const {
    if (!(rect_.width > 0.0) || !(rect_.height > 0.0)) return std::nullopt;
    const SceneAxis& X = scene_.x;
    const SceneAxis& Y = scene_.y;
    const double fx = (px - rect_.left) / rect_.width;
    // Pixel y grows downwards, so the fraction is measured up from the bottom: with top 0 and
    // height 100, py 25 gives 0.75.
    const double fy = (rect_.top + rect_.height - py) / rect_.height;
    const double x = axisValue(fx, X.lo, X.hi, X.reversed, X.log);
    const double y = axisValue(fy, Y.lo, Y.hi, Y.reversed, Y.log);
    if (!std::isfinite(x) || !std::isfinite(y)) return std::nullopt;
    return std::pair{x, y};
}

std::pair<double, double> PlotFrame::dataToPixel(double x, double y) const {
    const SceneAxis& X = scene_.x;
    const SceneAxis& Y = scene_.y;
    return {rect_.left + axisFraction(x, X.lo, X.hi, X.reversed, X.log) * rect_.width,
            rect_.top + rect_.height - axisFraction(y, Y.lo, Y.hi, Y.reversed, Y.log) * rect_.height};
}

MouseEvent PlotFrame::eventAt(double px, double py, MouseButton button) const {
    MouseEvent e;
    e.button = button;
    e.px = px;
    e.py = py;
    const bool inside = px >= rect_.left && px <= rect_.left + rect_.width && py >= rect_.top &&
                        py <= rect_.top + rect_.height;
    if (inside) {
        if (auto d = pixelToData(px, py)) {
            e.xdata = d->first;
            e.ydata = d->second;
        }
    }
    return e;
}

void PlotFrame::setLog(bool logX, bool logY) {
    logx = logX;
    logy = logY;
    // a logarithmic axis cannot show limits at or below zero: take them from the data
    const bool badX = logx && !(xminlim > 0.0 && xmaxlim > 0.0);
    const bool badY = logy && !(yminlim > 0.0 && ymaxlim > 0.0);
    if (badX || badY) {
        plotReset(badX, badY);
        return;
    }
    applyLimits();
}

void PlotFrame::clearGuides() {
    if (!scene_.guides.empty() || !scene_.segments.empty()) overlayChanged();
    scene_.guides.clear();
    scene_.segments.clear();
}

void PlotFrame::peakPickReset() {
    clearGuides();
    host_.redraw();
    peakPick = 0;
    peakPickFunc = nullptr;
}

std::optional<std::pair<double, double>> PlotFrame::dragPosition(const MouseEvent& e) const {
    // On log axes the event's own data position is used, so the drag stops outside the axes. On
    // linear axes the pixel transform keeps working beyond them.
    if (logx || logy) {
        if (!e.xdata || !e.ydata) return std::nullopt;
        return std::pair{*e.xdata, *e.ydata};
    }
    return pixelToData(e.px, e.py);
}

void PlotFrame::scroll(const MouseEvent& event) {
    MouseEvent e = event;
    e.step = event.step * host_.defaults().zoomStep;
    if (!std::isfinite(e.step)) return;
    if (e.modifiers.shiftAlone()) {
        altScroll(e);
        return;
    }
    // Two notches without control give 0.9^2 = 0.81 of the span, and negative steps widen it.
    // Control alone uses 0.6 for faster zooming.
    const double factor = std::pow(e.modifiers.controlAlone() ? 0.6 : 0.9, e.step);
    if (rightMouse) {
        if (auto r = zoomAbout(xminlim, xmaxlim, factor, logx)) std::tie(xminlim, xmaxlim) = *r;
    } else if (!traits().zeroScrollAllowed || !host_.defaults().zeroScroll) {
        if (auto r = zoomAbout(yminlim, ymaxlim, factor, logy)) std::tie(yminlim, ymaxlim) = *r;
    } else {
        // Scaling both limits by the factor keeps zero in place: -1 and 10 at factor 0.9 become
        // -0.9 and 9.
        const double a = yminlim * factor, b = ymaxlim * factor;
        if (std::isfinite(a) && std::isfinite(b) && a < b) {
            yminlim = a;
            ymaxlim = b;
        }
    }
    applyLimits();
}

void PlotFrame::buttonPress(const MouseEvent& e) {
    if (e.button == MouseButton::Left && !peakPick) {
        leftMouse = true;
        zoomX1 = e.xdata;
        zoomY1 = e.ydata;
    } else if (e.button == MouseButton::Right) {
        if (e.dblclick) {
            if (e.modifiers.shiftAlone())
                altReset();
            else
                plotReset();
        } else {
            rightMouse = true;
            panX = e.xdata;
            panY = e.ydata;
        }
    }
}

void PlotFrame::pan(const MouseEvent& e) {
    // Motion is handled in this order of priority: a right-button pan, then picking, then the
    // left-button zoom box.
    if (rightMouse && panX && panY) {
        const auto pos = dragPosition(e);
        if (!pos) return;
        // Each motion moves the limits so that the data point grabbed at the press lies under the
        // pointer again. An axis whose shift fails keeps its limits.
        const auto x = shifted(xminlim, xmaxlim, *panX, pos->first, logx);
        const auto y = shifted(yminlim, ymaxlim, *panY, pos->second, logy);
        if (x) std::tie(xminlim, xmaxlim) = *x;
        if (y) std::tie(yminlim, ymaxlim) = *y;
        applyLimits();
    } else if (peakPick) {
        clearGuides();
        if (e.xdata && e.ydata) {
            scene_.guides.push_back({true, *e.xdata});
            if (peakPick == 2 || peakPick == 3) scene_.guides.push_back({false, *e.ydata});
            overlayChanged();
            if (peakPick == 3) pickMotion(*e.xdata, *e.ydata);
        }
        host_.redraw();
    } else if (leftMouse && zoomX1 && zoomY1) {
        const auto pos = dragPosition(e);
        if (!pos) return;
        zoomX2 = pos->first;
        zoomY2 = pos->second;
        const double x1 = *zoomX1, y1 = *zoomY1, x2 = *zoomX2, y2 = *zoomY2;
        // These are the box's edges in data coordinates: the horizontal ones at y2 and y1, then
        // the vertical ones at x1 and x2.
        scene_.segments = {{x1, y2, x2, y2}, {x1, y1, x2, y1}, {x1, y1, x1, y2}, {x2, y1, x2, y2}};
        overlayChanged();
        host_.redraw();
    }
}

void PlotFrame::buttonRelease(const MouseEvent& e) {
    if (e.button == MouseButton::Left && peakPick) {
        // A vertical guide exists only after a motion inside the axes. Without one the release is
        // ignored and picking stays armed.
        const bool moved = std::any_of(scene_.guides.begin(), scene_.guides.end(), [](const SceneGuide& g) { return g.vertical; });
        if (!moved) return;
        clearGuides();
        std::optional<double> x = e.xdata, y = e.ydata;
        if (!x || !y) {
            if (auto d = pixelToData(e.px, e.py)) {
                x = d->first;
                y = d->second;
            }
        }
        // Picking is turned off before the callback so the callback can arm it again. The callback
        // runs from a copy, so it may replace peakPickFunc, and is cleared only if picking was not
        // re-armed.
        peakPick = 0;
        std::vector<double> found;
        if (x && y) found = pickAt(*x, *y);
        PickCallback cb = peakPickFunc;
        if (cb && !found.empty()) cb(found);
        if (!peakPick) peakPickFunc = nullptr;
        host_.redraw();
        return;
    }
    if (e.button == MouseButton::Left) {
        leftMouse = false;
        clearGuides();
        // All four corners exist only if the drag moved at least once with data positions, so a
        // plain click changes no limits.
        if (zoomX1 && zoomY1 && zoomX2 && zoomY2) {
            // a box of no width in one direction keeps that axis's range
            if (*zoomX1 != *zoomX2) {
                xminlim = std::min(*zoomX1, *zoomX2);
                xmaxlim = std::max(*zoomX1, *zoomX2);
            }
            if (*zoomY1 != *zoomY2) {
                yminlim = std::min(*zoomY1, *zoomY2);
                ymaxlim = std::max(*zoomY1, *zoomY2);
            }
            applyLimits();
        }
        zoomX1.reset();
        zoomY1.reset();
        zoomX2.reset();
        zoomY2.reset();
    } else if (e.button == MouseButton::Right) {
        rightMouse = false;
        panX.reset();
        panY.reset();
    }
    host_.redraw();
}

std::vector<double> PlotFrame::pickAt(double x, double) const {
    std::vector<double> found;
    double best = std::numeric_limits<double>::infinity();
    // Every line pair is searched and only x counts; a tie keeps the first point found. With xs
    // {0, 1, 2}, ys {5, 6, 7} and x 1.4 the result is {1, 1, 6}.
    for (std::size_t l = 0; l < line_xdata.size() && l < line_ydata.size(); ++l) {
        const auto& xs = *line_xdata[l];
        const auto& ys = *line_ydata[l];
        for (std::size_t i = 0; i < xs.size() && i < ys.size(); ++i) {
            const double d = std::abs(xs[i] - x);
            if (d < best) {
                best = d;
                found = {static_cast<double>(i), xs[i], ys[i]};
            }
        }
    }
    return found;
}

void PlotFrame::pickMotion(double x, double y) {
    if (line_xdata.empty() || !peakPickFunc) return;
    const auto& xs = *line_xdata.front();
    const auto& ys = *line_ydata.back();
    // best stays at xs.size() when the series is empty, and then nothing is delivered. Otherwise
    // the callback gets (index, x, value at that index, 0, pointer y).
    std::size_t best = xs.size();
    double dist = std::numeric_limits<double>::infinity();
    for (std::size_t i = 0; i < xs.size(); ++i) {
        const double d = std::abs(xs[i] - x);
        if (d < dist) {
            dist = d;
            best = i;
        }
    }
    if (best == xs.size()) return;
    PickCallback cb = peakPickFunc;
    cb({static_cast<double>(best), xs[best], ys[best], 0.0, y});
}

}  // namespace tarvik
