#pragma once
// The calculators of the Utilities menu: dipolar distance, temperature
// calibration and MQMAS extraction. The maths lives in tarvik_nmr.
#include "gui/toolWindows.h"
#include "nmr/loadIsotopes.h"

#include <array>
#include <vector>

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QTabWidget;

namespace tarvik {

// "Dipolar Distance Calculation".
class DipolarDistanceWindow : public ToolWindows {
public:
    DipolarDistanceWindow(ToolHost* father, IsotopeInfo info);
    void applyFunc() override;  // Reset
    // 0: distance group, 1: coupling group.
    void calc(int type);
    void setNucleus(int which, int index);

    std::array<QComboBox*, 2> nucleus{};
    std::array<QLineEdit*, 2> gammaEntries{};
    QLineEdit* rEntry;
    QLineEdit* dEntry;
    std::array<QPushButton*, 2> goButtons{};

private:
    IsotopeInfo info_;
    std::vector<std::size_t> nuclei_;
};

// "Temperature Calibration": chemical-shift and T1 based calibrations.
class TempCalWindow : public ToolWindows {
public:
    explicit TempCalWindow(ToolHost* father);
    void setShiftCalibration(int index);
    void setT1Calibration(int index);
    void shiftToTempCalc();
    void tempToShiftCalc();
    void t1ToTempCalc();
    void tempToT1Calc();

    QTabWidget* tabs;
    QComboBox* shiftChoice;
    QGroupBox* refGroup;
    QLineEdit* delta0Entry;
    QLineEdit* t0Entry;
    QLabel* shiftLabel;
    QLineEdit* shiftEntry;
    QLineEdit* shiftTempEntry;
    QLabel* shiftSource;
    QPushButton* shiftToTempButton;
    QPushButton* tempToShiftButton;
    QComboBox* t1Choice;
    QLineEdit* t1Entry;
    QLineEdit* t1TempEntry;
    QLabel* t1Source;
    QPushButton* t1ToTempButton;
    QPushButton* tempToT1Button;

private:
    void readReferences(QLineEdit* failField, double& delta0, double& t0) const;
};

// "MQMAS": isotropic shift and quadrupolar product from the two peak
// positions of an MQMAS spectrum, and back.
class MqmasExtractWindow : public ToolWindows {
public:
    explicit MqmasExtractWindow(ToolHost* father);
    void applyFunc() override;  // Reset
    void calcIsoPq();
    void calcDelta();

    QComboBox* spinChoice;
    QLineEdit* nu0Entry;
    QLineEdit* delta1Entry;
    QLineEdit* delta2Entry;
    QLineEdit* deltaIsoEntry;
    QLineEdit* pqEntry;
    QPushButton* calcIsoPqButton;
    QPushButton* calcDeltaButton;
};

void registerCalculatorActions(ActionRegistry& registry);

} // namespace tarvik
