#pragma once
// Czjzek distributions of quadrupole couplings and the line-shape library
// that makes a Czjzek fit cheap: one precomputed quadrupole pattern per grid
// point of (C_Q, eta), weighted by the distribution at every evaluation.
#include "simFunctions.h"

#include <memory>
#include <stop_token>
#include <vector>

namespace tarvik::sim {

// Rows ordered eta (outer) then C_Q (inner), each a time signal of N points.
struct CzjzekLibrary {
    std::vector<std::vector<cplx>> rows;
    std::vector<double> cq;   // Hz, per row
    std::vector<double> eta;  // per row
};

// Largest library: grid points and bytes of its rows.
inline constexpr std::size_t MAXLIBRARYPOINTS = 1000000;
inline constexpr std::size_t MAXLIBRARYBYTES = std::size_t{1} << 30;

// One weight per grid point (sum 1 unless all are 0). sigma, cq, cq0 in Hz.
// Normal form when cq0 = eta0 = 0, else the extended forms, evaluated per
// point on the shared pool. Undefined values count as 0.
std::vector<double> czjzekIntensities(double sigma, int d, const std::vector<double>& cq,
                                      const std::vector<double>& eta, double cq0 = 0.0, double eta0 = 0.0,
                                      std::stop_token stop = {});
// The unnormalised normal density P(C_Q, eta) (Hz^-1).
double czjzekNormalDensity(double sigma, int d, double cq, double eta);

// Library of N-point rows on the centred axis (x[N/2] = 0, spacing sw/N):
// quadFunc per grid point with Integral 1 and no broadening. C_Q limits in
// MHz. SimException before any work for an empty or oversized grid.
std::shared_ptr<const CzjzekLibrary> genLib(std::size_t N, double cqMin, double cqMax, double etaMin, double etaMax,
                                            std::size_t cqSteps, std::size_t etaSteps, const QuadSettings& settings,
                                            double nu0, double sw, double speedKHz, std::stop_token stop = {});

// Czjzek method: 0 "Normal", 1 "Extended".
struct CzjzekSettings {
    int method = 0;
    int d = 5;
    std::shared_ptr<const CzjzekLibrary> library;
};
// FittingException "No library available" without a library.
std::vector<cplx> quadCzjzekFunc(std::span<const double> x, double sw, double axMult, const CzjzekSettings& s,
                                 double pos, double sigma, double cq0, double eta0, double integral, double lor,
                                 double gauss, double multiplier, std::stop_token stop = {});

}  // namespace tarvik::sim
