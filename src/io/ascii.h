#pragma once
// ASCII tables: the reader driven by the user's ASCII settings and the
// tab-separated export.
#include "core/atomicFile.h"
#include "core/spectrum.h"

#include <string>

namespace tarvik {

// Reads the table as `asciiInfo` describes it (dimensions, data order,
// spectrum flag, delimiter, width in kHz for the orders without an x column).
// History "ASCII data loaded from " + path; the record's source pair carries
// the settings.
Spectrum loadAscii(const std::string& filePath, const AsciiInfo& asciiInfo);
// x column of the last axis times axMult, then a real and an imaginary column
// per trace of hypercomplex part 0; numbers with 18 digits after the point.
void saveASCIIFile(const std::string& filePath, const Spectrum& spectrum, double axMult = 1.0,
                   const SaveOptions& options = {});
std::string asciiText(const Spectrum& spectrum, double axMult = 1.0);

}  // namespace tarvik
