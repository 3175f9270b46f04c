#pragma once
// Per-trace non-uniform-sampling reconstructions. Each takes one complex time
// trace and returns its reconstructed spectrum in centred frequency order;
// Spectrum::ffm/clean/ist run them over every trace of an axis.
#include "ndarray.h"

#include <cstddef>
#include <span>
#include <stop_token>
#include <vector>

namespace tarvik::nus {

// The indices of an axis of n points that are not in `pos` (positions outside
// [0, n) do not count). typeVal 1 (States) halves them, rounding down;
// `unique` then removes the duplicates.
std::vector<std::size_t> missingPoints(const std::vector<long long>& pos, int typeVal, std::size_t n, bool unique);

// The FFM target: with the missing points of `signal` set to a + i·b
// (x = (a, b)), the sum of the moduli of its spectrum. Fills `grad` (same
// size as x) unless it is empty. Terms with a zero spectral point add 0.
double ent_ffm(std::span<const double> x, std::span<double> grad, std::span<const cplx> signal,
               std::span<const std::size_t> missing);

// Fast forward maximum entropy: L-BFGS on ent_ffm from the zero start.
// A stop request ends the minimisation early (the caller discards the result).
std::vector<cplx> ffm(std::span<const cplx> trace, std::span<const std::size_t> missing, std::stop_token stop = {});

// CLEAN with the point-spread function `psf` (forward FFT of the sampling
// mask, 1/n at the sampled points).
std::vector<cplx> clean(std::span<const cplx> trace, std::span<const cplx> psf, double gamma, double threshold,
                        long long maxIter, std::stop_token stop = {});
std::vector<cplx> pointSpread(std::span<const std::size_t> missing, std::size_t n);

// Iterative soft thresholding; ndMax is the largest |Re(FFT)| over all traces.
std::vector<cplx> ist(std::span<const cplx> trace, std::span<const std::size_t> missing, double threshold,
                      long long maxIter, double tracelimit, double ndMax, std::stop_token stop = {});
// The largest |Re(FFT)| of one trace (its share of ndMax).
double maxRealSpectrum(std::span<const cplx> trace);

}  // namespace tarvik::nus
