/*
 * Builds the apodization dialog with one group per window factor, each headed by a tick that
 * enables its fields. Lorentzian and Gaussian also have a slider and step buttons, and
 * multi-dimensional records get a Shifting group with presets and an axis choice. Every change
 * reads the ticks and field texts through checkInput into apodization::readApod, then apodPreview
 * draws the curve through the view. applyFunc applies the same parameters through the workspace.
 * Slider moves only set pending_ and start a zero-interval single-shot timer, so a burst of moves
 * yields one preview. All callbacks run inside guarded.
 */
#include "gui/apodWindow.h"

#include "core/exceptions.h"
#include "gui/menuActions.h"
#include "view/current1D.h"
#include "gui/widgets.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLineEdit>
#include <QSlider>
#include <QTimer>

namespace tarvik {

namespace {

// Gives the check box bold text; it serves as the heading of each group.
QCheckBox* boldTick(const QString& text, QWidget* parent) {
    auto* t = new QCheckBox(text, parent);
    QFont f = t->font();
    f.setBold(true);
    t->setFont(f);
    return t;
}

} // namespace

ApodWindow::ApodWindow(WorkspaceHost* father)
    : ToolWindows(father, {.name = QStringLiteral("Apodize"), .singleSlice = true}) {
    const Current1D& cur = father->view();
    // Derived once from the current view's spectral width and length, so the slider scale reflects
    // the view at the moment the window opened.
    maximum = apodization::sliderMaximum(cur.sw(), cur.len());
    stepSize = apodization::stepSize(cur.sw(), cur.len());
    // Decides whether the Shifting group is built. When it is not, checkInput and dropdownChanged
    // test shiftingTick and shiftingDropdown before using them.
    multiDim = father->record().ndim() > 1;

    previewTimer_ = new QTimer(this);
    previewTimer_->setSingleShot(true);
    // A zero interval fires after pending events are handled, which merges consecutive slider
    // changes into one preview.
    previewTimer_->setInterval(0);
    connect(previewTimer_, &QTimer::timeout, this, [this] { guarded([this] { flushPreview(); }); });

    auto previewOnReturn = [this] { guarded([this] { apodPreview(); }); };
    // Uses clicked, which reacts only to user clicks, not to setChecked calls from code.
    auto onClick = [this](QCheckBox* t, Key key) {
        connect(t, &QCheckBox::clicked, this, [this, key] { guarded([this, key] { checkEval(key); }); });
    };
    int row = 0;

    // Lorentzian and Gaussian: a field between step buttons over a slider.
    auto lineBroadening = [&](const QString& name, Key key, QCheckBox*& tickOut, QLineEdit*& entry,
                              StepButton*& left, StepButton*& right, QSlider*& scale) {
        auto* group = new QGroupBox(this);
        auto* frame = new QGridLayout(group);
        tickOut = boldTick(name, group);
        frame->addWidget(tickOut, 0, 0, 1, 3);
        left = new StepButton(QStringLiteral("<"), -1,
                              [this, key](int m) { guarded([this, key, m] { stepLB(m * stepSize, key); }); }, group);
        entry = new FieldEdit(QStringLiteral("0.00"), previewOnReturn, group);
        entry->setMinimumWidth(150);
        entry->setEnabled(false);
        right = new StepButton(QStringLiteral(">"), 1,
                               [this, key](int m) { guarded([this, key, m] { stepLB(m * stepSize, key); }); }, group);
        frame->addWidget(left, 1, 0);
        frame->addWidget(entry, 1, 1);
        frame->addWidget(right, 1, 2);
        scale = new QSlider(Qt::Horizontal, group);
        // setLorGauss maps each position in 0..RESOLUTION to a broadening through sliderValue and
        // maximum.
        scale->setRange(0, apodization::RESOLUTION);
        connect(scale, &QSlider::valueChanged, this,
                [this, key](int v) { guarded([this, key, v] { setLorGauss(v, key); }); });
        frame->addWidget(scale, 2, 0, 1, 3);
        grid()->addWidget(group, row++, 0, 1, 2);
    };
    lineBroadening(QStringLiteral("Lorentzian:"), Key::Lor, lorTick, lorEntry, lorLeft, lorRight, lorScale);
    // Reacts also when the program turns it on (slider, step buttons).
    connect(lorTick, &QCheckBox::toggled, this, [this] { guarded([this] { checkEval(Key::Lor); }); });
    lineBroadening(QStringLiteral("Gaussian:"), Key::Gauss, gaussTick, gaussEntry, gaussLeft, gaussRight,
                   gaussScale);
    // Listens only to clicks, so a Gaussian tick turned on by the slider or step buttons gets its
    // fields enabled through turnOn itself.
    onClick(gaussTick, Key::Gauss);

    // A small field four times a line edit's minimal width.
    auto smallField = [&](const QString& initial, QWidget* parent) {
        auto* f = new FieldEdit(initial, previewOnReturn, parent);
        f->setMinimumWidth(4 * f->minimumSizeHint().width());
        f->setEnabled(false);
        return f;
    };
    auto group = [&](const QString& name, Key key, QCheckBox*& tickOut) {
        auto* g = new QGroupBox(this);
        auto* frame = new QGridLayout(g);
        tickOut = boldTick(name, g);
        frame->addWidget(tickOut, 0, 0, 1, 2);
        onClick(tickOut, key);
        grid()->addWidget(g, row++, 0, 1, 2);
        return std::pair{g, frame};
    };

    {
        auto [g, frame] = group(QStringLiteral("Cos^2:"), Key::Cos2, cos2Tick);
        frame->addWidget(new CenterLabel(QStringLiteral("Frequency:"), g), 1, 0);
        cos2FreqEntry = smallField(QStringLiteral("1"), g);
        frame->addWidget(cos2FreqEntry, 1, 1);
        frame->addWidget(new CenterLabel(QStringLiteral("Phase [deg]:"), g), 2, 0);
        cos2PhaseEntry = smallField(QStringLiteral("0"), g);
        frame->addWidget(cos2PhaseEntry, 2, 1);
    }
    {
        auto [g, frame] = group(QStringLiteral("Hamming:"), Key::Hamming, hammingTick);
        frame->addWidget(new CenterLabel(QStringLiteral("Frequency:\t"), g), 1, 0);
        hammingEntry = smallField(QStringLiteral("1"), g);
        frame->addWidget(hammingEntry, 1, 1);
    }
    {
        auto [g, frame] = group(QStringLiteral("Shift:"), Key::Shift, shiftTick);
        frame->addWidget(new CenterLabel(QStringLiteral("Value [s]:"), g), 1, 0);
        shiftEntry = smallField(QStringLiteral("0"), g);
        frame->addWidget(shiftEntry, 1, 1);
    }
    if (multiDim) {
        auto [g, frame] = group(QStringLiteral("Shifting:"), Key::Shifting, shiftingTick);
        frame->addWidget(new CenterLabel(QStringLiteral("Type:"), g), 1, 0);
        shiftingDropdown = new QComboBox(g);
        for (const auto& p : apodization::shiftingPresets())
            shiftingDropdown->addItem(QString::fromLatin1(p.text), p.value);
        connect(shiftingDropdown, &QComboBox::activated, this, [this] { guarded([this] { dropdownChanged(); }); });
        frame->addWidget(shiftingDropdown, 1, 1);
        frame->addWidget(new CenterLabel(QStringLiteral("Value:"), g), 2, 0);
        shiftingEntry = smallField(QStringLiteral("0.00"), g);
        frame->addWidget(shiftingEntry, 2, 1);
        frame->addWidget(new CenterLabel(QStringLiteral("Axis:"), g), 3, 0);
        shiftingAxis = new QComboBox(g);
        const long long axis = father->view().axes().back();
        // The choices depend on the record's dimensions and the last displayed axis.
        for (long long d : apodization::axisChoices(father->record().ndim(), axis))
            shiftingAxis->addItem(QString::number(d));
        connect(shiftingAxis, &QComboBox::activated, this, [this] { guarded([this] { apodPreview(); }); });
        const int wide = 4 * shiftingEntry->minimumSizeHint().width();
        shiftingDropdown->setMinimumWidth(wide);
        shiftingAxis->setMinimumWidth(wide);
        shiftingDropdown->setEnabled(false);
        shiftingAxis->setEnabled(false);
        frame->addWidget(shiftingAxis, 3, 1);
    }
    finishSetup();
}

QCheckBox* ApodWindow::tick(Key key) const {
    switch (key) {
    case Key::Lor: return lorTick;
    case Key::Gauss: return gaussTick;
    case Key::Cos2: return cos2Tick;
    case Key::Hamming: return hammingTick;
    case Key::Shift: return shiftTick;
    case Key::Shifting: return shiftingTick;
    }
    return nullptr;
}

void ApodWindow::enableFields(Key key) {
    QCheckBox* t = tick(key);
    // Guards the null that tick returns for a key outside the enumeration.
    if (!t)
        return;
    const bool on = t->isChecked();
    switch (key) {
    case Key::Lor: lorEntry->setEnabled(on); break;
    case Key::Gauss: gaussEntry->setEnabled(on); break;
    case Key::Cos2:
        cos2FreqEntry->setEnabled(on);
        cos2PhaseEntry->setEnabled(on);
        break;
    case Key::Hamming: hammingEntry->setEnabled(on); break;
    case Key::Shift: shiftEntry->setEnabled(on); break;
    case Key::Shifting:
        shiftingDropdown->setEnabled(on);
        shiftingEntry->setEnabled(on);
        shiftingAxis->setEnabled(on);
        if (on)
            dropdownChanged(false);
        break;
    }
}

// The program turns a tick on: its fields follow at once (a clicked-only
// tick would otherwise stay on with its fields disabled).
void ApodWindow::turnOn(Key key) {
    QCheckBox* t = tick(key);
    // An already checked tick is left alone, so repeated slider moves skip enableFields.
    if (t->isChecked())
        return;
    t->setChecked(true);
    enableFields(key);
}

void ApodWindow::checkEval(Key key) {
    enableFields(key);
    if (key == Key::Lor || key == Key::Gauss) {
        const QLineEdit* e = key == Key::Lor ? lorEntry : gaussEntry;
        const auto v = safeEvalReal(e->text(), static_cast<long long>(view().len()));
        // A zero broadening makes its factor all ones, so ticking it changes nothing and no
        // preview is drawn. Unparsable text still previews, and checkInput reports the error
        // there.
        if (v && *v == 0.0)
            return;
    }
    apodPreview();
}

void ApodWindow::setLorGauss(int value, Key key) {
    QLineEdit* e = key == Key::Lor ? lorEntry : gaussEntry;
    e->setText(QString::fromStdString(apodization::lbText(apodization::sliderValue(value, maximum))));
    turnOn(key);
    // While the timer runs, further moves just rewrite the text, and the single timeout previews
    // the latest value.
    pending_ = true;
    if (!previewTimer_->isActive())
        previewTimer_->start();
}

void ApodWindow::stepLB(double increment, Key key) {
    const double step = increment * lbstep;
    turnOn(key);
    // Read after turnOn, so the value comes from an active field. An empty field counts as 0, and
    // invalid text throws before any text is set.
    const apodization::ApodParams p = checkInput();
    const double now = key == Key::Lor ? p.lor.value_or(0.0) : p.gauss.value_or(0.0);
    QLineEdit* e = key == Key::Lor ? lorEntry : gaussEntry;
    e->setText(QString::fromStdString(apodization::lbText(now + step)));
    apodPreview();
}

void ApodWindow::dropdownChanged(bool update) {
    if (!shiftingDropdown)
        return;
    const int index = shiftingDropdown->currentIndex();
    // Only the first preset leaves the value editable, and only while the tick is on.
    shiftingEntry->setEnabled(index == 0 && shiftingTick->isChecked());
    if (update) {
        shiftingEntry->setText(QString::fromStdString(
            apodization::presetText(apodization::shiftingPresets()[static_cast<std::size_t>(std::max(index, 0))].value)));
        apodPreview();
    }
}

apodization::ApodParams ApodWindow::checkInput() {
    apodization::ApodInputs in;
    in.lorOn = lorTick->isChecked();
    in.gaussOn = gaussTick->isChecked();
    in.cos2On = cos2Tick->isChecked();
    in.hammingOn = hammingTick->isChecked();
    in.shiftOn = shiftTick->isChecked();
    in.shiftingOn = shiftingTick && shiftingTick->isChecked();
    in.lor = lorEntry->text().toStdString();
    in.gauss = gaussEntry->text().toStdString();
    in.cos2Frequency = cos2FreqEntry->text().toStdString();
    in.cos2Phase = cos2PhaseEntry->text().toStdString();
    in.hamming = hammingEntry->text().toStdString();
    in.shift = shiftEntry->text().toStdString();
    if (shiftingTick) {
        in.shifting = shiftingEntry->text().toStdString();
        // The axis comes from the combo's text; empty text converts to 0.
        in.shiftingChoice = shiftingAxis->currentText().toLongLong();
    }
    try {
        return apodization::readApod(in, static_cast<long long>(view().len()));
    } catch (const TarvikException&) {
        // On invalid input the view falls back to the plain FID, dropping the preview. The rethrow
        // lets guarded report the error.
        view().showFid();
        throw;
    }
}

void ApodWindow::apodPreview() {
    // Clearing pending_ and stopping the timer first means a direct preview cancels any queued
    // one.
    pending_ = false;
    previewTimer_->stop();
    const apodization::ApodParams p = checkInput();
    view().apodPreview(p.lor, p.gauss, p.cos2, p.hamming, p.shift, p.shifting, p.shiftingAxis);
}

bool ApodWindow::flushPreview() {
    // Reports whether a queued preview was drawn.
    if (!pending_)
        return false;
    apodPreview();
    return true;
}

void ApodWindow::applyFunc() {
    // Input is read before pending_ is cleared, so invalid input throws with the queued preview
    // still in place.
    const apodization::ApodParams p = checkInput();
    pending_ = false;
    previewTimer_->stop();
    const bool single = singleSlice()->isChecked();
    // p and single are captured by reference for the workspace operation.
    workspace()->viewOp([&](Current1D& v) {
        v.applyApod(p.lor, p.gauss, p.cos2, p.hamming, p.shift, p.shifting, p.shiftingAxis, single);
    });
}

void ApodWindow::closeWindow() {
    pending_ = false;
    // Stops the timer so no queued preview fires after the window closes.
    previewTimer_->stop();
    ToolWindows::closeWindow();
}

void registerApodActions(ActionRegistry& r) {
    // Each trigger builds a new window; no pointer to it is kept here.
    r.onWorkspace("apodizeAct", [](WorkspaceHost& w) { new ApodWindow(&w); });
}

} // namespace tarvik
