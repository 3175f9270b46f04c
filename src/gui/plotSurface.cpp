/*
 * Renders a view's Scene in a QCustomPlot widget and passes mouse input back to that view.
 * updateScene compares the scene's data and overlay revision counters with the ones last built. It
 * then calls rebuildData (bands, contours, diagonal, side panes, lines, title) and/or
 * rebuildOverlay (guides and segments on a buffered layer of their own), then applyAxes. Finally
 * it repaints either just the guides layer or the whole plot. SceneTicker replaces the library's
 * tick rule, ScenePolyline draws unsorted traces with per-pixel-column reduction, and
 * SceneContourPlot culls contour pieces by bounding box. Every item is pinned to the main axis
 * rect, and every mouse handler runs through guard, which first syncs the axes rectangle into the
 * view.
 */
#include "gui/plotSurface.h"

#include "view/ticks.h"

#include <QGuiApplication>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <optional>

namespace tarvik {
namespace {

// Rgba components are handed to fromRgbF, so they are read as fractions from 0 to 1.
QColor qcolor(const Rgba& c) { return QColor::fromRgbF(float(c.r), float(c.g), float(c.b), float(c.a)); }

// Our tick rule in place of QCustomPlot's.
class SceneTicker : public QCPAxisTicker {
public:
    // Passed to linearTicks together with factorLimit; applyAxes copies both from the scene's axis
    // before every draw.
    int minTicks = 8;
    int factorLimit = 4;
    bool log = false;
    // Positions and labels pair up by index; if one vector is longer, its extra entries are
    // ignored.
    std::vector<double> fixed;  // ticks given by the view, with their labels
    std::vector<std::string> fixedLabels;

    // Fixed ticks win whenever there are any: those inside the range (bounds included) are kept
    // with their labels. For example, fixed {0, 5, 10} over the range 2..10 gives 5 and 10.
    // Otherwise the log flag chooses between the log and linear rules. applyAxes also calls this
    // directly to get the factor text.
    TickSet make(const QCPRange& range) const {
        if (!fixed.empty()) {
            TickSet t;
            for (std::size_t i = 0; i < fixed.size() && i < fixedLabels.size(); ++i)
                if (fixed[i] >= range.lower && fixed[i] <= range.upper) {
                    t.positions.push_back(fixed[i]);
                    t.labels.push_back(fixedLabels[i]);
                }
            return t;
        }
        return log ? logTicks(range.lower, range.upper) : linearTicks(range.lower, range.upper, minTicks, factorLimit);
    }
    // Locale, number format and precision are ignored: labels come ready-made from the TickSet.
    // Sub ticks are always emptied, matching setSubTicks(false) in the constructor.
    void generate(const QCPRange& range, const QLocale&, QChar, int, QVector<double>& ticks, QVector<double>* subTicks,
                  QVector<QString>* tickLabels) override {
        const TickSet t = make(range);
        ticks = QVector<double>(t.positions.begin(), t.positions.end());
        if (subTicks) subTicks->clear();
        if (tickLabels) {
            tickLabels->clear();
            for (const std::string& l : t.labels) tickLabels->push_back(QString::fromStdString(l));
        }
    }
};

// Solid, and any value not listed, falls through to a solid line.
Qt::PenStyle penStyleOf(LineStyle s) {
    switch (s) {
        case LineStyle::Dashed: return Qt::DashLine;
        case LineStyle::DashDot: return Qt::DashDotLine;
        case LineStyle::Dotted: return Qt::DotLine;
        case LineStyle::None: return Qt::NoPen;
        case LineStyle::Solid: break;
    }
    return Qt::SolidLine;
}

// Outlines of the markers QCustomPlot has no shape for, drawn at size 6 (radius 3).
QPainterPath polygonPath(int corners, double startDeg, double radius = 3.0) {
    QPainterPath path;
    for (int i = 0; i < corners; ++i) {
        // Angles run counter-clockwise from +x, and y is negated because screen y grows downwards.
        // With 3 corners starting at 180 degrees, the vertices lie at 180, 300 and 60 degrees: a
        // triangle pointing left.
        const double a = (startDeg + 360.0 * i / corners) * std::numbers::pi / 180.0;
        const QPointF p(radius * std::cos(a), -radius * std::sin(a));
        if (i == 0) path.moveTo(p);
        else path.lineTo(p);
    }
    path.closeSubpath();
    return path;
}

// Three open strokes from the centre, 120 degrees apart. The path is never closed, so a brush has
// nothing to fill. Starting at 90, the spokes point up, to the lower left (210) and to the lower
// right (330).
QPainterPath spokesPath(double startDeg) {
    QPainterPath path;
    for (int i = 0; i < 3; ++i) {
        const double a = (startDeg + 120.0 * i) * std::numbers::pi / 180.0;
        path.moveTo(0, 0);
        path.lineTo(3.0 * std::cos(a), -3.0 * std::sin(a));
    }
    return path;
}

// Ten vertices 36 degrees apart, alternating between outer radius 3 and inner radius 1.2 and
// starting at the top, trace a five-pointed star.
QPainterPath starPath() {
    QPainterPath path;
    for (int i = 0; i < 10; ++i) {
        const double a = (90.0 + 36.0 * i) * std::numbers::pi / 180.0;
        const double r = i % 2 ? 1.2 : 3.0;
        const QPointF p(r * std::cos(a), -r * std::sin(a));
        if (i == 0) path.moveTo(p);
        else path.lineTo(p);
    }
    path.closeSubpath();
    return path;
}

// The marker of a line: outline in the edge colour, filled with the face
// colour when one is set (the views' own markers are hollow).
QCPScatterStyle scatterOf(const SceneLine& l, double ptToPx) {
    // Marker size is given in points and converted to pixels. The outline pen is never thinner
    // than one pixel, and the edge colour falls back to the line colour.
    const double size = l.markerSize * ptToPx;
    QPen pen(qcolor(l.markerEdge.value_or(l.color)));
    pen.setWidthF(std::max(1.0, 0.5 * ptToPx));
    const QBrush brush = l.markerFace ? QBrush(qcolor(*l.markerFace)) : QBrush(Qt::NoBrush);
    auto shape = [&](QCPScatterStyle::ScatterShape s) { return QCPScatterStyle(s, pen, brush, size); };
    auto custom = [&](const QPainterPath& p) { return QCPScatterStyle(p, pen, brush, size); };
    switch (l.marker) {
        case Marker::None: return QCPScatterStyle(QCPScatterStyle::ssNone);
        case Marker::Circle: return shape(QCPScatterStyle::ssCircle);
        case Marker::TriangleUp: return shape(QCPScatterStyle::ssTriangle);
        case Marker::TriangleDown: return shape(QCPScatterStyle::ssTriangleInverted);
        case Marker::TriangleLeft: return custom(polygonPath(3, 180.0));
        case Marker::TriangleRight: return custom(polygonPath(3, 0.0));
        case Marker::TriUp: return custom(spokesPath(90.0));
        case Marker::TriDown: return custom(spokesPath(270.0));
        case Marker::TriLeft: return custom(spokesPath(180.0));
        case Marker::TriRight: return custom(spokesPath(0.0));
        case Marker::Octagon: return custom(polygonPath(8, 22.5));
        case Marker::Square: return shape(QCPScatterStyle::ssSquare);
        case Marker::Pentagon: return custom(polygonPath(5, 90.0));
        case Marker::Star: {
            // filled like the other closed shapes
            QCPScatterStyle st = custom(starPath());
            // Without a face colour the star is filled with its own outline colour instead of
            // staying hollow.
            if (!l.markerFace) st.setBrush(pen.color());
            return st;
        }
        case Marker::Hexagon: return custom(polygonPath(6, 90.0));
        case Marker::Plus: return shape(QCPScatterStyle::ssPlus);
        case Marker::X: return shape(QCPScatterStyle::ssCross);
        case Marker::Diamond: return shape(QCPScatterStyle::ssDiamond);
    }
    // Reached only for enum values the switch does not list.
    return QCPScatterStyle(QCPScatterStyle::ssNone);
}

// Pixel distance from `p` to the segment a–b.
double segmentDistance(const QPointF& p, const QPointF& a, const QPointF& b) {
    const QPointF d = b - a;
    const double len2 = d.x() * d.x() + d.y() * d.y();
    // Projects p onto the line through a and b; a zero-length segment gives t = 0, so the distance
    // to a is measured.
    double t = len2 > 0 ? ((p.x() - a.x()) * d.x() + (p.y() - a.y()) * d.y()) / len2 : 0.0;
    // Clamping keeps the nearest point on the segment itself. For a = (0,0), b = (10,0), p =
    // (15,3): t = 1.5 clamps to 1, q = (-5,-3), distance about 5.83.
    t = std::clamp(t, 0.0, 1.0);
    const QPointF q = a + t * d - p;
    return std::hypot(q.x(), q.y());
}

// A polyline drawn in the order of its points, for x that is not monotonic
// (QCPGraph sorts by key). Points falling into one pixel column in a row are
// reduced to their first, lowest, highest and last point, so a million points
// cost one pass and a few thousand drawn vertices.
class ScenePolyline : public QCPAbstractPlottable {
public:
    // The constructor's markers flag draws either markers or a line, never both; setStyle later
    // replaces both flags and the scatter style. Series are dereferenced as shared handles to the
    // vectors of values.
    ScenePolyline(QCPAxis* keyAxis, QCPAxis* valueAxis, Series x, Series y, bool markers, double markerPx)
        : QCPAbstractPlottable(keyAxis, valueAxis), x_(std::move(x)), y_(std::move(y)), line_(!markers),
          markers_(markers), scatter_(QCPScatterStyle::ssCircle, markerPx) {
        setSelectable(QCP::stNone);
    }
    // A line and a marker of the figure editor's choice.
    void setStyle(bool line, const QCPScatterStyle& scatter) {
        line_ = line;
        markers_ = !scatter.isNone();
        scatter_ = scatter;
    }
    // Pixel distance of `pos` from the drawn line (or its nearest marker),
    // so that a double click can find the line under the pointer.
    double selectTest(const QPointF& pos, bool onlySelectable, QVariant*) const override {
        QCPAxis* kx = keyAxis();
        QCPAxis* vy = valueAxis();
        // Because the constructor sets stNone, a query with onlySelectable true always gets -1
        // here.
        if ((onlySelectable && selectable() == QCP::stNone) || !kx || !vy) return -1;
        const auto& xs = *x_;
        const auto& ys = *y_;
        const std::size_t n = std::min(xs.size(), ys.size());
        double best = std::numeric_limits<double>::infinity();
        std::optional<QPointF> prev;
        for (std::size_t i = 0; i < n; ++i) {
            // A non-finite point drops the previous point, so no distance is measured across a
            // gap.
            if (!std::isfinite(xs[i]) || !std::isfinite(ys[i])) {
                prev.reset();
                continue;
            }
            const QPointF p(kx->coordToPixel(xs[i]), vy->coordToPixel(ys[i]));
            if (markers_) best = std::min(best, std::hypot(p.x() - pos.x(), p.y() - pos.y()));
            if (line_ && prev) best = std::min(best, segmentDistance(pos, *prev, p));
            prev = p;
        }
        // Returns -1 when no finite point was found.
        return std::isfinite(best) ? best : -1;
    }
    // Both ranges skip non-finite values and values outside the requested sign domain.
    QCPRange getKeyRange(bool& found, QCP::SignDomain domain) const override { return range(*x_, found, domain); }
    QCPRange getValueRange(bool& found, QCP::SignDomain domain, const QCPRange&) const override {
        return range(*y_, found, domain);
    }

protected:
    // Collects pixel points into runs. Each run is broken by a non-finite point, or by a
    // non-positive value on a log axis, and is drawn as one polyline plus optional markers. Within
    // a run, consecutive points in the same pixel column collapse to at most four vertices.
    void draw(QCPPainter* painter) override {
        QCPAxis* kx = keyAxis();
        QCPAxis* vy = valueAxis();
        if (!kx || !vy) return;
        applyDefaultAntialiasingHint(painter);
        painter->setPen(mPen);
        painter->setBrush(Qt::NoBrush);
        const auto& xs = *x_;
        const auto& ys = *y_;
        const std::size_t n = std::min(xs.size(), ys.size());
        QVector<QPointF> pts;
        pts.reserve(4096);
        // Off-screen coordinates are clamped to plus or minus ten million pixels.
        const double lim = 1e7;  // far outside any screen; keeps the painter's arithmetic sane
        auto clampPx = [lim](double v) { return std::clamp(v, -lim, lim); };
        // Sentinel value: the first point of a run always opens a new column.
        long long col = std::numeric_limits<long long>::min();
        QPointF first, lo, hi, last;
        int inCol = 0;
        // Writes the open column. A lone point gives one vertex. Otherwise the column gives first,
        // then lo and hi in their order along x, then last. For y pixels 10, 40, 5, 20 in x order,
        // lo (5) lies after hi (40), so the vertices are 10, 40, 5, 20. Here lo is the smallest
        // pixel y, which is highest on screen.
        auto emitColumn = [&] {
            if (inCol == 0) return;
            pts.push_back(first);
            if (inCol > 1) {
                const bool loFirst = lo.x() <= hi.x();
                pts.push_back(loFirst ? lo : hi);
                pts.push_back(loFirst ? hi : lo);
                pts.push_back(last);
            }
            inCol = 0;
        };
        // Draws the run collected so far and resets the column sentinel, so the next run starts
        // from an empty list.
        auto flush = [&] {
            emitColumn();
            if (line_ && pts.size() > 1) {
                painter->setPen(mPen);
                painter->setBrush(Qt::NoBrush);
                painter->drawPolyline(pts.constData(), static_cast<int>(pts.size()));
            }
            if (markers_) {
                scatter_.applyTo(painter, mPen);
                for (const QPointF& p : pts) scatter_.drawShape(painter, p);
            }
            pts.clear();
            col = std::numeric_limits<long long>::min();
        };
        const bool logX = kx->scaleType() == QCPAxis::stLogarithmic;
        const bool logY = vy->scaleType() == QCPAxis::stLogarithmic;
        for (std::size_t i = 0; i < n; ++i) {
            const double x = xs[i], y = ys[i];
            if (!std::isfinite(x) || !std::isfinite(y) || (logX && x <= 0) || (logY && y <= 0)) {
                flush();
                continue;
            }
            const QPointF p(clampPx(kx->coordToPixel(x)), clampPx(vy->coordToPixel(y)));
            // The column is the floor of the pixel x, so 12.7 and 12.1 share column 12.
            const auto c = static_cast<long long>(std::floor(p.x()));
            // With markers on, every point opens its own column, so no point is merged away and
            // each one gets its marker.
            if (c != col || markers_) {
                emitColumn();
                col = c;
                first = lo = hi = last = p;
                inCol = 1;
                continue;
            }
            if (p.y() < lo.y()) lo = p;
            if (p.y() > hi.y()) hi = p;
            last = p;
            ++inCol;
        }
        // The last run has no break after it, so it is drawn here.
        flush();
    }
    // The legend shows a horizontal stroke in the line's pen, without the marker.
    void drawLegendIcon(QCPPainter* painter, const QRectF& rect) const override {
        painter->setPen(mPen);
        painter->drawLine(QLineF(rect.left(), rect.center().y(), rect.right(), rect.center().y()));
    }

private:
    // lo starts at +inf and hi at -inf, so found is true only if some value passed the filters.
    // With sdPositive, {-1, 0, 2, 5} gives 2..5.
    static QCPRange range(const std::vector<double>& v, bool& found, QCP::SignDomain domain) {
        double lo = std::numeric_limits<double>::infinity(), hi = -lo;
        for (double d : v) {
            if (!std::isfinite(d)) continue;
            if (domain == QCP::sdPositive && d <= 0) continue;
            if (domain == QCP::sdNegative && d >= 0) continue;
            lo = std::min(lo, d);
            hi = std::max(hi, d);
        }
        found = lo <= hi;
        return found ? QCPRange(lo, hi) : QCPRange();
    }

    Series x_, y_;
    bool line_;
    bool markers_;
    QCPScatterStyle scatter_;
};

// The contour lines of a scene: each level's polylines with their bounding
// boxes, found once per rebuild; a repaint maps only the polylines that
// reach into the visible range.
class SceneContourPlot : public QCPAbstractPlottable {
public:
    // Copies the level list, then cuts each level's points into NaN-separated pieces. NaN is
    // checked in x only. Pieces with fewer than two points are dropped, although their points
    // still count in vertices_. For x = {1, 2, NaN, 3, NaN, 4, 5, 6}, the pieces kept are [0,2)
    // and [5,8); [3,4) is dropped.
    SceneContourPlot(QCPAxis* keyAxis, QCPAxis* valueAxis, const std::vector<SceneContour>& levels, double ptToPx)
        : QCPAbstractPlottable(keyAxis, valueAxis), levels_(levels), ptToPx_(ptToPx) {
        setSelectable(QCP::stNone);
        for (std::size_t k = 0; k < levels_.size(); ++k) {
            const auto& x = *levels_[k].x;
            const auto& y = *levels_[k].y;
            std::size_t i = 0;
            const std::size_t n = std::min(x.size(), y.size());
            while (i < n) {
                while (i < n && std::isnan(x[i])) ++i;
                // The index guard keeps the box seed inside the vector when trailing NaNs leave i
                // at n; that empty piece is then dropped.
                Piece p{k, i, i, QCPRange(x[i < n ? i : 0], x[i < n ? i : 0]), QCPRange(y[i < n ? i : 0], y[i < n ? i : 0])};
                while (i < n && !std::isnan(x[i])) {
                    p.keys.expand(x[i]);
                    p.values.expand(y[i]);
                    ++i;
                }
                p.end = i;
                if (p.end > p.begin + 1) pieces_.push_back(p);
                vertices_ += p.end - p.begin;
            }
        }
    }
    // Contours never answer hit tests.
    double selectTest(const QPointF&, bool, QVariant*) const override { return -1; }
    // Union of all piece boxes; with no pieces, found is false and a default range comes back.
    QCPRange getKeyRange(bool& found, QCP::SignDomain) const override {
        found = !pieces_.empty();
        QCPRange r;
        for (std::size_t i = 0; i < pieces_.size(); ++i) r = i ? QCPRange(std::min(r.lower, pieces_[i].keys.lower), std::max(r.upper, pieces_[i].keys.upper)) : pieces_[i].keys;
        return r;
    }
    QCPRange getValueRange(bool& found, QCP::SignDomain, const QCPRange&) const override {
        found = !pieces_.empty();
        QCPRange r;
        for (std::size_t i = 0; i < pieces_.size(); ++i) r = i ? QCPRange(std::min(r.lower, pieces_[i].values.lower), std::max(r.upper, pieces_[i].values.upper)) : pieces_[i].values;
        return r;
    }
    // Number of pieces the last draw actually painted.
    std::size_t drawnPieces() const { return drawn_; }

protected:
    void draw(QCPPainter* painter) override {
        QCPAxis* kx = keyAxis();
        QCPAxis* vy = valueAxis();
        if (!kx || !vy) return;
        // Antialiasing depends on the contour's total vertex count, not on what is visible.
        painter->setAntialiasing(vertices_ < 200000);
        painter->setBrush(Qt::NoBrush);
        const QCPRange kr = kx->range(), vr = vy->range();
        const double lim = 1e7;
        auto clampPx = [lim](double v) { return std::clamp(v, -lim, lim); };
        QPolygonF poly;
        // The constructor appends pieces level by level, so the pen is rebuilt once per visible
        // level rather than once per piece.
        std::size_t level = ~std::size_t{0};
        drawn_ = 0;
        for (const Piece& p : pieces_) {
            // Skips every piece whose bounding box misses the visible key or value range.
            if (p.keys.upper < kr.lower || p.keys.lower > kr.upper || p.values.upper < vr.lower || p.values.lower > vr.upper)
                continue;
            if (p.level != level) {
                level = p.level;
                const SceneContour& c = levels_[level];
                QPen pen(QColor::fromRgbF(float(c.color.r), float(c.color.g), float(c.color.b), float(c.color.a)));
                const double w = c.width * ptToPx_;
                // Widths under 1.5 px become a cosmetic pen, the same rule as for lines in
                // rebuildData.
                pen.setWidthF(w < 1.5 ? 0.0 : w);
                painter->setPen(pen);
            }
            const auto& x = *levels_[p.level].x;
            const auto& y = *levels_[p.level].y;
            poly.resize(static_cast<int>(p.end - p.begin));
            for (std::size_t i = p.begin; i < p.end; ++i)
                poly[static_cast<int>(i - p.begin)] = QPointF(clampPx(kx->coordToPixel(x[i])), clampPx(vy->coordToPixel(y[i])));
            painter->drawPolyline(poly);
            ++drawn_;
        }
    }
    void drawLegendIcon(QCPPainter*, const QRectF&) const override {}

private:
    // Piece covers the index range [begin, end) of its level's x and y vectors, with the bounding
    // box of those points.
    struct Piece {
        std::size_t level, begin, end;
        QCPRange keys, values;
    };
    std::vector<SceneContour> levels_;
    std::vector<Piece> pieces_;
    std::size_t vertices_ = 0;
    std::size_t drawn_ = 0;
    double ptToPx_;
};

// The static cast holds because the constructor installs a SceneTicker on xAxis and yAxis, the
// only axes passed here.
SceneTicker* tickerOf(QCPAxis* axis) { return static_cast<SceneTicker*>(axis->ticker().data()); }

}  // namespace

PlotSurface::PlotSurface(QWidget* parent) : QCustomPlot(parent) {
    // All library interactions are off; the view handles press, drag and wheel itself through the
    // overridden mouse handlers.
    setInteractions(QCP::Interactions());
    setAutoAddPlottableToLegend(false);
    legend->setVisible(false);
    setNoAntialiasingOnDrag(false);
    setPlottingHint(QCP::phCacheLabels, true);
    // segment by segment: stroking a long polyline with a pen wider than one
    // pixel costs Qt's raster engine a complex path fill (60 times slower on
    // a million-point trace); vector output keeps true polylines
    setPlottingHint(QCP::phFastPolylines, true);
    setFocusPolicy(Qt::ClickFocus);
    // The main axes get the scene ticker; grids start hidden, and applyAxes turns them on per
    // axis.
    for (QCPAxis* a : {xAxis, yAxis}) {
        a->setTicker(QSharedPointer<QCPAxisTicker>(new SceneTicker));
        a->grid()->setVisible(false);
        a->grid()->setSubGridVisible(false);
        a->setSubTicks(false);
    }
    // a frame around the axes, as the other two sides carry no ticks
    for (QCPAxis* a : {xAxis2, yAxis2}) {
        a->setVisible(true);
        a->setTicks(false);
        a->setTickLabels(false);
    }
    // Bands sit directly above the grid, and contours above the bands, so both are drawn beneath
    // the traces on the main layer.
    addLayer("bands", layer("grid"), QCustomPlot::limAbove);
    bands_ = layer("bands");
    // contours on a buffered layer of their own: repainting the guides or
    // another layer leaves them alone
    addLayer("contours", bands_, QCustomPlot::limAbove);
    contours_ = layer("contours");
    // Being buffered, the contour layer is only re-rendered when it is replotted itself, not when
    // other layers change.
    contours_->setMode(QCPLayer::lmBuffered);
    // the main axes sit in a grid of their own, with room for the projection
    // panes of the contour view beside them
    main_ = axisRect();
    grid_ = new QCPLayoutGrid;
    plotLayout()->take(main_);
    plotLayout()->addElement(0, 0, grid_);
    grid_->setRowSpacing(0);
    grid_->setColumnSpacing(0);
    grid_->addElement(0, 0, main_);
    // QCustomPlot's own "overlay" layer is taken (selection rectangle)
    addLayer("guides", layer("main"), QCustomPlot::limAbove);
    overlay_ = layer("guides");
    overlay_->setMode(QCPLayer::lmBuffered);

    // Factor labels sit outside the axis rect: the x one below its bottom-right corner, pushed
    // down by 22 px of padding, and the y one above its top-left corner. applyAxes fills in their
    // text.
    xFactor_ = new QCPItemText(this);
    pin(xFactor_);
    xFactor_->setClipToAxisRect(false);
    xFactor_->position->setType(QCPItemPosition::ptAxisRectRatio);
    xFactor_->position->setCoords(1.0, 1.0);
    xFactor_->setPositionAlignment(Qt::AlignRight | Qt::AlignTop);
    xFactor_->setPadding(QMargins(0, 22, 0, 0));
    yFactor_ = new QCPItemText(this);
    pin(yFactor_);
    yFactor_->setClipToAxisRect(false);
    yFactor_->position->setType(QCPItemPosition::ptAxisRectRatio);
    yFactor_->position->setCoords(0.0, 0.0);
    yFactor_->setPositionAlignment(Qt::AlignLeft | Qt::AlignBottom);
    yFactor_->setPadding(QMargins(0, 0, 0, 3));
    // the view converts pixels itself, so it must know where the axes are
    connect(this, &QCustomPlot::afterLayout, this, [this] { syncRect(); });
}

void PlotSurface::pin(QCPAbstractItem* item) {
    // items default to the first axis rect of the layout, which is the top
    // pane while the panes are shown
    item->setClipAxisRect(main_);
    // Each position is bound to the main axes, so plot coordinates map through them and not
    // through a pane's axes.
    for (QCPItemPosition* p : item->positions()) {
        p->setAxes(xAxis, yAxis);
        p->setAxisRect(main_);
    }
}

// The side of each pane gets its ratio; if a side appears twice, the last pane wins. Nothing
// changes when visibility and both ratios match the last call.
void PlotSurface::layoutPanes(const Scene& s) {
    double topRatio = 0.0, rightRatio = 0.0;
    for (const ScenePane& p : s.panes) (p.side == PaneSide::Top ? topRatio : rightRatio) = p.ratio;
    const bool want = !s.panes.empty();
    if (want == panesShown_ && topRatio == paneRatios_[0] && rightRatio == paneRatios_[1]) return;
    // Both panes and both margin groups are created once, on first need, and then kept and reused.
    if (want && !top_) {
        marginX_ = new QCPMarginGroup(this);
        marginY_ = new QCPMarginGroup(this);
        for (QCPAxisRect** r : {&top_, &right_}) {
            *r = new QCPAxisRect(this, true);
            (*r)->setBackground(Qt::NoBrush);
            // The panes' axes exist only to map their traces and are never shown.
            for (QCPAxis* a : (*r)->axes()) a->setVisible(false);
        }
        top_->setMinimumMargins(QMargins(0, 0, 0, 0));
        right_->setMinimumMargins(QMargins(0, 0, 0, 0));
    }
    // Everything is taken out and the grid simplified, so the re-added elements land in a fresh
    // 2x2 or 1x1 layout with no empty cells.
    grid_->take(main_);
    if (panesShown_) {
        grid_->take(top_);
        grid_->take(right_);
    }
    grid_->simplify();
    if (want) {
        grid_->addElement(1, 0, main_);
        grid_->addElement(0, 0, top_);
        grid_->addElement(1, 1, right_);
        // A ratio that is not positive defaults to 3. With a right ratio of 4, the main column
        // takes 4/5 of the width.
        const double w = rightRatio > 0 ? rightRatio : 3.0, h = topRatio > 0 ? topRatio : 3.0;
        grid_->setColumnStretchFactors({w, 1.0});
        grid_->setRowStretchFactors({1.0, h});
        // Margin groups keep the main rect's left and right edges aligned with the top pane, and
        // its top and bottom with the right pane.
        main_->setMarginGroup(QCP::msLeft | QCP::msRight, marginX_);
        top_->setMarginGroup(QCP::msLeft | QCP::msRight, marginX_);
        main_->setMarginGroup(QCP::msTop | QCP::msBottom, marginY_);
        right_->setMarginGroup(QCP::msTop | QCP::msBottom, marginY_);
        top_->setVisible(true);
        right_->setVisible(true);
    } else {
        // Margin groups are detached and the panes hidden but kept, then the main rect returns
        // alone to cell (0,0).
        main_->setMarginGroup(QCP::msAll, nullptr);
        if (top_) {
            top_->setMarginGroup(QCP::msAll, nullptr);
            right_->setMarginGroup(QCP::msAll, nullptr);
            top_->setVisible(false);
            right_->setVisible(false);
        }
        grid_->addElement(0, 0, main_);
    }
    // Recorded for the early return at the start.
    panesShown_ = want;
    paneRatios_[0] = topRatio;
    paneRatios_[1] = rightRatio;
}

void PlotSurface::setView(PlotFrame* view) {
    view_ = view;
    // All-ones revisions make the next comparison in updateScene treat the new view's scene as
    // changed.
    dataRevision_ = ~std::uint64_t{0};
    overlayRevision_ = ~std::uint64_t{0};
    updateScene();
}

void PlotSurface::updateScene() {
    if (!view_) {
        clearPlottables();
        plottables_.clear();
        // immediate_ chooses an immediate repaint over a queued one.
        replot(immediate_ ? rpImmediateRefresh : rpQueuedReplot);
        return;
    }
    const Scene& s = view_->scene();
    // A log switch forces a data rebuild, because the graph data had non-positive values turned
    // into NaN, or left as they were, when it was built.
    const bool logChanged = builtLogX_ != s.x.log || builtLogY_ != s.y.log;
    const bool dataChanged = s.dataRevision != dataRevision_ || logChanged;
    const bool overlayChanged = s.overlayRevision != overlayRevision_;
    if (dataChanged) rebuildData(s);
    if (overlayChanged || dataChanged) rebuildOverlay(s);
    // Compared before applyAxes overwrites the ranges, so this measures the change made by this
    // scene.
    const bool axesChanged = xAxis->range() != QCPRange(s.x.lo, s.x.hi) || yAxis->range() != QCPRange(s.y.lo, s.y.hi);
    applyAxes(s);
    // When only the overlay changed, only its buffered layer is re-rendered; the rest of the plot
    // keeps its cached drawing.
    if (!dataChanged && !axesChanged && overlayChanged) {
        // only the guides or the zoom box moved: repaint their layer alone
        overlay_->replot();
        return;
    }
    replot(immediate_ ? rpImmediateRefresh : rpQueuedReplot);
}

// Removes every plottable, band and the diagonal, then lays out the panes before creating pane
// traces, because those traces need the pane axes.
void PlotSurface::rebuildData(const Scene& s) {
    dataRevision_ = s.dataRevision;
    builtLogX_ = s.x.log;
    builtLogY_ = s.y.log;
    clearPlottables();
    plottables_.clear();
    contourPlot_ = nullptr;
    for (QCPAbstractItem* it : bandItems_) removeItem(it);
    bandItems_.clear();
    if (diagonal_) removeItem(diagonal_);
    diagonal_ = nullptr;
    layoutPanes(s);

    // Points to pixels: at 96 logical dpi, one point is 1.333 px.
    const double ptToPx = logicalDpiX() / 72.0;
    // Each band is a vertical strip from x0 to x1 covering the full height of the axis rect (y
    // ratio 0 to 1).
    for (const SceneBand& b : s.bands) {
        auto* r = new QCPItemRect(this);
        pin(r);
        r->setLayer(bands_);
        r->topLeft->setTypeX(QCPItemPosition::ptPlotCoords);
        r->topLeft->setTypeY(QCPItemPosition::ptAxisRectRatio);
        r->bottomRight->setTypeX(QCPItemPosition::ptPlotCoords);
        r->bottomRight->setTypeY(QCPItemPosition::ptAxisRectRatio);
        r->topLeft->setCoords(b.x0, 0.0);
        r->bottomRight->setCoords(b.x1, 1.0);
        r->setPen(Qt::NoPen);
        r->setBrush(qcolor(b.color));
        bandItems_.push_back(r);
    }
    if (!s.contours.empty()) {
        auto* c = new SceneContourPlot(xAxis, yAxis, s.contours, ptToPx);
        c->setLayer(contours_);
        contourPlot_ = c;
    }
    if (s.diagonal) {
        // through the origin with the slope: spans the axes at any limits (slope 0: y = 0)
        diagonal_ = new QCPItemStraightLine(this);
        pin(diagonal_);
        diagonal_->setLayer(contours_);
        QPen pen(Qt::black);
        pen.setStyle(Qt::DashLine);
        diagonal_->setPen(pen);
        diagonal_->point1->setCoords(0.0, 0.0);
        diagonal_->point2->setCoords(1.0, *s.diagonal);
    }
    // Pane traces are skipped when their pane does not exist, and they are not recorded in
    // plottables_.
    for (const ScenePane& pane : s.panes) {
        QCPAxisRect* r = pane.side == PaneSide::Top ? top_ : right_;
        if (!r) continue;
        for (const SceneLine& l : pane.lines) {
            QPen pen(qcolor(l.color));
            const double widthPx = l.width * ptToPx;
            pen.setWidthF(widthPx < 1.5 ? 0.0 : widthPx);
            auto* c = new ScenePolyline(r->axis(QCPAxis::atBottom), r->axis(QCPAxis::atLeft), l.x, l.y, false, 0.0);
            c->setPen(pen);
            c->setAntialiased(l.x->size() < 20000);
        }
    }
    for (const SceneLine& l : s.lines) {
        QPen pen(qcolor(l.color));
        // on screen a width under one and a half pixels is drawn as one
        // pixel: the cosmetic pen is the fast path of the raster engine
        const double widthPx = l.width * ptToPx;
        pen.setWidthF(widthPx < 1.5 ? 0.0 : widthPx);
        if (l.style != LineStyle::None) pen.setStyle(penStyleOf(l.style));
        const double markerPx = l.markerSize * ptToPx;
        const QCPScatterStyle scatter = scatterOf(l, ptToPx);
        const auto& xs = *l.x;
        // Any NaN in x sends the line to ScenePolyline, even when its x is marked monotonic.
        const bool nanX = std::any_of(xs.begin(), xs.end(), [](double v) { return std::isnan(v); });
        QCPAbstractPlottable* p = nullptr;
        if (l.monotonicX && !nanX) {
            // the library's graph samples sorted data adaptively
            auto* g = addGraph();
            QVector<QCPGraphData> pts(static_cast<int>(xs.size()));
            const auto& ys = *l.y;
            // A descending x is read backwards so that the keys ascend. For example, xs {5, 4, 3}
            // are stored as 3, 4, 5 with ys mirrored.
            const bool descending = xs.size() > 1 && xs.front() > xs.back();
            const std::size_t n = xs.size();
            for (std::size_t i = 0; i < n; ++i) {
                const std::size_t j = descending ? n - 1 - i : i;
                // A y index past the end of ys gives NaN, which leaves a gap; on a log axis,
                // non-positive values and NaN also become NaN.
                double y = j < ys.size() ? ys[j] : std::nan("");
                if (s.y.log && !(y > 0)) y = std::nan("");
                double x = xs[j];
                if (s.x.log && !(x > 0)) x = std::nan("");
                pts[static_cast<int>(i)] = QCPGraphData(x, y);
            }
            // The second argument tells the container the data is already sorted by key.
            g->data()->set(pts, true);
            g->setLineStyle(l.style == LineStyle::None ? QCPGraph::lsNone : QCPGraph::lsLine);
            g->setScatterStyle(scatter);
            g->setPen(pen);
            p = g;
        } else {
            // Non-monotonic data, or data with NaN in x, is drawn in point order by the custom
            // polyline.
            auto* c = new ScenePolyline(xAxis, yAxis, l.x, l.y, l.style == LineStyle::None, markerPx);
            c->setStyle(l.style != LineStyle::None, scatter);
            c->setPen(pen);
            p = c;
        }
        p->setName(QString::fromStdString(l.label));
        // smoothing costs more than it shows on traces denser than the screen
        p->setAntialiased(xs.size() < 20000);
        plottables_.push_back(p);
    }
    // The title occupies a row inserted above the nested grid; it is removed and the layout
    // simplified when the title becomes empty, and updated in place otherwise.
    const QString title = QString::fromStdString(s.title);
    if (!title.isEmpty() && !title_) {
        plotLayout()->insertRow(0);
        title_ = new QCPTextElement(this, title, QFont(font().family(), font().pointSize() + 2, QFont::Bold));
        plotLayout()->addElement(0, 0, title_);
    } else if (title.isEmpty() && title_) {
        plotLayout()->remove(title_);
        plotLayout()->simplify();
        title_ = nullptr;
    } else if (title_) {
        title_->setText(title);
    }
}

// Guides become straight lines through two points at the scene's current axis limits, vertical or
// horizontal. Segments become finite lines that may extend past the axis rect when clip is off.
// Both go on the guides layer.
void PlotSurface::rebuildOverlay(const Scene& s) {
    overlayRevision_ = s.overlayRevision;
    for (QCPAbstractItem* it : overlayItems_) removeItem(it);
    overlayItems_.clear();
    for (const SceneGuide& g : s.guides) {
        auto* line = new QCPItemStraightLine(this);
        pin(line);
        line->setLayer(overlay_);
        QPen pen(qcolor(g.color));
        if (g.dashed) pen.setStyle(Qt::DashLine);
        line->setPen(pen);
        if (g.vertical) {
            line->point1->setCoords(g.pos, s.y.lo);
            line->point2->setCoords(g.pos, s.y.hi);
        } else {
            line->point1->setCoords(s.x.lo, g.pos);
            line->point2->setCoords(s.x.hi, g.pos);
        }
        overlayItems_.push_back(line);
    }
    for (const SceneSegment& seg : s.segments) {
        auto* line = new QCPItemLine(this);
        pin(line);
        line->setLayer(overlay_);
        line->setClipToAxisRect(seg.clip);
        line->setPen(QPen(qcolor(seg.color)));
        line->start->setCoords(seg.x1, seg.y1);
        line->end->setCoords(seg.x2, seg.y2);
        overlayItems_.push_back(line);
    }
}

void PlotSurface::applyAxes(const Scene& s) {
    // The main axis and its mirror get the same scale, direction and range, so the frame lines up.
    // Only the main axis gets the label, grid and tick settings.
    auto one = [](QCPAxis* axis, QCPAxis* mirror, const SceneAxis& a) {
        const auto type = a.log ? QCPAxis::stLogarithmic : QCPAxis::stLinear;
        for (QCPAxis* ax : {axis, mirror}) {
            // The scale type is set only when it differs.
            if (ax->scaleType() != type) ax->setScaleType(type);
            ax->setRangeReversed(a.reversed);
            ax->setRange(a.lo, a.hi);
        }
        axis->setLabel(QString::fromStdString(a.label));
        axis->grid()->setVisible(a.grid);
        SceneTicker* t = tickerOf(axis);
        t->minTicks = a.minTicks;
        t->factorLimit = a.factorLimit;
        t->log = a.log;
        t->fixed = a.fixedTicks;
        t->fixedLabels = a.fixedLabels;
    };
    one(xAxis, xAxis2, s.x);
    one(yAxis, yAxis2, s.y);
    // the panes share one axis with the main axes and have their own value range
    for (const ScenePane& pane : s.panes) {
        QCPAxisRect* r = pane.side == PaneSide::Top ? top_ : right_;
        if (!r) continue;
        QCPAxis* shared = pane.side == PaneSide::Top ? r->axis(QCPAxis::atBottom) : r->axis(QCPAxis::atLeft);
        QCPAxis* value = pane.side == PaneSide::Top ? r->axis(QCPAxis::atLeft) : r->axis(QCPAxis::atBottom);
        const SceneAxis& a = pane.side == PaneSide::Top ? s.x : s.y;
        shared->setScaleType(a.log ? QCPAxis::stLogarithmic : QCPAxis::stLinear);
        shared->setRangeReversed(a.reversed);
        shared->setRange(a.lo, a.hi);
        value->setRange(pane.value.lo, pane.value.hi);
    }
    // The factor text comes from the same tick rule the axis will draw with, applied to the range
    // just set.
    xFactor_->setText(QString::fromStdString(tickerOf(xAxis)->make(xAxis->range()).factorText));
    yFactor_->setText(QString::fromStdString(tickerOf(yAxis)->make(yAxis->range()).factorText));
}

void PlotSurface::syncRect() {
    if (!view_) return;
    const QRect r = main_->rect();
    // QCustomPlot maps the lower value to QRect::bottom(), one pixel above top + height
    view_->setAxesRect({double(r.left()), double(r.top()), double(r.width()), double(r.bottom() - r.top())});
}

// Buttons other than left, middle and right map to None. Modifiers are read from the application's
// current state, not from the event.
MouseEvent PlotSurface::toEvent(const QPointF& pos, Qt::MouseButton button) const {
    MouseButton b = MouseButton::None;
    if (button == Qt::LeftButton) b = MouseButton::Left;
    else if (button == Qt::MiddleButton) b = MouseButton::Middle;
    else if (button == Qt::RightButton) b = MouseButton::Right;
    MouseEvent e = view_->eventAt(pos.x(), pos.y(), b);
    const Qt::KeyboardModifiers m = QGuiApplication::keyboardModifiers();
    e.modifiers.shift = m & Qt::ShiftModifier;
    e.modifiers.control = m & Qt::ControlModifier;
    e.modifiers.alt = m & Qt::AltModifier;
    e.modifiers.meta = m & Qt::MetaModifier;
    return e;
}

// With no view, events are dropped. The axes rectangle is synced before each handler so the view
// converts pixels with the current layout. Any exception is swallowed and reported through
// errorHook_ when one is set.
template <class F> void PlotSurface::guard(F&& f) {
    if (!view_) return;
    try {
        syncRect();
        f();
    } catch (...) {
        if (errorHook_) errorHook_();
    }
}

void PlotSurface::mousePressEvent(QMouseEvent* event) {
    // With ClickFocus set in the constructor, a press takes keyboard focus for this widget.
    setFocus(Qt::MouseFocusReason);
    guard([&] { view_->buttonPress(toEvent(event->position(), event->button())); });
}

void PlotSurface::mouseDoubleClickEvent(QMouseEvent* event) {
    // the toolkit sends this in place of the second press
    guard([&] {
        MouseEvent e = toEvent(event->position(), event->button());
        e.dblclick = true;
        view_->buttonPress(e);
    });
}

void PlotSurface::mouseReleaseEvent(QMouseEvent* event) {
    guard([&] { view_->buttonRelease(toEvent(event->position(), event->button())); });
}

void PlotSurface::mouseMoveEvent(QMouseEvent* event) {
    // Every move, with or without a button held, goes to the view's pan handler with no button
    // set.
    guard([&] { view_->pan(toEvent(event->position(), Qt::NoButton)); });
}

void PlotSurface::wheelEvent(QWheelEvent* event) {
    guard([&] {
        MouseEvent e = toEvent(event->position(), Qt::NoButton);
        // A wheel notch is 120 units of angle delta: one notch gives a step of 1.0, and a finer
        // half-notch gives 0.5.
        e.step = event->angleDelta().y() / 120.0;
        view_->scroll(e);
    });
    // Accepted even when no view is set, so the wheel never reaches the parent widget.
    event->accept();
}

}  // namespace tarvik
