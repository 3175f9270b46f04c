// The NMR utility windows: periodic table, details and list windows, the
// tensor conversions and the calculators, driven through their widgets.
#include "guiTestUtil.h"

#include "gui/calculatorWindows.h"
#include "gui/nmrTableWindow.h"
#include "gui/tensorWindows.h"
#include "gui/programPaths.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QTabWidget>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

using namespace tarvik;
using namespace tarvik::test;

namespace {

// Reads the program's own IsotopeProperties file through programFile and getIsotopeInfo, so every
// test that calls this gets a freshly parsed IsotopeInfo of the real data.
IsotopeInfo programIsotopes() { return getIsotopeInfo(programFile(QStringLiteral("IsotopeProperties")).toStdString()); }

// setText alone does not emit returnPressed or editingFinished, so the Return key press is what
// makes the field's handler run as it would for a user.
void typeReturn(QLineEdit* f, const QString& text) {
    f->setText(text);
    QTest::keyClick(f, Qt::Key_Return);
}

// Index of an item of a choice, failing the test when it is absent.
int itemIndex(const QComboBox* box, const QString& text) {
    // findText gives -1 for an absent item; the EXPECT records a failure without stopping, and
    // callers then pass -1 on, which clears a combo box's choice instead of crashing.
    const int i = box->findText(text);
    EXPECT_GE(i, 0) << text.toStdString();
    return i;
}

// Collects column c top to bottom in the table's current row order, so a comparison with a list
// checks both the content and the sort order.
QStringList column(const QTableWidget* t, int c) {
    QStringList l;
    for (int r = 0; r < t->rowCount(); ++r)
        l << t->item(r, c)->text();
    return l;
}

// Twelve tab-separated column names that precede the data rows; the fixtures below supply twelve
// fields per row to match it.
const char* const HEADER = "Z\tSymbol\tName\tMass\tSpin\tAbundance\tGamma\tQ\tXi\tSample\tCondition\tLifetime\n";

} // namespace

// ------------------------------------------------------------------ periodic table

TEST(NmrTableWindow, FieldStrengthThroughTheFields) {
    // The field strength, the electron frequency and every isotope cell are linked: editing any
    // one recomputes the others, and an open details window follows too.
    ScriptedProgram w;
    auto* t = new PeriodicTable(&w, programIsotopes());
    EXPECT_EQ(t->windowTitle(), "NMR table");
    EXPECT_FALSE(t->problemLabel->isVisibleTo(t));
    EXPECT_EQ(t->cellEntries.at(1)->text(), "600.00");
    EXPECT_EQ(t->b0Entry->text(), "14.09");
    EXPECT_EQ(t->electronEntry->text(), "394.94");
    EXPECT_EQ(t->cellLabels.at(13)->text(), "13: <sup>27</sup>Al");
    // Captured at the default field so the cell can later be checked for proportional scaling
    // rather than for a fixed text.
    const double al600 = t->cellEntries.at(13)->text().toDouble();
    // Opened before the field changes so the test can check that an already open details window is
    // updated.
    auto* d = t->openDetails(1);

    // Typed 9.4 is shown back as 9.40 with two decimals, and hydrogen's cell becomes 400.21.
    typeReturn(t->b0Entry, QStringLiteral("9.4"));
    EXPECT_EQ(t->b0Entry->text(), "9.40");
    EXPECT_EQ(t->cellEntries.at(1)->text(), "400.21");
    // Every cell in proportion, and the open details window follows.
    EXPECT_NEAR(t->cellEntries.at(13)->text().toDouble(), al600 * 400.21 / 600.0, 0.01);
    // Only the first six characters are compared because the details window may show the frequency
    // with more digits.
    EXPECT_EQ(d->rows.at(0).frequency->text().left(6), "400.21");

    // Editing a cell works backwards: hydrogen at 400 MHz sets the field, shown rounded as 9.39.
    typeReturn(t->cellEntries.at(1), QStringLiteral("400"));
    EXPECT_EQ(t->b0Entry->text(), "9.39");
    EXPECT_EQ(t->cellEntries.at(1)->text(), "400.00");

    // An unreadable value changes nothing.
    for (QLineEdit* f : {t->b0Entry, t->electronEntry, t->cellEntries.at(13)}) {
        typeReturn(f, QStringLiteral("abc"));
        EXPECT_EQ(t->cellEntries.at(1)->text(), "400.00");
        EXPECT_EQ(t->b0Entry->text(), "9.39");
    }
    // A frequency typed in the details window sets the field from that isotope.
    typeReturn(d->rows.at(0).frequency, QStringLiteral("600"));
    EXPECT_EQ(t->cellEntries.at(1)->text(), "600.00");

    // Closing the table closes its windows.
    QPointer<DetailWindow> guard(d);
    t->close();
    QApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(guard.isNull());
}

TEST(NmrTableWindow, DetailsShowAndSelectIsotopes) {
    ScriptedProgram w;
    auto* t = new PeriodicTable(&w, programIsotopes());
    auto* d = t->openDetails(1);
    EXPECT_EQ(d->windowTitle(), "Details");
    EXPECT_EQ(d->nameLabel->text(), "Hydrogen");
    // Hydrogen has three isotope rows in the program file; row 2 is tritium.
    ASSERT_EQ(d->rows.size(), 3u);
    EXPECT_EQ(d->rows[0].labels[0]->text(), "1");
    EXPECT_EQ(d->rows[0].labels[1]->text(), "1/2");
    EXPECT_EQ(d->rows[0].labels[6]->text(), "1");  // relative to itself
    EXPECT_EQ(d->rows[2].labels[2]->text(), "- [12.32 y]");  // tritium: no abundance, unstable
    EXPECT_EQ(d->rows[2].labels[6]->text(), "-");
    // The first isotope is the one selected by default, so its radio button starts checked.
    EXPECT_TRUE(static_cast<QRadioButton*>(d->rows[0].radio)->isChecked());

    // The radio button selects the isotope shown in the table.
    static_cast<QRadioButton*>(d->rows[1].radio)->click();
    // The cell label changes to mass 2 and the cell to that isotope's frequency at the current
    // field.
    EXPECT_EQ(t->cellLabels.at(1)->text(), "1: <sup>2</sup>H");
    EXPECT_EQ(t->cellEntries.at(1)->text(), "92.10");
    // table().selected(element) reports the isotope now chosen for that element, and it must be
    // the same one the row holds.
    EXPECT_EQ(t->table().selected(1), d->rows[1].isotope);

    // N and the symbol choice show another element.
    d->numberBox->setValue(13);
    // Changing the number box switches the whole window to element 13, including the symbol
    // choice.
    EXPECT_EQ(d->nameLabel->text(), "Aluminium");
    EXPECT_EQ(d->symbolBox->currentText(), "Al");
    ASSERT_EQ(d->rows.size(), 1u);
    EXPECT_EQ(d->rows[0].labels[9]->text(), "68.77");
    // setCurrentIndex does not emit activated, which Qt emits only for user choices, so the signal
    // is emitted by hand to run the window's handler.
    const int h = itemIndex(d->symbolBox, "H");
    d->symbolBox->setCurrentIndex(h);
    emit d->symbolBox->activated(h);
    EXPECT_EQ(d->numberBox->value(), 1);
    EXPECT_EQ(d->rows.size(), 3u);
}

TEST(NmrTableWindow, ListOrders) {
    // Q: equal values, an absent one and a negative one, so that ties and
    // absent values show where they go.
    const std::string text = std::string(HEADER) +
                             "1\tH\tHydrogen\t1\t0.5\t99\t26.75\t-\t100\tS\tC\t-\n"
                             "3\tLi\tLithium\t6\t1\t7\t3.9\t-0.08\t14.7\tS\tC\t-\n"
                             "3\tLi\tLithium\t7\t1.5\t92\t10.4\t-4\t38.9\tS\tC\t-\n"
                             "5\tB\tBoron\t10\t3\t20\t2.87\t8\t10.7\tS\tC\t-\n"
                             "5\tB\tBoron\t11\t1.5\t80\t8.58\t4\t32.1\tS\tC\t-\n"
                             "7\tN\tNitrogen\t14\t1\t99\t1.93\t2\t7.2\tS\tC\t-\n"
                             "7\tN\tNitrogen\t15\t0.5\t0.4\t-2.7\t-\t10.1\tS\tC\t-\n"
                             "8\tO\tOxygen\t-\t-\t-\t-\t-\t-\t-\t-\t-\n";
    // The fixture text is parsed under the name "fixture"; oxygen's row with only dashes gives no
    // isotope.
    ScriptedProgram w;
    auto* t = new PeriodicTable(&w, parseIsotopeInfo(text, "fixture"));
    auto* l = t->openList();
    EXPECT_EQ(l->windowTitle(), "List");
    EXPECT_EQ(l->size(), QSize(900, 800));
    // Eight columns, with column 0 the nucleus, column 4 Q, column 6 the frequency and column 7 a
    // value that stays 1.0 for hydrogen.
    ASSERT_EQ(l->tableWidget->columnCount(), 8);
    EXPECT_EQ(l->tableWidget->horizontalHeaderItem(4)->text(), "Q [fm^2]");
    // Element order, file order within an element, no row for oxygen.
    EXPECT_EQ(column(l->tableWidget, 0), QStringList({"1H", "6Li", "7Li", "10B", "11B", "14N", "15N"}));

    struct Case {
        const char* order;
        QStringList nuclei;
    };
    const Case cases[] = {
        // Absent Q first when ascending; equal values keep file order.
        {"Q (Ascending)", {"1H", "15N", "7Li", "6Li", "14N", "11B", "10B"}},
        // Descending is the exact reverse: absent last, ties reversed.
        {"Q (Descending)", {"10B", "11B", "14N", "6Li", "7Li", "15N", "1H"}},
        {"Spin (Ascending)", {"1H", "15N", "6Li", "14N", "7Li", "11B", "10B"}},
        {"Spin (Descending)", {"10B", "11B", "7Li", "14N", "6Li", "15N", "1H"}},
        {"Frequency (Descending)", {"1H", "7Li", "11B", "6Li", "10B", "15N", "14N"}},
        {"Element number", {"1H", "6Li", "7Li", "10B", "11B", "14N", "15N"}},
    };
    // Each order is picked by its text and the whole nucleus column is compared. In the frequency
    // order, 15N with gamma −2.7 comes between 10B (2.87) and 14N (1.93), so the sort uses the
    // size of gamma and not its sign.
    for (const Case& c : cases) {
        l->orderBox->setCurrentIndex(itemIndex(l->orderBox, c.order));
        EXPECT_EQ(column(l->tableWidget, 0), c.nuclei) << c.order;
    }
    // Frequencies follow the field.
    l->orderBox->setCurrentIndex(0);
    // Index 0 is the element order, which puts 1H in row 0; its frequency has one decimal in this
    // window.
    EXPECT_EQ(l->tableWidget->item(0, 6)->text(), "600.0");
    // Editing the periodic table's hydrogen cell changes the field, and the open list window
    // follows it.
    typeReturn(t->cellEntries.at(1), QStringLiteral("400"));
    EXPECT_EQ(l->tableWidget->item(0, 6)->text(), "400.0");
    EXPECT_EQ(l->tableWidget->item(0, 7)->text(), "1.0");
}

TEST(NmrTableWindow, BadIsotopeFileGivesAMessage) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The bad file holds one valid row, one line too short to parse and one row with a non-numeric
    // abundance, so only hydrogen survives.
    const std::string bad = dir.filePath(QStringLiteral("IsotopeProperties")).toStdString();
    {
        std::ofstream f(bad);
        f << HEADER << "1\tH\tHydrogen\t1\t0.5\t99.9885\t26.7522128\t-\t100\tS\tC\t-\n"
          << "x\tgarbage line\n"
          << "2\tHe\tHelium\t3\t0.5\tnot-a-number\t-20.38\t-\t76.17\tHe\tgas\t-\n";
    }
    const std::string missing = dir.filePath(QStringLiteral("nothing-here")).toStdString();
    struct Case {
        std::string path;
        std::size_t rows;
    };
    // The bad file keeps one row; a path that does not exist keeps none. In both cases a message
    // must appear.
    for (const Case& c : {Case{bad, 1u}, Case{missing, 0u}}) {
        ScriptedProgram w;
        auto* t = new PeriodicTable(&w, getIsotopeInfo(c.path));
        EXPECT_TRUE(t->problemLabel->isVisibleTo(t)) << c.path;
        EXPECT_FALSE(t->problemLabel->text().isEmpty());
        // The same text goes to the program's message display as to the label inside the table
        // window.
        EXPECT_EQ(w.shown(), t->problemLabel->text());
        EXPECT_EQ(t->table().info().size(), c.rows);
        // The windows on it still work.
        auto* l = t->openList();
        EXPECT_EQ(l->tableWidget->rowCount(), static_cast<int>(c.rows));
        auto* d = t->openDetails(1);
        EXPECT_EQ(d->rows.size(), c.rows);
        // The calculators offer what could be read.
        auto* quad = new QuadConversionWindow(&w, getIsotopeInfo(c.path));
        // Only "User" is left: the sole remaining isotope is hydrogen, and spin 1/2 nuclei are not
        // offered, as the QuadConversion test shows.
        EXPECT_EQ(quad->nucleus->count(), 1);
        t->close();
    }
}

// ------------------------------------------------------------------ tensor conversions

TEST(TensorWindows, ShiftConversion) {
    ScriptedProgram w;
    auto* s = new ShiftConversionWindow(&w);
    EXPECT_EQ(s->windowTitle(), "Chemical Shift Conversions");
    // The dialog buttons are relabelled: cancel closes the window, and ok resets the fields, as
    // the end of this test shows.
    EXPECT_EQ(s->cancelButton()->text(), "Close");
    EXPECT_EQ(s->okButton()->text(), "Reset");
    s->fields[0][0]->setText("100");
    s->fields[0][1]->setText("0");
    s->fields[0][2]->setText("-100");
    s->goButtons[0]->click();
    // One row per convention, each filled from row 0's input. The mean of 100, 0 and −100 is 0,
    // which rows 2 and 3 show first; row 3's 200 is 100 − (−100).
    const QStringList expected[] = {{"100.0", "0.000", "-100.0"},
                                    {"100.0", "0.000", "-100.0"},
                                    {"0.000", "-100.0", "1.000"},
                                    {"0.000", "200.0", "0.000"}};
    for (std::size_t t = 0; t < 4; ++t)
        for (std::size_t i = 0; i < 3; ++i)
            EXPECT_EQ(s->fields[t][i]->text(), expected[t][static_cast<qsizetype>(i)]) << t << " " << i;

    // Haeberlen with eta beyond 1 is clamped; an undefined eta shows "ND".
    s->fields[2][0]->setText("10");
    s->fields[2][1]->setText("0");
    s->fields[2][2]->setText("1.5");
    s->goButtons[2]->click();
    // Both conventions that depend on the out-of-range eta show "ND" rather than a number.
    EXPECT_EQ(s->fields[2][2]->text(), "ND");
    EXPECT_EQ(s->fields[3][2]->text(), "ND");

    // Unreadable input: the message, and the fields keep what was typed.
    s->fields[3][1]->setText("abc");
    s->goButtons[3]->click();
    EXPECT_EQ(w.shown(), "Shift Conversion: Invalid input in Hertzfeld-Berger Convention");
    EXPECT_EQ(s->fields[3][1]->text(), "abc");
    // Fields keep their last good values: row 0 still shows 10.00 from the earlier Haeberlen
    // calculation.
    EXPECT_EQ(s->fields[0][0]->text(), "10.00");

    // Reset puts "0" in every field and leaves the window open.
    s->okButton()->click();
    for (auto& row : s->fields)
        for (QLineEdit* f : row)
            EXPECT_EQ(f->text(), "0");
    EXPECT_TRUE(s->isVisible());
}

TEST(TensorWindows, QuadConversion) {
    ScriptedProgram w;
    auto* qw = new QuadConversionWindow(&w, programIsotopes());
    EXPECT_EQ(qw->windowTitle(), "Quadrupolar Coupling Conversions");
    EXPECT_EQ(qw->nucleus->itemText(0), "User");
    // Spin 1/2 nuclei have no quadrupole coupling, so 1H is not offered.
    EXPECT_EQ(qw->nucleus->findText("1H"), -1);  // spin 1/2
    EXPECT_EQ(qw->qEntry->text(), "ND");

    qw->spinBox->setCurrentIndex(itemIndex(qw->spinBox, "3/2"));
    qw->cqEntry->setText("-2");
    qw->etaEntry->setText("0");
    qw->goButtons[0]->click();
    // The sign of Cq is dropped. wQ = 3·Cq / (2I(2I−1)) = 6 / 6 = 1 for I = 3/2 and Cq = 2,
    // matching 1.000.
    EXPECT_EQ(qw->cqEntry->text(), "2.000");
    EXPECT_EQ(qw->wqEntry->text(), "1.000");
    EXPECT_EQ(qw->etaEntry->text(), "0.000");
    // The gradient field stays ND because Q is still unknown.
    EXPECT_EQ(qw->vEntries[2]->text(), "ND");

    // Gradients need Q.
    qw->vEntries[0]->setText("1");
    qw->vEntries[1]->setText("1");
    qw->vEntries[2]->setText("1");
    qw->goButtons[2]->click();
    // Converting from gradients without a readable Q gives a message that names Q.
    EXPECT_EQ(w.shown(), "Quad Conversion: Invalid input in quadrupole moment Q");

    // A nucleus fills spin and Q; a worked coupling of 27Al.
    const int al = itemIndex(qw->nucleus, "27Al");
    emit qw->nucleus->activated(al);
    EXPECT_EQ(qw->spinBox->currentText(), "5/2");
    // Choosing a nucleus fills in its spin and Q from the isotope data.
    EXPECT_EQ(qw->qEntry->text(), "14.66");
    EXPECT_EQ(qw->nucleus->currentIndex(), al);
    qw->cqEntry->setText("3");
    qw->etaEntry->setText("0.3");
    qw->goButtons[0]->click();
    EXPECT_EQ(qw->vEntries[2]->text(), "8.463e+20");
    // With I = 5/2, 3·3 / (5·4) = 0.45, shown as 0.4500.
    EXPECT_EQ(qw->wqEntry->text(), "0.4500");

    // Gradients 1, 1, 1 are made traceless: no coupling left.
    for (QLineEdit* v : qw->vEntries)
        v->setText("1");
    qw->goButtons[2]->click();
    EXPECT_EQ(qw->cqEntry->text(), "0.000");
    EXPECT_EQ(qw->etaEntry->text(), "ND");

    // A choice of spin by hand means the values are the user's.
    emit qw->spinBox->activated(0);
    EXPECT_EQ(qw->nucleus->currentIndex(), 0);
    emit qw->nucleus->activated(al);
    // A key typed into Q also counts as a user value and resets the nucleus.
    QTest::keyClick(qw->qEntry, Qt::Key_5);
    EXPECT_EQ(qw->nucleus->currentIndex(), 0);

    qw->cqEntry->setText("x");
    qw->goButtons[0]->click();
    EXPECT_EQ(w.shown(), "Quad Conversion: Invalid input in Cq definition");

    qw->okButton()->click();
    EXPECT_EQ(qw->qEntry->text(), "ND");
    EXPECT_EQ(qw->cqEntry->text(), "0");
    EXPECT_EQ(qw->vEntries[1]->text(), "ND");
    // Reset clears the values but keeps the spin choice made before it.
    EXPECT_EQ(qw->spinBox->currentText(), "5/2");  // the choices stay
}

// ------------------------------------------------------------------ calculators

TEST(CalculatorWindows, DipolarDistance) {
    ScriptedProgram w;
    auto* d = new DipolarDistanceWindow(&w, programIsotopes());
    EXPECT_EQ(d->windowTitle(), "Dipolar Distance Calculation");
    for (int k = 0; k < 2; ++k) {
        // Both nuclei are set to 1H by emitting activated, which runs the handler that fills the
        // gamma fields.
        const int h = itemIndex(d->nucleus[static_cast<std::size_t>(k)], "1H");
        emit d->nucleus[static_cast<std::size_t>(k)]->activated(h);
    }
    // Gamma is copied from the isotope data at full precision, without rounding.
    EXPECT_EQ(d->gammaEntries[0]->text(), "26.7522128");
    d->rEntry->setText("1");
    d->goButtons[0]->click();
    EXPECT_EQ(d->dEntry->text(), "120.12");
    EXPECT_EQ(d->rEntry->text(), "1.0000");
    // The reverse calculation ignores the 7 typed into r and gives back 1.0000 from D = 120.12.
    d->dEntry->setText("120.12");
    d->rEntry->setText("7");
    d->goButtons[1]->click();
    EXPECT_EQ(d->rEntry->text(), "1.0000");

    d->rEntry->setText("0");
    d->goButtons[0]->click();
    // A zero distance gives an infinite coupling, shown as "inf", and no error message.
    EXPECT_EQ(d->dEntry->text(), "inf");

    // A zero ratio has no distance.
    QTest::keyClick(d->gammaEntries[1], Qt::Key_Backspace);
    EXPECT_EQ(d->nucleus[1]->currentIndex(), 0);
    d->gammaEntries[1]->setText("0");
    d->dEntry->setText("5");
    d->goButtons[1]->click();
    EXPECT_EQ(w.shown(), "Dipolar Distance: Invalid input in gamma values");
    // After the invalid input, D keeps the text it had.
    EXPECT_EQ(d->dEntry->text(), "5");

    d->okButton()->click();
    EXPECT_EQ(d->gammaEntries[0]->text(), "0.0");
    EXPECT_EQ(d->nucleus[0]->currentIndex(), 0);
}

TEST(CalculatorWindows, TemperatureCalibration) {
    ScriptedProgram w;
    auto* c = new TempCalWindow(&w);
    EXPECT_EQ(c->windowTitle(), "Temperature Calibration");
    // The reference group stays hidden for the default calibration and appears only for the lead
    // nitrate one.
    EXPECT_FALSE(c->refGroup->isVisibleTo(c));
    EXPECT_EQ(c->shiftLabel->text(), "Δδ [ppm]");
    c->shiftEntry->setText("2.0");
    c->shiftToTempButton->click();
    EXPECT_EQ(c->shiftTempEntry->text(), "248.520");
    c->shiftTempEntry->setText("300");
    c->tempToShiftButton->click();
    EXPECT_EQ(c->shiftEntry->text(), "1.54874");
    c->shiftEntry->setText("0");  // 409 K
    c->shiftToTempButton->click();
    // An out-of-range result is shown as "?" and explained by a message.
    EXPECT_EQ(c->shiftTempEntry->text(), "?");
    EXPECT_EQ(w.shown(), "Temperature Calibration: Temperature outside calibration range");

    c->shiftChoice->setCurrentIndex(itemIndex(c->shiftChoice, "207Pb: Lead Nitrate (143 K < T < 423 K)"));
    EXPECT_TRUE(c->refGroup->isVisibleTo(c));
    // Choosing lead nitrate fills the reference shift and clears the old input.
    EXPECT_EQ(c->delta0Entry->text(), "-3473");
    EXPECT_EQ(c->shiftEntry->text(), "");
    c->shiftEntry->setText("-3473");
    c->shiftToTempButton->click();
    // A shift equal to the reference gives the reference temperature, 293.
    EXPECT_EQ(c->shiftTempEntry->text(), "293.000");
    c->t0Entry->setText("?");
    c->shiftToTempButton->click();
    EXPECT_EQ(c->shiftTempEntry->text(), "?");
    // An unreadable reference temperature is reported under the reference values.
    EXPECT_EQ(w.shown(), "Temperature Calibration: Invalid input in References values");

    c->t1Entry->setText("0.1");
    c->t1ToTempButton->click();
    EXPECT_EQ(c->t1TempEntry->text(), "254.764");
    c->t1Entry->setText("0.001");
    c->t1ToTempButton->click();
    // This time too small for the calibration also gives "?".
    EXPECT_EQ(c->t1TempEntry->text(), "?");
    c->t1TempEntry->setText("abc");
    c->tempToT1Button->click();
    EXPECT_EQ(c->t1Entry->text(), "?");
    EXPECT_EQ(w.shown(), "Temperature Calibration: Invalid input in Temp value");
}

TEST(CalculatorWindows, MqmasExtraction) {
    ScriptedProgram w;
    auto* m = new MqmasExtractWindow(&w);
    EXPECT_EQ(m->windowTitle(), "MQMAS");
    m->nu0Entry->setText("100");
    m->delta1Entry->setText("10");
    m->delta2Entry->setText("0");
    m->calcIsoPqButton->click();
    // The results are shown with full double precision, not rounded.
    EXPECT_EQ(m->deltaIsoEntry->text(), "6.296296296296297");
    EXPECT_EQ(m->pqEntry->text(), "1.5869840952317444");
    m->delta1Entry->clear();
    m->delta2Entry->clear();
    // Clearing both deltas and computing back reproduces 10 and 0 from the isotropic shift and PQ.
    m->calcDeltaButton->click();
    EXPECT_EQ(m->delta1Entry->text(), "10.0");
    EXPECT_EQ(m->delta2Entry->text(), "0.0");

    struct Case {
        const char* nu0;
        const char* d1;
        const char* d2;
        const char* message;
    };
    const Case cases[] = {
        {"x", "1", "0", "MQMAS Extract: Invalid input in V0"},
        {"100", "x", "0", "MQMAS Extract: Invalid input in Delta1"},
        {"100", "1", "x", "MQMAS Extract: Invalid input in Delta2"},
        {"100", "0", "1", "MQMAS Extract: Delta1 should be larger than Delta2!"},
    };
    // Each case spoils one input; all four must name the cause and put "-" in both results.
    for (const Case& c : cases) {
        m->nu0Entry->setText(c.nu0);
        m->delta1Entry->setText(c.d1);
        m->delta2Entry->setText(c.d2);
        m->calcIsoPqButton->click();
        EXPECT_EQ(w.shown(), c.message);
        EXPECT_EQ(m->deltaIsoEntry->text(), "-");
        EXPECT_EQ(m->pqEntry->text(), "-");
    }
    m->nu0Entry->setText("0");
    m->deltaIsoEntry->setText("1");
    m->pqEntry->setText("1");
    m->calcDeltaButton->click();
    // A zero V0 counts as invalid input in the backward calculation too, and Delta1 shows "-".
    EXPECT_EQ(w.shown(), "MQMAS Extract: Invalid input in V0");
    EXPECT_EQ(m->delta1Entry->text(), "-");

    m->spinChoice->setCurrentIndex(2);
    m->okButton()->click();
    // Reset sets the spin choice back to index 0 as well as the fields.
    EXPECT_EQ(m->spinChoice->currentIndex(), 0);
    EXPECT_EQ(m->nu0Entry->text(), "0");
}

// The Utilities menu opens each window.
TEST(NmrWindows, UtilitiesMenuOpensTheWindows) {
    const std::pair<const char*, const char*> entries[] = {
        {"shiftconvAct", "Chemical Shift Conversions"}, {"dipolarconvAct", "Dipolar Distance Calculation"},
        {"quadconvAct", "Quadrupolar Coupling Conversions"}, {"mqmasconvAct", "MQMAS"},
        {"tempcalAct", "Temperature Calibration"}, {"nmrtableAct", "NMR table"},
    };
    ScriptedProgram w;
    // Each action is triggered and the top-level widgets are searched for a visible one with the
    // expected title; the last match wins.
    for (const auto& [attribute, title] : entries) {
        w.trigger(attribute);
        QWidget* found = nullptr;
        for (QWidget* top : QApplication::topLevelWidgets())
            if (top->windowTitle() == title && top->isVisible())
                found = top;
        // ASSERT stops the whole test at the first window that fails to open.
        ASSERT_NE(found, nullptr) << attribute;
        // These need no workspace and leave the menus enabled.
        EXPECT_TRUE(w.action("nmrtableAct")->isEnabled()) << attribute;
        // Closed so that later searches do not find a window left over from an earlier action.
        found->close();
    }
}

// Pictures for people to look at: with TARVIK_SCREENSHOT_DIR set, saves the
// periodic table, a details window and the list window there.
TEST(NmrWindows, Screenshots) {
    const QString dir = qEnvironmentVariable("TARVIK_SCREENSHOT_DIR");
    // Without the variable the test is skipped, so normal runs write no files.
    if (dir.isEmpty())
        GTEST_SKIP() << "TARVIK_SCREENSHOT_DIR not set";
    ScriptedProgram w;
    auto* t = new PeriodicTable(&w, programIsotopes());
    t->show();
    auto* d = t->openDetails(1);
    auto* l = t->openList();
    l->orderBox->setCurrentIndex(itemIndex(l->orderBox, "Q (Descending)"));
    // Twenty rounds of event processing with 20 ms waits, about 400 ms, let layouts and paints
    // finish before the windows are grabbed.
    auto settle = [] {
        for (int i = 0; i < 20; ++i) {
            QApplication::processEvents();
            QTest::qWait(20);
        }
    };
    settle();
    // grab renders the widget to a pixmap, and save returns false when the file cannot be written.
    EXPECT_TRUE(t->grab().save(QDir(dir).filePath("nmr-table.png")));
    EXPECT_TRUE(d->grab().save(QDir(dir).filePath("nmr-details.png")));
    EXPECT_TRUE(l->grab().save(QDir(dir).filePath("nmr-list.png")));
    auto* shift = new ShiftConversionWindow(&w);
    auto* quad = new QuadConversionWindow(&w, programIsotopes());
    auto* cal = new TempCalWindow(&w);
    settle();
    EXPECT_TRUE(shift->grab().save(QDir(dir).filePath("shift-conversion.png")));
    EXPECT_TRUE(quad->grab().save(QDir(dir).filePath("quad-conversion.png")));
    EXPECT_TRUE(cal->grab().save(QDir(dir).filePath("temperature-calibration.png")));
    // Closing the table also closes its details and list windows, as the first test checks.
    t->close();
}
