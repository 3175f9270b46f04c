#include "safeEval.h"

#include <boost/math/policies/policy.hpp>
#include <boost/math/special_functions/bessel.hpp>
#include <boost/math/special_functions/beta.hpp>
#include <boost/math/special_functions/digamma.hpp>
#include <boost/math/special_functions/erf.hpp>
#include <boost/math/special_functions/gamma.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <map>
#include <numbers>
#include <unordered_map>

// libcerf, declared here through its real-valued entry points so that no C99
// complex type reaches C++ code.
extern "C" {
double re_w_of_z(double x, double y);
double im_w_of_z(double x, double y);
double erfcx(double x);
double dawson(double x);
}

namespace tarvik {
namespace {

// Thrown for every refusal inside the evaluator; caught at its entry.
struct Refuse {};
[[noreturn]] void refuse() { throw Refuse{}; }

using i64 = std::int64_t;
constexpr double kTwo63 = 9223372036854775808.0;

// Special functions give NaN or infinity like the numeric platform instead of throwing.
using namespace boost::math::policies;
using SpecialPolicy = policy<domain_error<ignore_error>, pole_error<ignore_error>, overflow_error<ignore_error>,
                             underflow_error<ignore_error>, evaluation_error<ignore_error>,
                             rounding_error<ignore_error>, indeterminate_result_error<ignore_error>>;

cplx wofz(cplx z) { return {re_w_of_z(z.real(), z.imag()), im_w_of_z(z.real(), z.imag())}; }

// ---------------------------------------------------------------- values

enum class Op { Add, Sub, Mul, Div, FloorDiv, Mod, Pow };

bool isScalar(const Value& v) { return v.is<bool>() || v.is<i64>() || v.is<double>() || v.is<cplx>(); }
bool isSeq(const Value& v) { return v.is<List>() || v.is<Tuple>(); }
const std::vector<Value>& seqItems(const Value& v) { return v.is<List>() ? v.as<List>().items : v.as<Tuple>().items; }

// 0 bool, 1 int, 2 real, 3 complex
int rankOf(const Value& v) {
    if (v.is<bool>()) return 0;
    if (v.is<i64>()) return 1;
    if (v.is<double>()) return 2;
    return 3;
}
i64 toInt(const Value& v) { return v.is<bool>() ? (v.as<bool>() ? 1 : 0) : v.as<i64>(); }
double toReal(const Value& v) {
    if (v.is<double>()) return v.as<double>();
    return static_cast<double>(toInt(v));
}
cplx toComplex(const Value& v) { return v.is<cplx>() ? v.as<cplx>() : cplx(toReal(v), 0.0); }

Dtype scalarDtype(const Value& v) {
    const int r = rankOf(v);
    return r <= 1 ? Dtype::Int : (r == 2 ? Dtype::Real : Dtype::Complex);
}
Dtype maxDtype(Dtype a, Dtype b) { return static_cast<int>(a) >= static_cast<int>(b) ? a : b; }

// Python's float floor division and remainder (b != 0).
std::pair<double, double> floatDivmod(double a, double b) {
    double mod = std::fmod(a, b);
    double div = (a - mod) / b;
    if (mod != 0.0) {
        if ((b < 0) != (mod < 0)) {
            mod += b;
            div -= 1.0;
        }
    } else {
        mod = std::copysign(0.0, b);
    }
    double floordiv;
    if (div != 0.0) {
        floordiv = std::floor(div);
        if (div - floordiv > 0.5) floordiv += 1.0;
    } else {
        floordiv = std::copysign(0.0, a / b);
    }
    return {floordiv, mod};
}

cplx cMul(cplx a, cplx b) {
    return {a.real() * b.real() - a.imag() * b.imag(), a.real() * b.imag() + a.imag() * b.real()};
}

// Python's complex division; a zero divisor is refused.
cplx cDiv(cplx a, cplx b) {
    const double ar = std::fabs(b.real()), ai = std::fabs(b.imag());
    if (ar >= ai) {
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
    const double n = std::numeric_limits<double>::quiet_NaN();
    return {n, n};
}

cplx cPowU(cplx x, i64 n) {
    cplx r(1.0, 0.0), p = x;
    i64 mask = 1;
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
    const bool finiteIn = std::isfinite(a.real()) && std::isfinite(a.imag()) && std::isfinite(b.real()) &&
                          std::isfinite(b.imag());
    cplx r;
    const double br = b.real();
    if (b.imag() == 0.0 && br == std::trunc(br) && std::fabs(br) <= 100.0) {
        const i64 n = static_cast<i64>(br);
        if (n >= 0)
            r = cPowU(a, n);
        else
            r = cDiv(cplx(1.0, 0.0), cPowU(a, -n));
    } else if (b == cplx(0.0, 0.0)) {
        r = {1.0, 0.0};
    } else if (a == cplx(0.0, 0.0)) {
        if (b.imag() != 0.0 || b.real() < 0.0) refuse();
        r = {0.0, 0.0};
    } else {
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
    if (finiteIn && !(std::isfinite(r.real()) && std::isfinite(r.imag()))) refuse();
    return r;
}

Value realPow(double a, double b) {
    if (b == 0.0) return 1.0;
    if (std::isnan(a)) return a;
    if (std::isnan(b)) return a == 1.0 ? 1.0 : b;
    if (std::isinf(a) || std::isinf(b)) return std::pow(a, b);
    if (a == 0.0 && b < 0.0) refuse();
    if (a < 0.0 && b != std::floor(b)) return cPow(cplx(a, 0.0), cplx(b, 0.0));
    const double r = std::pow(a, b);
    if (!std::isfinite(r)) refuse();
    return r;
}

i64 intPow(i64 base, i64 exp) {
    i64 result = 1;
    while (exp > 0) {
        if (exp & 1)
            if (__builtin_mul_overflow(result, base, &result)) refuse();
        exp >>= 1;
        if (exp > 0 && __builtin_mul_overflow(base, base, &base)) refuse();
    }
    return result;
}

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
        return static_cast<double>(a) / static_cast<double>(b);
    case Op::FloorDiv: {
        if (b == 0 || (a == std::numeric_limits<i64>::min() && b == -1)) refuse();
        i64 q = a / b;
        if (a % b != 0 && ((a < 0) != (b < 0))) --q;
        return q;
    }
    case Op::Mod: {
        if (b == 0) refuse();
        if (b == -1) return i64{0};
        r = a % b;
        if (r != 0 && ((r < 0) != (b < 0))) r += b;
        return r;
    }
    case Op::Pow:
        if (b < 0) {
            if (a == 0) refuse();
            return realPow(static_cast<double>(a), static_cast<double>(b));
        }
        return intPow(a, b);
    }
    refuse();
}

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
    const int r = std::max({rankOf(a), rankOf(b), 1});
    if (r == 1) return intOp(op, toInt(a), toInt(b));
    if (r == 2) return realOp(op, toReal(a), toReal(b));
    return complexOp(op, toComplex(a), toComplex(b));
}

// Element functions of arrays: IEEE results, no refusals for zero divisors.
cplx arrayElement(Op op, Dtype dt, cplx a, cplx b) {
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
        if (y == 0.0) return dt == Dtype::Int ? 0.0 : x / y;
        return floatDivmod(x, y).first;
    case Op::Mod:
        if (y == 0.0) return dt == Dtype::Int ? 0.0 : std::numeric_limits<double>::quiet_NaN();
        return floatDivmod(x, y).second;
    case Op::Pow: return std::pow(x, y);
    }
    return {};
}

// ---------------------------------------------------------------- evaluator

struct NumArr {
    NDArray a;
    Dtype dt = Dtype::Real;
};

enum class TokKind { Num, Str, Name, Op, End };
struct Token {
    TokKind kind = TokKind::End;
    std::size_t begin = 0, end = 0;  // source range
    std::string_view text;           // name or operator
    Value num;                       // number
    bool minInt = false;             // 9223372036854775808: only valid after a unary minus
    std::string str;                 // decoded text literal
};

bool isIdStart(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isIdChar(char c) { return isIdStart(c) || isDigit(c); }
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

class Evaluator {
public:
    Evaluator(std::string_view src, const EvalNames& names, const EvalLimits& limits)
        : s_(src), names_(names), lim_(limits) {
        tok_ = lexAt(0);
    }

    Value run() {
        if (tok_.kind == TokKind::End) refuse();
        Value v = parseExprList(nullptr);
        if (tok_.kind != TokKind::End) refuse();
        return v;
    }

private:
    std::string_view s_;
    const EvalNames& names_;
    const EvalLimits& lim_;
    Token tok_;
    int depth_ = 0;
    std::size_t work_ = 0;
    std::optional<Value> x_;

    struct DepthGuard {
        Evaluator& e;
        explicit DepthGuard(Evaluator& ev) : e(ev) {
            if (++e.depth_ > e.lim_.maxDepth) refuse();
        }
        ~DepthGuard() { --e.depth_; }
    };

    // what a list or tuple item costs, in array elements
    static constexpr std::size_t kValueUnits = (sizeof(Value) + sizeof(cplx) - 1) / sizeof(cplx);

    void charge(std::size_t n) {
        if (n > lim_.workBudget || work_ > lim_.workBudget - n) refuse();
        work_ += n;
    }
    // Elements a copy of the value duplicates (array storage is shared, not copied).
    std::size_t weight(const Value& v) const {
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

    void checkArraySize(const Shape& shape) {
        // an empty array of a huge shape is cheap to make but not to print or
        // walk: zero-length axes count as one
        std::size_t n = 1, lines = 1;
        for (std::size_t d : shape) {
            if (__builtin_mul_overflow(n, d, &n)) refuse();
            if (__builtin_mul_overflow(lines, std::max<std::size_t>(d, 1), &lines)) refuse();
        }
        if (lines > lim_.maxArrayElements) refuse();
        charge(n);
    }

    // ---------------------------------------------------------- lexer
    Token lexAt(std::size_t p) const {
        while (p < s_.size() && isSpace(s_[p])) ++p;
        Token t;
        t.begin = p;
        if (p >= s_.size()) {
            t.kind = TokKind::End;
            t.end = p;
            return t;
        }
        const char c = s_[p];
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

    Token lexNumber(std::size_t p) const {
        Token t;
        t.kind = TokKind::Num;
        t.begin = p;
        std::size_t q = p;
        bool isFloat = false;
        while (q < s_.size() && isDigit(s_[q])) ++q;
        if (q < s_.size() && s_[q] == '.') {
            isFloat = true;
            ++q;
            while (q < s_.size() && isDigit(s_[q])) ++q;
        }
        if (q < s_.size() && (s_[q] == 'e' || s_[q] == 'E')) {
            std::size_t r = q + 1;
            if (r < s_.size() && (s_[r] == '+' || s_[r] == '-')) ++r;
            if (r >= s_.size() || !isDigit(s_[r])) refuse();
            while (r < s_.size() && isDigit(s_[r])) ++r;
            q = r;
            isFloat = true;
        }
        const std::string_view body = s_.substr(p, q - p);
        bool imag = false, kilo = false;
        if (q < s_.size() && (s_[q] == 'j' || s_[q] == 'J')) {
            imag = true;
            ++q;
        } else if (q < s_.size() && (s_[q] == 'k' || s_[q] == 'K')) {
            kilo = true;
            ++q;
        }
        if (q < s_.size() && (isIdChar(s_[q]) || s_[q] == '.')) refuse();  // "1abc", "1.2.3"
        t.end = q;

        if (!isFloat && !imag) {
            i64 v = 0;
            auto r = std::from_chars(body.data(), body.data() + body.size(), v);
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
        double d = parseReal(body);
        if (kilo) d *= 1024.0;
        if (imag)
            t.num = cplx(0.0, d);
        else
            t.num = d;
        return t;
    }

    static double parseReal(std::string_view body) {
        double d = 0.0;
        auto r = std::from_chars(body.data(), body.data() + body.size(), d);
        if (r.ptr != body.data() + body.size()) refuse();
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
                pos = i < intLen ? static_cast<long long>(intLen - i) : -static_cast<long long>(i - intLen - 1);
            }
            return found && exp10 + pos > 0 ? std::numeric_limits<double>::infinity() : 0.0;
        }
        if (r.ec != std::errc()) refuse();
        return d;
    }

    Token lexString(std::size_t p) const {
        Token t;
        t.kind = TokKind::Str;
        t.begin = p;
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
            if (i >= s_.size()) refuse();
            const char c = s_[i];
            if (c == q) break;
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
                case 'x': {
                    if (i + 1 >= s_.size()) refuse();
                    const int h = hexVal(s_[i]), l = hexVal(s_[i + 1]);
                    if (h < 0 || l < 0) refuse();
                    out += static_cast<char>(h * 16 + l);
                    i += 2;
                    break;
                }
                default:
                    out += '\\';
                    out += e;
                }
                continue;
            }
            out += c;
            ++i;
        }
        t.end = i + 1;
        t.str = std::move(out);
        return t;
    }

    bool isOp(std::string_view op) const { return tok_.kind == TokKind::Op && tok_.text == op; }
    void advance() { tok_ = lexAt(tok_.end); }
    void expect(std::string_view op) {
        if (!isOp(op)) refuse();
        advance();
    }
    bool isCloser() const { return tok_.kind == TokKind::End || isOp(")") || isOp("]"); }

    // ---------------------------------------------------------- grammar
    // expr {',' expr} [',']: a tuple when any comma occurs.
    Value parseExprList(bool* sawComma) {
        Value first = parseExpr();
        if (!isOp(",")) {
            if (sawComma) *sawComma = false;
            return first;
        }
        std::vector<Value> items;
        charge(kValueUnits);
        items.push_back(std::move(first));
        while (isOp(",")) {
            advance();
            if (isCloser()) break;
            charge(kValueUnits);
            items.push_back(parseExpr());
        }
        if (sawComma) *sawComma = true;
        return Tuple{std::move(items)};
    }

    Value parseExpr() {
        DepthGuard g(*this);
        Value v = parseTerm();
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

    Value parseTerm() {
        Value v = parseFactor();
        for (;;) {
            Op op;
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

    Value parseFactor() {
        if (isOp("-") || isOp("+")) {
            DepthGuard g(*this);
            const bool minus = isOp("-");
            if (minus) {
                // the smallest int64 is written as the negation of a literal one beyond int64
                const Token next = lexAt(tok_.end);
                if (next.kind == TokKind::Num && next.minInt) {
                    const Token after = lexAt(next.end);
                    if (!(after.kind == TokKind::Op && (after.text == "**" || after.text == "["))) {
                        tok_ = after;
                        return std::numeric_limits<i64>::min();
                    }
                }
            }
            advance();
            Value v = parseFactor();
            return minus ? negate(v) : positive(v);
        }
        return parsePower();
    }

    Value parsePower() {
        Value v = parsePrimary();
        if (isOp("**")) {
            DepthGuard g(*this);
            advance();
            Value r = parseFactor();  // right-associative, binds a unary sign on its right
            return binop(Op::Pow, v, r);
        }
        return v;
    }

    Value parsePrimary() {
        Value v = parseAtom();
        while (isOp("[")) {
            advance();
            v = subscript(v);
        }
        if (isOp("(")) refuse();  // only named functions can be called
        return v;
    }

    Value parseAtom() {
        switch (tok_.kind) {
        case TokKind::Num: {
            if (tok_.minInt) refuse();
            Value v = std::move(tok_.num);
            advance();
            return v;
        }
        case TokKind::Str: {
            std::string s;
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
                if (isOp(")")) {
                    advance();
                    return Tuple{};
                }
                Value v = parseExprList(nullptr);
                expect(")");
                return v;
            }
            if (isOp("[")) {
                advance();
                std::vector<Value> items;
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

    Value constant(const std::string& name) {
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
        if (name == "length" && names_.length) return *names_.length;
        if (name == "x" && names_.x) {
            if (!x_) {
                charge(names_.x->size());
                x_ = Value::realArray(*names_.x);
            }
            return *x_;  // shares the array storage
        }
        refuse();
    }

    // ---------------------------------------------------------- indexing
    // One subscript item: an index or a slice a:b:c.
    Index parseIndexItem() {
        std::optional<long long> parts[3];
        int k = 0;
        auto part = [&] {
            if (isOp(":") || isOp(",") || isOp("]")) return;
            Value v = parseExpr();
            if (v.is<None>()) return;
            parts[k] = intArg(&v);
        };
        part();
        bool isSlice = false;
        while (isOp(":") && k < 2) {
            isSlice = true;
            advance();
            ++k;
            part();
        }
        if (!isSlice) {
            if (!parts[0]) refuse();
            return *parts[0];
        }
        if (parts[2] && *parts[2] == 0) refuse();
        return Slice{parts[0], parts[1], parts[2]};
    }

    Value subscript(const Value& v) {
        std::vector<Index> key;
        for (;;) {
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

    Value applyIndex(const Value& v, const std::vector<Index>& key) {
        auto sequence = [&](std::size_t n, auto&& at, auto&& make) -> Value {
            if (key.size() != 1) refuse();
            if (const auto* i = std::get_if<long long>(&key[0])) return at(resolveIndex(*i, n));
            const SliceRange r = resolveSlice(std::get<Slice>(key[0]), n);
            charge(r.count);
            std::vector<std::size_t> idx(r.count);
            for (std::size_t k = 0; k < r.count; ++k) idx[k] = static_cast<std::size_t>(r.first + static_cast<long long>(k) * r.step);
            return make(idx);
        };
        if (isSeq(v)) {
            const auto& items = seqItems(v);
            const bool list = v.is<List>();
            return sequence(
                items.size(),
                [&](std::size_t i) {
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
            if (key.size() > a.values.ndim()) refuse();
            NDArray r = a.values.get(key);
            charge(r.size());
            return fromArray(std::move(r), a.dtype);
        }
        if (v.is<HComplexData>()) {
            const HComplexData& h = v.as<HComplexData>();
            if (key.size() > h.ndim()) refuse();
            return h.get(key);
        }
        refuse();
    }

    // ---------------------------------------------------------- arithmetic
    static Value scalarOf(cplx z, Dtype dt) {
        if (dt == Dtype::Int) {
            const double x = z.real();
            if (!(x >= -kTwo63 && x < kTwo63)) refuse();
            return static_cast<i64>(x);
        }
        if (dt == Dtype::Real) return z.real();
        return z;
    }
    // A 0-d result becomes a scalar.
    static Value fromArray(NDArray a, Dtype dt) {
        if (a.ndim() == 0) return scalarOf(a.item(), dt);
        if (dt == Dtype::Int)  // whole-number results beyond int64 are refused, as for scalars
            for (const cplx& z : a.values())
                if (!(z.real() >= -kTwo63 && z.real() < kTwo63)) refuse();
        return ArrayValue{dt, std::move(a), {}};
    }

    NumArr numArr(const Value& v) {
        if (isScalar(v)) return {NDArray::scalar(toComplex(v)), scalarDtype(v)};
        if (v.is<ArrayValue>()) {
            const ArrayValue& a = v.as<ArrayValue>();
            if (a.dtype == Dtype::Object) refuse();
            return {a.values, a.dtype};
        }
        if (isSeq(v)) {
            Value arr = toArray(v, std::nullopt);
            const ArrayValue& a = arr.as<ArrayValue>();
            if (a.dtype == Dtype::Object) refuse();
            return {a.values, a.dtype};
        }
        refuse();
    }

    Value arrayOp(Op op, const Value& x, const Value& y) {
        NumArr a = numArr(x), b = numArr(y);
        Dtype dt = maxDtype(a.dt, b.dt);
        if (op == Op::Div) dt = maxDtype(dt, Dtype::Real);
        if ((op == Op::FloorDiv || op == Op::Mod) && dt == Dtype::Complex) refuse();
        if (op == Op::Pow && dt == Dtype::Int)
            for (const cplx& z : b.a.values())
                if (z.real() < 0) refuse();  // integers to negative integer powers
        checkArraySize(broadcastShapes(a.a.shape(), b.a.shape()));
        NDArray r = NDArray::binary(a.a, b.a, [op, dt](cplx p, cplx q) { return arrayElement(op, dt, p, q); });
        return fromArray(std::move(r), dt);
    }

    Value hcomplexOp(Op op, const Value& x, const Value& y) {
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

    Value seqOp(Op op, const Value& x, const Value& y) {
        auto repeat = [&](const Value& s, i64 n) -> Value {
            const std::size_t len = s.is<std::string>() ? s.as<std::string>().size() : seqItems(s).size();
            const std::size_t times = n <= 0 ? 0 : static_cast<std::size_t>(n);
            std::size_t total = 0, cost = 0;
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
        auto whole = [](const Value& v) { return v.is<i64>() || v.is<bool>(); };
        if (op == Op::Mul) {
            if (whole(y) && (isSeq(x) || x.is<std::string>())) return repeat(x, toInt(y));
            if (whole(x) && (isSeq(y) || y.is<std::string>())) return repeat(y, toInt(x));
            refuse();
        }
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

    Value binop(Op op, const Value& x, const Value& y) {
        if (x.is<HComplexData>() || y.is<HComplexData>()) return hcomplexOp(op, x, y);
        if (x.is<ArrayValue>() || y.is<ArrayValue>()) return arrayOp(op, x, y);
        if (isSeq(x) || isSeq(y) || x.is<std::string>() || y.is<std::string>()) return seqOp(op, x, y);
        if (isScalar(x) && isScalar(y)) return scalarOp(op, x, y);
        refuse();
    }

    Value negate(const Value& v) {
        if (v.is<bool>() || v.is<i64>()) {
            const i64 i = toInt(v);
            if (i == std::numeric_limits<i64>::min()) refuse();
            return -i;
        }
        if (v.is<double>()) return -v.as<double>();
        if (v.is<cplx>()) return -v.as<cplx>();
        if (v.is<ArrayValue>()) {
            const ArrayValue& a = v.as<ArrayValue>();
            if (a.dtype == Dtype::Object) refuse();
            charge(a.values.size());
            return ArrayValue{a.dtype, -a.values, {}};
        }
        if (v.is<HComplexData>()) return -v.as<HComplexData>();
        refuse();
    }

    Value positive(const Value& v) {
        if (v.is<bool>()) return toInt(v);
        if (isScalar(v) || v.is<HComplexData>()) return v;
        if (v.is<ArrayValue>() && v.as<ArrayValue>().dtype != Dtype::Object) return v;
        refuse();
    }

    // ---------------------------------------------------------- arrays
    static std::optional<Dtype> dtypeNamed(const std::string& name) {
        static const std::map<std::string, Dtype> kinds = {
            {"int", Dtype::Int},         {"int32", Dtype::Int},    {"int64", Dtype::Int},
            {"float", Dtype::Real},      {"float64", Dtype::Real}, {"complex", Dtype::Complex},
            {"complex128", Dtype::Complex}, {"object", Dtype::Object}};
        auto it = kinds.find(name);
        if (it == kinds.end()) return std::nullopt;
        return it->second;
    }

    // numpy's array(): nested lists, tuples, arrays and numbers become one
    // rectangular array; anything else (or dtype=object) a 1-D object array.
    Value toArray(const Value& v, const std::optional<std::string>& dtypeName) {
        std::optional<Dtype> want;
        if (dtypeName) {
            want = dtypeNamed(*dtypeName);
            if (!want) refuse();
        }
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
            if (*want != Dtype::Complex && dt == Dtype::Complex) refuse();
            if (*want == Dtype::Int) {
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

    bool fill(const Value& v, std::size_t level, const Shape& shape, std::vector<cplx>& out, Dtype& dt, bool& any) {
        if (level == shape.size()) {
            if (!isScalar(v)) return false;
            out.push_back(toComplex(v));
            dt = maxDtype(dt, scalarDtype(v));
            any = true;
            return true;
        }
        if (v.is<ArrayValue>()) {
            const ArrayValue& a = v.as<ArrayValue>();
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
        if (items.size() != shape[level]) return false;
        for (const Value& item : items)
            if (!fill(item, level + 1, shape, out, dt, any)) return false;
        return true;
    }

    // ---------------------------------------------------------- calls
    struct Args {
        std::vector<Value> pos;
        std::map<std::string, Value> kw;
        std::optional<std::string> dtype;
    };

    // name=value; dtype also takes a bare kind name (dtype=int32).
    bool parseKeyword(Args& args) {
        if (tok_.kind != TokKind::Name) return false;
        const Token next = lexAt(tok_.end);
        if (!(next.kind == TokKind::Op && next.text == "=")) return false;
        const std::string key(tok_.text);
        tok_ = next;
        advance();
        if (args.kw.count(key) || (key == "dtype" && args.dtype)) refuse();
        if (key != "dtype") {
            args.kw.emplace(key, parseExpr());
            return true;
        }
        if (tok_.kind == TokKind::Name) {
            const Token after = lexAt(tok_.end);
            if (after.kind == TokKind::Op && (after.text == "," || after.text == ")")) {
                args.dtype = std::string(tok_.text);
                advance();
                return true;
            }
        }
        Value d = parseExpr();
        if (!d.is<std::string>()) refuse();
        args.dtype = d.as<std::string>();
        return true;
    }

    Value parseCall(const std::string& name) {
        Args args;
        while (!isOp(")")) {
            if (!parseKeyword(args)) {
                if (!args.kw.empty() || args.dtype) refuse();  // positional after keyword
                args.pos.push_back(parseExpr());
            }
            if (isOp(","))
                advance();
            else if (!isOp(")"))
                refuse();
        }
        advance();
        return call(name, args);
    }

    // Positional argument i or keyword `key`; absent when neither is given.
    static const Value* arg(const Args& a, std::size_t i, const char* key) {
        if (i < a.pos.size()) {
            if (a.kw.count(key)) refuse();
            return &a.pos[i];
        }
        auto it = a.kw.find(key);
        return it == a.kw.end() ? nullptr : &it->second;
    }
    static void allowKeys(const Args& a, std::initializer_list<const char*> keys, std::size_t maxPos, bool dtype) {
        if (a.pos.size() > maxPos || (a.dtype && !dtype)) refuse();
        for (const auto& kv : a.kw) {
            const std::string& k = kv.first;
            if (std::none_of(keys.begin(), keys.end(), [&k](const char* s) { return k == s; })) refuse();
        }
    }
    static double realArg(const Value* v) {
        if (!v || !(v->is<bool>() || v->is<i64>() || v->is<double>())) refuse();
        return toReal(*v);
    }
    static i64 intArg(const Value* v) {
        if (!v || !(v->is<bool>() || v->is<i64>())) refuse();
        return toInt(*v);
    }

    using RealFn = double (*)(double);
    using ComplexFn = cplx (*)(cplx);

    // Element-wise function of a number or array: whole and real input gives
    // real output; complex input uses the complex form or is refused.
    Value mapMath(const Value& v, RealFn fr, ComplexFn fc) {
        if (isScalar(v)) {
            if (v.is<cplx>()) {
                if (!fc) refuse();
                return fc(v.as<cplx>());
            }
            return fr(toReal(v));
        }
        NumArr a = numArr(v);
        checkArraySize(a.a.shape());
        if (a.dt == Dtype::Complex) {
            if (!fc) refuse();
            return fromArray(a.a.map([fc](cplx z) { return fc(z); }), Dtype::Complex);
        }
        return fromArray(a.a.map([fr](cplx z) { return cplx(fr(z.real()), 0.0); }), Dtype::Real);
    }

    Value map2(const Value& x, const Value& y, double (*f)(double, double)) {
        if (isScalar(x) && isScalar(y)) {
            if (x.is<cplx>() || y.is<cplx>()) refuse();
            return f(toReal(x), toReal(y));
        }
        NumArr a = numArr(x), b = numArr(y);
        if (a.dt == Dtype::Complex || b.dt == Dtype::Complex) refuse();
        checkArraySize(broadcastShapes(a.a.shape(), b.a.shape()));
        return fromArray(NDArray::binary(a.a, b.a, [f](cplx p, cplx q) { return cplx(f(p.real(), q.real()), 0.0); }),
                         Dtype::Real);
    }

    // Functions that keep whole numbers whole (abs, real, conj...).
    Value mapKeep(const Value& v, const std::function<Value(const Value&)>& scalarFn,
                  const std::function<NumArr(const NumArr&)>& arrayFn) {
        if (isScalar(v)) return scalarFn(v);
        NumArr a = numArr(v);
        checkArraySize(a.a.shape());
        NumArr r = arrayFn(a);
        return fromArray(std::move(r.a), r.dt);
    }

    std::optional<std::size_t> axisArg(const Args& a, std::size_t i, std::size_t ndim) {
        const Value* v = arg(a, i, "axis");
        if (!v || v->is<None>()) return std::nullopt;
        i64 ax = intArg(v);
        if (ax < 0) ax += static_cast<i64>(ndim);
        if (ax < 0 || ax >= static_cast<i64>(ndim)) refuse();
        return static_cast<std::size_t>(ax);
    }

    static bool lessC(cplx a, cplx b) { return a.real() < b.real() || (a.real() == b.real() && a.imag() < b.imag()); }
    static bool hasNan(cplx z) { return std::isnan(z.real()) || std::isnan(z.imag()); }

    static cplx extreme(std::span<const cplx> xs, bool wantMax) {
        cplx best = xs[0];
        for (const cplx& z : xs) {
            if (hasNan(best)) break;
            if (hasNan(z)) {
                best = z;
                break;
            }
            if (wantMax ? lessC(best, z) : lessC(z, best)) best = z;
        }
        return best;
    }

    enum class Reduce { Sum, Mean, Min, Max, Prod };

    Value reduce(const Args& a, Reduce kind) {
        allowKeys(a, {"axis"}, 2, false);
        const Value* v = arg(a, 0, "a");
        if (!v) refuse();
        NumArr x = numArr(*v);
        const auto axis = axisArg(a, 1, x.a.ndim());
        Dtype outDt = x.dt;
        if (kind == Reduce::Mean) outDt = maxDtype(outDt, Dtype::Real);
        if ((kind == Reduce::Min || kind == Reduce::Max) && (x.a.size() == 0 || (axis && x.a.shape()[*axis] == 0)))
            refuse();
        auto line = [kind](std::span<const cplx> xs) -> cplx {
            switch (kind) {
            case Reduce::Sum: {
                cplx s = 0.0;
                for (const cplx& z : xs) s += z;
                return s;
            }
            case Reduce::Prod: {
                cplx s = 1.0;
                for (const cplx& z : xs) s = s * z;
                return s;
            }
            case Reduce::Mean: {
                cplx s = 0.0;
                for (const cplx& z : xs) s += z;
                return xs.empty() ? cplx(std::numeric_limits<double>::quiet_NaN(), 0.0)
                                  : s / static_cast<double>(xs.size());
            }
            case Reduce::Min: return extreme(xs, false);
            case Reduce::Max: return extreme(xs, true);
            }
            return {};
        };
        if (!axis) {
            return scalarOf(line(x.a.values()), outDt);
        }
        const std::size_t ax = *axis, nd = x.a.ndim();
        NDArray moved = x.a.moveaxis(ax, nd - 1);
        Shape outShape = moved.shape();
        const std::size_t n = outShape.back();
        outShape.pop_back();
        checkArraySize(outShape);
        NDArray out(outShape);
        cplx* d = out.mutableData();
        const cplx* src = moved.data();
        for (std::size_t l = 0; l < out.size(); ++l) d[l] = line(std::span<const cplx>(src + l * n, n));
        return fromArray(std::move(out), outDt);
    }

    Value minMaxBuiltin(const Args& a, bool wantMax) {
        // min(a, b, ...) of plain numbers
        if (a.pos.size() >= 2 && isScalar(a.pos[0]) && a.kw.empty() && !a.dtype) {
            const Value* best = &a.pos[0];
            for (const Value& v : a.pos) {
                if (!isScalar(v) || v.is<cplx>()) refuse();
                const double x = toReal(v), b = toReal(*best);
                if (std::isnan(b)) break;
                if (std::isnan(x) || (wantMax ? x > b : x < b)) best = &v;
            }
            return *best;
        }
        return reduce(a, wantMax ? Reduce::Max : Reduce::Min);
    }

    std::vector<std::size_t> shapeArg(const Value* v) {
        if (!v) refuse();
        std::vector<std::size_t> shape;
        auto one = [&](const Value& x) {
            const i64 n = intArg(&x);
            if (n < 0) refuse();
            shape.push_back(static_cast<std::size_t>(n));
        };
        if (isSeq(*v)) {
            if (seqItems(*v).size() > 64) refuse();
            for (const Value& x : seqItems(*v)) one(x);
        } else {
            one(*v);
        }
        return shape;
    }

    Value filled(const Args& a, double value) {
        allowKeys(a, {"shape"}, 1, true);
        Shape shape = shapeArg(arg(a, 0, "shape"));
        checkArraySize(shape);
        Dtype dt = Dtype::Real;
        if (a.dtype) {
            auto k = dtypeNamed(*a.dtype);
            if (!k || *k == Dtype::Object) refuse();
            dt = *k;
        }
        return fromArray(NDArray(shape, cplx(value, 0.0)), dt);
    }

    Value arange(const Args& a) {
        allowKeys(a, {"start", "stop", "step"}, 3, true);
        const Value* p0 = arg(a, 0, "start");
        const Value* p1 = arg(a, 1, "stop");
        const Value* p2 = arg(a, 2, "step");
        if (!p0) refuse();
        const Value* startV = p1 ? p0 : nullptr;
        const Value* stopV = p1 ? p1 : p0;
        bool whole = true;
        for (const Value* v : {startV, stopV, p2})
            if (v && !(v->is<i64>() || v->is<bool>())) whole = false;
        const double start = startV ? realArg(startV) : 0.0, stop = realArg(stopV), step = p2 ? realArg(p2) : 1.0;
        if (step == 0.0 || !std::isfinite(start) || !std::isfinite(stop) || !std::isfinite(step)) refuse();
        const double count = std::ceil((stop - start) / step);
        const std::size_t n = count > 0 ? (count > 1e18 ? std::numeric_limits<std::size_t>::max() : static_cast<std::size_t>(count)) : 0;
        checkArraySize(Shape{n});
        std::vector<cplx> vals(n);
        for (std::size_t i = 0; i < n; ++i) vals[i] = start + static_cast<double>(i) * step;
        Dtype dt = whole ? Dtype::Int : Dtype::Real;
        if (a.dtype) {
            auto k = dtypeNamed(*a.dtype);
            if (!k || *k == Dtype::Object || *k == Dtype::Complex) refuse();
            if (*k == Dtype::Int)
                for (cplx& z : vals) z = std::trunc(z.real());
            dt = *k;
        }
        return ArrayValue{dt, NDArray(Shape{n}, std::move(vals)), {}};
    }

    std::vector<double> linspaceValues(const Args& a, const char* firstKey) {
        const double start = realArg(arg(a, 0, firstKey)), stop = realArg(arg(a, 1, "stop"));
        const Value* numV = arg(a, 2, "num");
        const i64 num = numV ? intArg(numV) : 50;
        const Value* endV = arg(a, 3, "endpoint");
        const bool endpoint = endV ? intArg(endV) != 0 : true;
        if (num < 0) refuse();
        checkArraySize(Shape{static_cast<std::size_t>(num)});
        std::vector<double> out(static_cast<std::size_t>(num));
        const double div = endpoint ? static_cast<double>(num - 1) : static_cast<double>(num);
        const double step = div > 0 ? (stop - start) / div : 0.0;
        for (std::size_t i = 0; i < out.size(); ++i) out[i] = start + static_cast<double>(i) * step;
        if (endpoint && num > 1) out.back() = stop;
        return out;
    }

    Value concatenate(const Args& a) {
        allowKeys(a, {"axis"}, 2, false);
        const Value* seq = arg(a, 0, "arrays");
        if (!seq || !isSeq(*seq) || seqItems(*seq).empty()) refuse();
        std::vector<NDArray> parts;
        Dtype dt = Dtype::Int;
        for (const Value& v : seqItems(*seq)) {
            NumArr x = numArr(v);
            if (x.a.ndim() == 0) refuse();
            dt = maxDtype(dt, x.dt);
            parts.push_back(std::move(x.a));
        }
        const Value* axV = arg(a, 1, "axis");
        i64 ax = axV ? intArg(axV) : 0;
        const i64 nd = static_cast<i64>(parts[0].ndim());
        if (ax < 0) ax += nd;
        if (ax < 0 || ax >= nd) refuse();
        std::size_t total = 0;
        for (const NDArray& p : parts) total += p.size();
        if (total > lim_.maxArrayElements) refuse();
        charge(total);
        return fromArray(NDArray::concatenate(parts, static_cast<std::size_t>(ax)), dt);
    }

    Value hcomplexData(const Args& a) {
        allowKeys(a, {}, 2, false);
        if (a.pos.size() != 2) refuse();
        NumArr values = numArr(a.pos[0]);
        Value maskArr = toArray(a.pos[1], std::string("int"));
        const NDArray& m = maskArr.as<ArrayValue>().values;
        if (m.ndim() != 1 || m.size() == 0) refuse();
        const std::size_t n = m.size();
        std::vector<NDArray> comps;
        if (values.a.ndim() >= 2 && values.a.shape()[0] == n) {
            for (std::size_t i = 0; i < n; ++i) comps.push_back(values.a.get(Key{static_cast<long long>(i)}));
        } else if (n == 1 && values.a.ndim() >= 1) {
            comps.push_back(values.a);
        } else {
            refuse();
        }
        const std::size_t nd = comps[0].ndim();
        std::vector<int> masks;
        for (const cplx& z : m.values()) {
            const double x = z.real();
            // a bit for every axis but the last
            if (x < 0 || nd - 1 >= 30 || x >= static_cast<double>(1L << (nd - 1))) refuse();
            masks.push_back(static_cast<int>(x));
        }
        return HComplexData(std::move(comps), std::move(masks));
    }

    Value sliceCall(const Args& a) {
        allowKeys(a, {}, 3, false);
        if (a.pos.empty()) refuse();
        std::optional<long long> parts[3];
        for (std::size_t i = 0; i < a.pos.size(); ++i) {
            if (a.pos[i].is<None>()) continue;
            parts[i] = intArg(&a.pos[i]);
        }
        if (a.pos.size() == 1) return Slice{std::nullopt, parts[0], std::nullopt};
        return Slice{parts[0], parts[1], parts[2]};
    }

    Value euroCall(const Args& a) {
        allowKeys(a, {}, 2, false);
        if (a.pos.empty()) refuse();
        const double val = realArg(&a.pos[0]);
        double num;
        if (a.pos.size() == 2)
            num = realArg(&a.pos[1]);
        else if (names_.length)
            num = static_cast<double>(*names_.length);
        else
            refuse();
        if (num > static_cast<double>(lim_.maxArrayElements)) refuse();
        auto r = euro(val, num);
        if (!r) refuse();
        checkArraySize(Shape{r->size()});
        return Value::realArray(*r);
    }

    Value call(const std::string& name, const Args& a) {
        using Handler = Value (*)(Evaluator&, const Args&);
        static const std::unordered_map<std::string, Handler> special = {
            {"array", [](Evaluator& e, const Args& a) {
                 allowKeys(a, {"object"}, 1, true);
                 const Value* v = arg(a, 0, "object");
                 if (!v) refuse();
                 return e.toArray(*v, a.dtype);
             }},
            {"slice", [](Evaluator& e, const Args& a) { return e.sliceCall(a); }},
            {"HComplexData", [](Evaluator& e, const Args& a) { return e.hcomplexData(a); }},
            {"euro", [](Evaluator& e, const Args& a) { return e.euroCall(a); }},
            {"zeros", [](Evaluator& e, const Args& a) { return e.filled(a, 0.0); }},
            {"ones", [](Evaluator& e, const Args& a) { return e.filled(a, 1.0); }},
            {"arange", [](Evaluator& e, const Args& a) { return e.arange(a); }},
            {"linspace", [](Evaluator& e, const Args& a) {
                 allowKeys(a, {"start", "stop", "num", "endpoint"}, 4, false);
                 return Value(Value::realArray(e.linspaceValues(a, "start")));
             }},
            {"logspace", [](Evaluator& e, const Args& a) {
                 allowKeys(a, {"start", "stop", "num", "endpoint", "base"}, 5, false);
                 const Value* b = arg(a, 4, "base");
                 const double base = b ? realArg(b) : 10.0;
                 std::vector<double> v = e.linspaceValues(a, "start");
                 for (double& x : v) x = std::pow(base, x);
                 return Value(Value::realArray(v));
             }},
            {"concatenate", [](Evaluator& e, const Args& a) { return e.concatenate(a); }},
            {"sum", [](Evaluator& e, const Args& a) { return e.reduce(a, Reduce::Sum); }},
            {"prod", [](Evaluator& e, const Args& a) { return e.reduce(a, Reduce::Prod); }},
            {"mean", [](Evaluator& e, const Args& a) { return e.reduce(a, Reduce::Mean); }},
            {"amin", [](Evaluator& e, const Args& a) { return e.reduce(a, Reduce::Min); }},
            {"amax", [](Evaluator& e, const Args& a) { return e.reduce(a, Reduce::Max); }},
            {"min", [](Evaluator& e, const Args& a) { return e.minMaxBuiltin(a, false); }},
            {"max", [](Evaluator& e, const Args& a) { return e.minMaxBuiltin(a, true); }},
            {"mod", [](Evaluator& e, const Args& a) { return e.twoArgs(a, Op::Mod); }},
            {"remainder", [](Evaluator& e, const Args& a) { return e.twoArgs(a, Op::Mod); }},
            {"power", [](Evaluator& e, const Args& a) { return e.twoArgs(a, Op::Pow); }},
            {"floor_divide", [](Evaluator& e, const Args& a) { return e.twoArgs(a, Op::FloorDiv); }},
            {"true_divide", [](Evaluator& e, const Args& a) { return e.twoArgs(a, Op::Div); }},
            {"divide", [](Evaluator& e, const Args& a) { return e.twoArgs(a, Op::Div); }},
            {"multiply", [](Evaluator& e, const Args& a) { return e.twoArgs(a, Op::Mul); }},
            {"add", [](Evaluator& e, const Args& a) { return e.twoArgs(a, Op::Add); }},
            {"subtract", [](Evaluator& e, const Args& a) { return e.twoArgs(a, Op::Sub); }},
            {"abs", [](Evaluator& e, const Args& a) { return e.absCall(a); }},
            {"absolute", [](Evaluator& e, const Args& a) { return e.absCall(a); }},
            {"real", [](Evaluator& e, const Args& a) { return e.partCall(a, 0); }},
            {"imag", [](Evaluator& e, const Args& a) { return e.partCall(a, 1); }},
            {"conj", [](Evaluator& e, const Args& a) { return e.partCall(a, 2); }},
            {"conjugate", [](Evaluator& e, const Args& a) { return e.partCall(a, 2); }},
            {"round", [](Evaluator& e, const Args& a) { return e.roundCall(a); }},
            {"around", [](Evaluator& e, const Args& a) { return e.roundCall(a); }},
            {"rint", [](Evaluator& e, const Args& a) { return e.roundCall(a); }},
            {"sign", [](Evaluator& e, const Args& a) { return e.signCall(a); }},
            {"square", [](Evaluator& e, const Args& a) {
                 const Value& v = e.oneArg(a);
                 return e.binop(Op::Mul, v, v);
             }},
            {"angle", [](Evaluator& e, const Args& a) {
                 const Value& v = e.oneArg(a);
                 if (isScalar(v)) {
                     const cplx z = toComplex(v);
                     return Value(std::atan2(z.imag(), z.real()));
                 }
                 NumArr x = e.numArr(v);
                 e.checkArraySize(x.a.shape());
                 return fromArray(x.a.map([](cplx z) { return cplx(std::atan2(z.imag(), z.real()), 0.0); }),
                                  Dtype::Real);
             }},
            {"wofz", [](Evaluator& e, const Args& a) {
                 const Value& v = e.oneArg(a);
                 if (isScalar(v)) return Value(wofz(toComplex(v)));
                 NumArr x = e.numArr(v);
                 e.checkArraySize(x.a.shape());
                 return fromArray(x.a.map(wofz), Dtype::Complex);
             }},
        };
        if (auto it = special.find(name); it != special.end()) return it->second(*this, a);

        using R1 = double (*)(double);
        using C1 = cplx (*)(cplx);
        struct Math1 {
            R1 r;
            C1 c;
        };
        static const std::unordered_map<std::string, Math1> math1 = {
            {"sqrt", {[](double x) { return std::sqrt(x); }, [](cplx z) { return std::sqrt(z); }}},
            {"exp", {[](double x) { return std::exp(x); }, [](cplx z) { return std::exp(z); }}},
            {"log", {[](double x) { return std::log(x); }, [](cplx z) { return std::log(z); }}},
            {"log10", {[](double x) { return std::log10(x); }, [](cplx z) { return std::log10(z); }}},
            {"log2", {[](double x) { return std::log2(x); }, [](cplx z) { return std::log(z) / std::numbers::ln2; }}},
            {"log1p", {[](double x) { return std::log1p(x); }, nullptr}},
            {"expm1", {[](double x) { return std::expm1(x); }, nullptr}},
            {"exp2", {[](double x) { return std::exp2(x); }, nullptr}},
            {"cbrt", {[](double x) { return std::cbrt(x); }, nullptr}},
            {"sin", {[](double x) { return std::sin(x); }, [](cplx z) { return std::sin(z); }}},
            {"cos", {[](double x) { return std::cos(x); }, [](cplx z) { return std::cos(z); }}},
            {"tan", {[](double x) { return std::tan(x); }, [](cplx z) { return std::tan(z); }}},
            {"arcsin", {[](double x) { return std::asin(x); }, [](cplx z) { return std::asin(z); }}},
            {"arccos", {[](double x) { return std::acos(x); }, [](cplx z) { return std::acos(z); }}},
            {"arctan", {[](double x) { return std::atan(x); }, [](cplx z) { return std::atan(z); }}},
            {"sinh", {[](double x) { return std::sinh(x); }, [](cplx z) { return std::sinh(z); }}},
            {"cosh", {[](double x) { return std::cosh(x); }, [](cplx z) { return std::cosh(z); }}},
            {"tanh", {[](double x) { return std::tanh(x); }, [](cplx z) { return std::tanh(z); }}},
            {"arcsinh", {[](double x) { return std::asinh(x); }, [](cplx z) { return std::asinh(z); }}},
            {"arccosh", {[](double x) { return std::acosh(x); }, [](cplx z) { return std::acosh(z); }}},
            {"arctanh", {[](double x) { return std::atanh(x); }, [](cplx z) { return std::atanh(z); }}},
            {"floor", {[](double x) { return std::floor(x); }, nullptr}},
            {"ceil", {[](double x) { return std::ceil(x); }, nullptr}},
            {"trunc", {[](double x) { return std::trunc(x); }, nullptr}},
            {"deg2rad", {[](double x) { return x * (std::numbers::pi / 180.0); }, nullptr}},
            {"radians", {[](double x) { return x * (std::numbers::pi / 180.0); }, nullptr}},
            {"rad2deg", {[](double x) { return x * (180.0 / std::numbers::pi); }, nullptr}},
            {"degrees", {[](double x) { return x * (180.0 / std::numbers::pi); }, nullptr}},
            {"sinc", {[](double x) { return x == 0.0 ? 1.0 : std::sin(std::numbers::pi * x) / (std::numbers::pi * x); }, nullptr}},
            {"erf", {[](double x) { return std::erf(x); }, nullptr}},
            {"erfc", {[](double x) { return std::erfc(x); }, nullptr}},
            {"erfinv", {[](double x) { return boost::math::erf_inv(x, SpecialPolicy()); }, nullptr}},
            {"erfcinv", {[](double x) { return boost::math::erfc_inv(x, SpecialPolicy()); }, nullptr}},
            {"erfcx", {[](double x) { return ::erfcx(x); }, nullptr}},
            {"dawsn", {[](double x) { return ::dawson(x); }, nullptr}},
            {"gamma", {[](double x) { return boost::math::tgamma(x, SpecialPolicy()); }, nullptr}},
            {"gammaln", {[](double x) { return boost::math::lgamma(x, SpecialPolicy()); }, nullptr}},
            {"digamma", {[](double x) { return boost::math::digamma(x, SpecialPolicy()); }, nullptr}},
            {"psi", {[](double x) { return boost::math::digamma(x, SpecialPolicy()); }, nullptr}},
            {"j0", {[](double x) { return boost::math::cyl_bessel_j(0, x, SpecialPolicy()); }, nullptr}},
            {"j1", {[](double x) { return boost::math::cyl_bessel_j(1, x, SpecialPolicy()); }, nullptr}},
            {"y0", {[](double x) { return boost::math::cyl_neumann(0, x, SpecialPolicy()); }, nullptr}},
            {"y1", {[](double x) { return boost::math::cyl_neumann(1, x, SpecialPolicy()); }, nullptr}},
            {"i0", {[](double x) { return boost::math::cyl_bessel_i(0, x, SpecialPolicy()); }, nullptr}},
            {"i1", {[](double x) { return boost::math::cyl_bessel_i(1, x, SpecialPolicy()); }, nullptr}},
            {"k0", {[](double x) { return boost::math::cyl_bessel_k(0, x, SpecialPolicy()); }, nullptr}},
            {"k1", {[](double x) { return boost::math::cyl_bessel_k(1, x, SpecialPolicy()); }, nullptr}},
        };
        if (auto it = math1.find(name); it != math1.end()) return mapMath(oneArg(a), it->second.r, it->second.c);

        using R2 = double (*)(double, double);
        // Orders of Bessel functions are bounded: huge orders only burn time.
        static const std::unordered_map<std::string, R2> math2 = {
            {"arctan2", [](double y, double x) { return std::atan2(y, x); }},
            {"hypot", [](double x, double y) { return std::hypot(x, y); }},
            {"beta", [](double x, double y) { return boost::math::beta(x, y, SpecialPolicy()); }},
            {"jv", [](double v, double x) {
                 return std::fabs(v) > 1000 ? std::numeric_limits<double>::quiet_NaN() : boost::math::cyl_bessel_j(v, x, SpecialPolicy());
             }},
            {"yv", [](double v, double x) {
                 return std::fabs(v) > 1000 ? std::numeric_limits<double>::quiet_NaN() : boost::math::cyl_neumann(v, x, SpecialPolicy());
             }},
            {"iv", [](double v, double x) {
                 return std::fabs(v) > 1000 ? std::numeric_limits<double>::quiet_NaN() : boost::math::cyl_bessel_i(v, x, SpecialPolicy());
             }},
            {"kv", [](double v, double x) {
                 return std::fabs(v) > 1000 ? std::numeric_limits<double>::quiet_NaN() : boost::math::cyl_bessel_k(v, x, SpecialPolicy());
             }},
        };
        if (auto it = math2.find(name); it != math2.end()) {
            allowKeys(a, {}, 2, false);
            if (a.pos.size() != 2) refuse();
            return map2(a.pos[0], a.pos[1], it->second);
        }
        refuse();  // undefined name
    }

    const Value& oneArg(const Args& a) {
        if (a.pos.size() != 1 || !a.kw.empty() || a.dtype) refuse();
        return a.pos[0];
    }

    Value twoArgs(const Args& a, Op op) {
        allowKeys(a, {}, 2, false);
        if (a.pos.size() != 2) refuse();
        return binop(op, a.pos[0], a.pos[1]);
    }

    Value absCall(const Args& a) {
        return mapKeep(
            oneArg(a),
            [](const Value& v) -> Value {
                if (v.is<cplx>()) return std::abs(v.as<cplx>());
                if (v.is<double>()) return std::fabs(v.as<double>());
                const i64 i = toInt(v);
                if (i == std::numeric_limits<i64>::min()) refuse();
                return i < 0 ? -i : i;
            },
            [](const NumArr& x) {
                return NumArr{x.a.abs(), x.dt == Dtype::Complex ? Dtype::Real : x.dt};
            });
    }

    // 0 real part, 1 imaginary part, 2 conjugate; whole numbers stay whole.
    Value partCall(const Args& a, int which) {
        return mapKeep(
            oneArg(a),
            [which](const Value& v) -> Value {
                if (v.is<cplx>()) {
                    const cplx z = v.as<cplx>();
                    return which == 0 ? Value(z.real()) : which == 1 ? Value(z.imag()) : Value(std::conj(z));
                }
                if (which == 1) return v.is<double>() ? Value(0.0) : Value(i64{0});
                return v.is<bool>() ? Value(toInt(v)) : v;
            },
            [which](const NumArr& x) {
                if (which == 2) return NumArr{x.a.conj(), x.dt};
                const Dtype dt = x.dt == Dtype::Complex ? Dtype::Real : x.dt;
                return NumArr{which == 0 ? x.a.real() : x.a.imag(), dt};
            });
    }

    Value roundCall(const Args& a) {
        return mapKeep(
            oneArg(a),
            [](const Value& v) -> Value {
                if (v.is<cplx>()) {
                    const cplx z = v.as<cplx>();
                    return cplx(std::nearbyint(z.real()), std::nearbyint(z.imag()));
                }
                if (v.is<double>()) return std::nearbyint(v.as<double>());
                return toInt(v);
            },
            [](const NumArr& x) {
                return NumArr{x.a.map([](cplx z) { return cplx(std::nearbyint(z.real()), std::nearbyint(z.imag())); }),
                              x.dt};
            });
    }

    Value signCall(const Args& a) {
        auto sgn = [](double x) { return std::isnan(x) ? x : (x > 0) - (x < 0) + 0.0; };
        return mapKeep(
            oneArg(a),
            [sgn](const Value& v) -> Value {
                if (v.is<cplx>()) refuse();
                if (v.is<double>()) return sgn(v.as<double>());
                const i64 i = toInt(v);
                return i64{(i > 0) - (i < 0)};
            },
            [sgn](const NumArr& x) {
                if (x.dt == Dtype::Complex) refuse();
                return NumArr{x.a.map([sgn](cplx z) { return cplx(sgn(z.real()), 0.0); }), x.dt};
            });
    }
};

bool acceptable(const Value& v, EvalKind type) {
    switch (type) {
    case EvalKind::All: return !v.is<std::string>();
    case EvalKind::FI:
        if (v.is<bool>() || v.is<i64>()) return true;
        return v.is<double>() && std::isfinite(v.as<double>());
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
        if (text.size() > limits.maxInput) return std::nullopt;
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
    const std::optional<Value> v = safeEval(text, EvalKind::FI, EvalNames{length, std::nullopt, {}});
    if (!v || !v->isNumber()) return std::nullopt;
    const double d = v->toDouble();
    if (!std::isfinite(d)) return std::nullopt;
    return d;
}

std::optional<Slice> floatSlice(std::optional<double> start, std::optional<double> stop, std::optional<double> step) {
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
    if (s.step && *s.step == 0) return std::nullopt;
    return s;
}

std::optional<std::vector<double>> euro(double val, double num) {
    if (!std::isfinite(val) || !(val > 0.0) || std::isnan(num)) return std::nullopt;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.0e", val);  // digits and exponent only: the locale plays no part
    const int d = buf[0] - '0';
    const double order = std::floor(std::log10(val));
    if (num < 1.0) return std::nullopt;
    if (num > 1e9) return std::nullopt;
    const auto n = static_cast<std::size_t>(std::floor(num));
    const std::size_t steps = n / 3 + 1;
    double triple[3];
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
        const double scale = std::pow(10.0, order + static_cast<double>(k));
        for (double t : triple)
            if (out.size() < n) out.push_back(t * scale);
    }
    return out;
}

}  // namespace tarvik
