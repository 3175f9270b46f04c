#include "batchOutput.h"

#include "core/exceptions.h"
#include "io/jsonFile.h"
#include "io/ascii.h"
#include "io/matlabFile.h"
#include "io/simpson.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <functional>
#include <map>

namespace tarvik {

namespace {

template <class T, class F> std::string jsonList(const std::vector<T>& xs, F put) {
    std::string out = "[";
    for (std::size_t i = 0; i < xs.size(); ++i) {
        if (i) out += ", ";
        out += put(xs[i]);
    }
    return out + "]";
}

std::string intText(long long v) { return std::to_string(v); }

}  // namespace

std::string infoJson(const Spectrum& s) {
    const Shape shape = s.shape();
    std::string out = "{";
    out += "\"name\": " + jsonString(s.name);
    out += ", \"shape\": " + jsonList(shape, [](std::size_t n) { return intText(static_cast<long long>(n)); });
    out += ", \"hyper\": " + jsonList(s.data.hyper, [](int m) { return intText(m); });
    out += ", \"freq\": " + jsonList(s.freq, jsonNumber);
    out += ", \"sw\": " + jsonList(s.sw, jsonNumber);
    out += ", \"spec\": " + jsonList(s.spec, [](int v) { return intText(v); });
    out += ", \"wholeEcho\": " +
           jsonList(std::vector<bool>(s.wholeEcho.begin(), s.wholeEcho.end()), [](bool b) { return std::string(b ? "true" : "false"); });
    out += ", \"ref\": " + jsonList(s.ref, [](const std::optional<double>& r) { return r ? jsonNumber(*r) : std::string("null"); });
    out += ", \"dFilter\": " + (s.dFilter ? jsonNumber(*s.dFilter) : std::string("null"));
    out += ", \"metaData\": {";
    for (std::size_t i = 0; i < s.metaData.size(); ++i) {
        if (i) out += ", ";
        out += jsonString(s.metaData[i].first) + ": " + jsonString(s.metaData[i].second);
    }
    out += "}, \"history\": " + jsonList(s.history, jsonString);
    return out + "}";
}

void saveByExtension(const Spectrum& s, const std::string& path) {
    std::string ext = std::filesystem::path(path).extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    using Writer = std::function<void(const Spectrum&, const std::string&)>;
    static const std::map<std::string, Writer> writers = {
        {".json", [](const Spectrum& r, const std::string& p) { saveJson(r, p); }},
        {".mat", [](const Spectrum& r, const std::string& p) { saveMatlab(r, p); }},
        {".txt", [](const Spectrum& r, const std::string& p) { saveASCIIFile(p, r, 1.0); }},
        {".fid", [](const Spectrum& r, const std::string& p) { saveSimpsonFile(p, r); }},
        {".spe", [](const Spectrum& r, const std::string& p) { saveSimpsonFile(p, r); }},
    };
    const auto it = writers.find(ext);
    if (it == writers.end())
        throw SpectrumException("Cannot save '" + path + "': unknown output format '" + ext +
                                "' (use .json, .mat, .txt, .fid or .spe)");
    it->second(s, path);
}

}  // namespace tarvik
