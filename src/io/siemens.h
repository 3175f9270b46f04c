#pragma once
// Siemens IMA spectroscopy files: DICOM with the spectroscopy values in a
// private element and the acquisition values in the CSA header.
#include "core/spectrum.h"

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace tarvik {

// Name -> text of the first item of each element of a CSA header (SV10).
// LoadException with the messages "IMA file not as expected: wrong first
// bytes", "IMA file not as expected: missing checkBit" and "IMA file does not
// seem to be correct", or naming the file when an offset leaves the header.
std::map<std::string, std::string> parseSiemensCSA(std::string_view blob, const std::string& filePath);

// History "Siemens IMA data loaded from " + path.
Spectrum loadSiemensIMA(const std::string& filePath);

}  // namespace tarvik
