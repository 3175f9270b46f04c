/*
 * The phasing tool for one workspace: zero and first order angles, each set by slider, entry, step
 * buttons or autophase, plus a pivot entry when the view reports a spectrum dimension above zero.
 * Slider moves update `state` at once but draw through a coalescing timer; entries, steps and
 * autophase read the fields, update `state`, move the sliders silently and draw at once. Every
 * change goes through `phasing::PhaseState`, whose setters may adjust both angles together, so the
 * code rewrites both entries and the zero slider after any first order change. Apply reads all
 * fields and commits the angles; close cancels any queued preview and peak picking.
 */
#include "gui/phaseWindow.h"

#include "core/exceptions.h"
#include "gui/menuActions.h"
#include "view/current1D.h"
#include "gui/widgets.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSlider>
#include <QTimer>

namespace tarvik {

namespace {

// Thrown as `TarvikException` when a field's text does not evaluate, so the action stops before
// `state` changes.
const char* const ZERO_MESSAGE = "Phasing: zero order value input is not valid!";
const char* const FIRST_MESSAGE = "Phasing: first order value input is not valid!";
const char* const PIVOT_MESSAGE = "Phasing: pivot input is not valid!";

QString text(double value) { return QString::fromStdString(phasing::angleText(value)); }

// The integer range runs from minus to plus `phasing::RESOLUTION`; the `phasing` slider
// conversions map positions to angles and back.
QSlider* angleSlider(QWidget* parent) {
    auto* s = new QSlider(Qt::Horizontal, parent);
    const int r = static_cast<int>(phasing::RESOLUTION);
    s->setRange(-r, r);
    return s;
}

} // namespace

PhaseWindow::PhaseWindow(WorkspaceHost* father)
    : ToolWindows(father, {.name = QStringLiteral("Phasing"), .singleSlice = true}) {
    // Pivot controls are built only under this condition; `inputRef` and `setRef` skip their work
    // when `refEntry` is null.
    hasPivot = father->view().spec() > 0;
    state.sw = father->view().sw();

    // Coalesces a burst of slider moves into one preview per event-loop pass.
    previewTimer_ = new QTimer(this);
    // A single-shot timer with zero interval fires after the pending events are handled, and
    // `schedulePreview` starts it only when it is idle, so a burst of `valueChanged` signals
    // yields one `flushPreview`.
    previewTimer_->setSingleShot(true);
    previewTimer_->setInterval(0);
    connect(previewTimer_, &QTimer::timeout, this, [this] { guarded([this] { flushPreview(); }); });

    auto* zeroGroup = new QGroupBox(QStringLiteral("Zero order:"), this);
    auto* zeroFrame = new QGridLayout(zeroGroup);
    autoZeroButton = new QPushButton(QStringLiteral("Autophase 0th"), zeroGroup);
    connect(autoZeroButton, &QPushButton::clicked, this, [this] { guarded([this] { autophase(0); }); });
    zeroFrame->addWidget(autoZeroButton, 0, 1);
    // The step button hands its own step (here -1 or 1) to the callback, which steps only the zero
    // order.
    zeroLeft = new StepButton(QStringLiteral("<"), -1, [this](int s) { guarded([this, s] { stepPhase(s, 0); }); },
                              zeroGroup);
    zeroEntry = new FieldEdit(text(0.0), [this] { guarded([this] { inputZeroOrder(); }); }, zeroGroup);
    zeroRight = new StepButton(QStringLiteral(">"), 1, [this](int s) { guarded([this, s] { stepPhase(s, 0); }); },
                               zeroGroup);
    zeroFrame->addWidget(zeroLeft, 1, 0);
    zeroFrame->addWidget(zeroEntry, 1, 1);
    zeroFrame->addWidget(zeroRight, 1, 2);
    zeroScale = angleSlider(zeroGroup);
    connect(zeroScale, &QSlider::valueChanged, this, [this](int v) { guarded([this, v] { setZeroOrder(v); }); });
    zeroFrame->addWidget(zeroScale, 2, 0, 1, 3);
    grid()->addWidget(zeroGroup, 0, 0, 1, 3);

    auto* firstGroup = new QGroupBox(QStringLiteral("First order:"), this);
    auto* firstFrame = new QGridLayout(firstGroup);
    autoFirstButton = new QPushButton(QStringLiteral("Autophase 0th+1st"), firstGroup);
    connect(autoFirstButton, &QPushButton::clicked, this, [this] { guarded([this] { autophase(1); }); });
    firstFrame->addWidget(autoFirstButton, 0, 1);
    // The first order buttons pass their step as `step1` and leave the zero order unstepped.
    firstLeft = new StepButton(QStringLiteral("<"), -1, [this](int s) { guarded([this, s] { stepPhase(0, s); }); },
                               firstGroup);
    firstEntry = new FieldEdit(text(0.0), [this] { guarded([this] { inputFirstOrder(); }); }, firstGroup);
    firstRight = new StepButton(QStringLiteral(">"), 1, [this](int s) { guarded([this, s] { stepPhase(0, s); }); },
                                firstGroup);
    firstFrame->addWidget(firstLeft, 1, 0);
    firstFrame->addWidget(firstEntry, 1, 1);
    firstFrame->addWidget(firstRight, 1, 2);
    firstScale = angleSlider(firstGroup);
    connect(firstScale, &QSlider::valueChanged, this, [this](int v) { guarded([this, v] { setFirstOrder(v); }); });
    firstFrame->addWidget(firstScale, 2, 0, 1, 3);
    if (hasPivot) {
        firstFrame->addWidget(new CenterLabel(QStringLiteral("Pivot point:"), firstGroup), 3, 0, 1, 3);
        pickRefButton = new QPushButton(QStringLiteral("Pick pivot"), firstGroup);
        connect(pickRefButton, &QPushButton::clicked, this, [this] { guarded([this] { pickRef(); }); });
        firstFrame->addWidget(pickRefButton, 4, 1);
        refEntry = new FieldEdit(text(state.pivotVal), [this] { guarded([this] { inputRef(); }); }, firstGroup);
        firstFrame->addWidget(refEntry, 5, 1);
    }
    grid()->addWidget(firstGroup, 1, 0, 1, 3);
    finishSetup();
}


// The text is evaluated by `safeEvalReal` with `length()` as context; an empty result throws
// `message` instead of returning a value.
double PhaseWindow::readField(QLineEdit* field, const char* message) const {
    const auto v = safeEvalReal(field->text(), length());
    if (!v)
        throw TarvikException(message);
    return *v;
}

void PhaseWindow::writeZero() { zeroEntry->setText(text(state.zeroVal)); }
void PhaseWindow::writeFirst() { firstEntry->setText(text(state.firstVal)); }

// While `available` is false the slider handlers return early; otherwise this `setValue` would
// overwrite `state` with the angle rebuilt from the integer slider position.
void PhaseWindow::moveSlider(QSlider* slider, int position) {
    available = false;
    slider->setValue(position);
    available = true;
}

// Clears the pending flag and stops the timer so a queued flush cannot draw the same angles again;
// the view gets radians.
void PhaseWindow::preview() {
    pending_ = false;
    previewTimer_->stop();
    view().setPhaseInter(phasing::toRadians(state.zeroVal), phasing::toRadians(state.firstVal));
}

void PhaseWindow::schedulePreview() {
    pending_ = true;
    if (!previewTimer_->isActive())
        previewTimer_->start();
}

// Returns whether a preview was drawn; with nothing pending it does nothing.
bool PhaseWindow::flushPreview() {
    if (!pending_)
        return false;
    preview();
    return true;
}

void PhaseWindow::setZeroOrder(int value) {
    if (!available)
        return;
    // The entry shows the slider's angle, but the drawing waits for the timer.
    state.zeroVal = phasing::zeroFromSlider(value);
    writeZero();
    schedulePreview();
}

void PhaseWindow::inputZeroOrder(bool draw) {
    state.setZero(readField(zeroEntry, ZERO_MESSAGE));
    writeZero();
    moveSlider(zeroScale, phasing::sliderFromZero(state.zeroVal));
    if (draw)
        preview();
}

void PhaseWindow::setFirstOrder(int value) {
    if (!available)
        return;
    // `sw` is re-read from the view before every `setFirst` or `step`, since the view's value may
    // have changed since construction.
    state.sw = view().sw();
    state.setFirst(phasing::firstFromSlider(value));
    // `setFirst` may also move the zero order, so the zero entry and slider are refreshed; the
    // first slider stays where the user put it.
    writeZero();
    writeFirst();
    moveSlider(zeroScale, phasing::sliderFromZero(state.zeroVal));
    schedulePreview();
}

void PhaseWindow::inputFirstOrder(bool draw) {
    const double value = readField(firstEntry, FIRST_MESSAGE);
    state.sw = view().sw();
    state.setFirst(value);
    writeZero();
    writeFirst();
    moveSlider(zeroScale, phasing::sliderFromZero(state.zeroVal));
    moveSlider(firstScale, phasing::sliderFromFirst(state.firstVal));
    if (draw)
        preview();
}

void PhaseWindow::stepPhase(double step0, double step1) {
    // Everything is read before anything changes.
    const double zero = readField(zeroEntry, ZERO_MESSAGE);
    const double first = readField(firstEntry, FIRST_MESSAGE);
    // The pivot is read here as well, so bad pivot text also throws before anything changes.
    if (hasPivot)
        inputRef();
    state.sw = view().sw();
    state.step(zero, step0, first, step1);
    writeZero();
    writeFirst();
    moveSlider(zeroScale, phasing::sliderFromZero(state.zeroVal));
    moveSlider(firstScale, phasing::sliderFromFirst(state.firstVal));
    preview();
}

void PhaseWindow::autophase(int n) {
    const std::vector<double> found = view().autoPhase(n);
    phasing::PhaseState next = state;
    // Only the first n + 1 values are kept: the zero order for n = 0, zero and first for n = 1,
    // fewer if the view returns fewer.
    next.setAuto(std::vector<double>(found.begin(), found.begin() + std::min<std::size_t>(found.size(), n + 1)));
    // Applying to a copy means `state` is replaced only if `setAuto` returns normally.
    state = next;
    writeZero();
    moveSlider(zeroScale, phasing::sliderFromZero(state.zeroVal));
    // With n = 0 the first order entry keeps its text, which `inputFirstOrder` then reads back
    // into `state`.
    if (n == 1)
        writeFirst();
    // Takes over a first order typed but not yet entered, and draws.
    inputFirstOrder();
}

void PhaseWindow::inputRef() {
    if (!refEntry)
        return;
    const auto v = safeEvalReal(refEntry->text(), length());
    if (!v)
        throw TarvikException(PIVOT_MESSAGE);
    setRef(*v);
}

void PhaseWindow::setRef(double value) {
    state.setPivot(value);
    if (refEntry)
        refEntry->setText(text(state.pivotVal));
}

void PhaseWindow::pickRef() {
    Current1D& cur = view();
    QPointer<PhaseWindow> self(this);
    // The `QPointer` lets the callback do nothing once the window is gone; an empty position is
    // ignored as well.
    cur.peakPickFunc = [self](const std::vector<double>& position) {
        if (!self || position.empty())
            return;
        self->guarded([&] {
            const std::vector<double>& x = self->view().xax();
            const double index = position[0];
            // `position[0]` is used as an index into `xax()`; a pick outside 0 to size - 1 leaves
            // the pivot unchanged.
            if (index < 0 || index >= static_cast<double>(x.size()))
                return;
            // The stored axis (Hz), whatever unit the plot shows.
            self->setRef(x[static_cast<std::size_t>(index)]);
        });
    };
    // Turns picking on for the view; `closeWindow` resets it when it is still set.
    cur.peakPick = 1;
}

void PhaseWindow::applyFunc() {
    if (hasPivot)
        inputRef();
    // Angles typed but not entered count; the close redraws, so no preview.
    inputZeroOrder(false);
    inputFirstOrder(false);
    // After the fields are read, any queued preview is dropped so it cannot draw once the phase is
    // applied.
    pending_ = false;
    previewTimer_->stop();
    const double p0 = phasing::toRadians(state.zeroVal), p1 = phasing::toRadians(state.firstVal);
    // The single-slice check box decides how much of the data `applyPhase` changes.
    const bool single = singleSlice()->isChecked();
    workspace()->viewOp([&](Current1D& v) { v.applyPhase(p0, p1, single); });
}

void PhaseWindow::closeWindow() {
    // Cancels a queued preview so none fires while the window closes.
    pending_ = false;
    previewTimer_->stop();
    // Picking is reset only when it is still set and the workspace exists, so the installed
    // callback is not left on the view.
    if (workspace() && view().peakPick)
        view().peakPickReset();
    ToolWindows::closeWindow();
}

void registerPhaseActions(ActionRegistry& r) {
    // Each trigger builds a new window for the workspace; the pointer is not kept here.
    r.onWorkspace("phaseAct", [](WorkspaceHost& w) { new PhaseWindow(&w); });
}

} // namespace tarvik
