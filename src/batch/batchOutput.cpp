/*
 * Builds the single JSON line that `info` prints for a Spectrum. The keys are written in a fixed
 * order, strings and numbers go through jsonString and jsonNumber, and every array is built by the
 * local jsonList helper.
 */
#include "batchOutput.h"

#include "io/jsonFile.h"

namespace tarvik {

namespace {

// Joins put(x) for each element with ", " inside brackets; an empty vector gives "[]".
template <class T, class F> std::string jsonList(const std::vector<T>& xs, F put) {
    std::string out = "[";
    for (std::size_t i = 0; i < xs.size(); ++i) {
        if (i) out += ", ";
        out += put(xs[i]);
    }
    return out + "]";
}

// Integers are written with std::to_string instead of jsonNumber.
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
    // metaData pairs become members of one object in their stored order; a key stored twice
    // appears twice.
    for (std::size_t i = 0; i < s.metaData.size(); ++i) {
        if (i) out += ", ";
        out += jsonString(s.metaData[i].first) + ": " + jsonString(s.metaData[i].second);
    }
    out += "}, \"history\": " + jsonList(s.history, jsonString);
    return out + "}";
}

}  // namespace tarvik
