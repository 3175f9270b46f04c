// The shared widgets and the panels around the canvas.
#include "guiTestUtil.h"

#include "gui/panels.h"
#include "gui/widgets.h"

#include <QApplication>
#include <QMouseEvent>
#include <QRadioButton>
#include <QComboBox>
#include <QLineEdit>
#include <QSplitter>
#include <QStandardItemModel>

#include <gtest/gtest.h>

using namespace tarvik;
using namespace tarvik::test;

// Texts are read as expressions; values past the maximum of 9 and unreadable text give nullopt.
TEST(SliceSpinBox, ReadsExpressionsAndCountsNegativesFromTheEnd) {
    struct Case {
        const char* text;
        std::optional<long long> value;
    };
    // Negatives count back from the end after truncation: −1 gives 9, and −2.7 truncates to −2 and
    // gives 10 − 2 = 8; 2.7 truncates to 2, and "True" reads as 1.
    const Case cases[] = {
        {"-1", 9}, {"3*2", 6}, {"2.7", 2}, {"-2.7", 8}, {"abc", std::nullopt}, {"", std::nullopt},
        {"1e300", std::nullopt}, {"True", 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(sliceTextValue(c.text, 9), c.value) << c.text;

    SliceSpinBox box(nullptr, 0, 9);
    box.setValue(4);
    // Typing then Return: "-1" selects the last, "abc" leaves the old value.
    for (const auto& [typed, want] : std::vector<std::pair<QString, int>>{{"-1", 9}, {"3*2", 6}, {"abc", 6}, {"2.7", 2}}) {
        box.findChild<QLineEdit*>()->setText(typed);
        box.interpretText();
        EXPECT_EQ(box.value(), want) << typed.toStdString();
        // Resets the editor text to the current value, so each typed text starts from a consistent
        // box.
        box.setValue(box.value());
    }
    // With keyboard tracking off, the value changes only when the text is interpreted, not at
    // every keystroke.
    EXPECT_FALSE(box.keyboardTracking());
}

TEST(StepButtons, ModifiersMultiplyTheStep) {
    // Each modifier contributes a power of ten: Control 10, Shift 100, both together 10 × 100 =
    // 1000.
    EXPECT_EQ(stepMultiplier(Qt::NoModifier), 1);
    EXPECT_EQ(stepMultiplier(Qt::ControlModifier), 10);
    EXPECT_EQ(stepMultiplier(Qt::ShiftModifier), 100);
    EXPECT_EQ(stepMultiplier(Qt::ControlModifier | Qt::ShiftModifier), 1000);
}

TEST(Splitter, DoubleClickCollapsesAndRestoresTheBrowser) {
    SettingsHome home;
    ScriptedProgram w;
    w.resize(800, 500);
    w.show();
    QSplitter* s = w.splitter();
    s->setSizes({200, 600});
    const int before = s->sizes()[0];
    ASSERT_GT(before, 0);
    QMouseEvent dbl(QEvent::MouseButtonDblClick, QPointF(1, 1), QPointF(), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
    // Handle 1 is the handle between the browser and the canvas; the event lands near its corner.
    QApplication::sendEvent(s->handle(1), &dbl);
    EXPECT_EQ(s->sizes()[0], 0);
    QApplication::sendEvent(s->handle(1), &dbl);
    // The second double-click restores the width the browser had before it collapsed.
    EXPECT_EQ(s->sizes()[0], before);
}

TEST(BottomFrame, SweepWidthZeroIsRefusedWhileTheFrequencyApplies) {
    SettingsHome home;
    ScriptedProgram w;
    w.addWorkspace(ramp({8}, 100e6, 1000.0), "a");
    Main1DWindow* m = w.currentWorkspace();
    BottomFrame* b = m->bottomframe;
    // The fields show MHz and kHz: 100e6 Hz reads 100.000000 and 1000 Hz reads 1.000000.
    EXPECT_EQ(b->freqEntry->text(), "100.000000");
    EXPECT_EQ(b->swEntry->text(), "1.000000");
    b->swEntry->setText("0");
    b->freqEntry->setText("200");
    // The frequency is applied even though the zero sweep width is refused, which then stays at
    // 1000 Hz.
    b->changeFreq();
    EXPECT_EQ(m->masterData->freq[0], 200e6);
    EXPECT_EQ(m->masterData->sw[0], 1000.0);
    // Messages in order; an unreadable width says so too.
    b->swEntry->setText("abc");
    b->freqEntry->setText("300");
    // An unreadable width is refused in the same way, while the new frequency of 300 MHz is still
    // applied.
    b->changeFreq();
    EXPECT_EQ(m->masterData->freq[0], 300e6);
    EXPECT_EQ(m->masterData->sw[0], 1000.0);
    b->swEntry->setText("0");
    b->freqEntry->setText("x");
    b->changeFreq();
    // With both fields bad, the frequency message is the one left shown.
    EXPECT_EQ(w.shown(), "Invalid spectrum frequency");
    b->swEntry->setText("0");
    b->freqEntry->setText("1");
    b->changeFreq();
    EXPECT_EQ(w.shown(), "Sweepwidth cannot be 0");
    // The width is read as an expression: 2*2 kHz becomes 4000 Hz, and the field is rewritten in
    // the fixed format.
    b->swEntry->setText("2*2");
    b->changeFreq();
    EXPECT_EQ(m->masterData->sw[0], 4000.0);
    EXPECT_EQ(b->swEntry->text(), "4.000000");
}

TEST(BottomFrame, PpmCannotBeChosenWithoutAFrequency) {
    SettingsHome home;
    ScriptedProgram w;
    auto ppmEnabled = [](BottomFrame* b) {
        auto* model = qobject_cast<QStandardItemModel*>(b->axisDropFreq->model());
        // Item 3 of the axis drop is the ppm unit, enabled only when the spectrum has a non-zero
        // frequency.
        return model->item(3)->isEnabled();
    };
    w.addWorkspace(ramp({8}, 0.0, 1000.0), "zero");
    w.trigger("fourierAct");
    BottomFrame* b = w.currentWorkspace()->bottomframe;
    EXPECT_TRUE(b->freqButton->isChecked());
    EXPECT_FALSE(ppmEnabled(b));
    w.addWorkspace(ramp({8}, 100e6, 1000.0), "hundred");
    w.trigger("fourierAct");
    EXPECT_TRUE(ppmEnabled(w.currentWorkspace()->bottomframe));
    // The domain buttons only flip the flag; the menus follow.
    w.currentWorkspace()->bottomframe->changeSpec(0);
    EXPECT_EQ(w.currentWorkspace()->masterData->spec[0], 0);
    EXPECT_TRUE(w.action("relaxAct")->isEnabled());
}

TEST(SideFrame, StackRangeKeepsFromBelowTo) {
    SettingsHome home;
    ScriptedProgram w;
    w.addWorkspace(ramp({10, 8}), "a");
    w.trigger("stackplotAct");
    SideFrame* side = w.currentWorkspace()->sideframe;
    ASSERT_NE(side->fromSpin, nullptr);
    // With 10 traces, the upper bound starts at 10.
    EXPECT_EQ(side->toSpin->value(), 10);
    side->fromSpin->setValue(3);
    // The bounds follow each other so that from stays strictly below to: from 3 raises to's
    // minimum to 4, and to 5 lowers from's maximum to 4.
    EXPECT_EQ(side->toSpin->minimum(), 4);
    side->toSpin->setValue(5);
    EXPECT_EQ(side->fromSpin->maximum(), 4);
    EXPECT_EQ(w.currentWorkspace()->current->viewSettings.stackBegin, 3);
    EXPECT_EQ(w.currentWorkspace()->current->viewSettings.stackEnd, 5);
}

TEST(SideFrame, ChangingTheShownDimensionMovesTheAxis) {
    SettingsHome home;
    ScriptedProgram w;
    w.addWorkspace(ramp({2, 3, 4}), "a");
    Main1DWindow* m = w.currentWorkspace();
    SideFrame* side = m->sideframe;
    // One spin box per dimension of the 2×3×4 data; the last one, D3, is the axis shown.
    ASSERT_EQ(side->entries.size(), 3u);
    // D3 shown: its spin box moves the axis to D2.
    side->entries[2]->setValue(1);
    EXPECT_EQ(m->current->axes(), (std::vector<long long>{1}));
    // The side frame is rebuilt after the axis changes and the old one deleted later, so the
    // pointer is read again below.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Another dimension only moves the position.
    side = m->sideframe;
    side->entries[0]->setValue(1);
    EXPECT_EQ(m->current->axes(), (std::vector<long long>{1}));
    // Setting D1's box to 1 changes only its location, while D2 remains the shown axis.
    EXPECT_EQ(m->current->locList()[0], 1);
}

TEST(TextFrame, DifferencesReferToThePreviousPick) {
    SettingsHome home;
    ScriptedProgram w;
    w.addWorkspace(ramp({8}), "a");
    TextFrame* t = w.currentWorkspace()->textframe;
    t->getPosition();
    // getPosition switches peak picking on with mode 1.
    EXPECT_EQ(w.currentWorkspace()->current->peakPick, 1);
    w.currentWorkspace()->current->peakPickFunc({3, -0.5, 2.0});
    EXPECT_EQ(t->xpoint->text(), "3");
    // The pick's second entry is the x value and its third the amplitude; the first difference,
    // 0.500, is the distance of −0.5 from 0.
    EXPECT_EQ(t->deltaxpoint->text(), "0.500");
    EXPECT_EQ(t->amp->text(), "2.00");
    t->setLabels({4, 1.5, 1.0});
    // Differences are taken to the previous pick: 1.5 − (−0.5) = 2.00 and |1.0 − 2.0| = 1.00.
    EXPECT_EQ(t->deltaxpoint->text(), "2.00");
    EXPECT_EQ(t->deltaamp->text(), "1.00");
    // Data with one dimension have no y position to show.
    EXPECT_TRUE(t->ypoint->isHidden());
}
