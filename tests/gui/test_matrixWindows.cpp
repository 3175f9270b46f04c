// The matrix and combination windows driven through the menus and their
// widgets: what each applies and records, and the input each refuses
// without changing the data, its history, its undo list or the macro.
#include "guiTestUtil.h"

#include "core/macro.h"
#include "core/macroSteps.h"
#include "gui/matrixWindows.h"
#include "view/measurements.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <fstream>

using namespace tarvik;
using namespace tarvik::test;

namespace {

using Program = RecordingProgram;

// Delivers pending deleteLater requests for every object, so a window closed by Ok or Cancel is
// really destroyed before the next assertion or the next open.
void settle() { QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

// A one-dimensional spectrum (frequency domain) holding `values`.
Spectrum spectrum(const std::vector<double>& values, double sw = 1000.0) {
    // Each double becomes one cplx point, and the spectrum has a single axis.
    std::vector<cplx> v(values.begin(), values.end());
    Spectrum::Options o;
    // Spec 1 marks the one axis as frequency domain, which Regrid and Normalize need here.
    o.spec = std::vector<int>{1};
    // One axis with frequency 100e6 and spectral width sw, so each point is sw/N wide on the axis.
    Spectrum s(NDArray::vector(v), {100e6}, {sw}, o);
    s.name = "spectrum";
    return s;
}

// Reads hypercomplex part 0 only and returns the real part of each point in storage order, which
// for the one-dimensional records here is the point order.
std::vector<double> realsOf(const Spectrum& s) {
    std::vector<double> out;
    const NDArray& a = s.data.getHyperData(0);
    for (std::size_t i = 0; i < a.size(); ++i)
        out.push_back(a.data()[i].real());
    return out;
}

} // namespace

// Against the 0..9 ramp, negative indices count from the end: "-1" removes 9, and in "array([1,
// -2])" the -2 removes 8. Index 10 equals the length and -11 lies before the start, so both are
// refused, as are a fraction and a word, all with one message.
TEST(DeleteWindow, IndicesCountFromTheEndAndOutOfRangeOrBrokenListsAreRefused) {
    struct Case {
        const char* text;
        std::vector<double> left;  // empty: refused
    };
    const Case cases[] = {
        {"-1", {0, 1, 2, 3, 4, 5, 6, 7, 8}},
        {"[0, 2]", {1, 3, 4, 5, 6, 7, 8, 9}},
        {"array([1, -2])", {0, 2, 3, 4, 5, 6, 7, 9}},
        {"[0, 10]", {}},  // N itself
        {"-11", {}},
        {"1.5", {}},
        {"abc", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // A fresh program per case keeps the recorded-step count at one and gives each refusal an
        // untouched snapshot.
        Program p(ramp({10}));
        auto* win = p.open<DeleteWindow>("matrixdelAct");
        ASSERT_NE(win, nullptr);
        EXPECT_EQ(win->posEntry->text(), "0");
        // Taken after opening but before editing, so check() proves a refusal left data, history,
        // undo list and macro as they were.
        const Unchanged before(p);
        win->posEntry->setText(c.text);
        // ok() presses Ok and reports whether the window closed; a refused window stays open.
        const bool closed = p.ok(win);
        if (c.left.empty()) {
            EXPECT_FALSE(closed);
            EXPECT_EQ(p.w.shown(), "Delete: not all values are valid indexes to delete");
            before.check(p);
            // The refused window is still open, so it is cancelled before the next case opens
            // another.
            win->cancelButton()->click();
            continue;
        }
        ASSERT_TRUE(closed);
        EXPECT_EQ(realsOf(p.record()), c.left);
        // One accepted Ok records exactly one macro step, named "delete".
        ASSERT_EQ(p.recorded().size(), 1u);
        EXPECT_EQ(p.recorded().back().name, "delete");
    }
}

// Return applies the deletion to the drawn line only: 7 of 10 points are shown while the record
// keeps its 10, and Cancel, once deferred deletes have run, brings the 10-point line back.
TEST(DeleteWindow, ReturnPreviewsOnTheSliceOnly) {
    Program p(ramp({10}));
    auto* win = p.open<DeleteWindow>("matrixdelAct");
    type(win->posEntry, "[0, 1, 2]");
    EXPECT_EQ(p.m->current->lineYData().back()->size(), 7u);
    EXPECT_EQ(p.record().shape(), (Shape{10}));
    win->cancelButton()->click();
    settle();
    EXPECT_EQ(p.m->current->lineYData().back()->size(), 10u);
    EXPECT_TRUE(p.record().history.size() == 1 || p.record().undoList.empty());
}

// The number of sections is truncated, so "2.7" splits 12 points into 2 rows of 6 and is recorded
// as split(2, -1) on the last axis; zero, negative and unreadable counts share one message.
TEST(SplitWindow, SectionsAreTruncatedAndZeroIsRefused) {
    {
        Program p(ramp({12}));
        auto* win = p.open<SplitWindow>("splitAct");
        win->splitEntry->setText("2.7");
        ASSERT_TRUE(p.ok(win));
        EXPECT_EQ(p.record().shape(), (Shape{2, 6}));
        EXPECT_EQ(p.recorded().back(), steps::split(2, -1));
    }
    for (const char* text : {"0", "-3", "x"}) {
        SCOPED_TRACE(text);
        Program p(ramp({12}));
        auto* win = p.open<SplitWindow>("splitAct");
        const Unchanged before(p);
        win->splitEntry->setText(text);
        EXPECT_FALSE(p.ok(win));
        EXPECT_EQ(p.w.shown(), "Split: input not valid");
        before.check(p);
    }
    Program p(ramp({12}));
    auto* win = p.open<SplitWindow>("splitAct");
    // Return only rewrites the field as a whole number.
    type(win->splitEntry, "2.5");
    EXPECT_EQ(win->splitEntry->text(), "2");  // half to even
}

// Only the outer axes are offered: for a 2x3x4 record the last axis is left out and the items read
// "1" and "2". Picking the second records concatenate(-2), the middle axis counted from the end.
TEST(ConcatenateWindow, OffersTheOuterAxesAndJoinsAlongTheChosenOne) {
    Program p(ramp({2, 3, 4}));
    auto* win = p.open<ConcatenateWindow>("concatAct");
    ASSERT_EQ(win->axes->count(), 2);
    EXPECT_EQ(win->axes->itemText(0), "1");
    EXPECT_EQ(win->axes->itemText(1), "2");
    win->axes->setCurrentIndex(1);
    // The expected record comes from running the same step directly on a copy, so the window must
    // match the macro path exactly.
    Spectrum expected = ramp({2, 3, 4});
    runMacroStep(expected, steps::concatenate(-2));
    ASSERT_TRUE(p.ok(win));
    EXPECT_EQ(p.record().shape(), expected.shape());
    EXPECT_TRUE(sameData(p.record().data, expected.data));
    EXPECT_EQ(p.recorded().back(), steps::concatenate(-2));
}

// Workspace a holds 0,1,2 and b holds 7,8. The position field starts at the length 3, which
// appends. Return clamps it into 0..3: -5 becomes 0 (b in front) and 13 becomes 3 (b at the end).
TEST(InsertWindow, IndexIsClampedAndTheOtherWorkspaceGoesIn) {
    struct Case {
        const char* text;
        const char* shown;  // after Return
        std::vector<double> result;
    };
    const Case cases[] = {
        {"-5", "0", {7, 8, 0, 1, 2}},
        {"13", "3", {0, 1, 2, 7, 8}},
        {"1", "1", {0, 7, 8, 1, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Spectrum b = ramp({2});
        // Values 7 and 8 set b's points apart from the ramp, so the insert position can be read
        // off the result.
        b.data = HComplexData(NDArray::vector({cplx(7, 0), cplx(8, 0)}));
        Program p(ramp({3}), std::move(b));
        auto* win = p.open<InsertWindow>("insertdatAct");
        EXPECT_EQ(win->posEntry->text(), "3");
        // Two workspaces are listed and "b" comes first; it is selected explicitly.
        ASSERT_EQ(win->wsEntry->count(), 2);
        EXPECT_EQ(win->wsEntry->itemText(0), "b");
        win->wsEntry->setCurrentIndex(0);
        type(win->posEntry, c.text);
        EXPECT_EQ(win->posEntry->text(), c.shown);
        ASSERT_TRUE(p.ok(win));
        EXPECT_EQ(realsOf(p.record()), c.result);
        EXPECT_EQ(p.recorded().back().name, "insert");
    }
    // A position that cannot be read is refused on Ok with its own message and changes nothing.
    Program p(ramp({3}), ramp({2}));
    auto* win = p.open<InsertWindow>("insertdatAct");
    const Unchanged before(p);
    win->posEntry->setText("nope");
    EXPECT_FALSE(p.ok(win));
    EXPECT_EQ(p.w.shown(), "Not a valid value");
    before.check(p);
}

// With one workspace the list holds only itself, so Add doubles the ramp: 0,1,2,3 becomes 0,2,4,6.
TEST(CombineWindow, AddsTheWorkspaceItselfAndTheOthersInEveryMode) {
    {
        Program p(ramp({4}));
        auto* win = p.open<CombineWindow>("adddatAct");
        EXPECT_EQ(win->windowTitle(), "Add");
        ASSERT_EQ(win->wsEntry->count(), 1);
        ASSERT_TRUE(p.ok(win));
        EXPECT_EQ(realsOf(p.record()), (std::vector<double>{0, 2, 4, 6}));
        EXPECT_EQ(p.recorded().back().name, "add");
    }
    struct Case {
        const char* attribute;
        const char* title;
        std::vector<double> result;
    };
    // Against b = 2 everywhere: 0..3 minus 2 is -2..1, times 2 is 0,2,4,6, divided by 2 is 0..1.5.
    // The menu attribute also sets the window title.
    const Case cases[] = {
        {"subdatAct", "Subtract", {-2, -1, 0, 1}},
        {"multdatAct", "Multiply", {0, 2, 4, 6}},
        {"divdatAct", "Divide", {0, 0.5, 1, 1.5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        Spectrum b = ramp({4});
        b.data = HComplexData(NDArray::vector(std::vector<cplx>(4, cplx(2, 0))));
        Program p(ramp({4}), std::move(b));
        auto* win = p.open<CombineWindow>(c.attribute);
        EXPECT_EQ(win->windowTitle(), c.title);
        win->wsEntry->setCurrentText("b");
        ASSERT_TRUE(p.ok(win));
        EXPECT_EQ(realsOf(p.record()), c.result);
    }
}

// On a 4x3 record the positions address the 3 points of the last axis. A list of the wrong length,
// a single number, an unreadable length and a position past the given length (9 with length 6)
// each get their own message and change nothing.
TEST(ReorderWindow, WrongLengthChangesNothingAndBrowseFillsTheField) {
    Program p(ramp({4, 3}));
    auto* win = p.open<ReorderWindow>("reorderAct");
    ASSERT_NE(win, nullptr);
    // along the last axis (3 points)
    const Unchanged before(p);
    struct Refusal {
        const char* positions;
        const char* length;
        const char* message;
    };
    const Refusal refusals[] = {
        {"[0, 2]", "", "Reorder: length of input does not match length of data"},
        {"5", "", "Reorder: `Positions' input is not a list or array"},
        {"[0, 2, 4]", "x", "Reorder: `Length' input is not valid"},
        {"[0, 2, 9]", "6", "Reorder: error during applying"},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.positions);
        // Both fields are overwritten each time, so no refusal depends on the previous row.
        win->valEntry->setText(r.positions);
        win->lengthEntry->setText(r.length);
        EXPECT_FALSE(p.ok(win));
        EXPECT_EQ(p.w.shown(), r.message);
        before.check(p);
    }
    QTemporaryDir dir;
    const QString good = dir.filePath("pos.txt"), bad = dir.filePath("bad.txt");
    std::ofstream(good.toStdString()) << "0\n2 \n 4\n";
    std::ofstream(bad.toStdString()) << "0 2 x\n";
    // The scripted file dialog answers the two browse calls in this order, the bad file first.
    p.w.script.openFiles = {bad, good};
    win->valEntry->setText("[1, 1, 1]");
    // "0 2 x" cannot be read: the field keeps its text and the message names the file.
    win->browse();
    EXPECT_EQ(win->valEntry->text(), "[1, 1, 1]");
    EXPECT_TRUE(p.w.shown().contains(bad)) << p.w.shown().toStdString();
    // Whitespace and line breaks around the numbers are accepted, and the positions come back as
    // an array literal.
    win->browse();
    EXPECT_EQ(win->valEntry->text(), "array([0, 2, 4])");
    // With no length the axis becomes the largest position plus one: positions 0,2,4 give 5
    // points, so 4x3 becomes 4x5, and the step is recorded with no length.
    win->lengthEntry->setText("");
    ASSERT_TRUE(p.ok(win));
    EXPECT_EQ(p.record().shape(), (Shape{4, 5}));
    EXPECT_EQ(p.recorded().back(), steps::reorder({0, 2, 4}, std::nullopt, -1));
}

// 16 points of i squared over a 4000 width. With the view in kHz the window opens in kHz: Min and
// Max are the axis ends divided by 1000, and the point count is the current 16.
TEST(RegridWindow, OpensInTheShownUnitAndRefusesFewerThanTwoPoints) {
    std::vector<double> v(16);
    for (std::size_t i = 0; i < v.size(); ++i)
        v[i] = static_cast<double>(i * i);
    Program p(spectrum(v, 4000.0));
    p.m->current->setAxType(1);  // kHz
    auto* win = p.open<RegridWindow>("regridAct");
    ASSERT_NE(win, nullptr);
    EXPECT_EQ(win->unit(), "kHz");
    const std::vector<double> x = p.m->current->xax();
    EXPECT_DOUBLE_EQ(win->minEntry->text().toDouble(), x.front() / 1000.0);
    EXPECT_DOUBLE_EQ(win->maxEntry->text().toDouble(), x.back() / 1000.0);
    EXPECT_EQ(win->pointsEntry->text(), "16");
    const Unchanged before(p);
    // One point, a fraction and a word share one message, since Regrid needs a whole count of at
    // least two.
    for (const char* points : {"1", "1.5", "x"}) {
        SCOPED_TRACE(points);
        win->pointsEntry->setText(points);
        EXPECT_FALSE(p.ok(win));
        EXPECT_EQ(p.w.shown(), "Regrid: '# of points' input not valid");
        before.check(p);
    }
    win->minEntry->setText("x");
    EXPECT_FALSE(p.ok(win));
    EXPECT_EQ(p.w.shown(), "Regrid: 'Min' input not valid");
    // Min is restored with 17 significant digits so it reads back exactly and only Max is at
    // fault.
    win->minEntry->setText(QString::number(x.front() / 1000.0, 'g', 17));
    win->maxEntry->setText("");
    EXPECT_FALSE(p.ok(win));
    EXPECT_EQ(p.w.shown(), "Regrid: 'Max' input not valid");
    // Cancel and reopen, so the next window starts again from the shown values.
    win->cancelButton()->click();
    settle();

    // Ok with the shown values keeps the axis.
    win = p.open<RegridWindow>("regridAct");
    // Ok with untouched fields regrids onto the same 16 points, so the axis must come back within
    // 1e-9 of half the 4000 spectral width; the recorded limits are in Hz, not the shown kHz.
    ASSERT_TRUE(p.ok(win));
    const std::vector<double>& after = p.m->current->xax();
    ASSERT_EQ(after.size(), x.size());
    for (std::size_t i = 0; i < x.size(); ++i)
        EXPECT_NEAR(after[i], x[i], 1e-9 * 2000.0) << i;
    EXPECT_EQ(p.recorded().back(), steps::regrid({x.front(), x.back()}, 16, -1));
}

// No window opens for the ramp, which is time data here, nor for a one-point spectrum; only the
// latter gives a message.
TEST(RegridWindow, TimeDataOpensNothingAndOnePointSaysSo) {
    Program p(ramp({8}));
    EXPECT_EQ(p.open<RegridWindow>("regridAct"), nullptr);
    Program q(spectrum({1.0}));
    EXPECT_EQ(q.open<RegridWindow>("regridAct"), nullptr);
    EXPECT_EQ(q.w.shown(), "Regrid: Regrid not possible with size 1");
}

// For 4x8 the constant starts at 0 with direction axis 1 and shear axis 2, and there are 11
// presets. preset(n) writes that preset's constant into the field, and Return evaluates "1/4" to
// 0.25.
TEST(ShearingWindow, PresetsReturnAndEqualAxes) {
    Program p(ramp({4, 8}));
    auto* win = p.open<ShearingWindow>("shearAct");
    EXPECT_EQ(win->shearEntry->text(), "0.0");
    EXPECT_EQ(win->dirEntry->currentText(), "1");
    EXPECT_EQ(win->axEntry->currentText(), "2");
    ASSERT_EQ(win->presets->count(), 11);
    win->presets->setCurrentIndex(1);
    win->preset(1);
    EXPECT_EQ(win->shearEntry->text(), "0.777777778");
    win->preset(2);
    EXPECT_EQ(win->shearEntry->text(), "1.583333333");
    type(win->shearEntry, "1/4");
    EXPECT_EQ(win->shearEntry->text(), "0.25");
    const Unchanged before(p);
    // Index 0 makes the shear axis equal to the direction axis.
    win->axEntry->setCurrentIndex(0);
    EXPECT_FALSE(p.ok(win));
    EXPECT_EQ(p.w.shown(), "Shearing: axes cannot be the same for shearing");
    // The axes are made distinct again, so the only fault left is the unreadable constant.
    win->shearEntry->setText("?");
    win->axEntry->setCurrentIndex(1);
    EXPECT_FALSE(p.ok(win));
    EXPECT_EQ(p.w.shown(), "Shearing: 'constant' not a valid value");
    before.check(p);
    win->shearEntry->setText("0.25");
    ASSERT_TRUE(p.ok(win));
    // Axes "1" and "2" of two dimensions are recorded as -2 and -1.
    EXPECT_EQ(p.recorded().back(), steps::shear(0.25, -2, -1, false));
}

// Return previews: "arange(length)" with length 4 multiplies 0,1,2,3 point by point into 0,1,4,9
// on the drawn line while the record still holds the ramp; only Ok writes the product.
TEST(MultiplyWindow, ValuesPerPointAndUnreadableInput) {
    Program p(ramp({4}));
    auto* win = p.open<MultiplyWindow>("multiplyAct");
    const Unchanged before(p);
    win->valEntry->setText("abc");
    EXPECT_FALSE(p.ok(win));
    EXPECT_EQ(p.w.shown(), "Multiply: input not valid");
    before.check(p);
    type(win->valEntry, "arange(length)");
    EXPECT_EQ(*p.m->current->lineYData().back(), (std::vector<double>{0, 1, 4, 9}));
    EXPECT_EQ(realsOf(p.record()), (std::vector<double>{0, 1, 2, 3}));
    ASSERT_TRUE(p.ok(win));
    EXPECT_EQ(realsOf(p.record()), (std::vector<double>{0, 1, 4, 9}));
    EXPECT_EQ(p.recorded().back().name, "multiply");
}

TEST(NormalizeWindow, ScalesTheMeasuredValueOfTheRangeToTheMultiplier) {
    // sw/N = 10: a peak summing to 0.5 has the integral 5.
    std::vector<double> v(100, 0.0);
    // The peak over 48..51 sums to 0.5; -0.4 at index 10 lies outside it and is the minimum used
    // by the last block.
    v[48] = 0.1;
    v[49] = 0.15;
    v[50] = 0.15;
    v[51] = 0.1;
    v[10] = -0.4;
    {
        Program p(spectrum(v));
        auto* win = p.open<NormalizeWindow>("normalizeAct");
        EXPECT_EQ(win->maxEntry->text(), "100");
        Current1D& cur = *p.m->current;
        // Two picks fill Min, then Max.
        pickIndex(cur, 40);
        pickIndex(cur, 60);
        EXPECT_EQ(win->minEntry->text(), "40");
        EXPECT_EQ(win->maxEntry->text(), "60");
        EXPECT_DOUBLE_EQ(Integrals(measuredTrace(cur), 40, 60).integral, 5.0);
        ASSERT_TRUE(p.ok(win));
        // With the default multiplier the integral of 5 is scaled to 1.
        EXPECT_NEAR(Integrals(measuredTrace(cur), 40, 60).integral, 1.0, 1e-12);
        EXPECT_EQ(p.recorded().back().name, "normalize");
    }
    {
        Program p(spectrum(v));
        auto* win = p.open<NormalizeWindow>("normalizeAct");
        // Mode 1 scales the maximum to the multiplier: 0.15 becomes 2.
        win->typeDrop->setCurrentIndex(1);
        win->multiplierEntry->setText("2");
        ASSERT_TRUE(p.ok(win));
        EXPECT_NEAR(MaxMin(measuredTrace(*p.m->current), 0, 100, true), 2.0, 1e-12);
    }
    {
        Program p(spectrum(v));
        auto* win = p.open<NormalizeWindow>("normalizeAct");
        // Return clamps the range to 0..100: -3 becomes 0 and 200 becomes 100.
        type(win->minEntry, "-3");
        EXPECT_EQ(win->minEntry->text(), "0");
        type(win->maxEntry, "200");
        EXPECT_EQ(win->maxEntry->text(), "100");
        const Unchanged before(p);
        struct Refusal {
            const char* start;
            const char* end;
            const char* multiplier;
            const char* message;
        };
        // 60..90 holds only zeros, so its value cannot be scaled; a zero or unreadable multiplier
        // is refused too.
        const Refusal refusals[] = {
            {"60", "90", "1.0", "Normalize: the value of the range is zero"},
            {"x", "90", "1.0", "Normalize: invalid range"},
            {"0", "90", "0", "Normalize: invalid multiplier"},
            {"0", "90", "y", "Normalize: invalid multiplier"},
        };
        for (const Refusal& r : refusals) {
            SCOPED_TRACE(r.message);
            win->minEntry->setText(r.start);
            win->maxEntry->setText(r.end);
            win->multiplierEntry->setText(r.multiplier);
            EXPECT_FALSE(p.ok(win));
            EXPECT_EQ(p.w.shown(), r.message);
            before.check(p);
        }
        // the point of the minimum becomes the multiplier (the data turns over)
        win->minEntry->setText("0");
        win->maxEntry->setText("100");
        win->multiplierEntry->setText("1.0");
        // Mode 2 uses the minimum: over 0..100 that is -0.4 at index 10, so the factor is 1 / -0.4
        // = -2.5, index 10 becomes 1 and 0.15 at index 49 becomes -0.375.
        win->typeDrop->setCurrentIndex(2);
        ASSERT_TRUE(p.ok(win));
        EXPECT_NEAR(realsOf(p.record())[10], 1.0, 1e-12);
        EXPECT_NEAR(realsOf(p.record())[49], -0.375, 1e-12);
    }
}

// Each menu attribute must open a window with its title. The data is first split into 2x4, so
// windows that need an outer axis, such as Concatenate, have one.
TEST(MatrixWindows, EveryMenuItemOpensItsWindow) {
    struct Item {
        const char* attribute;
        const char* title;
    };
    const Item items[] = {
        {"matrixdelAct", "Delete"},   {"splitAct", "Split"},       {"concatAct", "Concatenate"},
        {"insertdatAct", "Insert"},   {"adddatAct", "Add"},        {"subdatAct", "Subtract"},
        {"multdatAct", "Multiply"},   {"divdatAct", "Divide"},     {"reorderAct", "Reorder"},
        {"regridAct", "Regrid"},      {"shearAct", "Shearing"},    {"multiplyAct", "Multiply"},
        {"normalizeAct", "Normalize"},
    };
    Program p(spectrum(std::vector<double>(8, 1.0)));
    runMacroStep(p.record(), steps::split(2, -1));
    // The record is changed directly, so the workspace is told before any menu item is used.
    p.m->changed(Change::Record);
    for (const Item& item : items) {
        SCOPED_TRACE(item.attribute);
        // Clearing the message means a failing open reports only its own reason.
        p.w.dispMsg(QString());
        // Opened through the shared ToolWindows type, since only the title and the Cancel button
        // are used.
        auto* win = p.open<ToolWindows>(item.attribute);
        ASSERT_NE(win, nullptr) << p.w.shown().toStdString();
        EXPECT_EQ(win->windowTitle(), item.title);
        // Cancel and settle, so each window is gone before the next opens.
        win->cancelButton()->click();
        settle();
    }
}
