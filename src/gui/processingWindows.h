#pragma once
// Tool windows of the operations along the current axis that take a few
// parameters: sizing, echo swapping, shifting, offset (DC) correction,
// baseline correction and reference deconvolution. Each reads its defaults
// from the workspace's view when it opens, previews through the view and
// applies through the view's forwarders on Ok.
#include "gui/toolWindows.h"

#include <functional>
#include <vector>

class QAbstractButton;
class QSpinBox;

namespace tarvik {

// A tool window that may pick points on the plot. Picks arrive as indices
// along the current axis; closing leaves pick mode.
class PickingToolWindow : public ToolWindows {
public:
    using ToolWindows::ToolWindows;
    void closeWindow() override;
    // The index of a pick, as the plot hands it over.
    virtual void picked(long long index) = 0;
    // The whole pick (index, x, y and, in contour views, the row index and
    // y); by default only its index counts.
    virtual void pickedAt(const std::vector<double>& position);

protected:
    // Arms one pick; the plot leaves pick mode after it and at every redraw.
    void armPick();
    // The plot's pick mode: 1 ordinary, 2 with a cross-hair (contour views).
    void setPickMode(int mode) { pickMode_ = mode; }
    // Picks go on, also across previews, until leavePick.
    void startPicking();
    void leavePick();
    // Runs a preview (a redraw) and arms the next pick if picks go on.
    void previewing(const std::function<void()>& preview);
    // Leaves pick mode and applies; picks go on if the operation refuses.
    void applying(const std::function<void()>& apply);
private:
    bool picking_ = false;
    int pickMode_ = 1;
};

// "Set size": zero filling or truncation.
class SizeWindow : public PickingToolWindow {
public:
    explicit SizeWindow(WorkspaceHost* father);
    void applyFunc() override;
    void picked(long long index) override;
    void stepSize(bool up);
    void sizePreview();
    QLineEdit* sizeEntry;
    QLineEdit* posEntry;
    QPushButton* downButton;
    QPushButton* upButton;

private:
    std::pair<long long, long long> readFields() const;
};

// "Swap echo": the data from the echo top onwards first.
class SwapEchoWindow : public PickingToolWindow {
public:
    explicit SwapEchoWindow(WorkspaceHost* father);
    void applyFunc() override;
    void picked(long long index) override;
    void swapEchoPreview();
    QLineEdit* posEntry;

private:
    FormField* pos_;
};

// "Shifting data": moves the points along the axis.
class ShiftDataWindow : public ToolWindows {
public:
    explicit ShiftDataWindow(WorkspaceHost* father);
    void applyFunc() override;
    // "<" / ">" with the step already multiplied by the held keys.
    void stepShift(long long step);
    void shiftPreview();
    QLineEdit* shiftEntry;
    QAbstractButton* leftShift;
    QAbstractButton* rightShift;
};

// "Offset correction": subtracts the mean of a region.
class DCWindow : public PickingToolWindow {
public:
    explicit DCWindow(WorkspaceHost* father);
    void applyFunc() override;
    void picked(long long index) override;
    void regionChanged();
    void offsetChanged();
    QLineEdit* startEntry;
    QLineEdit* endEntry;
    QLineEdit* offsetEntry;

private:
    FormField* start_;
    FormField* end_;
    FormField* offset_;
    bool pickEnd_ = false;
};

// "Baseline correction": a polynomial fitted outside (or, inverted, inside)
// the picked regions.
class BaselineWindow : public PickingToolWindow {
public:
    explicit BaselineWindow(WorkspaceHost* father);
    void applyFunc() override;
    void picked(long long index) override;
    void closeWindow() override;
    void preview();
    void reset();
    QSpinBox* degreeEntry;
    QCheckBox* invertButton;
    QCheckBox* allTraces;
    QPushButton* resetButton;
    QPushButton* fitButton;
    std::vector<long long> removeList;
};

// "Reference deconvolution".
class FiddleWindow : public PickingToolWindow {
public:
    explicit FiddleWindow(WorkspaceHost* father);
    void applyFunc() override;
    void picked(long long index) override;
    void checkFields();
    QLineEdit* startEntry;
    QLineEdit* endEntry;
    QLineEdit* lbEntry;

private:
    FormField* start_;
    FormField* end_;
    FormField* lb_;
    bool pickEnd_ = false;
};

void registerProcessingActions(ActionRegistry& registry);

} // namespace tarvik
