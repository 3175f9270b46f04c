// The menu bar and toolbar built from the action table, and the enabled
// states mirrored from the menu model.
#include "guiTestUtil.h"

#include "gui/toolWindows.h"
#include "gui/widgets.h"
#include "view/menuModel.h"

#include <QApplication>
#include <QPushButton>
#include <QMenuBar>
#include <QSettings>
#include <QTabBar>
#include <QTabWidget>
#include <QToolBar>

#include <gtest/gtest.h>

using namespace tarvik;
using namespace tarvik::test;

namespace {

// Every action and menu of the window shows what the model says.
void expectMirrored(const MainProgram& w) {
    const menus::MenuState& s = w.menuState();
    const auto& table = menus::actionTable();
    for (std::size_t i = 0; i < table.size(); ++i) {
        QAction* a = w.action(QString::fromLatin1(table[i].attribute));
        ASSERT_NE(a, nullptr) << table[i].attribute;
        EXPECT_EQ(a->isEnabled(), s.enabled(static_cast<int>(i))) << table[i].attribute;
    }
    for (int m = 0; m < menus::menuCount; ++m) {
        QMenu* q = w.menu(static_cast<menus::Menu>(m));
        ASSERT_NE(q, nullptr) << m;
        EXPECT_EQ(q->menuAction()->isEnabled(), s.menuEnabled(static_cast<menus::Menu>(m))) << m;
    }
    EXPECT_EQ(w.action("noUndoAct")->isChecked(), s.noUndoChecked());
}

QStringList toolbarTexts(const MainProgram& w) {
    QStringList out;
    for (QAction* a : w.toolbar()->actions())
        out << (a->isSeparator() ? QStringLiteral("|") : a->text());
    return out;
}

} // namespace

TEST(Menus, EveryActionOfTheTableHasAHandlerAndAPlace) {
    SettingsHome home;
    ScriptedProgram w;
    const QStringList handled = w.handledAttributes();
    for (const auto& spec : menus::actionTable()) {
        EXPECT_TRUE(handled.contains(QString::fromLatin1(spec.attribute))) << spec.attribute;
        QAction* a = w.action(QString::fromLatin1(spec.attribute));
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->text(), QString::fromUtf8(spec.label));
        EXPECT_TRUE(w.menu(spec.menu)->actions().contains(a)) << spec.attribute;
    }
    EXPECT_EQ(handled.size(), static_cast<int>(menus::actionTable().size()));
    // The menu bar: 13 menus in order; submenus where the table puts them.
    const QList<QAction*> bar = w.menuBar()->actions();
    ASSERT_EQ(bar.size(), 13);
    EXPECT_EQ(bar.front()->text(), "&File");
    EXPECT_EQ(bar.back()->text(), "&Help");
    const QList<QAction*> macros = w.menu(menus::Menu::Macros)->actions();
    QStringList macroTexts;
    for (QAction* a : macros)
        macroTexts << a->text();
    EXPECT_EQ(macroTexts, (QStringList{"St&art Recording", "St&op Recording", "&Run", "Re&name", "&Delete", "&Save",
                                       "&Load"}));
    EXPECT_EQ(w.action("fourierAct")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_F));
    EXPECT_EQ(w.action("undoAction")->shortcutContext(), Qt::WidgetShortcut);
}

TEST(Menus, DefaultToolbarResolvesEveryName) {
    SettingsHome home;
    ScriptedProgram w;
    ASSERT_NE(w.toolbar(), nullptr);
    const QList<QAction*> items = w.toolbar()->actions();
    int separators = 0;
    for (QAction* a : items)
        separators += a->isSeparator();
    EXPECT_EQ(items.size(), 35);
    EXPECT_EQ(separators, 8);
    EXPECT_EQ(items[1], w.action("saveMatAct"));
    EXPECT_EQ(w.toolbar()->iconSize(), QSize(22, 22));
    EXPECT_FALSE(w.toolbar()->isMovable());
    // The default entries have icons of their own.
    for (QAction* a : items)
        if (!a->isSeparator()) {
            EXPECT_FALSE(a->icon().isNull()) << a->text().toStdString();
        }
}

TEST(Menus, ToolbarNamesMatchCharacterForCharacter) {
    SettingsHome home;
    home.write("[General]\ntoolbarList=File --> Save --> Matlab, Edit --> Undo, Seperator, Edit --> Undo, "
               "File -- > Save --> Matlab, Nonsense\n");
    ScriptedProgram w;
    // The blank-less MATLAB name is unknown; a repeated action stays at its last place.
    EXPECT_EQ(toolbarTexts(w), (QStringList{"|", "&Undo", "MATLAB"}));
}

TEST(Menus, StatesFollowTheModelInEveryTabState) {
    SettingsHome home;
    ScriptedProgram w;
    // No workspace: the workspace items are off, Open and the macro Load stay on.
    expectMirrored(w);
    EXPECT_TRUE(w.action("openAct")->isEnabled());
    EXPECT_TRUE(w.action("macroLoadAct")->isEnabled());
    EXPECT_FALSE(w.action("realAct")->isEnabled());
    EXPECT_TRUE(w.menu(menus::Menu::Tools)->menuAction()->isEnabled());

    w.addWorkspace(ramp({8}), "a");
    expectMirrored(w);
    for (const char* off : {"undoAction", "redoAction", "clearundoAct", "regridAct", "concatAct", "stackplotAct"})
        EXPECT_FALSE(w.action(off)->isEnabled()) << off;
    EXPECT_TRUE(w.action("relaxAct")->isEnabled());

    w.trigger("fourierAct");
    expectMirrored(w);
    EXPECT_TRUE(w.action("undoAction")->isEnabled());
    EXPECT_TRUE(w.action("regridAct")->isEnabled());
    EXPECT_FALSE(w.action("relaxAct")->isEnabled());
    EXPECT_FALSE(w.action("swapEchoAct")->isEnabled());

    // No-undo mode: the check mark follows the record.
    w.trigger("noUndoAct");
    EXPECT_TRUE(w.currentWorkspace()->masterData->noUndo);
    expectMirrored(w);

    // Two dimensions, stack plot: the 1D-only measurements go off.
    w.addWorkspace(ramp({3, 8}), "b");
    w.trigger("stackplotAct");
    expectMirrored(w);
    EXPECT_TRUE(w.action("concatAct")->isEnabled());
    EXPECT_FALSE(w.action("snrAct")->isEnabled());

    // A tool window turns the menus off, other tabs and the browser with them.
    auto* win = new ScaleSWWindow(w.currentWorkspace());
    expectMirrored(w);
    EXPECT_FALSE(w.tabs()->tabBar()->isTabEnabled(0));
    EXPECT_FALSE(w.fileBrowser()->isEnabled());
    EXPECT_TRUE(w.action("nmrtableAct")->isEnabled());
    win->cancelButton()->click();
    expectMirrored(w);
    EXPECT_TRUE(w.tabs()->tabBar()->isTabEnabled(0));
    EXPECT_TRUE(w.fileBrowser()->isEnabled());
}

TEST(Menus, WorkspaceItemsWithoutWorkspaceSayNoWorkspacesOpen) {
    SettingsHome home;
    ScriptedProgram w;
    // Disabled items cannot be triggered; call what they would run.
    w.guarded([&] { w.saveJSONFile(); });
    EXPECT_EQ(w.shown(), "No workspaces open");
    w.guarded([&] { w.runMacro("nothing"); });
    EXPECT_FALSE(w.shown().isEmpty());
}

TEST(ToolbarEditor, ListsAllNamesAndHandsBackTheChoice) {
    SettingsHome home;
    ScriptedProgram w;
    QStringList got;
    bool called = false;
    auto* win = new ToolbarWindow(&w, [&](const QStringList& l) {
        got = l;
        called = true;
    });
    EXPECT_EQ(win->windowTitle(), "Change Toolbar");
    EXPECT_EQ(win->source->count(), 110);
    EXPECT_EQ(win->source->item(0)->text(), "Seperator");
    EXPECT_EQ(win->dest->texts(), w.defaultToolbarActionList);
    EXPECT_TRUE(w.menuState().menuActive()); // the editor leaves the menus on
    // Double click copies, Delete removes.
    win->source->item(1)->setSelected(true);
    win->source->copySelected();
    EXPECT_EQ(win->dest->texts().back(), "File --> Open");
    win->dest->item(0)->setSelected(true);
    win->dest->removeSelected();
    EXPECT_EQ(win->dest->count(), 35);
    win->okButton()->click();
    ASSERT_TRUE(called);
    EXPECT_EQ(got.size(), 35);
    EXPECT_EQ(got.front(), "File -- > Save --> Matlab");
    EXPECT_EQ(w.defaultToolbarActionList.size(), 35); // the settings are untouched

    // Cancel hands nothing back.
    called = false;
    auto* second = new ToolbarWindow(&w, [&](const QStringList&) { called = true; });
    second->cancelButton()->click();
    EXPECT_FALSE(called);
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}
