/*
 * Loads a Magritek acquisition from its directory into a Spectrum. The directory's acqu.par text
 * is parsed into a key/value map, and the required sizes, bandwidths and frequencies are checked
 * and scaled from it. Then one .2d file, or else data.1d, supplies the points. Those points are
 * read as the trailing little-endian float pairs of the file, and any Prospa header is used to
 * demand an exact file size. Optional parameters become metadata, and a history line naming the
 * input path is added last.
 */
#include "magritek.h"

#include "core/exceptions.h"
#include "core/literal.h"
#include "reader.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace tarvik {

using namespace loader;

// Keys and values are trimmed and split at the first '=', so a value may itself contain '='. Blank
// lines are skipped, but they still count in the 1-based line number of the error. A later
// duplicate key overwrites an earlier one.
MagritekPars parseMagritekPars(std::string_view text, const std::string& file) {
    MagritekPars pars;
    const auto lines = splitLines(text);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string_view line = trim(lines[i]);
        if (line.empty()) continue;
        const std::size_t eq = line.find('=');
        if (eq == std::string_view::npos)
            throw LoadException(file + ": line " + std::to_string(i + 1) + " is not of the form key = value");
        pars[std::string(trim(line.substr(0, eq)))] = std::string(trim(line.substr(eq + 1)));
    }
    return pars;
}

namespace {

// Strips one pair of quotes only when both ends are quotes; a lone `"` is returned unchanged.
std::string unquote(std::string s) {
    if (s.size() >= 2 && s.front() == '"' && s.back() == '"') return s.substr(1, s.size() - 2);
    return s;
}

const std::string& need(const MagritekPars& pars, const std::string& key, const std::string& file) {
    const auto it = pars.find(key);
    if (it == pars.end()) throw LoadException(file + ": parameter " + key + " is missing");
    return it->second;
}

double number(const MagritekPars& pars, const std::string& key, const std::string& file) {
    const std::string& t = need(pars, key, file);
    const auto v = parseReal(t);
    // Infinite and NaN values are rejected here, so callers only ever see finite numbers.
    if (!v || !std::isfinite(*v)) throw LoadException(file + ": parameter " + key + " \"" + t + "\" is not a number");
    return *v;
}

double positive(const MagritekPars& pars, const std::string& key, const std::string& file) {
    const double v = number(pars, key, file);
    // NaN cannot reach this point, so the negated test rejects exactly zero and negative values.
    if (!(v > 0.0)) throw LoadException(file + ": parameter " + key + " " + realText(v) + " is not positive");
    return v;
}

std::uint64_t count(const MagritekPars& pars, const std::string& key, const std::string& file) {
    const std::string& t = need(pars, key, file);
    const auto v = parseWhole(t);
    // The upper bound is checked before the cast, so a value above MAX_POINTS cannot be narrowed
    // into a usable size.
    if (!v || *v < 1 || static_cast<std::uint64_t>(*v) > MAX_POINTS)
        throw LoadException(file + ": parameter " + key + " \"" + t + "\" is not a usable size");
    return static_cast<std::uint64_t>(*v);
}

// Each entry depends on the one before it, so the first missing or unparsable key ends the chain.
// For example, without expName, neither Receiver Gain nor Recycle Delay is set, even if present.
void fillMetaData(MetaData& meta, const MagritekPars& pars) {
    auto get = [&](const char* k) -> const std::string* {
        const auto it = pars.find(k);
        return it == pars.end() ? nullptr : &it->second;
    };
    const std::string* scans = get("nrScans");
    if (!scans) return;
    setMeta(meta, "# Scans", *scans);
    const std::string* n = get("nrPnts");
    const std::string* dwell = get("dwellTime");
    if (!n || !dwell) return;
    const auto nv = parseReal(*n), dv = parseReal(*dwell);
    if (!nv || !dv) return;
    // nrPnts 1024 with dwellTime 100 gives 1024 × 100 × 1e-6 = 0.1024.
    setMeta(meta, "Acquisition Time [s]", realText(*nv * *dv * 1e-6));
    const std::string* name = get("expName");
    if (!name) return;
    setMeta(meta, "Experiment Name", unquote(*name));
    const std::string* gain = get("rxGain");
    if (!gain) return;
    setMeta(meta, "Receiver Gain", *gain);
    const std::string* rep = get("repTime");
    if (!rep) return;
    const auto rv = parseReal(*rep);
    if (!rv) return;
    // repTime 2000 becomes 2 here.
    setMeta(meta, "Recycle Delay [s]", realText(*rv / 1000.0));
}

// Prospa data files start with a 32-byte header: the tag "PROS" "DATA" "V1.1"
// (each word little-endian), the data type and four dimensions. Complex data
// (type 501) holds the points; type 504 holds an x axis of one float per
// point in front of them.
constexpr std::string_view PROSPA_TAG = "SORPATAD1.1V";
constexpr std::uint64_t PROSPA_HEADER = 32;

// Bytes a Prospa file of `points` complex points must hold, from its header;
// nullopt when the file has no header of a known complex type.
std::optional<std::uint64_t> prospaSize(const Bytes& b, std::uint64_t points) {
    // Files without the tag yield nullopt, so raw data without a header is still accepted by size
    // alone.
    if (b.size() < PROSPA_HEADER || b.view().substr(0, PROSPA_TAG.size()) != PROSPA_TAG) return std::nullopt;
    const std::uint32_t type = b.u32(12, false, "the data type");
    if (type != 501 && type != 504) return std::nullopt;
    std::uint64_t declared = 1;
    // The product of the four dimension words at offsets 16, 20, 24 and 28 must equal the point
    // count. A zero dimension therefore always mismatches, because counts are at least 1.
    for (std::uint64_t off = 16; off < PROSPA_HEADER; off += 4)
        declared = mulChecked(declared, b.u32(off, false, "the dimensions"), b.file(), "the dimensions");
    if (declared != points)
        throw LoadException(b.file() + ": the file declares " + std::to_string(declared) + " points, but acqu.par " +
                            std::to_string(points));
    // 1024 points of type 501 need 32 + 1024 × 8 = 8224 bytes; as type 504 they need 32 + 1024 ×
    // 12 = 12320.
    return PROSPA_HEADER + mulChecked(points, type == 504 ? 12 : 8, b.file(), "the data size");
}

// The last `n` little-endian floats of a file as n/2 points first - i*second.
std::vector<cplx> tailPoints(const fs::path& p, std::uint64_t n, const std::string& why) {
    // `n` counts floats, not points. Odd `n` would leave the last float unused, but both callers
    // pass an even count.
    const std::string file = p.string();
    const std::uint64_t needBytes = mulChecked(n, 4, file, "the data size");
    // The size is checked before reading, so a short file fails without loading its whole
    // contents.
    const std::uint64_t have = fileSize(p, "Magritek data file");
    if (have < needBytes)
        throw LoadException(file + ": the file holds " + std::to_string(have) + " bytes, but " + why + " need " +
                            std::to_string(needBytes));
    const std::string bytes = readFile(p, "Magritek data file");
    // This second check guards against the file shrinking between the size query and the read.
    if (bytes.size() < needBytes) throw LoadException(file + ": the file changed while it was read");
    // a file cut short (or grown) would shift every point by what is missing
    if (const auto exact = prospaSize(Bytes(bytes, file), n / 2); exact && *exact != bytes.size())
        throw LoadException(file + ": the file holds " + std::to_string(bytes.size()) + " bytes, but its header and " +
                            why + " need exactly " + std::to_string(*exact));
    // Points are taken from the end, which skips any header. For n = 2048 (8192 bytes) in an
    // 8224-byte file, reading starts at offset 32.
    const char* d = bytes.data() + (bytes.size() - needBytes);
    std::vector<cplx> out(static_cast<std::size_t>(n / 2));
    for (std::size_t k = 0; k < out.size(); ++k)
        out[k] = cplx(Bytes::float32At(d + 8 * k, false), -Bytes::float32At(d + 8 * k + 4, false));
    return out;
}

}  // namespace

Spectrum loadMagritek(const std::string& filePath) {
    const fs::path dir = workDir(filePath);
    std::vector<std::string> files2d, files1d;
    std::error_code ec;
    // If listing fails, the iterator starts at its end and the loop does nothing; the error is
    // reported after the loop.
    for (const auto& e : fs::directory_iterator(dir, ec)) {
        const std::string name = e.path().filename().string();
        // This is a substring test, so any name containing ".2d" anywhere is counted.
        if (name.find(".2d") != std::string::npos) files2d.push_back(name);
        if (name.find(".1d") != std::string::npos) files1d.push_back(name);
    }
    if (ec) throw LoadException("Cannot list the Magritek directory " + dir.string() + ": " + ec.message());
    std::sort(files2d.begin(), files2d.end());

    const fs::path parPath = dir / "acqu.par";
    const std::string pfile = parPath.string();
    const MagritekPars pars = parseMagritekPars(readFile(parPath, "Magritek parameter file", PARFILE_MAX_BYTES), pfile);
    const double sw = positive(pars, "bandwidth", pfile) * 1000.0;
    const std::uint64_t n = count(pars, "nrPnts", pfile);
    const double lowest = number(pars, "lowestFrequency", pfile);
    const double freq = number(pars, "b1Freq", pfile) * 1e6;
    const double ref = lowestPointRef(static_cast<std::size_t>(n), sw, freq, lowest);

    std::optional<Spectrum> s;
    Spectrum::Options opts;
    // Exactly one .2d file takes precedence over any .1d file. Several .2d files are only an error
    // when no .1d file exists.
    if (files2d.size() == 1) {
        const std::uint64_t m = count(pars, "nrSteps", pfile);
        // This value is kept as the indirect bandwidth only when bandwidth2 is absent; ref1 then
        // stays empty.
        double sw1 = 50000.0;
        std::optional<double> ref1;
        if (pars.count("bandwidth2")) {
            sw1 = positive(pars, "bandwidth2", pfile) * 1000.0;
            ref1 = lowestPointRef(static_cast<std::size_t>(m), sw1, freq, number(pars, "lowestFrequency2", pfile));
        }
        // The product is checked against MAX_POINTS before it is doubled into a float count for
        // tailPoints.
        const std::uint64_t points = mulChecked(n, m, pfile, "nrPnts x nrSteps");
        if (points > MAX_POINTS) throw LoadException(pfile + ": nrPnts x nrSteps is beyond what can be loaded");
        std::vector<cplx> values = tailPoints(dir / files2d[0], mulChecked(points, 2, pfile, "the data size"),
                                              "nrPnts " + std::to_string(n) + " x nrSteps " + std::to_string(m) +
                                                  " (" + pfile + ")");
        // Reference values follow the shape order: steps first, points second.
        opts.ref = std::vector<std::optional<double>>{ref1, ref};
        s.emplace(NDArray(Shape{static_cast<std::size_t>(m), static_cast<std::size_t>(n)}, std::move(values)),
                  std::vector<double>{freq, freq}, std::vector<double>{sw1, sw}, std::move(opts));
    } else if (!files1d.empty()) {
        // Whatever .1d names were found, the data is read from data.1d.
        std::vector<cplx> values =
            tailPoints(dir / "data.1d", 2 * n, "nrPnts " + std::to_string(n) + " (" + pfile + ")");
        opts.ref = std::vector<std::optional<double>>{ref};
        s.emplace(NDArray(Shape{static_cast<std::size_t>(n)}, std::move(values)), std::vector<double>{freq},
                  std::vector<double>{sw}, std::move(opts));
    } else if (files2d.size() > 1) {
        throw LoadException("Magritek directory " + dir.string() + " holds several .2d files and no .1d file");
    } else {
        throw LoadException("Magritek directory " + dir.string() + " holds no .1d or .2d data file");
    }
    // `s` is always set here, because every other branch throws.
    fillMetaData(s->metaData, pars);
    s->addHistory("Magritek data loaded from " + filePath);
    return std::move(*s);
}

}  // namespace tarvik
