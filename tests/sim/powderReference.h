#pragma once
// Exact powder patterns of interactions whose frequency, for a fixed alpha,
// is a polynomial of degree at most 2 in w = cos²(beta): the chemical shift
// (static or spinning infinitely fast at any angle) and the second-order
// central transition (static or infinitely fast). For each alpha the part of
// cos(beta) in [0, 1] below a frequency follows from the polynomial's roots;
// alpha is integrated by the midpoint rule. Shared by the tests and bench_sim.
#include "sim/powder.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <span>
#include <utility>
#include <vector>

namespace tarvik::sim::reference {

// Share of the octant powder with a frequency at most each edge.
inline std::vector<double> cumulativeShares(const PowderInput& in, std::span<const double> edges,
                                            std::size_t alphaSteps) {
    OrientationSet o;
    const double ws[3] = {0.0, 0.5, 1.0};
    for (std::size_t a = 0; a < alphaSteps; ++a)
        for (double w : ws) {
            o.alpha.push_back((static_cast<double>(a) + 0.5) * std::numbers::pi / 2.0 / static_cast<double>(alphaSteps));
            o.beta.push_back(std::acos(std::sqrt(w)));
            o.weight.push_back(1.0);
        }
    const auto table = makeOrientationTable(std::move(o));
    PowderInput unit = in;
    unit.unitWeights = true;
    const PowderLines lines = powderLines(unit, *table);
    std::vector<double> shares(edges.size(), 0.0);
    for (std::size_t a = 0; a < alphaSteps; ++a) {
        const double f0 = lines.freq[3 * a], fh = lines.freq[3 * a + 1], f1 = lines.freq[3 * a + 2];
        const double c2 = 2.0 * (f1 - 2.0 * fh + f0), c1 = f1 - f0 - c2, c0 = f0;
        const double scale = std::abs(c0) + std::abs(c1) + std::abs(c2) + 1e-300;
        auto value = [&](double w) { return (c2 * w + c1) * w + c0; };
        for (std::size_t e = 0; e < edges.size(); ++e) {
            // roots of c2 w² + c1 w + (c0 - edge) inside (0, 1) cut [0, 1] into pieces of one sign
            double cuts[4] = {0.0, 1.0, 1.0, 1.0};
            std::size_t nc = 1;
            const double k = c0 - edges[e];
            if (std::abs(c2) <= 1e-12 * scale) {
                if (c1 != 0.0) cuts[nc++] = -k / c1;
            } else {
                const double disc = c1 * c1 - 4.0 * c2 * k;
                if (disc >= 0.0) {
                    const double q = -0.5 * (c1 + std::copysign(std::sqrt(disc), c1));
                    cuts[nc++] = q / c2;
                    if (q != 0.0) cuts[nc++] = k / q;
                }
            }
            for (std::size_t i = 1; i < nc; ++i) cuts[i] = std::clamp(cuts[i], 0.0, 1.0);
            if (nc == 3 && cuts[1] > cuts[2]) std::swap(cuts[1], cuts[2]);
            cuts[nc++] = 1.0;
            double part = 0.0;
            for (std::size_t i = 0; i + 1 < nc; ++i)
                if (cuts[i + 1] > cuts[i] && value(0.5 * (cuts[i] + cuts[i + 1])) <= edges[e])
                    part += std::sqrt(cuts[i + 1]) - std::sqrt(cuts[i]);
            shares[e] += part / static_cast<double>(alphaSteps);
        }
    }
    return shares;
}

// L1 distance of a histogram on x (points grouped by `group`) from the exact
// pattern; both taken as shares of the whole powder.
inline double groupedL1(const PowderInput& in, std::span<const double> x, std::span<const double> histogram,
                        std::size_t group, std::size_t alphaSteps) {
    const double d = x[1] - x[0];
    std::vector<double> edges;
    for (std::size_t j = 0; j <= x.size(); j += group) edges.push_back(x[0] - d / 2 + static_cast<double>(j) * d);
    const std::vector<double> shares = cumulativeShares(in, edges, alphaSteps);
    double l1 = 0.0;
    for (std::size_t g = 0; g + 1 < edges.size(); ++g) {
        double sum = 0.0;
        for (std::size_t j = g * group; j < (g + 1) * group; ++j) sum += histogram[j];
        l1 += std::abs(sum - (shares[g + 1] - shares[g]));
    }
    return l1;
}

}  // namespace tarvik::sim::reference
