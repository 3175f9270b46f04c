/*
 * Implements the one-dimensional trace view on a shared Workspace. It subscribes to workspace
 * changes in the constructor and unsubscribes in the destructor, asks the workspace for the slice
 * to show, and turns that slice into scene lines and axis limits. init either starts fresh or
 * copies an old view's axes, positions, settings and limits. After that, upd takes the slice,
 * thinStack may thin out a large stack, and startUp draws with showFid and fits the limits with
 * plotReset. A unit change rescales the stored limits by the ratio of the axis multipliers. The
 * setters check their input and throw SpectrumException before storing anything.
 */
#include "view/current1D.h"

#include "core/exceptions.h"
#include "view/units.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tarvik {

// Every plotted axis starts with the default unit and the default ppm flag. The colour map name
// goes through colorMapIndex, so an unknown default becomes the first entry of COLORMAPLIST.
ViewSettings ViewSettings::fresh(const ViewDefaults& d, int ndimPlot) {
    ViewSettings s;
    s.showTitle = d.showTitle;
    s.axType.assign(static_cast<std::size_t>(ndimPlot), d.units);
    s.ppm.assign(static_cast<std::size_t>(ndimPlot), d.ppm);
    s.color = d.color;
    s.linewidth = d.linewidth;
    s.minXTicks = d.minXTicks;
    s.minYTicks = d.minYTicks;
    s.grids = d.grids;
    s.colorMap = COLORMAPLIST[static_cast<std::size_t>(colorMapIndex(d.colorMap))];
    s.contourConst = d.contourConst;
    s.contourColors = {d.posColor, d.negColor};
    s.diagonalBool = d.diagonalBool;
    s.diagonalMult = d.diagonalMult;
    return s;
}

// ---------------------------------------------------------------- construction

Current1D::Current1D(ViewHost& host, std::shared_ptr<Workspace> ws) : PlotFrame(host), ws_(std::move(ws)) {
    if (!ws_) throw SpectrumException("A view needs a workspace");
    // The callback captures this, so the subscription must be removed in the destructor before the
    // view is gone.
    subscription_ = ws_->subscribe([this](const WorkspaceChange& c) { changed(c); });
}

Current1D::~Current1D() { ws_->unsubscribe(subscription_); }

const ViewTraits& CurrentScatter::traits() const {
    // Built once, on the first call. The scatter view differs from the default traits only in
    // using circle markers and no connecting line.
    static const ViewTraits t = [] {
        ViewTraits s;
        s.marker = Marker::Circle;
        s.lineStyle = LineStyle::None;
        return s;
    }();
    return t;
}

void Current1D::init(const Current1D* old) {
    const auto n = static_cast<long long>(master().ndim());
    if (!old) {
        // A fresh view shows the last dimension, with every position index at 0.
        ws_->adoptSelection(fixAxes({n - 1}), std::vector<long long>(static_cast<std::size_t>(n), 0));
        viewSettings = ViewSettings::fresh(host_.defaults(), traits().ndimPlot);
        // Stops without drawing when the workspace gives no slice.
        if (!upd()) return;
        scene_.title = viewSettings.showTitle ? master().name : "";
        startUp(true, true);
        return;
    }
    ws_->adoptSelection(fixAxes(old->axes()), old->locList());
    viewSettings = old->viewSettings;
    // Overlays are never carried over from the old view. Stack settings are also dropped when this
    // view has no stack selection.
    viewSettings.overlays.clear();
    fixUnitLists();
    if (!traits().stackSelection) {
        viewSettings.stackBegin.reset();
        viewSettings.stackEnd.reset();
        viewSettings.stackStep.reset();
    }
    xminlim = old->xminlim;
    xmaxlim = old->xmaxlim;
    yminlim = old->yminlim;
    ymaxlim = old->ymaxlim;
    // An axis gets fresh limits if either the new or the old view type resizes it. Otherwise the
    // copied limits stay.
    const bool xReset = traits().xResize || old->traits().xResize;
    const bool yReset = traits().yResize || old->traits().yResize;
    if (!upd()) return;
    if (!thinStack()) return;
    scene_.title = viewSettings.showTitle ? master().name : "";
    startUp(xReset, yReset);
}

bool Current1D::thinStack() {
    // more than 100 traces on the stacked axis: every (traces // 100 + 1)-th is shown
    if (!traits().stackSelection || viewSettings.stackStep || slice().ndim() != 2 || slice().shape()[0] <= 100)
        return true;
    // With 250 traces the step is 250 / 100 + 1 = 3. The step is set only when none exists yet,
    // and the slice is then taken again using it.
    viewSettings.stackStep = static_cast<long long>(slice().shape()[0] / 100 + 1);
    return upd();
}

void Current1D::fixUnitLists() {
    const auto want = static_cast<std::size_t>(traits().ndimPlot);
    auto& t = viewSettings.axType;
    auto& p = viewSettings.ppm;
    // Missing entries are added at the front and surplus ones removed from the front, so the
    // entries for the last axes keep their values. Going from two plotted axes to one keeps the
    // x-axis settings.
    if (t.size() < want) t.insert(t.begin(), want - t.size(), host_.defaults().units);
    if (p.size() < want) p.insert(p.begin(), want - p.size(), host_.defaults().ppm);
    if (t.size() > want) t.erase(t.begin(), t.end() - static_cast<long>(want));
    if (p.size() > want) p.erase(p.begin(), p.end() - static_cast<long>(want));
}

void Current1D::rename(const std::string& name) {
    master().rename(name);
    scene_.title = viewSettings.showTitle ? name : "";
    // Redraws the scene so that the new title shows.
    dataChanged();
    host_.redraw();
}

void Current1D::startUp(bool xReset, bool yReset) {
    resetSpacing();
    showFid();
    plotReset(xReset, yReset);
}

// ---------------------------------------------------------------- slice selection

std::vector<long long> Current1D::fixAxes(std::vector<long long> list) const {
    return ws_->fixAxes(std::move(list), static_cast<std::size_t>(traits().ndimPlot));
}

bool Current1D::upd() {
    // Cached phase data is dropped whenever a new slice is taken.
    phaseScratch_ = {};
    if (!ws_->takeSlice(static_cast<std::size_t>(traits().ndimPlot))) return false;
    fixUnitLists();
    const Spectrum& s = slice();
    const std::size_t last = s.ndim() - 1;
    // ppm is switched off for the last axis when it has a zero reference or zero frequency to
    // divide by.
    if (s.refOf(last) == 0.0 || s.freq[last] == 0.0) viewSettings.ppm.back() = false;
    return true;
}

void Current1D::setSlice(std::vector<long long> newAxes, std::vector<long long> newLocList) {
    if (newAxes.size() != static_cast<std::size_t>(traits().ndimPlot))
        throw SpectrumException("Wrong number of displayed axes");
    // a new stacked axis starts as on first show: its own trace selection,
    // step and spacing (the old ones belong to the other axis)
    const auto n = static_cast<long long>(master().ndim());
    // Negative axis numbers are normalised before being compared with the shown axes. A new stack
    // axis is assumed only when the first shown axis changes.
    std::vector<long long> wanted = newAxes;
    for (auto& a : wanted)
        if (a < 0) a += n;
    const auto& shown = axes();
    newStackAxis_ = traits().stackSelection && shown.size() == 2 && wanted != shown && wanted[0] != shown[0];
    // newStackAxis_ is true only while the workspace call runs. It is cleared both on normal
    // return and on an exception, and the exception is passed on.
    try {
        ws_->setSlice(std::move(newAxes), std::move(newLocList));  // the view redraws when told
    } catch (...) {
        newStackAxis_ = false;
        throw;
    }
    newStackAxis_ = false;
}

void Current1D::resetLocList() { ws_->resetLocList(); }

Selection Current1D::getSelect() const { return ws_->getSelect(); }

// ---------------------------------------------------------------- accessors

namespace {
// A negative dim counts from the end of the slice, so -1 is the last axis. Any dim outside the
// slice throws.
std::size_t sliceAxis(const Spectrum& s, int dim) {
    const auto n = static_cast<long long>(s.ndim());
    const long long d = dim < 0 ? n + dim : dim;
    if (d < 0 || d >= n) throw SpectrumException("The view shows no dimension " + std::to_string(dim));
    return static_cast<std::size_t>(d);
}
}  // namespace

std::size_t Current1D::len(int dim) const { return slice().shape()[sliceAxis(slice(), dim)]; }
double Current1D::freq(int dim) const { return slice().freq[sliceAxis(slice(), dim)]; }
double Current1D::ref(int dim) const { return slice().refOf(sliceAxis(slice(), dim)); }
double Current1D::sw(int dim) const { return slice().sw[sliceAxis(slice(), dim)]; }
// A slice with no dimensions gives 0 instead of throwing.
int Current1D::spec(int dim) const {
    if (slice().ndim() == 0) return 0;
    return slice().spec[sliceAxis(slice(), dim)];
}
const std::vector<double>& Current1D::xax(int dim) const { return slice().xaxArray[sliceAxis(slice(), dim)]; }
bool Current1D::wholeEcho(int dim) const { return slice().wholeEcho[sliceAxis(slice(), dim)]; }

// ---------------------------------------------------------------- units

std::size_t Current1D::slot(int num) const {
    const auto n = static_cast<long long>(viewSettings.axType.size());
    const auto sliceN = static_cast<long long>(slice().ndim());
    // a non-negative number counts the slice's axes
    const long long i = num < 0 ? n + num : num - (sliceN - n);
    if (i < 0 || i >= n) throw SpectrumException("The view shows no dimension " + std::to_string(num));
    return static_cast<std::size_t>(i);
}

int Current1D::getAxType(int num) const { return viewSettings.axType[slot(num)]; }

bool Current1D::getppm(int num) const {
    const std::size_t a = sliceAxis(slice(), num);
    // ppm is off whenever the axis has an explicit zero reference or a zero frequency, whatever
    // the stored flag says.
    if (slice().ref[a] && *slice().ref[a] == 0.0) return false;
    if (slice().freq[a] == 0.0) return false;
    return viewSettings.ppm[slot(num)];
}

double Current1D::getAxMultOf(int num) const {
    const std::size_t a = sliceAxis(slice(), num);
    return getAxMult(slice().spec[a], getAxType(num), getppm(num), slice().freq[a], slice().refOf(a));
}

void Current1D::setAxType(int val, bool update, int num) {
    if (val < 0 || val > 3) throw SpectrumException("Not a valid unit: " + std::to_string(val));
    const std::size_t s = slot(num);
    const double oldMult = getAxMultOf(num);
    // val 3 only sets ppm and leaves the stored unit as it was. Values 0..2 set the unit and clear
    // ppm.
    if (val == 3) {
        viewSettings.ppm[s] = true;
    } else {
        viewSettings.ppm[s] = false;
        viewSettings.axType[s] = val;
    }
    const double newMult = getAxMultOf(num);
    // Limits are scaled by the new multiplier over the old one. For example, limits 1000..2000
    // with a ratio of 0.001 become 1..2. A non-finite or zero ratio leaves the limits alone, and a
    // negative ratio gets them swapped back into order.
    const double r = newMult / oldMult;
    const auto sliceN = static_cast<int>(slice().ndim());
    if (std::isfinite(r) && r != 0.0) {
        // Only the last two slice axes have stored limits: the last axis is x and the one before
        // it is y.
        if (num == -1 || num == sliceN - 1) {
            xminlim *= r;
            xmaxlim *= r;
            if (xminlim > xmaxlim) std::swap(xminlim, xmaxlim);
        } else if (num == -2 || num == sliceN - 2) {
            yminlim *= r;
            ymaxlim *= r;
            if (yminlim > ymaxlim) std::swap(yminlim, ymaxlim);
        }
    }
    // With update, all lines are redrawn in the new units. Otherwise only the rescaled limits are
    // applied.
    if (update) {
        showFid();
    } else {
        applyLimits();
    }
}

NDArray Current1D::getDataType(const NDArray& values) const {
    // Plot type 1 gives the imaginary part, 2 keeps the complex values, 3 gives the magnitude, and
    // any other value gives the real part.
    switch (viewSettings.plotType) {
    case 1: return values.imag();
    case 2: return values;
    case 3: return values.abs();
    default: return values.real();
    }
}

// Gives the order of magnitude of the largest finite absolute value in the first hyper component,
// so 3500 gives 3. Data with no nonzero finite value gives 1.
int Current1D::getOOM() const {
    double m = 0.0;
    for (const cplx& z : master().getHyperData(0).values()) {
        const double a = std::abs(z);
        if (std::isfinite(a)) m = std::max(m, a);
    }
    if (m == 0.0) return 1;
    return static_cast<int>(std::floor(std::log10(m)));
}

// ---------------------------------------------------------------- simple settings

void Current1D::setGrids(std::array<bool, 2> grids) { viewSettings.grids = grids; }

void Current1D::setColorMap(int index) {
    if (index < 0 || index >= static_cast<int>(COLORMAPLIST.size()))
        throw SpectrumException("Not a valid colour map index: " + std::to_string(index));
    viewSettings.colorMap = COLORMAPLIST[static_cast<std::size_t>(index)];
}

void Current1D::setColor(const std::string& color) {
    // The colour text is checked with the same parser the drawing uses, so only codes that parse
    // are stored.
    if (!parseColor(color)) throw SpectrumException("Not a valid colour: " + color);
    viewSettings.color = color;
}

void Current1D::setLw(double lw) {
    if (!std::isfinite(lw) || lw < 0.0) throw SpectrumException("Not a valid line width");
    viewSettings.linewidth = lw;
}

void Current1D::setTickNum(int x, int y) {
    if (x < 1 || y < 1 || x > 1000 || y > 1000) throw SpectrumException("Not a valid number of ticks");
    viewSettings.minXTicks = x;
    viewSettings.minYTicks = y;
}

void Current1D::setContourColors(const std::array<std::string, 2>& colors) {
    for (const auto& c : colors)
        if (!parseColor(c)) throw SpectrumException("Not a valid colour: " + c);
    viewSettings.contourColors = colors;
}

void Current1D::setDiagonal(std::optional<bool> on, std::optional<double> mult) {
    if (mult && !std::isfinite(*mult)) throw SpectrumException("Not a valid diagonal multiplier");
    if (on) viewSettings.diagonalBool = *on;
    if (mult) viewSettings.diagonalMult = *mult;
    showFid();
}

void Current1D::setPlotType(int type) {
    if (type < 0 || type > 3) throw SpectrumException("Not a valid plot type: " + std::to_string(type));
    viewSettings.plotType = type;
    showFid();
}

// ---------------------------------------------------------------- drawing

namespace {

// Infinities become NaN as well, so every non-finite value is stored the same way.
double finiteOrNaN(double v) { return std::isfinite(v) ? v : std::numeric_limits<double>::quiet_NaN(); }

// NaNs and repeated values are skipped. The first change sets the direction, and any later change
// the other way fails the test. For example, [1, 1, 2, NaN, 3] counts as monotonic, but [1, 3, 2]
// does not.
bool isMonotonic(const std::vector<double>& x) {
    int dir = 0;
    double prev = std::numeric_limits<double>::quiet_NaN();
    for (double v : x) {
        if (std::isnan(v)) continue;
        if (!std::isnan(prev) && v != prev) {
            const int d = v > prev ? 1 : -1;
            if (dir == 0) dir = d;
            else if (d != dir) return false;
        }
        prev = v;
    }
    return true;
}

Series share(std::vector<double> v) { return std::make_shared<const std::vector<double>>(std::move(v)); }

}  // namespace

// Scales the stored axis values by the current unit multiplier.
std::vector<double> Current1D::displayX(const std::vector<double>& stored) const {
    const double m = getCurrentAxMult();
    std::vector<double> out(stored.size());
    for (std::size_t i = 0; i < stored.size(); ++i) out[i] = finiteOrNaN(stored[i] * m);
    return out;
}

// For plot type 2, imagPart chooses between the imaginary and the real part.
std::vector<double> Current1D::displayY(const NDArray& values, bool imagPart) const {
    std::vector<double> out(values.size());
    const cplx* z = values.data();
    const int t = viewSettings.plotType;
    for (std::size_t i = 0; i < out.size(); ++i) {
        double v;
        if (t == 3) v = std::abs(z[i]);
        else if (t == 1 || (t == 2 && imagPart)) v = z[i].imag();
        else v = z[i].real();
        out[i] = finiteOrNaN(v);
    }
    return out;
}

void Current1D::clearDrawing() {
    peakPickReset();
    scene_.lines.clear();
    scene_.bands.clear();
    line_xdata.clear();
    line_ydata.clear();
    line_xdata_extra.clear();
    line_ydata_extra.clear();
}

void Current1D::showFid(const std::optional<HComplexData>& oldData, const ExtraCurves& extra) {
    clearDrawing();

    const double m = getCurrentAxMult();
    const Series x = share(displayX(xax()));
    // A single-point trace is drawn as a circle marker with no line, whatever the view's traits
    // say.
    const bool single = len() == 1;
    const Marker marker = single ? Marker::Circle : traits().marker;
    const LineStyle style = single ? LineStyle::None : traits().lineStyle;
    const double width = viewSettings.linewidth;
    // A colour that fails to parse falls back to the first cycle colour.
    const Rgba mainColor = parseColor(viewSettings.color).value_or(cycleColor(0));
    const bool mono = isMonotonic(*x);
    auto addLine = [&](Series xs, Series ys, Rgba c, LineStyle ls, Marker mk, std::string label, LineRole role,
                       bool monotonic) {
        SceneLine l;
        l.x = std::move(xs);
        l.y = std::move(ys);
        l.color = c;
        l.width = width;
        l.style = ls;
        l.marker = mk;
        l.label = std::move(label);
        l.role = role;
        l.monotonicX = monotonic;
        scene_.lines.push_back(std::move(l));
    };

    // The previous data is drawn first as a faint black background line with alpha 0.2, and is
    // counted among the extra series for limits.
    if (oldData && oldData->components() > 0) {
        const NDArray& part = oldData->getHyperData(0);
        std::vector<double> y(part.size());
        const NDArray shown = getDataType(part);
        for (std::size_t i = 0; i < y.size(); ++i) y[i] = finiteOrNaN(shown[i].real());
        const Series ys = share(std::move(y));
        addLine(x, ys, Rgba{0, 0, 0, 0.2}, style, marker, master().name + "_old", LineRole::Background, mono);
        line_xdata_extra.push_back(x);
        line_ydata_extra.push_back(ys);
    }
    for (std::size_t k = 0; k < extra.x.size() && k < extra.y.size(); ++k) {
        std::vector<double> xs(extra.x[k].size());
        // Extra x values are in stored units and get the same multiplier as the main axis. Their y
        // values are used as given.
        for (std::size_t i = 0; i < xs.size(); ++i) xs[i] = finiteOrNaN(extra.x[k][i] * m);
        std::vector<double> ys(extra.y[k].size());
        for (std::size_t i = 0; i < ys.size(); ++i) ys[i] = finiteOrNaN(extra.y[k][i]);
        // Each extra curve takes its own colour code. When there are fewer codes than curves, the
        // first code is used, and black when there are none; a code that fails to parse also gives
        // black.
        const std::string code = extra.colors.empty() ? std::string("k")
                                 : k < extra.colors.size() ? extra.colors[k] : extra.colors.front();
        const bool monotonic = isMonotonic(xs);
        const Series sx = share(std::move(xs)), sy = share(std::move(ys));
        addLine(sx, sy, parseColor(code).value_or(Rgba{0, 0, 0, 1}), LineStyle::Solid, Marker::None, "",
                LineRole::Extra, monotonic);
        line_xdata_extra.push_back(sx);
        line_ydata_extra.push_back(sy);
    }

    const NDArray& part = slice().getHyperData(0);
    // For plot type 2 the imaginary part is added before the main line, in a fixed colour.
    if (viewSettings.plotType == 2) {
        const Series im = share(displayY(part, true));
        addLine(x, im, *parseColor("#FF7F0E"), style, marker, master().name + "_imag", LineRole::Imag, mono);
        line_xdata.push_back(x);
        line_ydata.push_back(im);
    }
    const Series y = share(displayY(part, false));
    addLine(x, y, mainColor, style, marker, master().name, LineRole::Main, mono);
    // line_xdata and line_ydata hold only the main and imaginary series. Background and extra
    // curves go to the *_extra lists, and plotReset reads both pairs.
    line_xdata.push_back(x);
    line_ydata.push_back(y);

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

namespace {

// Smallest and largest usable value of the series; positive only on a log axis.
std::optional<std::pair<double, double>> extent(std::initializer_list<const std::vector<Series>*> lists, bool log) {
    double lo = std::numeric_limits<double>::infinity(), hi = -lo;
    for (const auto* list : lists)
        for (const Series& s : *list)
            for (double v : *s) {
                if (!std::isfinite(v) || (log && !(v > 0.0))) continue;
                lo = std::min(lo, v);
                hi = std::max(hi, v);
            }
    if (lo > hi) return std::nullopt;
    return std::pair{lo, hi};
}

}  // namespace

void Current1D::plotReset(bool xReset, bool yReset) {
    auto ye = extent({&line_ydata, &line_ydata_extra}, logy);
    double y0, y1;
    // With no drawable y value and yReset, the range becomes -1..1, or 0.1..10 on a log axis.
    // yReset is then cleared so the margin step below leaves these limits alone.
    if (!ye) {
        // nothing drawable: a fixed range
        if (yReset) {
            yminlim = logy ? 0.1 : -1.0;
            ymaxlim = logy ? 10.0 : 1.0;
        }
        yReset = false;
        y0 = yminlim;
        y1 = ymaxlim;
    } else {
        std::tie(y0, y1) = *ye;
        // A flat trace is widened so its range is not zero: by ±0.01, or by 1 % on a log axis.
        if (y0 == y1) {
            if (logy) {
                y0 *= 0.99;
                y1 *= 1.01;
            } else {
                y0 -= 0.01;
                y1 += 0.01;
            }
        }
    }
    if (yReset) {
        if (logy) {
            // the margin as a factor keeps the limits positive
            const double f = std::pow(y1 / y0, traits().yMargin);
            yminlim = y0 / f;
            ymaxlim = y1 * f;
        } else {
            // Data -2..8 with a margin of 0.05 gives d = 0.5 and limits -2.5..8.5.
            const double d = traits().yMargin * (y1 - y0);
            yminlim = y0 - d;
            ymaxlim = y1 + d;
        }
    }
    // ppm is dropped for the last axis when its reference is zero.
    if (slice().ndim() > 0 && ref() == 0.0) viewSettings.ppm.back() = false;
    auto xe = extent({&line_xdata, &line_xdata_extra}, logx);
    double x0, x1;
    if (!xe) {
        x0 = logx ? 0.1 : -1.0;
        x1 = logx ? 10.0 : 1.0;
    } else {
        std::tie(x0, x1) = *xe;
        if (x0 == x1) {
            if (logx) {
                x0 *= 0.99;
                x1 *= 1.01;
            } else {
                x0 -= 0.01;
                x1 += 0.01;
            }
        }
    }
    // The x limits get no margin; they span the data exactly.
    if (xReset) {
        xminlim = x0;
        xmaxlim = x1;
    }
    applyLimits();
}

}  // namespace tarvik
