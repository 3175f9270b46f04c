#pragma once
// The isotope table: parallel per-isotope columns read from the resource file
// IsotopeProperties (a header line, then twelve tab-separated fields a line).
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvik {

struct IsotopeInfo {
    std::vector<int> atomNum;
    std::vector<std::string> name;      // element symbol
    std::vector<std::string> fullName;  // element name
    std::vector<std::optional<double>> atomMass;
    std::vector<std::string> formatName;  // "27Al", or the symbol alone
    std::vector<std::optional<double>> spin;
    std::vector<std::optional<double>> abundance;  // %
    std::vector<std::optional<double>> gamma;      // 10^7 rad s^-1 T^-1
    std::vector<std::optional<double>> q;          // fm^2
    std::vector<std::optional<double>> freqRatio;  // Xi in %
    std::vector<std::string> refSample;
    std::vector<std::string> sampleCondition;
    std::vector<std::string> lifetime;  // "-" for stable isotopes
    std::vector<std::optional<double>> linewidthFactor;
    std::vector<std::optional<double>> sensitivity;

    // One message per skipped line, or one for an unreadable file. The table
    // never fails to load: the program starts with what could be read.
    std::vector<std::string> warnings;

    std::size_t size() const { return atomNum.size(); }
    bool empty() const { return atomNum.empty(); }
};

// Largest atomic number accepted; larger ones would only blow up the
// per-element tables built from the file.
inline constexpr int MAX_ATOM_NUM = 118;

// Reads the table at `path`. A missing or unreadable file gives an empty table
// with a warning; malformed lines are skipped, each with a warning.
IsotopeInfo getIsotopeInfo(const std::filesystem::path& path);

// The same from text already in memory; `source` names it in the warnings.
IsotopeInfo parseIsotopeInfo(std::string_view text, const std::string& source);

// (2I + 3) Q^2 / (I^2 (2I - 1)); absent for I <= 1/2 or without Q.
std::optional<double> linewidthFactorOf(std::optional<double> spin, std::optional<double> q);
// abundance |gamma|^3 I (I + 1); absent when any of them is absent.
std::optional<double> sensitivityOf(std::optional<double> abundance, std::optional<double> gamma,
                                    std::optional<double> spin);

}  // namespace tarvik
