#pragma once
// What tarvik-batch prints and writes.
#include "core/spectrum.h"

#include <string>

namespace tarvik {

// One line of JSON: name, shape, hyper, freq, sw, spec, wholeEcho, ref (null
// where absent), dFilter (null where absent), metaData, history.
std::string infoJson(const Spectrum& s);
// Saves by the extension of `path`; LoadException-free: raises
// SpectrumException for an extension without a writer.
void saveByExtension(const Spectrum& s, const std::string& path);

}  // namespace tarvik
