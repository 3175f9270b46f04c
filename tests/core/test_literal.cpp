#include "core/literal.h"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

using namespace tarvik;

namespace {

// Printed as inf and nan; a negative NaN also prints as nan.
const double kInf = std::numeric_limits<double>::infinity();
const double kNan = std::numeric_limits<double>::quiet_NaN();

// Array builders tagging Int, Real or Complex dtype; all of them store the values as complex
// numbers in an NDArray.
Value ints(std::vector<long long> xs) { return Value::intArray(xs); }
Value reals(std::vector<double> xs) { return Value::realArray(xs); }
Value complexes(std::vector<cplx> xs) { return Value::complexArray(NDArray::vector(std::move(xs))); }

// Int-tagged array counting up from first in row-major order, built directly as an ArrayValue with
// an empty object list; {2,3} from 1 gives the rows 1 2 3 and 4 5 6.
Value intMatrix(Shape shape, long long first = 0) {
    std::vector<cplx> v(shapeSize(shape));
    for (std::size_t i = 0; i < v.size(); ++i) v[i] = static_cast<double>(first + static_cast<long long>(i));
    return ArrayValue{Dtype::Int, NDArray(std::move(shape), std::move(v)), {}};
}

// Real-tagged matrix filled from doubles in row-major order.
Value realMatrix(Shape shape, std::vector<double> xs) { return Value::realArray(NDArray::fromReal(std::move(shape), xs)); }

// Computes i / div for each i below n, so ramp(20, 19.0) ends exactly at 1.0.
std::vector<double> ramp(int n, double div) {
    std::vector<double> v;
    for (int i = 0; i < n; ++i) v.push_back(i / div);
    return v;
}

struct Case {
    Value value;
    std::string text;
};

}  // namespace

TEST(LiteralText, GoldenTable) {
    // Each case must match exactly. A 0-d real array prints as the bare scalar 5.0, and
    // hypercomplex data prints as HComplexData with one array row per component followed by its
    // masks. Once one entry needs a three-digit exponent, every entry gets one (1e100 turns -1e-05
    // into -1.e-005), and 0.999999999 rounds to the bare 1.
    const std::vector<Case> cases = {
        // Reals: shortest round-trip digits, fixed between 1e-4 and 1e16.
        {0.1 + 0.2, "0.30000000000000004"},
        {45.0, "45.0"},
        {0.0001, "0.0001"},
        {0.00012, "0.00012"},
        {1e-05, "1e-05"},
        {1.5e-07, "1.5e-07"},
        {1e16, "1e+16"},
        {9999999999999998.0, "9999999999999998.0"},
        {400000000.0, "400000000.0"},
        {123456.789, "123456.789"},
        {-2.5, "-2.5"},
        {1.2345e20, "1.2345e+20"},
        {1e100, "1e+100"},
        {5e-324, "5e-324"},
        {1.7976931348623157e308, "1.7976931348623157e+308"},
        {0.0, "0.0"},
        {-0.0, "-0.0"},
        {kInf, "inf"},
        {-kInf, "-inf"},
        {kNan, "nan"},
        {-kNan, "nan"},
        // Ints, flags, nothing.
        {0, "0"},
        {-42, "-42"},
        {4096, "4096"},
        {std::numeric_limits<std::int64_t>::min(), "-9223372036854775808"},
        {true, "True"},
        {false, "False"},
        {None{}, "None"},
        // Complex: no parentheses only when the real part is +0.
        {cplx(0, 2), "2j"},
        {cplx(0, -1), "-1j"},
        {cplx(0, 1.5), "1.5j"},
        {cplx(0, 0), "0j"},
        {cplx(1, 2), "(1+2j)"},
        {cplx(1.5, -2), "(1.5-2j)"},
        {cplx(-0.0, -1), "(-0-1j)"},
        {cplx(1, 0), "(1+0j)"},
        {cplx(1, -0.0), "(1-0j)"},
        {cplx(1e16, 1e-05), "(1e+16+1e-05j)"},
        {cplx(kNan, 1), "(nan+1j)"},
        {cplx(1, kNan), "(1+nanj)"},
        {cplx(0, kInf), "infj"},
        {cplx(0, -kInf), "-infj"},
        // Strings as Python writes them.
        {"Position", "'Position'"},
        {"", "''"},
        {"it's", "\"it's\""},
        {"a\"b'c", "'a\"b\\'c'"},
        {"back\\slash", "'back\\\\slash'"},
        {"two\nlines\t", "'two\\nlines\\t'"},
        {"\x01", "'\\x01'"},
        // Lists, tuples, slices.
        {list(1, 2.0, "a"), "[1, 2.0, 'a']"},
        {List{}, "[]"},
        {list(list(1), Tuple{}), "[[1], ()]"},
        {tuple("Position", 0, 1.0, 0.0, 0), "('Position', 0, 1.0, 0.0, 0)"},
        {tuple(5), "(5,)"},
        {Tuple{}, "()"},
        {tuple(cplx(0, 2), None{}, true), "(2j, None, True)"},
        {Slice::all(), "slice(None, None, None)"},
        {Slice::range(0, 5), "slice(0, 5, None)"},
        {Slice{-1, std::nullopt, 2}, "slice(-1, None, 2)"},
        {list(0, Slice::all()), "[0, slice(None, None, None)]"},
        // Int arrays: right-aligned to a common width.
        {ints({0, 2, 4}), "[0 2 4]"},
        {ints({1, 10}), "[ 1 10]"},
        {ints({-5, 3, 100}), "[ -5   3 100]"},
        {ints({-10, 3}), "[-10   3]"},
        // Real arrays: at most 8 decimals, integer and fraction parts padded.
        {reals({0.5, 1.0}), "[0.5 1. ]"},
        {reals({0.0, 0.25, 1.0}), "[0.   0.25 1.  ]"},
        {reals({-1.5, 10.0, 2.25}), "[-1.5  10.    2.25]"},
        {reals({1.0 / 3, 2.0 / 3}), "[0.33333333 0.66666667]"},
        {reals({0.001953125, 1.0}), "[0.00195312 1.        ]"},  // exact tie rounds to even
        {reals({0.999999999, 2.0}), "[1. 2.]"},
        {reals({-0.0, 0.0}), "[-0.  0.]"},
        {reals({12345678.5, 99999.25}), "[12345678.5     99999.25]"},
        // Exponent form for the whole array.
        {reals({1e-05, 2500.0}), "[1.0e-05 2.5e+03]"},
        {reals({0.001, 2.0}), "[1.e-03 2.e+00]"},
        {reals({1e8, 1.0}), "[1.e+08 1.e+00]"},
        {reals({1e8}), "[1.e+08]"},
        {reals({0.0, 1e-05}), "[0.e+00 1.e-05]"},
        {reals({1.5e-05, 1e-05, 2.25e-05}), "[1.50e-05 1.00e-05 2.25e-05]"},
        {reals({-1e-05, 1e100}), "[-1.e-005  1.e+100]"},
        {reals({1.23456789012e-05}), "[1.23456789e-05]"},
        {reals({0.002, 1.0}), "[0.002 1.   ]"},  // ratio 500 stays fixed
        // Non-finite values padded to the common width.
        {reals({1.5, kNan, -kInf}), "[ 1.5  nan -inf]"},
        {reals({kNan, kInf}), "[nan inf]"},
        {reals({1e-05, kInf}), "[1.e-05    inf]"},
        // Complex arrays: two columns, the imaginary one signed.
        {complexes({{1, 2}, {3, -4}}), "[1.+2.j 3.-4.j]"},
        {complexes({{1.5, 1}, {2, 0.5}}), "[1.5+1.j  2. +0.5j]"},
        {complexes({{1, 0}, {2, 0}}), "[1.+0.j 2.+0.j]"},
        {complexes({{1, -0.0}}), "[1.-0.j]"},
        {complexes({{-1, 1}, {2, -1}}), "[-1.+1.j  2.-1.j]"},
        {complexes({{1e-05, 1}}), "[1.e-05+1.j]"},
        {complexes({{1, kNan}}), "[1.+nanj]"},
        // Several dimensions.
        {intMatrix({2, 3}, 1), "[[1 2 3]\n [4 5 6]]"},
        {realMatrix({2, 2}, {1.5, 2.0, 3.0, 4.25}), "[[1.5  2.  ]\n [3.   4.25]]"},
        {intMatrix({2, 2, 2}), "[[[0 1]\n  [2 3]]\n\n [[4 5]\n  [6 7]]]"},
        // Long rows break before 75 characters.
        {intMatrix({30}),
         "[ 0  1  2  3  4  5  6  7  8  9 10 11 12 13 14 15 16 17 18 19 20 21 22 23\n"
         " 24 25 26 27 28 29]"},
        {reals(ramp(20, 19.0)),
         "[0.         0.05263158 0.10526316 0.15789474 0.21052632 0.26315789\n"
         " 0.31578947 0.36842105 0.42105263 0.47368421 0.52631579 0.57894737\n"
         " 0.63157895 0.68421053 0.73684211 0.78947368 0.84210526 0.89473684\n"
         " 0.94736842 1.        ]"},
        {intMatrix({2, 30}),
         "[[ 0  1  2  3  4  5  6  7  8  9 10 11 12 13 14 15 16 17 18 19 20 21 22 23\n"
         "  24 25 26 27 28 29]\n"
         " [30 31 32 33 34 35 36 37 38 39 40 41 42 43 44 45 46 47 48 49 50 51 52 53\n"
         "  54 55 56 57 58 59]]"},
        // Empty, zero-dimensional and object arrays.
        {reals({}), "[]"},
        {ArrayValue{Dtype::Real, NDArray::scalar(5.0), {}}, "5.0"},
        {selectionValue({0LL, Slice::all()}), "[0 slice(None, None, None)]"},
        {selectionValue({Slice::all()}), "[slice(None, None, None)]"},
        // Hypercomplex data: value and mask array literals.
        {HComplexData(NDArray::vector({1.0, 2.0})), "HComplexData(array([[1.+0.j,2.+0.j]]), array([0]))"},
    };
    // The streamed text names the expected string of the failing case.
    for (const Case& c : cases) EXPECT_EQ(valueText(c.value), c.text) << "expected " << c.text;
}

TEST(LiteralText, ArrayLiteralsAreFullPrecisionAndBlankFree) {
    // arrayLiteral writes array(...) without blanks or column padding, with shortest round-trip
    // digits, keeps a bare '.' on whole reals (1., 400000000.) and adds dtype=object for
    // selections.
    const std::vector<Case> cases = {
        {reals({1.0, 2.5}), "array([1.,2.5])"},
        {reals({0.1 + 0.2, 1.0 / 3}), "array([0.30000000000000004,0.3333333333333333])"},
        {reals({1e-05, 1e16, 400000000.0}), "array([1e-05,1e+16,400000000.])"},
        {reals({-0.0, kNan, kInf, -kInf}), "array([-0.,nan,inf,-inf])"},
        {reals({}), "array([])"},
        {ints({1, 2, -3}), "array([1,2,-3])"},
        {complexes({{1, 2}, {3, -0.5}}), "array([1.+2.j,3.-0.5j])"},
        {complexes({{-0.0, -0.0}, {1e-05, 1e20}}), "array([-0.-0.j,1e-05+1e+20j])"},
        {realMatrix({2, 2}, {1.0, 2.0, 3.0, 4.5}), "array([[1.,2.],[3.,4.5]])"},
        {ArrayValue{Dtype::Real, NDArray::scalar(5.0), {}}, "array(5.)"},
        {selectionValue({0LL, Slice::all()}), "array([0,slice(None,None,None)],dtype=object)"},
    };
    for (const Case& c : cases) EXPECT_EQ(arrayLiteral(c.value.as<ArrayValue>()), c.text) << "expected " << c.text;

    // Macro-file text of whole argument tuples.
    const std::vector<Case> tuples = {
        {tuple(0.5, 0.0, -1, Slice::all()), "(0.5,0.0,-1,slice(None,None,None))"},
        {tuple(-1), "(-1,)"},
        {tuple(None{}, -1), "(None,-1)"},
        {tuple(list("a b", cplx(1, 2)), reals({1.0})), "(['a b',(1+2j)],array([1.]))"},
        {tuple(HComplexData(std::vector<NDArray>{NDArray::vector({1.0, 2.0}), NDArray::vector({cplx(0.5, -1), 0.0})},
                            std::vector<int>{0, 1})),
         "(HComplexData(array([[1.+0.j,2.+0.j],[0.5-1.j,0.+0.j]]),array([0,1])),)"},
    };
    // literalText writes a whole argument tuple in the same blank-free way, and a one-element
    // tuple keeps its trailing comma.
    for (const Case& c : tuples) EXPECT_EQ(literalText(c.value), c.text) << "expected " << c.text;
}

TEST(LiteralText, SelectionsAndLineBreaks) {
    // Selections print integers and slices side by side, separated by single blanks, as an object
    // array would.
    EXPECT_EQ(selectionText({0LL, Slice::all()}), "[0 slice(None, None, None)]");
    EXPECT_EQ(selectionText({Slice::all()}), "[slice(None, None, None)]");
    EXPECT_EQ(selectionText({3LL, -1LL, Slice::all()}), "[3 -1 slice(None, None, None)]");

    const std::string wrapped = arrayText(NDArray::fromReal({20}, ramp(20, 19.0)));
    EXPECT_NE(wrapped.find('\n'), std::string::npos);
    // removeLineBreaks only deletes the newlines: a continuation line already starts with a blank,
    // so 0.26315789 and 0.31578947 end up one space apart.
    const std::string flat = removeLineBreaks(wrapped);
    EXPECT_EQ(flat.find('\n'), std::string::npos);
    EXPECT_EQ(flat.substr(0, 24), "[0.         0.05263158 0");
    EXPECT_NE(flat.find("0.26315789 0.31578947"), std::string::npos);
    EXPECT_EQ(removeLineBreaks("[[1 2]\n [3 4]]"), "[[1 2] [3 4]]");
}

// Each line of a long real, 4x50 real or 40-element complex printout must be at most 75 characters
// and end without a blank, and there must be more than one line.
TEST(LiteralText, EveryLineOfALongArrayFitsTheWidth) {
    std::vector<double> xs;
    for (int i = 0; i < 200; ++i) xs.push_back(std::sin(i) * 1000.0);
    for (const Value& v : {reals(xs), realMatrix({4, 50}, xs), complexes(std::vector<cplx>(40, cplx(-123.25, 0.5)))}) {
        const std::string s = valueText(v);
        std::size_t start = 0, lines = 0;
        // Using <= also visits an empty last line after a trailing newline; the end > start test
        // keeps s[end - 1] inside the current line.
        while (start <= s.size()) {
            std::size_t end = s.find('\n', start);
            if (end == std::string::npos) end = s.size();
            EXPECT_LE(end - start, 75u) << s.substr(start, end - start);
            if (end > start) {
                EXPECT_NE(s[end - 1], ' ');
            }
            ++lines;
            start = end + 1;
        }
        EXPECT_GT(lines, 1u);
    }
}

// Each finite draw must parse back through std::from_chars to identical 64 bits, and the parse
// must consume the whole text.
TEST(LiteralText, RealTextReadsBackBitForBit) {
    std::mt19937_64 rng(20240611);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    std::uniform_int_distribution<int> exp10(-30, 30);
    int checked = 0;
    for (int i = 0; i < 200000; ++i) {
        // Alternate raw bit patterns (every exponent) with decimal-ish magnitudes
        // around the fixed/exponent boundaries.
        const double x = (i % 2) ? std::bit_cast<double>(rng()) : unit(rng) * std::pow(10.0, exp10(rng));
        if (!std::isfinite(x)) continue;
        const std::string s = realText(x);
        double back = 0.0;
        const auto r = std::from_chars(s.data(), s.data() + s.size(), back);
        ASSERT_EQ(r.ec, std::errc()) << s;
        ASSERT_EQ(r.ptr, s.data() + s.size()) << s;
        ASSERT_EQ(std::bit_cast<std::uint64_t>(back), std::bit_cast<std::uint64_t>(x)) << s;
        // Whole values never lose their type marker.
        ASSERT_TRUE(s.find_first_of(".en") != std::string::npos) << s;
        ++checked;
    }
    // About 1 in 2048 raw bit patterns has the all-ones exponent and is skipped, roughly 49 of the
    // 100000 odd draws, so 190000 is a loose bound.
    EXPECT_GT(checked, 190000);
}

// Values of different kinds never compare equal, even with equal numbers: int against real, int
// against bool, tuple against list, and Int array against Real array.
TEST(LiteralValue, EqualityKeepsKindsApart) {
    EXPECT_NE(Value(2048), Value(2048.0));
    EXPECT_NE(Value(1), Value(true));
    EXPECT_EQ(tuple(1, "a", list(2.5)), tuple(1, "a", list(2.5)));
    EXPECT_NE(tuple(1, "a"), tuple(1, "b"));
    EXPECT_NE(tuple(1), list(1));
    EXPECT_EQ(ints({1, 2}), ints({1, 2}));
    EXPECT_NE(ints({1, 2}), reals({1.0, 2.0}));
    EXPECT_NE(reals({1.0, 2.0}), reals({1.0, 2.5}));
    // Real arrays compare by values, so one built from complex numbers with zero imaginary parts
    // equals one built from doubles.
    EXPECT_EQ(reals({1.0, 2.0}), Value::realArray(NDArray::vector({cplx(1, 0), cplx(2, 0)})));
    // An Object array with an empty NDArray and its entries in the value list equals the selection
    // value of the same entries, and prints like it.
    ArrayValue bare{Dtype::Object, NDArray(), {Value(0), Value(Slice::all())}};
    EXPECT_EQ(Value(bare), selectionValue({0LL, Slice::all()}));
    EXPECT_NE(Value(bare), selectionValue({1LL, Slice::all()}));
    EXPECT_EQ(valueText(bare), "[0 slice(None, None, None)]");
}

TEST(LiteralValue, ToDoubleAndArrayBuilders) {
    EXPECT_EQ(Value(true).toDouble(), 1.0);
    EXPECT_EQ(Value(-7).toDouble(), -7.0);
    EXPECT_EQ(Value(2.5).toDouble(), 2.5);
    EXPECT_THROW(Value("x").toDouble(), std::bad_variant_access);

    // realArray keeps the shape and drops imaginary parts, so 1+5i becomes 1; complexArray keeps
    // them, and intArray stores -4 as -4+0i.
    const ArrayValue r = Value::realArray(NDArray(Shape{2, 2}, {cplx(1, 5), 2.0, 3.0, 4.0}));
    EXPECT_EQ(r.dtype, Dtype::Real);
    EXPECT_EQ(r.values.shape(), (Shape{2, 2}));
    EXPECT_EQ(r.values[0], cplx(1, 0));  // imaginary parts dropped
    const ArrayValue c = Value::complexArray(NDArray::vector({cplx(1, 5)}));
    EXPECT_EQ(c.dtype, Dtype::Complex);
    EXPECT_EQ(c.values[0], cplx(1, 5));
    const ArrayValue i = Value::intArray({3, -4});
    EXPECT_EQ(i.dtype, Dtype::Int);
    EXPECT_EQ(i.values.values()[1], cplx(-4, 0));
}
