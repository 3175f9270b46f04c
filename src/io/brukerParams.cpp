/*
 * Turns the text of a Bruker JCAMP-style parameter file into a map from name to value, and gives
 * loaders checked access to its entries. parseBrukerPars walks the lines once. It stores scalars
 * and angle-bracket texts at once. For an array opened by "(..)" it gathers the following lines in
 * a List, which is stored only when the next label or the end of the text closes it. brukerPar and
 * brukerNumber look values up without throwing. The require functions build on them and raise a
 * LoadException naming the file and the parameter when a value is absent or of the wrong kind.
 */
#include "brukerParams.h"

#include "core/exceptions.h"
#include "core/literal.h"
#include "reader.h"

#include <cmath>
#include <filesystem>
#include <vector>

namespace tarvik {

using namespace loader;

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// Removes any of `chars` from both ends, so "##$TD" with "#$=" gives "TD" and "<zg30>" with "<>"
// gives "zg30".
std::string_view stripChars(std::string_view s, std::string_view chars) {
    while (!s.empty() && chars.find(s.front()) != std::string_view::npos) s.remove_prefix(1);
    while (!s.empty() && chars.find(s.back()) != std::string_view::npos) s.remove_suffix(1);
    return s;
}

// The integer parse is tried first, so a text that both parsers accept stays an int; a text
// neither accepts is kept as it stands.
Value scalarValue(std::string_view text) {
    if (auto i = parseInt(text)) return Value(static_cast<long long>(*i));
    if (auto d = parseReal(text)) return Value(*d);
    return Value(std::string(text));
}

// The pieces of one line of an array. An array keeps at most
// BRUKER_ARRAY_MAX_ITEMS values: real ones hold a few dozen, and a file of
// millions must not cost a hundred times its size in memory.
void addArrayLine(std::string_view line, List& items) {
    line = stripChars(trim(line), "<>");
    // Hands each blank-separated piece to f in turn and stops at the first piece for which f
    // returns false.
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
    // This first pass stops at the first piece that is no number, leaving `numbers` false; a line
    // of only numbers, or one with no pieces, leaves it true.
    eachPiece([&](std::string_view p) { return numbers = parseReal(p).has_value(); });
    // The whole line is stored in one form: all reals, or every piece as text once any piece
    // failed, so "1 2 x" adds three texts; pieces beyond the cap are dropped.
    eachPiece([&](std::string_view p) {
        if (items.items.size() >= BRUKER_ARRAY_MAX_ITEMS) return false;
        if (numbers)
            items.items.emplace_back(*parseReal(p));
        else
            items.items.emplace_back(std::string(p));
        return true;
    });
}

}  // namespace

BrukerPars parseBrukerPars(std::string_view text) {
    BrukerPars pars;
    std::optional<std::string> arrayName;
    List array;
    // Stores the gathered List under its name and resets both, so the next array starts empty;
    // nothing is stored when no array is open.
    const auto finishArray = [&] {
        if (arrayName) pars[*arrayName] = Value(std::move(array));
        arrayName.reset();
        array = List{};
    };
    for (const std::string_view line : splitLines(text)) {
        if (startsWith(line, "##$")) {
            // A new label first closes any array still open, so the array gets only the lines
            // before this label.
            finishArray();
            const std::size_t eq = line.find('=');
            // A label with no '=' is skipped and sets no entry.
            if (eq == std::string_view::npos) continue;
            const std::string name(stripChars(line.substr(0, eq), "#$="));
            std::string_view value = line.substr(eq + 1);
            // Only one space after '=' is dropped, while every trailing blank goes.
            if (!value.empty() && value.front() == ' ') value.remove_prefix(1);
            while (!value.empty() && isBlank(value.back())) value.remove_suffix(1);
            if (!value.empty() && value.front() == '<') {
                pars[name] = Value(std::string(stripChars(value, "<>")));
            } else if (!value.empty() && value.front() == '(') {
                // The "(0..n)" header itself is not stored; the values come from the following
                // lines. A name seen twice keeps the later value.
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
    // Stores an array that runs to the end of the text.
    finishArray();
    return pars;
}

BrukerPars brukerTopspinGetPars(const std::string& file) {
    return parseBrukerPars(readFile(file, "Bruker parameter file", BRUKER_PARFILE_MAX_BYTES));
}

const Value* brukerPar(const BrukerPars& pars, const std::string& name) {
    const auto it = pars.find(name);
    return it == pars.end() ? nullptr : &it->second;
}

std::optional<double> brukerNumber(const BrukerPars& pars, const std::string& name) {
    const Value* v = brukerPar(pars, name);
    if (!v) return std::nullopt;
    double d = 0.0;
    // An int beyond 2^53 in size rounds when it is converted to double.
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
    // `!(d > 0.0)` rejects zero and negatives; NaN was already refused by requireFinite.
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
    // Only an int 0 or 1 passes; a real 1.0 or a text is refused.
    if (!v.is<std::int64_t>() || (v.as<std::int64_t>() != 0 && v.as<std::int64_t>() != 1))
        throw LoadException(file + ": parameter " + name + " must be 0 or 1 (" + shownValue(v) + ")");
    return v.as<std::int64_t>() == 1;
}

std::optional<std::string> brukerParText(const Value& v) {
    if (v.is<std::int64_t>()) return intText(v.as<std::int64_t>());
    if (v.is<double>()) return realText(v.as<double>());
    if (v.is<std::string>()) return v.as<std::string>();
    // Lists give nullopt, which shownValue turns into "an array".
    return std::nullopt;
}

}  // namespace tarvik
