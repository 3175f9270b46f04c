/*
 * Tests the region operations of Spectrum: integrate, sum, max, min, argmax, argmin, average and
 * extract. Each test builds a fresh spectrum, applies one operation along one axis and checks
 * several things: the new shape, the values, the scaling in the time and frequency domains, the
 * coordinates, the history line, and that undo and redo restore data and axes. The last test
 * checks that bad indices raise SpectrumException and leave the spectrum untouched. ramp gives
 * fixed, uneven complex data, ones gives a constant spectrum in a chosen domain, and spectrumError
 * turns a thrown SpectrumException into its message.
 */
#include "core/exceptions.h"
#include "core/spectrum.h"

#include <gtest/gtest.h>

#include <functional>

using namespace tarvik;

namespace {

NDArray ramp(Shape shape) {
    NDArray a(shape);
    cplx* p = a.mutableData();
    // Real part (i*7)%11, imaginary part i%4, so neighbouring points differ and a maximum or
    // minimum has one clear position; for example i=3 gives 21%11=10, so the real parts of a
    // 6-point row are 0 7 3 10 6 2.
    for (std::size_t i = 0; i < a.size(); ++i) p[i] = cplx(static_cast<double>((i * 7) % 11), static_cast<double>(i % 4));
    return a;
}

// Every axis gets 100 MHz, a width of 1000 and the same spec flag; 0 is used for time-domain and 1
// for frequency-domain cases.
Spectrum ones(Shape shape, int spec) {
    std::vector<double> freq(shape.size(), 100e6), sw(shape.size(), 1000.0);
    return Spectrum(NDArray(shape, cplx(1.0, 0.0)), freq, sw, {.spec = std::vector<int>(shape.size(), spec)});
}

std::string spectrumError(const std::function<void()>& f) {
    try {
        f();
    } catch (const SpectrumException& e) {
        return e.what();
    }
    // Returning a sentinel instead of throwing lets the caller's EXPECT_EQ show which call failed
    // to raise.
    return "<no SpectrumException>";
}

}  // namespace

TEST(Regions, IntegralScalesByDomain) {
    // time domain: sum / sw, one value per remaining trace
    Spectrum t = ones(Shape{3, 8}, 0);
    // Time-domain trace: four points of value 1 sum to 4, and 4 / 1000 = 0.004. Axis 1 is removed,
    // so three values and one freq entry remain.
    t.integrate(0, 4, 1);
    ASSERT_EQ(t.shape(), (Shape{3}));
    for (cplx v : t.data.data[0].values()) EXPECT_DOUBLE_EQ(v.real(), 0.004);
    EXPECT_EQ(t.freq.size(), 1u);
    // frequency domain: sum * sw / length; 1-D keeps the axis with one point
    Spectrum f = ones(Shape{8}, 1);
    // Reversed bounds are accepted: 4 ones sum to 4, and 4 * 1000 / 8 = 500. A 1-D spectrum keeps
    // a one-point axis instead of becoming empty.
    f.integrate(4, 0, 0);
    ASSERT_EQ(f.shape(), (Shape{1}));
    EXPECT_EQ(f.data.data[0][0], cplx(500.0, 0.0));
    EXPECT_EQ(f.xaxArray[0].size(), 1u);
}

TEST(Regions, SeveralRegionsKeepTheAxis) {
    Spectrum s(ramp(Shape{2, 24}), {1e8, 1e8}, {1000.0, 1000.0});
    // The first list holds the region starts and the second the ends, so the regions are [0,10)
    // and [4,20). Each region gives one point on axis 1, and the new axis coordinates are 0 and
    // 0.001.
    s.sum(list(0, 4), list(10, 20), 1);
    ASSERT_EQ(s.shape(), (Shape{2, 2}));
    for (std::size_t r = 0; r < 2; ++r) {
        cplx a = 0.0, b = 0.0;
        for (std::size_t k = 0; k < 10; ++k) a += ramp(Shape{2, 24})[r * 24 + k];
        for (std::size_t k = 4; k < 20; ++k) b += ramp(Shape{2, 24})[r * 24 + k];
        EXPECT_EQ(s.data.data[0][r * 2], a);
        EXPECT_EQ(s.data.data[0][r * 2 + 1], b);
    }
    EXPECT_EQ(s.xaxArray[1], (std::vector<double>{0.0, 0.001}));
    EXPECT_EQ(s.history.back(), "Sum between [0, 4] and [10, 20] of dimension 2");
}

TEST(Regions, ReductionsAndMaskBookkeeping) {
    // max over the last axis: the remaining axis 0 holds real values
    Spectrum m(ramp(Shape{3, 6}), {1e8, 1e8}, {1000.0, 1000.0});
    // Index range 0..6 covers the whole row of the last axis, so each of the three rows gives its
    // largest real value.
    m.max(0, 6, -1);
    ASSERT_EQ(m.shape(), (Shape{3}));
    for (cplx v : m.data.data[0].values()) EXPECT_EQ(v.imag(), 0.0);
    EXPECT_EQ(m.data.data[0][0], cplx(10.0, 0.0));  // row 0: 0 7 3 10 6 2 -> 10 at 3

    // hypercomplex axis 0: reducing it keeps its real part, the unit bit goes
    HComplexData h({ramp(Shape{2, 4, 6}), ramp(Shape{2, 4, 6}) * cplx(2.0), ramp(Shape{2, 4, 6}) * cplx(3.0),
                    ramp(Shape{2, 4, 6}) * cplx(4.0)},
                   {0, 1, 2, 3});
    Spectrum hs(h, {1e8, 2e8, 3e8}, {1e3, 2e3, 3e3});
    // Components with masks 0 and 2 remain, renumbered 0 and 1, and the first freq entry is
    // dropped. The check averages component 2 at flat indices 0 and 24, which are one stride (4*6)
    // apart on axis 0.
    hs.average(0, 2, 0);
    EXPECT_EQ(hs.data.hyper, (std::vector<int>{0, 1}));  // old bit 1 moved down
    EXPECT_EQ(hs.freq, (std::vector<double>{2e8, 3e8}));
    EXPECT_EQ(hs.data.data[1][0], (h.data[2][0] + h.data[2][24]) / 2.0);

    // positions are coordinates
    Spectrum a(ramp(Shape{6}), {1e8}, {1000.0}, {.spec = std::vector<int>{1}});
    // Frequency grid of 6 points over width 1000: -500, -333, -167, 0, 167, 333. Real parts at
    // indices 1..4 are 7 3 10 6, so the maximum is at index 3, which is 0 Hz.
    a.argmax(1, 5, 0);
    EXPECT_EQ(a.data.data[0][0], cplx(0.0, 0.0));  // index 3 of [-500..333] grid: 0 Hz
    Spectrum b(ramp(Shape{6}), {1e8}, {1000.0});
    // Regions [0,6) and [2,6) on a time axis with steps of 0.001. The minimum real part is 0 at
    // index 0 (time 0) and then 2 at index 5 (time 0.005).
    b.argmin(list(0, 2), list(6, 6), 0);
    EXPECT_EQ(b.data.data[0].toVector(), (std::vector<cplx>{0.0, 0.005}));
}

TEST(Regions, HistoryAndUndo) {
    struct Case {
        std::function<void(Spectrum&)> op;
        std::string line;
    };
    const std::vector<Case> cases = {
        {[](Spectrum& s) { s.integrate(0, 4, 1); }, "Integrate between 0 and 4 of dimension 2"},
        {[](Spectrum& s) { s.sum(4, 0, 1); }, "Sum between 4 and 0 of dimension 2"},
        {[](Spectrum& s) { s.max(0, 3, 0); }, "Maximum between 0 and 3 of dimension 1"},
        {[](Spectrum& s) { s.min(0, 3, 0); }, "Minimum between 0 and 3 of dimension 1"},
        {[](Spectrum& s) { s.argmax(1, 3, -1); }, "Maximum position between 1 and 3 of dimension 2"},
        {[](Spectrum& s) { s.argmin(1, 3, -1); }, "Minimum position between 1 and 3 of dimension 2"},
        {[](Spectrum& s) { s.average(list(0, 2), list(2, 4), 0); }, "Average between [0, 2] and [2, 4] of dimension 1"},
        {[](Spectrum& s) { s.extract(6, 2, 1); }, "Extracted part between 2 and 6 of dimension 2"},
    };
    for (const auto& c : cases) {
        Spectrum s(ramp(Shape{4, 8}), {1e8, 2e8}, {1000.0, 2000.0});
        // Copies taken before and after the operation let undo and redo be checked against exact
        // states, including freq, sw and the axes.
        const Spectrum before = s;
        c.op(s);
        EXPECT_EQ(s.history.back(), c.line);
        const Spectrum after = s;
        EXPECT_EQ(s.undo(), "Undo: " + c.line);
        EXPECT_TRUE(s.data == before.data) << c.line;
        EXPECT_EQ(s.freq, before.freq);
        EXPECT_EQ(s.xaxArray, before.xaxArray);
        s.redo();
        EXPECT_TRUE(s.data == after.data) << c.line;
        EXPECT_EQ(s.sw, after.sw);
        EXPECT_EQ(s.xaxArray, after.xaxArray);
    }
}

TEST(Regions, ExtractKeepsFrequencyCoordinates) {
    Spectrum f(ramp(Shape{16}), {1e8}, {1600.0}, {.spec = std::vector<int>{1}});
    const std::vector<double> old = f.xaxArray[0];
    // Taking indices 2..5 of 16 scales the width by 4/16, giving 400. The kept points keep their
    // old frequency coordinates, so the spectrum is cut, not shifted.
    f.extract(2, 6, 0);
    ASSERT_EQ(f.shape(), (Shape{4}));
    EXPECT_DOUBLE_EQ(f.sw[0], 400.0);
    for (std::size_t k = 0; k < 4; ++k) EXPECT_NEAR(f.xaxArray[0][k], old[k + 2], 1e-9);
    EXPECT_EQ(f.data.data[0][0], ramp(Shape{16})[2]);
    // with a reference set, the same
    Spectrum r(ramp(Shape{15}), {1e8}, {1500.0}, {.spec = std::vector<int>{1}, .ref = std::vector<std::optional<double>>{1e8 + 30}});
    const std::vector<double> oldR = r.xaxArray[0];
    // Reversed bounds 9,2 take indices 2..8, which is seven points. With a reference frequency
    // set, the kept coordinates are still the old ones.
    r.extract(9, 2, 0);
    for (std::size_t k = 0; k < 7; ++k) EXPECT_NEAR(r.xaxArray[0][k], oldR[k + 2], 1e-9);
    // the time domain keeps its width and starts at 0
    Spectrum t(ramp(Shape{16}), {1e8}, {1600.0});
    // In the time domain the width stays 1600 and the axis is rebuilt to start at 0.
    t.extract(2, 6, 0);
    EXPECT_EQ(t.sw[0], 1600.0);
    EXPECT_EQ(t.xaxArray[0][0], 0.0);
}

// Axis 1 has 8 points, so 9 is past the end. sum with (0,1) and (3,1) fails on its second region,
// 1 to 1, yet nothing from the first region may be applied. history and undoList must stay empty
// after each failure.
TEST(Regions, BadRegionsRaiseAndChangeNothing) {
    struct Case {
        std::function<void(Spectrum&)> op;
        std::string message;
    };
    const std::vector<Case> cases = {
        {[](Spectrum& s) { s.integrate(0, 9, 1); }, "Indices not within range"},
        {[](Spectrum& s) { s.integrate(-1, 3, 1); }, "Indices not within range"},
        {[](Spectrum& s) { s.max(3, 3, 1); }, "Indices cannot be equal"},
        {[](Spectrum& s) { s.sum(list(0, 1), list(3), 1); }, "Length of the two arrays is not equal"},
        {[](Spectrum& s) { s.sum(list(0, 1), list(3, 1), 1); }, "Indices cannot be equal"},
        {[](Spectrum& s) { s.extract(4, 4, 1); }, "Indices cannot be equal"},
        {[](Spectrum& s) { s.extract(0, 9, 1); }, "Indices not within range"},
        {[](Spectrum& s) { s.average(Value(0.5), Value(2), 1); }, "Indices must be whole numbers"},
    };
    for (const auto& c : cases) {
        Spectrum s(ramp(Shape{4, 8}), {1e8, 2e8}, {1000.0, 2000.0});
        const Spectrum before = s;
        EXPECT_EQ(spectrumError([&] { c.op(s); }), c.message);
        EXPECT_TRUE(s.data == before.data);
        EXPECT_EQ(s.shape(), before.shape());
        EXPECT_TRUE(s.history.empty());
        EXPECT_TRUE(s.undoList.empty());
    }
}
