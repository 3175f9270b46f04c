/*
 * Draws a two-axis slice as contour lines, with projections in panes above and to the right.
 * showContours reduces the slice to one real plane and finds the maximum M_ from which every
 * plane's levels are scaled. It converts both axes to display units, then contours old data, extra
 * planes and finally the main plane. The main plane's contours are cached per sign, so a redraw
 * with the same plane, shape and levels skips contourPlane. makePanes, pickAt and plotReset read
 * the z_, x_, y_, rows_, cols_ and projExtra_ that showContours last set.
 */
#include "view/currentContour.h"

#include "core/exceptions.h"
#include "view/units.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace tarvik {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Moves the vector into a shared, read-only Series.
Series share(std::vector<double> v) { return std::make_shared<const std::vector<double>>(std::move(v)); }

// Unlike ==, this comparison also tells -0.0 from 0.0.
bool sameValues(const std::vector<double>& a, const std::vector<double>& b) {
    // bit for bit, so that NaN compares equal to itself
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0);
}

// Display coordinate of a fractional grid index along values v.
double along(const std::vector<double>& v, double idx) {
    // An empty axis gives NaN, and a one-point axis gives its only value whatever the index.
    if (v.empty()) return kNaN;
    if (v.size() == 1) return v[0];
    const double last = static_cast<double>(v.size() - 1);
    // Out-of-range indices are clamped to the ends. i stops at size - 2 so that i + 1 stays valid,
    // and the last index is reached with f = 1. Example: v = 0, 10, 30 with idx = 1.5 gives 20;
    // idx = 2 gives i = 1, f = 1 and 30.
    idx = std::clamp(idx, 0.0, last);
    const auto i = static_cast<std::size_t>(std::min(std::floor(idx), last - 1));
    const double f = idx - static_cast<double>(i);
    return f == 0.0 ? v[i] : v[i] + f * (v[i + 1] - v[i]);
}

// The polylines of each level in display units, separated by NaN.
std::vector<std::pair<Series, Series>> toDisplay(const std::vector<ContourLevel>& levels, const std::vector<double>& xs,
                                                 const std::vector<double>& ys) {
    std::vector<std::pair<Series, Series>> out;
    out.reserve(levels.size());
    for (const ContourLevel& l : levels) {
        std::vector<double> x, y;
        std::size_t n = 0;
        // Reserves room for every point plus one NaN separator per line.
        for (const ContourLine& line : l.lines) n += line.x.size() + 1;
        x.reserve(n);
        y.reserve(n);
        for (const ContourLine& line : l.lines) {
            // The NaN separator goes between lines only, never before the first one.
            if (!x.empty()) {
                x.push_back(kNaN);
                y.push_back(kNaN);
            }
            for (std::size_t i = 0; i < line.x.size(); ++i) {
                x.push_back(along(xs, line.x[i]));
                y.push_back(along(ys, line.y[i]));
            }
        }
        out.emplace_back(share(std::move(x)), share(std::move(y)));
    }
    return out;
}

// Value range of a projection pane: below the projection 15 % of its span,
// above it 5 %; a flat projection gets ±0.01.
SceneAxis projAxis(const std::vector<std::vector<double>>& values) {
    double lo = std::numeric_limits<double>::infinity(), hi = -lo;
    for (const auto& v : values)
        for (double d : v)
            if (std::isfinite(d)) {
                lo = std::min(lo, d);
                hi = std::max(hi, d);
            }
    // Example: values from 0 to 10 give an axis from -1.5 to 10.5, and no finite value at all
    // gives -1 to 1.
    SceneAxis a;
    a.hidden = true;
    a.factorLimit = 2;
    if (lo > hi) {
        a.lo = -1.0;
        a.hi = 1.0;
    } else if (lo == hi) {
        a.lo = lo - 0.01;
        a.hi = hi + 0.01;
    } else {
        const double span = hi - lo;
        a.lo = lo - 0.15 * span;
        a.hi = hi + 0.05 * span;
    }
    return a;
}

}  // namespace

// Built once, on the first call, and shared by every contour view.
const ViewTraits& CurrentContour::traits() const {
    static const ViewTraits t = [] {
        ViewTraits s;
        s.ndimPlot = 2;
        s.yResize = true;
        s.invertY = true;
        s.gridPlot = true;
        s.zeroScrollAllowed = false;
        s.previewCurves = false;
        return s;
    }();
    return t;
}

// plotType 3 gives the absolute value, 1 the imaginary part, and any other type the real part.
std::vector<double> CurrentContour::reduce(const NDArray& part) const {
    std::vector<double> z(part.size());
    const cplx* p = part.data();
    const int t = viewSettings.plotType;
    for (std::size_t i = 0; i < z.size(); ++i) z[i] = t == 3 ? std::abs(p[i]) : t == 1 ? p[i].imag() : p[i].real();
    return z;
}

// Extra curves do not apply to a contour view; it draws with no extra planes.
void CurrentContour::showFid(const std::optional<HComplexData>& oldData, const ExtraCurves&) {
    showContours(oldData, {});
}

void CurrentContour::showContours(const std::optional<HComplexData>& oldData, const ExtraPlanes& extra) {
    clearDrawing();
    scene_.contours.clear();
    projExtra_.clear();
    const Spectrum& s = slice();
    const NDArray& part = s.getHyperData(0);
    // A slice that is not two-dimensional leaves zero rows and columns, and projections and
    // picking then do nothing.
    rows_ = part.ndim() == 2 ? part.shape()[0] : 0;
    cols_ = part.ndim() == 2 ? part.shape()[1] : 0;
    z_ = reduce(part);

    // the contour maximum
    double M = 0.0;
    // With limitType 1, levels scale from the largest magnitude in the master's first component
    // over every slice, so they do not change between slices. Otherwise they scale from the shown
    // plane. Non-finite values are skipped, and M stays 0 when no value is finite.
    if (viewSettings.limitType == 1) {
        for (const cplx& v : master().getHyperData(0).values()) {
            const double a = std::abs(v);
            if (std::isfinite(a)) M = std::max(M, a);
        }
    } else {
        for (double v : z_)
            if (std::isfinite(v)) M = std::max(M, std::abs(v));
    }
    M_ = M;

    // x_ comes from the last axis and y_ from the second-to-last, both scaled into display units.
    const double mx = getAxMultOf(-1), my = getAxMultOf(-2);
    x_.resize(cols_);
    y_.resize(rows_);
    for (std::size_t i = 0; i < cols_; ++i) x_[i] = xax(-1)[i] * mx;
    for (std::size_t i = 0; i < rows_; ++i) y_[i] = xax(-2)[i] * my;

    scene_.diagonal.reset();
    if (viewSettings.diagonalBool) scene_.diagonal = viewSettings.diagonalMult;

    if (oldData && oldData->components() > 0) {
        const NDArray& o = oldData->getHyperData(0);
        // Old data must have exactly the slice's shape. It is contoured without the cache, in
        // black at alpha 0.2, and kept in projExtra_ so the panes project it too.
        if (o.ndim() == 2 && o.shape()[0] == rows_ && o.shape()[1] == cols_) {
            std::vector<double> oz = reduce(o);
            addContours(oz, rows_, cols_, x_, y_, Rgba{0, 0, 0, 1}, 0.2, false);
            projExtra_.push_back({std::move(oz), rows_, cols_, x_, y_, Rgba{0, 0, 0, 1}});
        }
    }
    for (std::size_t k = 0; k < extra.z.size() && k < extra.x.size() && k < extra.y.size(); ++k) {
        const std::size_t r = extra.y[k].size(), c = extra.x[k].size();
        // A plane is skipped unless its z holds rows × columns values. A missing colour defaults
        // to "k", and opaque black is used when parseColor yields nothing.
        if (r * c != extra.z[k].size()) continue;
        std::vector<double> xs(c), ys(r);
        for (std::size_t i = 0; i < c; ++i) xs[i] = extra.x[k][i] * mx;
        for (std::size_t i = 0; i < r; ++i) ys[i] = extra.y[k][i] * my;
        const std::string code = k < extra.colors.size() ? extra.colors[k] : "k";
        const Rgba color = parseColor(code).value_or(Rgba{0, 0, 0, 1});
        addContours(extra.z[k], r, c, xs, ys, color, 1.0, false);
        projExtra_.push_back({extra.z[k], r, c, std::move(xs), std::move(ys), color});
    }
    // The main plane goes last; it alone uses the cache and the colour settings rather than a
    // fixed colour.
    addContours(z_, rows_, cols_, x_, y_, std::nullopt, 1.0, true);
    makePanes();

    // picking and limit resets use the axes' values
    line_xdata = {share(x_)};
    line_ydata = {share(y_)};

    scene_.x.label = getLabel(spec(-1), axes().back(), getAxType(-1), getppm(-1));
    scene_.y.label = getLabel(spec(-2), axes()[axes().size() - 2], getAxType(-2), getppm(-2));
    scene_.x.minTicks = viewSettings.minXTicks;
    scene_.y.minTicks = viewSettings.minYTicks;
    scene_.x.grid = viewSettings.grids[0];
    scene_.y.grid = viewSettings.grids[1];
    scene_.title = viewSettings.showTitle ? master().name : "";
    dataChanged();
    applyLimits();
}

// Levels come from the view's level settings and M_, which is the main plane's maximum even when
// contouring another plane. Each wanted sign is then contoured, and each level becomes one
// SceneContour.
void CurrentContour::addContours(const std::vector<double>& z, std::size_t rows, std::size_t cols,
                                 const std::vector<double>& xs, const std::vector<double>& ys,
                                 const std::optional<Rgba>& color, double alpha, bool useCache) {
    const double M = M_;
    LevelRule rule;
    rule.numLevels = viewSettings.numLevels;
    rule.minLevels = viewSettings.minLevels;
    rule.maxLevels = viewSettings.maxLevels;
    rule.contourType = viewSettings.contourType;
    rule.multiValue = viewSettings.multiValue;
    const std::vector<double> levels = contourLevels(rule, M);
    // the main set follows the sign setting, the others show both signs
    const int sign = color ? 0 : viewSettings.contourSign;
    const bool pos = sign == 0 || sign == 1;
    const bool neg = (sign == 0 || sign == 2) && viewSettings.plotType != 3;
    if (useCache) {
        // Only the main plane stores its levels: the positive ones as computed, the negative ones
        // negated in reverse order, so 1, 2, 4 gives -4, -2, -1.
        posLevels_ = pos ? levels : std::vector<double>{};
        negLevels_.clear();
        if (neg)
            for (auto it = levels.rbegin(); it != levels.rend(); ++it) negLevels_.push_back(-*it);
    }
    // A level maps to colour-map entry floor(256 × (L + V) / 2V), clamped to 0..255. With V = 10,
    // L = 5 gives 192 and L = 10 gives 256, clamped to 255; V = 0 uses entry 128. The map must
    // have at least 256 entries.
    const double V = std::max(std::abs(viewSettings.minLevels * M), std::abs(viewSettings.maxLevels * M));
    const auto& map = colorMap(viewSettings.colorMap);
    auto levelColor = [&](double L, int sgn) {
        Rgba c;
        if (color) {
            c = *color;
        } else if (viewSettings.contourConst) {
            // With constant colours, the first configured colour is for positive levels and the
            // second for negative; when parseColor yields nothing, cycle colours 0 and 1 are used.
            c = parseColor(viewSettings.contourColors[sgn > 0 ? 0 : 1]).value_or(cycleColor(sgn > 0 ? 0 : 1));
        } else {
            const double f = V > 0.0 ? std::floor(256.0 * (L + V) / (2.0 * V)) : 128.0;
            c = map[static_cast<std::size_t>(std::clamp(f, 0.0, 255.0))];
        }
        c.a = alpha;
        return c;
    };
    for (int sgn : {+1, -1}) {
        if ((sgn > 0 && !pos) || (sgn < 0 && !neg) || levels.empty()) continue;
        std::vector<std::pair<Series, Series>> series;
        std::vector<ContourLevel> lines;
        if (useCache) {
            // Slot 0 caches positive contours and slot 1 negative ones. Contouring reruns only
            // when the shape, sign, levels or plane bits differ, and runs_ counts those reruns.
            // Clearing series forces the new lines to be converted to display units.
            Cache& c = cache_[sgn > 0 ? 0 : 1];
            const bool hit = c.rows == rows && c.cols == cols && c.sign == sgn && c.levels == levels &&
                             sameValues(c.plane, z);
            if (!hit) {
                c.lines = contourPlane(z.data(), rows, cols, levels, sgn);
                ++runs_;
                c.plane = z;
                c.rows = rows;
                c.cols = cols;
                c.levels = levels;
                c.sign = sgn;
                c.series.clear();
            }
            // The display series are redone when the axis values change, for example after a unit
            // switch, without contouring again.
            if (c.series.empty() || !sameValues(c.xs, xs) || !sameValues(c.ys, ys)) {
                c.series = toDisplay(c.lines, xs, ys);
                c.xs = xs;
                c.ys = ys;
            }
            series = c.series;
            lines = c.lines;
        } else {
            lines = contourPlane(z.data(), rows, cols, levels, sgn);
            series = toDisplay(lines, xs, ys);
        }
        // Levels and series are paired by position, and the shorter list limits the count.
        for (std::size_t k = 0; k < lines.size() && k < series.size(); ++k) {
            SceneContour sc;
            sc.x = series[k].first;
            sc.y = series[k].second;
            sc.level = lines[k].level;
            sc.color = levelColor(sc.level, sgn);
            sc.width = viewSettings.linewidth;
            scene_.contours.push_back(std::move(sc));
        }
    }
}

// Both panes are rebuilt on every call, with size ratios taken from the host defaults, and extra
// planes are projected before the main one. The top pane's value axis spans its lines' y values;
// the right pane's spans their x values.
void CurrentContour::makePanes() {
    scene_.panes.clear();
    ScenePane top, right;
    top.side = PaneSide::Top;
    right.side = PaneSide::Right;
    top.ratio = host_.defaults().heightRatio;
    right.ratio = host_.defaults().widthRatio;
    scene_.panes.push_back(std::move(top));
    scene_.panes.push_back(std::move(right));
    for (const ProjSource& p : projExtra_) addProjections(p.z, p.rows, p.cols, p.xs, p.ys, p.color);
    addProjections(z_, rows_, cols_, x_, y_, parseColor(viewSettings.color).value_or(cycleColor(0)));
    for (ScenePane& pane : scene_.panes) {
        std::vector<std::vector<double>> values;
        for (const SceneLine& l : pane.lines) values.push_back(pane.side == PaneSide::Top ? *l.y : *l.x);
        pane.value = projAxis(values);
    }
}

void CurrentContour::addProjections(const std::vector<double>& z, std::size_t rows, std::size_t cols,
                                    const std::vector<double>& xs, const std::vector<double>& ys, const Rgba& color) {
    // Needs both panes from makePanes and a non-empty plane.
    if (rows == 0 || cols == 0 || scene_.panes.size() < 2) return;
    auto& vs = viewSettings;
    // Index range used when projection limits are on: entries 0 and 1 bound the rows for the top
    // pane, 2 and 3 the columns for the right pane. A missing entry means the far end, and each
    // pair is clamped and sorted. Example: 100 rows with entries 150 and none give rows 0..99.
    auto range = [&](std::size_t n, std::size_t hiEntry, std::size_t loEntry) -> std::pair<std::size_t, std::size_t> {
        if (!vs.projLimitsBool) return {0, n - 1};
        const auto last = static_cast<long long>(n - 1);
        long long a = vs.projLimits[hiEntry].value_or(last), b = vs.projLimits[loEntry].value_or(0);
        a = std::clamp(a, 0LL, last);
        b = std::clamp(b, 0LL, last);
        return {static_cast<std::size_t>(std::min(a, b)), static_cast<std::size_t>(std::max(a, b))};
    };
    // type: 0 sum, 1 max, 2 min, 3 off, 4 one trace
    auto reduceLine = [](int type, auto&& value, std::size_t from, std::size_t to) {
        // A sum starts at 0; max and min start at NaN and take the first finite value. Non-finite
        // values are skipped, so an all-NaN range gives 0 for a sum and NaN for max or min.
        double acc = type == 0 ? 0.0 : kNaN;
        for (std::size_t i = from; i <= to; ++i) {
            const double v = value(i);
            if (!std::isfinite(v)) continue;
            if (type == 0) acc += v;
            else if (std::isnan(acc)) acc = v;
            else acc = type == 1 ? std::max(acc, v) : std::min(acc, v);
        }
        return acc;
    };
    auto line = [&](std::vector<double> x, std::vector<double> y) {
        SceneLine l;
        l.x = share(std::move(x));
        l.y = share(std::move(y));
        l.color = color;
        l.width = vs.linewidth;
        l.monotonicX = false;
        return l;
    };
    // The main plane is recognised by its address; only for that plane is a clamped trace position
    // written back to the settings.
    const bool mainPlane = &z == &z_;
    // top: a function of x
    if (vs.projTop != 3) {
        std::vector<double> p(cols, kNaN);
        // Type 4 shows the single row at projPos[0], clamped into range.
        if (vs.projTop == 4) {
            const auto n = static_cast<long long>(rows);
            const long long r = std::clamp(vs.projPos[0], 0LL, n - 1);
            if (mainPlane) vs.projPos[0] = r;
            for (std::size_t c = 0; c < cols; ++c) p[c] = z[static_cast<std::size_t>(r) * cols + c];
        } else {
            const auto [from, to] = range(rows, 0, 1);
            for (std::size_t c = 0; c < cols; ++c)
                p[c] = reduceLine(vs.projTop, [&](std::size_t r) { return z[r * cols + c]; }, from, to);
        }
        // In the top pane, x is the axis and y the projected value; the right pane swaps the two.
        scene_.panes[0].lines.push_back(line(xs, std::move(p)));
    }
    if (vs.projRight != 3) {
        std::vector<double> p(rows, kNaN);
        if (vs.projRight == 4) {
            const auto n = static_cast<long long>(cols);
            const long long c = std::clamp(vs.projPos[1], 0LL, n - 1);
            if (mainPlane) vs.projPos[1] = c;
            for (std::size_t r = 0; r < rows; ++r) p[r] = z[r * cols + static_cast<std::size_t>(c)];
        } else {
            const auto [from, to] = range(cols, 2, 3);
            for (std::size_t r = 0; r < rows; ++r)
                p[r] = reduceLine(vs.projRight, [&](std::size_t c) { return z[r * cols + c]; }, from, to);
        }
        scene_.panes[1].lines.push_back(line(std::move(p), ys));
    }
}

// Empties the panes but keeps them; showProj rebuilds their lines from the last showContours state
// without contouring again.
void CurrentContour::clearProj() {
    for (ScenePane& p : scene_.panes) p.lines.clear();
    dataChanged();
    host_.redraw();
}

void CurrentContour::showProj() {
    makePanes();
    dataChanged();
    host_.redraw();
}

// Each reset uses the extent of the finite axis values: a flat axis gets ±0.01, and an axis with
// no finite value gets -1..1. A limit pair whose flag is false is kept.
void CurrentContour::plotReset(bool xReset, bool yReset) {
    auto extent = [](const std::vector<double>& v) {
        double lo = std::numeric_limits<double>::infinity(), hi = -lo;
        for (double d : v)
            if (std::isfinite(d)) {
                lo = std::min(lo, d);
                hi = std::max(hi, d);
            }
        if (lo > hi) return std::pair{-1.0, 1.0};
        if (lo == hi) return std::pair{lo - 0.01, hi + 0.01};
        return std::pair{lo, hi};
    };
    if (xReset) std::tie(xminlim, xmaxlim) = extent(x_);
    if (yReset) std::tie(yminlim, ymaxlim) = extent(y_);
    applyLimits();
}

void CurrentContour::setLevels(int numLevels, double maxLevels, double minLevels, int limitType, int contourSign,
                               int contourType, double multiValue) {
    // A zero multiplier has its own message. Every count, flag and value is range-checked before
    // any setting changes, so a rejected call leaves the settings as they were.
    if (multiValue == 0.0) throw SpectrumException("Invalid value for contour multiplier");
    if (numLevels < 1 || !std::isfinite(maxLevels) || !std::isfinite(minLevels) || !std::isfinite(multiValue) ||
        limitType < 0 || limitType > 1 || contourSign < 0 || contourSign > 2 || contourType < 0 || contourType > 1)
        throw SpectrumException("Invalid contour levels");
    auto& vs = viewSettings;
    vs.numLevels = numLevels;
    vs.maxLevels = maxLevels;
    vs.minLevels = minLevels;
    vs.limitType = limitType;
    vs.contourSign = contourSign;
    vs.contourType = contourType;
    vs.multiValue = multiValue;
    // The redraw reuses the cached contours if the levels come out the same.
    showFid();
}

// Only stores the limits; nothing is redrawn until the next showFid or showProj.
void CurrentContour::setProjLimits(bool on, const std::array<std::optional<long long>, 4>& limits) {
    viewSettings.projLimitsBool = on;
    viewSettings.projLimits = limits;
}

void CurrentContour::setProjPos(const std::array<long long, 2>& pos) { viewSettings.projPos = pos; }

void CurrentContour::setProjType(int type, int direc) {
    if (type < 0 || type > 4) throw SpectrumException("Not a valid projection type");
    // direc 1 sets the top pane and 2 the right pane; any other direc is ignored after the type
    // check.
    if (direc == 1) viewSettings.projTop = type;
    else if (direc == 2) viewSettings.projRight = type;
}

void CurrentContour::setProjTraces(long long index, int direc) {
    // direc 0 is the top trace and 1 the right trace. The index is clamped only when a type-4
    // projection is drawn.
    if (direc == 0 || direc == 1) viewSettings.projPos[static_cast<std::size_t>(direc)] = index;
}

void CurrentContour::altScroll(const MouseEvent& event) {
    auto& vs = viewSettings;
    // Each scroll step divides the lowest level by 1.1, and negative steps multiply it: minLevels
    // 0.1 with step 2 gives about 0.0826. A non-finite result changes nothing; otherwise both
    // level fractions are capped at 1 before the host is told and the view is redrawn.
    const double v = vs.minLevels / std::pow(1.1, event.step);
    if (!std::isfinite(v)) return;
    vs.minLevels = std::min(v, 1.0);
    vs.maxLevels = std::min(vs.maxLevels, 1.0);
    host_.contourLevelsChanged(vs.minLevels, vs.maxLevels);
    showFid();
}

// Finds the nearest column to x and the nearest row to y by linear search, taking the first on a
// tie; an empty axis gives index 0.
std::pair<std::size_t, std::size_t> CurrentContour::nearest(double x, double y) const {
    auto best = [](const std::vector<double>& v, double at) {
        std::size_t b = 0;
        double d = std::numeric_limits<double>::infinity();
        for (std::size_t i = 0; i < v.size(); ++i) {
            const double e = std::abs(v[i] - at);
            if (e < d) {
                d = e;
                b = i;
            }
        }
        return b;
    };
    return {best(x_, x), best(y_, y)};
}

std::vector<double> CurrentContour::pickAt(double x, double y) const {
    if (rows_ == 0 || cols_ == 0) return {};
    const auto [c, r] = nearest(x, y);
    // Returns the column index, its x, the plotted plane value there, the row index and its y; x
    // and y are in display units.
    return {static_cast<double>(c), x_[c], z_[r * cols_ + c], static_cast<double>(r), y_[r]};
}

void CurrentContour::pickMotion(double x, double y) {
    // Does nothing without a callback or when the plane is empty; otherwise the callback is called
    // through a local copy.
    if (!peakPickFunc) return;
    const std::vector<double> p = pickAt(x, y);
    if (p.empty()) return;
    PickCallback cb = peakPickFunc;
    cb(p);
}

}  // namespace tarvik
