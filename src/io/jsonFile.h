#pragma once
// The program's own lossless workspace file: one line of JSON.
#include "core/atomicFile.h"
#include "core/spectrum.h"

#include <string>

namespace tarvik {

// JSON tokens as the workspace files write them: ASCII-only strings, shortest
// round-trip numbers, NaN/Infinity/-Infinity for the non-finite ones.
std::string jsonString(const std::string& s);
std::string jsonNumber(double x);

// The exact text of the file for a record (no trailing line break).
std::string jsonText(const Spectrum& spectrum);
// Writes atomically; raises SpectrumException and keeps any previous file on failure.
void saveJSONFile(const std::string& filePath, const Spectrum& spectrum, const SaveOptions& options = {});
inline void saveJson(const Spectrum& spectrum, const std::string& filePath, const SaveOptions& options = {}) {
    saveJSONFile(filePath, spectrum, options);
}

// Validates the whole file before building the record; LoadException naming
// the file for anything malformed.
Spectrum loadJSONFile(const std::string& filePath);
// The same from bytes already in memory; `filePath` is used for messages and
// the history line.
Spectrum parseJSONWorkspace(std::string_view bytes, const std::string& filePath);

}  // namespace tarvik
