/*
 * The main window of one data set. It owns the master Spectrum, shares it with a Workspace model
 * and shows it through one Current1D view drawn on a PlotSurface, with side, bottom and text
 * frames around it. Operations act on the view or the record, and afterwards changed() is told
 * through Change flags which parts to refresh. After construction, switching the kind of plot goes
 * through replaceView, which detaches, kills and swaps the view. Recorded steps pass to the macro
 * recorder, and a file monitor can reload the data from disk and rerun chosen macros.
 */
#include "gui/main1DWindow.h"

#include "core/exceptions.h"
#include "gui/menuActions.h"
#include "gui/panels.h"
#include "gui/plotSurface.h"
#include "gui/settings.h"
#include "io/ascii.h"
#include "io/jsonFile.h"
#include "io/matlabFile.h"
#include "io/simpson.h"
#include "io/specIO.h"
#include "view/viewFactory.h"

#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QGridLayout>
#include <QPointer>
#include <QTimer>

namespace tarvik {

namespace {
std::string str(const QString& s) { return s.toStdString(); }
} // namespace

Main1DWindow::Main1DWindow(ShellHost* f, Spectrum data, const Current1D* like)
    : QWidget(nullptr), father(f), masterData(std::make_shared<Spectrum>(std::move(data))) {
    canvas = new PlotSurface(this);
    // The surface reports from inside its catch block: rethrow into the guard.
    canvas->setErrorHook([this] {
        // std::current_exception is only meaningful inside the catch block, so the exception is
        // captured here and rethrown inside the shell's guard to be reported there.
        const std::exception_ptr e = std::current_exception();
        father->guarded([e] { std::rethrow_exception(e); });
    });
    canvas->setFocusPolicy(Qt::ClickFocus);
    model = std::make_shared<Workspace>(masterData);
    // The recorder is set before the first view is made, so steps taken by that view already reach
    // addMacro.
    model->setRecorder([this](const MacroStep& step) { addMacro(step); });
    // A window opened like another copies that view; otherwise it starts with a 1D view.
    current = like ? copyView(*like, *this, model) : makeView(ViewKind::OneD, *this, model);
    canvas->setView(current.get());

    sideframe = new SideFrame(this);
    bottomframe = new BottomFrame(this);
    textframe = new TextFrame(this);
    auto* grid = new QGridLayout(this);
    grid->addWidget(canvas, 0, 0);
    grid->addWidget(sideframe, 0, 1);
    grid->addWidget(bottomframe, 1, 0, 1, 2);
    grid->addWidget(textframe, 2, 0, 1, 2);
    grid->setColumnStretch(0, 1);
    grid->setRowStretch(0, 1);
    canvas->updateScene();
    // The frames exist only from here on, so the first panel refresh comes last.
    changed(Change::Panels);
}

Main1DWindow::~Main1DWindow() {
    // Monitoring stops first so no reload runs on a window being destroyed; the view is detached
    // from the canvas before it is killed.
    stopMonitor();
    canvas->setView(nullptr);
    if (current)
        current->kill();
    current.reset();
}

const ViewDefaults& Main1DWindow::defaults() const {
    // Read at each use, so changed preferences apply to new views at once.
    const Settings& set = father->settings();
    ViewDefaults d;
    d.showTitle = set.defaultShowTitle;
    d.units = set.defaultUnits;
    d.ppm = set.defaultPPM;
    d.color = str(set.defaultColor);
    d.linewidth = set.defaultLinewidth;
    d.minXTicks = set.defaultMinXTicks;
    d.minYTicks = set.defaultMinYTicks;
    d.grids = set.defaultGrids;
    d.zeroScroll = set.defaultZeroScroll;
    d.zoomStep = set.defaultZoomStep;
    d.colorMap = str(set.defaultColorMap);
    d.contourConst = set.defaultContourConst;
    d.posColor = str(set.defaultPosColor);
    d.negColor = str(set.defaultNegColor);
    d.widthRatio = set.defaultWidthRatio;
    d.heightRatio = set.defaultHeightRatio;
    d.diagonalBool = set.defaultDiagonalBool;
    d.diagonalMult = set.defaultDiagonalMult;
    // The copy is kept in defaults_ so the returned reference outlives this call; each call
    // overwrites it.
    defaults_ = d;
    return defaults_;
}

void Main1DWindow::addMacro(const MacroStep& step) {
    macros.operationApplied(father->macroBook(), *masterData, step);
}

void Main1DWindow::redraw() {
    if (canvas && canvas->view())
        canvas->updateScene();
}

void Main1DWindow::rescue() {
    // Called from inside the view that gives up: replace it once its call has returned.
    QPointer<Main1DWindow> self(this);
    // The QPointer checks that the window still exists when the zero-delay timer fires; a view
    // whose upd() now succeeds is kept, otherwise a fresh 1D view replaces it.
    QTimer::singleShot(0, this, [self] {
        if (self && self->current && !self->current->upd())
            self->guarded([&] { self->plot1D(); });
    });
}

void Main1DWindow::spacingChanged(double spacing) {
    if (sideframe)
        sideframe->scrollSpacing(spacing);
}

void Main1DWindow::contourLevelsChanged(double minLevels, double maxLevels) {
    if (sideframe)
        sideframe->scrollLevels(minLevels, maxLevels);
}

void Main1DWindow::becameCurrent() {
    // Only a multi view has its side frame rechecked on becoming current.
    if (current && current->kind() == ViewKind::Multi && sideframe)
        sideframe->checkChanged();
}

void Main1DWindow::rename(const QString& name) { current->rename(str(name)); }
QSize Main1DWindow::canvasSize() { return canvas->size(); }

void Main1DWindow::guarded(const std::function<void()>& action) noexcept { father->guarded(action); }

void Main1DWindow::dispMsg(const QString& msg, const QString& color) { father->dispMsg(msg, color); }

MacroBook& Main1DWindow::macroBook() { return father->macroBook(); }

void Main1DWindow::menuEnable(bool enable) {
    father->setMenusEnabled(enable);
    sideframe->frameEnable(enable);
    bottomframe->frameEnable(enable);
    textframe->frameEnable(enable);
    if (enable)
        changed(Change::Menus);
}

menus::TabState Main1DWindow::tabState() const {
    menus::TabState t;
    t.kind = menus::TabKind::Workspace;
    // A spec() of 1 is the value that simpsonTarget saves as .spe, and 0 the value it saves as
    // .fid.
    t.spec = current->spec() == 1;
    t.view = current->kind();
    t.noUndo = masterData->noUndo;
    t.ndim = static_cast<int>(masterData->ndim());
    // Undo and redo are offered only when their lists in masterData hold steps.
    t.canUndo = !masterData->undoList.empty();
    t.canRedo = !masterData->redoList.empty();
    t.recording = macros.recording();
    return t;
}

void Main1DWindow::changed(Change what) {
    // upd() false: the view asked to be replaced (it happens later).
    if (has(what, Change::View) && current->upd()) {
        current->showFid();
        // Limits are reset only together with a successful view refresh.
        if (has(what, Change::Limits))
            current->plotReset();
    }
    // The frames refresh whatever the view did, each on its own flag.
    if (has(what, Change::Side))
        sideframe->upd();
    if (has(what, Change::Bottom))
        bottomframe->upd();
    if (has(what, Change::Text))
        textframe->upd();
    if (has(what, Change::Menus))
        father->menusChanged();
}

void Main1DWindow::viewOp(const std::function<void(Current1D&)>& op) {
    // If op throws, changed is skipped and the error propagates to the caller.
    op(*current);
    changed(Change::Applied);
}

void Main1DWindow::runMacro(const Macro& steps, bool display) {
    struct Refresh {
        Main1DWindow* w;
        bool display;
        // Steps before a failing one stay applied: show them either way.
        ~Refresh() {
            if (!display)
                return;
            // guarded is noexcept, so an error while refreshing cannot escape this destructor,
            // which may run during unwinding from a failed step.
            w->guarded([this] { w->changed(Change::Record); });
        }
    } refresh{this, display};
    // display is false when the monitor reruns several macros; it then refreshes once itself
    // afterwards.
    tarvik::runMacro(*masterData, steps, [this](const MacroStep& step) { addMacro(step); });
}

void Main1DWindow::undo() {
    // Undo returns text that is shown through dispMsg; redo shows nothing.
    const std::string message = macros.undo(father->macroBook(), *masterData);
    father->dispMsg(QString::fromStdString(message));
    changed(Change::Record);
}

void Main1DWindow::redo() {
    macros.redo(father->macroBook(), *masterData);
    changed(Change::Record);
}

void Main1DWindow::clearUndo() {
    // Clearing both stacks changes no data, so only the menus need refreshing after the recorder
    // is told.
    masterData->clearUndo();
    macros.stacksCleared();
    changed(Change::Menus);
}

void Main1DWindow::correctDigitalFilter() {
    // Without a dFilter value there is nothing to correct, so the call fails before touching the
    // view.
    if (!masterData->dFilter)
        throw TarvikException("Digital filter: no value defined");
    viewOp([](Current1D& v) { v.correctDFilter(); });
}

void Main1DWindow::replaceView(std::unique_ptr<Current1D> view) {
    // The canvas is detached before kill so it never draws the dead view; the new view is attached
    // and drawn before the frames refresh.
    canvas->setView(nullptr);
    current->kill();
    current = std::move(view);
    canvas->setView(current.get());
    canvas->updateScene();
    changed(Change::Applied);
}

// makeView receives the old view, which is still alive because the argument is built before
// replaceView kills it.
void Main1DWindow::plot1D() { replaceView(makeView(ViewKind::OneD, *this, model, current.get())); }

void Main1DWindow::plotScatter() {
    replaceView(makeView(ViewKind::Scatter, *this, model, current.get()));
}

void Main1DWindow::plotStack() {
    // Stack, array and contour plots need at least two dimensions; 1D, scatter and multi plots
    // accept any data.
    if (masterData->ndim() < 2)
        throw TarvikException("Data does not have enough dimensions");
    replaceView(makeView(ViewKind::Stack, *this, model, current.get()));
}

void Main1DWindow::plotArray() {
    if (masterData->ndim() < 2)
        throw TarvikException("Data does not have enough dimensions");
    replaceView(makeView(ViewKind::Array, *this, model, current.get()));
}

void Main1DWindow::plotContour() {
    if (masterData->ndim() < 2)
        throw TarvikException("Data does not have enough dimensions");
    replaceView(makeView(ViewKind::Contour, *this, model, current.get()));
}

void Main1DWindow::plotMulti() { replaceView(makeView(ViewKind::Multi, *this, model, current.get())); }

void Main1DWindow::saveJSONFile(const QString& path, const SaveOptions& options) {
    tarvik::saveJSONFile(str(path), *masterData, options);
}

void Main1DWindow::saveMatlabFile(const QString& path, const SaveOptions& options) {
    tarvik::saveMatlabFile(str(path), *masterData, masterData->name, MatlabLayout::Level5, options);
}

std::pair<QString, QString> Main1DWindow::simpsonTarget() const {
    if (masterData->ndim() > 2)
        throw TarvikException("Saving to Simpson format only allowed for 1D and 2D data!");
    bool allSpec = true, allFid = true;
    // Example: spec {1, 1} gives .spe, {0, 0} gives .fid, and {1, 0} falls through to the
    // mixed-domain error.
    for (int s : masterData->spec) {
        allSpec = allSpec && s == 1;
        allFid = allFid && s == 0;
    }
    if (allSpec)
        return {QStringLiteral(".spe"), QStringLiteral("SIMPSON file (*.spe)")};
    if (allFid)
        return {QStringLiteral(".fid"), QStringLiteral("SIMPSON file (*.fid)")};
    throw TarvikException("Saving to Simpson format not allowed for mixed time/frequency domain data!");
}

void Main1DWindow::saveSimpsonFile(const QString& path, const SaveOptions& options) {
    // Called only for its checks; the returned extension and filter are not needed here.
    simpsonTarget();
    tarvik::saveSimpsonFile(str(path), *masterData, options);
}

void Main1DWindow::asciiCheck() const {
    if (masterData->ndim() > 2)
        throw TarvikException("Saving to ASCII format only allowed for 1D and 2D data!");
}

void Main1DWindow::saveASCIIFile(const QString& path, const SaveOptions& options) {
    asciiCheck();
    // The axis is written with the multiplier of the current view.
    tarvik::saveASCIIFile(str(path), *masterData, current->getCurrentAxMult(), options);
}

// ------------------------------------------------------------------ monitor

void Main1DWindow::startMonitor(const QStringList& macroNames, double delay) {
    // Starting again replaces any earlier watcher and macro list, so at most one watcher exists.
    stopMonitor();
    monitorMacros = macroNames;
    monitor_ = new QFileSystemWatcher(this);
    for (const std::string& p : masterData->filePath.paths)
        monitor_->addPath(QString::fromStdString(p));
    // File and directory changes trigger the same reload inside the shell's guard; delay is in
    // seconds.
    connect(monitor_, &QFileSystemWatcher::fileChanged, this,
            [this, delay](const QString& path) { father->guarded([&] { monitorLoad(path, delay); }); });
    connect(monitor_, &QFileSystemWatcher::directoryChanged, this,
            [this, delay](const QString& path) { father->guarded([&] { monitorLoad(path, delay); }); });
}

void Main1DWindow::stopMonitor() {
    monitorMacros.clear();
    if (monitor_) {
        // Paths are removed before the watcher is deleted.
        monitor_->removePaths(monitor_->files() + monitor_->directories());
        delete monitor_;
        monitor_ = nullptr;
    }
}

void Main1DWindow::monitorLoad(const QString& path, double delay) {
    if (!monitor_)
        return;
    QPointer<QFileSystemWatcher> watcher(monitor_);
    // Signals are blocked during the reload so writes in quick succession do not start nested
    // reloads.
    watcher->blockSignals(true);
    // Whatever happens below, notifications come back after the delay.
    struct Unblock {
        QPointer<QFileSystemWatcher> w;
        int ms;
        ~Unblock() {
            if (w)
                QTimer::singleShot(ms, w, [w = w] {
                    if (w)
                        w->blockSignals(false);
                });
        }
    } unblock{watcher, static_cast<int>(delay * 1000.0)};
    // A path that no longer exists ends monitoring; stopMonitor deletes the watcher, so the
    // QPointer is null and no unblock timer is set.
    if (!QFileInfo::exists(path)) {
        stopMonitor();
        return;
    }
    const Spectrum loaded = loadSpectrum(masterData->filePath);
    // The data is restored with an empty UndoStep.
    masterData->restoreData(loaded, UndoStep{});
    for (const QString& name : monitorMacros)
        if (father->macroBook().hasMacro(str(name)))
            runMacro(father->macroBook().macro(str(name)), false);
    // One refresh follows all the macros, since runMacro ran them without display.
    changed(Change::Record);
    // A program that replaces the file removes the watch: watch it again.
    if (watcher && !watcher->files().contains(path) && !watcher->directories().contains(path))
        watcher->addPath(path);
}

// ------------------------------------------------------------------ menu actions

void registerWorkspaceActions(ActionRegistry& r) {
    // Wraps a member function so the action does nothing for a workspace that is not a
    // Main1DWindow.
    auto own = [&r](const char* attribute, void (Main1DWindow::*f)()) {
        r.onWorkspace(attribute, [f](WorkspaceHost& w) {
            if (auto* m = dynamic_cast<Main1DWindow*>(&w))
                (m->*f)();
        });
    };
    own("clearundoAct", &Main1DWindow::clearUndo);
    own("digitalFilterAct", &Main1DWindow::correctDigitalFilter);
    own("onedplotAct", &Main1DWindow::plot1D);
    own("scatterplotAct", &Main1DWindow::plotScatter);
    own("stackplotAct", &Main1DWindow::plotStack);
    own("arrayplotAct", &Main1DWindow::plotArray);
    own("contourplotAct", &Main1DWindow::plotContour);
    own("multiplotAct", &Main1DWindow::plotMulti);
    r.onView("reloadAct", [](Current1D& v) { v.reload(); });
    r.onView("realAct", [](Current1D& v) { v.real(); });
    r.onView("imagAct", [](Current1D& v) { v.imag(); });
    r.onView("absAct", [](Current1D& v) { v.abs(); });
    r.onView("conjAct", [](Current1D& v) { v.conj(); });
    r.onView("autoPhaseAct0", [](Current1D& v) { v.directAutoPhase(0); });
    r.onView("autoPhaseAct1", [](Current1D& v) { v.directAutoPhase(1); });
    r.onView("diffAct", [](Current1D& v) { v.diff(); });
    r.onView("cumsumAct", [](Current1D& v) { v.cumsum(); });
    r.onView("fliplrAct", [](Current1D& v) { v.flipLR(); });
    r.onView("fourierAct", [](Current1D& v) { v.complexFourier(); });
    r.onView("realFourierAct", [](Current1D& v) { v.realFourier(); });
    // The flag separates the forward shift action from the inverse one.
    r.onView("fftshiftAct", [](Current1D& v) { v.fftshift(false); });
    r.onView("invfftshiftAct", [](Current1D& v) { v.fftshift(true); });
    r.onView("hilbertAct", [](Current1D& v) { v.hilbert(); });
    r.onView("statesAct", [](Current1D& v) { v.states(); });
    r.onView("statesTPPIAct", [](Current1D& v) { v.statesTPPI(); });
    r.onView("echoantiAct", [](Current1D& v) { v.echoAntiEcho(); });
}

} // namespace tarvik
