#pragma once
// JCAMP-DX NMR files: one-dimensional FIDs (real and imaginary NTUPLES pages)
// and spectra (an XYDATA table, or real and imaginary pages), with the ASDF
// compressions (SQZ, DIF, DUP) and AFFN/PAC number lists.
#include "core/spectrum.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvik {

// The values of one ASDF line, after its leading x value. `previous` is the
// last value of the table so far (a difference at the start of a line
// continues from it). `endsInDif` tells whether the line's last value was a
// difference: the next line then starts with that value again as a check.
// LoadException when a value cannot be read, a difference or repeat has
// nothing to act on, or more than `maxValues` values come out.
struct AsdfLine {
    std::vector<double> values;
    bool firstIsAbsolute = false;
    bool endsInDif = false;
};
AsdfLine convertDIFDUB(std::string_view line, std::optional<double> previous = std::nullopt,
                       std::size_t maxValues = std::size_t(1) << 24);

// The y values of a data table (its lines without the label line), checks
// dropped and verified. `affn` forces plain number lists (VAR_FORM AFFN);
// otherwise each line is read as AFFN/PAC when it holds only decimal
// characters and as ASDF else. At most maxValues values.
std::vector<double> decodeJcampTable(const std::vector<std::string_view>& lines, bool affn, std::size_t maxValues,
                                     const std::string& filePath);

// No history line is added.
Spectrum loadJCAMP(const std::string& filePath);

}  // namespace tarvik
