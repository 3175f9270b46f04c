/*
 * Turns values into text in two modes: a display form and a literal form. Both go through anyText,
 * which dispatches on the Value alternative. Reals use the shortest round-trip digits from
 * shortestChars. Display arrays go through nested: the last axis wraps at kLineWidth, and
 * FloatColumn gives each real column a common width and picks positional or scientific form.
 * Literal arrays go through literalNested, with no blanks, inside "array(...)". An HComplexData
 * prints as its components stacked along a new first axis, followed by its masks.
 */
#include "literal.h"

#include "numberText.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <functional>
#include <limits>

namespace tarvik {
namespace {

// Width limit for display arrays; each nesting level gives up one column of it.
constexpr std::size_t kLineWidth = 75;
// Caps the fraction digits in positionalText and the mantissa decimals in scientificText. Longer
// shortest forms are re-rendered, correctly rounded, at this precision.
constexpr int kMaxDecimals = 8;

// With no precision, to_chars writes the shortest digits that read back to the same double in the
// chosen format.
std::string toChars(double x, std::chars_format fmt) {
    char buf[400];  // fixed form of the largest double needs 309 digits
    auto r = std::to_chars(buf, buf + sizeof buf, x, fmt);
    return {buf, r.ptr};
}

std::string toChars(double x, std::chars_format fmt, int precision) {
    char buf[400];
    auto r = std::to_chars(buf, buf + sizeof buf, x, fmt, precision);
    return {buf, r.ptr};
}

std::string nonFiniteText(double x) {
    if (std::isnan(x)) return "nan";  // the sign of a NaN is never shown
    return x < 0 ? "-inf" : "inf";
}

// Shortest round-trip digits laid out the way Python's repr lays them out:
// fixed for decimal exponents -4..15, else mantissa and a signed exponent of
// at least two digits. `addDot` appends ".0" to whole fixed values (floats do,
// the parts of a complex number do not).
// Writes the text of a finite x to `o` (room for 32 characters) and returns
// the end: to_chars' shortest digits laid out in fixed form for exponents
// -4 to 15, else as mantissa, "e", sign and at least two exponent digits.
char* shortestChars(char* o, double x, bool addDot) {
    // to_chars scientific gives the shortest mantissa digits and a signed exponent. For 1234.5
    // that is "1.2345e+03", so digits becomes "12345" and exp becomes 3.
    char sci[32];
    const char* end = std::to_chars(sci, sci + sizeof sci, x, std::chars_format::scientific).ptr;
    const char* p = sci;
    if (*p == '-') {
        *o++ = '-';
        ++p;
    }
    // A double never needs more than 17 significant digits, so 24 is enough.
    char digits[24];
    int n = 0;
    for (; *p != 'e'; ++p)
        if (*p != '.') digits[n++] = *p;
    int exp = 0;
    // p sits on 'e', p[1] is the exponent sign and p+2 starts its digits. from_chars reads only
    // the digits, so the sign is applied on the next line.
    std::from_chars(p + 2, end, exp);
    if (p[1] == '-') exp = -exp;
    if (exp >= -4 && exp < 16) {
        if (exp >= 0) {
            // Digits past exp+1 go after the point, and missing ones become zeros. For 1234.5,
            // whole is 4, giving "1234" then ".5". For 1e15, one digit is followed by 15 zeros,
            // plus ".0" when addDot is set.
            const int whole = std::min(n, exp + 1);
            o = std::copy(digits, digits + whole, o);
            o = std::fill_n(o, exp + 1 - whole, '0');
            if (n > exp + 1) {
                *o++ = '.';
                o = std::copy(digits + exp + 1, digits + n, o);
            } else if (addDot) {
                *o++ = '.';
                *o++ = '0';
            }
        } else {
            *o++ = '0';
            *o++ = '.';
            // Small values get -exp-1 zeros after "0.". For 1e-4 (exp -4) this gives "0.0001".
            o = std::fill_n(o, -exp - 1, '0');
            o = std::copy(digits, digits + n, o);
        }
        return o;
    }
    *o++ = digits[0];
    if (n > 1) {
        *o++ = '.';
        o = std::copy(digits + 1, digits + n, o);
    }
    *o++ = 'e';
    *o++ = exp < 0 ? '-' : '+';
    const int ae = std::abs(exp);
    // Pads one-digit exponents to two ("1e-05"). Three-digit exponents are written in full
    // ("1e+300").
    if (ae < 10) *o++ = '0';
    return std::to_chars(o, o + 8, ae).ptr;
}

std::string shortestText(double x, bool addDot) {
    if (!std::isfinite(x)) return nonFiniteText(x);
    char buf[40];
    return {buf, shortestChars(buf, x, addDot)};
}

// Strips trailing blanks only, not other whitespace.
std::string rstrip(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

// Drops trailing zeros of a fraction but keeps the point: "1.50" -> "1.5", "2.00" -> "2.".
void trimZeros(std::string& s) {
    // A whole value with no point gets one ("1" becomes "1."). The scientific mantissa "1" also
    // turns into "1." this way.
    if (s.find('.') == std::string::npos) {
        s += '.';
        return;
    }
    while (s.back() == '0') s.pop_back();
}

// A real in positional form with the shortest unique digits, cut (correctly
// rounded) at 8 decimals: "0.5", "1.", "-0.", "0.33333333".
std::string positionalText(double x) {
    // For 1/3, the shortest fixed text has 16 decimals. That is more than kMaxDecimals, so it is
    // redone as "0.33333333". For 1e-9, the redone text is "0.00000000", which trimZeros cuts to
    // "0.".
    std::string s = toChars(x, std::chars_format::fixed);
    const std::size_t dot = s.find('.');
    if (dot != std::string::npos && s.size() - dot - 1 > static_cast<std::size_t>(kMaxDecimals))
        s = toChars(x, std::chars_format::fixed, kMaxDecimals);
    trimZeros(s);
    return s;
}

// Mantissa ("1.", "2.5") and exponent ("-05", "+100") of a real in scientific
// form, at most 8 mantissa decimals.
std::pair<std::string, std::string> scientificText(double x) {
    std::string s = toChars(x, std::chars_format::scientific);
    std::size_t e = s.find('e');
    const std::size_t dot = s.find('.');
    // e - dot - 1 is the number of mantissa decimals. Going past the cap forces a rounded
    // re-render, so the exponent position must be found again.
    if (dot != std::string::npos && e - dot - 1 > static_cast<std::size_t>(kMaxDecimals)) {
        s = toChars(x, std::chars_format::scientific, kMaxDecimals);
        e = s.find('e');
    }
    std::string mant = s.substr(0, e);
    trimZeros(mant);
    return {mant, s.substr(e + 1)};
}

// One column of reals printed with common widths: all positional or all
// scientific, integer parts padded left, fractions padded right (positional)
// or zero-filled to a common count (scientific).
class FloatColumn {
public:
    // Every value passes through here once to fix the layout. After that, operator() formats any
    // single value to exactly padLeft_ + padRight_ + 1 characters.
    FloatColumn(const std::vector<double>& data, bool plusSign) : plus_(plusSign) {
        std::vector<double> finite;
        bool negInf = false;
        for (double x : data) {
            if (std::isfinite(x))
                finite.push_back(x);
            else if (std::isinf(x) && x < 0)
                negInf = true;
        }
        double maxAbs = 0.0, minAbs = std::numeric_limits<double>::infinity();
        bool anyNonZero = false;
        for (double x : finite) {
            if (x == 0.0) continue;
            anyNonZero = true;
            maxAbs = std::max(maxAbs, std::fabs(x));
            minAbs = std::min(minAbs, std::fabs(x));
        }
        // Scientific form is chosen when a nonzero magnitude reaches 1e8, falls below 1e-4, or the
        // largest is more than 1000 times the smallest. For example, {1, 2000} goes scientific and
        // {0.5, 100} stays positional. Zeros take no part in this test.
        if (anyNonZero) exp_ = maxAbs >= 1e8 || minAbs < 1e-4 || maxAbs / minAbs > 1000.0;

        if (finite.empty()) {
            exp_ = false;
        } else if (exp_) {
            for (double x : finite) {
                auto [mant, ex] = scientificText(x);
                mant = signed_(x, mant);
                const std::size_t dot = mant.find('.');
                // padLeft_ counts the characters before the point, including any sign. precision_
                // is the widest mantissa fraction, and expDigits_ is the widest exponent without
                // its sign.
                padLeft_ = std::max(padLeft_, dot);
                precision_ = std::max(precision_, mant.size() - dot - 1);
                expDigits_ = std::max(expDigits_, ex.size() - 1);
            }
            // Room to the right of the point is the decimals plus 'e', the sign and the exponent
            // digits. For {1, 2.5e-5}, padLeft_ is 1 and padRight_ is 1 + 2 + 2 = 5, so the values
            // print as "1.0e+00" and "2.5e-05".
            padRight_ = expDigits_ + 2 + precision_;
        } else {
            for (double x : finite) {
                const std::string s = signed_(x, positionalText(x));
                const std::size_t dot = s.find('.');
                padLeft_ = std::max(padLeft_, dot);
                padRight_ = std::max(padRight_, s.size() - dot - 1);
            }
        }
        // Non-finite words are right-aligned across the whole width. offset is the part of that
        // width from the point onward, so padLeft_ grows until the word fits. For {nan, 1.0},
        // padLeft_ becomes 2 and the values print as " 1." and "nan".
        if (finite.size() != data.size()) {
            // Room for "nan" and "inf" / "-inf" / "+inf" in the common width.
            const std::size_t infLen = 3 + ((plus_ || negInf) ? 1 : 0);
            const std::size_t offset = padRight_ + 1;
            if (infLen > offset) padLeft_ = std::max(padLeft_, infLen - offset);
            if (3 > offset) padLeft_ = std::max(padLeft_, 3 - offset);
        }
    }

    std::string operator()(double x) const {
        const std::size_t width = padLeft_ + padRight_ + 1;
        // A NaN never shows a minus sign, but it does get "+" in a plus-signed column.
        if (!std::isfinite(x)) {
            std::string r;
            if (std::isnan(x))
                r = plus_ ? "+nan" : "nan";
            else
                r = x < 0 ? "-inf" : (plus_ ? "+inf" : "inf");
            return std::string(width > r.size() ? width - r.size() : 0, ' ') + r;
        }
        std::string body, tail;
        if (exp_) {
            auto [mant, ex] = scientificText(x);
            body = signed_(x, mant);
            const std::size_t frac = body.size() - body.find('.') - 1;
            // In scientific form, each mantissa is zero-filled to precision_ decimals. Each
            // exponent is zero-filled after its sign to expDigits_ digits, so "+00" in a
            // three-digit column becomes "e+000".
            body.append(precision_ - frac, '0');
            tail = "e" + ex.substr(0, 1) + std::string(expDigits_ - (ex.size() - 1), '0') + ex.substr(1);
        } else {
            body = signed_(x, positionalText(x));
            const std::size_t frac = body.size() - body.find('.') - 1;
            tail = std::string(padRight_ - frac, ' ');
        }
        const std::size_t intLen = body.find('.');
        // Left blanks line up every point at column padLeft_.
        return std::string(padLeft_ - intLen, ' ') + body + tail;
    }

private:
    std::string signed_(double x, const std::string& s) const {
        // Tests the sign bit, not x < 0, so -0.0 gets no "+". Its own text already starts with
        // '-'.
        if (plus_ && !std::signbit(x)) return "+" + s;
        return s;
    }

    bool plus_;
    bool exp_ = false;
    std::size_t padLeft_ = 0;
    std::size_t padRight_ = 0;
    std::size_t precision_ = 0;
    std::size_t expDigits_ = 0;
};

std::int64_t toInt(double x) {
    // NaN and values outside the int64_t range give 0 instead of reaching the cast.
    if (!(x >= -9.2233720368547758e18 && x < 9.2233720368547758e18)) return 0;
    return static_cast<std::int64_t>(x);
}

using WordFn = std::function<std::string(std::size_t)>;

void extendLine(std::string& s, std::string& line, const std::string& word, std::size_t width,
                const std::string& prefix) {
    // A line that holds only its indent is never broken: that would not help.
    if (line.size() + word.size() > width && line.size() > prefix.size()) {
        // Blanks left between words are dropped before the break. The new line starts again from
        // the continuation indent.
        s += rstrip(line) + "\n";
        line = prefix;
    }
    line += word;
}

// Nested brackets with rows broken like the array library does: elements of
// the last axis fill lines of at most `width` characters, continuation lines
// indented to align after the opening brackets; deeper axes are separated by
// as many line breaks as axes remain below them.
std::string nested(const Shape& shape, std::size_t axis, std::size_t offset, const std::string& indent,
                   std::size_t width, const WordFn& word) {
    // At the innermost level, offset is the row-major index of a single element.
    if (axis == shape.size()) return word(offset);
    const std::string nextIndent = indent + " ";
    const std::size_t nextWidth = width - 1;
    std::size_t stride = 1;
    for (std::size_t a = axis + 1; a < shape.size(); ++a) stride *= shape[a];
    const std::size_t n = shape[axis];
    const std::size_t axesLeft = shape.size() - axis;

    std::string s;
    // The innermost axis packs its elements onto lines separated by one blank. Outer axes put each
    // sub-block on its own line, with one more blank line per axis below. For shape {2,3}, the
    // result is "[[a b c]\n [d e f]]".
    if (axesLeft == 1) {
        const std::size_t elemWidth = width - 1;  // room for the closing bracket
        std::string line = indent;
        for (std::size_t i = 0; i < n; ++i) {
            extendLine(s, line, nested(shape, axis + 1, offset + i * stride, nextIndent, nextWidth, word),
                       elemWidth, indent);
            if (i + 1 < n) line += ' ';
        }
        s += line;
    } else {
        const std::string lineSep(axesLeft - 1, '\n');
        for (std::size_t i = 0; i < n; ++i) {
            s += indent + nested(shape, axis + 1, offset + i * stride, nextIndent, nextWidth, word);
            if (i + 1 < n) s += lineSep;
        }
    }
    // Each level's text is built with its indent in front, which puts continuation lines one
    // column further in. Dropping that indent here leaves room for the opening bracket.
    return "[" + s.substr(indent.size()) + "]";
}

// The starting indent of one blank is what nested strips again after the outer '['.
std::string nestedText(const Shape& shape, const WordFn& word) { return nested(shape, 0, 0, " ", kLineWidth, word); }

// Comma-separated nested lists without blanks, as array literals are written.
std::string literalNested(const Shape& shape, std::size_t axis, std::size_t offset, const WordFn& word) {
    // Same row-major walk as nested, but with commas and no wrapping. A 2x2 array gives
    // "[[a,b],[c,d]]".
    if (axis == shape.size()) return word(offset);
    std::size_t stride = 1;
    for (std::size_t a = axis + 1; a < shape.size(); ++a) stride *= shape[a];
    std::string s = "[";
    for (std::size_t i = 0; i < shape[axis]; ++i) {
        if (i) s += ',';
        s += literalNested(shape, axis + 1, offset + i * stride, word);
    }
    return s + "]";
}

// Shortest text with whole fixed values written "1." as the array literal has it.
std::string literalReal(double x) {
    std::string s = realText(x);
    // "1.0" becomes "1.", while "nan", "inf" and exponent forms such as "1e+16" stay as they are.
    if (s.size() >= 2 && s.compare(s.size() - 2, 2, ".0") == 0) s.pop_back();
    return s;
}

std::string literalComplex(cplx z) {
    std::string im = literalReal(z.imag());
    // Any imaginary text without a leading minus gets "+", so (1, -2) gives "1.-2.j" and (1, 2)
    // gives "1.+2.j".
    if (im[0] != '-') im = "+" + im;
    return literalReal(z.real()) + im + "j";
}

std::string quoted(const std::string& s) {
    const bool hasSingle = s.find('\'') != std::string::npos;
    const bool hasDouble = s.find('"') != std::string::npos;
    // Double quotes are used only when the text holds a single quote and no double quote.
    // Otherwise the quote is single and any single quote inside is escaped.
    const char q = hasSingle && !hasDouble ? '"' : '\'';
    static const char* hex = "0123456789abcdef";
    std::string out(1, q);
    for (char c : s) {
        const auto u = static_cast<unsigned char>(c);
        if (c == q || c == '\\') {
            out += '\\';
            out += c;
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (u < 0x20 || u == 0x7f) {
            out += "\\x";
            out += hex[u >> 4];
            out += hex[u & 0xf];
        } else {
            out += c;  // UTF-8 sequences stay as they are
        }
    }
    out += q;
    return out;
}

std::string optionalText(const std::optional<long long>& x) { return x ? intText(*x) : "None"; }

std::string sliceText(const Slice& s, const char* sep) {
    // The display form gives "slice(1, None, None)", and the literal form, with a "," separator,
    // gives "slice(1,None,None)".
    return "slice(" + optionalText(s.start) + sep + optionalText(s.stop) + sep + optionalText(s.step) + ")";
}

// Declared ahead because sequenceText and anyText call each other for nested tuples and lists.
std::string anyText(const Value& v, bool literal);

std::string sequenceText(const std::vector<Value>& items, const char* open, const char* close, bool tuple,
                         bool literal) {
    const char* sep = literal ? "," : ", ";
    std::string s = open;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i) s += sep;
        s += anyText(items[i], literal);
    }
    // A one-item tuple keeps a trailing comma, giving "(5,)", so it does not read as a bare value
    // in parentheses.
    if (tuple && items.size() == 1) s += ',';
    return s + close;
}

// The shape of an array value; object arrays may come without one.
Shape arrayShape(const ArrayValue& a) {
    // When an object array's numeric values do not match its object count, it is printed as 1-d
    // over its objects.
    if (a.dtype == Dtype::Object && a.values.size() != a.objects.size()) return Shape{a.objects.size()};
    return a.values.shape();
}

std::string hcomplexTextImpl(const HComplexData& d, const char* sep) {
    // The component index becomes a new first axis. Two components of shape {3} print as one {2,3}
    // complex array, with their values copied in component order. The masks follow as an int
    // array.
    Shape shape{d.components()};
    const Shape inner = d.shape();
    shape.insert(shape.end(), inner.begin(), inner.end());
    std::vector<cplx> vals;
    for (const NDArray& comp : d.data) vals.insert(vals.end(), comp.values().begin(), comp.values().end());
    std::vector<long long> masks(d.hyper.begin(), d.hyper.end());
    const ArrayValue values{Dtype::Complex, NDArray(shape, std::move(vals)), {}};
    return "HComplexData(" + arrayLiteral(values) + sep + arrayLiteral(Value::intArray(masks)) + ")";
}

std::string anyText(const Value& val, bool literal) {
    return std::visit(
        [literal](const auto& x) -> std::string {
            using T = std::decay_t<decltype(x)>;
            // The display and literal forms differ only for tuples, lists, slices and arrays. The
            // final branch takes the one remaining alternative, HComplexData, which always prints
            // its arrays as literals.
            if constexpr (std::is_same_v<T, None>)
                return "None";
            else if constexpr (std::is_same_v<T, bool>)
                return boolText(x);
            else if constexpr (std::is_same_v<T, std::int64_t>)
                return intText(x);
            else if constexpr (std::is_same_v<T, double>)
                return realText(x);
            else if constexpr (std::is_same_v<T, cplx>)
                return complexText(x);
            else if constexpr (std::is_same_v<T, std::string>)
                return quoted(x);
            else if constexpr (std::is_same_v<T, Tuple>)
                return sequenceText(x.items, "(", ")", true, literal);
            else if constexpr (std::is_same_v<T, List>)
                return sequenceText(x.items, "[", "]", false, literal);
            else if constexpr (std::is_same_v<T, Slice>)
                return sliceText(x, literal ? "," : ", ");
            else if constexpr (std::is_same_v<T, ArrayValue>)
                return literal ? arrayLiteral(x) : arrayText(x);
            else
                return hcomplexTextImpl(x, literal ? "," : ", ");
        },
        val.v);
}

}  // namespace

// addDot is set here, so whole reals read "1.0" and stay distinct from integers.
std::string realText(double x) { return shortestText(x, true); }

void appendRealText(std::string& out, double x) {
    if (!std::isfinite(x)) {
        out += nonFiniteText(x);
        return;
    }
    char buf[40];
    // Writes the same text as realText, straight into out.
    out.append(buf, shortestChars(buf, x, true));
}

std::string complexText(cplx z) {
    const double re = z.real(), im = z.imag();
    // A real part of +0 prints only the imaginary part, with no added ".0" ("2j"). A -0 real part
    // still takes the parenthesised form "(-0+2j)".
    if (re == 0.0 && !std::signbit(re)) return shortestText(im, false) + "j";
    std::string imText = shortestText(im, false);
    if (imText[0] != '-') imText = "+" + imText;
    return "(" + shortestText(re, false) + imText + "j)";
}

std::string intText(std::int64_t i) {
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, i);
    return {buf, r.ptr};
}

std::string boolText(bool b) { return b ? "True" : "False"; }

std::string arrayText(const ArrayValue& a) {
    const Shape shape = arrayShape(a);
    if (a.dtype == Dtype::Object) {
        // Each object is printed with its own display text and placed in the nested layout.
        if (a.objects.empty()) return "[]";
        return nestedText(shape, [&a](std::size_t i) { return valueText(a.objects[i]); });
    }
    const auto vals = a.values.values();
    // A 0-d array reads its single value from vals[0].
    if (shape.empty()) {  // a 0-d array prints as its scalar
        const cplx z = vals[0];
        if (a.dtype == Dtype::Int) return intText(toInt(z.real()));
        if (a.dtype == Dtype::Real) return realText(z.real());
        return complexText(z);
    }
    if (vals.empty()) return "[]";

    if (a.dtype == Dtype::Int) {
        std::vector<std::string> words;
        words.reserve(vals.size());
        std::size_t width = 0;
        for (const cplx& z : vals) {
            words.push_back(intText(toInt(z.real())));
            width = std::max(width, words.back().size());
        }
        // Integers are right-aligned to the longest word, so the columns line up across rows.
        return nestedText(shape, [&words, width](std::size_t i) {
            return std::string(width - words[i].size(), ' ') + words[i];
        });
    }

    std::vector<double> re(vals.size());
    for (std::size_t i = 0; i < vals.size(); ++i) re[i] = vals[i].real();
    const FloatColumn realCol(re, false);
    if (a.dtype == Dtype::Real) return nestedText(shape, [&](std::size_t i) { return realCol(re[i]); });

    std::vector<double> im(vals.size());
    for (std::size_t i = 0; i < vals.size(); ++i) im[i] = vals[i].imag();
    // The imaginary parts get their own column, which always carries a sign, so each element
    // prints as a real word directly followed by its signed imaginary word.
    const FloatColumn imagCol(im, true);
    return nestedText(shape, [&](std::size_t i) {
        // The "j" goes right after the digits, before any padding blanks.
        std::string imText = imagCol(im[i]);
        // With imaginary words "+2.  ", the 'j' goes after "+2." and gives "+2.j  ". The padding
        // stays at the end.
        const std::size_t end = rstrip(imText).size();
        imText.insert(end, 1, 'j');
        return realCol(re[i]) + imText;
    });
}

std::string arrayText(const NDArray& realValues) { return arrayText(Value::realArray(realValues)); }

std::string removeLineBreaks(const std::string& s) {
    std::string out;
    out.reserve(s.size());
    // Drops both '\n' and '\r', joining the lines of a wrapped array text into one line.
    for (char c : s)
        if (c != '\n' && c != '\r') out += c;
    return out;
}

std::string arrayLiteral(const ArrayValue& a) {
    const Shape shape = arrayShape(a);
    WordFn word;
    const auto vals = a.values.values();
    switch (a.dtype) {
    case Dtype::Int:
        word = [&vals](std::size_t i) { return intText(toInt(vals[i].real())); };
        break;
    case Dtype::Real:
        word = [&vals](std::size_t i) { return literalReal(vals[i].real()); };
        break;
    case Dtype::Complex:
        word = [&vals](std::size_t i) { return literalComplex(vals[i]); };
        break;
    case Dtype::Object:
        word = [&a](std::size_t i) { return literalText(a.objects[i]); };
        break;
    }
    // A 2x2 real array gives "array([[1.,2.],[3.,4.]])". Object arrays get ",dtype=object" added
    // before the closing parenthesis.
    std::string s = "array(" + literalNested(shape, 0, 0, word);
    if (a.dtype == Dtype::Object) s += ",dtype=object";
    return s + ")";
}

std::string valueText(const Value& v) { return anyText(v, false); }

std::string literalText(const Value& v) { return anyText(v, true); }

std::string selectionText(const Selection& sel) { return arrayText(selectionValue(sel).as<ArrayValue>()); }

// Uses the display separator ", "; the arrays inside still use the literal form.
std::string hcomplexText(const HComplexData& d) { return hcomplexTextImpl(d, ", "); }

}  // namespace tarvik
