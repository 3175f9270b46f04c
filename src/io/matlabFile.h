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

// The level-5 file as matio's own writer makes it, for tests that hold the
// streamed writer to it byte for byte.
void saveMatlabLevel5ThroughMatio(const std::string& filePath, const Spectrum& spectrum, const std::string& name);

// Checks every variable's class and size before its data is read; anything
// unexpected is a LoadException naming the file.
// 7.3 files are read by the helper program tarvik-mat73 (found through
// TARVIK_MAT73_HELPER, beside the running program, or in the build tree).
Spectrum loadMatlabFile(const std::string& filePath);

// main() of tarvik-mat73: reads the 7.3 file argv[1] and writes the record to
// argv[2]; on failure the message goes to stderr and the status is not 0.
int matlab73HelperMain(int argc, char** argv);

}  // namespace tarvik
