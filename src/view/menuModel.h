#pragma once
// The menu bar and toolbar as data, and the enabled state of every item as a
// value that the shell mirrors onto its QActions. Keeping the rules here lets
// them be tested without a window.
#include "view/viewKind.h"

#include <optional>
#include <string>
#include <vector>

namespace tarvik::menus {

enum class Menu {
    // the menu bar, left to right
    File, Workspaces, Macros, Edit, Tools, Matrix, Transforms, Fitting, Combine, Plot, History, Utilities, Help,
    // submenus
    Save, Export, GoTo, MacroRun, MacroRename, MacroDelete, MacroSave,
    Reference, RefApply, RefDelete, RefRename, RefSave, Region, Nus, Hypercomplex,
};
inline constexpr int menuCount = static_cast<int>(Menu::Hypercomplex) + 1;

struct MenuSpec {
    Menu id;
    const char* label;               // with its & mnemonic
    std::optional<Menu> parent;      // absent for the menu bar's own menus
    const char* attribute;           // submenus only ("activemenu", ...); "" otherwise
    // Where the submenu sits among its parent's actions: before the action
    // with this attribute, or at the end when "".
    const char* before;
};

// Qt's standard key sequences (and two plain ones) without Qt.
enum class Shortcut { None, Open, Save, Print, Quit, New, Close, F2, Forward, Back, Undo, Redo, Refresh, CtrlF };

struct ActionSpec {
    const char* attribute;    // "openAct", ...
    const char* label;        // with its & mnemonic
    Menu menu;
    const char* icon;         // file name in Icons/, "" for none
    const char* tip;
    Shortcut shortcut;
    const char* toolbarName;  // name in `allActionsList`, nullptr when it has none
    bool checkable;
};

// Every menu item in menu order (menu bar left to right, items top to bottom,
// submenu items where the submenu stands).
const std::vector<ActionSpec>& actionTable();
const std::vector<MenuSpec>& menuTable();
const MenuSpec& menuSpec(Menu m);

// Index of an action in actionTable(); nullopt for an unknown attribute.
std::optional<int> actionIndex(const std::string& attribute);
int action(const std::string& attribute);  // as actionIndex, unknown is a programming error

// The toolbar vocabulary of the settings in its own order: "Seperator" first.
const std::vector<std::string>& allActionsList();
inline const std::string separatorName = "Seperator";
// The action a toolbar name stands for, nullopt for the separator and unknown names.
std::optional<int> actionForToolbarName(const std::string& name);

// A toolbar list resolved to what is shown: an action appears at most once,
// at its last occurrence; unknown names are skipped.
struct ToolbarItem {
    bool separator;
    int action;  // -1 for a separator
    bool operator==(const ToolbarItem&) const = default;
};
std::vector<ToolbarItem> toolbarLayout(const std::vector<std::string>& names);

enum class Group {
    Save, Export, File, Workspace, Macro, Edit, Tools, Matrix, Transform, Fitting, Plot, Combine, History,
    SpecOnly, FidOnly, Only1DPlot, NotInArrayPlot, MultiD,
};
const std::vector<int>& groupActions(Group g);

enum class TabKind { None, Workspace, FigureExport, Fitting };
using tarvik::ViewKind;

// What the enabling rules look at in the current tab.
struct TabState {
    TabKind kind = TabKind::None;
    bool spec = false;  // current axis in the frequency domain
    ViewKind view = ViewKind::OneD;
    bool noUndo = false;
    int ndim = 1;
    bool canUndo = false;
    bool canRedo = false;
    bool recording = false;
};

// Enabled and checked states; everything starts enabled, as Qt creates it.
class MenuState {
public:
    MenuState();

    // Recomputes every state from the current tab; later rules override earlier ones.
    void menuCheck(const TabState& tab);
    // The coarse switch of tool windows and of the windows that take over a tab.
    void menuEnable(bool enable, bool internalWindow = false);

    bool enabled(int action) const { return actions_[static_cast<std::size_t>(action)]; }
    bool enabled(const std::string& attribute) const { return enabled(action(attribute)); }
    bool menuEnabled(Menu m) const { return menus_[static_cast<std::size_t>(m)]; }
    bool noUndoChecked() const { return noUndoChecked_; }
    // False while a tool window has disabled the menus: deleting workspaces is refused then.
    bool menuActive() const { return menuActive_; }
    bool browserEnabled() const { return browserEnabled_; }
    bool otherTabsEnabled() const { return otherTabsEnabled_; }

private:
    void set(Group g, bool on);
    void set(const std::string& attribute, bool on) { actions_[static_cast<std::size_t>(action(attribute))] = on; }
    void set(Menu m, bool on) { menus_[static_cast<std::size_t>(m)] = on; }

    std::vector<bool> actions_;
    std::vector<bool> menus_;
    bool noUndoChecked_ = false;
    bool menuActive_ = true;
    bool browserEnabled_ = true;
    bool otherTabsEnabled_ = true;
};

}  // namespace tarvik::menus
