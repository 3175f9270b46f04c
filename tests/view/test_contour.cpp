// Contour lines and levels, and the contour, array and multi views built on them.
#include "core/exceptions.h"
#include "view/contour.h"
#include "view/currentArrayed.h"
#include "view/currentContour.h"
#include "view/currentMulti.h"
#include "viewTestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace tarvik {
namespace {

using test::RecordingHost;

// A 2-D record of the given plane (rows × cols), frequency domain on both axes.
std::shared_ptr<Spectrum> planeRecord(const std::vector<double>& z, std::size_t rows, std::size_t cols,
                                      int spec = 1) {
    NDArray a(Shape{rows, cols});
    for (std::size_t i = 0; i < z.size(); ++i) a.mutableData()[i] = cplx(z[i], -z[i]);
    Spectrum::Options o;
    o.spec = std::vector<int>{spec, spec};
    auto s = std::make_shared<Spectrum>(a, std::vector<double>{100e6, 100e6}, std::vector<double>{1000.0, 2000.0}, o);
    s->name = "plane";
    return s;
}

// Gaussian blobs of both signs on a small floor.
std::vector<double> blobs(std::size_t rows, std::size_t cols, std::mt19937& rng, int count) {
    std::uniform_real_distribution<double> u(0.0, 1.0);
    std::vector<double> z(rows * cols);
    for (double& v : z) v = 0.02 * (u(rng) - 0.5);
    for (int b = 0; b < count; ++b) {
        const double r0 = u(rng) * rows, c0 = u(rng) * cols, w = 1.0 + 3.0 * u(rng);
        const double amp = (u(rng) < 0.3 ? -1.0 : 1.0) * (0.2 + u(rng));
        for (std::size_t r = 0; r < rows; ++r)
            for (std::size_t c = 0; c < cols; ++c) {
                const double d2 = (r - r0) * (r - r0) + (c - c0) * (c - c0);
                z[r * cols + c] += amp * std::exp(-d2 / (w * w));
            }
    }
    return z;
}

bool sameLines(const std::vector<ContourLevel>& a, const std::vector<ContourLevel>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t k = 0; k < a.size(); ++k) {
        if (a[k].level != b[k].level || a[k].lines.size() != b[k].lines.size()) return false;
        for (std::size_t i = 0; i < a[k].lines.size(); ++i)
            if (a[k].lines[i].x != b[k].lines[i].x || a[k].lines[i].y != b[k].lines[i].y) return false;
    }
    return true;
}

TEST(ContourLevels, LinearMultiplierAndDegenerateRules) {
    LevelRule lin;  // 20 levels, 10 % to 100 %
    const auto l = contourLevels(lin, 1000.0);
    ASSERT_EQ(l.size(), 20u);
    for (std::size_t k = 0; k < 20; ++k) EXPECT_NEAR(l[k], 100.0 + k * 900.0 / 19.0, 1e-9);
    EXPECT_EQ(l.back(), 1000.0);

    LevelRule mult;
    mult.contourType = 1;
    const auto m = contourLevels(mult, 1000.0);
    ASSERT_EQ(m.size(), 7u);
    for (std::size_t k = 0; k < 7; ++k) EXPECT_NEAR(m[k], 100.0 * std::pow(1.5, k), 1e-9);
    EXPECT_GT(m.back(), 1000.0);

    LevelRule equal;  // min = max: one level, not twenty equal ones
    equal.minLevels = equal.maxLevels = 0.5;
    EXPECT_EQ(contourLevels(equal, 100.0), std::vector<double>{50.0});
    LevelRule swapped;  // lifted above the top by the wheel: increasing all the same
    swapped.minLevels = 0.9;
    swapped.maxLevels = 0.5;
    swapped.numLevels = 3;
    EXPECT_EQ(contourLevels(swapped, 10.0), (std::vector<double>{5.0, 7.0, 9.0}));
    LevelRule shrink;  // a multiplier below 1 never grows: one level
    shrink.contourType = 1;
    shrink.multiValue = 0.5;
    EXPECT_EQ(contourLevels(shrink, 10.0).size(), 1u);
    EXPECT_TRUE(contourLevels(lin, 0.0).empty());
    EXPECT_TRUE(contourLevels(lin, std::nan("")).empty());
}

// The unit circle as the e^-1 contour of exp(-x²-y²): one closed polyline.
TEST(ContourLines, AnalyticCircle) {
    const std::size_t n = 201;
    std::vector<double> z(n * n);
    auto coord = [](double i) { return -2.0 + 4.0 * i / 200.0; };
    for (std::size_t r = 0; r < n; ++r)
        for (std::size_t c = 0; c < n; ++c) {
            const double x = coord(c), y = coord(r);
            z[r * n + c] = std::exp(-x * x - y * y);
        }
    const auto levels = contourPlane(z.data(), n, n, {std::exp(-1.0)}, +1);
    ASSERT_EQ(levels.size(), 1u);
    ASSERT_EQ(levels[0].lines.size(), 1u);
    const ContourLine& l = levels[0].lines[0];
    EXPECT_TRUE(l.closed);
    EXPECT_GT(l.x.size(), 100u);
    double worst = 0.0;
    for (std::size_t i = 0; i < l.x.size(); ++i) worst = std::max(worst, std::abs(std::hypot(coord(l.x[i]), coord(l.y[i])) - 1.0));
    EXPECT_LT(worst, 1e-4);
    // the negative set of the negated plane is the same circle at level −e^-1
    for (double& v : z) v = -v;
    const auto neg = contourPlane(z.data(), n, n, {std::exp(-1.0)}, -1);
    ASSERT_EQ(neg.size(), 1u);
    EXPECT_EQ(neg[0].level, -std::exp(-1.0));
    EXPECT_EQ(neg[0].lines[0].x, l.x);
}

// Leaving out rows and columns without signal never changes the lines.
TEST(ContourLines, SkippingRowsAndColumnsGivesTheFullGridsLines) {
    std::mt19937 rng(11);
    for (int trial = 0; trial < 30; ++trial) {
        const std::size_t rows = 3 + rng() % 60, cols = 3 + rng() % 60;
        const std::vector<double> z = blobs(rows, cols, rng, 1 + static_cast<int>(rng() % 4));
        LevelRule rule;
        rule.numLevels = 1 + static_cast<int>(rng() % 8);
        double M = 0.0;
        for (double v : z) M = std::max(M, std::abs(v));
        const auto levels = contourLevels(rule, M);
        for (int sign : {+1, -1}) {
            const auto skipped = contourPlane(z.data(), rows, cols, levels, sign, true);
            const auto full = contourPlane(z.data(), rows, cols, levels, sign, false);
            EXPECT_TRUE(sameLines(skipped, full)) << "trial " << trial << " sign " << sign;
        }
    }
}

TEST(ContourLines, NonFiniteCellsAndSmallPlanes) {
    // a bump with one NaN corner far from it: the bump's ring is still closed
    const std::size_t n = 21;
    std::vector<double> z(n * n, 0.0);
    for (std::size_t r = 0; r < n; ++r)
        for (std::size_t c = 0; c < n; ++c) z[r * n + c] = std::exp(-(std::pow(r - 10.0, 2) + std::pow(c - 10.0, 2)) / 8.0);
    z[2 * n + 2] = std::nan("");
    auto l = contourPlane(z.data(), n, n, {0.5}, +1);
    ASSERT_EQ(l[0].lines.size(), 1u);
    EXPECT_TRUE(l[0].lines[0].closed);
    // a NaN on the ring opens it but the rest is drawn
    z[10 * n + 13] = std::nan("");
    l = contourPlane(z.data(), n, n, {0.5}, +1);
    ASSERT_FALSE(l[0].lines.empty());
    EXPECT_FALSE(l[0].lines[0].closed);
    const std::vector<double> row{1, 2, 3};
    EXPECT_TRUE(contourPlane(row.data(), 1, 3, {1.5}, +1).empty());
}

// ---------------------------------------------------------------- the contour view

std::shared_ptr<Spectrum> peakPlane(std::size_t rows = 64, std::size_t cols = 80) {
    std::vector<double> z(rows * cols);
    for (std::size_t r = 0; r < rows; ++r)
        for (std::size_t c = 0; c < cols; ++c) {
            const double dr = r - 20.0, dc = c - 30.0;
            z[r * cols + c] = 1000.0 * std::exp(-(dr * dr + dc * dc) / 20.0) -
                              400.0 * std::exp(-((r - 45.0) * (r - 45.0) + (c - 60.0) * (c - 60.0)) / 10.0);
        }
    return planeRecord(z, rows, cols);
}

CurrentContour& asContour(std::unique_ptr<Current1D>& v) { return dynamic_cast<CurrentContour&>(*v); }

TEST(ContourView, LevelsSignsAndColours) {
    RecordingHost host;
    auto data = peakPlane();
    auto v = makeView(ViewKind::Contour, host, data);
    auto& c = asContour(v);
    EXPECT_NEAR(c.contourMax(), 1000.0, 1e-9);
    ASSERT_EQ(c.positiveLevels().size(), 20u);
    EXPECT_NEAR(c.positiveLevels()[1], 100.0 + 900.0 / 19.0, 1e-9);
    ASSERT_EQ(c.negativeLevels().size(), 20u);
    EXPECT_EQ(c.negativeLevels().front(), -1000.0);
    const Rgba pos = *parseColor("#1F77B4"), neg = *parseColor("#FF7F0E");
    bool sawPos = false, sawNeg = false;
    for (const SceneContour& sc : c.scene().contours) {
        EXPECT_EQ(sc.color, sc.level > 0 ? pos : neg);
        sawPos = sawPos || (sc.level > 0 && !sc.x->empty());
        sawNeg = sawNeg || (sc.level < 0 && !sc.x->empty());
    }
    EXPECT_TRUE(sawPos && sawNeg);

    c.setLevels(20, 1.0, 0.1, 0, 1, 0, 1.5);  // positive only
    EXPECT_TRUE(c.negativeLevels().empty());
    c.setLevels(20, 1.0, 0.1, 0, 0, 0, 1.5);
    c.setPlotType(3);  // absolute value: never negative contours
    EXPECT_TRUE(c.negativeLevels().empty());
    c.setPlotType(0);
    EXPECT_THROW(c.setLevels(5, 1.0, 0.2, 0, 0, 1, 0.0), SpectrumException);
    EXPECT_EQ(c.viewSettings.numLevels, 20);  // refused: nothing kept
    EXPECT_EQ(c.viewSettings.multiValue, 1.5);
    c.setLevels(20, 0.5, 0.5, 0, 0, 0, 1.5);  // equal limits: one level each sign
    EXPECT_EQ(c.positiveLevels(), std::vector<double>{500.0});

    // a colour map: the level's place in the symmetric range
    c.setContourConst(false);
    c.setLevels(3, 1.0, 0.1, 0, 0, 0, 1.5);
    const auto& map = colorMap("seismic");
    for (const SceneContour& sc : c.scene().contours) {
        const double f = std::clamp(std::floor(256.0 * (sc.level + 1000.0) / 2000.0), 0.0, 255.0);
        EXPECT_EQ(sc.color, map[static_cast<std::size_t>(f)]) << sc.level;
    }
}

TEST(ContourView, FullDataLimitKeepsLevelsAcrossPlanes) {
    RecordingHost host;
    NDArray a(Shape{2, 8, 8});
    for (std::size_t i = 0; i < a.size(); ++i) a.mutableData()[i] = cplx(i < 64 ? 1.0 * (i % 7) : 10.0 * (i % 7), 0.0);
    auto s = std::make_shared<Spectrum>(a, std::vector<double>(3, 100e6), std::vector<double>(3, 1000.0));
    auto v = makeView(ViewKind::Contour, host, s);
    auto& c = asContour(v);
    EXPECT_EQ(c.contourMax(), 6.0);
    c.setLevels(20, 1.0, 0.1, 1, 0, 0, 1.5);
    EXPECT_EQ(c.contourMax(), 60.0);
    c.setSlice({1, 2}, {1, 0, 0});
    EXPECT_EQ(c.contourMax(), 60.0);
}

TEST(ContourView, ProjectionsRangesTracesAndFlatOnes) {
    RecordingHost host;
    const std::size_t rows = 64, cols = 8;
    std::vector<double> z(rows * cols);
    for (std::size_t r = 0; r < rows; ++r)
        for (std::size_t c = 0; c < cols; ++c) z[r * cols + c] = static_cast<double>(r);
    auto v = makeView(ViewKind::Contour, host, planeRecord(z, rows, cols));
    auto& c = asContour(v);
    auto top = [&] { return *c.scene().panes.at(0).lines.at(0).y; };
    auto right = [&] { return *c.scene().panes.at(1).lines.at(0).x; };
    EXPECT_EQ(top()[0], 63.0 * 64.0 / 2.0);  // the sum over all rows
    c.setProjLimits(true, {10, 5, std::nullopt, std::nullopt});
    c.showProj();
    EXPECT_EQ(top()[3], 5.0 + 6 + 7 + 8 + 9 + 10);
    EXPECT_EQ(right()[7], 7.0 * 8.0);  // an absent entry: the whole side
    c.setProjLimits(true, {1000, -5, std::nullopt, std::nullopt});  // clamped into the plane
    c.showProj();
    EXPECT_EQ(top()[0], 63.0 * 64.0 / 2.0);
    c.setProjType(4, 1);
    c.setProjTraces(999, 0);
    c.showProj();
    EXPECT_EQ(c.viewSettings.projPos[0], 63);
    EXPECT_EQ(top()[2], 63.0);
    // every column alike: the right projection of the max over columns is
    // the row value; a top trace is flat and gets a range of ±0.01
    const SceneAxis& a = c.scene().panes[0].value;
    EXPECT_NEAR(a.lo, 62.99, 1e-12);
    EXPECT_NEAR(a.hi, 63.01, 1e-12);
    EXPECT_TRUE(a.hidden);
    c.setProjType(1, 2);
    c.showProj();
    EXPECT_EQ(right()[9], 9.0);
    const SceneAxis& b = c.scene().panes[1].value;
    EXPECT_NEAR(b.lo, -0.15 * 63.0, 1e-9);
    EXPECT_NEAR(b.hi, 63.0 * 1.05, 1e-9);
    c.setProjType(3, 1);
    c.showProj();
    EXPECT_TRUE(c.scene().panes[0].lines.empty());
}

TEST(ContourView, CacheWheelPicksAndDiagonal) {
    RecordingHost host;
    auto v = makeView(ViewKind::Contour, host, peakPlane());
    auto& c = asContour(v);
    const std::size_t runs = c.contourRuns();
    EXPECT_EQ(runs, 2u);  // both signs once
    const Series before = c.scene().contours.front().x;
    // zoom, pan, diagonal, projections and unit switches draw the cached lines
    c.setAxesRect({0, 0, 400, 300});
    c.scroll(c.eventAt(200, 150));
    c.setDiagonal(true, 2.0);
    EXPECT_EQ(c.scene().diagonal, std::optional<double>(2.0));
    c.setProjType(1, 1);
    c.showProj();
    EXPECT_EQ(c.contourRuns(), runs);
    EXPECT_EQ(c.scene().contours.front().x, before);
    c.setAxType(0, true, -1);
    EXPECT_EQ(c.contourRuns(), runs);
    EXPECT_NE(c.scene().contours.front().x, before);  // rescaled, not recontoured

    // Shift + wheel lowers the lowest level 1.1 per notch, never above 100 %
    MouseEvent e = c.eventAt(200, 150);
    e.step = 1;
    e.modifiers.shift = true;
    c.scroll(e);
    EXPECT_NEAR(c.viewSettings.minLevels, 0.1 / 1.1, 1e-15);
    EXPECT_EQ(c.contourRuns(), runs + 2);
    e.step = -100;
    c.scroll(e);
    EXPECT_EQ(c.viewSettings.minLevels, 1.0);

    // a pick delivers column, x, value, row, y
    std::vector<double> got;
    c.peakPick = 2;
    c.peakPickFunc = [&](const std::vector<double>& p) { got = p; };
    const auto [px, py] = c.dataToPixel(c.xValues()[30], c.yValues()[20]);
    c.pan(c.eventAt(px, py));
    c.buttonRelease(c.eventAt(px, py, MouseButton::Left));
    ASSERT_EQ(got.size(), 5u);
    EXPECT_EQ(got[0], 30.0);
    EXPECT_EQ(got[3], 20.0);
    EXPECT_EQ(got[1], c.xValues()[30]);
    EXPECT_EQ(got[4], c.yValues()[20]);
    EXPECT_NEAR(got[2], 1000.0, 1e-9);
}

TEST(ContourView, OneRowAndZeroPlanesDrawNoContours) {
    RecordingHost host;
    auto v = makeView(ViewKind::Contour, host, planeRecord({1, 2, 3, 4}, 1, 4));
    EXPECT_TRUE(v->scene().contours.empty());
    EXPECT_FALSE(asContour(v).scene().panes.at(0).lines.empty());  // projections still drawn
    auto w = makeView(ViewKind::Contour, host, planeRecord(std::vector<double>(16, 0.0), 4, 4));
    EXPECT_TRUE(w->scene().contours.empty());
    // fewer than two dimensions: the view asks to be replaced
    auto one = makeView(ViewKind::OneD, host, test::oneD({1, 2, 3}));
    const int rescues = host.rescues;
    makeView(ViewKind::Contour, host, test::oneD({1, 2, 3}), one.get());
    EXPECT_GT(host.rescues, rescues);
}

TEST(ContourView, LimitsWithoutMarginAndReversedFrequencyAxes) {
    RecordingHost host;
    auto v = makeView(ViewKind::Contour, host, peakPlane(4, 5));
    auto& c = asContour(v);
    const auto& xs = c.xValues();
    const auto& ys = c.yValues();
    EXPECT_EQ(c.xminlim, *std::min_element(xs.begin(), xs.end()));
    EXPECT_EQ(c.ymaxlim, *std::max_element(ys.begin(), ys.end()));
    EXPECT_TRUE(c.scene().x.reversed);
    EXPECT_TRUE(c.scene().y.reversed);
}

// ---------------------------------------------------------------- array view

TEST(ArrayView, RangeFromTheLineViewSpacingAndTicks) {
    RecordingHost host;
    // 3 traces of a spectrum with x from -5 to 4.5 kHz (20 points)
    NDArray a(Shape{3, 20});
    for (std::size_t i = 0; i < a.size(); ++i) a.mutableData()[i] = cplx(static_cast<double>(i % 20), 0.0);
    Spectrum::Options o;
    o.spec = std::vector<int>{0, 1};
    auto s = std::make_shared<Spectrum>(a, std::vector<double>{100e6, 100e6}, std::vector<double>{1.0, 10000.0}, o);
    auto line = makeView(ViewKind::OneD, host, s);
    line->xminlim = 2.0;  // kHz
    line->xmaxlim = 4.0;
    auto v = makeView(ViewKind::Array, host, s, line.get());
    auto& arr = dynamic_cast<CurrentArrayed&>(*v);
    EXPECT_EQ(arr.zminlim, 2000.0);
    EXPECT_EQ(arr.zmaxlim, 4000.0);
    const auto shown = arr.shownPoints();  // 2500, 3000, 3500: ends excluded
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(arr.xax()[shown.front()], 2500.0);
    EXPECT_NEAR(arr.viewSettings.spacing, 1.1 * 1000.0, 1e-9);
    ASSERT_EQ(arr.scene().x.fixedLabels.size(), 3u);
    EXPECT_EQ(arr.scene().x.fixedLabels[1], "1.00e+03");  // 1 s of the stacked axis, in ms
    EXPECT_TRUE(arr.scene().x.label.empty());
    EXPECT_FALSE(arr.scene().x.reversed);

    // a pick on the drawn spectrum hands the data point under the pointer
    std::vector<double> got;
    arr.setAxesRect({0, 0, 600, 300});
    arr.peakPick = 1;
    arr.peakPickFunc = [&](const std::vector<double>& p) { got = p; };
    const double drawnX = (arr.viewSettings.spacing + 2500.0) / 1000.0;  // first point of trace 1
    const auto [px, py] = arr.dataToPixel(drawnX, 5.0);
    arr.pan(arr.eventAt(px, py));
    arr.buttonRelease(arr.eventAt(px, py, MouseButton::Left));
    ASSERT_EQ(got.size(), 3u);
    // reversed for a spectrum: the leftmost drawn point is the last shown one
    EXPECT_EQ(got[0], static_cast<double>(shown.back()));
    EXPECT_EQ(got[1], arr.xax()[shown.back()] / 1000.0);
    EXPECT_EQ(got[2], static_cast<double>(shown.back()));

    // a unit switch of the stacked axis relabels and keeps the y zoom
    arr.yminlim = -3.0;
    arr.ymaxlim = 7.0;
    arr.setAxType(0, true, -2);
    EXPECT_EQ(arr.scene().x.fixedLabels[1], "1.00");  // 1 s
    arr.setAxType(1, true, -2);
    EXPECT_EQ(arr.scene().x.fixedLabels[1], "1.00e+03");
    EXPECT_EQ(arr.yminlim, -3.0);
    EXPECT_EQ(arr.ymaxlim, 7.0);
}

TEST(ArrayView, ShortAxesAndZoomUnderOnePointStillDraw) {
    RecordingHost host;
    for (std::size_t n : {1u, 2u, 5u}) {
        auto s = test::ramp({3, n});
        auto line = makeView(ViewKind::OneD, host, s);
        line->xminlim = 0.1;  // under one point of the axis
        line->xmaxlim = 0.2;
        auto v = makeView(ViewKind::Array, host, s, line.get());
        auto& arr = dynamic_cast<CurrentArrayed&>(*v);
        EXPECT_EQ(arr.shownPoints().size(), n);
        EXPECT_GT(arr.viewSettings.spacing, 0.0);
        EXPECT_TRUE(std::isfinite(arr.viewSettings.spacing));
        EXPECT_LT(arr.xminlim, arr.xmaxlim);
    }
}

TEST(StackView, PicksReportTheTracesOwnValue) {
    RecordingHost host;
    auto s = test::ramp({3, 4});
    auto line = makeView(ViewKind::OneD, host, s);
    auto v = makeView(ViewKind::Stack, host, s, line.get());
    std::vector<double> got;
    v->setAxesRect({0, 0, 400, 300});
    v->peakPick = 1;
    v->peakPickFunc = [&](const std::vector<double>& p) { got = p; };
    const auto [px, py] = v->dataToPixel(v->lineXData()[0]->at(2), 0.0);
    v->pan(v->eventAt(px, py));
    v->buttonRelease(v->eventAt(px, py, MouseButton::Left));
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[2], 2.0);  // trace 0, point 2
}

// ---------------------------------------------------------------- multi view

TEST(MultiView, OverlayColoursShiftAndClosedWorkspaces) {
    RecordingHost host;
    auto main = test::oneD({1, 2, 3, 4}, 1);
    auto v = makeView(ViewKind::Multi, host, main);
    auto& m = dynamic_cast<CurrentMulti&>(*v);
    auto other = std::make_shared<Workspace>(test::oneD({5, 6, 7, 8}, 1));
    std::weak_ptr<Spectrum> gone;
    {
        auto closing = std::make_shared<Workspace>(test::oneD({9, 9, 9, 9}, 1));
        gone = closing->recordPtr();
        m.addExtraData(other->recordPtr(), "other");
        m.addExtraData(closing->recordPtr(), "closing");
    }  // the second workspace is closed: its overlay keeps the record
    EXPECT_FALSE(gone.expired());
    EXPECT_EQ(colorHex(m.overlays()[0].color), "#FF7F0E");
    EXPECT_EQ(colorHex(m.overlays()[1].color), "#2CA02C");
    EXPECT_EQ(m.getExtraColor(1), (std::array<int, 3>{44, 160, 44}));
    m.showFid();
    ASSERT_EQ(m.scene().lines.size(), 3u);
    EXPECT_EQ(m.scene().lines[1].y->at(0), 9.0);  // beneath the main line
    m.delExtraData(0);
    EXPECT_EQ(colorHex(m.overlays()[0].color), "#2CA02C");

    // a shift of 1 moves the overlay by one display unit (ppm here)
    m.setAxType(3);
    m.setExtraScale(0, 2.0);
    m.setExtraOffset(0, 1.0);
    const std::vector<double> x0 = *m.scene().lines[0].x;
    m.setExtraShift(0, 1.0);
    EXPECT_NEAR(m.scene().lines[0].x->at(2), x0[2] + 1.0, 1e-12);
    EXPECT_EQ(m.scene().lines[0].y->at(0), 19.0);
    EXPECT_EQ(m.scene().lines[0].x->size(), 4u);
    EXPECT_THROW(m.delExtraData(5), SpectrumException);
}

TEST(MultiView, OverlayThatLostADimensionAndOneWithoutFrequency) {
    RecordingHost host;
    auto v = makeView(ViewKind::Multi, host, test::oneD({1, 2, 3}, 1));
    auto& m = dynamic_cast<CurrentMulti&>(*v);
    auto twoD = test::ramp({3, 5});
    m.addExtraData(twoD, "two");
    m.setExtraSlice(0, {0}, {2, 1});
    m.showFid();
    EXPECT_EQ(m.scene().lines[0].x->size(), 3u);
    // processed in its own workspace down to one dimension
    Workspace(twoD).run(steps::sum(Value(0LL), Value(3LL), -2));
    ASSERT_EQ(twoD->ndim(), 1u);
    m.showFid();
    EXPECT_EQ(m.overlays()[0].axes, std::vector<long long>{0});
    EXPECT_EQ(m.overlays()[0].loc, std::vector<long long>{0});
    EXPECT_EQ(m.scene().lines[0].x->size(), 5u);
    // ppm on an overlay without a frequency: its frequency unit, never 1e6/0
    auto noFreq = test::oneD({1, 2}, 1, 0.0);
    m.setAxType(3);
    m.addExtraData(noFreq, "nofreq");
    for (double x : *m.scene().lines[1].x) EXPECT_TRUE(std::isfinite(x));
}

}  // namespace
}  // namespace tarvik
