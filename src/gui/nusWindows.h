#pragma once
// The reconstructions of non-uniformly sampled data (FFM, CLEAN, IST). The
// reconstruction runs on a worker thread, on a copy of the record, while a
// progress dialog with a Stop button stays usable; only a run that finishes
// puts its result in place of the record (recorded as one step, with its
// undo). A stopped or failed run leaves everything as it was. Deleting the
// window (with its workspace, or when the program ends) stops and joins the
// worker first.
#include "core/macro.h"
#include "gui/matrixWindows.h"

#include <atomic>
#include <memory>
#include <thread>

class QProgressDialog;
class QTimer;

namespace tarvik {

class NusWindow : public ToolWindows {
public:
    ~NusWindow() override;
    // Reads the fields and starts the run (the window closes when it succeeds).
    void applyFunc() override;
    void browse() override;
    void closeWindow() override;
    // Asks a running reconstruction to stop.
    void stop();
    bool running() const { return worker_.joinable(); }
    // The dialog of the running reconstruction; null when none runs.
    QProgressDialog* progressDialog() const { return progress_; }
    QLineEdit* posEntry;
    QComboBox* typeDrop;

protected:
    // `notAList`: the message for positions that are not a list or array.
    NusWindow(WorkspaceHost* father, const char* title, std::string notAList);
    // Adds the positions part and the type choice; returns the next free row.
    int addPositions();
    // The step, after the positions: reads the window's own fields.
    virtual MacroStep readStep(const Value& positions, int type) = 0;

private:
    struct Run;
    void finished();
    std::string notAList_;
    std::unique_ptr<PositionsPart> positions_;
    std::shared_ptr<Run> run_;
    QProgressDialog* progress_ = nullptr;
    QTimer* poll_ = nullptr;
    std::jthread worker_;
};

class FFMWindow : public NusWindow {
public:
    explicit FFMWindow(WorkspaceHost* father);

protected:
    MacroStep readStep(const Value& positions, int type) override;
};

class CLEANWindow : public NusWindow {
public:
    explicit CLEANWindow(WorkspaceHost* father);
    QLineEdit* gammaEntry;
    QLineEdit* thresholdEntry;
    QLineEdit* maxIterEntry;

protected:
    MacroStep readStep(const Value& positions, int type) override;
};

class ISTWindow : public NusWindow {
public:
    explicit ISTWindow(WorkspaceHost* father);
    QLineEdit* thresholdEntry;
    QLineEdit* maxIterEntry;
    QLineEdit* tracelimitEntry;

protected:
    MacroStep readStep(const Value& positions, int type) override;
};

void registerNusActions(ActionRegistry& registry);

} // namespace tarvik
