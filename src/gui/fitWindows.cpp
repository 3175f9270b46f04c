/*
 * Runs the fitting workspace: a tab window holds one main FittingWindow, any number of added data
 * tabs and a trailing "+Add data+" tab. Each FittingWindow joins a plot canvas and view, a side
 * frame of slice spin boxes and a ParamFrameWidget whose fields and settings are read into, and
 * shown from, the window's sim::ParamFrame model. Sim collects the stored inputs of every tab
 * through getParams and simulates each tab with all of them. Fit builds one joint problem from all
 * tabs and runs it in a sim::FitJob; its progress and result come back queued to the UI thread,
 * tagged with a generation number so that stopped or stale jobs are ignored. Fit all walks the
 * main window's slice order one fit at a time, and the small tool windows connect parameters, set
 * preferences and export or import results.
 */
#include "gui/fitWindows.h"

#include "core/atomicFile.h"
#include "core/exceptions.h"
#include "core/safeEval.h"
#include "gui/externalFit.h"
#include "gui/plotSurface.h"
#include "view/current1D.h"
#include "view/currentContour.h"
#include "view/viewFactory.h"
#include "view/workspace.h"

#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <set>

namespace tarvik {

namespace {

// The message that storeInputs throws when the model rejects the field texts; getParams, fit and
// the exports all store inputs first, so any invalid field stops them with this text.
const char* const kInvalid = "Fitting: One of the inputs is not valid";

// Conversions between std::string and QString, both through UTF-8.
QString q(const std::string& s) { return QString::fromStdString(s); }
std::string str(const QString& s) { return s.toStdString(); }

// A small top-level window above `parent` that deletes itself on close.
void makeToolWindow(QWidget* w, const QString& title) {
    // The tool flag keeps the window above its parent. Deleting on close is what lets callers
    // write "new ...->show()" and keep no pointer to the window.
    w->setWindowFlag(Qt::Tool);
    w->setAttribute(Qt::WA_DeleteOnClose);
    w->setWindowTitle(title);
}

// Used for the Stop and Stop all buttons, which replace Fit and Fit all while a run is going.
QPushButton* greenButton(const QString& text, QWidget* parent) {
    auto* b = new QPushButton(text, parent);
    b->setStyleSheet(QStringLiteral("background-color: green; color: white"));
    return b;
}

// The column title of a parameter.
QString titleOf(const std::string& key, const std::string& name, const QString& unit) {
    // A local name for fitColumnTitle, used for both the single and the multi column titles.
    return fitColumnTitle(key, name, unit);
}

// Three keys get Greek symbols and units; any other header key is shown as itself plus a colon,
// e.g. "x" becomes "x:".
QString settingLabel(const QString& key) {
    if (key == QLatin1String("gamma")) return QStringLiteral("\u03b3 [MHz/T]:");
    if (key == QLatin1String("delta")) return QStringLiteral("\u03b4 [s]:");
    if (key == QLatin1String("DELTA")) return QStringLiteral("\u0394 [s]:");
    return key + QStringLiteral(":");
}

// The display unit of the view's last axis.
QString unitText(const Current1D& v) {
    // When spec() is 1 the axis is a frequency, ppm if the view shows ppm and otherwise Hz, kHz or
    // MHz. Any other value gives time units. The axis type is clamped into 0..2, so a type of 5
    // shows "MHz" (or "μs") rather than reading past the table.
    const int t = v.getAxType();
    if (v.spec() == 1) {
        if (v.getppm()) return QStringLiteral("ppm");
        static const char* f[] = {"Hz", "kHz", "MHz"};
        return QString::fromLatin1(f[std::clamp(t, 0, 2)]);
    }
    static const char* s[] = {"s", "ms", "\u03bcs"};
    return QString::fromUtf8(s[std::clamp(t, 0, 2)]);
}

}  // namespace

// Pairs an action name with the fit type key it opens. The static table is built on the first call
// and returned by reference.
const std::vector<std::pair<const char*, const char*>>& fitActions() {
    static const std::vector<std::pair<const char*, const char*>> a = {
        {"relaxAct", "relax"},          {"diffusionAct", "diffusion"},    {"lorentzfitAct", "peakdeconv"},
        {"csastaticAct", "csadeconv"},  {"quadAct", "quaddeconv"},        {"czjzekAct", "quadczjzek"},
        {"mqmasAct", "mqmas"},          {"mqmasCzjzekAct", "mqmasczjzek"}, {"externalFitAct", "external"},
        {"functionFitAct", "function"}};
    return a;
}

// ------------------------------------------------------------ FitQLineEdit

FitQLineEdit::FitQLineEdit(ParamFrameWidget* frame, QString name, QWidget* parent)
    : QLineEdit(parent), frame_(frame), name_(std::move(name)) {
    // Every parameter entry is centred; the same class serves the single and the multi fields.
    setAlignment(Qt::AlignCenter);
}

// Adds "Connect Parameter" to the standard edit menu only when linkMenu is set. exec blocks until
// the menu closes, so the menu can be deleted right after it.
void FitQLineEdit::contextMenuEvent(QContextMenuEvent* event) {
    QMenu* menu = createStandardContextMenu();
    if (linkMenu) menu->addAction(QStringLiteral("Connect Parameter"), this, [this] { openConnectWindow(); });
    menu->exec(event->globalPos());
    delete menu;
}

// The connect window lists every parameter name of every tab and preselects this field's name and
// the current tab. The callback writes the link's text into this field. The QPointer makes the
// callback do nothing if the field was deleted while the window was open, for example by a rebuilt
// frame.
void FitQLineEdit::openConnectWindow() {
    TabFittingWindow* tab = frame_->window()->tabWindow;
    QPointer<FitQLineEdit> self(this);
    auto* w = new ConnectParamsWindow(this, tab->getParamTextList(), name_, tab->getTabNames(),
                                      tab->getCurrentTabName(), [self](const sim::LinkRecord& l) {
                                          if (self) self->setText(q(l.text()));
                                      });
    w->show();
}

// ------------------------------------------------------------ small windows

ConnectParamsWindow::ConnectParamsWindow(QWidget* parent, const QStringList& names, const QString& name,
                                         const QStringList& tabs, const QString& tab,
                                         std::function<void(const sim::LinkRecord&)> accepted)
    : QWidget(parent), accepted_(std::move(accepted)) {
    makeToolWindow(this, QStringLiteral("Connect Parameter"));
    auto* grid = new QGridLayout(this);
    paramBox = new QComboBox(this);
    paramBox->addItems(names);
    // indexOf gives -1 for a name not in the list; the max turns that into the first entry. The
    // tab box is preselected the same way.
    paramBox->setCurrentIndex(std::max(0, static_cast<int>(names.indexOf(name))));
    tabBox = new QComboBox(this);
    tabBox->addItems(tabs);
    tabBox->setCurrentIndex(std::max(0, static_cast<int>(tabs.indexOf(tab))));
    lineSpin = new QSpinBox(this);
    // The line number offered for a link ranges over 0..99.
    lineSpin->setRange(0, 99);
    multEntry = new QLineEdit(QStringLiteral("1.0"), this);
    addEntry = new QLineEdit(QStringLiteral("0.0"), this);
    int row = 0;
    // Each label sits on its own row above its widget in column 0, so every pair takes two rows.
    // The five pairs fill rows 0..9, and Cancel and Ok share row 10.
    for (auto [label, w] : std::initializer_list<std::pair<const char*, QWidget*>>{
             {"Parameter:", paramBox}, {"Data:", tabBox}, {"Line:", lineSpin}, {"Multiplier:", multEntry},
             {"Offset:", addEntry}}) {
        grid->addWidget(new QLabel(QString::fromUtf8(label), this), row++, 0);
        grid->addWidget(w, row++, 0);
    }
    cancelButton = new QPushButton(QStringLiteral("&Cancel"), this);
    okButton = new QPushButton(QStringLiteral("&Ok"), this);
    grid->addWidget(cancelButton, row, 0);
    grid->addWidget(okButton, row, 1);
    connect(cancelButton, &QPushButton::clicked, this, &QWidget::close);
    connect(okButton, &QPushButton::clicked, this, [this] { applyAndClose(); });
}

void ConnectParamsWindow::applyAndClose() {
    // Accepts only an expression that evaluates to an integer or a double, with no names
    // available. Any other result, or a failed evaluation, counts as invalid.
    auto number = [](const QString& text) -> std::optional<Value> {
        const auto v = safeEval(str(text), EvalKind::FI, EvalNames{});
        if (!v || !(v->is<std::int64_t>() || v->is<double>())) return std::nullopt;
        return v;
    };
    const auto mult = number(multEntry->text()), add = number(addEntry->text());
    // Marks each invalid field in red and clears the mark on a valid one. The window stays open so
    // the user can correct the field.
    if (!mult || !add) {
        multEntry->setStyleSheet(mult ? QString() : QStringLiteral("color: red"));
        addEntry->setStyleSheet(add ? QString() : QStringLiteral("color: red"));
        return;
    }
    sim::LinkRecord l;
    l.name = str(paramBox->currentText());
    l.line = Value(static_cast<long long>(lineSpin->value()));
    l.multiplier = *mult;
    l.offset = *add;
    // The tab is stored by its index in the combo, which follows getTabNames, i.e. main first. An
    // empty combo gives -1, which is stored as 0.
    l.tab = Value(static_cast<long long>(std::max(0, tabBox->currentIndex())));
    // The record is a local, so it is complete before the window closes and the callback runs with
    // it afterwards.
    close();
    if (accepted_) accepted_(l);
}

PrefWindow::PrefWindow(TabFittingWindow* tab) : QWidget(tab), tab_(tab) {
    makeToolWindow(this, QStringLiteral("Preferences"));
    auto* grid = new QGridLayout(this);
    methodBox = new QComboBox(this);
    methodBox->addItems({QStringLiteral("Powell"), QStringLiteral("Nelder-Mead")});
    // A stored method name that is not in the list gives -1 from findText, which becomes the first
    // entry, Powell.
    methodBox->setCurrentIndex(std::max(0, static_cast<int>(methodBox->findText(tab->minMethod))));
    precisSpin = new QSpinBox(this);
    // This spin box keeps QSpinBox's default range, 0..99; only the evaluation count gets its own
    // range, 1..100000.
    precisSpin->setValue(tab->precis);
    numFevalSpin = new QSpinBox(this);
    numFevalSpin->setRange(1, 100000);
    numFevalSpin->setValue(tab->numFeval);
    grid->addWidget(new QLabel(QStringLiteral("Min. method:"), this), 0, 0);
    grid->addWidget(methodBox, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("Significant digits:"), this), 1, 0);
    grid->addWidget(precisSpin, 1, 1);
    grid->addWidget(new QLabel(QStringLiteral("# evaluations:"), this), 2, 0);
    grid->addWidget(numFevalSpin, 2, 1);
    auto* cancel = new QPushButton(QStringLiteral("&Cancel"), this);
    okButton = new QPushButton(QStringLiteral("&Ok"), this);
    grid->addWidget(cancel, 3, 0);
    grid->addWidget(okButton, 3, 1);
    connect(cancel, &QPushButton::clicked, this, &QWidget::close);
    connect(okButton, &QPushButton::clicked, this, [this] { applyAndClose(); });
}

void PrefWindow::applyAndClose() {
    if (tab_) {
        // the fields are read with the old digits before the new ones apply
        std::vector<bool> stored;
        // Each tab's fields are stored while the old digit count applies. Only tabs whose inputs
        // were accepted are redisplayed with the new digits. A tab with an invalid field keeps the
        // user's text instead of having it overwritten. The index i matches both allTabs calls
        // because nothing adds or removes tabs in between.
        for (FittingWindow* w : tab_->allTabs()) stored.push_back(w->paramframe->checkInputs());
        tab_->minMethod = methodBox->currentText();
        tab_->precis = precisSpin->value();
        tab_->numFeval = numFevalSpin->value();
        const auto tabs = tab_->allTabs();
        for (std::size_t i = 0; i < tabs.size(); ++i)
            if (stored[i]) tabs[i]->paramframe->dispParams();
    }
    close();
}

// The two workspace buttons close this window and open their settings window. The two file buttons
// close it only when the frame reports success. A cancelled file dialog, or a call that throws
// inside guarded, leaves the window open.
ResultsExportWindow::ResultsExportWindow(ParamFrameWidget* frame) : QWidget(frame) {
    makeToolWindow(this, QStringLiteral("Export results"));
    auto* layout = new QVBoxLayout(this);
    auto* exportGroup = new QGroupBox(QStringLiteral("Export:"), this);
    auto* eg = new QVBoxLayout(exportGroup);
    paramWorkspaceButton = new QPushButton(QStringLiteral("Parameters to Workspace"), exportGroup);
    paramFileButton = new QPushButton(QStringLiteral("Parameters to file"), exportGroup);
    curveWorkspaceButton = new QPushButton(QStringLiteral("Curves to Workspace"), exportGroup);
    eg->addWidget(paramWorkspaceButton);
    eg->addWidget(paramFileButton);
    eg->addWidget(curveWorkspaceButton);
    auto* importGroup = new QGroupBox(QStringLiteral("Import:"), this);
    auto* ig = new QVBoxLayout(importGroup);
    fileParamButton = new QPushButton(QStringLiteral("File to parameters"), importGroup);
    ig->addWidget(fileParamButton);
    cancelButton = new QPushButton(QStringLiteral("&Cancel"), this);
    layout->addWidget(exportGroup);
    layout->addWidget(importGroup);
    layout->addWidget(cancelButton);
    // The tab window is looked up once and captured by value in the file lambdas below.
    TabFittingWindow* tab = frame->window()->tabWindow;
    connect(cancelButton, &QPushButton::clicked, this, &QWidget::close);
    connect(paramWorkspaceButton, &QPushButton::clicked, this, [this, frame] {
        close();
        (new ParamCopySettingsWindow(frame))->show();
    });
    connect(curveWorkspaceButton, &QPushButton::clicked, this, [this, frame] {
        close();
        (new FitCopySettingsWindow(frame))->show();
    });
    connect(paramFileButton, &QPushButton::clicked, this, [this, frame, tab] {
        tab->guarded([&] {
            if (frame->paramToFile()) close();
        });
    });
    connect(fileParamButton, &QPushButton::clicked, this, [this, frame, tab] {
        tab->guarded([&] {
            if (frame->fileToParam()) close();
        });
    });
}

// "Export all slices" is offered only for data of more than one dimension, and allSlices stays
// null otherwise. One box is made per single name and then per multi name. paramToWorkspace
// receives the chosen flags in exactly that order.
ParamCopySettingsWindow::ParamCopySettingsWindow(ParamFrameWidget* frame) : QWidget(frame) {
    makeToolWindow(this, QStringLiteral("Parameters to export"));
    auto* layout = new QVBoxLayout(this);
    const sim::ParamFrame& m = frame->model();
    allSlices = nullptr;
    if (m.data().master.ndim() > 1) {
        allSlices = new QCheckBox(QStringLiteral("Export all slices"), this);
        layout->addWidget(allSlices);
    }
    for (const auto* list : {&m.info().singleNames, &m.info().multiNames})
        for (const auto& n : *list) {
            names.push_back(new QCheckBox(q(n), this));
            layout->addWidget(names.back());
        }
    auto* row = new QHBoxLayout;
    auto* cancel = new QPushButton(QStringLiteral("&Cancel"), this);
    okButton = new QPushButton(QStringLiteral("&Ok"), this);
    row->addWidget(cancel);
    row->addWidget(okButton);
    layout->addLayout(row);
    connect(cancel, &QPushButton::clicked, this, &QWidget::close);
    connect(okButton, &QPushButton::clicked, this, [this, frame] {
        // The boxes are read before close(), since the window deletes itself on close.
        std::vector<bool> chosen;
        for (QCheckBox* b : names) chosen.push_back(b->isChecked());
        const bool all = allSlices && allSlices->isChecked();
        close();
        frame->window()->tabWindow->guarded([&] { frame->paramToWorkspace(all, chosen); });
    });
}

// The original and the subfits are included by default and the difference is not. The checkbox
// order must match the field order of sim::CurveSettings used below.
FitCopySettingsWindow::FitCopySettingsWindow(ParamFrameWidget* frame) : QWidget(frame) {
    makeToolWindow(this, QStringLiteral("Settings"));
    auto* layout = new QVBoxLayout(this);
    allSlices = nullptr;
    if (frame->model().data().master.ndim() > 1) {
        allSlices = new QCheckBox(QStringLiteral("Export all slices"), this);
        layout->addWidget(allSlices);
    }
    original = new QCheckBox(QStringLiteral("Include original"), this);
    original->setChecked(true);
    subfits = new QCheckBox(QStringLiteral("Include subfits"), this);
    subfits->setChecked(true);
    difference = new QCheckBox(QStringLiteral("Include difference"), this);
    for (QCheckBox* b : {original, subfits, difference}) layout->addWidget(b);
    auto* row = new QHBoxLayout;
    auto* cancel = new QPushButton(QStringLiteral("&Cancel"), this);
    okButton = new QPushButton(QStringLiteral("&Ok"), this);
    row->addWidget(cancel);
    row->addWidget(okButton);
    layout->addLayout(row);
    connect(cancel, &QPushButton::clicked, this, &QWidget::close);
    connect(okButton, &QPushButton::clicked, this, [this, frame] {
        // The settings are read into a local before close() and before the export runs.
        const sim::CurveSettings s{allSlices && allSlices->isChecked(), original->isChecked(), subfits->isChecked(),
                                   difference->isChecked()};
        close();
        frame->window()->tabWindow->guarded([&] { frame->resultToWorkspace(s); });
    });
}

// ------------------------------------------------------------ ParamFrameWidget

ParamFrameWidget::ParamFrameWidget(FittingWindow* window, bool isMain) : QWidget(window), window_(window) {
    const sim::ParamFrame& m = model();
    const sim::FitTypeInfo& info = m.info();
    TabFittingWindow* tab = window->tabWindow;
    auto* outer = new QGridLayout(this);

    // frame 1: the buttons
    auto* frame1 = new QGridLayout;
    // The button grid is kept in a member; for the "function" type, addFunctionControls adds to it
    // below.
    buttonGrid = frame1;
    simButton = new QPushButton(QStringLiteral("Sim"), this);
    busyButton = new QPushButton(QStringLiteral("Busy"), this);
    busyButton->setEnabled(false);
    busyButton->hide();
    frame1->addWidget(simButton, 0, 0);
    // Sim and Busy share one cell and showBusy shows one of them at a time. Fit/Stop and Fit
    // all/Stop all share cells the same way on the main frame.
    frame1->addWidget(busyButton, 0, 0);
    fitButton = new QPushButton(QStringLiteral("Fit"), this);
    stopButton = greenButton(QStringLiteral("Stop"), this);
    stopButton->hide();
    fitAllButton = new QPushButton(QStringLiteral("Fit all"), this);
    stopAllButton = greenButton(QStringLiteral("Stop all"), this);
    stopAllButton->hide();
    prefButton = new QPushButton(QStringLiteral("Preferences"), this);
    if (isMain) {
        frame1->addWidget(fitButton, 0, 1);
        frame1->addWidget(stopButton, 0, 1);
        frame1->addWidget(fitAllButton, 1, 0);
        frame1->addWidget(stopAllButton, 1, 0);
        frame1->addWidget(prefButton, 2, 1);
    } else {
        // On an added tab these buttons are still created but hidden, so the showRunning and
        // showRunningAll calls never meet a null pointer.
        for (QPushButton* b : {fitButton, stopButton, fitAllButton, stopAllButton, prefButton}) b->hide();
    }
    resetButton = new QPushButton(QStringLiteral("Reset"), this);
    copyButton = new QPushButton(QStringLiteral("Copy par."), this);
    exportButton = new QPushButton(QStringLiteral("Export/Import"), this);
    // The main frame's button cancels the whole fitting window; an added tab's button removes only
    // that tab.
    cancelButton = new QPushButton(isMain ? QStringLiteral("&Cancel") : QStringLiteral("&Delete"), this);
    progressLabel = new QLabel(this);
    frame1->addWidget(resetButton, 1, 1);
    frame1->addWidget(copyButton, 2, 0);
    frame1->addWidget(exportButton, 3, 0, 1, 2);
    frame1->addWidget(cancelButton, 4, 0, 1, 2);
    frame1->addWidget(progressLabel, 5, 0, 1, 2);
    // The empty stretch row keeps the buttons and the progress label packed at the top.
    frame1->setRowStretch(6, 1);
    if (info.key == "function") addFunctionControls(this, frame1);
    outer->addLayout(frame1, 0, 0);

    // The option, single and multi columns sit side by side in a resizable scroll area to the
    // right of the buttons.
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    auto* inner = new QWidget(scroll);
    auto* columns = new QHBoxLayout(inner);
    scroll->setWidget(inner);
    outer->addWidget(scroll, 0, 1);
    outer->setColumnStretch(1, 1);

    // option column: log axes and the fit type's settings
    auto* options = new QGridLayout;
    int row = 0;
    // Log axes exist only for relax and diffusion. Elsewhere xLogBox and yLogBox stay null, which
    // xLog and reset check. Toggling either box re-simulates and redraws through disp.
    if (info.key == "relax" || info.key == "diffusion") {
        xLogBox = new QCheckBox(QStringLiteral("x-log"), inner);
        yLogBox = new QCheckBox(QStringLiteral("y-log"), inner);
        options->addWidget(xLogBox, row++, 0);
        options->addWidget(yLogBox, row++, 0);
        connect(xLogBox, &QCheckBox::toggled, this, [tab] { tab->guarded([&] { tab->disp(); }); });
        connect(yLogBox, &QCheckBox::toggled, this, [tab] { tab->guarded([&] { tab->disp(); }); });
    }
    if (info.key == "external") addExternalControls(this, options, row);
    // When the type has its own controls, the loop below runs over an empty list. Otherwise every
    // header setting except Library and Function gets a plain labelled line edit, which
    // settingEntries keeps by key.
    controls = makeFitTypeControls(this, inner, options, row);
    for (const auto& [k, v] : controls ? std::vector<std::pair<std::string, std::string>>{} : m.header()) {
        if (k == "Library" || k == "Function") continue;
        auto* e = new QLineEdit(q(v), inner);
        options->addWidget(new QLabel(settingLabel(q(k)), inner), row++, 0);
        options->addWidget(e, row++, 0);
        settingEntries.emplace_back(q(k), e);
    }
    options->setRowStretch(row, 1);
    columns->addLayout(options);

    // single parameters
    auto* singles = new QGridLayout;
    row = 0;
    // The unit comes from this window's view and goes into every column title.
    const QString unit = unitText(*window->current);
    // Each single parameter takes two rows: a title spanning both columns, then its tick in column
    // 0 and its entry in column 1.
    for (const auto& n : info.singleNames) {
        singleLabels[n] = new QLabel(titleOf(info.key, n, unit), inner);
        singles->addWidget(singleLabels[n], row++, 0, 1, 2);
        auto* tick = new QCheckBox(inner);
        auto* entry = new FitQLineEdit(this, q(n), inner);
        // Whether the entry offers "Connect Parameter" depends only on the fit type.
        entry->linkMenu = fitSingleLinks(info.key);
        singles->addWidget(tick, row, 0);
        singles->addWidget(entry, row++, 1);
        singleTicks[n] = tick;
        singleEntries[n] = entry;
    }
    singles->setRowStretch(row, 1);
    columns->addLayout(singles);

    // multi parameters
    auto* multis = new QGridLayout;
    numExp = new QComboBox(inner);
    // Entry i stands for i+1 components, from 1 to FITNUM. The box is always created, even when
    // hidden, because texts and showTexts read it.
    for (std::size_t i = 1; i <= sim::FITNUM; ++i) numExp->addItem(QString::number(i));
    if (!info.multiNames.empty()) {
        multis->addWidget(new QLabel(QStringLiteral("Number of components:"), inner), 0, 0, 1, 4);
        multis->addWidget(numExp, 1, 0, 1, 2);
    } else {
        numExp->hide();
    }
    // Multi parameter c takes grid columns 2c (ticks) and 2c+1 (entries); for c = 1 that is
    // columns 2 and 3. Row 2 holds the header tick and title, and rows 3..3+FITNUM-1 hold one
    // component each. All FITNUM rows are created once; changeNum and showTexts only hide or show
    // them.
    for (std::size_t c = 0; c < info.multiNames.size(); ++c) {
        const std::string& n = info.multiNames[c];
        auto* head = new QCheckBox(inner);
        // The header tick starts from the state stored in the model.
        head->setChecked(m.headerTick(n));
        headerTicks[n] = head;
        const int col = static_cast<int>(2 * c);
        multis->addWidget(head, 2, col);
        columnLabels[n] = new QLabel(titleOf(info.key, n, unit), inner);
        multis->addWidget(columnLabels[n], 2, col + 1);
        for (std::size_t i = 0; i < sim::FITNUM; ++i) {
            auto* tick = new QCheckBox(inner);
            auto* entry = new FitQLineEdit(this, q(n), inner);
            multis->addWidget(tick, static_cast<int>(3 + i), col);
            multis->addWidget(entry, static_cast<int>(3 + i), col + 1);
            multiTicks[n].push_back(tick);
            multiEntries[n].push_back(entry);
        }
        // The header tick is written to the model and sets all FITNUM ticks of its column, hidden
        // ones included.
        connect(head, &QCheckBox::toggled, this, [this, n](bool on) {
            model().setHeaderTick(n, on);
            for (QCheckBox* t : multiTicks[n]) t->setChecked(on);
        });
    }
    multis->setRowStretch(static_cast<int>(3 + sim::FITNUM), 1);
    columns->addLayout(multis);
    columns->addStretch(1);

    // The header tick and the component ticks are not cleared here; only changeNum runs when the
    // count changes. showTexts blocks this signal, so showing a record does not write its count
    // back.
    connect(numExp, &QComboBox::currentIndexChanged, this, [this](int i) { changeNum(i); });
    connect(simButton, &QPushButton::clicked, this, [tab] { tab->guarded([&] { tab->disp(); }); });
    connect(fitButton, &QPushButton::clicked, this, [tab] { tab->guarded([&] { tab->fit(); }); });
    connect(stopButton, &QPushButton::clicked, this, [tab] { tab->stopMP(); });
    connect(fitAllButton, &QPushButton::clicked, this, [tab] { tab->guarded([&] { tab->fitAll(); }); });
    connect(stopAllButton, &QPushButton::clicked, this, [tab] { tab->stopAll(); });
    // Every action that can throw runs through the tab's guarded wrapper.
    connect(resetButton, &QPushButton::clicked, this, [this, tab] { tab->guarded([&] { reset(); }); });
    connect(copyButton, &QPushButton::clicked, this, [this, tab] { tab->guarded([&] { copyParams(); }); });
    // Both windows delete themselves on close, so no pointer to them is kept.
    connect(prefButton, &QPushButton::clicked, this, [tab] { (new PrefWindow(tab))->show(); });
    connect(exportButton, &QPushButton::clicked, this, [this] { (new ResultsExportWindow(this))->show(); });
    if (isMain)
        connect(cancelButton, &QPushButton::clicked, this, [tab] { tab->cancel(); });
    else
        connect(cancelButton, &QPushButton::clicked, this, [this, tab] { tab->removeSpectrum(window_); });
    // The first display fills the fields from the model and the header, at the tab's current digit
    // count.
    dispParams();
}

sim::ParamFrame& ParamFrameWidget::model() { return *window_->params; }
const sim::ParamFrame& ParamFrameWidget::model() const { return *window_->params; }

// False when the type has no log boxes.
bool ParamFrameWidget::xLog() const { return xLogBox && xLogBox->isChecked(); }

sim::FieldTexts ParamFrameWidget::texts() const {
    sim::FieldTexts t;
    // The count is the combo index plus one. All FITNUM texts and ticks of every multi name are
    // collected, hidden ones too, so no value is lost when the count drops.
    t.count = static_cast<std::size_t>(numExp->currentIndex() + 1);
    for (const auto& [n, e] : singleEntries) {
        t.singles[n] = str(e->text());
        t.singleTicks[n] = singleTicks.at(n)->isChecked();
    }
    for (const auto& [n, es] : multiEntries)
        for (std::size_t i = 0; i < es.size(); ++i) {
            t.multis[n].push_back(str(es[i]->text()));
            t.multiTicks[n].push_back(multiTicks.at(n)[i]->isChecked());
        }
    return t;
}

// at() requires the texts to hold every single and multi name of this frame, with FITNUM entries
// per multi name. A missing name throws std::out_of_range. Entries past the count are hidden, not
// cleared.
void ParamFrameWidget::showTexts(const sim::FieldTexts& t) {
    for (const auto& [n, e] : singleEntries) {
        e->setText(q(t.singles.at(n)));
        singleTicks[n]->setChecked(t.singleTicks.at(n));
    }
    // Without the blocker, setCurrentIndex would call changeNum and write the count into the model
    // record while only showing it.
    const QSignalBlocker block(numExp);
    numExp->setCurrentIndex(static_cast<int>(t.count) - 1);
    for (auto& [n, es] : multiEntries)
        for (std::size_t i = 0; i < es.size(); ++i) {
            es[i]->setText(q(t.multis.at(n)[i]));
            multiTicks[n][i]->setChecked(t.multiTicks.at(n)[i]);
            es[i]->setVisible(i < t.count);
            multiTicks[n][i]->setVisible(i < t.count);
        }
}

// The model formats its values with the tab's digit count. The type controls then show the header,
// and each plain entry takes the header value with the same key. A key missing from the header
// leaves its entry unchanged.
void ParamFrameWidget::dispParams() {
    showTexts(model().display(window_->tabWindow->precis));
    if (controls) controls->show(model().header());
    for (auto& [k, e] : settingEntries)
        for (const auto& [hk, hv] : model().header())
            if (q(hk) == k) e->setText(q(hv));
}

// This is the reverse of dispParams. The header is edited in place, and a plain entry whose key is
// not in the header is ignored, so no new keys are added.
void ParamFrameWidget::readSettings() {
    auto& header = model().header();
    if (controls) controls->store(header);
    for (const auto& [k, e] : settingEntries)
        for (auto& [hk, hv] : header)
            if (q(hk) == k) hv = str(e->text());
}

bool ParamFrameWidget::checkInputs() {
    // The settings go into the header before the fields are checked, so the model judges the
    // fields under the current settings.
    readSettings();
    sim::FieldTexts t = texts();
    if (!model().checkInputs(t, window_->tabWindow->precis)) return false;
    // Only accepted texts are shown back, refilled from t after the model's check. After a
    // rejection the fields keep what the user typed.
    showTexts(t);
    return true;
}

void ParamFrameWidget::storeInputs() {
    if (!checkInputs()) throw FittingException(kInvalid);
}

// The order matters. The widgets go to the type's defaults first, readSettings then writes those
// defaults into the header, and only after that does the model reset, against the default header.
// afterReset runs last, once the fields show the reset values.
void ParamFrameWidget::reset() {
    if (xLogBox) xLogBox->setChecked(false);
    if (yLogBox) yLogBox->setChecked(false);
    const auto defaults = sim::headerSettings(model().key());
    for (auto& [k, e] : settingEntries)
        for (const auto& [dk, dv] : defaults)
            if (q(dk) == k) e->setText(q(dv));
    if (controls) controls->reset();
    readSettings();
    model().reset();
    dispParams();
    if (controls) controls->afterReset();
}

void ParamFrameWidget::copyParams() {
    // Stores the fields first, so the copy is of what is shown; an invalid field throws and
    // nothing is copied.
    storeInputs();
    model().copyParams();
}

void ParamFrameWidget::changeNum(int index) {
    // Index 0 means one component. The count is written straight into the model record, and the
    // entries beyond it are only hidden, keeping their texts.
    const std::size_t n = static_cast<std::size_t>(index + 1);
    model().mutableRecord().count = n;
    for (auto& [name, es] : multiEntries)
        for (std::size_t i = 0; i < es.size(); ++i) {
            es[i]->setVisible(i < n);
            multiTicks[name][i]->setVisible(i < n);
        }
}

bool ParamFrameWidget::paramToFile() {
    storeInputs();
    FitShell* shell = window_->tabWindow->shell;
    const QString name = q(model().data().master.name);
    // The suggested file is "<data name>_fit.txt" in the shell's last location. An empty path
    // means the dialog was cancelled, and false keeps the export window open.
    const QString path = shell->askSaveFileName(QStringLiteral("Save parameters"),
                                                shell->lastLocation() + QStringLiteral("/") + name +
                                                    QStringLiteral("_fit.txt"),
                                                QStringLiteral("txt (*.txt)"));
    if (path.isEmpty()) return false;
    // The file text is built from the stored inputs, the data name, a saved-time text and the
    // current digit count.
    const std::string text =
        sim::paramFileText(model(), {str(name), sim::savedTimeText(), window_->tabWindow->precis});
    writeFileAtomic(str(path), text);
    return true;
}

bool ParamFrameWidget::fileToParam() {
    FitShell* shell = window_->tabWindow->shell;
    const QString path = shell->askOpenFileName(QStringLiteral("Load parameters"));
    if (path.isEmpty()) return false;
    // The file is read with the model's trailer keys, and the name lists are copied before it is
    // applied so they can be compared after.
    const sim::ParamFile file = sim::readParamFile(str(path), model().trailerKeys());
    const auto before = model().info().multiNames;
    const auto beforeSingles = model().info().singleNames;
    sim::applyParamFile(model(), file);
    // a script or function in the file brings its own columns
    if (model().info().multiNames != before || model().info().singleNames != beforeSingles)
        rebuildParamFrame(window_);
    else
        dispParams();
    return true;
}

void ParamFrameWidget::paramToWorkspace(bool allSlices, const std::vector<bool>& chosen) {
    storeInputs();
    // With no parameter chosen there is nothing to export; an empty output from
    // sim::paramToWorkspace is skipped as well.
    if (std::none_of(chosen.begin(), chosen.end(), [](bool b) { return b; })) return;
    TabFittingWindow* tab = window_->tabWindow;
    const auto out = sim::paramToWorkspace(model(), allSlices, chosen, tab->getParams(), window_->getNum());
    if (out) tab->shell->dataFromFit(sim::fitOutputRecord(*out, model().data().master.name, model().data().master.filePath));
}

void ParamFrameWidget::resultToWorkspace(const sim::CurveSettings& settings) {
    storeInputs();
    TabFittingWindow* tab = window_->tabWindow;
    std::function<void(const std::vector<std::size_t>&)> prepare;
    // For a model that resimulates for export, each exported slice loc is simulated first. The
    // simulation uses every tab's stored parameters, with this tab's entry replaced by its
    // parameters at loc. The parameters and the model spec are copied into the callback once,
    // before the export starts.
    if (model().resimulatesForExport()) {
        const auto params = tab->getParams();
        const std::size_t me = static_cast<std::size_t>(window_->getNum());
        const auto m = window_->model();
        prepare = [this, params, me, m](const std::vector<std::size_t>& loc) {
            auto all = params;
            all[me] = model().simParams(loc);
            model().simulate(all, me, loc, *m);
        };
    }
    // The export moves the model through other slices. Setting the slice that was current before
    // brings the view and the fields back to it.
    const auto before = model().location();
    const sim::FitOutput out = sim::resultToWorkspace(model(), settings, prepare);
    window_->setSlice(before);
    tab->shell->dataFromFit(sim::fitOutputRecord(out, model().data().master.name, model().data().master.filePath));
}

void ParamFrameWidget::showRunning(bool running) {
    // Fit and Stop share a cell, so exactly one of them shows. During a single fit Fit all is
    // disabled, unless the fit belongs to a Fit all run.
    fitButton->setVisible(!running);
    stopButton->setVisible(running);
    fitAllButton->setEnabled(!running || window_->tabWindow->runningAll());
    // The progress text is cleared once the fit is no longer running.
    if (!running) progressLabel->clear();
}

void ParamFrameWidget::showRunningAll(bool running) {
    // Stop all replaces Fit all for the whole run; Fit all is enabled again for when it reappears.
    fitAllButton->setVisible(!running);
    stopAllButton->setVisible(running);
    fitAllButton->setEnabled(true);
}

void ParamFrameWidget::showBusy(bool busy) {
    busyButton->setVisible(busy);
    simButton->setVisible(!busy);
}

// ------------------------------------------------------------ FittingSideFrame

FittingSideFrame::FittingSideFrame(FittingWindow* window) : QWidget(window), window_(window) {
    // One spin box is made per data axis that is not fitted, labelled D1, D2 ... by axis number
    // and ranging over that axis. Shape {4, 8, 1024} fitted along axis 2 gives D1 with 0..3 and D2
    // with 0..7. Any change builds the location from all boxes and moves the window there.
    // One-dimensional fits have no boxes and the frame hides.
    auto* grid = new QGridLayout(this);
    const sim::ParamFrame& m = *window->params;
    const Shape full = m.data().master.shape();
    int row = 0;
    for (std::size_t a = 0; a < full.size(); ++a) {
        if (std::find(m.data().axes.begin(), m.data().axes.end(), a) != m.data().axes.end()) continue;
        grid->addWidget(new QLabel(QStringLiteral("D%1").arg(a + 1), this), row++, 0);
        auto* box = new QSpinBox(this);
        box->setRange(0, static_cast<int>(full[a]) - 1);
        grid->addWidget(box, row++, 0);
        boxes.push_back(box);
        connect(box, &QSpinBox::valueChanged, this, [this] {
            // Set by upd, so its setValue calls do not move the slice again.
            if (updating_) return;
            std::vector<std::size_t> loc;
            for (QSpinBox* b : boxes) loc.push_back(static_cast<std::size_t>(b->value()));
            window_->tabWindow->guarded([&] { window_->setSlice(loc); });
        });
    }
    grid->setRowStretch(row, 1);
    if (boxes.empty()) hide();
}

void FittingSideFrame::upd() {
    updating_ = true;
    const auto& loc = window_->params->location();
    // Copies the model's location into the boxes, guarding against a location shorter than the box
    // list.
    for (std::size_t i = 0; i < boxes.size() && i < loc.size(); ++i) boxes[i]->setValue(static_cast<int>(loc[i]));
    updating_ = false;
}

// ------------------------------------------------------------ FittingWindow

FittingWindow::FittingWindow(TabFittingWindow* tab, WorkspaceHost* workspace, const QString& name,
                             const std::string& type, bool main)
    : QWidget(nullptr), tabWindow(tab), oldMainWindow(workspace), workspaceName(name), fitType(type), isMain(main) {
    // An unknown type throws before any widget or model is made.
    const sim::FitTypeInfo* info = sim::fitTypeInfo(type);
    if (!info) throw FittingException("Unknown fit type '" + type + "'");
    Current1D& like = workspace->view();
    const auto record = like.workspacePtr()->recordPtr();
    canvas = new PlotSurface(this);
    // The canvas calls the hook while an exception is current; it is rethrown inside the tab's
    // guarded wrapper, so errors from drawing are handled like any other.
    canvas->setErrorHook([this] {
        const std::exception_ptr e = std::current_exception();
        tabWindow->guarded([e] { std::rethrow_exception(e); });
    });
    // The fit view gets its own Workspace over the source workspace's record, and the source view
    // is passed as the view to resemble.
    ws_ = std::make_shared<Workspace>(record);
    // Fits over several axes use a contour view, relax and diffusion a scatter of markers, and
    // every other type a plain 1D view.
    const bool markers = type == "relax" || type == "diffusion";
    const ViewKind kind = info->dim > 1 ? ViewKind::Contour : markers ? ViewKind::Scatter : ViewKind::OneD;
    current = makeView(kind, *this, ws_, &like);
    canvas->setView(current.get());

    sim::FrameData fd;
    fd.master = *record;
    // The fitted axes are the dim axes ending at the view's last axis. With axis 3 and dim 2 they
    // are {2, 3}. An axis below dim-1 would start before axis 0, so it throws.
    const std::size_t axis = static_cast<std::size_t>(current->axes().back());
    if (info->dim > 1) {
        if (axis < info->dim - 1) throw FittingException("This data has too little dimensions for this type of fit");
        for (std::size_t a = axis + 1 - info->dim; a <= axis; ++a) fd.axes.push_back(a);
    } else {
        fd.axes = {axis};
    }
    fd.axMult = current->getCurrentAxMult();
    const int plotType = current->viewSettings.plotType;
    // Plot type 1 fits the imaginary part, 3 the absolute value, and any other the real part.
    fd.part = plotType == 1 ? sim::DataPart::Imag : plotType == 3 ? sim::DataPart::Abs : sim::DataPart::Real;
    std::vector<std::size_t> loc;
    const auto& full = current->locList();
    // The starting slice takes, for each axis not fitted, the view's current position on it, or 0
    // when the view's list is shorter.
    for (std::size_t a = 0; a < record->ndim(); ++a)
        if (std::find(fd.axes.begin(), fd.axes.end(), a) == fd.axes.end())
            loc.push_back(a < full.size() ? static_cast<std::size_t>(full[a]) : 0);
    params = std::make_unique<sim::ParamFrame>(type, std::move(fd), loc);

    // The side frame and the parameter frame read params in their constructors, so both are made
    // after it. upd and showFid then show the starting slice.
    sideframe = new FittingSideFrame(this);
    paramframe = new ParamFrameWidget(this, main);
    auto* grid = new QGridLayout(this);
    grid->addWidget(canvas, 0, 0);
    grid->addWidget(sideframe, 0, 1);
    grid->addWidget(paramframe, 1, 0, 1, 2);
    grid->setColumnStretch(0, 1);
    grid->setRowStretch(0, 1);
    sideframe->upd();
    showFid();
}

FittingWindow::~FittingWindow() {
    // The view is detached from the canvas before it is killed and released.
    canvas->setView(nullptr);
    if (current) current->kill();
    current.reset();
}

void FittingWindow::redraw() {
    // Nothing is drawn while the canvas has no view.
    if (canvas && canvas->view()) canvas->updateScene();
}

// The position in allTabs: 0 for the main window, then the added tabs, -1 if not found.
int FittingWindow::getNum() const { return tabWindow->getNum(this); }

std::shared_ptr<const sim::ModelSpec> FittingWindow::model() {
    // The built model spec is cached. It is rebuilt only when the header, the library revision or
    // the trailer differ from the copies taken at the last build; otherwise the same shared
    // pointer is returned.
    if (!model_ || modelHeader_ != params->header() || modelLibrary_ != params->libraryRevision() ||
        modelTrailer_ != params->trailer()) {
        model_ = params->buildModel();
        modelHeader_ = params->header();
        modelLibrary_ = params->libraryRevision();
        modelTrailer_ = params->trailer();
    }
    return model_;
}

void FittingWindow::setSlice(const std::vector<std::size_t>& loc) {
    // This stores the fields into the current slice before the location moves, so edits follow the
    // slice they were made on.
    paramframe->checkInputs();  // an invalid field is simply not stored
    // The model turns the side location into a full position along all axes for the view.
    const auto full = params->fullLocation(loc);
    params->setLocation(loc);
    current->setSlice(current->axes(), full);
    // The controls hear of the new slice before the fields are redisplayed, then the side frame
    // and the curves follow.
    if (paramframe->controls) paramframe->controls->sliceChanged();
    paramframe->dispParams();
    sideframe->upd();
    showFid();
}

void FittingWindow::showFid() {
    Current1D::ExtraCurves extra;
    const auto& c = params->curves(params->location());
    // Fitted curves exist only where the slice has been simulated. In 1D each is drawn on the last
    // x grid. The total is black, and component j gets "C" plus (j+2) mod 10: j=0 gives "C2", and
    // j=8 wraps to "C0".
    if (c && params->info().dim == 1 && !c->x.empty()) {
        extra.x.push_back(c->x.back());
        extra.y.push_back(c->total);
        extra.colors.emplace_back("k");
        for (std::size_t j = 0; j < c->components.size(); ++j) {
            extra.x.push_back(c->x.back());
            extra.y.push_back(c->components[j]);
            std::string color = "C0";
            color[1] = static_cast<char>('0' + (j + 2) % 10);
            extra.colors.push_back(color);
        }
    }
    if (auto* contour = dynamic_cast<CurrentContour*>(current.get())) {
        // fits of two axes: the total and each component as contour sets
        CurrentContour::ExtraPlanes planes;
        // A two-axis fit puts x[1] on the plot's x and x[0] on its y. The total is "C1", and
        // component j is "C" plus (j+2) mod 10, the same colours as in 1D.
        if (c && c->x.size() == 2) {
            auto add = [&](const std::vector<double>& z, std::size_t j) {
                planes.x.push_back(c->x[1]);
                planes.y.push_back(c->x[0]);
                planes.z.push_back(z);
                std::string color = "C0";
                color[1] = static_cast<char>('0' + (j + 1) % 10);
                planes.colors.push_back(color);
            };
            add(c->total, 0);
            for (std::size_t j = 0; j < c->components.size(); ++j) add(c->components[j], j + 1);
        }
        contour->showContours(std::nullopt, planes);
    } else {
        current->showFid(std::nullopt, extra);
    }
    // The type controls update after the curves, before the redraw.
    if (paramframe && paramframe->controls) paramframe->controls->afterUpdate();
    redraw();
}

// Both go through the tab window, which acts on every tab at once.
void FittingWindow::sim(bool display) { tabWindow->disp(display); }
void FittingWindow::fit() { tabWindow->fit(); }

// ------------------------------------------------------------ TabFittingWindow

TabFittingWindow::TabFittingWindow(FitShell* s, WorkspaceHost* workspace, const QString& name,
                                   const std::string& fitType)
    : QWidget(nullptr), shell(s), mainFitType(fitType) {
    tabs = new QTabWidget(this);
    // The tabs sit on the left; closing is allowed, but the close buttons of the main and the
    // placeholder tab are removed below.
    tabs->setTabPosition(QTabWidget::West);
    tabs->setTabsClosable(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(tabs);
    mainFitWindow = new FittingWindow(this, workspace, name, fitType, true);
    tabs->addTab(mainFitWindow, name);
    // The last tab is a placeholder; selecting it opens the add dialog (see changeTab) and never
    // stays selected.
    tabs->addTab(new QWidget(tabs), QStringLiteral("+Add data+"));
    const auto side =
        static_cast<QTabBar::ButtonPosition>(tabs->style()->styleHint(QStyle::SH_TabBar_CloseButtonPosition, nullptr, tabs));
    // The close button's side depends on the style, so the position is asked from it before
    // removing the buttons.
    tabs->tabBar()->setTabButton(0, side, nullptr);
    tabs->tabBar()->setTabButton(1, side, nullptr);
    tabs->setCurrentIndex(0);
    connect(tabs, &QTabWidget::currentChanged, this, [this](int i) { changeTab(i); });
    connect(tabs, &QTabWidget::tabCloseRequested, this, [this](int i) { closeTab(i); });
    // A modal dialog offering the shell's workspace names and every fit type, with the default
    // type preselected (the first type if none matches). It gives the workspace name and the type
    // key. It returns nothing on Cancel or when there is no workspace to pick.
    newTabDialog = [this](const QStringList& names, const std::string& def)
        -> std::optional<std::pair<QString, std::string>> {
        QDialog d(this);
        d.setWindowTitle(QStringLiteral("Select data to add"));
        auto* grid = new QGridLayout(&d);
        auto* ws = new QComboBox(&d);
        ws->addItems(names);
        auto* type = new QComboBox(&d);
        int defIndex = 0;
        for (std::size_t i = 0; i < sim::FITTYPEDICT().size(); ++i) {
            type->addItem(q(sim::FITTYPEDICT()[i].title));
            if (sim::FITTYPEDICT()[i].key == def) defIndex = static_cast<int>(i);
        }
        type->setCurrentIndex(defIndex);
        grid->addWidget(new QLabel(QStringLiteral("Workspace name:"), &d), 0, 0);
        grid->addWidget(ws, 1, 0);
        grid->addWidget(new QLabel(QStringLiteral("Fitting routine:"), &d), 2, 0);
        grid->addWidget(type, 3, 0);
        auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &d);
        grid->addWidget(box, 4, 0);
        connect(box, &QDialogButtonBox::accepted, &d, &QDialog::accept);
        connect(box, &QDialogButtonBox::rejected, &d, &QDialog::reject);
        if (d.exec() != QDialog::Accepted || ws->currentIndex() < 0) return std::nullopt;
        return std::make_pair(ws->currentText(), sim::FITTYPEDICT()[static_cast<std::size_t>(type->currentIndex())].key);
    };
}

TabFittingWindow::~TabFittingWindow() {
    // closing the window stops and joins every fit before anything goes
    disconnect(tabs, nullptr, this, nullptr);
    runningAll_ = false;
    // The running job and the jobs still ending are all told to stop before their owners are
    // released.
    if (job_) job_->stop();
    for (auto& j : stopping_) j->stop();
    job_.reset();
    stopping_.clear();
}

// Every guarded action here goes to the shell's fit tool host.
void TabFittingWindow::guarded(const std::function<void()>& f) { shell->fitToolHost().guarded(f); }

std::vector<FittingWindow*> TabFittingWindow::allTabs() const {
    // The main window comes first, then the added tabs still alive. This order is the tab index t
    // used by getParams, disp and fit.
    std::vector<FittingWindow*> out{mainFitWindow};
    for (const auto& w : subFitWindows)
        if (w) out.push_back(w);
    return out;
}

QStringList TabFittingWindow::getTabNames() const {
    QStringList out;
    // Every tab name except the trailing "+Add data+".
    for (int i = 0; i + 1 < tabs->count(); ++i) out << tabs->tabText(i);
    return out;
}

QString TabFittingWindow::getCurrentTabName() const { return tabs->tabText(tabs->currentIndex()); }

QStringList TabFittingWindow::getParamTextList() const {
    // The set makes the names unique and sorted across all tabs.
    std::set<std::string> names;
    for (FittingWindow* w : allTabs()) {
        for (const auto& n : w->params->info().singleNames) names.insert(n);
        for (const auto& n : w->params->info().multiNames) names.insert(n);
    }
    QStringList out;
    for (const auto& n : names) out << q(n);
    return out;
}

int TabFittingWindow::getNum(const FittingWindow* w) const {
    const auto all = allTabs();
    const auto it = std::find(all.begin(), all.end(), w);
    return it == all.end() ? -1 : static_cast<int>(it - all.begin());
}

std::vector<sim::SimParams> TabFittingWindow::getParams() const {
    std::vector<sim::SimParams> out;
    for (FittingWindow* w : allTabs()) {
        // Each tab's fields are stored first, so the first invalid tab throws and no parameters
        // are returned.
        w->paramframe->storeInputs();
        out.push_back(w->params->simParams());
    }
    return out;
}

void TabFittingWindow::changeTab(int index) {
    // Choosing the placeholder switches back to the last real tab, with signals blocked so this
    // runs only once, and then opens the add dialog.
    if (index == tabs->count() - 1) {
        {
            const QSignalBlocker block(tabs);
            tabs->setCurrentIndex(oldTabIndex);
        }
        guarded([&] { addSpectrum(); });
        return;
    }
    oldTabIndex = index;
}

void TabFittingWindow::addSpectrum() {
    const auto choice = newTabDialog(shell->fitWorkspaceNames(), mainFitType);
    if (!choice) return;
    // A tab on the main window's own workspace reuses the main window's host; any other name is
    // looked up in the shell, and an unknown one throws.
    WorkspaceHost* ws =
        choice->first == mainFitWindow->workspaceName ? mainFitWindow->oldMainWindow : shell->fitWorkspace(choice->first);
    if (!ws) throw FittingException("Fitting: That workspace cannot be added");
    auto* w = new FittingWindow(this, ws, choice->first, choice->second, false);
    subFitWindows.append(w);
    const int index = tabs->count() - 1;
    const QSignalBlocker block(tabs);
    // The new tab goes just before the placeholder and becomes current. Signals are blocked so
    // changeTab does not treat the new index as the placeholder.
    tabs->insertTab(index, w, choice->first);
    tabs->setCurrentIndex(index);
    oldTabIndex = index;
}

void TabFittingWindow::closeTab(int index) {
    // The main tab (index 0) and the placeholder cannot be closed.
    if (index <= 0 || index >= tabs->count() - 1) return;
    auto* w = static_cast<FittingWindow*>(tabs->widget(index));
    const QSignalBlocker block(tabs);
    // The previous tab is selected before the removal, and the window is deleted later, once
    // control returns to the event loop.
    tabs->setCurrentIndex(index - 1);
    oldTabIndex = index - 1;
    tabs->removeTab(index);
    subFitWindows.removeAll(QPointer<FittingWindow>(w));
    w->deleteLater();
}

void TabFittingWindow::removeSpectrum(FittingWindow* w) {
    // Added tab k sits at tab index k+1, one after the main tab. Selecting index k moves to the
    // tab before it.
    const int k = static_cast<int>(subFitWindows.indexOf(QPointer<FittingWindow>(w)));
    if (k < 0) return;
    const QSignalBlocker block(tabs);
    tabs->setCurrentIndex(k);
    oldTabIndex = k;
    tabs->removeTab(k + 1);
    subFitWindows.removeAt(k);
    w->deleteLater();
}

void TabFittingWindow::disp(bool display) {
    // When startExternalSim takes over, it handles the simulation itself.
    if (startExternalSim(this, display)) return;  // external programs never run on the UI thread
    ParamFrameWidget* p = mainFitWindow->paramframe;
    p->showBusy(true);
    // Hides Busy again on every way out of disp, a thrown exception included.
    struct Done {
        ParamFrameWidget* p;
        ~Done() { p->showBusy(false); }
    } done{p};
    // All inputs are stored before any tab is simulated, so one invalid tab stops the whole
    // simulation. Each tab t is then simulated with everyone's parameters at its current slice.
    // The display grid is computed only when the result is shown.
    const auto all = getParams();
    const auto tabsNow = allTabs();
    for (std::size_t t = 0; t < tabsNow.size(); ++t) {
        FittingWindow* w = tabsNow[t];
        const auto loc = w->params->location();
        const auto x = display ? w->params->displayX(loc, w->paramframe->xLog()) : std::vector<std::vector<double>>{};
        w->params->simulate(all, t, loc, *w->model(), x);
        if (display) w->showFid();
    }
}

void TabFittingWindow::fit() {
    // One job at a time. The fit also waits for an external simulation, and runs only if external
    // runs are confirmed.
    if (job_ || externalSimRunning(this)) return;  // one fit per window
    if (!confirmExternalRuns(this)) return;
    std::vector<sim::TabInput> inputs;
    std::vector<std::vector<double>> guesses;
    std::vector<JobTab> jobTabs;
    for (FittingWindow* w : allTabs()) {
        w->paramframe->storeInputs();
        JobTab jt;
        jt.window = w;
        jt.loc = w->params->location();
        // Each tab contributes its input at its current slice. jt.used keeps what was used,
        // including the start values, for setResults later.
        inputs.push_back(w->params->tabInput(jt.loc, w->model(), &jt.used));
        guesses.push_back(jt.used.guess);
        jobTabs.push_back(std::move(jt));
    }
    sim::FitProblem problem = sim::jointProblem(std::move(inputs), guesses);
    // Without free parameters there is nothing to optimise. During Fit all the next slice is
    // scheduled from the event loop instead of being called here.
    if (problem.guess.empty()) {
        // nothing free: nothing changes; "Fit all" goes on with the next slice
        if (runningAll_) QTimer::singleShot(0, this, [this] { fitNextSlice(); });
        return;
    }
    // ranges[t] is the span of the joint solution that belongs to tab t.
    for (std::size_t t = 0; t < jobTabs.size(); ++t) jobTabs[t].range = problem.ranges[t];
    jobTabs_ = std::move(jobTabs);
    // The generation tags this job. progress and finished compare it with the current one, so
    // results of a stopped or replaced job are dropped.
    const std::uint64_t gen = ++generation_;
    // Progress reports are throttled to one per 100 ms through a shared timestamp. Both callbacks
    // are queued to this object's thread, so the UI is touched only there.
    auto last = std::make_shared<std::atomic<long long>>(0);
    auto onFinished = [this](std::uint64_t g, const sim::FitOutcome& out) {
        QMetaObject::invokeMethod(this, [this, g, out] { finished(g, out); }, Qt::QueuedConnection);
    };
    auto onProgress = [this, gen, last](std::size_t done, std::size_t total) {
        const long long now = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  std::chrono::steady_clock::now().time_since_epoch())
                                  .count();
        if (now - last->load() < 100) return;
        last->store(now);
        QMetaObject::invokeMethod(this, [this, gen, done, total] { progress(gen, done, total); }, Qt::QueuedConnection);
    };
    job_ = std::make_unique<sim::FitJob>(std::move(problem), sim::FitSettings{str(minMethod), static_cast<std::size_t>(numFeval)},
                                         gen, onFinished, onProgress);
    mainFitWindow->paramframe->showRunning(true);
}

void TabFittingWindow::progress(std::uint64_t gen, std::size_t done, std::size_t total) {
    // Stale reports, or reports after the job was stopped, are ignored.
    if (gen != generation_ || !job_) return;
    mainFitWindow->paramframe->progressLabel->setText(QStringLiteral("%1 / %2").arg(done).arg(total));
}

void TabFittingWindow::reap() {
    // Stopped jobs are kept until they report finished, checked again every 20 ms until none are
    // left.
    std::erase_if(stopping_, [](const std::unique_ptr<sim::FitJob>& j) { return j->finished(); });
    if (!stopping_.empty()) QTimer::singleShot(20, this, [this] { reap(); });
}

void TabFittingWindow::stopMP() {
    if (!job_) return;
    job_->stop();
    // The job moves to the stopping list, so it is released only after it has finished.
    stopping_.push_back(std::move(job_));
    ++generation_;  // its result, if any, is dropped
    jobTabs_.clear();
    mainFitWindow->paramframe->showRunning(false);
    reap();
    // "Stop" ends this slice's fit; a run over all slices goes on
    if (runningAll_) QTimer::singleShot(0, this, [this] { guarded([&] { fitNextSlice(); }); });
}

void TabFittingWindow::stopAll() {
    // Clearing runningAll_ first keeps stopMP from scheduling another slice.
    runningAll_ = false;
    stopMP();
    mainFitWindow->paramframe->showRunningAll(false);
}

void TabFittingWindow::finished(std::uint64_t gen, const sim::FitOutcome& out) {
    // A result from an old generation, or one that arrives after Stop, is not applied; the call
    // only tidies the stopping list.
    if (gen != generation_ || !job_) {
        reap();
        return;
    }
    stopping_.push_back(std::move(job_));  // its thread is ending; never joined here
    reap();
    mainFitWindow->paramframe->showRunning(false);
    const auto jobTabs = std::move(jobTabs_);
    jobTabs_.clear();
    bool ok = false;
    guarded([&] {
        // Any status other than Done throws, with the outcome's message or a default, so no
        // results are stored and ok stays false.
        if (out.status != sim::FitOutcome::Status::Done)
            throw FittingException(out.message.empty() ? "Optimal parameters not found" : out.message);
        for (const JobTab& jt : jobTabs) {
            if (!jt.window) continue;  // the tab went meanwhile
            // Tab t gets the solution values in [first, second). With ranges {0,3} and {3,5}, the
            // main tab gets x[0..2] and the next tab x[3..4]. The fields are refreshed only if the
            // tab is still on the slice that was fitted.
            const std::vector<double> part(out.x.begin() + static_cast<long>(jt.range.first),
                                           out.x.begin() + static_cast<long>(jt.range.second));
            jt.window->params->setResults(jt.loc, part, jt.used);
            if (jt.window->params->location() == jt.loc) jt.window->paramframe->dispParams();
        }
        ok = true;
        disp(true);
    });
    // Runs after any applied or failed result, with the main window's fitted slice.
    if (onFitApplied && !jobTabs.empty()) onFitApplied(jobTabs.front().loc);
    // Fit all goes on only after a successful fit; a failed one ends the run.
    if (runningAll_) {
        if (ok) {
            guarded([&] { fitNextSlice(); });
        } else {
            runningAll_ = false;
            mainFitWindow->paramframe->showRunningAll(false);
        }
    }
}

void TabFittingWindow::fitAll() {
    // Refused while a fit or a run is going. The slice order comes from the main window's model.
    if (job_ || runningAll_) return;
    runningAll_ = true;
    allOrder_ = mainFitWindow->params->fitAllOrder();
    allIndex_ = 0;
    mainFitWindow->paramframe->showRunningAll(true);
    fitNextSlice();
}

void TabFittingWindow::fitNextSlice() {
    // Ends the run once every slice in the order has been fitted.
    if (!runningAll_ || job_) return;
    if (allIndex_ >= allOrder_.size()) {
        runningAll_ = false;
        mainFitWindow->paramframe->showRunningAll(false);
        return;
    }
    const auto loc = allOrder_[allIndex_++];
    // Each slice is selected and then fitted. If either throws, the run ends and the exception
    // goes on to the caller.
    try {
        mainFitWindow->setSlice(loc);
        fit();
    } catch (...) {
        runningAll_ = false;
        mainFitWindow->paramframe->showRunningAll(false);
        throw;
    }
}

void TabFittingWindow::cancel() {
    // The run and the current job end before the shell closes the window.
    runningAll_ = false;
    stopMP();
    shell->closeFitWindow(this);
}

}  // namespace tarvik
