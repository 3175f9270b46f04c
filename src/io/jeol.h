#pragma once
// Loader of JEOL Delta .jdf files (one- and two-dimensional data).
#include "core/spectrum.h"
#include "core/value.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tarvik {

// Lower-cased parameter name -> value (text, int or real, scaled by its unit).
using JeolPars = std::map<std::string, Value>;

// The parameter section at `start` (bytes) of `length` bytes; records are
// little-endian whatever `endian` says (kept for the record layout's sake).
JeolPars getJEOLpars(const std::string& filePath, int endian, std::uint64_t start, std::uint64_t length);
// Scale of a unit whose prefix byte is `val`: 10^(-3 s), s the signed upper nibble.
double convJEOLunit(std::uint8_t val);
// Digital-filter phase (radians) from the "orders" and "factors" texts;
// nullopt when they are absent or unreadable.
std::optional<double> getJEOLdFilter(const JeolPars& pars);
// `num` consecutive values of `bit` bytes from `start` of a big-endian header;
// `typ` is 'u' (unsigned), 'i' (signed) or 'f' (IEEE float). Bounds-checked.
std::vector<double> multiUP(const std::string& header, char typ, int bit, int num, std::uint64_t start);

Spectrum loadJEOLDelta(const std::string& filePath);

}  // namespace tarvik
