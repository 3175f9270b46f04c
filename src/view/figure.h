#pragma once
// The figure editor's settings as a plain value: what it lays over a view's
// scene (labels, limits, size, fonts, legend, the look of each line), the
// default legend orders, the legend placement, and the small declarative
// language of the figure files ("Execute file"). Qt-free; the editor window
// draws the result.
#include "view/scene.h"
#include "view/viewKind.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvik {

// Legend positions by code: 0 "best" … 10 "center".
const std::array<const char*, 11>& legendPositionNames();
// A position name or its code as text ("upper left", "2"); absent otherwise.
std::optional<int> legendPositionCode(std::string_view text);

// Names offered by the line editor, in its order.
const std::vector<std::pair<const char*, LineStyle>>& lineStyleNames();
const std::vector<std::pair<const char*, Marker>>& markerNames();
std::optional<LineStyle> lineStyleNamed(std::string_view name);
std::optional<Marker> markerNamed(std::string_view name);
const char* lineStyleName(LineStyle style);
const char* markerName(Marker marker);

// The look of one drawn line.
struct LineLook {
    Rgba color;
    double width = 1.0;  // points
    LineStyle style = LineStyle::Solid;
    Marker marker = Marker::None;
    Rgba face, edge;
    double markerSize = 6.0;  // points
    bool operator==(const LineLook&) const = default;
};
LineLook lookOf(const SceneLine& line);
void applyLook(SceneLine& line, const LineLook& look);

struct FigureFonts {
    double main = 10.0, title = 10.0, xlabel = 10.0, ylabel = 10.0, xticks = 10.0, yticks = 10.0, legend = 10.0;
    bool operator==(const FigureFonts&) const = default;
};

struct FigureSettings {
    std::string title, xlabel, ylabel;
    // the values at the edges: a spectrum's x left is its upper limit
    double xLeft = 0.0, xRight = 1.0, yDown = 0.0, yUp = 1.0;
    double widthCm = 10.0, heightCm = 5.0;
    int dpi = 100;
    bool details = false;  // individual font sizes instead of the main one
    FigureFonts fonts;
    bool legend = false;
    int legendPos = 0;
    std::vector<int> legendOrder;  // indices into the legend entries
    std::vector<std::string> legendTexts;  // one per legend entry
    std::vector<LineLook> lines;  // one per drawn line
    bool operator==(const FigureSettings&) const = default;

    // The size actually used for one font under the Details switch.
    double fontFor(double FigureFonts::*which) const { return details ? fonts.*which : fonts.main; }
};

// The drawn lines that have legend entries (a label), in drawing order.
std::vector<int> legendEntries(const Scene& scene);

// The default legend order of `entries` legend entries: a multi view sorts
// by decreasing vertical offset (one per entry; ties in reverse order of
// index), a stack view reverses the drawing order, the others keep it.
std::vector<int> defaultLegendOrder(ViewKind kind, std::size_t entries, const std::vector<double>& offsets = {});

// The vertical offset of each legend entry of a multi view: the overlays'
// lines (role Extra) take `overlayOffsets` in drawing order, the
// workspace's own lines count as 0.
std::vector<double> multiLegendOffsets(const Scene& scene, const std::vector<double>& overlayOffsets);

// A legend order as typed: a list (or tuple) of distinct entry indices below
// `entries`; absent otherwise. A single number counts as a list of one.
std::optional<std::vector<int>> readLegendOrder(std::string_view text, std::size_t entries);

// The editor's starting point for a scene shown on a canvas of
// `canvasWidthPx` × `canvasHeightPx` pixels (counted at 100 dpi) whose axis
// labels use `fontSize` points.
FigureSettings figureFrom(const Scene& scene, ViewKind kind, double canvasWidthPx, double canvasHeightPx,
                          double fontSize, const std::vector<double>& offsets = {});

// The scene with the editor's title, labels, limits and line looks applied.
// Limits that are equal keep the scene's.
Scene figureScene(const Scene& base, const FigureSettings& settings);

// Pixel size of a side of `cm` centimetres at `dpi`, rounded to whole pixels.
long long figurePixels(double cm, int dpi);
// Why the size cannot be written ("... must be positive"), or absent.
std::optional<std::string> figureSizeRefusal(const FigureSettings& s);

// Where the legend goes for "best": among the positions 1–10, the one whose
// box (boxW × boxH pixels, `pad` from the edges of the axes rectangle
// left/top/width/height) covers the fewest of `points` (pixel positions,
// x then y); the lowest code on ties.
int bestLegendPosition(const std::vector<std::pair<double, double>>& points, double left, double top, double width,
                       double height, double boxW, double boxH, double pad);
// Top-left corner of the legend box at position `code` (1–10).
std::pair<double, double> legendBoxCorner(int code, double left, double top, double width, double height,
                                          double boxW, double boxH, double pad);

// Runs a figure file: one assignment per line, `#` comments, values read as
// the matching field reads them. The first bad line stops with
// TarvikException "Execute file: line N: …"; the lines before it stay applied.
// `entries` is the number of legend entries.
void runFigureScript(std::string_view text, FigureSettings& settings, std::size_t entries);

}  // namespace tarvik
