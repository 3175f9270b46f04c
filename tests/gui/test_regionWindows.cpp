// The region windows driven through the menus and their widgets: rows by
// picks and typing, wrong input, results in a new workspace, and the
// one-range windows with their preview.
#include "guiTestUtil.h"

#include "gui/regionWindows.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using namespace tarvik;
using namespace tarvik::test;

namespace {

using Program = RecordingProgram;

// Only posted deferred deletions are flushed, so a window that closed itself with deleteLater is
// really gone afterwards and a QPointer to it reads null.
void settle() { QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

} // namespace

// Picks fill a row's start, then its end, and a completed row adds a fresh row below it; "X"
// either resets the row being filled or deletes a completed row.
TEST(RegionWindow, PicksMakeRowsAndXResetsOrRemoves) {
    Program p(ramp({400}));
    auto* win = p.open<RegionWindow>("intRegionAct");
    ASSERT_NE(win, nullptr);
    QPointer<RegionWindow> guard(win);
    EXPECT_EQ(win->windowTitle(), "Integrate");
    EXPECT_EQ(win->newSpec->text(), "Result in new workspace");
    Current1D& cur = *p.m->current;
    // The first pick of a row goes to its start field.
    pickIndex(cur, 300);
    EXPECT_EQ(win->rows()[0].start->text(), "300");
    // The row is kept ordered, so a second pick below the first becomes the start: picks 300 then
    // 100 give 100..300.
    pickIndex(cur, 100);
    EXPECT_EQ(win->rows()[0].start->text(), "100");
    EXPECT_EQ(win->rows()[0].end->text(), "300");
    // partIter counts the completed rows.
    EXPECT_EQ(win->partIter, 1);
    ASSERT_EQ(win->rows().size(), 2u);
    EXPECT_TRUE(win->rows()[1].start->isVisible());
    // The window resizes to its size hint when the new row is added.
    EXPECT_EQ(win->height(), win->sizeHint().height());
    pickIndex(cur, 50);  // a third pick starts the second row
    EXPECT_EQ(win->rows()[1].start->text(), "50");
    EXPECT_FALSE(win->first);
    // "X" on the row being filled resets it; the next pick is a start again.
    win->rows()[1].remove->click();
    EXPECT_EQ(win->rows()[1].start->text(), "");
    // After the reset the row falls back to the whole dimension, 0..400.
    EXPECT_EQ(win->startVal[1], 0);
    EXPECT_EQ(win->endVal[1], 400);
    EXPECT_TRUE(win->first);
    // Deleting the only completed row brings back the whole slice.
    win->rows()[0].remove->click();
    // With no completed row left, OK works on the full range 0..400, as the history line below
    // shows.
    EXPECT_EQ(win->partIter, 0);
    EXPECT_EQ(win->rows().size(), 1u);
    win->okButton()->click();
    settle();
    // A null guard shows that OK closed and deleted the window.
    EXPECT_FALSE(guard);
    // ramp: Σ 0..399 / sw (time domain, sw 1000)
    EXPECT_DOUBLE_EQ(p.m->masterData->data.getHyperData(0)[0].real(), 399.0 * 400.0 / 2.0 / 1000.0);
    EXPECT_EQ(p.m->masterData->history.back(), "Integrate between 0 and 400 of dimension 1");
    // A successful operation records exactly one macro step.
    EXPECT_EQ(p.recorded().size(), 1u);
}

TEST(RegionWindow, WrongInputIsReportedAtOnceAndOnOkUntilItsRowGoes) {
    Program p(ramp({100}));
    auto* win = p.open<RegionWindow>("intRegionAct");
    QPointer<RegionWindow> guard(win);
    const HComplexData before = p.m->masterData->data.copy();
    // Bad text is reported at once and leaves -1 in startVal, while the text stays in the field.
    type(win->rows()[0].start, "abc");
    EXPECT_EQ(p.w.shown(), "Integrate: wrong input");
    EXPECT_EQ(win->startVal[0], -1);
    EXPECT_EQ(win->rows()[0].start->text(), "abc");
    EXPECT_EQ(win->partIter, 1);  // the row being filled counts as completed
    p.w.dispMsg("");
    // OK keeps refusing, and the window stays open, while the row with the bad value exists.
    win->okButton()->click();
    EXPECT_EQ(p.w.shown(), "Integrate: wrong input");
    ASSERT_TRUE(guard);
    // Typed values are truncated, clamped, and make the row (smaller, larger).
    type(win->rows()[1].end, "20.9");
    // length+50 is 150 and is clamped to 100, while 20.9 is truncated to 20; the smaller value
    // becomes the start, so the row reads 20..100.
    type(win->rows()[1].start, "length+50");
    EXPECT_EQ(win->rows()[1].start->text(), "20");
    EXPECT_EQ(win->rows()[1].end->text(), "100");
    EXPECT_EQ(win->partIter, 2);
    // The row widgets go through deferred deletion, hence the settle before counting again.
    win->rows()[0].remove->click();
    settle();
    EXPECT_EQ(win->partIter, 1);
    // A range the operation refuses keeps the window and its rows.
    type(win->rows()[0].start, "40");
    type(win->rows()[0].end, "40");
    p.w.dispMsg("");
    win->okButton()->click();
    settle();
    ASSERT_TRUE(guard);
    EXPECT_EQ(p.w.shown(), "Indices cannot be equal");
    EXPECT_EQ(win->rows()[0].start->text(), "40");
    // The refused range leaves the data unchanged and records no macro step.
    EXPECT_TRUE(sameData(p.m->masterData->data, before));
    EXPECT_EQ(p.recorded().size(), 0u);
    type(win->rows()[0].end, "60");
    win->okButton()->click();
    settle();
    EXPECT_FALSE(guard);
    // The range 40..60 sums 40..59 = (40+59)·20/2 = 990, which is then divided by sw 1000.
    EXPECT_DOUBLE_EQ(p.m->masterData->data.getHyperData(0)[0].real(), 990.0 / 1000.0);
}

// Summing along the last axis of a 3×10 ramp: one region gives shape {3}, while two regions keep
// that axis with length 2.
TEST(RegionWindow, OneRowDropsTheAxisOfTwoDDataTwoRowsKeepIt) {
    for (int rows : {1, 2}) {
        SCOPED_TRACE(rows);
        Program p(ramp({3, 10}));
        auto* win = p.open<RegionWindow>("sumRegionAct");
        for (int r = 0; r < rows; ++r) {
            // Each pair of picks completes one row; with rows == 2 both rows cover the same range,
            // 2..5.
            pickIndex(*p.m->current, 2);
            pickIndex(*p.m->current, 5);
        }
        win->okButton()->click();
        settle();
        const Shape want = rows == 1 ? Shape{3} : Shape{3, 2};
        EXPECT_EQ(p.m->masterData->shape(), want);
        // Row 1 of the ramp: 12 + 13 + 14.
        EXPECT_EQ(p.m->masterData->data.getHyperData(0)[rows == 1 ? 1 : 2].real(), 39.0);
    }
}

TEST(RegionWindow, ResultInANewWorkspaceLeavesThisOneAlone) {
    Program p(ramp({50}));
    auto* win = p.open<RegionWindow>("averageRegionAct");
    QPointer<RegionWindow> guard(win);
    const HComplexData before = p.m->masterData->data.copy();
    const auto history = p.m->masterData->history;
    pickIndex(*p.m->current, 10);
    pickIndex(*p.m->current, 20);
    win->newSpec->setChecked(true);
    // Cancelling the name: nothing new, nothing changed, the window stays.
    p.w.script.texts.clear();
    win->okButton()->click();
    settle();
    ASSERT_TRUE(guard);
    EXPECT_EQ(p.w.shown(), "No name given");
    EXPECT_EQ(p.w.workspaceNames(), QStringList{"a"});
    // The next name prompt is answered with "avg".
    p.w.script.texts = {QString("avg")};
    win->okButton()->click();
    settle();
    EXPECT_FALSE(guard);
    EXPECT_EQ(p.w.workspaceNames(), (QStringList{"a", "avg"}));
    // The average of indices 10..19 is (10+19)/2 = 14.5, and it lands in the new current
    // workspace.
    EXPECT_EQ(p.w.currentWorkspace()->masterData->data.getHyperData(0)[0].real(), 14.5);
    EXPECT_TRUE(sameData(p.m->masterData->data, before));
    // The source workspace keeps its data and history, and no macro step is recorded for the
    // new-workspace result.
    EXPECT_EQ(p.m->masterData->history, history);
    EXPECT_EQ(p.recorded().size(), 0u);
}

TEST(RegionWindow2, SubtractAvgPreviewsAfterTheEndPickAndReturn) {
    Program p(ramp({100}));
    auto* win = p.open<RegionWindow2>("subAvgAct");
    QPointer<RegionWindow2> guard(win);
    EXPECT_EQ(win->windowTitle(), "Subtract Avg");
    // Subtract Avg offers no new-workspace option, so newSpec is null.
    EXPECT_EQ(win->newSpec, nullptr);
    Current1D& cur = *p.m->current;
    // The last drawn line is the one the preview replaces.
    const Series shown = cur.lineYData().back();
    pickIndex(cur, 30);
    EXPECT_EQ(cur.lineYData().back(), shown) << "no preview after the start pick";
    // setText does not trigger the editing check, so 9.5 is read only when the end pick re-reads
    // both fields.
    win->startEntry->setText("9.5");
    pickIndex(cur, 20);
    EXPECT_EQ(win->startEntry->text(), "10");  // re-read, rounded half to even
    EXPECT_EQ(win->endEntry->text(), "20");
    // The preview point 0 is 0 minus the average of 10..19, which is 14.5.
    EXPECT_DOUBLE_EQ(cur.lineYData().back()->at(0), -14.5);
    type(win->endEntry, "length+1");
    // length+1 is clamped to 100.
    EXPECT_EQ(win->endEntry->text(), "100");
    // The new average of 10..99 is 54.5, so point 0 previews as -54.5.
    EXPECT_DOUBLE_EQ(cur.lineYData().back()->at(0), -54.5);
    type(win->startEntry, "?");  // keeps its last good value
    EXPECT_EQ(win->startEntry->text(), "10");
    // setText skips the check, so the bad text reaches OK, which refuses it and leaves the data as
    // it was.
    win->startEntry->setText("?");
    win->okButton()->click();
    EXPECT_EQ(p.w.shown(), "Subtract Avg: value not valid");
    EXPECT_EQ(p.m->masterData->data.getHyperData(0)[0].real(), 0.0);
    // Cancel drops the preview and leaves the data, history, undo and macro.
    win->cancelButton()->click();
    settle();
    EXPECT_FALSE(guard);
    // Closing restores the drawn line to the unchanged data.
    EXPECT_DOUBLE_EQ(cur.lineYData().back()->at(0), 0.0);
    EXPECT_TRUE(p.m->masterData->undoList.empty());
    EXPECT_EQ(p.recorded().size(), 0u);
}

// Extract Part has a new-workspace option but draws no preview.
TEST(RegionWindow2, ExtractPartDrawsNothingAndCanOpenANewWorkspace) {
    Program p(ramp({100}));
    auto* win = p.open<RegionWindow2>("extractpartAct");
    ASSERT_NE(win->newSpec, nullptr);
    Current1D& cur = *p.m->current;
    // An unchanged dataRevision shows that the picks redrew no data.
    const auto revision = cur.scene().dataRevision;
    pickIndex(cur, 60);
    // The reversed picks 60 then 40 are ordered into 40..60, so 20 points remain, starting at
    // value 40.
    pickIndex(cur, 40);
    EXPECT_EQ(cur.scene().dataRevision, revision);
    win->okButton()->click();
    settle();
    EXPECT_EQ(p.m->masterData->shape(), Shape{20});
    EXPECT_EQ(p.m->masterData->data.getHyperData(0)[0].real(), 40.0);
    EXPECT_EQ(p.recorded().size(), 1u);
}
