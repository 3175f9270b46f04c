/*
 * Builds the dialogs that reshape or rescale the current workspace's data, and registers the menu
 * actions that open them. Each window lays out its entries on the grid it inherits from
 * ToolWindows, or through a Form, and calls finishSetup last. Edits that should take effect at
 * once run preview or rewrite inside guarded. On Ok, applyFunc reads and checks every entry first,
 * throwing TarvikException with a window-specific message on bad input, and only then hands one
 * operation to workspace()->viewOp. Windows that take another workspace's data share
 * workspaceChoice and workspaceData, and the reorder window reads its positions through
 * PositionsPart.
 */
#include "gui/matrixWindows.h"

#include "core/exceptions.h"
#include "core/literal.h"
#include "core/safeEval.h"
#include "gui/form.h"
#include "gui/menuActions.h"
#include "gui/panels.h"
#include "gui/widgets.h"
#include "view/apodRules.h"
#include "view/current1D.h"
#include "view/entryRules.h"
#include "view/measurements.h"
#include "view/processingRules.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <cmath>

namespace tarvik {

namespace {

// Converts between the Qt strings of the entries and the std::string that the evaluators and text
// helpers work with.
std::string textOf(const QLineEdit* e) { return e->text().toStdString(); }
QString qstr(const std::string& s) { return QString::fromStdString(s); }

// A finite value truncated towards zero; nullopt for NaN, infinities and
// values beyond 64 bits.
std::optional<long long> truncated(double v) {
    // 9223372036854775808.0 is 2^63, the first magnitude a signed 64-bit integer cannot hold.
    // Because abs(-2^63) also reaches it, every accepted value converts without overflow. For
    // example, -3.7 gives -3.
    if (!std::isfinite(v) || std::abs(v) >= 9223372036854775808.0)
        return std::nullopt;
    return static_cast<long long>(std::trunc(v));
}

// A choice of all workspace names in tab order.
QComboBox* workspaceChoice(WorkspaceHost* father, QWidget* parent) {
    auto* box = new QComboBox(parent);
    // Without a shell the box stays empty, and workspaceData then has no shell either, so it
    // throws.
    if (ShellHost* shell = father->shell())
        box->addItems(shell->workspaceNames());
    return box;
}

// The whole data of the chosen workspace, copied (it may be this workspace).
Value workspaceData(WorkspaceHost* father, const QComboBox* box, const std::string& title) {
    ShellHost* shell = father->shell();
    const auto record = shell ? shell->workspaceRecord(box->currentText()) : nullptr;
    // A missing shell and an unknown workspace name end in the same exception, prefixed with the
    // calling window's title.
    if (!record)
        throw TarvikException(title + ": no workspace to use");
    return Value(HComplexData(record->data));
}

} // namespace

// ------------------------------------------------------------------ delete

DeleteWindow::DeleteWindow(WorkspaceHost* father) : ToolWindows(father, {.name = QStringLiteral("Delete")}) {
    grid()->addWidget(new CenterLabel(QStringLiteral("Indexes to delete:")), 0, 0);
    // The default '0' names the first point, and every edit of the entry reruns preview.
    posEntry = new FieldEdit(QStringLiteral("0"), [this] { guarded([this] { preview(); }); }, this);
    grid()->addWidget(posEntry, 1, 0);
    finishSetup();
}

// Evaluates the entry with the data length n as context and returns the chosen points as integers
// in [0, n). For n = 10, the text [-1, 3] gives 9 and 3. The value 2.5 fails because truncating it
// to 2 changes it, and 10 or -11 fall outside the range. Every failure raises the one message, and
// duplicates pass through unchanged.
Value DeleteWindow::indices() const {
    static const std::string message = "Delete: not all values are valid indexes to delete";
    const long long n = length();
    const auto v = safeEval(textOf(posEntry), n);
    if (!v)
        throw TarvikException(message);
    std::optional<std::vector<double>> list;
    // A single number is wrapped into a one-element list, so it goes through the same checks as a
    // list does.
    if (v->isNumber())
        list = std::vector<double>{v->toDouble()};
    else
        list = numberList(*v);
    // An empty list is refused too, so a delete always names at least one point.
    if (!list || list->empty())
        throw TarvikException(message);
    std::vector<long long> out;
    for (double x : *list) {
        // a non-whole index names no point
        const auto i = truncated(x);
        if (!i || static_cast<double>(*i) != x)
            throw TarvikException(message);
        // A negative index counts from the end: -1 with n = 10 becomes 9, and -10 becomes 0.
        const long long j = *i < 0 ? *i + n : *i;
        if (j < 0 || j >= n)
            throw TarvikException(message);
        out.push_back(j);
    }
    return Value(Value::intArray(out));
}

// The preview uses indices as well, so it raises the same errors that Ok would.
void DeleteWindow::preview() { view().deletePreview(indices()); }

void DeleteWindow::applyFunc() {
    // The indexes are checked before viewOp starts, so invalid input leaves the data untouched.
    const Value pos = indices();
    workspace()->viewOp([&](Current1D& v) { v.delete_(pos); });
}

// ------------------------------------------------------------------ split

SplitWindow::SplitWindow(WorkspaceHost* father) : ToolWindows(father, {.name = QStringLiteral("Split")}) {
    grid()->addWidget(new CenterLabel(QStringLiteral("Sections:")), 0, 0);
    splitEntry = new FieldEdit(QStringLiteral("1"), [this] { guarded([this] { preview(); }); }, this);
    grid()->addWidget(splitEntry, 1, 0);
    finishSetup();
}

void SplitWindow::preview() {
    // The preview only replaces the typed expression with the number evalRounded returns. The data
    // itself is not touched until Ok.
    const auto v = evalRounded(textOf(splitEntry), length());
    if (!v)
        throw TarvikException("Split: input not valid");
    splitEntry->setText(QString::number(*v));
}

void SplitWindow::applyFunc() {
    // Ok evaluates the text again and truncates it, so 2.9 typed and never previewed gives 2
    // sections. Zero, negative, non-finite and unreadable values are all refused.
    const auto v = safeEvalReal(textOf(splitEntry), length());
    const auto sections = v ? truncated(*v) : std::nullopt;
    if (!sections || *sections <= 0)
        throw TarvikException("Split: input not valid");
    workspace()->viewOp([&](Current1D& cur) { cur.split(*sections); });
}

// ------------------------------------------------------------------ concatenate

ConcatenateWindow::ConcatenateWindow(WorkspaceHost* father)
    : ToolWindows(father, {.name = QStringLiteral("Concatenate")}) {
    grid()->addWidget(new CenterLabel(QStringLiteral("Concatenation axes:")), 0, 0);
    axes = new QComboBox(this);
    // Only the axes labelled 1 to ndim-1 are offered. For ndim 3 the labels are 1 and 2.
    const auto ndim = static_cast<int>(father->record().ndim());
    for (int i = 1; i < ndim; ++i)
        axes->addItem(QString::number(i));
    grid()->addWidget(axes, 1, 0);
    finishSetup();
}

void ConcatenateWindow::applyFunc() {
    // The combo index, not the label, is passed on, so the label 2 reaches concatenate as 1. With
    // one-dimensional data the box is empty and currentIndex is -1, which is refused here.
    const int axis = axes->currentIndex();
    if (axis < 0)
        throw TarvikException("Concatenate: the data has no axis to concatenate along");
    workspace()->viewOp([&](Current1D& v) { v.concatenate(axis); });
}

// ------------------------------------------------------------------ insert

InsertWindow::InsertWindow(WorkspaceHost* father) : ToolWindows(father, {.name = QStringLiteral("Insert")}) {
    // The default position is the data length, one past the last point.
    pos_ = &form().add({QStringLiteral("Start insert at index:"), QString::number(length()), ReadRule::Index,
                        "Not a valid value"},
                       [this] { guarded([this] { preview(); }); });
    posEntry = pos_->edit();
    const int row = form().nextRow();
    grid()->addWidget(new CenterLabel(QStringLiteral("Workspace to insert:")), row, 0);
    wsEntry = workspaceChoice(father, this);
    grid()->addWidget(wsEntry, row + 1, 0);
    finishSetup();
}

void InsertWindow::preview() {
    // A readable position is rewritten as its integer; unreadable text stays as typed.
    if (const auto pos = pos_->tryInteger())
        pos_->setInteger(*pos);
}

void InsertWindow::applyFunc() {
    const long long pos = pos_->integer();
    // The other workspace's data is fetched before viewOp starts, so a missing workspace throws
    // before anything changes.
    const Value data = workspaceData(workspace(), wsEntry, "Insert");
    workspace()->viewOp([&](Current1D& v) { v.insert(data, pos); });
}

// ------------------------------------------------------------------ combine

namespace {
// Both arrays are indexed by mode, 0 add through 3 divide, so mode must lie in 0 to 3.
const char* const kCombineTitles[] = {"Add", "Subtract", "Multiply", "Divide"};
const char* const kCombineLabels[] = {"Workspace to add:", "Workspace to subtract:", "Workspace to multiply:",
                                      "Workspace to divide:"};
} // namespace

CombineWindow::CombineWindow(WorkspaceHost* father, int mode)
    : ToolWindows(father, {.name = QString::fromLatin1(kCombineTitles[mode]), .singleSlice = true, .resizable = true}),
      mode_(mode) {
    grid()->addWidget(new CenterLabel(QString::fromLatin1(kCombineLabels[mode])), 0, 0);
    wsEntry = workspaceChoice(father, this);
    grid()->addWidget(wsEntry, 1, 0);
    finishSetup();
}

void CombineWindow::applyFunc() {
    // The window title doubles as the prefix of workspaceData's error message.
    const Value data = workspaceData(workspace(), wsEntry, kCombineTitles[mode_]);
    const bool single = singleSlice()->isChecked();
    workspace()->viewOp([&](Current1D& v) {
        switch (mode_) {
        case 0: v.add(data, single); break;
        case 1: v.subtract(data, single); break;
        case 2: v.multiply(data, single); break;
        // The default case serves mode 3 and any other value.
        default: v.divide(data, single); break;
        }
    });
}

// ------------------------------------------------------------------ positions

PositionsPart::PositionsPart(ToolWindows* window, int firstRow) : window_(window) {
    // Fills three grid rows starting at firstRow: the label, the entry and the Browse button.
    // nextRow_ tells the owning window where its own widgets may begin.
    window->grid()->addWidget(new CenterLabel(QStringLiteral("Positions of the spectra:")), firstRow, 0);
    // The entry has no edit callback; its text is evaluated only when values() is called.
    entry = new FieldEdit(QString(), {}, window);
    entry->setMinimumWidth(200);
    window->grid()->addWidget(entry, firstRow + 1, 0);
    auto* browseButton = new QPushButton(QStringLiteral("&Browse"), window);
    // Errors raised by browse go through the owning window's guarded wrapper, the same path as the
    // window's own callbacks.
    QObject::connect(browseButton, &QPushButton::clicked, window, [this] { window_->guarded([this] { browse(); }); });
    window->grid()->addWidget(browseButton, firstRow + 2, 0);
    nextRow_ = firstRow + 3;
}

void PositionsPart::browse() {
    WorkspaceHost* w = window_->workspace();
    ShellHost* shell = w ? w->shell() : nullptr;
    // Without a shell, or when the dialog returns an empty path, browse does nothing.
    if (!shell)
        return;
    const QString path = shell->askOpenFile(QStringLiteral("Open File"));
    if (path.isEmpty())
        return;
    const auto values = readIntegerFile(path.toStdString());
    if (!values) {
        window_->host()->dispMsg(window_->config().name + QStringLiteral(": '") + path +
                                 QStringLiteral("' is not a list of integers"));
        return;
    }
    // A readable file replaces the whole entry text with the integers as written by
    // integerArrayText.
    entry->setText(qstr(integerArrayText(*values)));
}

std::optional<std::vector<double>> PositionsPart::values() const {
    // The window's length is the evaluation context, and an unevaluable entry gives nullopt before
    // numberList is tried.
    const auto v = safeEval(textOf(entry), window_->length());
    if (!v)
        return std::nullopt;
    return numberList(*v);
}

// ------------------------------------------------------------------ reorder

ReorderWindow::ReorderWindow(WorkspaceHost* father) : ToolWindows(father, {.name = QStringLiteral("Reorder")}) {
    // The positions block takes rows 0 to 2, and the length entry follows at nextRow().
    positions_ = std::make_unique<PositionsPart>(this, 0);
    valEntry = positions_->entry;
    const int row = positions_->nextRow();
    grid()->addWidget(new CenterLabel(QStringLiteral("Length of dimension:")), row, 0);
    lengthEntry = new FieldEdit(QString(), {}, this);
    grid()->addWidget(lengthEntry, row + 1, 0);
    finishSetup();
}

void ReorderWindow::browse() { positions_->browse(); }

void ReorderWindow::applyFunc() {
    const long long n = length();
    std::optional<long long> newLength;
    // A blank length entry leaves newLength empty, and it is passed on that way. Any other text
    // must evaluate to a finite number, which is truncated.
    if (!lengthEntry->text().trimmed().isEmpty()) {
        const auto v = safeEvalReal(textOf(lengthEntry), n);
        newLength = v ? truncated(*v) : std::nullopt;
        if (!newLength)
            throw TarvikException("Reorder: `Length' input is not valid");
    }
    const auto values = positions_->values();
    if (!values)
        throw TarvikException("Reorder: `Positions' input is not a list or array");
    // There must be exactly one position per point of the current axis: 8 traces need 8 positions.
    if (static_cast<long long>(values->size()) != n)
        throw TarvikException("Reorder: length of input does not match length of data");
    std::vector<long long> pos;
    for (double x : *values) {
        // Unlike Delete, a fractional position is truncated rather than refused, so 3.9 becomes 3.
        // Only NaN, infinities and values beyond 64 bits fail.
        const auto i = truncated(x);
        if (!i)
            throw TarvikException("Reorder: `Positions' input is not a list or array");
        pos.push_back(*i);
    }
    // Either exception type raised inside the reorder itself becomes one Reorder message.
    try {
        workspace()->viewOp([&](Current1D& v) { v.reorder(pos, newLength); });
    } catch (const SpectrumException&) {
        throw TarvikException("Reorder: error during applying");
    } catch (const HComplexException&) {
        throw TarvikException("Reorder: error during applying");
    }
}

// ------------------------------------------------------------------ regrid

RegridWindow* RegridWindow::open(WorkspaceHost& father) {
    const Current1D& cur = father.view();
    // No window is built when spec() is 0, and a one-point axis is refused before anything is
    // created.
    if (cur.spec() == 0)
        return nullptr;
    if (cur.len() == 1)
        throw TarvikException("Regrid: Regrid not possible with size 1");
    return new RegridWindow(&father);
}

RegridWindow::RegridWindow(WorkspaceHost* father) : ToolWindows(father, {.name = QStringLiteral("Regrid")}) {
    const Current1D& cur = father->view();
    static const char* const units[] = {"Hz", "kHz", "MHz", "ppm"};
    const int axType = cur.getAxType();
    // Chooses the shown unit and factor_, the number of Hz per shown unit. In ppm, factor_ is
    // ref()/1e6, so a ref of 400e6 gives 400 Hz per ppm. Otherwise axType 1, 2 and 3 give 1e3, 1e6
    // and ref()/1e6, and any other type gives 1.
    if (cur.getppm()) {
        unit_ = QStringLiteral("ppm");
        factor_ = cur.ref() / 1e6;
    } else {
        unit_ = QString::fromLatin1(units[std::clamp(axType, 0, 3)]);
        factor_ = axType == 1 ? 1e3 : axType == 2 ? 1e6 : axType == 3 ? cur.ref() / 1e6 : 1.0;
    }
    const std::vector<double>& x = cur.xax();
    // The first and last axis values become the default limits. They are kept in Hz and shown
    // divided by factor_, so 12000 Hz shows as 12 in kHz.
    minHz_ = x.front();
    maxHz_ = x.back();
    minText_ = qstr(realText(minHz_ / factor_));
    maxText_ = qstr(realText(maxHz_ / factor_));
    typeDrop = new QComboBox(this);
    // Only the min/max mode is offered, and applyFunc never reads typeDrop.
    typeDrop->addItem(QStringLiteral("Min/max input"));
    grid()->addWidget(typeDrop, 0, 0, 1, 2);
    grid()->addWidget(new QLabel(QStringLiteral("Min [") + unit_ + QStringLiteral("]:")), 1, 0);
    minEntry = new FieldEdit(minText_, {}, this);
    grid()->addWidget(minEntry, 1, 1);
    grid()->addWidget(new QLabel(QStringLiteral("Max [") + unit_ + QStringLiteral("]:")), 2, 0);
    maxEntry = new FieldEdit(maxText_, {}, this);
    maxEntry->setMinimumWidth(150);
    grid()->addWidget(maxEntry, 2, 1);
    grid()->addWidget(new QLabel(QStringLiteral("# of points:")), 3, 0);
    // The point count defaults to the current length.
    pointsEntry = new FieldEdit(QString::number(cur.len()), {}, this);
    grid()->addWidget(pointsEntry, 3, 1);
    finishSetup();
}

void RegridWindow::applyFunc() {
    const long long n = length();
    // The limits as shown stay the stored values, unrounded by the unit.
    auto limit = [&](const QLineEdit* e, const QString& shown, double hz, const char* message) {
        // Text left exactly as shown returns the stored Hz value. Any edit is evaluated in the
        // shown unit and multiplied by factor_, so typing 5 in kHz gives 5000 Hz.
        if (e->text() == shown)
            return hz;
        const auto v = safeEvalReal(textOf(e), n);
        if (!v)
            throw TarvikException(message);
        return *v * factor_;
    };
    // Max is read before Min, so when both are bad the Max message is the one raised.
    const double maxVal = limit(maxEntry, maxText_, maxHz_, "Regrid: 'Max' input not valid");
    const double minVal = limit(minEntry, minText_, minHz_, "Regrid: 'Min' input not valid");
    const auto points = safeEvalReal(textOf(pointsEntry), n);
    // The point count is truncated, so 100.7 asks for 100 points.
    const auto numPoints = points ? truncated(*points) : std::nullopt;
    // at least two points after truncation: 1.5 is as unusable as 1
    if (!numPoints || *numPoints < 2)
        throw TarvikException("Regrid: '# of points' input not valid");
    workspace()->viewOp([&](Current1D& v) { v.regrid({minVal, maxVal}, *numPoints); });
}

// ------------------------------------------------------------------ shearing

ShearingWindow::ShearingWindow(WorkspaceHost* father) : ToolWindows(father, {.name = QStringLiteral("Shearing")}) {
    grid()->addWidget(new CenterLabel(QStringLiteral("Shearing constant:")), 0, 0);
    presets = new QComboBox(this);
    // There is one item per preset, in table order, so a combo index is also the table index that
    // preset() uses.
    for (const auto& p : apodization::shiftingPresets())
        presets->addItem(QString::fromLatin1(p.text));
    // activated fires on every user choice, including the item already shown, so choosing the same
    // preset again rewrites the entry again.
    connect(presets, &QComboBox::activated, this, [this](int i) { guarded([this, i] { preset(i); }); });
    grid()->addWidget(presets, 1, 0);
    shearEntry = new FieldEdit(QStringLiteral("0.0"), [this] { guarded([this] { rewrite(); }); }, this);
    grid()->addWidget(shearEntry, 2, 0);
    const auto ndim = static_cast<int>(father->record().ndim());
    grid()->addWidget(new CenterLabel(QStringLiteral("Shearing direction:")), 3, 0);
    dirEntry = new QComboBox(this);
    grid()->addWidget(dirEntry, 4, 0);
    grid()->addWidget(new CenterLabel(QStringLiteral("Shearing axis:")), 5, 0);
    axEntry = new QComboBox(this);
    grid()->addWidget(axEntry, 6, 0);
    // Both combos list the axes 1 to ndim. Direction defaults to the second-to-last axis and the
    // shearing axis to the last, so with ndim 3 they show 2 and 3.
    for (int i = 1; i <= ndim; ++i) {
        dirEntry->addItem(QString::number(i));
        axEntry->addItem(QString::number(i));
    }
    dirEntry->setCurrentIndex(ndim - 2);
    axEntry->setCurrentIndex(ndim - 1);
    toRefCheck = new QCheckBox(QStringLiteral("Relative to Reference"), this);
    grid()->addWidget(toRefCheck, 7, 0);
    finishSetup();
}

void ShearingWindow::preset(int index) {
    const auto& table = apodization::shiftingPresets();
    // An index outside the preset table is ignored.
    if (index >= 0 && index < static_cast<int>(table.size()))
        shearEntry->setText(QString::fromStdString(apodization::presetText(table[static_cast<std::size_t>(index)].value)));
}

void ShearingWindow::rewrite() {
    // An evaluable expression is replaced by its plain decimal value; unreadable text stays as
    // typed.
    if (const auto v = safeEvalReal(textOf(shearEntry), length()))
        shearEntry->setText(qstr(plainDecimal(*v)));
}

void ShearingWindow::applyFunc() {
    const auto shear = safeEvalReal(textOf(shearEntry), length());
    if (!shear)
        throw TarvikException("Shearing: 'constant' not a valid value");
    const int dir = dirEntry->currentIndex();
    const int ax = axEntry->currentIndex();
    // Direction and axis are compared by combo index, which for both boxes is the axis label minus
    // one.
    if (dir == ax)
        throw TarvikException("Shearing: axes cannot be the same for shearing");
    const bool toRef = toRefCheck->isChecked();
    workspace()->viewOp([&](Current1D& v) { v.shearing(*shear, dir, ax, toRef); });
}

// ------------------------------------------------------------------ multiply

MultiplyWindow::MultiplyWindow(WorkspaceHost* father)
    : ToolWindows(father, {.name = QStringLiteral("Multiply"), .singleSlice = true}) {
    grid()->addWidget(new CenterLabel(QStringLiteral("Values:")), 0, 0);
    valEntry = new FieldEdit(QString(), [this] { guarded([this] { preview(); }); }, this);
    grid()->addWidget(valEntry, 1, 0);
    finishSetup();
}

Value MultiplyWindow::values() const {
    // The evaluated value is passed on as it is, a single number or an array; no length check is
    // made here.
    const auto v = safeEval(textOf(valEntry), length());
    if (!v)
        throw TarvikException("Multiply: input not valid");
    return *v;
}

void MultiplyWindow::preview() { view().multiplyPreview(values()); }

void MultiplyWindow::applyFunc() {
    const Value v = values();
    const bool single = singleSlice()->isChecked();
    workspace()->viewOp([&](Current1D& cur) { cur.multiply(v, single); });
}

// ------------------------------------------------------------------ normalize

NormalizeWindow::NormalizeWindow(WorkspaceHost* father)
    : PickingToolWindow(father, {.name = QStringLiteral("Normalize"), .singleSlice = true}) {
    // An edit of either range field, or a new type, rewrites the entries through checkValues.
    auto check = [this] { guarded([this] { checkValues(); }); };
    start_ = &form().add({QStringLiteral("Start point:"), QStringLiteral("0"), ReadRule::Index,
                          "Normalize: invalid range"},
                         check);
    end_ = &form().add({QStringLiteral("End point:"), QString::number(length()), ReadRule::Index,
                        "Normalize: invalid range"},
                       check);
    minEntry = start_->edit();
    maxEntry = end_->edit();
    const int row = form().nextRow();
    grid()->addWidget(new CenterLabel(QStringLiteral("Type:")), row, 0);
    typeDrop = new QComboBox(this);
    typeDrop->addItems({QStringLiteral("Integral"), QStringLiteral("Maximum"), QStringLiteral("Minimum")});
    connect(typeDrop, &QComboBox::currentIndexChanged, this, check);
    grid()->addWidget(typeDrop, row + 1, 0);
    // A second Form, placed below the type combo at grid row row+2, holds the multiplier and reads
    // it against the data length.
    multForm_ = std::make_unique<Form>(this, grid(), [this]() -> std::optional<long long> { return length(); }, 0,
                                       row + 2);
    multiplier_ = &multForm_->add({QStringLiteral("Multiplier:"), QStringLiteral("1.0"), ReadRule::Real,
                                   "Normalize: invalid multiplier"});
    multiplierEntry = multiplier_->edit();
    startPicking();
    finishSetup();
}

NormalizeWindow::~NormalizeWindow() = default;

void NormalizeWindow::checkValues() {
    // Stops at the first unreadable field, so an invalid start leaves End as typed.
    const auto start = start_->tryInteger();
    if (!start)
        return;
    start_->setInteger(*start);
    const auto end = end_->tryInteger();
    if (!end)
        return;
    end_->setInteger(*end);
}

void NormalizeWindow::picked(long long index) {
    // Picks alternate: the first click sets Start, the next sets End, then Start again.
    armPick();
    (pickEnd_ ? end_ : start_)->setInteger(index);
    pickEnd_ = !pickEnd_;
}

void NormalizeWindow::applyFunc() {
    const long long start = start_->integer();
    const long long end = end_->integer();
    const double multiplier = multiplier_->real();
    // A multiplier of zero is refused with the same message as an unreadable one.
    if (multiplier == 0.0)
        throw TarvikException("Normalize: invalid multiplier");
    const int type = typeDrop->currentIndex();
    const MeasuredTrace trace = measuredTrace(view());
    double value = 0.0;
    // Type 0 integrates the range. Types 1 and 2 take the maximum and minimum, with MaxMin
    // receiving true for the maximum.
    if (type == 0)
        value = Integrals(trace, start, end, "Normalize").integral;
    else
        value = MaxMin(trace, start, end, type == 1, "Normalize");
    // nothing to scale to: the result would be infinite
    if (value == 0.0 || !std::isfinite(value))
        throw TarvikException("Normalize: the value of the range is zero");
    const bool single = singleSlice()->isChecked();
    // The operation receives the reciprocal of the measured value, so an integral of 250 passes
    // 0.004, together with the multiplier, the type and the single-slice choice.
    applying([&] { workspace()->viewOp([&](Current1D& v) { v.normalize(1.0 / value, multiplier, type, single); }); });
}

// ------------------------------------------------------------------ menu actions

void registerMatrixActions(ActionRegistry& r) {
    // Each action builds its window for the workspace that triggered it. Regrid goes through open,
    // which may build none.
    r.onWorkspace("matrixdelAct", [](WorkspaceHost& w) { new DeleteWindow(&w); });
    r.onWorkspace("splitAct", [](WorkspaceHost& w) { new SplitWindow(&w); });
    r.onWorkspace("concatAct", [](WorkspaceHost& w) { new ConcatenateWindow(&w); });
    r.onWorkspace("insertdatAct", [](WorkspaceHost& w) { new InsertWindow(&w); });
    r.onWorkspace("adddatAct", [](WorkspaceHost& w) { new CombineWindow(&w, 0); });
    r.onWorkspace("subdatAct", [](WorkspaceHost& w) { new CombineWindow(&w, 1); });
    r.onWorkspace("multdatAct", [](WorkspaceHost& w) { new CombineWindow(&w, 2); });
    r.onWorkspace("divdatAct", [](WorkspaceHost& w) { new CombineWindow(&w, 3); });
    r.onWorkspace("reorderAct", [](WorkspaceHost& w) { new ReorderWindow(&w); });
    r.onWorkspace("regridAct", [](WorkspaceHost& w) { RegridWindow::open(w); });
    r.onWorkspace("shearAct", [](WorkspaceHost& w) { new ShearingWindow(&w); });
    r.onWorkspace("multiplyAct", [](WorkspaceHost& w) { new MultiplyWindow(&w); });
    r.onWorkspace("normalizeAct", [](WorkspaceHost& w) { new NormalizeWindow(&w); });
}

} // namespace tarvik
