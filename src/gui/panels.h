#pragma once
// The three panels around a workspace's canvas. They hold no data: every
// control reads the view when refreshed and hands changes to the view.
#include <QWidget>

#include <optional>
#include <vector>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGridLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QScrollArea;

namespace tarvik {

class WorkspaceHost;
class SliceSpinBox;

// Dimensions and positions of the shown slice, plus the stack settings.
class SideFrame : public QWidget {
public:
    explicit SideFrame(WorkspaceHost* father);
    void upd();
    void frameEnable(bool enable);
    // A dimension spin box changed (or, with `button`, an axis was chosen).
    void getSlice(int n, bool button = false);
    void setAxes(bool first);
    void setToFrom();
    void setSpacing();
    void scrollSpacing(double value);

    std::vector<SliceSpinBox*> entries;  // one per dimension
    SliceSpinBox* fromSpin = nullptr;
    SliceSpinBox* toSpin = nullptr;
    SliceSpinBox* stepSpin = nullptr;
    QLineEdit* spacingEntry = nullptr;

private:
    bool twoD() const;
    WorkspaceHost* father_;
    QWidget* content_ = nullptr;
    QGridLayout* dimGrid_ = nullptr;
    QGridLayout* plotGrid_ = nullptr;
    QButtonGroup* xGroup_ = nullptr;
    QButtonGroup* yGroup_ = nullptr;
    QScrollArea* scroll_ = nullptr;
};

// Fourier button, domain, whole echo, frequency and width, plot part, units.
class BottomFrame : public QWidget {
public:
    explicit BottomFrame(WorkspaceHost* father);
    void upd();
    void frameEnable(bool enable);
    void changeSpec(int id);
    void setWholeEcho(bool on);
    void changeFreq();
    void changePlot(int index);
    void changeAxis(int index, bool update = true);

    QPushButton* fourierButton;
    QRadioButton* timeButton;
    QRadioButton* freqButton;
    QCheckBox* echoTick;
    QLineEdit* freqEntry;
    QLineEdit* swEntry;
    QComboBox* plotDrop;
    QComboBox* axisDropTime;
    QComboBox* axisDropFreq;
    QLabel* axis2Label;
    QComboBox* axisDropTime2;
    QComboBox* axisDropFreq2;

private:
    WorkspaceHost* father_;
};

// Readout of a picked position.
class TextFrame : public QWidget {
public:
    explicit TextFrame(WorkspaceHost* father);
    void upd();
    void frameEnable(bool enable);
    void getPosition();
    void setLabels(const std::vector<double>& position);

    QPushButton* getButton;
    QLineEdit* xpoint;
    QLineEdit* ypoint;
    QLineEdit* xpos;
    QLineEdit* ypos;
    QLineEdit* amp;
    QLineEdit* deltaxpoint;
    QLineEdit* deltaypoint;
    QLineEdit* deltaamp;
    double oldx = 0.0, oldy = 0.0, oldamp = 0.0;

private:
    WorkspaceHost* father_;
    std::vector<QWidget*> yWidgets_;
};

// printf-style text of one number in the "C" locale (%.6f, %#.3g ...).
QString formatNumber(const char* format, double value);

} // namespace tarvik
