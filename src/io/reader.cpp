/*
 * Text and number helpers for the loaders. readFile loads a whole file into a string under a size
 * cap. trim, splitLines and blankFields return views into the caller's text, so that text must
 * outlive their results. parseReal, parseInt and parseWhole succeed only when the whole text,
 * after trimming blanks and a single leading "+", is one number.
 */
#include "reader.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <memory>

namespace tarvik::loader {

// The size is taken before opening. If the file shrinks afterwards, fread comes up short and this
// throws. If it grows, only the first n bytes are read. unique_ptr closes the file on every exit,
// including a throw.
std::string readFile(const fs::path& p, const std::string& what, std::uintmax_t maxBytes) {
    const std::uint64_t n = fileSize(p, what);
    if (n > maxBytes)
        throw LoadException(p.string() + ": the file holds " + std::to_string(n) + " bytes, more than a " + what +
                            " can (" + std::to_string(maxBytes) + ")");
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen(p.c_str(), "rb"), &std::fclose);
    if (!f) throw LoadException("Cannot open " + p.string());
    std::string out(static_cast<std::size_t>(n), '\0');
    // The n > 0 guard returns an empty file as an empty string without calling fread.
    if (n > 0 && std::fread(out.data(), 1, out.size(), f.get()) != out.size())
        throw LoadException("Cannot read " + p.string() + ": it ended early");
    return out;
}

namespace {
// A fixed set of six ASCII blanks, independent of the locale.
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r' || c == '\n'; }
}  // namespace

std::string_view trim(std::string_view s) {
    while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
    return s;
}

// "\n", "\r" and "\r\n" each end one line. "a\r\nb" gives "a","b", and "a\n\nb" gives "a","","b".
// A final line break adds no empty line, and empty text gives no lines.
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

// Splits on spaces and tabs only, and runs of them count as one separator: " a  b\t" gives
// "a","b".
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

namespace {

// The text of a number without its "+" sign, or nullopt for "+-..." and "".
std::optional<std::string_view> unsignedPlus(std::string_view s) {
    // "+5" becomes "5" and "-5" is left as it is. "+-5", "++5", "+" and blank text give nullopt.
    s = trim(s);
    if (!s.empty() && s.front() == '+') {
        s.remove_prefix(1);
        if (!s.empty() && (s.front() == '-' || s.front() == '+')) return std::nullopt;
    }
    if (s.empty()) return std::nullopt;
    return s;
}

}  // namespace

std::optional<double> parseReal(std::string_view text) {
    const auto s = unsignedPlus(text);
    if (!s) return std::nullopt;
    double v = 0.0;
    // from_chars rejects a leading "+", which is why unsignedPlus strips it. It does accept "inf"
    // and "nan", so callers that need finite values check for them.
    const auto [end, ec] = std::from_chars(s->data(), s->data() + s->size(), v);
    // The whole text must be consumed, so "1.5x" gives nullopt. An out-of-range value sets ec and
    // also gives nullopt.
    if (ec != std::errc() || end != s->data() + s->size()) return std::nullopt;
    return v;
}

std::optional<std::int64_t> parseInt(std::string_view text) {
    const auto s = unsignedPlus(text);
    if (!s) return std::nullopt;
    std::int64_t v = 0;
    const auto [end, ec] = std::from_chars(s->data(), s->data() + s->size(), v);
    if (ec != std::errc() || end != s->data() + s->size()) return std::nullopt;
    return v;
}

// Integer text is tried first, then a real with an integral value: "1e3" gives 1000, "2.0" gives
// 2, and "2.5" fails. The 9.2e18 bound keeps the cast below the int64 limit of about 9.22e18.
std::optional<std::int64_t> parseWhole(std::string_view s) {
    if (const auto i = parseInt(s)) return i;
    const std::optional<double> r = parseReal(s);
    if (!r || !std::isfinite(*r) || *r != std::trunc(*r) || std::fabs(*r) >= 9.2e18) return std::nullopt;
    return static_cast<std::int64_t>(*r);
}

// substr clamps its length, so a prefix longer than s compares unequal.
bool startsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

std::string upperCase(std::string_view s) {
    std::string out(s);
    // The cast to unsigned char is needed because std::toupper is undefined for negative char
    // values.
    for (auto& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

}  // namespace tarvik::loader
