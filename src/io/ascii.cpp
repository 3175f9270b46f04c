/*
 * Reads numeric text tables into a Spectrum and writes a spectrum back as a tab-separated table.
 * loadAscii checks the settings and reads the file. tableRow parses each line, and the rows form
 * one flat row-major table of equal width. loadAscii then maps columns to traces by the data order
 * and builds a one- or two-dimensional spectrum. With an x column, both the width and the last
 * axis come from that column. asciiText formats every number through numberText, and saveASCIIFile
 * writes the whole text with writeFileAtomic.
 */
#include "ascii.h"

#include "core/atomicFile.h"
#include "core/exceptions.h"
#include "reader.h"

#include <charconv>
#include <cmath>

namespace tarvik {

using namespace loader;

namespace {

// One row of numbers; `#` starts a comment.
std::vector<double> tableRow(std::string_view line, const std::string& delim, std::size_t lineNo,
                             const std::string& path) {
    // Everything from the first # on is dropped, so a line that holds only a comment or blanks
    // gives an empty row, which loadAscii skips.
    const std::size_t hash = line.find('#');
    if (hash != std::string_view::npos) line = line.substr(0, hash);
    if (trim(line).empty()) return {};
    std::vector<std::string_view> fields;
    if (delim == "Space") {
        fields = blankFields(line);
    } else {
        // Comma and Tab split at every separator and at the end of the line (i == size), trimming
        // each field; Space goes to blankFields instead.
        const char sep = delim == "Comma" ? ',' : '\t';
        std::size_t start = 0;
        for (std::size_t i = 0; i <= line.size(); ++i)
            if (i == line.size() || line[i] == sep) {
                fields.push_back(trim(line.substr(start, i - start)));
                start = i + 1;
            }
    }
    std::vector<double> row;
    row.reserve(fields.size());
    for (std::size_t k = 0; k < fields.size(); ++k) {
        // The first field that parseReal rejects stops the load, reported with its line and
        // 1-based column.
        const std::optional<double> v = parseReal(fields[k]);
        if (!v)
            throw LoadException(path + ": line " + std::to_string(lineNo) + ", column " + std::to_string(k + 1) +
                                " is not a number");
        row.push_back(*v);
    }
    return row;
}

std::string numberText(double v) {
    if (std::isnan(v)) return "nan";
    char buf[64];
    // NaN is written by hand; every other value is scientific with 18 digits after the point,
    // which fits the 64-byte buffer.
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific, 18);
    return std::string(buf, r.ptr);
}

}  // namespace

Spectrum loadAscii(const std::string& filePath, const AsciiInfo& info) {
    const std::string& order = info.order;
    if (info.dims != 1 && info.dims != 2)
        throw LoadException("ASCII: the number of dimensions must be 1 or 2, not " + std::to_string(info.dims));
    if (order != "XRI" && order != "XR" && order != "XI" && order != "RI" && order != "R")
        throw LoadException("ASCII: unknown data order '" + order + "'");
    if (info.delim != "Tab" && info.delim != "Space" && info.delim != "Comma")
        throw LoadException("ASCII: unknown delimiter '" + info.delim + "'");
    const bool hasX = order[0] == 'X';
    // The kHz width is needed only without an x column, since otherwise the width comes from the x
    // values.
    if (!hasX && !(std::isfinite(info.swKHz) && info.swKHz > 0.0))
        throw LoadException("ASCII: the spectral width must be a positive number of kHz");

    // tables are far larger than their numbers: 128 MiB of text is plenty
    const std::string text = readFile(filePath, "ASCII file", 128u << 20);
    std::vector<double> table;  // row after row
    std::size_t n = 0, cols = 0;
    const std::vector<std::string_view> lines = splitLines(text);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::vector<double> row = tableRow(lines[i], info.delim, i + 1, filePath);
        if (row.empty()) continue;
        // The first non-empty row fixes the width, and any later row of another width stops the
        // load.
        if (n == 0) cols = row.size();
        if (row.size() != cols)
            throw LoadException(filePath + ": line " + std::to_string(i + 1) + " holds " + std::to_string(row.size()) +
                                " numbers, the first row " + std::to_string(cols));
        table.insert(table.end(), row.begin(), row.end());
        ++n;
    }
    if (n == 0) throw LoadException(filePath + ": the file holds no numbers");
    auto at = [&](std::size_t r, std::size_t c) { return table[r * cols + c]; };

    std::size_t minCols = 1;
    // Each order needs at least one column per letter: XRI 3; XR, XI and RI 2; R 1.
    if (order == "XRI") minCols = 3;
    else if (order != "R") minCols = 2;
    if (cols < minCols)
        throw LoadException(filePath + ": order " + order + " needs " + std::to_string(minCols) +
                            " columns, the file has " + std::to_string(cols));
    // In one dimension only R insists on an exact count; other orders ignore columns past the ones
    // they read, e.g. RI with 4 columns uses columns 0 and 1.
    if (info.dims == 1 && order == "R" && cols != 1)
        throw LoadException(filePath + ": order R in one dimension needs a single column, the file has " +
                            std::to_string(cols));
    // In two dimensions XRI and RI use their data columns in pairs, so XRI needs an odd count (x
    // plus pairs) and RI an even one. XR, XI and R make one trace per data column.
    if (info.dims == 2 && order == "XRI" && (cols - 1) % 2 != 0)
        throw LoadException(filePath + ": order XRI needs an x column and pairs of columns, the file has " +
                            std::to_string(cols));
    if (info.dims == 2 && order == "RI" && cols % 2 != 0)
        throw LoadException(filePath + ": order RI needs pairs of columns, the file has " + std::to_string(cols));

    double width = info.swKHz * 1000.0;
    std::vector<double> xcol;
    if (hasX) {
        if (n < 2) throw LoadException(filePath + ": an x column needs at least two rows");
        xcol.reserve(n);
        for (std::size_t r = 0; r < n; ++r) xcol.push_back(at(r, 0));
        // For a spectrum, the span from the first to the last x is widened by one step: 5 points
        // from 0 to 400 give 400 / 4 * 5 = 500. Otherwise the first step sets the width, e.g. a
        // step of 0.0001 gives 10000, and a zero or negative first step is rejected below.
        if (info.spec) {
            width = std::fabs(xcol.front() - xcol.back()) / static_cast<double>(n - 1) * static_cast<double>(n);
        } else {
            width = 1.0 / (xcol[1] - xcol[0]);
        }
        if (!std::isfinite(width) || width <= 0.0)
            throw LoadException(filePath + ": the x column gives no valid spectral width (" +
                                (info.spec ? std::string("its ends are equal") : std::string("it must increase")) + ")");
    }

    // traces as (real column, imaginary column), -1 for none
    std::vector<std::pair<int, int>> traces;
    const int c = static_cast<int>(cols);
    if (info.dims == 1) {
        if (order == "XRI") traces = {{1, 2}};
        else if (order == "XR") traces = {{1, -1}};
        else if (order == "XI") traces = {{-1, 1}};
        else if (order == "RI") traces = {{0, 1}};
        else traces = {{0, -1}};
    } else {
        // Example: 2D XRI with 5 columns gives traces (1, 2) and (3, 4); a missing part is marked
        // -1 and is filled with 0 below.
        if (order == "XRI") for (int k = 1; k < c; k += 2) traces.push_back({k, k + 1});
        else if (order == "XR") for (int k = 1; k < c; ++k) traces.push_back({k, -1});
        else if (order == "XI") for (int k = 1; k < c; ++k) traces.push_back({-1, k});
        else if (order == "RI") for (int k = 0; k < c; k += 2) traces.push_back({k, k + 1});
        else for (int k = 0; k < c; ++k) traces.push_back({k, -1});
    }
    std::vector<cplx> values;
    values.reserve(traces.size() * n);
    // Values are stored trace after trace, n points each, matching the row-major shape {traces,
    // n}.
    for (const auto& [re, im] : traces)
        for (std::size_t r = 0; r < n; ++r)
            values.emplace_back(re >= 0 ? at(r, static_cast<std::size_t>(re)) : 0.0,
                                im >= 0 ? at(r, static_cast<std::size_t>(im)) : 0.0);

    Spectrum::Options opts;
    opts.filePath = SourcePair{{filePath}, {info}};
    const int specFlag = info.spec ? 1 : 0;
    std::optional<Spectrum> s;
    if (info.dims == 1) {
        opts.spec = std::vector<int>{specFlag};
        s.emplace(NDArray(Shape{n}, std::move(values)), std::vector<double>{0.0}, std::vector<double>{width},
                  std::move(opts));
    } else {
        // In two dimensions the first axis is the trace index, with width 1 and spectrum flag 0;
        // only the last axis carries the settings' flag and width.
        opts.spec = std::vector<int>{0, specFlag};
        s.emplace(NDArray(Shape{traces.size(), n}, std::move(values)), std::vector<double>{0.0, 0.0},
                  std::vector<double>{1.0, width}, std::move(opts));
    }
    // With an x column, the last axis takes the file's x values as they stand.
    if (hasX) s->xaxArray.back() = std::move(xcol);
    s->addHistory("ASCII data loaded from " + filePath);
    return std::move(*s);
}

std::string asciiText(const Spectrum& spectrum, double axMult) {
    const std::size_t nd = spectrum.ndim();
    if (nd > 2) throw SpectrumException("Saving to ASCII format only allowed for 1D and 2D data!");
    // Only hypercomplex part 0 is written; x comes from the last axis and is scaled by axMult.
    const NDArray& part = spectrum.data.data.at(0);
    const std::size_t n = part.shape().back();
    const std::size_t traces = nd == 2 ? part.shape()[0] : 1;
    const std::vector<double>& x = spectrum.xaxArray.back();
    const cplx* v = part.data();
    std::string out;
    // The reserve counts about 26 characters per number: sign, 18 digits, point, exponent and
    // separator; it only sizes the buffer.
    out.reserve((traces * 2 + 1) * 26 * n);
    for (std::size_t k = 0; k < n; ++k) {
        out += numberText(x[k] * axMult);
        for (std::size_t t = 0; t < traces; ++t) {
            out += '\t';
            // Point k of trace t sits at t * n + k in the row-major data; a 1D spectrum is a
            // single trace.
            out += numberText(v[t * n + k].real());
            out += '\t';
            out += numberText(v[t * n + k].imag());
        }
        out += '\n';
    }
    return out;
}

void saveASCIIFile(const std::string& filePath, const Spectrum& spectrum, double axMult, const SaveOptions& options) {
    writeFileAtomic(filePath, asciiText(spectrum, axMult), options);
}

}  // namespace tarvik
