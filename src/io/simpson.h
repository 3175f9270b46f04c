#pragma once
// SIMPSON simulation files: text and BINARY data, 1-D and 2-D; reader and
// writer.
#include "core/atomicFile.h"
#include "core/spectrum.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tarvik {

// History line "SIMPSON data loaded from " + path.
Spectrum loadSimpsonFile(const std::string& filePath);
// Hypercomplex part 0 of a 1-D or 2-D record whose axes are all time or all
// frequency; SpectrumException otherwise. Written through a temporary file.
void saveSimpsonFile(const std::string& filePath, const Spectrum& spectrum, const SaveOptions& options = {});
// The text saveSimpsonFile writes.
std::string simpsonText(const Spectrum& spectrum);

// SIMPSON's own 32-bit encoding (not IEEE: no hidden bit),
// (-1)^s * (M / 2^23) * 2^(E - 127).
double simpsonWordValue(std::uint32_t word);
// The bytes of the BINARY data characters, 4 characters to 3 bytes;
// LoadException for a character outside the code or a cut group.
std::vector<std::uint8_t> simpsonBinaryBytes(std::string_view chars, const std::string& filePath);

}  // namespace tarvik
