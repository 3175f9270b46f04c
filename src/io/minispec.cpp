#include "minispec.h"

#include "core/exceptions.h"
#include "reader.h"

#include <cmath>

namespace tarvik {

using namespace loader;

namespace {

// Returns the trimmed text after the first '='. lineNo is the 1-based line number and is used only
// in the error message.
std::string_view afterEquals(std::string_view line, int lineNo, const std::string& path) {
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos)
        throw LoadException(path + ": line " + std::to_string(lineNo) + " of the Minispec file has no '='");
    return trim(line.substr(eq + 1));
}

}  // namespace

Spectrum loadMinispec(const std::string& filePath) {
    const std::string text = readFile(filePath, "Minispec file", 128u << 20);
    const std::vector<std::string_view> lines = splitLines(text);
    if (lines.size() < 8) throw LoadException(filePath + ": the Minispec file is too short for its header");

    // lines[1] is the file's second line. parseWhole accepts both "2" and "2.0" here.
    const std::optional<std::int64_t> type = parseWhole(afterEquals(lines[1], 2, filePath));
    if (!type || (*type != 1 && *type != 2))
        throw LoadException(filePath + ": Minispec data type (line 2) must be 1 (real) or 2 (complex)");

    const std::string_view axis = afterEquals(lines[2], 3, filePath);
    std::vector<std::string_view> parts;
    // Splits on commas by hand. i runs one past the end so the last field is pushed as well: "0,
    // 10, 11" gives three parts, and a trailing comma adds a fourth, empty part, which fails the
    // count check.
    for (std::size_t start = 0, i = 0; i <= axis.size(); ++i)
        if (i == axis.size() || axis[i] == ',') {
            parts.push_back(trim(axis.substr(start, i - start)));
            start = i + 1;
        }
    if (parts.size() != 3) throw LoadException(filePath + ": Minispec line 3 must hold first x, last x and points");
    const std::optional<double> first = parseReal(parts[0]), last = parseReal(parts[1]);
    const std::optional<std::int64_t> points = parseWhole(parts[2]);
    if (!first || !last || !std::isfinite(*first) || !std::isfinite(*last))
        throw LoadException(filePath + ": Minispec line 3 does not hold finite first and last x values");
    if (!points || *points < 2)
        throw LoadException(filePath + ": Minispec number of points (line 3) must be at least 2");
    // The points run evenly from first to last inclusive, so there are points-1 steps: first 0,
    // last 10 and 11 points give a dwell of 1. If last is not above first, the dwell is zero or
    // negative and is rejected.
    const double dwell = (*last - *first) / static_cast<double>(*points - 1);
    if (!std::isfinite(dwell) || dwell <= 0.0)
        throw LoadException(filePath + ": Minispec x values (line 3) do not increase");
    double width;
    // The width is the sampling rate in Hz. With Time/ms and a dwell of 0.5, it is 1000 / 0.5 =
    // 2000. With Time/s and the same dwell, it is 2.
    if (lines[3].find("Time/ms") != std::string_view::npos) width = 1000.0 / dwell;
    else if (lines[3].find("Time/s") != std::string_view::npos) width = 1.0 / dwell;
    else throw LoadException(filePath + ": Minispec time unit (line 4) is neither Time/ms nor Time/s");
    // A positive but tiny dwell can make 1/dwell overflow to infinity.
    if (!std::isfinite(width)) throw LoadException(filePath + ": Minispec dwell time is too small");

    std::vector<cplx> values;
    for (std::size_t i = 7; i < lines.size(); ++i) {
        const std::string_view l = trim(lines[i]);
        if (l.empty()) continue;
        // This is checked before appending, so a surplus point fails at its own line instead of
        // after the rest of the file is read.
        if (values.size() == static_cast<std::uint64_t>(*points))
            throw LoadException(filePath + ": the Minispec file holds more than the " + std::to_string(*points) +
                                " points of line 3");
        // im stays 0 for real data. For complex data without a tab, re stays empty and the check
        // below reports the line. A second tab ends up inside the imaginary text, and parseReal
        // rejects it.
        std::optional<double> re, im = 0.0;
        if (*type == 1) {
            re = parseReal(l);
        } else {
            const std::size_t tab = l.find('\t');
            if (tab != std::string_view::npos) {
                re = parseReal(l.substr(0, tab));
                im = parseReal(l.substr(tab + 1));
            }
        }
        if (!re || !im)
            throw LoadException(filePath + ": line " + std::to_string(i + 1) + " of the Minispec file is not " +
                                (*type == 1 ? "a number" : "a tab-separated real and imaginary number"));
        values.emplace_back(*re, *im);
    }
    if (values.size() != static_cast<std::uint64_t>(*points))
        throw LoadException(filePath + ": the Minispec file holds " + std::to_string(values.size()) +
                            " points, line 3 declares " + std::to_string(*points));
    const std::size_t n = values.size();
    Spectrum s(NDArray(Shape{n}, std::move(values)), {0.0}, {width});
    s.addHistory("Minispec data loaded from " + filePath);
    return s;
}

}  // namespace tarvik
