/*
 * Turns typed or file text into numbers for the matrix, reconstruction, x-axis and reference tool
 * windows. Text is split into tokens, either at blanks or at a separator, and each token is parsed
 * strictly with from_chars. X-axis input goes to the expression evaluator first and falls back to
 * plain number text when the evaluator gives nothing. Integer files are read with a byte cap.
 * Evenly spaced linear and log axes are generated, and reference frequencies are computed and
 * formatted.
 */
#include "view/entryRules.h"

#include "core/exceptions.h"
#include "core/safeEval.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>

namespace tarvik {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
    return s;
}

// The whole trimmed token must parse, so "1.5x" gives nullopt, and so does "+1", because
// from_chars takes no leading plus. There is no locale: the decimal mark is always '.'.
std::optional<double> number(std::string_view token) {
    token = trimmed(token);
    if (token.empty()) return std::nullopt;
    double v = 0.0;
    const auto [end, ec] = std::from_chars(token.data(), token.data() + token.size(), v);
    if (ec != std::errc() || end != token.data() + token.size()) return std::nullopt;
    return v;
}

// Tokens of `text` split at `sep` (blanks when sep is 0).
std::vector<std::string_view> tokens(std::string_view text, char sep) {
    std::vector<std::string_view> out;
    std::size_t i = 0;
    if (sep == 0) {
        while (i < text.size()) {
            while (i < text.size() && isBlank(text[i])) ++i;
            const std::size_t start = i;
            while (i < text.size() && !isBlank(text[i])) ++i;
            if (i > start) out.push_back(text.substr(start, i - start));
        }
        return out;
    }
    for (;;) {
        const std::size_t next = text.find(sep, i);
        out.push_back(text.substr(i, next == std::string_view::npos ? std::string_view::npos : next - i));
        if (next == std::string_view::npos) return out;
        i = next + 1;
    }
}

// Stops at the first token that does not parse, so "1 2 x 3" gives {1, 2}. An empty token from a
// doubled comma also ends the reading.
std::vector<double> leadingNumbers(const std::vector<std::string_view>& toks) {
    std::vector<double> out;
    for (std::string_view t : toks) {
        const auto v = number(t);
        if (!v) break;
        out.push_back(*v);
    }
    return out;
}

// NaN is written as "nan" whatever the format.
std::string formatted(const char* format, double v) {
    if (std::isnan(v)) return "nan";
    char buf[64];
    std::snprintf(buf, sizeof buf, format, v);
    return buf;
}

}  // namespace

// The items of a list, tuple or object array must each pass isNumber, or the whole result is
// nullopt. A numeric array contributes the real part of every element.
std::optional<std::vector<double>> numberList(const Value& v) {
    std::vector<double> out;
    auto items = [&](const std::vector<Value>& xs) -> bool {
        for (const Value& x : xs) {
            if (!x.isNumber()) return false;
            out.push_back(x.toDouble());
        }
        return true;
    };
    if (v.is<List>()) return items(v.as<List>().items) ? std::optional(out) : std::nullopt;
    if (v.is<Tuple>()) return items(v.as<Tuple>().items) ? std::optional(out) : std::nullopt;
    if (v.is<ArrayValue>()) {
        const ArrayValue& a = v.as<ArrayValue>();
        if (a.dtype == Dtype::Object) return items(a.objects) ? std::optional(out) : std::nullopt;
        // A complex array is refused even when every imaginary part is zero. Arrays of two or more
        // dimensions are refused too.
        if (a.dtype == Dtype::Complex || a.values.ndim() != 1) return std::nullopt;
        for (std::size_t i = 0; i < a.values.size(); ++i) out.push_back(a.values.data()[i].real());
        return out;
    }
    return std::nullopt;
}

std::optional<std::vector<long long>> parseIntegerList(std::string_view text) {
    // The size is checked before any parsing. One bad token rejects the whole text, and a text
    // with no tokens is also nullopt.
    if (text.size() > kMaxIntegerFile) return std::nullopt;
    std::vector<long long> out;
    for (std::string_view t : tokens(text, 0)) {
        long long v = 0;
        const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
        if (ec != std::errc() || end != t.data() + t.size()) return std::nullopt;
        out.push_back(v);
    }
    if (out.empty()) return std::nullopt;
    return out;
}

std::optional<std::vector<long long>> readIntegerFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string text;
    // One byte more than the cap is requested. An oversized file therefore arrives at
    // kMaxIntegerFile + 1 bytes, and parseIntegerList refuses it. A short read sets only eof/fail,
    // which is not checked; gcount then trims the buffer to the bytes actually read.
    text.resize(kMaxIntegerFile + 1);
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    if (in.bad()) return std::nullopt;
    text.resize(static_cast<std::size_t>(in.gcount()));
    return parseIntegerList(text);
}

std::string integerArrayText(const std::vector<long long>& values) {
    std::string out = "array([";
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i) out += ", ";
        out += std::to_string(values[i]);
    }
    return out + "])";
}

// For "1, 2, 3" the blank reading stops at "1," and gives {}, while the comma reading gives {1, 2,
// 3}. For "1 2 3" the single comma token fails, so the blank reading wins. A tie keeps the blank
// reading.
std::vector<double> readNumberText(std::string_view text) {
    std::vector<double> blank = leadingNumbers(tokens(text, 0));
    std::vector<double> comma = leadingNumbers(tokens(text, ','));
    return comma.size() > blank.size() ? comma : blank;
}

std::vector<double> xaxValues(std::string_view text, long long n) {
    std::vector<double> values;
    // A lone real or complex number counts as "not a list or array", like any other non-sequence.
    // When the elements are not all numbers, a wrong length is reported ahead of the type error.
    if (const auto v = safeEval(text, n)) {
        if (v->isNumber() || v->is<cplx>()) throw TarvikException("X-axis: Input is not a list or array");
        const bool sequence = v->is<List>() || v->is<Tuple>() || v->is<ArrayValue>();
        if (!sequence) throw TarvikException("X-axis: Input is not a list or array");
        const auto numbers = numberList(*v);
        if (!numbers) {
            const std::size_t count = v->is<List>()    ? v->as<List>().items.size()
                                      : v->is<Tuple>() ? v->as<Tuple>().items.size()
                                      : v->as<ArrayValue>().dtype == Dtype::Object ? v->as<ArrayValue>().objects.size()
                                                                                   : v->as<ArrayValue>().values.size();
            if (static_cast<long long>(count) != n)
                throw TarvikException("X-axis: Length of input does not match length of data");
            throw TarvikException("X-axis: Array is not all of int or float type");
        }
        values = *numbers;
    } else {
        // Used only when the evaluator returns nothing. An empty reading reports "not a list".
        values = readNumberText(text);
        if (values.empty()) throw TarvikException("X-axis: Input is not a list or array");
    }
    if (static_cast<long long>(values.size()) != n)
        throw TarvikException("X-axis: Length of input does not match length of data");
    for (double x : values)
        if (!std::isfinite(x)) throw TarvikException("X-axis: Array is not all of int or float type");
    return values;
}

// For example, 0 to 1 with n = 5 gives 0, 0.25, 0.5, 0.75, 1. The last value is set to stop
// exactly, so rounding in k·step cannot leave it short. n = 1 gives just start, and n ≤ 0 gives an
// empty axis.
std::vector<double> linearAxis(double start, double stop, long long n) {
    if (n <= 0) return {};
    std::vector<double> out(static_cast<std::size_t>(n));
    if (n == 1) {
        out[0] = start;
        return out;
    }
    const double step = (stop - start) / static_cast<double>(n - 1);
    for (long long k = 0; k < n; ++k) out[static_cast<std::size_t>(k)] = start + static_cast<double>(k) * step;
    out.back() = stop;
    return out;
}

// For example, 1 to 100 with n = 3 gives 1, 10, 100. The linear spacing is done on the exponents.
std::vector<double> logAxis(double start, double stop, long long n) {
    std::vector<double> out = linearAxis(std::log10(start), std::log10(stop), n);
    for (double& x : out) x = std::pow(10.0, x);
    return out;
}

std::string shortG(double v) { return formatted("%.6g", v); }

// For example, a line at 100 MHz picked as 10 ppm gives 1e8 / 1.00001 ≈ 99999000.01 Hz.
double referenceFrequency(double freqMHz, double ppm) { return freqMHz * 1e6 / (1.0 + ppm * 1e-6); }

std::string fixed7(double v) { return formatted("%.7f", v); }

// The first entry is always "User Defined" with "0.0". A line splits at its first tab: the name is
// kept as written, and only the ppm text is trimmed.
std::vector<std::pair<std::string, std::string>> secondaryReferences(std::string_view text) {
    std::vector<std::pair<std::string, std::string>> out{{"User Defined", "0.0"}};
    for (std::string_view line : tokens(text, '\n')) {
        // Strips the CR of CRLF line ends, so it does not end up in the ppm text.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        const std::size_t tab = line.find('\t');
        if (tab == std::string_view::npos) continue;
        out.emplace_back(std::string(line.substr(0, tab)), std::string(trimmed(line.substr(tab + 1))));
    }
    return out;
}

}  // namespace tarvik
