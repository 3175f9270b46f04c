// The fit types' own controls in the fitting window, offscreen: settings and
// their enabling, Reset, parameter-file heads, picking of start values, the
// Czjzek library window, and one fit per type on synthetic or real data.
#include "guiTestUtil.h"

#include "corpus.h"
#include "core/fft.h"
#include "gui/fitWindows.h"
#include "io/simpson.h"
#include "nmr/tensorConversions.h"
#include "io/specIO.h"
#include "sim/czjzek.h"
#include "sim/simulate.h"
#include "shellRun.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <fstream>
#include <numbers>
#include <random>
#include <regex>
#include <sstream>

using namespace tarvik;
using namespace tarvik::test;

namespace {

struct FitSession {
    // Declared before w, so it is constructed before the program and destroyed after it.
    SettingsHome home;
    ScriptedProgram w;
    TabFittingWindow* tab = nullptr;

    // Frequency axes are shown in Hz, so positions and shifts are typed in Hz.
    FitSession(Spectrum data, const QString& name, const char* action) {
        Main1DWindow* ws = w.addWorkspace(std::move(data), name);
        ws->view().setAxType(0);
        w.trigger(action);
        // Left null when the action did not make a TabFittingWindow the main window, so each test
        // asserts on tab before using the session.
        tab = dynamic_cast<TabFittingWindow*>(w.mainWindow.data());
    }
    FittingWindow& main() { return *tab->mainFitWindow; }
    ParamFrameWidget& frame() { return *tab->mainFitWindow->paramframe; }
    FitTypeControls& controls() { return *frame().controls; }
    // at() throws std::out_of_range for an unknown name or a row past the last one, so a misspelt
    // field stops the test instead of inserting an entry as operator[] would.
    QLineEdit* field(const char* name, std::size_t row = 0) { return frame().multiEntries.at(name).at(row); }
    double value(const char* name, std::size_t row = 0) {
        // Reads the stored record, not the text field, so after a fit it gives the fitted value.
        // std::get throws if the stored value is not a double.
        return std::get<double>(main().params->record().multis.at(name).at(row).value);
    }
    const HeaderSettings& header() { return main().params->header(); }
    // Sets the evaluation budget and the minimiser, clears the status bar so that any later
    // message comes from this fit, clicks Fit and polls until the job ends. A status message is
    // logged as a non-fatal failure, and the return value only says whether the wait saw the end.
    bool fit(int evaluations, const char* method = "Powell") {
        tab->numFeval = evaluations;
        tab->minMethod = QString::fromLatin1(method);
        w.statusBar()->clearMessage();
        frame().fitButton->click();
        const bool ended = waitUntil([&] { return !tab->running(); });
        if (!w.shown().isEmpty()) ADD_FAILURE() << "fit: " << w.shown().toStdString();
        return ended;
    }
    // Saved in TARVIK_SCREENSHOT_DIR when that is set.
    void screenshot(const char* name) {
        const QString dir = qEnvironmentVariable("TARVIK_SCREENSHOT_DIR");
        // Without the variable nothing is resized or shown, so offscreen runs keep their default
        // geometry.
        if (dir.isEmpty()) return;
        w.resize(1400, 900);
        w.show();
        for (int i = 0; i < 15; ++i) {
            QApplication::processEvents();
            QTest::qWait(20);
        }
        EXPECT_TRUE(w.grab().save(QDir(dir).filePath(QString::fromLatin1(name) + ".png")));
    }
};

// An empty frequency-domain record (N points, sw Hz) whose x axis is shown in Hz.
Spectrum spectrumTemplate(std::size_t n, double sw, double freq = 100e6) {
    SpectrumOptions o;
    // Spec 1 on the only axis makes a frequency-domain record, and resetXax builds the axis from
    // sw, so n 512 with sw 2560 gives 5 Hz per point.
    o.spec = std::vector<int>{1};
    Spectrum s(NDArray(Shape{n}), {freq}, {sw}, o);
    s.resetXax();
    return s;
}

Spectrum withNoise(Spectrum s, double fraction, unsigned seed = 7) {
    // The noise is Gaussian with a standard deviation of fraction times the largest absolute real
    // value, for example 0.01 × 1000 = 10. The seed is fixed, so each run adds the same noise.
    // Adding a double to a complex value changes only its real part.
    double most = 0.0;
    for (std::size_t k = 0; k < s.data.data[0].size(); ++k) most = std::max(most, std::abs(s.data.data[0][k].real()));
    std::mt19937 gen(seed);
    std::normal_distribution<double> noise(0.0, fraction * most);
    for (std::size_t k = 0; k < s.data.data[0].size(); ++k) s.data.data[0].mutableData()[k] += noise(gen);
    return s;
}

std::string header(const HeaderSettings& h, const std::string& key) {
    // Takes the first entry with a matching key. A missing key gives "(absent)", so absence can be
    // tested with a plain comparison.
    for (const auto& [k, v] : h)
        if (k == key) return v;
    return "(absent)";
}

// Ten significant digits keep typed start values exact, for example 9000 + 0.02 × 16000 gives
// "9320".
void setText(QLineEdit* e, double v) { e->setText(QString::number(v, 'g', 10)); }

// The x values drawn (display units).
std::vector<double> shownX(Current1D& v) { return *v.lineXData().back(); }

// The library rows as SIMPSON spectra: base-<eta>-<C_Q>.spe; their paths.
QStringList writeLibrary(const sim::CzjzekLibrary& lib, double sw, const QString& dir, const char* base) {
    QStringList paths;
    // Each row is transformed along axis 0 and saved as a frequency-domain SIMPSON spectrum at 100
    // MHz with the given sw. The name carries eta and Cq × 1e-6 to nine decimals, and the paths
    // are returned in row order.
    for (std::size_t i = 0; i < lib.rows.size(); ++i) {
        NDArray a(Shape{lib.rows[i].size()}, lib.rows[i]);
        fft::transformAxis(a, 0, false);
        SpectrumOptions o;
        o.spec = std::vector<int>{1};
        Spectrum s(a, {100e6}, {sw}, o);
        s.resetXax();
        char name[128];
        // The 128-byte buffer truncates longer names, because snprintf never writes past its size.
        std::snprintf(name, sizeof name, "%s-%.9f-%.9f.spe", base, lib.eta[i], lib.cq[i] * 1e-6);
        paths << QDir(dir).filePath(QString::fromLatin1(name));
        saveSimpsonFile(paths.back().toStdString(), s);
    }
    return paths;
}

CzjzekPrefWindow* openLibraryWindow(ParamFrameWidget& f) {
    // Clicks every button labelled "Library", then returns the first matching descendant, or
    // nullptr if no window was made.
    for (QPushButton* b : f.findChildren<QPushButton*>())
        if (b->text() == "Library") b->click();
    // no meta-object of its own: found by its C++ type
    for (QWidget* w : f.findChildren<QWidget*>())
        if (auto* p = dynamic_cast<CzjzekPrefWindow*>(w)) return p;
    return nullptr;
}

QPushButton* autoButton(ParamFrameWidget& f) {
    // The text is compared with its mnemonic ampersand, as QPushButton::text() returns it.
    for (QPushButton* b : f.findChildren<QPushButton*>())
        if (b->text() == "&Auto") return b;
    return nullptr;
}

}  // namespace

// Settings of every powder and distribution type survive a parameter file,
// and Reset brings back the defaults.
TEST(FitFrames, ParameterFilesRestoreEveryHeaderSettingAndResetTheDefaults) {
    // Each case names a fit action, says whether it needs a 2D record, and lists setting keys with
    // the text each should end up showing.
    struct Case {
        const char* action;
        bool twoD;
        std::vector<std::pair<std::string, std::string>> changed;  // key, new text
    } cases[] = {
        {"diffusionAct", false, {{"gamma", "10.7084"}, {"delta", "0.001"}, {"DELTA", "0.4"}}},
        {"csastaticAct", false,
         {{"MAS", "Finite MAS"}, {"Definition", "delta_iso - omega - kappa"}, {"Cheng", "9"}, {"Angle", "0.9"},
          {"Sidebands", "16"}, {"Interpolation", "True"}}},
        {"quadAct", false,
         {{"I", "5/2"}, {"MAS", "Infinite MAS"}, {"Satellites", "True"}, {"Cheng", "12"}, {"Angle", "1.1"},
          {"Sidebands", "40"}, {"Interpolation", "True"}}},
        {"czjzekAct", false, {{"Method", "Extended"}, {"d", "3"}, {"Interpolation", "True"}}},
        {"mqmasAct", true,
         {{"I", "5/2"}, {"MQ", "5"}, {"Shear", "-25.0/12.0"}, {"ScaleSW", "12.0/85.0"}, {"Cheng", "11"},
          {"MAS", "Finite MAS"}, {"Angle", "0.95"}, {"Sidebands", "8"}}},
        {"mqmasCzjzekAct", true, {{"Method", "Extended"}, {"d", "2"}, {"MQ", "5"}, {"Shear", "1.5"}, {"ScaleSW", "0.5"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.action);
        Spectrum data = spectrumTemplate(64, 20e3);
        // The diffusion type is opened on a record whose first axis has spec 0 instead of the
        // frequency-domain template.
        if (std::string(c.action) == "diffusionAct") data.spec[0] = 0;
        if (c.twoD) {
            SpectrumOptions o;
            o.spec = std::vector<int>{1, 1};
            // 2D types replace the template with a 16 × 64 record that has spec 1 on both axes.
            data = Spectrum(NDArray(Shape{16, 64}), {100e6, 100e6}, {10e3, 20e3}, o);
            data.resetXax();
        }
        FitSession s(data, "data", c.action);
        ASSERT_NE(s.tab, nullptr) << s.w.shown().toStdString();
        ASSERT_NE(s.frame().controls, nullptr);
        // Captured before any control changes, so it can be compared with the state after Reset.
        const HeaderSettings defaults = s.header();
        for (const auto& [k, v] : c.changed) {
            FitTypeControls::Setting* set = s.controls().setting(k);
            ASSERT_NE(set, nullptr) << k;
            // Each setting is set through the control it carries: a combo takes the index of the
            // text in values, which must be listed; a spin box takes the text parsed as an
            // integer; an edit takes the text as is; otherwise the tick is set when the text is
            // "True".
            if (set->combo) {
                const auto it = std::find(set->values.begin(), set->values.end(), v);
                ASSERT_NE(it, set->values.end()) << k;
                set->combo->setCurrentIndex(static_cast<int>(it - set->values.begin()));
            } else if (set->spin) {
                set->spin->setValue(std::stoi(v));
            } else if (set->edit) {
                set->edit->setText(QString::fromStdString(v));
            } else {
                set->tick->setChecked(v == "True");
            }
        }
        // Only storeInputs moves the controls' state into the header. Before this call the header
        // still holds the defaults.
        s.frame().storeInputs();
        const HeaderSettings changed = s.header();
        for (const auto& [k, v] : c.changed) EXPECT_EQ(header(changed, k), v) << k;

        QTemporaryDir tmp;
        const QString file = tmp.filePath("p_fit.txt");
        // The scripted save dialog answers with this path, so paramToFile writes there without a
        // real dialog.
        s.w.script.saveFiles = {file};
        ASSERT_TRUE(s.frame().paramToFile());
        // Reset comes between the save and the load, so the load has to restore every setting
        // instead of finding it still in place. Edit controls must show the default text again.
        s.frame().resetButton->click();
        EXPECT_EQ(s.header(), defaults);
        for (const auto& [k, v] : c.changed) {
            const FitTypeControls::Setting* set = s.controls().setting(k);
            if (set->edit) {
                EXPECT_EQ(set->edit->text().toStdString(), header(defaults, k)) << k;
            }
        }
        // The scripted open dialog returns the file just written.
        s.w.script.openFiles = {file};
        ASSERT_TRUE(s.frame().fileToParam());
        s.frame().storeInputs();  // the controls show what was read
        EXPECT_EQ(s.header(), changed);
    }
}

TEST(FitFrames, LogAxesReachThePlotAndKeepALinearGridFromZero) {
    // Thirty points of 5(1 − e^(−0.1k)) on a spec-0 axis, a recovery curve whose first x is 0.
    NDArray a(Shape{30});
    for (std::size_t k = 0; k < 30; ++k) a.mutableData()[k] = 5.0 * (1.0 - std::exp(-0.1 * static_cast<double>(k)));
    SpectrumOptions o;
    o.spec = std::vector<int>{0};
    Spectrum data(a, {0.0}, {10.0}, o);
    FitSession s(data, "relax", "relaxAct");
    ASSERT_NE(s.tab, nullptr);
    s.frame().xLogBox->setChecked(true);
    s.frame().yLogBox->setChecked(true);
    EXPECT_TRUE(s.main().current->logx);
    EXPECT_TRUE(s.main().current->logy);
    const auto& c = s.main().params->curves(s.main().params->location());
    ASSERT_TRUE(c.has_value());
    const auto& x = c->x.back();
    // The simulated curve is drawn on a 256-point grid. Because its smallest x is 0 it cannot be
    // geometric, so the first and last steps must match.
    ASSERT_EQ(x.size(), 256u);
    EXPECT_EQ(x.front(), 0.0);
    EXPECT_NEAR(x[1] - x[0], x[255] - x[254], 1e-12);  // the smallest x is 0: linear
    // Reset has to turn the log view off both in the view and in the box.
    s.frame().resetButton->click();
    EXPECT_FALSE(s.main().current->logx);
    EXPECT_FALSE(s.frame().xLogBox->isChecked());
}

// ../shared/corpus/bruker/scp_relax/102: the stored integrals of region 1
// against the gradient give D = 7.56e-12 m^2/s.
TEST(FitFrames, DiffusionOfTheCarbonSet) {
    // Skips the test when the corpus directory is not available.
    const auto corpus = CORPUS_DIR_OR_SKIP();
    std::ifstream in(corpus / "bruker" / "scp_relax" / "102" / "pdata" / "1" / "ct1t2.txt");
    ASSERT_TRUE(in);
    std::string line;
    std::vector<double> g, y;
    // Rows are read only after a line containing "Point", and reading stops at "Integral 2", so
    // only region 1's table is taken. The test expects 12 rows.
    bool table = false;
    // A row is an integer followed by four whitespace-separated fields. The second field is the
    // gradient and the third is the integral.
    const std::regex row(R"(^\s*(\d+)\s+(\S+)\s+(\S+)\s+(\S+)\s+(\S+)\s*$)");
    while (std::getline(in, line)) {
        if (line.find("Integral 2") != std::string::npos) break;
        if (line.find("Point") != std::string::npos) table = true;
        std::smatch m;
        if (table && std::regex_match(line, m, row)) {
            // 1 G = 1e-4 T and 1 /cm = 100 /m, so 50 G/cm becomes 0.5 T/m.
            g.push_back(std::stod(m[2].str()) * 0.01);  // G/cm -> T/m
            y.push_back(std::stod(m[3].str()));
        }
    }
    ASSERT_EQ(g.size(), 12u);
    SpectrumOptions o;
    o.spec = std::vector<int>{0};
    // The integrals are stored as real parts of complex points. The x axis is then replaced by the
    // gradients, so the fit sees T/m values.
    Spectrum data(NDArray(Shape{12}, std::vector<cplx>(y.begin(), y.end())), {0.0}, {1.0}, o);
    data.setNoUndo(true);
    data.setXax(g, 0);
    FitSession s(data, "diffusion", "diffusionAct");
    ASSERT_NE(s.tab, nullptr) << s.w.shown().toStdString();
    s.controls().setting("gamma")->edit->setText("10.7084");
    s.controls().setting("delta")->edit->setText("0.001");
    s.controls().setting("DELTA")->edit->setText("0.4");
    // The start of 1e-11 lies about 30 % above the expected D, and the result must land within 0.5
    // % of it.
    s.field("D")->setText("1e-11");
    // the simplex steps relative to each value; D is many decades below the others
    ASSERT_TRUE(s.fit(2000, "Nelder-Mead"));
    EXPECT_NEAR(s.value("D"), 7.56e-12, 0.005 * 7.56e-12) << s.w.shown().toStdString();
    s.screenshot("fit-diffusion");
}

// Picks on a Hz axis: peak top, then a point 5 Hz away.
TEST(FitFrames, PeakPickingFillsRowsAndStopsAfterTwenty) {
    Spectrum data = spectrumTemplate(512, 2560.0);  // 5 Hz per point
    for (std::size_t k = 0; k < 512; ++k)
        data.data.data[0].mutableData()[k] = 1.0 + 0.5 * std::cos(0.3 * static_cast<double>(k));
    FitSession s(data, "peaks", "lorentzfitAct");
    ASSERT_NE(s.tab, nullptr);
    Current1D& v = *s.main().current;
    ASSERT_EQ(s.main().params->data().axMult, 1.0);  // shown in Hz
    const auto xs = shownX(v);
    const double h = data.data.data[0][100].real();
    // The first pick of a pair sets the position from the shown x and the integral from the height
    // times π/2.
    pickIndex(v, 100);
    EXPECT_EQ(s.field("Position")->text().toStdString(), sim::displayNumber(xs[100]));
    const std::string first = sim::displayNumber(h * std::numbers::pi * 0.5);
    EXPECT_EQ(s.field("Integral")->text().toStdString(), first);
    EXPECT_EQ(s.frame().numExp->currentIndex(), 0);
    // The second pick lies one point, 5 Hz, away and gives a width of 10, twice that distance. The
    // integral grows by the same factor of 10.
    pickIndex(v, 101);
    EXPECT_EQ(s.field("Lorentz")->text(), "10.00");
    EXPECT_EQ(s.field("Integral")->text().toStdString(), sim::displayNumber(std::stod(first) * 10.0));
    EXPECT_TRUE(s.main().params->curves(s.main().params->location()).has_value());  // all tabs simulated
    // Nineteen more pairs, each 2 points (10 Hz) apart, fill rows 1 to 19 with width 20. After
    // twenty rows peakPick drops to 0.
    for (std::size_t p = 1; p < 20; ++p) {
        pickIndex(v, 10 * p);
        pickIndex(v, 10 * p + 2);
    }
    EXPECT_EQ(s.frame().numExp->currentIndex(), 19);
    EXPECT_EQ(s.field("Lorentz", 19)->text(), "20.00");
    EXPECT_EQ(v.peakPick, 0);  // twenty peaks: no more picking
    // Reset turns picking back on and goes back to a single row.
    s.frame().resetButton->click();
    EXPECT_GT(v.peakPick, 0);
    EXPECT_EQ(s.frame().numExp->currentIndex(), 0);
}

// ../shared/corpus/simpson/simpyson_examples/write/castep_sim_p.spe: four
// Lorentzian lines of 200 Hz, started from picks.
TEST(FitFrames, FourPickedLinesOfTwoHundredHertz) {
    const auto corpus = CORPUS_DIR_OR_SKIP();
    // std::get throws if the loaded file is not a Spectrum.
    Spectrum data = std::get<Spectrum>(autoLoad({(corpus / "simpson" / "simpyson_examples" / "write" / "castep_sim_p.spe").string()}));
    FitSession s(data, "castep", "lorentzfitAct");
    ASSERT_NE(s.tab, nullptr) << s.w.shown().toStdString();
    Current1D& v = *s.main().current;
    const std::vector<double> ys = *v.lineYData().back();
    const double most = *std::max_element(ys.begin(), ys.end());
    std::vector<std::size_t> tops;
    // A top is a point above 10 % of the maximum that is ≥ its left neighbour and > its right one,
    // so a flat top counts once, at its right end.
    for (std::size_t k = 1; k + 1 < ys.size(); ++k)
        if (ys[k] > 0.1 * most && ys[k] >= ys[k - 1] && ys[k] > ys[k + 1]) tops.push_back(k);
    ASSERT_EQ(tops.size(), 4u);
    for (std::size_t t : tops) {
        std::size_t half = t;
        while (half + 1 < ys.size() && ys[half] > 0.5 * ys[t]) ++half;
        pickIndex(v, t);
        pickIndex(v, half);
    }
    // Index 3 means four rows, one per picked line.
    ASSERT_EQ(s.frame().numExp->currentIndex(), 3);
    ASSERT_TRUE(s.fit(4000));
    for (std::size_t i = 0; i < 4; ++i) EXPECT_NEAR(s.value("Lorentz", i), 200.0, 1.0) << "line " << i;
    const auto& c = s.main().params->curves(s.main().params->location());
    ASSERT_TRUE(c.has_value());
    double worst = 0.0;
    // The largest absolute gap between the shown data and the total fitted curve must stay within
    // 0.5 % of the maximum.
    for (std::size_t k = 0; k < ys.size(); ++k) worst = std::max(worst, std::abs(ys[k] - c->total[k]));
    EXPECT_LE(worst, 0.005 * most);
    s.screenshot("fit-peaks");
}

TEST(FitFrames, CsaConventionChangeConvertsTheShownRows) {
    FitSession s(spectrumTemplate(256, 50e3), "csa", "csastaticAct");
    ASSERT_NE(s.tab, nullptr);
    QComboBox* def = s.controls().setting("Definition")->combo;
    s.field("Definition1")->setText("100");
    s.field("Definition2")->setText("0");
    s.field("Definition3")->setText("-50");
    // In convention 2, 100, 0 and −50 become 16.67 (their mean), 83.33 (100 − 16.67) and 0.6000
    // ((0 − (−50)) / 83.33), and the third column is labelled η.
    def->setCurrentIndex(2);
    EXPECT_EQ(s.field("Definition1")->text(), "16.67");
    EXPECT_EQ(s.field("Definition2")->text(), "83.33");
    EXPECT_EQ(s.field("Definition3")->text(), "0.6000");
    EXPECT_EQ(s.frame().columnLabels["Definition3"]->text(), QString::fromUtf8("\u03b7:"));
    // Converting back to convention 0 only has to match within 0.05, because the converted fields
    // hold rounded display text.
    def->setCurrentIndex(0);
    const double d1 = s.field("Definition1")->text().toDouble(), d2 = s.field("Definition2")->text().toDouble(),
                 d3 = s.field("Definition3")->text().toDouble();
    EXPECT_NEAR(d1, 100.0, 0.05);
    EXPECT_NEAR(d2, 0.0, 0.05);
    EXPECT_NEAR(d3, -50.0, 0.05);
    // a field that does not read: nothing converted, the convention stays
    s.field("Definition2")->setText("1+");
    def->setCurrentIndex(3);
    // The combo is put back to its previous index and the status bar says why.
    EXPECT_EQ(def->currentIndex(), 0);
    EXPECT_EQ(s.w.shown(), "Fitting: One of the inputs is not valid");
    EXPECT_EQ(s.field("Definition1")->text().toDouble(), d1);

    // spinning modes switch the rotor controls and the speed
    QComboBox* mas = s.controls().setting("MAS")->combo;
    // In the static mode the angle and the spinning speed are disabled. Index 1 enables the angle,
    // the sidebands and the speed.
    EXPECT_FALSE(s.controls().setting("Angle")->edit->isEnabled());
    EXPECT_FALSE(s.frame().singleEntries["Spinspeed"]->isEnabled());
    mas->setCurrentIndex(1);
    EXPECT_TRUE(s.controls().setting("Angle")->edit->isEnabled());
    EXPECT_TRUE(s.controls().setting("Sidebands")->spin->isEnabled());
    EXPECT_TRUE(s.frame().singleEntries["Spinspeed"]->isEnabled());
    // The speed tick is cleared by hand; switching to index 2 sets it again and disables the
    // sidebands, while the angle stays enabled.
    s.frame().singleTicks["Spinspeed"]->setChecked(false);
    mas->setCurrentIndex(2);
    EXPECT_TRUE(s.frame().singleTicks["Spinspeed"]->isChecked());
    EXPECT_FALSE(s.controls().setting("Sidebands")->spin->isEnabled());
    EXPECT_TRUE(s.controls().setting("Angle")->edit->isEnabled());
}

TEST(FitFrames, CsaPicksThreePrincipalValuesPerSite) {
    FitSession s(spectrumTemplate(256, 50e3), "csa", "csastaticAct");
    ASSERT_NE(s.tab, nullptr);
    Current1D& v = *s.main().current;
    const auto xs = shownX(v);
    // The three picks of one site go to Definition1 to Definition3 in pick order, and a fourth
    // pick starts row 1.
    for (std::size_t i : {200, 120, 40}) pickIndex(v, i);
    EXPECT_EQ(s.frame().numExp->currentIndex(), 0);
    EXPECT_EQ(s.field("Definition1")->text().toStdString(), sim::displayNumber(xs[200] / 1.0));
    EXPECT_EQ(s.field("Definition3")->text().toStdString(), sim::displayNumber(xs[40]));
    pickIndex(v, 180);
    EXPECT_EQ(s.frame().numExp->currentIndex(), 1);
    EXPECT_EQ(s.field("Definition1", 1)->text().toStdString(), sim::displayNumber(xs[180]));
    // no picking in the conventions without principal values
    s.controls().setting("Definition")->combo->setCurrentIndex(2);
    EXPECT_EQ(v.peakPick, 0);
}

// Synthetic static and 10 kHz spectra recovered in every convention, within
// 1 % of the span (the spinning site is wider, so that it has sidebands enough).
TEST(FitFrames, CsaRecoveredInAllConventions) {
    struct Case {
        const char* mode;
        std::array<double, 3> truth;  // d11 d22 d33, Hz
        double sw;
    } cases[] = {{"Static", {9000.0, 2000.0, -7000.0}, 60e3}, {"Finite MAS", {30000.0, 6000.0, -24000.0}, 200e3}};
    for (const Case& c : cases) {
        std::map<std::string, std::string> sets = {{"Integral", "1000"}, {"Lorentz", "400"}};
        for (int i = 0; i < 3; ++i) sets["Definition" + std::to_string(i + 1)] = std::to_string(c.truth[static_cast<std::size_t>(i)]);
        Spectrum data = withNoise(
            sim::simulateLike(spectrumTemplate(4096, c.sw), "csadeconv", sets, {{"spinType", c.mode}, {"cheng", "15"}}),
            0.01);
        const double span = c.truth[0] - c.truth[2];
        for (int convention = 0; convention < 4; ++convention) {
            SCOPED_TRACE(std::string(c.mode) + " convention " + std::to_string(convention));
            FitSession s(data, "csa", "csastaticAct");
            ASSERT_NE(s.tab, nullptr);
            ASSERT_EQ(s.main().params->data().axMult, 1.0);
            // MAS index 0 for the static case and 1 for the finite-MAS case.
            s.controls().setting("MAS")->combo->setCurrentIndex(std::string(c.mode) == "Static" ? 0 : 1);
            // start 2 % off, written in the principal values, then converted by the list
            setText(s.field("Definition1"), c.truth[0] + 0.02 * span);
            setText(s.field("Definition2"), c.truth[1] - 0.02 * span);
            setText(s.field("Definition3"), c.truth[2] + 0.02 * span);
            s.field("Integral")->setText("1000");
            s.field("Lorentz")->setText("350");
            // The start values are typed in convention 0 and converted when the convention
            // changes. The next assertion checks that the change was not refused.
            s.controls().setting("Definition")->combo->setCurrentIndex(convention);
            ASSERT_EQ(s.controls().setting("Definition")->combo->currentIndex(), convention) << s.w.shown().toStdString();
            // binned powder patterns are flat to steps below a point: the simplex, which steps
            // by 5 %, started twice (its second start leaves a collapsed simplex behind)
            ASSERT_TRUE(s.fit(1200, "Nelder-Mead"));
            ASSERT_TRUE(s.fit(1200, "Nelder-Mead"));
            // The fitted values are converted from the chosen convention back to standard
            // principal values, so all four conventions are checked against the same truth.
            const ShiftTensor t = shiftConversion({s.value("Definition1"), s.value("Definition2"), s.value("Definition3")},
                                                  static_cast<ShiftConvention>(convention));
            for (std::size_t i = 0; i < 3; ++i) EXPECT_NEAR(t.standard[i], c.truth[i], 0.01 * span) << i;
            if (convention == 3 && std::string(c.mode) != "Static") s.screenshot("fit-csa-mas");
        }
    }
}

// Quadrupole patterns of 3/2 and 5/2 recovered: static, MAS, with satellites.
TEST(FitFrames, QuadrupoleRecovered) {
    struct Case {
        const char *spin, *mode, *satellites;
        double cq, eta, pos, sw, noise, lorentz;
    } cases[] = {
        {"3/2", "Infinite MAS", "False", 2.0, 0.3, 1000.0, 40e3, 0.01, 200.0},
        {"5/2", "Static", "False", 3.0, 0.6, -500.0, 80e3, 0.01, 200.0},
        // the satellites are spread over 200 kHz, far below the central line
        {"3/2", "Static", "True", 0.2, 0.5, 0.0, 400e3, 0.001, 1500.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.spin) + " " + c.mode + " satellites " + c.satellites);
        Spectrum data = sim::simulateLike(
            spectrumTemplate(1024, c.sw), "quaddeconv",
            {{"Cq", std::to_string(c.cq)}, {"eta", std::to_string(c.eta)}, {"Position", std::to_string(c.pos)},
             {"Integral", "1000"}, {"Lorentz", std::to_string(c.lorentz)}},
            {{"I", c.spin}, {"spinType", c.mode}, {"satBool", c.satellites}, {"cheng", "15"}});
        data = withNoise(data, c.noise);
        FitSession s(data, "quad", "quadAct");
        ASSERT_NE(s.tab, nullptr) << s.w.shown().toStdString();
        EXPECT_FALSE(s.frame().singleEntries["Spinspeed"]->linkMenu);  // plain single fields
        EXPECT_TRUE(s.frame().multiEntries.at("Cq")[0]->linkMenu);
        FitTypeControls& k = s.controls();
        // Settings are chosen by their shown text through findText.
        k.setting("I")->combo->setCurrentIndex(k.setting("I")->combo->findText(c.spin));
        k.setting("MAS")->combo->setCurrentIndex(k.setting("MAS")->combo->findText(c.mode));
        k.setting("Satellites")->tick->setChecked(std::string(c.satellites) == "True");
        // The fit starts with Cq 5 % high, eta 0.05 high and the position 100 Hz high, for example
        // 2.1, 0.35 and 1100 for the first case.
        setText(s.field("Cq"), c.cq * 1.05);
        setText(s.field("eta"), c.eta + 0.05);
        setText(s.field("Position"), c.pos + 100.0);
        s.field("Integral")->setText("1000");
        setText(s.field("Lorentz"), c.lorentz);
        ASSERT_TRUE(s.fit(1000, "Nelder-Mead"));
        ASSERT_TRUE(s.fit(1000, "Nelder-Mead"));
        EXPECT_NEAR(s.value("Cq"), c.cq, 0.01 * c.cq);
        EXPECT_NEAR(s.value("eta"), c.eta, 0.03);
        // The position tolerance is 0.2 % of sw, so 80 Hz for the first case.
        EXPECT_NEAR(s.value("Position"), c.pos, 0.002 * c.sw);
        if (std::string(c.satellites) == "True") s.screenshot("fit-quadrupole");
    }
}

// The library generated in its window, a site's sigma fitted within 2 %,
// the library written as SIMPSON files and loaded back equal.
TEST(FitFrames, CzjzekLibraryGeneratedLoadedAndFitted) {
    const std::size_t n = 512;
    const double sw = 100e3;
    // A 20 × 5 grid in Cq and eta, which gives the 100 rows checked below.
    const std::map<std::string, std::string> lib = {{"CQgrid", "20"}, {"Etagrid", "5"}, {"CQmax", "8.0"},
                                                    {"cheng", "10"}};
    Spectrum data = sim::simulateLike(spectrumTemplate(n, sw), "quadczjzek",
                                      {{"Sigma", "1.5"}, {"Position", "2000"}, {"Integral", "1000"}, {"Lorentz", "300"}},
                                      lib);
    data = withNoise(data, 0.01);
    data.ref[0] = 100e6 - 1500.0;  // a referenced axis: loaded and generated libraries agree on it too
    data.resetXax();
    FitSession s(data, "czjzek", "czjzekAct");
    ASSERT_NE(s.tab, nullptr) << s.w.shown().toStdString();
    // Simulating before any library exists is refused with a status message.
    s.frame().simButton->click();
    EXPECT_EQ(s.w.shown(), "No library available");

    s.frame().multiEntries["Sigma"][0]->setText("1.2");
    CzjzekPrefWindow* win = openLibraryWindow(s.frame());
    ASSERT_NE(win, nullptr);
    win->cqGridSpin->setValue(20);
    win->etaGridSpin->setValue(5);
    win->cqMaxEntry->setText("8.0");
    win->chengSpin->setValue(10);
    win->generateButton->click();
    // While the library is generated the busy button shows and Load is disabled. Generate comes
    // back once busy() is false.
    EXPECT_TRUE(win->busyButton->isVisibleTo(win));
    EXPECT_FALSE(win->loadButton->isEnabled());
    ASSERT_TRUE(waitUntil([&] { return !win->busy(); }));
    EXPECT_TRUE(win->generateButton->isVisibleTo(win));
    EXPECT_EQ(win->libLabel->text(), "Library: Generated");
    ASSERT_TRUE(s.main().params->library().has_value());
    const auto generated = *s.main().params->library();
    ASSERT_NE(generated, nullptr);
    ASSERT_EQ(generated->rows.size(), 100u);
    win->showButton->click();
    EXPECT_EQ(win->shownWeights().size(), 100u);

    // the site lies at 2000 Hz of the unreferenced axis, 3500 Hz of the referenced one
    setText(s.field("Position"), 3450.0 * s.main().params->data().axMult);
    s.field("Integral")->setText("1000");
    s.field("Lorentz")->setText("300");
    ASSERT_TRUE(s.fit(600));
    EXPECT_NEAR(s.value("Sigma"), 1.5, 0.02 * 1.5) << s.w.shown().toStdString();
    s.screenshot("fit-czjzek");
    win->showButton->click();
    for (int i = 0; i < 10; ++i) QApplication::processEvents();
    if (!qEnvironmentVariable("TARVIK_SCREENSHOT_DIR").isEmpty()) {
        win->show();
        QTest::qWait(100);
        win->grab().save(QDir(qEnvironmentVariable("TARVIK_SCREENSHOT_DIR")).filePath("fit-czjzek-library.png"));
    }

    // a 3 x 2 library in files: loads, and simulates as the generated one
    s.frame().simButton->click();
    // The curve from the 100-row library is kept so it can be shown to differ from the six-row
    // one.
    const std::vector<double> before = s.main().params->curves(s.main().params->location())->total;
    QTemporaryDir tmp;
    sim::CzjzekLibrary small;
    // Rows 0 to 2 and 80 to 82 are chosen so they form a 3 × 2 grid, as the header then reports
    // with CQgrid 3 and Etagrid 2.
    for (std::size_t i : {0, 1, 2, 80, 81, 82}) {
        small.rows.push_back(generated->rows[i]);
        small.cq.push_back(generated->cq[i]);
        small.eta.push_back(generated->eta[i]);
    }
    const QStringList files = writeLibrary(small, sw, tmp.path(), "lib");
    s.w.script.openFiles = {files[0]};
    win->loadButton->click();
    ASSERT_TRUE(waitUntil([&] { return !win->busy(); }));
    // The label shows the base path without the eta and Cq suffix.
    EXPECT_EQ(win->libLabel->text(), "Library: " + tmp.filePath("lib"));
    const auto loaded = *s.main().params->library();
    ASSERT_EQ(loaded->rows.size(), 6u);
    EXPECT_EQ(header(s.header(), "CQgrid"), "3");
    EXPECT_EQ(header(s.header(), "Etagrid"), "2");
    // The largest gap between loaded and original rows is measured against the largest magnitude
    // in the originals.
    double worst = 0.0, most = 0.0;
    for (std::size_t i = 0; i < 6; ++i)
        for (std::size_t k = 0; k < n; ++k) {
            worst = std::max(worst, std::abs(loaded->rows[i][k] - small.rows[i][k]));
            most = std::max(most, std::abs(small.rows[i][k]));
        }
    EXPECT_LT(worst, 1e-5 * most);  // the SIMPSON text keeps about seven digits
    // the same six rows as a library of their own simulate the same curve
    s.main().params->setLibrary(std::make_shared<sim::CzjzekLibrary>(small));
    s.frame().simButton->click();
    const std::vector<double> fromGenerated = s.main().params->curves(s.main().params->location())->total;
    s.main().params->setLibrary(loaded);
    s.frame().simButton->click();
    const std::vector<double> fromFiles = s.main().params->curves(s.main().params->location())->total;
    const double peak = *std::max_element(fromGenerated.begin(), fromGenerated.end());
    for (std::size_t k = 0; k < n; ++k) EXPECT_NEAR(fromFiles[k], fromGenerated[k], 1e-5 * peak) << k;
    EXPECT_NE(before, fromFiles);

    // one file missing: refused, the library stays
    QFile::remove(files[4]);
    s.w.script.openFiles = {files[0]};
    win->loadButton->click();
    EXPECT_EQ(s.w.shown(), "Library to be loaded is not of a rectangular grid in Cq and eta.");
    EXPECT_EQ(*s.main().params->library(), loaded);

    // Reset drops the library
    s.frame().resetButton->click();
    EXPECT_EQ(win->libLabel->text(), "Library: Not available");
    s.frame().simButton->click();
    EXPECT_EQ(s.w.shown(), "No library available");
    win->close();
}

// The "Interpolation" tick of the powder types: in the head only while set,
// the simulation follows it, Reset clears it, and a Czjzek library is
// generated with it.
TEST(FitFrames, InterpolationTickReachesTheSimulation) {
    const std::size_t n = 256;
    const double sw = 50e3;
    const std::map<std::string, std::string> site = {{"Definition1", "9000"}, {"Definition2", "2000"},
                                                     {"Definition3", "-11000"}, {"Integral", "1000"},
                                                     {"Lorentz", "50"}};
    FitSession s(spectrumTemplate(n, sw), "csa", "csastaticAct");
    ASSERT_NE(s.tab, nullptr) << s.w.shown().toStdString();
    // The control must exist and be a tick; it starts cleared.
    FitTypeControls::Setting* tick = s.controls().setting("Interpolation");
    ASSERT_TRUE(tick && tick->tick);
    EXPECT_FALSE(tick->tick->isChecked());
    s.controls().setting("Cheng")->spin->setValue(8);
    for (const auto& [k, v] : site) s.field(k.c_str())->setText(QString::fromStdString(v));
    std::vector<double> shown[2];
    // For off and then on, the header must carry Interpolation only when it is set. The frame's
    // curve must match a direct simulation with the same flag within 1e-9 of its largest value,
    // and the two curves must differ.
    for (bool on : {false, true}) {
        SCOPED_TRACE(on);
        tick->tick->setChecked(on);
        s.frame().simButton->click();
        EXPECT_TRUE(s.w.shown().isEmpty()) << s.w.shown().toStdString();
        EXPECT_EQ(header(s.header(), "Interpolation"), on ? "True" : "(absent)");
        shown[on] = s.main().params->curves(s.main().params->location())->total;
        const Spectrum ref = sim::simulateLike(spectrumTemplate(n, sw), "csadeconv", site,
                                               {{"cheng", "8"}, {"interpolation", on ? "True" : "False"}});
        ASSERT_EQ(shown[on].size(), n);
        double most = 0.0;
        for (std::size_t k = 0; k < n; ++k) most = std::max(most, std::abs(ref.data.data[0][k].real()));
        for (std::size_t k = 0; k < n; ++k) EXPECT_NEAR(shown[on][k], ref.data.data[0][k].real(), 1e-9 * most) << k;
    }
    EXPECT_NE(shown[0], shown[1]);
    s.screenshot("fit-csa-interpolation");
    s.frame().resetButton->click();
    EXPECT_FALSE(tick->tick->isChecked());
    EXPECT_EQ(header(s.header(), "Interpolation"), "(absent)");

    // the Czjzek library follows the tick of its frame
    FitSession c(spectrumTemplate(n, sw), "czjzek", "czjzekAct");
    ASSERT_NE(c.tab, nullptr);
    ASSERT_NE(c.controls().setting("Interpolation"), nullptr);
    c.controls().setting("Interpolation")->tick->setChecked(true);
    CzjzekPrefWindow* win = openLibraryWindow(c.frame());
    ASSERT_NE(win, nullptr);
    win->cqGridSpin->setValue(3);
    win->etaGridSpin->setValue(2);
    win->chengSpin->setValue(8);
    win->generateButton->click();
    ASSERT_TRUE(waitUntil([&] { return !win->busy(); }));
    EXPECT_EQ(header(c.header(), "Interpolation"), "True");
    const auto lib = *c.main().params->library();
    ASSERT_NE(lib, nullptr);
    sim::QuadSettings q;
    q.spinType = sim::SpinType::Infinite;
    // atan(√2) is the magic angle, about 54.74°.
    q.angle = std::atan(std::sqrt(2.0));
    q.table = sim::interpolationTable(8);
    // The reference library is built directly with interpolationTable(8), and every row must match
    // within 1e-12. The same call with orientationTable(8) must differ at row 4.
    const auto ref = sim::genLib(n, 0.0, 4.0, 0.0, 1.0, 3, 2, q, 100e6, sw, 10.0);
    ASSERT_EQ(lib->rows.size(), ref->rows.size());
    for (std::size_t i = 0; i < ref->rows.size(); ++i) {
        ASSERT_EQ(lib->rows[i].size(), n);
        for (std::size_t k = 0; k < n; ++k) EXPECT_NEAR(std::abs(lib->rows[i][k] - ref->rows[i][k]), 0.0, 1e-12) << i;
    }
    // and differs from the binned one
    q.table = sim::orientationTable(8);
    EXPECT_NE(sim::genLib(n, 0.0, 4.0, 0.0, 1.0, 3, 2, q, 100e6, sw, 10.0)->rows[4], lib->rows[4]);
    c.frame().resetButton->click();
    EXPECT_FALSE(c.controls().setting("Interpolation")->tick->isChecked());
    win->close();

    // the MQMAS types have none
    SpectrumOptions o;
    o.spec = std::vector<int>{1, 1};
    Spectrum twoD(NDArray(Shape{16, 64}), {100e6, 100e6}, {10e3, 20e3}, o);
    twoD.resetXax();
    // The MQMAS type offers no Interpolation setting.
    FitSession m(twoD, "mq", "mqmasAct");
    ASSERT_NE(m.tab, nullptr);
    EXPECT_EQ(m.controls().setting("Interpolation"), nullptr);
}

TEST(FitFrames, CzjzekTypeFixesTheMeanTensor) {
    FitSession s(spectrumTemplate(64, 20e3), "czjzek", "czjzekAct");
    ASSERT_NE(s.tab, nullptr);
    // With Method index 0 the Cq0 field is disabled and the eta0 tick of row 3 is set. Method 1
    // enables both.
    EXPECT_FALSE(s.field("Cq0")->isEnabled());
    EXPECT_TRUE(s.frame().multiTicks["eta0"][3]->isChecked());
    s.controls().setting("Method")->combo->setCurrentIndex(1);
    EXPECT_TRUE(s.field("Cq0")->isEnabled());
    EXPECT_TRUE(s.frame().multiTicks["eta0"][3]->isEnabled());
    // Cq0 is freed under method 1, then switching back to method 0 sets its tick again.
    s.frame().multiTicks["Cq0"][0]->setChecked(false);
    s.controls().setting("Method")->combo->setCurrentIndex(0);
    EXPECT_TRUE(s.frame().multiTicks["Cq0"][0]->isChecked());
}

TEST(FitFrames, MqmasAutoTextsAndOrdersAboveTwiceTheSpin) {
    SpectrumOptions o;
    o.spec = std::vector<int>{1, 1};
    Spectrum data(NDArray(Shape{16, 64}), {100e6, 100e6}, {10e3, 20e3}, o);
    data.resetXax();
    for (const char* action : {"mqmasAct", "mqmasCzjzekAct"}) {
        SCOPED_TRACE(action);
        FitSession s(data, "mq", action);
        ASSERT_NE(s.tab, nullptr) << s.w.shown().toStdString();
        QPushButton* button = autoButton(s.frame());
        ASSERT_NE(button, nullptr);
        // With the default settings Auto fills in a shear of -7.0/9.0 and a scale of 9.0/34.0.
        button->click();
        EXPECT_EQ(s.controls().setting("Shear")->edit->text(), "-7.0/9.0");
        EXPECT_EQ(s.controls().setting("ScaleSW")->edit->text(), "9.0/34.0");
        // I 3/2 with MQ 5: refused before a job starts
        s.controls().setting("MQ")->combo->setCurrentIndex(1);
        // The job is refused before it starts, so running() stays false.
        s.frame().fitButton->click();
        EXPECT_FALSE(s.tab->running());
        EXPECT_EQ(s.w.shown(), "MQ cannot be larger than I");
    }
}

// A synthetic site of I 3/2 with automatic shear and scale recovered.
TEST(FitFrames, MqmasSiteRecovered) {
    SpectrumOptions o;
    o.spec = std::vector<int>{1, 1};
    Spectrum templ(NDArray(Shape{64, 256}), {100e6, 100e6}, {20e3, 40e3}, o);
    templ.resetXax();
    // The automatic shear and scale texts are passed to the simulation as settings.
    const auto [shear, scale] = sim::autoShearScale(1.5, 3);
    Spectrum data = sim::simulateLike(templ, "mqmas",
                                      {{"Cq", "3.0"}, {"eta", "0.3"}, {"Position", "1000"}, {"Integral", "1000"},
                                       {"Lorentz1", "300"}, {"Lorentz2", "300"}},
                                      {{"shear", shear}, {"scale", scale}, {"cheng", "12"}});
    data = withNoise(data, 0.01);
    FitSession s(data, "mqmas", "mqmasAct");
    ASSERT_NE(s.tab, nullptr) << s.w.shown().toStdString();
    autoButton(s.frame())->click();
    s.controls().setting("Cheng")->spin->setValue(12);
    // axMult turns Hz into display units for the start position, and the result is divided by it
    // again before the comparison.
    const double mult = s.main().params->data().axMult;
    setText(s.field("Cq"), 3.15);
    setText(s.field("eta"), 0.35);
    setText(s.field("Position"), 1100.0 * mult);
    s.field("Integral")->setText("1000");
    s.field("Lorentz1")->setText("300");
    s.field("Lorentz2")->setText("300");
    ASSERT_TRUE(s.fit(1500, "Nelder-Mead"));
    EXPECT_NEAR(s.value("Cq"), 3.0, 0.03);
    EXPECT_NEAR(s.value("eta"), 0.3, 0.03);
    EXPECT_NEAR(s.value("Position") / mult, 1000.0, 40.0);
    s.screenshot("fit-mqmas");
}

namespace {

// ../shared/corpus/bruker/scp_relax/100 (29Si saturation recovery) as
// spectra: line broadening 100 Hz, transform, digital filter, phase.
Spectrum siliconSpectra(const std::filesystem::path& corpus) {
    Spectrum si = std::get<Spectrum>(autoLoad({(corpus / "bruker" / "scp_relax" / "100").string()}));
    // Processing runs with undo off and switches it back on before returning.
    si.setNoUndo(true);
    si.apodize(100.0, std::nullopt);
    si.complexFourier(-1);
    si.correctDFilter(-1);
    si.autoPhase(0, -1, {8, 0});
    si.setNoUndo(false);
    return si;
}

}  // namespace

// The 29Si recovery curve (integrals against the vdlist) with x-log: the
// display grid is geometric and T1 comes out near 2.32 s.
TEST(FitFrames, SiliconRecoveryWithLogarithmicDelays) {
    const auto corpus = CORPUS_DIR_OR_SKIP();
    Spectrum si = siliconSpectra(corpus);
    si.setNoUndo(true);
    // Axis 1 is the spectral axis of the series.
    const auto& x = si.xaxArray[1];
    double sf = 0.0;
    {
        std::ifstream in(corpus / "bruker" / "scp_relax" / "100" / "pdata" / "1" / "procs");
        std::string line;
        while (std::getline(in, line))
            if (line.rfind("##$SF=", 0) == 0) sf = std::stod(line.substr(6)) * 1e6;
    }
    ASSERT_GT(sf, 0.0);
    long long lo = -1, hi = -1;
    for (std::size_t k = 0; k < x.size(); ++k) {
        // ppm = (x + ref − sf) / sf × 1e6. lo is the first point inside the window and hi is one
        // past the last, a half-open range.
        const double ppm = (x[k] + si.refOf(1) - sf) / sf * 1e6;
        if (ppm >= -135.8 && ppm <= -51.4) {
            if (lo < 0) lo = static_cast<long long>(k);
            hi = static_cast<long long>(k) + 1;
        }
    }
    // Integrating over that range along the last axis turns each spectrum into one value.
    si.integrate(Value(lo), Value(hi), -1);
    std::vector<double> vd;
    {
        std::ifstream in(corpus / "bruker" / "scp_relax" / "100" / "vdlist");
        double v;
        while (in >> v) vd.push_back(v);
    }
    si.setXax(vd, 0);
    si.setNoUndo(false);
    // The last integral is the start amplitude, and the ticked Constant is held at 1 during the
    // fit.
    const double last = si.data.data[0][vd.size() - 1].real();
    FitSession s(si, "si29", "relaxAct");
    ASSERT_NE(s.tab, nullptr) << s.w.shown().toStdString();
    s.frame().xLogBox->setChecked(true);
    s.frame().singleEntries["Amplitude"]->setText(QString::number(last, 'g', 8));
    s.frame().singleEntries["Constant"]->setText("1");
    s.frame().singleTicks["Constant"]->setChecked(true);
    ASSERT_TRUE(s.fit(2000));
    EXPECT_NEAR(s.value("T"), 2.32, 0.02 * 2.32);
    const auto& c = s.main().params->curves(s.main().params->location());
    ASSERT_TRUE(c.has_value());
    const auto& g = c->x.back();
    ASSERT_EQ(g.size(), 256u);
    // A geometric grid has a constant ratio between neighbours and runs from the smallest delay to
    // the largest.
    EXPECT_NEAR(g[1] / g[0], g[255] / g[254], 1e-9);
    EXPECT_DOUBLE_EQ(g.front(), *std::min_element(vd.begin(), vd.end()));
    EXPECT_DOUBLE_EQ(g.back(), *std::max_element(vd.begin(), vd.end()));
    EXPECT_TRUE(s.main().current->logx);
    s.screenshot("fit-relaxation-xlog");
}

// The last spectrum of the 29Si series: its line picked, then fitted as a
// Gaussian (Lorentz fixed at 0).
TEST(FitFrames, SiliconLinePickedAndFittedAsGaussian) {
    const auto corpus = CORPUS_DIR_OR_SKIP();
    Spectrum si = siliconSpectra(corpus);
    const std::size_t rows = si.shape()[0];
    FitSession s(si, "si29", "lorentzfitAct");
    ASSERT_NE(s.tab, nullptr) << s.w.shown().toStdString();
    // Picks and curves refer to the last spectrum of the series.
    s.main().setSlice({rows - 1});
    Current1D& v = *s.main().current;
    const std::vector<double> ys = *v.lineYData().back();
    const std::size_t top = static_cast<std::size_t>(std::max_element(ys.begin(), ys.end()) - ys.begin());
    std::size_t half = top;
    while (half + 1 < ys.size() && ys[half] > 0.5 * ys[top]) ++half;
    pickIndex(v, top);
    pickIndex(v, half);
    // the picked width goes to the Gaussian column
    s.field("Gauss")->setText(s.field("Lorentz")->text());
    // An unticked column is free, so the Gaussian width is fitted while Lorentz is held at 0.
    s.frame().multiTicks["Gauss"][0]->setChecked(false);
    s.field("Lorentz")->setText("0");
    s.frame().multiTicks["Lorentz"][0]->setChecked(true);
    s.frame().simButton->click();
    // The sum of squared differences between the shown row and the total curve; the fit must at
    // least halve it.
    auto residual = [&] {
        const auto& c = s.main().params->curves(s.main().params->location());
        double sum = 0.0;
        for (std::size_t k = 0; k < ys.size(); ++k) sum += (ys[k] - c->total[k]) * (ys[k] - c->total[k]);
        return sum;
    };
    const double before = residual();
    ASSERT_TRUE(s.fit(1500, "Nelder-Mead"));
    EXPECT_LT(residual(), 0.5 * before);
    EXPECT_GT(s.value("Gauss"), 0.0);
    EXPECT_EQ(s.value("Lorentz"), 0.0);
    s.screenshot("fit-silicon-gauss");
}

// ../shared/corpus/bruker/scp_cadmium/100 (113Cd, one scan): after its first
// two points are shifted out and the FID's offset is removed, a centre band
// about 8 kHz from the carrier with sidebands 3.7 kHz away on both sides. A
// site in finite MAS with the speed free takes the spacing as its speed.
TEST(FitFrames, CadmiumSidebandsFittedInFiniteMas) {
    const auto corpus = CORPUS_DIR_OR_SKIP();
    Spectrum cd = std::get<Spectrum>(autoLoad({(corpus / "bruker" / "scp_cadmium" / "100").string()}));
    cd.setNoUndo(true);
    const long long n = static_cast<long long>(cd.shape()[0]);
    // Shifts out the first two points, then subtracts the average taken from three quarters of the
    // way to two points before the end, for example points 768 to 1022 when n is 1024.
    cd.shift(-2, -1);
    cd.subtractAvg(n * 3 / 4, n - 2, -1);
    cd.complexFourier(-1);
    cd.autoPhase(0, -1, {0});
    cd.setNoUndo(false);
    FitSession s(cd, "cadmium", "csastaticAct");
    ASSERT_NE(s.tab, nullptr) << s.w.shown().toStdString();
    Current1D& v = *s.main().current;
    const std::vector<double> xs = shownX(v), ys = *v.lineYData().back();
    const std::size_t top = static_cast<std::size_t>(std::max_element(ys.begin(), ys.end()) - ys.begin());
    FitTypeControls& k = s.controls();
    // Finite MAS with convention 3. Definition1 starts at the highest point, and the speed starts
    // at 3.5 with its tick cleared so it is fitted.
    k.setting("MAS")->combo->setCurrentIndex(1);
    k.setting("Definition")->combo->setCurrentIndex(3);
    setText(s.field("Definition1"), xs[top]);
    s.field("Definition2")->setText("8000");
    s.field("Definition3")->setText("0");
    s.frame().singleEntries["Spinspeed"]->setText("3.5");
    s.frame().singleTicks["Spinspeed"]->setChecked(false);
    s.field("Lorentz")->setText("150");
    s.frame().simButton->click();
    auto residual = [&] {
        const auto& c = s.main().params->curves(s.main().params->location());
        double sum = 0.0;
        for (std::size_t i = 0; i < ys.size(); ++i) sum += (ys[i] - c->total[i]) * (ys[i] - c->total[i]);
        return sum;
    };
    const double before = residual();
    ASSERT_TRUE(s.fit(1500, "Nelder-Mead"));
    ASSERT_TRUE(s.fit(1500, "Nelder-Mead"));
    // The spinning speed is a single parameter, so it is read from the singles record.
    const double speed = std::get<double>(s.main().params->record().singles.at("Spinspeed").value);
    EXPECT_NEAR(speed, 3.7, 0.1);
    EXPECT_NEAR(s.value("Definition1"), xs[top], 100.0);
    EXPECT_LT(residual(), 0.7 * before);
    s.screenshot("fit-cadmium-mas");
}

// A Czjzek MQMAS site (library generated in the window's MQMAS variant,
// automatic shear and scale) recovered: sigma and position.
TEST(FitFrames, CzjzekMqmasSiteRecovered) {
    SpectrumOptions o;
    o.spec = std::vector<int>{1, 1};
    Spectrum templ(NDArray(Shape{64, 256}), {100e6, 100e6}, {20e3, 40e3}, o);
    templ.resetXax();
    const auto [shear, scale] = sim::autoShearScale(1.5, 3);
    Spectrum data = sim::simulateLike(templ, "mqmasczjzek",
                                      {{"Sigma", "1.5"}, {"Position", "1000"}, {"Integral", "1000"},
                                       {"SigmaCS", "100"}, {"Lorentz1", "300"}, {"Lorentz2", "300"}},
                                      {{"shear", shear}, {"scale", scale}, {"CQgrid", "12"}, {"Etagrid", "4"},
                                       {"CQmax", "6.0"}, {"cheng", "10"}});
    data = withNoise(data, 0.01);
    FitSession s(data, "czmq", "mqmasCzjzekAct");
    ASSERT_NE(s.tab, nullptr) << s.w.shown().toStdString();
    CzjzekPrefWindow* win = openLibraryWindow(s.frame());
    ASSERT_NE(win, nullptr);
    EXPECT_EQ(win->masBox, nullptr);  // the MQMAS variant: no spinning controls
    // The spin box offers four choices in this variant.
    EXPECT_EQ(win->spinBox->count(), 4);
    win->cqGridSpin->setValue(12);
    win->etaGridSpin->setValue(4);
    win->cqMaxEntry->setText("6.0");
    win->chengSpin->setValue(10);
    win->generateButton->click();
    ASSERT_TRUE(waitUntil([&] { return !win->busy(); }));
    EXPECT_EQ(win->libLabel->text(), "Library: Generated");
    autoButton(s.frame())->click();
    const double mult = s.main().params->data().axMult;
    setText(s.field("Position"), 1080.0 * mult);
    s.field("Sigma")->setText("1.3");
    s.field("Integral")->setText("1000");
    s.field("SigmaCS")->setText("100");
    // SigmaCS is held at 100, the value used in the simulation.
    s.frame().multiTicks["SigmaCS"][0]->setChecked(true);
    s.field("Lorentz1")->setText("300");
    s.field("Lorentz2")->setText("300");
    ASSERT_TRUE(s.fit(800, "Nelder-Mead"));
    ASSERT_TRUE(s.fit(800, "Nelder-Mead"));
    EXPECT_NEAR(s.value("Sigma"), 1.5, 0.05 * 1.5);
    EXPECT_NEAR(s.value("Position") / mult, 1000.0, 40.0);
    s.screenshot("fit-czjzek-mqmas");
    win->close();
}
