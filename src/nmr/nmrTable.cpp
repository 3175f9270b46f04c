/*
 * Groups the isotope table by element and derives every text that the periodic-table, details and
 * list windows show. The constructor files isotope indices by atomic number (index Z - 1), keeping
 * only lines with a mass number as NMR isotopes, and picks a default isotope per element; select()
 * changes it later. A single value, freqConst_, sets the field: each frequency is freqConst_ times
 * the isotope's frequency ratio, and each setter solves for freqConst_ from a field strength, an
 * electron frequency or a typed frequency.
 */
#include "nmr/nmrTable.h"

#include "core/literal.h"
#include "nmr/numberFormat.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace tarvik {

// Indexed by the integer value of ListOrder, so the entries must stay in the enum's order.
const std::array<const char*, 11> LIST_ORDER_NAMES = {
    "Element number",         "Frequency (Descending)", "Frequency (Ascending)", "Spin (Descending)",
    "Spin (Ascending)",       "Q (Descending)",         "Q (Ascending)",         "Abundance (Descending)",
    "Abundance (Ascending)",  "Sensitivity (Descending)", "Sensitivity (Ascending)",
};

// Headers of the eight strings listRow returns, in the same order.
const std::array<const char*, 8> LIST_COLUMN_NAMES = {
    "Nucleus", "Name", "Spin", "Abundance [%]", "Q [fm^2]", "Frequency ratio [%]", "Frequency [MHz]",
    "Sensitivity [1H]",
};

namespace {

// Indexed by 2I, so only 2I = 0 to 17 have a colour here.
constexpr std::array<const char*, 18> SPIN_COLOURS = {
    "white", "blue",   "orange", "green",   "yellow", "red",     "lime", "olive",   "lightBlue",
    "maroon", "gray",  "pink",   "magenta", "black",  "cyan",    "crimson", "navy", "beige",
};

// Absent values sort below every real value.
constexpr double ABSENT_KEY = -1e32;

// Returned by reference for out-of-range atomic numbers, so isotopesOf can always hand back a
// reference.
const std::vector<std::size_t> NO_ISOTOPES;

// "-" marks an absent value in every table text.
std::string optionalText(const std::optional<double>& v) { return v ? realText(*v) : "-"; }

}  // namespace

// e.g. 4 gives "2" and 3 gives "3/2".
std::string spinName(int twoI) {
    if (twoI % 2 == 0) return std::to_string(twoI / 2);
    return std::to_string(twoI) + "/2";
}

std::string spinColour(int twoI) {
    if (twoI < 0 || twoI >= static_cast<int>(SPIN_COLOURS.size())) return "grey";
    return SPIN_COLOURS[static_cast<std::size_t>(twoI)];
}

// Rounds instead of truncating, so a stored 1.4999... still gives 3.
int twoSpin(double spin) { return static_cast<int>(std::lround(2 * spin)); }

// Periods 6 and 7 leave out the lanthanides and actinides. z = 57 maps to row 7, column 2, while z
// = 71 continues period 6 at row 5, column 2. z = 13 gives row 2, column 13 - 13 + 12 = 12.
// Numbers outside 1 to 118 get no cell.
std::optional<CellPosition> cellPosition(int z) {
    if (z == 1) return CellPosition{0, 0};
    if (z == 2) return CellPosition{0, 17};
    if (z >= 3 && z <= 4) return CellPosition{1, z - 3};
    if (z >= 5 && z <= 10) return CellPosition{1, z - 5 + 12};
    if (z >= 11 && z <= 12) return CellPosition{2, z - 11};
    if (z >= 13 && z <= 18) return CellPosition{2, z - 13 + 12};
    if (z >= 19 && z <= 36) return CellPosition{3, z - 19};
    if (z >= 37 && z <= 54) return CellPosition{4, z - 37};
    if (z >= 55 && z <= 56) return CellPosition{5, z - 55};
    if (z >= 57 && z <= 70) return CellPosition{7, z - 57 + 2};
    if (z >= 71 && z <= 86) return CellPosition{5, z - 71 + 2};
    if (z >= 87 && z <= 88) return CellPosition{6, z - 87};
    if (z >= 89 && z <= 102) return CellPosition{8, z - 89 + 2};
    if (z >= 103 && z <= 118) return CellPosition{6, z - 103 + 2};
    return std::nullopt;
}

NmrTable::NmrTable(IsotopeInfo info) : info_(std::move(info)) {
    // The per-element vectors are sized by the largest atomic number present, so numbers missing
    // from the file get empty entries instead of breaking the indexing.
    int maxZ = 0;
    for (int z : info_.atomNum) maxZ = std::max(maxZ, z);
    elements_.resize(static_cast<std::size_t>(maxZ));
    hasLines_.assign(static_cast<std::size_t>(maxZ), false);
    selected_.resize(static_cast<std::size_t>(maxZ));
    for (std::size_t i = 0; i < info_.size(); ++i) {
        // The loader keeps only atomic numbers of 1 or more, so zi never wraps around.
        const auto zi = static_cast<std::size_t>(info_.atomNum[i] - 1);
        hasLines_[zi] = true;
        if (info_.atomMass[i]) elements_[zi].push_back(i);
        // Only the first hydrogen line with a mass number becomes the list's sensitivity
        // reference.
        if (!hydrogen_ && info_.atomNum[i] == 1 && info_.atomMass[i]) hydrogen_ = i;
        // A linear search keeps each symbol once; the sort below then orders them by character
        // codes.
        if (std::find(sortedSymbols_.begin(), sortedSymbols_.end(), info_.name[i]) == sortedSymbols_.end())
            sortedSymbols_.push_back(info_.name[i]);
    }
    std::sort(sortedSymbols_.begin(), sortedSymbols_.end());
    for (std::size_t zi = 0; zi < elements_.size(); ++zi) {
        const auto& isotopes = elements_[zi];
        maxIsotopeCount_ = std::max(maxIsotopeCount_, isotopes.size());
        if (isotopes.empty()) continue;
        // The most sensitive isotope (the first of equals), else the first.
        std::optional<std::size_t> best;
        for (std::size_t i : isotopes) {
            const auto& s = info_.sensitivity[i];
            // Strict > keeps the earlier of equal sensitivities, and an isotope without a
            // sensitivity is never chosen over one that has it.
            if (s && (!best || *s > *info_.sensitivity[*best])) best = i;
        }
        // Every element with NMR isotopes gets a selection, so selected() is absent only for
        // elements without any.
        selected_[zi] = best ? *best : isotopes.front();
    }
}

// The range check comes first, so the vector is indexed only within 1 to maxAtomNum().
bool NmrTable::hasLines(int z) const { return z >= 1 && z <= maxAtomNum() && hasLines_[static_cast<std::size_t>(z - 1)]; }

bool NmrTable::hasNmrIsotopes(int z) const { return !isotopesOf(z).empty(); }

const std::vector<std::size_t>& NmrTable::isotopesOf(int z) const {
    if (z < 1 || z > maxAtomNum()) return NO_ISOTOPES;
    return elements_[static_cast<std::size_t>(z - 1)];
}

// Scans in ascending order, so the lowest atomic number whose first line has the symbol wins.
std::optional<int> NmrTable::atomNumOfSymbol(const std::string& symbol) const {
    for (int z = 1; z <= maxAtomNum(); ++z)
        if (symbolOf(z) == symbol) return z;
    return std::nullopt;
}

std::string NmrTable::symbolOf(int z) const {
    for (std::size_t i = 0; i < info_.size(); ++i)
        if (info_.atomNum[i] == z) return info_.name[i];
    return {};
}

std::string NmrTable::elementNameOf(int z) const {
    for (std::size_t i = 0; i < info_.size(); ++i)
        if (info_.atomNum[i] == z) return info_.fullName[i];
    return {};
}

std::optional<double> NmrTable::frequency(std::size_t i) const {
    // at() throws std::out_of_range for an index past the table.
    const auto& xi = info_.freqRatio.at(i);
    if (!xi) return std::nullopt;
    return freqConst_ * *xi;
}

bool NmrTable::setB0(double tesla) {
    if (!std::isfinite(tesla)) return false;
    // e.g. 14.09 T gives freqConst of about 6.0, so a nucleus with a ratio of 100 % resonates at
    // 600 MHz.
    freqConst_ = tesla / B0_FACTOR;
    return true;
}

bool NmrTable::setElectronFreq(double ghz) {
    if (!std::isfinite(ghz)) return false;
    // Inverse of electronFreq(): gigahertz to tesla by ELECTRON_FACTOR, then tesla to freqConst by
    // B0_FACTOR.
    freqConst_ = ghz / (B0_FACTOR * ELECTRON_FACTOR);
    return true;
}

bool NmrTable::setFrequency(std::size_t i, double mhz) {
    const auto& xi = info_.freqRatio.at(i);
    // The loader accepts only positive ratios, so this never divides by zero.
    if (!xi || !std::isfinite(mhz)) return false;
    // e.g. 600 MHz on a ratio of 100 gives freqConst 6, and every other isotope's frequency
    // follows from it.
    freqConst_ = mhz / *xi;
    return true;
}

bool NmrTable::setElementFrequency(int z, double mhz) {
    // Uses the element's selected isotope; false when the element has none or that isotope has no
    // ratio.
    const auto sel = selected(z);
    return sel && setFrequency(*sel, mhz);
}

std::optional<std::size_t> NmrTable::selected(int z) const {
    if (z < 1 || z > maxAtomNum()) return std::nullopt;
    return selected_[static_cast<std::size_t>(z - 1)];
}

void NmrTable::select(int z, std::size_t isotope) {
    const auto& isotopes = isotopesOf(z);
    // Out-of-range numbers get the empty list and fail this membership test, so the index below
    // stays in range.
    if (std::find(isotopes.begin(), isotopes.end(), isotope) == isotopes.end())
        throw std::out_of_range("NmrTable::select: isotope not of this element");
    selected_[static_cast<std::size_t>(z - 1)] = isotope;
}

// Only selected isotopes with a spin count; sort followed by unique leaves each 2I once for the
// legend.
std::vector<int> NmrTable::legendSpins() const {
    std::vector<int> spins;
    for (const auto& sel : selected_)
        if (sel && info_.spin[*sel]) spins.push_back(twoSpin(*info_.spin[*sel]));
    std::sort(spins.begin(), spins.end());
    spins.erase(std::unique(spins.begin(), spins.end()), spins.end());
    return spins;
}

std::string NmrTable::b0Text() const { return formatNumber("%0.2f", b0()); }

std::string NmrTable::electronText() const { return formatNumber("%0.2f", electronFreq()); }

std::string NmrTable::cellLabel(int z) const {
    std::string label = std::to_string(z) + ": ";
    if (!hasLines(z)) return label;
    const auto sel = selected(z);
    if (!sel) return label + symbolOf(z);
    // The selected isotope always has a mass, because selections come only from isotopesOf, which
    // holds only lines with one.
    return label + "<sup>" + std::to_string(static_cast<int>(*info_.atomMass[*sel])) + "</sup>" + info_.name[*sel];
}

std::string NmrTable::cellText(int z) const {
    const auto sel = selected(z);
    if (!sel) return {};
    const auto f = frequency(*sel);
    return f ? formatNumber("%0.2f", *f) : "-";
}

std::optional<std::string> NmrTable::cellColour(int z) const {
    const auto sel = selected(z);
    if (!sel || !info_.spin[*sel]) return std::nullopt;
    return spinColour(twoSpin(*info_.spin[*sel]));
}

bool NmrTable::cellEditable(int z) const {
    const auto sel = selected(z);
    return sel && info_.freqRatio[*sel].has_value();
}

std::string NmrTable::massText(std::size_t i) const {
    const auto& m = info_.atomMass.at(i);
    return m ? std::to_string(static_cast<int>(*m)) : "-";
}

std::string NmrTable::spinText(std::size_t i) const {
    const auto& s = info_.spin.at(i);
    return s ? spinName(twoSpin(*s)) : "-";
}

std::string NmrTable::abundanceText(std::size_t i) const {
    std::string text = optionalText(info_.abundance.at(i));
    // Stable isotopes carry "-" or an empty field and get no bracket.
    const std::string& life = info_.lifetime[i];
    if (!life.empty() && life != "-") text += " [" + life + "]";
    return text;
}

std::string NmrTable::gammaText(std::size_t i) const { return optionalText(info_.gamma.at(i)); }

std::string NmrTable::qText(std::size_t i) const { return optionalText(info_.q.at(i)); }

std::string NmrTable::frequencyText(std::size_t i) const { return optionalText(frequency(i)); }

// Ratio of this isotope's sensitivity to the reference's; absent when either value is missing or
// no reference is given.
std::optional<double> NmrTable::relativeSensitivity(std::size_t i, std::optional<std::size_t> ref) const {
    const auto& s = info_.sensitivity.at(i);
    if (!s || !ref) return std::nullopt;
    const auto& r = info_.sensitivity.at(*ref);
    // A reference of zero sensitivity (zero abundance or gamma) gives no ratio.
    if (!r || *r == 0.0) return std::nullopt;
    return *s / *r;
}

std::string NmrTable::sensitivityText(std::size_t i, std::size_t reference) const {
    const auto rel = relativeSensitivity(i, reference);
    return rel ? formatNumber("%0.4g", *rel) : "-";
}

std::string NmrTable::linewidthText(std::size_t i) const {
    const auto& f = info_.linewidthFactor.at(i);
    return f ? formatNumber("%#2.2f", *f) : "-";
}

std::vector<std::size_t> NmrTable::listRows(ListOrder order) const {
    std::vector<std::size_t> rows;
    // Collects rows element by element, each in file order. This is the ElementNumber order and
    // also the tie order for the sorts below.
    for (const auto& isotopes : elements_) rows.insert(rows.end(), isotopes.begin(), isotopes.end());
    if (order == ListOrder::ElementNumber) return rows;

    const auto key = [this, order](std::size_t i) -> double {
        std::optional<double> v;
        switch (order) {
        case ListOrder::FrequencyDescending:
        case ListOrder::FrequencyAscending: v = frequency(i); break;
        case ListOrder::SpinDescending:
        case ListOrder::SpinAscending: v = info_.spin[i]; break;
        case ListOrder::QDescending:
        case ListOrder::QAscending: v = info_.q[i]; break;
        case ListOrder::AbundanceDescending:
        case ListOrder::AbundanceAscending: v = info_.abundance[i]; break;
        case ListOrder::SensitivityDescending:
        case ListOrder::SensitivityAscending: v = info_.sensitivity[i]; break;
        case ListOrder::ElementNumber: break;
        }
        return v ? *v : ABSENT_KEY;
    };
    // Keys are computed once per row. Indices not in rows keep ABSENT_KEY but are never compared.
    std::vector<double> keys(info_.size(), ABSENT_KEY);
    for (std::size_t i : rows) keys[i] = key(i);
    // stable_sort ascending keeps ties in file order. Descending orders reverse the whole list, so
    // there ties run in reverse file order and absent values, which have the lowest key, come
    // last.
    std::stable_sort(rows.begin(), rows.end(), [&keys](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });
    switch (order) {
    case ListOrder::FrequencyDescending:
    case ListOrder::SpinDescending:
    case ListOrder::QDescending:
    case ListOrder::AbundanceDescending:
    case ListOrder::SensitivityDescending: std::reverse(rows.begin(), rows.end()); break;
    default: break;
    }
    return rows;
}

std::array<std::string, 8> NmrTable::listRow(std::size_t i) const {
    // The list always compares with hydrogen; the column shows "-" when the file has no hydrogen
    // line with a mass.
    const auto rel = relativeSensitivity(i, hydrogen_);
    return {info_.formatName.at(i),
            info_.fullName[i],
            spinText(i),
            optionalText(info_.abundance[i]),
            optionalText(info_.q[i]),
            optionalText(info_.freqRatio[i]),
            frequencyText(i),
            rel ? realText(*rel) : "-"};
}

}  // namespace tarvik
