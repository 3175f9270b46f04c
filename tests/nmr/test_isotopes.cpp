/*
 * Tests the isotope table read from the shipped IsotopeProperties resource and from small
 * tab-separated files, and the NmrTable view built on it. The shipped table is parsed once and
 * shared by every test; its rows are checked for all elements, agreement of gamma with frequency
 * ratio, pinned values and the derived linewidth factor and sensitivity. Loader tests write
 * tailored files into a TempDir to check padding, skipped lines with numbered warnings and missing
 * files, and NmrTable tests cover field-strength conversion, periodic-table cells, default isotope
 * choice and list sorting.
 */
#include "nmr/loadIsotopes.h"
#include "nmr/nmrTable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include <unistd.h>

using namespace tarvik;
namespace fs = std::filesystem;

namespace {

// TARVIK_SOURCE_DIR is a macro, so the table is read from the source tree rather than the working
// directory.
fs::path resourceTable() { return fs::path(TARVIK_SOURCE_DIR) / "resources" / "IsotopeProperties"; }

const IsotopeInfo& shippedTable() {
    // The function-local static parses the file only on the first call; later tests share the same
    // object.
    static const IsotopeInfo info = getIsotopeInfo(resourceTable());
    return info;
}

// Linear search by formatName returning the first match, or nullopt when no row has that name.
std::optional<std::size_t> find(const IsotopeInfo& info, const std::string& formatName) {
    for (std::size_t i = 0; i < info.size(); ++i)
        if (info.formatName[i] == formatName) return i;
    return std::nullopt;
}

// A scratch directory under the system temp path that is removed with its contents when the object
// goes out of scope.
class TempDir {
public:
    TempDir() {
        // The process id and a per-process counter keep directories from colliding between
        // TempDirs or concurrent test runs.
        path_ = fs::temp_directory_path() / ("tarvik_nmr_" + std::to_string(::getpid()) + "_" + std::to_string(counter_++));
        fs::create_directories(path_);
    }
    ~TempDir() {
        std::error_code ec;
        // The error_code overload keeps the destructor from throwing if removal fails.
        fs::remove_all(path_, ec);
    }
    fs::path write(const std::string& name, const std::string& text) const {
        // Binary mode writes "\r\n" unchanged for the CRLF case, and the temporary stream is
        // closed at the end of this statement, so the file is complete before its path is
        // returned.
        std::ofstream(path_ / name, std::ios::binary) << text;
        return path_ / name;
    }
    const fs::path& path() const { return path_; }

private:
    static inline int counter_ = 0;
    fs::path path_;
};

const std::string HEADER = "Z\tSymbol\tName\tMass\tSpin\tAbundance\tGamma\tQ\tXi\tSample\tCondition\tLifetime\n";

// Isotopes whose reference compounds are shielded by more than a part per
// thousand of the 1H frequency (heavy atoms), and 235U whose gamma has two
// digits: their ratios agree within 2 % (6 % for 235U) only.
const std::map<std::string, double> LOOSE_RATIO = {
    {"87Rb", 0.02},  {"113In", 0.02}, {"115In", 0.02}, {"115Sn", 0.02}, {"117Sn", 0.02}, {"119Sn", 0.02},
    {"121Sb", 0.02}, {"123Te", 0.02}, {"125Te", 0.02}, {"127I", 0.02},  {"138La", 0.02}, {"139La", 0.02},
    {"171Yb", 0.02}, {"181Ta", 0.02}, {"185Re", 0.02}, {"187Re", 0.02}, {"189Os", 0.02}, {"195Pt", 0.02},
    {"199Hg", 0.02}, {"203Tl", 0.02}, {"205Tl", 0.02}, {"207Pb", 0.02}, {"209Bi", 0.02}, {"235U", 0.06},
};

}  // namespace

// Every element from 1 to 103 must appear, and 1H must be row 0 with the values used as references
// elsewhere.
TEST(IsotopeData, LoadsCleanlyWithEveryElement) {
    const auto& info = shippedTable();
    ASSERT_FALSE(info.empty()) << (info.warnings.empty() ? "" : info.warnings.front());
    EXPECT_TRUE(info.warnings.empty()) << info.warnings.front();
    std::set<int> elements(info.atomNum.begin(), info.atomNum.end());
    for (int z = 1; z <= 103; ++z) EXPECT_TRUE(elements.count(z)) << "Z " << z;
    // 1H first among hydrogen, with the defining values
    ASSERT_EQ(info.formatName[0], "1H");
    EXPECT_EQ(*info.gamma[0], 26.7522128);
    EXPECT_EQ(*info.freqRatio[0], 100.0);
    EXPECT_EQ(*info.spin[0], 0.5);
    // atomic numbers never decrease: the table is grouped by element
    EXPECT_TRUE(std::is_sorted(info.atomNum.begin(), info.atomNum.end()));
}

// For each row: names are unique, a row without mass carries no other property, spin and gamma are
// present, a quadrupole moment is present exactly when spin is not 1/2, and Xi / 100 matches
// |gamma| / gamma(1H).
TEST(IsotopeData, PropertiesAreConsistent) {
    const auto& info = shippedTable();
    const double gammaH = *info.gamma[0];
    std::set<std::string> seen;
    for (std::size_t i = 0; i < info.size(); ++i) {
        const std::string& name = info.formatName[i];
        SCOPED_TRACE(name);
        EXPECT_TRUE(seen.insert(name).second) << "duplicate";
        if (!info.atomMass[i]) {
            // an element without NMR isotope: nothing else is given
            EXPECT_FALSE(info.spin[i] || info.gamma[i] || info.freqRatio[i] || info.q[i]);
            continue;
        }
        ASSERT_TRUE(info.spin[i]);
        EXPECT_GT(*info.spin[i], 0.0);
        ASSERT_TRUE(info.gamma[i]);
        if (*info.spin[i] == 0.5) EXPECT_FALSE(info.q[i]) << "spin-1/2 isotope with a quadrupole moment";
        else EXPECT_TRUE(info.q[i]) << "quadrupolar isotope without a quadrupole moment";
        if (!info.freqRatio[i]) continue;
        // For 27Al, gamma 6.9762715 / 26.7522128 ≈ 0.260774, so outside LOOSE_RATIO Xi must lie
        // within about 25.977 to 26.177.
        const double fromGamma = std::abs(*info.gamma[i]) / gammaH, xi = *info.freqRatio[i] / 100;
        const auto loose = LOOSE_RATIO.find(name);
        if (loose == LOOSE_RATIO.end()) EXPECT_LT(std::abs(xi - fromGamma), 1e-3);
        else EXPECT_LT(std::abs(xi - fromGamma) / xi, loose->second);
    }
    // Every isotope given a loose tolerance must exist in the table.
    for (const auto& [name, tol] : LOOSE_RATIO) EXPECT_TRUE(seen.count(name)) << name;
    // natural abundances of an element add up to at most 100 %
    std::map<int, double> total;
    for (std::size_t i = 0; i < info.size(); ++i)
        if (info.abundance[i]) total[info.atomNum[i]] += *info.abundance[i];
    for (const auto& [z, sum] : total) EXPECT_LE(sum, 100.0 + 1e-9) << "Z " << z;
}

// Two isotopes of one element share the reference compound's shielding, so
// their gamma ratio equals their frequency-ratio ratio whatever the element;
// a mistyped gamma or Xi shows here even where shielding hides it above.
TEST(IsotopeData, IsotopesOfOneElementAgreeInGammaAndXiRatio) {
    const auto& info = shippedTable();
    std::size_t pairs = 0;
    for (std::size_t i = 0; i < info.size(); ++i)
        for (std::size_t j = i + 1; j < info.size() && info.atomNum[j] == info.atomNum[i]; ++j) {
            if (!info.gamma[i] || !info.gamma[j] || !info.freqRatio[i] || !info.freqRatio[j]) continue;
            const double gammaRatio = std::abs(*info.gamma[i] / *info.gamma[j]);
            const double xiRatio = *info.freqRatio[i] / *info.freqRatio[j];
            // gamma(i) / gamma(j) and Xi(i) / Xi(j) must agree to within 5 parts in 10,000.
            EXPECT_LT(std::abs(gammaRatio / xiRatio - 1), 5e-4) << info.formatName[i] << " / " << info.formatName[j];
            ++pairs;
        }
    EXPECT_GE(pairs, 30u);
}

// Pins exact gamma and quadrupole values for the rows listed, and one abundance; a NaN field
// leaves that column unchecked.
TEST(IsotopeData, CorrectedRows) {
    const auto& info = shippedTable();
    struct Row {
        const char* name;
        double gamma, q;  // NaN: not checked
    };
    const double skip = std::nan("");
    const Row rows[] = {
        {"189Os", skip, 85.6}, {"207Pb", 5.6760, skip}, {"63Cu", 7.0988, -22.0}, {"67Zn", skip, 12.2},
        {"39K", skip, 6.03},   {"40K", skip, -7.5},     {"41K", skip, 7.34},     {"33S", skip, -6.94},
        {"135Ba", skip, 15.3}, {"137Ba", skip, 23.6},   {"139La", skip, 20.6},   {"143Nd", skip, -63},
        {"145Nd", skip, -33},  {"149Sm", skip, 7.5},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto i = find(info, row.name);
        ASSERT_TRUE(i);
        if (!std::isnan(row.gamma)) {
            EXPECT_EQ(info.gamma[*i].value(), row.gamma);
        }
        if (!std::isnan(row.q)) {
            EXPECT_EQ(info.q[*i].value(), row.q);
        }
    }
    EXPECT_EQ(info.abundance[find(info, "95Mo").value()].value(), 15.92);
}

// For 27Al the linewidth factor is 8 × 14.66² / 25 ≈ 68.77 and the sensitivity is 100 × gamma³ ×
// 2.5 × 3.5, spin times spin plus one.
TEST(IsotopeData, DerivedColumns) {
    const auto& info = shippedTable();
    const auto al = find(info, "27Al");
    ASSERT_TRUE(al);
    EXPECT_EQ(info.name[*al], "Al");
    EXPECT_EQ(*info.q[*al], 14.66);
    EXPECT_NEAR(info.linewidthFactor[*al].value(), 8 * 14.66 * 14.66 / 25, 1e-12);
    EXPECT_NEAR(info.sensitivity[*al].value(), 100 * std::pow(6.9762715, 3) * 2.5 * 3.5, 1e-6);
    EXPECT_FALSE(info.linewidthFactor[0]);  // 1H: spin 1/2
    const auto h3 = find(info, "3H");
    ASSERT_TRUE(h3);
    EXPECT_FALSE(info.sensitivity[*h3]);  // radioactive, no abundance
    // A row for an element without isotope keeps the bare symbol as its formatted name.
    const auto ar = std::find(info.name.begin(), info.name.end(), "Ar") - info.name.begin();
    EXPECT_EQ(info.formatName[static_cast<std::size_t>(ar)], "Ar");
}

// A missing file gives an empty table with one "not loaded" warning, and a directory given as the
// path gives an empty table too.
TEST(IsotopeLoader, MissingFileGivesEmptyTableAndWarning) {
    TempDir dir;
    const auto info = getIsotopeInfo(dir.path() / "IsotopeProperties");
    EXPECT_TRUE(info.empty());
    ASSERT_EQ(info.warnings.size(), 1u);
    EXPECT_NE(info.warnings[0].find("not loaded"), std::string::npos);
    // a directory of that name is no table either
    EXPECT_TRUE(getIsotopeInfo(dir.path()).empty());
}

TEST(IsotopeLoader, PadsShortLinesAndSkipsMalformedOnes) {
    TempDir dir;
    const std::string text = HEADER +
        "1\tH\tHydrogen\t1\t0.5\t99.9885\t26.7522128\t-\t100\tTMS\tCDCl3\t-\r\n"  // CRLF
        "  2\tHe\tHelium\t3\t0.5\t0.000134\t-20.3801587\t-\t76.178976  \n"      // short, padded
        "\n"
        "3\tLi\tLithium\t7\t1.5\tabc\t10.39\t-4.01\t38.86\tLiCl\t-\t-\n"        // bad abundance
        "4\tBe\tBeryllium\t9\t1.3\t100\t-3.76\t5.288\t14.05\tBeSO4\t-\t-\n"      // spin not a half-integer
        "5\tB\tBoron\t11\t1.5\t80.1\t8.58\t4.059\t32.08\tBF3\t-\t-\textra\n"     // 13 fields
        "200\tXx\tBig\t1\t0.5\t1\t1\t-\t1\t-\t-\t-\n"                              // atomic number too large
        "6\tC\tCarbon\t13\t0.5\t1.07\t6.728284\t-\t0\tTMS\t-\t-\n"                 // zero frequency ratio
        "7\tN\tNitrogen\t15\t0.5\t0.364\tinf\t-\t10.1\t-\t-\t-\n"                  // not finite
        "18\tAr\tArgon\t-\n"                                                        // no NMR isotope
        "17\tCl\tChlorine\t35\t1.5\t75.76\t2.624198\t-8.165\t-\tNaCl\t-\t-\n";     // no frequency ratio
    const auto info = getIsotopeInfo(dir.write("IsotopeProperties", text));
    // Kept rows are 1H, 3He, Ar and 35Cl, in file order.
    ASSERT_EQ(info.size(), 4u);
    EXPECT_EQ(info.formatName, (std::vector<std::string>{"1H", "3He", "Ar", "35Cl"}));
    EXPECT_EQ(info.sampleCondition[0], "CDCl3");
    // Lifetime is "-" rather than "-\r", so the carriage return is removed from the last field.
    EXPECT_EQ(info.lifetime[0], "-");
    // 3He lacks the last three fields and its leading and trailing spaces; the missing fields read
    // as "-".
    EXPECT_EQ(info.refSample[1], "-");  // padded
    EXPECT_FALSE(info.q[1]);
    EXPECT_FALSE(info.spin[2]);
    EXPECT_FALSE(info.freqRatio[3]);
    // One warning per refused line, in line order, with the first naming the bad abundance text.
    ASSERT_EQ(info.warnings.size(), 6u);
    const int badLines[] = {5, 6, 7, 8, 9, 10};
    for (std::size_t k = 0; k < 6; ++k)
        EXPECT_NE(info.warnings[k].find("line " + std::to_string(badLines[k]) + ":"), std::string::npos)
            << info.warnings[k];
    EXPECT_NE(info.warnings[0].find("abundance 'abc'"), std::string::npos) << info.warnings[0];
}

TEST(IsotopeLoader, LinewidthFactorOnlyAboveSpinOneHalf) {
    EXPECT_EQ(linewidthFactorOf(0.5, 3.0), std::nullopt);
    EXPECT_EQ(linewidthFactorOf(0.0, 3.0), std::nullopt);
    EXPECT_EQ(linewidthFactorOf(1.5, std::nullopt), std::nullopt);
    // Spin 1 with Q 2 gives 5 × 2² / 1 = 20; spin 1/2, spin 0 or a missing Q give no factor.
    EXPECT_DOUBLE_EQ(*linewidthFactorOf(1.0, 2.0), 5 * 4.0 / 1.0);
    EXPECT_EQ(sensitivityOf(1.0, std::nullopt, 0.5), std::nullopt);
    // The gamma sign is dropped: 50 × |-2|³ × 1.5 × 2.5.
    EXPECT_DOUBLE_EQ(*sensitivityOf(50.0, -2.0, 1.5), 50 * 8 * 1.5 * 2.5);
}

TEST(NmrTable, FieldStrengthTexts) {
    // Starts at 600.00 for hydrogen, 14.09 for B0 and 394.94 for the electron; every setter
    // changes the one shared constant, so the other texts follow.
    NmrTable table(shippedTable());
    EXPECT_EQ(table.cellText(1), "600.00");
    EXPECT_EQ(table.b0Text(), "14.09");
    EXPECT_EQ(table.electronText(), "394.94");
    ASSERT_TRUE(table.setElementFrequency(1, 400));
    EXPECT_EQ(table.b0Text(), "9.39");
    ASSERT_TRUE(table.setB0(9.4));
    EXPECT_EQ(table.cellText(1), "400.21");
    const auto al = *find(table.info(), "27Al");
    // At 9.4 the 27Al cell reads 104.28, and its linewidth text 68.77 matches the factor computed
    // above.
    EXPECT_EQ(table.cellText(13), "104.28");
    EXPECT_EQ(table.linewidthText(al), "68.77");
    ASSERT_TRUE(table.setElectronFreq(263.4));
    EXPECT_EQ(table.b0Text(), "9.40");
    // not finite: nothing changes
    const double before = table.freqConst();
    EXPECT_FALSE(table.setB0(NAN));
    EXPECT_FALSE(table.setElementFrequency(1, INFINITY));
    EXPECT_EQ(table.freqConst(), before);
}

TEST(NmrTable, CellsOfElements) {
    NmrTable table(shippedTable());
    EXPECT_EQ(table.maxAtomNum(), 103);
    // The cell label shows the selected isotope's mass as a superscript; an element without
    // isotope shows only its symbol, and a number past the table an empty name.
    EXPECT_EQ(table.cellLabel(13), "13: <sup>27</sup>Al");
    EXPECT_EQ(table.cellLabel(18), "18: Ar");
    EXPECT_EQ(table.cellText(18), "");
    EXPECT_FALSE(table.cellColour(18));
    EXPECT_EQ(table.cellColour(13), "red");   // 5/2
    EXPECT_EQ(table.cellColour(1), "blue");   // 1/2
    EXPECT_EQ(table.cellLabel(120), "120: ");
    // Pr has no frequency ratio: shown, never divided by
    EXPECT_EQ(table.cellText(59), "-");
    EXPECT_FALSE(table.cellEditable(59));
    EXPECT_FALSE(table.setElementFrequency(59, 100));
    EXPECT_TRUE(table.cellEditable(13));
    EXPECT_EQ(table.atomNumOfSymbol("Al"), 13);
    EXPECT_EQ(table.sortedSymbols().front(), "Ac");
    EXPECT_EQ(table.elementNameOf(13), "Aluminium");
    // positions in the 18-column table
    EXPECT_EQ(cellPosition(2)->column, 17);
    EXPECT_EQ(cellPosition(5)->column, 12);
    EXPECT_EQ(cellPosition(57)->row, 7);
    EXPECT_EQ(cellPosition(71)->column, 2);
    EXPECT_EQ(cellPosition(103)->row, 6);
    EXPECT_FALSE(cellPosition(0));
}

TEST(NmrTable, SelectionStartsAtTheMostSensitiveIsotope) {
    TempDir dir;
    // Rows are 0 H, 1 Tc-97 (no abundance, so no sensitivity), 2 Tc-98, 3 Tc-99, 4 Tc-100, 5 Rh.
    const std::string text = HEADER +
        "1\tH\tHydrogen\t1\t0.5\t99.9885\t26.7522128\t-\t100\t-\t-\t-\n"
        "43\tTc\tTechnetium\t97\t4.5\t-\t5\t-\t20\t-\t-\t1e6 y\n"  // radioactive, first
        "43\tTc\tTechnetium\t98\t0.5\t10\t2\t-\t8\t-\t-\t-\n"
        "43\tTc\tTechnetium\t99\t4.5\t10\t2\t-12.9\t8\t-\t-\t-\n"   // most sensitive
        "43\tTc\tTechnetium\t100\t4.5\t10\t2\t1\t8\t-\t-\t-\n"      // equal: the first wins
        "45\tRh\tRhodium\t103\t-\t-\t-\t-\t3\t-\t-\t-\n";            // nothing: the first
    NmrTable table(getIsotopeInfo(dir.write("t", text)));
    // Tc-98 gives 10 × 2³ × 0.5 × 1.5 = 60, Tc-99 gives 10 × 2³ × 4.5 × 5.5 = 1980, and Tc-100
    // ties with it, so row 3, the first of the two, is chosen.
    EXPECT_EQ(table.selected(43), 3u);
    // Rh has no sensitivity on any row, so its first row is chosen; element 44 has no rows and no
    // selection.
    EXPECT_EQ(table.selected(45), 5u);
    EXPECT_FALSE(table.selected(44));
    EXPECT_FALSE(table.hasLines(44));
    EXPECT_EQ(table.maxIsotopeCount(), 4u);
    // Legend values are twice the spins of the selected isotopes: 1 for H at 1/2 and 9 for Tc-99
    // at 9/2; selecting Tc-98 leaves only 1.
    EXPECT_EQ(table.legendSpins(), (std::vector<int>{1, 9}));
    table.select(43, 2);
    EXPECT_EQ(table.legendSpins(), (std::vector<int>{1}));
    // Row 0 belongs to hydrogen, not to element 43, so it is refused.
    EXPECT_THROW(table.select(43, 0), std::out_of_range);
    // Without abundance, the lifetime is shown in brackets after the "-".
    EXPECT_EQ(table.abundanceText(1), "- [1e6 y]");
    EXPECT_EQ(table.abundanceText(2), "10.0");
    EXPECT_EQ(table.sensitivityText(1, 0), "-");
    EXPECT_EQ(table.sensitivityText(0, 0), "1");
    EXPECT_EQ(table.sensitivityText(5, 0), "-");
}

TEST(NmrTable, ListOrders) {
    TempDir dir;
    const std::string text = HEADER +
        "1\tH\tHydrogen\t1\t0.5\t99\t26\t-\t100\t-\t-\t-\n"          // 0
        "1\tH\tHydrogen\t2\t1\t1\t4\t0.29\t15\t-\t-\t-\n"            // 1
        "5\tB\tBoron\t10\t3\t20\t2.9\t8.5\t10\t-\t-\t-\n"            // 2
        "3\tLi\tLithium\t7\t1.5\t92\t10\t-4\t38\t-\t-\t-\n"          // 3: file order != element order
        "3\tLi\tLithium\t6\t1\t8\t3.9\t-4\t14\t-\t-\t-\n"            // 4: Q equal to 3
        "2\tHe\tHelium\t3\t0.5\t-\t-20\t-\t-\t-\t-\t-\n"             // 5: nothing but spin
        "18\tAr\tArgon\t-\n";                                          // 6: no row
    NmrTable table(getIsotopeInfo(dir.write("t", text)));
    using V = std::vector<std::size_t>;
    // Rows go by atomic number and keep file order within an element, so Li rows 3 and 4 come
    // between He and B.
    EXPECT_EQ(table.listRows(ListOrder::ElementNumber), (V{0, 1, 5, 3, 4, 2}));
    // Rows without a value come first: 0 and 5 lack Q, then the equal Q of rows 3 and 4 keep file
    // order, then 0.29 and 8.5.
    EXPECT_EQ(table.listRows(ListOrder::QAscending), (V{0, 5, 3, 4, 1, 2}));
    // descending is the exact reverse: absent last, equal values reversed
    EXPECT_EQ(table.listRows(ListOrder::QDescending), (V{2, 1, 4, 3, 5, 0}));
    // He has no Xi and comes first, then Xi 10, 14, 15, 38 and 100.
    EXPECT_EQ(table.listRows(ListOrder::FrequencyAscending), (V{5, 2, 4, 1, 3, 0}));
    EXPECT_EQ(table.listRows(ListOrder::SpinDescending), (V{2, 3, 4, 1, 5, 0}));
    EXPECT_EQ(table.listRows(ListOrder::AbundanceAscending), (V{5, 1, 4, 2, 3, 0}));
    EXPECT_EQ(table.listRows(ListOrder::SensitivityDescending).back(), 5u);
    // Each odd order reversed must equal the order after it.
    for (int o = 1; o < static_cast<int>(LIST_ORDER_NAMES.size()); o += 2) {
        auto desc = table.listRows(static_cast<ListOrder>(o));
        std::reverse(desc.begin(), desc.end());
        EXPECT_EQ(desc, table.listRows(static_cast<ListOrder>(o + 1))) << LIST_ORDER_NAMES[static_cast<std::size_t>(o)];
    }
    const auto row = table.listRow(1);
    EXPECT_EQ(row[0], "2H");
    EXPECT_EQ(row[2], "1");
    EXPECT_EQ(row[3], "1.0");
    EXPECT_EQ(row[4], "0.29");
    EXPECT_EQ(row[5], "15.0");
    // 2H with Xi 15 at the default 600 for hydrogen gives 15 / 100 × 600 = 90.0.
    EXPECT_EQ(row[6], "90.0");
    const auto he = table.listRow(5);
    EXPECT_EQ(he[3], "-");
    EXPECT_EQ(he[5], "-");
    EXPECT_EQ(he[6], "-");
    EXPECT_EQ(he[7], "-");
    EXPECT_EQ(table.listRow(0)[7], "1.0");
}

TEST(SpinNames, NamesAndColours) {
    // The argument is twice the spin: 1 is "1/2", 12 is "6" and 19 is "19/2".
    EXPECT_EQ(spinName(0), "0");
    EXPECT_EQ(spinName(1), "1/2");
    EXPECT_EQ(spinName(12), "6");
    EXPECT_EQ(spinName(19), "19/2");
    EXPECT_EQ(spinColour(0), "white");
    EXPECT_EQ(spinColour(17), "beige");
    // From 18 upward, the colour is grey at every value tested.
    EXPECT_EQ(spinColour(18), "grey");
    EXPECT_EQ(spinColour(40), "grey");
}
