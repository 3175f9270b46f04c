#pragma once
// The polynomial baseline fit of the baseline correction: which points take
// part, and the least-squares polynomial through them.
#include <complex>
#include <cstddef>
#include <vector>

namespace tarvik {

// Fit mask of n points: every complete pair of the remove list excludes its
// points (both ends), a trailing index none; invert keeps only those.
// SpectrumException for a position outside [0, n).
std::vector<bool> baselineMask(std::size_t n, const std::vector<long long>& removeList, bool invert);

// Least-squares polynomial of `degree` in powers of x through the masked
// points, evaluated at every x. SpectrumException when fewer than degree + 1
// points take part, or x or the data are not finite.
std::vector<std::complex<double>> baselinePolyFit(const std::vector<double>& x,
                                                  const std::vector<std::complex<double>>& data,
                                                  const std::vector<bool>& mask, int degree);

// The same fit for `count` traces laid out one after the other, each
// x.size() long, sharing x and the mask: one result per point of each trace.
std::vector<std::complex<double>> baselinePolyFitTraces(const std::vector<double>& x,
                                                        const std::complex<double>* traces, std::size_t count,
                                                        const std::vector<bool>& mask, int degree);

}  // namespace tarvik
