#pragma once
// `tarvik-batch fit`: one tab of the fitting window from the command line,
// with the same parameter frame, model and engine as the window.
#include "core/spectrum.h"

#include <optional>
#include <string>
#include <vector>

namespace tarvik {

struct BatchFitOptions {
    std::string fitType;
    std::string paramsFile;
    std::string output;          // "Parameters to file" of the fitted slice
    std::string method = "Powell";
    std::size_t numFEval = 150;
    int precis = 4;
    std::string unit = "Hz";     // of positions and shifts: Hz, kHz, MHz or ppm
    std::vector<std::size_t> slice;  // reduced location; empty: all 0
    bool all = false;            // every slice in the "Fit all" order
    std::string curves;          // "Curves to Workspace" file, optional
    std::string paramWorkspace;  // "Parameters to Workspace" file, optional
    std::string library;         // any file of a Czjzek library file set, optional
    bool allowExternal = false;  // runs a command or script the parameter file gives
    double timeout = 600.0;      // seconds per run of an external program
};

// Fits `data` as the options say and writes the outputs; nothing is written
// when anything fails (FittingException, SimException, LoadException).
void runBatchFit(const Spectrum& data, const BatchFitOptions& options);

// The multiplier from stored axis values (Hz, s) to `unit` on the model's
// last axis of `data`.
double unitMultiplier(const Spectrum& data, std::size_t axis, const std::string& unit);

}  // namespace tarvik
