// The measurement windows (S/N, FWHM, centre of mass, integrals) driven
// through their widgets, and the integrals of a processed TopSpin spectrum
// against TopSpin's own list.
#include "guiTestUtil.h"

#include "corpus.h"

#include "core/literal.h"
#include "gui/measureWindows.h"
#include "gui/regionWindows.h"
#include "view/measurements.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QDir>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

using namespace tarvik;
using namespace tarvik::test;

namespace {

// Each value becomes a point with zero imaginary part; spec 1 gives a frequency axis, 0 a time
// axis, and sw sets the spectral width.
Spectrum oneD(const std::vector<double>& values, int spec = 1, double sw = 1000.0) {
    Spectrum::Options o;
    o.spec = std::vector<int>{spec};
    std::vector<cplx> v;
    for (double x : values) v.emplace_back(x, 0.0);
    Spectrum s(NDArray::vector(v), {100e6}, {sw}, o);
    s.name = "data";
    return s;
}

// Runs pending deleteLater requests, so a window closed by a button is destroyed and a session's
// win reads null.
void settle() { QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

// Collects the lines of role Extra, which here are the integral running sums; each call reads the
// current scene.
std::vector<const SceneLine*> extraLines(const Current1D& v) {
    std::vector<const SceneLine*> out;
    for (const SceneLine& l : v.scene().lines)
        if (l.role == LineRole::Extra) out.push_back(&l);
    return out;
}

// What Cancel must leave alone.
struct Saved {
    HComplexData data;
    std::vector<std::string> history;
    std::size_t undo;
    // copy() gives a separate snapshot, so changes to the live data cannot alter it; of the undo
    // list only its length is kept.
    explicit Saved(const Spectrum& s) : data(s.data.copy()), history(s.history), undo(s.undoList.size()) {}
    void expectSame(const Spectrum& s) const {
        EXPECT_TRUE(sameData(s.data, data));
        EXPECT_EQ(s.history, history);
        EXPECT_EQ(s.undoList.size(), undo);
    }
};

// Peak 1 at centre, falling to half where |i - centre| = width/2 (width 8, i = centre + 4 gives
// 1/(1+1) = 0.5), so the full width at half height is width points.
std::vector<double> lorentzLine(std::size_t n, double centre, double width) {
    std::vector<double> y(n);
    for (std::size_t i = 0; i < n; ++i)
        y[i] = 1.0 / (1.0 + std::pow(2.0 * (static_cast<double>(i) - centre) / width, 2));
    return y;
}

} // namespace

// Picks fill noise start, noise end, signal start and signal end in turn, in any order of value:
// 8,0,11,8 put the noise over points 0..7 (σ 2) and the signal over 8..11, whose highest value 10
// gives 5.0.
TEST(SNWindow, PicksCycleThroughTheFourFieldsAndReturnStopsSilently) {
    // Noise {2, 4, 4, 4, 5, 5, 7, 9}: population σ 2; the signal tops at 10.
    ToolSession<SNWindow> s(oneD({2, 4, 4, 4, 5, 5, 7, 9, 0, 10, -20, 3}), "a");
    SNWindow* win = s.win;
    EXPECT_EQ(win->okButton()->text(), "C&alc");
    EXPECT_EQ(win->cancelButton()->text(), "&Close");
    EXPECT_EQ(win->maxNoise->text(), "12");
    EXPECT_EQ(win->snrEntry->text(), "0.0");
    for (std::size_t i : {8, 0, 12 - 1, 8}) pickIndex(s.cur(), i);
    EXPECT_EQ(win->minNoise->text(), "8");
    EXPECT_EQ(win->maxNoise->text(), "0");
    EXPECT_EQ(win->minSignal->text(), "11");
    EXPECT_EQ(win->maxSignal->text(), "8");
    EXPECT_EQ(win->snrEntry->text(), "5.0");
    // A fifth pick starts a new cycle; the noise end keeps its old value.
    pickIndex(s.cur(), 3);  // starts again with the noise start
    EXPECT_EQ(win->minNoise->text(), "3");
    EXPECT_EQ(win->maxNoise->text(), "0");

    win->minNoise->setText("0");
    win->maxNoise->setText("8");
    // "length" evaluates to the 12 points on Return.
    win->maxSignal->setText("length");
    win->minSignal->setText("8");
    QTest::keyClick(win->maxSignal, Qt::Key_Return);
    EXPECT_EQ(win->maxSignal->text(), "12");
    // With the noise start unreadable, Return stops without a message and leaves the S/N field as
    // it is; only Calc reports the range.
    win->minNoise->setText("abc");
    win->snrEntry->setText("x");
    QTest::keyClick(win->maxSignal, Qt::Key_Return);
    EXPECT_EQ(win->snrEntry->text(), "x");
    EXPECT_EQ(s.w.shown(), "");
    win->okButton()->click();
    EXPECT_EQ(s.w.shown(), "S/N: invalid range");
    // A constant noise range: infinite, and the window goes on working.
    win->minNoise->setText("1");
    win->maxNoise->setText("4");
    win->okButton()->click();
    EXPECT_EQ(win->snrEntry->text(), "inf");
    ASSERT_TRUE(s.win);
}

// 256 points over 256 give 1 Hz per point. The first pick alone computes nothing; after the second
// the width is 8 Hz, shown as 8e-3 in kHz, and equals fwhm() at half height over 50..150, while
// the second field uses level 0.0055.
TEST(FWHMWindow, EndPicksReturnAndUnitsRecompute) {
    // A Lorentzian of width 8 points on a frequency axis of 1 Hz per point.
    ToolSession<FWHMWindow> s(oneD(lorentzLine(256, 100.0, 8.0), 1, 256.0), "a");
    FWHMWindow* win = s.win;
    EXPECT_EQ(win->unitDrop->count(), 4);
    EXPECT_EQ(win->unitDrop->currentText(), "kHz");  // the view's unit
    pickIndex(s.cur(), 150);
    EXPECT_EQ(win->fwhmEntry->text(), "0.0");
    pickIndex(s.cur(), 50);
    EXPECT_EQ(win->startEntry->text(), "150");
    EXPECT_EQ(win->endEntry->text(), "50");
    const MeasuredTrace t = measuredTrace(s.cur());
    EXPECT_EQ(win->fwhmEntry->text().toStdString(), realText(fwhm(t, 50, 150, 0.5, 1)));
    EXPECT_NEAR(win->fwhmEntry->text().toDouble(), 8e-3, 1e-6);
    EXPECT_EQ(win->fwhm055Entry->text().toStdString(), realText(fwhm(t, 50, 150, 0.0055, 1)));
    // Unit 0 is Hz; in ppm, 8 Hz at the 100e6 frequency is 0.08.
    win->unitDrop->setCurrentIndex(0);
    EXPECT_NEAR(win->fwhmEntry->text().toDouble(), 8.0, 1e-3);
    win->unitDrop->setCurrentText("ppm");
    EXPECT_NEAR(win->fwhmEntry->text().toDouble(), 8.0 / 100.0, 1e-5);
    // Return: clamped and written back, recomputed.
    win->unitDrop->setCurrentIndex(0);
    // Return clamps and rewrites both ends: "length+3" becomes the length 256 and "90.5" becomes
    // 90, then the width is computed again.
    win->endEntry->setText("length+3");
    win->startEntry->setText("90.5");
    win->fwhmEntry->clear();
    QTest::keyClick(win->startEntry, Qt::Key_Return);
    EXPECT_EQ(win->startEntry->text(), "90");
    EXPECT_EQ(win->endEntry->text(), "256");
    EXPECT_NEAR(win->fwhmEntry->text().toDouble(), 8.0, 1e-3);
    // An unreadable field: nothing, silently; Calc says why.
    win->endEntry->setText("(");
    win->fwhmEntry->clear();
    QTest::keyClick(win->startEntry, Qt::Key_Return);
    win->unitDrop->setCurrentIndex(1);
    EXPECT_EQ(win->fwhmEntry->text(), "");
    EXPECT_EQ(s.w.shown(), "");
    win->okButton()->click();
    EXPECT_EQ(s.w.shown(), "FWHM: invalid range");
}

TEST(COMWindow, ReturnOnlyRewritesAndPicksCompute) {
    std::vector<double> y(64, 0.0);
    y[20] = 1.0;
    y[21] = 2.0;
    y[22] = 1.0;
    ToolSession<COMWindow> s(oneD(y, 0, 1000.0), "a");  // time axis, 1 ms per point
    COMWindow* win = s.win;
    // One axis, so only the x fields are used.
    EXPECT_FALSE(win->twoAxes());
    EXPECT_EQ(win->xUnitDrop->count(), 3);
    EXPECT_EQ(win->xUnitDrop->currentText(), "ms");
    // Return on the start rewrites 2.5 as 2 but does not compute, so the result stays at 0.0.
    win->xStartEntry->setText("2.5");
    QTest::keyClick(win->xStartEntry, Qt::Key_Return);
    EXPECT_EQ(win->xStartEntry->text(), "2");
    EXPECT_EQ(win->xComEntry->text(), "0.0");
    // Picks 30 then 10 compute: (20·1 + 21·2 + 22·1)/4 = 21 ms, or 0.021 in seconds.
    pickIndex(s.cur(), 30);
    pickIndex(s.cur(), 10);
    EXPECT_NEAR(win->xComEntry->text().toDouble(), 21.0, 1e-12);
    win->xUnitDrop->setCurrentIndex(0);
    EXPECT_NEAR(win->xComEntry->text().toDouble(), 0.021, 1e-15);
    // Points 40..50 are all zero, so there is no mass and Calc refuses.
    win->xStartEntry->setText("40");
    win->xEndEntry->setText("50");
    win->okButton()->click();
    EXPECT_EQ(s.w.shown(), "Centre of Mass: invalid range");
}

// Rows by picks, the scale factor from a typed integral, the running sums
// drawn, and Close leaving everything as it was (the host-level test sees
// that no step is recorded).
TEST(IntegralsWindow, RowsScaleAndCurves) {
    // Frequency domain, sw = N: each point integrates to its value.
    std::vector<double> y(40, 0.0);
    y[5] = 1.5;
    y[6] = 0.5;  // row 1: 2.0
    y[20] = 1.0;  // row 2: 1.0
    ToolSession<IntegralsWindow> s(oneD(y, 1, 40.0), "a");
    IntegralsWindow* win = s.win;
    const Saved before(*s.m->masterData);
    EXPECT_TRUE(win->rows().empty());
    // A pick with no open row starts a row and fills its start; the next fills its end and
    // computes the integral, here 1.5 + 0.5 = 2 over points 5 and 6. Picks in reverse order (25
    // then 15) work too.
    pickIndex(s.cur(), 4);
    ASSERT_EQ(win->rows().size(), 1u);
    EXPECT_EQ(win->rows()[0].start->text(), "4");
    EXPECT_EQ(win->rows()[0].end->text(), "");
    EXPECT_GE(win->rows()[0].integral->minimumWidth(), 120);
    EXPECT_TRUE(win->rows()[0].start->isVisible());
    pickIndex(s.cur(), 8);
    EXPECT_EQ(win->rows()[0].integral->text(), "2.000000");
    // Picking stays armed after a row is complete, so the next pick starts another row.
    EXPECT_GT(s.cur().peakPick, 0) << "picks re-armed";
    pickIndex(s.cur(), 25);
    pickIndex(s.cur(), 15);
    ASSERT_EQ(win->rows().size(), 2u);
    EXPECT_EQ(win->rows()[1].integral->text(), "1.000000");
    // The window grows with its rows.
    EXPECT_TRUE(win->rows()[1].integral->isVisible());
    EXPECT_EQ(win->height(), win->sizeHint().height());
    // Running sums from the right, scaled to the largest |y|: 2.0 → 1.5.
    auto curves = extraLines(s.cur());
    ASSERT_EQ(curves.size(), 2u);
    EXPECT_DOUBLE_EQ(curves[0]->y->front(), 1.5);
    EXPECT_DOUBLE_EQ(curves[1]->y->front(), 0.75);

    // Typing 1 into row 1 makes the scale 2.0 / 1 = 2, so row 2's 1.0 reads 0.5.
    win->rows()[0].integral->setText("1");
    QTest::keyClick(win->rows()[0].integral, Qt::Key_Return);
    EXPECT_EQ(win->rows()[0].integral->text(), "1.000000");
    EXPECT_EQ(win->rows()[1].integral->text(), "0.5000000");
    EXPECT_DOUBLE_EQ(win->scale(), 2.0);
    // Scaling to zero is refused and changes nothing.
    win->rows()[1].integral->setText("0");
    QTest::keyClick(win->rows()[1].integral, Qt::Key_Return);
    EXPECT_EQ(s.w.shown(), "Integrals: cannot scale to or from zero");
    EXPECT_DOUBLE_EQ(win->scale(), 2.0);

    // A row without an end, and one of zero width: no integral, no curve.
    pickIndex(s.cur(), 30);
    win->rows()[0].end->setText("4");
    QTest::keyClick(win->rows()[0].end, Qt::Key_Return);
    EXPECT_EQ(win->rows()[0].integral->text(), "");
    EXPECT_EQ(win->rows()[2].integral->text(), "");
    EXPECT_EQ(win->rows()[1].integral->text(), "0.5000000");
    EXPECT_EQ(extraLines(s.cur()).size(), 1u);
    // An unreadable field is emptied.
    win->rows()[1].start->setText("?");
    win->okButton()->click();
    EXPECT_EQ(win->rows()[1].start->text(), "");
    EXPECT_EQ(win->rows()[1].integral->text(), "");
    ASSERT_TRUE(s.win);

    // Close deletes the window once deferred deletes run, removes the curves, disarms picking and
    // leaves data, history and undo list as saved.
    win->cancelButton()->click();
    settle();
    EXPECT_FALSE(s.win);
    EXPECT_TRUE(extraLines(s.cur()).empty());
    EXPECT_EQ(s.cur().peakPick, 0);
    before.expectSame(*s.m->masterData);
}

// TopSpin's integrals of its processed aspirin spectrum, regions typed in
// ppm converted to indices, normalised to row 2.
TEST(IntegralsWindow, MatchTopSpinOnTheAspirinSpectrum) {
    const auto corpus = CORPUS_DIR_OR_SKIP();
    const auto dir = corpus / "bruker" / "cheminfo_aspirin-1h-processed" / "1";
    if (!std::filesystem::exists(dir)) GTEST_SKIP() << "no " << dir;
    SettingsHome home;
    ScriptedProgram w;
    w.loadData({QString::fromStdString((dir / "pdata" / "1" / "1r").string())});
    Main1DWindow* m = w.currentWorkspace();
    ASSERT_NE(m, nullptr);
    Current1D& cur = *m->current;
    ASSERT_EQ(cur.spec(), 1);
    const std::vector<double> x = cur.xax();  // the slice is taken again on closing
    // Converts ppm to Hz with the reference frequency (ppm × ref / 1e6) and returns the index of
    // the nearest axis value by a linear search, keeping the first one on ties.
    auto index = [&](double ppm) {
        const double hz = ppm * cur.ref() / 1e6;
        std::size_t best = 0;
        for (std::size_t i = 0; i < x.size(); ++i)
            if (std::abs(x[i] - hz) < std::abs(x[best] - hz)) best = i;
        return static_cast<long long>(best);
    };
    // Each region runs from high to low ppm; the reference list is normalised to 1 on row 2,
    // matching the scaling below.
    const double regions[5][2] = {{8.379, 8.001}, {7.598, 7.468}, {7.345, 7.227}, {7.128, 7.010}, {2.341, 2.211}};
    const double topspin[5] = {2.57899, 1.00000, 1.06864, 0.97164, 2.95309};

    QPointer<IntegralsWindow> win = new IntegralsWindow(m);
    for (const auto& r : regions) {
        pickIndex(cur, static_cast<std::size_t>(index(r[0])));
        pickIndex(cur, static_cast<std::size_t>(index(r[1])));
    }
    ASSERT_EQ(win->rows().size(), 5u);
    // Setting row 2 to 1 scales every row like the reference list; each must agree within 1%.
    win->rows()[1].integral->setText("1");
    QTest::keyClick(win->rows()[1].integral, Qt::Key_Return);
    for (int i = 0; i < 5; ++i)
        EXPECT_NEAR(win->rows()[i].integral->text().toDouble(), topspin[i], 0.01 * topspin[i]) << "row " << i + 1;
    EXPECT_EQ(extraLines(cur).size(), 5u);
    // The unscaled integral of row 5 and its index range are kept for the integration below.
    const double unscaled = *win->rows()[4].value;
    const QString start = win->rows()[4].start->text(), end = win->rows()[4].end->text();
    win->cancelButton()->click();
    settle();

    // Integrate into a new workspace over row 5.
    auto* integrate = new RegionWindow(m, "Integrate", [](Current1D& v, const Value& a, const Value& b, bool n) {
        return v.integrate(a, b, n);
    });
    // Each end is typed and confirmed with Return before Ok.
    integrate->rows()[0].start->setText(start);
    QTest::keyClick(integrate->rows()[0].start, Qt::Key_Return);
    integrate->rows()[0].end->setText(end);
    QTest::keyClick(integrate->rows()[0].end, Qt::Key_Return);
    integrate->newSpec->setChecked(true);
    w.script.texts = {QString("row5")};
    integrate->okButton()->click();
    settle();
    Main1DWindow* result = w.currentWorkspace();
    ASSERT_NE(result, m);
    EXPECT_EQ(result->masterData->name, "row5");
    // The new workspace's first point must equal the window's unscaled integral of the same range.
    EXPECT_NEAR(result->masterData->data.getHyperData(0)[0].real(), unscaled, 1e-9 * std::abs(unscaled));
}

// Pictures to look at (TARVIK_SCREENSHOT_DIR): the integrals window with its
// running sums over the aspirin spectrum, and the FWHM window.
TEST(MeasureScreenshots, IntegralsOverAspirinAndFwhm) {
    const QString dir = qEnvironmentVariable("TARVIK_SCREENSHOT_DIR");
    if (dir.isEmpty()) GTEST_SKIP() << "TARVIK_SCREENSHOT_DIR not set";
    const auto corpus = CORPUS_DIR_OR_SKIP();
    const auto spectrum = corpus / "bruker" / "cheminfo_aspirin-1h-processed" / "1" / "pdata" / "1" / "1r";
    if (!std::filesystem::exists(spectrum)) GTEST_SKIP() << "no " << spectrum;
    // Processes events 20 times with 20 ms waits so layout and painting finish before a grab.
    auto settleLong = [] {
        for (int i = 0; i < 20; ++i) {
            QApplication::processEvents();
            QTest::qWait(20);
        }
    };
    // Grabs the screen area under the widget's frame, so windows placed over it are captured too.
    auto saveScreen = [&](const QWidget& w, const QString& name) {
        settleLong();
        QScreen* screen = QGuiApplication::primaryScreen();
        ASSERT_NE(screen, nullptr);
        const QRect r = w.frameGeometry();
        EXPECT_TRUE(screen->grabWindow(0, r.x(), r.y(), r.width(), r.height()).save(QDir(dir).filePath(name)));
    };
    SettingsHome home;
    ScriptedProgram w;
    w.resize(1280, 820);
    w.show();
    w.loadData({QString::fromStdString(spectrum.string())});
    Main1DWindow* m = w.currentWorkspace();
    ASSERT_NE(m, nullptr);
    Current1D& cur = *m->current;
    cur.setAxType(3);
    const std::vector<double> x = cur.xax();  // the slice is taken again on closing
    auto index = [&](double ppm) {
        const double hz = ppm * cur.ref() / 1e6;
        std::size_t best = 0;
        for (std::size_t i = 0; i < x.size(); ++i)
            if (std::abs(x[i] - hz) < std::abs(x[best] - hz)) best = i;
        return best;
    };
    auto* integrals = new IntegralsWindow(m);
    // The same five regions as the comparison test, with row 2 again set to 1.
    for (const auto& r : {std::pair{8.379, 8.001}, {7.598, 7.468}, {7.345, 7.227}, {7.128, 7.010}, {2.341, 2.211}}) {
        pickIndex(cur, index(r.first));
        pickIndex(cur, index(r.second));
    }
    integrals->rows()[1].integral->setText("1");
    QTest::keyClick(integrals->rows()[1].integral, Qt::Key_Return);
    // Placed 20 pixels in from the main window's right edge and 120 down, so the main window's
    // grab shows both.
    integrals->move(w.frameGeometry().right() - integrals->frameGeometry().width() - 20, 120);
    saveScreen(w, "integrals-aspirin.png");
    EXPECT_TRUE(integrals->grab().save(QDir(dir).filePath("integrals-window.png")));
    integrals->cancelButton()->click();
    settleLong();

    auto* width = new FWHMWindow(m);
    // Two picks over 2.4..2.15 ppm fill the FWHM range before its window is grabbed.
    pickIndex(cur, index(2.4));
    pickIndex(cur, index(2.15));
    settleLong();
    EXPECT_TRUE(width->grab().save(QDir(dir).filePath("fwhm-window.png")));
    width->cancelButton()->click();
    settleLong();
}
