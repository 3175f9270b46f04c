#pragma once
// Colour codes, the default colour cycle and the named colour maps.
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvik {

// Components 0..1.
struct Rgba {
    double r = 0.0, g = 0.0, b = 0.0, a = 1.0;
    bool operator==(const Rgba&) const = default;
};

// The ten line colours of the default cycle, "#1F77B4", "#FF7F0E", ...
extern const std::array<const char*, 10> COLORCYCLE;
// Allowed names of the contour colour map, in settings-index order.
extern const std::array<const char*, 14> COLORMAPLIST;

// Reads "#RRGGBB", "#RRGGBBAA", a single letter (k r g w b c m y) or "Cn"
// (entry n mod 10 of the cycle). Empty for anything else.
std::optional<Rgba> parseColor(std::string_view text);
// "#RRGGBB" of the colour's components (alpha dropped).
std::string colorHex(const Rgba& c);
// Colour number k mod 10 of the cycle.
Rgba cycleColor(long long k);

// Index of the name in COLORMAPLIST; an unknown name counts as "seismic" (0).
int colorMapIndex(std::string_view name);
// 256 entries of a named map (an unknown name gives the "seismic" map).
const std::vector<Rgba>& colorMap(std::string_view name);

}  // namespace tarvik
