// The contour, array and multi views in the workspace window: their panels,
// the plot surface's panes and layers, and real data shown through the menus.
#include "guiTestUtil.h"

#include "core/macro.h"
#include "corpus.h"
#include "gui/panels.h"
#include "gui/plotSurface.h"
#include "gui/widgets.h"
#include "view/currentArrayed.h"
#include "view/currentContour.h"
#include "view/currentMulti.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

using namespace tarvik;
using namespace tarvik::test;

namespace {

// A frequency-domain plane of two peaks of both signs.
Spectrum peaks(std::size_t rows = 48, std::size_t cols = 64) {
    // Row-major plane: a positive Gaussian of height 1000 centred at row 15, column 20 and a
    // negative one of depth 500 at row 35, column 45, with a zero imaginary part. For example,
    // cell (15, 20) holds 1000 minus the tiny tail of the second peak.
    NDArray a(Shape{rows, cols});
    for (std::size_t r = 0; r < rows; ++r)
        for (std::size_t c = 0; c < cols; ++c) {
            const double p = 1000.0 * std::exp(-(std::pow(r - 15.0, 2) + std::pow(c - 20.0, 2)) / 12.0);
            const double q = 500.0 * std::exp(-(std::pow(r - 35.0, 2) + std::pow(c - 45.0, 2)) / 8.0);
            a.mutableData()[r * cols + c] = cplx(p - q, 0.0);
        }
    Spectrum::Options o;
    // Both axes are flagged 1, the same value the macro test later requires of a transformed
    // plane.
    o.spec = std::vector<int>{1, 1};
    // Each axis gets a frequency of 500e6 and a spectral width of 5000.
    Spectrum s(a, {500e6, 500e6}, {5000.0, 5000.0}, o);
    s.name = "peaks";
    return s;
}

// The reference dynamic_cast throws std::bad_cast if the current view is not a CurrentContour, so
// callers check kind() first.
CurrentContour& contourOf(Main1DWindow* w) { return dynamic_cast<CurrentContour&>(*w->current); }

// Indices of the `count` highest local maxima of a line, highest first.
std::vector<std::size_t> topPeaks(const std::vector<double>& v, std::size_t count, std::size_t guard = 3) {
    // Only interior points are candidates. A point qualifies when no point within `guard` on
    // either side is higher. An equal value to its left disqualifies it, and one to its right does
    // not, so the leftmost point of a plateau wins. For example, with {0, 5, 5, 1} and guard 3,
    // only index 1 is kept. A line shorter than three points gives an empty result.
    std::vector<std::size_t> idx;
    for (std::size_t i = 1; i + 1 < v.size(); ++i) {
        bool peak = true;
        // The window is clipped to [0, size-1], and the `&& peak` condition stops the scan at the
        // first disqualifying neighbour.
        for (std::size_t j = (i > guard ? i - guard : 0); j <= std::min(v.size() - 1, i + guard) && peak; ++j)
            peak = j == i || v[j] < v[i] || (v[j] == v[i] && j > i);
        if (peak) idx.push_back(i);
    }
    // The sort is by value, highest first. It is not stable, so the order among equal heights is
    // unspecified.
    std::sort(idx.begin(), idx.end(), [&v](std::size_t a, std::size_t b) { return v[a] > v[b]; });
    if (idx.size() > count) idx.resize(count);
    return idx;
}

// x of the highest point of (x, y) within `reach` of x0.
double highestNear(const std::vector<double>& x, const std::vector<double>& y, double x0, double reach) {
    // Starts at NaN, so if no point lies within `reach` the result is NaN. Any later comparison
    // against it then fails.
    double bestX = std::nan(""), bestY = -std::numeric_limits<double>::infinity();
    // Only the common length of x and y is scanned. The strict `>` keeps the first of equal
    // heights.
    for (std::size_t i = 0; i < x.size() && i < y.size(); ++i)
        if (std::abs(x[i] - x0) <= reach && y[i] > bestY) {
            bestY = y[i];
            bestX = x[i];
        }
    return bestX;
}

const std::filesystem::path& testSourceDir() {
    // The function-local static is built from the compile-time TARVIK_TEST_SOURCE_DIR on first use
    // and then reused.
    static const std::filesystem::path p(TARVIK_TEST_SOURCE_DIR);
    return p;
}

} // namespace

TEST(ContourViews, PanelsSurfaceAndLevelsThroughTheMenus) {
    // Declared before the program, so by C++ destruction order it is destroyed after it.
    SettingsHome home;
    ScriptedProgram w;
    w.resize(1000, 700);
    w.show();
    w.addWorkspace(peaks(), "peaks");
    Main1DWindow* ws = w.currentWorkspace();
    ws->canvas->setImmediateReplot(true);
    w.trigger("contourplotAct");
    // On failure, the assertion prints the program's last shown message.
    ASSERT_EQ(ws->current->kind(), ViewKind::Contour) << w.shown().toStdString();
    CurrentContour& c = contourOf(ws);
    SideFrame* side = ws->sideframe;
    ASSERT_NE(side->numLEntry, nullptr);
    // Defaults are 20 levels, with maximum and minimum shown as percentages: 100 and 10 correspond
    // to fractions 1.0 and 0.1, as the 50 → 0.5 check below shows.
    EXPECT_EQ(side->numLEntry->value(), 20);
    EXPECT_EQ(side->maxContourEntry->text(), "100");
    EXPECT_EQ(side->minContourEntry->text(), "10");
    // The multiplier field is hidden for the default contour type; the test uses it after
    // switching the type combo to index 1.
    EXPECT_FALSE(side->multiValueEntry->isVisibleTo(side));
    EXPECT_FALSE(ws->textframe->ypos->isHidden());
    EXPECT_FALSE(ws->bottomframe->axis2Label->isHidden());

    // the surface: panes beside the main axes, contours on their own layer
    PlotSurface* s = ws->canvas;
    // Pending events are handled before the explicit replot, so the pane geometry checks see a
    // laid-out surface.
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
    s->replot();
    EXPECT_TRUE(s->panesShown());
    ASSERT_NE(s->contourPlottable(), nullptr);
    EXPECT_EQ(s->contourPlottable()->layer()->name(), "contours");
    EXPECT_EQ(s->contourPlottable()->layer()->mode(), QCPLayer::lmBuffered);
    // The panes sit beside the main rect: the top pane shares its left edge and x range, and the
    // right pane shares its top edge.
    EXPECT_GT(s->mainRect()->width(), 2 * s->rightPane()->width());
    EXPECT_EQ(s->mainRect()->left(), s->topPane()->left());
    EXPECT_EQ(s->mainRect()->top(), s->rightPane()->top());
    EXPECT_EQ(s->topPane()->axis(QCPAxis::atBottom)->range(), s->mainRect()->axis(QCPAxis::atBottom)->range());

    // the wheel zooms without contouring again
    const std::size_t runs = c.contourRuns();
    const QPoint centre = s->mainRect()->rect().center();
    QWheelEvent wheel(centre, s->mapToGlobal(centre), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(s, &wheel);
    EXPECT_EQ(c.contourRuns(), runs);

    // min above max is swapped and shown back; absolute values
    side->maxContourEntry->setText("10");
    side->minContourEntry->setText("-50");
    side->setContour();
    EXPECT_EQ(side->maxContourEntry->text(), "50");
    EXPECT_EQ(side->minContourEntry->text(), "10");
    EXPECT_DOUBLE_EQ(c.viewSettings.maxLevels, 0.5);
    EXPECT_DOUBLE_EQ(c.viewSettings.minLevels, 0.1);
    // an unreadable field keeps the old value, with the message
    side->maxContourEntry->setText("abc");
    side->setContour();
    EXPECT_EQ(w.shown(), "Invalid value for contour maximum");
    EXPECT_EQ(side->maxContourEntry->text(), "50");
    // a multiplier of 0 is refused, the levels stay
    side->contourTypeCombo->setCurrentIndex(1);
    side->multiValueEntry->setText("0");
    w.guarded([&] { side->setContour(); });
    EXPECT_EQ(w.shown(), "Invalid value for contour multiplier");
    EXPECT_EQ(c.viewSettings.contourType, 0);

    // the diagonal group box
    side->diagonalGroup->setChecked(true);
    EXPECT_NE(s->diagonal(), nullptr);
    side->diagonalEntry->setText("2");
    side->setDiagonal();
    EXPECT_EQ(c.viewSettings.diagonalMult, 2.0);

    // a slice projection with its trace box; ranges on the top projection
    side->projDropTop->setCurrentIndex(4);
    side->changeProj(4, 1);
    EXPECT_TRUE(side->projTraceTop->isVisibleTo(side));
    EXPECT_TRUE(side->selectTraceButton->isVisibleTo(side));
    // Trace 15 is row 15 of the plane. At column 20 the first peak gives exp(0)·1000, and the
    // second contributes 500·exp(-((15-35)² + (20-45)²)/8) = 500·exp(-1025/8), which is
    // subtracted.
    side->projTraceTop->setValue(15);
    EXPECT_EQ(c.viewSettings.projPos[0], 15);
    EXPECT_DOUBLE_EQ(c.scene().panes[0].lines.back().y->at(20), 1000.0 - 500.0 * std::exp(-(400.0 + 625.0) / 8.0));
    // Turning on range limits also reveals the right projection's range fields.
    side->rangeCheckbox->setChecked(true);
    EXPECT_TRUE(c.viewSettings.projLimitsBool);
    EXPECT_TRUE(side->projRightRangeMax->isVisibleTo(side));

    // Shift + wheel writes the minimum field
    MouseEvent e = c.eventAt(centre.x(), centre.y());
    e.step = 1;
    e.modifiers.shift = true;
    c.scroll(e);
    EXPECT_EQ(side->minContourEntry->text(), "9.090909");

    // a position pick gives the y readout
    ws->textframe->getPosition();
    EXPECT_EQ(c.peakPick, 2);
    ws->textframe->setLabels({3, 0.5, 7.0, 4, 1.25});
    EXPECT_EQ(ws->textframe->ypoint->text(), "4");
    EXPECT_EQ(ws->textframe->ypos->text(), "1.25");

    // clicking the x-axis button of the axis shown on y swaps the directions
    c.viewSettings.projPos = {3, 7};
    const QList<QRadioButton*> radios = side->findChildren<QRadioButton*>();
    ASSERT_GE(radios.size(), 4);
    radios[0]->click();  // D1 on x
    EXPECT_EQ(ws->current->axes(), (std::vector<long long>{1, 0}));
    EXPECT_EQ(ws->current->viewSettings.projPos, (std::array<long long, 2>{7, 3}));
    EXPECT_EQ(ws->current->viewSettings.diagonalMult, 0.5);

    // the other plot types: no panes in the stack view, one tick per trace in the array view
    w.trigger("stackplotAct");
    s->replot();
    EXPECT_FALSE(s->panesShown());
    EXPECT_EQ(s->contourPlottable(), nullptr);
    EXPECT_EQ(s->axisRect(), s->mainRect());
    // The array view hides the y readout. Its 64 fixed ticks equal the column count of the
    // generated plane.
    w.trigger("arrayplotAct");
    ASSERT_EQ(ws->current->kind(), ViewKind::Array);
    EXPECT_FALSE(ws->bottomframe->axis2Label->isHidden());
    EXPECT_TRUE(ws->textframe->ypos->isHidden());
    EXPECT_EQ(ws->current->scene().x.fixedTicks.size(), 64u);
    EXPECT_NE(side->spacingEntry, nullptr);
}

TEST(ContourViews, MultiViewAddDataAndAClosedWorkspace) {
    SettingsHome home;
    ScriptedProgram w;
    // The 1D "main" and the 2D "other" are both opened; the multi view is set up on workspace 0.
    w.addWorkspace(ramp({8}), "main");
    w.addWorkspace(ramp({3, 8}), "other");
    w.changeMainWindow(0);
    Main1DWindow* ws = w.currentWorkspace();
    w.trigger("multiplotAct");
    ASSERT_EQ(ws->current->kind(), ViewKind::Multi);
    SideFrame* side = ws->sideframe;
    ASSERT_NE(side->addButton, nullptr);
    EXPECT_TRUE(side->extraBlocks.empty());
    // Overlaying the 2D workspace adds one block with a position entry per axis and an offset
    // label scaled ×1e0.
    side->addMultiSpecNamed("other");
    ASSERT_EQ(side->extraBlocks.size(), 1u);
    EXPECT_EQ(side->extraBlocks[0].name->text(), "other");
    EXPECT_EQ(side->extraBlocks[0].entries.size(), 2u);
    EXPECT_EQ(side->extraBlocks[0].offsetLabel->text(), QString::fromUtf8("Offset (\u00d71e0):"));
    auto& m = dynamic_cast<CurrentMulti&>(*ws->current);
    // the overlay's slice: position 2 of its first axis
    side->extraBlocks[0].entries[0]->setValue(2);
    EXPECT_EQ(m.scene().lines[0].y->at(0), 16.0);
    side->extraBlocks[0].scale->setValue(2.0);
    EXPECT_EQ(m.scene().lines[0].y->at(0), 32.0);

    // the other workspace is processed to fewer points, then closed
    w.changeMainWindow(1);
    w.currentWorkspace()->current->resize(4, 0);
    w.changeMainWindow(0);
    EXPECT_EQ(side->extraBlocks.size(), 1u);
    EXPECT_EQ(m.scene().lines[0].x->size(), 4u);
    // After "other" is closed, redrawing still shows the 4-point overlay, so the overlay does not
    // depend on the closed workspace. Deleting block 0 clears both the overlay list and the block
    // list.
    w.destroyWorkspace(1);
    ASSERT_EQ(w.workspaceNames().size(), 1);
    m.showFid();
    EXPECT_EQ(m.scene().lines[0].x->size(), 4u);
    side->delMultiSpec(0);
    EXPECT_TRUE(m.overlays().empty());
    EXPECT_TRUE(side->extraBlocks.empty());
}

// ---------------------------------------------------------------- real data

TEST(ContourViews, CosyProcessedByTopSpinLiesOnTheDiagonal) {
    // The test is skipped when the corpus directory or the processed 2rr plane is absent.
    const auto corpus = CORPUS_DIR_OR_SKIP();
    const auto exp = corpus / "bruker" / "cheminfo_cyclosporin_cosy" / "1";
    if (!std::filesystem::exists(exp / "pdata" / "1" / "2rr"))
        GTEST_SKIP() << "no " << exp;
    SettingsHome home;
    ScriptedProgram w;
    w.loadData({QString::fromStdString((exp / "pdata" / "1" / "2rr").string())});
    ASSERT_EQ(w.workspaceNames().size(), 1) << w.shown().toStdString();
    Main1DWindow* ws = w.currentWorkspace();
    w.trigger("contourplotAct");
    ASSERT_EQ(ws->current->kind(), ViewKind::Contour) << w.shown().toStdString();
    // Unit index 3 is set on both axes, which the label check shows is ppm.
    ws->bottomframe->changeAxis(3);
    ws->bottomframe->changeAxis2(3);
    ws->sideframe->diagonalGroup->setChecked(true);
    CurrentContour& c = contourOf(ws);
    // Enabling the diagonal stores an optional multiplier, which defaults to 1.0.
    ASSERT_TRUE(c.scene().diagonal);
    EXPECT_EQ(*c.scene().diagonal, 1.0);
    EXPECT_FALSE(c.scene().contours.empty());
    EXPECT_EQ(c.scene().x.label, "Frequency D2 [ppm]");

    // the strongest peaks of a COSY are on the diagonal: within two points of y = x
    const auto& x = c.xValues();
    const auto& y = c.yValues();
    const double dx = std::abs(x[1] - x[0]), dy = std::abs(y[1] - y[0]);
    std::vector<std::pair<double, std::size_t>> maxima;
    // Only interior rows and columns are scanned, so all eight neighbours stay in range. A maximum
    // must be strictly above every neighbour, so flat tops are skipped.
    for (std::size_t r = 1; r + 1 < c.rows(); ++r)
        for (std::size_t col = 1; col + 1 < c.cols(); ++col) {
            const double v = c.plane()[r * c.cols() + col];
            bool peak = true;
            for (int a = -1; a <= 1 && peak; ++a)
                for (int b = -1; b <= 1 && peak; ++b)
                    if (a || b) peak = v > c.plane()[(r + a) * c.cols() + col + b];
            if (peak) maxima.emplace_back(v, r * c.cols() + col);
        }
    // Pairs sort by value and then by flat index, so reverse iteration puts the strongest maxima
    // first.
    std::sort(maxima.rbegin(), maxima.rend());
    ASSERT_GE(maxima.size(), 5u);
    for (std::size_t k = 0; k < 5; ++k) {
        // The flat index is split back into a row (y) and a column (x).
        const std::size_t r = maxima[k].second / c.cols(), col = maxima[k].second % c.cols();
        EXPECT_LE(std::abs(y[r] - x[col]), 2.0 * std::max(dx, dy)) << "peak " << k << " at " << x[col] << ", " << y[r];
    }
}

TEST(ContourViews, CosyFromItsSerMatchesTopSpinsProjection) {
    const auto corpus = CORPUS_DIR_OR_SKIP();
    const auto exp = corpus / "bruker" / "cheminfo_cyclosporin_cosy" / "1";
    if (!std::filesystem::exists(exp / "ser"))
        GTEST_SKIP() << "no " << exp;
    SettingsHome home;
    ScriptedProgram w;
    // Workspace 0 is the already-processed 2rr plane and workspace 1 is the raw ser data. Only
    // workspace 1 is processed here, by the macro, which must leave both axes as spectra.
    w.loadData({QString::fromStdString((exp / "pdata" / "1" / "2rr").string())});
    w.loadData({QString::fromStdString(exp.string())});
    ASSERT_EQ(w.workspaceNames().size(), 2) << w.shown().toStdString();
    std::vector<double> px[2], py[2];
    for (int i = 0; i < 2; ++i) {
        w.changeMainWindow(i);
        Main1DWindow* ws = w.currentWorkspace();
        if (i == 1) {
            ws->runMacro(readMacroFile((testSourceDir() / "gui" / "data" / "cosyMagnitude.macro").string()));
            ASSERT_EQ(ws->masterData->spec, (std::vector<int>{1, 1}));
        }
        w.trigger("contourplotAct");
        ASSERT_EQ(ws->current->kind(), ViewKind::Contour) << w.shown().toStdString();
        ws->bottomframe->changeAxis(3);
        // The top pane's last line is the projection along the axis shown on x (ppm after
        // changeAxis(3)).
        const ScenePane& top = contourOf(ws).scene().panes.at(0);
        ASSERT_FALSE(top.lines.empty());
        px[i] = *top.lines.back().x;
        py[i] = *top.lines.back().y;
    }
    // the strongest peaks of the top projection (F2) at the same ppm, within two points
    const double step = std::abs(px[0][1] - px[0][0]);
    for (std::size_t p : topPeaks(py[0], 4)) {
        double best = 1e300;
        for (std::size_t q : topPeaks(py[1], 8)) best = std::min(best, std::abs(px[1][q] - px[0][p]));
        // The list of our peak positions is built only for the failure message.
        std::ostringstream ours;
        for (std::size_t q : topPeaks(py[1], 8)) ours << px[1][q] << " ";
        EXPECT_LE(best, 2.0 * step) << "TopSpin peak at " << px[0][p] << " ppm; ours " << ours.str();
    }
}

TEST(ContourViews, InversionRecoveryInTheArrayView) {
    const auto corpus = CORPUS_DIR_OR_SKIP();
    const auto exp = corpus / "bruker" / "cheminfo_inversionRecovery2D" / "1";
    if (!std::filesystem::exists(exp / "ser"))
        GTEST_SKIP() << "no " << exp;
    SettingsHome home;
    ScriptedProgram w;
    w.loadData({QString::fromStdString(exp.string())});
    ASSERT_EQ(w.workspaceNames().size(), 1) << w.shown().toStdString();
    Main1DWindow* ws = w.currentWorkspace();
    w.trigger("fourierAct");
    // Phasing on the first trace makes its peak positive. topPeaks(...).at(0) throws if the line
    // has no interior maximum.
    w.trigger("autoPhaseAct1");  // on the first trace (10 s): peaks up
    Current1D& line = *ws->current;
    const std::vector<double> y = *line.lineYData().back();
    const std::size_t peak = topPeaks(y, 1).at(0);
    const double xp = line.lineXData().back()->at(peak);
    // The limits span 20 points on each side of the peak. With the centre point, that is the
    // 41-point bound checked at the end.
    const double width = 20.0 * std::abs(line.lineXData().back()->at(1) - line.lineXData().back()->at(0));
    line.xminlim = xp - width;
    line.xmaxlim = xp + width;
    line.applyLimits();
    w.trigger("arrayplotAct");
    ASSERT_EQ(ws->current->kind(), ViewKind::Array) << w.shown().toStdString();
    auto& arr = dynamic_cast<CurrentArrayed&>(*ws->current);
    const std::size_t traces = ws->masterData->shape()[0];
    EXPECT_EQ(traces, 10u);
    // Each of the 10 traces gets one fixed tick.
    EXPECT_EQ(arr.scene().x.fixedTicks.size(), traces);
    ASSERT_EQ(arr.lineYData().size(), traces);
    // the peak is the extreme of each block: up after 10 s, down after 0.01 s
    auto extreme = [](const std::vector<double>& v) {
        return *std::max_element(v.begin(), v.end(), [](double a, double b) { return std::abs(a) < std::abs(b); });
    };
    EXPECT_GT(extreme(*arr.lineYData().front()), 0.0);
    EXPECT_LT(extreme(*arr.lineYData().back()), 0.0);
    // all blocks in view
    const auto& lastX = *arr.lineXData().back();
    // The limits must cover from the first block's lowest x to the last block's highest x, and the
    // scene's upper x must equal xmaxlim.
    EXPECT_LE(arr.xminlim, *std::min_element(arr.lineXData().front()->begin(), arr.lineXData().front()->end()));
    EXPECT_GE(arr.xmaxlim, *std::max_element(lastX.begin(), lastX.end()));
    EXPECT_EQ(arr.scene().x.hi, arr.xmaxlim);
    // every block lies within the zoomed range of the 1D view
    const std::vector<std::size_t> shown = arr.shownPoints();
    ASSERT_FALSE(shown.empty());
    EXPECT_LE(shown.size(), 41u);
}

TEST(ContourViews, AspirinFidOverTopSpinsSpectrum) {
    const auto corpus = CORPUS_DIR_OR_SKIP();
    const auto fid = corpus / "bruker" / "cheminfo_aspirin-1h" / "1";
    const auto r1 = corpus / "bruker" / "cheminfo_aspirin-1h-processed" / "1" / "pdata" / "1" / "1r";
    if (!std::filesystem::exists(fid) || !std::filesystem::exists(r1))
        GTEST_SKIP() << "no aspirin data";
    SettingsHome home;
    ScriptedProgram w;
    // The processed 1r spectrum is loaded first, so its name is workspaceNames()[0]. The FID is
    // loaded second and is the current workspace that gets processed.
    w.loadData({QString::fromStdString(r1.string())});
    w.loadData({QString::fromStdString(fid.string())});
    ASSERT_EQ(w.workspaceNames().size(), 2) << w.shown().toStdString();
    Main1DWindow* ws = w.currentWorkspace();
    // as TopSpin processed it: 0.3 Hz line broadening, zero filling to 32k
    ws->current->applyApod(0.3, std::nullopt, {std::nullopt, std::nullopt}, std::nullopt, 0.0, 0.0, std::nullopt);
    ws->current->resize(32768, static_cast<long long>(ws->current->len()));
    w.trigger("fourierAct");
    w.trigger("digitalFilterAct");
    w.trigger("autoPhaseAct1");
    w.trigger("multiplotAct");
    ASSERT_EQ(ws->current->kind(), ViewKind::Multi) << w.shown().toStdString();
    ws->bottomframe->changeAxis(3);
    // The processed spectrum is overlaid; the checks below treat lines[0] as the overlay and
    // lines[1] as this workspace's line.
    ws->sideframe->addMultiSpecNamed(w.workspaceNames()[0]);
    const Scene& sc = ws->current->scene();
    ASSERT_EQ(sc.lines.size(), 2u);
    const SceneLine& overlay = sc.lines[0];
    const SceneLine& mainLine = sc.lines[1];
    const double step = std::abs(mainLine.x->at(1) - mainLine.x->at(0));
    // A wider guard of 10 points keeps shoulders from counting as separate peaks. Each of the five
    // strongest peaks must have the overlay's highest point, searched within three points, no more
    // than one point away. A NaN from an empty search fails the check.
    for (std::size_t p : topPeaks(*mainLine.y, 5, 10)) {
        const double theirs = highestNear(*overlay.x, *overlay.y, mainLine.x->at(p), 3.0 * step);
        EXPECT_LE(std::abs(theirs - mainLine.x->at(p)), step) << "peak at " << mainLine.x->at(p) << " ppm, TopSpin's " << theirs;
    }
}
