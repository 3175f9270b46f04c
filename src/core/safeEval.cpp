/*
 * Evaluates a small Python-like expression language over integers, floats, complex numbers,
 * strings, lists, tuples and arrays, computing each value while it parses instead of building a
 * tree. The Evaluator reads tokens on demand from its text through lexAt. The recursive-descent
 * methods parseExprList, parseExpr, parseTerm, parseFactor, parsePower, parsePrimary and parseAtom
 * follow operator precedence and hand each pair of operands to binop, which dispatches to the
 * hcomplex, array, sequence or scalar arithmetic. Every error or limit breach goes through
 * refuse(), and safeEval turns any exception into an empty result; charge is called with a cost
 * for built values and DepthGuard sits on recursive grammar levels.
 */
#include "safeEvalInternal.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <numbers>
#include <variant>

namespace tarvik::evaluator {
namespace {

// Python's float floor division and remainder (b != 0).
std::pair<double, double> floatDivmod(double a, double b) {
    // The quotient rounds toward negative infinity and the remainder takes the divisor's sign; for
    // -7.0 and 2.0, fmod gives -1 and div is -3, then the sign fix makes mod 1 and div -4.
    double mod = std::fmod(a, b);
    double div = (a - mod) / b;
    // A nonzero remainder whose sign differs from the divisor's is moved up by one divisor, and
    // the quotient drops by one to match.
    if (mod != 0.0) {
        if ((b < 0) != (mod < 0)) {
            mod += b;
            div -= 1.0;
        }
    } else {
        // A zero remainder takes the divisor's sign, so 4.0 % -2.0 gives -0.0.
        mod = std::copysign(0.0, b);
    }
    double floordiv;
    if (div != 0.0) {
        floordiv = std::floor(div);
        // div can land just beside a whole number through rounding; flooring and then rounding up
        // when more than half above snaps it to the nearest whole.
        if (div - floordiv > 0.5) floordiv += 1.0;
    } else {
        // A zero quotient keeps the sign of the true quotient, so 0.0 // -3.0 gives -0.0.
        floordiv = std::copysign(0.0, a / b);
    }
    return {floordiv, mod};
}

// Written out as (a+bi)(c+di) = (ac-bd) + (ad+bc)i, with no special recovery of infinite or NaN
// parts.
cplx cMul(cplx a, cplx b) {
    return {a.real() * b.real() - a.imag() * b.imag(), a.real() * b.imag() + a.imag() * b.real()};
}

// Python's complex division; a zero divisor is refused.
cplx cDiv(cplx a, cplx b) {
    // Dividing through by the larger part of the divisor keeps the denominator from overflowing;
    // for (1+2j)/(3+4j), ratio is 0.75, denom 6.25, giving 0.44+0.08j.
    const double ar = std::fabs(b.real()), ai = std::fabs(b.imag());
    if (ar >= ai) {
        // ar >= ai with ar zero means both parts of the divisor are zero.
        if (ar == 0.0) refuse();
        const double ratio = b.imag() / b.real();
        const double denom = b.real() + b.imag() * ratio;
        return {(a.real() + a.imag() * ratio) / denom, (a.imag() - a.real() * ratio) / denom};
    }
    if (ai >= ar) {
        const double ratio = b.real() / b.imag();
        const double denom = b.real() * ratio + b.imag();
        return {(a.real() * ratio + a.imag()) / denom, (a.imag() * ratio - a.real()) / denom};
    }
    // Reached only when a part of the divisor is NaN, because then both comparisons above are
    // false.
    const double n = std::numeric_limits<double>::quiet_NaN();
    return {n, n};
}

// Square-and-multiply over the bits of n; for n = 5 (binary 101) r picks up x and x**4, giving
// x**5, and n = 0 returns 1.
cplx cPowU(cplx x, i64 n) {
    cplx r(1.0, 0.0), p = x;
    i64 mask = 1;
    // The loop ends once mask passes the highest set bit of n.
    while (mask > 0 && n >= mask) {
        if (n & mask) r = cMul(r, p);
        mask <<= 1;
        p = cMul(p, p);
    }
    return r;
}

// Python's complex power: small whole exponents by repeated products, others
// through the polar form; 0 to a negative or complex power and overflow refused.
cplx cPow(cplx a, cplx b) {
    // Recorded before computing so that only finite inputs are refused for a non-finite result;
    // infinite or NaN inputs may give any result.
    const bool finiteIn = std::isfinite(a.real()) && std::isfinite(a.imag()) && std::isfinite(b.real()) &&
                          std::isfinite(b.imag());
    cplx r;
    const double br = b.real();
    // Whole real exponents up to 100 in size use exact products, so (1j)**2 is exactly -1 instead
    // of picking up rounding from cos and sin.
    if (b.imag() == 0.0 && br == std::trunc(br) && std::fabs(br) <= 100.0) {
        const i64 n = static_cast<i64>(br);
        // A negative exponent takes the reciprocal through cDiv, so 0j**-1 is refused as a zero
        // divisor.
        if (n >= 0)
            r = cPowU(a, n);
        else
            r = cDiv(cplx(1.0, 0.0), cPowU(a, -n));
    } else if (b == cplx(0.0, 0.0)) {
        r = {1.0, 0.0};
    } else if (a == cplx(0.0, 0.0)) {
        // A zero base gives 0 for a positive real exponent; a negative exponent or any imaginary
        // part has no value and is refused.
        if (b.imag() != 0.0 || b.real() < 0.0) refuse();
        r = {0.0, 0.0};
    } else {
        // With a = r·e^(iθ), a**(x+iy) has modulus r**x / e^(yθ) and angle xθ + y·ln r.
        const double vabs = std::hypot(a.real(), a.imag());
        double len = std::pow(vabs, b.real());
        const double at = std::atan2(a.imag(), a.real());
        double phase = at * b.real();
        if (b.imag() != 0.0) {
            len /= std::exp(at * b.imag());
            phase += b.imag() * std::log(vabs);
        }
        r = {len * std::cos(phase), len * std::sin(phase)};
    }
    // Catches overflow, such as a large modulus raised to a large power.
    if (finiteIn && !(std::isfinite(r.real()) && std::isfinite(r.imag()))) refuse();
    return r;
}

// The checks run in order, so the special cases for zero exponents, NaN and infinities take effect
// before the refusals.
Value realPow(double a, double b) {
    // Anything to the power 0.0 is 1.0, even NaN.
    if (b == 0.0) return 1.0;
    if (std::isnan(a)) return a;
    // 1.0 to a NaN power is 1.0; any other base gives NaN.
    if (std::isnan(b)) return a == 1.0 ? 1.0 : b;
    // Infinite operands use std::pow's IEEE results and skip the overflow refusal below.
    if (std::isinf(a) || std::isinf(b)) return std::pow(a, b);
    // Zero to a negative power has no finite value.
    if (a == 0.0 && b < 0.0) refuse();
    // A negative base with a fractional exponent gives a complex result, so (-8.0)**0.5 goes
    // through the polar form of cPow.
    if (a < 0.0 && b != std::floor(b)) return cPow(cplx(a, 0.0), cplx(b, 0.0));
    const double r = std::pow(a, b);
    // Finite operands with an overflowing result, such as 10.0**400, are refused.
    if (!std::isfinite(r)) refuse();
    return r;
}

// Square-and-multiply with overflow checks; for 3**5, result picks up 3 and then 81, giving 243.
i64 intPow(i64 base, i64 exp) {
    i64 result = 1;
    while (exp > 0) {
        if (exp & 1)
            if (__builtin_mul_overflow(result, base, &result)) refuse();
        exp >>= 1;
        // The last squaring is skipped once exp reaches zero, so 2**62 succeeds even though base
        // would square past int64.
        if (exp > 0 && __builtin_mul_overflow(base, base, &base)) refuse();
    }
    return result;
}

// Integer arithmetic with Python's semantics; any int64 overflow is refused rather than wrapping.
Value intOp(Op op, i64 a, i64 b) {
    i64 r = 0;
    switch (op) {
    case Op::Add:
        if (__builtin_add_overflow(a, b, &r)) refuse();
        return r;
    case Op::Sub:
        if (__builtin_sub_overflow(a, b, &r)) refuse();
        return r;
    case Op::Mul:
        if (__builtin_mul_overflow(a, b, &r)) refuse();
        return r;
    case Op::Div:
        if (b == 0) refuse();
        // True division always gives a float, so 7 / 2 is 3.5.
        return static_cast<double>(a) / static_cast<double>(b);
    case Op::FloorDiv: {
        // The smallest int64 divided by -1 does not fit in int64.
        if (b == 0 || (a == std::numeric_limits<i64>::min() && b == -1)) refuse();
        i64 q = a / b;
        // C++ truncates toward zero, so a remainder with mixed signs needs one step down; -7 // 2
        // gives q = -3, then -4.
        if (a % b != 0 && ((a < 0) != (b < 0))) --q;
        return q;
    }
    case Op::Mod: {
        if (b == 0) refuse();
        // x % -1 is 0 for every x, returned early because the smallest int64 % -1 overflows in
        // C++.
        if (b == -1) return i64{0};
        r = a % b;
        // Moves the remainder to the divisor's sign: -7 % 2 gives -1 then 1, and 7 % -2 gives 1
        // then -1.
        if (r != 0 && ((r < 0) != (b < 0))) r += b;
        return r;
    }
    case Op::Pow:
        // A negative exponent gives a float, such as 2**-1 = 0.5, while 0**-1 is refused.
        if (b < 0) {
            if (a == 0) refuse();
            return realPow(static_cast<double>(a), static_cast<double>(b));
        }
        return intPow(a, b);
    }
    // Reached only for an Op value outside the cases above.
    refuse();
}

// Sums, differences and products follow IEEE rules, so infinities and NaN pass through; zero
// divisors are refused.
Value realOp(Op op, double a, double b) {
    switch (op) {
    case Op::Add: return a + b;
    case Op::Sub: return a - b;
    case Op::Mul: return a * b;
    case Op::Div:
        if (b == 0.0) refuse();
        return a / b;
    case Op::FloorDiv:
        if (b == 0.0) refuse();
        return floatDivmod(a, b).first;
    case Op::Mod:
        if (b == 0.0) refuse();
        return floatDivmod(a, b).second;
    case Op::Pow: return realPow(a, b);
    }
    refuse();
}

Value complexOp(Op op, cplx a, cplx b) {
    switch (op) {
    case Op::Add: return a + b;
    case Op::Sub: return a - b;
    case Op::Mul: return cMul(a, b);
    case Op::Div: return cDiv(a, b);
    case Op::Pow: return cPow(a, b);
    default: refuse();  // no floor division or remainder of complex numbers
    }
}

Value scalarOp(Op op, const Value& a, const Value& b) {
    // The larger rank of the two operands, never below 1, picks the arithmetic: 1 integer, 2 real,
    // otherwise complex, with both operands converted to that kind.
    const int r = std::max({rankOf(a), rankOf(b), 1});
    if (r == 1) return intOp(op, toInt(a), toInt(b));
    if (r == 2) return realOp(op, toReal(a), toReal(b));
    return complexOp(op, toComplex(a), toComplex(b));
}

// Element functions of arrays: IEEE results, no refusals for zero divisors.
cplx arrayElement(Op op, Dtype dt, cplx a, cplx b) {
    // Each element arrives as a complex number; non-complex dtypes use only the real parts.
    if (dt == Dtype::Complex) {
        switch (op) {
        case Op::Add: return a + b;
        case Op::Sub: return a - b;
        case Op::Mul: return a * b;
        case Op::Div: return a / b;
        case Op::Pow: return std::pow(a, b);
        default: return {};
        }
    }
    const double x = a.real(), y = b.real();
    switch (op) {
    case Op::Add: return x + y;
    case Op::Sub: return x - y;
    case Op::Mul: return x * y;
    case Op::Div: return x / y;
    case Op::FloorDiv:
        // An integer array gives 0 for x // 0 and x % 0 because fromArray refuses non-finite
        // values in an Int result; a real array gives x / 0, that is ±inf or NaN.
        if (y == 0.0) return dt == Dtype::Int ? 0.0 : x / y;
        return floatDivmod(x, y).first;
    case Op::Mod:
        if (y == 0.0) return dt == Dtype::Int ? 0.0 : std::numeric_limits<double>::quiet_NaN();
        return floatDivmod(x, y).second;
    case Op::Pow: return std::pow(x, y);
    }
    return {};
}

// Identifiers are ASCII letters, digits and underscore, and cannot start with a digit.
bool isIdStart(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isIdChar(char c) { return isIdStart(c) || isDigit(c); }
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

}  // namespace

Value Evaluator::run() {
    // Empty or all-whitespace input is refused, and so is anything left after the expression list,
    // such as "1 2".
    if (tok_.kind == TokKind::End) refuse();
    Value v = parseExprList(nullptr);
    if (tok_.kind != TokKind::End) refuse();
    return v;
}

// Counts one per node plus one per 16 characters of a string, so [1, [2, 3]] weighs 5; the sum
// stops early once over the budget, and the result is then still above it.
std::size_t Evaluator::weight(const Value& v) const {
    std::size_t w = 1;
    if (isSeq(v)) {
        for (const Value& item : seqItems(v)) {
            w += weight(item);
            if (w > lim_.workBudget) break;
        }
    } else if (v.is<ArrayValue>()) {
        for (const Value& item : v.as<ArrayValue>().objects) {
            w += weight(item);
            if (w > lim_.workBudget) break;
        }
    } else if (v.is<std::string>()) {
        w += v.as<std::string>().size() / 16;
    }
    return w;
}

void Evaluator::checkArraySize(const Shape& shape) {
    // an empty array of a huge shape is cheap to make but not to print or
    // walk: zero-length axes count as one
    std::size_t n = 1, lines = 1;
    // n is the true element count and is what gets charged; lines counts a zero-length axis as
    // one, so shape (3, 0, 5) gives n = 0 and lines = 15.
    for (std::size_t d : shape) {
        if (__builtin_mul_overflow(n, d, &n)) refuse();
        if (__builtin_mul_overflow(lines, std::max<std::size_t>(d, 1), &lines)) refuse();
    }
    if (lines > lim_.maxArrayElements) refuse();
    charge(n);
}

// ---------------------------------------------------------------- lexer
Token Evaluator::lexAt(std::size_t p) const {
    while (p < s_.size() && isSpace(s_[p])) ++p;
    // Reads the token starting at or after p without moving the parser, so callers also use it to
    // look ahead; whitespace is skipped first.
    Token t;
    t.begin = p;
    if (p >= s_.size()) {
        t.kind = TokKind::End;
        t.end = p;
        return t;
    }
    const char c = s_[p];
    // ".5" starts a number, while a lone "." falls through to the refusal below.
    if (isDigit(c) || (c == '.' && p + 1 < s_.size() && isDigit(s_[p + 1]))) return lexNumber(p);
    if (isIdStart(c)) {
        std::size_t q = p;
        while (q < s_.size() && isIdChar(s_[q])) ++q;
        t.kind = TokKind::Name;
        t.text = s_.substr(p, q - p);
        t.end = q;
        return t;
    }
    if (c == '\'' || c == '"') return lexString(p);
    t.kind = TokKind::Op;
    // Two-character operators are matched first so "**" and "//" do not split into two tokens.
    if (p + 1 < s_.size() && ((c == '*' && s_[p + 1] == '*') || (c == '/' && s_[p + 1] == '/'))) {
        t.text = s_.substr(p, 2);
        t.end = p + 2;
        return t;
    }
    switch (c) {
    case '+': case '-': case '*': case '/': case '%': case '(': case ')': case '[': case ']': case ',':
    case ':': case '=':
        if (c == '=' && p + 1 < s_.size() && s_[p + 1] == '=') refuse();  // comparison
        t.text = s_.substr(p, 1);
        t.end = p + 1;
        return t;
    default: refuse();  // attributes, comparisons, bit operators, braces, ';' ...
    }
}

Token Evaluator::lexNumber(std::size_t p) const {
    Token t;
    t.kind = TokKind::Num;
    t.begin = p;
    std::size_t q = p;
    bool isFloat = false;
    while (q < s_.size() && isDigit(s_[q])) ++q;
    // A fraction part may be empty, so "1." is a float.
    if (q < s_.size() && s_[q] == '.') {
        isFloat = true;
        ++q;
        while (q < s_.size() && isDigit(s_[q])) ++q;
    }
    // An exponent needs at least one digit after its optional sign; "1e" and "1e+" are refused.
    if (q < s_.size() && (s_[q] == 'e' || s_[q] == 'E')) {
        std::size_t r = q + 1;
        if (r < s_.size() && (s_[r] == '+' || s_[r] == '-')) ++r;
        if (r >= s_.size() || !isDigit(s_[r])) refuse();
        while (r < s_.size() && isDigit(s_[r])) ++r;
        q = r;
        isFloat = true;
    }
    // The suffix is left out of body, so from_chars sees only digits, point and exponent.
    const std::string_view body = s_.substr(p, q - p);
    bool imag = false, kilo = false;
    // At most one suffix: j makes the number imaginary, and k multiplies it by 1024.
    if (q < s_.size() && (s_[q] == 'j' || s_[q] == 'J')) {
        imag = true;
        ++q;
    } else if (q < s_.size() && (s_[q] == 'k' || s_[q] == 'K')) {
        kilo = true;
        ++q;
    }
    if (q < s_.size() && (isIdChar(s_[q]) || s_[q] == '.')) refuse();  // "1abc", "1.2.3"
    t.end = q;

    // Plain integers stay int64, and "2k" gives 2048.
    if (!isFloat && !imag) {
        i64 v = 0;
        auto r = std::from_chars(body.data(), body.data() + body.size(), v);
        // The one literal just past the int64 maximum, ignoring leading zeros, is marked minInt
        // with no value; only a leading minus in parseFactor can use it.
        if (r.ec == std::errc::result_out_of_range && !kilo &&
            body.substr(body.find_first_not_of('0')) == "9223372036854775808") {
            t.minInt = true;
            return t;
        }
        if (r.ec != std::errc() || r.ptr != body.data() + body.size()) refuse();  // beyond int64
        if (kilo && __builtin_mul_overflow(v, i64{1024}, &v)) refuse();
        t.num = v;
        return t;
    }
    // "1.5k" gives 1536.0 and "3j" gives 0+3j; an imaginary literal is always read as a float.
    double d = parseReal(body);
    if (kilo) d *= 1024.0;
    if (imag)
        t.num = cplx(0.0, d);
    else
        t.num = d;
    return t;
}

double Evaluator::parseReal(std::string_view body) {
    double d = 0.0;
    auto r = std::from_chars(body.data(), body.data() + body.size(), d);
    // The whole body must be consumed, or the literal is refused.
    if (r.ptr != body.data() + body.size()) refuse();
    // On a range error the value is not taken from from_chars; instead the decimal magnitude
    // decides between infinity and zero.
    if (r.ec == std::errc::result_out_of_range) {
        // Overflow gives infinity, underflow zero, as float literals do.
        const std::size_t e = body.find_first_of("eE");
        const std::string_view mant = body.substr(0, e);
        long long exp10 = 0;
        if (e != std::string_view::npos) {
            std::string_view ex = body.substr(e + 1);
            const bool neg = !ex.empty() && ex[0] == '-';
            if (!ex.empty() && (ex[0] == '+' || ex[0] == '-')) ex.remove_prefix(1);
            for (char c : ex) {
                // Accumulation stops beyond 100000000 so exp10 cannot overflow; an exponent that
                // large already settles the outcome.
                exp10 = exp10 * 10 + (c - '0');
                if (exp10 > 100000000) break;
            }
            if (neg) exp10 = -exp10;
        }
        // decimal position of the first non-zero digit
        long long pos = 0;
        const std::size_t dot = mant.find('.');
        const std::size_t intLen = dot == std::string_view::npos ? mant.size() : dot;
        bool found = false;
        for (std::size_t i = 0; i < mant.size() && !found; ++i) {
            if (mant[i] == '.' || mant[i] == '0') continue;
            found = true;
            // pos makes the mantissa lie in [10^(pos-1), 10^pos): "123" gives 3 and "0.005" gives
            // -2.
            pos = i < intLen ? static_cast<long long>(intLen - i) : -static_cast<long long>(i - intLen - 1);
        }
        // "1e400" gives 400 + 1 > 0 and so infinity; "1e-400" gives -399 and so zero.
        return found && exp10 + pos > 0 ? std::numeric_limits<double>::infinity() : 0.0;
    }
    if (r.ec != std::errc()) refuse();
    return d;
}

Token Evaluator::lexString(std::size_t p) const {
    Token t;
    t.kind = TokKind::Str;
    t.begin = p;
    // Either quote character opens a string, and only the same one closes it.
    const char q = s_[p];
    std::size_t i = p + 1;
    std::string out;
    auto hexVal = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    for (;;) {
        // An unterminated string is refused.
        if (i >= s_.size()) refuse();
        const char c = s_[i];
        if (c == q) break;
        // A raw line break inside a string is refused, so strings stay on one line.
        if (c == '\n' || c == '\r') refuse();
        if (c == '\\') {
            if (i + 1 >= s_.size()) refuse();
            const char e = s_[i + 1];
            i += 2;
            switch (e) {
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case '0': out += '\0'; break;
            case '\\': case '\'': case '"': out += e; break;
            // \x takes exactly two hex digits, such as \x4a, giving one character.
            case 'x': {
                if (i + 1 >= s_.size()) refuse();
                const int h = hexVal(s_[i]), l = hexVal(s_[i + 1]);
                if (h < 0 || l < 0) refuse();
                out += static_cast<char>(h * 16 + l);
                i += 2;
                break;
            }
            // Unknown escapes stay as written, so \d remains a backslash followed by d.
            default:
                out += '\\';
                out += e;
            }
            continue;
        }
        out += c;
        ++i;
    }
    // end points just past the closing quote.
    t.end = i + 1;
    t.str = std::move(out);
    return t;
}

void Evaluator::expect(std::string_view op) {
    if (!isOp(op)) refuse();
    advance();
}

// ---------------------------------------------------------------- grammar
Value Evaluator::parseExprList(bool* sawComma) {
    // sawComma may be null; when given, it reports whether a tuple was formed.
    Value first = parseExpr();
    if (!isOp(",")) {
        if (sawComma) *sawComma = false;
        return first;
    }
    // Each tuple item is charged before it is stored.
    std::vector<Value> items;
    charge(kValueUnits);
    items.push_back(std::move(first));
    while (isOp(",")) {
        advance();
        // A trailing comma ends the tuple, so "1," gives a one-item tuple.
        if (isCloser()) break;
        charge(kValueUnits);
        items.push_back(parseExpr());
    }
    if (sawComma) *sawComma = true;
    return Tuple{std::move(items)};
}

Value Evaluator::parseExpr() {
    // One depth unit per nesting level; parentheses and brackets reach this again through
    // parseExprList or parseExpr.
    DepthGuard g(*this);
    Value v = parseTerm();
    // Left-associative, so 1 - 2 - 3 is (1 - 2) - 3.
    for (;;) {
        if (isOp("+")) {
            advance();
            Value r = parseTerm();
            v = binop(Op::Add, v, r);
        } else if (isOp("-")) {
            advance();
            Value r = parseTerm();
            v = binop(Op::Sub, v, r);
        } else {
            return v;
        }
    }
}

Value Evaluator::parseTerm() {
    Value v = parseFactor();
    for (;;) {
        Op op;
        // "//" is lexed as one token, so isOp("/") never matches half of it.
        if (isOp("*"))
            op = Op::Mul;
        else if (isOp("/"))
            op = Op::Div;
        else if (isOp("//"))
            op = Op::FloorDiv;
        else if (isOp("%"))
            op = Op::Mod;
        else
            return v;
        advance();
        Value r = parseFactor();
        v = binop(op, v, r);
    }
}

Value Evaluator::parseFactor() {
    // Signs recurse, so "--1" is 1 and "+-1" is -1.
    if (isOp("-") || isOp("+")) {
        DepthGuard g(*this);
        const bool minus = isOp("-");
        if (minus) {
            // the smallest int64 is written as the negation of a literal one beyond int64
            const Token next = lexAt(tok_.end);
            if (next.kind == TokKind::Num && next.minInt) {
                const Token after = lexAt(next.end);
                // Followed by ** or [, the literal binds more tightly than the sign and would need
                // its positive value, so this falls through and parseAtom refuses it.
                if (!(after.kind == TokKind::Op && (after.text == "**" || after.text == "["))) {
                    // Skips both the minus and the literal.
                    tok_ = after;
                    return std::numeric_limits<i64>::min();
                }
            }
        }
        advance();
        Value v = parseFactor();
        // positive turns a bool into an int.
        return minus ? negate(v) : positive(v);
    }
    return parsePower();
}

Value Evaluator::parsePower() {
    Value v = parsePrimary();
    if (isOp("**")) {
        DepthGuard g(*this);
        advance();
        // 2**3**2 gives 2**9 = 512, and -2**2 gives -4 because parseFactor takes the sign before
        // calling parsePower.
        Value r = parseFactor();  // right-associative, binds a unary sign on its right
        return binop(Op::Pow, v, r);
    }
    return v;
}

Value Evaluator::parsePrimary() {
    Value v = parseAtom();
    // Subscripts chain, so a[1][0] indexes the result of a[1].
    while (isOp("[")) {
        advance();
        v = subscript(v);
    }
    if (isOp("(")) refuse();  // only named functions can be called
    return v;
}

Value Evaluator::parseAtom() {
    switch (tok_.kind) {
    case TokKind::Num: {
        // The literal just past the int64 maximum is valid only directly after a minus sign.
        if (tok_.minInt) refuse();
        Value v = std::move(tok_.num);
        advance();
        return v;
    }
    case TokKind::Str: {
        std::string s;
        // Adjacent string literals join into one, so 'a' "b" gives "ab".
        while (tok_.kind == TokKind::Str) {
            s += tok_.str;
            advance();
        }
        charge(s.size());
        return s;
    }
    case TokKind::Name: {
        const std::string name(tok_.text);
        const Token next = lexAt(tok_.end);
        // A name directly followed by "(" is a call; any other name is a constant.
        if (next.kind == TokKind::Op && next.text == "(") {
            tok_ = next;
            advance();
            return parseCall(name);
        }
        advance();
        return constant(name);
    }
    case TokKind::Op:
        if (isOp("(")) {
            advance();
            // "()" is the empty tuple.
            if (isOp(")")) {
                advance();
                return Tuple{};
            }
            // "(1)" is the value 1, while "(1,)" is a tuple.
            Value v = parseExprList(nullptr);
            expect(")");
            return v;
        }
        if (isOp("[")) {
            advance();
            std::vector<Value> items;
            // A trailing comma is allowed, as in [1, 2,]; items go through parseExpr, so a tuple
            // inside a list needs its own parentheses.
            while (!isOp("]")) {
                charge(kValueUnits);
                items.push_back(parseExpr());
                if (isOp(","))
                    advance();
                else if (!isOp("]"))
                    refuse();
            }
            advance();
            return List{std::move(items)};
        }
        refuse();
    case TokKind::End: refuse();
    }
    refuse();
}

Value Evaluator::constant(const std::string& name) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    if (name == "True") return true;
    if (name == "False") return false;
    if (name == "None") return None{};
    if (name == "pi") return std::numbers::pi;
    if (name == "e") return std::numbers::e;
    if (name == "nan") return nan;
    if (name == "inf") return inf;
    // imaginary parts of non-finite complex array elements ("1.+nanj")
    if (name == "nanj") return cplx(0.0, nan);
    if (name == "infj") return cplx(0.0, inf);
    // "length" exists only when a length was given.
    if (name == "length" && names_.length) return *names_.length;
    if (name == "x" && names_.x) {
        // x is built once from names_.x and cached in x_, so its charge is paid only on first use.
        if (!x_) {
            charge(names_.x->size());
            x_ = Value::realArray(*names_.x);
        }
        return *x_;  // shares the array storage
    }
    refuse();
}

// ---------------------------------------------------------------- indexing
Index Evaluator::parseIndexItem() {
    // start, stop and step, each absent unless given.
    std::optional<long long> parts[3];
    int k = 0;
    auto part = [&] {
        // An empty part or None leaves the slot unset.
        if (isOp(":") || isOp(",") || isOp("]")) return;
        Value v = parseExpr();
        if (v.is<None>()) return;
        parts[k] = intArg(&v);
    };
    part();
    bool isSlice = false;
    // At most two colons are consumed; a third is left for subscript's expect("]"), which refuses
    // it.
    while (isOp(":") && k < 2) {
        isSlice = true;
        advance();
        ++k;
        part();
    }
    if (!isSlice) {
        // A plain index needs a value, so a[] and a[None] are refused.
        if (!parts[0]) refuse();
        return *parts[0];
    }
    // A zero step is refused.
    if (parts[2] && *parts[2] == 0) refuse();
    return Slice{parts[0], parts[1], parts[2]};
}

Value Evaluator::subscript(const Value& v) {
    std::vector<Index> key;
    for (;;) {
        // Items are comma-separated, as in a[1, 2], and a trailing comma before "]" is allowed.
        key.push_back(parseIndexItem());
        if (isOp(",")) {
            advance();
            if (isOp("]")) break;
            continue;
        }
        break;
    }
    expect("]");
    return applyIndex(v, key);
}

Value Evaluator::applyIndex(const Value& v, const std::vector<Index>& key) {
    // Shared by one-dimensional containers: exactly one key item, either an integer index or a
    // slice.
    auto sequence = [&](std::size_t n, auto&& at, auto&& make) -> Value {
        if (key.size() != 1) refuse();
        if (const auto* i = std::get_if<long long>(&key[0])) return at(resolveIndex(*i, n));
        const SliceRange r = resolveSlice(std::get<Slice>(key[0]), n);
        charge(r.count);
        std::vector<std::size_t> idx(r.count);
        // Each index is first plus k steps, so the count from resolveSlice fixes the result's
        // length.
        for (std::size_t k = 0; k < r.count; ++k) idx[k] = static_cast<std::size_t>(r.first + static_cast<long long>(k) * r.step);
        return make(idx);
    };
    if (isSeq(v)) {
        const auto& items = seqItems(v);
        const bool list = v.is<List>();
        return sequence(
            items.size(),
            [&](std::size_t i) {
                // Copied items are charged by weight, so repeatedly indexing a large nested value
                // still costs work.
                charge(weight(items[i]));
                return items[i];
            },
            [&](const std::vector<std::size_t>& idx) -> Value {
                std::vector<Value> out;
                for (std::size_t i : idx) {
                    charge(weight(items[i]));
                    out.push_back(items[i]);
                }
                if (list) return List{std::move(out)};
                return Tuple{std::move(out)};
            });
    }
    if (v.is<std::string>()) {
        const std::string& s = v.as<std::string>();
        return sequence(
            s.size(), [&](std::size_t i) { return Value(std::string(1, s[i])); },
            [&](const std::vector<std::size_t>& idx) {
                std::string out;
                for (std::size_t i : idx) out += s[i];
                return Value(std::move(out));
            });
    }
    if (v.is<ArrayValue>()) {
        const ArrayValue& a = v.as<ArrayValue>();
        // An object array keeps its items in objects, and values holds only a matching
        // one-dimensional shape.
        if (a.dtype == Dtype::Object) {
            return sequence(
                a.objects.size(), [&](std::size_t i) { return a.objects[i]; },
                [&](const std::vector<std::size_t>& idx) -> Value {
                    ArrayValue r;
                    r.dtype = Dtype::Object;
                    for (std::size_t i : idx) r.objects.push_back(a.objects[i]);
                    r.values = NDArray(Shape{r.objects.size()});
                    return r;
                });
        }
        // More key items than dimensions are refused.
        if (key.size() > a.values.ndim()) refuse();
        NDArray r = a.values.get(key);
        charge(r.size());
        // fromArray turns a zero-dimensional result into a scalar.
        return fromArray(std::move(r), a.dtype);
    }
    if (v.is<HComplexData>()) {
        const HComplexData& h = v.as<HComplexData>();
        if (key.size() > h.ndim()) refuse();
        return h.get(key);
    }
    refuse();
}

// ---------------------------------------------------------------- arithmetic
Value Evaluator::scalarOf(cplx z, Dtype dt) {
    if (dt == Dtype::Int) {
        const double x = z.real();
        // Written as a negated comparison so NaN is refused as well; the cast then truncates
        // toward zero.
        if (!(x >= -kTwo63 && x < kTwo63)) refuse();
        return static_cast<i64>(x);
    }
    if (dt == Dtype::Real) return z.real();
    return z;
}

Value Evaluator::fromArray(NDArray a, Dtype dt) {
    // A zero-dimensional array becomes a plain scalar of its dtype.
    if (a.ndim() == 0) return scalarOf(a.item(), dt);
    if (dt == Dtype::Int)  // whole-number results beyond int64 are refused, as for scalars
        for (const cplx& z : a.values())
            if (!(z.real() >= -kTwo63 && z.real() < kTwo63)) refuse();
    return ArrayValue{dt, std::move(a), {}};
}

NumArr Evaluator::numArr(const Value& v) {
    // A scalar acts as a zero-dimensional array with its own dtype.
    if (isScalar(v)) return {NDArray::scalar(toComplex(v)), scalarDtype(v)};
    if (v.is<ArrayValue>()) {
        const ArrayValue& a = v.as<ArrayValue>();
        if (a.dtype == Dtype::Object) refuse();
        return {a.values, a.dtype};
    }
    if (isSeq(v)) {
        // A ragged or non-numeric list becomes an object array and is refused.
        Value arr = toArray(v, std::nullopt);
        const ArrayValue& a = arr.as<ArrayValue>();
        if (a.dtype == Dtype::Object) refuse();
        return {a.values, a.dtype};
    }
    refuse();
}

Value Evaluator::arrayOp(Op op, const Value& x, const Value& y) {
    NumArr a = numArr(x), b = numArr(y);
    // Promotes to the wider of the two dtypes.
    Dtype dt = maxDtype(a.dt, b.dt);
    // True division is at least real, so [1, 2] / 2 gives [0.5, 1.0].
    if (op == Op::Div) dt = maxDtype(dt, Dtype::Real);
    if ((op == Op::FloorDiv || op == Op::Mod) && dt == Dtype::Complex) refuse();
    // Every exponent element is checked when the result would be integer.
    if (op == Op::Pow && dt == Dtype::Int)
        for (const cplx& z : b.a.values())
            if (z.real() < 0) refuse();  // integers to negative integer powers
    // The broadcast result's size is checked and charged before any element is computed.
    checkArraySize(broadcastShapes(a.a.shape(), b.a.shape()));
    NDArray r = NDArray::binary(a.a, b.a, [op, dt](cplx p, cplx q) { return arrayElement(op, dt, p, q); });
    return fromArray(std::move(r), dt);
}

Value Evaluator::hcomplexOp(Op op, const Value& x, const Value& y) {
    // Each operand becomes a complex scalar, a numeric array or HComplexData.
    auto operand = [&](const Value& v) -> std::variant<cplx, NDArray, HComplexData> {
        if (v.is<HComplexData>()) return v.as<HComplexData>();
        if (isScalar(v)) return toComplex(v);
        return numArr(v).a;
    };
    auto a = operand(x), b = operand(y);
    std::size_t n = 0;
    for (const auto* v : {&x, &y})
        if (v->is<HComplexData>()) n = std::max(n, v->as<HComplexData>().components() * shapeSize(v->as<HComplexData>().shape()));
    charge(n);
    return std::visit(
        [op](const auto& p, const auto& q) -> Value {
            using P = std::decay_t<decltype(p)>;
            using Q = std::decay_t<decltype(q)>;
            // With HComplexData on the left, +, -, * and / are allowed.
            if constexpr (std::is_same_v<P, HComplexData>) {
                switch (op) {
                case Op::Add: return p + q;
                case Op::Sub: return p - q;
                case Op::Mul: return p * q;
                case Op::Div: return p / q;
                default: refuse();
                }
            } else if constexpr (std::is_same_v<Q, HComplexData>) {
                switch (op) {
                case Op::Add: return p + q;
                case Op::Sub: return p - q;
                case Op::Mul: return p * q;
                default: refuse();
                }
            } else {
                refuse();
            }
        },
        a, b);
}

Value Evaluator::seqOp(Op op, const Value& x, const Value& y) {
    auto repeat = [&](const Value& s, i64 n) -> Value {
        const std::size_t len = s.is<std::string>() ? s.as<std::string>().size() : seqItems(s).size();
        // A count of zero or less gives an empty result, so [1] * -2 gives [].
        const std::size_t times = n <= 0 ? 0 : static_cast<std::size_t>(n);
        std::size_t total = 0, cost = 0;
        // For [1, 2] * 3, len is 2, total 6, and cost is weight 3 times 3 = 9.
        if (__builtin_mul_overflow(len, times, &total) || total > lim_.maxSequence) refuse();
        if (__builtin_mul_overflow(weight(s), times, &cost)) refuse();
        charge(cost);
        if (s.is<std::string>()) {
            std::string out;
            for (std::size_t i = 0; i < times; ++i) out += s.as<std::string>();
            return out;
        }
        std::vector<Value> out;
        out.reserve(total);
        for (std::size_t i = 0; i < times; ++i) out.insert(out.end(), seqItems(s).begin(), seqItems(s).end());
        if (s.is<List>()) return List{std::move(out)};
        return Tuple{std::move(out)};
    };
    // Only int or bool counts repeat a sequence; "ab" * 2.0 is refused.
    auto whole = [](const Value& v) { return v.is<i64>() || v.is<bool>(); };
    if (op == Op::Mul) {
        if (whole(y) && (isSeq(x) || x.is<std::string>())) return repeat(x, toInt(y));
        if (whole(x) && (isSeq(y) || y.is<std::string>())) return repeat(y, toInt(x));
        refuse();
    }
    // Concatenation needs the same kind on both sides: [1] + (2,) and "a" + 1 are refused.
    if (op != Op::Add || x.v.index() != y.v.index()) refuse();
    if (x.is<std::string>()) {
        const std::size_t total = x.as<std::string>().size() + y.as<std::string>().size();
        if (total > lim_.maxSequence) refuse();
        charge(total);
        return x.as<std::string>() + y.as<std::string>();
    }
    const std::size_t total = seqItems(x).size() + seqItems(y).size();
    if (total > lim_.maxSequence) refuse();
    charge(weight(x));
    charge(weight(y));
    std::vector<Value> out = seqItems(x);
    out.insert(out.end(), seqItems(y).begin(), seqItems(y).end());
    if (x.is<List>()) return List{std::move(out)};
    return Tuple{std::move(out)};
}

Value Evaluator::binop(Op op, const Value& x, const Value& y) {
    // The order sets precedence: HComplexData, then arrays, then sequences and strings, then
    // scalars, so a list plus an array is element-wise rather than concatenation.
    if (x.is<HComplexData>() || y.is<HComplexData>()) return hcomplexOp(op, x, y);
    if (x.is<ArrayValue>() || y.is<ArrayValue>()) return arrayOp(op, x, y);
    if (isSeq(x) || isSeq(y) || x.is<std::string>() || y.is<std::string>()) return seqOp(op, x, y);
    if (isScalar(x) && isScalar(y)) return scalarOp(op, x, y);
    refuse();
}

Value Evaluator::negate(const Value& v) {
    if (v.is<bool>() || v.is<i64>()) {
        const i64 i = toInt(v);
        // Negating the smallest int64 would overflow.
        if (i == std::numeric_limits<i64>::min()) refuse();
        return -i;
    }
    if (v.is<double>()) return -v.as<double>();
    if (v.is<cplx>()) return -v.as<cplx>();
    if (v.is<ArrayValue>()) {
        const ArrayValue& a = v.as<ArrayValue>();
        if (a.dtype == Dtype::Object) refuse();
        charge(a.values.size());
        // Element-wise negation, charged by element count.
        return ArrayValue{a.dtype, -a.values, {}};
    }
    if (v.is<HComplexData>()) return -v.as<HComplexData>();
    refuse();
}

Value Evaluator::positive(const Value& v) {
    // +True gives 1; sequences and strings are refused.
    if (v.is<bool>()) return toInt(v);
    if (isScalar(v) || v.is<HComplexData>()) return v;
    if (v.is<ArrayValue>() && v.as<ArrayValue>().dtype != Dtype::Object) return v;
    refuse();
}

// ---------------------------------------------------------------- arrays
std::optional<Dtype> Evaluator::dtypeNamed(const std::string& name) {
    // Built once; int32 and int64 both map to Int, and only toArray's range check tells them
    // apart.
    static const std::map<std::string, Dtype> kinds = {
        {"int", Dtype::Int},         {"int32", Dtype::Int},    {"int64", Dtype::Int},
        {"float", Dtype::Real},      {"float64", Dtype::Real}, {"complex", Dtype::Complex},
        {"complex128", Dtype::Complex}, {"object", Dtype::Object}};
    auto it = kinds.find(name);
    if (it == kinds.end()) return std::nullopt;
    return it->second;
}

Value Evaluator::toArray(const Value& v, const std::optional<std::string>& dtypeName) {
    std::optional<Dtype> want;
    if (dtypeName) {
        want = dtypeNamed(*dtypeName);
        if (!want) refuse();
    }
    // An object array can be made only from a list or tuple, whose items are copied unchanged into
    // one dimension.
    if (want == Dtype::Object) {
        if (!isSeq(v)) refuse();
        ArrayValue r;
        r.dtype = Dtype::Object;
        charge(weight(v));
        r.objects = seqItems(v);
        r.values = NDArray(Shape{r.objects.size()});
        return r;
    }
    Shape shape;
    const Value* p = &v;
    // The shape follows the first item at each nesting level, and an embedded numeric array adds
    // its whole shape.
    for (;;) {
        if (isSeq(*p)) {
            const auto& items = seqItems(*p);
            shape.push_back(items.size());
            if (items.empty()) break;
            p = &items[0];
        } else if (p->is<ArrayValue>() && p->as<ArrayValue>().dtype != Dtype::Object) {
            const Shape& s = p->as<ArrayValue>().values.shape();
            shape.insert(shape.end(), s.begin(), s.end());
            break;
        } else {
            break;
        }
    }
    // Size is checked and charged before any element is filled.
    checkArraySize(shape);
    std::vector<cplx> out;
    out.reserve(shapeSize(shape));
    Dtype dt = Dtype::Int;
    bool any = false;
    if (!fill(v, 0, shape, out, dt, any)) {
        // Not a rectangular array of numbers: a 1-D array of objects.
        if (want || !isSeq(v)) refuse();
        return toArray(v, std::string("object"));
    }
    if (!any) dt = Dtype::Real;  // an empty array is real
    if (want) {
        // Complex values cannot be narrowed to a non-complex dtype.
        if (*want != Dtype::Complex && dt == Dtype::Complex) refuse();
        if (*want == Dtype::Int) {
            // int truncates toward zero, so 1.7 gives 1 and -1.7 gives -1; int32 also checks the
            // 32-bit range.
            const bool i32 = *dtypeName == "int32";
            for (cplx& z : out) {
                const double t = std::trunc(z.real());
                if (!(t >= -kTwo63 && t < kTwo63)) refuse();
                if (i32 && !(t >= -2147483648.0 && t <= 2147483647.0)) refuse();
                z = t;
            }
        }
        dt = *want;
    }
    return ArrayValue{dt, NDArray(shape, std::move(out)), {}};
}

bool Evaluator::fill(const Value& v, std::size_t level, const Shape& shape, std::vector<cplx>& out, Dtype& dt, bool& any) {
    // Appends elements in row-major order; reaching the last level needs a scalar.
    if (level == shape.size()) {
        if (!isScalar(v)) return false;
        out.push_back(toComplex(v));
        dt = maxDtype(dt, scalarDtype(v));
        any = true;
        return true;
    }
    if (v.is<ArrayValue>()) {
        const ArrayValue& a = v.as<ArrayValue>();
        // An embedded array must match the remaining shape exactly.
        if (a.dtype == Dtype::Object || !std::equal(a.values.shape().begin(), a.values.shape().end(),
                                                    shape.begin() + static_cast<long>(level), shape.end()) ||
            a.values.ndim() != shape.size() - level)
            return false;
        out.insert(out.end(), a.values.values().begin(), a.values.values().end());
        dt = maxDtype(dt, a.dtype);
        any = true;
        return true;
    }
    if (!isSeq(v)) return false;
    const auto& items = seqItems(v);
    // Every sequence at a level must have the length that the first one set.
    if (items.size() != shape[level]) return false;
    for (const Value& item : items)
        if (!fill(item, level + 1, shape, out, dt, any)) return false;
    return true;
}

// ---------------------------------------------------------------- calls
bool Evaluator::parseKeyword(Args& args) {
    // A keyword is a name followed by "=", found by looking ahead without moving the parser.
    if (tok_.kind != TokKind::Name) return false;
    const Token next = lexAt(tok_.end);
    if (!(next.kind == TokKind::Op && next.text == "=")) return false;
    const std::string key(tok_.text);
    tok_ = next;
    advance();
    // A repeated keyword or dtype is refused.
    if (args.kw.count(key) || (key == "dtype" && args.dtype)) refuse();
    if (key != "dtype") {
        args.kw.emplace(key, parseExpr());
        return true;
    }
    // dtype=float keeps the bare name as text when a "," or ")" follows.
    if (tok_.kind == TokKind::Name) {
        const Token after = lexAt(tok_.end);
        if (after.kind == TokKind::Op && (after.text == "," || after.text == ")")) {
            args.dtype = std::string(tok_.text);
            advance();
            return true;
        }
    }
    // Otherwise the value must be a string, as in dtype='complex'.
    Value d = parseExpr();
    if (!d.is<std::string>()) refuse();
    args.dtype = d.as<std::string>();
    return true;
}

Value Evaluator::parseCall(const std::string& name) {
    Args args;
    while (!isOp(")")) {
        if (!parseKeyword(args)) {
            if (!args.kw.empty() || args.dtype) refuse();  // positional after keyword
            args.pos.push_back(parseExpr());
        }
        // A trailing comma is allowed, as in f(1,).
        if (isOp(","))
            advance();
        else if (!isOp(")"))
            refuse();
    }
    advance();
    return call(name, args);
}

}  // namespace tarvik::evaluator

namespace tarvik {
namespace {

using evaluator::Evaluator;
using evaluator::i64;
using evaluator::kTwo63;

bool acceptable(const Value& v, EvalKind type) {
    switch (type) {
    // All takes any value but a string.
    case EvalKind::All: return !v.is<std::string>();
    // FI takes bools, ints and finite floats.
    case EvalKind::FI:
        if (v.is<bool>() || v.is<i64>()) return true;
        return v.is<double>() && std::isfinite(v.as<double>());
    // C also takes complex values with both parts finite.
    case EvalKind::C:
        if (v.is<bool>() || v.is<i64>()) return true;
        if (v.is<double>()) return std::isfinite(v.as<double>());
        return v.is<cplx>() && std::isfinite(v.as<cplx>().real()) && std::isfinite(v.as<cplx>().imag());
    }
    return false;
}

}  // namespace

std::optional<Value> safeEval(std::string_view text, EvalKind type, const EvalNames& names, const EvalLimits& limits) {
    try {
        // Over-long input is rejected before any parsing.
        if (text.size() > limits.maxInput) return std::nullopt;
        // If any non-empty keyword appears anywhere in the text, the text itself is returned as a
        // string without evaluation, and acceptable is skipped.
        for (const std::string& k : names.keywords)
            if (!k.empty() && text.find(k) != std::string_view::npos) return Value(std::string(text));
        Evaluator ev(text, names, limits);
        Value v = ev.run();
        if (!acceptable(v, type)) return std::nullopt;
        return v;
    } catch (...) {
        // Refusals, library errors and exhausted memory alike: no value.
        return std::nullopt;
    }
}

std::optional<double> safeEvalReal(std::string_view text, std::optional<std::int64_t> length) {
    // Only the length name is provided: no x and no keywords.
    const std::optional<Value> v = safeEval(text, EvalKind::FI, EvalNames{length, std::nullopt, {}});
    if (!v || !v->isNumber()) return std::nullopt;
    const double d = v->toDouble();
    // Rejects non-finite results from the conversion.
    if (!std::isfinite(d)) return std::nullopt;
    return d;
}

std::optional<Slice> floatSlice(std::optional<double> start, std::optional<double> stop, std::optional<double> step) {
    // Truncates toward zero and leaves absent values absent; (1.9, -2.5, none) gives start 1, stop
    // -2 and no step.
    auto whole = [](std::optional<double> x, std::optional<long long>& out) {
        if (!x) return true;
        if (!std::isfinite(*x)) return false;
        const double t = std::trunc(*x);
        if (!(t >= -kTwo63 && t < kTwo63)) return false;
        out = static_cast<long long>(t);
        return true;
    };
    Slice s;
    if (!whole(start, s.start) || !whole(stop, s.stop) || !whole(step, s.step)) return std::nullopt;
    // A zero step is rejected, as in indexing.
    if (s.step && *s.step == 0) return std::nullopt;
    return s;
}

std::optional<std::vector<double>> euro(double val, double num) {
    // val must be finite and positive, and num must not be NaN.
    if (!std::isfinite(val) || !(val > 0.0) || std::isnan(num)) return std::nullopt;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.0e", val);  // digits and exponent only: the locale plays no part
    // The leading digit of val rounded to one significant digit.
    const int d = buf[0] - '0';
    const double order = std::floor(std::log10(val));
    // num must lie from 1 to 1e9; its whole part is the number of values.
    if (num < 1.0) return std::nullopt;
    if (num > 1e9) return std::nullopt;
    const auto n = static_cast<std::size_t>(std::floor(num));
    // Three values per decade, so this many decades cover n values.
    const std::size_t steps = n / 3 + 1;
    double triple[3];
    // Only leading digits 1, 2 and 5 are accepted; any other digit gives no result.
    if (d == 1) {
        triple[0] = 1; triple[1] = 2; triple[2] = 5;
    } else if (d == 2) {
        triple[0] = 2; triple[1] = 5; triple[2] = 10;
    } else if (d == 5) {
        triple[0] = 5; triple[1] = 10; triple[2] = 20;
    } else {
        return std::nullopt;
    }
    std::vector<double> out;
    out.reserve(n);
    for (std::size_t k = 0; k < steps && out.size() < n; ++k) {
        // For val 200 and num 5, d is 2, order 2 and steps 2, giving 200, 500, 1000, then 2000,
        // 5000.
        const double scale = std::pow(10.0, order + static_cast<double>(k));
        for (double t : triple)
            if (out.size() < n) out.push_back(t * scale);
    }
    return out;
}

}  // namespace tarvik
