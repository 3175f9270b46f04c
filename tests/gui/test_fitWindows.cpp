// The fitting window offscreen: fits off the UI thread with a Stop that acts
// at once, "Fit all" order, tabs, exports, and the same files as tarvik-batch.
#include "guiTestUtil.h"

#include "corpus.h"
#include "gui/fitWindows.h"
#include "io/jsonFile.h"
#include "io/specIO.h"
#include "shellRun.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QPushButton>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

using namespace tarvik;
using namespace tarvik::test;

namespace {

// A relaxation series: shape (rows..., 30), x 0 ... 2.9 s, T 0.5 (row + 1).
Spectrum relaxSeries(Shape shape) {
    NDArray a(shape);
    const std::size_t n = shape.back();
    // Flat index i walks the rows one after another: i % n is the point within a row (x = 0.1 ×
    // point) and i / n is the row number, so T = 0.5 × (row + 1). For shape {2, 3, 30}, i = 95 is
    // row 3, point 5, so x = 0.5, T = 2.0 and the value is 5 (1 − e^−0.25).
    for (std::size_t i = 0; i < a.size(); ++i) {
        const double x = 0.1 * static_cast<double>(i % n);
        a.mutableData()[i] = 5.0 * (1.0 - std::exp(-x / (0.5 * static_cast<double>(i / n + 1))));
    }
    SpectrumOptions o;
    // One entry per dimension in each of the three vectors, as the Spectrum constructor takes
    // them, whatever the rank of shape.
    o.spec = std::vector<int>(shape.size(), 0);
    Spectrum s(a, std::vector<double>(shape.size(), 0.0), std::vector<double>(shape.size(), 10.0), o);
    return s;
}

// Twenty Lorentzian lines on 65536 points: every cost evaluation takes a while.
Spectrum manyPeaks() {
    const std::size_t n = 65536;
    NDArray a(Shape{n});
    for (std::size_t k = 0; k < n; ++k) {
        double y = 0.0;
        for (int p = 0; p < 20; ++p) {
            // Line p has its centre at point 2000 + 3000 p, so the centres run 2000, 5000, …,
            // 59000 and all lie inside the 65536 points. Each line has height 100 and falls to
            // half height 10 points from its centre.
            const double d = static_cast<double>(k) - 2000.0 - 3000.0 * p;
            y += 100.0 / (1.0 + d * d / 100.0);
        }
        a.mutableData()[k] = y;
    }
    SpectrumOptions o;
    o.spec = std::vector<int>{1};
    Spectrum s(a, {100e6}, {65536.0}, o);
    // Rebuilds the x axis from the values passed to the constructor before any fit reads it.
    s.resetXax();
    return s;
}

// The members are built in the order they are declared, so home is ready before the program w. The
// constructor adds the data as a workspace and triggers the named action. tab stays null if the
// main window is not a TabFittingWindow afterwards, which is why each test asserts it first.
struct FitSession {
    SettingsHome home;
    ScriptedProgram w;
    TabFittingWindow* tab = nullptr;
    Main1DWindow* old = nullptr;

    FitSession(Spectrum data, const QString& name, const char* action) {
        old = w.addWorkspace(std::move(data), name);
        w.trigger(action);
        tab = dynamic_cast<TabFittingWindow*>(w.mainWindow.data());
    }
    FittingWindow& main() { return *tab->mainFitWindow; }
    ParamFrameWidget& frame() { return *tab->mainFitWindow->paramframe; }
};

// Reads the whole file in binary mode; a file that cannot be opened gives an empty string.
std::string readText(const QString& path) {
    std::ifstream in(path.toStdString(), std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// rfind(prefix, 0) == 0 is a starts-with test, so only lines beginning "# Saved:" are dropped.
// This lets two files written at different moments compare equal. Every kept line gets a trailing
// newline, and both sides of a comparison are treated alike.
std::string withoutSaved(const std::string& text) {
    std::istringstream in(text);
    std::string out, line;
    while (std::getline(in, line))
        if (line.rfind("# Saved:", 0) != 0) out += line + "\n";
    return out;
}

// The SF (Hz) of the experiment's processed spectrum, whose ppm scale the
// integral region is given in.
double processedSF(const std::filesystem::path& exp) {
    // The SF value in procs is in MHz and is scaled to Hz on return. A missing file or a file with
    // no ##$SF= line returns 0, and the caller asserts against that.
    std::ifstream in(exp / "pdata" / "1" / "procs");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("##$SF=", 0) == 0) return std::stod(line.substr(6)) * 1e6;
    return 0.0;
}

}  // namespace

// The fitting tab takes workspace slot 0. Its own tabs sit on the West side, with "+Add data+" as
// the last tab, and neither tab has a close button on the side the style puts it.
TEST(FitWindows, WindowTakesTheTabAndGivesItBack) {
    FitSession s(relaxSeries({30}), "relax", "relaxAct");
    ASSERT_NE(s.tab, nullptr) << s.w.shown().toStdString();
    EXPECT_EQ(s.w.tabs()->widget(0), s.tab);
    EXPECT_EQ(s.w.tabs()->tabText(0), "relax");
    EXPECT_EQ(s.tab->tabs->tabPosition(), QTabWidget::West);
    EXPECT_EQ(s.tab->tabs->tabText(1), "+Add data+");
    const auto side = static_cast<QTabBar::ButtonPosition>(
        s.tab->style()->styleHint(QStyle::SH_TabBar_CloseButtonPosition, nullptr, s.tab));
    EXPECT_EQ(s.tab->tabs->tabBar()->tabButton(0, side), nullptr);
    EXPECT_EQ(s.tab->tabs->tabBar()->tabButton(1, side), nullptr);

    // "+Add data+" cancelled: the same tab, nothing added
    s.tab->newTabDialog = [](const QStringList&, const std::string&) {
        return std::optional<std::pair<QString, std::string>>();
    };
    s.tab->tabs->setCurrentIndex(1);
    EXPECT_EQ(s.tab->tabs->currentIndex(), 0);
    EXPECT_EQ(s.tab->tabs->count(), 2);
    // two tabs added, the second closed: the one before it is selected
    s.tab->newTabDialog = [](const QStringList& names, const std::string&) {
        return std::optional<std::pair<QString, std::string>>({names.front(), "relax"});
    };
    s.tab->tabs->setCurrentIndex(1);
    s.tab->tabs->setCurrentIndex(2);
    ASSERT_EQ(s.tab->tabs->count(), 4);
    EXPECT_EQ(s.tab->getTabNames(), (QStringList{"relax", "relax", "relax"}));
    EXPECT_EQ(s.tab->tabs->currentIndex(), 2);
    // Closing tab 2 selects the tab before it. Closing tab 0, the first data tab, is refused and
    // the count stays 3.
    s.tab->closeTab(2);
    EXPECT_EQ(s.tab->tabs->currentIndex(), 1);
    EXPECT_EQ(s.tab->tabs->count(), 3);
    s.tab->closeTab(0);
    EXPECT_EQ(s.tab->tabs->count(), 3);

    // processEvents lets the queued return run before the old workspace window is checked back in
    // slot 0.
    s.frame().cancelButton->click();
    QApplication::processEvents();
    EXPECT_EQ(s.w.tabs()->widget(0), s.old);
    EXPECT_EQ(s.w.currentWorkspace(), s.old);
}

TEST(FitWindows, FitStoresTheResultAndSimulates) {
    FitSession s(relaxSeries({30}), "relax", "relaxAct");
    ASSERT_NE(s.tab, nullptr);
    // numFeval caps the cost evaluations so the fit ends in bounded time. The ticked Constant is
    // held at 1 while the rest are fitted.
    s.tab->numFeval = 3000;
    s.frame().singleEntries["Constant"]->setText("1");
    s.frame().singleTicks["Constant"]->setChecked(true);
    s.frame().fitButton->click();
    // The fit runs off the UI thread, so right after the click it is still running and Stop has
    // replaced Fit. waitUntil polls until it ends. Row 0 of the series has T 0.5, shown with four
    // decimals.
    EXPECT_TRUE(s.tab->running());
    EXPECT_TRUE(s.frame().stopButton->isVisibleTo(&s.frame()));
    ASSERT_TRUE(waitUntil([&] { return !s.tab->running(); }));
    EXPECT_NEAR(std::get<double>(s.main().params->record().multis.at("T")[0].value), 0.5, 1e-3);
    EXPECT_EQ(s.frame().multiEntries["T"][0]->text(), "0.5000");
    ASSERT_TRUE(s.main().params->curves(s.main().params->location()).has_value());
    // The worker thread may end after the result is delivered; this waits for it so none outlives
    // the session.
    EXPECT_TRUE(waitUntil([&] { return s.tab->stoppingJobs() == 0; }));
}

TEST(FitWindows, StopActsAtOnceAndChangesNothing) {
    FitSession s(manyPeaks(), "peaks", "lorentzfitAct");
    ASSERT_NE(s.tab, nullptr) << s.w.shown().toStdString();
    s.tab->numFeval = 100000;
    s.frame().numExp->setCurrentIndex(19);
    // The comma operator runs storeInputs first, so the baseline is the record of the stored
    // inputs.
    const sim::ParamRecord before = (s.frame().storeInputs(), s.main().params->record());
    s.frame().fitButton->click();
    ASSERT_TRUE(s.tab->running());
    // 200 ms gives the long fit time to start on its worker thread.
    QTest::qWait(200);
    // the window answers clicks during the fit
    s.frame().simButton->click();
    EXPECT_TRUE(s.main().params->curves(s.main().params->location()).has_value());
    ASSERT_TRUE(s.tab->running());
    QElapsedTimer t;
    t.start();
    s.frame().stopButton->click();
    // Stop must return within 100 ms without waiting for the worker. The record must still equal
    // the baseline, and Fit must be back in place of Stop.
    EXPECT_LT(t.elapsed(), 100);
    EXPECT_FALSE(s.tab->running());
    EXPECT_TRUE(s.frame().fitButton->isVisibleTo(&s.frame()));
    EXPECT_FALSE(s.frame().stopButton->isVisibleTo(&s.frame()));
    EXPECT_EQ(s.main().params->record(), before);
    // the stopped job's thread ends soon; its result never arrives
    ASSERT_TRUE(waitUntil([&] { return s.tab->stoppingJobs() == 0; }, 5000));
    // Any result the stopped job might post would arrive in these 50 ms; the record must stay
    // unchanged.
    QTest::qWait(50);
    EXPECT_EQ(s.main().params->record(), before);
}

TEST(FitWindows, FitAllVisitsSlicesInOrder) {
    FitSession s(relaxSeries({2, 3, 30}), "series", "relaxAct");
    ASSERT_NE(s.tab, nullptr);
    s.tab->numFeval = 2000;
    // the constant fixed at 1 in every slice
    s.frame().singleEntries["Constant"]->setText("1");
    s.frame().singleTicks["Constant"]->setChecked(true);
    // Spreads the current inputs, including the fixed Constant, to every slice before "Fit all".
    s.frame().copyButton->click();
    std::vector<std::vector<std::size_t>> visited;
    s.tab->onFitApplied = [&](const std::vector<std::size_t>& loc) { visited.push_back(loc); };
    s.frame().fitAllButton->click();
    EXPECT_TRUE(s.tab->runningAll());
    EXPECT_TRUE(s.frame().stopAllButton->isVisibleTo(&s.frame()));
    ASSERT_TRUE(waitUntil([&] { return !s.tab->runningAll(); }));
    // The first location index changes fastest. Location {a, b} is data row 3a + b, so the fit
    // visits rows 0, 3, 1, 4, 2, 5.
    EXPECT_EQ(visited, (std::vector<std::vector<std::size_t>>{{0, 0}, {1, 0}, {0, 1}, {1, 1}, {0, 2}, {1, 2}}));
    EXPECT_FALSE(s.frame().stopAllButton->isVisibleTo(&s.frame()));
    // every slice holds its own fit
    EXPECT_NEAR(std::get<double>(s.main().params->record({1, 2}).multis.at("T")[0].value), 0.5 * 6, 0.03);
    EXPECT_NEAR(std::get<double>(s.main().params->record({1, 0}).multis.at("T")[0].value), 0.5 * 4, 0.02);
}

TEST(FitWindows, ExportsOpenNewWorkspaces) {
    FitSession s(relaxSeries({3, 30}), "series", "relaxAct");
    ASSERT_NE(s.tab, nullptr);
    // Simulating first gives the curve export something to copy.
    s.frame().simButton->click();
    auto* settings = new FitCopySettingsWindow(&s.frame());
    settings->difference->setChecked(true);
    // script.texts supplies the name typed into the prompt the export opens.
    s.w.script.texts = {QString("curves")};
    settings->okButton->click();
    ASSERT_EQ(s.w.workspaceNames().size(), 2) << s.w.shown().toStdString();
    const Spectrum& curves = *s.w.currentWorkspace()->masterData;
    EXPECT_EQ(curves.shape(), (Shape{4, 30}));  // data, component, difference, total
    EXPECT_EQ(curves.history, std::vector<std::string>{"Data obtained from fit"});

    // Switches back to the fitting tab, since the export made the new workspace current.
    s.w.changeMainWindow(0);
    auto* params = new ParamCopySettingsWindow(&s.frame());
    // allSlices appears here; the data has three slices.
    ASSERT_NE(params->allSlices, nullptr);
    params->allSlices->setChecked(true);
    params->names[0]->setChecked(true);
    params->names[3]->setChecked(true);
    s.w.script.texts = {QString("params")};
    params->okButton->click();
    ASSERT_EQ(s.w.workspaceNames().size(), 3) << s.w.shown().toStdString();
    // Two ticked parameters give the first axis 2 and the three slices give the last axis 3.
    EXPECT_EQ(s.w.currentWorkspace()->masterData->shape(), (Shape{2, 1, 3}));

    // nothing ticked: no workspace
    s.w.changeMainWindow(0);
    (new ParamCopySettingsWindow(&s.frame()))->okButton->click();
    EXPECT_EQ(s.w.workspaceNames().size(), 3);
}

TEST(FitWindows, ConnectParameterWritesTheLinkText) {
    FitSession s(relaxSeries({30}), "relax", "relaxAct");
    ASSERT_NE(s.tab, nullptr);
    FitQLineEdit* field = s.frame().multiEntries["T"][0];
    auto* win = new ConnectParamsWindow(nullptr, s.tab->getParamTextList(), "T", s.tab->getTabNames(), "relax",
                                        [field](const sim::LinkRecord& l) { field->setText(QString::fromStdString(l.text())); });
    EXPECT_EQ(s.tab->getParamTextList(), (QStringList{"Amplitude", "Coefficient", "Constant", "T"}));
    EXPECT_EQ(win->paramBox->currentText(), "T");
    win->multEntry->setText("2");
    win->applyAndClose();  // closes and deletes the window
    // A multiplier of 2 shows up as the third field of the link text.
    EXPECT_EQ(field->text(), "('T', 0, 2, 0.0, 0)");
}

// 29Si saturation recovery fitted in the window: T1 2.32 s; the window's
// parameter file and curves equal what tarvik-batch fit writes.
TEST(FitWindows, SiliconRelaxationMatchesTheBatchRunner) {
    // Skips the test when no corpus directory is available.
    const auto corpus = CORPUS_DIR_OR_SKIP();
    const auto exp = corpus / "bruker" / "scp_relax" / "100";
    QTemporaryDir tmp;
    Spectrum si = std::get<Spectrum>(autoLoad({exp.string()}));
    // Undo is off while the spectrum is processed, so these steps are not recorded one by one.
    si.setNoUndo(true);
    si.apodize(100.0, std::nullopt);
    si.complexFourier(-1);
    si.correctDFilter(-1);
    si.autoPhase(0, -1, {8, 0});
    const double sf = processedSF(exp);
    ASSERT_GT(sf, 0.0);
    const auto& x = si.xaxArray[1];
    const double ref = si.refOf(1);
    long long lo = -1, hi = -1;
    // Finds the points between −135.8 and −51.4 ppm, taking ppm as (x + ref − SF) / SF × 10⁶. hi
    // is one past the last point inside, so [lo, hi) is the region integrated.
    for (std::size_t k = 0; k < x.size(); ++k) {
        const double ppm = (x[k] + ref - sf) / sf * 1e6;
        if (ppm >= -135.8 && ppm <= -51.4) {
            if (lo < 0) lo = static_cast<long long>(k);
            hi = static_cast<long long>(k) + 1;
        }
    }
    si.integrate(Value(lo), Value(hi), -1);
    std::vector<double> vd;
    {
        // The vdlist delays, one number per value, become the x axis of dimension 0.
        std::ifstream in(exp / "vdlist");
        double v;
        while (in >> v) vd.push_back(v);
    }
    si.setXax(vd, 0);
    si.setNoUndo(false);
    si.name = "si29";
    const QString data = tmp.filePath("si29.json");
    saveJson(si, data.toStdString());
    double most = 0.0;
    // The starting amplitude is the largest absolute integral. Its sign is taken from the last
    // delay's point, and it is printed with six significant digits.
    for (std::size_t i = 0; i < vd.size(); ++i) most = std::max(most, std::abs(si.data.data[0][i].real()));
    const double sign = si.data.data[0][vd.size() - 1].real() < 0 ? -1.0 : 1.0;
    char amp[64];
    std::snprintf(amp, sizeof amp, "%.6g", sign * most);
    const QString params = tmp.filePath("start_fit.txt");
    {
        std::ofstream out(params.toStdString());
        // The same start file goes to the window through fileToParam and to the batch runner
        // through --params, so both fits begin from identical values.
        out << "# Fit: Relaxation Curve\n#? Amplitude Constant\n  " << amp << " *1.0\n\n#? Coefficient T\n  -1.0 1.0\n"
            << std::string(100, '#') << "\n";
    }

    FitSession s(loadJSONFile(data.toStdString()), "si29", "relaxAct");
    ASSERT_NE(s.tab, nullptr) << s.w.shown().toStdString();
    s.tab->numFeval = 2000;
    // openFiles supplies the path the open-file dialog would return.
    s.w.script.openFiles = {params};
    ASSERT_TRUE(s.frame().fileToParam());
    s.frame().fitButton->click();
    ASSERT_TRUE(waitUntil([&] { return !s.tab->running(); }));
    const double t1 = std::get<double>(s.main().params->record().multis.at("T")[0].value);
    EXPECT_NEAR(t1, 2.32, 0.02 * 2.32);

    const QString guiFile = tmp.filePath("gui_fit.txt");
    // saveFiles supplies the path the save dialog would return.
    s.w.script.saveFiles = {guiFile};
    ASSERT_TRUE(s.frame().paramToFile());
    s.w.script.texts = {QString("curves")};
    (new FitCopySettingsWindow(&s.frame()))->okButton->click();
    ASSERT_EQ(s.w.workspaceNames().size(), 2) << s.w.shown().toStdString();
    const HComplexData guiCurves = s.w.currentWorkspace()->masterData->data;

    const QString batchFile = tmp.filePath("batch_fit.txt"), batchCurves = tmp.filePath("curves.json");
    // Every path is shell-quoted, and error output is merged into r.out so a failing run prints
    // its messages.
    const std::string cmd = shellQuote(TARVIK_BATCH_EXE) + " fit relax " + shellQuote(data.toStdString()) +
                            " --params " + shellQuote(params.toStdString()) + " -o " +
                            shellQuote(batchFile.toStdString()) + " --numfeval 2000 --curves " +
                            shellQuote(batchCurves.toStdString()) + " 2>&1";
    const ShellResult r = shellRun(cmd);
    ASSERT_EQ(r.status, 0) << r.out;
    // The "# Saved:" lines are dropped because they differ between the two runs.
    EXPECT_EQ(withoutSaved(readText(guiFile)), withoutSaved(readText(batchFile)));
    EXPECT_TRUE(sameData(loadJSONFile(batchCurves.toStdString()).data, guiCurves));
}

TEST(FitWindows, Screenshots) {
    const QString dir = qEnvironmentVariable("TARVIK_SCREENSHOT_DIR");
    // Screenshots are written only when TARVIK_SCREENSHOT_DIR names a directory.
    if (dir.isEmpty()) GTEST_SKIP() << "TARVIK_SCREENSHOT_DIR not set";
    FitSession s(manyPeaks(), "peaks", "lorentzfitAct");
    ASSERT_NE(s.tab, nullptr);
    s.w.resize(1280, 900);
    s.w.show();
    s.frame().numExp->setCurrentIndex(2);
    for (int i = 0; i < 3; ++i) {
        s.frame().multiEntries["Position"][static_cast<std::size_t>(i)]->setText(QString::number(-30000 + 2000 + 3000 * i + 40));
        s.frame().multiEntries["Integral"][static_cast<std::size_t>(i)]->setText("3000");
        s.frame().multiEntries["Lorentz"][static_cast<std::size_t>(i)]->setText("25");
    }
    s.tab->numFeval = 600;
    s.frame().fitButton->click();
    ASSERT_TRUE(waitUntil([&] { return !s.tab->running(); }));
    // The event loop is spun for about 400 ms so the plots finish repainting before the grab.
    for (int i = 0; i < 20; ++i) {
        QApplication::processEvents();
        QTest::qWait(20);
    }
    EXPECT_TRUE(s.w.grab().save(QDir(dir).filePath("fit-window.png")));
    // This window lives on the stack without a parent and is destroyed at the end of the test; the
    // export window is parented to the frame.
    ConnectParamsWindow link(nullptr, s.tab->getParamTextList(), "Lorentz", s.tab->getTabNames(), "peaks", {});
    link.show();
    auto* exportWin = new ResultsExportWindow(&s.frame());
    exportWin->show();
    for (int i = 0; i < 10; ++i) {
        QApplication::processEvents();
        QTest::qWait(20);
    }
    EXPECT_TRUE(link.grab().save(QDir(dir).filePath("fit-connect.png")));
    EXPECT_TRUE(exportWin->grab().save(QDir(dir).filePath("fit-export.png")));
    exportWin->close();
}
