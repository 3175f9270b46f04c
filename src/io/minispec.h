#pragma once
// Bruker minispec relaxation files (.sig).
#include "core/spectrum.h"

#include <string>

namespace tarvik {

// History "Minispec data loaded from " + path.
Spectrum loadMinispec(const std::string& filePath);

}  // namespace tarvik
