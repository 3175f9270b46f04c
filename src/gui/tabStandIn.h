#pragma once
// A window that takes a workspace's tab for a while (the figure editor, the
// fitting window) and holds the workspace window until it hands the tab back.
// Deleting the stand-in deletes the workspace window it holds.
#include "view/menuModel.h"

#include <QString>

namespace tarvik {

class WorkspaceHost;

class TabStandIn {
public:
    virtual ~TabStandIn() = default;
    // The workspace held; null once its window is gone.
    virtual WorkspaceHost* heldWorkspace() = 0;
    // Which menu rules apply while it stands in the tab.
    virtual menus::TabKind tabKind() const = 0;
    // Renames the workspace held.
    virtual void rename(const QString& name) = 0;
};

} // namespace tarvik
