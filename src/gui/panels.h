#pragma once
// The three panels around a workspace's canvas. They hold no data: every
// control reads the view when refreshed and hands changes to the view.
#include <QWidget>

#include <optional>
#include <vector>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QGroupBox;
class QGridLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QScrollArea;
class QSpinBox;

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
    // contour settings
    void setContour();
    void changeProj(int type, int direction);  // direction 1 top, 2 right
    void changeTrace(int index, int direction);  // direction 0 top, 1 right
    void selectTraces();
    void pickedTraces(const std::vector<double>& position);
    void activateRanges(bool on);
    void changeRanges();
    void switchDiagonal(bool on);
    void setDiagonal();
    // The contour view changed its levels by the wheel (fractions).
    void scrollLevels(double minLevels, double maxLevels);
    // multi-plot settings
    void addMultiSpec();  // asks for a workspace
    void addMultiSpecNamed(const QString& name);
    void delMultiSpec(int i);
    void setExtraColor(int i);
    void getExtraSlice(int n, int i, bool button = false);
    // The workspace became current again: the overlays' records may have changed shape.
    void checkChanged();

    std::vector<SliceSpinBox*> entries;  // one per dimension
    SliceSpinBox* fromSpin = nullptr;
    SliceSpinBox* toSpin = nullptr;
    SliceSpinBox* stepSpin = nullptr;
    QLineEdit* spacingEntry = nullptr;
    // contour
    QSpinBox* numLEntry = nullptr;
    QComboBox* contourSignEntry = nullptr;
    QComboBox* contourTypeCombo = nullptr;
    QLabel* multiValueLabel = nullptr;
    QLineEdit* multiValueEntry = nullptr;
    QComboBox* maxLimitType = nullptr;
    QLineEdit* maxContourEntry = nullptr;
    QLineEdit* minContourEntry = nullptr;
    QComboBox* projDropTop = nullptr;
    QComboBox* projDropRight = nullptr;
    SliceSpinBox* projTraceTop = nullptr;
    SliceSpinBox* projTraceRight = nullptr;
    QPushButton* selectTraceButton = nullptr;
    QCheckBox* rangeCheckbox = nullptr;
    std::vector<QWidget*> rangeWidgets;  // labels and boxes shown with the check box
    SliceSpinBox* projTopRangeMax = nullptr;
    SliceSpinBox* projTopRangeMin = nullptr;
    SliceSpinBox* projRightRangeMax = nullptr;
    SliceSpinBox* projRightRangeMin = nullptr;
    QGroupBox* diagonalGroup = nullptr;
    QLineEdit* diagonalEntry = nullptr;
    // multi: one block per overlay
    struct ExtraBlock {
        QLabel* name = nullptr;
        QPushButton* colour = nullptr;
        QPushButton* remove = nullptr;
        QDoubleSpinBox* scale = nullptr;
        QLabel* offsetLabel = nullptr;
        QDoubleSpinBox* offset = nullptr;
        QDoubleSpinBox* shift = nullptr;
        QButtonGroup* axes = nullptr;
        std::vector<SliceSpinBox*> entries;
    };
    std::vector<ExtraBlock> extraBlocks;
    QPushButton* addButton = nullptr;

private:
    bool twoD() const;
    void buildStack(int size);
    void buildContour();
    void buildMulti();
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
    void changeAxis2(int index, bool update = true);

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
