#pragma once
// The controls of each fit type on its parameter frame: the settings written
// in parameter-file heads (spin, spinning mode, rotor angle, conventions ...)
// with their enabling rules, Reset, the mouse picking of start values for
// peaks and CSA sites, and the Czjzek library window. The frame
// (fitWindows.h) asks them to store and show the settings and tells them
// about simulations, slice changes and Reset.
#include "sim/czjzek.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

class QCheckBox;
class QComboBox;
class QCustomPlot;
class QGridLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

namespace tarvik {

class ParamFrameWidget;
class CzjzekPrefWindow;

using HeaderSettings = std::vector<std::pair<std::string, std::string>>;

// The column title (rich text) of a parameter; `unit` is the display unit
// of the x axis.
QString fitColumnTitle(const std::string& key, const std::string& name, const QString& unit);
// Whether the single fields of a fit type offer "Connect Parameter" (the
// quadrupole and MQMAS types have plain single fields).
bool fitSingleLinks(const std::string& key);

class FitTypeControls {
public:
    explicit FitTypeControls(ParamFrameWidget* frame) : frame_(frame) {}
    virtual ~FitTypeControls();

    // The widgets' settings into the frame's header, and back.
    virtual void store(HeaderSettings& header) const;
    virtual void show(const HeaderSettings& header);
    // Reset: the widgets to their defaults (before the base reset) ...
    virtual void reset();
    // ... and what follows it.
    virtual void afterReset() {}
    // After every simulation, fit and redraw of the slice.
    virtual void afterUpdate() {}
    virtual void sliceChanged() {}

    // One header setting shown by a widget.
    struct Setting {
        std::string key, def;
        QLabel* label = nullptr;
        QComboBox* combo = nullptr;
        std::vector<std::string> values;  // header texts of the combo's entries
        QSpinBox* spin = nullptr;
        QLineEdit* edit = nullptr;
        QCheckBox* tick = nullptr;
    };
    Setting* setting(const std::string& key);
    const Setting* setting(const std::string& key) const;

protected:
    ParamFrameWidget* frame_;
    std::vector<Setting> settings_;
    friend std::unique_ptr<FitTypeControls> makeFitTypeControls(ParamFrameWidget*, QWidget*, QGridLayout*, int&);
};

// The controls of a fit type, laid into `options` from `row` on; null for a
// type without its own controls (its settings then show as plain fields).
std::unique_ptr<FitTypeControls> makeFitTypeControls(ParamFrameWidget* frame, QWidget* parent, QGridLayout* options,
                                                     int& row);

// "Library": the Czjzek library settings of a frame, Generate and Load off
// the UI thread, and the distribution of a site drawn as contours.
class CzjzekPrefWindow : public QWidget {
public:
    CzjzekPrefWindow(ParamFrameWidget* frame, bool mqmas);
    ~CzjzekPrefWindow() override;

    QComboBox *spinBox, *masBox = nullptr;
    QSpinBox *chengSpin, *cqGridSpin, *etaGridSpin, *sidebandSpin = nullptr, *siteSpin;
    QLineEdit *cqMinEntry, *cqMaxEntry, *etaMinEntry, *etaMaxEntry;
    QLineEdit *angleEntry = nullptr, *speedEntry = nullptr;
    QCheckBox* satBox = nullptr;
    QPushButton *closeButton, *generateButton, *busyButton, *loadButton, *stopButton, *showButton;
    QLabel *libLabel, *progressLabel;
    QCustomPlot* plot;

    // The frame's library settings into the controls.
    void upd();
    void generate();
    void load();
    void showDistribution();
    void cancelWork();
    bool busy() const { return worker_.joinable() && !done_; }
    // The weights last drawn (rows eta, columns C_Q).
    const std::vector<double>& shownWeights() const { return shown_; }

private:
    void setBusy(bool busy);
    void enableByMode();
    void finishWork(std::shared_ptr<const sim::CzjzekLibrary> lib, std::string name, std::string error,
                    HeaderSettings grid, bool stopped);
    QPointer<ParamFrameWidget> frame_;
    bool mqmas_;
    std::jthread worker_;
    bool done_ = true;
    std::vector<double> shown_;
};

}  // namespace tarvik
