#pragma once
// Loader of NMRPipe files: one- to four-dimensional data in single files,
// stream (pipe) files and numbered series of planes or cubes.
#include "core/spectrum.h"

#include <string>

namespace tarvik {

Spectrum loadPipe(const std::string& filePath);

}  // namespace tarvik
