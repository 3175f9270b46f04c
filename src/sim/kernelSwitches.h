#pragma once
// How the powder kernel runs, for tests that compare its ways of running.

namespace tarvik::sim {

// Forces the loops built for the baseline instruction set where wider vector
// instructions would be used (both give the same numbers).
void setBaselineKernels(bool baseline);

}  // namespace tarvik::sim
