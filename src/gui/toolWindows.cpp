/*
 * A common base for tool windows, plus the workspace-shell windows built on it. The base
 * constructor builds an empty input grid and a button box whose Ok, Cancel and Browse clicks all
 * run through the host's error guard. A subclass fills the grid in its own constructor and must
 * call finishSetup last, which places, sizes and shows the window and may switch the menus off. Ok
 * runs applyFunc and, unless the config says otherwise, closeWindow, which hides the window,
 * schedules its deletion, gives the menus back and asks the workspace to redraw.
 * registerShellWindowActions ties five of these windows to menu action names.
 */
#include "gui/toolWindows.h"

#include "core/exceptions.h"
#include "core/spectrum.h"
#include "gui/form.h"
#include "gui/menuActions.h"
#include "gui/panels.h"
#include "gui/settings.h"
#include "gui/widgets.h"
#include "view/current1D.h"
#include "view/macroBook.h"
#include "view/menuModel.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QFileInfo>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QScreen>
#include <QUrl>

namespace tarvik {

// ------------------------------------------------------------------ base

ToolWindows::ToolWindows(WorkspaceHost* father, ToolConfig config)
    : QWidget(father->hostWidget(), Qt::Window | Qt::Tool), config_(std::move(config)), host_(father),
      workspace_(father), hostAlive_(father->hostWidget()) {
    // build runs here, before the subclass constructor body, so the grid and buttons already exist
    // when the subclass fills them; only this constructor sets workspace_, and hostAlive_ tracks
    // the host widget so workspace() turns null once that widget is destroyed.
    build();
}

// Stand-alone windows leave workspace_ null, so workspace() is always null for them and view() and
// length() must not be called.
ToolWindows::ToolWindows(ToolHost* father, ToolConfig config)
    : QWidget(father->hostWidget(), Qt::Window | Qt::Tool), config_(std::move(config)), host_(father),
      hostAlive_(father->hostWidget()) {
    build();
}

// Defined here rather than in the header because Form is only forward-declared there, and
// destroying the unique_ptr needs the complete type.
ToolWindows::~ToolWindows() = default;

void ToolWindows::guarded(const std::function<void()>& f) { host_->guarded(f); }

Current1D& ToolWindows::view() const { return workspace_->view(); }

// Converts the view's length to a signed count for the Form's length callback.
long long ToolWindows::length() const { return static_cast<long long>(view().len()); }

Form& ToolWindows::form() {
    // The Form is made on first use and starts at the first free grid row at that moment; ScaleSW,
    // with a label at row 0 and a combo box at row 1, gets rowCount 2, so its field lands in row
    // 2.
    if (!form_) {
        // An empty grid still reports one row.
        const int first = grid_->count() == 0 ? 0 : grid_->rowCount();
        form_ = std::make_unique<Form>(
            this, grid_,
            [this]() -> std::optional<long long> {
                // With no workspace (a stand-alone window, or a destroyed host) the Form gets no
                // length instead of a call into a missing view.
                if (!workspace())
                    return std::nullopt;
                return length();
            },
            0, first);
    }
    return *form_;
}

void ToolWindows::build() {
    setWindowTitle(config_.name);
    layout_ = new QGridLayout(this);
    grid_ = new QGridLayout;
    // The grid spans three columns when a Browse button is present, otherwise two.
    layout_->addLayout(grid_, 0, 0, 1, config_.browse ? 3 : 2);
    if (config_.singleSlice) {
        singleSlice_ = new QCheckBox(QStringLiteral("Single slice"), this);
        layout_->addWidget(singleSlice_, 1, 0, 1, 2);
    }
    box_ = new QDialogButtonBox(this);
    if (config_.browse) {
        browseButton_ = new QPushButton(QStringLiteral("&Browse"), this);
        box_->addButton(browseButton_, QDialogButtonBox::ActionRole);
        // Every button handler goes through guarded, so an exception from browse, apply or close
        // is reported instead of escaping the Qt slot.
        connect(browseButton_, &QPushButton::clicked, this, [this] { guarded([this] { browse(); }); });
    }
    cancelButton_ = new QPushButton(config_.cancelName, this);
    okButton_ = new QPushButton(config_.okName, this);
    connect(cancelButton_, &QPushButton::clicked, this, [this] { guarded([this] { closeWindow(); }); });
    // If applyFunc throws, applyAndClose never reaches closeWindow, so the window stays open with
    // the user's input intact.
    connect(okButton_, &QPushButton::clicked, this, [this] { guarded([this] { applyAndClose(); }); });
    box_->addButton(cancelButton_, QDialogButtonBox::RejectRole);
    box_->addButton(okButton_, QDialogButtonBox::AcceptRole);
    okButton_->setFocus();
}

void ToolWindows::finishSetup() {
    // The button box goes to row 3 of the outer layout, below the grid (row 0) and the optional
    // Single slice box (row 1), and is added only once the subclass has finished its grid.
    layout_->addWidget(box_, 3, 0);
    // At the top-left corner of the main window's screen, frame included,
    // and sized, before it is shown: a window manager places a new window
    // then, and a move or resize made just after showing (the frame not yet
    // known) is taken as the position of the client, which puts the title
    // bar off the screen or leaves the window where the manager put it.
    if (!config_.resizable)
        setFixedSize(sizeHint());
    // The host widget may be missing; the window then goes to (0, 0).
    const QWidget* host = host_->hostWidget();
    const QScreen* screen = host ? host->screen() : nullptr;
    move(screen ? screen->availableGeometry().topLeft() : QPoint(0, 0));
    show();
    // Menus are switched off only after show, and only for configs that ask for it; calculators
    // and several shell windows keep them.
    if (config_.menuDisable)
        setMenus(false);
}

void ToolWindows::setMenus(bool enable) {
    // The flag records that this window disabled the menus, so closeWindow only re-enables what it
    // switched off; once the host widget is gone the host is no longer called.
    menusDisabled_ = !enable;
    if (hostAlive_)
        host_->setMenusEnabled(enable);
}

void ToolWindows::applyAndClose() {
    // For calculators (applyAndClose false) Ok only runs applyFunc, which resets the fields, and
    // the window stays open.
    applyFunc();
    if (config_.applyAndClose)
        closeWindow();
}

void ToolWindows::closeWindow() {
    // Cancel, the window manager's close and Watch/Unwatch all end here; the flag makes any later
    // call a no-op, so deletion, menu restore and refresh happen once.
    if (closing_)
        return;
    closing_ = true;
    hide();
    // deleteLater defers the deletion to the event loop, so the object remains valid for the rest
    // of this call and for the click handler that led here.
    deleteLater();
    if (menusDisabled_)
        setMenus(true);
    // Drop any preview (the slice is taken and drawn again) and show the panels afresh.
    if (WorkspaceHost* w = workspace())
        w->changed(Change::View | Change::Panels);
}

void ToolWindows::closeEvent(QCloseEvent* event) {
    // A window-manager close takes the same path as Cancel; the event is accepted even if
    // closeWindow threw.
    guarded([this] { closeWindow(); });
    event->accept();
}

// ------------------------------------------------------------------ workspace info

WorkInfoWindow::WorkInfoWindow(WorkspaceHost* father)
    : ToolWindows(father, {.name = QStringLiteral("Workspace Info"), .menuDisable = false,
                           .okName = QStringLiteral("&Close")}) {
    // Only the Ok button, renamed Close, is shown; its empty applyFunc makes it simply close the
    // window.
    cancelButton()->hide();
    const Spectrum& s = father->record();
    auto* dataBox = new QGroupBox(QStringLiteral("Data:"), this);
    auto* g = new QGridLayout(dataBox);
    g->addWidget(new QLabel(QStringLiteral("Name:")), 0, 0);
    g->addWidget(new SelectLabel(QString::fromStdString(s.name)), 0, 1);
    g->addWidget(new QLabel(QStringLiteral("# Dimensions:")), 1, 0);
    g->addWidget(new SelectLabel(QString::number(s.ndim())), 1, 1);
    // These labels fill rows 3 to 9 of column 0, row 2 holds the D1, D2... headers, and dimension
    // d uses column d+1; a 2D record thus fills columns 1 and 2.
    const char* rows[] = {"Spectral Width [kHz]:", "Frequency [MHz]:", "Reference [MHz]:", "Number of Points:",
                          "Type:",                 "Complex:",         "Whole Echo:"};
    for (int r = 0; r < 7; ++r)
        g->addWidget(new QLabel(QString::fromLatin1(rows[r])), 3 + r, 0);
    const Shape shape = s.shape();
    for (std::size_t d = 0; d < s.ndim(); ++d) {
        const int c = static_cast<int>(d) + 1;
        auto text = [](bool b) { return b ? QStringLiteral("True") : QStringLiteral("False"); };
        g->addWidget(new CenterLabel(QStringLiteral("D") + QString::number(c)), 2, c);
        // Widths and frequencies are stored in Hz and shown in kHz and MHz, with 12 significant
        // digits; a missing reference shows "None".
        g->addWidget(new SelectLabel(QString::number(s.sw[d] / 1000.0, 'g', 12)), 3, c);
        g->addWidget(new SelectLabel(QString::number(s.freq[d] / 1e6, 'g', 12)), 4, c);
        g->addWidget(new SelectLabel(s.ref[d] ? QString::number(*s.ref[d] / 1e6, 'g', 12) : QStringLiteral("None")),
                     5, c);
        g->addWidget(new SelectLabel(QString::number(shape[d])), 6, c);
        g->addWidget(new SelectLabel(s.spec[d] ? QStringLiteral("Frequency") : QStringLiteral("Time")), 7, c);
        g->addWidget(new SelectLabel(text(s.isComplex(static_cast<long long>(d)))), 8, c);
        g->addWidget(new SelectLabel(text(s.wholeEcho[d])), 9, c);
    }
    grid()->addWidget(dataBox, 0, 0, 1, 2);
    auto* metaBox = new QGroupBox(QStringLiteral("Metadata:"), this);
    auto* m = new QGridLayout(metaBox);
    int row = 0;
    // One row per metadata entry, in the container's iteration order; an empty map leaves the box
    // empty.
    for (const auto& [key, value] : s.metaData) {
        m->addWidget(new QLabel(QString::fromStdString(key) + QStringLiteral(":")), row, 0);
        m->addWidget(new SelectLabel(QString::fromStdString(value)), row, 1);
        ++row;
    }
    grid()->addWidget(metaBox, 1, 0, 1, 2);
    finishSetup();
}

// ------------------------------------------------------------------ scale SW

ScaleSWWindow::ScaleSWWindow(WorkspaceHost* father) : ToolWindows(father, {.name = QStringLiteral("Scale SW")}) {
    struct Preset {
        const char* text;
        double value;
    };
    // The first entry, User Defined, carries 0.0, so choosing it writes a zero factor the user
    // must then edit.
    static const Preset presetList[] = {
        {"User Defined", 0.0},
        {"Spin 3/2, -3Q (9/34)", 9.0 / 34.0},
        {"Spin 5/2, 3Q (-12/17)", -12.0 / 17.0},
        {"Spin 5/2, -5Q (12/85)", 12.0 / 85.0},
        {"Spin 7/2, 3Q (-45/34)", -45.0 / 34.0},
        {"Spin 7/2, 5Q (-9/34)", -9.0 / 34.0},
        {"Spin 7/2, -7Q (45/476)", 45.0 / 476.0},
        {"Spin 9/2, 3Q (-36/17)", -36.0 / 17.0},
        {"Spin 9/2, 5Q (-36/85)", -36.0 / 85.0},
        {"Spin 9/2, 7Q (-18/117)", -18.0 / 117.0},
        {"Spin 9/2, -9Q (6/85)", 6.0 / 85.0},
    };
    grid()->addWidget(new CenterLabel(QStringLiteral("Scale Factor:")), 0, 0);
    presets = new QComboBox(this);
    for (const Preset& p : presetList)
        presets->addItem(QString::fromLatin1(p.text), p.value);
    grid()->addWidget(presets, 1, 0);
    // The factor field is stacked below the combo box; the quoted message is used when the text is
    // not a real number.
    factor_ = &form().add({QString(), QStringLiteral("0.0"), ReadRule::Real, "Scale SW: Factor not a valid value"});
    factorEntry = factor_->edit();
    // Every entry, "User Defined" too, writes its value.
    connect(presets, &QComboBox::activated, this, [this](int i) {
        // activated fires only on a user choice, writing the preset to nine decimals; Spin 3/2,
        // -3Q (9/34) gives 0.264705882.
        factorEntry->setText(formatNumber("%.9f", presets->itemData(i).toDouble()));
    });
    finishSetup();
}

void ScaleSWWindow::applyFunc() {
    // The factor is read before viewOp, so bad input throws before the view is touched, and the
    // window stays open.
    const double factor = factor_->real();
    workspace()->viewOp([&](Current1D& v) { v.scaleSw(factor); });
}

// ------------------------------------------------------------------ combine workspaces

CombineWorkspaceWindow::CombineWorkspaceWindow(ShellHost* father)
    : ToolWindows(father, {.name = QStringLiteral("Combine workspaces"), .resizable = true}), shell_(father) {
    grid()->addWidget(new CenterLabel(QStringLiteral("Workspaces:")), 0, 0);
    grid()->addWidget(new CenterLabel(QStringLiteral("Combined spectrum:")), 0, 1);
    source = new OrigListWidget(this);
    dest = new DestListWidget(this);
    source->setDest(dest);
    for (const QString& name : father->workspaceNames()) {
        auto* item = new QListWidgetItem(name);
        item->setToolTip(name);
        source->addItem(item);
    }
    grid()->addWidget(source, 1, 0);
    grid()->addWidget(dest, 1, 1);
    finishSetup();
    resize(500, 400);
}

void CombineWorkspaceWindow::applyFunc() {
    // Names are passed in the destination list's order; an empty list throws, and the window stays
    // open.
    const QStringList names = dest->texts();
    if (names.isEmpty())
        throw TarvikException("Please select at least one workspace to combine");
    shell_->combineWorkspace(names);
}

// ------------------------------------------------------------------ open and combine

CombineLoadWindow::CombineLoadWindow(ShellHost* father)
    : ToolWindows(father, {.name = QStringLiteral("Open & Combine"), .browse = true, .resizable = true,
                           .menuDisable = false}),
      shell_(father) {
    setAcceptDrops(true);
    grid()->addWidget(new CenterLabel(QStringLiteral("Data to be Combined:")), 0, 0);
    dest = new DestListWidget(this);
    grid()->addWidget(dest, 1, 0);
    finishSetup();
}

void CombineLoadWindow::browse() {
    // askOpenFiles returns an empty list on Cancel, so nothing is added; the loop stops at the
    // first empty path.
    for (const QString& p : shell_->askOpenFiles(QStringLiteral("Open File"))) {
        if (p.isEmpty())
            break;
        dest->addItem(p);
    }
}

void CombineLoadWindow::dragEnterEvent(QDragEnterEvent* event) {
    // Only drags that carry URLs are accepted; on drop, URLs that are not local files are skipped.
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
    else
        event->ignore();
}

void CombineLoadWindow::dropEvent(QDropEvent* event) {
    for (const QUrl& url : event->mimeData()->urls())
        if (url.isLocalFile())
            dest->addItem(url.toLocalFile());
    event->acceptProposedAction();
}

void CombineLoadWindow::applyFunc() {
    const QStringList paths = dest->texts();
    if (paths.isEmpty())
        throw TarvikException("Please select at least one workspace to combine");
    shell_->loadAndCombine(paths);
}

// ------------------------------------------------------------------ monitor

MonitorWindow::MonitorWindow(WorkspaceHost* father)
    : ToolWindows(father, {.name = QStringLiteral("Monitor"), .cancelName = QStringLiteral("&Close")}) {
    // Ok is hidden; Watch and Unwatch do the work and both close the window, and Cancel is
    // labelled Close.
    okButton()->hide();
    const auto& paths = father->record().filePath.paths;
    const QString path = paths.empty() ? QString() : QString::fromStdString(paths.front());
    // A path over 58 characters is cut to its first 55 plus "...", 58 in all; the full path stays
    // in the tooltip.
    const QString shown = path.size() > 58 ? path.left(55) + QStringLiteral("...") : path;
    auto* file = new QLabel(QStringLiteral("File: ") + shown, this);
    file->setToolTip(path);
    grid()->addWidget(file, 0, 0, 1, 2);
    grid()->addWidget(new CenterLabel(QStringLiteral("Macros:")), 1, 0);
    grid()->addWidget(new CenterLabel(QStringLiteral("Apply after loading:")), 1, 1);
    source = new OrigListWidget(this);
    dest = new DestListWidget(this);
    source->setDest(dest);
    for (const auto& [name, steps] : father->macroBook().macros())
        source->addItem(QString::fromStdString(name));
    // The destination list starts with the macros already monitored, so Watch without changes
    // keeps them.
    dest->addItems(father->monitoredMacros());
    grid()->addWidget(source, 2, 0);
    grid()->addWidget(dest, 2, 1);
    grid()->addWidget(new CenterLabel(QStringLiteral("Delay [s]:")), 3, 0);
    delay = new QDoubleSpinBox(this);
    // The delay runs from 0 to 10000 s in 0.1 s steps, starting at 0.5 s.
    delay->setRange(0, 10000);
    delay->setSingleStep(0.1);
    delay->setValue(0.5);
    grid()->addWidget(delay, 3, 1);
    watchButton = new QPushButton(QStringLiteral("&Watch"), this);
    unwatchButton = new QPushButton(QStringLiteral("&Unwatch"), this);
    grid()->addWidget(watchButton, 4, 0);
    grid()->addWidget(unwatchButton, 4, 1);
    connect(watchButton, &QPushButton::clicked, this, [this] { guarded([this] { watch(); }); });
    connect(unwatchButton, &QPushButton::clicked, this, [this] { guarded([this] { unwatch(); }); });
    finishSetup();
}

void MonitorWindow::watch() {
    WorkspaceHost* w = workspace();
    // Any running monitor is stopped before the new one starts with the chosen macros and delay;
    // an empty macro list still starts a monitor.
    w->stopMonitor();
    w->startMonitor(dest->texts(), delay->value());
    closeWindow();
}

void MonitorWindow::unwatch() {
    workspace()->stopMonitor();
    closeWindow();
}

// ------------------------------------------------------------------ toolbar editor

ToolbarWindow::ToolbarWindow(ShellHost* father, std::function<void(const QStringList&)> accepted)
    : ToolWindows(father, {.name = QStringLiteral("Change Toolbar"), .resizable = true, .menuDisable = false}),
      accepted_(std::move(accepted)) {
    grid()->addWidget(new CenterLabel(QStringLiteral("Actions:")), 0, 0);
    grid()->addWidget(new CenterLabel(QStringLiteral("Toolbar Actions:")), 0, 1);
    source = new OrigListWidget(this);
    dest = new DestListWidget(this);
    source->setDest(dest);
    for (const std::string& name : menus::allActionsList()) {
        auto* item = new QListWidgetItem(QString::fromStdString(name));
        item->setToolTip(item->text());
        source->addItem(item);
    }
    // The toolbar list starts from the defaultToolbarActionList in the settings.
    for (const QString& name : father->settings().defaultToolbarActionList) {
        auto* item = new QListWidgetItem(name);
        item->setToolTip(name);
        dest->addItem(item);
    }
    grid()->addWidget(source, 1, 0);
    grid()->addWidget(dest, 1, 1);
    finishSetup();
    resize(650, 500);
}

void ToolbarWindow::applyFunc() {
    // Without a callback, Ok only closes the window.
    if (accepted_)
        accepted_(dest->texts());
}

// ------------------------------------------------------------------ menu actions

void registerShellWindowActions(ActionRegistry& r) {
    // The shell pointer is captured by the lambdas below and used whenever their action runs.
    ShellHost* shell = &r.shell();
    // Each action opens a new window; it is parented to the host widget and deletes itself through
    // closeWindow.
    r.onWorkspace("workInfoAct", [](WorkspaceHost& w) { new WorkInfoWindow(&w); });
    r.onWorkspace("scaleSWAct", [](WorkspaceHost& w) { new ScaleSWWindow(&w); });
    r.onWorkspace("monitorAct", [](WorkspaceHost& w) { new MonitorWindow(&w); });
    r.add("combineWorkspaceAct", [shell] { new CombineWorkspaceWindow(shell); });
    r.add("combineLoadAct", [shell] { new CombineLoadWindow(shell); });
}

} // namespace tarvik
