#pragma once
// Powell's direction-set minimiser with Brent line searches.
//
// Deterministic, never calls the objective more than `maxEval` times, treats a
// NaN cost as +inf and returns the best point it evaluated (the start point
// wins ties, so a flat or undefined objective returns the start).
#include <cstddef>
#include <functional>
#include <limits>
#include <vector>

namespace tarvik {

struct PowellOptions {
    double xtol = 1e-4;        // parameter tolerance (raw units)
    double ftol = 1e-4;        // relative cost tolerance per iteration
    std::size_t maxEval = 0;   // 0: 1000 per parameter
    std::size_t maxIter = 0;   // 0: 1000 per parameter
    std::function<bool()> stop;  // asked before every evaluation; true ends the search
};

struct PowellResult {
    std::vector<double> x;  // best point evaluated
    double fun = std::numeric_limits<double>::infinity();
    std::size_t nfev = 0;
    std::size_t nit = 0;
    bool converged = false;
    bool stopped = false;        // the stop check ended the search
    bool evalLimitHit = false;   // the evaluation cap ended the search
};

using PowellObjective = std::function<double(const std::vector<double>&)>;

// Minimises f from x0 along the unit directions of the raw parameters first.
// Exceptions thrown by f propagate.
PowellResult powellMinimize(const PowellObjective& f, std::vector<double> x0, const PowellOptions& options = {});

}  // namespace tarvik
