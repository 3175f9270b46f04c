#pragma once
// Loaders of Bruker data: TopSpin raw (fid/ser) and processed (1r, 2rr, 3rrr
// ...) data, and the 1-D files of WinNMR.
#include "brukerParams.h"
#include "core/spectrum.h"

#include <optional>
#include <string>

namespace tarvik {

// First-order phase (radians) that removes the digital filter's group delay,
// from the direct dimension's acquisition parameters; nullopt when the data
// has no (known) digital filter.
std::optional<double> getBrukerFilter(const BrukerPars& pars);

// `filePath` is the experiment directory or a file in it.
Spectrum loadBrukerTopspin(const std::string& filePath);
// `filePath` is the processing directory (pdata/<n>) or a file in it.
Spectrum loadBrukerSpectrum(const std::string& filePath);
// A WinNMR .fid, .1r or .1i file (or another name with a sibling .aqs).
Spectrum loadBrukerWinNMR(const std::string& filePath);

}  // namespace tarvik
