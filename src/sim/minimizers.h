#pragma once
// The two minimisers of the fit engine. Both are deterministic, never call the
// cost more than `maxEval` times, count a NaN cost as +inf, ask `stop` before
// every evaluation and return the best point they evaluated.
#include <cstddef>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace tarvik::sim {

using Objective = std::function<double(const std::vector<double>&)>;

struct MinimizeOptions {
    std::size_t maxEval = 150;
    double xtol = 1e-4;
    double ftol = 1e-4;
    std::function<bool()> stop;                  // true ends the search
    std::function<void(std::size_t)> progress;   // evaluations done so far
};

struct MinimizeResult {
    std::vector<double> x;  // best point evaluated (the start when nothing was)
    double fun = std::numeric_limits<double>::infinity();
    std::size_t nfev = 0;
    bool stopped = false;
    bool converged = false;
};

// Downhill simplex: start simplex x_i·1.05 (0.00025 where x_i = 0), reflection
// 1, expansion 2, contraction ½, shrink ½; ends when the simplex spans at most
// xtol in every coordinate and ftol in cost.
MinimizeResult nelderMead(const Objective& f, const std::vector<double>& x0, const MinimizeOptions& o = {});
// Powell's conjugate directions with Brent line searches.
MinimizeResult powell(const Objective& f, const std::vector<double>& x0, const MinimizeOptions& o = {});
// "Powell" or "Nelder-Mead"; anything else raises FittingException.
MinimizeResult minimize(const std::string& method, const Objective& f, const std::vector<double>& x0,
                        const MinimizeOptions& o = {});

}  // namespace tarvik::sim
