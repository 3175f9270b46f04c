/*
 * Tests safeEval, which reads an expression text into a Value or refuses it. A table maps accepted
 * texts to expected values and refused texts to absent, under an optional EvalKind and a bound
 * length. Further tests cover exact cube roots, bound names and keywords, euro and floatSlice, a
 * random round trip and pathological inputs that must be refused. The round trip checks that every
 * form written by literalText, arrayLiteral and hcomplexText reads back equal. same() compares
 * Values structurally, with NaN equal to NaN, because plain == would fail every NaN result.
 */
#include "core/literal.h"
#include "core/safeEval.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

using namespace tarvik;

namespace {

const double kNan = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// Same number, NaN equal to NaN; the sign of a zero is not compared (the
// language, like the one it follows, reads "-1j" as (-0-1j)).
bool sameNumber(double a, double b) { return (std::isnan(a) && std::isnan(b)) || a == b; }
bool sameNumber(cplx a, cplx b) { return sameNumber(a.real(), b.real()) && sameNumber(a.imag(), b.imag()); }

// Declared ahead because sameItems and same call each other for nested tuples and lists.
bool same(const Value& a, const Value& b);

bool sameItems(const std::vector<Value>& a, const std::vector<Value>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (!same(a[i], b[i])) return false;
    return true;
}

bool sameArray(const NDArray& a, const NDArray& b) {
    if (a.shape() != b.shape()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (!sameNumber(a[i], b[i])) return false;
    return true;
}

// The variant index is compared first, so an integer result never matches a real expectation: the
// table can tell 4096 from 4096.0. Arrays must also agree in dtype; object arrays compare item by
// item, others element by element. Any other alternative falls back to ==.
bool same(const Value& a, const Value& b) {
    if (a.v.index() != b.v.index()) return false;
    if (a.is<double>()) return sameNumber(a.as<double>(), b.as<double>());
    if (a.is<cplx>()) return sameNumber(a.as<cplx>(), b.as<cplx>());
    if (a.is<Tuple>()) return sameItems(a.as<Tuple>().items, b.as<Tuple>().items);
    if (a.is<List>()) return sameItems(a.as<List>().items, b.as<List>().items);
    if (a.is<ArrayValue>()) {
        const ArrayValue &x = a.as<ArrayValue>(), &y = b.as<ArrayValue>();
        if (x.dtype != y.dtype) return false;
        if (x.dtype == Dtype::Object) return sameItems(x.objects, y.objects);
        return sameArray(x.values, y.values);
    }
    if (a.is<HComplexData>()) {
        const HComplexData &x = a.as<HComplexData>(), &y = b.as<HComplexData>();
        if (x.hyper != y.hyper || x.components() != y.components()) return false;
        for (std::size_t i = 0; i < x.components(); ++i)
            if (!sameArray(x.data[i], y.data[i])) return false;
        return true;
    }
    return a == b;
}

// Used in failure messages; a refused result prints as "absent".
std::string show(const std::optional<Value>& v) { return v ? literalText(*v) : "absent"; }

// Short builders for expected integer and real arrays in the table.
Value ints(std::vector<long long> xs) { return Value::intArray(xs); }
Value reals(std::vector<double> xs) { return Value::realArray(xs); }

// expected absent means safeEval must refuse the text; kind limits which results are accepted, and
// length, when set, binds the name length.
struct Case {
    std::string text;
    std::optional<Value> expected;  // absent: refused
    EvalKind kind = EvalKind::All;
    std::optional<std::int64_t> length = std::nullopt;
};

}  // namespace

TEST(SafeEval, LanguageTable) {
    const std::optional<Value> absent;
    // The expected value for the object-array literal: a selection of index 0 followed by a full
    // slice.
    Value selection = selectionValue({0LL, Slice::all()});
    // Worked entries: "length/2k" with length 1024 is 1024 / 2048 = 0.5, and "length//3" with 10
    // is 3. The int64 minimum is read, but a literal or result one past the int64 range is refused
    // instead of wrapping.
    const std::vector<Case> cases = {
        // size suffix: part of the literal, keeps its type
        {"4k", 4096, EvalKind::FI},
        {"16K", 16384},
        {"1.5k", 1536.0},
        {"length/2k", 0.5, EvalKind::FI, 1024},
        {"length/2", 512.0, EvalKind::FI, 1024},
        {"length//3", 3, EvalKind::FI, 10},
        {"length", absent},  // not bound
        // numbers and kinds
        {"1.", 1.0},
        {".5", 0.5},
        {"1e-05", 1e-05},
        {"2j", cplx(0, 2)},
        {"1.5e3j", cplx(0, 1500)},
        {"1e400", kInf},
        {"1e400", absent, EvalKind::FI},
        {"nan", kNan},
        {"nan", absent, EvalKind::FI},
        {"inf", absent, EvalKind::C},
        {"1+2j", absent, EvalKind::FI},
        {"1+2j", cplx(1, 2), EvalKind::C},
        {"True", true, EvalKind::FI},
        {"None", None{}},
        {"None", absent, EvalKind::FI},
        {"[1,2]", absent, EvalKind::C},
        {"-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
        {"9223372036854775808", absent},
        {"9223372036854775807+1", absent},
        {"2**63", absent},
        {"-(-9223372036854775807-1)", absent},
        // operators: precedence, int/real, Python's rounding
        {"-2**2", -4},
        {"2**-1", 0.5},
        {"2**3**2", 512},
        {"10**-2", 0.01},
        {"-7%3", 2},
        {"7%-3", -2},
        {"-7//2", -4},
        {"-7.5//2", -4.0},
        {"7.5%-2", -0.5},
        {"7/2", 3.5},
        {"1+2*3-4/2", 5.0},
        {"(1+2)*3", 9},
        {"True+True", 2},
        {"(1+2j)*(3+4j)", cplx(-5, 10)},
        {"(-8)**(1/3)", cplx(1.0000000000000002, 1.7320508075688772)},
        {"1j**2", cplx(-1, 0)},
        {"1/0", absent},
        {"1.0/0", absent},
        {"1//0", absent},
        {"1%0", absent},
        {"0**-1", absent},
        {"0.0**-1", absent},
        {"(1+1j)/0", absent},
        {"10.0**400", absent},
        // lists, tuples, texts
        {"1,2", tuple(1, 2)},
        {"(1,)", tuple(1)},
        {"()", Tuple{}},
        {"[1,2]+[3]", list(1, 2, 3)},
        {"[0]*3", list(0, 0, 0)},
        {"2*(1,)", tuple(1, 1)},
        {"[1,(2,[3])]", list(1, tuple(2, list(3)))},
        {"'Position', 0, 1.0", tuple("Position", 0, 1.0)},
        {"('Position',0,1.0,0.0,0)", tuple("Position", 0, 1.0, 0.0, 0)},
        {"(\"a'b\",)", tuple("a'b")},
        {"'abc'", absent},
        {"[1,2,3][-1]", 3},
        {"(1,2,3)[1:]", tuple(2, 3)},
        {"[1,2][5]", absent},
        // functions and constants
        {"arctan(sqrt(2))", 0.9553166181245093},
        {"sqrt(-1)", kNan},
        {"sqrt(-1+0j)", cplx(0, 1)},
        {"sqrt(4)", 2.0},
        {"abs(-3)", 3},
        {"abs(3+4j)", 5.0},
        {"real(1+2j)", 1.0},
        {"imag(1+2j)", 2.0},
        {"conj(1+2j)", cplx(1, -2)},
        {"angle(1j)", M_PI / 2},
        {"floor(-1.5)", -2.0},
        {"ceil(1.2)", 2.0},
        {"mod(-7,3)", 2},
        {"cos(pi)", -1.0},
        {"log10(1000)", 3.0},
        {"exp(0)", 1.0},
        {"erf(0)", 0.0},
        {"erfc(0)", 1.0},
        {"gamma(5)", 24.0},
        {"gamma(0)", kInf},  // poles give inf
        {"gamma(-0.0)", kInf},
        {"gamma(-1)", kInf},
        {"gamma(-3.0)", kInf},
        {"gamma(-1e20)", kInf},
        {"gamma(-inf)", kNan},
        {"gammaln(0)", kInf},
        {"gammaln(-2)", kInf},
        {"gammaln(1)", 0.0},
        {"gamma(array([1.,0.,-2.]))", reals({1, kInf, kInf})},
        {"cbrt(27)", 3.0},  // exactly, not 3.0000000000000004
        {"cbrt(-27)", -3.0},
        {"cbrt(64.0)", 4.0},
        {"cbrt(-0.001)", -0.1},
        {"cbrt(array([8.,343.,1000.]))", reals({2, 7, 10})},
        {"wofz(0)", cplx(1, 0)},
        {"erfcx(0)", 1.0},
        {"dawsn(0)", 0.0},
        {"j0(0)", 1.0},
        {"sum([1,2,3])", 6},
        {"mean(array([1,2]))", 1.5},
        {"max(3,7)", 7},
        {"min([4,2,9])", 2},
        {"sum(array([[1,2],[3,4]]),axis=0)", ints({4, 6})},
        // arrays
        {"array([1,2],dtype=int32)", ints({1, 2})},
        {"array([1.5,2],dtype=int)", ints({1, 2})},
        {"array([1.5,2])", reals({1.5, 2})},
        {"array([1,2])*2.5", reals({2.5, 5})},
        {"array([1,2])/2", reals({0.5, 1})},
        {"array([1.,-1.,0.])/0", reals({kInf, -kInf, kNan})},
        {"array([1.,2.])[1]", 2.0},
        {"arange(5)[1:3]", ints({1, 2})},
        {"arange(0,1,0.25)", reals({0, 0.25, 0.5, 0.75})},
        {"linspace(0,1,3)", reals({0, 0.5, 1})},
        {"logspace(0,2,3)", reals({1, 10, 100})},
        {"zeros(2)", reals({0, 0})},
        {"ones(2,dtype=int)", ints({1, 1})},
        {"concatenate(([1,2],[3]))", ints({1, 2, 3})},
        {"array([1,2])+array([1,2,3])", absent},  // shapes do not broadcast
        {"array([1,2])**-1", absent},
        {"array([1.,nan,-inf])", reals({1, kNan, -kInf})},
        {"array([1.+nanj,inf-infj])", Value::complexArray(NDArray::vector({cplx(1, kNan), cplx(kInf, -kInf)}))},
        {"array([0,slice(None,None,None)],dtype=object)", selection},
        {"slice(None,None,None)", Slice::all()},
        {"slice(2,None,-1)", Slice{2, std::nullopt, -1}},
        {"slice(1.5)", absent},
        {"HComplexData(array([1.+0.j,2.+0.j]),array([0]))", HComplexData(NDArray::vector({1.0, 2.0}))},
        {"HComplexData(array([1.,2.]),array([1]))", absent},  // a bit for the last axis
        {"euro(20,4)", reals({20, 50, 100, 200})},
        {"euro(3,2)", absent},
        // refused
        {"__import__('os')", absent},
        {"().__class__", absent},
        {"open('x')", absent},
        {"a", absent},
        {"sqrt", absent},
        {"pi(2)", absent},
        {"1<2", absent},
        {"1==1", absent},
        {"1 and 2", absent},
        {"not 1", absent},
        {"~1", absent},
        {"1&1", absent},
        {"1 if 1 else 2", absent},
        {"lambda: 1", absent},
        {"[x for x in (1,)]", absent},
        {"{}", absent},
        {"1;2", absent},
        {"x=1", absent},
        {"", absent},
        {"(1", absent},
        {"1)", absent},
        {"0x10", absent},
        {"1.2.3", absent},
        {"'abc", absent},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // No keywords are passed. Whether a value came back is checked with ASSERT first, so the
        // comparison below never reads an absent expectation.
        const auto r = safeEval(c.text, c.length, {}, c.kind);
        ASSERT_EQ(r.has_value(), c.expected.has_value()) << show(r);
        if (r) {
            EXPECT_TRUE(same(*r, *c.expected)) << show(r) << " expected " << show(c.expected);
        }
    }
}

TEST(SafeEval, CubeRootIsExactForEveryCube) {
    // the double cube root of the C library misses some of them by an ulp
    for (long long k = -3000; k <= 3000; ++k) {
        // k^3 reaches 2.7e10, well inside long long. Each cube must come back as a real exactly
        // equal to k, with no one-ulp error.
        const auto r = safeEval("cbrt(" + std::to_string(k * k * k) + ")");
        ASSERT_TRUE(r && r->is<double>());
        ASSERT_EQ(r->as<double>(), static_cast<double>(k)) << k;
    }
}

TEST(SafeEval, BindingsAndKeywords) {
    const std::vector<double> x{0.0, 0.5, 1.0};
    // x is bound as the array [0, 0.5, 1] and length as 3, so 2*x+3 gives 3, 4, 5.
    auto r = safeEval("2*x+length", 3, {}, EvalKind::All, x);
    ASSERT_TRUE(r);
    EXPECT_TRUE(same(*r, reals({3, 4, 5})));
    // euro(val) takes the bound length as its count
    r = safeEval("euro(0.5)", 3);
    ASSERT_TRUE(r);
    EXPECT_TRUE(same(*r, reals({0.5, 1, 2})));
    // a keyword anywhere returns the text unevaluated
    r = safeEval("fit(a, b)", std::nullopt, {"fit"});
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, Value("fit(a, b)"));
}

TEST(SafeEval, EuroAndFloatSlice) {
    struct E {
        double val, num;
        std::optional<std::vector<double>> out;
    };
    // Each entry pairs a start value and a count with the expected series, or nullopt when euro
    // refuses the input: zero, NaN, a fractional count and some start values.
    const std::vector<E> cases = {
        {1, 5, std::vector<double>{1, 2, 5, 10, 20}},
        {20, 4, std::vector<double>{20, 50, 100, 200}},
        {0.5, 3, std::vector<double>{0.5, 1, 2}},
        {9.6, 3, std::vector<double>{1, 2, 5}},  // rounds to 1e+01, order from the unrounded value
        {1.5, 2, std::vector<double>{2, 5}},
        {3, 2, std::nullopt},
        {0.003, 2, std::nullopt},
        {1, 0.5, std::nullopt},
        {0, 3, std::nullopt},
        {kNan, 3, std::nullopt},
    };
    for (const E& c : cases) {
        SCOPED_TRACE(c.val);
        EXPECT_EQ(euro(c.val, c.num), c.out);
    }
    // floatSlice truncates toward zero: 2.7 becomes 2, -2.7 becomes -2 and 5.9 becomes 5. It
    // returns nullopt for NaN, for 1e19 (outside long long) and for a step that truncates to 0.
    EXPECT_EQ(floatSlice(2.7, std::nullopt, 1.0), (Slice{2, std::nullopt, 1}));
    EXPECT_EQ(floatSlice(-2.7, 5.9), (Slice{-2, 5, std::nullopt}));
    EXPECT_EQ(floatSlice(std::nullopt), Slice::all());
    EXPECT_EQ(floatSlice(kNan), std::nullopt);
    EXPECT_EQ(floatSlice(1e19), std::nullopt);
    EXPECT_EQ(floatSlice(0, 5, 0.5), std::nullopt);  // step truncates to zero
}

namespace {

// Random values of every form the program writes.
class Gen {
public:
    explicit Gen(unsigned seed) : rng_(seed) {}

    // Eight-way choice. It gives NaN, signed infinity, whole numbers in -1000..1000, signed zero,
    // and uniform values scaled by 2^e with e in -1000..999. Cases 5 to 7 give raw 64-bit
    // patterns, redrawn until finite, so subnormals and extreme exponents show up.
    double real() {
        switch (pick(8)) {
        case 0: return kNan;
        case 1: return pick(2) ? kInf : -kInf;
        case 2: return static_cast<double>(static_cast<int>(pick(2001)) - 1000);
        case 3: return std::ldexp(uniform(), static_cast<int>(pick(2000)) - 1000);
        case 4: return pick(2) ? 0.0 : -0.0;
        default: {
            double d;
            do {
                // Two 32-bit draws from mt19937 are joined into one 64-bit pattern.
                d = std::bit_cast<double>(static_cast<std::uint64_t>(rng_()) << 32 | rng_());
            } while (!std::isfinite(d));
            return d;
        }
        }
    }
    // In a quarter of calls it returns int64 max or min. Otherwise it returns a random 64-bit
    // value shifted right by 0..63 bits, which spreads the magnitudes from tiny to full width.
    std::int64_t whole() {
        if (pick(4) == 0) return pick(2) ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
        return static_cast<std::int64_t>(static_cast<std::uint64_t>(rng_()) << 32 | rng_()) >> pick(64);
    }
    // The real part of a complex scalar is never -0.0: "(-0+1j)" reads as 0.
    cplx complexScalar() {
        double re = real();
        // -0.0 == 0.0 is true, so this replaces negative zero with positive zero.
        if (re == 0.0) re = 0.0;
        return {re, real()};
    }
    std::string text() {
        // Up to 7 characters. The set includes quotes, backslash, newline, tab, control bytes and
        // bytes above 0x7f, each picked one byte at a time, to test the quoting and escaping of
        // literalText.
        static const std::string chars = "abc XYZ_'\"\\\n\t\x01\x7f\xc3\xa9()[],0123456789";
        std::string s;
        const std::size_t n = pick(8);
        for (std::size_t i = 0; i < n; ++i) s += chars[pick(chars.size())];
        return s;
    }
    // Each bound is independently absent or in -100..99. Comparing the optional step with 0 is
    // true only when it is set and zero, and a zero step is replaced by 1.
    Slice slice() {
        auto one = [this]() -> std::optional<long long> {
            if (pick(2)) return std::nullopt;
            return static_cast<long long>(pick(200)) - 100;
        };
        Slice s{one(), one(), one()};
        if (s.step == 0) s.step = 1;
        return s;
    }
    // From 1 to maxDims axes, each 1 to 4 long, so arrays stay small.
    Shape shape(std::size_t maxDims) {
        Shape s;
        const std::size_t nd = 1 + pick(maxDims);
        for (std::size_t i = 0; i < nd; ++i) s.push_back(1 + pick(4));
        return s;
    }
    ArrayValue array() {
        const Shape s = shape(3);
        std::vector<cplx> v(shapeSize(s));
        switch (pick(4)) {
        case 0:
            // Shifting right by 12 leaves values in [-2^51, 2^51), which a double holds exactly,
            // so the Int array survives being stored as cplx.
            for (cplx& z : v) z = static_cast<double>(whole() >> 12);  // exactly representable
            return {Dtype::Int, NDArray(s, v), {}};
        case 1:
            for (cplx& z : v) z = real();
            return {Dtype::Real, NDArray(s, v), {}};
        case 2:
            for (cplx& z : v) z = cplx(real(), real());
            return {Dtype::Complex, NDArray(s, v), {}};
        default: {
            Selection sel;
            const std::size_t n = 1 + pick(4);
            for (std::size_t i = 0; i < n; ++i) {
                if (pick(2))
                    sel.emplace_back(static_cast<long long>(pick(100)) - 50);
                else
                    sel.emplace_back(slice());
            }
            // Object arrays come only from selections of 1 to 4 entries, each an index in -50..49
            // or a random slice.
            return selectionValue(sel).as<ArrayValue>();
        }
        }
    }
    // Masks are bit sets over every axis except the last: limit = 2^(ndims-1), so 3 axes allow
    // masks 0..3. Mask 0 is always present and each other mask is kept with chance one half. Each
    // kept mask gets one component of random complex values.
    HComplexData hcomplex() {
        const Shape s = shape(3);
        std::vector<int> masks;
        const int limit = 1 << (s.size() - 1);
        for (int m = 0; m < limit; ++m)
            if (m == 0 || pick(2)) masks.push_back(m);
        std::vector<NDArray> comps;
        for (std::size_t c = 0; c < masks.size(); ++c) {
            NDArray a(s);
            for (std::size_t i = 0; i < a.size(); ++i) a.mutableData()[i] = cplx(real(), real());
            comps.push_back(a);
        }
        return HComplexData(std::move(comps), std::move(masks));
    }
    Value value(int depth) {
        // At depth 0 only the nine leaf forms are picked. Above that, case 9 makes a tuple and
        // cases 10 and 11 make a list, each with 0 to 3 items one level shallower, so the
        // recursion ends.
        switch (pick(depth > 0 ? 12 : 9)) {
        case 0: return None{};
        case 1: return pick(2) == 1;
        case 2: return whole();
        case 3: return real();
        case 4: return complexScalar();
        case 5: return text();
        case 6: return slice();
        case 7: return array();
        case 8: return hcomplex();
        case 9: {
            Tuple t;
            for (std::size_t i = pick(4); i > 0; --i) t.items.push_back(value(depth - 1));
            return t;
        }
        default: {
            List l;
            for (std::size_t i = pick(4); i > 0; --i) l.items.push_back(value(depth - 1));
            return l;
        }
        }
    }
    // Result in [0, n) by modulo; n must not be zero.
    std::size_t pick(std::size_t n) { return static_cast<std::size_t>(rng_() % n); }

private:
    double uniform() { return std::uniform_real_distribution<double>(-1, 1)(rng_); }
    std::mt19937 rng_;
};

}  // namespace

TEST(SafeEval, ReadsBackEveryWrittenForm) {
    // A fixed seed makes every failing value reproducible.
    Gen g(20240611);
    for (int i = 0; i < 3000; ++i) {
        // Texts are read only inside tuples; a bare text is refused.
        const Value v = Tuple{{g.value(3)}};
        const std::string text = literalText(v);
        SCOPED_TRACE(text);
        const auto r = safeEval(text);
        ASSERT_TRUE(r);
        EXPECT_TRUE(same(*r, v)) << show(r);
    }
    // Arrays and hypercomplex data are also read back through their own writers, not only through
    // literalText.
    for (int i = 0; i < 200; ++i) {
        const ArrayValue a = g.array();
        const HComplexData h = g.hcomplex();
        const auto ra = safeEval(arrayLiteral(a));
        const auto rh = safeEval(hcomplexText(h));  // the history form, with blanks
        ASSERT_TRUE(ra && rh) << arrayLiteral(a) << "\n" << hcomplexText(h);
        EXPECT_TRUE(same(*ra, a)) << arrayLiteral(a);
        EXPECT_TRUE(same(*rh, h)) << hcomplexText(h);
    }
}

TEST(SafeEval, HostileInputsReturnAbsent) {
    // The inputs cover deep brackets and unary chains, long power chains, huge exponents, and
    // allocations or repeats sized in the trillions. There are also inputs of 2 MiB (2 << 20
    // characters). Each must come back absent, apart from the jv call.
    const std::vector<std::string> inputs = {
        "__import__('os').system('true')",
        "().__class__.__bases__",
        "1<2",
        std::string(100000, '('),
        std::string(100000, '[') + std::string(100000, ']'),
        std::string(100000, '-') + "1",
        "2" + std::string(50000, '*') ,
        [] {
            std::string s;
            for (int i = 0; i < 50000; ++i) s += "2**";
            return s + "2";
        }(),
        "10**10**10",
        "9**9**9**9",
        "(1+1j)**10**10",
        "zeros(10**12)",
        "ones((2**20,2**20))",
        "zeros((2**40,0))",
        "zeros((0,2**40,2**40))",
        "sum(zeros(2**27)+zeros(2**27))",
        "arange(1e18)",
        "linspace(0,1,10**12)",
        "euro(1,1e12)",
        "[1]*10**12",
        "'a'*10**12",
        "(1,)*2**62*4",
        "[[1]*100000]*100000",
        "array([1]*2**16)*array([[1]]*2**16)",
        "jv(1e300, 1.0)",
        std::string(2 << 20, '1'),
        "1+" + std::string(2 << 20, ' ') + "1",
    };
    for (const std::string& in : inputs) {
        SCOPED_TRACE(in.substr(0, 60));
        const auto r = safeEval(in);
        // rfind with start 0 checks only for a "jv" prefix.
        if (in.rfind("jv", 0) == 0) {
            ASSERT_TRUE(r);  // a huge order gives NaN, quickly
            EXPECT_TRUE(std::isnan(r->as<double>()));
        } else {
            EXPECT_FALSE(r) << show(r);
        }
    }
}

TEST(SafeEval, ListAndTupleItemsCountAgainstTheBudget) {
    // an item is a whole value, far larger than an array element
    EvalLimits lim;
    // A budget of 10000 lets 100 list or tuple items through but refuses 5000, while zeros(5000)
    // still passes, so an item costs more than an array element.
    lim.workBudget = 10000;
    auto seq = [](char open, char close, int n) {
        std::string s(1, open);
        // Builds "[1,1,...,]" with n items and a trailing comma, which is still a valid list or
        // tuple.
        for (int i = 0; i < n; ++i) s += "1,";
        return s + close;
    };
    EXPECT_TRUE(safeEval(seq('[', ']', 100), EvalKind::All, {}, lim));
    EXPECT_TRUE(safeEval(seq('(', ')', 100), EvalKind::All, {}, lim));
    EXPECT_FALSE(safeEval(seq('[', ']', 5000), EvalKind::All, {}, lim));
    EXPECT_FALSE(safeEval(seq('(', ')', 5000), EvalKind::All, {}, lim));
    EXPECT_TRUE(safeEval("zeros(5000)", EvalKind::All, {}, lim)) << "array elements stay cheap";
}

TEST(SafeEval, DeepButReasonableNestingIsRead) {
    // Nesting well inside the cap works; the cap only stops pathological input.
    std::string s = std::string(50, '[') + "1" + std::string(50, ']');
    EXPECT_TRUE(safeEval(s));
    s = std::string(50, '(') + "1" + std::string(50, ')');
    // Fifty pairs of parentheses around 1 give the integer 1, not a tuple, since there is no
    // comma.
    EXPECT_EQ(safeEval(s), Value(1));
}
