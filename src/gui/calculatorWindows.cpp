/*
 * Builds the three calculator windows opened from the shell: dipolar distance/coupling,
 * temperature calibration, and MQMAS δ1/δ2 ↔ δiso/PQ conversion. Each Go button reads its fields
 * through safeEvalReal (readOrThrow), calls a function from nmr/calculators and writes formatted
 * text back into the fields. Errors are handled in three ways: dipolar errors go straight to
 * guarded; temperature errors put "?" in the result field and then rethrow; MQMAS errors put "-"
 * in both result fields and show the message in the status bar without rethrowing. The dipolar and
 * MQMAS Ok buttons reset every field to zero; the temperature window hides Cancel and labels Ok
 * "&Close".
 */
#include "gui/calculatorWindows.h"

#include "core/exceptions.h"
#include "core/literal.h"
#include "gui/menuActions.h"
#include "gui/tensorWindows.h"
#include "gui/widgets.h"
#include "nmr/calculators.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>

namespace tarvik {

namespace {

// A minWidth of 0 or less keeps the default width; most MQMAS fields pass 0.
QLineEdit* field(const QString& text, QWidget* parent, int minWidth = 100) {
    auto* f = new FieldEdit(text, {}, parent);
    if (minWidth > 0)
        f->setMinimumWidth(minWidth);
    return f;
}

QLabel* label(const char* text, QWidget* parent) {
    // Rich text so the <sub>/<sup> tags in the labels render as sub- and superscripts.
    auto* l = new QLabel(QString::fromUtf8(text), parent);
    l->setTextFormat(Qt::RichText);
    l->setAlignment(Qt::AlignCenter);
    return l;
}

QString q(const std::string& s) { return QString::fromStdString(s); }

// The caller passes one message per field, so the error names the input that failed to evaluate.
double readOrThrow(const QLineEdit* f, const char* error) {
    const auto v = safeEvalReal(f->text());
    if (!v)
        throw TarvikException(error);
    return *v;
}

// Shows "?" in `result` whatever goes wrong in `f`.
template <class F>
void questionOnError(QLineEdit* result, F&& f) {
    // Any exception type is caught, not only TarvikException; it is rethrown after marking so the
    // caller's guarded still reports it.
    try {
        f();
    } catch (...) {
        result->setText(QStringLiteral("?"));
        throw;
    }
}

} // namespace

// ------------------------------------------------------------------ dipolar

DipolarDistanceWindow::DipolarDistanceWindow(ToolHost* father, IsotopeInfo info)
    : ToolWindows(father, calculatorConfig("Dipolar Distance Calculation")), info_(std::move(info)),
      nuclei_(gammaNuclei(info_)) {
    auto* gammaBox = new QGroupBox(QStringLiteral("Gyromagnetic Ratios:"), this);
    auto* gl = new QGridLayout(gammaBox);
    const char* gammaLabels[] = {"γ<sub>1</sub> [10<sup>7</sup> rad/s/T]:", "γ<sub>2</sub> [10<sup>7</sup> rad/s/T]:"};
    // Two columns, k = 0 and 1, one per nucleus. Each combo lists "User" first and then nuclei_ in
    // order, so combo index i > 0 stands for nuclei_[i - 1].
    for (int k = 0; k < 2; ++k) {
        const auto ku = static_cast<std::size_t>(k);
        gl->addWidget(label(gammaLabels[k], gammaBox), 0, k);
        nucleus[ku] = new QComboBox(gammaBox);
        nucleus[ku]->addItem(QStringLiteral("User"));
        for (std::size_t i : nuclei_)
            nucleus[ku]->addItem(q(info_.formatName[i]));
        connect(nucleus[ku], &QComboBox::activated, this,
                [this, k](int index) { guarded([this, k, index] { setNucleus(k, index); }); });
        gl->addWidget(nucleus[ku], 1, k);
        gammaEntries[ku] = field(QStringLiteral("0.0"), gammaBox);
        // Typing a gamma by hand sets its combo back to "User". textEdited fires only on user
        // edits, so setNucleus writing the field does not undo the choice.
        connect(gammaEntries[ku], &QLineEdit::textEdited, this, [this, ku] { nucleus[ku]->setCurrentIndex(0); });
        gl->addWidget(gammaEntries[ku], 2, k);
    }
    grid()->addWidget(gammaBox, 0, 0);

    // type 0 is distance and 1 is coupling; it indexes goButtons, is passed to calc, and puts the
    // boxes in grid rows 1 and 2 below the gamma box.
    auto group = [&](int type, const char* title, const char* text, QLineEdit*& entry) {
        auto* box = new QGroupBox(QString::fromUtf8(title), this);
        auto* l = new QGridLayout(box);
        auto* go = new QPushButton(QStringLiteral("Go"), box);
        goButtons[static_cast<std::size_t>(type)] = go;
        connect(go, &QPushButton::clicked, this, [this, type] { guarded([this, type] { calc(type); }); });
        l->addWidget(go, 1, 0);
        l->addWidget(label(text, box), 0, 1);
        entry = field(QStringLiteral("0"), box);
        l->addWidget(entry, 1, 1);
        grid()->addWidget(box, type + 1, 0);
    };
    group(0, "Distance:", "r [Å]", rEntry);
    group(1, "Dipolar Coupling:", "D [kHz]", dEntry);
    finishSetup();
}

void DipolarDistanceWindow::setNucleus(int which, int index) {
    QComboBox* box = nucleus[static_cast<std::size_t>(which)];
    // The index is set even when the call comes from code rather than the combo.
    box->setCurrentIndex(index);
    // Index 0 ("User") or an index past the list leaves the typed gamma alone.
    if (index <= 0 || static_cast<std::size_t>(index) > nuclei_.size())
        return;
    const auto& gamma = info_.gamma[nuclei_[static_cast<std::size_t>(index - 1)]];
    // A nucleus without a known gamma also leaves the field unchanged.
    if (gamma)
        gammaEntries[static_cast<std::size_t>(which)]->setText(q(realText(*gamma)));
}

void DipolarDistanceWindow::applyFunc() {
    for (QLineEdit* f : {gammaEntries[0], gammaEntries[1], rEntry, dEntry})
        f->setText(QStringLiteral("0.0"));
    for (QComboBox* b : nucleus)
        b->setCurrentIndex(0);
}

void DipolarDistanceWindow::calc(int type) {
    const char* gammaError = "Dipolar Distance: Invalid input in gamma values";
    // Both gammas are read before r or D, so a bad gamma is reported first.
    const double g1 = readOrThrow(gammaEntries[0], gammaError);
    const double g2 = readOrThrow(gammaEntries[1], gammaError);
    // type 0 starts from r, any other type from D; both fields are then written from the result,
    // so the input field is reformatted as well.
    const DipolarResult res = type == 0
                                  ? dipolarFromDistance(g1, g2, readOrThrow(rEntry, "Dipolar Distance: Invalid input in r"))
                                  : dipolarFromCoupling(g1, g2, readOrThrow(dEntry, "Dipolar Distance: Invalid input in D"));
    rEntry->setText(q(dipolarText(res.r)));
    dEntry->setText(q(dipolarText(res.d)));
}

// ------------------------------------------------------------------ temperature

TempCalWindow::TempCalWindow(ToolHost* father)
    : ToolWindows(father, {.name = QStringLiteral("Temperature Calibration"), .menuDisable = false,
                           .okName = QStringLiteral("&Close")}) {
    // Only Ok remains, labelled "&Close" by the configuration above.
    cancelButton()->hide();
    tabs = new QTabWidget(this);
    grid()->addWidget(tabs, 0, 0);

    // fieldLabel is an out-parameter so the shift label can be retitled per calibration; the
    // temperature labels are never changed, which is why tempLabel is reused for both groups.
    auto goGroup = [](QWidget* parent, const char* title, QLabel*& fieldLabel, const char* labelText,
                      QLineEdit*& entry, QPushButton*& go) {
        auto* box = new QGroupBox(QString::fromUtf8(title), parent);
        auto* l = new QGridLayout(box);
        go = new QPushButton(QStringLiteral("Go"), box);
        l->addWidget(go, 1, 0);
        fieldLabel = label(labelText, box);
        l->addWidget(fieldLabel, 0, 1);
        entry = field(QString(), box);
        l->addWidget(entry, 1, 1);
        return box;
    };

    // Chemical shift based.
    auto* shiftTab = new QWidget;
    auto* sl = new QGridLayout(shiftTab);
    shiftChoice = new QComboBox(shiftTab);
    for (const ShiftCalibration& c : shiftCalibrations())
        shiftChoice->addItem(q(c.name));
    sl->addWidget(shiftChoice, 0, 0);
    refGroup = new QGroupBox(QStringLiteral("Relative to:"), shiftTab);
    auto* rl = new QGridLayout(refGroup);
    rl->addWidget(label("δ [ppm]", refGroup), 0, 0);
    rl->addWidget(label("T [K]", refGroup), 0, 1);
    delta0Entry = field(QString(), refGroup);
    t0Entry = field(QString(), refGroup);
    rl->addWidget(delta0Entry, 1, 0);
    rl->addWidget(t0Entry, 1, 1);
    sl->addWidget(refGroup, 1, 0);
    sl->addWidget(goGroup(shiftTab, "Shift to Temperature:", shiftLabel, "Δδ [ppm]", shiftEntry, shiftToTempButton),
                  2, 0);
    QLabel* tempLabel = nullptr;
    sl->addWidget(goGroup(shiftTab, "Temperature to Shift:", tempLabel, "Temperature [K]", shiftTempEntry,
                          tempToShiftButton),
                  3, 0);
    shiftSource = new QLabel(shiftTab);
    shiftSource->setWordWrap(true);
    sl->addWidget(shiftSource, 4, 0);
    tabs->addTab(shiftTab, QStringLiteral("Chemical Shift Based"));

    // T1 based.
    auto* t1Tab = new QWidget;
    auto* tl = new QGridLayout(t1Tab);
    t1Choice = new QComboBox(t1Tab);
    for (const T1Calibration& c : t1Calibrations())
        t1Choice->addItem(q(c.name));
    tl->addWidget(t1Choice, 0, 0);
    QLabel* t1Label = nullptr;
    tl->addWidget(goGroup(t1Tab, "T1 to Temperature:", t1Label, "T1 [s]", t1Entry, t1ToTempButton), 1, 0);
    tl->addWidget(goGroup(t1Tab, "Temperature to T1:", tempLabel, "Temperature [K]", t1TempEntry, tempToT1Button), 2,
                  0);
    t1Source = new QLabel(t1Tab);
    t1Source->setWordWrap(true);
    tl->addWidget(t1Source, 3, 0);
    // The stretch row below the last widget keeps the T1 groups at the top of the tab.
    tl->setRowStretch(4, 1);
    tabs->addTab(t1Tab, QStringLiteral("T1 Based"));

    // Connected only after the lists are filled, so the index signals from filling reach no
    // handler; the initial state comes from the explicit calls to setT1Calibration(0) and
    // setShiftCalibration(0).
    connect(shiftChoice, &QComboBox::currentIndexChanged, this,
            [this](int i) { guarded([this, i] { setShiftCalibration(i); }); });
    connect(t1Choice, &QComboBox::currentIndexChanged, this,
            [this](int i) { guarded([this, i] { setT1Calibration(i); }); });
    connect(shiftToTempButton, &QPushButton::clicked, this, [this] { guarded([this] { shiftToTempCalc(); }); });
    connect(tempToShiftButton, &QPushButton::clicked, this, [this] { guarded([this] { tempToShiftCalc(); }); });
    connect(t1ToTempButton, &QPushButton::clicked, this, [this] { guarded([this] { t1ToTempCalc(); }); });
    connect(tempToT1Button, &QPushButton::clicked, this, [this] { guarded([this] { tempToT1Calc(); }); });
    setT1Calibration(0);
    // The fixed size leaves room for the reference fields of the relative
    // calibrations, which are hidden for the first one.
    refGroup->setVisible(true);
    finishSetup();
    // Runs after finishSetup, so the size is fixed with the reference fields shown; this call then
    // shows or hides them for the first calibration.
    setShiftCalibration(0);
}

void TempCalWindow::setShiftCalibration(int index) {
    const auto& cals = shiftCalibrations();
    // An index outside the list, such as -1 from an emptied combo, changes nothing.
    if (index < 0 || static_cast<std::size_t>(index) >= cals.size())
        return;
    const ShiftCalibration& c = cals[static_cast<std::size_t>(index)];
    // Both fields are cleared so a result from the previous calibration is not left next to the
    // new one.
    shiftEntry->clear();
    shiftTempEntry->clear();
    shiftLabel->setText(q(c.shiftLabel));
    shiftSource->setText(q(c.source));
    refGroup->setVisible(c.relative);
    // Only relative calibrations get default δ0 and T0; otherwise the fields are emptied along
    // with their hidden group.
    delta0Entry->setText(c.relative ? q(c.delta0Default) : QString());
    t0Entry->setText(c.relative ? q(c.t0Default) : QString());
}

void TempCalWindow::setT1Calibration(int index) {
    const auto& cals = t1Calibrations();
    if (index < 0 || static_cast<std::size_t>(index) >= cals.size())
        return;
    t1Entry->clear();
    t1TempEntry->clear();
    t1Source->setText(q(cals[static_cast<std::size_t>(index)].source));
}

// failField is the result field the caller fills, and it gets "?" on bad reference input. For a
// calibration that is not relative, delta0 and t0 keep the caller's values (0.0 in both callers).
void TempCalWindow::readReferences(QLineEdit* failField, double& delta0, double& t0) const {
    const ShiftCalibration& c = shiftCalibrations()[static_cast<std::size_t>(shiftChoice->currentIndex())];
    if (!c.relative)
        return;
    const auto d = safeEvalReal(delta0Entry->text());
    const auto t = safeEvalReal(t0Entry->text());
    if (!d || !t) {
        failField->setText(QStringLiteral("?"));
        throw TarvikException("Temperature Calibration: Invalid input in References values");
    }
    delta0 = *d;
    t0 = *t;
}

void TempCalWindow::shiftToTempCalc() {
    questionOnError(shiftTempEntry, [this] {
        // The shift is read before the references, so a bad Δδ is reported ahead of bad reference
        // values.
        const double shift = readOrThrow(shiftEntry, "Temperature Calibration: Invalid input in Delta value");
        double delta0 = 0.0, t0 = 0.0;
        readReferences(shiftTempEntry, delta0, t0);
        // The combo index is the position in shiftCalibrations(), the same list the combo was
        // filled from.
        const double t = shiftToTemp(static_cast<std::size_t>(shiftChoice->currentIndex()), shift, delta0, t0);
        shiftTempEntry->setText(q(calibrationText(t)));
    });
}

void TempCalWindow::tempToShiftCalc() {
    questionOnError(shiftEntry, [this] {
        const double t = readOrThrow(shiftTempEntry, "Temperature Calibration: Invalid input in Temp value");
        double delta0 = 0.0, t0 = 0.0;
        readReferences(shiftEntry, delta0, t0);
        const double s = tempToShift(static_cast<std::size_t>(shiftChoice->currentIndex()), t, delta0, t0);
        shiftEntry->setText(q(calibrationText(s)));
    });
}

void TempCalWindow::t1ToTempCalc() {
    questionOnError(t1TempEntry, [this] {
        const double t1 = readOrThrow(t1Entry, "Temperature Calibration: Invalid input in Temp value");
        // Same pattern without references: the T1 calibrations need only the entered value and the
        // chosen index.
        t1TempEntry->setText(q(calibrationText(t1ToTemp(static_cast<std::size_t>(t1Choice->currentIndex()), t1))));
    });
}

void TempCalWindow::tempToT1Calc() {
    questionOnError(t1Entry, [this] {
        // Errors leave "?" in the T1 field, the one this direction writes.
        const double t = readOrThrow(t1TempEntry, "Temperature Calibration: Invalid input in Temp value");
        t1Entry->setText(q(calibrationText(tempToT1(static_cast<std::size_t>(t1Choice->currentIndex()), t))));
    });
}

// ------------------------------------------------------------------ MQMAS

MqmasExtractWindow::MqmasExtractWindow(ToolHost* father) : ToolWindows(father, calculatorConfig("MQMAS")) {
    auto* common = new QGroupBox(this);
    auto* cl = new QGridLayout(common);
    cl->addWidget(label("I:", common), 0, 0);
    spinChoice = new QComboBox(common);
    for (const MqmasSpin& s : MQMAS_SPINS)
        spinChoice->addItem(QString::fromUtf8(s.name));
    cl->addWidget(spinChoice, 1, 0);
    cl->addWidget(label("ν<sub>0</sub> [MHz]", common), 0, 1);
    nu0Entry = field(QStringLiteral("0.0"), common, 0);
    cl->addWidget(nu0Entry, 1, 1);
    grid()->addWidget(common, 0, 0, 1, 2);

    auto* deltaBox = new QGroupBox(QStringLiteral("δ1/δ2:"), this);
    auto* dl = new QGridLayout(deltaBox);
    dl->addWidget(label("δ<sub>1</sub> [ppm]", deltaBox), 0, 0);
    delta1Entry = field(QStringLiteral("0.0"), deltaBox, 200);
    dl->addWidget(delta1Entry, 1, 0);
    dl->addWidget(label("δ<sub>2</sub> [ppm]", deltaBox), 2, 0);
    delta2Entry = field(QStringLiteral("0.0"), deltaBox, 0);
    dl->addWidget(delta2Entry, 3, 0);
    calcIsoPqButton = new QPushButton(QStringLiteral("Calc δiso/PQ"), deltaBox);
    dl->addWidget(calcIsoPqButton, 4, 0);
    grid()->addWidget(deltaBox, 1, 0);

    auto* isoBox = new QGroupBox(QStringLiteral("δiso/PQ:"), this);
    auto* il = new QGridLayout(isoBox);
    il->addWidget(label("δ<sub>iso</sub> [ppm]", isoBox), 0, 0);
    deltaIsoEntry = field(QStringLiteral("0.0"), isoBox, 0);
    il->addWidget(deltaIsoEntry, 1, 0);
    il->addWidget(label("P<sub>Q</sub> [MHz]", isoBox), 2, 0);
    pqEntry = field(QStringLiteral("0.0"), isoBox, 0);
    il->addWidget(pqEntry, 3, 0);
    calcDeltaButton = new QPushButton(QStringLiteral("Calc δ1/δ2"), isoBox);
    il->addWidget(calcDeltaButton, 4, 0);
    grid()->addWidget(isoBox, 1, 1);

    connect(calcIsoPqButton, &QPushButton::clicked, this, [this] { guarded([this] { calcIsoPq(); }); });
    connect(calcDeltaButton, &QPushButton::clicked, this, [this] { guarded([this] { calcDelta(); }); });
    finishSetup();
}

void MqmasExtractWindow::applyFunc() {
    for (QLineEdit* f : {nu0Entry, delta1Entry, delta2Entry, deltaIsoEntry, pqEntry})
        f->setText(QStringLiteral("0"));
    // Index 0 is the first entry of MQMAS_SPINS, the order the combo was filled in.
    spinChoice->setCurrentIndex(0);
}

// The MQMAS messages are plain status-bar notes: the results show "-".
void MqmasExtractWindow::calcIsoPq() {
    // Only TarvikException is caught, which is what readOrThrow throws; anything else still
    // reaches guarded. A caught error is shown as a note and not rethrown.
    try {
        const double nu0 = readOrThrow(nu0Entry, "MQMAS Extract: Invalid input in V0");
        const double d1 = readOrThrow(delta1Entry, "MQMAS Extract: Invalid input in Delta1");
        const double d2 = readOrThrow(delta2Entry, "MQMAS Extract: Invalid input in Delta2");
        // The spin index follows the order of MQMAS_SPINS, the list used to fill the combo.
        const MqmasIsoPq r = mqmasIsoPq(static_cast<std::size_t>(spinChoice->currentIndex()), nu0, d1, d2);
        deltaIsoEntry->setText(q(realText(r.deltaIso)));
        pqEntry->setText(q(realText(r.pq)));
    } catch (const TarvikException& e) {
        deltaIsoEntry->setText(QStringLiteral("-"));
        pqEntry->setText(QStringLiteral("-"));
        host()->dispMsg(QString::fromStdString(e.what()));
    }
}

void MqmasExtractWindow::calcDelta() {
    try {
        const double nu0 = readOrThrow(nu0Entry, "MQMAS Extract: Invalid input in V0");
        const double iso = readOrThrow(deltaIsoEntry, "MQMAS Extract: Invalid input in DeltaIso");
        const double pq = readOrThrow(pqEntry, "MQMAS Extract: Invalid input in PQ");
        // The reverse of calcIsoPq: ν0, δiso and PQ in, δ1 and δ2 out, with the same "-" handling
        // on failure.
        const MqmasDeltas r = mqmasDeltas(static_cast<std::size_t>(spinChoice->currentIndex()), nu0, iso, pq);
        delta1Entry->setText(q(realText(r.delta1)));
        delta2Entry->setText(q(realText(r.delta2)));
    } catch (const TarvikException& e) {
        delta1Entry->setText(QStringLiteral("-"));
        delta2Entry->setText(QStringLiteral("-"));
        host()->dispMsg(QString::fromStdString(e.what()));
    }
}

// ------------------------------------------------------------------ menu actions

void registerCalculatorActions(ActionRegistry& r) {
    // All three windows are built with the shell as their host; the dipolar window loads the
    // program's isotope data again each time it is opened.
    ShellHost* shell = &r.shell();
    r.add("dipolarconvAct", [shell] { new DipolarDistanceWindow(shell, loadProgramIsotopes(shell)); });
    r.add("mqmasconvAct", [shell] { new MqmasExtractWindow(shell); });
    r.add("tempcalAct", [shell] { new TempCalWindow(shell); });
}

} // namespace tarvik
