// Previews of the current view (the slice changes, the master never), the
// computations the tool windows ask of it, and the baseline fit with its
// region marks and recorded forwarders.
#include "core/exceptions.h"
#include "core/baseline.h"
#include "core/macro.h"
#include "view/currentStacked.h"
#include "viewTestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

namespace tarvik {
namespace {

using test::oneD;
using test::ramp;
using test::RecordingHost;

// Builds n decaying, rotating samples of magnitude 3·e^(−0.02k) and phase 0.4k rad. Point 0 is
// exactly 3+0i, which the apodization tests rely on as the largest real value; point 10 has
// magnitude 3·e^(−0.2) ≈ 2.46.
std::vector<cplx> fid(std::size_t n) {
    std::vector<cplx> v(n);
    for (std::size_t k = 0; k < n; ++k)
        v[k] = std::polar(3.0 * std::exp(-0.02 * static_cast<double>(k)), 0.4 * static_cast<double>(k));
    return v;
}

// Returns the nth line (counting from zero) that has the given role, in drawing order, or nullptr.
// nth is decremented only when the role matches, because && short-circuits. So nth = 1 skips the
// first matching line and returns the second.
const SceneLine* lineOf(const Scene& s, LineRole role, std::size_t nth = 0) {
    for (const SceneLine& l : s.lines)
        if (l.role == role && nth-- == 0) return &l;
    return nullptr;
}

// Adds each comparison as 0 or 1, so the count is the number of lines with that role.
std::size_t countLines(const Scene& s, LineRole role) {
    std::size_t k = 0;
    for (const SceneLine& l : s.lines) k += l.role == role;
    return k;
}

// Keeps the order of values(), so results line up index by index with a drawn line's y series.
std::vector<double> realParts(const NDArray& a) {
    std::vector<double> out;
    for (const cplx& z : a.values()) out.push_back(z.real());
    return out;
}

// If the sizes differ, the ASSERT leaves only this helper. The calling test goes on, with the
// element checks skipped.
void expectSeriesNear(const std::vector<double>& got, const std::vector<double>& want, double tol) {
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], want[i], tol) << "at " << i;
}

// Gives the exact what() text of a SpectrumException, or the sentinel "no SpectrumException" when
// f returns normally. Other exception types pass through to the test. Tests compare the result
// with a literal message.
std::string messageOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const SpectrumException& e) {
        return e.what();
    }
    return "no SpectrumException";
}

// ---------------------------------------------------------------- previews

TEST(Previews, EachDrawsTheOperationOnTheSliceAndLeavesTheMasterAlone) {
    // Each case pairs a preview call on the view with the Spectrum operation it should match. The
    // operation is run on a copy of the slice, so the drawn line can be compared with it.
    struct Case {
        const char* name;
        std::function<void(Current1D&)> preview;
        std::function<void(Spectrum&)> op;
    };
    // The dcOffset preview is checked against subtract of the same value. The long apodPreview
    // call is checked against apodize with only the Lorentzian width set.
    const std::vector<Case> cases{
        {"phase", [](Current1D& v) { v.setPhaseInter(0.7, -0.3); }, [](Spectrum& s) { s.phase(0.7, -0.3, -1); }},
        {"resize", [](Current1D& v) { v.resizePreview(100, 64); }, [](Spectrum& s) { s.resize(100, 64, -1); }},
        {"swapEcho", [](Current1D& v) { v.swapEchoPreview(20); }, [](Spectrum& s) { s.swapEcho(20, -1); }},
        {"shift", [](Current1D& v) { v.shiftPreview(5); }, [](Spectrum& s) { s.shift(5, -1); }},
        {"delete", [](Current1D& v) { v.deletePreview(Value(3LL)); }, [](Spectrum& s) { s.delete_(Value(3LL), -1); }},
        {"multiply", [](Current1D& v) { v.multiplyPreview(Value(cplx(0.0, 2.0))); },
         [](Spectrum& s) { s.multiply(Value(cplx(0.0, 2.0)), -1); }},
        {"subtractAvg", [](Current1D& v) { v.subtractAvgPreview(40, 10); },
         [](Spectrum& s) { s.subtractAvg(40, 10, -1); }},
        {"dcOffset", [](Current1D& v) { v.dcOffset(cplx(0.5, -1.0)); },
         [](Spectrum& s) { s.subtract(Value(cplx(0.5, -1.0))); }},
        {"setXax", [](Current1D& v) { v.setXaxPreview(std::vector<double>(64, 0.5)); },
         [](Spectrum& s) { s.setXax(std::vector<double>(64, 0.5), -1); }},
        {"apodize", [](Current1D& v) { v.apodPreview(20.0, std::nullopt, {}, std::nullopt, 0.0, 0.0, std::nullopt); },
         [](Spectrum& s) { s.apodize(20.0, std::nullopt); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingHost host;
        auto sig = oneD(fid(64));
        // a step on each stack: the preview must keep both
        sig->phase(0.1, 0.0, -1);
        sig->phase(0.2, 0.0, -1);
        // Two phases then one undo leave one entry on the undo list and one on the redo list. A
        // preview that touched either list would change the counts checked below.
        sig->undo();
        auto view = makeView(ViewKind::OneD, host, sig);
        // A deep copy, so a preview that wrote into the master's buffers would show up as a
        // difference.
        const HComplexData before = sig->data.copy();
        const auto history = sig->history;
        const auto undo = sig->undoList.size(), redo = sig->redoList.size();
        ASSERT_EQ(redo, 1u);

        // The expected result is built on a separate Spectrum value taken from the slice, so c.op
        // cannot reach the master.
        Spectrum expected = view->slice();
        c.op(expected);
        c.preview(*view);

        // The master's data, history, undo and redo lists must all be unchanged, and no macro step
        // may be recorded.
        EXPECT_TRUE(sig->data.data[0] == before.data[0]);
        EXPECT_EQ(sig->history, history);
        EXPECT_EQ(sig->undoList.size(), undo);
        EXPECT_EQ(sig->redoList.size(), redo);
        EXPECT_TRUE(host.steps.empty());
        const SceneLine* main = lineOf(view->scene(), LineRole::Main);
        ASSERT_NE(main, nullptr);
        // The main line draws the real part of the previewed data. It must match the same
        // operation done directly, to 1e-12.
        expectSeriesNear(*main->y, realParts(expected.getHyperData(0)), 1e-12);
        // the slice is taken again: the next redraw shows the unprocessed data
        EXPECT_TRUE(view->slice().getHyperData(0) == before.data[0]);
        // showFid redraws from the untouched slice, so the main line equals the original real
        // parts exactly (tolerance 0).
        view->showFid();
        expectSeriesNear(*lineOf(view->scene(), LineRole::Main)->y, realParts(before.data[0]), 0.0);
    }
}

TEST(Previews, PhasingStepsStartFromTheSliceEachTime) {
    RecordingHost host;
    // With the second argument of oneD set as here, the apodization test further down draws no
    // window for the view.
    auto sig = oneD(fid(64), 1);
    auto view = makeView(ViewKind::OneD, host, sig);
    // Each expected series is computed from a fresh snapshot of the master, so it reflects one
    // phase step from the current data.
    auto phased = [&](double p0, double p1) {
        Spectrum s = sig->snapshot();
        s.phase(p0, p1, -1);
        return realParts(s.getHyperData(0));
    };
    // Three identical calls must look like one phase of (0.5, 0.25). A cumulative preview would
    // show 1.5 and 0.75 instead.
    for (int k = 0; k < 3; ++k) view->setPhaseInter(0.5, 0.25);
    expectSeriesNear(*lineOf(view->scene(), LineRole::Main)->y, phased(0.5, 0.25), 1e-12);
    // after an applied phase the next step starts from the new slice
    view->applyPhase(0.2, 0.0);
    // phased snapshots the master after applyPhase, so it checks the 0.1 step against the newly
    // applied data.
    view->setPhaseInter(0.1, 0.0);
    expectSeriesNear(*lineOf(view->scene(), LineRole::Main)->y, phased(0.1, 0.0), 1e-12);
    // The 32-point resize preview is dropped by the next phase step: the drawn line is back to the
    // 64-point slice.
    view->resizePreview(32, 0);
    view->setPhaseInter(0.1, 0.0);
    EXPECT_EQ(lineOf(view->scene(), LineRole::Main)->y->size(), 64u);
    // A NaN phase raises, and afterwards the slice still equals the master.
    EXPECT_THROW(view->setPhaseInter(std::nan(""), 0.0), SpectrumException);
    EXPECT_TRUE(view->slice().getHyperData(0) == sig->getHyperData(0));
}

TEST(Previews, AFailingPreviewRaisesAndKeepsTheSlice) {
    RecordingHost host;
    // Sixteen points, so each call below is given an invalid argument for this length.
    auto sig = oneD(fid(16));
    auto view = makeView(ViewKind::OneD, host, sig);
    const NDArray before = view->slice().getHyperData(0);
    // A zero size, an axis of two values for sixteen points, and a NaN offset each raise. None of
    // them may leave a modified slice behind.
    EXPECT_THROW(view->resizePreview(0, 0), SpectrumException);
    EXPECT_THROW(view->setXaxPreview({1.0, 2.0}), SpectrumException);
    EXPECT_THROW(view->dcOffset(cplx(std::nan(""), 0.0)), SpectrumException);
    EXPECT_TRUE(view->slice().getHyperData(0) == before);
    EXPECT_EQ(view->len(), 16u);
}

TEST(Previews, ResizeOfATimeSignalResetsXOnlyAndSetXaxBoth) {
    RecordingHost host;
    // Ten explicit limits are set so the test can see which ones each preview resets.
    auto view = makeView(ViewKind::OneD, host, oneD(fid(64)));  // 1 kHz: 0..63 ms
    view->xminlim = 10.0;
    view->xmaxlim = 20.0;
    view->yminlim = -0.5;
    view->ymaxlim = 0.5;
    // Resizing to 128 points resets only the x limits, to 0..127 ms. The y limits set above
    // survive (ymaxlim stays 0.5).
    view->resizePreview(128, 64);
    EXPECT_DOUBLE_EQ(view->xminlim, 0.0);
    EXPECT_DOUBLE_EQ(view->xmaxlim, 127.0);
    EXPECT_DOUBLE_EQ(view->ymaxlim, 0.5);
    std::vector<double> ax(64);
    for (std::size_t i = 0; i < 64; ++i) ax[i] = 1.0 + 0.001 * static_cast<double>(i);
    // A new axis of 1.000..1.063 s is drawn in ms, so xminlim becomes 1000. The y limits are reset
    // too: ymaxlim rises past 2.9 because point 0 has real part 3.
    view->setXaxPreview(ax);
    EXPECT_DOUBLE_EQ(view->xminlim, 1000.0);
    EXPECT_GT(view->ymaxlim, 2.9);
}

TEST(Previews, ApodizationDrawsTheWindowOnlyForTimeSignals) {
    RecordingHost host;
    auto sig = oneD(fid(64));
    auto view = makeView(ViewKind::OneD, host, sig);
    // A 50 Hz Lorentzian width, with every other window parameter left unset or zero.
    view->apodPreview(50.0, std::nullopt, {}, std::nullopt, 0.0, 0.0, std::nullopt);
    const Scene& s = view->scene();
    const SceneLine* bg = lineOf(s, LineRole::Background);
    ASSERT_NE(bg, nullptr);
    // The unprocessed data is drawn behind at alpha 0.2, and the window is the only Extra line, in
    // green.
    EXPECT_EQ(bg->color.a, 0.2);
    expectSeriesNear(*bg->y, realParts(sig->getHyperData(0)), 0.0);
    ASSERT_EQ(countLines(s, LineRole::Extra), 1u);
    const SceneLine* w = lineOf(s, LineRole::Extra);
    EXPECT_EQ(colorHex(w->color), "#008000");
    // the window scaled by the largest real value shown (the first point, 3)
    double largest = 0.0;
    for (const cplx& z : sig->getHyperData(0).values()) largest = std::max(largest, z.real());
    EXPECT_DOUBLE_EQ(largest, 3.0);
    // The window is 1 at t = 0, so after scaling by the largest real value its first point is 3.
    EXPECT_DOUBLE_EQ((*w->y)[0], 3.0);
    // At point 10 (t = 0.01 s) the 50 Hz window is e^(−π·50·0.01) = e^(−0.5π) ≈ 0.208, giving
    // 3·0.208 ≈ 0.624 after scaling.
    EXPECT_NEAR((*w->y)[10], 3.0 * std::exp(-M_PI * 50.0 * 0.01), 1e-12);
    EXPECT_DOUBLE_EQ((*w->x)[10], 10.0);  // ms, as the data

    // plotting the imaginary part scales by the largest imaginary value
    view->setPlotType(1);
    view->apodPreview(50.0, std::nullopt, {}, std::nullopt, 0.0, 0.0, std::nullopt);
    // The maximum starts very low, so a set of all-negative imaginary parts still yields their
    // largest value.
    double largestImag = -1e300;
    for (const cplx& z : sig->getHyperData(0).values()) largestImag = std::max(largestImag, z.imag());
    EXPECT_DOUBLE_EQ((*lineOf(s, LineRole::Extra)->y)[0], largestImag);

    // For this view the preview draws no window line, but still draws the background copy. Neither
    // view records a macro step.
    auto spectrum = makeView(ViewKind::OneD, host, oneD(fid(64), 1));
    spectrum->apodPreview(50.0, std::nullopt, {}, std::nullopt, 0.0, 0.0, std::nullopt);
    EXPECT_EQ(countLines(spectrum->scene(), LineRole::Extra), 0u);
    EXPECT_EQ(countLines(spectrum->scene(), LineRole::Background), 1u);
    EXPECT_TRUE(host.steps.empty());
}

TEST(Previews, ApodizationShiftingAxis) {
    RecordingHost host;
    // Four identical rows of a 32-point decay.
    NDArray a(Shape{4, 32});
    const auto f = fid(32);
    for (std::size_t r = 0; r < 4; ++r)
        for (std::size_t c = 0; c < 32; ++c) a.mutableData()[r * 32 + c] = f[c];
    // 200 is the width of axis 0, which the shift formula below divides by.
    auto data = std::make_shared<Spectrum>(a, std::vector<double>(2, 1e8), std::vector<double>{200.0, 1000.0});
    auto view = makeView(ViewKind::OneD, host, data);
    // Axis 1 becomes the current axis, and trace 3 along axis 0 is shown. So a shifting axis of 1,
    // or −1 (the last axis), is rejected with the exact message checked below.
    view->setSlice({1}, {3, 0});
    const auto lor = std::optional<double>(5.0);

    EXPECT_EQ(messageOf([&] { view->apodPreview(lor, std::nullopt, {}, std::nullopt, 0.0, 0.01, 1); }),
              "shiftingAxis cannot be equal to axis");
    EXPECT_EQ(messageOf([&] { view->apodPreview(lor, std::nullopt, {}, std::nullopt, 0.0, 0.01, -1); }),
              "shiftingAxis cannot be equal to axis");

    // a hidden axis adds shifting × position / sw to the shift
    view->apodPreview(lor, std::nullopt, {}, std::nullopt, 0.001, 0.5, 0);
    // Row 3 with shifting 0.5 and width 200 adds 0.5·3/200 = 0.0075 s to the base shift. The total
    // is 0.0085 s.
    Spectrum expected = view->slice();
    expected.apodize(lor, std::nullopt, {}, std::nullopt, 0.001 + 0.5 * 3.0 / 200.0);
    expectSeriesNear(*lineOf(view->scene(), LineRole::Main)->y, realParts(expected.getHyperData(0)), 1e-12);

    // the stacked axis: one window per trace, each with its own shift
    auto st = makeView(ViewKind::Stack, host, data, view.get());
    // Shifting 0.004 along axis 0 gives trace k an extra shift of 0.004·k/200 s.
    st->apodPreview(lor, std::nullopt, {}, std::nullopt, 0.0, 0.004, 0);
    const Scene& s = st->scene();
    ASSERT_EQ(countLines(s, LineRole::Extra), 4u);
    const double sp = st->viewSettings.spacing;
    // trace k: the window shifted by 0.004 k / 200 s, raised by k spacings
    const double shift1 = 0.004 / 200.0;
    EXPECT_NEAR((*lineOf(s, LineRole::Extra, 1)->y)[0] - sp, 3.0 * std::exp(-M_PI * 5.0 * shift1), 1e-12);
    EXPECT_TRUE(host.steps.empty());
    EXPECT_TRUE(data->history.empty());
}

// ---------------------------------------------------------------- computations

TEST(Computations, MeanOfARegion) {
    RecordingHost host;
    // A 64-point ramp, so the mean over points a..b−1 is (a+b−1)/2.
    auto view = makeView(ViewKind::OneD, host, ramp({64}));
    // The bounds may come in either order. Points 10..29 average to 19.5.
    EXPECT_EQ(view->getdcOffset(30, 10), cplx(19.5, 0.0));  // points 10 to 29
    EXPECT_EQ(view->getdcOffset(10, 30), cplx(19.5, 0.0));
    // An empty region gives zero rather than raising. The region 63..64 holds only the last point,
    // 63.
    EXPECT_EQ(view->getdcOffset(5, 5), cplx(0.0, 0.0));
    EXPECT_EQ(view->getdcOffset(63, 64), cplx(63.0, 0.0));
    // An end past the length (65 > 64) or a negative start raises.
    EXPECT_THROW(view->getdcOffset(0, 65), SpectrumException);
    EXPECT_THROW(view->getdcOffset(-1, 3), SpectrumException);

    // a stack averages over every displayed trace: rows hold 16 r + c
    auto st = makeView(ViewKind::Stack, host, ramp({3, 16}));
    // Points 0 and 1 of rows 0, 16 and 32 average to 0.5, 16.5 and 32.5. Their mean is 16.5.
    EXPECT_EQ(st->getdcOffset(0, 2), cplx((0.5 + 16.5 + 32.5) / 3.0, 0.0));
}

TEST(Computations, AutoPhaseReturnsThePhasesAndLeavesEverythingAlone) {
    RecordingHost host;
    // an absorptive line, dephased by 0.6 rad
    std::vector<cplx> v(256);
    // A decaying line eight cycles over 256 points, with a constant phase of 0.6 rad. Its
    // zero-order correction should be close to −0.6.
    for (std::size_t k = 0; k < v.size(); ++k)
        v[k] = std::polar(std::exp(-0.03 * static_cast<double>(k)), 0.6 + 2 * M_PI * 8.0 / 256.0 * static_cast<double>(k));
    // Only the first point is halved. The 0.01 tolerance below absorbs whatever effect this has.
    v[0] *= 0.5;
    auto sig = oneD(v);
    auto view = makeView(ViewKind::OneD, host, sig);
    const auto history = sig->history;
    const NDArray before = sig->getHyperData(0).copy();
    const auto revision = view->scene().dataRevision;

    Spectrum copy = sig->snapshot();
    // The view's result must equal autoPhase on a snapshot, with the arguments shown here, element
    // for element.
    const std::vector<double> want = copy.autoPhase(1, -1, {0}, true);
    const std::vector<double> got = view->autoPhase(1);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got, want);
    const std::vector<double> zero = view->autoPhase(0);
    ASSERT_EQ(zero.size(), 1u);
    // std::remainder folds the sum into (−π, π], so any answer equal to −0.6 modulo 2π passes.
    EXPECT_NEAR(std::remainder(zero[0] + 0.6, 2 * M_PI), 0.0, 0.01);

    EXPECT_TRUE(sig->getHyperData(0) == before);
    EXPECT_TRUE(view->slice().getHyperData(0) == before);
    EXPECT_EQ(sig->history, history);
    EXPECT_TRUE(sig->undoList.empty());
    EXPECT_TRUE(host.steps.empty());
    // Autophasing is a pure computation: data, history, undo list, macro steps and scene revision
    // all stay unchanged. An order of 2 raises.
    EXPECT_EQ(view->scene().dataRevision, revision);
    EXPECT_THROW(view->autoPhase(2), SpectrumException);
}

// ---------------------------------------------------------------- baseline fit

std::vector<cplx> cubic(const std::vector<double>& x, const std::array<cplx, 4>& c) {
    // Horner's form of c0 + c1·x + c2·x² + c3·x³, with complex coefficients over a real axis.
    std::vector<cplx> out(x.size());
    for (std::size_t i = 0; i < x.size(); ++i) out[i] = c[0] + x[i] * (c[1] + x[i] * (c[2] + x[i] * c[3]));
    return out;
}

TEST(BaselineFit, MaskFromPairsAndInversion) {
    // The pair 10, 20 clears points 10..20 inclusive. The lone trailing 50 changes nothing.
    const auto mask = baselineMask(64, {10, 20, 50}, false);
    for (std::size_t i = 0; i < 64; ++i) EXPECT_EQ(mask[i], i < 10 || i > 20) << i;
    const auto inverted = baselineMask(64, {20, 10, 50}, true);
    for (std::size_t i = 0; i < 64; ++i) EXPECT_EQ(inverted[i], i >= 10 && i <= 20) << i;
    // a lone index excludes nothing; several pairs add up
    EXPECT_EQ(baselineMask(4, {2}, false), std::vector<bool>(4, true));
    // Pairs 0–1 and 6–7 each clear their points, leaving 2..5 set.
    EXPECT_EQ(baselineMask(8, {0, 1, 6, 7}, false),
              (std::vector<bool>{false, false, true, true, true, true, false, false}));
    // An index equal to the length, or below zero, raises.
    EXPECT_THROW(baselineMask(8, {0, 8}, false), SpectrumException);
    EXPECT_THROW(baselineMask(8, {-1, 3}, false), SpectrumException);
}

TEST(BaselineFit, RecoversAComplexCubicOnAMaskedAxis) {
    struct Case {
        const char* name;
        double x0, dx;
        std::array<cplx, 4> c;
    };
    // One axis in seconds near zero and one in Hz starting at 1e5. The last Hz point, 199900,
    // cubed is about 8e15.
    const std::vector<Case> cases{
        {"seconds", 0.0, 1e-4, {cplx(1, 2), cplx(-300, 100), cplx(2e3, -1e3), cplx(-1e4, 3e3)}},
        // Hz far from zero: raw powers up to x³ ≈ 8e15 would ruin the normal equations
        {"hertz", 1e5, 100.0, {cplx(1, 2), cplx(-3e-5, 1e-5), cplx(2e-10, 0), cplx(-1e-15, 3e-16)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<double> x(1000);
        for (std::size_t i = 0; i < x.size(); ++i) x[i] = c.x0 + c.dx * static_cast<double>(i);
        const std::vector<cplx> truth = cubic(x, c.c);
        std::vector<cplx> values = truth;
        // Points 300..420 get a large complex bump and are then masked out. The degree-3 fit must
        // still reproduce the cubic within 1e-9 everywhere, inside the masked region too.
        for (std::size_t i = 300; i <= 420; ++i) values[i] += cplx(50.0, -80.0);  // a peak, masked out
        const auto mask = baselineMask(x.size(), {300, 420}, false);
        const auto fit = baselinePolyFit(x, values, mask, 3);
        ASSERT_EQ(fit.size(), x.size());
        for (std::size_t i = 0; i < x.size(); ++i) EXPECT_LT(std::abs(fit[i] - truth[i]), 1e-9) << i;
        // a lower degree cannot follow it: least squares, not interpolation
        const auto line = baselinePolyFit(x, values, mask, 1);
        // The degree-1 fit must miss the true cubic by more than 1e-3 somewhere, so the fit is not
        // just passing through points.
        double worst = 0.0;
        for (std::size_t i = 0; i < x.size(); ++i) worst = std::max(worst, std::abs(line[i] - truth[i]));
        EXPECT_GT(worst, 1e-3);
    }
}

TEST(BaselineFit, TooFewPointsRaise) {
    std::vector<double> x{0, 1, 2, 3, 4, 5};
    std::vector<cplx> y(6, cplx(1, 0));
    const std::string msg = "Baseline: no points to fit";
    // Three usable points are too few for a cubic, and no usable points are too few even for a
    // constant. Both raise the same exact message.
    EXPECT_EQ(messageOf([&] { baselinePolyFit(x, y, {true, true, true, false, false, false}, 3); }), msg);
    EXPECT_EQ(messageOf([&] { baselinePolyFit(x, y, std::vector<bool>(6, false), 0); }), msg);
    // A single usable point is enough for degree 0, and the constant 1 is spread over all six
    // points.
    const auto one = baselinePolyFit(x, y, {false, false, true, false, false, false}, 0);
    EXPECT_EQ(one, std::vector<cplx>(6, cplx(1, 0)));

    RecordingHost host;
    auto sig = oneD(fid(32));
    auto view = makeView(ViewKind::OneD, host, sig);
    const auto revision = view->scene().dataRevision;
    // Both the fit on the shown trace and the per-trace fit reject masks that leave too few points
    // for the degree.
    EXPECT_EQ(messageOf([&] { view->baselineCorrection(2, {1, 31}, false, false); }), msg);  // 2 points left
    EXPECT_EQ(messageOf([&] { view->baselineCorrectionAll(1, {0, 31}, false, false); }), msg);
    // A degree-0 preview of the inverted pair 5–6 fits those two points and succeeds. Degree 2 on
    // the same two points raises.
    EXPECT_EQ(messageOf([&] { view->previewBaselineCorrection(0, {5, 6}, true); }), "no SpectrumException");
    EXPECT_EQ(messageOf([&] { view->previewBaselineCorrection(2, {5, 6}, true); }), msg);
    EXPECT_TRUE(sig->history.empty());
    EXPECT_TRUE(host.steps.empty());
    // Nothing is recorded or added to history. Still, at least one of these calls advanced the
    // scene's revision.
    EXPECT_GT(view->scene().dataRevision, revision);
}

// Rows r of a (3, 64) spectrum: its own cubic in x (Hz) plus a peak at 20..30.
std::shared_ptr<Spectrum> baselineRows(std::vector<std::vector<double>>& baselines) {
    // The array is zero when the Spectrum is built. The spectrum's x axis for axis 1 is read from
    // it before the rows are filled.
    NDArray a(Shape{3, 64});
    Spectrum::Options o;
    // Both axes are marked as spectral, so x is the Hz axis that the baseline cubics are evaluated
    // on.
    o.spec = std::vector<int>{0, 1};
    auto s = std::make_shared<Spectrum>(a, std::vector<double>(2, 1e8), std::vector<double>(2, 6400.0), o);
    const std::vector<double>& x = s->xaxArray[1];
    baselines.clear();
    for (std::size_t r = 0; r < 3; ++r) {
        const double k = static_cast<double>(r + 1);
        // Row r uses k = r+1 in its coefficients, so the three baselines differ. Only their real
        // parts are kept as the expected baselines.
        const auto b = cubic(x, {cplx(k, 1), cplx(1e-3 * k, 0), cplx(-1e-6 * k, 2e-6), cplx(1e-10 * k, 0)});
        std::vector<double> real(64);
        for (std::size_t c = 0; c < 64; ++c) {
            real[c] = b[c].real();
            cplx v = b[c];
            if (c >= 20 && c <= 30) v += cplx(100.0, 0.0);
            a.mutableData()[r * 64 + c] = v;
        }
        baselines.push_back(real);
    }
    // The filled array is set as the data again, so the spectrum holds the cubic-plus-peak values.
    s->data = HComplexData(a);
    s->name = "rows";
    return s;
}

TEST(BaselineFit, OneFitForEveryTraceOrOnePerTrace) {
    std::vector<std::vector<double>> b;
    RecordingHost host;

    // one fit on the first trace, subtracted from every trace
    auto data = baselineRows(b);
    auto view = makeView(ViewKind::OneD, host, data);
    // Axis 1 is current and trace 0 is shown.
    view->setSlice({1}, {0, 0});
    // Without select, one cubic is fitted to the shown trace and subtracted from every trace. Row
    // r then keeps peak + b[r] − b[0], as checked below.
    view->baselineCorrection(3, {20, 30}, false, false);
    ASSERT_EQ(host.steps.size(), 1u);
    const MacroStep& step = host.steps.back();
    EXPECT_EQ(step.name, "baselineCorrection");
    ASSERT_EQ(step.args.items.size(), 3u);
    // The recorded step carries axis −1 and a slice over all traces.
    EXPECT_EQ(step.args.items[1], Value(-1LL));
    EXPECT_EQ(step.args.items[2], Value(Slice::all()));
    const NDArray& got = data->getHyperData(0);
    for (std::size_t r = 0; r < 3; ++r)
        for (std::size_t c = 0; c < 64; ++c) {
            const double peak = c >= 20 && c <= 30 ? 100.0 : 0.0;
            EXPECT_NEAR(got[r * 64 + c].real(), peak + b[r][c] - b[0][c], 1e-9) << r << "," << c;
        }
    ASSERT_EQ(data->undoList.size(), 1u);
    // Undo restores the unsubtracted rows for the next part.
    data->undo();
    host.steps.clear();

    // with select only the shown trace changes, by its own fit
    view->setSlice({1}, {2, 0});
    // With select, only trace 2 is corrected, by its own fit. The recorded text names that trace
    // as the array [2, slice(None,None,None)].
    view->baselineCorrection(3, {20, 30}, true, false);
    EXPECT_EQ(macroLine(host.steps.back()).substr(0, 19), "baselineCorrection(");
    EXPECT_NE(macroLine(host.steps.back()).find("array([2,slice(None,None,None)],dtype=object)"), std::string::npos);
    for (std::size_t c = 0; c < 64; ++c) {
        const double peak = c >= 20 && c <= 30 ? 100.0 : 0.0;
        // Trace 2 is left with just its peak, and trace 0 still holds its baseline.
        EXPECT_NEAR(data->getHyperData(0)[2 * 64 + c].real(), peak, 1e-9);
        EXPECT_NEAR(data->getHyperData(0)[0 * 64 + c].real(), peak + b[0][c], 1e-9);
    }
    data->undo();
    host.steps.clear();

    // fitted separately: every trace its own baseline, select or not
    for (bool select : {false, true}) {
        // baselineCorrectionAll fits each trace separately. Its one recorded step is a subtract of
        // a full 3×64 array of fits.
        SCOPED_TRACE(select);
        auto fresh = baselineRows(b);
        // A snapshot taken before the correction, used to replay the recorded step and to compare
        // imaginary parts.
        Spectrum replay = fresh->snapshot();
        auto v = makeView(ViewKind::OneD, host, fresh);
        v->setSlice({1}, {1, 0});
        v->baselineCorrectionAll(3, {20, 30}, select, false);
        const MacroStep& all = host.steps.back();
        EXPECT_EQ(all.name, "subtract");
        ASSERT_EQ(all.args.items.size(), 1u);
        ASSERT_TRUE(all.args.items[0].is<ArrayValue>());
        EXPECT_EQ(all.args.items[0].as<ArrayValue>().values.shape(), (Shape{3, 64}));
        for (std::size_t r = 0; r < 3; ++r)
            for (std::size_t c = 0; c < 64; ++c) {
                const double peak = c >= 20 && c <= 30 ? 100.0 : 0.0;
                EXPECT_NEAR(fresh->getHyperData(0)[r * 64 + c].real(), peak, 1e-9) << r << "," << c;
                // made real: the imaginary parts of the data stay
                EXPECT_DOUBLE_EQ(fresh->getHyperData(0)[r * 64 + c].imag(),
                                 replay.getHyperData(0)[r * 64 + c].imag());
            }
        // the recorded step replays to the same data, also through its text
        runMacroStep(replay, all);
        // Replaying the recorded array reproduces the corrected data exactly. Running it through
        // the macro text and parser must agree to 1e-6.
        EXPECT_TRUE(replay.getHyperData(0) == fresh->getHyperData(0));
        Spectrum fromText = baselineRows(b)->snapshot();
        // The recorded step is written as a macro line and parsed back into exactly one step.
        const Macro parsed = parseMacroText(macroLine(all), "test");
        ASSERT_EQ(parsed.size(), 1u);
        runMacroStep(fromText, parsed.front());
        for (std::size_t i = 0; i < 3 * 64; ++i)
            EXPECT_NEAR(fromText.getHyperData(0)[i].real(), fresh->getHyperData(0)[i].real(), 1e-6);
        host.steps.clear();
    }
}

TEST(BaselineFit, AlongAnAxisThatIsNotTheLast) {
    std::vector<std::vector<double>> b;
    RecordingHost host;
    auto data = baselineRows(b);
    // rows become columns: the current axis is axis 0 of the master
    auto base = data->getHyperData(0);
    // The (3, 64) rows become (64, 3), so the fitted axis is axis 0 and element (c, r) sits at c·3
    // + r.
    NDArray t = base.moveaxis(0, 1).copy();
    Spectrum::Options o;
    // The spectral flags are swapped to follow the moved axes.
    o.spec = std::vector<int>{1, 0};
    auto tr = std::make_shared<Spectrum>(t, std::vector<double>(2, 1e8), std::vector<double>(2, 6400.0), o);
    auto view = makeView(ViewKind::OneD, host, tr);
    // Axis 0 is current. Each of the three columns must be reduced to its peak by its own fit.
    view->setSlice({0}, {0, 0});
    view->baselineCorrectionAll(3, {20, 30}, false, false);
    for (std::size_t c = 0; c < 64; ++c)
        for (std::size_t r = 0; r < 3; ++r) {
            const double peak = c >= 20 && c <= 30 ? 100.0 : 0.0;
            EXPECT_NEAR(tr->getHyperData(0)[c * 3 + r].real(), peak, 1e-9);
        }
}

// ---------------------------------------------------------------- marks

const SceneLine* dashed(const Scene& s) {
    // Returns the first dashed line in drawing order, or nullptr.
    for (const SceneLine& l : s.lines)
        if (l.style == LineStyle::Dashed) return &l;
    return nullptr;
}

TEST(BaselineMarks, BandsAndDashedLineInDisplayUnits) {
    RecordingHost host;
    auto view = makeView(ViewKind::OneD, host, oneD(fid(64)));  // 1 kHz: point k at k ms
    const double ylo = view->yminlim, yhi = view->ymaxlim;
    const int redraws = host.redraws;
    // The pair 10, 20 becomes one band, and the lone 50 becomes a dashed vertical line. The call
    // triggers a redraw on the host.
    view->previewRemoveList({10, 20, 50}, false);
    const Scene& s = view->scene();
    EXPECT_GT(host.redraws, redraws);
    ASSERT_EQ(s.bands.size(), 1u);
    // Point k lies at k ms, so the band spans 10..20 ms, in red at alpha 0.25.
    EXPECT_DOUBLE_EQ(s.bands[0].x0, 10.0);
    EXPECT_DOUBLE_EQ(s.bands[0].x1, 20.0);
    EXPECT_EQ(colorHex(s.bands[0].color), "#FF0000");
    EXPECT_NEAR(s.bands[0].color.a, 0.25, 1e-12);
    const SceneLine* d = dashed(s);
    ASSERT_NE(d, nullptr);
    // The dashed line stands at x = 50 and extends beyond both y limits.
    EXPECT_EQ(*d->x, (std::vector<double>{50.0, 50.0}));
    EXPECT_EQ(colorHex(d->color), "#FF0000");
    EXPECT_LT((*d->y)[0], ylo);
    EXPECT_GT((*d->y)[1], yhi);
    // marks neither move the limits nor are picked
    view->plotReset();
    // After plotReset the y limits are unchanged, and only the data line is reported by lineXData.
    EXPECT_DOUBLE_EQ(view->yminlim, ylo);
    EXPECT_EQ(view->lineXData().size(), 1u);

    // they stay through redraws and unit changes, and are not doubled
    view->setAxType(2);  // µs
    ASSERT_EQ(s.bands.size(), 1u);
    // In µs the same band starts at 10000.
    EXPECT_DOUBLE_EQ(s.bands[0].x0, 10000.0);
    // Previewing the same list again replaces the marks instead of adding a second band or dashed
    // line.
    view->previewRemoveList({10, 20, 50}, false);
    EXPECT_EQ(s.bands.size(), 1u);
    EXPECT_EQ(std::count_if(s.lines.begin(), s.lines.end(), [](const SceneLine& l) { return l.style == LineStyle::Dashed; }),
              1);

    view->setAxType(1);
    // Inverted, a red band covers the whole 0..63 ms axis and a white band covers 10..20 ms. The
    // dashed line is also white.
    view->previewRemoveList({20, 10, 50}, true);
    ASSERT_EQ(s.bands.size(), 2u);
    EXPECT_DOUBLE_EQ(s.bands[0].x0, 0.0);
    EXPECT_DOUBLE_EQ(s.bands[0].x1, 63.0);
    EXPECT_EQ(colorHex(s.bands[0].color), "#FF0000");
    EXPECT_DOUBLE_EQ(s.bands[1].x0, 10.0);
    EXPECT_DOUBLE_EQ(s.bands[1].x1, 20.0);
    EXPECT_EQ(colorHex(s.bands[1].color), "#FFFFFF");
    EXPECT_EQ(colorHex(dashed(s)->color), "#FFFFFF");

    // Reset removes both bands and the dashed line, and a later showFid does not bring them back.
    view->resetPreviewRemoveList();
    EXPECT_TRUE(s.bands.empty());
    EXPECT_EQ(dashed(s), nullptr);
    view->showFid();
    EXPECT_TRUE(s.bands.empty());
    // Index 64 is past the last point and raises.
    EXPECT_THROW(view->previewRemoveList({64}, false), SpectrumException);
}

TEST(BaselineMarks, PreviewDrawsTheFitInGreenOncePerTrace) {
    std::vector<std::vector<double>> b;
    RecordingHost host;
    auto data = baselineRows(b);
    auto view = makeView(ViewKind::OneD, host, data);
    view->setSlice({1}, {1, 0});
    // Trace 1's fit is drawn in green. It equals b[1] because the peak at 20..30 is masked out.
    view->previewBaselineCorrection(3, {20, 30, 45}, false);
    const Scene& s = view->scene();
    // The two Extra lines are the fit and the dashed mark for the lone index 45.
    ASSERT_EQ(countLines(s, LineRole::Extra), 2u);  // the fit and the dashed mark
    const SceneLine* fit = lineOf(s, LineRole::Extra);
    EXPECT_EQ(colorHex(fit->color), "#008000");
    expectSeriesNear(*fit->y, b[1], 1e-9);
    EXPECT_EQ(s.bands.size(), 1u);
    EXPECT_NE(dashed(s), nullptr);
    EXPECT_TRUE(data->history.empty());
    EXPECT_TRUE(host.steps.empty());

    // again: earlier marks go, the new ones come
    view->previewBaselineCorrection(3, {20, 30}, false);
    // A list without a lone index leaves one band and removes the earlier dashed line.
    EXPECT_EQ(s.bands.size(), 1u);
    EXPECT_EQ(dashed(s), nullptr);

    auto st = makeView(ViewKind::Stack, host, data, view.get());
    // The stack view draws one fit line per trace.
    st->previewBaselineCorrection(3, {20, 30}, false);
    const Scene& ss = st->scene();
    ASSERT_EQ(countLines(ss, LineRole::Extra), 3u);
    const double sp = st->viewSettings.spacing;
    for (std::size_t k = 0; k < 3; ++k) {
        std::vector<double> want = b[0];
        // Each stacked line is b[0] raised by k spacings.
        for (double& v : want) v += static_cast<double>(k) * sp;
        expectSeriesNear(*lineOf(ss, LineRole::Extra, k)->y, want, 1e-9);
    }
    EXPECT_EQ(ss.bands.size(), 1u);
}

}  // namespace
}  // namespace tarvik
