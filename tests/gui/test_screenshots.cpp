// Pictures of the shell for people to look at: with TARVIK_SCREENSHOT_DIR set,
// saves the main window with two workspaces, a tool window and the toolbar
// editor there, and a maximized window with a tool window opened over it and
// a stack view after a switch of the stacked axis. Skipped otherwise.
#include "guiTestUtil.h"

#include "corpus.h"
#include "gui/panels.h"
#include "gui/plotSurface.h"
#include "gui/toolWindows.h"

#include <QApplication>
#include <QDir>
#include <QRadioButton>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

using namespace tarvik;
using namespace tarvik::test;

namespace {

void settle() {
    for (int i = 0; i < 20; ++i) {
        QApplication::processEvents();
        QTest::qWait(20);
    }
}

void save(QWidget* w, const QString& dir, const QString& name) {
    settle();
    EXPECT_TRUE(w->grab().save(QDir(dir).filePath(name))) << name.toStdString();
}

// The screen, so that floating tool windows show over the main window.
void saveScreen(const QWidget& main, const QString& dir, const QString& name) {
    settle();
    QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    const QRect r = main.frameGeometry();
    EXPECT_TRUE(screen->grabWindow(0, r.x(), r.y(), r.width(), r.height()).save(QDir(dir).filePath(name)));
}

} // namespace

TEST(Screenshots, MainWindowToolWindowAndToolbarEditor) {
    const QString dir = qEnvironmentVariable("TARVIK_SCREENSHOT_DIR");
    if (dir.isEmpty())
        GTEST_SKIP() << "TARVIK_SCREENSHOT_DIR not set";
    const auto corpus = CORPUS_DIR_OR_SKIP();
    SettingsHome home;
    ScriptedProgram w;
    w.resize(1280, 820);
    w.show();
    w.addWorkspace(ramp({6, 64}), "stack");
    w.trigger("stackplotAct");
    const auto fid = corpus / "bruker" / "cheminfo_aspirin-1h" / "1";
    if (std::filesystem::exists(fid)) {
        w.loadData({QString::fromStdString(fid.string())});
        w.trigger("fourierAct");
        w.trigger("autoPhaseAct1");
        w.currentWorkspace()->bottomframe->changeAxis(3);
        w.currentWorkspace()->bottomframe->upd();
    }
    save(&w, dir, "main.png");
    w.changeMainWindow(0);
    save(&w, dir, "main-stack.png");
    w.changeMainWindow(1);

    auto* tool = new ScaleSWWindow(w.currentWorkspace());
    save(tool, dir, "tool.png");
    saveScreen(w, dir, "main-tool-open.png");
    tool->cancelButton()->click();

    auto* editor = new ToolbarWindow(&w, {});
    save(editor, dir, "toolbar-editor.png");
    editor->cancelButton()->click();
    settle();
}

// Under a window manager: the tool window opens at the top-left corner of
// the screen, not over the status bar; a stack view switched to an axis of
// many traces shows a thinned, spaced stack.
TEST(Screenshots, ToolWindowOverMaximizedMainAndStackAxisSwitch) {
    const QString dir = qEnvironmentVariable("TARVIK_SCREENSHOT_DIR");
    if (dir.isEmpty())
        GTEST_SKIP() << "TARVIK_SCREENSHOT_DIR not set";
    SettingsHome home;
    ScriptedProgram w;
    w.showMaximized();
    // 12 traces of 1024 points: each a decaying cosine of its own frequency
    NDArray a(Shape{12, 1024});
    for (std::size_t r = 0; r < 12; ++r)
        for (std::size_t c = 0; c < 1024; ++c)
            a.mutableData()[r * 1024 + c] =
                std::exp(-static_cast<double>(c) / 300.0) * std::polar(1.0, 0.05 * static_cast<double>((r + 1) * c));
    Spectrum s(a, {100e6, 100e6}, {1000.0, 20000.0});
    s.name = "traces";
    w.addWorkspace(std::move(s), "traces");
    w.trigger("stackplotAct");
    settle();

    auto* tool = new WorkInfoWindow(w.currentWorkspace());
    settle();
    QScreen* screen = w.screen();
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(tool->frameGeometry().topLeft(), screen->availableGeometry().topLeft());
    EXPECT_TRUE(screen->grabWindow(0).save(QDir(dir).filePath("maximized-tool-open.png")));
    tool->okButton()->click();
    settle();

    // the x-axis button of D1: the 1024 points become the stacked axis
    const QList<QRadioButton*> radios = w.currentWorkspace()->sideframe->findChildren<QRadioButton*>();
    ASSERT_GE(radios.size(), 4);
    radios[0]->click();
    settle();
    const Current1D& cur = *w.currentWorkspace()->current;
    EXPECT_EQ(cur.axes(), (std::vector<long long>{1, 0}));
    EXPECT_EQ(cur.viewSettings.stackStep, 11);
    EXPECT_TRUE(screen->grabWindow(0).save(QDir(dir).filePath("stack-axis-switched.png")));
}

// The contour view of a COSY (projections, diagonal), and the stack, array
// and multi views of real data, one picture each.
TEST(Screenshots, ContourStackArrayAndMultiViews) {
    const QString dir = qEnvironmentVariable("TARVIK_SCREENSHOT_DIR");
    if (dir.isEmpty())
        GTEST_SKIP() << "TARVIK_SCREENSHOT_DIR not set";
    const auto corpus = CORPUS_DIR_OR_SKIP();
    const auto cosy = corpus / "bruker" / "cheminfo_cyclosporin_cosy" / "1" / "pdata" / "1" / "2rr";
    const auto ir = corpus / "bruker" / "cheminfo_inversionRecovery2D" / "1";
    const auto fid = corpus / "bruker" / "cheminfo_aspirin-1h" / "1";
    const auto r1 = corpus / "bruker" / "cheminfo_aspirin-1h-processed" / "1" / "pdata" / "1" / "1r";
    for (const auto& p : {cosy, ir, fid, r1})
        if (!std::filesystem::exists(p))
            GTEST_SKIP() << "no " << p;
    SettingsHome home;
    ScriptedProgram w;
    w.resize(1280, 860);
    w.show();

    w.loadData({QString::fromStdString(cosy.string())});
    w.trigger("contourplotAct");
    Main1DWindow* ws = w.currentWorkspace();
    ws->bottomframe->changeAxis(3);
    ws->bottomframe->changeAxis2(3);
    ws->bottomframe->upd();
    ws->sideframe->diagonalGroup->setChecked(true);
    save(&w, dir, "contour.png");

    w.loadData({QString::fromStdString(ir.string())});
    w.trigger("fourierAct");
    w.trigger("digitalFilterAct");
    w.trigger("autoPhaseAct1");
    w.currentWorkspace()->bottomframe->changeAxis(3);
    w.trigger("stackplotAct");
    w.currentWorkspace()->bottomframe->upd();
    save(&w, dir, "stack.png");
    Current1D& cur = *w.currentWorkspace()->current;
    // one peak, then the array view of it
    w.trigger("onedplotAct");
    Current1D& line = *w.currentWorkspace()->current;
    const auto& ys = *line.lineYData().back();
    const std::size_t peak = static_cast<std::size_t>(std::max_element(ys.begin(), ys.end()) - ys.begin());
    const double xp = line.lineXData().back()->at(peak);
    line.xminlim = xp - 0.08;
    line.xmaxlim = xp + 0.08;
    line.applyLimits();
    (void)cur;
    w.trigger("arrayplotAct");
    w.currentWorkspace()->bottomframe->upd();
    w.currentWorkspace()->sideframe->upd();
    save(&w, dir, "array.png");

    w.loadData({QString::fromStdString(r1.string())});
    const QString topspin = w.workspaceNames().back();
    w.loadData({QString::fromStdString(fid.string())});
    w.trigger("fourierAct");
    w.trigger("digitalFilterAct");
    w.trigger("autoPhaseAct1");
    w.trigger("multiplotAct");
    Main1DWindow* m = w.currentWorkspace();
    m->bottomframe->changeAxis(3);
    m->bottomframe->upd();
    m->sideframe->addMultiSpecNamed(topspin);
    m->sideframe->extraBlocks.at(0).offset->setValue(-0.5);
    save(&w, dir, "multi.png");
}
