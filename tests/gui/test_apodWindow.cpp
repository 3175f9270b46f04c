// The apodization window driven through its widgets.
#include "guiTestUtil.h"

#include "corpus.h"
#include "gui/apodWindow.h"
#include "gui/widgets.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSlider>
#include <QDir>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

using namespace tarvik;
using namespace tarvik::test;

namespace {

// A decaying time signal of `n` points per trace, sw `sw`.
Spectrum decay(Shape shape, double sw) {
    // Each trace of the last dimension holds the same decay, exp(-k/50)·e^(0.3ik), scaled by 1 +
    // the trace number; for shape {2, 3, 16}, point 20 is k = 4 of trace 1, so its factor is 2.
    NDArray a(shape);
    const std::size_t n = shape.back();
    for (std::size_t i = 0; i < a.size(); ++i) {
        const double k = static_cast<double>(i % n);
        a.mutableData()[i] = std::polar(std::exp(-k / 50.0), 0.3 * k) * (1.0 + static_cast<double>(i / n));
    }
    // Every dimension gets a 100 MHz frequency and the same spectral width, so sw/n depends only
    // on the point count.
    Spectrum s(a, std::vector<double>(shape.size(), 100e6), std::vector<double>(shape.size(), sw));
    s.name = "decay";
    return s;
}

// Delivers only pending deferred deletions, so a tool window that closed itself on Ok or Cancel is
// really gone and a QPointer such as s.win reads null afterwards.
void settle() { QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

struct Session : ToolSession<ApodWindow> {
    explicit Session(Spectrum s) : ToolSession(std::move(s), "decay") {}
};

// Lists the combo box texts in their order, so a whole list can be compared at once.
QStringList items(const QComboBox* box) {
    QStringList out;
    for (int i = 0; i < box->count(); ++i)
        out << box->itemText(i);
    return out;
}

} // namespace

// With sw 50000 and 1000 points, sw/n is 50; the expected values follow entry = slider ×
// (100·sw/n)/10000, and a plain step of half of sw/n, here 25.
TEST(ApodWindow, SliderAndStepsScaleWithTheSpectralWidthPerPoint) {
    Session s(decay({1000}, 50000.0));
    ApodWindow& a = *s.win;
    EXPECT_FALSE(a.lorTick->isChecked());
    EXPECT_FALSE(a.lorEntry->isEnabled());
    // Moving the slider also ticks the Lorentzian and frees its field: 10000 × 5000 / 10000 =
    // 5000.
    a.lorScale->setValue(a.lorScale->maximum());
    EXPECT_EQ(a.lorEntry->text(), "5000");
    EXPECT_TRUE(a.lorTick->isChecked());
    EXPECT_TRUE(a.lorEntry->isEnabled());
    QTest::mouseClick(a.lorRight, Qt::LeftButton);
    EXPECT_EQ(a.lorEntry->text(), "5025");
    // Shift makes the step 100 times larger: 5025 − 2500 = 2525.
    QTest::mouseClick(a.lorLeft, Qt::LeftButton, Qt::ShiftModifier);
    EXPECT_EQ(a.lorEntry->text(), "2525");
    // Ctrl+Shift makes it 1000 times larger: 2525 − 25000 = −22475, shown with four significant
    // digits.
    QTest::mouseClick(a.lorLeft, Qt::LeftButton, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(a.lorEntry->text(), "-2.248e+04");  // negative results are allowed
    // The program never moves the slider.
    EXPECT_EQ(a.lorScale->value(), 10000);
    // Typed 12 would be slider 24 at 0.5 per unit, yet the slider is left at 10000.
    a.lorEntry->setText("12");
    QTest::keyClick(a.lorEntry, Qt::Key_Return);
    EXPECT_EQ(a.lorScale->value(), 10000);

    // The Gaussian tick turns on with its field usable, from a step button too.
    EXPECT_FALSE(a.gaussEntry->isEnabled());
    // Ctrl alone makes the step ten times larger, so 0 + 250; the slider stays at 0.
    QTest::mouseClick(a.gaussRight, Qt::LeftButton, Qt::ControlModifier);
    EXPECT_TRUE(a.gaussTick->isChecked());
    EXPECT_TRUE(a.gaussEntry->isEnabled());
    EXPECT_EQ(a.gaussEntry->text(), "250");
    EXPECT_EQ(a.gaussScale->value(), 0);
    // Unticked first, so the two clicks turn it on and off again, ending with the field disabled.
    a.gaussTick->setChecked(false);
    a.gaussTick->click();
    a.gaussTick->click();
    EXPECT_FALSE(a.gaussEntry->isEnabled());
    // One slider unit is 0.5 here, and a slider move ticks the Gaussian as moving the Lorentzian
    // slider did.
    a.gaussScale->setValue(1);
    EXPECT_EQ(a.gaussEntry->text(), "0.5");
    EXPECT_TRUE(a.gaussEntry->isEnabled());
}

// revision() counts redraws; a Gaussian or Lorentzian field at 0 gives no redraw when ticked, the
// other ticks give one on each click.
TEST(ApodWindow, TicksRedrawByTheirRules) {
    Session s(decay({128}, 1000.0));
    ApodWindow& a = *s.win;
    struct Case {
        QCheckBox* tick;
        const char* note;
        bool redraws;
    };
    // r is taken again after each case, so each click is judged on its own.
    unsigned r = s.revision();
    const Case cases[] = {
        {a.gaussTick, "Gaussian on at 0.00", false},
        {a.gaussTick, "Gaussian off at 0.00", false},
        {a.lorTick, "Lorentzian on at 0.00", false},
        {a.cos2Tick, "Cos^2 on", true},
        {a.cos2Tick, "Cos^2 off", true},
        {a.hammingTick, "Hamming on", true},
        {a.shiftTick, "Shift on", true},
    };
    for (const Case& c : cases) {
        c.tick->click();
        EXPECT_EQ(s.revision() != r, c.redraws) << c.note;
        r = s.revision();
    }
    // A Gaussian field that is not 0 redraws when ticked.
    a.gaussEntry->setText("5");
    a.gaussTick->click();
    EXPECT_NE(s.revision(), r);
    r = s.revision();
    // The Lorentzian tick reacts to a programmatic change as well.
    a.lorEntry->setText("3");
    // setChecked does not click, yet the Lorentzian tick still redraws and locks its field.
    a.lorTick->setChecked(false);
    EXPECT_NE(s.revision(), r);
    EXPECT_FALSE(a.lorEntry->isEnabled());
    r = s.revision();
    a.cos2Tick->setChecked(true);  // others only on clicks
    EXPECT_EQ(s.revision(), r);
}

// A single preview may bump the revision more than once, so its count is measured first and a
// burst of slider moves must add exactly that count.
TEST(ApodWindow, SliderBurstDrawsOncePerEventLoopPass) {
    Session s(decay({256}, 1000.0));
    ApodWindow& a = *s.win;
    a.gaussTick->click();
    unsigned r = s.revision();
    a.gaussEntry->setText("2");
    QTest::keyClick(a.gaussEntry, Qt::Key_Return);
    const unsigned perPreview = s.revision() - r;
    ASSERT_GT(perPreview, 0u);
    r = s.revision();
    for (int v = 100; v <= 1000; v += 100)
        a.gaussScale->setValue(v);
    // Ten slider moves only mark a preview as due; nothing is drawn until the event loop runs.
    EXPECT_TRUE(a.previewPending());
    EXPECT_EQ(s.revision(), r);
    QApplication::processEvents();
    EXPECT_EQ(s.revision() - r, perPreview);
    // Slider 1000 with 100·sw/n = 100 × 1000/256 = 390.625 at 10000.
    EXPECT_EQ(a.gaussEntry->text(), "39.06");  // 1000 × 390.625 / 10000
}

TEST(ApodWindow, ShiftingPresetsAndAxes) {
    // The shifting axes offered are the dimensions other than the shown one, counted from 1: with
    // the last of three shown, "1" and "2".
    Session s(decay({2, 3, 16}, 1000.0));
    ApodWindow& a = *s.win;
    ASSERT_NE(a.shiftingTick, nullptr);
    EXPECT_EQ(items(a.shiftingAxis), (QStringList{"1", "2"}));
    EXPECT_FALSE(a.shiftingDropdown->isEnabled());
    a.shiftingTick->click();
    EXPECT_TRUE(a.shiftingDropdown->isEnabled());
    EXPECT_TRUE(a.shiftingEntry->isEnabled());
    struct Case {
        int index;
        const char* text;
        bool editable;
    };
    // A preset fills the value with nine decimals and locks the field; index 0 is the user choice,
    // editable and starting at zero.
    const Case cases[] = {{2, "1.583333333", false}, {1, "0.777777778", false}, {0, "0.000000000", true}};
    for (const Case& c : cases) {
        a.shiftingDropdown->setCurrentIndex(c.index);
        // setCurrentIndex does not emit activated, which Qt emits only for user picks, so it is
        // emitted here by hand.
        emit a.shiftingDropdown->activated(c.index);
        EXPECT_EQ(a.shiftingEntry->text(), c.text);
        EXPECT_EQ(a.shiftingEntry->isEnabled(), c.editable) << c.index;
    }
    // Untick and tick again on a preset: the value field stays locked.
    a.shiftingDropdown->setCurrentIndex(2);
    emit a.shiftingDropdown->activated(2);
    a.shiftingTick->click();
    EXPECT_FALSE(a.shiftingEntry->isEnabled());
    a.shiftingTick->click();
    EXPECT_FALSE(a.shiftingEntry->isEnabled());
    EXPECT_TRUE(a.shiftingAxis->isEnabled());
    // The window is closed and destroyed before the shown axis changes, so the next window is
    // built fresh for the new slice.
    a.cancelButton()->click();
    settle();

    // Now the first dimension is shown, so the shifting axes become "2" and "3".
    s.cur().setSlice({0}, {0, 0, 0});
    auto* b = new ApodWindow(s.m);
    EXPECT_EQ(items(b->shiftingAxis), (QStringList{"2", "3"}));
    b->cancelButton()->click();
    settle();
}

TEST(ApodWindow, OneDimensionalDataHasNoShifting) {
    Session s(decay({64}, 1000.0));
    EXPECT_EQ(s.win->shiftingTick, nullptr);
    EXPECT_EQ(s.win->shiftingDropdown, nullptr);
    // No shifting tick is made for one-dimensional data, not even a hidden one.
    for (QCheckBox* c : s.win->findChildren<QCheckBox*>())
        EXPECT_NE(c->text(), "Shifting:");
}

TEST(ApodWindow, UnreadableFieldsDropThePreviewAndKeepTheWindow) {
    Session s(decay({64}, 1000.0));
    ApodWindow& a = *s.win;
    // A copy of the data before any preview, to show that the window left the data unchanged.
    const HComplexData before = s.m->masterData->data;
    a.cos2Tick->click();
    a.hammingTick->click();
    a.hammingEntry->setText("length/");
    a.cos2PhaseEntry->setText("?");
    // The first unreadable field in reading order is named, on Return and on Ok.
    QTest::keyClick(a.hammingEntry, Qt::Key_Return);
    EXPECT_EQ(s.w.shown(), "Apodize: cos^2 phase value is not valid!");
    // The plot shows the data without a preview.
    EXPECT_TRUE(sameData(s.cur().slice().data, before));
    a.cos2PhaseEntry->setText("45");
    // Cleared so the next message seen comes from Ok and not from the earlier Return.
    s.w.statusBar()->clearMessage();
    a.okButton()->click();
    settle();
    EXPECT_EQ(s.w.shown(), "Apodize: Hamming value is not valid!");
    ASSERT_FALSE(s.win.isNull());
    EXPECT_TRUE(a.isVisible());
    // A failed Ok applies nothing: the data, undo list and history stay as they were, and the
    // window stays open.
    EXPECT_TRUE(sameData(s.m->masterData->data, before));
    EXPECT_TRUE(s.m->masterData->undoList.empty());
    EXPECT_TRUE(s.m->masterData->history.empty());
    // Unticked fields are never read.
    a.hammingTick->click();
    // The junk Lorentzian field is unticked, so Ok applies, closes the window and adds one undo
    // step.
    a.lorEntry->setText("junk");
    a.okButton()->click();
    settle();
    EXPECT_TRUE(s.win.isNull());
    EXPECT_EQ(s.m->masterData->undoList.size(), 1u);
}

TEST(ApodWindow, OkWithoutTicksStillAppliesAndRecords) {
    Session s(decay({64}, 1000.0));
    // Menus are off while a tool window is open: record first, then open.
    s.win->cancelButton()->click();
    settle();
    // The scripted answer names the macro that is started next, so it can be looked up as "apod"
    // below.
    s.w.script.texts = {QString("apod")};
    s.w.trigger("macrostartAct");
    s.w.trigger("apodizeAct");
    // The session's window is already destroyed; the one opened from the menu is found among the
    // workspace's visible children.
    s.win = nullptr;
    for (QWidget* c : s.m->findChildren<QWidget*>())
        if (auto* a = dynamic_cast<ApodWindow*>(c); a && a->isVisible())
            s.win = a;
    ASSERT_FALSE(s.win.isNull());
    const HComplexData before = s.m->masterData->data;
    s.win->okButton()->click();
    settle();
    s.w.trigger("macrostopAct");
    EXPECT_TRUE(s.win.isNull());
    const Spectrum& d = *s.m->masterData;
    // No ticks leave the data as it was, but Ok still adds an undo entry, a history line and one
    // macro step.
    EXPECT_TRUE(sameData(d.data, before));
    ASSERT_EQ(d.undoList.size(), 1u);
    EXPECT_EQ(d.history.back(), "Apodization: zero apodization for dimension 1");
    const Macro& macro = s.w.macroBook().macro("apod");
    ASSERT_EQ(macro.size(), 1u);
    EXPECT_EQ(macro[0].name, "apodize");
}

TEST(ApodWindow, OkAppliesTheTickedFactorsToTheSliceOnly) {
    Session s(decay({3, 32}, 1000.0));
    ApodWindow& a = *s.win;
    a.lorTick->click();
    a.lorEntry->setText("10");
    a.singleSlice()->setChecked(true);
    // Cancel discards the first window's settings; nothing is applied before the slice moves.
    a.cancelButton()->click();
    settle();
    // Shows row 2 of the first axis, so a single-slice apodization must touch only that row.
    s.cur().setSlice({1}, {2, 0});
    auto* b = new ApodWindow(s.m);
    b->lorTick->click();
    b->lorEntry->setText("10");
    b->singleSlice()->setChecked(true);
    const HComplexData before = s.m->masterData->data;
    b->okButton()->click();
    settle();
    const NDArray& after = s.m->masterData->data.data[0];
    const NDArray& old = before.data[0];
    for (std::size_t r = 0; r < 3; ++r)
        for (std::size_t k = 0; k < 32; ++k) {
            // exp(-π·lor·t), t = k / sw
            const double w = r == 2 ? std::exp(-std::numbers::pi * 10.0 * static_cast<double>(k) / 1000.0) : 1.0;
            // Row 2 is weighted exp(−π·10·k/1000), e.g. about 0.730 at k = 10; rows 0 and 1 are
            // left unchanged.
            EXPECT_NEAR(std::abs(after.data()[r * 32 + k] - old.data()[r * 32 + k] * w), 0.0, 1e-12) << r << " " << k;
        }
}

// With TARVIK_SCREENSHOT_DIR set: the apodization window over a real FID
// (the window curve drawn in green) and over its spectrum.
TEST_F(AspirinScreenshot, ApodizationWindowOverRealData) {
    ScriptedProgram& w = *program;
    Main1DWindow* m = workspace;
    // Takes the visible apodization window, sets both filters, then waits long enough for the
    // delayed preview to draw before grabbing.
    auto shoot = [&](const QString& name) {
        ApodWindow* a = nullptr;
        for (QWidget* c : m->findChildren<QWidget*>())
            if (auto* aw = dynamic_cast<ApodWindow*>(c); aw && aw->isVisible())
                a = aw;
        ASSERT_NE(a, nullptr);
        a->lorScale->setValue(40);
        a->gaussTick->click();
        a->gaussEntry->setText("1");
        QTest::keyClick(a->gaussEntry, Qt::Key_Return);
        for (int i = 0; i < 20; ++i) {
            QApplication::processEvents();
            QTest::qWait(20);
        }
        EXPECT_TRUE(a->grab().save(QDir(dir).filePath(name + "-window.png")));
        QScreen* screen = QGuiApplication::primaryScreen();
        ASSERT_NE(screen, nullptr);
        // One screen grab covering both the main window and the tool window shows the window curve
        // over the data.
        const QRect r = w.frameGeometry().united(a->frameGeometry());
        EXPECT_TRUE(screen->grabWindow(0, r.x(), r.y(), r.width(), r.height())
                        .save(QDir(dir).filePath(name + "-over-data.png")));
        a->cancelButton()->click();
        settle();
    };
    w.trigger("apodizeAct");
    shoot("apodization-fid");
    // The data is turned into a phased spectrum before the second picture.
    w.trigger("fourierAct");
    w.trigger("digitalFilterAct");
    w.trigger("autoPhaseAct1");
    w.trigger("apodizeAct");
    shoot("apodization-spectrum");
}
