/*
 * Loads an experiment folder from its procpar text and its binary fid file. parseVarianPars turns
 * the parameter text into named values, from which the loader reads frequencies, widths,
 * references and phase. The data file's 32-byte header is checked field by field, against itself
 * and against the file size, before any value is decoded. Values are then read block by block with
 * the block headers skipped, paired into complex points, turned by the stored phase when they are
 * time data, and shaped into a 1-D or 2-D record with history and metadata.
 */
#include "varian.h"

#include "core/exceptions.h"
#include "core/literal.h"
#include "reader.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstddef>
#include <numbers>
#include <optional>
#include <utility>
#include <vector>

namespace tarvik {

using namespace loader;

namespace {

// Calls f for every blank-separated token of the line until f returns false.
template <class F>
void forEachToken(std::string_view line, F&& f) {
    // Blanks and tabs separate tokens; on a line of only blanks f is never called.
    std::size_t pos = 0;
    while (true) {
        pos = line.find_first_not_of(" \t", pos);
        if (pos == std::string_view::npos) break;
        std::size_t end = line.find_first_of(" \t", pos);
        if (end == std::string_view::npos) end = line.size();
        if (!f(line.substr(pos, end - pos))) break;
        pos = end;
    }
}

// The first `most` tokens of the line.
std::vector<std::string_view> tokens(std::string_view line, std::size_t most = SIZE_MAX) {
    std::vector<std::string_view> out;
    forEachToken(line, [&](std::string_view t) {
        // Stops the walk once most tokens are held, so tokens(line, 1) reads just the first field
        // without splitting the rest.
        if (out.size() >= most) return false;
        out.push_back(t);
        return true;
    });
    return out;
}

std::string unquote(std::string_view s) {
    // After trimming, at most one quote is removed from each end; inner quotes stay.
    s = trim(s);
    if (!s.empty() && s.front() == '"') s.remove_prefix(1);
    if (!s.empty() && s.back() == '"') s.remove_suffix(1);
    return std::string(s);
}

std::string lineError(const std::string& file, std::size_t line, const std::string& what) {
    // line counts from zero internally and is shown counting from one.
    return file + ": line " + std::to_string(line + 1) + ": " + what;
}

}  // namespace

// Each parameter takes a head line (name, subtype, basic type; further fields ignored), a value
// line starting with the count, the values, and a closing enumeration line that is skipped unread.
// Blank lines between parameters are passed over, and a head line with no value line after it is
// ignored. A later parameter of the same name replaces the earlier one. One value is stored bare;
// any other count, zero included, is stored as a List.
VarianPars parseVarianPars(std::string_view text, const std::string& file) {
    const std::vector<std::string_view> lines = splitLines(text);
    VarianPars pars;
    std::size_t i = 0;
    while (i + 1 < lines.size()) {
        const auto head = tokens(lines[i]);
        if (head.empty()) {  // stray blank line
            ++i;
            continue;
        }
        if (head.size() < 3) throw LoadException(lineError(file, i, "parameter head line has fewer than three fields"));
        const std::string name(head[0]);
        const std::string_view subtype = head[1], basic = head[2];
        const std::size_t valueLine = i + 1;
        const std::string_view vline = lines[valueLine];
        const auto vt = tokens(vline, 1);
        if (vt.empty()) throw LoadException(lineError(file, valueLine, "value count of " + name + " is missing"));
        const auto count = parseWhole(vt[0]);
        if (!count || *count < 0)
            throw LoadException(lineError(file, valueLine, "value count of " + name + " is not a count"));
        std::vector<Value> values;
        std::size_t next = valueLine + 1;
        // Numeric values all sit on the value line, after the count.
        if (basic == "1") {
            // every value is checked, but an array keeps at most
            // VARIAN_ARRAY_MAX_ITEMS of them: real arrays are short, and a line
            // of millions must not cost a hundred times its size
            std::size_t found = 0;
            // Subtype "7" stores integers only if every token parses as one. A single "1.5" makes
            // the whole list doubles, so an array never mixes the two.
            bool allInt = subtype == "7";
            // found also counts the count token, hence the first token is skipped and found - 1 is
            // compared below; e.g. "3 10 20 30" gives found 4, so 3 values, matching the count.
            forEachToken(vline, [&](std::string_view t) {
                if (found++ == 0) return true;
                if (allInt) allInt = parseInt(t).has_value();
                if (!parseReal(t))
                    throw LoadException(lineError(file, valueLine,
                                                  "value " + std::string(t) + " of " + name + " is not a number"));
                return true;
            });
            if (static_cast<std::uint64_t>(*count) != found - 1)
                throw LoadException(lineError(file, valueLine,
                                              "parameter " + name + " announces " + intText(*count) + " values but has " +
                                                  std::to_string(found - 1)));
            // Second pass over the same line: values are stored only after all have been checked
            // and their type is settled.
            found = 0;
            forEachToken(vline, [&](std::string_view t) {
                if (found++ == 0) return true;
                if (values.size() >= VARIAN_ARRAY_MAX_ITEMS) return false;
                if (allInt)
                    values.emplace_back(*parseInt(t));
                else
                    values.emplace_back(*parseReal(t));
                return true;
            });
        } else if (basic == "2") {
            // lines.size() - valueLine includes the value line itself, which holds the first
            // string, so a count of n needs n lines from the value line on.
            if (static_cast<std::uint64_t>(*count) > lines.size() - valueLine)
                throw LoadException(lineError(file, valueLine,
                                              "parameter " + name + " announces " + intText(*count) +
                                                  " values, more than the lines left"));
            if (*count > 0) {
                // the first value is the rest of the line after the count
                const std::size_t at = vline.find(vt[0]) + vt[0].size();
                const std::string_view first = trim(vline.substr(at));
                values.emplace_back(unquote(first));
                // a value that does not close its quote continues on further
                // lines, which are passed over
                if (first.size() < 2 || first.back() != '"') {
                    while (next < lines.size()) {
                        const std::string_view l = trim(lines[next++]);
                        if (!l.empty() && l.back() == '"') break;
                    }
                }
                // Further strings are one per line. Each is counted, but none is stored past
                // VARIAN_ARRAY_MAX_ITEMS.
                for (std::int64_t k = 1; k < *count; ++k) {
                    if (next >= lines.size())
                        throw LoadException(lineError(file, next, "parameter " + name + " ends before its values"));
                    if (values.size() < VARIAN_ARRAY_MAX_ITEMS)
                        values.emplace_back(unquote(lines[next]));
                    ++next;
                }
            }
        } else {
            throw LoadException(lineError(file, i, "parameter " + name + " has the unknown basic type " +
                                                       std::string(basic)));
        }
        // The enumeration line is not checked to exist; if it lies past the end, the loop
        // condition ends parsing.
        ++next;  // the enumeration line
        if (values.size() == 1) {
            pars[name] = std::move(values[0]);
        } else {
            pars[name] = List{std::move(values)};
        }
        i = next;
    }
    return pars;
}

VarianPars varianGetPars(const std::string& procpar) {
    // The parameter text is read with PARFILE_MAX_BYTES as its bound before parsing.
    return parseVarianPars(readFile(procpar, "Varian parameter file", PARFILE_MAX_BYTES), procpar);
}

namespace {

const Value* par(const VarianPars& pars, const std::string& name) {
    const auto it = pars.find(name);
    if (it == pars.end()) return nullptr;
    const Value* v = &it->second;
    // an arrayed parameter: its first value stands for it
    if (v->is<List>()) return v->as<List>().items.empty() ? nullptr : &v->as<List>().items.front();
    return v;
}

double number(const VarianPars& pars, const std::string& name, const std::string& file) {
    const Value* v = par(pars, name);
    if (!v) throw LoadException(file + ": parameter " + name + " is missing");
    // Integer and real values are accepted and widened to double. Strings are refused, and so are
    // non-finite values below.
    if (!v->is<std::int64_t>() && !v->is<double>()) throw LoadException(file + ": parameter " + name + " is not a number");
    const double x = v->toDouble();
    if (!std::isfinite(x)) throw LoadException(file + ": parameter " + name + " is not finite");
    return x;
}

double positive(const VarianPars& pars, const std::string& name, const std::string& file) {
    const double x = number(pars, name, file);
    if (!(x > 0.0)) throw LoadException(file + ": parameter " + name + " " + realText(x) + " is not positive");
    return x;
}

std::string metaText(const Value& v) {
    if (v.is<std::string>()) return v.as<std::string>();
    if (v.is<std::int64_t>()) return intText(v.as<std::int64_t>());
    if (v.is<double>()) return realText(v.as<double>());
    return valueText(v);
}

// Copies selected parameters into metadata under readable keys, each turned into text by metaText.
void fillMetaData(MetaData& meta, const VarianPars& pars) {
    const std::pair<const char*, const char*> keys[] = {
        {"# Scans", "nt"},           {"Acquisition Time [s]", "at"}, {"Experiment Name", "seqfil"},
        {"Receiver Gain", "gain"},   {"Recycle Delay [s]", "d1"},    {"Time Completed", "time_complete"},
        {"Offset [Hz]", "tof"},      {"Sample", "samplename"}};
    for (const auto& [key, name] : keys) {
        const auto it = pars.find(name);
        if (it == pars.end()) return;
        setMeta(meta, key, metaText(it->second));
    }
}

// Byte sizes of the file header and of one block header; forEachValue skips both before reading
// values.
constexpr std::uint64_t FILE_HEADER = 32;
constexpr std::uint64_t BLOCK_HEADER = 28;

}  // namespace

Spectrum loadVarianFile(const std::string& filePath) {
    // procpar is looked for in the folder and then in its parent, the same places fileTypeCheck
    // accepts.
    const fs::path dir = workDir(filePath);
    fs::path procpar = dir / "procpar";
    if (!isFile(procpar)) procpar = dir / ".." / "procpar";
    if (!isFile(procpar)) throw LoadException("Varian parameter file procpar is missing in " + dir.string());
    const std::string pfile = procpar.string();
    const VarianPars pars = varianGetPars(pfile);

    // Frequencies are scaled by 1e6. The phase is the sum of rp and phfid and is later applied as
    // degrees.
    const double freq = number(pars, "sfrq", pfile) * 1e6;
    const double sw = positive(pars, "sw", pfile);
    const double ref = number(pars, "reffrq", pfile) * 1e6;
    const double phase = number(pars, "rp", pfile) + number(pars, "phfid", pfile);
    double sw1 = 1.0, freq1 = 0.0;
    std::optional<double> ref1;
    // An indirect axis is set up only when sw1 exists. Its frequency parameter is the one named by
    // refsource1 when that is a string, else dfrq. Without sw1, a multi-row record still gets
    // width 1, frequency 0 and no reference for that axis.
    if (pars.count("sw1")) {
        sw1 = positive(pars, "sw1", pfile);
        std::string source = "dfrq";
        if (const Value* s = par(pars, "refsource1"); s && s->is<std::string>()) source = s->as<std::string>();
        freq1 = number(pars, source, pfile) * 1e6;
        ref1 = number(pars, "reffrq1", pfile) * 1e6;
    }

    fs::path dataPath = dir / "fid";
    // A data file named data is the fallback.
    if (!isFile(dataPath)) dataPath = dir / "data";
    const std::string dfile = dataPath.string();
    const std::string bytes = readFile(dataPath, "Varian data file");
    const Bytes b(bytes, dfile);

    // Header fields sit at fixed offsets: six 32-bit fields at 0 to 20, a 16-bit status word at 26
    // and the block-header count at 28. All of them are read with the same byte-order flag as the
    // values below.
    const std::int32_t nblocks = b.i32(0, true, "number of blocks");
    const std::int32_t ntraces = b.i32(4, true, "traces per block");
    const std::int32_t np = b.i32(8, true, "values per trace");
    const std::int32_t ebytes = b.i32(12, true, "bytes per value");
    const std::int32_t tbytes = b.i32(16, true, "bytes per trace");
    const std::int32_t bbytes = b.i32(20, true, "bytes per block");
    const auto status = static_cast<std::uint16_t>(b.i16(26, true, "status word"));
    const std::int32_t nbheaders = b.i32(28, true, "block headers per block");

    auto field = [&](const std::string& what, std::int64_t v) {
        return dfile + ": header field " + what + " " + intText(v);
    };
    if (nblocks < 1) throw LoadException(field("number of blocks", nblocks) + " is not positive");
    if (ntraces < 1) throw LoadException(field("traces per block", ntraces) + " is not positive");
    // Points are pairs, so the values per trace must be even and at least 2.
    if (np < 2 || np % 2 != 0) throw LoadException(field("values per trace", np) + " is not a positive even count");
    if (nbheaders < 0) throw LoadException(field("block headers per block", nbheaders) + " is negative");
    if (status & 0x8000) throw LoadException(field("status word", status) + " has bit 15 set, which is not supported");

    const bool isSpectrum = status & 0x2;
    const bool isFloat = status & 0x8;
    const bool is32 = status & 0x4;
    const bool hyper = status & 0x20;
    const bool flipped = status & 0x200;
    // Float and 32-bit integer data take four bytes, anything else two. The stored size per value
    // must agree with the status word.
    const int valueBytes = (isFloat || is32) ? 4 : 2;
    if (ebytes != valueBytes)
        throw LoadException(field("bytes per value", ebytes) + " disagrees with the status word " + intText(status) +
                            " (" + std::to_string(valueBytes) + "-byte values)");
    // the sizes the header gives must agree with each other before any of
    // them decides where data lies
    const std::uint64_t traceBytes = mulChecked(static_cast<std::uint64_t>(np), valueBytes, dfile, "bytes per trace");
    if (static_cast<std::uint64_t>(tbytes) != traceBytes)
        throw LoadException(field("bytes per trace", tbytes) + " disagrees with " + intText(np) + " values of " +
                            std::to_string(valueBytes) + " bytes");
    const std::uint64_t headBytes = static_cast<std::uint64_t>(nbheaders) * BLOCK_HEADER;
    const std::uint64_t blockBytes =
        addChecked(mulChecked(static_cast<std::uint64_t>(ntraces), traceBytes, dfile, "block size"), headBytes, dfile,
                   "block size");
    if (static_cast<std::uint64_t>(bbytes) != blockBytes)
        throw LoadException(field("bytes per block", bbytes) + " disagrees with " + intText(ntraces) + " traces of " +
                            intText(tbytes) + " bytes and " + intText(nbheaders) + " block headers of 28 bytes");
    const std::uint64_t need =
        addChecked(FILE_HEADER, mulChecked(static_cast<std::uint64_t>(nblocks), blockBytes, dfile, "data size"), dfile,
                   "data size");
    if (b.size() < need)
        throw LoadException(dfile + ": the file holds " + std::to_string(b.size()) + " bytes, but " + intText(nblocks) +
                            " blocks of " + intText(bbytes) + " bytes need " + std::to_string(need));

    const std::uint64_t traces = static_cast<std::uint64_t>(nblocks) * static_cast<std::uint64_t>(ntraces);
    const std::uint64_t valuesPerBlock = static_cast<std::uint64_t>(ntraces) * static_cast<std::uint64_t>(np);
    // Half the values, which is the complex point count, is bounded by MAX_POINTS before any point
    // buffer is allocated.
    if (mulChecked(traces, static_cast<std::uint64_t>(np), dfile, "data size") / 2 > MAX_POINTS)
        throw LoadException(dfile + ": the data size is beyond what can be loaded");

    auto decode = [&](const char* p) {
        // The status word chooses the decoding: float first, then 32-bit integer, else 16-bit
        // integer.
        if (isFloat) return Bytes::float32At(p, true);
        if (is32) return Bytes::int32At(p, true);
        return Bytes::int16At(p, true);
    };
    // Calls sink(index, value) for every data value in file order, block
    // headers left out.
    auto forEachValue = [&](auto&& sink) {
        std::uint64_t k = 0;
        for (std::uint64_t blk = 0; blk < static_cast<std::uint64_t>(nblocks); ++blk) {
            // Each block starts with its headers, which are skipped; its traces follow back to
            // back.
            const char* p = bytes.data() + FILE_HEADER + blk * blockBytes + headBytes;
            for (std::uint64_t j = 0; j < valuesPerBlock; ++j, p += valueBytes) sink(k++, decode(p));
        }
    };

    const auto half = static_cast<std::size_t>(np / 2);
    std::size_t rows = 0, cols = 0;
    std::vector<cplx> points;
    if (isSpectrum && hyper) {
        // hypercomplex spectrum: the real-real and its imaginary value of
        // every group of four
        if (traces % 4 != 0)
            throw LoadException(dfile + ": a hypercomplex spectrum needs a multiple of 4 traces, the header gives " +
                                std::to_string(traces));
        // Each point takes four values, of which only the first two are kept, as real part and
        // negated imaginary part. So rows times cols equals a quarter of all values.
        rows = static_cast<std::size_t>(traces / 4);
        cols = static_cast<std::size_t>(np);
        points.resize(rows * cols);
        double re = 0.0;
        forEachValue([&](std::uint64_t k, double v) {
            if (k % 4 == 0) re = v;
            else if (k % 4 == 1) points[static_cast<std::size_t>(k / 4)] = cplx(re, -v);
        });
        // Flipped data is reversed within each row.
        if (flipped)
            for (std::size_t r = 0; r < rows; ++r)
                std::reverse(points.begin() + static_cast<std::ptrdiff_t>(r * cols),
                             points.begin() + static_cast<std::ptrdiff_t>((r + 1) * cols));
    } else {
        // every trace is one row of complex points
        rows = static_cast<std::size_t>(traces);
        // Each trace of np values gives np/2 points; e.g. 2048 values give 1024.
        cols = half;
        points.resize(rows * cols);
        double re = 0.0;
        // The imaginary part is negated as each pair is read.
        forEachValue([&](std::uint64_t k, double v) {
            if (k % 2 == 0) re = v;
            else points[static_cast<std::size_t>(k / 2)] = cplx(re, -v);
        });
    }
    if (!isSpectrum) {
        // Only time data is turned, by the summed phase converted from degrees to radians.
        const cplx rot = std::polar(1.0, phase * std::numbers::pi / 180.0);
        for (cplx& z : points) z *= rot;
    }

    Spectrum::Options opts;
    // optional lets either branch construct the record, which is then moved out once.
    std::optional<Spectrum> s;
    if (rows == 1) {
        // A single-row spectrum is stored in reverse order.
        if (isSpectrum) std::reverse(points.begin(), points.end());
        opts.spec = std::vector<int>{isSpectrum ? 1 : 0};
        opts.ref = std::vector<std::optional<double>>{ref};
        s.emplace(NDArray(Shape{cols}, std::move(points)), std::vector<double>{freq}, std::vector<double>{sw},
                  std::move(opts));
    } else {
        opts.spec = std::vector<int>(2, isSpectrum ? 1 : 0);
        // Axes run indirect then direct, so the indirect values come first in each vector.
        opts.ref = std::vector<std::optional<double>>{ref1, ref};
        s.emplace(NDArray(Shape{rows, cols}, std::move(points)), std::vector<double>{freq1, freq},
                  std::vector<double>{sw1, sw}, std::move(opts));
    }
    // The history names the data file, not the folder.
    s->addHistory("Varian data loaded from " + dfile);
    fillMetaData(s->metaData, pars);
    return std::move(*s);
}

}  // namespace tarvik
