// Pictures of the shell for people to look at: with TARVIK_SCREENSHOT_DIR set,
// saves the main window with two workspaces, a tool window and the toolbar
// editor there. Skipped otherwise.
#include "guiTestUtil.h"

#include "corpus.h"
#include "gui/panels.h"
#include "gui/plotSurface.h"
#include "gui/toolWindows.h"

#include <QApplication>
#include <QDir>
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
