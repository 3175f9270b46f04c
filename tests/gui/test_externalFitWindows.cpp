// The external and function fit frames: loading scripts and functions
// rebuilds the columns, simulations and fits run the stand-in simulator off
// the UI thread with a working Stop, commands from parameter files are
// confirmed first, and the window writes the same file as tarvik-batch.
#include "guiTestUtil.h"

#include "gui/externalFit.h"
#include "gui/fitWindows.h"
#include "io/jsonFile.h"
#include "shellRun.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

using namespace tarvik;
using namespace tarvik::test;

namespace {

// Ten rounds of event handling with 20 ms waits (about 200 ms) let pending paints finish before a
// grab.
void settle() {
    for (int i = 0; i < 10; ++i) {
        QApplication::processEvents();
        QTest::qWait(20);
    }
}

// 256 points over 8 kHz holding the stand-in's line at 530 Hz, 120 Hz wide.
Spectrum lineData() {
    // The first Spectrum has empty data and exists only to obtain its x axis from resetXax.
    const std::size_t n = 256;
    SpectrumOptions o;
    o.spec = {1};
    o.name = "line";
    Spectrum s(NDArray(Shape{n}), {0.0}, {8000.0}, o);
    s.resetXax();
    NDArray y(Shape{n});
    // A Lorentzian with half-width 60 (120 Hz full width) at 530 Hz, scaled so its area over all x
    // would be 1000. The peak height is 1000·60/π/3600 ≈ 5.3.
    for (std::size_t k = 0; k < n; ++k) {
        const double d = s.xaxArray[0][k] - 530.0;
        y.mutableData()[k] = 1000.0 * 60.0 / M_PI / (d * d + 3600.0);
    }
    Spectrum out(y, {0.0}, {8000.0}, o);
    out.resetXax();
    return out;
}

// np and sw match lineData. @shift@ and @width@ are the fitted columns.
const char* const kLineScript = "np 256\nsw 8000\nshift @shift@\nwidth @width@\namp 1000\n";

struct Session {
    SettingsHome home;
    ScriptedProgram w;
    TabFittingWindow* tab = nullptr;
    QTemporaryDir tmp;
    int confirmations = 0;
    bool answer = true;

    Session(Spectrum data, const char* action) {
        w.addWorkspace(std::move(data), "line");
        w.trigger(action);
        tab = dynamic_cast<TabFittingWindow*>(w.mainWindow.data());
        // The hook captures `this`, so the destructor clears it to keep later code from calling
        // into a destroyed Session.
        confirmExternalCommand = [this](QWidget*, const QString&, const QString&) {
            ++confirmations;
            return answer;
        };
    }
    ~Session() { confirmExternalCommand = nullptr; }
    FittingWindow& main() { return *tab->mainFitWindow; }
    ParamFrameWidget& frame() { return *tab->mainFitWindow->paramframe; }
    // Writes the text in binary mode under the temporary directory. The unnamed stream is flushed
    // and closed at the end of the statement.
    QString file(const QString& name, const std::string& text) {
        const QString p = tmp.filePath(name);
        std::ofstream(p.toStdString(), std::ios::binary) << text;
        return p;
    }
    void loadScript(const std::string& text) {
        // The path is queued as the next open-file answer. The ASSERT returns only from this
        // helper, not from the calling test.
        w.script.openFiles = {file("script.txt", text)};
        ASSERT_TRUE(tarvik::loadScript(&main()));
    }
    void setField(const std::string& name, const QString& value, bool fixed) {
        // Only the first entry of each column is used. The tick marks the value as fixed.
        frame().multiEntries.at(name)[0]->setText(value);
        frame().multiTicks.at(name)[0]->setChecked(fixed);
    }
    // The free start values (420, 200) lie away from the true 530 / 120. The line-shape columns
    // are fixed at 1, 0, 0.
    void lineStart() {
        setField("shift", "420", false);
        setField("width", "200", false);
        setField("Integral", "1", true);
        setField("Lorentz", "0", true);
        setField("Gauss", "0", true);
    }
    // std::get throws std::bad_variant_access if the stored value is not a double.
    double value(const std::string& name) { return std::get<double>(main().params->record().multis.at(name)[0].value); }
};

// std::map iterates in key order, so the expected column lists are alphabetical, unlike
// multiNames.
std::vector<std::string> keys(const std::map<std::string, std::vector<FitQLineEdit*>>& m) {
    std::vector<std::string> out;
    for (const auto& [k, v] : m) out.push_back(k);
    return out;
}

// rfind at position 0 is a prefix test. Every kept line gets a newline, so a missing final newline
// does not affect the comparison.
std::string withoutSaved(const std::string& text) {
    std::istringstream in(text);
    std::string out, line;
    while (std::getline(in, line))
        if (line.rfind("# Saved:", 0) != 0) out += line + "\n";
    return out;
}

std::string readText(const QString& path) {
    // A file that cannot be opened gives an empty string.
    std::ifstream in(path.toStdString(), std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace

TEST(ExternalFitWindow, ScriptsBuildAndReplaceTheColumns) {
    Session s(lineData(), "externalFitAct");
    ASSERT_NE(s.tab, nullptr) << s.w.shown().toStdString();
    EXPECT_TRUE(s.frame().multiEntries.empty());
    EXPECT_TRUE(s.frame().singleEntries.empty());
    // A name used twice (shift) gives one column. The script's names come first in multiNames,
    // followed by the three line-shape columns.
    s.loadScript("a @shift@\nb @cq@\nc @shift@\n");
    EXPECT_EQ(keys(s.frame().multiEntries), (std::vector<std::string>{"Gauss", "Integral", "Lorentz", "cq", "shift"}));
    EXPECT_EQ(s.main().params->info().multiNames,
              (std::vector<std::string>{"cq", "shift", "Integral", "Lorentz", "Gauss"}));
    EXPECT_EQ(s.frame().singleEntries.at("Offset")->text(), "0.000");
    EXPECT_EQ(s.frame().multiEntries.at("Lorentz")[0]->text(), "10.00");
    // A new script replaces the script's columns (cq, shift → eta) and keeps the line-shape ones.
    s.loadScript("x @eta@\n");
    EXPECT_EQ(keys(s.frame().multiEntries), (std::vector<std::string>{"Gauss", "Integral", "Lorentz", "eta"}));
    // a file that is not text changes nothing
    s.w.script.openFiles = {s.file("binary.bin", std::string("a\0b", 3))};
    s.tab->guarded([&] { loadScript(&s.main()); });
    EXPECT_EQ(s.w.shown(), "Fitting: No valid script found");
    EXPECT_EQ(s.main().params->script(), std::optional<std::string>("x @eta@\n"));
}

// A simulation that would wait for a sleeping program runs off the UI
// thread; Stop ends it at once and leaves nothing.
TEST(ExternalFitWindow, SimRunsOffTheUiThreadAndStops) {
    Session s(lineData(), "externalFitAct");
    ASSERT_NE(s.tab, nullptr);
    // The simulator path is given both to the parameter command and to the first settings field.
    s.main().params->setCommand(TARVIK_TEST_SIMULATOR);
    s.loadScript("mode sleep\nshift @shift@\n");
    s.frame().settingEntries.front().second->setText(TARVIK_TEST_SIMULATOR);
    s.frame().simButton->click();
    EXPECT_TRUE(externalSimRunning(s.tab));
    EXPECT_TRUE(s.frame().busyButton->isVisibleTo(&s.frame()));
    EXPECT_TRUE(s.frame().stopButton->isVisibleTo(&s.frame()));
    // The program is left running for 300 ms. Stop must then end it within one second, restore the
    // Sim button, and leave no curve.
    QTest::qWait(300);
    QElapsedTimer t;
    t.start();
    s.frame().stopButton->click();
    ASSERT_TRUE(waitUntil([&] { return !externalSimRunning(s.tab); }, 2000));
    EXPECT_LT(t.elapsed(), 1000);
    EXPECT_TRUE(s.frame().simButton->isVisibleTo(&s.frame()));
    EXPECT_FALSE(s.main().params->curves(s.main().params->location()));
    EXPECT_EQ(s.confirmations, 0);  // the user's own script needs no question
}

// Stop ends a fit while its program runs: the program is killed and the
// job ends at once, with the record as it was.
TEST(ExternalFitWindow, StopEndsAFitWhoseProgramRuns) {
    Session s(lineData(), "externalFitAct");
    ASSERT_NE(s.tab, nullptr);
    s.loadScript("mode sleep\nshift @shift@\n");
    s.frame().settingEntries.front().second->setText(TARVIK_TEST_SIMULATOR);
    // The record is copied before the fit so that it can be compared after Stop.
    const sim::ParamRecord before = s.main().params->record();
    s.frame().fitButton->click();
    ASSERT_TRUE(s.tab->running());
    QTest::qWait(300);
    QElapsedTimer t;
    t.start();
    s.frame().stopButton->click();
    // running() drops at once; the killed job is counted in stoppingJobs until it ends.
    EXPECT_FALSE(s.tab->running());
    ASSERT_TRUE(waitUntil([&] { return s.tab->stoppingJobs() == 0; }, 2000));
    EXPECT_LT(t.elapsed(), 1000);
    EXPECT_EQ(s.main().params->record(), before);
    // The captured output starts with "pid N". The number is cut out between offset 4 and the
    // first newline.
    const std::string out = s.main().params->externalRun().captured->get().first;
    ASSERT_EQ(out.rfind("pid ", 0), 0u) << out;
    const std::string pid = out.substr(4, out.find('\n') - 4);
    // The check passes if the process is gone, or if its pid now belongs to a program with another
    // name.
    EXPECT_FALSE(std::filesystem::exists("/proc/" + pid + "/cmdline") &&
                 readText(QString::fromStdString("/proc/" + pid + "/cmdline")).find("tarvik_test_simulator") !=
                     std::string::npos);
}

// The external fit in the window: a start file read with a confirmation,
// the fit recovers the line, and tarvik-batch writes the same file.
TEST(ExternalFitWindow, FitMatchesTheBatchRunner) {
    Session s(lineData(), "externalFitAct");
    ASSERT_NE(s.tab, nullptr);
    s.loadScript(kLineScript);
    s.frame().settingEntries.front().second->setText(TARVIK_TEST_SIMULATOR);
    s.lineStart();
    const QString start = s.tmp.filePath("start_fit.txt");
    s.w.script.saveFiles = {start};
    // The start parameters are written to a file, and then the frame is reset so they come back
    // only from that file.
    ASSERT_TRUE(s.frame().paramToFile());
    s.frame().reset();

    // a file's command is asked for before it runs; declined, nothing runs
    s.w.script.openFiles = {start};
    ASSERT_TRUE(s.frame().fileToParam());
    EXPECT_EQ(s.frame().settingEntries.front().second->text(), TARVIK_TEST_SIMULATOR);
    // Declining makes one confirmation and starts nothing. Accepting is the second confirmation,
    // and the fit must recover 530 and 120 within 0.5.
    s.answer = false;
    // 400 evaluations, the same as the --numfeval given to the batch runner below.
    s.tab->numFeval = 400;
    s.frame().fitButton->click();
    EXPECT_EQ(s.confirmations, 1);
    EXPECT_FALSE(s.tab->running());
    s.answer = true;
    s.frame().fitButton->click();
    EXPECT_EQ(s.confirmations, 2);
    ASSERT_TRUE(waitUntil([&] { return !s.tab->running() && !externalSimRunning(s.tab); }));
    EXPECT_NEAR(s.value("shift"), 530.0, 0.5);
    EXPECT_NEAR(s.value("width"), 120.0, 0.5);
    ASSERT_TRUE(s.main().params->curves(s.main().params->location()));
    s.frame().fitButton->click();  // confirmed once: no second question
    ASSERT_TRUE(waitUntil([&] { return !s.tab->running() && !externalSimRunning(s.tab); }));
    EXPECT_EQ(s.confirmations, 2);

    // the same start through tarvik-batch
    s.w.script.openFiles = {start};
    // The same start file is fitted again, and the result is saved for comparison with the batch
    // output.
    ASSERT_TRUE(s.frame().fileToParam());
    s.frame().fitButton->click();
    ASSERT_TRUE(waitUntil([&] { return !s.tab->running() && !externalSimRunning(s.tab); }));
    const QString guiFile = s.tmp.filePath("gui_fit.txt");
    s.w.script.saveFiles = {guiFile};
    ASSERT_TRUE(s.frame().paramToFile());
    const QString data = s.tmp.filePath("line.json"), batchFile = s.tmp.filePath("batch_fit.txt");
    saveJson(lineData(), data.toStdString());
    // 2>&1 puts the runner's errors into `out` for the failure message. The files are compared
    // without their "# Saved:" lines.
    const ShellResult r = shellRun(shellQuote(TARVIK_BATCH_EXE) + " fit external " + shellQuote(data.toStdString()) +
                                   " --params " + shellQuote(start.toStdString()) + " -o " +
                                   shellQuote(batchFile.toStdString()) + " --numfeval 400 --allow-external 2>&1");
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(withoutSaved(readText(guiFile)), withoutSaved(readText(batchFile)));
}

TEST(ExternalFitWindow, FunctionWindowSetsTheColumns) {
    Session s(lineData(), "functionFitAct");
    ASSERT_NE(s.tab, nullptr) << s.w.shown().toStdString();
    EXPECT_TRUE(s.frame().multiEntries.empty());
    // Simulating with no function only shows a message.
    s.frame().simButton->click();
    EXPECT_EQ(s.w.shown(), "Fitting: No function defined");
    auto* win = new FunctionInputWindow(&s.main());
    EXPECT_EQ(win->windowTitle(), "Fitting Function");
    EXPECT_EQ(win->size(), QSize(550, 400));
    // The newline in the function text comes back as a space, which gives the two spaces in "x  +
    // @b@".
    win->edit->setPlainText("2*@a@*x\n + @b@");
    win->okButton->click();
    EXPECT_EQ(keys(s.frame().multiEntries), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(s.main().params->function(), "2*@a@*x  + @b@");
    // With a = 1 and b = 3, every 37th point of the simulated total must equal 2x + 3. The
    // tolerance is 1e-9 scaled by 1 + |x|.
    s.setField("a", "1", false);
    s.setField("b", "3", false);
    s.frame().simButton->click();
    const auto& c = s.main().params->curves(s.main().params->location());
    ASSERT_TRUE(c);
    const std::vector<double> x = s.main().params->sliceInput(s.main().params->location()).x[0];
    for (std::size_t k = 0; k < x.size(); k += 37) EXPECT_NEAR(c->total[k], 2 * x[k] + 3, 1e-9 * (1 + std::abs(x[k])));
}

TEST(ExternalFitWindow, Screenshots) {
    // Screenshots are written only when the directory variable is set.
    const QString dir = qEnvironmentVariable("TARVIK_SCREENSHOT_DIR");
    if (dir.isEmpty()) GTEST_SKIP() << "TARVIK_SCREENSHOT_DIR not set";
    {
        Session s(lineData(), "externalFitAct");
        ASSERT_NE(s.tab, nullptr);
        s.w.resize(1280, 900);
        s.w.show();
        s.loadScript(kLineScript);
        s.frame().settingEntries.front().second->setText(TARVIK_TEST_SIMULATOR);
        s.lineStart();
        s.tab->numFeval = 200;
        s.frame().fitButton->click();
        ASSERT_TRUE(waitUntil([&] { return !s.tab->running() && !externalSimRunning(s.tab); }));
        settle();
        EXPECT_TRUE(s.w.grab().save(QDir(dir).filePath("fit-external.png")));
        auto* out = new TxtOutputWindow(&s.main());
        out->show();
        settle();
        EXPECT_TRUE(out->grab().save(QDir(dir).filePath("fit-script-output.png")));
        out->close();
    }
    Session s(lineData(), "functionFitAct");
    ASSERT_NE(s.tab, nullptr);
    s.w.resize(1280, 900);
    s.w.show();
    auto* win = new FunctionInputWindow(&s.main());
    // The same Lorentzian shape as lineData, with the amplitude and position as columns. The
    // starts 800 and 400 are away from the data's 1000 and 530.
    win->edit->setPlainText("@A@*60/pi/((x-@pos@)**2+3600)");
    win->show();
    settle();
    EXPECT_TRUE(win->grab().save(QDir(dir).filePath("fit-function-input.png")));
    win->okButton->click();
    s.setField("A", "800", false);
    s.setField("pos", "400", false);
    s.tab->numFeval = 300;
    s.frame().fitButton->click();
    ASSERT_TRUE(waitUntil([&] { return !s.tab->running(); }));
    settle();
    EXPECT_TRUE(s.w.grab().save(QDir(dir).filePath("fit-function.png")));
}
