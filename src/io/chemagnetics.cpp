/*
 * Reads a Chemagnetics experiment directory into a Spectrum. chemGetPars merges the key=value
 * lines of acq and then acq_2 into one map, and indexed keys collect their values in a List. Small
 * helpers fetch texts from the map and turn them into counts, frequencies and widths, throwing a
 * LoadException that names the acq file. loadChemFile takes the sizes and axes from al, ch1, sfN
 * and dw, plus either the array counts or al2 and dw2. It checks that the data file holds exactly
 * eight bytes per point, reads the real block followed by the imaginary block, and builds a 1-D or
 * 2-D Spectrum before adding history and optional metadata.
 */
#include "chemagnetics.h"

#include "core/exceptions.h"
#include "core/literal.h"
#include "reader.h"

#include <cmath>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace tarvik {

using namespace loader;

namespace {

void addLines(ChemPars& pars, std::string_view text) {
    for (std::string_view line : splitLines(text)) {
        line = trim(line);
        const std::size_t eq = line.find('=');
        if (eq == std::string_view::npos) continue;
        std::string key(trim(line.substr(0, eq)));
        std::string value(trim(line.substr(eq + 1)));
        const std::size_t br = key.find('[');
        if (br == std::string::npos) {
            // A plain key replaces any earlier entry, including one from acq when acq_2 repeats
            // it.
            pars[key] = Value(std::move(value));
            continue;
        }
        // The index in brackets is ignored: values are appended in the order their lines appear,
        // so "x[1]" written before "x[0]" comes first.
        key.resize(br);
        Value& slot = pars[key];
        // A slot that holds a plain text, or was just created by operator[], becomes an empty List
        // before the first append.
        if (!slot.is<List>()) slot = List{};
        slot.as<List>().items.emplace_back(std::move(value));
    }
}

// The text of a key, the first entry of an indexed one; nullopt when absent.
std::optional<std::string> text(const ChemPars& pars, const std::string& key) {
    const auto it = pars.find(key);
    if (it == pars.end()) return std::nullopt;
    const Value& v = it->second;
    if (v.is<std::string>()) return v.as<std::string>();
    if (v.is<List>() && !v.as<List>().items.empty() && v.as<List>().items.front().is<std::string>())
        return v.as<List>().items.front().as<std::string>();
    return std::nullopt;
}

std::string need(const ChemPars& pars, const std::string& key, const std::string& where) {
    const auto t = text(pars, key);
    if (!t) throw LoadException(where + ": parameter " + key + " is missing");
    return *t;
}

double numberOf(const std::string& t, const std::string& key, const std::string& where) {
    const auto v = parseReal(t);
    if (!v || !std::isfinite(*v)) throw LoadException(where + ": parameter " + key + " \"" + t + "\" is not a number");
    return *v;
}

// A count from a number text, truncated toward zero; at least 1.
std::uint64_t countOf(const std::string& t, const std::string& key, const std::string& where) {
    // Truncates toward zero: "512.7" gives 512, "0.9" is refused because it truncates to 0, and
    // any value at or beyond MAX_POINTS is refused; NaN never reaches here because numberOf
    // rejects it.
    const double v = numberOf(t, key, where);
    if (!(std::trunc(v) >= 1.0) || v >= static_cast<double>(MAX_POINTS))
        throw LoadException(where + ": parameter " + key + " \"" + t + "\" is not a usable size");
    return static_cast<std::uint64_t>(std::trunc(v));
}

double widthOf(const std::string& t, const std::string& key, const std::string& where) {
    double dwell = 0.0;
    try {
        dwell = convertChemVal(t);
    } catch (const LoadException& e) {
        throw LoadException(where + ": parameter " + key + ": " + e.what());
    }
    // Also refuses a dwell so small that 1/dwell overflows. For example "20us" gives 2e-5 s and a
    // width of 50000 Hz.
    if (!(dwell > 0.0) || !std::isfinite(1.0 / dwell))
        throw LoadException(where + ": parameter " + key + " \"" + t + "\" is not a positive dwell time");
    return 1.0 / dwell;
}

bool startsWith(const std::string& s, std::string_view p) { return s.compare(0, p.size(), p) == 0; }

void fillMetaData(MetaData& meta, const ChemPars& pars) {
    const auto scans = text(pars, "na");
    // The entries form a fixed chain: the first absent or unreadable item ends it, so a later item
    // appears only when every item before it was present and readable.
    if (!scans) return;
    setMeta(meta, "# Scans", *scans);
    try {
        const auto aq = text(pars, "aqtm");
        if (!aq) return;
        setMeta(meta, "Acquisition Time [s]", realText(convertChemVal(*aq)));
        const auto name = text(pars, "ppfn");
        if (!name) return;
        setMeta(meta, "Experiment Name", *name);
        const auto rg = text(pars, "rg");
        if (!rg) return;
        const auto gain = parseReal(*rg);
        if (!gain) return;
        setMeta(meta, "Receiver Gain", realText(*gain));
        const auto pd = text(pars, "pd");
        if (!pd) return;
        setMeta(meta, "Recycle Delay [s]", realText(convertChemVal(*pd)));
    } catch (const LoadException&) {
        return;  // metadata is a courtesy: an unreadable value ends it
    }
    // This is reached only after the whole chain above succeeded, because the return in the catch
    // also skips it.
    const auto date = text(pars, "end_date");
    const auto time = text(pars, "end_time");
    if (!date || !time) return;
    setMeta(meta, "Time Completed", *date + " " + *time);
}

}  // namespace

ChemPars chemGetPars(const std::string& folder) {
    ChemPars pars;
    // acq is read first, so acq_2 overrides plain keys and extends indexed ones; either file
    // missing throws.
    for (const char* name : {"acq", "acq_2"})
        addLines(pars, readFile(fs::path(folder) / name, "Chemagnetics parameter file", PARFILE_MAX_BYTES));
    return pars;
}

double convertChemVal(const std::string& val) {
    const std::string_view v = trim(val);
    auto read = [&](std::size_t unitLength, double scale) {
        const auto x = parseReal(v.substr(0, v.size() - unitLength));
        if (!x) throw LoadException("time value \"" + val + "\" is not a number with the unit s, ms or us");
        return *x * scale;
    };
    auto endsWith = [&](std::string_view s) { return v.size() >= s.size() && v.substr(v.size() - s.size()) == s; };
    // "ms" and "us" are tested before "s" because both also end in "s". For example "1.5ms" parses
    // "1.5" and scales it to 0.0015, while "5m" fails to parse and throws.
    if (endsWith("ms")) return read(2, 0.001);
    if (endsWith("us")) return read(2, 1e-6);
    if (endsWith("s")) return read(1, 1.0);
    return read(0, 1.0);
}

Spectrum loadChemFile(const std::string& filePath) {
    const fs::path dir = workDir(filePath);
    const ChemPars pars = chemGetPars(dir.string());
    // Error messages name acq even for values that came from acq_2.
    const std::string where = (dir / "acq").string();

    const std::uint64_t direct = countOf(need(pars, "al", where), "al", where);
    const std::string ch1 = need(pars, "ch1", where);
    const auto channel = parseReal(ch1);
    // Bounding the channel at 1e6 keeps the truncation and the cast below in range.
    if (!channel || !std::isfinite(*channel) || std::fabs(*channel) > 1e6)
        throw LoadException(where + ": parameter ch1 \"" + ch1 + "\" is not a channel number");
    // For example ch1 "1" selects "sf1"; its value in MHz, times 1e6, gives Hz.
    const std::string sfKey = "sf" + intText(static_cast<std::int64_t>(std::trunc(*channel)));
    const double freq = numberOf(need(pars, sfKey, where), sfKey, where) * 1e6;
    const double sw = widthOf(need(pars, "dw", where), "dw", where);

    std::uint64_t indirect = 1;
    double sw1 = 1.0;
    bool arrayed = false;
    for (const auto& [k, v] : pars)
        if (k.find("array_num_values_") != std::string::npos) arrayed = true;
    const auto useArray = text(pars, "use_array");
    // An unreadable use_array gives nullopt, which compares unequal to 1.0, so the al2 branch is
    // taken instead.
    if (arrayed && useArray && parseReal(*useArray) == 1.0) {
        for (const auto& [k, v] : pars) {
            if (!startsWith(k, "array_num_values_")) continue;
            const auto t = text(pars, k);
            if (!t) throw LoadException(where + ": parameter " + k + " is not a count");
            // The rows are the product of every array_num_values_ count; for example counts 4 and
            // 8 give 32 rows, and mulChecked throws on overflow.
            indirect = mulChecked(indirect, countOf(*t, k, where), where, "the number of arrayed rows");
        }
    } else if (const auto al2 = text(pars, "al2")) {
        indirect = countOf(*al2, "al2", where);
        if (const auto dw2 = text(pars, "dw2")) sw1 = widthOf(*dw2, "dw2", where);
    }

    const fs::path dataPath = dir / "data";
    const std::string dfile = dataPath.string();
    const std::uint64_t points = mulChecked(indirect, direct, dfile, "the number of points");
    if (points > MAX_POINTS) throw LoadException(dfile + ": the number of points is beyond what can be loaded");
    // Each point takes eight bytes, a 32-bit real and a 32-bit imaginary value: al 1024 with 64
    // rows is 65536 points and needs 524288 bytes.
    const std::uint64_t needBytes = mulChecked(points, 8, dfile, "the data size");
    // The size is checked before reading, so a file of the wrong size is refused without loading
    // it.
    const std::uint64_t have = fileSize(dataPath, "Chemagnetics data file");
    if (have != needBytes)
        throw LoadException(dfile + ": the file holds " + std::to_string(have) + " bytes, but al " +
                            std::to_string(direct) + " x " + std::to_string(indirect) + " rows of complex 32-bit values need " +
                            std::to_string(needBytes));
    const std::string bytes = readFile(dataPath, "Chemagnetics data file");
    // A second check against what was actually read catches a file that changed after fileSize.
    if (bytes.size() != needBytes) throw LoadException(dfile + ": the file changed while it was read");
    std::vector<cplx> values(static_cast<std::size_t>(points));
    const char* re = bytes.data();
    // All real parts come first, so the imaginary part of point k sits at byte points*4 + 4k.
    const char* im = bytes.data() + points * 4;
    for (std::size_t k = 0; k < values.size(); ++k)
        values[k] = cplx(Bytes::int32At(re + 4 * k, true), Bytes::int32At(im + 4 * k, true));

    Spectrum::Options opts;
    std::optional<Spectrum> s;
    // A single row gives a 1-D spectrum. Otherwise the rows form the first dimension of shape
    // {indirect, direct}; both axes use the same frequency, and the row axis takes its width from
    // dw2 or 1.0.
    if (indirect == 1) {
        s.emplace(NDArray(Shape{static_cast<std::size_t>(direct)}, std::move(values)), std::vector<double>{freq},
                  std::vector<double>{sw}, std::move(opts));
    } else {
        s.emplace(NDArray(Shape{static_cast<std::size_t>(indirect), static_cast<std::size_t>(direct)}, std::move(values)),
                  std::vector<double>{freq, freq}, std::vector<double>{sw1, sw}, std::move(opts));
    }
    s->addHistory("Chemagnetics data loaded from " + dfile);
    fillMetaData(s->metaData, pars);
    return std::move(*s);
}

}  // namespace tarvik
