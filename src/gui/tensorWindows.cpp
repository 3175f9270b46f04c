/*
 * Builds two calculator windows that convert NMR tensor parameters between conventions, along with
 * a loader for the program's isotope table and the menu hooks that open the windows. Each window
 * lays out one group of fields per convention, each with a Go button. Pressing Go reads that
 * group's fields through safeEvalReal, runs the conversion, and writes the resulting texts back
 * into the fields of every group. Bad input throws TarvikException, raised inside guarded. Apply
 * puts every field back to its starting text. The quadrupole window also fills spin and Q from the
 * isotope table when a nucleus is picked.
 */
#include "gui/tensorWindows.h"

#include "core/exceptions.h"
#include "core/literal.h"
#include "gui/menuActions.h"
#include "gui/programPaths.h"
#include "gui/widgets.h"
#include "nmr/calculators.h"
#include "nmr/tensorConversions.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <algorithm>

namespace tarvik {

// With three warnings, the message is the first one followed by " (and 2 more problems)". With a
// null father nothing is shown, but the table is still returned.
IsotopeInfo loadProgramIsotopes(ToolHost* father) {
    IsotopeInfo info = getIsotopeInfo(programFile(QStringLiteral("IsotopeProperties")).toStdString());
    if (father && !info.warnings.empty()) {
        QString msg = QString::fromStdString(info.warnings.front());
        if (info.warnings.size() > 1)
            msg += QStringLiteral(" (and %1 more problems)").arg(info.warnings.size() - 1);
        father->dispMsg(msg, QStringLiteral("red"));
    }
    return info;
}

namespace {

// The minimum width keeps each entry wide enough to show a full number.
QLineEdit* wideField(const QString& text, QWidget* parent) {
    auto* f = new FieldEdit(text, {}, parent);
    f->setMinimumWidth(100);
    return f;
}

QPushButton* goButton(QWidget* parent) {
    auto* b = new QPushButton(QStringLiteral("Go"), parent);
    b->setMinimumWidth(100);
    return b;
}

// Turns the std::string result texts of the conversion functions into QString.
QString q(const std::string& s) { return QString::fromStdString(s); }

} // namespace

// ------------------------------------------------------------------ shift

ShiftConversionWindow::ShiftConversionWindow(ToolHost* father)
    : ToolWindows(father, calculatorConfig("Chemical Shift Conversions")) {
    // The index of each group in groups is cast to ShiftConvention in shiftCalc, so this order
    // must match that enum.
    struct Group {
        const char* title;
        std::array<const char*, 3> labels;
    };
    const std::array<Group, 4> groups{{
        {"Standard Convention:", {"δ<sub>11</sub> [ppm]", "δ<sub>22</sub> [ppm]", "δ<sub>33</sub> [ppm]"}},
        {"xyz Convention:", {"δ<sub>xx</sub> [ppm]", "δ<sub>yy</sub> [ppm]", "δ<sub>zz</sub> [ppm]"}},
        {"Haeberlen Convention", {"δ<sub>iso</sub> [ppm]", "δ<sub>aniso</sub> [ppm]", "η"}},
        {"Hertzfeld-Berger Convention", {"δ<sub>iso</sub> [ppm]", "Ω [ppm]", "κ"}},
    }};
    for (int type = 0; type < 4; ++type) {
        const Group& g = groups[static_cast<std::size_t>(type)];
        auto* box = new QGroupBox(QString::fromUtf8(g.title), this);
        auto* l = new QGridLayout(box);
        goButtons[static_cast<std::size_t>(type)] = goButton(box);
        // type is captured by value, so each button runs shiftCalc for its own row.
        connect(goButtons[static_cast<std::size_t>(type)], &QPushButton::clicked, this,
                [this, type] { guarded([this, type] { shiftCalc(type); }); });
        l->addWidget(goButtons[static_cast<std::size_t>(type)], 1, 0);
        for (int i = 0; i < 3; ++i) {
            auto* label = new QLabel(QString::fromUtf8(g.labels[static_cast<std::size_t>(i)]), box);
            label->setTextFormat(Qt::RichText);
            label->setAlignment(Qt::AlignCenter);
            l->addWidget(label, 0, i + 1);
            // A reference into fields, so the assignment below fills the array slot itself.
            QLineEdit*& f = fields[static_cast<std::size_t>(type)][static_cast<std::size_t>(i)];
            f = wideField(QStringLiteral("0"), box);
            l->addWidget(f, 1, i + 1);
        }
        grid()->addWidget(box, type, 0);
    }
    finishSetup();
}

void ShiftConversionWindow::applyFunc() {
    // Apply does no conversion; it returns every field to "0".
    for (auto& row : fields)
        for (QLineEdit* f : row)
            f->setText(QStringLiteral("0"));
}

void ShiftConversionWindow::shiftCalc(int type) {
    const auto conv = static_cast<ShiftConvention>(type);
    std::array<double, 3> values{};
    for (std::size_t i = 0; i < 3; ++i) {
        // All three values must parse. The first failure throws before any field is written, so
        // the window is left unchanged.
        const auto v = safeEvalReal(fields[static_cast<std::size_t>(type)][i]->text());
        if (!v)
            throw TarvikException(shiftConversionError(conv));
        values[i] = *v;
    }
    // The result holds one row of three texts per convention, in the order of groups. Every row is
    // rewritten, including the one that was read.
    const auto texts = shiftConversionTexts(shiftConversion(values, conv));
    for (std::size_t t = 0; t < 4; ++t)
        for (std::size_t i = 0; i < 3; ++i)
            fields[t][i]->setText(q(texts[t][i]));
}

// ------------------------------------------------------------------ quadrupole

QuadConversionWindow::QuadConversionWindow(ToolHost* father, IsotopeInfo info)
    : ToolWindows(father, calculatorConfig("Quadrupolar Coupling Conversions")), info_(std::move(info)),
      nuclei_(quadrupolarNuclei(info_)) {
    auto* common = new QGroupBox(QStringLiteral("Common Parameters:"), this);
    auto* cl = new QGridLayout(common);
    auto label = [](const char* text, QWidget* parent) {
        auto* l = new QLabel(QString::fromUtf8(text), parent);
        l->setTextFormat(Qt::RichText);
        l->setAlignment(Qt::AlignCenter);
        return l;
    };
    cl->addWidget(label("Nucleus:", common), 0, 0);
    nucleus = new QComboBox(common);
    // Item 0 is "User", so item k stands for nuclei_[k - 1]; setNucleus relies on this offset.
    nucleus->addItem(QStringLiteral("User"));
    for (std::size_t i : nuclei_)
        nucleus->addItem(q(info_.formatName[i]));
    connect(nucleus, &QComboBox::activated, this, [this](int index) { guarded([this, index] { setNucleus(index); }); });
    cl->addWidget(nucleus, 1, 0);
    cl->addWidget(label("I:", common), 0, 1);
    spinBox = new QComboBox(common);
    for (const SpinChoice& s : QUAD_SPINS)
        spinBox->addItem(QString::fromUtf8(s.name));
    // Only a choice by the user means the values no longer belong to the nucleus.
    connect(spinBox, &QComboBox::activated, this, [this] { nucleus->setCurrentIndex(0); });
    cl->addWidget(spinBox, 1, 1);
    cl->addWidget(label("Q [fm<sup>2</sup>]:", common), 0, 2);
    qEntry = wideField(QStringLiteral("ND"), common);
    // textEdited ignores setText calls, so the Q value written by setNucleus or quadCalc does not
    // reset the nucleus to "User".
    connect(qEntry, &QLineEdit::textEdited, this, [this] { nucleus->setCurrentIndex(0); });
    cl->addWidget(qEntry, 1, 2);
    cl->addWidget(label("η:", common), 0, 3);
    etaEntry = wideField(QStringLiteral("0"), common);
    cl->addWidget(etaEntry, 1, 3);
    grid()->addWidget(common, 0, 0);

    // Adds a titled box holding a Go button and returns its layout, so the caller can add that
    // convention's fields. type is cast to QuadConvention in quadCalc.
    auto group = [&](int type, const char* title, int row) {
        auto* box = new QGroupBox(QString::fromUtf8(title), this);
        auto* l = new QGridLayout(box);
        QPushButton* go = goButton(box);
        goButtons[static_cast<std::size_t>(type)] = go;
        connect(go, &QPushButton::clicked, this, [this, type] { guarded([this, type] { quadCalc(type); }); });
        l->addWidget(go, 1, 0);
        grid()->addWidget(box, row, 0);
        return l;
    };
    QGridLayout* l = group(0, "C_Q Convention:", 1);
    l->addWidget(label("C<sub>Q</sub>/2π [MHz:]", this), 0, 1);
    cqEntry = wideField(QStringLiteral("0"), this);
    l->addWidget(cqEntry, 1, 1);
    l = group(1, "ω_Q Convention:", 2);
    l->addWidget(label("ω<sub>Q</sub>/2π [MHz]:", this), 0, 1);
    wqEntry = wideField(QStringLiteral("0"), this);
    l->addWidget(wqEntry, 1, 1);
    l = group(2, "Field Gradients:", 3);
    const char* vLabels[] = {"V<sub>xx</sub> [V/m<sup>2</sup>]:", "V<sub>yy</sub> [V/m<sup>2</sup>]:",
                             "V<sub>zz</sub> [V/m<sup>2</sup>]:"};
    for (int i = 0; i < 3; ++i) {
        l->addWidget(label(vLabels[i], this), 0, i + 1);
        vEntries[static_cast<std::size_t>(i)] = wideField(QStringLiteral("ND"), this);
        l->addWidget(vEntries[static_cast<std::size_t>(i)], 1, i + 1);
    }
    finishSetup();
}

void QuadConversionWindow::applyFunc() {
    cqEntry->setText(QStringLiteral("0"));
    etaEntry->setText(QStringLiteral("0"));
    wqEntry->setText(QStringLiteral("0"));
    qEntry->setText(QStringLiteral("ND"));
    for (QLineEdit* v : vEntries)
        v->setText(QStringLiteral("ND"));
}

void QuadConversionWindow::setNucleus(int index) {
    nucleus->setCurrentIndex(index);
    // "User" (index 0) or an index past the list changes only the selection.
    if (index <= 0 || static_cast<std::size_t>(index) > nuclei_.size())
        return;
    // index 3, for example, selects nuclei_[2] because of the "User" entry.
    const std::size_t iso = nuclei_[static_cast<std::size_t>(index - 1)];
    // A spin the choice does not offer leaves the choice as it is.
    if (info_.spin[iso])
        if (const auto s = quadSpinIndex(*info_.spin[iso]))
            spinBox->setCurrentIndex(static_cast<int>(*s));
    // A nucleus with no Q in the table leaves the Q field as it was.
    if (info_.q[iso])
        qEntry->setText(q(realText(*info_.q[iso])));
}

void QuadConversionWindow::quadCalc(int type) {
    const auto conv = static_cast<QuadConvention>(type);
    std::array<double, 3> values{};
    auto read = [](QLineEdit* f, const char* error) {
        const auto v = safeEvalReal(f->text());
        if (!v)
            throw TarvikException(error);
        return *v;
    };
    // Type 0 reads Cq and η, type 1 reads ωQ and η, and any other type reads the three gradients.
    if (type == 0) {
        values[0] = read(cqEntry, "Quad Conversion: Invalid input in Cq definition");
        values[1] = read(etaEntry, "Quad Conversion: Invalid input in Cq definition");
    } else if (type == 1) {
        values[0] = read(wqEntry, "Quad Conversion: Invalid input in Wq definition");
        values[1] = read(etaEntry, "Quad Conversion: Invalid input in Wq definition");
    } else {
        for (std::size_t i = 0; i < 3; ++i)
            values[i] = read(vEntries[i], "Quad Conversion: Invalid input in field gradients");
    }
    std::optional<double> qm;
    // Q is entered in fm² and scaled to m², since 1 fm² is 1e-30 m². Text such as "ND" leaves Q
    // absent, which only the field-gradient input refuses.
    if (const auto v = safeEvalReal(qEntry->text()))
        qm = *v * 1e-30;
    else if (conv == QuadConvention::FieldGradient)
        throw TarvikException("Quad Conversion: Invalid input in quadrupole moment Q");
    // currentIndex is -1 only for an empty box; the clamp then picks the first spin.
    const double spin = QUAD_SPINS[static_cast<std::size_t>(std::max(0, spinBox->currentIndex()))].value;
    const QuadTexts t = quadConversionTexts(quadConversion(values, spin, conv, qm));
    etaEntry->setText(q(t.eta));
    cqEntry->setText(q(t.cq));
    wqEntry->setText(q(t.wq));
    for (std::size_t i = 0; i < 3; ++i)
        vEntries[i]->setText(q(t.v[i]));
    // Gradients that come back as "ND" show Q as "ND" too; only the first gradient text is
    // checked.
    if (t.v[0] == "ND")
        qEntry->setText(QStringLiteral("ND"));
}

// ------------------------------------------------------------------ menu actions

void registerTensorActions(ActionRegistry& r) {
    ShellHost* shell = &r.shell();
    r.add("shiftconvAct", [shell] { new ShiftConversionWindow(shell); });
    // Each trigger builds a new window. The isotope file is read again every time the quadrupole
    // window opens.
    r.add("quadconvAct", [shell] { new QuadConversionWindow(shell, loadProgramIsotopes(shell)); });
}

} // namespace tarvik
