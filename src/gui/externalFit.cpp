/*
 * Builds the script and function controls of a fitting tab, the windows that edit a function and
 * show captured output, and the simulations that run an external program on a worker thread. Every
 * change of script or function is refused while the tab window fits or simulates, and each
 * accepted change rebuilds the tab's parameter frame. startExternalSim copies each tab's frame and
 * model into SimTab jobs. An ExternalSim runs those jobs on a jthread and hands the curves back to
 * the UI thread through a queued call. There is one ExternalSim per tab window, found again by its
 * object name.
 */
#include "gui/externalFit.h"

#include "core/exceptions.h"
#include "gui/fitWindows.h"
#include "proc/processRunner.h"
#include "sim/powder.h"

#include <QFile>
#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QStringDecoder>
#include <QVBoxLayout>

#include <thread>

namespace tarvik {

// The default confirmation is a modal warning showing the command, with the script in the details.
// No is the default button, so pressing Enter declines.
std::function<bool(QWidget*, const QString&, const QString&)> confirmExternalCommand =
    [](QWidget* parent, const QString& command, const QString& script) {
        QMessageBox box(QMessageBox::Warning, QStringLiteral("External program"),
                        QStringLiteral("The parameter file runs the command\n\n%1\n\non its script. Programs run this "
                                       "way can do anything you can. Run it?")
                            .arg(command),
                        QMessageBox::Yes | QMessageBox::No, parent);
        box.setDetailedText(script);
        box.setDefaultButton(QMessageBox::No);
        return box.exec() == QMessageBox::Yes;
    };

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }

// Largest accepted script file: 16 << 20 bytes, that is 16 MiB.
constexpr qint64 kMaxScriptBytes = qint64{16} << 20;

void makeToolWindow(QWidget* w, const QString& title, int width, int height) {
    w->setWindowFlag(Qt::Tool);
    w->setAttribute(Qt::WA_DeleteOnClose);
    w->setWindowTitle(title);
    w->resize(width, height);
}

QPlainTextEdit* textField(QWidget* parent, const QString& text, bool readOnly) {
    auto* e = new QPlainTextEdit(parent);
    e->setLineWrapMode(QPlainTextEdit::NoWrap);
    e->setPlainText(text);
    e->setReadOnly(readOnly);
    return e;
}

}  // namespace

// The new frame is built before the old one is removed, so it reflects the current params. The
// Load Script button that can lead here sits on the old frame, so the old frame is hidden and
// deleted later rather than at once.
void rebuildParamFrame(FittingWindow* w) {
    ParamFrameWidget* old = w->paramframe;
    w->paramframe = new ParamFrameWidget(w, w->isMain);
    // the old widget's layout item comes back to us; the layout no longer owns it
    if (auto* grid = qobject_cast<QGridLayout*>(w->layout())) delete grid->replaceWidget(old, w->paramframe);
    old->hide();
    old->deleteLater();
    w->showFid();
}

namespace {

// Both a fit and an external simulation of the tab window block changes, because a running job
// works on copies of the old frames.
void refuseWhileRunning(FittingWindow* w) {
    if (w->tabWindow->running() || externalSimRunning(w->tabWindow))
        throw FittingException("Fitting: Stop the running fit or simulation first");
}

// One simulation off the UI thread: per tab a copy of its frame.
struct SimTab {
    // A QPointer, so results for a fitting window closed while the job ran are skipped.
    QPointer<FittingWindow> window;
    sim::ParamFrame frame;
    std::shared_ptr<const sim::ModelSpec> model;
    std::vector<std::size_t> loc;
    // Display axes for the curves; empty when the simulation was started without display.
    std::vector<std::vector<double>> x;
    // Filled by the worker. It stays empty for tabs not reached before a stop.
    std::optional<sim::FitCurves> curves;
};

// Parented to the tab window, so it is destroyed with it. running_ and the Stop connection are
// only touched on the UI thread, and the worker reports back through one queued call.
class ExternalSim : public QObject {
public:
    // simOf finds the object by this name, so it must not change.
    explicit ExternalSim(TabFittingWindow* tab) : QObject(tab), tab_(tab) { setObjectName(QStringLiteral("externalSim")); }
    ~ExternalSim() override {
        // the runner kills a running program at the stop; the join is short
        if (thread_.joinable()) {
            thread_.request_stop();
            thread_.join();
        }
    }
    bool running() const { return running_; }

    // Called only when not running (startExternalSim checks). The destructor joins the thread, so
    // the raw this stays valid while the worker runs. The queued lambda still checks self because
    // it runs later.
    void start(std::vector<SimTab> tabs, std::vector<sim::SimParams> all, bool display) {
        if (thread_.joinable()) thread_.join();  // the last one has ended: its result came back
        running_ = true;
        show(true);
        QPointer<ExternalSim> self(this);
        thread_ = std::jthread([self, tabs = std::move(tabs), all = std::move(all), display, this](
                                   std::stop_token stop) mutable {
            std::string error;
            bool stopped = false;
            try {
                // Tabs are simulated in order. The stop token is checked between tabs and inside
                // the models.
                for (std::size_t t = 0; t < tabs.size(); ++t) {
                    if (stop.stop_requested()) break;
                    // the models see the stop through their bundle's runner
                    tabs[t].curves = tabs[t].frame.simulate(all, t, tabs[t].loc, *tabs[t].model, tabs[t].x, stop);
                }
            } catch (const sim::SimStopped&) {
                // A model interrupted by the stop ends the loop without an error message.
                stopped = true;
            } catch (const std::exception& e) {
                error = e.what();
            }
            // A stop requested after the last tab still counts as stopped, so all curves are
            // discarded.
            if (stop.stop_requested()) stopped = true;
            // The worker's copy of tabs is no longer needed, so it is moved into the call that
            // runs on the UI thread.
            QMetaObject::invokeMethod(
                this,
                [self, this, tabs = std::move(tabs), error, stopped, display] {
                    if (self) done(tabs, error, stopped, display);
                },
                Qt::QueuedConnection);
        });
        // Connected after the thread starts and disconnected in done, so Stop only reaches a
        // running simulation.
        connectStop();
    }

    // Does nothing between runs, so a stray click cannot stop a finished thread.
    void stop() {
        if (running_) thread_.request_stop();
    }

private:
    void connectStop() {
        ParamFrameWidget* p = tab_->mainFitWindow->paramframe;
        stopConnection_ = connect(p->stopButton, &QPushButton::clicked, this, [this] { stop(); });
    }
    // Swaps the Fit and Stop buttons of the main fitting window's frame and shows it busy.
    void show(bool busy) {
        ParamFrameWidget* p = tab_->mainFitWindow->paramframe;
        p->showBusy(busy);
        p->fitButton->setVisible(!busy);
        p->stopButton->setVisible(busy);
    }
    // The busy state is cleared first so the frame recovers on every path. A stopped run drops all
    // curves. An error is rethrown inside guarded, so it is reported like any failed action.
    void done(const std::vector<SimTab>& tabs, const std::string& error, bool stopped, bool display) {
        running_ = false;
        disconnect(stopConnection_);
        show(false);
        if (stopped) return;
        if (!error.empty()) {
            tab_->guarded([&] { throw FittingException(error); });
            return;
        }
        // Curves go back into the live params of each tab that still exists, at the location the
        // job was made for.
        for (const SimTab& s : tabs) {
            if (!s.window) continue;
            s.window->params->setCurves(s.loc, s.curves);
            if (display) s.window->showFid();
        }
    }

    TabFittingWindow* tab_;
    std::jthread thread_;
    bool running_ = false;
    QMetaObject::Connection stopConnection_;
};

// Looks only among direct children of the tab window. The result is null before the first external
// simulation.
ExternalSim* simOf(const TabFittingWindow* tab) {
    return tab->findChild<ExternalSim*>(QStringLiteral("externalSim"), Qt::FindDirectChildrenOnly);
}

}  // namespace

// Gives the params a process runner if they have none, then puts Load Script and Output in
// consecutive option rows, advancing the caller's row.
void addExternalControls(ParamFrameWidget* frame, QGridLayout* options, int& row) {
    FittingWindow* w = frame->window();
    if (!w->params->externalRun().runner) w->params->externalRun().runner = makeProcessRunner();
    auto* load = new QPushButton(QStringLiteral("Load Script"), frame);
    auto* output = new QPushButton(QStringLiteral("Output"), frame);
    options->addWidget(load, row++, 0);
    options->addWidget(output, row++, 0);
    // guarded reports a FittingException from loadScript, such as a running fit or an unreadable
    // file.
    QObject::connect(load, &QPushButton::clicked, frame, [w] { w->tabWindow->guarded([&] { loadScript(w); }); });
    QObject::connect(output, &QPushButton::clicked, frame, [w] { (new TxtOutputWindow(w))->show(); });
}

void addFunctionControls(ParamFrameWidget* frame, QGridLayout* buttons) {
    FittingWindow* w = frame->window();
    auto* input = new QPushButton(QStringLiteral("Input Function"), frame);
    buttons->addWidget(input, 0, 2);
    QObject::connect(input, &QPushButton::clicked, frame, [w] { (new FunctionInputWindow(w))->show(); });
}

bool loadScript(FittingWindow* w) {
    refuseWhileRunning(w);
    const QString path = w->tabWindow->shell->askOpenFileName(QStringLiteral("Open SIMPSON Script"));
    if (path.isEmpty()) return false;
    QFile f(path);
    // The size is checked before reading, and the read is capped at one byte over the limit. A
    // file that grew meanwhile is still caught by the second size test.
    if (!f.open(QIODevice::ReadOnly) || f.size() > kMaxScriptBytes) throw FittingException("Fitting: No valid script found");
    const QByteArray bytes = f.read(kMaxScriptBytes + 1);
    // A NUL byte marks the file as not text.
    if (bytes.size() > kMaxScriptBytes || bytes.contains('\0')) throw FittingException("Fitting: No valid script found");
    // The whole buffer is decoded at once. Any invalid UTF-8 sequence sets hasError, and the
    // script is refused.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8(bytes);
    if (utf8.hasError()) throw FittingException("Fitting: No valid script found");
    setScript(w, text.toStdString());
    return true;
}

void setScript(FittingWindow* w, const std::string& script) {
    refuseWhileRunning(w);
    w->params->analyseScript(script);
    // A script loaded by hand is not asked about again before it runs.
    w->params->setExternalFromFile(false);  // chosen by the user here
    rebuildParamFrame(w);
}

void setFunction(FittingWindow* w, const std::string& function) {
    refuseWhileRunning(w);
    w->params->setFunction(function);
    rebuildParamFrame(w);
}

// Only external tabs whose command came from a parameter file ask. Once accepted, a tab is marked
// so it does not ask again. A refusal stops the loop, and tabs accepted earlier in it stay marked.
bool confirmExternalRuns(TabFittingWindow* tab) {
    for (FittingWindow* w : tab->allTabs()) {
        sim::ParamFrame& p = *w->params;
        if (p.key() != "external" || !p.externalNeedsConfirmation()) continue;
        w->paramframe->storeInputs();  // the command shown is the one that runs
        if (!confirmExternalCommand(tab, q(p.command()), q(p.script().value_or(std::string()))))
            return false;
        p.setExternalFromFile(false);
    }
    return true;
}

// Returns false only when no tab is external, so the caller simulates itself. true covers three
// cases: a simulation already running, a declined confirmation, and a started worker.
bool startExternalSim(TabFittingWindow* tab, bool display) {
    const auto windows = tab->allTabs();
    if (std::none_of(windows.begin(), windows.end(), [](FittingWindow* w) { return w->params->key() == "external"; }))
        return false;
    ExternalSim* s = simOf(tab);
    // Created on first use and kept for later runs.
    if (!s) s = new ExternalSim(tab);
    // A second request while one runs is ignored.
    if (s->running()) return true;
    if (!confirmExternalRuns(tab)) return true;
    // getParams is read on the UI thread before anything is copied. Every tab gets a job, external
    // or not.
    const auto all = tab->getParams();
    std::vector<SimTab> jobs;
    for (FittingWindow* w : windows) {
        const auto loc = w->params->location();
        // The frame is copied by value, so the worker never touches the live params.
        jobs.push_back(SimTab{w, *w->params, w->model(), loc,
                              display ? w->params->displayX(loc, w->paramframe->xLog())
                                      : std::vector<std::vector<double>>{},
                              std::nullopt});
    }
    s->start(std::move(jobs), all, display);
    return true;
}

bool externalSimRunning(const TabFittingWindow* tab) {
    const ExternalSim* s = simOf(tab);
    return s && s->running();
}

// A tool window, deleted on close, that edits a copy of the tab's function text. Cancel just
// closes.
FunctionInputWindow::FunctionInputWindow(FittingWindow* window) : QWidget(window), window_(window) {
    makeToolWindow(this, QStringLiteral("Fitting Function"), 550, 400);
    auto* layout = new QGridLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Function:"), this), 0, 0, 1, 2);
    edit = textField(this, q(window->params->function()), false);
    layout->addWidget(edit, 1, 0, 1, 2);
    cancelButton = new QPushButton(QStringLiteral("&Cancel"), this);
    okButton = new QPushButton(QStringLiteral("&Ok"), this);
    layout->addWidget(cancelButton, 2, 0);
    layout->addWidget(okButton, 2, 1);
    connect(cancelButton, &QPushButton::clicked, this, &QWidget::close);
    connect(okButton, &QPushButton::clicked, this, [this] { applyAndClose(); });
}

// Closes only when setFunction succeeded. On an error, guarded reports it and the window stays
// open with the text kept.
void FunctionInputWindow::applyAndClose() {
    FittingWindow* w = window_;
    const std::string text = edit->toPlainText().toStdString();
    bool ok = false;
    w->tabWindow->guarded([&] {
        setFunction(w, text);
        ok = true;
    });
    if (ok) close();
}

// Shows the captured output and errors as they are when the window opens. The text does not update
// on later runs.
TxtOutputWindow::TxtOutputWindow(FittingWindow* window) : QWidget(window) {
    makeToolWindow(this, QStringLiteral("Script Output"), 550, 700);
    const auto [out, err] = window->params->externalRun().captured->get();
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Output:"), this));
    // invalid bytes show as replacement characters
    output = textField(this, QString::fromUtf8(out.data(), static_cast<qsizetype>(out.size())), true);
    layout->addWidget(output);
    layout->addWidget(new QLabel(QStringLiteral("Errors:"), this));
    errors = textField(this, QString::fromUtf8(err.data(), static_cast<qsizetype>(err.size())), true);
    layout->addWidget(errors);
    okButton = new QPushButton(QStringLiteral("&Ok"), this);
    layout->addWidget(okButton);
    connect(okButton, &QPushButton::clicked, this, &QWidget::close);
}

}  // namespace tarvik
