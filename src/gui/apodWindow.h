#pragma once
// "Apodize": a window function built from optional factors (Lorentzian,
// Gaussian, cos^2, Hamming, shift and, for data of two or more dimensions,
// shifting), previewed on the displayed slice; Ok applies it along the
// current axis.
#include "gui/toolWindows.h"
#include "view/apodRules.h"

class QSlider;
class QTimer;

namespace tarvik {

class StepButton;

class ApodWindow : public ToolWindows {
public:
    enum class Key { Lor, Gauss, Cos2, Hamming, Shift, Shifting };

    explicit ApodWindow(WorkspaceHost* father);

    // A tick changed: fields follow the tick, then the preview (Lorentzian and
    // Gaussian only when their field does not read as 0).
    void checkEval(Key key);
    // Slider of the Lorentzian or Gaussian factor; the preview waits for the
    // event loop so that a drag draws once per pass.
    void setLorGauss(int value, Key key);
    // `increment` in Hz, keyboard multiplier included.
    void stepLB(double increment, Key key);
    void dropdownChanged(bool update = true);
    void apodPreview();
    // Reads the ticked fields; an unreadable one drops the preview and raises.
    apodization::ApodParams checkInput();
    void applyFunc() override;
    void closeWindow() override;
    bool flushPreview();
    bool previewPending() const { return pending_; }

    double maximum;   // Hz at the sliders' ends
    double lbstep = 1.0;
    double stepSize;  // Hz per click before the multiplier
    bool multiDim;    // the shifting group exists

    QCheckBox* lorTick;
    QCheckBox* gaussTick;
    QCheckBox* cos2Tick;
    QCheckBox* hammingTick;
    QCheckBox* shiftTick;
    QCheckBox* shiftingTick = nullptr;
    QLineEdit* lorEntry;
    QLineEdit* gaussEntry;
    QLineEdit* cos2FreqEntry;
    QLineEdit* cos2PhaseEntry;
    QLineEdit* hammingEntry;
    QLineEdit* shiftEntry;
    QLineEdit* shiftingEntry = nullptr;
    QComboBox* shiftingDropdown = nullptr;
    QComboBox* shiftingAxis = nullptr;
    QSlider* lorScale;
    QSlider* gaussScale;
    StepButton* lorLeft;
    StepButton* lorRight;
    StepButton* gaussLeft;
    StepButton* gaussRight;

private:
    QCheckBox* tick(Key key) const;
    void enableFields(Key key);
    void turnOn(Key key);
    QTimer* previewTimer_;
    bool pending_ = false;
};

void registerApodActions(ActionRegistry& registry);

} // namespace tarvik
