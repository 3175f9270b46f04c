/*
 * Implements the tool windows that change one view's data: sizing, echo swap, shifting, offset
 * correction, baseline correction and reference deconvolution. All but the shifting window derive
 * from PickingToolWindow, which installs a callback on the view so that a click on the plot
 * reaches the window's picked as a data index. Picks and field edits write normalised values back
 * into the fields and preview on the view, and applyFunc makes the change through the workspace's
 * viewOp. picking_ records whether picking should go on: previewing re-arms the callback after
 * each preview, applying turns picking off for the change and back on only if the change throws,
 * and closing always turns it off.
 */
#include "gui/processingWindows.h"

#include "core/exceptions.h"
#include "gui/form.h"
#include "gui/menuActions.h"
#include "gui/widgets.h"
#include "view/current1D.h"
#include "view/processingRules.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>

namespace tarvik {

namespace {

// Field text as std::string, the form the parsing helpers take.
std::string textOf(const QLineEdit* e) { return e->text().toStdString(); }
QString number(long long v) { return QString::number(v); }

} // namespace

// ------------------------------------------------------------------ picking

void PickingToolWindow::armPick() {
    // self turns null once the window is deleted, so a pick arriving after that is dropped instead
    // of reaching a deleted window; an empty position is ignored. Each call replaces whatever
    // callback the view held and sets its pick mode to pickMode_.
    Current1D& cur = view();
    QPointer<PickingToolWindow> self(this);
    cur.peakPickFunc = [self](const std::vector<double>& position) {
        if (!self || position.empty())
            return;
        self->guarded([&] { self->pickedAt(position); });
    };
    cur.peakPick = pickMode_;
}

// Only the first coordinate is used, truncated toward zero: a pick at 12.7 gives index 12 and one
// at -0.4 gives 0.
void PickingToolWindow::pickedAt(const std::vector<double>& position) {
    picked(static_cast<long long>(position[0]));
}

// Unlike a bare armPick, this also marks picking as ongoing, so later previews re-arm it.
void PickingToolWindow::startPicking() {
    picking_ = true;
    armPick();
}

void PickingToolWindow::leavePick() {
    picking_ = false;
    // The view is touched only while the workspace still exists.
    if (workspace())
        view().peakPickReset();
}

// Re-arms after the preview both when it returns and when it throws, so while picking_ is set no
// preview leaves the view without this window's callback; the exception still propagates.
void PickingToolWindow::previewing(const std::function<void()>& preview) {
    try {
        preview();
    } catch (...) {
        if (picking_)
            armPick();
        throw;
    }
    if (picking_)
        armPick();
}

// Picking is off during apply and stays off after success; only when apply throws is picking
// restarted, if it was on, before the rethrow.
void PickingToolWindow::applying(const std::function<void()>& apply) {
    const bool picking = picking_;
    leavePick();
    try {
        apply();
    } catch (...) {
        if (picking)
            startPicking();
        throw;
    }
}

void PickingToolWindow::closeWindow() {
    // The pick callback must not outlive the window.
    leavePick();
    ToolWindows::closeWindow();
}

// ------------------------------------------------------------------ sizing

SizeWindow::SizeWindow(WorkspaceHost* father) : PickingToolWindow(father, {.name = QStringLiteral("Set size")}) {
    // n is length(); the offset default also depends on whether the view holds a whole echo.
    const Current1D& cur = father->view();
    const long long n = length();
    auto* sizeGroup = new QGroupBox(QStringLiteral("Size:"), this);
    auto* sizeLayout = new QGridLayout(sizeGroup);
    downButton = new QPushButton(QStringLiteral("- 2^n"), sizeGroup);
    connect(downButton, &QPushButton::clicked, this, [this] { guarded([this] { stepSize(false); }); });
    // Both fields preview on edit through sizePreview, which rewrites them in normalised form.
    sizeEntry = new FieldEdit(number(n), [this] { guarded([this] { sizePreview(); }); }, sizeGroup);
    sizeEntry->setMinimumWidth(100);
    upButton = new QPushButton(QStringLiteral("+ 2^n"), sizeGroup);
    connect(upButton, &QPushButton::clicked, this, [this] { guarded([this] { stepSize(true); }); });
    sizeLayout->addWidget(downButton, 0, 0);
    sizeLayout->addWidget(sizeEntry, 0, 1);
    sizeLayout->addWidget(upButton, 0, 2);
    grid()->addWidget(sizeGroup, 0, 0, 1, 2);

    auto* posGroup = new QGroupBox(QStringLiteral("Offset:"), this);
    auto* posLayout = new QGridLayout(posGroup);
    posEntry = new FieldEdit(number(sizingOffsetDefault(n, cur.wholeEcho())),
                             [this] { guarded([this] { sizePreview(); }); }, posGroup);
    posLayout->addWidget(posEntry, 0, 0);
    grid()->addWidget(posGroup, 1, 0, 1, 2);
    // The offset is a position in time: only time-domain data picks it.
    if (cur.spec() == 0)
        startPicking();
    finishSetup();
}

// Parses both fields against the same length, so size and offset are always read together.
std::pair<long long, long long> SizeWindow::readFields() const {
    const long long n = length();
    const long long size = readSizingSize(textOf(sizeEntry), n);
    const long long pos = readSizingOffset(textOf(posEntry), n);
    return {size, pos};
}

// The parsed values go back into the fields before the preview, so the fields show what is
// previewed.
void SizeWindow::sizePreview() {
    const auto [size, pos] = readFields();
    sizeEntry->setText(number(size));
    posEntry->setText(number(pos));
    previewing([&] { view().resizePreview(size, pos); });
}

// Reads only the size, steps it with sizeStep and then runs a full preview, which reparses the
// offset too.
void SizeWindow::stepSize(bool up) {
    const long long size = readSizingSize(textOf(sizeEntry), length());
    sizeEntry->setText(number(sizeStep(size, up)));
    sizePreview();
}

// A pick sets only the offset; the size field is kept as typed.
void SizeWindow::picked(long long index) {
    posEntry->setText(number(index));
    sizePreview();
}

// Size and offset are reparsed from the fields at apply time rather than taken from the last
// preview.
void SizeWindow::applyFunc() {
    const auto [size, pos] = readFields();
    // viewOp refreshes the panels: the side panel's slice ranges follow the new size.
    applying([&] { workspace()->viewOp([&](Current1D& v) { v.resize(size, pos); }); });
}

// ------------------------------------------------------------------ echo swap

SwapEchoWindow::SwapEchoWindow(WorkspaceHost* father)
    : PickingToolWindow(father, {.name = QStringLiteral("Swap echo")}) {
    pos_ = &form().add({QStringLiteral("Echo position:"), number(echoPositionDefault(length())), ReadRule::Rounded,
                        "Swap echo: not a valid index"},
                       [this] { guarded([this] { swapEchoPreview(); }); });
    posEntry = pos_->edit();
    // Arms the pick without startPicking; a pick and an in-range preview both call leavePick, so
    // picking lasts until the first position is taken.
    armPick();
    finishSetup();
}

// pos is written back in normalised form even when out of range, but only 0 < pos < n previews:
// with n = 1024, positions 0 and 1024 change nothing and keep picking armed.
void SwapEchoWindow::swapEchoPreview() {
    const long long n = length();
    const long long pos = pos_->integer();
    pos_->setInteger(pos);
    if (pos > 0 && pos < n) {
        view().swapEchoPreview(pos);
        leavePick();
    }
}

// A pick previews without the range check swapEchoPreview makes.
void SwapEchoWindow::picked(long long index) {
    pos_->setInteger(index);
    view().swapEchoPreview(index);
    leavePick();
}

// Picking ends before the check; apply accepts 0 ≤ pos < n, so 0 passes here though it does not
// preview.
void SwapEchoWindow::applyFunc() {
    leavePick();
    const long long n = length();
    const long long pos = pos_->integer();
    if (pos < 0 || pos >= n)
        throw TarvikException("Swap echo: not a valid index");
    // viewOp refreshes the panels: the bottom panel shows the whole-echo flag.
    workspace()->viewOp([&](Current1D& v) { v.swapEcho(pos); });
}

// ------------------------------------------------------------------ shifting

ShiftDataWindow::ShiftDataWindow(WorkspaceHost* father)
    : ToolWindows(father, {.name = QStringLiteral("Shifting data"), .singleSlice = true}) {
    grid()->addWidget(new CenterLabel(QStringLiteral("Data points to shift:")), 0, 0, 1, 3);
    // Each StepButton passes its multiplier, -1 or 1, to stepShift.
    auto step = [this](int multiplier) { guarded([this, multiplier] { stepShift(multiplier); }); };
    leftShift = new StepButton(QStringLiteral("<"), -1, step, this);
    rightShift = new StepButton(QStringLiteral(">"), 1, step, this);
    shiftEntry = new FieldEdit(QStringLiteral("0"), [this] { guarded([this] { shiftPreview(); }); }, this);
    shiftEntry->setMinimumWidth(100);
    grid()->addWidget(leftShift, 1, 0);
    grid()->addWidget(shiftEntry, 1, 1);
    grid()->addWidget(rightShift, 1, 2);
    finishSetup();
}

// shiftStepped combines the field text, the data length and step into the new shift, which is
// written back so the field shows the previewed value.
void ShiftDataWindow::stepShift(long long step) {
    Current1D& cur = view();
    const long long shift = shiftStepped(textOf(shiftEntry), static_cast<long long>(cur.len()), step);
    shiftEntry->setText(number(shift));
    cur.shiftPreview(shift);
}

void ShiftDataWindow::shiftPreview() {
    // Adding nothing is reading the field with the same message.
    stepShift(0);
}

// Reparses with step 0 at apply time; single comes from the base window's single-slice checkbox.
void ShiftDataWindow::applyFunc() {
    const long long shift = shiftStepped(textOf(shiftEntry), length(), 0);
    const bool single = singleSlice()->isChecked();
    workspace()->viewOp([&](Current1D& v) { v.shift(shift, single); });
}

// ------------------------------------------------------------------ offset correction

DCWindow::DCWindow(WorkspaceHost* father)
    : PickingToolWindow(father, {.name = QStringLiteral("Offset correction"), .singleSlice = true}) {
    // The end defaults to n, and the offset field starts with the view's offset over start..n,
    // computed once here.
    const long long n = length();
    const long long start = dcStartDefault(n);
    auto region = [this] { guarded([this] { regionChanged(); }); };
    start_ = &form().add({QStringLiteral("Start point:"), number(start), ReadRule::Index,
                          "Offset correction: start value not valid"},
                         region);
    end_ = &form().add({QStringLiteral("End point:"), number(n), ReadRule::Index,
                        "Offset correction: end value not valid"},
                       region);
    const QString offset = QString::fromStdString(dcOffsetText(father->view().getdcOffset(start, n)));
    offset_ = &form().add({QStringLiteral("Offset:"), offset, ReadRule::Complex,
                           "Offset correction: offset value not valid"},
                          [this] { guarded([this] { offsetChanged(); }); });
    startEntry = start_->edit();
    endEntry = end_->edit();
    offsetEntry = offset_->edit();
    // Room for two parts with three-digit exponents.
    offsetEntry->setMinimumWidth(offsetEntry->fontMetrics().horizontalAdvance(QStringLiteral("-8.88e-888-8.88e-888j")) + 20);
    // Picking starts at once; picks alternate between start and end through pickEnd_.
    startPicking();
    finishSetup();
}

// Editing either bound recomputes the offset from the view and previews it, overwriting any offset
// typed by hand.
void DCWindow::regionChanged() {
    Current1D& cur = view();
    const long long start = start_->integer();
    const long long end = end_->integer();
    start_->setInteger(start);
    end_->setInteger(end);
    const std::complex<double> offset = cur.getdcOffset(start, end);
    offset_->setText(QString::fromStdString(dcOffsetText(offset)));
    previewing([&] { cur.dcOffset(offset); });
}

// A typed offset is previewed as given, without touching the bounds.
void DCWindow::offsetChanged() {
    const Value offset = offset_->read();
    previewing([&] { view().dcOffset(complexOf(offset)); });
}

void DCWindow::picked(long long index) {
    Current1D& cur = view();
    const bool endPick = pickEnd_;
    pickEnd_ = !pickEnd_;
    if (!endPick) {
        armPick();
        start_->setInteger(index);
        if (const auto end = end_->tryInteger())
            offset_->setText(QString::fromStdString(dcOffsetText(cur.getdcOffset(index, *end))));
        else
            offsetEntry->clear();
        return;
    }
    const std::optional<long long> start = start_->tryInteger();
    if (start)
        start_->setInteger(*start);
    end_->setInteger(index);
    if (!start) {
        armPick();
        offsetEntry->clear();
        return;
    }
    const std::complex<double> offset = cur.getdcOffset(*start, index);
    offset_->setText(QString::fromStdString(dcOffsetText(offset)));
    previewing([&] { cur.dcOffset(offset); });
}

void DCWindow::applyFunc() {
    // The offset field is the value subtracted, so a hand-edited offset wins over the bounds; it
    // is wrapped as a one-element list for subtract.
    const Value offset = offset_->read();
    const bool single = singleSlice()->isChecked();
    applying([&] { workspace()->viewOp([&](Current1D& v) { v.subtract(Value(List{{offset}}), single); }); });
}

// ------------------------------------------------------------------ baseline

BaselineWindow::BaselineWindow(WorkspaceHost* father)
    : PickingToolWindow(father, {.name = QStringLiteral("Baseline correction"), .singleSlice = true}) {
    // The degree box accepts 1 to 100 and starts at 3.
    grid()->addWidget(new CenterLabel(QStringLiteral("Polynomial Degree:")), 0, 0, 1, 2);
    degreeEntry = new QSpinBox(this);
    degreeEntry->setRange(1, 100);
    degreeEntry->setValue(3);
    degreeEntry->setAlignment(Qt::AlignCenter);
    grid()->addWidget(degreeEntry, 1, 0, 1, 2);
    invertButton = new QCheckBox(QStringLiteral("Invert selection"), this);
    // Toggling invert refits at once; the degree box and the per-trace checkbox have no connection
    // and count at the next Fit or apply.
    connect(invertButton, &QCheckBox::stateChanged, this, [this] { guarded([this] { preview(); }); });
    grid()->addWidget(invertButton, 2, 0, 1, 2);
    allTraces = new QCheckBox(QStringLiteral("Fit traces separately"), this);
    grid()->addWidget(allTraces, 3, 0, 1, 2);
    resetButton = new QPushButton(QStringLiteral("&Reset"), this);
    connect(resetButton, &QPushButton::clicked, this, [this] { guarded([this] { reset(); }); });
    fitButton = new QPushButton(QStringLiteral("&Fit"), this);
    connect(fitButton, &QPushButton::clicked, this, [this] { guarded([this] { preview(); }); });
    grid()->addWidget(resetButton, 4, 0);
    grid()->addWidget(fitButton, 4, 1);
    startPicking();
    finishSetup();
}

// Each pick appends one index, duplicates included, and previews only the regions, not the fit.
void BaselineWindow::picked(long long index) {
    removeList.push_back(index);
    previewing([this] { view().previewRemoveList(removeList, invertButton->isChecked()); });
}

// Both calls run inside one previewing, so a throw from the fit still re-arms picking, with the
// regions already shown.
void BaselineWindow::preview() {
    Current1D& cur = view();
    const bool invert = invertButton->isChecked();
    previewing([&] {
        // The regions show even when there is too little left to fit.
        cur.previewRemoveList(removeList, invert);
        cur.previewBaselineCorrection(degreeEntry->value(), removeList, invert);
    });
}

// Clears the regions on the view, then refits through preview with an empty list.
void BaselineWindow::reset() {
    removeList.clear();
    previewing([this] { view().resetPreviewRemoveList(); });
    preview();
}

// The list is copied before viewOp. Unlike the other picking windows this does not use applying:
// picking ends and the region preview is cleared only after viewOp returns, so if it throws,
// picking and the picked regions remain. allTraces chooses the per-trace fit.
void BaselineWindow::applyFunc() {
    const int degree = degreeEntry->value();
    const bool single = singleSlice()->isChecked();
    const bool invert = invertButton->isChecked();
    const std::vector<long long> list = removeList;
    if (allTraces->isChecked())
        workspace()->viewOp([&](Current1D& v) { v.baselineCorrectionAll(degree, list, single, invert); });
    else
        workspace()->viewOp([&](Current1D& v) { v.baselineCorrection(degree, list, single, invert); });
    leavePick();
    view().resetPreviewRemoveList();
}

// Regions are cleared before the base close, and only while the workspace exists.
void BaselineWindow::closeWindow() {
    if (workspace())
        view().resetPreviewRemoveList();
    PickingToolWindow::closeWindow();
}

// ------------------------------------------------------------------ reference deconvolution

FiddleWindow::FiddleWindow(WorkspaceHost* father)
    : PickingToolWindow(father, {.name = QStringLiteral("Reference deconvolution")}) {
    // Field edits only normalise the fields; this window never previews.
    auto check = [this] { guarded([this] { checkFields(); }); };
    start_ = &form().add({QStringLiteral("Start point:"), QStringLiteral("0"), ReadRule::Index,
                          "Reference deconv: start entry not valid"},
                         check);
    end_ = &form().add({QStringLiteral("End point:"), number(length()), ReadRule::Index,
                        "Reference deconv: end entry not valid"},
                       check);
    lb_ = &form().add({QStringLiteral("Linebroadening [Hz]:"), QStringLiteral("1.0"), ReadRule::Real,
                       "Reference deconv: Linebroadening entry not valid"},
                      check);
    startEntry = start_->edit();
    endEntry = end_->edit();
    lbEntry = lb_->edit();
    startPicking();
    finishSetup();
}

// Every pick re-arms, since nothing here previews; picks alternate start and end through pickEnd_,
// and an end pick also normalises a readable start.
void FiddleWindow::picked(long long index) {
    const bool endPick = pickEnd_;
    pickEnd_ = !pickEnd_;
    armPick();
    if (!endPick) {
        start_->setInteger(index);
        return;
    }
    if (const auto start = start_->tryInteger())
        start_->setInteger(*start);
    end_->setInteger(index);
}

// Fields that do not parse keep their text as typed, so applyFunc still reads the bad text.
void FiddleWindow::checkFields() {
    if (const auto start = start_->tryInteger())
        start_->setInteger(*start);
    if (const auto end = end_->tryInteger())
        end_->setInteger(*end);
    if (const auto lb = lb_->tryReal())
        lb_->setText(QString::fromStdString(plainDecimal(*lb)));
}

// All three fields are read before applying turns picking off.
void FiddleWindow::applyFunc() {
    const long long start = start_->integer();
    const long long end = end_->integer();
    const double lb = lb_->real();
    applying([&] { workspace()->viewOp([&](Current1D& v) { v.fiddle(start, end, lb); }); });
}

// ------------------------------------------------------------------ menu actions

void registerProcessingActions(ActionRegistry& r) {
    // Each action opens a new window for the workspace it is triggered on; the registry does not
    // keep it.
    r.onWorkspace("sizingAct", [](WorkspaceHost& w) { new SizeWindow(&w); });
    r.onWorkspace("swapEchoAct", [](WorkspaceHost& w) { new SwapEchoWindow(&w); });
    r.onWorkspace("shiftAct", [](WorkspaceHost& w) { new ShiftDataWindow(&w); });
    r.onWorkspace("corOffsetAct", [](WorkspaceHost& w) { new DCWindow(&w); });
    r.onWorkspace("baselineAct", [](WorkspaceHost& w) { new BaselineWindow(&w); });
    r.onWorkspace("refDeconvAct", [](WorkspaceHost& w) { new FiddleWindow(&w); });
}

} // namespace tarvik
