/*
 * Runs the non-uniform-sampling reconstructions for three windows that share one base class. The
 * base reads the position list and its type, asks the subclass's readStep for a step built from
 * its own fields, and starts a std::jthread that runs the step on a detached copy of the workspace
 * record. A Run object, shared by the window and the worker, carries the step, the detached job,
 * atomic progress counters and any caught exception; a 100 ms timer copies the counters into a
 * modal progress dialog. The worker posts finished() back to the GUI thread, which joins and
 * commits the job only when no stop was requested and nothing was thrown.
 */
#include "gui/nusWindows.h"

#include "core/exceptions.h"
#include "core/macroSteps.h"
#include "gui/form.h"
#include "gui/menuActions.h"
#include "gui/widgets.h"
#include "view/current1D.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressDialog>
#include <QTimer>

#include <cmath>

namespace tarvik {

// Held through shared_ptr by both run_ and the worker's lambda, so it outlives the worker even
// after run_ is moved out or reset. done and total are atomic because the worker writes them while
// the GUI timer reads them; error is only read after the join in finished().
struct NusWindow::Run {
    MacroStep step;
    Workspace::Detached job;
    std::atomic<std::size_t> done{0}, total{0};
    std::exception_ptr error;
};

// notAList_ is the message applyFunc throws when the positions cannot be read as finite numbers.
NusWindow::NusWindow(WorkspaceHost* father, const char* title, std::string notAList)
    : ToolWindows(father, {.name = QString::fromLatin1(title), .applyAndClose = false}), notAList_(std::move(notAList)) {}

NusWindow::~NusWindow() {
    // The worker holds this window; it must end before the window goes.
    if (worker_.joinable()) {
        worker_.request_stop();
        worker_.join();
    }
}

// The positions part fills the rows from 0 up and reports the next free one; the label goes there
// and the type choice below it. Example: nextRow() of 3 puts the label in row 3 and the combo in
// row 4, and 5 is returned. The combo index (0 Complex, 1 States/States-TPPI, 2 TPPI) goes to
// readStep unchanged.
int NusWindow::addPositions() {
    positions_ = std::make_unique<PositionsPart>(this, 0);
    posEntry = positions_->entry;
    const int row = positions_->nextRow();
    grid()->addWidget(new CenterLabel(QStringLiteral("Type of the position list:")), row, 0);
    typeDrop = new QComboBox(this);
    typeDrop->addItems({QStringLiteral("Complex"), QStringLiteral("States/States-TPPI"), QStringLiteral("TPPI")});
    grid()->addWidget(typeDrop, row + 1, 0);
    return row + 2;
}

void NusWindow::browse() { positions_->browse(); }

// A second apply during a run is ignored, so run_, the dialog and the worker are never replaced
// while one is active.
void NusWindow::applyFunc() {
    if (running())
        return;
    const auto values = positions_->values();
    if (!values)
        throw TarvikException(notAList_);
    std::vector<long long> pos;
    for (double x : *values) {
        // Each value must be finite and below 2^63 in magnitude so the conversion to long long is
        // defined; the fraction is cut toward zero, e.g. 12.7 becomes 12 and -3.9 becomes -3.
        if (!std::isfinite(x) || std::abs(x) >= 9223372036854775808.0)
            throw TarvikException(notAList_);
        pos.push_back(static_cast<long long>(std::trunc(x)));
    }
    // readStep may throw for its own fields; nothing has been started yet, so a bad field leaves
    // no dialog or thread behind.
    const MacroStep step = readStep(Value(Value::intArray(pos)), typeDrop->currentIndex());

    auto run = std::make_shared<Run>();
    run->step = step;
    // The worker changes only the detached copy; the record in place stays as it was until
    // finished() commits it.
    run->job = view().workspace().detach();
    run_ = run;
    // A range of 0 to 0 makes the dialog a busy indicator; the timer switches it to a count once
    // the worker has reported a total above zero. With auto close and reset off, it stays until
    // finished() or closeWindow() removes it.
    progress_ = new QProgressDialog(QStringLiteral("Reconstructing ..."), QStringLiteral("&Stop"), 0, 0, this);
    progress_->setWindowTitle(config().name);
    progress_->setWindowModality(Qt::ApplicationModal);
    progress_->setMinimumDuration(0);
    progress_->setAutoClose(false);
    progress_->setAutoReset(false);
    // Stop only requests the stop; the worker still ends on its own and posts finished(), which
    // then sees the request and discards the job.
    connect(progress_, &QProgressDialog::canceled, this, [this] { stop(); });
    poll_ = new QTimer(this);
    connect(poll_, &QTimer::timeout, this, [this] {
        if (progress_ && run_ && run_->total > 0) {
            progress_->setMaximum(static_cast<int>(run_->total));
            progress_->setValue(static_cast<int>(run_->done));
        }
    });
    poll_->start(100);
    progress_->show();
    // The lambda captures run by value, so the progress callback and error slot stay valid for the
    // whole run. Catching everything keeps an exception from leaving the thread, which would end
    // the program.
    worker_ = std::jthread([this, run](std::stop_token stop) {
        try {
            runMacroStep(run->job.copy, run->step,
                         StepRun{stop, [run](std::size_t done, std::size_t total) {
                                     run->done = done;
                                     run->total = total;
                                 }});
        } catch (...) {
            run->error = std::current_exception();
        }
        // Queued: the window's destructor joins before the window goes, and
        // Qt drops what was posted to a window being deleted.
        QMetaObject::invokeMethod(this, [this] { guarded([this] { finished(); }); }, Qt::QueuedConnection);
    });
}

// The request reaches the step through the stop token handed to StepRun; nothing else changes
// until finished() runs.
void NusWindow::stop() {
    if (worker_.joinable())
        worker_.request_stop();
}

// Returns at once when closeWindow has already joined, so a finished() posted before that is
// harmless. The stop flag is read before the join, and worker_ is replaced by an empty jthread so
// running() turns false.
void NusWindow::finished() {
    if (!worker_.joinable())
        return;
    const bool stopped = worker_.get_stop_token().stop_requested();
    worker_.join();
    worker_ = std::jthread();
    poll_->stop();
    poll_->deleteLater();
    poll_ = nullptr;
    progress_->hide();
    progress_->deleteLater();
    progress_ = nullptr;
    // Moving run_ out leaves the window without a run; the job is dropped with this local unless
    // it is committed below.
    const std::shared_ptr<Run> run = std::move(run_);
    if (stopped) {
        host()->dispMsg(config().name + QStringLiteral(": reconstruction stopped"));
        return;
    }
    // SpectrumException and HComplexException become a TarvikException carrying the window name;
    // any other exception leaves this function as it was thrown, and the record stays untouched
    // either way.
    if (run->error) {
        try {
            std::rethrow_exception(run->error);
        } catch (const SpectrumException&) {
            throw TarvikException(config().name.toStdString() + ": error");
        } catch (const HComplexException&) {
            throw TarvikException(config().name.toStdString() + ": error");
        }
    }
    // The step and the reconstructed job are committed together in one view operation, and only
    // then does the window close.
    workspace()->viewOp([&](Current1D& v) { v.workspace().commit(run->step, std::move(run->job)); });
    closeWindow();
}

// A running worker is stopped and joined here synchronously, its run dropped and the dialog
// removed; the timer's handler then finds run_ empty and does nothing.
void NusWindow::closeWindow() {
    if (worker_.joinable()) {
        worker_.request_stop();
        worker_.join();
        worker_ = std::jthread();
        run_.reset();
        if (progress_) {
            progress_->hide();
            progress_->deleteLater();
            progress_ = nullptr;
        }
    }
    ToolWindows::closeWindow();
}

// ------------------------------------------------------------------ FFM

FFMWindow::FFMWindow(WorkspaceHost* father) : NusWindow(father, "FFM", "FFM: 'Positions' is not a list or array") {
    // The note takes the row that addPositions returned, right below the type choice.
    const int row = addPositions();
    grid()->addWidget(new CenterLabel(QStringLiteral("Reconstruction may take a while")), row, 0);
    finishSetup();
}

MacroStep FFMWindow::readStep(const Value& positions, int type) {
    return steps::ffm(positions, type, view().workspace().axisArg());
}

// ------------------------------------------------------------------ CLEAN

CLEANWindow::CLEANWindow(WorkspaceHost* father)
    : NusWindow(father, "CLEAN", "CLEAN: 'Positions' is not a list or array") {
    addPositions();
    // Max. iterations is read as a real number too; readIterations later cuts it to a whole count.
    gammaEntry = form().add({QStringLiteral("Gamma:"), QStringLiteral("0.2"), ReadRule::Real,
                             "CLEAN: 'Gamma' input is not valid"}).edit();
    thresholdEntry = form().add({QStringLiteral("Threshold:"), QStringLiteral("2.0"), ReadRule::Real,
                                 "CLEAN: 'Threshold' input is not valid"}).edit();
    maxIterEntry = form().add({QStringLiteral("Max. iterations:"), QStringLiteral("2000"), ReadRule::Real,
                               "CLEAN: 'Max. iter.' is not valid"}).edit();
    finishSetup();
}

namespace {

// The length n is handed to readEntry with the text; an unreadable field throws the given message.
double readReal(const QLineEdit* e, long long n, const std::string& message) {
    const auto v = readEntry(ReadRule::Real, e->text().toStdString(), n);
    if (!v)
        throw TarvikException(message);
    return v->toDouble();
}

// Example: "2000.9" becomes 2000; magnitudes of 2^63 and above are rejected so the conversion
// stays defined.
long long readIterations(const QLineEdit* e, long long n, const std::string& message) {
    const double v = readReal(e, n, message);
    if (std::abs(v) >= 9223372036854775808.0)
        throw TarvikException(message);
    return static_cast<long long>(std::trunc(v));
}

} // namespace

// Fields are read in order and the first invalid one throws its own message, before any run state
// exists.
MacroStep CLEANWindow::readStep(const Value& positions, int type) {
    const long long n = length();
    const double gamma = readReal(gammaEntry, n, "CLEAN: 'Gamma' input is not valid");
    const double threshold = readReal(thresholdEntry, n, "CLEAN: 'Threshold' input is not valid");
    const long long maxIter = readIterations(maxIterEntry, n, "CLEAN: 'Max. iter.' is not valid");
    return steps::clean(positions, type, view().workspace().axisArg(), gamma, threshold, maxIter);
}

// ------------------------------------------------------------------ IST

ISTWindow::ISTWindow(WorkspaceHost* father)
    : NusWindow(father, "IST", "IST: 'Positions' input is not a list or array") {
    addPositions();
    thresholdEntry = form().add({QStringLiteral("Threshold:"), QStringLiteral("0.9"), ReadRule::Real,
                                 "IST: 'Threshold' input is not valid"}).edit();
    maxIterEntry = form().add({QStringLiteral("Max. iterations:"), QStringLiteral("100"), ReadRule::Real,
                               "IST: 'Max. iter.' input is not valid"}).edit();
    tracelimitEntry = form().add({QStringLiteral("Stop when residual below (% of ND max):"), QStringLiteral("2.0"),
                                  ReadRule::Real, "IST: 'Residual' input is not valid"}).edit();
    finishSetup();
}

MacroStep ISTWindow::readStep(const Value& positions, int type) {
    const long long n = length();
    // The residual is entered in percent of the maximum and passed as a fraction: 2.0 becomes
    // 0.02.
    const double residual = readReal(tracelimitEntry, n, "IST: 'Residual' input is not valid");
    const double threshold = readReal(thresholdEntry, n, "IST: 'Threshold' input is not valid");
    const long long maxIter = readIterations(maxIterEntry, n, "IST: 'Max. iter.' input is not valid");
    return steps::ist(positions, type, view().workspace().axisArg(), threshold, maxIter, residual / 100.0);
}

// ------------------------------------------------------------------ menu actions

void registerNusActions(ActionRegistry& r) {
    // Each action creates a new window for the workspace it is invoked on.
    r.onWorkspace("ffmAct", [](WorkspaceHost& w) { new FFMWindow(&w); });
    r.onWorkspace("cleanAct", [](WorkspaceHost& w) { new CLEANWindow(&w); });
    r.onWorkspace("istAct", [](WorkspaceHost& w) { new ISTWindow(&w); });
}

} // namespace tarvik
