/*
 * Tests Spectrum's core bookkeeping: default metadata and coordinates, and axis checking. It also
 * covers undo and redo through applyOperation, storage shared between copies until one is written,
 * setXax, reload through the replaceable static loader, and getSlice. scaleOp and realOp exercise
 * the two forms of applyOperation. scaleOp passes an inverse step (a scale by 1/f) and a null
 * fourth argument. realOp passes no inverse and itself as the fourth argument. spectrumError
 * returns a thrown SpectrumException's message, or a sentinel when nothing is thrown.
 */
#include "core/exceptions.h"
#include "core/spectrum.h"

#include <gtest/gtest.h>

using namespace tarvik;

namespace {

std::vector<double> reals(const NDArray& a) {
    std::vector<double> r;
    for (auto v : a.values()) r.push_back(v.real());
    return r;
}

Spectrum ramp(Shape shape) {
    NDArray a(shape);
    // Element k holds k - kj, so values and their positions are easy to check, e.g. index 1 is
    // (1,-1).
    for (std::size_t i = 0; i < a.size(); ++i) a.mutableData()[i] = cplx(static_cast<double>(i), -static_cast<double>(i));
    std::vector<double> freq(shape.size(), 100e6), sw(shape.size(), 1000.0);
    return Spectrum(a, freq, sw);
}

// An operation that cannot be inverted: takes the snapshot path of the contract.
void realOp(Spectrum& s) {
    s.applyOperation([](Spectrum& r) { r.data = r.data.real(-1); }, "Real along dimension 1", nullptr, realOp);
}

// An exactly invertible one: scaling by a power of two.
void scaleOp(Spectrum& s, double f) {
    // With a power of two, both f and 1/f scale exactly, so undo compares equal to the original
    // without rounding error.
    s.applyOperation([f](Spectrum& r) { r.data *= cplx(f); }, "Scaled by " + std::to_string(f), [f](Spectrum& r) { scaleOp(r, 1.0 / f); },
                     nullptr);
}

std::string spectrumError(const std::function<void()>& f) {
    try {
        f();
    } catch (const SpectrumException& e) {
        return e.what();
    }
    return "<no SpectrumException>";
}

}  // namespace

TEST(Spectrum, DefaultsAndCoordinates) {
    Spectrum s(NDArray(Shape{4}), {100e6}, {400.0});
    // The default metadata has 8 entries, from "# Scans" to "Time Completed". A new spectrum is in
    // the time domain: 4 points with width 400 are 1/400 = 0.0025 apart, starting at 0.
    EXPECT_EQ(s.metaData.size(), 8u);
    EXPECT_EQ(s.metaData.front().first, "# Scans");
    EXPECT_EQ(s.metaData.back().first, "Time Completed");
    EXPECT_EQ(s.xaxArray[0], (std::vector<double>{0, 0.0025, 0.005, 0.0075}));
    s.spec[0] = 1;
    // After setting spec to 1, the frequency grid is -sw/2 + k*sw/n, which gives -200, -100, 0,
    // 100. With 5 points the step is 80 and the grid is centred at 0. A reference 50 Hz below freq
    // shifts every coordinate by +50.
    s.resetXax();
    EXPECT_EQ(s.xaxArray[0], (std::vector<double>{-200, -100, 0, 100}));
    Spectrum five(NDArray(Shape{5}), {100e6}, {400.0}, {.spec = std::vector<int>{1}});
    EXPECT_EQ(five.xaxArray[0], (std::vector<double>{-160, -80, 0, 80, 160}));
    Spectrum withRef(NDArray(Shape{4}), {100e6}, {400.0},
                     {.spec = std::vector<int>{1}, .ref = std::vector<std::optional<double>>{100e6 - 50.0}});
    EXPECT_EQ(withRef.xaxArray[0], (std::vector<double>{-150, -50, 50, 150}));
    // One freq and one sw entry for 2-D data does not match the number of axes, so construction
    // throws.
    EXPECT_EQ(spectrumError([] { Spectrum(NDArray(Shape{4, 2}), {1.0}, {1.0}); }),
              "The axis values do not match the number of dimensions of the data");
}

TEST(Spectrum, CheckAxisIsNotAFamilyError) {
    Spectrum s = ramp({2, 3, 4});
    // Negative axes count from the end: -1 of 3 axes is 2. Out-of-range axes (3 and -4) throw
    // AxisError, which isFamilyError does not accept.
    EXPECT_EQ(s.checkAxis(-1), 2u);
    try {
        s.checkAxis(3);
        FAIL();
    } catch (const AxisError& e) {
        EXPECT_STREQ(e.what(), "Not a valid axis for Spectrum");
        EXPECT_FALSE(isFamilyError(e));
    }
    EXPECT_THROW(s.checkAxis(-4), AxisError);
}

TEST(Spectrum, UndoRedoWithInverseSteps) {
    Spectrum s = ramp({4});
    EXPECT_EQ(spectrumError([&] { s.undo(); }), "No undo information");
    EXPECT_EQ(spectrumError([&] { s.redo(); }), "No redo information");
    const HComplexData before = s.data;
    s.addHistory("Loaded");
    scaleOp(s, 2.0);
    // The undo text repeats the history line, with the factor formatted by std::to_string.
    EXPECT_EQ(s.undo(), "Undo: Scaled by 2.000000");
    EXPECT_EQ(s.data, before);
    EXPECT_EQ(s.history, std::vector<std::string>{"Loaded"});
    EXPECT_EQ(s.redoList.size(), 1u);
    EXPECT_TRUE(s.undoList.empty());
    s.redo();
    EXPECT_EQ(s.history, (std::vector<std::string>{"Loaded", "Scaled by 2.000000"}));
    EXPECT_EQ(reals(s.data.data[0]), (std::vector<double>{0, 2, 4, 6}));
    EXPECT_TRUE(s.redoList.empty());
    EXPECT_EQ(s.undoList.size(), 1u);
    // a new operation after an undo empties the redo stack
    s.undo();
    scaleOp(s, 4.0);
    EXPECT_TRUE(s.redoList.empty());
}

TEST(Spectrum, UndoRedoWithSnapshots) {
    Spectrum s = ramp({4});
    const HComplexData before = s.data;
    s.addHistory("Loaded");
    realOp(s);
    EXPECT_EQ(s.data.data[0][1], cplx(1, 0));
    // Two rounds show that the snapshot survives being undone and redone more than once.
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(s.undo(), "Undo: Real along dimension 1");
        EXPECT_EQ(s.data, before);
        EXPECT_EQ(s.history.back(), "Loaded");
        s.redo();
        EXPECT_EQ(s.data.data[0][1], cplx(1, 0));
        EXPECT_EQ(s.history.back(), "Real along dimension 1");
    }
    EXPECT_EQ(s.undoList.size(), 1u);
    EXPECT_TRUE(s.redoList.empty());
}

TEST(Spectrum, SnapshotSharesDataUntilChanged) {
    Spectrum s = ramp({64, 64});
    const cplx* original = s.data.data[0].data();
    // A copy made after a write shares its storage with s; writing into the copy detaches it, so s
    // keeps (2,-2) while the copy has (4,-4).
    scaleOp(s, 2.0);  // writes: must not disturb earlier copies
    Spectrum copy = s;
    EXPECT_TRUE(copy.data.data[0].sharesStorageWith(s.data.data[0]));
    scaleOp(copy, 2.0);
    EXPECT_FALSE(copy.data.data[0].sharesStorageWith(s.data.data[0]));
    EXPECT_EQ(s.data.data[0][1], cplx(2, -2));
    EXPECT_EQ(copy.data.data[0][1], cplx(4, -4));
    (void)original;
}

TEST(Spectrum, FailedUndoStepKeepsItsEntry) {
    Spectrum s = ramp({4});
    // A throwing undo step keeps its entry, so the failed step can be tried again. Null entries
    // are skipped, so with only nulls left undo reports that there is nothing to undo.
    s.undoList.push_back([](Spectrum&) { throw SpectrumException("boom"); });
    EXPECT_EQ(spectrumError([&] { s.undo(); }), "boom");
    EXPECT_EQ(s.undoList.size(), 1u);
    s.undoList.clear();
    s.undoList.push_back(nullptr);
    s.undoList.push_back(nullptr);
    EXPECT_EQ(spectrumError([&] { s.undo(); }), "No undo information");
}

TEST(Spectrum, SetXax) {
    Spectrum s = ramp({3});
    s.setXax({1.0, 2.0, 3.0}, -1);
    // The history shows the new axis in the printed array form. A wrong length throws. Undo
    // restores the time axis 0, 0.001, 0.002 from width 1000.
    EXPECT_EQ(s.history.back(), "X-axis of dimension 1 was set to [1. 2. 3.]");
    EXPECT_EQ(spectrumError([&] { s.setXax({1.0}, 0); }), "Length of new x-axis does not match length of the data");
    s.undo();
    EXPECT_EQ(s.xaxArray[0], (std::vector<double>{0, 0.001, 0.002}));
}

TEST(Spectrum, ReloadAndRestore) {
    Spectrum s = ramp({4});
    s.filePath = {{"/data/fid"}, {std::nullopt}};
    // The loader is static and shared by every Spectrum, so it is reset to nullptr at the end to
    // keep other tests from seeing it.
    Spectrum::setLoader([](const SourcePair& src) {
        EXPECT_EQ(src.paths, std::vector<std::string>{"/data/fid"});
        Spectrum fresh(NDArray(Shape{4}, 7.0), {1.0}, {2.0});
        fresh.filePath = src;
        return fresh;
    });
    scaleOp(s, 2.0);
    const HComplexData processed = s.data;
    // reload takes data, sw and file path from the loader. Undo brings back the processed data, sw
    // 1000 and the history, and redo reloads the result again.
    s.reload();
    EXPECT_EQ(s.history.back(), "Data was restored to a previous state ");
    EXPECT_EQ(reals(s.data.data[0]), (std::vector<double>{7, 7, 7, 7}));
    EXPECT_EQ(s.sw[0], 2.0);
    s.undo();
    EXPECT_EQ(s.data, processed);
    EXPECT_EQ(s.sw[0], 1000.0);
    EXPECT_EQ(s.history.back(), "Scaled by 2.000000");
    s.redo();
    EXPECT_EQ(reals(s.data.data[0]), (std::vector<double>{7, 7, 7, 7}));

    // no-undo mode: reload leaves one empty entry, which undo skips
    Spectrum n = ramp({4});
    n.filePath = s.filePath;
    // With undo off, reload still pushes one entry, a null one, which undo skips.
    n.setNoUndo(true);
    n.reload();
    EXPECT_EQ(n.undoList.size(), 1u);
    EXPECT_FALSE(n.undoList[0]);
    EXPECT_EQ(spectrumError([&] { n.undo(); }), "No undo information");

    // a loader error leaves the record unchanged
    Spectrum::setLoader([](const SourcePair&) -> Spectrum { throw LoadException("gone"); });
    Spectrum k = ramp({4});
    const auto hist = k.history;
    EXPECT_THROW(k.reload(), LoadException);
    EXPECT_EQ(k.history, hist);
    EXPECT_TRUE(k.undoList.empty());
    Spectrum::setLoader(nullptr);
}

TEST(Spectrum, GetSliceAlongHypercomplexAxis) {
    // axis 0 hypercomplex: the slice along axis 0 carries the unit of axis 0
    NDArray re(Shape{3, 2}, std::vector<cplx>{cplx(1, 10), cplx(2, 20), cplx(3, 30), cplx(4, 40), cplx(5, 50), cplx(6, 60)});
    NDArray im(Shape{3, 2}, std::vector<cplx>{cplx(7, 70), cplx(8, 80), cplx(9, 90), cplx(10, 100), cplx(11, 110), cplx(12, 120)});
    // Two components: mask 0 is the real part and mask 1 carries the unit of axis 0.
    Spectrum s(HComplexData({re, im}, {0, 1}), {1e8, 2e8}, {100.0, 200.0});
    std::vector<long long> axes{-2};
    // Axis -2 is normalised in place to 0. The position {0,1} fixes axis 1 at index 1. Each result
    // point pairs the real parts of the two components at [i][1]: 2 from (2,20) and 8 from (8,80)
    // give (2,8).
    Spectrum slice = s.getSlice(axes, {0, 1});
    EXPECT_EQ(axes, std::vector<long long>{0});
    ASSERT_EQ(slice.shape(), Shape{3});
    EXPECT_EQ(slice.data.hyper, std::vector<int>{0});
    // real part along axis 1 combined with the unit of axis 0
    EXPECT_EQ(slice.data.data[0][0], cplx(2, 8));
    EXPECT_EQ(slice.data.data[0][2], cplx(6, 12));
    EXPECT_EQ(slice.sw, std::vector<double>{100.0});
    EXPECT_TRUE(slice.noUndo);
    EXPECT_EQ(s.data.hyper, (std::vector<int>{0, 1}));  // master untouched

    // along the last axis the stored complex values stay
    std::vector<long long> last{1};
    // Along the last axis, row 2 of the mask-0 component is (5,50),(6,60), and it is returned as
    // stored.
    Spectrum row = s.getSlice(last, {2, 0});
    EXPECT_EQ(row.data.data[0][1], cplx(6, 60));
    EXPECT_EQ(row.sw, std::vector<double>{200.0});

    // two displayed axes in the order given, coordinates cut by the ranges
    Spectrum cube = ramp({2, 3, 4});
    std::vector<long long> two{2, 0};
    // Axis 1 is fixed at 1. Axis 2 is cut to indices 1..2 and axis 0 is kept whole, with axis 2
    // shown first. Flat index = 12*a0 + 4*a1 + a2, so [0,1,1] is 5 and [1,1,1] is 17. The first
    // axis keeps the time coordinates of indices 1 and 2.
    Spectrum plane = cube.getSlice(two, {0, 1, 0}, {Slice{1, 3, std::nullopt}, Slice{}});
    ASSERT_EQ(plane.shape(), (Shape{2, 2}));
    EXPECT_EQ(plane.data.data[0][0], cplx(5, -5));   // [0,1,1]
    EXPECT_EQ(plane.data.data[0][1], cplx(17, -17)); // [1,1,1]
    EXPECT_EQ(plane.xaxArray[0], (std::vector<double>{0.001, 0.002}));
}
