// The current view: slice selection, the processing front (macro steps,
// refreshes), units, limit resets and the scene it builds.
#include "core/exceptions.h"
#include "core/literal.h"
#include "view/currentStacked.h"
#include "viewTestUtil.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tarvik {
namespace {

using test::oneD;
using test::ramp;
using test::RecordingHost;

// A MacroStep of a name and its argument tuple, for comparing recorded steps by equality.
MacroStep step(std::string name, std::vector<Value> args) { return MacroStep{std::move(name), Tuple{std::move(args)}}; }

// A decaying rotating signal with amplitude e^(-0.01k) and phase 0.3k rad; point 0 is 1+0i.
std::vector<cplx> fid(std::size_t n) {
    std::vector<cplx> v(n);
    for (std::size_t k = 0; k < n; ++k) v[k] = std::polar(std::exp(-0.01 * static_cast<double>(k)), 0.3 * static_cast<double>(k));
    return v;
}

// Recorded steps name the axis counted from the end. With 3-D data shown on axis 1, the axis is
// recorded as -2.
TEST(ProcessingFront, StepsRecordTheAxisCountedFromTheEnd) {
    RecordingHost host;
    auto view = makeView(ViewKind::OneD, host, ramp({2, 3, 4}));
    view->setSlice({1}, {1, 0, 2});
    view->real();
    EXPECT_EQ(host.steps.back(), step("real", {-2LL}));
    view->applyPhase(0.5, 0.0);
    EXPECT_EQ(macroLine(host.steps.back()), "phase(0.5,0.0,-2,slice(None,None,None))\n");
    // With true, the phase is limited to the current trace: the location list with a full slice at
    // the shown axis.
    view->applyPhase(0.25, 0.0, true);
    EXPECT_EQ(macroLine(host.steps.back()),
              "phase(0.25,0.0,-2,array([1,slice(None,None,None),2],dtype=object))\n");
    view->setWholeEcho(2);
    // setWholeEcho records a bool, nonzero as true and 0 as false.
    EXPECT_EQ(host.steps.back(), step("setWholeEcho", {true, -2LL}));
    view->setWholeEcho(0);
    EXPECT_EQ(host.steps.back(), step("setWholeEcho", {false, -2LL}));
    view->setRef(std::nullopt);
    EXPECT_EQ(macroLine(host.steps.back()), "setRef(None,-2)\n");
}

// A ramp record has no source to reload from. The call throws, and no step is recorded.
TEST(ProcessingFront, ReloadWithoutSourceRecordsNothing) {
    RecordingHost host;
    auto view = makeView(ViewKind::OneD, host, ramp({8}));
    EXPECT_ANY_THROW(view->reload());
    EXPECT_TRUE(host.steps.empty());
}

TEST(ProcessingFront, AxisCountChangingOperations) {
    RecordingHost host;
    auto data = ramp({2, 4});
    auto view = makeView(ViewKind::OneD, host, data);
    // concatenate(0) folds axis 0 into the remaining axis, so 2×4 becomes 8 points and the view
    // moves to axis 0.
    view->concatenate(0);
    EXPECT_EQ(host.steps.back(), step("concatenate", {-2LL}));
    EXPECT_EQ(data->shape(), (Shape{8}));
    EXPECT_EQ(view->axes(), (std::vector<long long>{0}));
    EXPECT_EQ(view->len(), 8u);

    auto sig = oneD(fid(1024));
    auto v2 = makeView(ViewKind::OneD, host, sig);
    // split(4) of 1024 points gives 4×256 and is recorded against the last axis, -1.
    v2->split(4);
    EXPECT_EQ(host.steps.back(), step("split", {4LL, -1LL}));
    EXPECT_EQ(sig->shape(), (Shape{4, 256}));
    // the view keeps index 0, which now names the new axis of 4 points
    EXPECT_EQ(v2->axes(), (std::vector<long long>{0}));
    EXPECT_EQ(v2->len(), 4u);
}

// Each refused operation must throw before touching anything: no recorded step, unchanged history,
// undo list, shape and x limits. The refused cases are split(3) of 1024 points, concatenate on 1-D
// data, and fiddle and resize with these arguments.
TEST(ProcessingFront, FailingOperationRecordsNothingAndChangesNothing) {
    RecordingHost host;
    auto sig = oneD(fid(1024));
    auto view = makeView(ViewKind::OneD, host, sig);
    const auto history = sig->history;
    const auto undo = sig->undoList.size();
    const double x0 = view->xminlim;
    EXPECT_THROW(view->split(3), SpectrumException);
    EXPECT_THROW(view->concatenate(0), SpectrumException);
    EXPECT_THROW(view->fiddle(-1, 10, 1.0), SpectrumException);
    EXPECT_THROW(view->resize(0, 0), SpectrumException);
    EXPECT_TRUE(host.steps.empty());
    EXPECT_EQ(sig->history, history);
    EXPECT_EQ(sig->undoList.size(), undo);
    EXPECT_EQ(sig->shape(), (Shape{1024}));
    EXPECT_EQ(view->xminlim, x0);
}

TEST(ProcessingFront, RefreshKeepsOrResetsLimits) {
    RecordingHost host;
    auto sig = oneD(fid(256));
    auto view = makeView(ViewKind::OneD, host, sig);
    view->xminlim = 10;
    view->xmaxlim = 20;
    // A phase change keeps the user's zoom, while complexFourier switches to the spectrum domain
    // and resets both limits to the axis ends, reversed for a spectrum.
    view->applyPhase(0.1, 0.0);  // keeps the zoom
    EXPECT_EQ(view->xminlim, 10);
    view->complexFourier();  // resets both limits
    EXPECT_EQ(host.steps.back(), step("complexFourier", {-1LL}));
    EXPECT_EQ(view->spec(), 1);
    const auto& x = *view->lineXData()[0];
    EXPECT_DOUBLE_EQ(view->xminlim, x.front());
    EXPECT_DOUBLE_EQ(view->xmaxlim, x.back());
    EXPECT_TRUE(view->scene().x.reversed);
}

TEST(ProcessingFront, RegionReductionToANewRecordLeavesTheMasterAlone) {
    RecordingHost host;
    auto data = ramp({3, 4});
    auto view = makeView(ViewKind::OneD, host, data);
    // With true, the sum goes to a returned new record: the master keeps shape 3×4 and nothing is
    // recorded.
    const auto copy = view->sum(Value(0LL), Value(2LL), true);
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->shape(), (Shape{3}));
    EXPECT_EQ(data->shape(), (Shape{3, 4}));
    EXPECT_TRUE(host.steps.empty());
    // Without it, the master itself is reduced along the last axis to 3 points, the step is
    // recorded and the call returns nothing.
    EXPECT_FALSE(view->sum(Value(0LL), Value(2LL)));
    EXPECT_EQ(host.steps.back(), step("sum", {0LL, 2LL, -1LL}));
    EXPECT_EQ(data->shape(), (Shape{3}));
    EXPECT_EQ(view->len(), 3u);
}

TEST(ProcessingFront, ArgumentsOfSeveralSteps) {
    RecordingHost host;
    auto data = ramp({2, 8});
    auto view = makeView(ViewKind::OneD, host, data);
    view->applyApod(1.0, std::nullopt, {}, std::nullopt, 0.0, 0.0, std::nullopt);
    EXPECT_EQ(macroLine(host.steps.back()),
              "apodize(1.0,None,[None,None],None,0.0,0.0,None,-1,slice(None,None,None))\n");
    view->shearing(0.5, 1, 0, false);
    // shear(0.5, 1, 0) records its two axes counted from the end, axis 1 as -1 and axis 0 as -2.
    EXPECT_EQ(host.steps.back(), step("shear", {0.5, -1LL, -2LL, false}));
    const double at2 = view->slice().getHyperData(0)[2].real();
    view->fiddle(5, 2, 1.0);
    // fiddle records as its first argument a list as long as the trace, 8 here. Entry 2 is the
    // data value at point 2, and entries 1 and 5 are zero.
    const Value& refSpec = host.steps.back().args.items[0];
    ASSERT_TRUE(refSpec.is<List>());
    ASSERT_EQ(refSpec.as<List>().items.size(), 8u);
    EXPECT_EQ(refSpec.as<List>().items[1], Value(0.0));
    EXPECT_EQ(refSpec.as<List>().items[2], Value(at2));
    EXPECT_EQ(refSpec.as<List>().items[5], Value(0.0));
    // setNoUndo is both recorded and applied to the record.
    view->setNoUndo(true);
    EXPECT_EQ(host.steps.back(), step("setNoUndo", {true}));
    EXPECT_TRUE(data->noUndo);
}

// With reference 100 MHz, the limits 10–20 ppm lie 1000–2000 Hz above it. Moving the reference up
// 1000 Hz keeps the same peaks in view: 0 ppm, and 1000 Hz at 100.001 MHz, which is 1000/100.001 ≈
// 9.9999 ppm.
TEST(Units, SetRefKeepsTheVisiblePeaks) {
    RecordingHost host;
    Spectrum::Options o;
    o.spec = std::vector<int>{1};
    o.ref = std::vector<std::optional<double>>{100e6};
    auto s = std::make_shared<Spectrum>(NDArray::vector(fid(64)), std::vector<double>{100e6}, std::vector<double>{50e3}, o);
    auto view = makeView(ViewKind::OneD, host, s);
    view->setAxType(3);
    ASSERT_TRUE(view->getppm());
    view->xminlim = 10;
    view->xmaxlim = 20;
    view->setRef(100e6 + 1000);
    EXPECT_EQ(host.steps.back(), step("setRef", {100e6 + 1000, -1LL}));
    EXPECT_NEAR(view->xminlim, 0.0, 1e-12);
    EXPECT_NEAR(view->xmaxlim, 1000 / 100.001, 1e-12);  // 9.9999000...

    view->setAxType(1);  // kHz
    view->xminlim = 1;
    view->xmaxlim = 2;
    // In kHz the reference moves another 1000 Hz, so 1–2 kHz becomes 0–1 kHz.
    view->setRef(100e6 + 2000);
    EXPECT_NEAR(view->xminlim, 0.0, 1e-12);
    EXPECT_NEAR(view->xmaxlim, 1.0, 1e-12);
}

TEST(Units, SwitchKeepsTheRegionAndFallsBackWithoutFrequency) {
    RecordingHost host;
    auto view = makeView(ViewKind::OneD, host, oneD(fid(64), 1, 100e6, 10e3));
    view->xminlim = 1;
    view->xmaxlim = 2;
    // kHz to Hz multiplies the limits by 1000, and Hz to ppm at 100 MHz divides by 100, so 2000 Hz
    // becomes 20 ppm.
    view->setAxType(0);  // kHz to Hz
    EXPECT_DOUBLE_EQ(view->xminlim, 1000);
    EXPECT_DOUBLE_EQ(view->xmaxlim, 2000);
    EXPECT_EQ(view->scene().x.label, "Frequency D1 [Hz]");
    view->setAxType(3);
    EXPECT_DOUBLE_EQ(view->xmaxlim, 20);  // 2000 Hz at 100 MHz
    // Axis type 4 and axis -2 on 1-D data are both refused.
    EXPECT_THROW(view->setAxType(4), SpectrumException);
    EXPECT_THROW(view->setAxType(0, true, -2), SpectrumException);

    auto noFreq = makeView(ViewKind::OneD, host, oneD(fid(64), 1, 0.0, 10e3));
    noFreq->xminlim = 1;
    noFreq->xmaxlim = 2;
    // With frequency 0, ppm is refused silently: the axis stays in kHz and the limits keep their
    // values.
    noFreq->setAxType(3);
    EXPECT_FALSE(noFreq->getppm());
    EXPECT_EQ(noFreq->scene().x.label, "Frequency D1 [kHz]");
    EXPECT_DOUBLE_EQ(noFreq->xmaxlim, 2);
}

TEST(Units, TimeAxisInMicroseconds) {
    RecordingHost host;
    // Units setting 2 on a time axis means microseconds. A spectral width of 1e6 gives 1 µs steps,
    // so the axis is 0, 1, 2, 3 with multiplier 1e6.
    host.settings.units = 2;
    auto view = makeView(ViewKind::OneD, host, oneD(fid(4), 0, 100e6, 1e6));
    EXPECT_EQ(view->scene().x.label, "Time D1 [\xCE\xBCs]");
    EXPECT_EQ(*view->lineXData()[0], (std::vector<double>{0, 1, 2, 3}));
    EXPECT_FALSE(view->scene().x.reversed);
    EXPECT_DOUBLE_EQ(view->getCurrentAxMult(), 1e6);
}

TEST(Drawing, PlotResetMarginsAndSinglePoint) {
    RecordingHost host;
    host.settings.units = 0;
    std::vector<cplx> v;
    for (int i = 0; i <= 10; ++i) v.emplace_back(i, 0);
    auto view = makeView(ViewKind::OneD, host, oneD(v));
    // Values 0..10 get a 5 % margin of their range of 10 on each side: -0.5 to 10.5.
    EXPECT_DOUBLE_EQ(view->yminlim, -0.5);
    EXPECT_DOUBLE_EQ(view->ymaxlim, 10.5);
    EXPECT_DOUBLE_EQ(view->xminlim, 0.0);
    EXPECT_DOUBLE_EQ(view->xmaxlim, 0.01);

    Spectrum::Options o;
    o.xaxArray = std::vector<std::vector<double>>{{5.0}};
    auto one = std::make_shared<Spectrum>(NDArray::vector({cplx(3, 0)}), std::vector<double>{1e8}, std::vector<double>{1e3}, o);
    auto pv = makeView(ViewKind::OneD, host, one);
    // A single point gets a narrow window around it and is drawn as a circle marker with no line.
    EXPECT_DOUBLE_EQ(pv->xminlim, 4.99);
    EXPECT_DOUBLE_EQ(pv->xmaxlim, 5.01);
    EXPECT_NEAR(pv->yminlim, 2.989, 1e-12);
    EXPECT_NEAR(pv->ymaxlim, 3.011, 1e-12);
    ASSERT_EQ(pv->scene().lines.size(), 1u);
    EXPECT_EQ(pv->scene().lines[0].marker, Marker::Circle);
    EXPECT_EQ(pv->scene().lines[0].style, LineStyle::None);
}

TEST(Drawing, NonFiniteValuesDoNotReachTheLimits) {
    RecordingHost host;
    const double inf = std::numeric_limits<double>::infinity(), nan = std::nan("");
    auto view = makeView(ViewKind::OneD, host, oneD({cplx(1, 0), cplx(inf, 0), cplx(nan, 0), cplx(3, 0)}));
    // The infinite and NaN points are skipped for the limits, which come from 1 and 3 with a 5 %
    // margin of 0.1 each. The NaN itself is still drawn.
    EXPECT_NEAR(view->yminlim, 0.9, 1e-12);
    EXPECT_NEAR(view->ymaxlim, 3.1, 1e-12);
    EXPECT_TRUE(std::isnan((*view->lineYData()[0])[1]));
    auto none = makeView(ViewKind::OneD, host, oneD({cplx(nan, 0), cplx(nan, 0)}));
    // With no finite value at all, the y limits fall back to -1 and 1.
    EXPECT_EQ(none->yminlim, -1);
    EXPECT_EQ(none->ymaxlim, 1);
    // logarithmic y: only positive values count
    view->setLog(false, true);
    view->plotReset();
    EXPECT_GT(view->yminlim, 0);
    EXPECT_LT(view->yminlim, 1);
}

TEST(Drawing, SceneOfBothComponentsBackgroundAndExtras) {
    RecordingHost host;
    auto view = makeView(ViewKind::OneD, host, oneD(fid(16), 1));
    // Plot type 2 draws the imaginary part first, in the second cycle colour with an _imag label,
    // then the real part in the first colour.
    view->setPlotType(2);
    const Scene& s = view->scene();
    ASSERT_EQ(s.lines.size(), 2u);
    EXPECT_EQ(s.lines[0].role, LineRole::Imag);
    EXPECT_EQ(colorHex(s.lines[0].color), "#FF7F0E");
    EXPECT_EQ(s.lines[0].label, "spectrum1_imag");
    EXPECT_EQ(s.lines[1].label, "spectrum1");
    EXPECT_EQ(colorHex(s.lines[1].color), "#1F77B4");
    EXPECT_EQ(view->lineYData().size(), 2u);
    EXPECT_DOUBLE_EQ((*view->lineYData()[0])[3], view->slice().getHyperData(0)[3].imag());
    EXPECT_EQ(s.title, "spectrum1");

    view->setPlotType(0);
    Current1D::ExtraCurves extra;
    extra.x = {view->xax(), view->xax()};
    extra.y = {std::vector<double>(16, 1.0), std::vector<double>(16, 2.0)};
    extra.colors = {"g", "C3"};
    // showFid with extras puts the previous data first as a background line at alpha 0.2. The
    // extras follow in their given colours, "g" as #008000 and "C3" as #D62728, and the main line
    // comes last.
    view->showFid(view->slice().data, extra);
    ASSERT_EQ(s.lines.size(), 4u);
    EXPECT_EQ(s.lines[0].role, LineRole::Background);
    EXPECT_EQ(s.lines[0].color.a, 0.2);
    EXPECT_EQ(s.lines[0].label, "spectrum1_old");
    EXPECT_EQ(colorHex(s.lines[1].color), "#008000");
    EXPECT_EQ(colorHex(s.lines[2].color), "#D62728");
    EXPECT_EQ(s.lines[3].role, LineRole::Main);
    EXPECT_DOUBLE_EQ((*s.lines[1].x)[0], (*s.lines[3].x)[0]);
}

TEST(Drawing, UserAxisThatIsNotMonotonic) {
    RecordingHost host;
    auto view = makeView(ViewKind::OneD, host, oneD(fid(4)));
    // A user axis is recorded as a setXax step, and an out-of-order axis marks the line as not
    // monotonic.
    view->setXax({0.0, 2.0, 1.0, 3.0});
    EXPECT_EQ(host.steps.back().name, "setXax");
    EXPECT_FALSE(view->scene().lines[0].monotonicX);
}

TEST(Slices, PositionsKeepTheZoomAxesResetIt) {
    RecordingHost host;
    auto data = ramp({4, 8});
    auto view = makeView(ViewKind::OneD, host, data);
    EXPECT_EQ(view->axes(), (std::vector<long long>{1}));
    view->xminlim = 1;
    view->xmaxlim = 2;
    // A new location on the same axis keeps the zoom. Row 2 of the 4×8 ramp starts at 16, the
    // value 2*8 that the test expects.
    view->setSlice({1}, {2, 0});
    EXPECT_EQ(view->xminlim, 1);
    EXPECT_DOUBLE_EQ((*view->lineYData()[0])[0], 16.0);
    EXPECT_EQ(view->getSelect(), (Selection{2LL, Slice::all()}));
    // Changing the shown axis resets the zoom.
    view->setSlice({-2}, {0, 3});
    EXPECT_EQ(view->axes(), (std::vector<long long>{0}));
    EXPECT_NE(view->xminlim, 1);
    // invalid requests change nothing
    const auto loc = view->locList();
    // These are refused: axis 2 of 2-D data, a location list of the wrong length, and location 8
    // on an 8-point axis. Location and axes must stay unchanged.
    EXPECT_THROW(view->setSlice({2}, {0, 0}), SpectrumException);
    EXPECT_THROW(view->setSlice({0}, {0}), SpectrumException);
    EXPECT_THROW(view->setSlice({0}, {0, 8}), SpectrumException);
    EXPECT_EQ(view->locList(), loc);
    EXPECT_EQ(view->axes(), (std::vector<long long>{0}));
}

TEST(Slices, StalePositionsAndAxesRecover) {
    RecordingHost host;
    auto data = ramp({4, 8});
    auto view = makeView(ViewKind::OneD, host, data);
    view->setSlice({1}, {3, 0});
    // Deleting rows 2 and 3 elsewhere leaves 2 rows, so the stored location 3 is stale. upd
    // reports a change and resets it to 0.
    data->delete_(Value(List{{2LL, 3LL}}), 0);  // processing in another place
    EXPECT_TRUE(view->upd());
    EXPECT_EQ(view->locList(), (std::vector<long long>{0, 0}));
    // Summing over axis 1 leaves 1-D data, so the view falls back to axis 0 at location 0.
    data->sum(Value(0LL), Value(8LL), 1);
    view->upd();
    EXPECT_EQ(view->axes(), (std::vector<long long>{0}));
    EXPECT_EQ(view->locList(), (std::vector<long long>{0}));
}

TEST(Slices, StackSelectionWhenSwitchingViews) {
    RecordingHost host;
    struct Case {
        std::size_t traces;
        std::optional<long long> step;
        std::size_t shown;
    };
    // 500 traces are shown with step 6, ceil(500/6) = 84 traces. 100 traces are all shown with no
    // step, and 101 traces use step 2, giving 51.
    for (const Case& c : {Case{500, 6, 84}, Case{100, std::nullopt, 100}, Case{101, 2, 51}}) {
        auto data = ramp({c.traces, 4});
        auto line = makeView(ViewKind::OneD, host, data);
        auto st = makeView(ViewKind::Stack, host, data, line.get());
        EXPECT_EQ(st->viewSettings.stackStep, c.step) << c.traces;
        EXPECT_EQ(st->slice().shape()[0], c.shown);
        // back to a line view: the stack selection goes
        auto back = makeView(ViewKind::OneD, host, data, st.get());
        EXPECT_FALSE(back->viewSettings.stackStep);
        EXPECT_EQ(back->axes(), (std::vector<long long>{1}));
        EXPECT_EQ(back->viewSettings.axType.size(), 1u);
    }
}

// A new stacked axis starts as a fresh stack view of it would: its own trace
// selection, step and spacing, not those of the axis it replaces.
TEST(Slices, StackAxisSwitchStartsLikeAFirstShow) {
    RecordingHost host;
    struct Case {
        Shape shape;
        std::vector<long long> to;  // displayed axes after the switch (stacked, x)
        std::optional<long long> step;
        std::size_t shown;
    };
    const Case cases[] = {
        {{8, 500}, {1, 0}, 6, 84},
        {{500, 8}, {1, 0}, std::nullopt, 8},
        {{3, 101, 4}, {0, 2}, std::nullopt, 3},
        {{3, 4, 101}, {2, 1}, 2, 51},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.shape) + " to " + testing::PrintToString(c.to));
        auto data = ramp(c.shape);
        const std::vector<long long> loc(c.shape.size(), 0);
        auto line = makeView(ViewKind::OneD, host, data);
        auto st = makeView(ViewKind::Stack, host, data, line.get());  // the last two axes
        auto* stacked = dynamic_cast<CurrentStacked*>(st.get());
        ASSERT_NE(stacked, nullptr);
        // A trace selection and spacing set by the user must not carry over to the new stacked
        // axis.
        stacked->stackSelect(1, 3, 1);  // the user's choice on the first axis
        stacked->setSpacing(1234.5);
        st->setSlice(c.to, loc);
        EXPECT_EQ(st->axes(), c.to);
        EXPECT_EQ(st->viewSettings.stackStep, c.step);
        EXPECT_FALSE(st->viewSettings.stackBegin);
        EXPECT_FALSE(st->viewSettings.stackEnd);
        ASSERT_EQ(st->slice().shape()[0], c.shown);
        // the spacing of a first show of that stack
        auto fresh = makeView(ViewKind::OneD, host, data);
        fresh->setSlice({c.to[1]}, loc);
        auto ref = makeView(ViewKind::Stack, host, data, fresh.get());
        // The spacing is compared only when the fresh stack shows the same axes.
        if (ref->axes() == c.to) {
            EXPECT_EQ(st->viewSettings.spacing, ref->viewSettings.spacing);
        }
        EXPECT_NE(st->viewSettings.spacing, 1234.5);
        EXPECT_EQ(st->lineYData().size(), c.shown);
    }
}

TEST(Slices, StackOfAFourDimensionalMaster) {
    RecordingHost host;
    auto data = ramp({2, 3, 4, 5});
    auto line = makeView(ViewKind::OneD, host, data);
    auto st = makeView(ViewKind::Stack, host, data, line.get());
    // A 4-D stack shows the last two axes, and going back to a line view keeps the last one.
    EXPECT_EQ(st->axes(), (std::vector<long long>{2, 3}));
    EXPECT_EQ(st->viewSettings.axType.size(), 2u);
    auto back = makeView(ViewKind::OneD, host, data, st.get());
    EXPECT_EQ(back->axes(), (std::vector<long long>{3}));
    // a stack of one-dimensional data asks for a 1D view
    auto flat = ramp({8});
    auto l1 = makeView(ViewKind::OneD, host, flat);
    // A stack of 1-D data triggers exactly one rescue on the host.
    makeView(ViewKind::Stack, host, flat, l1.get());
    EXPECT_EQ(host.rescues, 1);
}

TEST(Slices, StackSpacingAndAutoPhaseTrace) {
    RecordingHost host;
    NDArray a(Shape{3, 16});
    for (std::size_t r = 0; r < 3; ++r)
        for (std::size_t c = 0; c < 16; ++c) a.mutableData()[r * 16 + c] = cplx(static_cast<double>(r), 0);
    auto data = std::make_shared<Spectrum>(a, std::vector<double>(2, 1e8), std::vector<double>(2, 1e3));
    auto line = makeView(ViewKind::OneD, host, data);
    auto st = makeView(ViewKind::Stack, host, data, line.get());
    // Each row is the constant r, and each trace is lifted by its index times the spacing: trace 2
    // is drawn at 2 + 2*0.2.
    EXPECT_NEAR(st->viewSettings.spacing, 0.2, 1e-15);
    EXPECT_EQ(st->lineYData().size(), 3u);
    EXPECT_DOUBLE_EQ((*st->lineYData()[2])[0], 2 + 2 * 0.2);

    auto* stacked = dynamic_cast<CurrentStacked*>(st.get());
    ASSERT_NE(stacked, nullptr);
    // stackSelect(0, 3, 0) is refused, while (1, 3, 1) keeps traces 1 and 2.
    EXPECT_THROW(stacked->stackSelect(0, 3, 0), SpectrumException);
    stacked->stackSelect(1, 3, 1);
    EXPECT_EQ(st->slice().shape()[0], 2u);

    NDArray sig(Shape{3, 16});
    const auto f = fid(16);
    for (std::size_t r = 0; r < 3; ++r)
        for (std::size_t c = 0; c < 16; ++c) sig.mutableData()[r * 16 + c] = f[c];
    auto fids = std::make_shared<Spectrum>(sig, std::vector<double>(2, 1e8), std::vector<double>(2, 1e3));
    auto l2 = makeView(ViewKind::OneD, host, fids);
    l2->setSlice({1}, {2, 0});
    auto s2 = makeView(ViewKind::Stack, host, fids, l2.get());
    s2->directAutoPhase(0);
    const MacroStep& last = host.steps.back();
    EXPECT_EQ(last.name, "autoPhase");
    // After showing row 2 and switching to a stack, auto phase records the location list [0, 0] as
    // its third argument.
    EXPECT_EQ(last.args.items[2], Value(List{{0LL, 0LL}}));
}

TEST(Views, DuplicateTakesStateAndScatterGivesALineView) {
    RecordingHost host;
    auto data = oneD(fid(32), 1);
    auto line = makeView(ViewKind::OneD, host, data);
    line->viewSettings.overlays.push_back(Overlay{data, {}, Rgba{}, "other", {}});
    line->xminlim = -0.1;
    line->xmaxlim = 0.2;
    line->setColor("r");
    auto scatter = makeView(ViewKind::Scatter, host, data, line.get());
    // Switching to scatter drops the overlays but keeps the colour and the limits. Scatter draws
    // circle markers without a line.
    EXPECT_TRUE(scatter->viewSettings.overlays.empty());
    EXPECT_EQ(scatter->viewSettings.color, "r");
    EXPECT_EQ(scatter->xminlim, -0.1);  // neither type resets on switching
    EXPECT_EQ(scatter->scene().lines[0].marker, Marker::Circle);
    EXPECT_EQ(scatter->scene().lines[0].style, LineStyle::None);
    // A copy of a scatter view is a line view with the same limits.
    auto copy = copyView(*scatter, host, scatter->workspacePtr());
    EXPECT_EQ(copy->kind(), ViewKind::OneD);
    EXPECT_EQ(copy->xmaxlim, 0.2);
}

TEST(Views, SettersRefuseBadValues) {
    RecordingHost host;
    auto view = makeView(ViewKind::OneD, host, ramp({8}));
    EXPECT_THROW(view->setColor("bogus"), SpectrumException);
    EXPECT_EQ(view->viewSettings.color, "#1F77B4");
    // Colour map index 13 is "jet", and 14 is out of range.
    EXPECT_THROW(view->setColorMap(14), SpectrumException);
    view->setColorMap(13);
    EXPECT_EQ(view->viewSettings.colorMap, "jet");
    EXPECT_EQ(view->getColorMap(), 13);
    EXPECT_THROW(view->setLw(NAN), SpectrumException);
    EXPECT_THROW(view->setTickNum(0, 5), SpectrumException);
    EXPECT_THROW(view->setPlotType(4), SpectrumException);
    // The ramp's values up to 7 give order 0, and a single zero gives 1.
    EXPECT_EQ(view->getOOM(), 0);  // values up to 7
    auto zero = makeView(ViewKind::OneD, host, oneD({cplx(0, 0)}));
    EXPECT_EQ(zero->getOOM(), 1);
    host.settings.colorMap = "nonsense";
    // An unknown colour map in the host settings falls back to "seismic".
    auto fresh = makeView(ViewKind::OneD, host, ramp({8}));
    EXPECT_EQ(fresh->viewSettings.colorMap, "seismic");
    // rename changes the master's name and the scene title.
    view->rename("renamed");
    EXPECT_EQ(view->master().name, "renamed");
    EXPECT_EQ(view->scene().title, "renamed");
}

}  // namespace
}  // namespace tarvik
