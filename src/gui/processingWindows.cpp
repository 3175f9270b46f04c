#include "gui/processingWindows.h"

#include "core/exceptions.h"
#include "gui/main1DWindow.h"
#include "gui/mainProgram.h"
#include "gui/widgets.h"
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

std::string textOf(const QLineEdit* e) { return e->text().toStdString(); }
QString number(long long v) { return QString::number(v); }

} // namespace

// ------------------------------------------------------------------ picking

void PickingToolWindow::armPick() {
    Current1D& cur = *workspace()->current;
    QPointer<PickingToolWindow> self(this);
    cur.peakPickFunc = [self](const std::vector<double>& position) {
        if (!self || position.empty())
            return;
        const long long index = static_cast<long long>(position[0]);
        self->guarded([&] { self->picked(index); });
    };
    cur.peakPick = 1;
}

void PickingToolWindow::startPicking() {
    picking_ = true;
    armPick();
}

void PickingToolWindow::leavePick() {
    picking_ = false;
    if (workspace())
        workspace()->current->peakPickReset();
}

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

long long PickingToolWindow::length() const { return static_cast<long long>(workspace()->current->len()); }

void PickingToolWindow::closeWindow() {
    // The pick callback must not outlive the window.
    leavePick();
    ToolWindows::closeWindow();
}

// ------------------------------------------------------------------ sizing

SizeWindow::SizeWindow(Main1DWindow* father) : PickingToolWindow(father, {.name = QStringLiteral("Set size")}) {
    const Current1D& cur = *father->current;
    const long long n = length();
    auto* sizeGroup = new QGroupBox(QStringLiteral("Size:"), this);
    auto* sizeLayout = new QGridLayout(sizeGroup);
    downButton = new QPushButton(QStringLiteral("- 2^n"), sizeGroup);
    connect(downButton, &QPushButton::clicked, this, [this] { guarded([this] { stepSize(false); }); });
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

std::pair<long long, long long> SizeWindow::readFields() const {
    const long long n = length();
    const long long size = readSizingSize(textOf(sizeEntry), n);
    const long long pos = readSizingOffset(textOf(posEntry), n);
    return {size, pos};
}

void SizeWindow::sizePreview() {
    const auto [size, pos] = readFields();
    sizeEntry->setText(number(size));
    posEntry->setText(number(pos));
    previewing([&] { workspace()->current->resizePreview(size, pos); });
}

void SizeWindow::stepSize(bool up) {
    const long long size = readSizingSize(textOf(sizeEntry), length());
    sizeEntry->setText(number(sizeStep(size, up)));
    sizePreview();
}

void SizeWindow::picked(long long index) {
    posEntry->setText(number(index));
    sizePreview();
}

void SizeWindow::applyFunc() {
    const auto [size, pos] = readFields();
    // viewOp refreshes the panels: the side panel's slice ranges follow the new size.
    applying([&] { workspace()->viewOp([&](Current1D& v) { v.resize(size, pos); }); });
}

// ------------------------------------------------------------------ echo swap

namespace {

long long readEchoPosition(const QLineEdit* e, long long n) {
    const std::optional<long long> pos = evalRounded(textOf(e), n);
    if (!pos)
        throw TarvikException("Swap echo: not a valid index");
    return *pos;
}

} // namespace

SwapEchoWindow::SwapEchoWindow(Main1DWindow* father)
    : PickingToolWindow(father, {.name = QStringLiteral("Swap echo")}) {
    grid()->addWidget(new CenterLabel(QStringLiteral("Echo position:")), 0, 0);
    posEntry = new FieldEdit(number(echoPositionDefault(length())), [this] { guarded([this] { swapEchoPreview(); }); },
                             this);
    grid()->addWidget(posEntry, 1, 0);
    armPick();
    finishSetup();
}

void SwapEchoWindow::swapEchoPreview() {
    const long long n = length();
    const long long pos = readEchoPosition(posEntry, n);
    posEntry->setText(number(pos));
    if (pos > 0 && pos < n) {
        workspace()->current->swapEchoPreview(pos);
        leavePick();
    }
}

void SwapEchoWindow::picked(long long index) {
    posEntry->setText(number(index));
    workspace()->current->swapEchoPreview(index);
    leavePick();
}

void SwapEchoWindow::applyFunc() {
    leavePick();
    const long long n = length();
    const long long pos = readEchoPosition(posEntry, n);
    if (pos < 0 || pos >= n)
        throw TarvikException("Swap echo: not a valid index");
    // viewOp refreshes the panels: the bottom panel shows the whole-echo flag.
    workspace()->viewOp([&](Current1D& v) { v.swapEcho(pos); });
}

// ------------------------------------------------------------------ shifting

ShiftDataWindow::ShiftDataWindow(Main1DWindow* father)
    : ToolWindows(father, {.name = QStringLiteral("Shifting data"), .singleSlice = true}) {
    grid()->addWidget(new CenterLabel(QStringLiteral("Data points to shift:")), 0, 0, 1, 3);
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

void ShiftDataWindow::stepShift(long long step) {
    Current1D& cur = *workspace()->current;
    const long long shift = shiftStepped(textOf(shiftEntry), static_cast<long long>(cur.len()), step);
    shiftEntry->setText(number(shift));
    cur.shiftPreview(shift);
}

void ShiftDataWindow::shiftPreview() {
    // Adding nothing is reading the field with the same message.
    stepShift(0);
}

void ShiftDataWindow::applyFunc() {
    Current1D& cur = *workspace()->current;
    const long long shift = shiftStepped(textOf(shiftEntry), static_cast<long long>(cur.len()), 0);
    const bool single = singleSlice()->isChecked();
    workspace()->viewOp([&](Current1D& v) { v.shift(shift, single); });
}

// ------------------------------------------------------------------ offset correction

namespace {

std::optional<long long> clampedField(const QLineEdit* e, long long n) {
    const std::optional<long long> v = evalRounded(textOf(e), n);
    if (!v)
        return std::nullopt;
    return clampIndex(*v, n);
}

} // namespace

DCWindow::DCWindow(Main1DWindow* father)
    : PickingToolWindow(father, {.name = QStringLiteral("Offset correction"), .singleSlice = true}) {
    const long long n = length();
    const long long start = dcStartDefault(n);
    auto region = [this] { guarded([this] { regionChanged(); }); };
    grid()->addWidget(new CenterLabel(QStringLiteral("Start point:")), 0, 0);
    startEntry = new FieldEdit(number(start), region, this);
    grid()->addWidget(startEntry, 1, 0);
    grid()->addWidget(new CenterLabel(QStringLiteral("End point:")), 2, 0);
    endEntry = new FieldEdit(number(n), region, this);
    grid()->addWidget(endEntry, 3, 0);
    grid()->addWidget(new CenterLabel(QStringLiteral("Offset:")), 4, 0);
    const QString offset = QString::fromStdString(dcOffsetText(father->current->getdcOffset(start, n)));
    offsetEntry = new FieldEdit(offset, [this] { guarded([this] { offsetChanged(); }); }, this);
    // Room for two parts with three-digit exponents.
    offsetEntry->setMinimumWidth(offsetEntry->fontMetrics().horizontalAdvance(QStringLiteral("-8.88e-888-8.88e-888j")) + 20);
    grid()->addWidget(offsetEntry, 5, 0);
    startPicking();
    finishSetup();
}

void DCWindow::regionChanged() {
    Current1D& cur = *workspace()->current;
    const long long n = length();
    const std::optional<long long> start = clampedField(startEntry, n);
    if (!start)
        throw TarvikException("Offset correction: start value not valid");
    const std::optional<long long> end = clampedField(endEntry, n);
    if (!end)
        throw TarvikException("Offset correction: end value not valid");
    startEntry->setText(number(*start));
    endEntry->setText(number(*end));
    const std::complex<double> offset = cur.getdcOffset(*start, *end);
    offsetEntry->setText(QString::fromStdString(dcOffsetText(offset)));
    previewing([&] { cur.dcOffset(offset); });
}

void DCWindow::offsetChanged() {
    const std::optional<Value> offset = evalComplex(textOf(offsetEntry), length());
    if (!offset)
        throw TarvikException("Offset correction: offset value not valid");
    previewing([&] { workspace()->current->dcOffset(complexOf(*offset)); });
}

void DCWindow::picked(long long index) {
    Current1D& cur = *workspace()->current;
    const long long n = length();
    const bool endPick = pickEnd_;
    pickEnd_ = !pickEnd_;
    if (!endPick) {
        armPick();
        startEntry->setText(number(index));
        if (const auto end = clampedField(endEntry, n))
            offsetEntry->setText(QString::fromStdString(dcOffsetText(cur.getdcOffset(index, *end))));
        else
            offsetEntry->clear();
        return;
    }
    const std::optional<long long> start = clampedField(startEntry, n);
    if (start)
        startEntry->setText(number(*start));
    endEntry->setText(number(index));
    if (!start) {
        armPick();
        offsetEntry->clear();
        return;
    }
    const std::complex<double> offset = cur.getdcOffset(*start, index);
    offsetEntry->setText(QString::fromStdString(dcOffsetText(offset)));
    previewing([&] { cur.dcOffset(offset); });
}

void DCWindow::applyFunc() {
    const std::optional<Value> offset = evalComplex(textOf(offsetEntry), length());
    if (!offset)
        throw TarvikException("Offset correction: offset value not valid");
    const bool single = singleSlice()->isChecked();
    applying([&] { workspace()->viewOp([&](Current1D& v) { v.subtract(Value(List{{*offset}}), single); }); });
}

// ------------------------------------------------------------------ baseline

BaselineWindow::BaselineWindow(Main1DWindow* father)
    : PickingToolWindow(father, {.name = QStringLiteral("Baseline correction"), .singleSlice = true}) {
    grid()->addWidget(new CenterLabel(QStringLiteral("Polynomial Degree:")), 0, 0, 1, 2);
    degreeEntry = new QSpinBox(this);
    degreeEntry->setRange(1, 100);
    degreeEntry->setValue(3);
    degreeEntry->setAlignment(Qt::AlignCenter);
    grid()->addWidget(degreeEntry, 1, 0, 1, 2);
    invertButton = new QCheckBox(QStringLiteral("Invert selection"), this);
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

void BaselineWindow::picked(long long index) {
    removeList.push_back(index);
    previewing([this] { workspace()->current->previewRemoveList(removeList, invertButton->isChecked()); });
}

void BaselineWindow::preview() {
    Current1D& cur = *workspace()->current;
    const bool invert = invertButton->isChecked();
    previewing([&] {
        // The regions show even when there is too little left to fit.
        cur.previewRemoveList(removeList, invert);
        cur.previewBaselineCorrection(degreeEntry->value(), removeList, invert);
    });
}

void BaselineWindow::reset() {
    removeList.clear();
    previewing([this] { workspace()->current->resetPreviewRemoveList(); });
    preview();
}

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
    workspace()->current->resetPreviewRemoveList();
}

void BaselineWindow::closeWindow() {
    if (workspace())
        workspace()->current->resetPreviewRemoveList();
    PickingToolWindow::closeWindow();
}

// ------------------------------------------------------------------ reference deconvolution

FiddleWindow::FiddleWindow(Main1DWindow* father)
    : PickingToolWindow(father, {.name = QStringLiteral("Reference deconvolution")}) {
    auto check = [this] { guarded([this] { checkFields(); }); };
    grid()->addWidget(new CenterLabel(QStringLiteral("Start point:")), 0, 0);
    startEntry = new FieldEdit(QStringLiteral("0"), check, this);
    grid()->addWidget(startEntry, 1, 0);
    grid()->addWidget(new CenterLabel(QStringLiteral("End point:")), 2, 0);
    endEntry = new FieldEdit(number(length()), check, this);
    grid()->addWidget(endEntry, 3, 0);
    grid()->addWidget(new CenterLabel(QStringLiteral("Linebroadening [Hz]:")), 4, 0);
    lbEntry = new FieldEdit(QStringLiteral("1.0"), check, this);
    grid()->addWidget(lbEntry, 5, 0);
    startPicking();
    finishSetup();
}

void FiddleWindow::picked(long long index) {
    const bool endPick = pickEnd_;
    pickEnd_ = !pickEnd_;
    armPick();
    if (!endPick) {
        startEntry->setText(number(index));
        return;
    }
    if (const auto start = clampedField(startEntry, length()))
        startEntry->setText(number(*start));
    endEntry->setText(number(index));
}

void FiddleWindow::checkFields() {
    const long long n = length();
    if (const auto start = clampedField(startEntry, n))
        startEntry->setText(number(*start));
    if (const auto end = clampedField(endEntry, n))
        endEntry->setText(number(*end));
    if (const auto lb = safeEvalReal(lbEntry->text(), n))
        lbEntry->setText(QString::fromStdString(plainDecimal(*lb)));
}

void FiddleWindow::applyFunc() {
    const long long n = length();
    const std::optional<long long> start = clampedField(startEntry, n);
    if (!start)
        throw TarvikException("Reference deconv: start entry not valid");
    const std::optional<long long> end = clampedField(endEntry, n);
    if (!end)
        throw TarvikException("Reference deconv: end entry not valid");
    const std::optional<double> lb = safeEvalReal(lbEntry->text(), n);
    if (!lb)
        throw TarvikException("Reference deconv: Linebroadening entry not valid");
    applying([&] { workspace()->viewOp([&](Current1D& v) { v.fiddle(*start, *end, *lb); }); });
}

} // namespace tarvik
