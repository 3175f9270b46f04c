/*
 * Converts between a drawn Scene and editable FigureSettings, and back. figureFrom reads the
 * settings out of a scene, and figureScene applies edited settings onto a copy of the base scene.
 * Legend entries are the lines with non-empty labels, in scene order; legendTexts and legendOrder
 * both index that list. The name tables map legend positions, line styles and markers to and from
 * their codes. runFigureScript edits settings from "property = value" lines, one line at a time.
 * legendBoxCorner and bestLegendPosition place the legend box inside the axes.
 */
#include "view/figure.h"

#include "core/exceptions.h"
#include "core/safeEval.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <tuple>

namespace tarvik {

// The index of a name is its position code. Code 0, "best", is resolved by bestLegendPosition;
// codes 1 to 10 are placed by legendBoxCorner.
const std::array<const char*, 11>& legendPositionNames() {
    static const std::array<const char*, 11> names{"best",        "upper right",  "upper left",   "lower left",
                                                   "lower right", "right",        "center left",  "center right",
                                                   "lower center", "upper center", "center"};
    return names;
}

namespace {

std::string trim(std::string_view s) {
    const auto b = s.find_first_not_of(" \t\r\n");
    if (b == std::string_view::npos) return {};
    const auto e = s.find_last_not_of(" \t\r\n");
    return std::string(s.substr(b, e - b + 1));
}

// A whole number from a value (bool, int, or a real without fraction).
std::optional<long long> wholeOf(const Value& v) {
    if (v.is<std::int64_t>()) return v.as<std::int64_t>();
    if (v.is<double>()) {
        const double d = v.as<double>();
        if (std::isfinite(d) && d == std::trunc(d) && std::abs(d) < 9e15) return static_cast<long long>(d);
    }
    return std::nullopt;
}

const std::vector<Value>* itemsOf(const Value& v) {
    if (v.is<List>()) return &v.as<List>().items;
    if (v.is<Tuple>()) return &v.as<Tuple>().items;
    return nullptr;
}

}  // namespace

// An exact, case-sensitive name match on the trimmed text is tried first. Otherwise the text is
// evaluated and must be a whole number from 0 to 10. So "upper left" and "2" both give 2, while
// "11" and "Upper left" give nullopt.
std::optional<int> legendPositionCode(std::string_view text) {
    const std::string t = trim(text);
    const auto& names = legendPositionNames();
    for (std::size_t i = 0; i < names.size(); ++i)
        if (t == names[i]) return static_cast<int>(i);
    if (const auto v = safeEval(t); v)
        if (const auto n = wholeOf(*v); n && *n >= 0 && *n < static_cast<long long>(names.size()))
            return static_cast<int>(*n);
    return std::nullopt;
}

const std::vector<std::pair<const char*, LineStyle>>& lineStyleNames() {
    static const std::vector<std::pair<const char*, LineStyle>> names{{"solid", LineStyle::Solid},
                                                                      {"dashed", LineStyle::Dashed},
                                                                      {"dashdot", LineStyle::DashDot},
                                                                      {"dotted", LineStyle::Dotted},
                                                                      {"none", LineStyle::None}};
    return names;
}

const std::vector<std::pair<const char*, Marker>>& markerNames() {
    static const std::vector<std::pair<const char*, Marker>> names{
        {"circle", Marker::Circle},          {"triangle down", Marker::TriangleDown},
        {"triangle up", Marker::TriangleUp}, {"triangle left", Marker::TriangleLeft},
        {"triangle right", Marker::TriangleRight}, {"tri up", Marker::TriUp},
        {"tri down", Marker::TriDown},       {"tri left", Marker::TriLeft},
        {"tri right", Marker::TriRight},     {"octagon", Marker::Octagon},
        {"square", Marker::Square},          {"pentagon", Marker::Pentagon},
        {"star", Marker::Star},              {"hexagon", Marker::Hexagon},
        {"plus", Marker::Plus},              {"x", Marker::X},
        {"diamond", Marker::Diamond},        {"none", Marker::None}};
    return names;
}

std::optional<LineStyle> lineStyleNamed(std::string_view name) {
    for (const auto& [n, s] : lineStyleNames())
        if (name == n) return s;
    return std::nullopt;
}

std::optional<Marker> markerNamed(std::string_view name) {
    for (const auto& [n, m] : markerNames())
        if (name == n) return m;
    return std::nullopt;
}

// A style missing from the table is written as "solid".
const char* lineStyleName(LineStyle style) {
    for (const auto& [n, s] : lineStyleNames())
        if (s == style) return n;
    return "solid";
}

// A marker missing from the table is written as "none".
const char* markerName(Marker marker) {
    for (const auto& [n, m] : markerNames())
        if (m == marker) return n;
    return "none";
}

// Unset face and edge colours take the line colour. After applyLook they are stored explicitly, so
// a round trip through the settings always leaves both set.
LineLook lookOf(const SceneLine& l) {
    return {l.color, l.width, l.style, l.marker, l.markerFace.value_or(l.color), l.markerEdge.value_or(l.color),
            l.markerSize};
}

void applyLook(SceneLine& l, const LineLook& look) {
    l.color = look.color;
    l.width = look.width;
    l.style = look.style;
    l.marker = look.marker;
    l.markerFace = look.face;
    l.markerEdge = look.edge;
    l.markerSize = look.markerSize;
}

std::vector<int> legendEntries(const Scene& scene) {
    std::vector<int> out;
    for (std::size_t i = 0; i < scene.lines.size(); ++i)
        if (!scene.lines[i].label.empty()) out.push_back(static_cast<int>(i));
    return out;
}

// Stack reverses the entries, so 3 entries give 2, 1, 0. Multi sorts by offset, largest first,
// with the larger index first on a tie: offsets {0, 2, 2} give 2, 1, 0. Multi falls back to 0…n−1
// when offsets do not match the entry count, and so does every other kind.
std::vector<int> defaultLegendOrder(ViewKind kind, std::size_t entries, const std::vector<double>& offsets) {
    std::vector<int> order(entries);
    std::iota(order.begin(), order.end(), 0);
    if (kind == ViewKind::Stack) {
        std::reverse(order.begin(), order.end());
    } else if (kind == ViewKind::Multi && offsets.size() == entries) {
        std::sort(order.begin(), order.end(), [&](int a, int b) {
            const double oa = offsets[static_cast<std::size_t>(a)], ob = offsets[static_cast<std::size_t>(b)];
            if (oa != ob) return oa > ob;
            return a > b;
        });
    }
    return order;
}

// Each labelled Extra line takes the next overlay offset in order. Other lines get 0, and so do
// Extra lines past the end of overlayOffsets.
std::vector<double> multiLegendOffsets(const Scene& scene, const std::vector<double>& overlayOffsets) {
    std::vector<double> out;
    std::size_t overlay = 0;
    for (int i : legendEntries(scene)) {
        const bool extra = scene.lines[static_cast<std::size_t>(i)].role == LineRole::Extra;
        out.push_back(extra && overlay < overlayOffsets.size() ? overlayOffsets[overlay++] : 0.0);
    }
    return out;
}

// A single number is taken as a one-entry order. The order need not name every entry, but each
// index must lie in 0…entries−1 and appear only once. "[1, 1]" and "[0, 5]" with 3 entries both
// give nullopt.
std::optional<std::vector<int>> readLegendOrder(std::string_view text, std::size_t entries) {
    const auto v = safeEval(text);
    if (!v) return std::nullopt;
    std::vector<Value> single;
    const std::vector<Value>* items = itemsOf(*v);
    if (!items) {
        single.push_back(*v);
        items = &single;
    }
    std::vector<int> order;
    for (const Value& item : *items) {
        const auto n = wholeOf(item);
        if (!n || *n < 0 || *n >= static_cast<long long>(entries)) return std::nullopt;
        if (std::find(order.begin(), order.end(), static_cast<int>(*n)) != order.end()) return std::nullopt;
        order.push_back(static_cast<int>(*n));
    }
    return order;
}

FigureSettings figureFrom(const Scene& scene, ViewKind kind, double canvasWidthPx, double canvasHeightPx,
                          double fontSize, const std::vector<double>& offsets) {
    FigureSettings f;
    f.title = scene.title;
    f.xlabel = scene.x.label;
    f.ylabel = scene.y.label;
    // Left and right follow the reversed flag rather than lo and hi, so a reversed axis lands in
    // the settings as a descending pair.
    f.xLeft = scene.x.reversed ? scene.x.hi : scene.x.lo;
    f.xRight = scene.x.reversed ? scene.x.lo : scene.x.hi;
    f.yDown = scene.y.reversed ? scene.y.hi : scene.y.lo;
    f.yUp = scene.y.reversed ? scene.y.lo : scene.y.hi;
    // The pixel size is taken as measured at 100 dpi: 800 px gives 20.32 cm, and figurePixels
    // turns that back into 800.
    f.widthCm = canvasWidthPx * 2.54 / 100.0;
    f.heightCm = canvasHeightPx * 2.54 / 100.0;
    f.dpi = 100;
    f.fonts = {fontSize, fontSize, fontSize, fontSize, fontSize, fontSize, fontSize};
    const std::vector<int> entries = legendEntries(scene);
    for (int i : entries) f.legendTexts.push_back(scene.lines[static_cast<std::size_t>(i)].label);
    f.legendOrder = defaultLegendOrder(kind, entries.size(), offsets);
    for (const SceneLine& l : scene.lines) f.lines.push_back(lookOf(l));
    return f;
}

namespace {

// Non-finite or equal limits leave the axis unchanged. Otherwise the order decides direction: (10,
// 0) gives lo 0, hi 10, reversed.
void setEdges(SceneAxis& axis, double first, double second) {
    if (!std::isfinite(first) || !std::isfinite(second) || first == second) return;
    axis.lo = std::min(first, second);
    axis.hi = std::max(first, second);
    axis.reversed = first > second;
}

}  // namespace

Scene figureScene(const Scene& base, const FigureSettings& s) {
    Scene out = base;
    out.title = s.title;
    out.x.label = s.xlabel;
    out.y.label = s.ylabel;
    setEdges(out.x, s.xLeft, s.xRight);
    setEdges(out.y, s.yDown, s.yUp);
    // Looks are matched by index up to the shorter list. Extra scene lines keep their own look,
    // and extra settings are ignored.
    for (std::size_t i = 0; i < out.lines.size() && i < s.lines.size(); ++i) applyLook(out.lines[i], s.lines[i]);
    const auto entries = legendEntries(base);
    // The texts are mapped through the base scene's legend entries, so legendTexts[k] relabels the
    // k-th labelled line.
    for (std::size_t k = 0; k < s.legendTexts.size() && k < entries.size(); ++k)
        out.lines[static_cast<std::size_t>(entries[k])].label = s.legendTexts[k];
    return out;
}

long long figurePixels(double cm, int dpi) { return std::llround(cm / 2.54 * dpi); }

// The checks run in a fixed order: non-positive values first (the negated form also catches NaN),
// then more than 32767 pixels, then less than one pixel. For example, 0.01 cm at 100 dpi rounds to
// 0 pixels and is refused by the last check.
std::optional<std::string> figureSizeRefusal(const FigureSettings& s) {
    if (!(s.widthCm > 0.0) || !(s.heightCm > 0.0) || s.dpi <= 0)
        return "Figure: width, height and dpi must be positive";
    constexpr long long maxSide = 32767;
    if (figurePixels(s.widthCm, s.dpi) > maxSide || figurePixels(s.heightCm, s.dpi) > maxSide)
        return "Figure: the figure is too large (at most 32767 pixels per side)";
    if (figurePixels(s.widthCm, s.dpi) < 1 || figurePixels(s.heightCm, s.dpi) < 1)
        return "Figure: the figure is smaller than one pixel";
    return std::nullopt;
}

// Returns the top-left corner of a boxW × boxH box placed inside the rectangle, pad away from its
// edges; y grows downward from top. Codes 5 and 7 give the same right-centre place. Any code
// outside 1 to 10, including 0, falls back to upper right.
std::pair<double, double> legendBoxCorner(int code, double left, double top, double width, double height,
                                          double boxW, double boxH, double pad) {
    const double xl = left + pad, xr = left + width - pad - boxW, xc = left + (width - boxW) / 2.0;
    const double yt = top + pad, yb = top + height - pad - boxH, yc = top + (height - boxH) / 2.0;
    switch (code) {
        case 1: return {xr, yt};
        case 2: return {xl, yt};
        case 3: return {xl, yb};
        case 4: return {xr, yb};
        case 5: return {xr, yc};
        case 6: return {xl, yc};
        case 7: return {xr, yc};
        case 8: return {xc, yb};
        case 9: return {xc, yt};
        case 10: return {xc, yc};
        default: return {xr, yt};
    }
}

int bestLegendPosition(const std::vector<std::pair<double, double>>& points, double left, double top, double width,
                       double height, double boxW, double boxH, double pad) {
    // Every code from 1 to 10 is counted, because fewest starts at the largest size_t. Only a
    // strictly smaller count replaces best, so a tie keeps the earlier code: with no points at all
    // the result is 1.
    int best = 1;
    std::size_t fewest = static_cast<std::size_t>(-1);
    for (int code = 1; code <= 10; ++code) {
        const auto [x0, y0] = legendBoxCorner(code, left, top, width, height, boxW, boxH, pad);
        std::size_t n = 0;
        for (const auto& [x, y] : points)
            if (x >= x0 && x <= x0 + boxW && y >= y0 && y <= y0 + boxH) ++n;
        if (n < fewest) {
            fewest = n;
            best = code;
        }
    }
    return best;
}

// ------------------------------------------------------------------ figure files

namespace {

// Thrown by the parsers below and caught in runFigureScript. There it becomes a TarvikException
// carrying the line number.
class ScriptError {
public:
    std::string why;
};

[[noreturn]] void fail(std::string why) { throw ScriptError{std::move(why)}; }

// A quoted text: '…' or "…", with \\, \", \' and \n.
std::string textValue(const std::string& v) {
    if (v.size() < 2 || (v.front() != '"' && v.front() != '\'') || v.back() != v.front())
        fail("a quoted text is needed");
    std::string out;
    for (std::size_t i = 1; i + 1 < v.size(); ++i) {
        char c = v[i];
        if (c == '\\' && i + 2 < v.size()) {
            const char n = v[++i];
            c = n == 'n' ? '\n' : n;
        } else if (c == v.front()) {
            fail("a quoted text is needed");
        }
        out += c;
    }
    return out;
}

// The bounds are inclusive. A width of 0 passes here and is only refused later by
// figureSizeRefusal.
double realValue(const std::string& v, double lo, double hi) {
    const auto d = safeEvalReal(v);
    if (!d) fail("not a number: " + v);
    if (*d < lo || *d > hi) fail("value out of range: " + v);
    return *d;
}

// Needs a list or tuple of exactly two numbers. They must be finite and different, and either
// order is accepted, since order sets the axis direction.
std::pair<double, double> pairValue(const std::string& v) {
    const auto val = safeEval(v);
    const std::vector<Value>* items = val ? itemsOf(*val) : nullptr;
    if (!items || items->size() != 2 || !(*items)[0].isNumber() || !(*items)[1].isNumber())
        fail("a pair of numbers is needed: " + v);
    const double a = (*items)[0].toDouble(), b = (*items)[1].toDouble();
    if (!std::isfinite(a) || !std::isfinite(b) || a == b) fail("not a valid pair of limits: " + v);
    return {a, b};
}

// Only a value of bool type is accepted.
bool boolValue(const std::string& v) {
    const auto val = safeEval(v);
    if (val && val->is<bool>()) return val->as<bool>();
    fail("True or False is needed: " + v);
}

// A colour must be written as quoted text, which is then passed to parseColor.
Rgba colorValue(const std::string& v) {
    const auto c = parseColor(textValue(v));
    if (!c) fail("not a colour: " + v);
    return *c;
}

// "name[3].rest" → (name, 3, rest); no index → -1.
struct Target {
    std::string name;
    long long index = -1;
    std::string rest;
};

// For example, "line[2].color" gives ("line", 2, ".color"). The index is evaluated and must be a
// non-negative whole number. Its upper bound is checked by the caller.
Target parseTarget(const std::string& t) {
    Target out;
    const auto open = t.find('[');
    if (open == std::string::npos) {
        out.name = t;
        return out;
    }
    const auto close = t.find(']', open);
    if (close == std::string::npos) fail("unknown property " + t);
    out.name = t.substr(0, open);
    const std::string idx = t.substr(open + 1, close - open - 1);
    const auto n = safeEval(idx);
    const auto whole = n ? wholeOf(*n) : std::nullopt;
    if (!whole || *whole < 0) fail("not a valid index: " + idx);
    out.index = *whole;
    out.rest = t.substr(close + 1);
    return out;
}

void assign(FigureSettings& s, const std::string& target, const std::string& v, std::size_t entries) {
    constexpr double big = 1e6;
    // Plain names are matched exactly. Anything else falls through to the indexed forms further
    // down.
    if (target == "title") s.title = textValue(v);
    else if (target == "xlabel") s.xlabel = textValue(v);
    else if (target == "ylabel") s.ylabel = textValue(v);
    else if (target == "xlim") std::tie(s.xLeft, s.xRight) = pairValue(v);
    else if (target == "ylim") std::tie(s.yDown, s.yUp) = pairValue(v);
    else if (target == "width") s.widthCm = realValue(v, 0.0, big);
    else if (target == "height") s.heightCm = realValue(v, 0.0, big);
    else if (target == "dpi") s.dpi = static_cast<int>(std::nearbyint(realValue(v, 0.0, big)));
    else if (target == "font.main") s.fonts.main = realValue(v, 0.0, big);
    else if (target.rfind("font.", 0) == 0) {
        // Member pointers let one loop set any of the six detail fonts. Setting any of them also
        // sets details; font.main does not.
        static const std::pair<const char*, double FigureFonts::*> fonts[] = {
            {"font.title", &FigureFonts::title},   {"font.xlabel", &FigureFonts::xlabel},
            {"font.ylabel", &FigureFonts::ylabel}, {"font.xticks", &FigureFonts::xticks},
            {"font.yticks", &FigureFonts::yticks}, {"font.legend", &FigureFonts::legend}};
        for (const auto& [name, member] : fonts)
            if (target == name) {
                s.fonts.*member = realValue(v, 0.0, big);
                s.details = true;
                return;
            }
        fail("unknown property " + target);
    } else if (target == "legend") {
        // Refused when the plot has no labelled lines, as there is nothing to show.
        if (entries == 0) fail("the plot has no legend entries");
        s.legend = boolValue(v);
    } else if (target == "legend.pos") {
        std::optional<int> code;
        // A quoted position is unquoted first. An unquoted one goes straight to
        // legendPositionCode, so both upper right and 2 work unquoted.
        if (!v.empty() && (v.front() == '"' || v.front() == '\'')) code = legendPositionCode(textValue(v));
        else code = legendPositionCode(v);
        if (!code) fail("unknown legend position " + v);
        s.legendPos = *code;
    } else if (target == "legend.order") {
        const auto order = readLegendOrder(v, entries);
        if (!order) fail("not a valid legend order: " + v);
        s.legendOrder = *order;
    } else {
        const Target t = parseTarget(target);
        // Only legend.text[k] with nothing after the bracket is accepted. k must be below the
        // number of legend texts.
        if (t.name == "legend.text" && t.rest.empty()) {
            if (t.index >= static_cast<long long>(s.legendTexts.size())) fail("no legend entry " + std::to_string(t.index));
            s.legendTexts[static_cast<std::size_t>(t.index)] = textValue(v);
        } else if (t.name == "line") {
            if (t.index >= static_cast<long long>(s.lines.size())) fail("no line " + std::to_string(t.index));
            LineLook& l = s.lines[static_cast<std::size_t>(t.index)];
            if (t.rest == ".color") l.color = colorValue(v);
            else if (t.rest == ".width") l.width = realValue(v, 0.0, big);
            else if (t.rest == ".markersize") l.markerSize = realValue(v, 0.0, big);
            else if (t.rest == ".facecolor") l.face = colorValue(v);
            else if (t.rest == ".edgecolor") l.edge = colorValue(v);
            else if (t.rest == ".style") {
                const auto st = lineStyleNamed(textValue(v));
                if (!st) fail("unknown line style " + v);
                l.style = *st;
            } else if (t.rest == ".marker") {
                const auto m = markerNamed(textValue(v));
                if (!m) fail("unknown marker " + v);
                l.marker = *m;
            } else {
                fail("unknown property " + target);
            }
        } else {
            fail("unknown property " + target);
        }
    }
}

// The line without its comment (a # outside quotes).
std::string stripComment(std::string_view line) {
    char quote = 0;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quote) {
            if (c == '\\') ++i;
            else if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '#') {
            return std::string(line.substr(0, i));
        }
    }
    return std::string(line);
}

}  // namespace

// Lines are numbered from 1, and blank or comment-only lines still count. Each assignment goes
// into a copy that is committed only on success. A failing line therefore throws with settings
// holding every earlier line's changes and none of its own.
void runFigureScript(std::string_view text, FigureSettings& settings, std::size_t entries) {
    constexpr std::size_t maxSize = std::size_t{1} << 20;
    if (text.size() > maxSize) throw TarvikException("Execute file: the file is larger than 1 MiB");
    std::size_t number = 0;
    std::size_t start = 0;
    // The ≤ test makes a last line without a newline get read. A trailing newline yields an empty
    // final line, which is skipped.
    while (start <= text.size()) {
        const auto end = text.find('\n', start);
        const std::string_view raw = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        ++number;
        const std::string line = trim(stripComment(raw));
        if (!line.empty()) {
            try {
                // Splits at the first '=', so the value may itself contain '=', for example in a
                // quoted title.
                const auto eq = line.find('=');
                if (eq == std::string::npos) fail("an assignment 'property = value' is needed");
                const std::string target = trim(std::string_view(line).substr(0, eq));
                const std::string value = trim(std::string_view(line).substr(eq + 1));
                if (target.empty() || value.empty()) fail("an assignment 'property = value' is needed");
                // A target with inner blanks, such as "line [0].color", is refused as unknown.
                if (target.find_first_of(" \t") != std::string::npos) fail("unknown property " + target);
                FigureSettings next = settings;
                assign(next, target, value, entries);
                settings = std::move(next);
            } catch (const ScriptError& e) {
                throw TarvikException("Execute file: line " + std::to_string(number) + ": " + e.why);
            }
        }
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
}

}  // namespace tarvik
