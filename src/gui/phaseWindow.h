#pragma once
// "Phasing": zero- and first-order phase correction along the current axis,
// previewed on the displayed slice while sliders, fields and step buttons
// change the angles (degrees); Ok applies it to the data.
#include "gui/toolWindows.h"
#include "view/phaseRules.h"

class QSlider;
class QTimer;

namespace tarvik {

class StepButton;

class PhaseWindow : public ToolWindows {
public:
    explicit PhaseWindow(WorkspaceHost* father);

    // Slider handlers; programmatic moves (available false) are ignored.
    void setZeroOrder(int value);
    void setFirstOrder(int value);
    // Return in the angle fields; with preview false only the state follows.
    void inputZeroOrder(bool preview = true);
    void inputFirstOrder(bool preview = true);
    // The step buttons pass ±1 times the keyboard multiplier.
    void stepPhase(double step0, double step1);
    void autophase(int n);
    void inputRef();
    void setRef(double value);
    void pickRef();
    void applyFunc() override;
    void closeWindow() override;

    // Slider moves draw once per pass of the event loop; this draws a pending
    // preview now. True when one was pending.
    bool flushPreview();
    bool previewPending() const { return pending_; }

    phasing::PhaseState state;
    bool available = true;
    bool hasPivot = false;  // frequency-domain data when opened

    QPushButton* autoZeroButton;
    QPushButton* autoFirstButton;
    QPushButton* pickRefButton = nullptr;
    StepButton* zeroLeft;
    StepButton* zeroRight;
    StepButton* firstLeft;
    StepButton* firstRight;
    QLineEdit* zeroEntry;
    QLineEdit* firstEntry;
    QLineEdit* refEntry = nullptr;
    QSlider* zeroScale;
    QSlider* firstScale;

private:
    double readField(QLineEdit* field, const char* message) const;
    void writeZero();
    void writeFirst();
    void moveSlider(QSlider* slider, int position);
    void preview();
    void schedulePreview();
    QTimer* previewTimer_;
    bool pending_ = false;
};

void registerPhaseActions(ActionRegistry& registry);

} // namespace tarvik
