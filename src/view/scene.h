#pragma once
// What a view draws, as a plain value: the plot surface of the shell turns
// it into pixels and knows nothing else about the view.
//
// Two revision counters tell the surface what to rebuild: `dataRevision`
// changes when the lines or bands change (a redraw of the data), while
// `overlayRevision` changes with the guides and the zoom box alone. Axis
// ranges, ticks and labels are read on every repaint, so zooming and panning
// never touch the drawn points. Series are shared, never copied.
#include "view/colors.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tarvik {

using Series = std::shared_ptr<const std::vector<double>>;

// The styles and markers beyond the first few serve the figure editor.
enum class LineStyle { Solid, Dashed, None, DashDot, Dotted };
enum class Marker {
    None, Circle, TriangleDown, TriangleUp, TriangleLeft, TriangleRight, TriDown, TriUp, TriLeft, TriRight,
    Octagon, Square, Pentagon, Star, Hexagon, Plus, X, Diamond,
};
// What a line is, for the legend and the line editor of the figure export.
enum class LineRole { Main, Imag, Background, Extra };

struct SceneLine {
    Series x, y;  // display units; equal lengths; NaN breaks a line
    Rgba color;
    double width = 1.0;  // points
    LineStyle style = LineStyle::Solid;
    Marker marker = Marker::None;
    double markerSize = 6.0;  // points
    // marker fill and outline; absent: the line's colour
    std::optional<Rgba> markerFace, markerEdge;
    std::string label;  // empty: not in the legend
    LineRole role = LineRole::Main;
    // x only rises or only falls (NaN points aside): the surface may use a
    // key-sorted fast path; otherwise it draws the points in their order.
    bool monotonicX = true;
};

// A shaded vertical band beneath the data, from x0 to x1.
struct SceneBand {
    double x0 = 0.0, x1 = 0.0;
    Rgba color;
};

// A line across the whole axes at one coordinate (picking guides).
struct SceneGuide {
    bool vertical = true;
    double pos = 0.0;
    Rgba color{0, 0, 0, 1};
    bool dashed = true;
};

// A straight segment in data coordinates, drawn over the axes' edges when
// not clipped (the zoom box).
struct SceneSegment {
    double x1 = 0.0, y1 = 0.0, x2 = 0.0, y2 = 0.0;
    Rgba color{0, 0, 0, 1};
    bool clip = false;
};

struct SceneAxis {
    double lo = -1.0, hi = 1.0;  // limits, lo < hi
    bool reversed = false;  // drawn from hi (left/bottom) to lo
    bool log = false;
    std::string label;
    int minTicks = 8;  // the tick rule of ticks.h
    int factorLimit = 4;  // order of magnitude from which labels share a factor
    bool grid = false;
    // Ticks fixed by the view (the array view's one per trace) in place of
    // the tick rule; labels already written.
    std::vector<double> fixedTicks;
    std::vector<std::string> fixedLabels;
    bool hidden = false;  // no ticks, labels or line (projection panes)
};

// The contour lines of one level in display units, polylines separated by
// NaN. Shared: a redraw with unchanged contours hands the same series on.
struct SceneContour {
    Series x, y;
    Rgba color;
    double width = 1.0;  // points
    double level = 0.0;
};

// A pane beside the main axes: the projections of the contour view. It
// shares one axis with the main pane (x for the top pane, y for the right
// one) and has its own value axis.
enum class PaneSide { Top, Right };
struct ScenePane {
    PaneSide side = PaneSide::Top;
    // A right pane's lines hold the value in x and the shared y in y.
    std::vector<SceneLine> lines;
    SceneAxis value;
    double ratio = 3.0;  // main pane size over this pane's, across the shared axis
};

// The main pane (bands, lines, guides and segments over the axes x and y)
// and the panes beside it.
struct Scene {
    std::string title;
    std::vector<SceneBand> bands;  // drawn first
    std::vector<SceneLine> lines;  // in drawing order
    std::vector<SceneContour> contours;  // beneath the lines, on a layer of their own
    // The diagonal y = slope·x across the visible area (contour view).
    std::optional<double> diagonal;
    std::vector<SceneGuide> guides;  // overlay
    std::vector<SceneSegment> segments;  // overlay
    SceneAxis x, y;
    std::vector<ScenePane> panes;  // none in the line views
    std::uint64_t dataRevision = 0;
    std::uint64_t overlayRevision = 0;
};

}  // namespace tarvik
