#pragma once
// The program runner of external fits, shared by the desktop program and
// tarvik-batch: the command split into a program and its arguments (never
// given to a shell), run in a fresh temporary directory that is removed
// afterwards on every path, with a time limit and a stop that kill the
// program and wait for it. Captured output is capped per stream.
#include "sim/externalModel.h"

#include <cstddef>
#include <memory>

namespace tarvik {

// Bytes kept of each of standard output and standard error.
inline constexpr std::size_t MAXCAPTUREDOUTPUT = std::size_t{1} << 20;

std::shared_ptr<sim::ProgramRunner> makeProcessRunner();

}  // namespace tarvik
