#pragma once
// One model evaluated on the axes of a record, without a fit: the engine of
// `tarvik-batch simulate`.
#include "core/spectrum.h"

#include <map>
#include <string>
#include <vector>

namespace tarvik::sim {

// Splits NAME=VALUE texts at their first "="; FittingException for a text
// without a name or without "=", or a name given twice.
std::map<std::string, std::string> parseAssignments(const std::vector<std::string>& texts, const std::string& option);

// Evaluates the model `key` of FITTYPEDICT for one component on the first
// slice of `templ` (its last DIM axes at index 0 of the others). `sets` gives
// parameter values by their names (positions and shifts in Hz, C_Q in MHz,
// speeds in kHz, widths in Hz); unset ones take the defaults of the fit type
// for that slice's data. `extras` gives the settings by their list texts.
// The result is a record of the slice's shape in the frequency domain
// (relaxation and diffusion curves keep the template's axes).
Spectrum simulateLike(const Spectrum& templ, const std::string& key, const std::map<std::string, std::string>& sets,
                      const std::map<std::string, std::string>& extras);

}  // namespace tarvik::sim
