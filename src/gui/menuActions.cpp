/*
 * Keeps one handler slot per entry of the menu model's action table, addressed by the index that
 * menus::action gives an attribute. The onWorkspace, onView and notAvailable helpers wrap their
 * callbacks so that each call first resolves the current workspace through requireWorkspace, which
 * throws when no tab is open. Every wrapper captures the shell by reference, so the shell must
 * outlive the registry's handlers.
 */
#include "gui/menuActions.h"

#include "core/exceptions.h"
#include "view/menuModel.h"

#include <stdexcept>
#include <string>

namespace tarvik {

// One empty slot per action table entry, so any valid index can be read by handler() even before
// anything is registered.
ActionRegistry::ActionRegistry(ShellHost& shell) : shell_(shell), handlers_(menus::actionTable().size()) {}

void ActionRegistry::add(const char* attribute, std::function<void()> handler) {
    auto& slot = handlers_[static_cast<std::size_t>(menus::action(attribute))];
    if (slot)
        throw std::logic_error(std::string("two handlers for menu action ") + attribute);
    slot = std::move(handler);
}

WorkspaceHost& requireWorkspace(ShellHost& shell) {
    WorkspaceHost* w = shell.activeWorkspace();
    if (!w)
        throw TarvikException("No workspaces open");
    return *w;
}

void ActionRegistry::onWorkspace(const char* attribute, std::function<void(WorkspaceHost&)> handler) {
    // The workspace is looked up when the item fires, not at registration, so the handler follows
    // whichever tab is current then.
    add(attribute, [&shell = shell_, handler = std::move(handler)] { handler(requireWorkspace(shell)); });
}

void ActionRegistry::onView(const char* attribute, std::function<void(Current1D&)> op) {
    add(attribute, [&shell = shell_, op = std::move(op)] { requireWorkspace(shell).viewOp(op); });
}

void ActionRegistry::notAvailable(const char* attribute, const char* what, bool needsWorkspace) {
    add(attribute, [&shell = shell_, what = std::string(what), needsWorkspace] {
        if (needsWorkspace)
            requireWorkspace(shell);
        // Always throws; with needsWorkspace the "No workspaces open" error from the check comes
        // first.
        throw TarvikException(what + ": not available in this version");
    });
}

const std::function<void()>& ActionRegistry::handler(int action) const {
    return handlers_[static_cast<std::size_t>(action)];
}

std::vector<std::string> ActionRegistry::attributes() const {
    std::vector<std::string> out;
    const auto& table = menus::actionTable();
    // Only filled slots are listed, in action table order.
    for (std::size_t i = 0; i < handlers_.size(); ++i)
        if (handlers_[i])
            out.emplace_back(table[i].attribute);
    return out;
}

}  // namespace tarvik
