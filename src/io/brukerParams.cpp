#include "brukerParams.h"

#include "core/exceptions.h"
#include "core/literal.h"

#include <charconv>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <vector>

namespace tarvik {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string_view trim(std::string_view s) {
    while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
    return s;
}

std::string_view stripChars(std::string_view s, std::string_view chars) {
    while (!s.empty() && chars.find(s.front()) != std::string_view::npos) s.remove_prefix(1);
    while (!s.empty() && chars.find(s.back()) != std::string_view::npos) s.remove_suffix(1);
    return s;
}

std::optional<std::int64_t> readInt(std::string_view s) {
    s = trim(s);
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty() || s.front() == '+') return std::nullopt;
    std::int64_t v = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return v;
}

std::optional<double> readReal(std::string_view s) {
    s = trim(s);
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty() || s.front() == '+') return std::nullopt;
    double v = 0.0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    // out-of-range magnitudes read as infinity or zero, as the usual readers do
    if (ec == std::errc::result_out_of_range && end == s.data() + s.size()) {
        const bool negative = s.front() == '-';
        std::string_view digits = negative ? s.substr(1) : s;
        const auto e = digits.find_first_of("eE");
        const bool tiny = e != std::string_view::npos && e + 1 < digits.size() && digits[e + 1] == '-';
        return tiny ? (negative ? -0.0 : 0.0) : (negative ? -HUGE_VAL : HUGE_VAL);
    }
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return v;
}

Value scalarValue(std::string_view text) {
    if (auto i = readInt(text)) return Value(static_cast<long long>(*i));
    if (auto d = readReal(text)) return Value(*d);
    return Value(std::string(text));
}

// The pieces of one line of an array. An array keeps at most
// BRUKER_ARRAY_MAX_ITEMS values: real ones hold a few dozen, and a file of
// millions must not cost a hundred times its size in memory.
void addArrayLine(std::string_view line, List& items) {
    line = stripChars(trim(line), "<>");
    const auto eachPiece = [&line](auto&& f) {
        std::size_t i = 0;
        while (i < line.size()) {
            while (i < line.size() && isBlank(line[i])) ++i;
            const std::size_t start = i;
            while (i < line.size() && !isBlank(line[i])) ++i;
            if (i > start && !f(line.substr(start, i - start))) return;
        }
    };
    bool numbers = true;
    eachPiece([&](std::string_view p) { return numbers = readReal(p).has_value(); });
    eachPiece([&](std::string_view p) {
        if (items.items.size() >= BRUKER_ARRAY_MAX_ITEMS) return false;
        if (numbers)
            items.items.emplace_back(*readReal(p));
        else
            items.items.emplace_back(std::string(p));
        return true;
    });
}

bool startsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

}  // namespace

BrukerPars parseBrukerPars(std::string_view text) {
    BrukerPars pars;
    std::optional<std::string> arrayName;
    List array;
    const auto finishArray = [&] {
        if (arrayName) pars[*arrayName] = Value(std::move(array));
        arrayName.reset();
        array = List{};
    };
    std::size_t pos = 0;
    while (pos < text.size()) {
        // universal line ends: \n, \r\n and \r
        std::size_t end = text.find_first_of("\r\n", pos);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = text.substr(pos, end - pos);
        pos = end;
        if (pos < text.size()) pos += (text[pos] == '\r' && pos + 1 < text.size() && text[pos + 1] == '\n') ? 2 : 1;

        if (startsWith(line, "##$")) {
            finishArray();
            const std::size_t eq = line.find('=');
            if (eq == std::string_view::npos) continue;
            const std::string name(stripChars(line.substr(0, eq), "#$="));
            std::string_view value = line.substr(eq + 1);
            if (!value.empty() && value.front() == ' ') value.remove_prefix(1);
            while (!value.empty() && isBlank(value.back())) value.remove_suffix(1);
            if (!value.empty() && value.front() == '<') {
                pars[name] = Value(std::string(stripChars(value, "<>")));
            } else if (!value.empty() && value.front() == '(') {
                arrayName = name;
            } else {
                pars[name] = scalarValue(value);
            }
        } else if (arrayName) {
            // any other label ends an array, so the last one does not swallow
            // the file's closing lines; comments are skipped
            if (startsWith(line, "##")) {
                finishArray();
            } else if (!startsWith(line, "$$")) {
                addArrayLine(line, array);
            }
        }
    }
    finishArray();
    return pars;
}

BrukerPars brukerTopspinGetPars(const std::string& file) {
    namespace fs = std::filesystem;
    std::error_code ec;
    if (!fs::is_regular_file(file, ec)) throw LoadException("Bruker parameter file is missing: " + file);
    const auto size = fs::file_size(file, ec);
    if (ec) throw LoadException("Cannot read the Bruker parameter file " + file + ": " + ec.message());
    if (size > BRUKER_PARFILE_MAX_BYTES) throw LoadException("Bruker parameter file is too large: " + file);
    std::ifstream in(file, std::ios::binary);
    if (!in) throw LoadException("Cannot open the Bruker parameter file " + file);
    std::string text(static_cast<std::size_t>(size), '\0');
    in.read(text.data(), static_cast<std::streamsize>(size));
    text.resize(static_cast<std::size_t>(in.gcount()));
    if (in.bad()) throw LoadException("Cannot read the Bruker parameter file " + file);
    return parseBrukerPars(text);
}

const Value* brukerPar(const BrukerPars& pars, const std::string& name) {
    const auto it = pars.find(name);
    return it == pars.end() ? nullptr : &it->second;
}

std::optional<double> brukerNumber(const BrukerPars& pars, const std::string& name) {
    const Value* v = brukerPar(pars, name);
    if (!v) return std::nullopt;
    double d = 0.0;
    if (v->is<std::int64_t>()) {
        d = static_cast<double>(v->as<std::int64_t>());
    } else if (v->is<double>()) {
        d = v->as<double>();
    } else {
        return std::nullopt;
    }
    if (!std::isfinite(d)) return std::nullopt;
    return d;
}

namespace {

const Value& present(const BrukerPars& pars, const std::string& name, const std::string& file) {
    const Value* v = brukerPar(pars, name);
    if (!v) throw LoadException(file + ": parameter " + name + " is missing");
    return *v;
}

std::string shownValue(const Value& v) {
    if (auto t = brukerParText(v)) return *t;
    return "an array";
}

}  // namespace

double requireFinite(const BrukerPars& pars, const std::string& name, const std::string& file) {
    const Value& v = present(pars, name, file);
    const auto d = brukerNumber(pars, name);
    if (!d) throw LoadException(file + ": parameter " + name + " is not a finite number (" + shownValue(v) + ")");
    return *d;
}

double requirePositive(const BrukerPars& pars, const std::string& name, const std::string& file) {
    const double d = requireFinite(pars, name, file);
    if (!(d > 0.0)) throw LoadException(file + ": parameter " + name + " must be positive (" + realText(d) + ")");
    return d;
}

std::int64_t requireInteger(const BrukerPars& pars, const std::string& name, const std::string& file,
                            std::int64_t minimum) {
    const Value& v = present(pars, name, file);
    std::int64_t i = 0;
    if (v.is<std::int64_t>()) {
        i = v.as<std::int64_t>();
    } else if (v.is<double>() && std::isfinite(v.as<double>()) && std::trunc(v.as<double>()) == v.as<double>() &&
               std::fabs(v.as<double>()) < 9.0e15) {
        i = static_cast<std::int64_t>(v.as<double>());
    } else {
        throw LoadException(file + ": parameter " + name + " is not an integer (" + shownValue(v) + ")");
    }
    if (i < minimum)
        throw LoadException(file + ": parameter " + name + " must be at least " + intText(minimum) + " (" +
                            intText(i) + ")");
    return i;
}

bool requireBigEndian(const BrukerPars& pars, const std::string& name, const std::string& file) {
    const Value& v = present(pars, name, file);
    if (!v.is<std::int64_t>() || (v.as<std::int64_t>() != 0 && v.as<std::int64_t>() != 1))
        throw LoadException(file + ": parameter " + name + " must be 0 or 1 (" + shownValue(v) + ")");
    return v.as<std::int64_t>() == 1;
}

std::optional<std::string> brukerParText(const Value& v) {
    if (v.is<std::int64_t>()) return intText(v.as<std::int64_t>());
    if (v.is<double>()) return realText(v.as<double>());
    if (v.is<std::string>()) return v.as<std::string>();
    return std::nullopt;
}

}  // namespace tarvik
