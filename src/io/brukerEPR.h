#pragma once
// Bruker EPR (WinEPR) data: a ".par" parameter text beside a ".spc" file of
// 32-bit floats.
#include "core/spectrum.h"

#include <string>

namespace tarvik {

// `filePath` is the common path of the pair without extension. The record is
// a 1-D spectrum centred on the centre field, so its x axis reads the field.
// History "Bruker EPR data loaded from " + path.
Spectrum loadBrukerEPR(const std::string& filePath);

}  // namespace tarvik
