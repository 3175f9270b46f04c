#pragma once
// What tarvik-batch prints.
#include "core/spectrum.h"

#include <string>

namespace tarvik {

// One line of JSON: name, shape, hyper, freq, sw, spec, wholeEcho, ref (null
// where absent), dFilter (null where absent), metaData, history.
std::string infoJson(const Spectrum& s);

}  // namespace tarvik
