#pragma once
// Loader of Varian/Agilent (VnmrJ) experiment directories: the text parameter
// file procpar with a raw fid or a processed data file.
#include "core/spectrum.h"
#include "core/value.h"

#include <map>
#include <string>
#include <string_view>

namespace tarvik {

// Parameter name -> value: one value as itself (int for integer parameters
// whose values all read as integers, else real; text without its quotes),
// several values as a List.
using VarianPars = std::map<std::string, Value>;
// Values kept of one array parameter; the rest are checked and skipped.
inline constexpr std::size_t VARIAN_ARRAY_MAX_ITEMS = 65536;

VarianPars parseVarianPars(std::string_view text, const std::string& file = "procpar");
// Raises LoadException naming the file when it is missing or malformed.
VarianPars varianGetPars(const std::string& procpar);

// `filePath` is the experiment directory or a file in it; procpar may also lie
// one directory up (a processed data file in a subdirectory).
Spectrum loadVarianFile(const std::string& filePath);

}  // namespace tarvik
