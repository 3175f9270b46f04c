/*
 * Turns colour codes into Rgba values and back into hex text, and builds 256-entry colour maps by
 * name. parseColor handles single letters, "Cn" cycle references and hex strings; the cycle
 * entries are read by the same hex reader. buildMap makes a map in one of three ways: anchor
 * colours spread evenly, separate piecewise-linear anchors per channel, or a formula, each sampled
 * at 256 points. colorMap builds each map once, keyed by its index in COLORMAPLIST, and keeps it
 * in a static cache guarded by a mutex so that the returned reference stays valid.
 */
#include "view/colors.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <mutex>

namespace tarvik {

const std::array<const char*, 10> COLORCYCLE = {"#1F77B4", "#FF7F0E", "#2CA02C", "#D62728", "#9467BD",
                                                "#8C564B", "#E377C2", "#7F7F7F", "#BCBD22", "#17BECF"};
const std::array<const char*, 14> COLORMAPLIST = {"seismic", "BrBG",   "bwr",    "coolwarm", "PiYG",
                                                  "PRGn",    "PuOr",   "RdBu",   "RdGy",     "RdYlBu",
                                                  "RdYlGn",  "Spectral", "rainbow", "jet"};

namespace {

// Gives the value 0..15 of one hex digit in either case. Any other character gives -1, which makes
// the caller reject the whole string.
int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Accepts only '#' followed by 6 or 8 digits. Alpha stays 1 unless the two extra digits set it.
// Each pair of digits becomes one component divided by 255, so "#FF8000" gives (1, 128/255 ≈
// 0.502, 0, 1).
std::optional<Rgba> fromHex(std::string_view s) {
    if (s.size() != 7 && s.size() != 9) return std::nullopt;
    if (s[0] != '#') return std::nullopt;
    double parts[4] = {0, 0, 0, 1};
    // The condition i*2+1 < size gives 3 pairs for length 7 (i = 0..2) and 4 pairs for length 9.
    for (std::size_t i = 0; i * 2 + 1 < s.size(); ++i) {
        const int hi = hexDigit(s[1 + 2 * i]), lo = hexDigit(s[2 + 2 * i]);
        if (hi < 0 || lo < 0) return std::nullopt;
        parts[i] = (hi * 16 + lo) / 255.0;
    }
    return Rgba{parts[0], parts[1], parts[2], parts[3]};
}

using Anchor = std::pair<double, double>;  // (position, value)

// Gives the piecewise-linear value at x through (position, value) anchors sorted by position. An x
// before the first anchor or after the last one gets that end's value. Example with the jet red
// anchors: x = 0.5 lies between (0.35, 0) and (0.66, 1), so t = 0.15 / 0.31 ≈ 0.484 and red ≈
// 0.484.
double interp(const std::vector<Anchor>& a, double x) {
    if (x <= a.front().first) return a.front().second;
    for (std::size_t i = 1; i < a.size(); ++i) {
        if (x <= a[i].first) {
            const double t = (x - a[i - 1].first) / (a[i].first - a[i - 1].first);
            return a[i - 1].second + t * (a[i].second - a[i - 1].second);
        }
    }
    return a.back().second;
}

// Samples f at the 256 evenly spaced points i/255, so entry 0 is f(0) and entry 255 is f(1).
std::vector<Rgba> sampled(const std::function<Rgba(double)>& f) {
    std::vector<Rgba> out(256);
    for (int i = 0; i < 256; ++i) out[static_cast<std::size_t>(i)] = f(i / 255.0);
    return out;
}

// Colours spread evenly over [0, 1], linearly interpolated.
std::vector<Rgba> evenMap(const std::vector<Rgba>& colors) {
    return sampled([&colors](double x) {
        // Maps x to a position among the colours. The index is capped at size-2, so x = 1 uses the
        // last pair with t = 1 and never reads past the end. With three colours, x = 0.75 gives
        // pos 1.5, i = 1 and t = 0.5. At least two colours are needed.
        const double pos = x * static_cast<double>(colors.size() - 1);
        const std::size_t i = std::min(static_cast<std::size_t>(pos), colors.size() - 2);
        const double t = pos - static_cast<double>(i);
        const Rgba& a = colors[i];
        const Rgba& b = colors[i + 1];
        // The result always has alpha 1, whatever alpha the anchors carry.
        return Rgba{a.r + t * (b.r - a.r), a.g + t * (b.g - a.g), a.b + t * (b.b - a.b), 1.0};
    });
}

// Puts '#' in front of each six-digit entry so the hex reader accepts it, then spreads the colours
// evenly.
std::vector<Rgba> hexMap(std::initializer_list<const char*> hexes) {
    std::vector<Rgba> cs;
    for (const char* h : hexes) cs.push_back(*fromHex(std::string("#") + h));
    return evenMap(cs);
}

// A name that matches no branch falls through to the seismic anchors at the end. colorMap only
// passes names taken from COLORMAPLIST.
std::vector<Rgba> buildMap(std::string_view name) {
    if (name == "bwr") return evenMap({{0, 0, 1, 1}, {1, 1, 1, 1}, {1, 0, 0, 1}});
    if (name == "coolwarm")
        return evenMap({{0.2298, 0.2987, 0.7537, 1},
                        {0.5543, 0.6901, 0.9955, 1},
                        {0.8654, 0.8654, 0.8654, 1},
                        {0.9567, 0.5980, 0.4773, 1},
                        {0.7057, 0.0156, 0.1502, 1}});
    if (name == "BrBG") return hexMap({"543005", "8c510a", "bf812d", "dfc27d", "f6e8c3", "f5f5f5", "c7eae5", "80cdc1", "35978f", "01665e", "003c30"});
    if (name == "PiYG") return hexMap({"8e0152", "c51b7d", "de77ae", "f1b6da", "fde0ef", "f7f7f7", "e6f5d0", "b8e186", "7fbc41", "4d9221", "276419"});
    if (name == "PRGn") return hexMap({"40004b", "762a83", "9970ab", "c2a5cf", "e7d4e8", "f7f7f7", "d9f0d3", "a6dba0", "5aae61", "1b7837", "00441b"});
    if (name == "PuOr") return hexMap({"7f3b08", "b35806", "e08214", "fdb863", "fee0b6", "f7f7f7", "d8daeb", "b2abd2", "8073ac", "542788", "2d004b"});
    if (name == "RdBu") return hexMap({"67001f", "b2182b", "d6604d", "f4a582", "fddbc7", "f7f7f7", "d1e5f0", "92c5de", "4393c3", "2166ac", "053061"});
    if (name == "RdGy") return hexMap({"67001f", "b2182b", "d6604d", "f4a582", "fddbc7", "ffffff", "e0e0e0", "bababa", "878787", "4d4d4d", "1a1a1a"});
    if (name == "RdYlBu") return hexMap({"a50026", "d73027", "f46d43", "fdae61", "fee090", "ffffbf", "e0f3f8", "abd9e9", "74add1", "4575b4", "313695"});
    if (name == "RdYlGn") return hexMap({"a50026", "d73027", "f46d43", "fdae61", "fee08b", "ffffbf", "d9ef8b", "a6d96a", "66bd63", "1a9850", "006837"});
    if (name == "Spectral") return hexMap({"9e0142", "d53e4f", "f46d43", "fdae61", "fee08b", "ffffbf", "e6f598", "abdda4", "66c2a5", "3288bd", "5e4fa2"});
    if (name == "rainbow")
        return sampled([](double x) {
            const double pi = 3.14159265358979323846;
            auto clip = [](double v) { return std::clamp(v, 0.0, 1.0); };
            // Red is |2x - 0.5|, green is a sine hump that peaks at x = 0.5, and blue is a quarter
            // cosine falling from 1 to 0. Each channel is clipped to 0..1, so x = 0 gives (0.5, 0,
            // 1) and x = 1 gives about (1, 0, 0).
            return Rgba{clip(std::abs(2 * x - 0.5)), clip(std::sin(pi * x)), clip(std::cos(pi * x / 2)), 1.0};
        });
    if (name == "jet") {
        // Each channel has its own anchors, so red, green and blue change at different positions.
        const std::vector<Anchor> r{{0, 0}, {0.35, 0}, {0.66, 1}, {0.89, 1}, {1, 0.5}};
        const std::vector<Anchor> g{{0, 0}, {0.125, 0}, {0.375, 1}, {0.64, 1}, {0.91, 0}, {1, 0}};
        const std::vector<Anchor> b{{0, 0.5}, {0.11, 1}, {0.34, 1}, {0.65, 0}, {1, 0}};
        return sampled([&](double x) { return Rgba{interp(r, x), interp(g, x), interp(b, x), 1.0}; });
    }
    // seismic
    return evenMap({{0, 0, 0.3, 1}, {0, 0, 1, 1}, {1, 1, 1, 1}, {1, 0, 0, 1}, {0.5, 0, 0, 1}});
}

}  // namespace

std::optional<Rgba> parseColor(std::string_view text) {
    // A one-letter code maps to fixed components. Green uses 128/255, and cyan, magenta and yellow
    // use 191/255 rather than full intensity.
    if (text.size() == 1) {
        switch (text[0]) {
        case 'k': return Rgba{0, 0, 0, 1};
        case 'r': return Rgba{1, 0, 0, 1};
        case 'g': return Rgba{0, 128 / 255.0, 0, 1};
        case 'w': return Rgba{1, 1, 1, 1};
        case 'b': return Rgba{0, 0, 1, 1};
        case 'c': return Rgba{0, 191 / 255.0, 191 / 255.0, 1};
        case 'm': return Rgba{191 / 255.0, 0, 191 / 255.0, 1};
        case 'y': return Rgba{191 / 255.0, 191 / 255.0, 0, 1};
        default: return std::nullopt;
        }
    }
    // 'C' followed by one to three digits is a cycle reference: "C12" gives n = 12 and cycle entry
    // 2. A longer text starting with 'C' goes on to the hex reader, which rejects it because it
    // does not start with '#'.
    if (text.size() >= 2 && text.size() <= 4 && text[0] == 'C') {
        long long n = 0;
        for (char c : text.substr(1)) {
            if (c < '0' || c > '9') return std::nullopt;
            n = n * 10 + (c - '0');
        }
        return cycleColor(n);
    }
    return fromHex(text);
}

// Each component is clamped to 0..1, rounded to 0..255 and written as two uppercase digits. For
// example 0.5 becomes 127.5, rounds to 128 and is written "80".
std::string colorHex(const Rgba& c) {
    static const char* digits = "0123456789ABCDEF";
    std::string s = "#";
    for (double v : {c.r, c.g, c.b}) {
        const int i = static_cast<int>(std::lround(std::clamp(v, 0.0, 1.0) * 255.0));
        s += digits[i / 16];
        s += digits[i % 16];
    }
    return s;
}

Rgba cycleColor(long long k) {
    // The double modulo keeps a negative k in range: k = -1 gives (-1 + 10) % 10 = 9, the last
    // entry.
    const long long i = ((k % 10) + 10) % 10;
    return *fromHex(COLORCYCLE[static_cast<std::size_t>(i)]);
}

// Searches the list linearly. An unknown name returns 0, the first entry.
int colorMapIndex(std::string_view name) {
    for (std::size_t i = 0; i < COLORMAPLIST.size(); ++i)
        if (name == COLORMAPLIST[i]) return static_cast<int>(i);
    return 0;
}

// The lock covers both the lookup and the building, so two threads asking for the same unbuilt map
// build it only once.
const std::vector<Rgba>& colorMap(std::string_view name) {
    static std::mutex m;
    static std::map<int, std::vector<Rgba>> cache;
    const int idx = colorMapIndex(name);
    std::lock_guard lock(m);
    auto it = cache.find(idx);
    // The map node keeps the vector's address fixed after later insertions, so references handed
    // out earlier remain usable.
    if (it == cache.end()) it = cache.emplace(idx, buildMap(COLORMAPLIST[static_cast<std::size_t>(idx)])).first;
    return it->second;
}

}  // namespace tarvik
