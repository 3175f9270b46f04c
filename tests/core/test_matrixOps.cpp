/*
 * Tests Spectrum's matrix operations: arithmetic, normalize, baseline correction, insert and
 * delete, split and concatenate, diff, cumsum, flipLR, subtractAvg and fiddle. Each operation is
 * checked for its history line, exact or near-exact undo and redo, numeric results, and refusal of
 * bad arguments with SpectrumException or AxisError while every field stays unchanged. Small
 * factories build a fresh 1-D, 2-D or hypercomplex record for each case, so no case sees another's
 * changes. expectSameState compares every field an operation may touch: data within a tolerance,
 * masks, freq, sw, spec, wholeEcho, ref and the x axes.
 */
#include "core/exceptions.h"
#include "core/fft.h"
#include "core/spectrum.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using namespace tarvik;

namespace {

// Point i is scale·(1 + 0.5·i) + i·scale·((i mod 3) − 0.75), e.g. 3 + 0.25i for i = 4 at scale 1.
// Real parts are distinct, and the imaginary part cycles through −0.75, 0.25 and 1.25 times scale,
// never zero, so division by the data is defined.
NDArray values(Shape shape, double scale = 1.0) {
    NDArray a(shape);
    cplx* p = a.mutableData();
    for (std::size_t i = 0; i < a.size(); ++i)
        p[i] = cplx(scale * (1.0 + 0.5 * static_cast<double>(i)), scale * (static_cast<double>(i % 3) - 0.75));
    return a;
}

Spectrum oneD() { return Spectrum(values(Shape{8}), {100e6}, {1000.0}); }
// A single point, for the case where differences have nothing to subtract.
Spectrum onePoint() { return Spectrum(values(Shape{1}), {100e6}, {1000.0}); }

// A 4×8 record whose axes differ in frequency and spectral width, so operations that move or merge
// axes show which axis values they keep.
Spectrum twoD() { return Spectrum(values(Shape{4, 8}), {100e6, 400e6}, {2000.0, 1000.0}); }

// 2-D with a hypercomplex axis 0 (masks 0 and 1).
Spectrum hyperTwoD() {
    // The second component is the same pattern scaled by −0.25, so it differs from the first in
    // sign and size.
    HComplexData d({values(Shape{4, 8}), values(Shape{4, 8}, -0.25)}, {0, 1});
    return Spectrum(d, {100e6, 400e6}, {2000.0, 1000.0});
}

// The same split axis values on both axes, so concatenating can be inverted.
Spectrum uniformTwoD() { return Spectrum(values(Shape{2, 4}), {100e6, 100e6}, {1000.0, 1000.0}); }

// Wraps a plain array as single-component hypercomplex data, the operand form insert and subtract
// take here.
Value hyperValue(const NDArray& a) { return Value(HComplexData(a)); }

// Masks and shape must match; then every element of every component must lie within tol in
// absolute difference.
bool near(const HComplexData& a, const HComplexData& b, double tol) {
    if (a.hyper != b.hyper || a.shape() != b.shape()) return false;
    for (std::size_t c = 0; c < a.data.size(); ++c)
        for (std::size_t i = 0; i < a.data[c].size(); ++i)
            if (std::abs(a.data[c][i] - b.data[c][i]) > tol) return false;
    return true;
}

// Everything an operation may change, compared with a tolerance for the data
// (0 demands bit-identical values).
void expectSameState(const Spectrum& got, const Spectrum& want, double tol, const std::string& what) {
    SCOPED_TRACE(what);
    if (tol == 0.0) EXPECT_TRUE(got.data == want.data);
    else EXPECT_TRUE(near(got.data, want.data, tol));
    EXPECT_EQ(got.data.hyper, want.data.hyper);
    EXPECT_EQ(got.freq, want.freq);
    EXPECT_EQ(got.sw, want.sw);
    EXPECT_EQ(got.spec, want.spec);
    EXPECT_EQ(got.wholeEcho, want.wholeEcho);
    EXPECT_EQ(got.ref, want.ref);
    // Axis counts and lengths are asserted first so the point loop never reads past a shorter
    // axis; axis values use a fixed 1e-9 tolerance whatever tol is.
    ASSERT_EQ(got.xaxArray.size(), want.xaxArray.size());
    for (std::size_t a = 0; a < got.xaxArray.size(); ++a) {
        ASSERT_EQ(got.xaxArray[a].size(), want.xaxArray[a].size());
        for (std::size_t k = 0; k < got.xaxArray[a].size(); ++k)
            EXPECT_NEAR(got.xaxArray[a][k], want.xaxArray[a][k], 1e-9) << "axis " << a << " point " << k;
    }
}

// Returns the message of a SpectrumException thrown by f, or a marker string if f returns
// normally; other exception types escape to the test.
std::string spectrumError(const std::function<void()>& f) {
    try {
        f();
    } catch (const SpectrumException& e) {
        return e.what();
    }
    return "<no SpectrumException>";
}

// Real parts in storage order; the no-undo test uses only its length.
std::vector<double> realsOf(const NDArray& a) {
    std::vector<double> r;
    for (cplx z : a.values()) r.push_back(z.real());
    return r;
}

}  // namespace

TEST(MatrixOps, HistoryLines) {
    struct Case {
        std::function<Spectrum()> make;
        std::function<void(Spectrum&)> op;
        std::string line;
    };
    const Selection row1{1LL, Slice::all()};
    // Scalars and one-element arrays are named in the line (an int array shows as 2.0, an int as
    // 3), full arrays and data operands are not. Dimensions print 1-based, so axis −1 of a 2-D
    // record is dimension 2. Normalize types 0, 1 and 2 print as integral, maximum and minimum.
    const std::vector<Case> cases = {
        {oneD, [](Spectrum& s) { s.add(Value(Value::realArray({2.5}))); }, "Added 2.5 to data[slice(None, None, None)]"},
        {oneD, [](Spectrum& s) { s.add(Value(3)); }, "Added 3 to data[slice(None, None, None)]"},
        {oneD, [](Spectrum& s) { s.add(Value(Value::intArray({2}))); }, "Added 2.0 to data[slice(None, None, None)]"},
        {oneD, [](Spectrum& s) { s.add(Value(Value::realArray({1, 2, 3, 4, 5, 6, 7, 8})), 0); },
         "Added to data[slice(None, None, None)]"},
        {twoD, [row1](Spectrum& s) { s.subtract(Value(1.5), std::nullopt, row1); },
         "Subtracted 1.5 from data[[1 slice(None, None, None)]]"},
        {oneD, [](Spectrum& s) { s.subtract(hyperValue(values(Shape{8}))); }, "Subtracted from data[slice(None, None, None)]"},
        {oneD, [](Spectrum& s) { s.multiply(Value(cplx(0.0, 1.0))); }, "Multiplied data[slice(None, None, None)] with 1j"},
        {oneD, [](Spectrum& s) { s.multiply(Value(Value::complexArray(NDArray::vector({cplx(1, 2)})))); },
         "Multiplied data[slice(None, None, None)] with (1+2j)"},
        {twoD, [](Spectrum& s) { s.multiply(Value(Value::realArray({1, 2, 3, 4})), 0); }, "Multiplied data[slice(None, None, None)]"},
        {oneD, [](Spectrum& s) { s.divide(Value(2.0)); }, "Divided data[slice(None, None, None)] with 2.0"},
        {twoD, [row1](Spectrum& s) { s.divide(Value(Value::realArray({1, 2, 3, 4, 5, 6, 7, 8})), -1, row1); },
         "Divided data[[1 slice(None, None, None)]]"},
        {twoD, [](Spectrum& s) { s.normalize(0.5, 2.0, 1, 0); },
         "Normalized maximum of dimension 1 of data[slice(None, None, None)] to 2.0"},
        {twoD, [row1](Spectrum& s) { s.normalize(0.25, 1e-05, 0, -1, row1); },
         "Normalized integral of dimension 2 of data[[1 slice(None, None, None)]] to 1e-05"},
        {twoD, [](Spectrum& s) { s.normalize(1.0, 3.0, 2, 1); },
         "Normalized minimum of dimension 2 of data[slice(None, None, None)] to 3.0"},
        {twoD, [](Spectrum& s) { s.baselineCorrection(std::vector<double>(8, 0.5), 1); }, "Baseline corrected dimension 2"},
        {twoD, [row1](Spectrum& s) { s.baselineCorrection(std::vector<double>(8, 0.5), 1, row1); },
         "Baseline corrected dimension 2 with slice [1 slice(None, None, None)]"},
        {oneD, [](Spectrum& s) { s.insert(hyperValue(values(Shape{2})), 3, 0); }, "Inserted 2 datapoints in dimension 1 at position 3"},
        {oneD, [](Spectrum& s) { s.delete_(Value(Value::intArray({1, 2})), 0); },
         "Removed 2 datapoints from dimension 1 at position [1 2]"},
        {oneD, [](Spectrum& s) { s.delete_(Value(-1), 0); }, "Removed 1 datapoints from dimension 1 at position -1"},
        {oneD, [](Spectrum& s) { s.split(2, 0); }, "Split dimension 1 into 2 sections"},
        {twoD, [](Spectrum& s) { s.concatenate(-1); }, "Concatenated dimension 1"},
        {twoD, [](Spectrum& s) { s.diff(1); }, "Differences over dimension 2"},
        {twoD, [](Spectrum& s) { s.cumsum(0); }, "Cumulative sum over dimension 1"},
        {twoD, [](Spectrum& s) { s.flipLR(-1); }, "Flipped dimension 2"},
        {twoD, [](Spectrum& s) { s.subtractAvg(6, 2, 1); }, "Subtracted average determined between 6 and 2 of dimension 2"},
        {oneD, [](Spectrum& s) { s.fiddle({0, 0, 0, 1, 0.5, 0, 0, 0}, 5.0, 0); }, "FIDDLE over dimension 1"},
    };
    // Every operation must append exactly one line, checked both as the last entry and as the
    // count.
    for (const auto& c : cases) {
        Spectrum s = c.make();
        c.op(s);
        ASSERT_FALSE(s.history.empty());
        EXPECT_EQ(s.history.back(), c.line);
        EXPECT_EQ(s.history.size(), 1u) << c.line;
    }
}

// Every operation: undo gives the state before, redo the state after. Inverse
// steps are checked within rounding, snapshot steps bit for bit.
TEST(MatrixOps, UndoRedoRoundTrip) {
    struct Case {
        std::string name;
        std::function<Spectrum()> make;
        std::function<void(Spectrum&)> op;
        double tol;  // 0: snapshot step, exact
    };
    const Selection row2{2LL, Slice::all()};
    // Cases with tol 0 include multiplying by 0 and dividing by infinity, which arithmetic cannot
    // invert (0/0 is NaN), so undo must restore the stored values exactly.
    const std::vector<Case> cases = {
        {"insert, same masks", oneD, [](Spectrum& s) { s.insert(hyperValue(values(Shape{2}, 3.0)), 3, 0); }, 1e-12},
        {"insert, other masks", hyperTwoD, [](Spectrum& s) { s.insert(hyperValue(values(Shape{4, 1})), 8, 1); }, 0},
        {"delete", twoD, [](Spectrum& s) { s.delete_(Value(Value::intArray({0, 5, 7})), 1); }, 0},
        {"add number", hyperTwoD, [](Spectrum& s) { s.add(Value(2.5)); }, 1e-12},
        {"add array along axis 0", twoD, [](Spectrum& s) { s.add(Value(Value::realArray({1, -2, 3, 0.5})), 0); }, 1e-12},
        {"add data, other masks", twoD, [](Spectrum& s) { s.add(Value(hyperTwoD().data)); }, 0},
        {"add data, same masks", hyperTwoD, [](Spectrum& s) { s.add(Value(hyperTwoD().data)); }, 1e-12},
        {"add inf", oneD, [](Spectrum& s) { s.add(Value(INFINITY)); }, 0},
        {"subtract on one row", twoD, [row2](Spectrum& s) { s.subtract(Value(cplx(1, 1)), std::nullopt, row2); }, 1e-12},
        {"multiply 0", twoD, [](Spectrum& s) { s.multiply(Value(0.0)); }, 0},
        {"multiply array with a 0", twoD, [](Spectrum& s) { s.multiply(Value(Value::realArray({1, 0, 3, 4})), 0); }, 0},
        {"multiply along axis 0", twoD, [](Spectrum& s) { s.multiply(Value(Value::realArray({1, 2, 3, 4})), 0); }, 1e-12},
        {"multiply hypercomplex", hyperTwoD, [](Spectrum& s) { s.multiply(Value(hyperTwoD().data)); }, 1e-9},
        {"divide by inf", oneD, [](Spectrum& s) { s.divide(Value(INFINITY)); }, 0},
        {"divide on one row", twoD, [row2](Spectrum& s) { s.divide(Value(4.0), std::nullopt, row2); }, 1e-12},
        {"normalize", twoD, [row2](Spectrum& s) { s.normalize(0.5, 3.0, 0, 1, row2); }, 1e-12},
        {"normalize by 0", twoD, [](Spectrum& s) { s.normalize(0.0, 1.0, 0, 1); }, 0},
        {"baseline", twoD, [](Spectrum& s) { s.baselineCorrection({1, 2, 3, 4, 5, 6, 7, 8}, 1); }, 1e-12},
        {"split", twoD, [](Spectrum& s) { s.split(4, 1); }, 0},
        {"split keeps a set x axis", twoD, [](Spectrum& s) { s.split(2, 1); }, 0},
        {"concatenate, equal axes", uniformTwoD, [](Spectrum& s) { s.concatenate(0); }, 0},
        {"concatenate, other axis values", twoD, [](Spectrum& s) { s.concatenate(0); }, 0},
        {"concatenate, hypercomplex axis 0", hyperTwoD, [](Spectrum& s) { s.concatenate(0); }, 0},
        {"diff", twoD, [](Spectrum& s) { s.diff(0); }, 0},
        {"cumsum", twoD, [](Spectrum& s) { s.cumsum(1); }, 0},
        {"flipLR", hyperTwoD, [](Spectrum& s) { s.flipLR(1); }, 0},
        {"subtractAvg", hyperTwoD, [](Spectrum& s) { s.subtractAvg(1, 3, 0); }, 1e-12},
        {"fiddle", oneD, [](Spectrum& s) { s.fiddle({0, 0, 0.2, 1, 0.5, 0, 0, 0}, 5.0, 0); }, 0},
    };
    for (const auto& c : cases) {
        Spectrum s = c.make();
        // Only this case sets its own axis 1 values beforehand, so undo and redo must carry a
        // custom x axis through the split.
        if (c.name == "split keeps a set x axis") s.xaxArray[1] = {9, 8, 7, 6, 5, 4, 3, 2};
        const Spectrum before = s;
        c.op(s);
        const Spectrum after = s;
        ASSERT_EQ(s.undoList.size(), before.undoList.size() + 1) << c.name;
        // undo returns "Undo: " followed by the last history line and removes that line, as the
        // next check shows.
        EXPECT_EQ(s.undo(), "Undo: " + after.history.back()) << c.name;
        expectSameState(s, before, c.tol, c.name + ": undo");
        EXPECT_EQ(s.history, before.history) << c.name;
        // Redo then undo again checks that one step can be cycled more than once.
        s.redo();
        expectSameState(s, after, c.tol, c.name + ": redo");
        s.undo();
        expectSameState(s, before, c.tol, c.name + ": undo again");
    }
}

TEST(MatrixOps, ArithmeticSemantics) {
    // a one-element array is a number added to the first component only
    Spectrum h = hyperTwoD();
    const HComplexData before = h.data;
    // A one-element array acts as a number and changes only component 0; component 1 must stay
    // bit-identical.
    h.add(Value(Value::realArray({2.5})));
    EXPECT_TRUE(near(h.data, HComplexData({before.data[0] + cplx(2.5), before.data[1]}, {0, 1}), 0.0));

    // an array along axis 0 scales each row by one value, every component
    Spectrum m = hyperTwoD();
    // Row r is multiplied by r+1 in both components, so point 8r+k must equal the original times
    // r+1 exactly.
    m.multiply(Value(Value::realArray({1, 2, 3, 4})), 0);
    for (std::size_t c = 0; c < 2; ++c)
        for (std::size_t r = 0; r < 4; ++r)
            for (std::size_t k = 0; k < 8; ++k)
                EXPECT_EQ(m.data.data[c][r * 8 + k], before.data[c][r * 8 + k] * static_cast<double>(r + 1));
    m.undo();
    EXPECT_TRUE(near(m.data, before, 1e-15));

    // with a selection only that row changes, in every component
    Spectrum sel = hyperTwoD();
    // Index i of the 4×8 data lies in row i/8, so only indices 8–15 triple.
    sel.multiply(Value(3.0), std::nullopt, Selection{1LL, Slice::all()});
    for (std::size_t c = 0; c < 2; ++c)
        for (std::size_t i = 0; i < 32; ++i)
            EXPECT_EQ(sel.data.data[c][i], before.data[c][i] * (i / 8 == 1 ? 3.0 : 1.0));

    // an array given with the axis applies along it within the selected row
    Spectrum row = twoD();
    // The 8-element array runs along axis 1 within row 0, so point k gains k+1.
    row.add(Value(Value::realArray({1, 2, 3, 4, 5, 6, 7, 8})), 1, Selection{0LL, Slice::all()});
    for (std::size_t k = 0; k < 8; ++k) EXPECT_EQ(row.data.data[0][k], twoD().data.data[0][k] + static_cast<double>(k + 1));

    // adding data with other masks adds the missing components
    Spectrum plain = twoD();
    // The record gains masks {0, 1} and its second component equals the operand's second
    // component, added to zeros.
    plain.add(Value(hyperTwoD().data));
    EXPECT_EQ(plain.data.hyper, (std::vector<int>{0, 1}));
    EXPECT_TRUE(plain.data.data[1] == hyperTwoD().data.data[1]);

    // normalising with 0.5 and 2 changes nothing
    Spectrum n = twoD();
    n.normalize(0.5, 2.0, 0, 1);
    EXPECT_TRUE(n.data == twoD().data);

    // multiplying by 0 and undoing gives the data back exactly
    Spectrum z = twoD();
    // Every value is zero after the multiply, yet undo must return the original data exactly.
    z.multiply(Value(0.0));
    EXPECT_TRUE(z.data.data[0].allZero());
    z.undo();
    EXPECT_TRUE(z.data == twoD().data);

    // dividing by hypercomplex data undoes multiplying by it
    Spectrum q = hyperTwoD();
    // Hypercomplex multiply then divide must return the data within 1e-9.
    q.multiply(Value(hyperTwoD().data));
    q.divide(Value(hyperTwoD().data));
    EXPECT_TRUE(near(q.data, hyperTwoD().data, 1e-9));
}

TEST(MatrixOps, SplitAndConcatenate) {
    Spectrum s = oneD();
    // Eight points become 2×4; the new outer axis copies the frequency and width, and both x axes
    // step by 1/sw = 0.001.
    s.split(2, 0);
    EXPECT_EQ(s.shape(), (Shape{2, 4}));
    EXPECT_EQ(s.freq, (std::vector<double>{100e6, 100e6}));
    EXPECT_EQ(s.sw, (std::vector<double>{1000.0, 1000.0}));
    EXPECT_EQ(s.xaxArray[0], (std::vector<double>{0.0, 0.001}));
    EXPECT_EQ(s.xaxArray[1], (std::vector<double>{0.0, 0.001, 0.002, 0.003}));
    // Concatenating axis 0 must restore every field, x axis included, exactly.
    s.concatenate(0);
    expectSameState(s, oneD(), 0, "split then concatenate");

    // mask bits follow the axes: a hypercomplex axis 1 becomes axis 2
    Spectrum h(HComplexData({values(Shape{2, 8}), values(Shape{2, 8}, 2.0)}, {0, 1}), {1e8, 1e8}, {1e3, 1e3});
    h.split(2, 1);
    EXPECT_EQ(h.data.hyper, (std::vector<int>{0, 2}));
    // Concatenating back moves the mask to {0, 1} and restores the 2×8 shape.
    h.concatenate(1);
    EXPECT_EQ(h.data.hyper, (std::vector<int>{0, 1}));
    EXPECT_EQ(h.shape(), (Shape{2, 8}));

    // a hypercomplex axis 0 keeps only its real part
    Spectrum c = hyperTwoD();
    // Joining a 4×8 record with hypercomplex axis 0 gives 32 points, keeps only component 0 in
    // row-major order and keeps axis 1's frequency.
    c.concatenate(0);
    EXPECT_EQ(c.shape(), (Shape{32}));
    EXPECT_EQ(c.data.hyper, (std::vector<int>{0}));
    EXPECT_TRUE(c.data.data[0] == hyperTwoD().data.data[0].reshape(Shape{32}));
    EXPECT_EQ(c.freq, (std::vector<double>{400e6}));
}

TEST(MatrixOps, InsertAndDelete) {
    Spectrum s = oneD();
    // Position 8 equals the length, so the two points go at the end; the x axis grows to 10
    // points.
    s.insert(hyperValue(NDArray(Shape{2}, cplx(9.0))), 8, 0);
    EXPECT_EQ(s.shape(), (Shape{10}));
    EXPECT_EQ(s.data.data[0][8], cplx(9.0));
    EXPECT_EQ(s.xaxArray[0].size(), 10u);
    // delete keeps the remaining coordinates as they were
    Spectrum d = oneD();
    d.xaxArray[0] = {10, 11, 12, 13, 14, 15, 16, 17};
    // Deleting indices 0 and 3 keeps 11, 12, 14, 15, 16, 17 without renumbering, and the first
    // data point is the old second one.
    d.delete_(Value(Value::intArray({0, 3})), 0);
    EXPECT_EQ(d.xaxArray[0], (std::vector<double>{11, 12, 14, 15, 16, 17}));
    EXPECT_EQ(d.data.data[0][0], oneD().data.data[0][1]);
}

TEST(MatrixOps, Fiddle) {
    // Deconvolving the reference line from itself leaves the ideal line:
    // exp(2πi·p·j/n)·exp(−π·lb·j/sw), one-sided, halved.
    const std::size_t n = 16;
    const double sw = 1000.0, lb = 20.0;
    std::vector<double> refSpec(n, 0.0);
    // A three-point line with its peak at index 5.
    refSpec[5] = 1.0;
    refSpec[6] = 0.6;
    refSpec[4] = 0.3;
    std::vector<cplx> fid(n);
    // Rotating by n/2 before the transform puts the reference into FFT order; the peak moves from
    // 5 to p = (5 + 16 − 8) mod 16 = 13.
    for (std::size_t k = 0; k < n; ++k) fid[k] = refSpec[(k + n / 2) % n];
    fft::transformLine(fid, true);
    const std::size_t p = (5 + n - n / 2) % n;  // the peak in FFT order
    std::vector<cplx> ideal(n);
    for (std::size_t j = 0; j < n; ++j) {
        // The weight is 1 at j = 0 and j = n/2, 2 before n/2 and 0 after it, halved to 0.5, 1 and
        // 0.
        const double h = j == 0 || j == n / 2 ? 1.0 : (j < n / 2 ? 2.0 : 0.0);
        ideal[j] = h / 2.0 * std::exp(cplx(-M_PI * lb * static_cast<double>(j) / sw, 2.0 * M_PI * static_cast<double>(p * j) / static_cast<double>(n)));
    }

    // The time-domain record is deconvolved with its own spectrum, so the result must be the ideal
    // line within 1e-12.
    Spectrum t(NDArray::vector(fid), {1e8}, {sw});
    t.fiddle(refSpec, lb, 0);
    for (std::size_t j = 0; j < n; ++j) EXPECT_NEAR(std::abs(t.data.data[0][j] - ideal[j]), 0.0, 1e-12) << j;

    // the same from the frequency domain, returned as a spectrum
    std::vector<cplx> spectrum(refSpec.begin(), refSpec.end());
    // spec {1} marks the axis as frequency domain; the result is compared after undoing the n/2
    // rotation against the transformed ideal line.
    Spectrum f(NDArray::vector(spectrum), {1e8}, {sw}, {.spec = std::vector<int>{1}});
    f.fiddle(refSpec, lb, 0);
    std::vector<cplx> want = ideal;
    fft::transformLine(want, false);
    for (std::size_t j = 0; j < n; ++j)
        EXPECT_NEAR(std::abs(f.data.data[0][(j + n / 2) % n] - want[j]), 0.0, 1e-12) << j;
}

TEST(MatrixOps, DegenerateArgumentsRaiseAndChangeNothing) {
    struct Case {
        std::function<Spectrum()> make;
        std::function<void(Spectrum&)> op;
        std::string message;
    };
    // Deleting every index fails even with −1 repeating index 7; 8 is outside 8 points; the
    // reference length must match and hold signal; 3 does not divide 8; a 3×2 insert does not fit
    // 4 rows; position 9 exceeds length 8; row 4 of 4 rows is outside; a length-3 array cannot run
    // along 8 points.
    const std::vector<Case> cases = {
        {oneD, [](Spectrum& s) { s.delete_(Value(Value::intArray({0, 1, 2, 3, 4, 5, 6, 7})), 0); }, "Cannot delete all data"},
        {oneD, [](Spectrum& s) { s.delete_(Value(Value::intArray({0, 1, 2, 3, 4, 5, 6, -1, 7})), 0); }, "Cannot delete all data"},
        {oneD, [](Spectrum& s) { s.delete_(Value(8), 0); }, "Positions are not within the data"},
        {oneD, [](Spectrum& s) { s.fiddle(std::vector<double>(7, 1.0), 1.0, 0); }, "Reference FID does not have the correct length"},
        {oneD, [](Spectrum& s) { s.fiddle(std::vector<double>(8, 0.0), 1.0, 0); }, "The reference spectrum holds no signal"},
        {oneD, [](Spectrum& s) { s.split(3, 0); }, "The number of sections does not divide the length of dimension 1"},
        {oneD, [](Spectrum& s) { s.split(0, 0); }, "The number of sections must be at least 1"},
        {oneD, [](Spectrum& s) { s.concatenate(0); }, "Concatenation needs data with at least two dimensions"},
        {onePoint, [](Spectrum& s) { s.diff(0); }, "Differences need at least two points in dimension 1"},
        {oneD, [](Spectrum& s) { s.subtractAvg(3, 3, 0); }, "Indices cannot be equal"},
        {oneD, [](Spectrum& s) { s.subtractAvg(0, 9, 0); }, "Indices not within range"},
        {twoD, [](Spectrum& s) { s.insert(hyperValue(values(Shape{3, 2})), 0, 1); },
         "The inserted data does not match the dimensions of the data"},
        {oneD, [](Spectrum& s) { s.insert(hyperValue(values(Shape{2})), 9, 0); }, "Position is not within the data"},
        {twoD, [](Spectrum& s) { s.baselineCorrection({1, 2, 3}, 1); }, "Length of the baseline does not match length of the data"},
        {twoD, [](Spectrum& s) { s.normalize(1.0, 1.0, 3, 1); }, "Normalize: unknown normalisation type"},
        {twoD, [](Spectrum& s) { s.add(Value(1.0), std::nullopt, Selection{4LL, Slice::all()}); }, "The selection is outside the data"},
        {twoD, [](Spectrum& s) { s.add(Value(Value::realArray({1, 2, 3})), 1); }, ""},
        {twoD, [](Spectrum& s) { s.add(Value(HComplexData(values(Shape{3, 4, 8})))); },
         "The shape of the operand does not match the selected data"},
    };
    for (const auto& c : cases) {
        Spectrum s = c.make();
        // A non-empty history lets the check below tell an unchanged history from an erased one.
        s.history = {"loaded"};
        const Spectrum before = s;
        const std::string msg = spectrumError([&] { c.op(s); });
        // An empty expected message accepts any message starting with "Shapes do not match".
        if (c.message.empty()) EXPECT_EQ(msg.rfind("Shapes do not match", 0), 0u) << msg;
        else EXPECT_EQ(msg, c.message);
        expectSameState(s, before, 0, c.message);
        EXPECT_EQ(s.history, before.history);
        EXPECT_TRUE(s.undoList.empty());
    }
    // an axis outside the data is the non-family axis error
    Spectrum s = twoD();
    // Axis 1 for concatenate and axis 2 for flipLR on a 2-D record raise AxisError, not
    // SpectrumException.
    EXPECT_THROW(s.concatenate(1), AxisError);
    EXPECT_THROW(s.flipLR(2), AxisError);
}

TEST(MatrixOps, NoUndoModeKeepsNoSteps) {
    Spectrum s = twoD();
    // With no-undo on, each operation still writes its history line but stores no undo step.
    s.setNoUndo(true);
    s.multiply(Value(0.0));
    s.concatenate(0);
    s.insert(hyperValue(values(Shape{2})), 0, 0);
    EXPECT_TRUE(s.undoList.empty());
    EXPECT_EQ(s.history.size(), 3u);
    // Concatenating 4×8 gives 32 points and inserting two more gives 34.
    EXPECT_EQ(realsOf(s.data.data[0]).size(), 34u);
}
