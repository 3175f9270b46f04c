#pragma once
// The fitting window: a tab widget whose first tab fits the workspace it
// replaced and whose added tabs fit other workspaces jointly with it. Each
// tab shows its data and curves on a duplicate of the workspace's view and
// edits its parameters in a parameter frame (sim/paramFrame.h holds the
// records; the widgets here only show and read them). Fits run as FitJobs
// off the UI thread; results come back by queued call with a generation
// number, so a stopped or superseded fit changes nothing.
#include "gui/fitFrames.h"
#include "gui/toolHost.h"
#include "sim/paramFrame.h"
#include "view/viewHost.h"

#include <QLineEdit>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QCheckBox;
class QComboBox;
class QGridLayout;
class QLabel;
class QPushButton;
class QSpinBox;
class QTabWidget;

namespace tarvik {

class Current1D;
class PlotSurface;
class TabFittingWindow;
class FittingWindow;
class ParamFrameWidget;
class Workspace;

// What the fitting windows need from the program around them.
class FitShell {
public:
    virtual ~FitShell() = default;
    virtual ToolHost& fitToolHost() = 0;
    virtual QStringList fitWorkspaceNames() const = 0;
    // The workspace of a name; null when it is not a plain workspace (for
    // example one shown in a fitting window).
    virtual WorkspaceHost* fitWorkspace(const QString& name) = 0;
    // Opens a record made from fit output as a new workspace after asking a
    // name; nothing happens on Cancel.
    virtual void dataFromFit(Spectrum data) = 0;
    // File dialogs at the last used location; empty on Cancel.
    virtual QString askSaveFileName(const QString& title, const QString& proposal, const QString& filter) = 0;
    virtual QString askOpenFileName(const QString& title) = 0;
    virtual QString lastLocation() const = 0;
    // The first tab's Cancel: the workspace window goes back into its tab.
    virtual void closeFitWindow(TabFittingWindow* window) = 0;
};

// The entry field of a fit parameter, with "Connect Parameter" in its menu.
class FitQLineEdit : public QLineEdit {
public:
    FitQLineEdit(ParamFrameWidget* frame, QString name, QWidget* parent = nullptr);
    const QString& paramName() const { return name_; }
    // "Connect Parameter": the link window for this field.
    void openConnectWindow();
    // Whether the context menu offers "Connect Parameter".
    bool linkMenu = true;

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    ParamFrameWidget* frame_;
    QString name_;
};

// "Connect Parameter": Ok hands the link record to `accepted`.
class ConnectParamsWindow : public QWidget {
public:
    ConnectParamsWindow(QWidget* parent, const QStringList& names, const QString& name, const QStringList& tabs,
                        const QString& tab, std::function<void(const sim::LinkRecord&)> accepted);
    QComboBox* paramBox;
    QComboBox* tabBox;
    QSpinBox* lineSpin;
    QLineEdit* multEntry;
    QLineEdit* addEntry;
    QPushButton* okButton;
    QPushButton* cancelButton;
    void applyAndClose();

private:
    std::function<void(const sim::LinkRecord&)> accepted_;
};

// "Preferences" of a fitting window.
class PrefWindow : public QWidget {
public:
    explicit PrefWindow(TabFittingWindow* tab);
    QComboBox* methodBox;
    QSpinBox* precisSpin;
    QSpinBox* numFevalSpin;
    QPushButton* okButton;
    void applyAndClose();

private:
    QPointer<TabFittingWindow> tab_;
};

// "Export results" and its two settings windows.
class ResultsExportWindow : public QWidget {
public:
    explicit ResultsExportWindow(ParamFrameWidget* frame);
    QPushButton *paramWorkspaceButton, *paramFileButton, *curveWorkspaceButton, *fileParamButton, *cancelButton;
};
class ParamCopySettingsWindow : public QWidget {
public:
    explicit ParamCopySettingsWindow(ParamFrameWidget* frame);
    QCheckBox* allSlices;  // null for one-dimensional data
    std::vector<QCheckBox*> names;
    QPushButton* okButton;
};
class FitCopySettingsWindow : public QWidget {
public:
    explicit FitCopySettingsWindow(ParamFrameWidget* frame);
    QCheckBox* allSlices;  // null for one-dimensional data
    QCheckBox *original, *subfits, *difference;
    QPushButton* okButton;
};

// The parameter frame of one tab: buttons, settings, parameter fields.
class ParamFrameWidget : public QWidget {
public:
    ParamFrameWidget(FittingWindow* window, bool isMain);

    FittingWindow* window() const { return window_; }
    sim::ParamFrame& model();
    const sim::ParamFrame& model() const;

    // dispParams / checkInputs through the model.
    void dispParams();
    bool checkInputs();
    // Raises "Fitting: One of the inputs is not valid" when a field does not read.
    void storeInputs();
    void reset();
    void copyParams();
    void changeNum(int index);
    bool xLog() const;

    // Parameter files and exports (the file operations return false on Cancel).
    bool paramToFile();
    bool fileToParam();
    void paramToWorkspace(bool allSlices, const std::vector<bool>& chosen);
    void resultToWorkspace(const sim::CurveSettings& settings);

    void showRunning(bool running);
    void showRunningAll(bool running);
    void showBusy(bool busy);

    QPushButton *simButton, *busyButton, *fitButton, *stopButton, *fitAllButton, *stopAllButton, *resetButton,
        *copyButton, *prefButton, *exportButton, *cancelButton;
    QLabel* progressLabel;
    QComboBox* numExp;
    QCheckBox *xLogBox = nullptr, *yLogBox = nullptr;
    std::vector<std::pair<QString, QLineEdit*>> settingEntries;  // header settings by file key
    std::map<std::string, FitQLineEdit*> singleEntries;
    std::map<std::string, QCheckBox*> singleTicks;
    std::map<std::string, std::vector<FitQLineEdit*>> multiEntries;
    std::map<std::string, std::vector<QCheckBox*>> multiTicks;
    std::map<std::string, QCheckBox*> headerTicks;
    std::map<std::string, QLabel*> singleLabels, columnLabels;
    QGridLayout* buttonGrid = nullptr;
    // The fit type's own settings and picking (null: plain setting fields).
    std::unique_ptr<FitTypeControls> controls;

private:
    sim::FieldTexts texts() const;
    void showTexts(const sim::FieldTexts& t);
    void readSettings();
    FittingWindow* window_;
};

// A slice selector for the axes that are not fitted (the side panel in
// fitting mode).
class FittingSideFrame : public QWidget {
public:
    explicit FittingSideFrame(FittingWindow* window);
    std::vector<QSpinBox*> boxes;  // one per non-plotted axis
    void upd();

private:
    FittingWindow* window_;
    bool updating_ = false;
};

// One tab of the fitting window.
class FittingWindow : public QWidget, public ViewHost {
public:
    FittingWindow(TabFittingWindow* tabWindow, WorkspaceHost* workspace, const QString& name,
                  const std::string& fitType, bool isMain);
    ~FittingWindow() override;

    TabFittingWindow* tabWindow;
    WorkspaceHost* oldMainWindow;
    QString workspaceName;
    std::string fitType;
    bool isMain;
    PlotSurface* canvas = nullptr;
    std::unique_ptr<Current1D> current;
    std::unique_ptr<sim::ParamFrame> params;
    ParamFrameWidget* paramframe = nullptr;
    FittingSideFrame* sideframe = nullptr;

    // The model of this tab, built from the frame's settings (kept until
    // they change).
    std::shared_ptr<const sim::ModelSpec> model();
    // Moves to a slice: stores the fields of the slice left, shows the new one.
    void setSlice(const std::vector<std::size_t>& loc);
    // Draws the data and the curves of the shown slice.
    void showFid();
    void sim(bool display = true);
    void fit();
    int getNum() const;

    // ViewHost
    void addMacro(const MacroStep&) override {}
    void redraw() override;

private:
    std::shared_ptr<Workspace> ws_;
    std::shared_ptr<const sim::ModelSpec> model_;
    std::vector<std::pair<std::string, std::string>> modelHeader_, modelTrailer_;
    std::size_t modelLibrary_ = 0;
};

class TabFittingWindow : public QWidget {
public:
    TabFittingWindow(FitShell* shell, WorkspaceHost* workspace, const QString& name, const std::string& fitType);
    ~TabFittingWindow() override;

    FitShell* shell;
    std::string mainFitType;
    QTabWidget* tabs;
    FittingWindow* mainFitWindow;
    QList<QPointer<FittingWindow>> subFitWindows;
    int oldTabIndex = 0;
    // Preferences, for this window only.
    int precis = sim::PRECIS;
    QString minMethod = QStringLiteral("Powell");
    int numFeval = 150;
    // Replaceable for tests: the add-data dialog (workspace name and fit key;
    // absent on Cancel).
    std::function<std::optional<std::pair<QString, std::string>>(const QStringList&, const std::string&)> newTabDialog;

    QStringList getTabNames() const;
    QString getCurrentTabName() const;
    QStringList getParamTextList() const;
    std::vector<FittingWindow*> allTabs() const;
    int getNum(const FittingWindow* w) const;
    std::vector<sim::SimParams> getParams() const;

    void addSpectrum();
    void removeSpectrum(FittingWindow* w);
    void changeTab(int index);
    void closeTab(int index);

    void fit();
    void fitAll();
    void stopMP();
    void stopAll();
    void disp(bool display = true);
    void cancel();
    void guarded(const std::function<void()>& f);

    bool running() const { return job_ != nullptr; }
    bool runningAll() const { return runningAll_; }
    // Jobs stopped but not yet ended (their threads finish on their own).
    std::size_t stoppingJobs() const { return stopping_.size(); }
    std::uint64_t generation() const { return generation_; }
    // Called after each fit has been applied (tests follow "Fit all" with it).
    std::function<void(const std::vector<std::size_t>&)> onFitApplied;

private:
    struct JobTab {
        QPointer<FittingWindow> window;
        std::vector<std::size_t> loc;
        sim::FitParams used;
        std::pair<std::size_t, std::size_t> range;
    };
    void finished(std::uint64_t generation, const sim::FitOutcome& out);
    void progress(std::uint64_t generation, std::size_t done, std::size_t total);
    void fitNextSlice();
    void reap();

    std::unique_ptr<sim::FitJob> job_;
    std::vector<std::unique_ptr<sim::FitJob>> stopping_;
    std::vector<JobTab> jobTabs_;
    std::uint64_t generation_ = 0;
    bool runningAll_ = false;
    std::vector<std::vector<std::size_t>> allOrder_;
    std::size_t allIndex_ = 0;
};

// The Fitting menu's fit types by action attribute ("relaxAct" -> "relax").
const std::vector<std::pair<const char*, const char*>>& fitActions();

}  // namespace tarvik
