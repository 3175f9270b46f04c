#include "view/current1D.h"

#include "core/exceptions.h"
#include "view/currentStacked.h"
#include "view/units.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tarvik {

namespace {

// More than 100 traces on the stacked axis: every (traces // 100 + 1)-th is
// shown. False when the slice cannot be taken again.
bool thinStack(Current1D& v, bool stackType) {
    if (!stackType || v.viewSettings.stackStep || v.data1D.ndim() != 2 || v.data1D.shape()[0] <= 100)
        return true;
    v.viewSettings.stackStep = static_cast<long long>(v.data1D.shape()[0] / 100 + 1);
    return v.upd();
}

}  // namespace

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

void ViewSettings::clearOverlays() {
    extraData.clear();
    extraLoc.clear();
    extraColor.clear();
    extraName.clear();
    extraAxes.clear();
    extraScale.clear();
    extraOffset.clear();
    extraShift.clear();
}

// ---------------------------------------------------------------- construction

Current1D::Current1D(ViewHost& host, std::shared_ptr<Spectrum> master) : PlotFrame(host), data(std::move(master)) {
    if (!data || data->ndim() == 0) throw SpectrumException("A view needs data with at least one dimension");
}

std::unique_ptr<Current1D> Current1D::create(ViewKind kind, ViewHost& host, std::shared_ptr<Spectrum> master,
                                             const Current1D* duplicateCurrent) {
    std::unique_ptr<Current1D> v;
    switch (kind) {
    case ViewKind::Scatter: v.reset(new CurrentScatter(host, std::move(master))); break;
    case ViewKind::Stacked: v = makeStacked(host, std::move(master)); break;
    case ViewKind::Line:
    default: v.reset(new Current1D(host, std::move(master))); break;
    }
    v->init(duplicateCurrent);
    return v;
}

std::unique_ptr<Current1D> Current1D::copyCurrent(ViewHost& host, std::shared_ptr<Spectrum> master) const {
    return create(kind(), host, std::move(master), this);
}

std::unique_ptr<Current1D> CurrentScatter::copyCurrent(ViewHost& host, std::shared_ptr<Spectrum> master) const {
    return create(ViewKind::Line, host, std::move(master), this);
}

const ViewTraits& CurrentScatter::traits() const {
    static const ViewTraits t = [] {
        ViewTraits s;
        s.marker = Marker::Circle;
        s.lineStyle = LineStyle::None;
        return s;
    }();
    return t;
}

void Current1D::init(const Current1D* old) {
    const auto n = static_cast<long long>(data->ndim());
    if (!old) {
        axes = fixAxes({n - 1});
        locList.assign(static_cast<std::size_t>(n), 0);
        viewSettings = ViewSettings::fresh(host_.defaults(), traits().ndimPlot);
        if (!upd()) return;
        scene_.title = viewSettings.showTitle ? data->name : "";
        startUp(true, true);
        return;
    }
    axes = fixAxes(old->axes);
    locList = old->locList;
    viewSettings = old->viewSettings;
    viewSettings.clearOverlays();
    fixUnitLists();
    if (!isStackType()) {
        viewSettings.stackBegin.reset();
        viewSettings.stackEnd.reset();
        viewSettings.stackStep.reset();
    }
    xminlim = old->xminlim;
    xmaxlim = old->xmaxlim;
    yminlim = old->yminlim;
    ymaxlim = old->ymaxlim;
    const bool xReset = traits().xResize || old->traits().xResize;
    const bool yReset = traits().yResize || old->traits().yResize;
    if (!upd()) return;
    if (!thinStack(*this, isStackType())) return;
    scene_.title = viewSettings.showTitle ? data->name : "";
    startUp(xReset, yReset);
}

void Current1D::fixUnitLists() {
    const auto want = static_cast<std::size_t>(traits().ndimPlot);
    auto& t = viewSettings.axType;
    auto& p = viewSettings.ppm;
    if (t.size() < want) t.insert(t.begin(), want - t.size(), host_.defaults().units);
    if (p.size() < want) p.insert(p.begin(), want - p.size(), host_.defaults().ppm);
    if (t.size() > want) t.erase(t.begin(), t.end() - static_cast<long>(want));
    if (p.size() > want) p.erase(p.begin(), p.end() - static_cast<long>(want));
}

void Current1D::rename(const std::string& name) {
    data->rename(name);
    scene_.title = viewSettings.showTitle ? name : "";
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
    const auto want = static_cast<std::size_t>(traits().ndimPlot);
    if (list.size() == want) return list;
    if (list.size() > want) return {list.end() - static_cast<long>(want), list.end()};
    std::vector<long long> hidden;
    for (long long a = 0; a < static_cast<long long>(data->ndim()); ++a)
        if (std::find(list.begin(), list.end(), a) == list.end()) hidden.push_back(a);
    const std::size_t missing = std::min(want - list.size(), hidden.size());
    list.insert(list.begin(), hidden.end() - static_cast<long>(missing), hidden.end());
    return list;
}

bool Current1D::upd() {
    phaseScratch_ = {};
    const auto n = static_cast<long long>(data->ndim());
    if (axes.empty() || axes.back() >= n || axes.back() < 0) axes = {n - 1};
    if (locList.size() != static_cast<std::size_t>(n)) locList.assign(static_cast<std::size_t>(n), 0);
    std::vector<long long> ax = axes;
    try {
        data1D = data->getSlice(ax, locList);
    } catch (const std::exception&) {
        // a position beyond the end of a shortened axis
        locList.assign(static_cast<std::size_t>(n), 0);
        ax = axes;
        data1D = data->getSlice(ax, locList);
    }
    axes = ax;
    data1D.noUndo = true;
    data1D.undoList.clear();
    data1D.redoList.clear();
    fixUnitLists();
    const std::size_t last = data1D.ndim() - 1;
    if (data1D.refOf(last) == 0.0 || data1D.freq[last] == 0.0) viewSettings.ppm.back() = false;
    return true;
}

void Current1D::setSlice(std::vector<long long> newAxes, std::vector<long long> newLocList) {
    const auto n = static_cast<long long>(data->ndim());
    if (newAxes.size() != static_cast<std::size_t>(traits().ndimPlot))
        throw SpectrumException("Wrong number of displayed axes");
    for (auto& a : newAxes) {
        if (a < -n || a >= n) throw SpectrumException("Not a valid axis: " + std::to_string(a));
        if (a < 0) a += n;
    }
    for (std::size_t i = 0; i < newAxes.size(); ++i)
        for (std::size_t j = i + 1; j < newAxes.size(); ++j)
            if (newAxes[i] == newAxes[j]) throw SpectrumException("An axis is displayed twice");
    if (newLocList.size() != static_cast<std::size_t>(n))
        throw SpectrumException("One position per dimension is needed");
    const Shape shp = data->shape();
    for (std::size_t a = 0; a < shp.size(); ++a) {
        if (std::find(newAxes.begin(), newAxes.end(), static_cast<long long>(a)) != newAxes.end()) continue;
        const auto len = static_cast<long long>(shp[a]);
        if (newLocList[a] < -len || newLocList[a] >= len)
            throw SpectrumException("Position out of range in dimension " + std::to_string(a + 1));
    }
    const bool axesChanged = newAxes != axes;
    // a new stacked axis starts as on first show: its own trace selection,
    // step and spacing (the old ones belong to the other axis)
    const bool newStack = isStackType() && axes.size() == 2 && axesChanged && newAxes[0] != axes[0];
    if (newStack) {
        viewSettings.stackBegin.reset();
        viewSettings.stackEnd.reset();
        viewSettings.stackStep.reset();
    }
    axes = std::move(newAxes);
    locList = std::move(newLocList);
    if (!upd()) return;
    if (isStackType() && axesChanged) {
        if (!thinStack(*this, isStackType())) return;
        resetSpacing();
    }
    showFid();
    if (axesChanged) plotReset();
}

void Current1D::resetLocList() { locList.assign(data->ndim(), 0); }

Selection Current1D::getSelect() const {
    Selection sel;
    for (std::size_t a = 0; a < data->ndim(); ++a) {
        if (std::find(axes.begin(), axes.end(), static_cast<long long>(a)) != axes.end())
            sel.emplace_back(Slice::all());
        else
            sel.emplace_back(a < locList.size() ? locList[a] : 0LL);
    }
    return sel;
}

// ---------------------------------------------------------------- accessors

namespace {
std::size_t sliceAxis(const Spectrum& s, int dim) {
    const auto n = static_cast<long long>(s.ndim());
    const long long d = dim < 0 ? n + dim : dim;
    if (d < 0 || d >= n) throw SpectrumException("The view shows no dimension " + std::to_string(dim));
    return static_cast<std::size_t>(d);
}
}  // namespace

std::size_t Current1D::len(int dim) const { return data1D.shape()[sliceAxis(data1D, dim)]; }
double Current1D::freq(int dim) const { return data1D.freq[sliceAxis(data1D, dim)]; }
double Current1D::ref(int dim) const { return data1D.refOf(sliceAxis(data1D, dim)); }
double Current1D::sw(int dim) const { return data1D.sw[sliceAxis(data1D, dim)]; }
int Current1D::spec(int dim) const {
    if (data1D.ndim() == 0) return 0;
    return data1D.spec[sliceAxis(data1D, dim)];
}
const std::vector<double>& Current1D::xax(int dim) const { return data1D.xaxArray[sliceAxis(data1D, dim)]; }
bool Current1D::wholeEcho(int dim) const { return data1D.wholeEcho[sliceAxis(data1D, dim)]; }

// ---------------------------------------------------------------- units

std::size_t Current1D::slot(int num) const {
    const auto n = static_cast<long long>(viewSettings.axType.size());
    const auto sliceN = static_cast<long long>(data1D.ndim());
    // a non-negative number counts the slice's axes
    const long long i = num < 0 ? n + num : num - (sliceN - n);
    if (i < 0 || i >= n) throw SpectrumException("The view shows no dimension " + std::to_string(num));
    return static_cast<std::size_t>(i);
}

int Current1D::getAxType(int num) const { return viewSettings.axType[slot(num)]; }

bool Current1D::getppm(int num) const {
    const std::size_t a = sliceAxis(data1D, num);
    if (data1D.ref[a] && *data1D.ref[a] == 0.0) return false;
    if (data1D.freq[a] == 0.0) return false;
    return viewSettings.ppm[slot(num)];
}

double Current1D::getAxMultOf(int num) const {
    const std::size_t a = sliceAxis(data1D, num);
    return getAxMult(data1D.spec[a], getAxType(num), getppm(num), data1D.freq[a], data1D.refOf(a));
}

void Current1D::setAxType(int val, bool update, int num) {
    if (val < 0 || val > 3) throw SpectrumException("Not a valid unit: " + std::to_string(val));
    const std::size_t s = slot(num);
    const double oldMult = getAxMultOf(num);
    if (val == 3) {
        viewSettings.ppm[s] = true;
    } else {
        viewSettings.ppm[s] = false;
        viewSettings.axType[s] = val;
    }
    const double newMult = getAxMultOf(num);
    const double r = newMult / oldMult;
    const auto sliceN = static_cast<int>(data1D.ndim());
    if (std::isfinite(r) && r != 0.0) {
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
    if (update) {
        showFid();
    } else {
        applyLimits();
    }
}

NDArray Current1D::getDataType(const NDArray& values) const {
    switch (viewSettings.plotType) {
    case 1: return values.imag();
    case 2: return values;
    case 3: return values.abs();
    default: return values.real();
    }
}

int Current1D::getOOM() const {
    double m = 0.0;
    for (const cplx& z : data->getHyperData(0).values()) {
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

double finiteOrNaN(double v) { return std::isfinite(v) ? v : std::numeric_limits<double>::quiet_NaN(); }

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

std::vector<double> Current1D::displayX(const std::vector<double>& stored) const {
    const double m = getCurrentAxMult();
    std::vector<double> out(stored.size());
    for (std::size_t i = 0; i < stored.size(); ++i) out[i] = finiteOrNaN(stored[i] * m);
    return out;
}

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
    const bool single = len() == 1;
    const Marker marker = single ? Marker::Circle : traits().marker;
    const LineStyle style = single ? LineStyle::None : traits().lineStyle;
    const double width = viewSettings.linewidth;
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

    if (oldData && oldData->components() > 0) {
        const NDArray& part = oldData->getHyperData(0);
        std::vector<double> y(part.size());
        const NDArray shown = getDataType(part);
        for (std::size_t i = 0; i < y.size(); ++i) y[i] = finiteOrNaN(shown[i].real());
        const Series ys = share(std::move(y));
        addLine(x, ys, Rgba{0, 0, 0, 0.2}, style, marker, data->name + "_old", LineRole::Background, mono);
        line_xdata_extra.push_back(x);
        line_ydata_extra.push_back(ys);
    }
    for (std::size_t k = 0; k < extra.x.size() && k < extra.y.size(); ++k) {
        std::vector<double> xs(extra.x[k].size());
        for (std::size_t i = 0; i < xs.size(); ++i) xs[i] = finiteOrNaN(extra.x[k][i] * m);
        std::vector<double> ys(extra.y[k].size());
        for (std::size_t i = 0; i < ys.size(); ++i) ys[i] = finiteOrNaN(extra.y[k][i]);
        const std::string code = extra.colors.empty() ? std::string("k")
                                 : k < extra.colors.size() ? extra.colors[k] : extra.colors.front();
        const bool monotonic = isMonotonic(xs);
        const Series sx = share(std::move(xs)), sy = share(std::move(ys));
        addLine(sx, sy, parseColor(code).value_or(Rgba{0, 0, 0, 1}), LineStyle::Solid, Marker::None, "",
                LineRole::Extra, monotonic);
        line_xdata_extra.push_back(sx);
        line_ydata_extra.push_back(sy);
    }

    const NDArray& part = data1D.getHyperData(0);
    if (viewSettings.plotType == 2) {
        const Series im = share(displayY(part, true));
        addLine(x, im, *parseColor("#FF7F0E"), style, marker, data->name + "_imag", LineRole::Imag, mono);
        line_xdata.push_back(x);
        line_ydata.push_back(im);
    }
    const Series y = share(displayY(part, false));
    addLine(x, y, mainColor, style, marker, data->name, LineRole::Main, mono);
    line_xdata.push_back(x);
    line_ydata.push_back(y);

    scene_.x.label = getLabel(spec(), axes.back(), getAxType(), getppm());
    scene_.y.label.clear();
    scene_.x.minTicks = viewSettings.minXTicks;
    scene_.y.minTicks = viewSettings.minYTicks;
    scene_.x.grid = viewSettings.grids[0];
    scene_.y.grid = viewSettings.grids[1];
    scene_.title = viewSettings.showTitle ? data->name : "";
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
            const double d = traits().yMargin * (y1 - y0);
            yminlim = y0 - d;
            ymaxlim = y1 + d;
        }
    }
    if (data1D.ndim() > 0 && ref() == 0.0) viewSettings.ppm.back() = false;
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
    if (xReset) {
        xminlim = x0;
        xmaxlim = x1;
    }
    applyLimits();
}

// ---------------------------------------------------------------- processing front

Value Current1D::axisArg() const { return Value(curAxis() - static_cast<long long>(data->ndim())); }

Selection Current1D::selOf(bool select) const { return select ? getSelect() : Selection{}; }

Value Current1D::selArg(bool select) const { return select ? selectionValue(getSelect()) : Value(Slice::all()); }

void Current1D::refresh(Refresh r) {
    if (r == Refresh::None) return;
    if (!upd()) return;
    if (r == Refresh::RSL) resetSpacing();
    showFid();
    if (r != Refresh::R) plotReset();
}

void Current1D::apply(const std::string& name, Tuple args, const std::function<void(Spectrum&)>& op, Refresh r) {
    op(*data);
    host_.addMacro(MacroStep{name, std::move(args)});
    refresh(r);
}

namespace {
Value optValue(std::optional<double> v) { return v ? Value(*v) : Value(None{}); }
Value optValue(std::optional<long long> v) { return v ? Value(*v) : Value(None{}); }
}  // namespace

void Current1D::real() {
    const long long a = curAxis();
    apply("real", {{axisArg()}}, [a](Spectrum& s) { s.real(a); }, Refresh::R);
}
void Current1D::imag() {
    const long long a = curAxis();
    apply("imag", {{axisArg()}}, [a](Spectrum& s) { s.imag(a); }, Refresh::R);
}
void Current1D::abs() {
    const long long a = curAxis();
    apply("abs", {{axisArg()}}, [a](Spectrum& s) { s.abs(a); }, Refresh::R);
}
void Current1D::conj() {
    const long long a = curAxis();
    apply("conj", {{axisArg()}}, [a](Spectrum& s) { s.conj(a); }, Refresh::R);
}

void Current1D::applyPhase(double phase0, double phase1, bool select) {
    const long long a = curAxis();
    const Selection sel = selOf(select);
    apply("phase", {{phase0, phase1, axisArg(), selArg(select)}},
          [&](Spectrum& s) { s.phase(phase0, phase1, a, sel); }, Refresh::R);
}

void Current1D::correctDFilter() {
    const long long a = curAxis();
    apply("correctDFilter", {{axisArg()}}, [a](Spectrum& s) { s.correctDFilter(a); }, Refresh::R);
}
void Current1D::complexFourier() {
    const long long a = curAxis();
    apply("complexFourier", {{axisArg()}}, [a](Spectrum& s) { s.complexFourier(a); }, Refresh::RSL);
}
void Current1D::realFourier() {
    const long long a = curAxis();
    apply("realFourier", {{axisArg()}}, [a](Spectrum& s) { s.realFourier(a); }, Refresh::RSL);
}
void Current1D::fftshift(bool inv) {
    const long long a = curAxis();
    apply("fftshift", {{axisArg(), inv}}, [a, inv](Spectrum& s) { s.fftshift(a, inv); }, Refresh::R);
}

void Current1D::applyApod(std::optional<double> lor, std::optional<double> gauss,
                          std::pair<std::optional<double>, std::optional<double>> cos2, std::optional<double> hamming,
                          double shift, double shifting, std::optional<long long> shiftingAxis, bool select) {
    const long long a = curAxis();
    const Selection sel = selOf(select);
    Tuple args{{optValue(lor), optValue(gauss), Value(List{{optValue(cos2.first), optValue(cos2.second)}}),
                optValue(hamming), shift, shifting, optValue(shiftingAxis), axisArg(), selArg(select)}};
    apply("apodize", std::move(args),
          [&](Spectrum& s) { s.apodize(lor, gauss, cos2, hamming, shift, shifting, shiftingAxis, a, sel); },
          Refresh::R);
}

void Current1D::setFreq(std::optional<double> f, std::optional<double> s) {
    const long long a = curAxis();
    apply("setFreq", {{optValue(f), optValue(s), axisArg()}}, [&](Spectrum& sp) { sp.setFreq(f, s, a); },
          Refresh::R);
}

void Current1D::scaleSw(double scale) {
    const long long a = curAxis();
    apply("scaleSw", {{scale, axisArg()}}, [&](Spectrum& s) { s.scaleSw(scale, a); }, Refresh::R);
}

void Current1D::setRef(std::optional<double> newRef) {
    const long long a = curAxis();
    const double oldRef = ref();
    const double oldMult = getCurrentAxMult();
    apply("setRef", {{optValue(newRef), axisArg()}}, [&](Spectrum& s) { s.setRef(newRef, a); }, Refresh::None);
    if (!upd()) return;
    if (spec() > 0) {
        // keep the same absolute frequencies at the edges of the view
        const double nowRef = newRef.value_or(freq());
        const double newMult = getCurrentAxMult();
        auto shiftLimit = [&](double L) { return (L / oldMult + oldRef - nowRef) * newMult; };
        const double a0 = shiftLimit(xminlim), a1 = shiftLimit(xmaxlim);
        if (std::isfinite(a0) && std::isfinite(a1) && a0 != a1) {
            xminlim = std::min(a0, a1);
            xmaxlim = std::max(a0, a1);
        }
    }
    showFid();
}

void Current1D::regrid(std::pair<double, double> limits, long long numPoints) {
    const long long a = curAxis();
    apply("regrid", {{Value(List{{limits.first, limits.second}}), numPoints, axisArg()}},
          [&](Spectrum& s) { s.regrid(limits, numPoints, a); }, Refresh::RL);
}

void Current1D::resize(long long size, long long pos) {
    const long long a = curAxis();
    apply("resize", {{size, pos, axisArg()}}, [&](Spectrum& s) { s.resize(size, pos, a); }, Refresh::R);
    if (spec() == 0) plotReset(true, false);
}

void Current1D::lpsvd(long long nAnalyse, long long nFreq, long long nPredict, long long Direction) {
    const long long a = curAxis();
    apply("lpsvd", {{nAnalyse, nFreq, nPredict, Direction, axisArg()}},
          [&](Spectrum& s) { s.lpsvd(nAnalyse, nFreq, nPredict, Direction, a); }, Refresh::R);
}

void Current1D::setSpec(int val) {
    const long long a = curAxis();
    apply("setSpec", {{val, axisArg()}}, [&](Spectrum& s) { s.setSpec(val, a); }, Refresh::RL);
}

void Current1D::swapEcho(long long idx) {
    const long long a = curAxis();
    apply("swapEcho", {{idx, axisArg()}}, [&](Spectrum& s) { s.swapEcho(idx, a); }, Refresh::R);
}

void Current1D::setWholeEcho(int value) {
    const long long a = curAxis();
    const bool flag = value != 0;
    apply("setWholeEcho", {{flag, axisArg()}}, [&](Spectrum& s) { s.setWholeEcho(flag, a); }, Refresh::None);
    upd();
}

void Current1D::shift(long long shiftBy, bool select) {
    const long long a = curAxis();
    const Selection sel = selOf(select);
    apply("shift", {{shiftBy, axisArg(), selArg(select)}}, [&](Spectrum& s) { s.shift(shiftBy, a, sel); },
          Refresh::R);
}

void Current1D::states() {
    const long long a = curAxis();
    apply("states", {{axisArg()}}, [a](Spectrum& s) { s.states(a); }, Refresh::R);
}
void Current1D::statesTPPI() {
    const long long a = curAxis();
    apply("statesTPPI", {{axisArg()}}, [a](Spectrum& s) { s.statesTPPI(a); }, Refresh::R);
}
void Current1D::echoAntiEcho() {
    const long long a = curAxis();
    apply("echoAntiEcho", {{axisArg()}}, [a](Spectrum& s) { s.echoAntiEcho(a); }, Refresh::R);
}
void Current1D::hilbert() {
    const long long a = curAxis();
    apply("hilbert", {{axisArg()}}, [a](Spectrum& s) { s.hilbert(a); }, Refresh::R);
}

std::optional<Spectrum> Current1D::region(const std::string& name, const Value& pos1, const Value& pos2,
                                          bool newSpec, void (Spectrum::*op)(const Value&, const Value&, long long)) {
    const long long a = curAxis();
    if (newSpec) {
        Spectrum copy = data->snapshot();
        (copy.*op)(pos1, pos2, a);
        return copy;
    }
    apply(name, {{pos1, pos2, axisArg()}}, [&](Spectrum& s) { (s.*op)(pos1, pos2, a); }, Refresh::None);
    if (upd()) {
        showFid();
        plotReset();
    }
    return std::nullopt;
}

std::optional<Spectrum> Current1D::integrate(const Value& p1, const Value& p2, bool n) {
    return region("integrate", p1, p2, n, &Spectrum::integrate);
}
std::optional<Spectrum> Current1D::sum(const Value& p1, const Value& p2, bool n) {
    return region("sum", p1, p2, n, &Spectrum::sum);
}
std::optional<Spectrum> Current1D::max(const Value& p1, const Value& p2, bool n) {
    return region("max", p1, p2, n, &Spectrum::max);
}
std::optional<Spectrum> Current1D::min(const Value& p1, const Value& p2, bool n) {
    return region("min", p1, p2, n, &Spectrum::min);
}
std::optional<Spectrum> Current1D::argmax(const Value& p1, const Value& p2, bool n) {
    return region("argmax", p1, p2, n, &Spectrum::argmax);
}
std::optional<Spectrum> Current1D::argmin(const Value& p1, const Value& p2, bool n) {
    return region("argmin", p1, p2, n, &Spectrum::argmin);
}
std::optional<Spectrum> Current1D::average(const Value& p1, const Value& p2, bool n) {
    return region("average", p1, p2, n, &Spectrum::average);
}

std::optional<Spectrum> Current1D::extract(long long pos1, long long pos2, bool newSpec) {
    const long long a = curAxis();
    if (newSpec) {
        Spectrum copy = data->snapshot();
        copy.extract(pos1, pos2, a);
        return copy;
    }
    apply("extract", {{pos1, pos2, axisArg()}}, [&](Spectrum& s) { s.extract(pos1, pos2, a); }, Refresh::RL);
    return std::nullopt;
}

void Current1D::flipLR() {
    const long long a = curAxis();
    apply("flipLR", {{axisArg()}}, [a](Spectrum& s) { s.flipLR(a); }, Refresh::R);
}

void Current1D::concatenate(long long axis) {
    const long long n = static_cast<long long>(data->ndim());
    apply("concatenate", {{axis - n}}, [axis](Spectrum& s) { s.concatenate(axis); }, Refresh::RL);
}

void Current1D::split(long long sections) {
    const long long a = curAxis();
    apply("split", {{sections, axisArg()}}, [&](Spectrum& s) { s.split(sections, a); }, Refresh::RL);
}

void Current1D::diff() {
    const long long a = curAxis();
    apply("diff", {{axisArg()}}, [a](Spectrum& s) { s.diff(a); }, Refresh::R);
}
void Current1D::cumsum() {
    const long long a = curAxis();
    apply("cumsum", {{axisArg()}}, [a](Spectrum& s) { s.cumsum(a); }, Refresh::R);
}

void Current1D::insert(const Value& values, long long pos) {
    const long long a = curAxis();
    apply("insert", {{values, pos, axisArg()}}, [&](Spectrum& s) { s.insert(values, pos, a); }, Refresh::RL);
}

void Current1D::delete_(const Value& pos) {
    const long long a = curAxis();
    apply("delete", {{pos, axisArg()}}, [&](Spectrum& s) { s.delete_(pos, a); }, Refresh::R);
}

void Current1D::add(const Value& values, bool select) {
    const long long a = curAxis();
    const Selection sel = selOf(select);
    apply("add", {{values, axisArg(), selArg(select)}}, [&](Spectrum& s) { s.add(values, a, sel); }, Refresh::R);
}
void Current1D::subtract(const Value& values, bool select) {
    const long long a = curAxis();
    const Selection sel = selOf(select);
    apply("subtract", {{values, axisArg(), selArg(select)}}, [&](Spectrum& s) { s.subtract(values, a, sel); },
          Refresh::R);
}
void Current1D::multiply(const Value& values, bool select) {
    const long long a = curAxis();
    const Selection sel = selOf(select);
    apply("multiply", {{values, axisArg(), selArg(select)}}, [&](Spectrum& s) { s.multiply(values, a, sel); },
          Refresh::R);
}
void Current1D::divide(const Value& values, bool select) {
    const long long a = curAxis();
    const Selection sel = selOf(select);
    apply("divide", {{values, axisArg(), selArg(select)}}, [&](Spectrum& s) { s.divide(values, a, sel); },
          Refresh::R);
}

void Current1D::normalize(double value, double scale, int type, bool select) {
    const long long a = curAxis();
    const Selection sel = selOf(select);
    apply("normalize", {{value, scale, type, axisArg(), selArg(select)}},
          [&](Spectrum& s) { s.normalize(value, scale, type, a, sel); }, Refresh::R);
}

void Current1D::subtractAvg(long long pos1, long long pos2) {
    const long long a = curAxis();
    apply("subtractAvg", {{pos1, pos2, axisArg()}}, [&](Spectrum& s) { s.subtractAvg(pos1, pos2, a); }, Refresh::R);
}

void Current1D::fiddle(long long pos1, long long pos2, double lb) {
    const long long a = curAxis();
    const auto L = static_cast<long long>(len());
    if (pos1 < 0 || pos2 < 0 || pos1 > L || pos2 > L)
        throw SpectrumException("Reference deconvolution: positions out of range");
    const long long lo = std::min(pos1, pos2), hi = std::max(pos1, pos2);
    // real part of the first trace of the slice between the two positions
    const NDArray& part = data1D.getHyperData(0);
    std::vector<double> refSpec(static_cast<std::size_t>(L), 0.0);
    for (long long i = lo; i < hi; ++i) refSpec[static_cast<std::size_t>(i)] = part[static_cast<std::size_t>(i)].real();
    List refList;
    for (double v : refSpec) refList.items.emplace_back(v);
    apply("fiddle", {{Value(std::move(refList)), lb, axisArg()}}, [&](Spectrum& s) { s.fiddle(refSpec, lb, a); },
          Refresh::R);
}

void Current1D::shearing(double shearVal, long long axis, long long axis2, bool toRef) {
    const long long n = static_cast<long long>(data->ndim());
    apply("shear", {{shearVal, axis - n, axis2 - n, toRef}},
          [&](Spectrum& s) { s.shear(shearVal, axis, axis2, toRef); }, Refresh::R);
}

void Current1D::reorder(std::vector<long long> pos, std::optional<long long> newLength) {
    const long long a = curAxis();
    List posList;
    for (long long p : pos) posList.items.emplace_back(p);
    apply("reorder", {{Value(std::move(posList)), optValue(newLength), axisArg()}},
          [&](Spectrum& s) { s.reorder(pos, newLength, a); }, Refresh::R);
}

void Current1D::ffm(const Value& posList, int typeVal) {
    const long long a = curAxis();
    apply("ffm", {{posList, typeVal, axisArg()}}, [&](Spectrum& s) { s.ffm(posList, typeVal, a); }, Refresh::R);
}

void Current1D::clean(const Value& posList, int typeVal, double gamma, double threshold, long long maxIter) {
    const long long a = curAxis();
    apply("clean", {{posList, typeVal, axisArg(), gamma, threshold, maxIter}},
          [&](Spectrum& s) { s.clean(posList, typeVal, a, gamma, threshold, maxIter); }, Refresh::R);
}

void Current1D::ist(const Value& posList, int typeVal, double threshold, long long maxIter, double tracelimit) {
    const long long a = curAxis();
    apply("ist", {{posList, typeVal, axisArg(), threshold, maxIter, tracelimit}},
          [&](Spectrum& s) { s.ist(posList, typeVal, a, threshold, maxIter, tracelimit); }, Refresh::R);
}

void Current1D::directAutoPhase(int phaseNum) {
    const long long a = curAxis();
    std::vector<long long> positions = locList;
    if (axes.size() > 1) {
        const auto stacked = static_cast<std::size_t>(axes[axes.size() - 2]);
        if (stacked < positions.size()) positions[stacked] = viewSettings.stackBegin.value_or(0);
    }
    List posList;
    for (long long p : positions) posList.items.emplace_back(p);
    apply("autoPhase", {{phaseNum, axisArg(), Value(std::move(posList))}},
          [&](Spectrum& s) { s.autoPhase(phaseNum, a, positions); }, Refresh::R);
}

void Current1D::setXax(std::vector<double> newXax) {
    const long long a = curAxis();
    apply("setXax", {{Value(Value::realArray(newXax)), axisArg()}}, [&](Spectrum& s) { s.setXax(newXax, a); },
          Refresh::RL);
}

void Current1D::setNoUndo(bool val) {
    apply("setNoUndo", {{val}}, [val](Spectrum& s) { s.setNoUndo(val); }, Refresh::None);
}

void Current1D::reload() { apply("reload", {}, [](Spectrum& s) { s.reload(); }, Refresh::RL); }

}  // namespace tarvik
