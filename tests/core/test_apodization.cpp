/*
 * Checks the spectrum editing operations of Spectrum (apodization, resizing, linear-prediction
 * extension, regridding, reordering and shearing) against values worked out separately. Small
 * helpers build the inputs: a two-exponential signal that linear prediction can continue exactly,
 * a 2-D grid with axis widths 2000 and 10000, and centredSpectrum. centredSpectrum turns a time
 * signal into the centred spectrum Spectrum stores, so a frequency-domain result can be predicted
 * by weighting the time signal by hand. The free function apodize supplies the reference windows
 * the member apodize must apply. Later tests check exact history lines, that undo and redo restore
 * every field, and that each invalid argument throws before the record or the undo stack changes.
 */
#include "core/exceptions.h"
#include "core/fft.h"
#include "core/literal.h"
#include "core/spectrum.h"
#include "core/windows.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>

using namespace tarvik;
using std::numbers::pi;

namespace {

// Two damped complex exponentials: the signal linear prediction must continue exactly.
cplx twoExponentials(double x) {
    // Each exponent is a decay per point plus an angular frequency per point. s1 decays by 0.013
    // and turns 0.071 cycles per point, and s2 decays by 0.021 and turns 0.193 cycles the other
    // way. The signal therefore has exactly two poles, and a two-frequency prediction can fit it.
    const cplx s1(-0.013, 2 * pi * 0.071), s2(-0.021, -2 * pi * 0.193);
    return 1.3 * std::exp(s1 * x) + std::polar(0.6, 0.7) * std::exp(s2 * x);
}

// Builds a 1-D array of n points from f(k), the shape the resize, reorder and LPSVD tests run on.
NDArray lineOf(std::size_t n, const std::function<cplx(std::size_t)>& f) {
    NDArray a(Shape{n});
    for (std::size_t k = 0; k < n; ++k) a.mutableData()[k] = f(k);
    return a;
}

// A 2-D record with distinct values everywhere.
Spectrum grid2d(std::size_t rows, std::size_t cols, std::vector<int> spec = {0, 0}) {
    // The flat index i runs row by row, so element (r, c) sits at r·cols + c, which the tests
    // below use to find each trace.
    NDArray a(Shape{rows, cols});
    for (std::size_t i = 0; i < a.size(); ++i)
        a.mutableData()[i] = cplx(std::cos(0.37 * static_cast<double>(i)) + 1.0, std::sin(0.11 * static_cast<double>(i)));
    // Axis 0 has sw 2000 and axis 1 has sw 10000; the expected time steps in the apodize tests
    // come from these two widths, and spec defaults to time on both axes.
    return Spectrum(a, {100e6, 400e6}, {2000.0, 10000.0}, {.spec = std::move(spec)});
}

// The centred spectrum of a time signal, as the forward transform stores it (no first-point scaling).
std::vector<cplx> centredSpectrum(std::vector<cplx> x) {
    // Forward transform without scaling, so the result can be compared with what Spectrum stores
    // after its own transform.
    fft::transformLine(x, false);
    // Rotating left by n − n/2 is a rotation right by n/2, which moves the zero frequency to index
    // n/2; for n = 5, point 0 lands at index 2.
    std::rotate(x.begin(), x.begin() + static_cast<long>(x.size() - x.size() / 2), x.end());
    return x;
}

// Only SpectrumException is caught, so any other exception escapes and fails the test. A call that
// throws nothing yields the sentinel text, which never equals an expected message.
std::string spectrumError(const std::function<void()>& f) {
    try {
        f();
    } catch (const SpectrumException& e) {
        return e.what();
    }
    return "<no SpectrumException>";
}

double maxDiff(const HComplexData& a, const HComplexData& b) {
    // A differing mask list or shape returns infinity, so the EXPECT_LE in expectSameRecord fails
    // instead of comparing mismatched components.
    if (a.hyper != b.hyper || a.shape() != b.shape()) return INFINITY;
    double d = 0.0;
    // Takes the largest absolute difference over every component and every point.
    for (std::size_t c = 0; c < a.data.size(); ++c)
        for (std::size_t i = 0; i < a.data[c].size(); ++i) d = std::max(d, std::abs(a.data[c][i] - b.data[c][i]));
    return d;
}

// Every field an operation may change, compared with a tolerance on the data.
void expectSameRecord(const Spectrum& a, const Spectrum& b, double tol = 0.0) {
    // A zero tolerance demands exact equality, as when undo restores a snapshot.
    if (tol == 0.0)
        EXPECT_TRUE(a.data == b.data);
    else
        EXPECT_LE(maxDiff(a.data, b.data), tol);
    EXPECT_EQ(a.freq, b.freq);
    EXPECT_EQ(a.sw, b.sw);
    EXPECT_EQ(a.spec, b.spec);
    EXPECT_EQ(a.wholeEcho, b.wholeEcho);
    EXPECT_EQ(a.ref, b.ref);
    // ASSERT here returns from this helper only, so a size mismatch skips the element loop that
    // would read past the shorter axis.
    ASSERT_EQ(a.xaxArray.size(), b.xaxArray.size());
    for (std::size_t k = 0; k < a.xaxArray.size(); ++k) {
        ASSERT_EQ(a.xaxArray[k].size(), b.xaxArray[k].size());
        // Axis coordinates get a tolerance because operations may recompute them.
        for (std::size_t j = 0; j < a.xaxArray[k].size(); ++j) EXPECT_NEAR(a.xaxArray[k][j], b.xaxArray[k][j], 1e-9);
    }
    EXPECT_EQ(a.history, b.history);
}

}  // namespace

// ---------------------------------------------------------------- window maths

TEST(WindowFunction, LorentzianAndGaussianWeights) {
    // The Lorentzian weight is checked against exp(−π·lor·t) at t = j/sw; at j = 1 that is
    // exp(−π·7.5/1000) ≈ 0.9767.
    const double sw = 1000.0, lor = 7.5;
    const auto w = apodize(64, sw, 0.0, {.lor = lor}, false);
    for (std::size_t j = 0; j < w.size(); ++j) EXPECT_NEAR(w[j], std::exp(-pi * lor * static_cast<double>(j) / sw), 1e-15);
    // with a shift the largest weight sits at t = shift
    const auto ws = apodize(64, sw, 0.02, {.lor = lor}, false);
    // At sw 1000, a shift of 0.02 s is point 20, so the maximum must sit at index 20.
    EXPECT_EQ(std::max_element(ws.begin(), ws.end()) - ws.begin(), 20);
    EXPECT_DOUBLE_EQ(ws[20], 1.0);

    // half height at |t2| = 2 ln 2 / (π gauss): 0.01 s = 10 points either side of the top at 0.02 s
    const double gauss = 2.0 * std::numbers::ln2 / (pi * 0.01);
    const auto g = apodize(64, sw, 0.02, {.gauss = gauss}, false);
    EXPECT_DOUBLE_EQ(g[20], 1.0);
    EXPECT_NEAR(g[10], 0.5, 1e-12);
    EXPECT_NEAR(g[30], 0.5, 1e-12);
}

TEST(WindowFunction, Cos2HammingWholeEchoAndSinglePoint) {
    // With frequency 1 and phase 0 the three points fall 1, 0.5, 0, as cos² does over a quarter
    // turn across k/(n − 1) = 0, 0.5, 1.
    const auto c = apodize(3, 100.0, 0.0, {.cos2Frequency = 1.0, .cos2Phase = 0.0}, false);
    EXPECT_NEAR(c[0], 1.0, 1e-15);
    EXPECT_NEAR(c[1], 0.5, 1e-15);
    EXPECT_NEAR(c[2], 0.0, 1e-15);
    // a phase of 90 degrees turns the ramp around
    const auto c90 = apodize(3, 100.0, 0.0, {.cos2Frequency = 1.0, .cos2Phase = 90.0}, false);
    EXPECT_NEAR(c90[0], 0.0, 1e-15);
    EXPECT_NEAR(c90[2], 1.0, 1e-15);
    // only one cos² entry: no factor
    EXPECT_EQ(apodize(3, 100.0, 0.0, {.cos2Frequency = 1.0}, false), std::vector<double>(3, 1.0));

    // The expected values equal α + (1 − α)·cos(πk/(n − 1)) at k = 0, 1, 2, that is 1, α and 2α −
    // 1.
    const auto h = apodize(3, 100.0, 0.0, {.hamming = 1.0}, false);
    EXPECT_NEAR(h[0], 1.0, 1e-15);
    EXPECT_NEAR(h[1], HAMMING_ALPHA, 1e-15);
    EXPECT_NEAR(h[2], 2 * HAMMING_ALPHA - 1.0, 1e-15);

    // one point: the ramps start at 0 instead of dividing by n − 1 = 0
    const auto one = apodize(1, 100.0, 0.0, {.cos2Frequency = 1.0, .cos2Phase = 0.0, .hamming = 1.0}, false);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0], 1.0);

    // With the whole-echo flag the window is mirrored about the centre point. For n = 5, points 3
    // and 4 repeat points 1 and 0, and the centre keeps its plain-window value.
    const auto e = apodize(5, 100.0, 0.0, {.lor = 30.0}, true);
    EXPECT_EQ(e[3], e[1]);
    EXPECT_EQ(e[4], e[0]);
    EXPECT_NE(e[1], e[0]);
    EXPECT_EQ(e[2], apodize(5, 100.0, 0.0, {.lor = 30.0}, false)[2]);
}

// ---------------------------------------------------------------- apodize

TEST(Apodize, TimeDomainAlongEitherAxis) {
    Spectrum s = grid2d(4, 6);
    const Spectrum before = s;
    // The arguments run Lorentzian, Gaussian, cos² pair, Hamming, shift, shifting, shifting axis,
    // then apodized axis. Axis −1 is the last axis, with sw 10000, so each row is weighted by its
    // column j.
    s.apodize(10.0, std::nullopt, {}, std::nullopt, 0.0, 0.0, std::nullopt, -1);
    for (std::size_t r = 0; r < 4; ++r)
        for (std::size_t j = 0; j < 6; ++j) {
            const std::size_t i = r * 6 + j;
            EXPECT_NEAR(std::abs(s.data.data[0][i] - before.data.data[0][i] * std::exp(-pi * 10.0 * static_cast<double>(j) / 10000.0)), 0.0, 1e-14);
        }
    Spectrum t = grid2d(4, 6);
    // Axis 0 has sw 2000, so here row r gets one weight, exp(−π·10·r/2000), across all its
    // columns.
    t.apodize(10.0, std::nullopt, {}, std::nullopt, 0.0, 0.0, std::nullopt, 0);
    for (std::size_t r = 0; r < 4; ++r)
        for (std::size_t j = 0; j < 6; ++j) {
            const std::size_t i = r * 6 + j;
            EXPECT_NEAR(std::abs(t.data.data[0][i] - before.data.data[0][i] * std::exp(-pi * 10.0 * static_cast<double>(r) / 2000.0)), 0.0, 1e-14);
        }
}

TEST(Apodize, SpectrumWeightsItsTimeSignal) {
    const std::size_t n = 16;
    std::vector<cplx> fid(n);
    for (std::size_t k = 0; k < n; ++k) fid[k] = twoExponentials(static_cast<double>(k));
    // A one-axis spectrum (spec 1) whose data is the centred transform of fid. Apodizing it must
    // equal weighting fid in time and transforming again.
    Spectrum s(NDArray::vector(centredSpectrum(fid)), {100e6}, {1000.0}, {.spec = std::vector<int>{1}});
    // Gaussian 40 with a 0.002 s shift, which at sw 1000 puts the top at point 2.
    s.apodize(std::nullopt, 40.0, {}, std::nullopt, 0.002);
    const auto w = apodize(n, 1000.0, 0.002, {.gauss = 40.0}, false);
    std::vector<cplx> weighted(n);
    for (std::size_t k = 0; k < n; ++k) weighted[k] = fid[k] * w[k];
    const std::vector<cplx> expect = centredSpectrum(weighted);
    for (std::size_t k = 0; k < n; ++k) EXPECT_NEAR(std::abs(s.data.data[0][k] - expect[k]), 0.0, 1e-12);
    // The axis is still a spectrum after the round trip through the time domain.
    EXPECT_EQ(s.spec[0], 1);
}

TEST(Apodize, SelectionWeightsOnlyTheSelectedTrace) {
    Spectrum s = grid2d(3, 8);
    const Spectrum before = s;
    // Selection {1, all} picks row 1, the second trace; rows 0 and 2 must keep their values.
    s.apodize(50.0, std::nullopt, {}, std::nullopt, 0.0, 0.0, std::nullopt, -1, Selection{1LL, Slice{}});
    const auto w = apodize(8, 10000.0, 0.0, {.lor = 50.0}, false);
    for (std::size_t r = 0; r < 3; ++r)
        for (std::size_t j = 0; j < 8; ++j) {
            const cplx old = before.data.data[0][r * 8 + j];
            EXPECT_NEAR(std::abs(s.data.data[0][r * 8 + j] - (r == 1 ? old * w[j] : old)), 0.0, 1e-14);
        }
    // The history suffix counts the dimension from 1 and prints the selection in Python slice
    // notation.
    EXPECT_EQ(s.history.back(), "Apodization: Lorentzian = 50.0,  for dimension 2 with slice [1 slice(None, None, None)]");
    // a selection of whole ranges is the whole data and adds no suffix
    s.apodize(1.0, std::nullopt, {}, std::nullopt, 0.0, 0.0, std::nullopt, -1, Selection{Slice{}, Slice{}});
    EXPECT_EQ(s.history.back(), "Apodization: Lorentzian = 1.0,  for dimension 2");
}

TEST(Apodize, ShiftingMovesTheEchoTopPerTrace) {
    // axis 0 in the time domain (sw 2000): trace m has its top at shift + shifting * m / 2000
    const double shift = 0.0002, shifting = 2.0;
    Spectrum s = grid2d(3, 16);
    const Spectrum before = s;
    // The trailing arguments select shifting axis 0, apodized axis −1, no selection and preview
    // true. The preview returns one window and one time axis for each trace of axis 0.
    const auto preview = s.apodize(80.0, std::nullopt, {}, std::nullopt, shift, shifting, 0LL, -1, {}, true);
    ASSERT_EQ(preview.windows.size(), 3u);
    ASSERT_EQ(preview.t.size(), 3u);
    EXPECT_EQ(preview.t[0], windowTimes(16, 10000.0));
    for (std::size_t m = 0; m < 3; ++m) {
        // Trace m's top moves by shifting·m/2000. For m = 1 the top is at 0.0002 + 0.001 = 0.0012
        // s, which is point 12 at sw 10000.
        const auto w = apodize(16, 10000.0, shift + shifting * static_cast<double>(m) / 2000.0, {.lor = 80.0}, false);
        EXPECT_EQ(preview.windows[m], w);
        for (std::size_t j = 0; j < 16; ++j)
            EXPECT_NEAR(std::abs(s.data.data[0][m * 16 + j] - before.data.data[0][m * 16 + j] * w[j]), 0.0, 1e-14);
    }
    EXPECT_EQ(s.history.back(), "Apodization: Lorentzian = 80.0, shift = 0.0002, shifting = 2.0,  for dimension 2");
    // a preview leaves both stacks alone
    EXPECT_TRUE(s.undoList.empty());

    // a frequency-domain shifting axis uses m / sw, not its coordinates; a
    // selection of trace 2 uses that trace's window only, on the shifting axis after the apodized one
    Spectrum f = grid2d(8, 3, {0, 1});
    const Spectrum fb = f;
    // Axis 0 (8 points, sw 2000) is apodized, axis 1 is the spectrum axis that supplies the shift,
    // and only column 2 is selected. That column's shift is 2·2/10000 = 0.0004 s, or 0.8 points at
    // sw 2000.
    f.apodize(80.0, std::nullopt, {}, std::nullopt, 0.0, shifting, 1LL, 0, Selection{Slice{}, 2LL});
    const auto w2 = apodize(8, 2000.0, shifting * 2.0 / 10000.0, {.lor = 80.0}, false);
    for (std::size_t j = 0; j < 8; ++j)
        for (std::size_t m = 0; m < 3; ++m) {
            // The data are row-major with 3 columns, so point j of trace m is at j·3 + m.
            const cplx old = fb.data.data[0][j * 3 + m];
            EXPECT_NEAR(std::abs(f.data.data[0][j * 3 + m] - (m == 2 ? old * w2[j] : old)), 0.0, 1e-14);
        }
    EXPECT_EQ(f.history.back(),
              "Apodization: Lorentzian = 80.0, shifting = 2.0, shiftingAxis = 1,  for dimension 1 with slice [slice(None, None, None) 2]");
}

// ---------------------------------------------------------------- history lines

TEST(ApodizationHistory, ExactLines) {
    // Each case applies one operation to a fresh 5 × 20 grid and gives the exact last history line
    // it must leave.
    struct Case {
        std::function<void(Spectrum&)> op;
        std::string line;
    };
    const std::vector<Case> cases = {
        {[](Spectrum& s) { s.apodize(10.5, std::nullopt, {}, std::nullopt, 0.0, 0.0, std::nullopt, 0); },
         "Apodization: Lorentzian = 10.5,  for dimension 1"},
        {[](Spectrum& s) { s.apodize(std::nullopt, std::nullopt, {}, std::nullopt, 0.0, 0.0, std::nullopt, 0); },
         "Apodization: zero apodization for dimension 1"},
        {[](Spectrum& s) { s.apodize(std::nullopt, std::nullopt, {}, std::nullopt, 1e-05, 0.0, std::nullopt, -1); },
         "Apodization: shift = 1e-05, zero apodization for dimension 2"},
        {[](Spectrum& s) { s.apodize(1.0, 2.5, {{3.0}, {90.0}}, 1.0, 0.0, 0.0, std::nullopt, -1); },
         "Apodization: Lorentzian = 1.0, Gaussian = 2.5, Cos2 frequency = 3.0, Cos2 phase = 90.0, Hamming = 1.0,  for dimension 2"},
        {[](Spectrum& s) { s.resize(16, 5, -2); }, "Resized dimension 1 to 16 points at position 5"},
        {[](Spectrum& s) { s.lpsvd(16, 2, 4, 1, -1); }, "LPSVD "},
        {[](Spectrum& s) {
             // Regrid needs a spectrum axis, so the last axis is first switched to spec 1; only
             // the last line, the regrid one, is compared.
             s.setSpec(1, -1);
             s.regrid({-200.0, 200.0}, 5, -1);
         },
         "Regrid dimension 2 between -200.0 and 200.0 with 5 points"},
        {[](Spectrum& s) { s.reorder({0, 2, 4, 5, 7, 9, 10, 12, 13, 15, 17, 18, 20, 22, 23, 24, 26, 27, 29, 30}, 32, 1); },
         "Reorder dimension 2 to obtain a new length of 32 with positions [ 0  2  4  5  7  9 10 12 13 15 17 18 20 22 23 24 26 27 29 30]"},
        {[](Spectrum& s) { s.reorder({0, 1, 2, 3, 5}, std::nullopt, 0); },
         "Reorder dimension 1 to obtain a new length of None with positions [0 1 2 3 5]"},
        {[](Spectrum& s) { s.shear(0.5, 0, 1); }, "Shearing transform with shearing value 0.5 over dimensions 1 and 2"},
    };
    for (const Case& c : cases) {
        Spectrum s = grid2d(5, 20);
        c.op(s);
        EXPECT_EQ(s.history.back(), c.line);
    }
}

// ---------------------------------------------------------------- resize

TEST(Resize, TimeDomainZeroFillAndTruncation) {
    // Eight time points valued 1 … 8 at sw 800, so the axis step is 1/800 s.
    Spectrum s(lineOf(8, [](std::size_t k) { return cplx(static_cast<double>(k + 1), 0.0); }), {100e6}, {800.0});
    // Position 8 is the end of the line, so the 8 new points are zeros appended after the data.
    s.resize(16, 8, 0);
    ASSERT_EQ(s.shape(), Shape{16});
    for (std::size_t k = 0; k < 16; ++k) EXPECT_EQ(s.data.data[0][k], cplx(k < 8 ? static_cast<double>(k + 1) : 0.0, 0.0));
    ASSERT_EQ(s.xaxArray[0].size(), 16u);
    // The time axis is rebuilt for 16 points, so point 15 lies at 15/800 s.
    EXPECT_DOUBLE_EQ(s.xaxArray[0][15], 15.0 / 800.0);
    // 16 → 10 at pos 3 removes the 6 points 0 … 5 around it (r1 = 3)
    s.resize(10, 3, 0);
    ASSERT_EQ(s.shape(), Shape{10});
    EXPECT_EQ(s.data.data[0][0], cplx(7.0, 0.0));
}

TEST(Resize, SpectrumIsZeroFilledInItsTimeDomain) {
    const std::size_t n = 8;
    std::vector<cplx> fid(n);
    for (std::size_t k = 0; k < n; ++k) fid[k] = twoExponentials(static_cast<double>(k));
    // The stored line is the centred spectrum of fid. Resizing it must match zero-filling fid to
    // 16 points in time and transforming again.
    Spectrum s(NDArray::vector(centredSpectrum(fid)), {100e6}, {800.0}, {.spec = std::vector<int>{1}});
    s.resize(16, 8, 0);
    fid.resize(16, cplx(0.0, 0.0));
    const std::vector<cplx> expect = centredSpectrum(fid);
    ASSERT_EQ(s.shape(), Shape{16});
    for (std::size_t k = 0; k < 16; ++k) EXPECT_NEAR(std::abs(s.data.data[0][k] - expect[k]), 0.0, 1e-12);
    EXPECT_EQ(s.spec[0], 1);
    // A 16-point spectrum at sw 800 runs from −sw/2 = −400 Hz in steps of 800/16 = 50 Hz.
    EXPECT_DOUBLE_EQ(s.xaxArray[0][0], -400.0);
    EXPECT_DOUBLE_EQ(s.xaxArray[0][1] - s.xaxArray[0][0], 50.0);
}

// ---------------------------------------------------------------- lpsvd

TEST(Lpsvd, PredictsDampedExponentialsBothWays) {
    struct Case {
        long long direction;
        long long firstX;  // position of the first predicted point, counted from the first point of the line
    };
    // Backward prediction fills the 10 points before the line (x = −10 … −1) at indices 0 … 9.
    // Forward prediction appends x = 100 … 109 at indices 100 … 109.
    for (const Case c : {Case{1, -10}, Case{0, 100}}) {
        Spectrum s(lineOf(100, [](std::size_t k) { return twoExponentials(static_cast<double>(k)); }), {100e6}, {1000.0});
        // The arguments are points to analyse, number of frequencies, points to predict, direction
        // and axis; the forward case analyses only 64 points.
        s.lpsvd(c.direction == 1 ? 100 : 64, 2, 10, c.direction, -1);
        ASSERT_EQ(s.shape(), Shape{110});
        ASSERT_EQ(s.xaxArray[0].size(), 110u);
        const std::size_t at = c.direction == 1 ? 0 : 100;
        for (std::size_t p = 0; p < 10; ++p) {
            const cplx expect = twoExponentials(static_cast<double>(c.firstX + static_cast<long long>(p)));
            // The relative error must be at most 1e-8, since with two exact poles the prediction
            // continues the signal to rounding.
            EXPECT_LE(std::abs(s.data.data[0][at + p] - expect) / std::abs(expect), 1e-8) << "direction " << c.direction << " point " << p;
        }
        // the measured points are kept unchanged
        const std::size_t keep = c.direction == 1 ? 10 : 0;
        // Backward prediction moves the measured line up by 10, so its first point is now at index
        // 10.
        EXPECT_EQ(s.data.data[0][keep], twoExponentials(0.0));
    }
}

TEST(Lpsvd, EveryTraceOfEveryComponentAndSilentTraces) {
    // 3 traces: the signal, a scaled copy, silence
    NDArray a(Shape{3, 40});
    for (std::size_t k = 0; k < 40; ++k) {
        a.mutableData()[k] = twoExponentials(static_cast<double>(k));
        a.mutableData()[40 + k] = 2.0 * twoExponentials(static_cast<double>(k));
    }
    Spectrum s(a, {100e6, 100e6}, {1000.0, 1000.0});
    // Prediction runs along axis 1 of each of the 3 rows of 40 points, adding 5 per row for a 3 ×
    // 45 result.
    s.lpsvd(40, 2, 5, 0, 1);
    ASSERT_EQ(s.shape(), (Shape{3, 45}));
    for (std::size_t p = 0; p < 5; ++p) {
        const cplx expect = twoExponentials(static_cast<double>(40 + p));
        EXPECT_LE(std::abs(s.data.data[0][40 + p] - expect) / std::abs(expect), 1e-8);
        // Row 1 starts at 45 after the resize. The bound is doubled because the scaled copy's
        // values are doubled, which keeps the same relative error.
        EXPECT_LE(std::abs(s.data.data[0][45 + 40 + p] - 2.0 * expect) / std::abs(expect), 2e-8);
        // Row 2 holds only zeros, and its predicted points must be exactly zero.
        EXPECT_EQ(s.data.data[0][90 + 40 + p], cplx(0.0, 0.0));
    }
}

// A hypercomplex axis 0 carrying a complex signal f in its own unit: the stored
// components are Re f (mask 0) and Im f (mask 1), one column.
Spectrum hyperColumn(const std::vector<cplx>& f, int spec0) {
    const std::size_t n = f.size();
    NDArray re(Shape{n, 1}), im(Shape{n, 1});
    for (std::size_t k = 0; k < n; ++k) {
        re.mutableData()[k] = f[k].real();
        im.mutableData()[k] = f[k].imag();
    }
    // Both axes have sw 1000; spec0 chooses whether axis 0 is time (0) or spectrum (1).
    return Spectrum(HComplexData({re, im}, {0, 1}), {100e6, 100e6}, {1000.0, 1000.0}, {.spec = std::vector<int>{spec0, 0}});
}

TEST(HypercomplexAxis, ApodizeAndPredictInTheUnitOfTheAxis) {
    // a spectrum along a hypercomplex axis is weighted through its time signal in the axis's own unit
    const std::size_t n = 16;
    std::vector<cplx> fid(n);
    for (std::size_t k = 0; k < n; ++k) fid[k] = twoExponentials(static_cast<double>(k));
    // The column holds the centred spectrum of fid, split across the two components, with axis 0 a
    // spectrum.
    Spectrum s = hyperColumn(centredSpectrum(fid), 1);
    s.apodize(25.0, std::nullopt, {}, std::nullopt, 0.0, 0.0, std::nullopt, 0);
    const auto w = apodize(n, 1000.0, 0.0, {.lor = 25.0}, false);
    std::vector<cplx> weighted(n);
    for (std::size_t k = 0; k < n; ++k) weighted[k] = fid[k] * w[k];
    const std::vector<cplx> expect = centredSpectrum(weighted);
    for (std::size_t k = 0; k < n; ++k) {
        // The axis's complex value is read as (component 0 real, component 1 real), and component
        // 0's imaginary part must stay zero.
        EXPECT_NEAR(s.data.data[0][k].real(), expect[k].real(), 1e-12);
        EXPECT_NEAR(s.data.data[1][k].real(), expect[k].imag(), 1e-12);
        EXPECT_NEAR(s.data.data[0][k].imag(), 0.0, 1e-12);
    }

    // two components suffice for the complex signal of the axis (its real part alone would need four)
    std::vector<cplx> line(60);
    for (std::size_t k = 0; k < 60; ++k) line[k] = twoExponentials(static_cast<double>(k));
    Spectrum p = hyperColumn(line, 0);
    // Forward prediction of 6 points from 60 along axis 0, with 2 frequencies.
    p.lpsvd(60, 2, 6, 0, 0);
    ASSERT_EQ(p.shape(), (Shape{66, 1}));
    for (std::size_t k = 60; k < 66; ++k) {
        const cplx e = twoExponentials(static_cast<double>(k));
        // Rebuilds the axis's complex value from the real parts of the two components before
        // comparing.
        EXPECT_LE(std::abs(cplx(p.data.data[0][k].real(), p.data.data[1][k].real()) - e) / std::abs(e), 1e-8);
    }
}

// ---------------------------------------------------------------- regrid

TEST(Regrid, NewGridWidthAndReference) {
    // values equal to the coordinate: interpolation reproduces the grid inside the old range
    Spectrum s(NDArray(Shape{8}), {100e6}, {400.0}, {.spec = std::vector<int>{1}});
    for (std::size_t k = 0; k < 8; ++k) s.data.data[0].mutableData()[k] = s.xaxArray[0][k];  // −200 … 150
    // Five points from −200 to 200 give a step of 100 Hz and a stored width of 5·100 = 500 Hz. The
    // missing reference becomes the spectrometer frequency.
    s.regrid({-200.0, 200.0}, 5, 0);
    EXPECT_EQ(s.xaxArray[0], (std::vector<double>{-200, -100, 0, 100, 200}));
    EXPECT_DOUBLE_EQ(s.sw[0], 500.0);
    EXPECT_EQ(s.ref[0], std::optional<double>(100e6));
    EXPECT_DOUBLE_EQ(s.freq[0], 100e6);
    const std::vector<cplx> expect{-200.0, -100.0, 0.0, 100.0, 0.0};  // 200 Hz lies outside the old range
    for (std::size_t k = 0; k < 5; ++k) EXPECT_NEAR(std::abs(s.data.data[0][k] - expect[k]), 0.0, 1e-12);

    // an even count and an existing reference: the coordinates still run from the first to the last limit
    Spectrum r(NDArray(Shape{8}), {100e6}, {400.0}, {.spec = std::vector<int>{1}, .ref = std::vector<std::optional<double>>{100e6 - 30.0}});
    // Four points from −50 to 100 give a step of 50 Hz and sw = 4·50 = 200 Hz, and the given
    // reference is kept.
    r.regrid({-50.0, 100.0}, 4, 0);
    ASSERT_EQ(r.xaxArray[0].size(), 4u);
    const std::vector<double> g{-50.0, 0.0, 50.0, 100.0};
    for (std::size_t k = 0; k < 4; ++k) EXPECT_NEAR(r.xaxArray[0][k], g[k], 1e-9);
    EXPECT_DOUBLE_EQ(r.sw[0], 200.0);
    EXPECT_EQ(r.ref[0], std::optional<double>(100e6 - 30.0));
}

// ---------------------------------------------------------------- reorder and shear

TEST(Reorder, PlacesPointsAndRecomputesCoordinates) {
    Spectrum s(lineOf(3, [](std::size_t k) { return cplx(static_cast<double>(k + 1), 1.0); }), {100e6}, {100.0});
    // With no length given, the new length is the largest position plus one, here 5, and the
    // unlisted positions 1 and 3 are zero.
    s.reorder({0, 2, 4}, std::nullopt, -1);
    ASSERT_EQ(s.shape(), Shape{5});
    const std::vector<cplx> expect{{1, 1}, {0, 0}, {2, 1}, {0, 0}, {3, 1}};
    for (std::size_t k = 0; k < 5; ++k) EXPECT_EQ(s.data.data[0][k], expect[k]);
    EXPECT_EQ(s.xaxArray[0].size(), 5u);
    // Along 8 points, old point 4 (value 3 + i) goes to position 0, and the line is padded to
    // length 8.
    s.reorder({4, 3, 2, 1, 0}, 8, 0);
    EXPECT_EQ(s.shape(), Shape{8});
    EXPECT_EQ(s.data.data[0][0], cplx(3, 1));
}

TEST(Shear, PhaseGrowsWithTimeAndFrequency) {
    // axis 0 time domain (sw 2000), axis 1 frequency grid of 4 points at sw 10000
    NDArray ones(Shape{3, 4}, cplx(1.0, 0.0));
    // Axis 1 coordinates are (k − 2)·2500 + 700 Hz, but the plain shear uses (k − 2)·2500, without
    // the reference offset.
    Spectrum s(ones, {100e6, 400e6}, {2000.0, 10000.0}, {.spec = std::vector<int>{0, 1}, .ref = std::vector<std::optional<double>>{std::nullopt, 400e6 - 700.0}});
    s.shear(0.25, 0, 1);
    for (std::size_t j = 0; j < 3; ++j)
        for (std::size_t k = 0; k < 4; ++k) {
            const double nu = (static_cast<double>(k) - 2.0) * 10000.0 / 4.0;
            // The phase is j·0.25·2π·ν/2000; for j = 2, k = 3 (ν = 2500) that is 1.25π rad.
            const cplx expect = std::polar(1.0, static_cast<double>(j) * 0.25 * 2 * pi / 2000.0 * nu);
            EXPECT_NEAR(std::abs(s.data.data[0][j * 4 + k] - expect), 0.0, 1e-12);
        }
    // toRef takes the coordinates, which include the reference offset
    Spectrum r(ones, {100e6, 400e6}, {2000.0, 10000.0}, {.spec = std::vector<int>{0, 1}, .ref = std::vector<std::optional<double>>{std::nullopt, 400e6 - 700.0}});
    r.shear(0.25, 0, 1, true);
    const double nu = r.xaxArray[1][3];
    EXPECT_DOUBLE_EQ(nu, 2500.0 + 700.0);
    // Point (2, 3) then turns by 2·0.25·2π·3200/2000 = 1.6π rad.
    EXPECT_NEAR(std::abs(r.data.data[0][2 * 4 + 3] - std::polar(1.0, 2.0 * 0.25 * 2 * pi / 2000.0 * nu)), 0.0, 1e-12);
}

TEST(Shear, RefusesEqualAxesAndOneDimension) {
    Spectrum s = grid2d(4, 4);
    // In two dimensions axis −1 is axis 1, so 1 and −1 name the same axis.
    EXPECT_EQ(spectrumError([&] { s.shear(1.0, 1, -1); }), "Both shearing axes cannot be equal");
    Spectrum one(NDArray(Shape{4}), {1e6}, {100.0});
    // A 1-D record has one axis, so −1 and 0 coincide and give the same error.
    EXPECT_EQ(spectrumError([&] { one.shear(1.0, -1, 0); }), "Both shearing axes cannot be equal");
    // Refused calls must not write history.
    EXPECT_TRUE(s.history.empty());
    EXPECT_TRUE(one.history.empty());
}

// ---------------------------------------------------------------- undo and redo

TEST(ApodizationUndo, RoundTripPerOperation) {
    struct Case {
        const char* name;
        std::vector<int> spec;
        std::function<void(Spectrum&)> op;
        double tol;  // 0: snapshot restores exactly
    };
    const std::vector<Case> cases = {
        {"apodize", {0, 0}, [](Spectrum& s) { s.apodize(5.0, 3.0, {}, std::nullopt, 0.0, 1.0, 0LL, -1); }, 0.0},
        {"apodize spectrum", {0, 1}, [](Spectrum& s) { s.apodize(5.0, std::nullopt, {{1.0}, {10.0}}, 0.5); }, 0.0},
        {"resize", {0, 1}, [](Spectrum& s) { s.resize(12, 12, -1); }, 0.0},
        {"lpsvd", {0, 0}, [](Spectrum& s) { s.lpsvd(12, 1, 3, 0, -1); }, 0.0},
        {"regrid", {1, 1}, [](Spectrum& s) { s.regrid({-300.0, 250.0}, 9, 0); }, 0.0},
        {"reorder", {0, 0}, [](Spectrum& s) { s.reorder({1, 3, 5, 7, 9, 11, 13, 15, 17, 19, 21, 23}, 30, -1); }, 0.0},
        {"shear", {1, 0}, [](Spectrum& s) { s.shear(0.7, 0, -1); }, 1e-12},
        {"shear time", {0, 1}, [](Spectrum& s) { s.shear(0.7, 0, -1, true); }, 1e-12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh 6 × 12 grid with its own domains, plus one history line, so undo
        // must bring back a non-empty history.
        Spectrum s = grid2d(6, 12, c.spec);
        s.addHistory("loaded");
        const Spectrum before = s;
        c.op(s);
        const Spectrum applied = s;
        // The history holds one loaded line plus the operation's line.
        EXPECT_EQ(s.history.size(), 2u);
        // undo returns the undone history line with an Undo prefix.
        EXPECT_EQ(s.undo(), "Undo: " + applied.history.back());
        // The shear cases allow 1e-12, so their undo need not restore the data bit for bit.
        expectSameRecord(s, before, c.tol);
        EXPECT_EQ(s.redoList.size(), 1u);
        // Redo must reproduce the applied record and empty the redo list. The second undo then
        // shows the redone step went back onto the undo stack.
        s.redo();
        expectSameRecord(s, applied, c.tol);
        EXPECT_TRUE(s.redoList.empty());
        s.undo();
        expectSameRecord(s, before, c.tol);
    }
}

// ---------------------------------------------------------------- degenerate arguments

TEST(ApodizationErrors, RaiseBeforeAnythingChanges) {
    struct Case {
        std::vector<int> spec;
        std::function<void(Spectrum&)> op;
        std::string message;  // empty: an HComplexException
    };
    const std::vector<Case> cases = {
        {{0, 0}, [](Spectrum& s) { s.resize(0, 0, -1); }, "Resize: the new size must be at least 1"},
        {{0, 0}, [](Spectrum& s) { s.resize(20, 13, -1); }, "Resize: the position must lie between 0 and 12"},
        {{0, 0}, [](Spectrum& s) { s.resize(20, -1, -1); }, "Resize: the position must lie between 0 and 12"},
        {{0, 0}, [](Spectrum& s) { s.resize(1LL << 40, 0, -1); }, "Resize: the new size is too large"},
        {{0, 0}, [](Spectrum& s) { s.lpsvd(3, 1, 4, 0, -1); }, "LPSVD: the number of points to analyse must lie between 4 and 12"},
        {{0, 0}, [](Spectrum& s) { s.lpsvd(13, 1, 4, 0, -1); }, "LPSVD: the number of points to analyse must lie between 4 and 12"},
        // 8 points: L = 6, bias range S[nFreq] … S[min(1, 6)) holds only nFreq = 0
        {{0, 0}, [](Spectrum& s) { s.lpsvd(8, 1, 4, 0, -1); }, "LPSVD: the number of frequencies must lie between 0 and 0 for 8 analysed points"},
        {{0, 0}, [](Spectrum& s) { s.lpsvd(4, 0, 4, 0, -1); }, "LPSVD: 4 analysed points leave no singular values for the noise level"},
        {{0, 0}, [](Spectrum& s) { s.lpsvd(12, -1, 4, 0, -1); }, "LPSVD: the number of frequencies must lie between 0 and 1 for 12 analysed points"},
        {{0, 0}, [](Spectrum& s) { s.lpsvd(12, 1, -1, 0, -1); }, "LPSVD: the number of points to predict cannot be negative"},
        {{0, 0}, [](Spectrum& s) { s.lpsvd(12, 1, 4, 2, -1); }, "LPSVD: the direction must be 0 (forward) or 1 (backward)"},
        {{1, 1}, [](Spectrum& s) { s.regrid({-100.0, 100.0}, 1, -1); }, "Regrid: at least 2 points are needed"},
        {{1, 1}, [](Spectrum& s) { s.regrid({100.0, 100.0}, 5, -1); }, "Regrid: the limits must be finite and the second above the first"},
        {{1, 1}, [](Spectrum& s) { s.regrid({0.0, NAN}, 5, -1); }, "Regrid: the limits must be finite and the second above the first"},
        {{0, 0}, [](Spectrum& s) { s.regrid({-100.0, 100.0}, 5, -1); }, "Regrid: dimension 2 is not a spectrum"},
        {{0, 0}, [](Spectrum& s) { s.reorder({0, 1}, std::nullopt, -1); }, "Reorder: the number of positions does not match the length of dimension 2"},
        {{0, 0}, [](Spectrum& s) { s.reorder({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, 11, -1); }, ""},
        {{0, 0}, [](Spectrum& s) { s.reorder({-1, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, std::nullopt, -1); }, ""},
        {{0, 0}, [](Spectrum& s) { s.shear(NAN, 0, 1); }, "Shearing: the shearing value is not valid"},
        {{0, 0}, [](Spectrum& s) { s.apodize(NAN, std::nullopt); }, "Apodization: Lorentzian value is not valid"},
        {{0, 0}, [](Spectrum& s) { s.apodize(std::nullopt, std::nullopt, {{1.0}, std::nullopt}); },
         "Apodization: cos2 needs both a frequency and a phase"},
        {{0, 0}, [](Spectrum& s) { s.apodize(1.0, std::nullopt, {}, std::nullopt, 0.0, 1.0, -1LL, -1); },
         "Apodization: the shifting dimension cannot be the apodized dimension"},
        {{0, 0}, [](Spectrum& s) { s.apodize(1.0, std::nullopt, {}, std::nullopt, 0.0, 0.0, std::nullopt, -1, Selection{6LL, Slice{}}); },
         "Apodization: the selection does not match the data"},
        {{0, 0}, [](Spectrum& s) { s.apodize(1.0, std::nullopt, {}, std::nullopt, 0.0, 0.0, std::nullopt, -1, Selection{0LL, 3LL}); },
         "Apodization: the selection must hold the whole dimension 2"},
        // a huge Lorentzian drives every weight to 0, which is finite: not an error, shown for contrast below
    };
    for (const Case& c : cases) {
        // Every case starts from the same state: a 6 × 12 grid, one history line and one applied
        // apodization on the undo stack.
        Spectrum s = grid2d(6, 12, c.spec);
        s.addHistory("loaded");
        s.apodize(1.0, std::nullopt);  // one undo step already on the stack
        const Spectrum before = s;
        // An empty expected message marks the reorder cases, where a length too short for the
        // positions or a negative position throws HComplexException rather than SpectrumException.
        if (c.message.empty()) {
            EXPECT_THROW(c.op(s), HComplexException);
        } else {
            EXPECT_EQ(spectrumError([&] { c.op(s); }), c.message);
        }
        // A failing call must leave every field as it was and must not push or pop undo steps.
        expectSameRecord(s, before);
        EXPECT_EQ(s.undoList.size(), 1u);
    }
    Spectrum s = grid2d(6, 12);
    // A Lorentzian of 1e300 is finite and accepted, so no error is raised; only the finiteness of
    // the result is checked.
    s.apodize(1e300, std::nullopt);
    EXPECT_TRUE(s.data.data[0].allFinite());
}
