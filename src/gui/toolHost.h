#pragma once
// What a tool window (and a panel) sees of the program around it: the error
// guard, the status line, the menus, the macro book and, for the windows that
// act on data, one workspace. The main window and the workspace windows
// implement these interfaces; tests implement them with small fakes. Nothing
// here names a window class, so no tool window depends on the main window.
#include <QSize>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QWidget;

namespace tarvik {

class Current1D;
class MacroBook;
class ShellHost;
class Spectrum;
struct Settings;

// What to refresh after something changed; the workspace window refreshes
// each named part once.
enum class Change : unsigned {
    None = 0,
    View = 1u << 0,    // take the slice from the record again and redraw
    Limits = 1u << 1,  // with View: reset the plot limits
    Side = 1u << 2,
    Bottom = 1u << 3,
    Text = 1u << 4,
    Menus = 1u << 5,   // re-evaluate which menu items apply
    Panels = Side | Bottom | Text,
    // An operation went through the view (which already redrew).
    Applied = Panels | Menus,
    // The record changed underneath the view (undo, redo, reload, macros).
    Record = View | Limits | Applied,
};
constexpr Change operator|(Change a, Change b) {
    return static_cast<Change>(static_cast<unsigned>(a) | static_cast<unsigned>(b));
}
constexpr bool has(Change set, Change part) { return (static_cast<unsigned>(set) & static_cast<unsigned>(part)) != 0; }

class ToolHost {
public:
    virtual ~ToolHost() = default;
    // The widget tool windows float above (their Qt parent).
    virtual QWidget* hostWidget() = 0;
    // Runs `action`; whatever it throws is reported, nothing escapes.
    virtual void guarded(const std::function<void()>& action) noexcept = 0;
    // The status line ("red" for internal errors).
    virtual void dispMsg(const QString& msg, const QString& color = QString()) = 0;
    // Tool windows switch the menus off while open (and back on).
    virtual void setMenusEnabled(bool enable) = 0;
    virtual MacroBook& macroBook() = 0;
};

// One workspace as a data tool window uses it.
class WorkspaceHost : public ToolHost {
public:
    virtual Current1D& view() = 0;
    virtual Spectrum& record() = 0;
    // Runs a view operation (the view records, applies and redraws), then
    // refreshes panels and menus. Errors pass; the view left everything as it was.
    virtual void viewOp(const std::function<void(Current1D&)>& op) = 0;
    virtual void changed(Change what) = 0;
    // Opens `data` as a new workspace under a name the user gives;
    // TarvikException "No name given" when the user declines.
    virtual void newWorkspace(Spectrum data) = 0;
    // Reloading on file changes, with macros to run after each load.
    virtual void startMonitor(const QStringList& macroNames, double delay) = 0;
    virtual void stopMonitor() = 0;
    virtual QStringList monitoredMacros() const = 0;
    // The program around the workspace (the multi view's list of records); may be null.
    virtual ShellHost* shell() { return nullptr; }
    // The workspace's tab became the current one.
    virtual void becameCurrent() {}
    // The size of its plot canvas (a figure starts at that size).
    virtual QSize canvasSize() { return {}; }
    virtual void rename(const QString& /*name*/) {}
};

// The program as its workspaces and stand-alone windows use it.
class ShellHost : public ToolHost {
public:
    virtual const Settings& settings() const = 0;
    // The workspace of the current tab; null when none.
    virtual WorkspaceHost* activeWorkspace() = 0;
    virtual QStringList workspaceNames() const = 0;
    // The record of the named workspace, shared (overlays keep it); null when none.
    virtual std::shared_ptr<Spectrum> workspaceRecord(const QString& /*name*/) { return nullptr; }
    virtual void combineWorkspace(const QStringList& names) = 0;
    virtual void loadAndCombine(const QStringList& paths) = 0;
    // As WorkspaceHost::newWorkspace.
    virtual void newWorkspace(Spectrum data) = 0;
    // Files chosen in the program's open dialog, which starts in (and moves)
    // the last-used directory; empty on Cancel.
    virtual QStringList askOpenFiles(const QString& title) = 0;
    // The menus follow the current tab's state again.
    virtual void menusChanged() = 0;
    // A yes/no question; true for yes. Without a dialog: no.
    virtual bool askYesNo(const QString& /*title*/, const QString& /*text*/) { return false; }
    // One file from the program's open dialog, as askOpenFiles; empty on Cancel.
    virtual QString askOpenFile(const QString& title) {
        const QStringList files = askOpenFiles(title);
        return files.isEmpty() ? QString() : files.front();
    }
    // Stores a reference frequency (Hz) under a new name and offers it in the menus.
    virtual void referenceAdd(double /*reffreq*/, const QString& /*name*/) {}
    // A file from the program's save dialog, which starts in (and moves) the
    // last-used directory; empty on Cancel.
    virtual QString askSaveFile(const QString& /*title*/, const QString& /*proposal*/, const QString& /*filter*/) {
        return QString();
    }
};

}  // namespace tarvik
