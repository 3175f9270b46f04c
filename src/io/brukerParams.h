#pragma once
// Reader of Bruker parameter files (acqus, procs, their 2-D/3-D companions and
// the WinNMR .aqs/.fqs files): JCAMP-style "##$NAME= value" lines.
#include "core/value.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace tarvik {

// Parameter name -> value. Scalars are int (std::int64_t) when the text reads
// as an integer, else real (double) when it reads as a number, else text;
// "<text>" values lose their angle brackets; arrays "(0..n)" become a List of
// reals (a line with a piece that is no number contributes text pieces),
// at most BRUKER_ARRAY_MAX_ITEMS of them.
using BrukerPars = std::map<std::string, Value>;

// Larger parameter files are refused: real ones are a few tens of kilobytes.
inline constexpr std::uintmax_t BRUKER_PARFILE_MAX_BYTES = 64u << 20;
// Values kept of one array parameter; the rest of its values are skipped.
inline constexpr std::size_t BRUKER_ARRAY_MAX_ITEMS = 65536;

BrukerPars parseBrukerPars(std::string_view text);
// Raises LoadException naming the file when it cannot be read.
BrukerPars brukerTopspinGetPars(const std::string& file);

// Looks a parameter up; nullptr when absent.
const Value* brukerPar(const BrukerPars& pars, const std::string& name);
// A finite number (int or real); nullopt when absent, text or not finite.
std::optional<double> brukerNumber(const BrukerPars& pars, const std::string& name);

// Checked access for the loaders: LoadException "<file>: parameter NAME ..."
// when absent or unsuitable.
double requireFinite(const BrukerPars& pars, const std::string& name, const std::string& file);
double requirePositive(const BrukerPars& pars, const std::string& name, const std::string& file);
// An integer (an integral real counts) of at least `minimum`.
std::int64_t requireInteger(const BrukerPars& pars, const std::string& name, const std::string& file,
                            std::int64_t minimum);
// Byte order flag: 0 little-endian, 1 big-endian; `name` is BYTORDA or BYTORDP.
bool requireBigEndian(const BrukerPars& pars, const std::string& name, const std::string& file);

// Text of a parameter for the metadata table: ints plainly, reals in their
// shortest form, text as it is; nullopt when absent.
std::optional<std::string> brukerParText(const Value& v);

}  // namespace tarvik
