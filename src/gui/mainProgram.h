#pragma once
// The one top-level window: owns the workspaces, the macros and references,
// the menus and toolbar, the settings in force and the error list, and is
// where every failed user action is reported.
#include "core/atomicFile.h"
#include "core/programInfo.h"
#include "gui/errorHandling.h"
#include "gui/settings.h"
#include "gui/tabStandIn.h"
#include "gui/toolHost.h"
#include "view/macroBook.h"
#include "view/menuModel.h"
#include "view/workspaceList.h"

#include <QHash>
#include <QList>
#include <QMainWindow>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QAction;
class QLabel;
class QMenu;
class QSplitter;
class QTabWidget;
class QToolBar;
class QUrl;

namespace tarvik {

class ActionRegistry;
class FitShell;
class Main1DWindow;
class TabFittingWindow;
class Spectrum;
class TarvikTabs;
class TarvikTreeWidget;
struct AsciiInfo;

// The modal questions the main window asks. Tests replace them; the
// defaults are Qt's standard dialogs. Every function returns absent (or an
// empty list) on Cancel.
struct Dialogs {
    std::function<std::optional<QString>(QWidget*, const QString& title, const QString& label, const QString& text)>
        getText;
    std::function<QStringList(QWidget*, const QString& title, const QString& dir)> getOpenFileNames;
    std::function<QString(QWidget*, const QString& title, const QString& dir)> getOpenFileName;
    std::function<QString(QWidget*, const QString& title, const QString& proposal, const QString& filter)>
        getSaveFileName;
    std::function<std::optional<AsciiInfo>(QWidget*, const QString& path)> getAsciiInfo;
    // A yes/no question; true for yes.
    std::function<bool(QWidget*, const QString& title, const QString& text)> confirm;
    static Dialogs standard();
};

class MainProgram : public QMainWindow, public Settings, public ShellHost {
    Q_OBJECT
public:
    inline static const QString VERSION = QStringLiteral("v") + QString::fromLatin1(programVersion());

    explicit MainProgram(QWidget* parent = nullptr);
    ~MainProgram() override;

    // (time "HH:MM:SS", record) in order of capture.
    QList<QPair<QString, ErrorRecord>> errors;
    QPointer<QWidget> mainWindow;   // window of the current workspace tab
    QString lastLocation;
    bool allowChange = true;
    Dialogs dialogs = Dialogs::standard();

    // ---- what tool windows and workspaces see (ShellHost) ----
    QWidget* hostWidget() override { return this; }
    void dispMsg(const QString& msg, const QString& color = QString()) override;
    void setMenusEnabled(bool enable) override { menuEnable(enable); }
    MacroBook& macroBook() override { return book_; }
    const Settings& settings() const override { return *this; }
    WorkspaceHost* activeWorkspace() override;
    QStringList workspaceNames() const override;
    std::shared_ptr<Spectrum> workspaceRecord(const QString& name) override;
    void combineWorkspace(const QStringList& names) override;
    void loadAndCombine(const QStringList& paths) override;
    QStringList askOpenFiles(const QString& title) override;
    QString askOpenFile(const QString& title) override;
    void menusChanged() override { menuCheck(); }
    bool askYesNo(const QString& title, const QString& text) override;
    QString askSaveFile(const QString& title, const QString& proposal, const QString& filter) override;

    // ---- workspaces ----
    const WorkspaceList<QWidget*>& workspaceList() const { return workspaces_; }
    int workspaceNum() const { return workspaces_.current(); }
    // The workspace window of tab `index`, also one held by a window in its tab.
    Main1DWindow* workspace(int index) const;
    static Main1DWindow* heldWorkspace(QWidget* window);
    Main1DWindow* currentWorkspace() const;

    void resetDefaults();
    void loadDefaults();
    // Raises TarvikException when the settings file could not be written.
    void saveDefaults();

    void dispError(const ErrorRecord& error);

    // Runs `action` with the current workspace window.
    void mainWindowCheck(const std::function<void(QWidget*)>& action);
    // As mainWindowCheck, for the workspace window itself.
    void workspaceCheck(const std::function<void(Main1DWindow&)>& action);

    // Loads files as new workspaces (dropped, pasted, from the menu or the browser).
    virtual void loadData(const QStringList& paths);
    void loadFromMenu();
    // Asks a workspace name; absent on Cancel. `self` counts as free (renaming).
    std::optional<QString> askName(const QString& filePath = QString(), const QString& name = QString(),
                                   const QString& self = QString());
    // Opens the record as a new workspace under `name` and makes it current.
    Main1DWindow* addWorkspace(Spectrum data, const QString& name, const Main1DWindow* like = nullptr);
    // Asks a name ("No name given" on Cancel) and opens the record.
    void newWorkspace(Spectrum data) override;
    void duplicateWorkspace(bool sliceOnly = false);
    void renameWorkspace();
    // Stops and joins whatever runs on the workspace before it goes.
    void destroyWorkspace(std::optional<int> num = std::nullopt);
    void changeMainWindow(int index);
    void changeMainWindow(const QString& name);
    void stepWorkspace(int step);
    void moveWorkspace(int from, int to);
    void updWorkspaceMenu();
    // The fitting window of `fitType` takes the current workspace's tab;
    // closeFitWindow gives the tab back to the workspace window.
    void createFitWindow(const std::string& fitType);
    void closeFitWindow(TabFittingWindow* fitWindow);
    // A record made from fit output, opened under a name the user gives
    // (nothing happens on Cancel).
    void dataFromFit(Spectrum data);
    void saveJSONFile();
    // Runs a save; a read-only target is replaced only after the user confirms.
    void saveAsking(const std::function<void(const SaveOptions&)>& save);
    void saveMatlabFile();
    void saveSimpsonFile();
    void saveASCIIFile();
    // The figure editor takes the current workspace's tab, and gives it back.
    void saveFigure();
    void closeSaveFigure(QWidget* figure);
    void undo();
    void redo();

    // ---- macros and references ----
    void macroCreate();
    void stopMacro();
    void macroAdd(const QString& name, const MacroStep& step);
    void runMacro(const QString& name);
    void renameMacro(const QString& oldName);
    void deleteMacro(const QString& name);
    void saveMacro(const QString& name);
    void loadMacro();
    void referenceAdd(double reffreq, const QString& name) override;
    void referenceRun(const QString& name);
    void referenceClear();
    void referenceRemove(const QString& name);
    void referenceRename(const QString& oldName);
    void referenceSave(const QString& name);
    void referenceLoad();
    void noUndoMode(bool flag);

    // ---- menus and toolbar ----
    QAction* action(const QString& attribute) const;
    QMenu* menu(menus::Menu m) const;
    QToolBar* toolbar() const { return toolbar_; }
    const menus::MenuState& menuState() const { return menuState_; }
    // The attributes that have a handler (every row of the action table should).
    QStringList handledAttributes() const;
    void menuCheck();
    void menuEnable(bool enable, bool internalWindow = false);
    menus::TabState tabState() const;

    void handlePaste();
    void handleCopy();
    void openRefMan();
    void openTutorial();
    void fileQuit();

    // Every user action runs through here: nothing it throws escapes.
    void guarded(const std::function<void()>& action) noexcept override;
    // A slot that runs `f` guarded.
    std::function<void()> slot(std::function<void()> f) {
        return [this, f = std::move(f)] { guarded(f); };
    }

    // Routes the exception in flight; call only inside a catch block.
    void exception_hook() noexcept;

    QTabWidget* tabs() const;
    QLabel* logo() const { return logo_; }
    QSplitter* splitter() const { return splitter_; }
    TarvikTreeWidget* fileBrowser() const { return browser_; }

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

    // Asks whether to close; tests replace the modal box.
    virtual bool confirmClose();

private:
    void loadUrls(const QList<QUrl>& urls);
    void openLocal(const QString& path, const QString& what);
    void initMenu();
    void initToolbar();
    // The actions the main window itself owns (files, workspaces, macros, help).
    void registerOwnActions(ActionRegistry& registry);
    // Refreshes what changed: through the current workspace, or the menus alone without one.
    void changed(Change what);
    void mirrorMenuState();
    // One entry per submenu (Run, Save, ... of a macro or reference), all named `name`.
    struct NamedEntry {
        menus::Menu menu;
        const char* icon;
        std::function<void(const QString&)> run;
    };
    QList<QAction*> addNamedEntries(const QString& name, const QList<NamedEntry>& places);
    void addMacroEntries(const QString& name);
    void removeMacroEntries(const QString& name);
    void addReferenceEntries(const QString& name);
    void removeReferenceEntries(const QString& name);
    std::optional<QString> askMacroName();
    std::optional<QString> askReferenceName(const QString& proposal, const QString& self = QString());
    QString saveFileName(const QString& title, const QString& proposal, const QString& filter);
    void setLastLocationFrom(const QString& filePath);
    void showCurrent();

    QSplitter* splitter_ = nullptr;
    QLabel* logo_ = nullptr;
    TarvikTabs* tabs_ = nullptr;
    TarvikTreeWidget* browser_ = nullptr;
    QToolBar* toolbar_ = nullptr;
    WorkspaceList<QWidget*> workspaces_;
    MacroBook book_;
    menus::MenuState menuState_;
    std::vector<QAction*> actions_;  // by index of the action table
    std::vector<QMenu*> menus_;      // by Menu
    std::vector<std::string> handled_;  // attributes with a handler
    // name -> entries in the Run, Save, Delete, Rename (or Apply, Delete, Rename, Save) submenus
    QHash<QString, QList<QAction*>> macroActions_;
    QHash<QString, QList<QAction*>> referenceActions_;
    std::unique_ptr<FitShell> fitShell_;
};

} // namespace tarvik
