// The phasing window driven through its widgets, and a whole phasing session
// on a real Bruker FID.
#include "guiTestUtil.h"

#include "corpus.h"
#include "core/literal.h"
#include "gui/phaseWindow.h"
#include "gui/widgets.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSlider>
#include <QDir>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <numbers>

using namespace tarvik;
using namespace tarvik::test;

namespace {

// Lorentzian lines, dephased, in the frequency domain (sw 10 kHz) or as a
// time signal; `rows` > 1 stacks differently scaled copies.
Spectrum lines(int spec, std::size_t rows = 1, std::size_t n = 256) {
    // Two Lorentzian lines at 0.4 n and 0.7 n, with widths 2 and 3; row r scales the first line by
    // 1 + r.
    NDArray a(rows > 1 ? Shape{rows, n} : Shape{n});
    for (std::size_t r = 0; r < rows; ++r)
        for (std::size_t k = 0; k < n; ++k) {
            const double f = static_cast<double>(k) - static_cast<double>(n) * 0.4;
            const double g = static_cast<double>(k) - static_cast<double>(n) * 0.7;
            const cplx v = cplx(1.0 + static_cast<double>(r), 0) / cplx(2.0, f) + 0.5 / cplx(3.0, g);
            // polar(1.0, 0.7) turns every point by 0.7 rad, so the lines start out dephased.
            a.mutableData()[r * n + k] = v * std::polar(1.0, 0.7);
        }
    Spectrum::Options o;
    // The domain flag is set the same for each dimension; the tests use 1 for a frequency-domain
    // spectrum and 0 for a time signal.
    o.spec = std::vector<int>(rows > 1 ? 2 : 1, spec);
    const std::size_t nd = rows > 1 ? 2 : 1;
    Spectrum s(a, std::vector<double>(nd, 100e6), std::vector<double>(nd, 10000.0), o);
    s.name = "lines";
    return s;
}

void enter(QLineEdit* field, const QString& text) {
    field->setText(text);
    // setText alone commits nothing; the Return key triggers the field's handler, as a user's
    // entry would.
    QTest::keyClick(field, Qt::Key_Return);
}

void settle() { QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

struct Session : ToolSession<PhaseWindow> {
    explicit Session(Spectrum s) : ToolSession(std::move(s), "lines") {}
};

// Compares raw bytes with memcmp, so 0.0 against −0.0 or NaNs with different bits count as
// differences, unlike a numeric comparison.
bool bitwiseEqual(const HComplexData& a, const HComplexData& b) {
    if (a.hyper != b.hyper || a.data.size() != b.data.size())
        return false;
    for (std::size_t c = 0; c < a.data.size(); ++c) {
        if (a.data[c].shape() != b.data[c].shape())
            return false;
        if (std::memcmp(a.data[c].data(), b.data[c].data(), a.data[c].size() * sizeof(cplx)) != 0)
            return false;
    }
    return true;
}

} // namespace

TEST(PhaseWindow, TypedAnglesWrapAndMoveTheSliders) {
    Session s(lines(1));
    PhaseWindow& p = *s.win;
    struct Case {
        QLineEdit* field;
        const char* typed;
        const char* shown;
        QSlider* slider;
        int position;
    };
    // The zero-order slider runs at 0.18° per step over ±1000 (−170 / 0.18 ≈ −944), and 180 wraps
    // to −180. The first-order slider runs at 0.54° per step and clamps there: −512 / 0.54 ≈ −948,
    // while 720 would need 1333 steps and stops at 1000.
    const Case cases[] = {
        {p.zeroEntry, "190", "-170.000", p.zeroScale, -944},
        {p.zeroEntry, "-180", "-180.000", p.zeroScale, -1000},
        {p.zeroEntry, "180", "-180.000", p.zeroScale, -1000},
        {p.zeroEntry, "0.45", "0.450", p.zeroScale, 2},  // 2.5 steps: half to even
        {p.firstEntry, "720", "720.000", p.firstScale, 1000},
        {p.firstEntry, "-2*length", "-512.000", p.firstScale, -948},
    };
    for (const Case& c : cases) {
        enter(c.field, c.typed);
        EXPECT_EQ(c.field->text(), c.shown) << c.typed;
        EXPECT_EQ(c.slider->value(), c.position) << c.typed;
    }
    // The typed first order beyond the slider's end is what counts.
    EXPECT_EQ(p.state.firstVal, -512.0);
    EXPECT_FALSE(p.previewPending());  // programmatic slider moves do not preview
}

TEST(PhaseWindow, FirstOrderIsCompensatedAtThePivot) {
    Session s(lines(1));
    PhaseWindow& p = *s.win;
    ASSERT_NE(p.refEntry, nullptr);
    ASSERT_NE(p.pickRefButton, nullptr);
    // The pivot is read as an expression and shown in the fixed 3-decimal format.
    enter(p.refEntry, "500*2");
    EXPECT_EQ(p.refEntry->text(), "1000.000");
    EXPECT_EQ(p.zeroEntry->text(), "0.000");  // a pivot changes no angle
    enter(p.firstEntry, "90");
    // The compensation subtracts first × pivot / sweep width: 90 × 1000 / 10000 = 9°, giving −9°,
    // which is −50 steps at 0.18° each.
    EXPECT_EQ(p.zeroEntry->text(), "-9.000");
    EXPECT_EQ(p.zeroScale->value(), -50);
    // The slider: 500 steps are 270°, 180° more than before.
    p.firstScale->setValue(500);
    EXPECT_EQ(p.firstEntry->text(), "270.000");
    EXPECT_EQ(p.zeroEntry->text(), "-27.000");
    EXPECT_EQ(p.zeroScale->value(), -150);

    // Pivot 0: no compensation.
    enter(p.refEntry, "0");
    enter(p.zeroEntry, "12");
    p.firstScale->setValue(-500);
    EXPECT_EQ(p.zeroEntry->text(), "12.000");
    EXPECT_EQ(p.firstEntry->text(), "-270.000");
}

TEST(PhaseWindow, StepButtonsFollowTheKeyboard) {
    Session s(lines(1));
    PhaseWindow& p = *s.win;
    struct Case {
        QWidget* button;
        Qt::KeyboardModifiers mods;
        const char* zero;
        const char* first;
    };
    // First-order steps of 1° are scaled by the modifier: 0 + 100, then + 10 = 110, then − 1000 =
    // −890, then + 1 = −889. Zero order: −1 + 100 = 99, then + 1000 = 1099, which wraps to 1099 −
    // 1080 = 19.
    const Case cases[] = {
        {p.firstRight, Qt::ShiftModifier, "0.000", "100.000"},
        {p.firstRight, Qt::ControlModifier, "0.000", "110.000"},
        {p.firstLeft, Qt::ControlModifier | Qt::ShiftModifier, "0.000", "-890.000"},
        {p.firstRight, Qt::NoModifier, "0.000", "-889.000"},
        {p.zeroLeft, Qt::NoModifier, "-1.000", "-889.000"},
        {p.zeroRight, Qt::ShiftModifier, "99.000", "-889.000"},
        {p.zeroRight, Qt::ControlModifier | Qt::ShiftModifier, "19.000", "-889.000"},  // 1099 wraps
    };
    for (const Case& c : cases) {
        QTest::mouseClick(c.button, Qt::LeftButton, c.mods);
        EXPECT_EQ(p.zeroEntry->text(), c.zero);
        EXPECT_EQ(p.firstEntry->text(), c.first);
    }
    // −889° is far beyond the slider's 540°, so the first-order slider clamps at −1000.
    EXPECT_EQ(p.firstScale->value(), -1000);
    // A step starts from the fields, also from a value typed but not entered,
    // and compensates with the pivot in its field.
    p.zeroEntry->setText("10");
    p.firstEntry->setText("0");
    p.refEntry->setText("2000");
    p.state.firstVal = 0;
    // The step reads the fields, not the stored state: first 0 + 100 = 100, zero 10 − 100 × 2000 /
    // 10000 = −10, and the pivot is re-read and shown with 3 decimals.
    QTest::mouseClick(p.firstRight, Qt::LeftButton, Qt::ShiftModifier);
    EXPECT_EQ(p.firstEntry->text(), "100.000");
    EXPECT_EQ(p.zeroEntry->text(), "-10.000");
    EXPECT_EQ(p.refEntry->text(), "2000.000");
}

TEST(PhaseWindow, AutophaseZeroTakesOverATypedFirstOrder) {
    Session s(lines(1));
    PhaseWindow& p = *s.win;
    // autoPhase(0) yields one zero-order angle in radians for the shown trace.
    const std::vector<double> found = s.cur().autoPhase(0);
    ASSERT_EQ(found.size(), 1u);
    enter(p.refEntry, "1000");
    p.firstEntry->setText("30");  // typed, not entered
    p.autoZeroButton->click();
    EXPECT_EQ(p.firstEntry->text(), "30.000");
    EXPECT_EQ(p.state.firstVal, 30.0);
    // The automatic zero order, then the compensation of the new first order.
    const double zero = phasing::wrap(phasing::wrap(phasing::toDegrees(found[0])) - 30.0 * 1000.0 / 10000.0);
    EXPECT_NEAR(p.state.zeroVal, zero, 1e-9);
    EXPECT_EQ(p.zeroEntry->text(), QString::fromStdString(phasing::angleText(zero)));
    EXPECT_TRUE(s.m->masterData->undoList.empty());  // nothing applied
}

TEST(PhaseWindow, TimeDomainHasNoPivot) {
    Session s(lines(0));
    PhaseWindow& p = *s.win;
    // A time-domain spectrum has no pivot field or button at all.
    EXPECT_EQ(p.refEntry, nullptr);
    EXPECT_EQ(p.pickRefButton, nullptr);
    for (QPushButton* b : p.findChildren<QPushButton*>())
        EXPECT_NE(b->text(), "Pick pivot");
    enter(p.zeroEntry, "30");
    // Without a pivot, 1000 slider steps give 540° and leave the zero order at 30°; the Shift step
    // then adds 100° to give 640°.
    p.firstScale->setValue(1000);
    EXPECT_EQ(p.zeroEntry->text(), "30.000");
    EXPECT_EQ(p.firstEntry->text(), "540.000");
    QTest::mouseClick(p.firstRight, Qt::LeftButton, Qt::ShiftModifier);
    EXPECT_EQ(p.zeroEntry->text(), "30.000");
    EXPECT_EQ(p.firstEntry->text(), "640.000");
}

TEST(PhaseWindow, PickedPivotIsTheStoredAxisValue) {
    Session s(lines(1));
    PhaseWindow& p = *s.win;
    Current1D& cur = s.cur();
    cur.setAxType(1);  // kHz on the plot; the pivot stays in Hz
    p.pickRefButton->click();
    ASSERT_EQ(cur.peakPick, 1);
    const std::size_t index = 200;
    MouseEvent e;
    e.button = MouseButton::Left;
    // The click position is taken from the drawn line in kHz; the pivot must come out as the
    // stored axis value in Hz at the same index.
    e.xdata = cur.lineXData().back()->at(index);
    e.ydata = 0.0;
    cur.pan(e);
    // Press, then release, completes the pick, after which peak picking is switched off again.
    cur.buttonRelease(e);
    EXPECT_EQ(p.refEntry->text(), QString::fromStdString(phasing::angleText(cur.xax()[index])));
    EXPECT_EQ(p.state.pivotVal, cur.xax()[index]);
    EXPECT_EQ(cur.peakPick, 0);
    // Picking a pivot leaves both angles unchanged.
    EXPECT_EQ(p.zeroEntry->text(), "0.000");
}

TEST(PhaseWindow, SliderBurstDrawsOncePerEventLoopPass) {
    Session s(lines(1));
    PhaseWindow& p = *s.win;
    // What one preview does to the scene.
    unsigned r0 = s.revision();
    enter(p.zeroEntry, "1");
    const unsigned perPreview = s.revision() - r0;
    ASSERT_GT(perPreview, 0u);

    r0 = s.revision();
    // Twenty slider moves; the last, 200 steps × 0.18°, gives the 36° the field shows.
    for (int v = 10; v <= 200; v += 10)
        p.zeroScale->setValue(v);
    EXPECT_TRUE(p.previewPending());
    // The moves only schedule a preview, so nothing is drawn before the event loop runs.
    EXPECT_EQ(s.revision(), r0);
    EXPECT_EQ(p.zeroEntry->text(), "36.000");  // the fields follow at once
    QApplication::processEvents();
    EXPECT_FALSE(p.previewPending());
    // The whole burst costs exactly one preview, drawn with the last angles.
    EXPECT_EQ(s.revision() - r0, perPreview);

    // Field input right after a drag draws the entered state, once.
    p.firstScale->setValue(100);
    EXPECT_TRUE(p.previewPending());
    r0 = s.revision();
    // Entering a field draws at once and clears the pending slider preview, so processing events
    // afterwards draws nothing more.
    enter(p.zeroEntry, "5");
    EXPECT_FALSE(p.previewPending());
    EXPECT_EQ(s.revision() - r0, perPreview);
    QApplication::processEvents();
    EXPECT_EQ(s.revision() - r0, perPreview);
}

TEST(PhaseWindow, OkRightAfterADragAppliesTheDraggedAngles) {
    Session s(lines(1));
    PhaseWindow& p = *s.win;
    // 250 × 0.18° = 45° and −100 × 0.54° = −54°; Ok must apply these even though their preview
    // never ran.
    p.zeroScale->setValue(250);   // 45°
    p.firstScale->setValue(-100); // -54°
    ASSERT_TRUE(p.previewPending());
    p.okButton()->click();
    settle();
    EXPECT_TRUE(s.win.isNull());
    const Spectrum& d = *s.m->masterData;
    ASSERT_EQ(d.undoList.size(), 1u);
    EXPECT_EQ(d.history.back(), "Phasing: phase0 = 45.0 and phase1 = -54.0 for dimension 1");
}

TEST(PhaseWindow, UnreadableFieldsLeaveEverythingAsItWas) {
    Session s(lines(1));
    PhaseWindow& p = *s.win;
    enter(p.firstEntry, "30");
    // A copy of the data that all refused attempts are compared against at the end.
    const HComplexData before = s.m->masterData->data;
    struct Case {
        QLineEdit* field;
        const char* message;
    };
    const Case cases[] = {
        {p.zeroEntry, "Phasing: zero order value input is not valid!"},
        {p.firstEntry, "Phasing: first order value input is not valid!"},
        {p.refEntry, "Phasing: pivot input is not valid!"},
    };
    for (const Case& c : cases) {
        const QString old = c.field->text();
        // Return in the field, then Ok.
        for (int attempt = 0; attempt < 2; ++attempt) {
            s.w.statusBar()->clearMessage();
            c.field->setText("abc");
            if (attempt == 0)
                QTest::keyClick(c.field, Qt::Key_Return);
            else
                p.okButton()->click();
            settle();
            EXPECT_EQ(s.w.shown(), c.message);
            ASSERT_FALSE(s.win.isNull());
            EXPECT_TRUE(p.isVisible());
            EXPECT_EQ(p.state.firstVal, 30.0);
            EXPECT_EQ(p.state.zeroVal, 0.0);
            EXPECT_TRUE(s.m->masterData->undoList.empty());
        }
        // Restores the field, so only one field is bad in each case.
        c.field->setText(old);
    }
    // The step buttons read the fields too.
    p.zeroEntry->setText("1/0");
    QTest::mouseClick(p.zeroRight, Qt::LeftButton);
    EXPECT_EQ(s.w.shown(), "Phasing: zero order value input is not valid!");
    EXPECT_EQ(p.state.firstVal, 30.0);
    EXPECT_TRUE(bitwiseEqual(s.m->masterData->data, before));
    EXPECT_EQ(s.m->masterData->history.size(), 0u);
}

TEST(PhaseWindow, CancelAfterPreviewsChangesNothing) {
    Session s(lines(1));
    PhaseWindow& p = *s.win;
    const Spectrum& d = *s.m->masterData;
    const HComplexData before = d.data;
    const auto history = d.history;
    // The trace as drawn before any preview, to show that the preview changed only the drawing.
    const std::vector<double> unphased = *s.cur().lineYData().back();
    enter(p.zeroEntry, "40");
    p.firstScale->setValue(300);
    QApplication::processEvents();
    p.autoFirstButton->click();
    // The preview drew something else than the data; the slice is the data again.
    EXPECT_NE(*s.cur().lineYData().back(), unphased);
    // Previews change the drawn line only; the slice data stay identical byte for byte.
    EXPECT_TRUE(bitwiseEqual(s.cur().slice().data, before));
    p.cancelButton()->click();
    settle();
    EXPECT_TRUE(s.win.isNull());
    EXPECT_TRUE(bitwiseEqual(d.data, before));
    EXPECT_EQ(d.history, history);
    EXPECT_TRUE(d.undoList.empty());
    EXPECT_TRUE(d.redoList.empty());
    EXPECT_TRUE(sameData(s.cur().slice().data, before));
    // After Cancel the trace is drawn again from the unphased data.
    EXPECT_EQ(*s.cur().lineYData().back(), unphased);  // drawn without the preview
    // With nothing applied, there is nothing to undo.
    EXPECT_FALSE(s.w.action("undoAction")->isEnabled());
}

TEST(PhaseWindow, SingleSlicePhasesOnlyTheDisplayedTrace) {
    Session s(lines(1, 3, 64));
    s.win->cancelButton()->click();
    settle();
    // Shows row 1 of the 3 × 64 data before a fresh window is opened on it.
    s.cur().setSlice({1}, {1, 0});
    const HComplexData before = s.m->masterData->data;
    auto* p = new PhaseWindow(s.m);
    enter(p->zeroEntry, "90");
    p->singleSlice()->setChecked(true);
    p->okButton()->click();
    settle();
    const NDArray& after = s.m->masterData->data.data[0];
    const NDArray& old = before.data[0];
    for (std::size_t r = 0; r < 3; ++r)
        for (std::size_t k = 0; k < 64; ++k) {
            // A 90° zero order multiplies by i; with single slice checked, only row 1 changes.
            const cplx want = r == 1 ? old.data()[r * 64 + k] * cplx(0, 1) : old.data()[r * 64 + k];
            EXPECT_NEAR(std::abs(after.data()[r * 64 + k] - want), 0.0, 1e-12) << r << " " << k;
        }
    EXPECT_EQ(s.m->masterData->history.back(),
              "Phasing: phase0 = 90.0 and phase1 = 0.0 for dimension 2 with slice [1 slice(None, None, None)]");
}

// Open a Bruker FID through the program, transform, phase in the window
// (automatic 0th+1st, then a slider), Ok, undo.
TEST(PhaseWindow, EndToEndOnARealFid) {
    const auto corpus = CORPUS_DIR_OR_SKIP();
    const auto fid = corpus / "bruker" / "cheminfo_aspirin-1h" / "1";
    if (!std::filesystem::exists(fid))
        GTEST_SKIP() << "no " << fid;
    SettingsHome home;
    ScriptedProgram w;
    w.script.openFileLists = {{QString::fromStdString(fid.string())}};
    w.trigger("openAct");
    ASSERT_EQ(w.workspaceNames().size(), 1) << w.shown().toStdString();
    Main1DWindow* m = w.currentWorkspace();
    w.trigger("fourierAct");
    // After the transform the domain flag reads 1.
    ASSERT_EQ(m->current->spec(), 1);
    const HComplexData transformed = m->masterData->data;
    const auto history = m->masterData->history;
    const std::size_t undoDepth = m->masterData->undoList.size();

    w.script.texts = {QString("phasing")};
    w.trigger("macrostartAct");
    w.trigger("phaseAct");
    QPointer<PhaseWindow> p;
    // The windows have no meta-object of their own: findChildren<PhaseWindow*> would match any widget.
    for (QWidget* c : m->findChildren<QWidget*>())
        if (auto* pw = dynamic_cast<PhaseWindow*>(c); pw && pw->isVisible())
            p = pw;
    ASSERT_FALSE(p.isNull()) << w.shown().toStdString();
    EXPECT_FALSE(w.action("undoAction")->isEnabled());  // menus are off while it is open
    ASSERT_NE(p->refEntry, nullptr);

    p->autoFirstButton->click();
    EXPECT_NE(p->zeroEntry->text(), "0.000");
    // The automatic angles move the slider as well, at the position sliderFromZero gives for the
    // stored zero order.
    EXPECT_EQ(p->zeroScale->value(), phasing::sliderFromZero(p->state.zeroVal));
    // Nudges the first order by 25 steps, which is 25 × 0.54° = 13.5°.
    p->firstScale->setValue(p->firstScale->value() + 25);
    const double zero = p->state.zeroVal, first = p->state.firstVal;
    EXPECT_EQ(p->firstEntry->text(), QString::fromStdString(phasing::angleText(first)));
    p->okButton()->click();
    settle();
    EXPECT_TRUE(p.isNull());
    w.trigger("macrostopAct");

    // Ok re-reads the fields (3 decimals) before applying.
    const double p0 = phasing::toRadians(std::stod(phasing::angleText(zero)));
    const double p1 = phasing::toRadians(std::stod(phasing::angleText(first)));
    const Spectrum& d = *m->masterData;
    ASSERT_EQ(d.undoList.size(), undoDepth + 1);
    EXPECT_EQ(d.history.size(), history.size() + 1);
    EXPECT_EQ(d.history.back(), "Phasing: phase0 = " + realText(p0 * 180.0 / std::numbers::pi) +
                                    " and phase1 = " + realText(p1 * 180.0 / std::numbers::pi) + " for dimension 1");
    const Macro& macro = w.macroBook().macro("phasing");
    ASSERT_EQ(macro.size(), 1u);
    EXPECT_EQ(macro[0].name, "phase");
    ASSERT_EQ(macro[0].args.items.size(), 4u);
    EXPECT_EQ(macro[0].args.items[0], Value(p0));
    EXPECT_EQ(macro[0].args.items[1], Value(p1));
    // The third argument is −1; the fourth is not checked here.
    EXPECT_EQ(macro[0].args.items[2], Value(std::int64_t{-1}));
    // Applying must really change the data, not only the drawing.
    EXPECT_FALSE(sameData(d.data, transformed));
    EXPECT_TRUE(w.action("undoAction")->isEnabled());

    w.trigger("undoAction");
    EXPECT_EQ(d.history, history);
    // The undo step is the opposite phase, so the data come back up to the
    // rounding of two complex products per point (measured: 1.6e-16 of the
    // largest value), not bit for bit.
    EXPECT_TRUE(closeData(d.data, transformed, 1e-14));
}

namespace {

// Processes events for about 400 ms so the windows are painted before the grab.
void settleScreen() {
    for (int i = 0; i < 20; ++i) {
        QApplication::processEvents();
        QTest::qWait(20);
    }
}

} // namespace

// With TARVIK_SCREENSHOT_DIR set: the phasing window over a real proton
// spectrum, after automatic phasing, a pivot and a nudge of the first order.
TEST_F(AspirinScreenshot, PhasingWindowOverARealSpectrum) {
    ScriptedProgram& w = *program;
    Main1DWindow* m = workspace;
    w.trigger("fourierAct");
    // the group delay of the digital filter would dominate the first order
    w.trigger("digitalFilterAct");
    w.trigger("phaseAct");
    PhaseWindow* p = nullptr;
    for (QWidget* c : m->findChildren<QWidget*>())
        if (auto* pw = dynamic_cast<PhaseWindow*>(c); pw && pw->isVisible())
            p = pw;
    ASSERT_NE(p, nullptr);
    p->autoFirstButton->click();
    // Sets a pivot of 1000 Hz, so the picture shows a filled pivot field.
    enter(p->refEntry, "1000");
    settleScreen();
    EXPECT_TRUE(p->grab().save(QDir(dir).filePath("phasing-window.png")));
    QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    // The union of both frames puts the program window and the phasing window into one picture.
    const QRect r = w.frameGeometry().united(p->frameGeometry());
    EXPECT_TRUE(screen->grabWindow(0, r.x(), r.y(), r.width(), r.height())
                    .save(QDir(dir).filePath("phasing-over-spectrum.png")));
    p->cancelButton()->click();
    settle();
}
