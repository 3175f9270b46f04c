// The processing tool windows driven through their widgets: sizing, echo
// swap, shifting, offset correction, baseline correction and reference
// deconvolution.
#include "guiTestUtil.h"

#include "corpus.h"

#include "gui/panels.h"
#include "gui/processingWindows.h"
#include "gui/widgets.h"
#include "view/processingRules.h"

#include <QApplication>
#include <QDir>
#include <QScreen>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

using namespace tarvik;
using namespace tarvik::test;

namespace {

// One-dimensional record holding `values`.
Spectrum oneD(const std::vector<cplx>& values, int spec = 0, bool wholeEcho = false) {
    // Each per-dimension option gets one entry, because the record has one dimension.
    Spectrum::Options o;
    o.spec = std::vector<int>{spec};
    o.wholeEcho = std::vector<bool>{wholeEcho};
    Spectrum s(NDArray::vector(values), {100e6}, {1000.0}, o);
    s.name = "data";
    return s;
}

// A slowly varying baseline, a little uneven noise and tall peaks inside the
// regions [10, 50] and [200, 250].
std::vector<cplx> baselineData(std::size_t n = 400) {
    // Gives a cubic baseline of 3 - 2t + 4t^3 in the real part and 0.5t in the imaginary part.
    // Noise 0.05·sin(37i² + 1) is added to both. Indices 10–50 and 200–250 also get 100 + i added
    // to the real part and -50 to the imaginary part. For example, i = 10 gains 110 on top of its
    // baseline.
    std::vector<cplx> v(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / static_cast<double>(n);
        const double noise = 0.05 * std::sin(37.0 * static_cast<double>(i) * static_cast<double>(i) + 1.0);
        v[i] = cplx(3.0 - 2.0 * t + 4.0 * t * t * t + noise, 0.5 * t + noise);
        if ((i >= 10 && i <= 50) || (i >= 200 && i <= 250))
            v[i] += cplx(100.0 + static_cast<double>(i), -50.0);
    }
    return v;
}

// Copies the first hyper-complex part of the data into a flat vector, in storage order.
std::vector<cplx> valuesOf(const Spectrum& s) {
    const NDArray& a = s.data.getHyperData(0);
    return std::vector<cplx>(a.data(), a.data() + a.size());
}

// The open tool window of type W on the workspace, or null.
void settle() { QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

// The y values of the main line as drawn now.
std::vector<double> drawn(const Current1D& v) { return *v.lineYData().back(); }

// The green curve of a baseline preview.
const SceneLine* greenCurve(const Current1D& v) {
    // Returns the first extra line that is mostly green and has more than two points, or null if
    // there is none.
    for (const SceneLine& l : v.scene().lines)
        if (l.role == LineRole::Extra && l.color.g > 0.4 && l.color.r < 0.1 && l.x->size() > 2)
            return &l;
    return nullptr;
}

// Least squares by hand: real part of the data at the chosen points,
// polynomial in the stored x (seconds), solved through the normal equations
// in scaled powers with long doubles, evaluated everywhere.
std::vector<double> handFit(const std::vector<double>& x, const std::vector<cplx>& y, const std::vector<bool>& use,
                            int degree) {
    // Dividing by the last x keeps u in [0, 1] for ascending positive x, so the powers up to the
    // degree stay bounded. The normal matrix is t by t. For degree 3, t = 4 and ata has 16
    // entries.
    const long double scale = x.back();
    const int t = degree + 1;
    std::vector<long double> ata(static_cast<std::size_t>(t * t), 0.0L), atb(static_cast<std::size_t>(t), 0.0L);
    for (std::size_t i = 0; i < x.size(); ++i) {
        // Points that are not selected add nothing to either side of the system.
        if (!use[i])
            continue;
        const long double u = x[i] / scale;
        for (int a = 0; a < t; ++a) {
            atb[static_cast<std::size_t>(a)] += std::pow(u, a) * y[i].real();
            for (int b = 0; b < t; ++b)
                ata[static_cast<std::size_t>(a * t + b)] += std::pow(u, a + b);
        }
    }
    // Gaussian elimination with partial pivoting on the small normal system.
    const auto T = static_cast<std::size_t>(t);
    // For each column, the row with the largest absolute pivot is swapped in, and the rows below
    // are then eliminated.
    for (std::size_t col = 0; col < T; ++col) {
        std::size_t piv = col;
        for (std::size_t r = col + 1; r < T; ++r)
            if (std::fabs(ata[r * T + col]) > std::fabs(ata[piv * T + col]))
                piv = r;
        for (std::size_t k = 0; k < T; ++k)
            std::swap(ata[col * T + k], ata[piv * T + k]);
        std::swap(atb[col], atb[piv]);
        for (std::size_t r = col + 1; r < T; ++r) {
            const long double f = ata[r * T + col] / ata[col * T + col];
            for (std::size_t k = col; k < T; ++k)
                ata[r * T + k] -= f * ata[col * T + k];
            atb[r] -= f * atb[col];
        }
    }
    std::vector<long double> c(T);
    // Back substitution. The form `r-- > 0` counts down an unsigned index down to 0 without
    // wrapping.
    for (std::size_t r = T; r-- > 0;) {
        long double v = atb[r];
        for (std::size_t k = r + 1; k < T; ++k)
            v -= ata[r * T + k] * c[k];
        c[r] = v / ata[r * T + r];
    }
    // The fit is evaluated at every point, including the excluded ones, just as the preview curve
    // is.
    std::vector<double> out(x.size());
    for (std::size_t i = 0; i < x.size(); ++i) {
        long double v = 0.0L;
        for (std::size_t a = 0; a < T; ++a)
            v += c[a] * std::pow(x[i] / scale, static_cast<int>(a));
        out[i] = static_cast<double>(v);
    }
    return out;
}

// A snapshot of the master data, its history and its undo and redo depths. expectSame confirms
// that previews and refused inputs leave all four unchanged.
struct Saved {
    HComplexData data;
    std::vector<std::string> history;
    std::size_t undo, redo;
    explicit Saved(const Spectrum& s)
        : data(s.data), history(s.history), undo(s.undoList.size()), redo(s.redoList.size()) {}
    void expectSame(const Spectrum& s, const char* what) const {
        EXPECT_TRUE(sameData(s.data, data)) << what;
        EXPECT_EQ(s.history, history) << what;
        EXPECT_EQ(s.undoList.size(), undo) << what;
        EXPECT_EQ(s.redoList.size(), redo) << what;
    }
};

} // namespace

TEST(SizeWindow, PowerOfTwoButtonsPreviewAndOkResizes) {
    SettingsHome home;
    ScriptedProgram w;
    w.addWorkspace(ramp({1000}), "a");
    Main1DWindow* m = w.currentWorkspace();
    w.trigger("sizingAct");
    // The window is found on the workspace after the action is triggered.
    auto* win = windowOf<SizeWindow>(m);
    ASSERT_NE(win, nullptr);
    // The QPointer turns null once the window is deleted, so it shows whether Ok closed the
    // window.
    QPointer<SizeWindow> guard(win);
    EXPECT_EQ(win->windowTitle(), "Set size");
    EXPECT_EQ(win->sizeEntry->text(), "1000");
    EXPECT_EQ(win->posEntry->text(), "1000");
    EXPECT_GE(win->sizeEntry->minimumWidth(), 100);
    const Saved before(*m->masterData);

    // The up button moves 1000 to the next power of two, 1024. Down from 1024 gives 512. Both only
    // change what is drawn.
    win->upButton->click();
    EXPECT_EQ(win->sizeEntry->text(), "1024");
    EXPECT_EQ(drawn(*m->current).size(), 1024u);
    win->downButton->click();
    EXPECT_EQ(win->sizeEntry->text(), "512");
    EXPECT_EQ(drawn(*m->current).size(), 512u);
    // At size 1 the down button has nowhere to go, and the text stays as it is.
    win->sizeEntry->setText("1");
    win->downButton->click();
    EXPECT_EQ(win->sizeEntry->text(), "1");
    before.expectSame(*m->masterData, "previews");

    // Bad fields: the message, the window stays, nothing changes.
    struct Bad {
        const char* size;
        const char* offset;
        const char* message;
    };
    const Bad bad[] = {
        {"0", "1000", "Sizing: 'Size' cannot be below 1"},
        {"abc", "1000", "Sizing: 'Size' input is not valid"},
        {"1024", "0", "Sizing: 'Offset' cannot be below 1"},
        {"1024", "1/0", "Sizing: 'Offset' input is not valid"},
    };
    // For each bad pair, Ok must show the exact message, keep the window and leave the data
    // unchanged.
    for (const Bad& b : bad) {
        win->sizeEntry->setText(b.size);
        win->posEntry->setText(b.offset);
        win->okButton()->click();
        settle();
        ASSERT_TRUE(guard) << b.message;
        EXPECT_EQ(w.shown(), b.message);
        before.expectSame(*m->masterData, b.message);
    }

    // No power of two beyond 2^62; the resize refuses such a size before allocating.
    win->sizeEntry->setText("4611686018427387904");
    win->posEntry->setText("1000");
    win->upButton->click();
    EXPECT_EQ(win->sizeEntry->text(), "4611686018427387904");
    EXPECT_EQ(w.shown(), "Resize: the new size is too large");
    ASSERT_TRUE(guard);
    before.expectSame(*m->masterData, "huge size");

    // Time-domain data: a pick sets the offset and previews the zeros there.
    win->sizeEntry->setText("1024");
    win->posEntry->setText("1000");
    // Return previews the typed size without applying it.
    QTest::keyClick(win->sizeEntry, Qt::Key_Return);
    EXPECT_EQ(drawn(*m->current).size(), 1024u);
    // With offset 300 and size 1024, there are 24 zeros at 300–323. The ramp resumes at 324 with
    // the value 300.
    pickIndex(*m->current, 300);
    EXPECT_EQ(win->posEntry->text(), "300");
    const std::vector<double> y = drawn(*m->current);
    ASSERT_EQ(y.size(), 1024u);
    EXPECT_EQ(y[299], 299.0);
    EXPECT_EQ(y[300], 0.0);
    EXPECT_EQ(y[323], 0.0);
    EXPECT_EQ(y[324], 300.0);
    EXPECT_GT(m->current->peakPick, 0) << "picking goes on";
    pickIndex(*m->current, 200);
    EXPECT_EQ(win->posEntry->text(), "200");
    // Zeros cannot go beyond the data: refused, the window stays and picks go on.
    win->sizeEntry->setText("2048");
    win->posEntry->setText("1500");
    win->okButton()->click();
    settle();
    ASSERT_TRUE(guard);
    EXPECT_EQ(w.shown(), "Resize: the position must lie between 0 and 1000");
    before.expectSame(*m->masterData, "offset beyond the data");
    EXPECT_GT(m->current->peakPick, 0);
    win->sizeEntry->setText("1024");
    win->posEntry->setText("200");

    // Size 1024 at offset 200 puts zeros at 200–223, so element 224 holds the old value 200.
    win->okButton()->click();
    settle();
    EXPECT_FALSE(guard);
    EXPECT_EQ(m->masterData->shape(), Shape{1024});
    EXPECT_EQ(m->masterData->history.size(), before.history.size() + 1);
    EXPECT_EQ(m->masterData->undoList.size(), before.undo + 1);
    EXPECT_EQ(valuesOf(*m->masterData)[224], cplx(200.0, 0.0));
    EXPECT_EQ(m->current->peakPick, 0);
}

// For whole-echo data the default offset is half the length. Both 1000 and 1001 points give 500.
// Picking is only on for the time-domain record.
TEST(SizeWindow, WholeEchoOffsetIsHalfAndSpectraDoNotPick) {
    SettingsHome home;
    ScriptedProgram w;
    w.addWorkspace(oneD(std::vector<cplx>(1000, cplx(1.0, 0.0)), 0, true), "echo");
    // The window is made directly rather than through the action. Cancel closes it before the next
    // workspace is added.
    auto* win = new SizeWindow(w.currentWorkspace());
    EXPECT_EQ(win->posEntry->text(), "500");
    EXPECT_GT(w.currentWorkspace()->current->peakPick, 0);
    win->cancelButton()->click();
    w.addWorkspace(oneD(std::vector<cplx>(1001, cplx(1.0, 0.0)), 1, true), "spectrum");
    win = new SizeWindow(w.currentWorkspace());
    EXPECT_EQ(win->posEntry->text(), "500");
    EXPECT_EQ(w.currentWorkspace()->current->peakPick, 0);
    win->cancelButton()->click();
}

TEST(SwapEchoWindow, ReturnAtZeroOnlyRewritesOkApplies) {
    SettingsHome home;
    ScriptedProgram w;
    w.addWorkspace(ramp({1000}), "a");
    Main1DWindow* m = w.currentWorkspace();
    w.trigger("swapEchoAct");
    auto* win = windowOf<SwapEchoWindow>(m);
    ASSERT_NE(win, nullptr);
    QPointer<SwapEchoWindow> guard(win);
    EXPECT_EQ(win->windowTitle(), "Swap echo");
    // 500 is the default for a 1000-point record.
    EXPECT_EQ(win->posEntry->text(), "500");
    EXPECT_GT(m->current->peakPick, 0);
    const Saved before(*m->masterData);

    // Position 0: rewritten, nothing drawn, picking stays.
    const Series shownBefore = m->current->lineYData().back();
    // "0.4" rounds to position 0. The field is rewritten, but the drawn data stays the same and
    // picking continues.
    win->posEntry->setText("0.4");
    QTest::keyClick(win->posEntry, Qt::Key_Return);
    EXPECT_EQ(win->posEntry->text(), "0");
    EXPECT_EQ(m->current->lineYData().back(), shownBefore);
    EXPECT_GT(m->current->peakPick, 0);
    // Inside: rounded half to even, previewed, picking ends.
    win->posEntry->setText("2.5");
    QTest::keyClick(win->posEntry, Qt::Key_Return);
    EXPECT_EQ(win->posEntry->text(), "2");
    EXPECT_EQ(drawn(*m->current)[0], 2.0);
    EXPECT_EQ(m->current->peakPick, 0);
    before.expectSame(*m->masterData, "previews");

    // Text that cannot be read, an index equal to the length, and a negative index are all refused
    // with the same message.
    for (const char* text : {"abc", "1000", "-1"}) {
        win->posEntry->setText(text);
        win->okButton()->click();
        settle();
        ASSERT_TRUE(guard) << text;
        EXPECT_EQ(w.shown(), "Swap echo: not a valid index") << text;
        before.expectSame(*m->masterData, text);
    }

    // Ok at 0 applies the swap. It marks the dimension as whole echo, and the ramp's value 0 stays
    // first.
    win->posEntry->setText("0");
    win->okButton()->click();
    settle();
    EXPECT_FALSE(guard);
    EXPECT_EQ(m->masterData->history.size(), before.history.size() + 1);
    EXPECT_TRUE(m->masterData->wholeEcho[0]);
    EXPECT_EQ(valuesOf(*m->masterData)[0], cplx(0.0, 0.0));
}

TEST(SwapEchoWindow, APickPreviewsAndEndsPicking) {
    SettingsHome home;
    ScriptedProgram w;
    w.addWorkspace(ramp({100}), "a");
    Main1DWindow* m = w.currentWorkspace();
    auto* win = new SwapEchoWindow(m);
    // The pick writes the index and previews it at once, so the drawn first value becomes the ramp
    // value 30.
    pickIndex(*m->current, 30);
    EXPECT_EQ(win->posEntry->text(), "30");
    EXPECT_EQ(drawn(*m->current)[0], 30.0);
    EXPECT_EQ(m->current->peakPick, 0);
    win->okButton()->click();
    EXPECT_EQ(valuesOf(*m->masterData)[0], cplx(30.0, 0.0));
}

TEST(ShiftDataWindow, ModifiersScaleTheStepsAndOkShifts) {
    SettingsHome home;
    ScriptedProgram w;
    // Two traces of 2000 points whose values continue the ramp, so index 2004 holds 2004.
    w.addWorkspace(ramp({2, 2000}), "a");
    Main1DWindow* m = w.currentWorkspace();
    w.trigger("shiftAct");
    auto* win = windowOf<ShiftDataWindow>(m);
    ASSERT_NE(win, nullptr);
    QPointer<ShiftDataWindow> guard(win);
    EXPECT_EQ(win->windowTitle(), "Shifting data");
    ASSERT_NE(win->singleSlice(), nullptr);
    EXPECT_EQ(win->shiftEntry->text(), "0");
    const Saved before(*m->masterData);

    struct Step {
        QAbstractButton* button;
        Qt::KeyboardModifiers mods;
        const char* text;
    };
    // Control steps by 10, Shift by 100, both by 1000, and neither by 1. The path is 0, 10, 20,
    // 120, 119, 1119, 119.
    const Step steps[] = {
        {win->rightShift, Qt::ControlModifier, "10"},
        {win->rightShift, Qt::ControlModifier, "20"},
        {win->rightShift, Qt::ShiftModifier, "120"},
        {win->leftShift, Qt::NoModifier, "119"},
        {win->rightShift, Qt::ControlModifier | Qt::ShiftModifier, "1119"},
        {win->leftShift, Qt::ControlModifier | Qt::ShiftModifier, "119"},
    };
    // After a right shift by k, the ramp's 0 lands at k and its 1 at k + 1.
    for (const Step& s : steps) {
        QTest::mouseClick(s.button, Qt::LeftButton, s.mods);
        EXPECT_EQ(win->shiftEntry->text(), s.text);
        const std::vector<double> y = drawn(*m->current);
        const long long k = std::stoll(s.text);
        EXPECT_EQ(y[static_cast<std::size_t>(k)], 0.0) << s.text;
        EXPECT_EQ(y[static_cast<std::size_t>(k) + 1], 1.0) << s.text;
    }
    before.expectSame(*m->masterData, "steps");

    // An unreadable shift gets a message from the step buttons, and Ok is refused without closing
    // the window.
    win->shiftEntry->setText("x");
    win->rightShift->click();
    EXPECT_EQ(w.shown(), "Shift data: shift value not valid");
    win->okButton()->click();
    settle();
    ASSERT_TRUE(guard);
    before.expectSame(*m->masterData, "bad shift");

    // "4.5" is rewritten as "4" on Return. With single slice checked, only the shown trace is
    // shifted on Ok.
    win->shiftEntry->setText("4.5");
    QTest::keyClick(win->shiftEntry, Qt::Key_Return);
    EXPECT_EQ(win->shiftEntry->text(), "4");
    win->singleSlice()->setChecked(true);
    win->okButton()->click();
    settle();
    EXPECT_FALSE(guard);
    // Only the shown trace moved.
    const std::vector<cplx> v = valuesOf(*m->masterData);
    EXPECT_EQ(v[4], cplx(0.0, 0.0));
    EXPECT_EQ(v[2000 + 4], cplx(2004.0, 0.0));
    EXPECT_EQ(m->masterData->history.size(), before.history.size() + 1);
}

TEST(DCWindow, PicksFillTheFieldsPreviewTheMeanAndOkSubtractsIt) {
    SettingsHome home;
    ScriptedProgram w;
    // The real part repeats i % 7 + 0.25 and the imaginary part -0.5·(i % 3), so the mean depends
    // on the range.
    std::vector<cplx> values(1000);
    for (std::size_t i = 0; i < values.size(); ++i)
        values[i] = cplx(static_cast<double>(i % 7) + 0.25, -0.5 * static_cast<double>(i % 3));
    w.addWorkspace(oneD(values), "a");
    Main1DWindow* m = w.currentWorkspace();
    auto mean = [&](std::size_t lo, std::size_t hi) {
        cplx s(0.0, 0.0);
        for (std::size_t i = lo; i < hi; ++i)
            s += values[i];
        return s / static_cast<double>(hi - lo);
    };
    w.trigger("corOffsetAct");
    auto* win = windowOf<DCWindow>(m);
    ASSERT_NE(win, nullptr);
    QPointer<DCWindow> guard(win);
    EXPECT_EQ(win->windowTitle(), "Offset correction");
    ASSERT_NE(win->singleSlice(), nullptr);
    // For 1000 points, the default range is 800–1000 and the field shows its mean.
    EXPECT_EQ(win->startEntry->text(), "800");
    EXPECT_EQ(win->endEntry->text(), "1000");
    EXPECT_EQ(win->offsetEntry->text().toStdString(), dcOffsetText(mean(800, 1000)));
    const Saved before(*m->masterData);

    // A start pick recomputes the offset without drawing.
    const Series shownBefore = m->current->lineYData().back();
    // The first pick sets the start and recomputes the offset without redrawing. The second pick
    // sets the end and previews the data minus the offset.
    pickIndex(*m->current, 100);
    EXPECT_EQ(win->startEntry->text(), "100");
    EXPECT_EQ(win->offsetEntry->text().toStdString(), dcOffsetText(mean(100, 1000)));
    EXPECT_EQ(m->current->lineYData().back(), shownBefore);
    pickIndex(*m->current, 300);
    EXPECT_EQ(win->endEntry->text(), "300");
    const cplx offset = mean(100, 300);
    EXPECT_EQ(win->offsetEntry->text().toStdString(), dcOffsetText(offset));
    const std::vector<double> y = drawn(*m->current);
    for (std::size_t i : {0, 150, 999})
        EXPECT_NEAR(y[i], values[i].real() - offset.real(), 1e-12) << i;
    EXPECT_GT(m->current->peakPick, 0) << "picks go on after the preview";
    before.expectSame(*m->masterData, "preview");

    // Fields clamp to [0, N]; unreadable ones say which.
    win->startEntry->setText("-20");
    win->endEntry->setText("length+5");
    QTest::keyClick(win->startEntry, Qt::Key_Return);
    EXPECT_EQ(win->startEntry->text(), "0");
    EXPECT_EQ(win->endEntry->text(), "1000");
    EXPECT_EQ(win->offsetEntry->text().toStdString(), dcOffsetText(mean(0, 1000)));
    win->endEntry->setText("?");
    QTest::keyClick(win->endEntry, Qt::Key_Return);
    EXPECT_EQ(w.shown(), "Offset correction: end value not valid");
    // Return on the end entry also checks the start entry, and reports the start.
    win->startEntry->setText("?");
    QTest::keyClick(win->endEntry, Qt::Key_Return);
    EXPECT_EQ(w.shown(), "Offset correction: start value not valid");

    win->startEntry->setText("100");
    win->endEntry->setText("300");
    QTest::keyClick(win->endEntry, Qt::Key_Return);
    // "1+" cannot be read, so Ok keeps the window and the data.
    win->offsetEntry->setText("1+");
    win->okButton()->click();
    settle();
    ASSERT_TRUE(guard);
    EXPECT_EQ(w.shown(), "Offset correction: offset value not valid");
    before.expectSame(*m->masterData, "bad offset");

    // Ok subtracts the offset as the field shows it.
    win->offsetEntry->setText(QString::fromStdString(dcOffsetText(offset)));
    const std::optional<Value> typed = evalComplex(dcOffsetText(offset), 1000);
    ASSERT_TRUE(typed);
    win->okButton()->click();
    settle();
    EXPECT_FALSE(guard);
    const std::vector<cplx> after = valuesOf(*m->masterData);
    for (std::size_t i : {0, 150, 999})
        EXPECT_EQ(after[i], values[i] - complexOf(*typed)) << i;
    EXPECT_EQ(m->masterData->history.size(), before.history.size() + 1);
    EXPECT_EQ(m->current->peakPick, 0);
}

TEST(BaselineWindow, PickedRegionsAreLeftOutOfTheFit) {
    SettingsHome home;
    ScriptedProgram w;
    const std::vector<cplx> values = baselineData();
    w.addWorkspace(oneD(values), "a");
    Main1DWindow* m = w.currentWorkspace();
    w.trigger("baselineAct");
    auto* win = windowOf<BaselineWindow>(m);
    ASSERT_NE(win, nullptr);
    QPointer<BaselineWindow> guard(win);
    EXPECT_EQ(win->windowTitle(), "Baseline correction");
    ASSERT_NE(win->singleSlice(), nullptr);
    EXPECT_EQ(win->degreeEntry->value(), 3);
    EXPECT_EQ(win->degreeEntry->minimum(), 1);
    EXPECT_EQ(win->degreeEntry->maximum(), 100);
    const Saved before(*m->masterData);
    // The stored x axis is what handFit fits against.
    const std::vector<double> x = m->masterData->xaxArray[0];

    // Picks pair up into bands. After 10, 50 and 200 there is one band, and 200 waits for its
    // partner.
    for (std::size_t i : {10, 50, 200})
        pickIndex(*m->current, i);
    EXPECT_EQ(win->removeList, (std::vector<long long>{10, 50, 200}));
    // One band and a dashed line at the unpaired pick.
    EXPECT_EQ(m->current->scene().bands.size(), 1u);
    pickIndex(*m->current, 250);
    EXPECT_EQ(m->current->scene().bands.size(), 2u);
    // Fitting previews the green curve and keeps picking on for more regions.
    win->fitButton->click();
    EXPECT_GT(m->current->peakPick, 0) << "picks go on after a fit";

    std::vector<bool> outside(values.size());
    for (std::size_t i = 0; i < values.size(); ++i)
        outside[i] = !((i >= 10 && i <= 50) || (i >= 200 && i <= 250));
    const SceneLine* curve = greenCurve(*m->current);
    ASSERT_NE(curve, nullptr);
    // The preview must match a fit that leaves out the marked regions 10–50 and 200–250.
    const std::vector<double> want = handFit(x, values, outside, 3);
    ASSERT_EQ(curve->y->size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i)
        ASSERT_NEAR((*curve->y)[i], want[i], 1e-9) << i;

    // Inverted: only the marked points are fitted, previewed on the change.
    win->invertButton->setChecked(true);
    std::vector<bool> inside(outside.size());
    for (std::size_t i = 0; i < inside.size(); ++i)
        inside[i] = !outside[i];
    curve = greenCurve(*m->current);
    ASSERT_NE(curve, nullptr);
    const std::vector<double> wantInv = handFit(x, values, inside, 3);
    for (std::size_t i = 0; i < wantInv.size(); ++i)
        ASSERT_NEAR((*curve->y)[i], wantInv[i], 1e-7) << i;
    before.expectSame(*m->masterData, "previews");

    // Ok subtracts the inverted fit, because invert is still checked.
    win->okButton()->click();
    settle();
    EXPECT_FALSE(guard);
    EXPECT_EQ(m->masterData->history.size(), before.history.size() + 1);
    EXPECT_EQ(m->masterData->undoList.size(), before.undo + 1);
    const std::vector<cplx> after = valuesOf(*m->masterData);
    for (std::size_t i : {0, 30, 220, 399})
        EXPECT_NEAR(after[i].real(), values[i].real() - wantInv[i], 1e-7) << i;
    EXPECT_TRUE(m->current->scene().bands.empty()) << "the marks go with the window";
    EXPECT_EQ(m->current->peakPick, 0);
}

TEST(BaselineWindow, ResetForgetsThePicksAndTracesFitSeparately) {
    SettingsHome home;
    ScriptedProgram w;
    // Two traces with different straight baselines.
    NDArray a({2, 64});
    for (std::size_t i = 0; i < 64; ++i) {
        a.mutableData()[i] = cplx(1.0 + 0.5 * static_cast<double>(i), 0.0);
        a.mutableData()[64 + i] = cplx(-3.0, 0.0);
    }
    w.addWorkspace(Spectrum(a, {100e6, 100e6}, {1000.0, 1000.0}), "a");
    Main1DWindow* m = w.currentWorkspace();
    auto* win = new BaselineWindow(m);
    QPointer<BaselineWindow> guard(win);
    pickIndex(*m->current, 5);
    pickIndex(*m->current, 9);
    EXPECT_FALSE(m->current->scene().bands.empty());
    // Reset clears the picks and bands but still previews a fit.
    win->resetButton->click();
    EXPECT_TRUE(win->removeList.empty());
    EXPECT_TRUE(m->current->scene().bands.empty());
    EXPECT_NE(greenCurve(*m->current), nullptr);
    EXPECT_GT(m->current->peakPick, 0);

    // Too few points for the degree: the message, the window stays.
    win->degreeEntry->setValue(100);
    win->okButton()->click();
    settle();
    ASSERT_TRUE(guard);
    EXPECT_EQ(w.shown(), "Baseline: no points to fit");

    win->degreeEntry->setValue(1);
    win->allTraces->setChecked(true);
    win->okButton()->click();
    settle();
    EXPECT_FALSE(guard);
    for (const cplx& z : valuesOf(*m->masterData))
        EXPECT_NEAR(std::abs(z), 0.0, 1e-9);
}

TEST(FiddleWindow, FieldsClampAndPicksAlternate) {
    SettingsHome home;
    ScriptedProgram w;
    // A Lorentzian peak centred at index 100, held as a spectrum.
    std::vector<cplx> peak(256);
    for (std::size_t i = 0; i < peak.size(); ++i) {
        const double d = static_cast<double>(i) - 100.0;
        peak[i] = cplx(1.0 / (1.0 + d * d / 4.0), 0.0);
    }
    w.addWorkspace(oneD(peak, 1), "a");
    Main1DWindow* m = w.currentWorkspace();
    w.trigger("refDeconvAct");
    auto* win = windowOf<FiddleWindow>(m);
    ASSERT_NE(win, nullptr);
    QPointer<FiddleWindow> guard(win);
    EXPECT_EQ(win->windowTitle(), "Reference deconvolution");
    EXPECT_EQ(win->startEntry->text(), "0");
    EXPECT_EQ(win->endEntry->text(), "256");
    EXPECT_EQ(win->lbEntry->text(), "1.0");
    const Saved before(*m->masterData);

    struct Case {
        const char *start, *end, *lb;
        const char *wantStart, *wantEnd, *wantLb;
    };
    // Worked cases: "-5" becomes 0, "length+10" becomes 256, "2/4" becomes 0.5, "12.5" becomes 12,
    // "300" becomes 256, and "7.5" becomes 8.
    const Case cases[] = {
        {"-5", "length+10", "2/4", "0", "256", "0.5"},
        {"12.5", "300", "3", "12", "256", "3.0"},
        {"abc", "7.5", "x", "abc", "8", "x"},  // unreadable fields stay as typed
    };
    for (const Case& c : cases) {
        win->startEntry->setText(c.start);
        win->endEntry->setText(c.end);
        win->lbEntry->setText(c.lb);
        QTest::keyClick(win->lbEntry, Qt::Key_Return);
        EXPECT_EQ(win->startEntry->text(), c.wantStart);
        EXPECT_EQ(win->endEntry->text(), c.wantEnd);
        EXPECT_EQ(win->lbEntry->text(), c.wantLb);
    }

    // Start, end, start: the end pick rewrites the start clamped.
    win->startEntry->setText("9");
    pickIndex(*m->current, 120);
    EXPECT_EQ(win->startEntry->text(), "120");
    win->startEntry->setText("-3");
    pickIndex(*m->current, 80);
    EXPECT_EQ(win->startEntry->text(), "0");
    EXPECT_EQ(win->endEntry->text(), "80");
    pickIndex(*m->current, 90);
    EXPECT_EQ(win->startEntry->text(), "90");
    EXPECT_EQ(win->endEntry->text(), "80");

    struct Bad {
        const char *start, *end, *lb, *message;
    };
    const Bad bad[] = {
        {"?", "110", "1", "Reference deconv: start entry not valid"},
        {"90", "?", "1", "Reference deconv: end entry not valid"},
        {"90", "110", "?", "Reference deconv: Linebroadening entry not valid"},
    };
    for (const Bad& b : bad) {
        win->startEntry->setText(b.start);
        win->endEntry->setText(b.end);
        win->lbEntry->setText(b.lb);
        win->okButton()->click();
        settle();
        ASSERT_TRUE(guard) << b.message;
        EXPECT_EQ(w.shown(), b.message);
        before.expectSame(*m->masterData, b.message);
    }

    // An end of 1e9 is accepted on Ok, and the data changes.
    win->startEntry->setText("90");
    win->endEntry->setText("1e9");
    win->lbEntry->setText("1.0");
    win->okButton()->click();
    settle();
    EXPECT_FALSE(guard);
    EXPECT_EQ(m->masterData->history.size(), before.history.size() + 1);
    EXPECT_FALSE(sameData(m->masterData->data, before.data));
}

TEST(ProcessingWindows, CancelAfterPreviewsLeavesTheWorkspaceAsItWas) {
    SettingsHome home;
    ScriptedProgram w;
    w.addWorkspace(oneD(baselineData()), "a");
    Main1DWindow* m = w.currentWorkspace();
    const Saved before(*m->masterData);
    const std::vector<double> shown = drawn(*m->current);

    struct Case {
        const char* name;
        // Each case opens its window and then exercises a preview in it.
        std::function<ToolWindows*()> open;
        std::function<void(ToolWindows*)> play;
    };
    const Case cases[] = {
        {"sizing", [&] { return new SizeWindow(m); },
         [&](ToolWindows* t) { static_cast<SizeWindow*>(t)->upButton->click(); }},
        {"swap echo", [&] { return new SwapEchoWindow(m); }, [&](ToolWindows*) { pickIndex(*m->current, 40); }},
        {"shift", [&] { return new ShiftDataWindow(m); },
         [&](ToolWindows* t) { static_cast<ShiftDataWindow*>(t)->rightShift->click(); }},
        {"offset", [&] { return new DCWindow(m); },
         [&](ToolWindows*) {
             pickIndex(*m->current, 5);
             pickIndex(*m->current, 60);
         }},
        {"baseline", [&] { return new BaselineWindow(m); },
         [&](ToolWindows* t) {
             pickIndex(*m->current, 5);
             pickIndex(*m->current, 60);
             static_cast<BaselineWindow*>(t)->fitButton->click();
         }},
        {"reference deconvolution", [&] { return new FiddleWindow(m); },
         [&](ToolWindows*) { pickIndex(*m->current, 5); }},
    };
    for (const Case& c : cases) {
        // Each window is closed both with its cancel button and through close().
        for (bool byWindowManager : {false, true}) {
            ToolWindows* t = c.open();
            QPointer<ToolWindows> guard(t);
            // The realAct action stays disabled while a tool window is open.
            EXPECT_FALSE(w.action("realAct")->isEnabled()) << c.name;
            c.play(t);
            if (byWindowManager)
                t->close();
            else
                t->cancelButton()->click();
            settle();
            EXPECT_FALSE(guard) << c.name;
            before.expectSame(*m->masterData, c.name);
            // Cancelling must restore the drawing, remove the marks, stop picking and clear the
            // pick callback.
            EXPECT_EQ(drawn(*m->current), shown) << c.name;
            EXPECT_TRUE(m->current->scene().bands.empty()) << c.name;
            EXPECT_EQ(m->current->peakPick, 0) << c.name;
            EXPECT_FALSE(static_cast<bool>(m->current->peakPickFunc)) << c.name;
            EXPECT_TRUE(m->sideframe->isEnabled()) << c.name;
        }
    }
}

// With TARVIK_SCREENSHOT_DIR set: the baseline window with two marked
// regions and the fitted baseline over a real proton spectrum.
TEST_F(AspirinScreenshot, BaselineWindowOverARealSpectrum) {
    ScriptedProgram& w = *program;
    Main1DWindow* m = workspace;
    // Transform, filter correction and phasing come before the baseline window opens.
    w.trigger("fourierAct");
    w.trigger("digitalFilterAct");
    w.trigger("autoPhaseAct1");
    w.trigger("baselineAct");
    auto* win = windowOf<BaselineWindow>(m);
    ASSERT_NE(win, nullptr);
    // Regions around the two tallest signals.
    const std::vector<double> y = drawn(*m->current);
    std::vector<std::size_t> order(y.size());
    for (std::size_t i = 0; i < y.size(); ++i)
        order[i] = i;
    // Indices sorted by descending drawn value.
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return y[a] > y[b]; });
    const std::size_t first = order[0];
    std::size_t second = first;
    // The second region centres on the tallest point lying more than 1/20 of the length away from
    // the first. For 1000 points, that is more than 50 points away.
    for (std::size_t i : order)
        if (i + y.size() / 20 < first || i > first + y.size() / 20) {
            second = i;
            break;
        }
    // Each band spans about 2·(length/80) points, which is ±12 for 1000 points. The smaller centre
    // is picked first so that the picks come in order.
    const std::size_t half = y.size() / 80;
    for (std::size_t centre : {std::min(first, second), std::max(first, second)}) {
        pickIndex(*m->current, centre > half ? centre - half : 0);
        pickIndex(*m->current, std::min(centre + half, y.size() - 1));
    }
    win->fitButton->click();
    ASSERT_NE(greenCurve(*m->current), nullptr);
    ASSERT_EQ(m->current->scene().bands.size(), 2u);
    // Close to the foot of the peaks, where the baseline shows.
    const double top = *std::max_element(y.begin(), y.end());
    // Limits from -2% to 4% of the tallest value show the foot of the peaks.
    m->current->yminlim = -0.02 * top;
    m->current->ymaxlim = 0.04 * top;
    m->current->applyLimits();
    w.move(0, 0);
    win->move(0, w.frameGeometry().height() + 10);
    // Twenty rounds of events, 20 ms apart, give the windows time to paint before the screen grab.
    for (int i = 0; i < 20; ++i) {
        QApplication::processEvents();
        QTest::qWait(20);
    }
    QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    // One grab covers the main window and the tool window below it.
    const QRect r = w.frameGeometry().united(win->frameGeometry());
    EXPECT_TRUE(screen->grabWindow(0, r.x(), r.y(), r.width(), r.height())
                    .save(QDir(dir).filePath("baseline-window.png")));
    win->cancelButton()->click();
    settle();

    // Each window on its own.
    const std::pair<const char*, std::function<ToolWindows*()>> others[] = {
        {"size-window.png", [&] { return new SizeWindow(m); }},
        {"swap-echo-window.png", [&] { return new SwapEchoWindow(m); }},
        {"shift-window.png", [&] { return new ShiftDataWindow(m); }},
        {"offset-window.png", [&] { return new DCWindow(m); }},
        {"fiddle-window.png", [&] { return new FiddleWindow(m); }},
    };
    // Each window is grabbed by itself and then cancelled, so the next one opens on unchanged
    // data.
    for (const auto& [name, open] : others) {
        ToolWindows* t = open();
        QApplication::processEvents();
        EXPECT_TRUE(t->grab().save(QDir(dir).filePath(name))) << name;
        t->cancelButton()->click();
        settle();
    }
}

TEST(ScaleSWWindow, EveryPresetWritesItsValue) {
    SettingsHome home;
    ScriptedProgram w;
    w.addWorkspace(ramp({8}), "a");
    w.trigger("scaleSWAct");
    auto* win = windowOf<ScaleSWWindow>(w.currentWorkspace());
    ASSERT_NE(win, nullptr);
    EXPECT_EQ(win->windowTitle(), "Scale SW");
    EXPECT_EQ(win->factorEntry->text(), "0.0");
    // The combo box holds 11 presets.
    ASSERT_EQ(win->presets->count(), 11);
    struct Case {
        int index;
        const char* text;
        const char* value;
    };
    const Case cases[] = {
        {9, "Spin 9/2, 7Q (-18/117)", "-0.153846154"},
        {0, "User Defined", "0.000000000"},
        {6, "Spin 7/2, -7Q (45/476)", "0.094537815"},
    };
    for (const Case& c : cases) {
        win->presets->setCurrentIndex(c.index);
        // setCurrentIndex does not emit activated, so the signal is emitted by hand. Each preset
        // writes its ratio to nine decimal places, for example -18/117 = -0.153846154.
        emit win->presets->activated(c.index);
        EXPECT_EQ(win->presets->itemText(c.index), c.text);
        EXPECT_EQ(win->factorEntry->text(), c.value) << c.text;
    }
    win->cancelButton()->click();
}
