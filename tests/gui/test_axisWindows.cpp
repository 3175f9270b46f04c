// The user x-axis and reference windows: what each input gives, the
// messages of bad input (nothing changes then), and the values written back.
#include "guiTestUtil.h"

#include "core/macroSteps.h"
#include "gui/axisWindows.h"
#include "view/entryRules.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

#include <gtest/gtest.h>

using namespace tarvik;
using namespace tarvik::test;

namespace {

using Program = RecordingProgram;

// Delivers only pending deferred deletions, so windows closed by Ok or Cancel are destroyed before
// the next check.
void settle() { QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

// A spectrum of n points (x = (k - n/2)·sw/n Hz) at `freq`.
Spectrum spectrum(std::size_t n, double freq, double sw) {
    // spec {1} makes the single dimension frequency data, which the reference window requires.
    Spectrum::Options o;
    o.spec = std::vector<int>{1};
    Spectrum s(NDArray::vector(std::vector<cplx>(n, cplx(1.0, 0.0))), {freq}, {sw}, o);
    s.name = "spectrum";
    return s;
}

// Reads column 1 of each row; every row must already have an item there.
std::vector<QString> column(const QTableWidget* t) {
    std::vector<QString> out;
    for (int r = 0; r < t->rowCount(); ++r)
        out.push_back(t->item(r, 1)->text());
    return out;
}

} // namespace

// Type 0 is an expression or typed numbers, 1 a linear range and 2 a logarithmic one: 0 to 1/3
// over four points steps by 1/9, and 0.001 to 1 steps by a factor of ten.
TEST(XaxWindow, ExpressionsTypedNumbersAndRanges) {
    struct Case {
        int type;
        std::vector<QString> fields;  // expression, or start and stop
        std::vector<double> values;
        std::vector<QString> shown;
    };
    const Case cases[] = {
        {0, {"1 2 3 4"}, {1, 2, 3, 4}, {"1", "2", "3", "4"}},
        {0, {"1,2, 3 ,4"}, {1, 2, 3, 4}, {"1", "2", "3", "4"}},
        {0, {"arange(length)"}, {0, 1, 2, 3}, {"0", "1", "2", "3"}},
        {0, {"euro(20)"}, {20, 50, 100, 200}, {"20", "50", "100", "200"}},
        {1, {"0", "1/3"}, {0, 1.0 / 9, 2.0 / 9, 1.0 / 3}, {"0", "0.111111", "0.222222", "0.333333"}},
        {2, {"0.001", "1"}, {0.001, 0.01, 0.1, 1}, {"0.001", "0.01", "0.1", "1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fields[0].toStdString());
        // A new program for each case, so nothing carries over between cases.
        Program p(ramp({4}));
        auto* win = p.open<XaxWindow>("userxAct");
        ASSERT_NE(win, nullptr);
        EXPECT_EQ(win->windowTitle(), "User defined x-axis");
        EXPECT_EQ(win->table->rowCount(), 4);
        // Column 0 holds the point index; column 1 stays empty until input is given.
        EXPECT_EQ(win->table->item(3, 0)->text(), "3");
        EXPECT_EQ(win->table->item(3, 1)->text(), "");
        win->typeDrop->setCurrentIndex(c.type);
        QLineEdit* last = nullptr;
        if (c.type == 0) {
            last = win->exprEntry;
            last->setText(c.fields[0]);
        } else {
            QLineEdit* start = c.type == 1 ? win->linStartEntry : win->logStartEntry;
            last = c.type == 1 ? win->linStopEntry : win->logStopEntry;
            start->setText(c.fields[0]);
            last->setText(c.fields[1]);
        }
        // Typing into the last field fills the table, but the spectrum keeps its old axis until
        // Ok.
        type(last, last->text());
        EXPECT_EQ(column(win->table), c.shown);
        EXPECT_EQ(p.record().xaxArray[0], ramp({4}).xaxArray[0]);  // a preview only
        ASSERT_TRUE(p.ok(win)) << p.w.shown().toStdString();
        const std::vector<double>& x = p.record().xaxArray[0];
        ASSERT_EQ(x.size(), c.values.size());
        for (std::size_t i = 0; i < x.size(); ++i)
            EXPECT_NEAR(x[i], c.values[i], 1e-15 * std::abs(c.values[i])) << i;
        EXPECT_EQ(p.recorded().back().name, "setXax");
    }
}

TEST(XaxWindow, TypedNumbersTakeTheLongerOfTheBlankAndCommaReadings) {
    // Blanks, tabs and newlines all separate numbers in the blank reading.
    EXPECT_EQ(readNumberText("1\n2\t3  4.5"), (std::vector<double>{1, 2, 3, 4.5}));
    EXPECT_EQ(readNumberText("1 , 2,3"), (std::vector<double>{1, 2, 3}));
    // The blank reading stops at x after [1, 2]; the comma reading sees one unreadable token; the
    // longer list wins.
    EXPECT_EQ(readNumberText("1 2 x 4"), (std::vector<double>{1, 2}));
    // The blank reading fails at "1,2"; the comma reading gives 1 and then stops at "2 3", so [1].
    EXPECT_EQ(readNumberText("1,2 3,4"), (std::vector<double>{1}));
    EXPECT_TRUE(readNumberText("x 1 2").empty());
}

// Each case reads the history first and expects it unchanged and no step recorded after the
// refused Ok.
TEST(XaxWindow, BadInputSaysWhyAndChangesNothing) {
    struct Case {
        int type;
        std::vector<QString> fields;
        const char* message;
    };
    const Case cases[] = {
        {0, {"5"}, "X-axis: Input is not a list or array"},
        {0, {"abc"}, "X-axis: Input is not a list or array"},
        {0, {"[1, 2]"}, "X-axis: Length of input does not match length of data"},
        {0, {"1 2 3 x 5"}, "X-axis: Length of input does not match length of data"},
        {0, {"[1, 2, 'a', 4]"}, "X-axis: Array is not all of int or float type"},
        {1, {"x", "1"}, "X-axis: linear start value is not valid"},
        {1, {"0", ""}, "X-axis: linear stop value is not valid"},
        {2, {"0", "1"}, "X-axis: logarithmic start value is not valid"},
        {2, {"1", "-1"}, "X-axis: logarithmic stop value is not valid"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        Program p(ramp({4}));
        auto* win = p.open<XaxWindow>("userxAct");
        win->typeDrop->setCurrentIndex(c.type);
        if (c.type == 0) {
            win->exprEntry->setText(c.fields[0]);
        } else {
            (c.type == 1 ? win->linStartEntry : win->logStartEntry)->setText(c.fields[0]);
            (c.type == 1 ? win->linStopEntry : win->logStopEntry)->setText(c.fields[1]);
        }
        const auto history = p.record().history;
        EXPECT_FALSE(p.ok(win));
        EXPECT_EQ(p.w.shown(), c.message);
        EXPECT_EQ(p.record().history, history);
        EXPECT_TRUE(p.recorded().empty());
    }
}

TEST(XaxWindow, RelaxationDelaysTypedOnARealSeries) {
    // Skips when no corpus folder is set up or the series is absent.
    const auto corpus = CORPUS_DIR_OR_SKIP();
    const auto path = corpus / "bruker" / "scp_relax" / "100";
    if (!std::filesystem::exists(path))
        GTEST_SKIP() << "no " << path;
    SettingsHome home;
    ScriptedProgram w;
    w.loadData({QString::fromStdString(path.string())});
    Main1DWindow* m = w.currentWorkspace();
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(m->masterData->shape()[0], 9u);
    w.script.texts = {QString("rec")};
    w.trigger("macrostartAct");
    // Shows the first dimension, so the typed axis applies to the nine traces.
    m->current->setSlice({0}, {0, 0});
    // Lets the test check that exactly one history line is added.
    const std::size_t lines = m->masterData->history.size();
    w.trigger("userxAct");
    auto* win = windowOf<XaxWindow>(m);
    ASSERT_NE(win, nullptr);
    // "1.0" and "3" are read as the same kind of number, so mixed writing still gives the plain
    // list.
    type(win->exprEntry, "1.0 2.0 3 5 7 10 15 20 50");
    win->okButton()->click();
    settle();
    const std::vector<double> delays{1, 2, 3, 5, 7, 10, 15, 20, 50};
    EXPECT_EQ(m->masterData->xaxArray[0], delays);
    EXPECT_EQ(w.macroBook().macro("rec").back(), steps::setXax(delays, -2));
    EXPECT_EQ(m->masterData->history.size(), lines + 1);
}

TEST(RefWindow, AFrequencyAtAPpmValueSetsAndStoresTheReference) {
    Program p(spectrum(8, 100e6, 2000.0));
    auto* win = p.open<RefWindow>("setrefAct");
    ASSERT_NE(win, nullptr);
    // The frequency is shown in MHz with seven decimals and the reference in ppm.
    EXPECT_EQ(win->freqEntry->text(), "100.0000000");
    EXPECT_EQ(win->refEntry->text(), "0.0");
    EXPECT_EQ(win->refSecond->itemText(0), "User Defined");
    EXPECT_GT(win->refSecond->count(), 1);  // the program's secondary references
    type(win->freqEntry, "100");
    // Both fields take expressions and are written back formatted: "100" as 100.0000000 and 20/2
    // as 10.0.
    type(win->refEntry, "20/2");
    EXPECT_EQ(win->freqEntry->text(), "100.0000000");
    EXPECT_EQ(win->refEntry->text(), "10.0");
    win->nameEntry->setText("tms");
    ASSERT_TRUE(p.ok(win)) << p.w.shown().toStdString();
    // The reference frequency is freq/(1 + ppm·1e-6): 100e6/1.00001 = 99999000.00999989.
    const double expected = 100e6 / (1.0 + 10e-6);
    EXPECT_DOUBLE_EQ(expected, 99999000.00999989);
    ASSERT_TRUE(p.record().ref[0].has_value());
    EXPECT_DOUBLE_EQ(*p.record().ref[0], expected);
    ASSERT_TRUE(p.w.macroBook().reference("tms").has_value());
    EXPECT_DOUBLE_EQ(*p.w.macroBook().reference("tms"), expected);
    EXPECT_NE(p.w.entry(menus::Menu::RefApply, "tms"), nullptr);
    EXPECT_EQ(p.recorded().back(), steps::setRef(expected, -1));

    // the name is taken now: the window stays, picks go on, nothing changes
    win = p.open<RefWindow>("setrefAct");
    const auto history = p.record().history;
    win->nameEntry->setText("tms");
    win->refEntry->setText("3");
    EXPECT_FALSE(p.ok(win));
    EXPECT_EQ(p.w.shown(), "Reference name 'tms' already exists");
    EXPECT_EQ(p.record().history, history);
    EXPECT_DOUBLE_EQ(*p.w.macroBook().reference("tms"), expected);
    // Peak picking stays armed while the window is open after a refused Ok.
    EXPECT_GT(p.m->current->peakPick, 0);
    for (const char* bad : {"0", "-5", "x"}) {
        win->freqEntry->setText(bad);
        EXPECT_FALSE(p.ok(win));
        EXPECT_EQ(p.w.shown(), "Not a valid value");
    }
    win->freqEntry->setText("100");
    // −1e6 ppm makes 1 + ppm·1e-6 zero, which is refused with the same message.
    win->refEntry->setText("-1e6");
    EXPECT_FALSE(p.ok(win));
    EXPECT_EQ(p.w.shown(), "Not a valid value");
    EXPECT_EQ(p.record().history, history);
}

TEST(RefWindow, PicksGiveTheAbsoluteFrequencyAndPresetsTheirPpm) {
    Program p(spectrum(8, 400e6, 2000.0));
    auto* win = p.open<RefWindow>("setrefAct");
    Current1D& cur = *p.m->current;
    // With 8 points and 2000 Hz, point 5 sits at (5 − 4)·250 = 250 Hz, so the pick gives 400 MHz +
    // 250 Hz.
    ASSERT_DOUBLE_EQ(cur.xax()[5], 250.0);
    pickIndex(cur, 5);
    EXPECT_EQ(win->freqEntry->text(), "400.0002500");
    pickIndex(cur, 4);  // re-armed after each pick
    EXPECT_EQ(win->freqEntry->text(), "400.0000000");
    ASSERT_GT(win->refSecond->count(), 2);
    win->refSecond->setCurrentIndex(2);
    emit win->refSecond->activated(2);
    EXPECT_EQ(win->refSecond->itemText(2), "Adamantane 13C (CH2)");
    // A preset fills its ppm value into the reference field.
    EXPECT_EQ(win->refEntry->text(), "38.48");
    win->cancelButton()->click();
    settle();
    // Cancel ends peak picking.
    EXPECT_EQ(cur.peakPick, 0);

    // time data has no ppm scale
    Program q(ramp({8}));
    EXPECT_EQ(q.open<RefWindow>("setrefAct"), nullptr);
    EXPECT_EQ(q.w.shown(), "Setting ppm is only available for frequency data");
}

TEST(RefWindow, SecondaryReferencesComeFromTheFileWithUserDefinedFirst) {
    // Lines are split at a tab and may end in \r\n; a line without a tab is dropped, and "User
    // Defined" with 0.0 always comes first.
    const auto refs = secondaryReferences("Adamantane CH2\t38.48\nno tab here\r\nGlycine C=O\t176.5\r\n");
    ASSERT_EQ(refs.size(), 3u);
    EXPECT_EQ(refs[0], (std::pair<std::string, std::string>{"User Defined", "0.0"}));
    EXPECT_EQ(refs[1], (std::pair<std::string, std::string>{"Adamantane CH2", "38.48"}));
    EXPECT_EQ(refs[2], (std::pair<std::string, std::string>{"Glycine C=O", "176.5"}));
    Program p(spectrum(8, 100e6, 2000.0));
    // An unreadable reference file leaves only the "User Defined" entry.
    auto* win = new RefWindow(p.m, "/nonexistent/References.txt");
    EXPECT_EQ(win->refSecond->count(), 1);
    EXPECT_EQ(win->refSecond->itemText(0), "User Defined");
    win->cancelButton()->click();
    settle();
}
