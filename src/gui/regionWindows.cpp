/*
 * Builds the region tool windows and binds them to menu actions. RegionWindow keeps three parallel
 * vectors (rows_, startVal, endVal): partIter counts completed rows, and the row at index partIter
 * is the one still being filled. A pick pair or a finished edit completes that row and appends a
 * fresh one. On Ok the completed ranges, or the whole axis when there are none, go to the
 * operation through the workspace's viewOp inside applying, so picking resumes if the operation
 * refuses. A returned Spectrum opens as a new workspace. RegionWindow2 holds one range, keeps the
 * last readable start_ and end_, writes them back into the fields and previews when it was given a
 * preview function.
 */
#include "gui/regionWindows.h"

#include "core/exceptions.h"
#include "core/safeEval.h"
#include "gui/form.h"
#include "gui/menuActions.h"
#include "gui/widgets.h"
#include "view/current1D.h"
#include "view/processingRules.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLineEdit>
#include <QPushButton>

#include <cmath>

namespace tarvik {

namespace {

QString number(long long v) { return QString::number(v); }

// A typed index: evaluated, truncated towards zero, limited to [0, n];
// absent when unreadable.
std::optional<long long> truncatedIndex(const QLineEdit* e, long long n) {
    // The axis length n goes to the evaluator together with the text; the result is a double that
    // may be NaN, infinite or huge.
    const auto v = safeEvalReal(e->text().toStdString(), n);
    // 2^63 is the first double outside the long long range, and casting it would be undefined, so
    // it is treated as unreadable.
    if (!v || !std::isfinite(*v) || std::abs(*v) >= 9223372036854775808.0)
        return std::nullopt;
    // Truncation, not rounding: "-3.7" becomes -3 and "12.9" becomes 12, before the limit to [0,
    // n].
    return clampIndex(static_cast<long long>(std::trunc(*v)), n);
}

// The new record of a region operation goes to a workspace of its own.
void openResult(WorkspaceHost& w, std::optional<Spectrum> result) {
    // An empty result (the operation changed the workspace in place, or returned nothing) opens no
    // workspace.
    if (result)
        w.newWorkspace(std::move(*result));
}

} // namespace

// ------------------------------------------------------------------ several ranges

RegionWindow::RegionWindow(WorkspaceHost* father, const char* title, Operation op)
    : PickingToolWindow(father, {.name = QString::fromUtf8(title)}), op_(std::move(op)) {
    grid()->addWidget(new CenterLabel(QStringLiteral("Start point:")), 0, 0);
    grid()->addWidget(new CenterLabel(QStringLiteral("End point:")), 0, 1);
    newSpec = new QCheckBox(QStringLiteral("Result in new workspace"), this);
    layout()->addWidget(newSpec, 1, 0, 1, 2);
    // The first row gets index 0, which equals partIter, so it starts as the row being filled.
    addRow();
    startPicking();
    finishSetup();
}

void RegionWindow::addRow() {
    Row r;
    r.start = new FieldEdit(QString(), {}, this);
    r.end = new FieldEdit(QString(), {}, this);
    r.remove = new QPushButton(QStringLiteral("X"), this);
    // editingFinished alone: Return would complete the row being filled twice.
    // A deleted row's field may still report the loss of its focus: ignored.
    connect(r.start, &QLineEdit::editingFinished, this, [this, w = r.start] {
        // The row index is looked up on each signal rather than captured, because deleting a row
        // shifts every later index.
        if (const auto row = rowOf(w))
            guarded([this, row] { setVal(*row, true); });
    });
    connect(r.end, &QLineEdit::editingFinished, this, [this, w = r.end] {
        if (const auto row = rowOf(w))
            guarded([this, row] { setVal(*row, false); });
    });
    connect(r.remove, &QPushButton::clicked, this, [this, w = r.remove] {
        if (const auto row = rowOf(w))
            guarded([this, row] { deleteRow(*row); });
    });
    // Rows keep their places in the grid when an earlier one goes.
    const int gridRow = grid()->rowCount();
    grid()->addWidget(r.start, gridRow, 0);
    grid()->addWidget(r.end, gridRow, 1);
    grid()->addWidget(r.remove, gridRow, 2);
    rows_.push_back(r);
    startVal.push_back(0);
    // A new row defaults to the whole axis [0, length()], so one typed field is enough to complete
    // a range.
    endVal.push_back(length());
    // Children added to a shown window stay hidden until shown, and the
    // layout leaves hidden ones out of the size: show them, then grow.
    if (isVisible()) {
        for (QWidget* w : {static_cast<QWidget*>(r.start), static_cast<QWidget*>(r.end),
                           static_cast<QWidget*>(r.remove)})
            w->show();
        setFixedSize(sizeHint());
    }
}

std::optional<std::size_t> RegionWindow::rowOf(const QWidget* w) const {
    for (std::size_t i = 0; i < rows_.size(); ++i)
        if (rows_[i].start == w || rows_[i].end == w || rows_[i].remove == w)
            return i;
    return std::nullopt;
}

void RegionWindow::picked(long long index) {
    // Re-armed first, because the plot leaves pick mode after every pick.
    armPick();
    // Picks always fill the active row, never a completed one.
    const auto i = static_cast<std::size_t>(partIter);
    if (first) {
        startVal[i] = index;
        rows_[i].start->setText(number(index));
        first = false;
        return;
    }
    // The two picks may come in either order: picks at 40 then 10 store start 10 and end 40.
    const long long a = startVal[i];
    startVal[i] = std::min(a, index);
    endVal[i] = std::max(a, index);
    rows_[i].start->setText(number(startVal[i]));
    rows_[i].end->setText(number(endVal[i]));
    // The row is completed, so a fresh active row is appended and partIter moves on to it.
    addRow();
    ++partIter;
    first = true;
}

void RegionWindow::setVal(std::size_t row, bool isStart) {
    QLineEdit* edit = isStart ? rows_[row].start : rows_[row].end;
    const auto v = truncatedIndex(edit, length());
    if (!v) {
        (isStart ? startVal : endVal)[row] = -1;
        host()->dispMsg(config().name + QStringLiteral(": wrong input"));
    } else {
        const long long other = isStart ? endVal[row] : startVal[row];
        // When the other field is marked unreadable, only this field is stored, with no sorting
        // against the -1.
        if (other == -1) {
            (isStart ? startVal : endVal)[row] = *v;
        } else {
            // Sorted, so typing start 80 while end holds 20 stores start 20 and end 80.
            startVal[row] = std::min(*v, other);
            endVal[row] = std::max(*v, other);
        }
    }
    // Finishing any edit on the active row completes it, even when the input was unreadable.
    if (row == static_cast<std::size_t>(partIter)) {
        addRow();
        ++partIter;
        first = true;
    }
    // After unreadable input nothing is rewritten, so the user's text stays visible.
    if (v) {
        // A −1 of the other field stays as it was typed.
        if (startVal[row] != -1)
            rows_[row].start->setText(number(startVal[row]));
        if (endVal[row] != -1)
            rows_[row].end->setText(number(endVal[row]));
    }
}

void RegionWindow::deleteRow(std::size_t row) {
    // The active row is never removed, only cleared back to the whole-axis default, so index
    // partIter always exists.
    if (row == static_cast<std::size_t>(partIter)) {
        startVal[row] = 0;
        endVal[row] = length();
        rows_[row].start->clear();
        rows_[row].end->clear();
        first = true;
        return;
    }
    for (QWidget* w : {static_cast<QWidget*>(rows_[row].start), static_cast<QWidget*>(rows_[row].end),
                       static_cast<QWidget*>(rows_[row].remove)}) {
        grid()->removeWidget(w);
        // Not at once: its own signal may be running.
        w->hide();
        w->deleteLater();
    }
    // All three vectors lose the same index, which keeps them parallel.
    rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(row));
    startVal.erase(startVal.begin() + static_cast<std::ptrdiff_t>(row));
    endVal.erase(endVal.begin() + static_cast<std::ptrdiff_t>(row));
    // Only a completed row reaches this point, so the active row now sits one index lower.
    --partIter;
}

void RegionWindow::applyFunc() {
    std::vector<long long> starts, ends;
    if (partIter == 0) {
        starts = {0};
        ends = {length()};
    } else {
        // Only completed rows count; the active row, with its default or partial values, is left
        // out.
        starts.assign(startVal.begin(), startVal.begin() + partIter);
        ends.assign(endVal.begin(), endVal.begin() + partIter);
    }
    for (std::size_t i = 0; i < starts.size(); ++i)
        if (starts[i] < 0 || ends[i] < 0)
            throw TarvikException(config().name.toStdString() + ": wrong input");
    // One range reduces the axis away; a list of ranges keeps it.
    auto listOf = [](const std::vector<long long>& v) {
        List l;
        for (long long x : v)
            l.items.emplace_back(x);
        return Value(std::move(l));
    };
    // One range is passed as scalars and a list of ranges as lists. For example, rows [10,40] and
    // [50,90] give lists of two, while a single row gives 10 and 40.
    const Value pos1 = starts.size() == 1 ? Value(starts[0]) : listOf(starts);
    const Value pos2 = ends.size() == 1 ? Value(ends[0]) : listOf(ends);
    // Read before applying, because the apply lambda captures everything by reference.
    const bool toNew = newSpec->isChecked();
    WorkspaceHost& w = *workspace();
    applying([&] {
        std::optional<Spectrum> result;
        w.viewOp([&](Current1D& v) { result = op_(v, pos1, pos2, toNew); });
        openResult(w, std::move(result));
    });
}

// ------------------------------------------------------------------ one range

RegionWindow2::RegionWindow2(WorkspaceHost* father, const char* title, Operation op, bool offerNewSpec,
                             Preview preview)
    : PickingToolWindow(father, {.name = QString::fromUtf8(title)}), op_(std::move(op)),
      preview_(std::move(preview)), end_(length()) {
    // Both fields share one handler, which rereads and rewrites both of them.
    auto check = [this] { guarded([this] { checkValues(); }); };
    grid()->addWidget(new CenterLabel(QStringLiteral("Start point:")), 0, 0);
    startEntry = new FieldEdit(QStringLiteral("0"), check, this);
    grid()->addWidget(startEntry, 1, 0);
    grid()->addWidget(new CenterLabel(QStringLiteral("End point:")), 2, 0);
    // end_ was already set to length() in the initializer list, so the end field opens on the
    // whole axis.
    endEntry = new FieldEdit(number(end_), check, this);
    grid()->addWidget(endEntry, 3, 0);
    if (offerNewSpec) {
        newSpec = new QCheckBox(QStringLiteral("Result in new workspace"), this);
        layout()->addWidget(newSpec, 1, 0, 1, 2);
    }
    startPicking();
    finishSetup();
}

void RegionWindow2::preview() {
    if (preview_)
        previewing([&] { preview_(view(), start_, end_); });
}

void RegionWindow2::picked(long long index) {
    armPick();
    // Picks alternate: the first of a pair only writes the start field, and the second sets the
    // end and previews.
    const bool startPick = first_;
    first_ = !first_;
    if (startPick) {
        startEntry->setText(number(index));
        return;
    }
    // An unreadable start field keeps the previous start_ and is then overwritten with it.
    if (const auto s = evalRounded(startEntry->text().toStdString(), length()))
        start_ = clampIndex(*s, length());
    startEntry->setText(number(start_));
    end_ = index;
    endEntry->setText(number(end_));
    preview();
}

// For each field, readable text replaces the stored value and unreadable text falls back to it.
// For example, "abc" with start_ 12 shows 12 again.
void RegionWindow2::checkValues() {
    const long long n = length();
    if (const auto s = evalRounded(startEntry->text().toStdString(), n))
        start_ = clampIndex(*s, n);
    if (const auto e = evalRounded(endEntry->text().toStdString(), n))
        end_ = clampIndex(*e, n);
    startEntry->setText(number(start_));
    endEntry->setText(number(end_));
    preview();
}

void RegionWindow2::applyFunc() {
    const long long n = length();
    const auto s = evalRounded(startEntry->text().toStdString(), n);
    const auto e = evalRounded(endEntry->text().toStdString(), n);
    // Unlike checkValues, Ok does not fall back to the last good values; unreadable text refuses
    // the operation.
    if (!s || !e)
        throw TarvikException(config().name.toStdString() + ": value not valid");
    // The start and end go to the operation in the order typed, without sorting.
    const long long start = clampIndex(*s, n), end = clampIndex(*e, n);
    // newSpec is null when the window does not offer it, which counts as unchecked.
    const bool toNew = newSpec && newSpec->isChecked();
    WorkspaceHost& w = *workspace();
    applying([&] {
        std::optional<Spectrum> result;
        w.viewOp([&](Current1D& v) { result = op_(v, start, end, toNew); });
        openResult(w, std::move(result));
    });
}

// ------------------------------------------------------------------ menu actions

void registerRegionActions(ActionRegistry& r) {
    using Reduction = std::optional<Spectrum> (Current1D::*)(const Value&, const Value&, bool);
    // Wraps a Current1D member-function pointer into an Operation, so that each reduction shares
    // one window type.
    auto several = [&r](const char* attribute, const char* title, Reduction reduce) {
        r.onWorkspace(attribute, [title, reduce](WorkspaceHost& w) {
            new RegionWindow(&w, title, [reduce](Current1D& v, const Value& a, const Value& b, bool toNew) {
                return (v.*reduce)(a, b, toNew);
            });
        });
    };
    several("intRegionAct", "Integrate", &Current1D::integrate);
    several("sumRegionAct", "Sum", &Current1D::sum);
    several("maxRegionAct", "Max", &Current1D::max);
    several("minRegionAct", "Min", &Current1D::min);
    several("maxposRegionAct", "Max position", &Current1D::argmax);
    several("minposRegionAct", "Min position", &Current1D::argmin);
    several("averageRegionAct", "Average", &Current1D::average);
    // Extract part offers the new-workspace choice and passes it on.
    r.onWorkspace("extractpartAct", [](WorkspaceHost& w) {
        new RegionWindow2(
            &w, "Extract part",
            [](Current1D& v, long long a, long long b, bool toNew) { return v.extract(a, b, toNew); }, true);
    });
    r.onWorkspace("subAvgAct", [](WorkspaceHost& w) {
        new RegionWindow2(
            &w, "Subtract Avg",
            [](Current1D& v, long long a, long long b, bool) {
                v.subtractAvg(a, b);
                return std::optional<Spectrum>();
            },
            false, [](Current1D& v, long long a, long long b) { v.subtractAvgPreview(a, b); });
    });
}

} // namespace tarvik
