/*
 * Exercises HComplexData, which keeps one NDArray per component beside a `hyper` list of integer
 * masks. As the tests below show, bit k of a mask marks the hypercomplex unit of axis k: mask 1 is
 * axis 0, mask 2 is axis 1 and mask 3 is their product. Helpers in the anonymous namespace build
 * seeded random components, flatten values to real parts, measure the largest difference and
 * capture exception text. Each test checks arithmetic, axis conversions, reshaping and transforms
 * against hand-worked numbers or round trips, and checks error cases by exact message, which
 * numbers dimensions from 1.
 */
#include "core/exceptions.h"
#include "core/hypercomplex.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <random>

using namespace tarvik;

namespace {

std::vector<double> reals(const NDArray& a) {
    std::vector<double> r;
    for (auto v : a.values()) r.push_back(v.real());
    return r;
}

// Standard-normal real and imaginary parts come from the caller's generator, so the numbers depend
// on the seed and on how many draws came before.
NDArray randomArray(Shape s, std::mt19937& rng) {
    std::normal_distribution<double> g;
    NDArray a(s);
    cplx* p = a.mutableData();
    for (std::size_t i = 0; i < a.size(); ++i) p[i] = cplx(g(rng), g(rng));
    return a;
}

HComplexData randomHyper(Shape s, std::vector<int> masks, std::mt19937& rng) {
    std::vector<NDArray> comps;
    for (std::size_t i = 0; i < masks.size(); ++i) comps.push_back(randomArray(s, rng));
    return HComplexData(std::move(comps), std::move(masks));
}

// Largest modulus of an elementwise difference over every component; a mask mismatch is recorded
// but the loop still walks a's sizes and indexes b the same way.
double maxDiff(const HComplexData& a, const HComplexData& b) {
    EXPECT_EQ(a.hyper, b.hyper);
    double m = 0.0;
    for (std::size_t k = 0; k < a.data.size(); ++k)
        for (std::size_t i = 0; i < a.data[k].size(); ++i) m = std::max(m, std::abs(a.data[k][i] - b.data[k][i]));
    return m;
}

// Other exception types pass through; a call that throws nothing yields a sentinel that no
// expected message matches.
std::string messageOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const HComplexException& e) {
        return e.what();
    }
    return "<no HComplexException>";
}

}  // namespace

// Two components against one mask is refused; a single NDArray becomes one component with mask 0.
TEST(HComplex, ConstructionChecksMaskCount) {
    EXPECT_EQ(messageOf([] { HComplexData({NDArray(Shape{2}), NDArray(Shape{2})}, {0}); }),
              "Length of hyper and data mismatch");
    HComplexData one(NDArray::vector({1.0, 2.0}));
    EXPECT_EQ(one.hyper, std::vector<int>{0});
    EXPECT_EQ(one.ndim(), 1u);
}

TEST(HComplex, ProductRule) {
    // one component each: the ordinary complex product
    HComplexData a(NDArray::vector({cplx(1, 2)})), b(NDArray::vector({cplx(3, -1)}));
    EXPECT_EQ((a * b).data[0][0], cplx(1, 2) * cplx(3, -1));

    // masks {0,1}: (1 + 2j)(3 + 4j) = (3 - 8) + (4 + 6)j with j the unit of axis 0
    auto make = [](double r, double j) {
        return HComplexData({NDArray(Shape{1, 1}, r), NDArray(Shape{1, 1}, j)}, {0, 1});
    };
    HComplexData p = make(1, 2) * make(3, 4);
    EXPECT_EQ(p.hyper, (std::vector<int>{0, 1}));
    EXPECT_EQ(p.data[0][0], cplx(-5));
    EXPECT_EQ(p.data[1][0], cplx(10));

    // disjoint units combine: j0 * j1 = j0j1 (mask 3), j0 * j0j1 = -j1
    HComplexData j0({NDArray(Shape{1, 1, 1}), NDArray(Shape{1, 1, 1}, 1.0)}, {0, 1});
    HComplexData j1({NDArray(Shape{1, 1, 1}), NDArray(Shape{1, 1, 1}, 1.0)}, {0, 2});
    HComplexData j01 = j0 * j1;
    EXPECT_EQ(j01.getHyperData(3)[0], cplx(1));
    EXPECT_EQ((j0 * j01).getHyperData(2)[0], cplx(-1));
}

// Masks {0} and {0, 2} add to their union: the real components sum (1+3 and 2+3 give 4 and 5) and
// b's mask-2 component is copied as it is.
TEST(HComplex, AdditionUnionsMasks) {
    HComplexData a(NDArray::vector({1.0, 2.0}).reshape({1, 2}));
    HComplexData b({NDArray(Shape{1, 2}, 3.0), NDArray(Shape{1, 2}, 4.0)}, {0, 2});
    HComplexData s = a + b;
    EXPECT_EQ(s.hyper, (std::vector<int>{0, 2}));
    EXPECT_EQ(reals(s.data[0]), (std::vector<double>{4, 5}));
    EXPECT_EQ(s.getHyperData(2), b.getHyperData(2));
    // a plain value goes to the first component only
    HComplexData t = b + cplx(1.0);
    EXPECT_EQ(reals(t.data[0]), (std::vector<double>{4, 4}));
    EXPECT_EQ(reals(t.data[1]), (std::vector<double>{4, 4}));
    // value minus data
    HComplexData u = cplx(10.0) - b;
    EXPECT_EQ(reals(u.data[0]), (std::vector<double>{7, 7}));
    EXPECT_EQ(reals(u.data[1]), (std::vector<double>{-4, -4}));
}

// Multiplying the quotient back by the divisor must give the dividend to 1e-12 on every element,
// for one and for two hypercomplex axes.
TEST(HComplex, DivisionByMultiComponentDataInvertsTheProduct) {
    std::mt19937 rng(7);
    for (const std::vector<int>& masks : {std::vector<int>{0, 1}, std::vector<int>{0, 1, 2, 3}}) {
        HComplexData num = randomHyper({3, 2, 5}, masks, rng);
        HComplexData den = randomHyper({3, 2, 5}, masks, rng);
        HComplexData q = num / den;
        HComplexData back = q * den;
        // the product may carry exactly-cancelled components; compare on the dividend's masks
        for (std::size_t k = 0; k < back.hyper.size(); ++k) {
            const auto it = std::find(num.hyper.begin(), num.hyper.end(), back.hyper[k]);
            for (std::size_t i = 0; i < back.data[k].size(); ++i) {
                const cplx want = it == num.hyper.end() ? cplx(0) : num.data[it - num.hyper.begin()][i];
                EXPECT_NEAR(std::abs(back.data[k][i] - want), 0.0, 1e-12);
            }
        }
    }
}

TEST(HComplex, StatesConversions) {
    // 2-D: 4 rows alternating acquisitions A0 B0 A1 B1
    NDArray raw(Shape{4, 2}, std::vector<cplx>{1, 2, 10, 20, 3, 4, 30, 40});
    HComplexData d(raw);
    // Rows 0 and 2 become mask 0 and rows 1 and 3 become mask 1, halving axis 0 to two rows, so
    // the components read in order are 1 2 3 4 and 10 20 30 40.
    d.states(0);
    EXPECT_EQ(d.hyper, (std::vector<int>{0, 1}));
    EXPECT_EQ(reals(d.real(0).data[0]), (std::vector<double>{1, 2, 3, 4}));  // even rows exactly
    EXPECT_EQ(reals(d.getHyperData(1)), (std::vector<double>{10, 20, 30, 40}));

    HComplexData t(NDArray::fromReal({8, 1}, {1, 2, 3, 4, 5, 6, 7, 8}));
    // Of the values 1 to 8, the points at indices 2, 3, 6 and 7 flip sign before the even/odd
    // split.
    t.states(0, true);
    // points with index mod 4 in {2, 3} change sign
    EXPECT_EQ(reals(t.getHyperData(0)), (std::vector<double>{1, -3, 5, -7}));
    EXPECT_EQ(reals(t.getHyperData(1)), (std::vector<double>{2, -4, 6, -8}));

    HComplexData e(NDArray::fromReal({4, 1}, {1, 2, 3, 5}));
    // Pairs (1, 2) and (3, 5) give their sums 3 and 8 on mask 0, and their differences times i,
    // which are -i and -2i, on mask 1.
    e.echoAntiEcho(0);
    EXPECT_EQ(reals(e.getHyperData(0)), (std::vector<double>{3, 8}));
    EXPECT_EQ(e.getHyperData(1)[0], cplx(0, -1));
    EXPECT_EQ(e.getHyperData(1)[1], cplx(0, -2));

    EXPECT_EQ(messageOf([] { HComplexData(NDArray(Shape{7, 4})).states(0); }),
              "For conversion the data has to have even datapoints in dimension 1");
    // The last axis is reported as already complex on fresh data, whether it is named as -1 or by
    // its index.
    EXPECT_EQ(messageOf([] { HComplexData(NDArray(Shape{4, 4})).states(-1); }), "Data is already complex in dimension 2");
    EXPECT_EQ(messageOf([] { HComplexData(NDArray(Shape{2, 4, 4})).echoAntiEcho(2); }),
              "Data is already complex in dimension 3");
    HComplexData twice(NDArray(Shape{4, 4}));
    twice.states(0);
    EXPECT_EQ(messageOf([&] { twice.states(0); }), "Data is already complex in dimension 1");
}

TEST(HComplex, ComplexReorderIsItsOwnInverse) {
    std::mt19937 rng(3);
    HComplexData d = randomHyper({2, 3}, {0, 1}, rng);
    // The imaginary parts of mask 0 trade places with the real parts of mask 1; icomplexReorder
    // does the same in place and restores d.
    HComplexData r = d.complexReorder(0);
    EXPECT_EQ(r.data[0][0], cplx(d.data[0][0].real(), d.data[1][0].real()));
    EXPECT_EQ(r.data[1][0], cplx(d.data[0][0].imag(), d.data[1][0].imag()));
    r.icomplexReorder(0);
    EXPECT_EQ(r, d);
    HComplexData plain = randomHyper({2, 3}, {0}, rng);
    EXPECT_EQ(plain.complexReorder(0), plain);
}

TEST(HComplex, PerAxisAlgebra) {
    // Components 3+4i and 4-3i: on axis 0, abs gives the modulus 5 of the real parts 3 and 4 and
    // of the imaginary parts 4 and -3, and conj negates mask 1; axis -1 acts on the stored complex
    // values.
    HComplexData d({NDArray(Shape{1, 2}, cplx(3, 4)), NDArray(Shape{1, 2}, cplx(4, -3))}, {0, 1});
    EXPECT_EQ(d.real(0).hyper, std::vector<int>{0});
    EXPECT_EQ(d.imag(0).data[0][0], cplx(4, -3));
    EXPECT_EQ(d.real(1).data[1][0], cplx(4, 0));  // not hypercomplex: real part of stored values
    HComplexData m = d.abs(0);
    EXPECT_EQ(m.hyper, std::vector<int>{0});
    EXPECT_EQ(m.data[0][0], cplx(5, 5));  // moduli of the real and imaginary stored parts
    HComplexData c = d.conj(0);
    EXPECT_EQ(c.data[0][0], cplx(3, 4));
    EXPECT_EQ(c.data[1][0], cplx(-4, 3));
    EXPECT_EQ(d.conj(-1).data[0][0], cplx(3, -4));
    EXPECT_FALSE(d.isAllReal());
    EXPECT_TRUE(d.isHyperComplex(0));
    EXPECT_TRUE(d.isComplex(1));
    EXPECT_FALSE(HComplexData(NDArray(Shape{2, 2})).isComplex(0));
}

TEST(HComplex, MaskBookkeepingForInsertedAndRemovedAxes) {
    // insertDim(1) shifts the axis-1 bit up, so masks 2 and 3 become 4 and 5; removing axis 0
    // drops the masks with bit 0 set and renumbers 0 and 2 to 0 and 1.
    HComplexData d({NDArray(Shape{2, 2, 2}), NDArray(Shape{2, 2, 2}), NDArray(Shape{2, 2, 2}), NDArray(Shape{2, 2, 2})},
                   {0, 1, 2, 3});
    HComplexData ins = d;
    ins.insertDim(1);
    EXPECT_EQ(ins.hyper, (std::vector<int>{0, 1, 4, 5}));
    ins.removeDim(1);
    EXPECT_EQ(ins.hyper, (std::vector<int>{0, 1, 2, 3}));
    // removing a hypercomplex axis keeps its real part
    HComplexData rem = d;
    rem.removeDim(0);
    EXPECT_EQ(rem.hyper, (std::vector<int>{0, 1}));

    // removing the last axis keeps the real part along the new last axis
    HComplexData last(NDArray(Shape{2}, cplx(3, 4)));
    last.removeDim(1);
    EXPECT_EQ(last.data[0][0], cplx(3, 0));
}

TEST(HComplex, RegionAssignment) {
    HComplexData d({NDArray(Shape{2, 3}, 1.0), NDArray(Shape{2, 3}, 2.0)}, {0, 1});
    // Index 0 is the first row of 3: 9 goes into mask 0 and the other component's row is cleared;
    // assigning masks {0, 2} into plain data adds mask 2, which is zero outside row 1.
    d.set({0LL}, cplx(9.0));
    EXPECT_EQ(reals(d.data[0]), (std::vector<double>{9, 9, 9, 1, 1, 1}));
    EXPECT_EQ(reals(d.data[1]), (std::vector<double>{0, 0, 0, 2, 2, 2}));
    HComplexData v({NDArray(Shape{3}, 5.0), NDArray(Shape{3}, 6.0)}, {0, 2});
    HComplexData e(NDArray(Shape{2, 3}, 1.0));
    e.set({1LL}, v);
    EXPECT_EQ(e.hyper, (std::vector<int>{0, 2}));
    EXPECT_EQ(reals(e.getHyperData(2)), (std::vector<double>{0, 0, 0, 6, 6, 6}));
    EXPECT_EQ(reals(e.getHyperData(0)), (std::vector<double>{1, 1, 1, 5, 5, 5}));
}

TEST(HComplex, ResizeAndReorder) {
    HComplexData d(NDArray::arange(10));
    struct Case {
        std::size_t size;
        long long pos;
        std::vector<double> want;
    };
    // Size 6 at pos 5 drops the four values 3 to 6; growing to 12 adds two zeros at pos, appended
    // at 10 and prepended at 0.
    const Case cases[] = {
        {6, 5, {0, 1, 2, 7, 8, 9}},           // removes 3..6 around pos
        {6, 1, {4, 5, 6, 7, 8, 9}},           // keeps the last 6
        {6, 9, {0, 1, 2, 3, 4, 5}},           // keeps the first 6
        {12, 10, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0}},
        {12, 0, {0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
    };
    for (const auto& c : cases) EXPECT_EQ(reals(d.resize(c.size, c.pos, 0).data[0]), c.want) << c.size << "@" << c.pos;

    // Without a length the axis is max position + 1 = 5 long, with zeros in the gaps; with length
    // 3 both values target position 1 and the later one, 2, is kept.
    HComplexData r = HComplexData(NDArray::vector({1.0, 2.0, 3.0})).reorder({0, 2, 4}, std::nullopt, 0);
    EXPECT_EQ(reals(r.data[0]), (std::vector<double>{1, 0, 2, 0, 3}));
    HComplexData later = HComplexData(NDArray::vector({1.0, 2.0})).reorder({1, 1}, 3, 0);
    EXPECT_EQ(reals(later.data[0]), (std::vector<double>{0, 2, 0}));
    EXPECT_EQ(messageOf([] { HComplexData(NDArray::vector({1.0, 2.0})).reorder({0, 3}, 3, 0); }),
              "Positions out of bounds in reorder");
    EXPECT_EQ(messageOf([] { HComplexData(NDArray::vector({1.0, 2.0})).reorder({-1, 1}, std::nullopt, 0); }),
              "Positions out of bounds in reorder");
}

TEST(HComplex, FourierHelpers) {
    HComplexData odd(NDArray::arange(5));
    // An odd length of 5 moves the last two values to the front; ifftshift undoes this exactly.
    EXPECT_EQ(reals(odd.fftshift(0).data[0]), (std::vector<double>{3, 4, 0, 1, 2}));
    EXPECT_EQ(odd.fftshift(0).ifftshift(0), odd);

    std::mt19937 rng(1);
    HComplexData d = randomHyper({3, 8}, {0}, rng);
    EXPECT_LT(maxDiff(d.fft(1).ifft(1), d), 1e-14);
    // forward transform is unscaled with kernel exp(-2πi kn/N)
    HComplexData delta(NDArray::vector({0.0, 1.0, 0.0, 0.0}));
    HComplexData f = delta.fft(0);
    // A delta at index 1 of 4 gives exp(-2πi/4) = -i in bin 1.
    EXPECT_NEAR(std::abs(f.data[0][1] - cplx(0, -1)), 0.0, 1e-15);

    // analytic signal of a cosine is exp(iωt)
    const std::size_t n = 16;
    NDArray cosine(Shape{n});
    for (std::size_t k = 0; k < n; ++k) cosine.mutableData()[k] = std::cos(2 * M_PI * 3 * k / n);
    HComplexData h = HComplexData(cosine).hilbert(0);
    for (std::size_t k = 0; k < n; ++k)
        EXPECT_NEAR(std::abs(h.data[0][k] - std::polar(1.0, 2 * M_PI * 3 * k / n)), 0.0, 1e-12);
}

TEST(HComplex, ExtremaAndShapes) {
    // In row 0 the maximum 3+2i beats 3+i on the imaginary part; in row 1 the two 5s tie and index
    // 0 wins; the minima are at 0 and 1.
    HComplexData d(NDArray(Shape{2, 3}, std::vector<cplx>{1, cplx(3, 1), cplx(3, 2), 5, 0, 5}));
    EXPECT_EQ(reals(d.argmax(1).data[0]), (std::vector<double>{2, 0}));  // ties: real, then imaginary, first wins
    EXPECT_EQ(d.max(1).data[0][0], cplx(3, 2));
    EXPECT_EQ(reals(d.argmin(1).data[0]), (std::vector<double>{0, 1}));

    // 3 does not divide 8, and the error is std::invalid_argument rather than HComplexException.
    HComplexData s = HComplexData(NDArray::arange(8)).split(2, 0);
    EXPECT_EQ(s.shape(), (Shape{2, 4}));
    EXPECT_EQ(s.concatenate(0), HComplexData(NDArray::arange(8)));
    EXPECT_THROW(HComplexData(NDArray::arange(8)).split(3, 0), std::invalid_argument);

    // Linear interpolation of 0, 10 and 20 at points 0, 1 and 2: 0.5 gives 5, 1.5 gives 15, the
    // end point 2 gives 20, and -1 and 3 outside the range give 0.
    HComplexData g = HComplexData(NDArray::vector({0.0, 10.0, 20.0})).regrid({-1.0, 0.5, 1.5, 2.0, 3.0}, {0.0, 1.0, 2.0}, 0);
    EXPECT_EQ(reals(g.data[0]), (std::vector<double>{0, 5, 15, 20, 0}));
}

// Growing any axis must equal inserting a zero block of the extra length at pos in each component,
// with masks unchanged; for example, {3,4} grown to 8 on axis 1 at pos 4 appends four zero
// columns.
TEST(HComplexData, ZeroFillEqualsInsertingAZeroBlock) {
    struct Case {
        Shape shape;
        std::size_t size;
        long long pos;
        std::size_t axis;
    };
    const std::vector<Case> cases = {
        {{3, 4}, 8, 4, 1}, {{3, 4}, 6, 0, 1}, {{3, 4}, 6, 1, 0}, {{2, 3, 5}, 4, 2, 1}, {{2, 3, 5}, 9, 5, 2},
    };
    for (const Case& c : cases) {
        NDArray a(c.shape), b(c.shape);
        cplx* p = a.mutableData();
        cplx* q = b.mutableData();
        for (std::size_t i = 0; i < a.size(); ++i) {
            p[i] = cplx(static_cast<double>(i) + 1.0, -static_cast<double>(i));
            q[i] = cplx(-0.5 * static_cast<double>(i), 2.0);
        }
        const HComplexData d({a, b}, {0, 1});
        Shape zs = c.shape;
        zs[c.axis] = c.size - c.shape[c.axis];
        const HComplexData grown = d.resize(c.size, c.pos, c.axis);
        ASSERT_EQ(grown.hyper, d.hyper);
        for (std::size_t k = 0; k < 2; ++k)
            EXPECT_EQ(grown.data[k], d.data[k].insert(static_cast<std::size_t>(c.pos), NDArray(zs), c.axis))
                << "axis " << c.axis << " pos " << c.pos;
    }
}
