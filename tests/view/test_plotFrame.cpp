// Mouse rules of the plot: wheel, zoom box, pan, resets and point picking.
#include "view/currentStacked.h"
#include "viewTestUtil.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tarvik {
namespace {

using test::RecordingHost;

// Fixture: a 1-D spectrum view of 11 points, point i having real part i and imaginary part -i,
// with its axes at a fixed pixel rectangle so data and pixel coordinates convert both ways. make
// replaces the view and sets the rectangle again, so a test can switch to a stack plot.
class Mouse : public ::testing::Test {
protected:
    RecordingHost host;
    std::unique_ptr<Current1D> view;

    void SetUp() override { make(ViewKind::OneD, test::oneD(values(), 1)); }
    static std::vector<cplx> values() {
        std::vector<cplx> v;
        for (int i = 0; i < 11; ++i) v.emplace_back(i, -i);
        return v;
    }
    void make(ViewKind kind, std::shared_ptr<Spectrum> data) {
        view = makeView(kind, host, std::move(data));
        view->setAxesRect({50, 20, 500, 400});
    }
    // Sets all four limits and applies them, so each case starts from the same view.
    void limits(double x0, double x1, double y0, double y1) {
        view->xminlim = x0;
        view->xmaxlim = x1;
        view->yminlim = y0;
        view->ymaxlim = y1;
        view->applyLimits();
    }
    // Builds an event by way of pixels, the same path a real pointer takes.
    MouseEvent at(double x, double y, MouseButton b = MouseButton::None) {
        const auto [px, py] = view->dataToPixel(x, y);
        return view->eventAt(px, py, b);
    }
    // A wheel event at the middle of the current limits.
    MouseEvent wheel(double step, Modifiers m = {}) {
        MouseEvent e = at(0.5 * (view->xminlim + view->xmaxlim), 0.5 * (view->yminlim + view->ymaxlim));
        e.step = step;
        e.modifiers = m;
        return e;
    }
    void expectY(double lo, double hi) {
        EXPECT_NEAR(view->yminlim, lo, 1e-12);
        EXPECT_NEAR(view->ymaxlim, hi, 1e-12);
    }
};

TEST_F(Mouse, WheelScalesYTowardZero) {
    struct Case {
        double step;
        Modifiers mods;
        double zoomStep;
        double lo, hi;
    };
    Modifiers ctrl;
    ctrl.control = true;
    Modifiers ctrlAlt = ctrl;
    ctrlAlt.alt = true;  // not Control alone: the plain factor
    // Traced: a factor of 0.9 (0.6 with Control alone), raised to step × zoomStep, scales both y
    // limits towards zero, so -1 and 10 become -0.9 and 9. A negative step divides, and step 0.5
    // gives √0.9.
    const Case cases[] = {
        {1, {}, 1, -0.9, 9},       {1, ctrl, 1, -0.6, 6},    {1, {}, 2, -0.81, 8.1},
        {-1, {}, 1, -1 / 0.9, 10 / 0.9}, {0.5, {}, 1, -std::sqrt(0.9), 10 * std::sqrt(0.9)},
        {1, ctrlAlt, 1, -0.9, 9},
    };
    for (const Case& c : cases) {
        host.settings.zoomStep = c.zoomStep;
        // Limits are reset for each case, because scroll changes them in place.
        limits(0, 10, -1, 10);
        view->scroll(wheel(c.step, c.mods));
        expectY(c.lo, c.hi);
        EXPECT_DOUBLE_EQ(view->xminlim, 0);
        EXPECT_DOUBLE_EQ(view->xmaxlim, 10);
    }
}

TEST_F(Mouse, WheelAboutTheMiddleWhenZeroScrollIsOffOrInAStack) {
    host.settings.zeroScroll = false;
    limits(0, 10, -1, 10);
    view->scroll(wheel(1));
    // About the middle: centre 4.5 and half-range 5.5 × 0.9 = 4.95 give -0.45 to 9.45. A stack
    // plot scales this way even with zeroScroll on.
    expectY(-0.45, 9.45);

    host.settings.zeroScroll = true;
    make(ViewKind::Stack, test::ramp({3, 8}));
    limits(0, 10, -1, 10);
    view->scroll(wheel(1));
    expectY(-0.45, 9.45);
}

TEST_F(Mouse, WheelWithRightButtonZoomsX) {
    limits(0, 10, -1, 10);
    // Holding the right button sends the wheel to the x axis, about its middle: centre 5,
    // half-range 5 × 0.9 = 4.5.
    view->buttonPress(at(5, 5, MouseButton::Right));
    view->scroll(wheel(1));
    EXPECT_NEAR(view->xminlim, 0.5, 1e-12);
    EXPECT_NEAR(view->xmaxlim, 9.5, 1e-12);
    expectY(-1, 10);
    // on a logarithmic axis the zoom is about the middle of the logarithms
    view->buttonRelease(at(5, 5, MouseButton::Right));
    // The right button is released first so the next press starts a fresh hold.
    view->setLog(true, false);
    limits(1, 100, -1, 10);
    view->buttonPress(at(10, 5, MouseButton::Right));
    view->scroll(wheel(1));
    // log10 of 1 and 100 is 0 and 2, so the middle is 1 and the half-range 0.9 after the zoom.
    EXPECT_NEAR(view->xminlim, std::pow(10.0, 1 - 0.9), 1e-9);
    EXPECT_NEAR(view->xmaxlim, std::pow(10.0, 1 + 0.9), 1e-9);
}

TEST_F(Mouse, ShiftWheelChangesStackSpacing) {
    make(ViewKind::Stack, test::ramp({3, 8}));
    const double before = view->viewSettings.spacing;
    ASSERT_GT(before, 0);
    limits(0, 10, -1, 10);
    Modifiers shift;
    shift.shift = true;
    // Shift scales the stack spacing by 1.1 per step (1.1² = 1.21 for two steps), reports it to
    // the host once and leaves the y limits alone.
    view->scroll(wheel(2, shift));
    EXPECT_NEAR(view->viewSettings.spacing, before * 1.21, 1e-9);
    ASSERT_EQ(host.spacings.size(), 1u);
    expectY(-1, 10);
}

TEST_F(Mouse, ZoomBoxEitherDirection) {
    for (bool reverse : {false, true}) {
        limits(0, 10, -1, 10);
        const double x1 = reverse ? 5 : 2, y1 = reverse ? 1 : 3, x2 = reverse ? 2 : 5, y2 = reverse ? 3 : 1;
        view->buttonPress(at(x1, y1, MouseButton::Left));
        view->pan(at(x2, y2));
        // While dragging, the box is drawn as four segments; the release removes them and clears
        // the box corners.
        EXPECT_EQ(view->scene().segments.size(), 4u);
        view->buttonRelease(at(x2, y2, MouseButton::Left));
        // Either drag direction gives the same box, with its corners sorted into low and high.
        EXPECT_NEAR(view->xminlim, 2, 1e-9);
        EXPECT_NEAR(view->xmaxlim, 5, 1e-9);
        expectY(1, 3);
        EXPECT_TRUE(view->scene().segments.empty());
        EXPECT_FALSE(view->zoomX1 || view->zoomX2);
        // a spectrum: the x axis still runs from high to low
        EXPECT_TRUE(view->scene().x.reversed);
        EXPECT_DOUBLE_EQ(view->scene().x.lo, view->xminlim);
    }
}

TEST_F(Mouse, ClickWithoutMotionAndFlatBoxKeepLimits) {
    limits(0, 10, -1, 10);
    view->buttonPress(at(3, 3, MouseButton::Left));
    view->buttonRelease(at(3, 3, MouseButton::Left));
    EXPECT_DOUBLE_EQ(view->xminlim, 0);
    expectY(-1, 10);
    // a box without height zooms x only
    view->buttonPress(at(2, 3, MouseButton::Left));
    MouseEvent e = at(6, 3);
    e.ydata = 3;
    e.py = view->dataToPixel(6, 3).second;
    view->pan(e);
    // Setting the second corner equal to the first makes the height exactly zero, whatever the
    // pixel rounding.
    view->zoomY2 = view->zoomY1;  // exactly flat
    e.button = MouseButton::Left;
    view->buttonRelease(e);
    EXPECT_NEAR(view->xminlim, 2, 1e-9);
    EXPECT_NEAR(view->xmaxlim, 6, 1e-9);
    expectY(-1, 10);
}

TEST_F(Mouse, ZoomBoxDraggedOutsideTheAxes) {
    limits(0, 10, 0, 10);
    view->buttonPress(at(2, 2, MouseButton::Left));
    // beyond the right edge of the axes (reversed x: low values on the right)
    const auto [px, py] = view->dataToPixel(-2, 5);
    MouseEvent e = view->eventAt(px, py);
    // Outside the axes the event has no data coordinates. The release still zooms, to x from -2 to
    // 2, so the corner follows the pointer past the edge.
    ASSERT_FALSE(e.xdata);
    view->pan(e);
    e.button = MouseButton::Left;
    view->buttonRelease(e);
    EXPECT_NEAR(view->xminlim, -2, 1e-9);
    EXPECT_NEAR(view->xmaxlim, 2, 1e-9);
}

TEST_F(Mouse, PanKeepsTheGrabbedPointUnderThePointer) {
    limits(0, 10, -1, 10);
    view->buttonPress(at(4, 2, MouseButton::Right));
    const auto [px, py] = view->dataToPixel(6, 5);
    view->pan(view->eventAt(px, py));
    // Moving the grab at (4, 2) to (6, 5) shifts x by -2 and y by -3: x 0..10 becomes -2..8 and y
    // -1..10 becomes -4..7.
    EXPECT_NEAR(view->xminlim, -2, 1e-9);
    EXPECT_NEAR(view->xmaxlim, 8, 1e-9);
    expectY(-4, 7);
    // The grabbed data point now lies under the pointer's pixel.
    const auto back = view->pixelToData(px, py);
    EXPECT_NEAR(back->first, 4, 1e-9);
    EXPECT_NEAR(back->second, 2, 1e-9);
    view->buttonRelease(view->eventAt(px, py, MouseButton::Right));
    EXPECT_FALSE(view->rightMouse);
    // further motion changes nothing
    view->pan(at(1, 1));
    EXPECT_NEAR(view->xminlim, -2, 1e-9);
}

TEST_F(Mouse, LogAxesNeverShowLimitsAtOrBelowZero) {
    // With -1 as the lower y limit, making y logarithmic moves that limit into the positive data
    // range; x keeps its set value because it stays linear.
    limits(-1, 10, -1, 10);
    view->setLog(false, true);  // the data's positive values: 1 to 10
    EXPECT_GT(view->yminlim, 0);
    EXPECT_LT(view->yminlim, 1);
    EXPECT_GT(view->ymaxlim, 10);
    EXPECT_EQ(view->xminlim, -1);
    EXPECT_TRUE(view->scene().y.log);
}

TEST_F(Mouse, LogPanStaysPositive) {
    view->setLog(true, true);
    limits(1, 100, 0.1, 10);
    view->buttonPress(at(10, 1, MouseButton::Right));
    view->pan(at(50, 5));
    // On logarithmic axes the pan is a ratio: grabbing 10 and moving to 50 divides the x limits by
    // 5, which gives 0.2 to 20.
    EXPECT_NEAR(view->xminlim, 0.2, 1e-9);
    EXPECT_NEAR(view->xmaxlim, 20, 1e-9);
    EXPECT_GT(view->yminlim, 0);
    // outside the axes nothing happens on a logarithmic axis
    const double before = view->xminlim;
    // Pixel (1, 1) lies outside the axes, which start at (50, 20).
    view->pan(view->eventAt(1, 1));
    EXPECT_EQ(view->xminlim, before);
}

TEST_F(Mouse, RightDoubleClickResets) {
    limits(2, 3, 2, 3);
    MouseEvent e = at(2.5, 2.5, MouseButton::Right);
    e.dblclick = true;
    // A double-click resets the limits and does not start a pan hold.
    view->buttonPress(e);
    EXPECT_FALSE(view->rightMouse);
    // the data's full range: 11 points over 1 kHz, shown in kHz
    EXPECT_NEAR(view->xminlim, -5.0 / 11, 1e-12);
    EXPECT_NEAR(view->xmaxlim, 5.0 / 11, 1e-12);
}

TEST_F(Mouse, ShiftRightDoubleClickInAStackRecomputesTheSpacing) {
    make(ViewKind::Stack, test::ramp({3, 8}));
    const double spacing = view->viewSettings.spacing;
    view->viewSettings.spacing = 99;
    limits(2, 3, 2, 3);
    MouseEvent e = at(2.5, 2.5, MouseButton::Right);
    e.dblclick = true;
    e.modifiers.shift = true;
    // Shift with the double-click restores the spacing computed when the stack was made and tells
    // the host, without touching the limits.
    view->buttonPress(e);
    EXPECT_DOUBLE_EQ(view->viewSettings.spacing, spacing);
    EXPECT_EQ(host.spacings.back(), spacing);
    EXPECT_EQ(view->xminlim, 2);  // limits stay
}

TEST_F(Mouse, PickingNeedsMotionAndDeliversNearestPoint) {
    std::vector<std::vector<double>> got;
    view->peakPickFunc = [&](const std::vector<double>& p) { got.push_back(p); };
    view->peakPick = 1;
    const auto& x = *view->lineXData()[0];
    // A press and release with no motion delivers nothing and leaves picking armed.
    view->buttonPress(at(x[3], 4, MouseButton::Left));
    view->buttonRelease(at(x[3], 4, MouseButton::Left));
    EXPECT_TRUE(got.empty());
    EXPECT_EQ(view->peakPick, 1);

    // Motion shows one vertical guide at the nearest point. The release delivers index, x and
    // value (here point 3, real part 3), then disarms picking, drops the callback and removes the
    // guide.
    view->pan(at(x[3] + 0.01, 4));
    ASSERT_EQ(view->scene().guides.size(), 1u);
    EXPECT_TRUE(view->scene().guides[0].vertical);
    view->buttonRelease(at(x[3] + 0.01, 4, MouseButton::Left));
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], (std::vector<double>{3, x[3], 3}));
    EXPECT_EQ(view->peakPick, 0);
    EXPECT_FALSE(view->peakPickFunc);
    EXPECT_TRUE(view->scene().guides.empty());
}

TEST_F(Mouse, PickingBothComponentsGivesTheImaginaryLine) {
    // With both components plotted and peakPick 2, two guides appear and the value delivered is
    // the imaginary part, -5 at point 5.
    view->setPlotType(2);
    std::vector<double> got;
    view->peakPickFunc = [&](const std::vector<double>& p) { got = p; };
    view->peakPick = 2;
    const auto& x = *view->lineXData()[0];
    view->pan(at(x[5], 0));
    EXPECT_EQ(view->scene().guides.size(), 2u);
    view->buttonRelease(at(x[5], 0, MouseButton::Left));
    EXPECT_EQ(got, (std::vector<double>{5, x[5], -5}));
}

TEST_F(Mouse, CallbackMayRearmPicking) {
    int calls = 0;
    // The first call re-arms picking, so the second pass delivers again; the second call does not,
    // so the third pass delivers nothing.
    view->peakPickFunc = [&](const std::vector<double>&) {
        if (++calls == 1) view->peakPick = 1;
    };
    view->peakPick = 1;
    for (int i = 0; i < 3; ++i) {
        view->pan(at(0, 0));
        view->buttonRelease(at(0, 0, MouseButton::Left));
    }
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(view->peakPick, 0);
}

TEST_F(Mouse, ContinuousPicking) {
    std::vector<std::vector<double>> got;
    view->peakPickFunc = [&](const std::vector<double>& p) { got.push_back(p); };
    // peakPick 3 delivers on every motion inside the axes and stays armed. In each result, entries
    // 0 and 2 hold the index and value, and entry 4 holds the pointer's y.
    view->peakPick = 3;
    const auto& x = *view->lineXData()[0];
    view->pan(at(x[2], 1.5));
    view->pan(at(x[7], 2.5));
    view->pan(view->eventAt(0, 0));  // outside: nothing delivered
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[1][0], 7);
    EXPECT_EQ(got[1][2], 7);
    EXPECT_NEAR(got[1][4], 2.5, 1e-9);
    EXPECT_EQ(view->peakPick, 3);
}

TEST_F(Mouse, WheelAndZoomDoNotRebuildTheLines) {
    // The wheel and the zoom box change only the overlay: the data revision stays the same while
    // the overlay revision advances.
    const auto rev = view->scene().dataRevision;
    view->scroll(wheel(1));
    view->buttonPress(at(0.1, 1, MouseButton::Left));
    view->pan(at(0.2, 2));
    view->buttonRelease(at(0.2, 2, MouseButton::Left));
    EXPECT_EQ(view->scene().dataRevision, rev);
    EXPECT_GT(view->scene().overlayRevision, 0u);
}

}  // namespace
}  // namespace tarvik
