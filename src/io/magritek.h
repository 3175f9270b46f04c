#pragma once
// Loader of Magritek (Prospa, Spinsolve) directories: acqu.par with data.1d or
// a .2d data file of little-endian 32-bit floats.
#include "core/spectrum.h"

#include <map>
#include <string>
#include <string_view>

namespace tarvik {

// Key -> text of "key = value" lines (the value is everything after the first
// "=", trimmed).
using MagritekPars = std::map<std::string, std::string>;
MagritekPars parseMagritekPars(std::string_view text, const std::string& file = "acqu.par");

// `filePath` is the directory or a file in it.
Spectrum loadMagritek(const std::string& filePath);

}  // namespace tarvik
