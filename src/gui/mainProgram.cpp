#include "gui/mainProgram.h"

#include "core/exceptions.h"
#include "core/macro.h"
#include "core/spectrum.h"
#include "gui/backgroundTask.h"
#include "gui/main1DWindow.h"
#include "gui/menuActions.h"
#include "gui/plotSurface.h"
#include "gui/programPaths.h"
#include "gui/calculatorWindows.h"
#include "gui/fitWindows.h"
#include "gui/axisWindows.h"
#include "gui/matrixWindows.h"
#include "gui/nusWindows.h"
#include "gui/infoWindows.h"
#include "gui/nmrTableWindow.h"
#include "gui/apodWindow.h"
#include "gui/phaseWindow.h"
#include "gui/measureWindows.h"
#include "gui/preferenceWindows.h"
#include "gui/processingWindows.h"
#include "gui/regionWindows.h"
#include "gui/saveFigure.h"
#include "gui/tensorWindows.h"
#include "gui/toolWindows.h"
#include "gui/widgets.h"
#include "io/specIO.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QDesktopServices>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QGuiApplication>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QRegularExpression>
#include <QSettings>
#include <QShortcut>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QSplitter>
#include <QStatusBar>
#include <QTabBar>
#include <QTime>
#include <QToolBar>
#include <QUrl>

namespace tarvik {

namespace {

// The ASCII import settings of a text file that needs them.
std::optional<AsciiInfo> asciiDialog(QWidget* parent, const QString& path) {
    // The form's widgets are children of the stack dialog, so they are destroyed when the function
    // returns; every value is read out before that.
    QDialog dialog(parent);
    dialog.setWindowTitle(QStringLiteral("ASCII import: ") + QFileInfo(path).fileName());
    auto* form = new QFormLayout(&dialog);
    auto* dims = new QSpinBox(&dialog);
    // Only one or two dimensions can be chosen; the spin box starts at 1.
    dims->setRange(1, 2);
    auto* order = new QComboBox(&dialog);
    // The chosen entry is passed on as its text; the first entry is the default.
    order->addItems({"XRI", "XR", "XI", "RI", "R"});
    auto* spec = new QCheckBox(QStringLiteral("Spectrum"), &dialog);
    auto* delim = new QComboBox(&dialog);
    delim->addItems({"Tab", "Space", "Comma"});
    auto* sw = new QLineEdit(QStringLiteral("0.0"), &dialog);
    form->addRow(QStringLiteral("# Dimensions:"), dims);
    form->addRow(QStringLiteral("Data order:"), order);
    form->addRow(spec);
    form->addRow(QStringLiteral("Delimiter:"), delim);
    form->addRow(QStringLiteral("Spectral width [kHz]:"), sw);
    auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    form->addRow(box);
    QObject::connect(box, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(box, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    // Cancel or closing the dialog gives nullopt, and loadData then stops loading.
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    AsciiInfo info;
    info.dims = dims->value();
    info.order = order->currentText().toStdString();
    info.spec = spec->isChecked();
    info.delim = delim->currentText().toStdString();
    // The width text goes through safeEvalReal; when that gives no value the import throws instead
    // of returning nullopt, so it is reported as an error rather than treated as a cancel.
    const auto v = safeEvalReal(sw->text());
    if (!v)
        throw TarvikException("ASCII import: spectral width is not a valid value");
    info.swKHz = *v;
    return info;
}

// Maps a table shortcut to a Qt key sequence; the standard keys follow the platform's bindings,
// and None gives an empty sequence, so the action gets no shortcut.
QKeySequence keyOf(menus::Shortcut s) {
    using K = menus::Shortcut;
    switch (s) {
    case K::Open: return QKeySequence::Open;
    case K::Save: return QKeySequence::Save;
    case K::Print: return QKeySequence::Print;
    case K::Quit: return QKeySequence::Quit;
    case K::New: return QKeySequence::New;
    case K::Close: return QKeySequence::Close;
    case K::F2: return QKeySequence(Qt::Key_F2);
    case K::Forward: return QKeySequence::Forward;
    case K::Back: return QKeySequence::Back;
    case K::Undo: return QKeySequence::Undo;
    case K::Redo: return QKeySequence::Redo;
    case K::Refresh: return QKeySequence::Refresh;
    // Ctrl+F has no standard key, so it is built from the modifier and key.
    case K::CtrlF: return QKeySequence(Qt::CTRL | Qt::Key_F);
    case K::None: break;
    }
    return {};
}

// Short converters between QString and std::string, used wherever workspace or macro names cross
// into the std::string APIs.
std::string str(const QString& s) { return s.toStdString(); }
QString qstr(const std::string& s) { return QString::fromStdString(s); }

// A command's message keeps its 10 s: the hover tips of the menus and the
// toolbar would otherwise replace it, and clear the bar when left.
class StatusTipGuard : public QObject {
public:
    // Parented to the window, so it is deleted with it; the object name is how dispMsg finds it
    // again.
    explicit StatusTipGuard(QMainWindow* w) : QObject(w), window_(w) {
        setObjectName(QStringLiteral("statusTipGuard"));
        w->installEventFilter(this);
    }
    // A default-constructed deadline is already expired, so before the first dispMsg every hover
    // tip passes through.
    QDeadlineTimer shown; // running while a message of dispMsg is in its 10 s

    // Swallows a StatusTip event only when all hold: it is aimed at the window, the 10 s of the
    // last dispMsg are running, and the bar still shows text. Example: a message at t=0, hovering
    // a toolbar button at t=3 s keeps it; leaving the button (an empty tip that would clear the
    // bar) is swallowed too; at t=11 s the deadline has expired and tips show again.
    bool eventFilter(QObject* watched, QEvent* event) override {
        return watched == window_ && event->type() == QEvent::StatusTip && !shown.hasExpired() &&
               !window_->statusBar()->currentMessage().isEmpty();
    }

private:
    QMainWindow* window_;
};

// A document shipped with the program ("README.md", "docs"): beside the
// program (the build copies them there), else in the installed
// documentation folder; the first place when it is in neither.
QString bundledDocument(const QString& name) {
    // The folder beside the program is tried before its parent's; when neither holds the document
    // the first path is returned, and openLocal then reports it as not found.
    const QString places[] = {programFile(name), programParentFile(name)};
    for (const QString& p : places)
        if (QFileInfo::exists(p))
            return p;
    return places[0];
}

} // namespace

// Every dialog MainProgram opens goes through these members (dialogs.getText and so on); the
// standard set wires each one to Qt's modal dialogs.
Dialogs Dialogs::standard() {
    Dialogs d;
    d.getText = [](QWidget* parent, const QString& title, const QString& label,
                   const QString& text) -> std::optional<QString> {
        // nullopt means cancel; an accepted empty entry comes back as an empty string and is
        // judged by the caller.
        bool ok = false;
        const QString answer = QInputDialog::getText(parent, title, label, QLineEdit::Normal, text, &ok);
        if (!ok)
            return std::nullopt;
        return answer;
    };
    d.getOpenFileNames = [](QWidget* parent, const QString& title, const QString& dir) {
        return QFileDialog::getOpenFileNames(parent, title, dir);
    };
    d.getOpenFileName = [](QWidget* parent, const QString& title, const QString& dir) {
        return QFileDialog::getOpenFileName(parent, title, dir);
    };
    // A cancelled save dialog returns an empty path; callers test isEmpty before writing.
    d.getSaveFileName = [](QWidget* parent, const QString& title, const QString& proposal, const QString& filter) {
        return QFileDialog::getSaveFileName(parent, title, proposal, filter);
    };
    d.getAsciiInfo = asciiDialog;
    d.confirm = [](QWidget* parent, const QString& title, const QString& text) {
        // Only an explicit Yes counts; No or closing the box returns false.
        return QMessageBox::question(parent, title, text) == QMessageBox::Yes;
    };
    return d;
}

// Construction order matters: the menus exist before anything calls menu() or action(), the
// settings are loaded before the toolbar and window size read them, and the status bar exists
// before the tip guard uses it.
MainProgram::MainProgram(QWidget* parent) : QMainWindow(parent), lastLocation(QDir::homePath()) {
    installSpectrumLoader();
    // Closing the window deletes the object, which runs the destructor that removes the
    // workspaces.
    setAttribute(Qt::WA_DeleteOnClose);
    setAcceptDrops(true);
    setWindowTitle(QStringLiteral("Tarvik - ") + VERSION);

    initMenu();
    // No workspace exists yet, so this goes straight to menuCheck; mirrorMenuState tolerates
    // browser_ and tabs_ still being null at this point.
    changed(Change::Menus);

    splitter_ = new QSplitter(Qt::Horizontal, this);
    splitter_->setHandleWidth(10);
    // The browser's open requests run through guarded, so a failed load shows in the status bar
    // instead of escaping into the event loop.
    browser_ = new TarvikTreeWidget(
        lastLocation, [this](const QStringList& paths) { guarded([&] { loadData(paths); }); }, splitter_);
    splitter_->addWidget(browser_);

    auto* right = new QWidget(splitter_);
    auto* grid = new QGridLayout(right);
    logo_ = new QLabel(right);
    logo_->setPixmap(QPixmap(programFile(QStringLiteral("Icons/logo.gif"))));
    logo_->setAlignment(Qt::AlignCenter);
    tabs_ = new TarvikTabs(right);
    tabs_->setMovable(true);
    tabs_->setTabsClosable(true);
    // Logo and tabs share the same grid cell; showCurrent hides the logo and shows the tabs,
    // destroyWorkspace swaps them back when the last workspace goes.
    tabs_->hide(); // shown once a workspace exists
    grid->addWidget(logo_, 0, 0, Qt::AlignCenter);
    grid->addWidget(tabs_, 0, 0);
    splitter_->addWidget(right);
    setCentralWidget(splitter_);
    // A tab dragged by the user has already moved in the bar; moveWorkspace moves the list entry
    // too, so tab index and list index stay equal.
    connect(tabs_->tabBar(), &QTabBar::tabMoved, this,
            [this](int from, int to) { guarded([&] { moveWorkspace(from, to); }); });
    // currentChanged also fires when the program itself removes, inserts or selects tabs;
    // changeMainWindow ignores those while allowChange is false.
    connect(tabs_, &QTabWidget::currentChanged, this, [this](int index) {
        guarded([&] {
            // Find the window by its page: the tab order is the list order.
            QWidget* page = tabs_->widget(index);
            // The page pointer is searched in the list; when no entry matches (for instance a null
            // page at index -1 after the last tab goes) nothing changes.
            const auto& ws = workspaces_.windows();
            for (std::size_t i = 0; i < ws.size(); ++i)
                if (ws[i] == page)
                    changeMainWindow(static_cast<int>(i));
        });
    });
    connect(tabs_, &QTabWidget::tabCloseRequested, this,
            [this](int index) { guarded([&] { destroyWorkspace(index); }); });

    // Creates the status bar now, so the tip guard and dispMsg always find one.
    statusBar();
    new StatusTipGuard(this);
    // An application-wide filter handles the undo and redo keys; the matching actions get a
    // widget-only shortcut context in initMenu so the key is not handled twice.
    qApp->installEventFilter(new MyEventFilter([this] { guarded([this] { undo(); }); },
                                               [this] { guarded([this] { redo(); }); }, this));
    // Any messages from reading the settings appear in the status bar; loading happens before
    // initToolbar and resize, which read the loaded values.
    loadDefaults();
    initToolbar();

    // The right pane takes most of the width when the window resizes.
    splitter_->setStretchFactor(1, 10);
    // handle(1) is the handle between the browser and the right pane; the count check keeps the
    // index valid.
    if (splitter_->count() > 1)
        splitter_->handle(1)->installEventFilter(new SplitterEventFilter(splitter_));
    resize(defaultWidth, defaultHeight);
    if (defaultMaximized)
        setWindowState(windowState() | Qt::WindowMaximized);

    // Paste and copy are window shortcuts, each routed through guarded like the menu commands.
    auto* paste = new QShortcut(QKeySequence::Paste, this);
    connect(paste, &QShortcut::activated, this, [this] { guarded([this] { handlePaste(); }); });
    auto* copy = new QShortcut(QKeySequence::Copy, this);
    connect(copy, &QShortcut::activated, this, [this] { guarded([this] { handleCopy(); }); });
}

// Clearing mainWindow first keeps any refresh during teardown from reaching a window being
// deleted; workspaces are removed from the back, each monitor is stopped, then the window is
// deleted.
MainProgram::~MainProgram() {
    // Workspaces go first, while the window they report to still exists.
    mainWindow = nullptr;
    while (!workspaces_.empty()) {
        QWidget* w = workspaces_.remove(workspaces_.size() - 1);
        if (auto* m = qobject_cast<Main1DWindow*>(w))
            m->stopMonitor();
        delete w;
    }
}

QTabWidget* MainProgram::tabs() const { return tabs_; }

// Overwrites only the Settings part of the object with defaults; nothing is written to disk until
// saveDefaults runs.
void MainProgram::resetDefaults() { static_cast<Settings&>(*this) = Settings{}; }

void MainProgram::loadDefaults() {
    // The settings store is opened for this call only; readSettings fills the Settings base and
    // returns its messages.
    const auto store = openUserSettings();
    // Each message replaces the previous one, so the last stays visible.
    for (const QString& msg : readSettings(*store, *this))
        dispMsg(msg);
}

// A failed write throws with the file name, so callers under guarded show it in the status bar.
void MainProgram::saveDefaults() {
    const auto store = openUserSettings();
    if (!writeSettings(*store, *this))
        throw TarvikException(
            ("Could not write the settings file " + store->fileName()).toStdString());
}

// Only the colour "red" changes the style; any other value, including empty, gives the plain
// style. The message times out after 10000 ms and the guard's deadline is set to the same 10 s, so
// hover tips wait until it is gone.
void MainProgram::dispMsg(const QString& msg, const QString& color) {
    statusBar()->setStyleSheet(color == QLatin1String("red")
                                   ? QStringLiteral("QStatusBar{padding-left:8px;color:red;}")
                                   : QStringLiteral("QStatusBar{padding-left:8px;}"));
    statusBar()->showMessage(msg, 10000);
    // The guard was created as a direct child of this window, so a direct-children search is
    // enough.
    if (auto* guard = findChild<QObject*>(QStringLiteral("statusTipGuard"), Qt::FindDirectChildrenOnly))
        static_cast<StatusTipGuard*>(guard)->shown = QDeadlineTimer(10000);
}

// The bar shows only a short notice; the full record goes into errors with a HH:mm:ss time stamp,
// which the error window opened by errorAct lists.
void MainProgram::dispError(const ErrorRecord& error) {
    dispMsg(QStringLiteral("Internal Error"), QStringLiteral("red"));
    errors.append({QTime::currentTime().toString(QStringLiteral("HH:mm:ss")), error});
}

// Nothing escapes: every exception from the action, of any type, ends in exception_hook, so slots
// never throw into Qt's event loop.
void MainProgram::guarded(const std::function<void()>& action) noexcept {
    try {
        action();
    } catch (...) {
        exception_hook();
    }
}

WorkspaceHost* MainProgram::activeWorkspace() { return currentWorkspace(); }

// Each chosen path sets lastLocation; with several, the last one in the list decides the folder.
QStringList MainProgram::askOpenFiles(const QString& title) {
    const QStringList paths = dialogs.getOpenFileNames(this, title, lastLocation);
    for (const QString& p : paths)
        setLastLocationFrom(p);
    return paths;
}

QString MainProgram::askOpenFile(const QString& title) {
    const QString path = dialogs.getOpenFileName(this, title, lastLocation);
    if (!path.isEmpty())
        setLastLocationFrom(path);
    return path;
}

void MainProgram::changed(Change what) {
    if (Main1DWindow* w = currentWorkspace())
        w->changed(what);
    else if (has(what, Change::Menus))
        menuCheck();
}

// Called from inside guarded's catch block, so describeCurrentException sees the active exception.
// Errors with a family show their own text; all others are logged as internal errors. The inner
// try keeps the function noexcept even if showing fails.
void MainProgram::exception_hook() noexcept {
    const CaughtError err = describeCurrentException();
    try {
        if (err.family)
            dispMsg(err.record.value);
        else
            dispError(err.record);
    } catch (...) {
        // Showing the error failed too (out of memory); nothing more to do.
    }
}

void MainProgram::mainWindowCheck(const std::function<void(QWidget*)>& action) {
    if (!mainWindow)
        throw TarvikException("No workspaces open");
    action(mainWindow);
}

// Also refuses, with the same message, when the current tab is a fitting or save-figure window.
void MainProgram::workspaceCheck(const std::function<void(Main1DWindow&)>& action) {
    mainWindowCheck([&](QWidget* w) {
        auto* m = qobject_cast<Main1DWindow*>(w);
        if (!m)
            throw TarvikException("No workspaces open");
        action(*m);
    });
}

// ------------------------------------------------------------------ workspaces

QStringList MainProgram::workspaceNames() const {
    // Names come out in tab order, as workspaces_ stores them.
    QStringList out;
    for (const auto& n : workspaces_.names())
        out << qstr(n);
    return out;
}

// Returns the shared record, so it outlives the window only as long as the caller holds it; an
// unknown name gives null.
std::shared_ptr<Spectrum> MainProgram::workspaceRecord(const QString& name) {
    if (const auto i = workspaces_.indexOf(str(name)))
        if (Main1DWindow* w = workspace(static_cast<int>(*i)))
            return w->masterData;
    return nullptr;
}

Main1DWindow* MainProgram::workspace(int index) const {
    if (index < 0 || static_cast<std::size_t>(index) >= workspaces_.size())
        return nullptr;
    return heldWorkspace(workspaces_.windows()[static_cast<std::size_t>(index)]);
}

Main1DWindow* MainProgram::heldWorkspace(QWidget* window) {
    if (auto* m = qobject_cast<Main1DWindow*>(window))
        return m;
    if (auto* standIn = dynamic_cast<TabStandIn*>(window))
        if (WorkspaceHost* held = standIn->heldWorkspace())
            return qobject_cast<Main1DWindow*>(held->hostWidget());
    return nullptr;
}

Main1DWindow* MainProgram::currentWorkspace() const { return qobject_cast<Main1DWindow*>(mainWindow.data()); }

void MainProgram::setLastLocationFrom(const QString& filePath) {
    // An empty path (a cancelled dialog) leaves the folder unchanged.
    if (!filePath.isEmpty())
        lastLocation = QFileInfo(filePath).absolutePath();
}

std::optional<QString> MainProgram::askName(const QString& filePath, const QString& name, const QString& self) {
    // The title shows the file being named when there is one.
    const QString title =
        filePath.isEmpty() ? QStringLiteral("Spectrum name") : QStringLiteral("Spectrum name for: ") + filePath;
    // The workspace's own name is passed as self so that keeping it during a rename is not refused
    // as taken.
    const std::optional<std::string> selfName = self.isEmpty() ? std::nullopt : std::optional(str(self));
    QString proposal;
    // The given name is proposed when it is free or is the workspace's own name; otherwise the
    // first free name is. Example: loading a record named "abc" while "abc" exists proposes the
    // first free name instead.
    if (!name.isEmpty() && (!workspaces_.taken(str(name)) || name == self))
        proposal = name;
    else
        proposal = qstr(firstFreeName(workspaces_.names()));
    // Loops until a name passes nameRefusal or the user cancels; each refusal is shown in the
    // status bar and the dialog reopens with the original proposal, not the refused text.
    for (;;) {
        const auto answer = dialogs.getText(this, title, QStringLiteral("Name:"), proposal);
        if (!answer)
            return std::nullopt;
        if (const auto why = nameRefusal(workspaces_.names(), str(*answer), selfName)) {
            dispMsg(qstr(*why));
            continue;
        }
        return answer;
    }
}

// Loads each path in turn. An empty path, a cancelled ASCII or name dialog, or a file that yields
// no record ends the whole call, so later paths are not loaded. Example: with three paths and the
// second failing, only the first becomes a workspace.
void MainProgram::loadData(const QStringList& paths) {
    for (const QString& path : paths) {
        if (path.isEmpty())
            return;
        setLastLocationFrom(path);
        const QString busy = QStringLiteral("Loading '") + path + QStringLiteral("' ...");
        // Loading runs through runInBackground with a busy message; the lambda holds its own
        // std::string copy of the path.
        LoadResult result = runInBackground(this, busy, [file = str(path)] { return autoLoad({file}); });
        // A text file that needs import settings comes back as AsciiSettingsNeeded; after the
        // dialog the same file is loaded again with those settings.
        if (std::holds_alternative<AsciiSettingsNeeded>(result)) {
            const auto info = dialogs.getAsciiInfo(this, path);
            if (!info)
                return;
            result = runInBackground(this, busy, [file = str(path), ascii = *info] { return autoLoad({file}, {ascii}); });
        }
        if (!isRecord(result)) {
            dispMsg(QStringLiteral("Nothing could be loaded from '") + path + QStringLiteral("'"));
            return;
        }
        Spectrum data = std::get<Spectrum>(std::move(result));
        QString name;
        // With name asking off, the record's own name is used when it is non-empty and free;
        // otherwise the first free name.
        if (defaultAskName) {
            const auto answer = askName(path, qstr(data.name));
            if (!answer)
                return;
            name = *answer;
        } else {
            name = workspaces_.taken(data.name) || data.name.empty() ? qstr(firstFreeName(workspaces_.names()))
                                                                     : qstr(data.name);
        }
        addWorkspace(std::move(data), name);
    }
}

void MainProgram::loadFromMenu() {
    // lastLocation is updated per path inside loadData, not here.
    const QStringList paths = dialogs.getOpenFileNames(this, QStringLiteral("Open File"), lastLocation);
    if (!paths.isEmpty())
        loadData(paths);
}

// All files go into one autoLoad call, which returns a single record. The name is asked only after
// loading, so a cancel there discards the loaded data.
void MainProgram::loadAndCombine(const QStringList& paths) {
    std::vector<std::string> list;
    for (const QString& p : paths)
        list.push_back(str(p));
    LoadResult result = runInBackground(this, QStringLiteral("Loading ") + QString::number(paths.size()) + QStringLiteral(" files ..."),
                                        [&list] { return autoLoad(list); });
    if (!isRecord(result))
        throw TarvikException("Open & Combine: the files could not be loaded");
    const auto name = askName();
    if (!name)
        return;
    addWorkspace(std::get<Spectrum>(std::move(result)), *name);
}

Main1DWindow* MainProgram::addWorkspace(Spectrum data, const QString& name, const Main1DWindow* like) {
    // The name is checked again here, so a refused name throws before any window is built.
    if (const auto why = nameRefusal(workspaces_.names(), str(name)))
        throw TarvikException(*why);
    // The record takes the tab's name, keeping record name and workspace name equal.
    data.rename(str(name));
    // like passes the model view, so the new view keeps its plot type and settings.
    auto* w = new Main1DWindow(this, std::move(data), like ? like->current.get() : nullptr);
    workspaces_.append(w, str(name));
    // Adding a tab, above all the first, emits currentChanged; allowChange keeps that from
    // reaching changeMainWindow, and showCurrent then shows whatever workspaces_ reports as
    // current.
    allowChange = false;
    tabs_->addTab(w, name);
    allowChange = true;
    showCurrent();
    return w;
}

namespace {

// The program as the fitting windows see it.
class MainFitShell : public FitShell {
public:
    explicit MainFitShell(MainProgram& p) : p_(p) {}
    ToolHost& fitToolHost() override { return p_; }
    QStringList fitWorkspaceNames() const override { return p_.workspaceNames(); }
    WorkspaceHost* fitWorkspace(const QString& name) override {
        // An unknown name gives null, as does an index whose entry holds no workspace.
        const auto i = p_.workspaceList().indexOf(name.toStdString());
        return i ? p_.workspace(static_cast<int>(*i)) : nullptr;
    }
    void dataFromFit(Spectrum data) override { p_.dataFromFit(std::move(data)); }
    // Unlike saveFileName, the proposal is passed as given, not joined to lastLocation; a chosen
    // path still updates lastLocation.
    QString askSaveFileName(const QString& title, const QString& proposal, const QString& filter) override {
        const QString path = p_.dialogs.getSaveFileName(&p_, title, proposal, filter);
        if (!path.isEmpty())
            p_.lastLocation = QFileInfo(path).absolutePath();
        return path;
    }
    QString askOpenFileName(const QString& title) override {
        const QString path = p_.dialogs.getOpenFileName(&p_, title, p_.lastLocation);
        if (!path.isEmpty())
            p_.lastLocation = QFileInfo(path).absolutePath();
        return path;
    }
    QString lastLocation() const override { return p_.lastLocation; }
    void closeFitWindow(TabFittingWindow* w) override { p_.closeFitWindow(w); }

private:
    MainProgram& p_;
};

} // namespace

// Swaps the current workspace's tab for a fitting window at the same index: the workspace is
// hidden and reparented into the fit window, and the list entry is replaced so tab and list
// indices keep matching.
void MainProgram::createFitWindow(const std::string& fitType) {
    workspaceCheck([&](Main1DWindow& w) {
        // These fit types need a spectrometer frequency; a view frequency of exactly 0.0 is
        // refused.
        static const std::vector<std::string> needFreq = {"quaddeconv", "quadczjzek", "mqmas", "mqmasczjzek"};
        if (std::find(needFreq.begin(), needFreq.end(), fitType) != needFreq.end() && w.current->freq() == 0.0)
            throw TarvikException("Please set the spectrometer frequency first!");
        // The MQMAS types also need a record of at least two dimensions.
        if ((fitType == "mqmas" || fitType == "mqmasczjzek") && w.masterData->ndim() < 2)
            throw TarvikException("Data has not enough dimensions for MQMAS fitting");
        const int index = workspaces_.current();
        const QString name = qstr(workspaces_.name(static_cast<std::size_t>(index)));
        if (!fitShell_)
            fitShell_ = std::make_unique<MainFitShell>(*this);
        auto* fit = new TabFittingWindow(fitShell_.get(), &w, name, fitType);
        // Menus are disabled with the internal-window flag while the fitting window is shown;
        // closeFitWindow enables them again.
        menuEnable(false, true);
        // Removing and inserting tabs emits currentChanged; allowChange keeps those intermediate
        // indices from changing mainWindow.
        allowChange = false;
        tabs_->removeTab(index);
        w.hide();
        w.setParent(fit);  // the fitting window holds the workspace window until it hands it back
        tabs_->insertTab(index, fit, name);
        allowChange = true;
        workspaces_.window(static_cast<std::size_t>(index)) = fit;
        showCurrent();
    });
}

// Reverses createFitWindow: the held workspace goes back into the same tab index and list entry. A
// fitting window not in the list is ignored.
void MainProgram::closeFitWindow(TabFittingWindow* fit) {
    const auto& list = workspaces_.windows();
    const auto it = std::find(list.begin(), list.end(), static_cast<QWidget*>(fit));
    if (it == list.end())
        return;
    const auto index = static_cast<std::size_t>(it - list.begin());
    auto* old = dynamic_cast<Main1DWindow*>(fit->mainFitWindow->oldMainWindow);
    allowChange = false;
    tabs_->removeTab(static_cast<int>(index));
    // The workspace leaves the fitting window before the tab widget takes it.
    old->setParent(nullptr);
    tabs_->insertTab(static_cast<int>(index), old, qstr(workspaces_.name(index)));
    old->show();
    allowChange = true;
    workspaces_.window(index) = old;
    fit->hide();
    // Deferred deletion lets a call that started inside the fitting window return before the
    // window is destroyed.
    fit->deleteLater();
    menuEnable(true);
    // The workspace is refreshed with Change::Record before showCurrent rebuilds the menus for it.
    old->changed(Change::Record);
    showCurrent();
}

// A cancelled name silently drops the fit's data, while newWorkspace below throws on the same
// cancel so its caller sees the failure.
void MainProgram::dataFromFit(Spectrum data) {
    const auto name = askName();
    if (!name)
        return;
    addWorkspace(std::move(data), *name);
}

void MainProgram::newWorkspace(Spectrum data) {
    const auto name = askName();
    if (!name)
        throw TarvikException("No name given");
    addWorkspace(std::move(data), *name);
}

// A slice duplicate copies only the shown slice and keeps the record's no-undo flag; a full
// duplicate copies the whole record (addWorkspace takes it by value) and passes this workspace as
// like.
void MainProgram::duplicateWorkspace(bool sliceOnly) {
    workspaceCheck([&](Main1DWindow& w) {
        const auto name = askName();
        if (!name)
            return;
        if (sliceOnly) {
            Spectrum slice = w.current->slice();
            slice.noUndo = w.masterData->noUndo;
            addWorkspace(std::move(slice), *name);
        } else {
            addWorkspace(*w.masterData, *name, &w);
        }
    });
}

void MainProgram::renameWorkspace() {
    mainWindowCheck([&](QWidget* w) {
        const int i = workspaces_.current();
        const QString old = qstr(workspaces_.name(static_cast<std::size_t>(i)));
        // The old name serves as file label, proposal and self, so the title reads "Spectrum name
        // for: <old>" and keeping the name is accepted.
        const auto name = askName(old, old, old);
        if (!name)
            return;
        workspaces_.rename(static_cast<std::size_t>(i), str(*name));
        tabs_->setTabText(i, *name);
        updWorkspaceMenu();
        if (auto* m = qobject_cast<Main1DWindow*>(w))
            m->rename(*name);
        else if (auto* standIn = dynamic_cast<TabStandIn*>(w))
            standIn->rename(*name);
    });
}

void MainProgram::saveFigure() {
    // Does nothing when the current tab is not a workspace.
    Main1DWindow* w = currentWorkspace();
    if (!w)
        return;
    const int i = workspaces_.current();
    const QString name = qstr(workspaces_.name(static_cast<std::size_t>(i)));
    // The workspace's tab is removed before the figure window is built; if building throws, the
    // workspace goes back into its tab and the exception is rethrown.
    allowChange = false;
    menuEnable(false, true);
    tabs_->removeTab(i);
    SaveFigureWindow* figure = nullptr;
    try {
        figure = new SaveFigureWindow(this, w);
    } catch (...) {
        tabs_->insertTab(i, w, name);
        allowChange = true;
        showCurrent();
        throw;
    }
    // The figure window calls back here when it closes, handing the workspace back.
    figure->onClose = [this, figure] { closeSaveFigure(figure); };
    tabs_->insertTab(i, figure, name);
    // The list entry now points to the figure window, so tab and list indices still match.
    workspaces_.replace(static_cast<std::size_t>(i), figure);
    allowChange = true;
    showCurrent();
}

// Finds the workspace held by the figure window and its tab; if either is missing nothing changes.
void MainProgram::closeSaveFigure(QWidget* figure) {
    Main1DWindow* w = heldWorkspace(figure);
    const auto& windows = workspaces_.windows();
    const auto at = std::find(windows.begin(), windows.end(), figure);
    if (!w || at == windows.end())
        return;
    const int i = static_cast<int>(at - windows.begin());
    const QString name = qstr(workspaces_.name(static_cast<std::size_t>(i)));
    allowChange = false;
    tabs_->removeTab(i);
    tabs_->insertTab(i, w, name);
    workspaces_.replace(static_cast<std::size_t>(i), w);
    allowChange = true;
    // The workspace's tab is selected again only when the figure's tab was the current one; the
    // view and panels are refreshed last, after the figure window is hidden and queued for
    // deletion.
    menuEnable(true, true);
    if (workspaces_.current() == i)
        showCurrent();
    figure->hide();
    figure->deleteLater();
    w->changed(Change::View | Change::Panels);
}

QString MainProgram::askSaveFile(const QString& title, const QString& proposal, const QString& filter) {
    // Tools get the same behaviour as the program's own saves: the proposal lands in
    // lastLocation's folder.
    return saveFileName(title, proposal, filter);
}

bool MainProgram::askYesNo(const QString& title, const QString& text) { return dialogs.confirm(this, title, text); }

// Refused when no tab is current or the menus are inactive; num defaults to the current tab, and
// an index outside the list is ignored.
void MainProgram::destroyWorkspace(std::optional<int> num) {
    if (workspaces_.current() < 0 || !menuState_.menuActive())
        return;
    const int index = num.value_or(workspaces_.current());
    if (index < 0 || static_cast<std::size_t>(index) >= workspaces_.size())
        return;
    allowChange = false;
    tabs_->removeTab(index);
    allowChange = true;
    QWidget* w = workspaces_.remove(static_cast<std::size_t>(index));
    // mainWindow is cleared before the delete so nothing reaches the deleted window through it.
    if (w == mainWindow)
        mainWindow = nullptr;
    // Whatever runs on the workspace stops before the window goes.
    if (auto* m = qobject_cast<Main1DWindow*>(w))
        m->stopMonitor();
    delete w;
    // With workspaces left, showCurrent picks the current one; with none, the logo returns and the
    // menus are checked for the empty state.
    if (!workspaces_.empty()) {
        showCurrent();
    } else {
        mainWindow = nullptr;
        logo_->show();
        tabs_->hide();
        updWorkspaceMenu();
        changed(Change::Menus);
    }
}

// Makes the list's current entry the shown tab: sets mainWindow, selects the tab without
// re-entering changeMainWindow, rebuilds the GoTo menu and menus, and tells a workspace it became
// current.
void MainProgram::showCurrent() {
    const int i = workspaces_.current();
    if (i < 0)
        return;
    logo_->hide();
    tabs_->show();
    mainWindow = workspaces_.windows()[static_cast<std::size_t>(i)];
    allowChange = false;
    tabs_->setCurrentIndex(i);
    allowChange = true;
    updWorkspaceMenu();
    changed(Change::Menus);
    if (WorkspaceHost* w = activeWorkspace())
        w->becameCurrent();
}

// Reached from the tab bar's signal and the GoTo menu; ignored while the program itself is
// changing tabs, or for an index outside the list.
void MainProgram::changeMainWindow(int index) {
    if (!allowChange)
        return;
    if (index < 0 || static_cast<std::size_t>(index) >= workspaces_.size())
        return;
    workspaces_.setCurrent(static_cast<std::size_t>(index));
    showCurrent();
}

void MainProgram::changeMainWindow(const QString& name) {
    // An unknown name is ignored.
    if (const auto i = workspaces_.indexOf(str(name)))
        changeMainWindow(static_cast<int>(*i));
}

void MainProgram::stepWorkspace(int step) {
    // Needs at least two workspaces; also ignored while the program is changing tabs.
    if (workspaces_.size() < 2 || !allowChange)
        return;
    workspaces_.step(step);
    showCurrent();
}

// The tab bar has already moved the tab, so only the list and the GoTo menu follow; negative
// indices are ignored.
void MainProgram::moveWorkspace(int from, int to) {
    if (from < 0 || to < 0)
        return;
    workspaces_.move(static_cast<std::size_t>(from), static_cast<std::size_t>(to));
    updWorkspaceMenu();
}

void MainProgram::updWorkspaceMenu() {
    // The GoTo menu is rebuilt from scratch; each action holds its name by value, which is why
    // renames and moves call this again.
    QMenu* goTo = menu(menus::Menu::GoTo);
    goTo->clear();
    for (const QString& name : workspaceNames())
        connect(goTo->addAction(name), &QAction::triggered, this,
                [this, name] { guarded([&] { changeMainWindow(name); }); });
}

// The new name is asked first; every named workspace must exist, otherwise the call throws before
// any workspace is added.
void MainProgram::combineWorkspace(const QStringList& names) {
    const auto name = askName();
    if (!name)
        return;
    std::vector<const Spectrum*> records;
    for (const QString& n : names) {
        const auto i = workspaces_.indexOf(str(n));
        Main1DWindow* w = i ? workspace(static_cast<int>(*i)) : nullptr;
        if (!w)
            throw TarvikException("Combine workspaces: no workspace named '" + str(n) + "'");
        records.push_back(w->masterData.get());
    }
    addWorkspace(combineRecords(records), *name);
}

QString MainProgram::saveFileName(const QString& title, const QString& proposal, const QString& filter) {
    // The proposal is joined to lastLocation's folder, so the dialog opens there; a cancel returns
    // an empty path and leaves lastLocation as it was.
    const QString path = dialogs.getSaveFileName(this, title, QDir(lastLocation).filePath(proposal), filter);
    setLastLocationFrom(path);
    return path;
}

// A read-only target is replaced only when the user says so.
void MainProgram::saveAsking(const std::function<void(const SaveOptions&)>& save) {
    // The first attempt uses default options. On a read-only target the user is asked; No rethrows
    // the same exception for guarded to report, Yes retries once with replaceReadOnly set. Other
    // exceptions pass through untouched.
    try {
        save({});
    } catch (const ReadOnlyTargetException& e) {
        if (!dialogs.confirm(this, QStringLiteral("Read-only file"), qstr(e.what()) + "\nReplace it?"))
            throw;
        SaveOptions replace;
        replace.replaceReadOnly = true;
        save(replace);
    }
}

void MainProgram::saveJSONFile() {
    workspaceCheck([&](Main1DWindow& w) {
        // The record's name plus ".json" is proposed in lastLocation's folder; an empty path means
        // cancel and nothing is written.
        const QString path = saveFileName(QStringLiteral("Save File"), qstr(w.masterData->name) + ".json",
                                          QStringLiteral("JSON (*.json)"));
        if (!path.isEmpty())
            saveAsking([&](const SaveOptions& o) { w.saveJSONFile(path, o); });
    });
}

void MainProgram::saveMatlabFile() {
    workspaceCheck([&](Main1DWindow& w) {
        const QString path = saveFileName(QStringLiteral("Save File"), qstr(w.masterData->name) + ".mat",
                                          QStringLiteral("MATLAB file (*.mat)"));
        if (!path.isEmpty())
            saveAsking([&](const SaveOptions& o) { w.saveMatlabFile(path, o); });
    });
}

void MainProgram::saveSimpsonFile() {
    workspaceCheck([&](Main1DWindow& w) {
        // simpsonTarget runs before the dialog, so a record that cannot be exported is refused
        // before any dialog opens.
        const auto [ext, filter] = w.simpsonTarget();
        const QString path = saveFileName(QStringLiteral("Save File"), qstr(w.masterData->name) + ext, filter);
        if (!path.isEmpty())
            saveAsking([&](const SaveOptions& o) { w.saveSimpsonFile(path, o); });
    });
}

void MainProgram::saveASCIIFile() {
    workspaceCheck([&](Main1DWindow& w) {
        // Same order for ASCII: the check throws before the file dialog.
        w.asciiCheck();
        const QString path = saveFileName(QStringLiteral("Save File"), qstr(w.masterData->name) + ".txt",
                                          QStringLiteral("ASCII file (*.txt)"));
        if (!path.isEmpty())
            saveAsking([&](const SaveOptions& o) { w.saveASCIIFile(path, o); });
    });
}

// Without a current workspace, undo and redo do nothing.
void MainProgram::undo() {
    if (Main1DWindow* w = currentWorkspace())
        w->undo();
}

void MainProgram::redo() {
    if (Main1DWindow* w = currentWorkspace())
        w->redo();
}

// ------------------------------------------------------------------ macros

std::optional<QString> MainProgram::askMacroName() {
    // The proposal stays the same each round; a refused name is shown and the dialog reopens until
    // a valid name or a cancel.
    const QString proposal = qstr(book_.macroProposal());
    for (;;) {
        const auto answer = dialogs.getText(this, QStringLiteral("Macro name"), QStringLiteral("Name:"), proposal);
        if (!answer)
            return std::nullopt;
        if (const auto why = book_.macroNameRefusal(str(*answer))) {
            dispMsg(qstr(*why));
            continue;
        }
        return answer;
    }
}

// Only one recording per workspace: nothing happens when none is current or it already records.
// The book gets the macro before recording starts, then its menu entries are added.
void MainProgram::macroCreate() {
    Main1DWindow* w = currentWorkspace();
    if (!w || w->macros.recording())
        return;
    const auto name = askMacroName();
    if (!name)
        return;
    book_.createMacro(str(*name));
    w->macros.start(str(*name));
    addMacroEntries(*name);
    changed(Change::Menus);
}

void MainProgram::stopMacro() {
    Main1DWindow* w = currentWorkspace();
    // Stopping without a recording does nothing.
    if (w && w->macros.recording()) {
        w->macros.stop();
        changed(Change::Menus);
    }
}

void MainProgram::macroAdd(const QString& name, const MacroStep& step) { book_.addStep(str(name), step); }

void MainProgram::runMacro(const QString& name) {
    // A copy: running a macro while recording into it appends to the original.
    const Macro steps = book_.macro(str(name));
    // workspaceCheck runs on the copy, so steps added while it runs do not change what is
    // executed.
    workspaceCheck([&](Main1DWindow& w) { w.runMacro(steps); });
}

void MainProgram::renameMacro(const QString& oldName) {
    if (!mainWindow)
        return;
    const auto name = askMacroName();
    if (!name)
        return;
    book_.renameMacro(str(oldName), str(*name));
    for (QWidget* win : workspaces_.windows())
        if (Main1DWindow* w = heldWorkspace(win)) {
            w->macros.macroRenamed(str(oldName), str(*name));
            // The anchored, escaped pattern replaces only entries equal to the old name: renaming
            // "fit" leaves "fit2" untouched.
            w->monitorMacros.replaceInStrings(QRegularExpression("^" + QRegularExpression::escape(oldName) + "$"),
                                              *name);
        }
    removeMacroEntries(oldName);
    addMacroEntries(*name);
    changed(Change::Menus);
}

void MainProgram::deleteMacro(const QString& name) {
    // Menu entries go first, then the book entry, then each workspace forgets the name in its
    // recorder and monitor list.
    removeMacroEntries(name);
    book_.deleteMacro(str(name));
    for (QWidget* win : workspaces_.windows())
        if (Main1DWindow* w = heldWorkspace(win)) {
            w->macros.macroDeleted(str(name));
            w->monitorMacros.removeAll(name);
        }
    changed(Change::Menus);
}

void MainProgram::saveMacro(const QString& name) {
    // The steps are copied before the dialog opens.
    const Macro steps = book_.macro(str(name));
    const QString path = saveFileName(QStringLiteral("Save file"), name + ".macro", QStringLiteral("MACRO (*.macro)"));
    if (!path.isEmpty())
        writeMacroFile(str(path), steps);
}

void MainProgram::loadMacro() {
    const QString path = dialogs.getOpenFileName(this, QStringLiteral("Open File"), lastLocation);
    if (path.isEmpty())
        return;
    setLastLocationFrom(path);
    // Any recording on the current workspace stops before the macro name is asked.
    stopMacro();
    const auto name = askMacroName();
    if (!name)
        return;
    // The file is read only after a name is chosen; a read failure throws and adds nothing.
    Macro steps = readMacroFile(str(path));
    book_.createMacro(str(*name), std::move(steps));
    addMacroEntries(*name);
    changed(Change::Menus);
}

// One action per place, each running its handler with the name it captured; the actions are
// returned so they can later be deleted as a group.
QList<QAction*> MainProgram::addNamedEntries(const QString& name, const QList<NamedEntry>& places) {
    QList<QAction*> entries;
    for (const auto& place : places) {
        QAction* a = menu(place.menu)->addAction(QIcon(programFile(QStringLiteral("Icons/") + place.icon)), name);
        entries << a;
        connect(a, &QAction::triggered, this, slot([run = place.run, name] { run(name); }));
    }
    return entries;
}

void MainProgram::addMacroEntries(const QString& name) {
    using M = menus::Menu;
    // Four entries per macro (run, save, delete, rename), stored under its name so
    // removeMacroEntries can delete them together.
    macroActions_.insert(name, addNamedEntries(name, {
        {M::MacroRun, "run.png", [this](const QString& n) { runMacro(n); }},
        {M::MacroSave, "save.png", [this](const QString& n) { saveMacro(n); }},
        {M::MacroDelete, "delete.png", [this](const QString& n) { deleteMacro(n); }},
        {M::MacroRename, "rename.png", [this](const QString& n) { renameMacro(n); }},
    }));
}

void MainProgram::removeMacroEntries(const QString& name) {
    for (QAction* a : macroActions_.take(name))
        delete a;
}

// ------------------------------------------------------------------ references

std::optional<QString> MainProgram::askReferenceName(const QString& proposal, const QString& self) {
    // Cancel returns nullopt, and so does answering with self, so a rename to the same name does
    // nothing. A refused name shows "Name exists" and the dialog reopens.
    for (;;) {
        const auto answer =
            dialogs.getText(this, QStringLiteral("Reference name"), QStringLiteral("Name:"), proposal);
        if (!answer || (!self.isEmpty() && *answer == self))
            return std::nullopt;
        if (book_.referenceNameRefused(str(*answer))) {
            dispMsg(QStringLiteral("Name exists"));
            continue;
        }
        return answer;
    }
}

void MainProgram::referenceAdd(double reffreq, const QString& name) {
    // Stores the frequency under the name and gives it its four menu entries.
    book_.addReference(str(name), reffreq);
    addReferenceEntries(name);
    changed(Change::Menus);
}

void MainProgram::referenceRun(const QString& name) {
    // An unknown name throws; the value is applied through the workspace's viewOp.
    const auto value = book_.reference(str(name));
    if (!value)
        throw TarvikException("No reference named '" + str(name) + "'");
    workspaceCheck([&](Main1DWindow& w) { w.viewOp([&](Current1D& v) { v.setRef(*value); }); });
}

void MainProgram::referenceClear() {
    // Passing nullopt removes the view's reference.
    workspaceCheck([&](Main1DWindow& w) { w.viewOp([](Current1D& v) { v.setRef(std::nullopt); }); });
}

void MainProgram::referenceRemove(const QString& name) {
    // Its menu entries are deleted before the book forgets the reference.
    for (QAction* a : referenceActions_.take(name))
        delete a;
    book_.removeReference(str(name));
}

void MainProgram::referenceRename(const QString& oldName) {
    // The old name is both proposal and self, so keeping it changes nothing.
    const auto name = askReferenceName(oldName, oldName);
    if (!name)
        return;
    book_.renameReference(str(oldName), str(*name));
    for (QAction* a : referenceActions_.take(oldName))
        delete a;
    addReferenceEntries(*name);
}

void MainProgram::referenceSave(const QString& name) {
    const auto value = book_.reference(str(name));
    if (!value)
        throw TarvikException("No reference named '" + str(name) + "'");
    const QString path = saveFileName(QStringLiteral("Save reference"), name + ".txt", QStringLiteral("txt (*.txt)"));
    if (!path.isEmpty())
        writeReferenceFile(str(path), *value);
}

void MainProgram::referenceLoad() {
    const QString path = dialogs.getOpenFileName(this, QStringLiteral("Open File"), lastLocation);
    if (path.isEmpty())
        return;
    setLastLocationFrom(path);
    // The proposal is derived from the file path by the book.
    const auto name = askReferenceName(qstr(book_.referenceProposal(str(path))));
    if (!name)
        return;
    book_.loadReference(str(path), str(*name));
    addReferenceEntries(*name);
    changed(Change::Menus);
}

void MainProgram::addReferenceEntries(const QString& name) {
    using M = menus::Menu;
    referenceActions_.insert(name, addNamedEntries(name, {
        {M::RefApply, "run.png", [this](const QString& n) { referenceRun(n); }},
        {M::RefDelete, "delete.png", [this](const QString& n) { referenceRemove(n); }},
        {M::RefRename, "rename.png", [this](const QString& n) { referenceRename(n); }},
        {M::RefSave, "save.png", [this](const QString& n) { referenceSave(n); }},
    }));
}

void MainProgram::noUndoMode(bool flag) {
    // The action's check mark has already toggled when this runs; if setting the flag fails, the
    // menus are refreshed so the mark shows the record's real state, then the error is rethrown.
    try {
        workspaceCheck([&](Main1DWindow& w) { w.viewOp([&](Current1D& v) { v.setNoUndo(flag); }); });
    } catch (...) {
        changed(Change::Menus); // the check mark follows the record, not the click
        throw;
    }
}

// ------------------------------------------------------------------ menus

QAction* MainProgram::action(const QString& attribute) const {
    // An attribute absent from the action table gives null.
    const auto i = menus::actionIndex(str(attribute));
    return i ? actions_[static_cast<std::size_t>(*i)] : nullptr;
}

// Indexed by the menu enum; entries exist only after initMenu.
QMenu* MainProgram::menu(menus::Menu m) const { return menus_[static_cast<std::size_t>(m)]; }

// Lists the attributes that received a handler during initMenu.
QStringList MainProgram::handledAttributes() const {
    QStringList out;
    for (const std::string& name : handled_)
        out << qstr(name);
    return out;
}

void MainProgram::registerOwnActions(ActionRegistry& r) {
    r.add("openAct", [this] { loadFromMenu(); });
    r.add("savefigAct", [this] { saveFigure(); });
    r.add("saveAct", [this] { saveJSONFile(); });
    r.add("saveMatAct", [this] { saveMatlabFile(); });
    r.add("saveSimpsonAct", [this] { saveSimpsonFile(); });
    r.add("saveASCIIAct", [this] { saveASCIIFile(); });
    // The preferences window edits the Settings part and calls saveDefaults to store it.
    r.add("preferencesAct",
          [this] { new PreferenceWindow(this, static_cast<Settings&>(*this), [this] { saveDefaults(); }); });
    r.add("errorAct", [this] { new errorWindow(this, errors); });
    r.add("quitAct", [this] { fileQuit(); });
    r.add("newAct", [this] { duplicateWorkspace(false); });
    r.add("newSlice", [this] { duplicateWorkspace(true); });
    r.add("closeAct", [this] { destroyWorkspace(); });
    r.add("renameWorkspaceAct", [this] { renameWorkspace(); });
    r.add("forwardAct", [this] { stepWorkspace(1); });
    r.add("backAct", [this] { stepWorkspace(-1); });
    r.add("macrostartAct", [this] { macroCreate(); });
    r.add("macrostopAct", [this] { stopMacro(); });
    r.add("macroLoadAct", [this] { loadMacro(); });
    r.add("undoAction", [this] { undo(); });
    r.add("redoAction", [this] { redo(); });
    // The handler reads the action's checked state at trigger time, after the check has toggled.
    r.add("noUndoAct", [this] { noUndoMode(action(QStringLiteral("noUndoAct"))->isChecked()); });
    r.add("delrefAct", [this] { referenceClear(); });
    r.add("loadrefAct", [this] { referenceLoad(); });
    r.add("refmanAct", [this] { openRefMan(); });
    r.add("basTutorialAct", [this] { openTutorial(); });
    r.add("tutorialAct",
          [this] { openLocal(bundledDocument(QStringLiteral("docs")), QStringLiteral("Documentation folder")); });
    r.add("githubAct", [this] { openLocal(bundledDocument(QStringLiteral("README.md")), QStringLiteral("README")); });
    // Each fit action gets its own std::string copy of the fit type key.
    for (const auto& [attribute, key] : fitActions())
        r.add(attribute, [this, k = std::string(key)] { createFitWindow(k); });
}

// Builds the menu bar from the tables: handlers are collected first, then the top-level menus,
// then each action in its menu, then the submenus left without actions.
void MainProgram::initMenu() {
    using namespace menus;
    // Each window module registers the actions it owns.
    ActionRegistry registry(*this);
    registerOwnActions(registry);
    registerWorkspaceActions(registry);
    registerShellWindowActions(registry);
    registerProcessingActions(registry);
    registerRegionActions(registry);
    registerMeasureActions(registry);
    registerMatrixActions(registry);
    registerNusActions(registry);
    registerAxisActions(registry);
    registerApodActions(registry);
    registerPhaseActions(registry);
    registerTensorActions(registry);
    registerCalculatorActions(registry);
    registerNmrTableActions(registry);
    registerInfoWindowActions(registry);
    registerPreferenceActions(registry);
    // Kept so handledAttributes can report which attributes got a handler.
    handled_ = registry.attributes();
    // A null entry means the menu is not created yet.
    menus_.assign(static_cast<std::size_t>(menuCount), nullptr);
    for (const MenuSpec& m : menuTable())
        if (!m.parent)
            menus_[static_cast<std::size_t>(m.id)] = menuBar()->addMenu(QString::fromUtf8(m.label));
    // Submenus holding actions appear where their first action stands.
    std::function<QMenu*(Menu)> ensure = [&](Menu id) -> QMenu* {
        QMenu*& slotMenu = menus_[static_cast<std::size_t>(id)];
        if (!slotMenu) {
            const MenuSpec& spec = menuSpec(id);
            slotMenu = ensure(*spec.parent)->addMenu(QString::fromUtf8(spec.label));
        }
        return slotMenu;
    };
    const auto& table = actionTable();
    actions_.assign(table.size(), nullptr);
    for (std::size_t i = 0; i < table.size(); ++i) {
        const ActionSpec& spec = table[i];
        QMenu* parentMenu = ensure(spec.menu);
        auto* a = new QAction(QString::fromUtf8(spec.label), this);
        // An empty icon string means no icon; an icon file that is missing also leaves the action
        // without one.
        if (*spec.icon) {
            const QString file = programFile(QStringLiteral("Icons/") + QString::fromUtf8(spec.icon));
            if (QFileInfo::exists(file))
                a->setIcon(QIcon(file));
        }
        a->setToolTip(QString::fromUtf8(spec.tip));
        a->setStatusTip(QString::fromUtf8(spec.tip));
        a->setShortcut(keyOf(spec.shortcut));
        if (spec.shortcut == Shortcut::Undo || spec.shortcut == Shortcut::Redo)
            a->setShortcutContext(Qt::WidgetShortcut); // the key filter handles these keys
        a->setCheckable(spec.checkable);
        parentMenu->addAction(a);
        actions_[i] = a;
        // Actions without a registered handler are created but stay unconnected.
        if (const auto& h = registry.handler(static_cast<int>(i)))
            connect(a, &QAction::triggered, this, slot(h));
    }
    // Submenus without actions of their own (filled at run time).
    for (const MenuSpec& m : menuTable()) {
        if (menus_[static_cast<std::size_t>(m.id)])
            continue;
        QMenu* parentMenu = ensure(*m.parent);
        auto* sub = new QMenu(QString::fromUtf8(m.label), parentMenu);
        QAction* before = nullptr;
        if (*m.before) {
            QAction* b = action(QString::fromUtf8(m.before));
            if (b && parentMenu->actions().contains(b))
                before = b;
        }
        if (before)
            parentMenu->insertMenu(before, sub);
        else
            parentMenu->addMenu(sub);
        menus_[static_cast<std::size_t>(m.id)] = sub;
    }
}

void MainProgram::initToolbar() {
    // With the toolbar switched off in the settings, no toolbar is built.
    if (!defaultToolbarActive)
        return;
    toolbar_ = addToolBar(QStringLiteral("Toolbar"));
    toolbar_->setObjectName(QStringLiteral("Toolbar"));
    toolbar_->setMovable(false);
    toolbar_->setIconSize(QSize(22, 22));
    // Disabling the toggle action keeps the user from hiding the toolbar.
    toolbar_->toggleViewAction()->setEnabled(false);
    std::vector<std::string> names;
    for (const QString& n : defaultToolbarActionList)
        names.push_back(str(n));
    // toolbarLayout turns the configured names into actions and separators; each action index
    // refers into actions_.
    for (const menus::ToolbarItem& item : menus::toolbarLayout(names)) {
        if (item.separator)
            toolbar_->addSeparator();
        else
            toolbar_->addAction(actions_[static_cast<std::size_t>(item.action)]);
    }
}

menus::TabState MainProgram::tabState() const {
    if (Main1DWindow* w = currentWorkspace())
        return w->tabState();
    if (auto* standIn = dynamic_cast<TabStandIn*>(mainWindow.data())) {
        menus::TabState t;
        t.kind = standIn->tabKind();
        return t;
    }
    return {};
}

void MainProgram::menuCheck() {
    // menuState_ works out the enabling; mirrorMenuState then applies it to the Qt objects.
    menuState_.menuCheck(tabState());
    mirrorMenuState();
}

void MainProgram::menuEnable(bool enable, bool internalWindow) {
    menuState_.menuEnable(enable, internalWindow);
    mirrorMenuState();
}

// Copies menuState_ onto every action, the no-undo check mark, every menu, the browser and the
// tabs.
void MainProgram::mirrorMenuState() {
    for (std::size_t i = 0; i < actions_.size(); ++i)
        actions_[i]->setEnabled(menuState_.enabled(static_cast<int>(i)));
    if (QAction* noUndo = action(QStringLiteral("noUndoAct"))) {
        // Blocking signals keeps the check update from triggering noUndoMode.
        const QSignalBlocker block(noUndo);
        noUndo->setChecked(menuState_.noUndoChecked());
    }
    for (int m = 0; m < menus::menuCount; ++m)
        if (QMenu* q = menus_[static_cast<std::size_t>(m)])
            q->menuAction()->setEnabled(menuState_.menuEnabled(static_cast<menus::Menu>(m)));
    if (browser_)
        browser_->setEnabled(menuState_.browserEnabled());
    // The current tab always stays enabled; the others only when menuState_ allows it.
    if (tabs_)
        for (int i = 0; i < tabs_->count(); ++i)
            tabs_->tabBar()->setTabEnabled(i, i == tabs_->currentIndex() || menuState_.otherTabsEnabled());
}

// ------------------------------------------------------------------ clipboard, drops, help, close

void MainProgram::loadUrls(const QList<QUrl>& urls) {
    // Only local files are loaded; any other URL is skipped, and nothing happens when none remain.
    QStringList paths;
    for (const QUrl& url : urls)
        if (url.isLocalFile())
            paths << url.toLocalFile();
    if (!paths.isEmpty())
        loadData(paths);
}

void MainProgram::handlePaste() {
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    if (!data)
        return;
    // File URLs on the clipboard take priority over any text.
    if (data->hasUrls()) {
        loadUrls(data->urls());
        return;
    }
    if (!data->hasText())
        return;
    // Paths copied as text (a terminal, an address bar): one per line, each
    // absolute and existing; any other text loads nothing.
    QList<QUrl> urls;
    for (QString line : data->text().split(QLatin1Char('\n'))) {
        line = line.trimmed();
        // Surrounding matching quotes are stripped, so '/data/a.fid' and "/data/a.fid" both give
        // /data/a.fid.
        if (line.size() > 1 && (line.front() == QLatin1Char('\'') || line.front() == QLatin1Char('"')) &&
            line.back() == line.front())
            line = line.mid(1, line.size() - 2);
        const QUrl url = line.startsWith(QLatin1String("file://")) ? QUrl(line) : QUrl::fromLocalFile(line);
        if (url.isLocalFile() && QDir::isAbsolutePath(url.toLocalFile()) && QFileInfo::exists(url.toLocalFile()))
            urls << url;
    }
    loadUrls(urls);
}

void MainProgram::handleCopy() {
    if (!mainWindow)
        return;
    if (Main1DWindow* w = currentWorkspace())
        QGuiApplication::clipboard()->setPixmap(w->canvas->grab());
    else
        QGuiApplication::clipboard()->setPixmap(mainWindow->grab());
}

void MainProgram::dragEnterEvent(QDragEnterEvent* event) {
    // Only drags that carry URLs are accepted.
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
    else
        event->ignore();
}

void MainProgram::dropEvent(QDropEvent* event) {
    const QList<QUrl> urls = event->mimeData()->urls();
    // The drop is accepted before loading, and the loading runs through guarded so an error shows
    // in the status bar.
    event->acceptProposedAction();
    guarded([&] { loadUrls(urls); });
}

void MainProgram::openLocal(const QString& path, const QString& what) {
    // A missing file throws with the given label; a file the system cannot open throws separately.
    if (!QFileInfo::exists(path))
        throw TarvikException((what + " not found: " + path).toStdString());
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(path)))
        throw TarvikException(("Could not open " + path).toStdString());
}

void MainProgram::openRefMan() {
    openLocal(programParentFile(QStringLiteral("ReferenceManual.pdf")),
              QStringLiteral("Reference manual"));
}

void MainProgram::openTutorial() {
    openLocal(programParentFile(QStringLiteral("Tutorial")), QStringLiteral("Tutorial folder"));
}

// Quitting goes through close(), so closeEvent still asks for confirmation.
void MainProgram::fileQuit() { close(); }

bool MainProgram::confirmClose() {
    // Only an explicit Yes closes; No or closing the box keeps the program open.
    return QMessageBox::question(this, QStringLiteral("Close"),
                                 QStringLiteral("Are you sure you want to close Tarvik?"),
                                 QMessageBox::Yes | QMessageBox::No)
           == QMessageBox::Yes;
}

// A refused close keeps everything running; otherwise each workspace's monitor stops before the
// window is accepted for closing, and the window is then deleted, which runs the destructor.
void MainProgram::closeEvent(QCloseEvent* event) {
    if (!confirmClose()) {
        event->ignore();
        return;
    }
    // Work running on a workspace stops before the program ends.
    for (QWidget* w : workspaces_.windows())
        if (auto* m = qobject_cast<Main1DWindow*>(w))
            m->stopMonitor();
    event->accept();
}

} // namespace tarvik
