#pragma once
// The handlers of the menu actions, by the menu model's ids. Each window
// module registers the actions it owns; the main window only connects them.
#include "gui/toolHost.h"

#include <functional>
#include <string>
#include <vector>

namespace tarvik {

class ActionRegistry {
public:
    explicit ActionRegistry(ShellHost& shell);

    ShellHost& shell() const { return shell_; }
    // The handler of the action table's `attribute`. An unknown attribute or
    // a second handler for one action is a programming error (logic_error).
    void add(const char* attribute, std::function<void()> handler);
    // Runs on the workspace of the current tab; "No workspaces open" without one.
    void onWorkspace(const char* attribute, std::function<void(WorkspaceHost&)> handler);
    // A view operation on the current workspace (panels and menus follow).
    void onView(const char* attribute, std::function<void(Current1D&)> op);
    // An item of a window not in this version: it says so ("<what>: not
    // available in this version"), after the workspace check when it needs one.
    void notAvailable(const char* attribute, const char* what, bool needsWorkspace = true);

    // By index of the action table; empty where nothing registered.
    const std::function<void()>& handler(int action) const;
    std::vector<std::string> attributes() const;

private:
    ShellHost& shell_;
    std::vector<std::function<void()>> handlers_;
};

// The workspace of the current tab, or TarvikException "No workspaces open".
WorkspaceHost& requireWorkspace(ShellHost& shell);

}  // namespace tarvik
