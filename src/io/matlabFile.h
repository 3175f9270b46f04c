#pragma once
// MATLAB workspace files: written as level 5, read as level 5 or 7.3 (HDF5).
#include "core/atomicFile.h"
#include "core/spectrum.h"

#include <string>

namespace tarvik {

enum class MatlabLayout { Level5, V73 };

// Writes the record as one struct variable `name` ("spectrum" when empty).
// The file is written beside the target and renamed over it, so a failure
// raises SpectrumException and keeps any previous file.
void saveMatlabFile(const std::string& filePath, const Spectrum& spectrum, const std::string& name = {},
                    MatlabLayout layout = MatlabLayout::Level5, const SaveOptions& options = {});
inline void saveMatlab(const Spectrum& spectrum, const std::string& filePath, const SaveOptions& options = {}) {
    saveMatlabFile(filePath, spectrum, spectrum.name, MatlabLayout::Level5, options);
}

// Checks every variable's class and size before its data is read; anything
// unexpected is a LoadException naming the file.
Spectrum loadMatlabFile(const std::string& filePath);

}  // namespace tarvik
