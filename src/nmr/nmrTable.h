#pragma once
// State of the NMR periodic table: the isotope table grouped by element, the
// magnetic field, the isotope shown per element, and the texts of the table,
// details and list windows. The windows only read and show these.
#include "nmr/loadIsotopes.h"

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace tarvik {

// "0", "1/2", "1", "3/2", ... for 2I = 0, 1, 2, 3, ...
std::string spinName(int twoI);
// Qt colour name of a spin's frame; "grey" from 2I = 18 on.
std::string spinColour(int twoI);
// 2I of a spin read from the table (whole by the loader's checks).
int twoSpin(double spin);

// Placement of an element in the 18-column periodic table: rows 0-6 are the
// periods, rows 7 and 8 the lanthanides and actinides (from column 2).
struct CellPosition {
    int row = 0;
    int column = 0;
};
std::optional<CellPosition> cellPosition(int atomNum);

enum class ListOrder {
    ElementNumber,
    FrequencyDescending,
    FrequencyAscending,
    SpinDescending,
    SpinAscending,
    QDescending,
    QAscending,
    AbundanceDescending,
    AbundanceAscending,
    SensitivityDescending,
    SensitivityAscending,
};
// The texts of the list window's order choice, in ListOrder order.
extern const std::array<const char*, 11> LIST_ORDER_NAMES;
extern const std::array<const char*, 8> LIST_COLUMN_NAMES;

class NmrTable {
public:
    static constexpr double B0_FACTOR = 2.348741074783916;  // T per MHz of a 1 % nucleus
    static constexpr double ELECTRON_FACTOR = 28.02495266;  // GHz per T
    static constexpr double START_FREQ_CONST = 6.0;         // 1H at 600 MHz

    explicit NmrTable(IsotopeInfo info);

    const IsotopeInfo& info() const { return info_; }

    // Largest atomic number in the file (0 for an empty table).
    int maxAtomNum() const { return static_cast<int>(elements_.size()); }
    // The file has a line for this element.
    bool hasLines(int atomNum) const;
    // Some line of this element has a mass number.
    bool hasNmrIsotopes(int atomNum) const;
    // The element's isotopes with a mass number, in file order.
    const std::vector<std::size_t>& isotopesOf(int atomNum) const;
    std::size_t maxIsotopeCount() const { return maxIsotopeCount_; }
    const std::vector<std::string>& sortedSymbols() const { return sortedSymbols_; }
    // The element whose first line carries this symbol.
    std::optional<int> atomNumOfSymbol(const std::string& symbol) const;
    // Symbol and name of an element that has lines ("" otherwise).
    std::string symbolOf(int atomNum) const;
    std::string elementNameOf(int atomNum) const;

    // ---- field strength ----
    double freqConst() const { return freqConst_; }
    double b0() const { return freqConst_ * B0_FACTOR; }
    double electronFreq() const { return freqConst_ * B0_FACTOR * ELECTRON_FACTOR; }
    // Resonance frequency in MHz; absent without a frequency ratio.
    std::optional<double> frequency(std::size_t isotope) const;
    // Each returns false and changes nothing when the value cannot set the
    // field (not finite, or an isotope without a frequency ratio).
    bool setB0(double tesla);
    bool setElectronFreq(double gigahertz);
    bool setFrequency(std::size_t isotope, double megahertz);
    bool setElementFrequency(int atomNum, double megahertz);

    // ---- selected isotope per element ----
    std::optional<std::size_t> selected(int atomNum) const;
    // Throws std::out_of_range when the isotope does not belong to the element.
    void select(int atomNum, std::size_t isotope);
    // 2I of the spins among the selected isotopes, ascending, once each.
    std::vector<int> legendSpins() const;

    // ---- periodic-table texts ----
    std::string b0Text() const;        // "%0.2f"
    std::string electronText() const;  // "%0.2f"
    // "13: <sup>27</sup>Al", "18: Ar", or "119: " for a number without lines.
    std::string cellLabel(int atomNum) const;
    // The selected isotope's frequency "%0.2f"; "" without NMR isotopes, "-"
    // without a frequency ratio.
    std::string cellText(int atomNum) const;
    // The frame colour of the cell (the selected isotope's spin), if any.
    std::optional<std::string> cellColour(int atomNum) const;
    // The cell accepts a typed frequency.
    bool cellEditable(int atomNum) const;

    // ---- details texts ----
    std::string massText(std::size_t isotope) const;
    std::string spinText(std::size_t isotope) const;
    std::string abundanceText(std::size_t isotope) const;  // with " [lifetime]" when unstable
    std::string gammaText(std::size_t isotope) const;
    std::string qText(std::size_t isotope) const;
    std::string frequencyText(std::size_t isotope) const;  // shortest text, "-" without ratio
    std::string sensitivityText(std::size_t isotope, std::size_t reference) const;  // "%0.4g"
    std::string linewidthText(std::size_t isotope) const;  // "%#2.2f"

    // ---- list window ----
    std::vector<std::size_t> listRows(ListOrder order) const;
    std::array<std::string, 8> listRow(std::size_t isotope) const;

private:
    IsotopeInfo info_;
    double freqConst_ = START_FREQ_CONST;
    std::vector<std::vector<std::size_t>> elements_;  // index Z - 1
    std::vector<bool> hasLines_;
    std::vector<std::optional<std::size_t>> selected_;
    std::size_t maxIsotopeCount_ = 0;
    std::vector<std::string> sortedSymbols_;
    std::optional<std::size_t> hydrogen_;  // the first isotope of hydrogen

    std::optional<double> relativeSensitivity(std::size_t isotope, std::optional<std::size_t> reference) const;
};

}  // namespace tarvik
