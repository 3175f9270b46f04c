#pragma once
// Calculator windows of the Utilities menu for chemical-shift tensors and
// quadrupole couplings; the conversions themselves live in tarvik_nmr.
#include "gui/toolWindows.h"
#include "nmr/loadIsotopes.h"

#include <array>
#include <vector>

class QComboBox;
class QLineEdit;

namespace tarvik {

// The isotope table beside the program. A missing or malformed file is
// reported in the status bar of `father` (when given); the table then holds
// what could be read, possibly nothing.
IsotopeInfo loadProgramIsotopes(ToolHost* father);

// "Chemical Shift Conversions": four conventions, "Go" converts one into all.
class ShiftConversionWindow : public ToolWindows {
public:
    explicit ShiftConversionWindow(ToolHost* father);
    // Reset: every field back to "0".
    void applyFunc() override;
    // "Go" of the convention with type number `type`.
    void shiftCalc(int type);
    std::array<std::array<QLineEdit*, 3>, 4> fields{};
    std::array<QPushButton*, 4> goButtons{};
};

// "Quadrupolar Coupling Conversions": C_Q, omega_Q and field gradients.
class QuadConversionWindow : public ToolWindows {
public:
    QuadConversionWindow(ToolHost* father, IsotopeInfo info);
    void applyFunc() override;
    // "Go" of a group: 0 C_Q, 1 omega_Q, 2 field gradients.
    void quadCalc(int type);
    // A user choice in the nucleus list (index into the combo box).
    void setNucleus(int index);

    QComboBox* nucleus;
    QComboBox* spinBox;
    QLineEdit* qEntry;
    QLineEdit* etaEntry;
    QLineEdit* cqEntry;
    QLineEdit* wqEntry;
    std::array<QLineEdit*, 3> vEntries{};
    std::array<QPushButton*, 3> goButtons{};

private:
    IsotopeInfo info_;
    std::vector<std::size_t> nuclei_;  // isotope of each nucleus item after "User"
};

void registerTensorActions(ActionRegistry& registry);

} // namespace tarvik
