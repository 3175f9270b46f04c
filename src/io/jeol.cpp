/*
 * Reads a JEOL Delta binary file into a Spectrum. The fixed 1296-byte header gives each axis its
 * type, unit, point counts and range. A section of 64-byte parameter records becomes a map of
 * lower-cased names, which supplies the digital-filter phase. The data block of 64-bit floats is
 * unpacked into one or two complex parts. Header fields are always read big-endian, while data
 * values follow the header's byte-order flag. Two-dimensional data arrives in square submatrices;
 * it is put back in row-major order, then cut to the valid points and reversed along frequency
 * axes.
 */
#include "jeol.h"

#include "core/exceptions.h"
#include "core/literal.h"
#include "reader.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <optional>
#include <utility>
#include <vector>

namespace tarvik {

using namespace loader;

namespace {

constexpr std::uint64_t HEADER_BYTES = 1296;
constexpr std::uint64_t RECORD_BYTES = 64;
// Each parameter record is 64 bytes and follows a 16-byte section head.
constexpr std::uint64_t SECTION_HEAD = 16;

// Records are counted as length / 64, so a trailing partial record is ignored. The whole span is
// bounds-checked once, which lets the loop slice `all` without further checks. In a record, byte 6
// is the unit prefix, 16 the 16-byte value, 32 the value type and 36 the 28-byte name; numbers are
// little-endian. A later record with the same name replaces an earlier one, and value types other
// than 0, 1 and 2 are skipped.
JeolPars parsFrom(const Bytes& b, std::uint64_t start, std::uint64_t length) {
    const std::uint64_t records = length / RECORD_BYTES;
    const std::uint64_t span = addChecked(SECTION_HEAD, mulChecked(records, RECORD_BYTES, b.file(), "parameter section"),
                                          b.file(), "parameter section");
    b.need(start, span, "the parameter section (offset " + std::to_string(start) + ", length " +
                            std::to_string(length) + ")");
    JeolPars pars;
    const std::string_view all = b.view();
    for (std::uint64_t r = 0; r < records; ++r) {
        const std::uint64_t at = start + SECTION_HEAD + r * RECORD_BYTES;
        const std::string_view rec = all.substr(static_cast<std::size_t>(at), RECORD_BYTES);
        std::string name(rec.substr(36, 28));
        // The name ends at its first NUL and is then trimmed, so padding of either kind is
        // dropped.
        name = std::string(trim(name.substr(0, name.find('\0'))));
        for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        const double scale = convJEOLunit(static_cast<std::uint8_t>(rec[6]));
        const std::uint32_t type = b.u32(at + 32, false, "parameter value type");
        if (type == 0) {
            std::string v(rec.substr(16, 16));
            pars[name] = v.substr(0, v.find('\0'));
        } else if (type == 1) {
            const std::int32_t v = b.i32(at + 16, false, "parameter value");
            // Integers whose unit scale is exactly 1 stay integers; any other prefix turns them
            // into scaled reals.
            if (scale == 1.0) {
                pars[name] = static_cast<std::int64_t>(v);
            } else {
                pars[name] = static_cast<double>(v) * scale;
            }
        } else if (type == 2) {
            pars[name] = b.f64(at + 16, false, "parameter value") * scale;
        }
    }
    return pars;
}

// Splits a text parameter on blanks into integers. Gives nullopt when the name is absent, its
// value is not text or any token fails parseInt; blank text gives an empty vector.
std::optional<std::vector<std::int64_t>> integers(const JeolPars& pars, const std::string& name) {
    const auto it = pars.find(name);
    if (it == pars.end() || !it->second.is<std::string>()) return std::nullopt;
    std::vector<std::int64_t> out;
    std::string_view s = it->second.as<std::string>();
    while (true) {
        const std::size_t a = s.find_first_not_of(" \t\r\n");
        if (a == std::string_view::npos) break;
        s.remove_prefix(a);
        const std::size_t e = std::min(s.find_first_of(" \t\r\n"), s.size());
        const auto v = parseInt(s.substr(0, e));
        if (!v) return std::nullopt;
        out.push_back(*v);
        s.remove_prefix(e);
    }
    return out;
}

}  // namespace

// Only the upper nibble counts, read as a signed 4-bit value: 0x30 gives s = 3 and 1e-9, 0xF0
// gives s = -1 and 1e3, 0x00 gives 1.
double convJEOLunit(std::uint8_t val) {
    int s = val >> 4;
    if (s > 7) s -= 16;
    return std::pow(10.0, -3.0 * s);
}

JeolPars getJEOLpars(const std::string& filePath, int /*endian*/, std::uint64_t start, std::uint64_t length) {
    const std::string bytes = readFile(filePath, "JEOL Delta file");
    return parsFrom(Bytes(bytes, filePath), start, length);
}

// Needs one more order than factors, and orders[0] is never used. Stage j adds (orders[j] - 1) / 2
// divided by the product of factors j..k. Example: orders "3 10 20" and factors "4 5" give 9/20/2
// = 0.225 plus 19/5/2 = 1.9, so 2.125, times 2π ≈ 13.35. A zero factor or a non-finite sum gives
// nullopt.
std::optional<double> getJEOLdFilter(const JeolPars& pars) {
    const auto orders = integers(pars, "orders");
    const auto factors = integers(pars, "factors");
    if (!orders || !factors || orders->empty() || factors->size() + 1 != orders->size()) return std::nullopt;
    const std::size_t k = factors->size();
    double delay = 0.0;
    for (std::size_t j = 1; j <= k; ++j) {
        double p = 1.0;
        for (std::size_t i = j; i <= k; ++i) p *= static_cast<double>((*factors)[i - 1]);
        if (p == 0.0) return std::nullopt;
        delay += static_cast<double>((*orders)[j] - 1) / p / 2.0;
    }
    if (!std::isfinite(delay)) return std::nullopt;
    return delay * 2.0 * std::numbers::pi;
}

// The layout is checked before any read: a negative count, a width other than 1, 2, 4 or 8, or a
// float narrower than 4 bytes throws. Any typ other than 'f' or 'i' reads unsigned. 8-byte
// integers pass through double and lose precision beyond 2^53.
std::vector<double> multiUP(const std::string& header, char typ, int bit, int num, std::uint64_t start) {
    const Bytes b(header, "JEOL header");
    std::vector<double> out;
    if (num < 0 || (bit != 1 && bit != 2 && bit != 4 && bit != 8) || (typ == 'f' && bit < 4))
        throw LoadException("JEOL header: unsupported field layout");
    for (int i = 0; i < num; ++i) {
        const std::uint64_t at = start + static_cast<std::uint64_t>(i) * static_cast<std::uint64_t>(bit);
        const std::string f = "header field at byte " + std::to_string(at);
        switch (typ) {
            case 'f':
                out.push_back(bit == 4 ? b.f32(at, true, f) : b.f64(at, true, f));
                break;
            case 'i':
                if (bit == 1) out.push_back(static_cast<std::int8_t>(b.u8(at, f)));
                else if (bit == 2) out.push_back(b.i16(at, true, f));
                else if (bit == 4) out.push_back(b.i32(at, true, f));
                else out.push_back(static_cast<double>(static_cast<std::int64_t>(b.raw<std::uint64_t>(at, true, f))));
                break;
            default:
                if (bit == 1) out.push_back(b.u8(at, f));
                else if (bit == 2) out.push_back(static_cast<std::uint16_t>(b.i16(at, true, f)));
                else if (bit == 4) out.push_back(b.u32(at, true, f));
                else out.push_back(static_cast<double>(b.raw<std::uint64_t>(at, true, f)));
        }
    }
    return out;
}

Spectrum loadJEOLDelta(const std::string& filePath) {
    const std::string bytes = readFile(filePath, "JEOL Delta file");
    const Bytes b(bytes, filePath);
    // Every header field read below lies inside these first bytes, so this one check covers them
    // all.
    b.need(0, HEADER_BYTES, "the header");
    const std::uint8_t order = b.u8(8, "byte order");
    if (order > 1) throw LoadException(filePath + ": header field byte order " + std::to_string(order) + " is neither 0 nor 1");
    // Flag 0 means the data block is big-endian and 1 little-endian; header fields ignore it.
    const bool dataBig = order == 0;
    const int ndim = b.u8(12, "number of dimensions");
    if (ndim < 1 || ndim > 2)
        throw LoadException(filePath + ": header field number of dimensions " + std::to_string(ndim) +
                            " is not supported (1 or 2)");
    const auto n = static_cast<std::size_t>(ndim);
    std::array<int, 2> type{}, unit{};
    std::array<std::uint8_t, 2> prefix{};
    std::array<std::uint64_t, 2> points{}, last{};
    std::array<double, 2> start{}, stop{}, base{}, zero{};
    for (std::size_t i = 0; i < n; ++i) {
        const std::string ax = " of axis " + std::to_string(i + 1);
        type[i] = b.u8(24 + i, "data type" + ax);
        prefix[i] = b.u8(32 + 2 * i, "unit prefix" + ax);
        unit[i] = b.u8(33 + 2 * i, "unit" + ax);
        points[i] = b.u32(176 + 4 * i, true, "points" + ax);
        last[i] = b.u32(240 + 4 * i, true, "last valid point" + ax);
        start[i] = b.f64(272 + 8 * i, true, "axis start" + ax);
        stop[i] = b.f64(336 + 8 * i, true, "axis stop" + ax);
        base[i] = b.f64(1064 + 8 * i, true, "base frequency" + ax);
        zero[i] = b.f64(1128 + 8 * i, true, "zero point" + ax);
        auto bad = [&](const std::string& what) { return LoadException(filePath + ": header field " + what + ax); };
        // The last valid point must be between 1 and points - 1: it divides the dwell time below,
        // and last + 1 points are kept.
        if (points[i] < 2) throw bad("points " + std::to_string(points[i]) + " is below 2");
        if (last[i] < 1 || last[i] >= points[i])
            throw bad("last valid point " + std::to_string(last[i]) + " is not between 1 and " +
                      std::to_string(points[i] - 1));
        if (!std::isfinite(start[i]) || !std::isfinite(stop[i]) || !std::isfinite(base[i]) || !std::isfinite(zero[i]))
            throw bad("axis start, stop, base frequency or zero point is not finite");
        if (unit[i] != 28 && unit[i] != 13 && unit[i] != 26)
            throw bad("unit " + std::to_string(unit[i]) + " is not seconds (28), Hz (13) or ppm (26)");
    }

    // The parameter section is parsed, and so bounds-checked, before the data; a bad section fails
    // the load even though only the filter phase uses it.
    const JeolPars pars = parsFrom(b, b.u32(1212, true, "parameter section offset"),
                                   b.u32(1216, true, "parameter section length"));
    const std::uint64_t dataStart = b.u32(1284, true, "data offset");

    // values per part and the layout of the parts
    enum class Layout { Real1D, Complex1D, Complex2D, Hyper2D } layout;
    // total counts the full grid, including points past the last valid one, and is capped by
    // MAX_POINTS before any allocation.
    std::uint64_t total = mulChecked(points[0], n == 2 ? points[1] : 1, filePath, "the number of points");
    if (total > MAX_POINTS) throw LoadException(filePath + ": the number of points is beyond what can be loaded");
    std::uint64_t parts = 1;
    // A 1D type 1 is real; 1D types 3 or 4 are complex in two parts. In 2D, type 4 (or 3 with axis
    // 2 of type 1) gives two parts, and 3 on both axes gives four parts as two complex pairs.
    if (n == 1 && type[0] == 1) {
        layout = Layout::Real1D;
    } else if (n == 1 && (type[0] == 3 || type[0] == 4)) {
        layout = Layout::Complex1D;
        parts = 2;
    } else if (n == 2 && (type[0] == 4 || (type[0] == 3 && type[1] == 1))) {
        layout = Layout::Complex2D;
        parts = 2;
    } else if (n == 2 && type[0] == 3 && type[1] == 3) {
        layout = Layout::Hyper2D;
        parts = 4;
    } else {
        throw LoadException(filePath + ": header field data type " + std::to_string(type[0]) +
                            (n == 2 ? " and " + std::to_string(type[1]) : std::string()) + " is not supported");
    }
    // submatrix edge of two-dimensional data, by the file's data format
    std::size_t edge = 1;
    if (n == 2) {
        const int format = b.u8(14, "data format");
        // Format 2 stores 32×32 submatrices and format 12 stores 4×4. Each axis must hold whole
        // submatrices so that place() lands every value inside the grid.
        if (format == 2) edge = 32;
        else if (format == 12) edge = 4;
        else
            throw LoadException(filePath + ": header field data format " + std::to_string(format) +
                                " is not a supported two-dimensional layout");
        for (std::size_t i = 0; i < 2; ++i)
            if (points[i] % edge != 0)
                throw LoadException(filePath + ": header field points " + std::to_string(points[i]) + " of axis " +
                                    std::to_string(i + 1) + " is not a multiple of the submatrix edge " +
                                    std::to_string(edge));
    }

    const std::uint64_t values = total * parts;
    // All parts lie back to back from dataStart, 8 bytes per value, and this check covers them
    // together.
    b.need(dataStart, mulChecked(values, 8, filePath, "the data size"),
           "the data (" + std::to_string(values) + " 64-bit values from the data offset)");

    const char* d = bytes.data() + dataStart;
    auto value = [&](std::uint64_t k) { return Bytes::float64At(d + 8 * k, dataBig); };
    const std::size_t n0 = static_cast<std::size_t>(points[0]);
    // the position in (axis 1, axis 0) order of value s of a part
    auto place = [&](std::size_t s) {
        if (n == 1) return s;
        const std::size_t blockSize = edge * edge, perRow = n0 / edge;
        const std::size_t blk = s / blockSize, within = s % blockSize;
        const std::size_t row = (blk / perRow) * edge + within / edge;
        const std::size_t col = (blk % perRow) * edge + within % edge;
        return row * n0 + col;
    };
    // The real value is at reAt + s and the imaginary one at imAt + s; the imaginary sign is
    // negated on loading.
    auto complexPart = [&](std::uint64_t reAt, std::uint64_t imAt) {
        std::vector<cplx> out(static_cast<std::size_t>(total));
        for (std::size_t s = 0; s < out.size(); ++s) out[place(s)] = cplx(value(reAt + s), -value(imAt + s));
        return out;
    };
    std::vector<std::vector<cplx>> raw;
    std::vector<int> masks{0};
    switch (layout) {
        case Layout::Real1D: {
            std::vector<cplx> out(static_cast<std::size_t>(total));
            for (std::size_t s = 0; s < out.size(); ++s) out[s] = cplx(value(s), 0.0);
            raw.push_back(std::move(out));
            break;
        }
        case Layout::Complex1D:
        case Layout::Complex2D:
            raw.push_back(complexPart(0, total));
            break;
        case Layout::Hyper2D:
            raw.push_back(complexPart(0, total));
            // The four parts are stored in order; parts 3 and 4 form the second complex array, and
            // masks 0 and 1 give the hypercomplex index of each array.
            raw.push_back(complexPart(2 * total, 3 * total));
            masks = {0, 1};
            break;
    }

    // valid points only; record axes are the JEOL axes in reverse order
    const std::size_t m0 = static_cast<std::size_t>(last[0] + 1);
    const std::size_t m1 = n == 2 ? static_cast<std::size_t>(last[1] + 1) : 1;
    std::vector<std::size_t> recAxis(n);  // JEOL axis of each record axis
    for (std::size_t a = 0; a < n; ++a) recAxis[a] = n - 1 - a;
    std::vector<double> freq, sw;
    std::vector<int> spec;
    std::vector<std::optional<double>> ref;
    for (std::size_t a = 0; a < n; ++a) {
        const std::size_t i = recAxis[a];
        // The base frequency is scaled by 1e6 to give freq.
        const double f = base[i] * 1e6;
        const double m = static_cast<double>(last[i] + 1);
        double width = 0.0, r = 0.0;
        const std::string ax = " of axis " + std::to_string(i + 1);
        if (unit[i] == 28) {
            // On a time axis, stop - start spans `last` dwell intervals, scaled by the prefix.
            // Example: 0.1023 over last 1023 with prefix byte 0 gives a 1e-4 dwell and width
            // 10000.
            const double dwell = (stop[i] - start[i]) / static_cast<double>(last[i]) * convJEOLunit(prefix[i]);
            width = 1.0 / dwell;
            // the carrier offset is stored as a fraction of the width
            r = f - zero[i] * width;
        } else if (unit[i] == 13) {
            width = std::fabs(start[i] - stop[i]);
            // The reference comes from the stop value and half the kept points: m = 1024 and width
            // 5000 put r at f - 2500 - stop.
            r = -std::floor(m / 2.0) / m * width + f - stop[i];
        } else {
            // The ppm range and stop are multiplied by the base frequency to reach the same units
            // as the Hz case.
            width = std::fabs(start[i] - stop[i]) * base[i];
            r = -std::floor(m / 2.0) / m * width + f - stop[i] * base[i];
        }
        if (!(width > 0.0) || !std::isfinite(width) || !std::isfinite(r))
            throw LoadException(filePath + ": header fields axis start and stop" + ax +
                                " give no usable spectral width");
        freq.push_back(f);
        sw.push_back(width);
        // spec is 0 for a time axis and 1 for a frequency axis; the cut below and Spectrum both
        // use it.
        spec.push_back(unit[i] == 28 ? 0 : 1);
        ref.emplace_back(r);
    }

    std::vector<NDArray> arrays;
    for (auto& part : raw) {
        std::vector<cplx> cut(m1 * m0);
        for (std::size_t r = 0; r < m1; ++r)
            for (std::size_t c = 0; c < m0; ++c) {
                // spectrum axes run from high to low frequency in the file
                const std::size_t rr = (n == 2 && spec[0]) ? m1 - 1 - r : r;
                const std::size_t cc = spec[n - 1] ? m0 - 1 - c : c;
                // The source index uses the full row length n0, so points past the last valid one
                // are skipped.
                cut[rr * m0 + cc] = part[r * n0 + c];
            }
        // Each full part is freed right after its cut, so peak memory is the raw parts plus a
        // single cut.
        part.clear();
        part.shrink_to_fit();
        arrays.emplace_back(n == 2 ? Shape{m1, m0} : Shape{m0}, std::move(cut));
    }

    Spectrum::Options opts;
    opts.spec = spec;
    opts.ref = ref;
    // dFilter stays empty when the "orders" or "factors" parameters are absent or unreadable.
    opts.dFilter = getJEOLdFilter(pars);
    Spectrum s(HComplexData(std::move(arrays), std::move(masks)), std::move(freq), std::move(sw), std::move(opts));
    s.addHistory("JEOL Delta data loaded from " + filePath);
    return s;
}

}  // namespace tarvik
