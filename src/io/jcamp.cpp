/*
 * Loads one-dimensional NMR data from a JCAMP-DX text file. records splits the text into labelled
 * records with their body lines. scan picks out the labels the loader uses and the first data
 * table of each kind. loadJCAMP then takes either a pair of real and imaginary pages or a single Y
 * table. decodeJcampTable reads plain decimal lines directly and hands compressed lines to
 * convertDIFDUB, which expands the SQZ, DIF and DUP pseudo-digits of the ASDF forms and reports
 * whether a line ended in a difference, so that the next line's check value can be verified and
 * dropped.
 */
#include "jcamp.h"

#include "core/exceptions.h"
#include "core/literal.h"
#include "reader.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace tarvik {

using namespace loader;

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isSeparator(char c) { return c == ' ' || c == '\t' || c == ','; }

// Pseudo-digits: kind and leading digit (with its sign).
enum class Kind { None, Abs, Dif, Dup };
// For example 'C' gives an absolute 3, 'l' a difference of -3 and 'T' a repeat digit of 2; '@' and
// '%' carry a zero and 's' a nine.
Kind pseudoDigit(char c, int& digit) {
    if (c == '@') return digit = 0, Kind::Abs;
    if (c >= 'A' && c <= 'I') return digit = c - 'A' + 1, Kind::Abs;
    if (c >= 'a' && c <= 'i') return digit = -(c - 'a' + 1), Kind::Abs;
    if (c == '%') return digit = 0, Kind::Dif;
    if (c >= 'J' && c <= 'R') return digit = c - 'J' + 1, Kind::Dif;
    if (c >= 'j' && c <= 'r') return digit = -(c - 'j' + 1), Kind::Dif;
    if (c >= 'S' && c <= 'Z') return digit = c - 'S' + 1, Kind::Dup;
    if (c == 's') return digit = 9, Kind::Dup;
    return Kind::None;
}

// A decimal number [sign]digits[.digits] starting at i; i moves past it.
std::optional<double> plainNumber(std::string_view s, std::size_t& i, bool exponent) {
    const std::size_t b = i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    while (i < s.size() && (isDigit(s[i]) || s[i] == '.')) ++i;
    // The exponent is read only when asked for and only when a digit follows it, because in
    // compressed lines 'e' and 'E' are pseudo-digits that the caller must still see.
    if (exponent && i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        std::size_t j = i + 1;
        if (j < s.size() && (s[j] == '+' || s[j] == '-')) ++j;
        if (j < s.size() && isDigit(s[j])) {
            while (j < s.size() && isDigit(s[j])) ++j;
            i = j;
        }
    }
    return parseReal(s.substr(b, i - b));
}

std::string_view withoutComment(std::string_view line) {
    const std::size_t c = line.find("$$");
    return c == std::string_view::npos ? line : line.substr(0, c);
}

// A line holding only digits, dots, signs and separators is read as plain numbers even when its
// table is not declared AFFN.
bool allDecimal(std::string_view line) {
    return std::all_of(line.begin(), line.end(), [](char c) {
        return isDigit(c) || c == '.' || c == '+' || c == '-' || isSeparator(c);
    });
}

// Numbers of an AFFN or PAC line (blanks, commas or a sign separate them),
// without the leading x value.
std::vector<double> affnLine(std::string_view line, std::size_t lineNo, const std::string& path) {
    std::vector<double> out;
    std::size_t i = 0;
    bool first = true;
    while (i < line.size()) {
        if (isSeparator(line[i])) {
            ++i;
            continue;
        }
        const std::size_t b = i;
        // Only digits and dots continue a number, so a sign starts the next one: "1-2" yields 1
        // and -2.
        const std::optional<double> v = plainNumber(line, i, true);
        // `i == b` catches a character no number can start with, such as a letter, on which `i`
        // would otherwise never advance. The message quotes at most 20 characters.
        if (!v || i == b)
            throw LoadException(path + ": line " + std::to_string(lineNo) + " of a data table holds '" +
                                std::string(line.substr(b, std::min<std::size_t>(20, line.size() - b))) +
                                "', not a number");
        // The first number on the line is its x value and is dropped.
        if (!first) out.push_back(*v);
        first = false;
    }
    return out;
}

}  // namespace

// For example "100 AJU" with no previous value: 100 is the skipped x value, A gives 1, J adds 1 to
// give 2, and U is a repeat count of 3, so two more values follow, each adding the last difference
// again. The result is 1, 2, 3, 4, with firstIsAbsolute and endsInDif both set.
AsdfLine convertDIFDUB(std::string_view line, std::optional<double> previous, std::size_t maxValues) {
    AsdfLine out;
    std::size_t i = 0;
    while (i < line.size() && isSeparator(line[i])) ++i;
    // the x value of the line
    if (i < line.size() && (isDigit(line[i]) || line[i] == '.' || line[i] == '+' || line[i] == '-'))
        (void)plainNumber(line, i, false);
    Kind lastKind = Kind::None;  // of the last value (not repeat) on this line
    double lastDif = 0.0;
    // `current` starts at the previous line's last value, so a line may open with a difference.
    std::optional<double> current = previous;
    // emit throws before the count passes maxValues, so a short file cannot grow the vector
    // without bound.
    auto emit = [&](double v) {
        if (out.values.size() >= maxValues)
            throw LoadException("ASDF data holds more values than the " + std::to_string(maxValues) + " declared");
        out.values.push_back(v);
    };
    while (i < line.size()) {
        const char c = line[i];
        int digit = 0;
        Kind kind = pseudoDigit(c, digit);
        if (kind == Kind::None) {
            if (isDigit(c) || c == '.' || ((c == '+' || c == '-') && i + 1 < line.size() &&
                                           (isDigit(line[i + 1]) || line[i + 1] == '.'))) {
                // a plain number among compressed ones is an absolute value
                const std::size_t b = i;
                const std::optional<double> v = plainNumber(line, i, false);
                if (!v) throw LoadException("ASDF value '" + std::string(line.substr(b, i - b)) + "' is not a number");
                // Marks a line whose first value is given outright, which decodeJcampTable then
                // treats as a check value.
                if (lastKind == Kind::None && out.values.empty()) out.firstIsAbsolute = true;
                emit(*v);
                current = *v;
                lastKind = Kind::Abs;
            } else {
                ++i;  // blanks separate values; anything else carries none
            }
            continue;
        }
        ++i;
        const std::size_t b = i;
        while (i < line.size() && (isDigit(line[i]) || (kind != Kind::Dup && line[i] == '.'))) ++i;
        // The pseudo-digit's magnitude leads the digit string: 'j' followed by "23" gives "123",
        // which is negated below to -123.
        std::string text = std::to_string(digit < 0 ? -digit : digit);
        text.append(line.substr(b, i - b));
        if (kind == Kind::Dup) {
            std::int64_t count = 0;
            const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), count);
            if (ec != std::errc() || end != text.data() + text.size() || count < 1)
                throw LoadException("ASDF repeat count '" + text + "' is not valid");
            // A repeat needs a value earlier on the same line; the previous line's value does not
            // count here.
            if (lastKind == Kind::None) throw LoadException("ASDF repeat count without a value before it");
            // count is at least 1 and emit keeps the size at or below maxValues, so neither side
            // can wrap; a count of 1 adds nothing.
            if (static_cast<std::uint64_t>(count - 1) > maxValues - out.values.size())
                throw LoadException("ASDF data holds more values than the " + std::to_string(maxValues) + " declared");
            for (std::int64_t k = 1; k < count; ++k) {
                // After a difference each repeat adds that difference again; after an absolute
                // value it repeats the value. A repeat leaves lastKind unchanged, so a second
                // repeat follows the same rule.
                if (lastKind == Kind::Dif) *current += lastDif;
                emit(*current);
            }
            continue;
        }
        std::optional<double> magnitude = parseReal(text);
        if (!magnitude) throw LoadException("ASDF value '" + text + "' is not a number");
        const double v = digit < 0 ? -*magnitude : *magnitude;
        if (kind == Kind::Abs) {
            if (lastKind == Kind::None && out.values.empty()) out.firstIsAbsolute = true;
            current = v;
        } else {
            // A difference needs a value on this line or a previous one to add to.
            if (!current) throw LoadException("ASDF difference without a value before it");
            lastDif = v;
            *current += v;
        }
        emit(*current);
        lastKind = kind;
    }
    out.endsInDif = lastKind == Kind::Dif;
    return out;
}

// For example the lines "100 AJJ" and "103 CJJ": the first gives 1, 2, 3 and ends in a difference,
// so the second line's absolute 3 is checked against 3 and dropped, and 4, 5 are appended. Error
// line numbers count from the first body line of the table.
std::vector<double> decodeJcampTable(const std::vector<std::string_view>& lines, bool affn, std::size_t maxValues,
                                     const std::string& filePath) {
    std::vector<double> values;
    bool checkNext = false;
    for (std::size_t n = 0; n < lines.size(); ++n) {
        const std::string_view line = trim(withoutComment(lines[n]));
        if (line.empty()) continue;
        if (affn || allDecimal(line)) {
            std::vector<double> v = affnLine(line, n + 1, filePath);
            if (v.size() > maxValues - values.size())
                throw LoadException(filePath + ": the data table holds more values than the " +
                                    std::to_string(maxValues) + " declared");
            values.insert(values.end(), v.begin(), v.end());
            // Plain lines end in no difference, so no check value is expected after them.
            checkNext = false;
            continue;
        }
        const std::optional<double> previous = values.empty() ? std::nullopt : std::optional<double>(values.back());
        AsdfLine l;
        try {
            // One extra value is allowed when a check value is expected, because that value is
            // dropped below.
            l = convertDIFDUB(line, previous, maxValues - values.size() + (checkNext ? 1 : 0));
        } catch (const LoadException& e) {
            throw LoadException(filePath + ": data table line " + std::to_string(n + 1) + ": " + e.what());
        }
        std::size_t skip = 0;
        // Only an absolute first value is a check value; a line that opens with a difference is
        // appended whole.
        if (checkNext && l.firstIsAbsolute && !l.values.empty()) {
            // the line repeats the last value of a line in difference form
            const double want = values.back(), got = l.values.front();
            // The tolerance is relative, 1e-9 of the wanted value, and becomes an absolute 1e-9
            // for values smaller than 1 in size.
            if (std::fabs(got - want) > 1e-9 * std::max(1.0, std::fabs(want)))
                throw LoadException(filePath + ": data table line " + std::to_string(n + 1) + " starts with " +
                                    realText(got) + ", but the line before ended with " + realText(want));
            skip = 1;
        }
        // Checked again after the skip, which catches the extra slot granted above when no value
        // was dropped.
        if (l.values.size() - skip > maxValues - values.size())
            throw LoadException(filePath + ": the data table holds more values than the " + std::to_string(maxValues) +
                                " declared");
        values.insert(values.end(), l.values.begin() + static_cast<std::ptrdiff_t>(skip), l.values.end());
        checkNext = l.endsInDif;
    }
    return values;
}

namespace {

// Labels compare without case, blanks, "-", "/" and "_".
std::string normalLabel(std::string_view s) {
    // For example ".OBSERVE FREQUENCY" becomes ".OBSERVEFREQUENCY" and "VAR_DIM" becomes "VARDIM".
    std::string out;
    for (char c : s)
        if (c != ' ' && c != '\t' && c != '-' && c != '/' && c != '_')
            out += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

std::string withoutBlanks(std::string_view s) {
    std::string out;
    for (char c : s)
        if (c != ' ' && c != '\t') out += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

// `value` and `body` are views into the text given to records, which must outlive the records.
struct Record {
    std::string label;  // normalised
    std::string_view value;
    std::vector<std::string_view> body;
    std::size_t line = 0;
};

// Lines before the first label belong to no record and are dropped. Body lines are kept raw with
// any "$$" comments, which decodeJcampTable strips later; only label lines lose their comment
// here.
std::vector<Record> records(std::string_view text) {
    std::vector<Record> out;
    const std::vector<std::string_view> lines = splitLines(text);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string_view raw = lines[i];
        const std::string_view l = trim(raw);
        if (startsWith(l, "##")) {
            const std::string_view line = withoutComment(l);
            const std::size_t eq = line.find('=');
            Record r;
            // A label line without '=' takes everything after "##" as its label and gets an empty
            // value.
            r.label = normalLabel(line.substr(2, eq == std::string_view::npos ? std::string_view::npos : eq - 2));
            r.value = eq == std::string_view::npos ? std::string_view() : trim(line.substr(eq + 1));
            r.line = i + 1;
            out.push_back(std::move(r));
        } else if (!out.empty()) {
            out.back().body.push_back(raw);
        }
    }
    return out;
}

// Fields of a tuple value: white space or a comma followed by a blank
// separate them. In numeric tuples a lone comma inside a field is a decimal
// comma; other commas separate fields too.
std::vector<std::string> tupleFields(std::string_view value, bool numeric) {
    std::vector<std::string> raw;
    std::string cur;
    auto flush = [&] {
        if (!cur.empty()) raw.push_back(cur);
        cur.clear();
    };
    for (std::size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        if (c == ' ' || c == '\t') {
            flush();
        } else if (c == ',' && (i + 1 == value.size() || value[i + 1] == ' ' || value[i + 1] == '\t')) {
            flush();
        } else {
            cur += c;
        }
    }
    flush();
    std::vector<std::string> out;
    for (std::string& f : raw) {
        const auto commas = std::count(f.begin(), f.end(), ',');
        if (commas == 0) {
            out.push_back(f);
        } else if (numeric && commas == 1 && f.find('.') == std::string::npos) {
            std::replace(f.begin(), f.end(), ',', '.');
            out.push_back(f);
        } else {
            std::size_t start = 0;
            for (std::size_t i = 0; i <= f.size(); ++i)
                if (i == f.size() || f[i] == ',') {
                    if (i > start) out.push_back(f.substr(start, i - start));
                    start = i + 1;
                }
        }
    }
    return out;
}

// Holds the raw values of the labels the loader reads, together with pointers into the record
// vector given to scan, which must outlive it.
struct Labels {
    std::string path;
    std::vector<std::string> dataTypes;
    std::optional<std::string_view> observe, numDim, xUnits, firstX, lastX, deltaX, yFactor, nPoints;
    std::optional<std::string_view> varDim, varForm, units, first, last, factor, symbol;
    const Record* realPage = nullptr;
    const Record* imagPage = nullptr;
    const Record* yTable = nullptr;
    std::optional<std::string> otherTable;

    // Only the first field is read, so "400.13" and "400.13, 0" both give 400.13.
    double number(std::optional<std::string_view> v, const char* label) const {
        if (!v) throw LoadException(path + ": JCAMP-DX label ##" + std::string(label) + " is missing");
        const std::vector<std::string> f = tupleFields(*v, true);
        const std::optional<double> x = f.empty() ? std::nullopt : parseReal(f[0]);
        if (!x || !std::isfinite(*x))
            throw LoadException(path + ": JCAMP-DX label ##" + std::string(label) + " '" + std::string(*v) +
                                "' is not a number");
        return *x;
    }
    // Field `index` of a tuple; nullopt when the tuple or the field is absent.
    std::optional<std::string> field(std::optional<std::string_view> v, std::size_t index, bool numeric) const {
        if (!v) return std::nullopt;
        const std::vector<std::string> f = tupleFields(*v, numeric);
        if (index >= f.size()) return std::nullopt;
        return f[index];
    }
    double tupleNumber(std::optional<std::string_view> v, std::size_t index, const char* label) const {
        const std::optional<std::string> f = field(v, index, true);
        if (!f) throw LoadException(path + ": JCAMP-DX label ##" + std::string(label) + " lacks field " +
                                    std::to_string(index + 1));
        const std::optional<double> x = parseReal(*f);
        if (!x || !std::isfinite(*x))
            throw LoadException(path + ": JCAMP-DX label ##" + std::string(label) + " field " +
                                std::to_string(index + 1) + " '" + *f + "' is not a number");
        return *x;
    }
    std::size_t count(double v, const char* label) const {
        // 16 M points is far beyond real one-dimensional data and keeps a
        // repeat count in a tiny file from claiming gigabytes
        if (v < 1 || v != std::trunc(v) || v > double(std::size_t(1) << 24))
            throw LoadException(path + ": JCAMP-DX label ##" + std::string(label) + " " + realText(v) +
                                " is not a valid number of points");
        return static_cast<std::size_t>(v);
    }
};

Labels scan(const std::vector<Record>& recs, const std::string& path) {
    Labels L;
    L.path = path;
    // Keeps only the first occurrence of a label.
    auto once = [](std::optional<std::string_view>& slot, std::string_view v) {
        if (!slot) slot = v;
    };
    for (const Record& r : recs) {
        const std::string& k = r.label;
        // .OBSERVE FREQUENCY and NUM DIM keep their last occurrence, and every DATA TYPE is
        // collected.
        if (k == ".OBSERVEFREQUENCY") L.observe = r.value;
        else if (k == "DATATYPE") L.dataTypes.emplace_back(r.value);
        else if (k == "NUMDIM") L.numDim = r.value;
        else if (k == "XUNITS") once(L.xUnits, r.value);
        else if (k == "FIRSTX") once(L.firstX, r.value);
        else if (k == "LASTX") once(L.lastX, r.value);
        else if (k == "DELTAX") once(L.deltaX, r.value);
        else if (k == "YFACTOR") once(L.yFactor, r.value);
        else if (k == "NPOINTS") once(L.nPoints, r.value);
        else if (k == "VARDIM") once(L.varDim, r.value);
        else if (k == "VARFORM") once(L.varForm, r.value);
        else if (k == "UNITS") once(L.units, r.value);
        else if (k == "FIRST") once(L.first, r.value);
        else if (k == "LAST") once(L.last, r.value);
        else if (k == "FACTOR") once(L.factor, r.value);
        else if (k == "SYMBOL") once(L.symbol, r.value);
        else if (k == "DATATABLE" || k == "XYDATA") {
            // Variable lists are compared without blanks and case. Only the first table of each
            // kind is kept, and the first table of any other kind is remembered only for the error
            // message.
            const std::string vars = withoutBlanks(r.value);
            if (startsWith(vars, "(X++(R..R))")) {
                if (!L.realPage) L.realPage = &r;
            } else if (startsWith(vars, "(X++(I..I))")) {
                if (!L.imagPage) L.imagPage = &r;
            } else if (startsWith(vars, "(X++(Y..Y))")) {
                if (!L.yTable) L.yTable = &r;
            } else if (!L.otherTable) {
                L.otherTable = std::string(r.value);
            }
        } else if (k == "XYPOINTS" || k == "PEAKTABLE") {
            if (!L.otherTable) L.otherTable = std::string(r.value);
        }
    }
    return L;
}

// For example "##SYMBOL= X, R, I" gives R the index 1; without SYMBOL, or when the symbol is not
// listed, the fallback is used.
std::size_t symbolIndex(const Labels& L, const char* symbol, std::size_t fallback) {
    if (!L.symbol) return fallback;
    const std::vector<std::string> f = tupleFields(*L.symbol, false);
    for (std::size_t i = 0; i < f.size(); ++i)
        if (upperCase(f[i]) == symbol) return i;
    return fallback;
}

// Returns the width in Hz. For example HZ ends 0 and 300 over 4 points give 300 + 75 = 375; PPM
// ends 0 and 10 at 400 MHz give 4000 before the same n-th part is added.
double unitWidth(const Labels& L, std::optional<std::string> units, double first, double last, double observeMHz,
                 std::size_t n) {
    // Absent units become an empty text, which is refused below.
    const std::string u = units ? upperCase(*units) : std::string();
    double w = std::fabs(first - last);
    if (u == "HZ") {
    } else if (u == "PPM") {
        if (!(observeMHz > 0.0))
            throw LoadException(L.path + ": a JCAMP-DX axis in PPM needs a positive ##.OBSERVE FREQUENCY");
        w *= observeMHz;
    } else {
        throw LoadException(L.path + ": JCAMP-DX x units '" + (units ? *units : std::string()) +
                            "' are neither HZ nor PPM");
    }
    w += w / static_cast<double>(n);
    if (!std::isfinite(w) || w <= 0.0)
        throw LoadException(L.path + ": the JCAMP-DX axis gives no spectral width (its ends are equal)");
    return w;
}

}  // namespace

Spectrum loadJCAMP(const std::string& filePath) {
    const std::string text = readFile(filePath, "JCAMP-DX file", TEXT_FILE_MAX_BYTES);
    const std::vector<Record> recs = records(text);
    const Labels L = scan(recs, filePath);

    std::string dataType;
    // The last DATA TYPE containing NMR wins; if there is none, the last one of any kind is used.
    for (const auto& d : L.dataTypes)
        if (withoutBlanks(d).find("NMR") != std::string::npos) dataType = d;
    if (dataType.empty() && !L.dataTypes.empty()) dataType = L.dataTypes.back();
    const std::string dt = withoutBlanks(dataType);
    const bool isFid = dt.find("NMRFID") != std::string::npos;
    const bool isSpectrum = dt.find("NMRSPECTRUM") != std::string::npos;
    if (!isFid && !isSpectrum)
        throw LoadException(filePath + ": JCAMP-DX data type '" + dataType + "' is neither an NMR FID nor an NMR spectrum");
    // An unreadable NUM DIM counts as one dimension.
    if (startsWith(dt, "ND") || (L.numDim && parseReal(*L.numDim).value_or(1.0) > 1.0))
        throw LoadException(filePath + ": JCAMP-DX data of more than one dimension cannot be loaded");

    // Without ##.OBSERVE FREQUENCY the frequency stays 0, which a PPM axis then refuses.
    double observeMHz = 0.0;
    if (L.observe) observeMHz = L.number(L.observe, ".OBSERVE FREQUENCY");
    const double freq = observeMHz * 1e6;

    std::vector<cplx> values;
    double sw = 0.0;
    bool reverse = false;
    if (L.realPage && L.imagPage) {
        // The columns default to 0, 1 and 2 when there is no SYMBOL.
        const std::size_t ix = symbolIndex(L, "X", 0), ir = symbolIndex(L, "R", 1), ii = symbolIndex(L, "I", 2);
        // n is the count of the X column; each page may declare its own count and otherwise falls
        // back to n.
        const std::size_t n = L.count(L.tupleNumber(L.varDim, ix, "VAR_DIM"), "VAR_DIM");
        auto page = [&](const Record* r, std::size_t col, const char* name) {
            const std::optional<std::string> form = L.field(L.varForm, col, false);
            const std::optional<std::string> dimText = L.field(L.varDim, col, true);
            const std::size_t declared = dimText ? L.count(L.tupleNumber(L.varDim, col, "VAR_DIM"), "VAR_DIM") : n;
            // Any other form, or none, leaves decodeJcampTable to tell plain lines from compressed
            // ones line by line.
            const bool affn = form && upperCase(*form) == "AFFN";
            std::vector<double> v = decodeJcampTable(r->body, affn, declared, filePath);
            if (v.size() != declared)
                throw LoadException(filePath + ": the " + name + " page (line " + std::to_string(r->line) + ") holds " +
                                    std::to_string(v.size()) + " values, ##VAR_DIM declares " +
                                    std::to_string(declared));
            // The page's FACTOR column scales its values, and the factor is 1 when that column is
            // absent.
            const double factor = L.field(L.factor, col, true) ? L.tupleNumber(L.factor, col, "FACTOR") : 1.0;
            for (double& x : v) x *= factor;
            return v;
        };
        const std::vector<double> re = page(L.realPage, ir, "real");
        const std::vector<double> im = page(L.imagPage, ii, "imaginary");
        if (re.size() != im.size())
            throw LoadException(filePath + ": the real and imaginary pages hold different numbers of values");
        values.resize(re.size());
        // The imaginary part is stored negated.
        for (std::size_t k = 0; k < re.size(); ++k) values[k] = cplx(re[k], -im[k]);
        const double first = L.tupleNumber(L.first, ix, "FIRST"), last = L.tupleNumber(L.last, ix, "LAST");
        if (isFid) {
            if (n < 2) throw LoadException(filePath + ": a JCAMP-DX FID of one point has no dwell time");
            // For example FIRST 0 and LAST 0.0999 s over 1000 points give a dwell of 1e-4 s and a
            // width of 10000 Hz.
            const double dwell = (last - first) / static_cast<double>(n - 1);
            sw = 1.0 / dwell;
            if (!std::isfinite(sw) || !(dwell > 0.0))
                throw LoadException(filePath + ": ##FIRST and ##LAST give no positive dwell time");
        } else {
            sw = unitWidth(L, L.field(L.units, ix, false), first, last, observeMHz, values.size());
            reverse = first > last;
        }
    } else if (L.yTable) {
        if (isFid) throw LoadException(filePath + ": a JCAMP-DX FID needs real and imaginary pages");
        const std::size_t declared = L.count(L.number(L.nPoints, "NPOINTS"), "NPOINTS");
        const double first = L.number(L.firstX, "FIRSTX"), last = L.number(L.lastX, "LASTX");
        // exports that miscount NPOINTS still give the step: trust the data then
        std::size_t implied = 0;
        if (L.deltaX) {
            const double delta = L.number(L.deltaX, "DELTAX");
            const double steps = std::fabs(last - first) / std::fabs(delta);
            if (std::isfinite(steps) && steps < double(std::size_t(1) << 24)) implied = static_cast<std::size_t>(std::nearbyint(steps)) + 1;
        }
        // The larger count bounds decoding, so a table matching either count can be read in full.
        std::vector<double> v = decodeJcampTable(L.yTable->body, false, std::max(declared, implied), filePath);
        if (v.size() != declared && (implied == 0 || v.size() != implied))
            throw LoadException(filePath + ": the data table (line " + std::to_string(L.yTable->line) + ") holds " +
                                std::to_string(v.size()) + " values, ##NPOINTS declares " + std::to_string(declared));
        const double factor = L.yFactor ? L.number(L.yFactor, "YFACTOR") : 1.0;
        values.resize(v.size());
        // A Y table is real data, so every imaginary part is zero.
        for (std::size_t k = 0; k < v.size(); ++k) values[k] = cplx(v[k] * factor, 0.0);
        sw = unitWidth(L, L.xUnits ? std::optional<std::string>(trim(*L.xUnits)) : std::nullopt, first, last,
                       observeMHz, values.size());
        reverse = first > last;
    } else {
        throw LoadException(filePath + ": the JCAMP-DX file holds no one-dimensional data table" +
                            (L.otherTable ? " (found " + *L.otherTable + ")" : std::string()));
    }
    // When first > last the values are reversed so that they run in order of rising x; an FID is
    // never reversed.
    if (reverse) std::reverse(values.begin(), values.end());
    const std::size_t n = values.size();
    Spectrum::Options opts;
    // spec is 0 for an FID and 1 for a spectrum.
    opts.spec = std::vector<int>{isFid ? 0 : 1};
    return Spectrum(NDArray(Shape{n}, std::move(values)), {freq}, {sw}, std::move(opts));
}

}  // namespace tarvik
