#pragma once
// One workspace: its record, its view drawn on a plot surface, and the three
// panels around the canvas. The window holds no processing logic: every
// command goes to the view, then the panels and menus are refreshed.
#include "core/atomicFile.h"
#include "gui/toolHost.h"
#include "view/current1D.h"
#include "view/macroBook.h"
#include "view/menuModel.h"
#include "view/viewHost.h"

#include <QStringList>
#include <QWidget>

#include <memory>

class QFileSystemWatcher;

namespace tarvik {

class ActionRegistry;
class PlotSurface;
class SideFrame;
class BottomFrame;
class TextFrame;

class Main1DWindow : public QWidget, public ViewHost, public WorkspaceHost {
    Q_OBJECT
public:
    // A fresh 1D view, or a view like `like` (duplicates keep the plot type and settings).
    Main1DWindow(ShellHost* father, Spectrum data, const Current1D* like = nullptr);
    ~Main1DWindow() override;

    ShellHost* father;
    std::shared_ptr<Spectrum> masterData;
    // The workspace model over masterData: slice selection and processing front.
    std::shared_ptr<Workspace> model;
    std::unique_ptr<Current1D> current;
    PlotSurface* canvas = nullptr;
    SideFrame* sideframe = nullptr;
    BottomFrame* bottomframe = nullptr;
    TextFrame* textframe = nullptr;
    WorkspaceMacros macros;
    QStringList monitorMacros;

    Main1DWindow* get_mainWindow() { return this; }
    Spectrum& get_masterData() { return *masterData; }
    Current1D& get_current() { return *current; }

    // ViewHost
    const ViewDefaults& defaults() const override;
    void addMacro(const MacroStep& step) override;
    void redraw() override;
    void rescue() override;
    void spacingChanged(double spacing) override;
    void contourLevelsChanged(double minLevels, double maxLevels) override;

    // WorkspaceHost
    QWidget* hostWidget() override { return this; }
    void guarded(const std::function<void()>& action) noexcept override;
    void dispMsg(const QString& msg, const QString& color = QString()) override;
    void setMenusEnabled(bool enable) override { menuEnable(enable); }
    MacroBook& macroBook() override;
    Current1D& view() override { return *current; }
    Spectrum& record() override { return *masterData; }
    void viewOp(const std::function<void(Current1D&)>& op) override;
    // Refreshes each named part once: the slice and plot, the panels, the menus.
    void changed(Change what) override;
    void newWorkspace(Spectrum data) override { father->newWorkspace(std::move(data)); }
    void startMonitor(const QStringList& macroNames, double delay) override;
    void stopMonitor() override;
    QStringList monitoredMacros() const override { return monitorMacros; }
    ShellHost* shell() override { return father; }
    void becameCurrent() override;

    void rename(const QString& name) override;
    QSize canvasSize() override;
    // The menus and toolbar of the program and this workspace's panels.
    void menuEnable(bool enable);
    menus::TabState tabState() const;

    void runMacro(const Macro& steps, bool display = true);
    void undo();
    void redo();
    void clearUndo();
    void correctDigitalFilter();

    void plot1D();
    void plotScatter();
    void plotStack();
    void plotArray();
    void plotContour();
    void plotMulti();

    void saveJSONFile(const QString& path, const SaveOptions& options = {});
    void saveMatlabFile(const QString& path, const SaveOptions& options = {});
    void saveSimpsonFile(const QString& path, const SaveOptions& options = {});
    void saveASCIIFile(const QString& path, const SaveOptions& options = {});
    // Extension and filter of the SIMPSON export for this record; raises
    // the refusals before any dialog opens.
    std::pair<QString, QString> simpsonTarget() const;
    void asciiCheck() const;

    void monitorLoad(const QString& path, double delay);
    bool monitoring() const { return monitor_ != nullptr; }

private:
    void replaceView(std::unique_ptr<Current1D> view);
    mutable ViewDefaults defaults_;
    QFileSystemWatcher* monitor_ = nullptr;
};

// The menu actions on the workspace and its view.
void registerWorkspaceActions(ActionRegistry& registry);

} // namespace tarvik
