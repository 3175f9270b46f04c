#pragma once
// The evaluator behind safeEval, shared by its two halves: the lexer, grammar
// and arithmetic (safeEval.cpp) and the built-in functions
// (safeEvalFunctions.cpp). Not for use outside those files.
#include "safeEval.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tarvik::evaluator {

// Thrown for every refusal inside the evaluator; caught at its entry.
struct Refuse {};
[[noreturn]] inline void refuse() { throw Refuse{}; }

using i64 = std::int64_t;
inline constexpr double kTwo63 = 9223372036854775808.0;

enum class Op { Add, Sub, Mul, Div, FloorDiv, Mod, Pow };

inline bool isScalar(const Value& v) { return v.is<bool>() || v.is<i64>() || v.is<double>() || v.is<cplx>(); }
inline bool isSeq(const Value& v) { return v.is<List>() || v.is<Tuple>(); }
inline const std::vector<Value>& seqItems(const Value& v) {
    return v.is<List>() ? v.as<List>().items : v.as<Tuple>().items;
}

// 0 bool, 1 int, 2 real, 3 complex
inline int rankOf(const Value& v) {
    if (v.is<bool>()) return 0;
    if (v.is<i64>()) return 1;
    if (v.is<double>()) return 2;
    return 3;
}
inline i64 toInt(const Value& v) { return v.is<bool>() ? (v.as<bool>() ? 1 : 0) : v.as<i64>(); }
inline double toReal(const Value& v) {
    if (v.is<double>()) return v.as<double>();
    return static_cast<double>(toInt(v));
}
inline cplx toComplex(const Value& v) { return v.is<cplx>() ? v.as<cplx>() : cplx(toReal(v), 0.0); }

inline Dtype scalarDtype(const Value& v) {
    const int r = rankOf(v);
    return r <= 1 ? Dtype::Int : (r == 2 ? Dtype::Real : Dtype::Complex);
}
inline Dtype maxDtype(Dtype a, Dtype b) { return static_cast<int>(a) >= static_cast<int>(b) ? a : b; }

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


class Evaluator {
public:
    Evaluator(std::string_view src, const EvalNames& names, const EvalLimits& limits)
        : s_(src), names_(names), lim_(limits) {
        tok_ = lexAt(0);
    }
    Value run();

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
    std::size_t weight(const Value& v) const;
    void checkArraySize(const Shape& shape);

    // ---------------------------------------------------------- lexer
    Token lexAt(std::size_t p) const;
    Token lexNumber(std::size_t p) const;
    static double parseReal(std::string_view body);
    Token lexString(std::size_t p) const;
    bool isOp(std::string_view op) const { return tok_.kind == TokKind::Op && tok_.text == op; }
    void advance() { tok_ = lexAt(tok_.end); }
    void expect(std::string_view op);
    bool isCloser() const { return tok_.kind == TokKind::End || isOp(")") || isOp("]"); }

    // ---------------------------------------------------------- grammar
    // expr {',' expr} [',']: a tuple when any comma occurs.
    Value parseExprList(bool* sawComma);
    Value parseExpr();
    Value parseTerm();
    Value parseFactor();
    Value parsePower();
    Value parsePrimary();
    Value parseAtom();
    Value constant(const std::string& name);

    // ---------------------------------------------------------- indexing
    // One subscript item: an index or a slice a:b:c.
    Index parseIndexItem();
    Value subscript(const Value& v);
    Value applyIndex(const Value& v, const std::vector<Index>& key);

    // ---------------------------------------------------------- arithmetic
    static Value scalarOf(cplx z, Dtype dt);
    // A 0-d result becomes a scalar.
    static Value fromArray(NDArray a, Dtype dt);
    NumArr numArr(const Value& v);
    Value arrayOp(Op op, const Value& x, const Value& y);
    Value hcomplexOp(Op op, const Value& x, const Value& y);
    Value seqOp(Op op, const Value& x, const Value& y);
    Value binop(Op op, const Value& x, const Value& y);
    Value negate(const Value& v);
    Value positive(const Value& v);

    // ---------------------------------------------------------- arrays
    static std::optional<Dtype> dtypeNamed(const std::string& name);
    // numpy's array(): nested lists, tuples, arrays and numbers become one
    // rectangular array; anything else (or dtype=object) a 1-D object array.
    Value toArray(const Value& v, const std::optional<std::string>& dtypeName);
    bool fill(const Value& v, std::size_t level, const Shape& shape, std::vector<cplx>& out, Dtype& dt, bool& any);

    // ---------------------------------------------------------- calls
    struct Args {
        std::vector<Value> pos;
        std::map<std::string, Value> kw;
        std::optional<std::string> dtype;
    };
    using RealFn = double (*)(double);
    using ComplexFn = cplx (*)(cplx);
    enum class Reduce { Sum, Mean, Min, Max, Prod };
    // name=value; dtype also takes a bare kind name (dtype=int32).
    bool parseKeyword(Args& args);
    Value parseCall(const std::string& name);
    // Positional argument i or keyword `key`; absent when neither is given.
    static const Value* arg(const Args& a, std::size_t i, const char* key);
    static void allowKeys(const Args& a, std::initializer_list<const char*> keys, std::size_t maxPos, bool dtype);
    static double realArg(const Value* v);
    static i64 intArg(const Value* v);
    // Element-wise function of a number or array: whole and real input gives
    // real output; complex input uses the complex form or is refused.
    Value mapMath(const Value& v, RealFn fr, ComplexFn fc);
    Value map2(const Value& x, const Value& y, double (*f)(double, double));
    // Functions that keep whole numbers whole (abs, real, conj...).
    Value mapKeep(const Value& v, const std::function<Value(const Value&)>& scalarFn,
                  const std::function<NumArr(const NumArr&)>& arrayFn);
    std::optional<std::size_t> axisArg(const Args& a, std::size_t i, std::size_t ndim);
    static bool lessC(cplx a, cplx b) { return a.real() < b.real() || (a.real() == b.real() && a.imag() < b.imag()); }
    static bool hasNan(cplx z) { return std::isnan(z.real()) || std::isnan(z.imag()); }
    static cplx extreme(std::span<const cplx> xs, bool wantMax);
    Value reduce(const Args& a, Reduce kind);
    Value minMaxBuiltin(const Args& a, bool wantMax);
    std::vector<std::size_t> shapeArg(const Value* v);
    Value filled(const Args& a, double value);
    Value arange(const Args& a);
    std::vector<double> linspaceValues(const Args& a, const char* firstKey);
    Value concatenate(const Args& a);
    Value hcomplexData(const Args& a);
    Value sliceCall(const Args& a);
    Value euroCall(const Args& a);
    Value call(const std::string& name, const Args& a);
    const Value& oneArg(const Args& a);
    Value twoArgs(const Args& a, Op op);
    Value absCall(const Args& a);
    // 0 real part, 1 imaginary part, 2 conjugate; whole numbers stay whole.
    Value partCall(const Args& a, int which);
    Value roundCall(const Args& a);
    Value signCall(const Args& a);
};

}  // namespace tarvik::evaluator
