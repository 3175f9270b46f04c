/*
 * Shared helpers for the text loaders: a whole-file read whose size bound is checked before any
 * byte is read, splitting into lines and blank-separated fields, and number parsing built on
 * std::from_chars, which ignores the locale.
 */
#include "textLoad.h"

#include "core/exceptions.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>

namespace tarvik {

namespace fs = std::filesystem;

std::string readWholeFile(const std::string& path, const std::string& what, std::uintmax_t maxBytes) {
    std::error_code ec;
    // The type and size are checked before the file is opened, so an oversized file is refused
    // without being read. An empty file gives an empty string, and reading fewer bytes than the
    // size raises LoadException.
    if (!fs::is_regular_file(path, ec)) throw LoadException(what + " file is missing: " + path);
    const std::uintmax_t size = fs::file_size(path, ec);
    if (ec) throw LoadException("Cannot read the " + what + " file " + path + ": " + ec.message());
    if (size > maxBytes)
        throw LoadException(what + " file " + path + " is too large (" + std::to_string(size) + " bytes)");
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!f) throw LoadException("Cannot open the " + what + " file " + path);
    std::string text(static_cast<std::size_t>(size), '\0');
    if (size > 0 && std::fread(text.data(), 1, text.size(), f.get()) != text.size())
        throw LoadException("Cannot read the " + what + " file " + path + ": it ended early");
    return text;
}

// The views point into text, which must outlive them. "a\r\nb\n" gives "a" and "b": a final line
// end adds no empty line, but "a\n\nb" keeps the empty line between.
std::vector<std::string_view> splitLines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n' || text[i] == '\r') {
            lines.push_back(text.substr(start, i - start));
            if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
            start = i + 1;
        }
    }
    if (start < text.size()) lines.push_back(text.substr(start));
    return lines;
}

namespace {
// A fixed set instead of std::isspace, so trimming never depends on the locale.
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r' || c == '\n'; }
}  // namespace

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
    return s;
}

// Only blanks and tabs separate fields; other white space stays inside a field.
std::vector<std::string_view> blankFields(std::string_view s) {
    std::vector<std::string_view> out;
    std::size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
        const std::size_t b = i;
        while (i < s.size() && s[i] != ' ' && s[i] != '\t') ++i;
        if (i > b) out.push_back(s.substr(b, i - b));
    }
    return out;
}

std::optional<double> parseReal(std::string_view s) {
    s = trimmed(s);
    // std::from_chars accepts a leading "-" but not "+", so "+" is stripped here, and "+-5" is
    // refused.
    if (!s.empty() && s.front() == '+') {
        s.remove_prefix(1);
        if (!s.empty() && s.front() == '-') return std::nullopt;
    }
    if (s.empty()) return std::nullopt;
    double v = 0.0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    // On a range error from_chars leaves v unset. The sign and a negative exponent then choose the
    // result, so "1e-400" gives 0.0 and "-1e400" gives minus infinity.
    if (ec == std::errc::result_out_of_range && end == s.data() + s.size()) {
        // from_chars refuses under- and overflow: keep what the text means
        const bool neg = s.front() == '-';
        const std::size_t e = s.find_first_of("eE");
        const bool tiny = e != std::string_view::npos && e + 1 < s.size() && s[e + 1] == '-';
        return tiny ? (neg ? -0.0 : 0.0) : (neg ? -HUGE_VAL : HUGE_VAL);
    }
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return v;
}

std::optional<std::int64_t> parseInteger(std::string_view s) {
    s = trimmed(s);
    std::string_view digits = s;
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    std::int64_t i = 0;
    if (!digits.empty() && digits.front() != '+') {
        const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), i);
        if (ec == std::errc() && end == digits.data() + digits.size()) return i;
    }
    // The fallback accepts integral reals such as "16384.000" or "1e3". The 9.2e18 bound keeps the
    // cast within std::int64_t.
    const std::optional<double> r = parseReal(s);
    if (!r || !std::isfinite(*r) || *r != std::trunc(*r) || std::fabs(*r) >= 9.2e18) return std::nullopt;
    return static_cast<std::int64_t>(*r);
}

bool startsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

std::string upperCase(std::string_view s) {
    std::string out(s);
    for (auto& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

}  // namespace tarvik
