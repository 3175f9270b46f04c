/*
 * Builds two settings windows from the same tabbed layout helpers. The plot settings window reads
 * one view's ViewSettings into its controls, and every control change calls preview, which draws
 * the view with the window's values and then puts the view's own values back; only applyFunc hands
 * the values to the view for good, through its setters. The preferences window edits a Settings
 * object owned by its caller: colours and the toolbar list stay in the window's members until
 * Store, which builds a full Settings from the controls, writes it with the save function and
 * closes only when that succeeds. Every button and control reaction runs inside a guard of the
 * host or of the tool window.
 */
#include "gui/preferenceWindows.h"

#include "gui/colorChoice.h"
#include "gui/menuActions.h"
#include "gui/widgets.h"
#include "view/colors.h"
#include "view/current1D.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>

#include <limits>

namespace tarvik {

namespace {

// The ranges the settings check accepts, so that what is stored reads back.
constexpr double minPositive = 0.1;
// Largest value any box made by realBox accepts.
constexpr double maxReal = 1e6;
// Largest minimum tick count either window accepts; the lower bound is 1.
constexpr int maxTicks = 1000;

// The range is set before the value, so a stored value outside [lo, maxReal] is clamped when
// shown: 0.05 comes up as 0.1 and 2e6 as 1e6. With two decimals a stored 1.237 shows as 1.24, and
// later reads return the shown value.
QDoubleSpinBox* realBox(QWidget* parent, double value, double lo = minPositive) {
    auto* b = new QDoubleSpinBox(parent);
    b->setRange(lo, maxReal);
    b->setSingleStep(0.1);
    b->setDecimals(2);
    b->setValue(value);
    return b;
}

// Same order as realBox: a value outside [lo, hi] is clamped, so a stored tick count of 0 shows as
// 1.
QSpinBox* intBox(QWidget* parent, int value, int lo, int hi) {
    auto* b = new QSpinBox(parent);
    b->setRange(lo, hi);
    b->setValue(value);
    return b;
}

// Lists the maps in colorMapList order; the plot settings window applies the selected index, while
// previews and the preferences window use the shown name.
QComboBox* colorMapBox(QWidget* parent, const QString& current) {
    auto* b = new QComboBox(parent);
    b->addItems(colorMapList());
    // a name outside the list (the start-up check reported it) shows the first map
    b->setCurrentIndex(std::max(0, static_cast<int>(colorMapList().indexOf(current))));
    return b;
}

// A grid of rows "label: control" (a control alone spans both columns).
struct Rows {
    // Set only by page(); it has no initialiser, so page must run on a Rows before any add.
    QGridLayout* grid;
    // Next free row; each add takes one row, whichever overload is used.
    int row = 0;
    void add(const QString& label, QWidget* control) {
        grid->addWidget(new QLabel(label), row, 0);
        grid->addWidget(control, row++, 1);
    }
    void add(QWidget* control) { grid->addWidget(control, row++, 0, 1, 2); }
};

// Creates the tab's widget with a fresh grid layout, points rows at that grid and appends the tab,
// so tabs appear in call order. The returned widget is the parent for that tab's controls.
QWidget* page(QTabWidget* tabs, const QString& title, Rows& rows) {
    auto* w = new QWidget(tabs);
    rows.grid = new QGridLayout(w);
    tabs->addTab(w, title);
    return w;
}

} // namespace

// ------------------------------------------------------------------ plot settings

PlotSettingsWindow::PlotSettingsWindow(WorkspaceHost* father)
    : ToolWindows(father, {.name = QStringLiteral("Preferences")}) {
    // The colours live in string members because the colour buttons hold no value; only pickColor
    // changes them.
    const ViewSettings& s = view().viewSettings;
    lineColor = QString::fromStdString(s.color);
    posColor = QString::fromStdString(s.contourColors[0]);
    negColor = QString::fromStdString(s.contourColors[1]);
    tabs = new QTabWidget(this);
    Rows plot, contour;
    QWidget* plotPage = page(tabs, QStringLiteral("Plot"), plot);
    // A stored linewidth of 0 or below starts the box at 0.1, the same floor the box's range
    // keeps.
    lwSpinBox = realBox(plotPage, std::max(minPositive, s.linewidth));
    plot.add(QStringLiteral("Linewidth:"), lwSpinBox);
    lineColorButton = new QPushButton(QStringLiteral("Line colour"), plotPage);
    plot.add(lineColorButton);
    xgridCheck = new QCheckBox(QStringLiteral("x-grid"), plotPage);
    xgridCheck->setChecked(s.grids[0]);
    plot.add(xgridCheck);
    ygridCheck = new QCheckBox(QStringLiteral("y-grid"), plotPage);
    ygridCheck->setChecked(s.grids[1]);
    plot.add(ygridCheck);
    xTicksSpinBox = intBox(plotPage, s.minXTicks, 1, maxTicks);
    plot.add(QStringLiteral("Min X Ticks:"), xTicksSpinBox);
    yTicksSpinBox = intBox(plotPage, s.minYTicks, 1, maxTicks);
    plot.add(QStringLiteral("Min Y Ticks:"), yTicksSpinBox);

    QWidget* contourPage = page(tabs, QStringLiteral("Contour"), contour);
    cmEntry = colorMapBox(contourPage, QString::fromStdString(s.colorMap));
    contour.add(QStringLiteral("Colourmap:"), cmEntry);
    constColorCheck = new QCheckBox(QStringLiteral("Constant colours"), contourPage);
    constColorCheck->setChecked(s.contourConst);
    contour.add(constColorCheck);
    posColorButton = new QPushButton(QStringLiteral("Positive colour"), contourPage);
    contour.add(posColorButton);
    negColorButton = new QPushButton(QStringLiteral("Negative colour"), contourPage);
    contour.add(negColorButton);
    // The tabs fill cell (0, 0) of the grid the tool window base provides.
    grid()->addWidget(tabs, 0, 0);

    // The signals are connected only after every control holds its start value, so filling the
    // controls triggers no preview. Each later change redraws the view inside the tool window's
    // guard.
    auto onChange = [this] { guarded([this] { preview(); }); };
    connect(lwSpinBox, &QDoubleSpinBox::valueChanged, this, onChange);
    connect(xTicksSpinBox, &QSpinBox::valueChanged, this, onChange);
    connect(yTicksSpinBox, &QSpinBox::valueChanged, this, onChange);
    connect(xgridCheck, &QCheckBox::stateChanged, this, onChange);
    connect(ygridCheck, &QCheckBox::stateChanged, this, onChange);
    connect(constColorCheck, &QCheckBox::stateChanged, this, onChange);
    connect(cmEntry, &QComboBox::currentIndexChanged, this, onChange);
    connect(lineColorButton, &QPushButton::clicked, this,
            [this] { guarded([this] { pickColor(lineColor, QStringLiteral("Line colour")); }); });
    connect(posColorButton, &QPushButton::clicked, this,
            [this] { guarded([this] { pickColor(posColor, QStringLiteral("Positive colour")); }); });
    connect(negColorButton, &QPushButton::clicked, this,
            [this] { guarded([this] { pickColor(negColor, QStringLiteral("Negative colour")); }); });
    finishSetup();
}

// Copies exactly the eight fields that preview's Restore puts back; a field added here must be
// added there too, or previews would leave it changed in the view.
void PlotSettingsWindow::putInto(ViewSettings& s) const {
    s.linewidth = lwSpinBox->value();
    s.minXTicks = xTicksSpinBox->value();
    s.minYTicks = yTicksSpinBox->value();
    s.color = lineColor.toStdString();
    s.colorMap = cmEntry->currentText().toStdString();
    s.grids = {xgridCheck->isChecked(), ygridCheck->isChecked()};
    s.contourConst = constColorCheck->isChecked();
    s.contourColors = {posColor.toStdString(), negColor.toStdString()};
}

// old is declared before restore, so it is still alive when the destructor reads it. The
// destructor runs whether showFid returns or throws, so the view never keeps the preview values;
// only the eight listed fields are put back, and anything else showFid changes in viewSettings
// stays.
void PlotSettingsWindow::preview() {
    Current1D& v = view();
    const ViewSettings old = v.viewSettings;
    struct Restore {
        Current1D& v;
        const ViewSettings& old;
        ~Restore() {
            v.viewSettings.linewidth = old.linewidth;
            v.viewSettings.minXTicks = old.minXTicks;
            v.viewSettings.minYTicks = old.minYTicks;
            v.viewSettings.color = old.color;
            v.viewSettings.colorMap = old.colorMap;
            v.viewSettings.grids = old.grids;
            v.viewSettings.contourConst = old.contourConst;
            v.viewSettings.contourColors = old.contourColors;
        }
    } restore{v, old};
    putInto(v.viewSettings);
    // showFid draws while the window's values sit in viewSettings.
    v.showFid();
}

// chooseColor yields nothing on cancel, and target then keeps its colour.
void PlotSettingsWindow::pickColor(QString& target, const QString& title) {
    if (const auto c = chooseColor(this, QColor(target), title))
        target = colorText(*c);
    // accepted or not, the view shows the window's values
    preview();
}

// Unlike preview, the values reach the view through its setters and stay; the colour map goes in
// as its index in colorMapList rather than its name.
void PlotSettingsWindow::applyFunc() {
    Current1D& v = view();
    v.setColor(lineColor.toStdString());
    v.setContourColors({posColor.toStdString(), negColor.toStdString()});
    v.setLw(lwSpinBox->value());
    v.setTickNum(xTicksSpinBox->value(), yTicksSpinBox->value());
    v.setGrids({xgridCheck->isChecked(), ygridCheck->isChecked()});
    v.setColorMap(cmEntry->currentIndex());
    v.setContourConst(constColorCheck->isChecked());
}

// ------------------------------------------------------------------ preferences

PreferenceWindow::PreferenceWindow(ShellHost* father, Settings& target, std::function<void()> save)
    : QWidget(father->hostWidget(), Qt::Window | Qt::Tool), father_(father), target_(target),
      save_(std::move(save)) {
    // With WA_DeleteOnClose, close() in closeWindow also deletes the window, so nothing may use it
    // after closing.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Preferences"));
    const Settings& s = target_;
    // Colours and the toolbar list are copied so that picking or editing changes only the window
    // until Store; Cancel leaves target_ untouched.
    lineColor = s.defaultColor;
    posColor = s.defaultPosColor;
    negColor = s.defaultNegColor;
    toolbarList = s.defaultToolbarActionList;
    auto* layout = new QGridLayout(this);
    tabs = new QTabWidget(this);
    // The tabs span the three columns taken by Cancel, Store and Reset in row 1.
    layout->addWidget(tabs, 0, 0, 1, 3);

    Rows win, plot, contour;
    QWidget* winPage = page(tabs, QStringLiteral("Window"), win);
    // Width and height accept 1 to 100000; a stored value outside that is clamped by intBox.
    widthSpinBox = intBox(winPage, s.defaultWidth, 1, 100000);
    win.add(QStringLiteral("Width:"), widthSpinBox);
    heightSpinBox = intBox(winPage, s.defaultHeight, 1, 100000);
    win.add(QStringLiteral("Height:"), heightSpinBox);
    maximizedCheck = new QCheckBox(QStringLiteral("Open maximized"), winPage);
    maximizedCheck->setChecked(s.defaultMaximized);
    win.add(maximizedCheck);
    askNameCheck = new QCheckBox(QStringLiteral("Ask workspace name when loading"), winPage);
    askNameCheck->setChecked(s.defaultAskName);
    win.add(askNameCheck);
    toolbarCheck = new QCheckBox(QStringLiteral("Show Shortcut Toolbar"), winPage);
    toolbarCheck->setChecked(s.defaultToolbarActive);
    win.add(toolbarCheck);
    toolbarButton = new QPushButton(QStringLiteral("Edit Toolbar"), winPage);
    win.add(toolbarButton);

    QWidget* plotPage = page(tabs, QStringLiteral("Plot"), plot);
    lwSpinBox = realBox(plotPage, s.defaultLinewidth);
    plot.add(QStringLiteral("Linewidth:"), lwSpinBox);
    lineColorButton = new QPushButton(QStringLiteral("Line colour"), plotPage);
    plot.add(lineColorButton);
    xgridCheck = new QCheckBox(QStringLiteral("x-grid"), plotPage);
    xgridCheck->setChecked(s.defaultGrids[0]);
    plot.add(xgridCheck);
    ygridCheck = new QCheckBox(QStringLiteral("y-grid"), plotPage);
    ygridCheck->setChecked(s.defaultGrids[1]);
    plot.add(ygridCheck);
    xTicksSpinBox = intBox(plotPage, s.defaultMinXTicks, 1, maxTicks);
    plot.add(QStringLiteral("Min X Ticks:"), xTicksSpinBox);
    yTicksSpinBox = intBox(plotPage, s.defaultMinYTicks, 1, maxTicks);
    plot.add(QStringLiteral("Min Y Ticks:"), yTicksSpinBox);
    unitGroup = new QButtonGroup(this);
    auto* units = new QWidget(plotPage);
    auto* unitRow = new QHBoxLayout(units);
    unitRow->setContentsMargins(0, 0, 0, 0);
    const QString unitNames[] = {QStringLiteral("s/Hz"), QStringLiteral("ms/kHz"), QString::fromUtf8("μs/MHz")};
    // Button ids 0, 1 and 2 follow the order of unitNames and are the values stored as
    // defaultUnits; the group keeps at most one checked.
    for (int i = 0; i < 3; ++i) {
        auto* b = new QRadioButton(unitNames[i], units);
        unitGroup->addButton(b, i);
        unitRow->addWidget(b);
    }
    // button() gives null for an id with no button, so a stored unit such as 5 leaves all three
    // unchecked, and Store then writes 0.
    if (QAbstractButton* b = unitGroup->button(s.defaultUnits))
        b->setChecked(true);
    plot.add(QStringLiteral("Units:"), units);
    ppmCheck = new QCheckBox(QStringLiteral("ppm"), plotPage);
    ppmCheck->setChecked(s.defaultPPM);
    plot.add(ppmCheck);
    zeroScrollCheck = new QCheckBox(QStringLiteral("Scroll y-axis from zero"), plotPage);
    zeroScrollCheck->setChecked(s.defaultZeroScroll);
    plot.add(zeroScrollCheck);
    zoomStepSpinBox = realBox(plotPage, s.defaultZoomStep);
    plot.add(QStringLiteral("Zoom step:"), zoomStepSpinBox);
    showTitleCheck = new QCheckBox(QStringLiteral("Show title in plot"), plotPage);
    showTitleCheck->setChecked(s.defaultShowTitle);
    plot.add(showTitleCheck);

    QWidget* contourPage = page(tabs, QStringLiteral("Contour"), contour);
    cmEntry = colorMapBox(contourPage, s.defaultColorMap);
    contour.add(QStringLiteral("Colourmap:"), cmEntry);
    constColorCheck = new QCheckBox(QStringLiteral("Constant colours"), contourPage);
    constColorCheck->setChecked(s.defaultContourConst);
    contour.add(constColorCheck);
    posColorButton = new QPushButton(QStringLiteral("Positive colour"), contourPage);
    contour.add(posColorButton);
    negColorButton = new QPushButton(QStringLiteral("Negative colour"), contourPage);
    contour.add(negColorButton);
    widthRatioSpinBox = realBox(contourPage, s.defaultWidthRatio);
    contour.add(QStringLiteral("Width ratio:"), widthRatioSpinBox);
    heightRatioSpinBox = realBox(contourPage, s.defaultHeightRatio);
    contour.add(QStringLiteral("Height ratio:"), heightRatioSpinBox);

    cancelButton = new QPushButton(QStringLiteral("&Cancel"), this);
    storeButton = new QPushButton(QStringLiteral("&Store"), this);
    resetButton = new QPushButton(QStringLiteral("&Reset"), this);
    layout->addWidget(cancelButton, 1, 0);
    layout->addWidget(storeButton, 1, 1);
    layout->addWidget(resetButton, 1, 2);

    // Turns a member function into a slot that runs it inside the host's guard; the inner [&] only
    // serves the synchronous call.
    auto guardedSlot = [this](void (PreferenceWindow::*f)()) {
        return [this, f] { father_->guarded([&] { (this->*f)(); }); };
    };
    // target points at one of this window's colour members and title is copied into the slot; the
    // connections use this as context, so no slot outlives the members it writes. Unlike the plot
    // settings window, no preview follows a choice.
    auto colorSlot = [this](QString* target, QString title) {
        return [this, target, title] {
            father_->guarded([&] {
                if (const auto c = chooseColor(this, QColor(*target), title))
                    *target = colorText(*c);
            });
        };
    };
    connect(toolbarButton, &QPushButton::clicked, this, guardedSlot(&PreferenceWindow::editToolbar));
    connect(cancelButton, &QPushButton::clicked, this, guardedSlot(&PreferenceWindow::closeWindow));
    connect(storeButton, &QPushButton::clicked, this, guardedSlot(&PreferenceWindow::applyAndClose));
    connect(resetButton, &QPushButton::clicked, this, guardedSlot(&PreferenceWindow::reset));
    connect(lineColorButton, &QPushButton::clicked, this, colorSlot(&lineColor, QStringLiteral("Line colour")));
    connect(posColorButton, &QPushButton::clicked, this, colorSlot(&posColor, QStringLiteral("Positive colour")));
    connect(negColorButton, &QPushButton::clicked, this, colorSlot(&negColor, QStringLiteral("Negative colour")));
    // The window shows itself on construction; callers only create it.
    show();
}

// The toolbar window hands its list back through the callback, which writes only toolbarList, so
// the list takes effect on Store.
void PreferenceWindow::editToolbar() {
    new ToolbarWindow(father_, [this](const QStringList& list) { toolbarList = list; });
}

// Assigns first so save_ writes the new values from target_. If save_ throws, target_ gets the old
// settings back and the exception goes on to the guard, skipping closeWindow, so the window stays
// open with its controls unchanged.
void PreferenceWindow::store(const Settings& next) {
    const Settings old = target_;
    target_ = next;
    try {
        save_();
    } catch (...) {
        target_ = old;
        throw;
    }
    closeWindow();
}

void PreferenceWindow::applyAndClose() {
    // Starts from a copy of target_, so any Settings field without a control here keeps its
    // current value.
    Settings s = target_;
    s.defaultWidth = widthSpinBox->value();
    s.defaultHeight = heightSpinBox->value();
    s.defaultMaximized = maximizedCheck->isChecked();
    s.defaultAskName = askNameCheck->isChecked();
    s.defaultToolbarActive = toolbarCheck->isChecked();
    s.defaultToolbarActionList = toolbarList;
    s.defaultLinewidth = lwSpinBox->value();
    s.defaultColor = lineColor;
    s.defaultGrids = {xgridCheck->isChecked(), ygridCheck->isChecked()};
    s.defaultMinXTicks = xTicksSpinBox->value();
    s.defaultMinYTicks = yTicksSpinBox->value();
    // checkedId is -1 when no unit button is checked, and that is stored as 0.
    s.defaultUnits = std::max(0, unitGroup->checkedId());
    s.defaultPPM = ppmCheck->isChecked();
    s.defaultZeroScroll = zeroScrollCheck->isChecked();
    s.defaultZoomStep = zoomStepSpinBox->value();
    s.defaultShowTitle = showTitleCheck->isChecked();
    s.defaultColorMap = cmEntry->currentText();
    s.defaultContourConst = constColorCheck->isChecked();
    s.defaultPosColor = posColor;
    s.defaultNegColor = negColor;
    s.defaultWidthRatio = widthRatioSpinBox->value();
    s.defaultHeightRatio = heightRatioSpinBox->value();
    store(s);
}

// Stores default-constructed Settings without touching the controls; on success the window closes,
// on failure target_ is restored and the controls still show what they showed.
void PreferenceWindow::reset() { store(Settings{}); }

void PreferenceWindow::closeWindow() { close(); }

// Every close is accepted without a question; pending colours, toolbar list and control values are
// dropped.
void PreferenceWindow::closeEvent(QCloseEvent* event) { event->accept(); }

// ------------------------------------------------------------------ menu actions

void registerPreferenceActions(ActionRegistry& r) {
    // Only the plot settings window is registered here; each trigger creates a new window for that
    // workspace, which the registry does not keep.
    r.onWorkspace("plotprefAct", [](WorkspaceHost& w) { new PlotSettingsWindow(&w); });
}

} // namespace tarvik
