#pragma once
// The parts of the fitting window for the fits whose parameters come from a
// text: the external fit ("Load Script", "Output", "Command:") and the
// function fit ("Input Function"), their two text windows, rebuilding a
// tab's parameter columns when the text changes, and simulations that run an
// external program off the UI thread with "Busy" and Stop.
#include <QString>
#include <QWidget>

#include <functional>

class QGridLayout;
class QPlainTextEdit;
class QPushButton;

namespace tarvik {

class FittingWindow;
class ParamFrameWidget;
class TabFittingWindow;

// Asked before a command or script read from a parameter file first runs;
// true runs it. Replaceable for tests (the default asks in a message box).
extern std::function<bool(QWidget* parent, const QString& command, const QString& script)> confirmExternalCommand;

// The controls of the two fit types in a parameter frame being built.
void addExternalControls(ParamFrameWidget* frame, QGridLayout* options, int& row);
void addFunctionControls(ParamFrameWidget* frame, QGridLayout* buttons);

// "Load Script": asks for a file, reads it and rebuilds the columns; false
// when no file was chosen. "Fitting: No valid script found" for a file that
// is not text.
bool loadScript(FittingWindow* window);
// Replaces the tab's parameter frame by one built for its current names.
void rebuildParamFrame(FittingWindow* window);
// Sets the script or function of a tab and rebuilds its parameter frame.
void setScript(FittingWindow* window, const std::string& script);
void setFunction(FittingWindow* window, const std::string& function);

// Asks for the commands from parameter files of every external tab; false
// when one is declined (nothing runs then).
bool confirmExternalRuns(TabFittingWindow* tab);
// Simulates all tabs off the UI thread when one of them runs an external
// program (returns true then; the curves arrive later); false otherwise.
bool startExternalSim(TabFittingWindow* tab, bool display);
// Whether such a simulation is running.
bool externalSimRunning(const TabFittingWindow* tab);

// "Fitting Function": the function text of a tab.
class FunctionInputWindow : public QWidget {
public:
    explicit FunctionInputWindow(FittingWindow* window);
    QPlainTextEdit* edit;
    QPushButton *okButton, *cancelButton;
    void applyAndClose();

private:
    FittingWindow* window_;
};

// "Script Output": standard output and error of the last run.
class TxtOutputWindow : public QWidget {
public:
    explicit TxtOutputWindow(FittingWindow* window);
    QPlainTextEdit *output, *errors;
    QPushButton* okButton;
};

}  // namespace tarvik
