/*
 * Loads a one-dimensional Bruker EPR spectrum from two files sharing a base name: a text .par file
 * of key and value lines, and a binary .spc file of little-endian float32 samples. ANZ gives the
 * number of points, GSI the sweep width and GST its start. The axis is centred at GST + GSI/2 with
 * reference 0. The .spc file must hold exactly 4 × ANZ bytes, and a missing key gives a message
 * pointing to two-dimensional or older-format data.
 */
#include "brukerEPR.h"

#include "core/exceptions.h"
#include "reader.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>

namespace tarvik {

using namespace loader;

Spectrum loadBrukerEPR(const std::string& filePath) {
    const std::string parPath = filePath + ".par", spcPath = filePath + ".spc";
    const std::string parText = readFile(parPath, "Bruker EPR parameter file", 16u << 20);
    std::map<std::string, std::string, std::less<>> pars;
    // The first blank-separated field is the key and the rest of the trimmed line is its value.
    // Lines with a single field are skipped, and a repeated key keeps its last value.
    for (std::string_view line : splitLines(parText)) {
        line = trim(line);
        const std::vector<std::string_view> f = blankFields(line);
        if (f.size() < 2) continue;
        pars[std::string(f[0])] = std::string(trim(line.substr(f[0].size())));
    }
    auto number = [&](const char* key, const char* what) {
        const auto it = pars.find(key);
        if (it == pars.end()) {
            std::string why = parPath + ": parameter " + key + " (" + what + ") is missing";
            // SSY suggests two-dimensional data, and the absence of DOS suggests the older ESP
            // format.
            if (pars.count("SSY")) why += "; two-dimensional Bruker EPR data cannot be loaded";
            else if (!pars.count("DOS")) why += "; the older ESP format is not supported";
            throw LoadException(why);
        }
        const std::optional<double> v = parseReal(it->second);
        if (!v || !std::isfinite(*v))
            throw LoadException(parPath + ": parameter " + key + " '" + it->second + "' is not a number");
        return *v;
    };
    const double anz = number("ANZ", "number of points");
    const double gsi = number("GSI", "sweep width");
    const double gst = number("GST", "sweep start");
    // ANZ is bounded before the cast to size_t.
    if (anz < 1 || anz != std::trunc(anz) || anz > 1e12)
        throw LoadException(parPath + ": parameter ANZ " + pars["ANZ"] + " is not a positive whole number");
    if (!(gsi > 0.0)) throw LoadException(parPath + ": parameter GSI " + pars["GSI"] + " is not a positive sweep width");
    const auto n = static_cast<std::size_t>(anz);
    std::error_code ec;
    const std::uintmax_t size = std::filesystem::file_size(spcPath, ec);
    // The file is read only when its size already matches. A mismatch leaves bytes empty, and the
    // check below reports it.
    const std::string bytes = ec || size != n * 4 ? std::string() : readFile(spcPath, "Bruker EPR data file", n * 4);
    if (ec) throw LoadException("Bruker EPR data file is missing: " + spcPath);
    if (bytes.size() != n * 4)
        throw LoadException(spcPath + ": the file holds " + std::to_string(size) + " bytes, but ANZ " +
                            std::to_string(n) + " (" + parPath + ") needs " + std::to_string(n * 4));
    std::vector<cplx> values(n);
    for (std::size_t k = 0; k < n; ++k) {
        std::uint32_t u;
        std::memcpy(&u, bytes.data() + 4 * k, 4);
        // The samples are little-endian, so only a big-endian machine swaps.
        if constexpr (std::endian::native == std::endian::big) u = __builtin_bswap32(u);
        values[k] = cplx(static_cast<double>(std::bit_cast<float>(u)), 0.0);
    }
    Spectrum::Options opts;
    opts.spec = std::vector<int>{1};
    opts.ref = std::vector<std::optional<double>>{0.0};
    // For example, GST 3300 and GSI 200 put the axis centre at 3400 with width 200.
    Spectrum s(NDArray(Shape{n}, std::move(values)), {gst + gsi / 2.0}, {gsi}, std::move(opts));
    s.addHistory("Bruker EPR data loaded from " + filePath);
    return s;
}

}  // namespace tarvik
