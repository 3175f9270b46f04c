#pragma once
// Loader of Chemagnetics (Spinsight) directories: the text parameter files
// acq and acq_2 with a data file of big-endian 32-bit integers.
#include "core/spectrum.h"
#include "core/value.h"

#include <map>
#include <string>

namespace tarvik {

// Key -> text; indexed keys ("name[0]") collect their values in a List of
// texts under the name before "[".
using ChemPars = std::map<std::string, Value>;

// Both acq and acq_2 must exist in `folder`.
ChemPars chemGetPars(const std::string& folder);
// A time value in seconds: "20us", "1.5ms", "2s" or a plain number; any other
// unit is a LoadException.
double convertChemVal(const std::string& val);
// `filePath` is the directory or a file in it.
Spectrum loadChemFile(const std::string& filePath);

}  // namespace tarvik
