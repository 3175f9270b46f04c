#pragma once
// The plot settings of one workspace's view, and the program's preferences
// (the settings file).
#include "gui/settings.h"
#include "gui/toolWindows.h"

#include <QWidget>

#include <array>
#include <functional>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QPushButton;
class QSpinBox;
class QTabWidget;

namespace tarvik {

struct ViewSettings;

// "Preferences" of a view (Plot → Plot Settings): every change previews and
// sets the view's settings back; Ok stores them.
class PlotSettingsWindow : public ToolWindows {
public:
    explicit PlotSettingsWindow(WorkspaceHost* father);
    void applyFunc() override;

    QTabWidget* tabs;
    QDoubleSpinBox* lwSpinBox;
    QPushButton* lineColorButton;
    QCheckBox* xgridCheck;
    QCheckBox* ygridCheck;
    QSpinBox* xTicksSpinBox;
    QSpinBox* yTicksSpinBox;
    QComboBox* cmEntry;
    QCheckBox* constColorCheck;
    QPushButton* posColorButton;
    QPushButton* negColorButton;

    // The colours chosen so far ("#rrggbb").
    QString lineColor, posColor, negColor;

    // Draws the view with the window's values, then gives the view its own back.
    void preview();

private:
    void putInto(ViewSettings& s) const;
    void pickColor(QString& target, const QString& title);
};

// "Preferences" of the program (File → Preferences), over the main window's
// settings. Store copies the controls into `target` and writes the settings
// file with `save`; a failed write restores `target`, reports and stays open.
class PreferenceWindow : public QWidget {
public:
    PreferenceWindow(ShellHost* father, Settings& target, std::function<void()> save);

    QTabWidget* tabs;
    // Window
    QSpinBox* widthSpinBox;
    QSpinBox* heightSpinBox;
    QCheckBox* maximizedCheck;
    QCheckBox* askNameCheck;
    QCheckBox* toolbarCheck;
    QPushButton* toolbarButton;
    // Plot
    QDoubleSpinBox* lwSpinBox;
    QPushButton* lineColorButton;
    QCheckBox* xgridCheck;
    QCheckBox* ygridCheck;
    QSpinBox* xTicksSpinBox;
    QSpinBox* yTicksSpinBox;
    QButtonGroup* unitGroup;
    QCheckBox* ppmCheck;
    QCheckBox* zeroScrollCheck;
    QDoubleSpinBox* zoomStepSpinBox;
    QCheckBox* showTitleCheck;
    // Contour
    QComboBox* cmEntry;
    QCheckBox* constColorCheck;
    QPushButton* posColorButton;
    QPushButton* negColorButton;
    QDoubleSpinBox* widthRatioSpinBox;
    QDoubleSpinBox* heightRatioSpinBox;

    QPushButton* cancelButton;
    QPushButton* storeButton;
    QPushButton* resetButton;

    QString lineColor, posColor, negColor;
    QStringList toolbarList;  // pending until Store

    void editToolbar();
    void applyAndClose();
    void reset();
    void closeWindow();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    // Writes `next` as the settings; on failure the old ones come back.
    void store(const Settings& next);
    ShellHost* father_;
    Settings& target_;
    std::function<void()> save_;
};

// Plot → Plot Settings; the preferences window is opened by the main window,
// which owns the settings.
void registerPreferenceActions(ActionRegistry& registry);

} // namespace tarvik
