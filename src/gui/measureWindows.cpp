/*
 * Builds the measuring dialogs for signal to noise, peak width, centre of mass and integrals, and
 * registers their menu actions. Each window picks points on the displayed trace through
 * PickingToolWindow, keeps its range fields in a Form, and writes results into read-out entries
 * instead of changing the data. The config from calcConfig keeps a window open after Calc. Picks,
 * edits of the range fields and Calc therefore each recompute with the measure functions on
 * measuredTrace or measuredPlane of the current view. Picks cycle through the range fields, and
 * the result is computed once the last field of a set is placed.
 */
#include "gui/measureWindows.h"

#include "core/exceptions.h"
#include "core/literal.h"
#include "core/safeEval.h"
#include "gui/form.h"
#include "gui/menuActions.h"
#include "gui/widgets.h"
#include "view/current1D.h"
#include "view/measurements.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLineEdit>
#include <QPushButton>

#include <cstdio>

namespace tarvik {

namespace {

// Calc leaves the window open and the cancel button reads Close, so a measurement can be repeated
// without reopening the window.
ToolConfig calcConfig(const char* name) {
    return {.name = QString::fromUtf8(name),
            .applyAndClose = false,
            .cancelName = QStringLiteral("&Close"),
            .okName = QStringLiteral("C&alc")};
}

QString number(long long v) { return QString::number(v); }
QString shortest(double v) { return QString::fromStdString(realText(v)); }

// The unit choices of an axis and the view's own unit among them.
QComboBox* unitBox(const MeasuredAxis& axis, int viewUnit, std::vector<int>& units, QWidget* parent) {
    // Unit numbers index these name tables: the frequency names when axis.spec is 1, the time
    // names otherwise.
    static const char* const freqNames[] = {"Hz", "kHz", "MHz", "ppm"};
    static const char* const timeNames[] = {"s", "ms", "\xCE\xBCs"};
    auto* box = new QComboBox(parent);
    units = axis.units();
    for (int u : units)
        box->addItem(QString::fromUtf8(axis.spec == 1 ? freqNames[u] : timeNames[u]));
    // Selects the view's own unit when the axis offers it; otherwise the box stays on its first
    // entry.
    for (std::size_t i = 0; i < units.size(); ++i)
        if (units[i] == viewUnit)
            box->setCurrentIndex(static_cast<int>(i));
    return box;
}

int unitOf(const QComboBox* box, const std::vector<int>& units) {
    const int i = box->currentIndex();
    // With no selection, or an index past the list, unit 0 is used.
    return i >= 0 && static_cast<std::size_t>(i) < units.size() ? units[static_cast<std::size_t>(i)] : 0;
}

// An index field read and written back, or absent when unreadable.
std::optional<long long> readBack(FormField* f) {
    // A readable value is written back as its integer, so the entry shows exactly what will be
    // used.
    const auto v = f->tryInteger();
    if (v)
        f->setInteger(*v);
    return v;
}

FieldEdit* resultField(QWidget* parent) {
    auto* e = new FieldEdit(QStringLiteral("0.0"), {}, parent);
    e->setMinimumWidth(120);
    return e;
}

} // namespace

// ------------------------------------------------------------------ S/N

SNWindow::SNWindow(WorkspaceHost* father) : PickingToolWindow(father, calcConfig("Signal to noise")) {
    const QString n = number(length());
    // Fields 0 and 1 bound the noise range, and fields 2 and 3 bound the signal range. The odd
    // fields, the ends, default to the length and the even ones to 0.
    const char* const labels[] = {"Start point noise:", "End point noise:", "Start point signal:",
                                  "End point signal:"};
    for (int i = 0; i < 4; ++i)
        fields_.push_back(&form().add({QString::fromUtf8(labels[i]), i % 2 ? n : QStringLiteral("0"), ReadRule::Index,
                                       "S/N: invalid range"},
                                      [this] { guarded([this] { checkValues(); }); }));
    minNoise = fields_[0]->edit();
    maxNoise = fields_[1]->edit();
    minSignal = fields_[2]->edit();
    maxSignal = fields_[3]->edit();
    const int row = form().nextRow();
    grid()->addWidget(new CenterLabel(QStringLiteral("S/N:")), row, 0);
    snrEntry = resultField(this);
    grid()->addWidget(snrEntry, row + 1, 0);
    startPicking();
    finishSetup();
}

void SNWindow::compute(const std::vector<long long>& v) {
    // The four values go to SN in field order: noise start, noise end, signal start, signal end.
    const double sn = SN(measuredTrace(view()), v[0], v[1], v[2], v[3]);
    snrEntry->setText(shortest(sn));
}

void SNWindow::picked(long long index) {
    armPick();
    // pickNum_ walks the four fields in order and wraps back to 0. The ratio is computed only
    // after the fourth pick completes a set.
    fields_[static_cast<std::size_t>(pickNum_)]->setInteger(index);
    pickNum_ = (pickNum_ + 1) % 4;
    if (pickNum_ == 0)
        checkValues();
}

void SNWindow::checkValues() {
    std::vector<long long> v;
    // The first unreadable field ends the check without computing, and later fields are left
    // unrewritten.
    for (FormField* f : fields_) {
        const auto i = readBack(f);
        if (!i)
            return;
        v.push_back(*i);
    }
    compute(v);
}

void SNWindow::applyFunc() {
    std::vector<long long> v;
    // Unlike checkValues, Ok reads every field through integer() and writes each one back before
    // computing.
    for (FormField* f : fields_) {
        v.push_back(f->integer());
        f->setInteger(v.back());
    }
    compute(v);
}

// ------------------------------------------------------------------ FWHM

FWHMWindow::FWHMWindow(WorkspaceHost* father) : PickingToolWindow(father, calcConfig("FWHM")) {
    auto check = [this] { guarded([this] { checkValues(); }); };
    start_ = &form().add({QStringLiteral("Start point:"), QStringLiteral("0"), ReadRule::Index, "FWHM: invalid range"},
                         check);
    end_ = &form().add({QStringLiteral("End point:"), number(length()), ReadRule::Index, "FWHM: invalid range"}, check);
    startEntry = start_->edit();
    endEntry = end_->edit();
    int row = form().nextRow();
    grid()->addWidget(new CenterLabel(QStringLiteral("Units:")), row++, 0);
    // Offers the trace axis's units, preselecting the view's own unit; changing it recomputes
    // through checkValues.
    unitDrop = unitBox(measuredTrace(view()).axis, viewUnit(view()), units_, this);
    connect(unitDrop, &QComboBox::currentIndexChanged, this, check);
    grid()->addWidget(unitDrop, row++, 0);
    grid()->addWidget(new CenterLabel(QStringLiteral("FWHM:")), row++, 0);
    fwhmEntry = resultField(this);
    grid()->addWidget(fwhmEntry, row++, 0);
    grid()->addWidget(new CenterLabel(QStringLiteral("0.55%:")), row++, 0);
    fwhm055Entry = resultField(this);
    grid()->addWidget(fwhm055Entry, row++, 0);
    startPicking();
    finishSetup();
}

int FWHMWindow::unit() const { return unitOf(unitDrop, units_); }

void FWHMWindow::compute(long long start, long long end) {
    const MeasuredTrace t = measuredTrace(view());
    const int u = unit();
    // Two widths are measured on the same range, at half height and at the 0.0055 level shown as
    // 0.55%.
    fwhmEntry->setText(shortest(fwhm(t, start, end, 0.5, u)));
    fwhm055Entry->setText(shortest(fwhm(t, start, end, 0.0055, u)));
}

void FWHMWindow::picked(long long index) {
    armPick();
    // The flag flips before the field is set. Only an End pick triggers a computation, so a Start
    // pick waits for its partner.
    const bool endPick = pickEnd_;
    pickEnd_ = !pickEnd_;
    (endPick ? end_ : start_)->setInteger(index);
    if (endPick)
        checkValues();
}

void FWHMWindow::checkValues() {
    const auto start = readBack(start_);
    // End is read only when Start is readable, and nothing is computed unless both are.
    const auto end = start ? readBack(end_) : std::nullopt;
    if (start && end)
        compute(*start, *end);
}

void FWHMWindow::applyFunc() {
    const long long start = start_->integer();
    const long long end = end_->integer();
    start_->setInteger(start);
    end_->setInteger(end);
    compute(start, end);
}

// ------------------------------------------------------------------ centre of mass

COMWindow::COMWindow(WorkspaceHost* father) : PickingToolWindow(father, calcConfig("Centre of Mass")) {
    Current1D& cur = view();
    auto check = [this] { guarded([this] { checkValues(); }); };
    auto computeNow = [this] { guarded([this] { compute(); }); };
    // A contour view adds Y range fields, a Y unit box and a Y result. checkValues skips y fields
    // that are null.
    const bool contour = cur.kind() == ViewKind::Contour;
    grid()->addWidget(new CenterLabel(QStringLiteral("X axis:")), 0, 0);
    Form& f = form();
    xStart_ = &f.add({QStringLiteral("Start:"), QStringLiteral("0"), ReadRule::Index, "Centre of Mass: invalid range"},
                     check);
    xEnd_ = &f.add({QStringLiteral("End:"), number(length()), ReadRule::Index, "Centre of Mass: invalid range"}, check);
    xStartEntry = xStart_->edit();
    xEndEntry = xEnd_->edit();
    int row = f.nextRow();
    std::optional<MeasuredPlane> plane;
    if (contour) {
        plane = measuredPlane(cur);
        const long long rows = static_cast<long long>(plane->rows);
        grid()->addWidget(new CenterLabel(QStringLiteral("Y axis:")), row, 0);
        // The y range is limited to the rows, not to the points of the trace.
        auto* yStartEdit = new FieldEdit(QStringLiteral("0"), check, this);
        auto* yEndEdit = new FieldEdit(number(rows), check, this);
        grid()->addWidget(new CenterLabel(QStringLiteral("Start:")), row + 1, 0);
        grid()->addWidget(yStartEdit, row + 2, 0);
        grid()->addWidget(new CenterLabel(QStringLiteral("End:")), row + 3, 0);
        grid()->addWidget(yEndEdit, row + 4, 0);
        auto rowsOf = [rows]() -> std::optional<long long> { return rows; };
        // yFields_ owns these hand-built fields, and yStart_ and yEnd_ point at them, so they live
        // as long as the window does.
        yFields_[0] = std::make_unique<FormField>(
            FieldSpec{QString(), QStringLiteral("0"), ReadRule::Index, "Centre of Mass: invalid range"}, yStartEdit,
            rowsOf);
        yFields_[1] = std::make_unique<FormField>(
            FieldSpec{QString(), number(rows), ReadRule::Index, "Centre of Mass: invalid range"}, yEndEdit, rowsOf);
        yStart_ = yFields_[0].get();
        yEnd_ = yFields_[1].get();
        yStartEntry = yStartEdit;
        yEndEntry = yEndEdit;
        grid()->addWidget(new CenterLabel(QStringLiteral("Y Unit:")), row + 5, 0);
        yUnitDrop = unitBox(plane->yAxis, viewUnit(cur, -2), yUnits_, this);
        // Unit changes call compute directly rather than checkValues, so the centres are refreshed
        // at once.
        connect(yUnitDrop, &QComboBox::currentIndexChanged, this, computeNow);
        grid()->addWidget(yUnitDrop, row + 6, 0);
        grid()->addWidget(new CenterLabel(QStringLiteral("Y COM:")), row + 7, 0);
        yComEntry = resultField(this);
        grid()->addWidget(yComEntry, row + 8, 0);
        row += 9;
    }
    grid()->addWidget(new CenterLabel(QStringLiteral("Centre of Mass:")), row++, 0);
    grid()->addWidget(new CenterLabel(QStringLiteral("X Unit:")), row++, 0);
    xUnitDrop = unitBox(measuredTrace(cur).axis, viewUnit(cur), xUnits_, this);
    connect(xUnitDrop, &QComboBox::currentIndexChanged, this, computeNow);
    grid()->addWidget(xUnitDrop, row++, 0);
    grid()->addWidget(new CenterLabel(QStringLiteral("X COM:")), row++, 0);
    xComEntry = resultField(this);
    grid()->addWidget(xComEntry, row++, 0);
    if (contour)
        setPickMode(2);
    startPicking();
    finishSetup();
}

COMWindow::~COMWindow() = default;

// A plain index pick is forwarded as a one-element position, so only the x field changes.
void COMWindow::picked(long long index) { pickedAt({static_cast<double>(index)}); }

void COMWindow::pickedAt(const std::vector<double>& position) {
    armPick();
    const bool endPick = pickEnd_;
    pickEnd_ = !pickEnd_;
    (endPick ? xEnd_ : xStart_)->setInteger(static_cast<long long>(position[0]));
    if (twoAxes() && position.size() > 3)
        (endPick ? yEnd_ : yStart_)->setInteger(static_cast<long long>(position[3]));
    if (endPick)
        compute();
}

// Only rewrites the fields that are readable. Null y fields of a non-contour view are skipped, and
// nothing is computed.
void COMWindow::checkValues() {
    for (FormField* f : {xStart_, xEnd_, yStart_, yEnd_})
        if (f)
            readBack(f);
}

void COMWindow::compute() {
    const long long xs = xStart_->integer(), xe = xEnd_->integer();
    xStart_->setInteger(xs);
    xEnd_->setInteger(xe);
    const int xu = unitOf(xUnitDrop, xUnits_);
    // Without two axes only the trace centre is computed, and the Y widgets are not touched.
    if (!twoAxes()) {
        xComEntry->setText(shortest(COM(measuredTrace(view()), xs, xe, xu)));
        return;
    }
    const long long ys = yStart_->integer(), ye = yEnd_->integer();
    yStart_->setInteger(ys);
    yEnd_->setInteger(ye);
    // Both ranges and both units go to the plane version of COM, which returns the x and y centres
    // together.
    const auto [x, y] = COM(measuredPlane(view()), xs, xe, ys, ye, xu, unitOf(yUnitDrop, yUnits_));
    xComEntry->setText(shortest(x));
    yComEntry->setText(shortest(y));
}

void COMWindow::applyFunc() { compute(); }

// ------------------------------------------------------------------ integrals

IntegralsWindow::IntegralsWindow(WorkspaceHost* father) : PickingToolWindow(father, calcConfig("Integrals")) {
    grid()->addWidget(new CenterLabel(QStringLiteral("Start point:")), 0, 0);
    grid()->addWidget(new CenterLabel(QStringLiteral("End point:")), 0, 1);
    grid()->addWidget(new CenterLabel(QStringLiteral("Integral:")), 0, 2);
    startPicking();
    finishSetup();
}

// Each new row gets a start entry holding the picked index, an empty end and an integral field.
// Grid row 0 holds the headings, so row k sits at grid row k+1.
void IntegralsWindow::addRow(long long start) {
    auto recompute = [this] { guarded([this] { compute(); }); };
    Row r;
    r.start = new FieldEdit(number(start), recompute, this);
    r.end = new FieldEdit(QString(), recompute, this);
    const std::size_t index = rows_.size();
    // The row index is captured now. It keeps matching the row's position in rows_ because rows
    // are only ever appended.
    r.integral = new FieldEdit(QString(), [this, index] { guarded([this, index] { setScale(index); }); }, this);
    r.integral->setMinimumWidth(120);
    const int gridRow = static_cast<int>(rows_.size()) + 1;
    grid()->addWidget(r.start, gridRow, 0);
    grid()->addWidget(r.end, gridRow, 1);
    grid()->addWidget(r.integral, gridRow, 2);
    rows_.push_back(r);
    // Children added to a shown window stay hidden until shown, and the
    // layout leaves hidden ones out of the size: show them, then grow.
    for (QWidget* w : {r.start, r.end, r.integral})
        w->show();
    setFixedSize(sizeHint());
}

void IntegralsWindow::picked(long long index) {
    armPick();
    // A pick closes a range only when one is open and a row exists; otherwise it starts a new row.
    // Picks at 3, 9 and 14 give row 0 = 3..9 and open row 1 at 14.
    const bool endPick = pickEnd_ && !rows_.empty();
    pickEnd_ = !endPick;
    if (!endPick) {
        addRow(index);
        return;
    }
    rows_.back().end->setText(number(index));
    compute();
}

void IntegralsWindow::compute() {
    Current1D& cur = view();
    const MeasuredTrace t = measuredTrace(cur);
    const long long n = static_cast<long long>(t.size());
    std::vector<std::vector<double>> xs, ys;
    double ymaxAbs = 0.0;
    for (Row& r : rows_) {
        // Each row is reset first, so a row that fails to read shows no stale integral.
        r.value.reset();
        r.integral->clear();
        // Unreadable start or end text is cleared, and readable text is rewritten as its integer.
        auto read = [n](QLineEdit* e) -> std::optional<long long> {
            const auto v = readEntry(ReadRule::Index, e->text().toStdString(), n);
            if (!v) {
                e->clear();
                return std::nullopt;
            }
            const long long i = v->as<std::int64_t>();
            e->setText(number(i));
            return i;
        };
        const auto start = read(r.start);
        const auto end = read(r.end);
        // Every row adds an x list and a y list, empty when the row is skipped, so the curves stay
        // aligned with the rows.
        xs.emplace_back();
        ys.emplace_back();
        // An empty range has no integral (and no curve).
        if (!start || !end || *start == *end)
            continue;
        IntegralResult res = Integrals(t, *start, *end);
        r.value = res.integral;
        char buf[64];
        // The integral is shown divided by scale_, with seven significant digits and trailing
        // zeros kept: 500 with scale_ 250 shows 2.000000.
        std::snprintf(buf, sizeof buf, "%#.7g", res.integral / scale_);
        r.integral->setText(QString::fromLatin1(buf));
        // ymaxAbs keeps the value from the last row that was integrated.
        ymaxAbs = res.ymaxAbs;
        xs.back() = std::move(res.x);
        ys.back() = std::move(res.running);
    }
    // A contour plot has no 1-D axes to draw the running sums on.
    if (cur.kind() != ViewKind::Contour)
        previewing([&] { integralsPreview(cur, xs, ys, ymaxAbs); });
}

void IntegralsWindow::setScale(std::size_t row) {
    Row& r = rows_.at(row);
    if (!r.value)
        return;
    // Typing into a row's integral field rescales every row so that this row reads the typed
    // number. A raw value of 80 typed as 4 sets scale_ to 20.
    const auto typed = safeEvalReal(r.integral->text().toStdString(), length());
    if (!typed)
        return;
    // Zero on either side would make the scale zero or infinite, so it is refused.
    if (*typed == 0.0 || *r.value == 0.0)
        throw TarvikException("Integrals: cannot scale to or from zero");
    scale_ = *r.value / *typed;
    compute();
}

void IntegralsWindow::applyFunc() { compute(); }

// ------------------------------------------------------------------ menu actions

void registerMeasureActions(ActionRegistry& r) {
    // Each action opens a new measuring window on the workspace that triggered it.
    r.onWorkspace("snrAct", [](WorkspaceHost& w) { new SNWindow(&w); });
    r.onWorkspace("fwhmAct", [](WorkspaceHost& w) { new FWHMWindow(&w); });
    r.onWorkspace("massAct", [](WorkspaceHost& w) { new COMWindow(&w); });
    r.onWorkspace("intfitAct", [](WorkspaceHost& w) { new IntegralsWindow(&w); });
}

} // namespace tarvik
