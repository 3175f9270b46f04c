/*
 * Checks the menu model without widgets: the fixed menu and action tables, how toolbar name lists
 * become toolbar items, and the enable rules of MenuState. A MenuState is driven by menuCheck with
 * a TabState for the current tab (an empty one meaning no workspace) and by menuEnable for tool
 * windows. It is then read through enabled, menuEnabled, menuActive and the other queries. Actions
 * are found either by attribute name through action or by toolbar name through
 * actionForToolbarName.
 */
#include "view/menuModel.h"

#include <gtest/gtest.h>

#include <set>

using namespace tarvik::menus;

TEST(MenuModel, TablesHaveTheVocabularyOfTheMenus) {
    int top = 0, sub = 0;
    // An entry with a parent counts as a submenu, one without as a top-level menu.
    for (const auto& m : menuTable()) (m.parent ? sub : top)++;
    EXPECT_EQ(top, 13);
    EXPECT_EQ(sub, 15);
    // Each menu's id equals its position in the table, so a Menu value can index menuTable
    // directly.
    for (int i = 0; i < menuCount; ++i) EXPECT_EQ(static_cast<int>(menuTable()[std::size_t(i)].id), i);
    EXPECT_EQ(actionTable().size(), 116u);

    std::set<std::string> attributes;
    int unnamed = 0;
    for (const auto& a : actionTable()) {
        // Attribute names must be unique: set::insert returns false in .second for a repeat, and
        // the message names it.
        EXPECT_TRUE(attributes.insert(a.attribute).second) << a.attribute;
        if (!a.toolbarName) ++unnamed;
    }
    // Of the 116 actions, 7 have no toolbar name, which leaves 109 that can appear on a toolbar.
    EXPECT_EQ(unnamed, 7);

    const auto& names = allActionsList();
    // 110 names: the separator entry first, then one per named action.
    ASSERT_EQ(names.size(), 110u);
    EXPECT_EQ(names.front(), "Seperator");
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), 110u);
    std::set<int> covered;
    // Index 0 is the separator, which maps to no action, so resolution starts at 1.
    for (std::size_t i = 1; i < names.size(); ++i) {
        const auto a = actionForToolbarName(names[i]);
        ASSERT_TRUE(a) << names[i];
        covered.insert(*a);
    }
    EXPECT_EQ(covered.size(), 109u);  // one name per named action, both ways
}

// Matching is exact: the stored spelling for the Matlab entry contains "-- >", so "File --> Save
// --> Matlab" resolves to nothing and is dropped.
TEST(MenuModel, ToolbarListsResolveCharacterForCharacter) {
    const int matlab = action("saveMatAct");
    EXPECT_TRUE(toolbarLayout({"File --> Save --> Matlab"}).empty());
    EXPECT_EQ(toolbarLayout({"File -- > Save --> Matlab"}), (std::vector<ToolbarItem>{{false, matlab}}));
    EXPECT_EQ(*actionForToolbarName("Tools --> Phase"), action("phaseAct"));
    EXPECT_EQ(*actionForToolbarName("History --> Clear Undo/Redo List"), action("clearundoAct"));
    EXPECT_EQ(*actionForToolbarName("Help --> Tarvik Tutorials"), action("tutorialAct"));

    // a repeated name keeps the action at its last place; separators repeat freely
    const auto layout = toolbarLayout({"File --> Open", "Seperator", "Edit --> Undo", "nonsense", "File --> Open",
                                       "Seperator"});
    // Traced: the first "File --> Open" gives way to its later repeat, "nonsense" resolves to
    // nothing and is dropped, and both separators stay. That gives separator, Undo, Open,
    // separator, and a separator item carries -1 as its action.
    EXPECT_EQ(layout, (std::vector<ToolbarItem>{
                          {true, -1}, {false, action("undoAction")}, {false, action("openAct")}, {true, -1}}));
    EXPECT_TRUE(toolbarLayout({}).empty());
}

namespace {

// Builds a workspace tab from its domain (spec true for a spectrum), view kind and dimension
// count; every other TabState field keeps its default.
TabState workspace(bool spec, ViewKind view, int ndim) {
    TabState t;
    t.kind = TabKind::Workspace;
    t.spec = spec;
    t.view = view;
    t.ndim = ndim;
    return t;
}

}  // namespace

TEST(MenuModel, NoWorkspaceLeavesOnlyWhatNeedsNone) {
    MenuState s;
    s.menuCheck({});
    // The Tools menu itself stays enabled even though every action in its group is off.
    EXPECT_TRUE(s.menuEnabled(Menu::Tools));
    for (int a : groupActions(Group::Tools)) EXPECT_FALSE(s.enabled(a));
    for (const char* on : {"openAct", "combineLoadAct", "preferencesAct", "quitAct", "loadrefAct", "macroLoadAct",
                           "errorAct", "nmrtableAct", "aboutAct"})
        EXPECT_TRUE(s.enabled(on)) << on;
    for (const char* off : {"saveAct", "newAct", "undoAction", "historyAct", "setrefAct", "onedplotAct"})
        EXPECT_FALSE(s.enabled(off)) << off;
    for (Menu m : {Menu::Save, Menu::Export, Menu::Workspaces, Menu::Edit, Menu::MacroRun, Menu::RefApply})
        EXPECT_FALSE(s.menuEnabled(m));
    for (Menu m : {Menu::Plot, Menu::History, Menu::Macros, Menu::MacroSave, Menu::RefDelete, Menu::Utilities})
        EXPECT_TRUE(s.menuEnabled(m));
}

TEST(MenuModel, WorkspaceRulesFollowDomainViewAndDimensions) {
    struct Case {
        const char* what;
        TabState tab;
        std::vector<const char*> on, off;
    };
    const std::vector<Case> cases = {
        {"1-D FID", workspace(false, ViewKind::OneD, 1),
         {"relaxAct", "diffusionAct", "swapEchoAct", "snrAct"},
         {"regridAct", "csastaticAct", "quadAct", "czjzekAct", "concatAct", "shearAct", "stackplotAct",
          "arrayplotAct", "contourplotAct", "undoAction", "redoAction", "clearundoAct", "macrostopAct"}},
        {"1-D spectrum", workspace(true, ViewKind::OneD, 1),
         {"regridAct", "csastaticAct", "quadAct", "czjzekAct", "macrostartAct"},
         {"relaxAct", "diffusionAct", "swapEchoAct"}},
        {"2-D array plot", workspace(true, ViewKind::Array, 2),
         {"concatAct", "shearAct", "contourplotAct", "fourierAct"},
         {"snrAct", "fwhmAct", "massAct", "intfitAct", "setrefAct", "userxAct", "intRegionAct", "averageRegionAct",
          "regridAct", "matrixdelAct"}},
        {"2-D stack plot", workspace(true, ViewKind::Stack, 2), {"regridAct", "setrefAct"}, {"snrAct", "intfitAct"}},
    };
    // Each case starts from a fresh state that first passes the no-workspace check, so the
    // workspace rules must switch back on what that check turned off.
    for (const auto& c : cases) {
        MenuState s;
        s.menuCheck({});
        s.menuCheck(c.tab);
        for (const char* a : c.on) EXPECT_TRUE(s.enabled(a)) << c.what << ": " << a;
        for (const char* a : c.off) EXPECT_FALSE(s.enabled(a)) << c.what << ": " << a;
        EXPECT_TRUE(s.menuEnabled(Menu::Workspaces));
        EXPECT_TRUE(s.menuActive());
    }

    // With recording, canUndo and noUndo set, stop replaces start and undo and list clearing are
    // enabled. Redo, with canRedo left at its default, is not, and the no-undo toggle shows as
    // checked.
    MenuState s;
    TabState t = workspace(false, ViewKind::OneD, 1);
    t.recording = true;
    t.canUndo = true;
    t.noUndo = true;
    s.menuCheck(t);
    EXPECT_TRUE(s.enabled("macrostopAct"));
    EXPECT_FALSE(s.enabled("macrostartAct"));
    EXPECT_TRUE(s.enabled("undoAction"));
    EXPECT_FALSE(s.enabled("redoAction"));
    EXPECT_TRUE(s.enabled("clearundoAct"));
    EXPECT_TRUE(s.noUndoChecked());
}

TEST(MenuModel, ToolWindowsAndTakenOverTabs) {
    MenuState s;
    s.menuCheck(workspace(true, ViewKind::OneD, 2));
    s.menuEnable(false);  // a tool window that disables the menus
    EXPECT_FALSE(s.menuActive());
    EXPECT_FALSE(s.browserEnabled());
    EXPECT_FALSE(s.otherTabsEnabled());
    // While the menus are disabled, File and its close action go dark, but Utilities and Help stay
    // usable.
    EXPECT_FALSE(s.enabled("closeAct"));
    EXPECT_FALSE(s.menuEnabled(Menu::File));
    EXPECT_TRUE(s.menuEnabled(Menu::Utilities));
    EXPECT_TRUE(s.menuEnabled(Menu::Help));
    s.menuEnable(true);
    EXPECT_TRUE(s.menuActive());

    MenuState fig;
    // A figure-export tab keeps the tab navigation actions but has no Save or Export menu and no
    // data operations such as fourierAct.
    fig.menuCheck({TabKind::FigureExport});
    EXPECT_FALSE(fig.menuEnabled(Menu::Save));
    EXPECT_FALSE(fig.menuEnabled(Menu::Export));
    for (const char* a : {"newAct", "closeAct", "renameWorkspaceAct", "forwardAct", "backAct"})
        EXPECT_TRUE(fig.enabled(a)) << a;
    EXPECT_FALSE(fig.enabled("workInfoAct"));
    EXPECT_FALSE(fig.enabled("fourierAct"));
    EXPECT_TRUE(fig.menuActive());  // internal window: deleting tabs still works
    EXPECT_TRUE(fig.browserEnabled());

    MenuState fit;
    // A fitting tab can save its figure but not its data, and offers neither saving nor running
    // macros.
    fit.menuCheck({TabKind::Fitting});
    EXPECT_TRUE(fit.menuEnabled(Menu::Export));
    EXPECT_TRUE(fit.enabled("savefigAct"));
    EXPECT_FALSE(fit.enabled("saveSimpsonAct"));
    EXPECT_FALSE(fit.menuEnabled(Menu::Save));
    EXPECT_FALSE(fit.menuEnabled(Menu::MacroRun));
}
