#pragma once
// Per-axis passes over a pair of components that a complex reorder along the
// axis mixes (masks m and m + 2^axis), each in one pass over memory.
#include "fft.h"

namespace tarvik::fft {

// Complex reorder, transformAxisCentred of both, reorder back. The axis must
// not be the last.
void transformAxisCentredPair(NDArray& lo, NDArray& hi, std::size_t axis, bool inverse, double first = 1.0);
void transformAxisCentredPair(NDArray& lo, NDArray& hi, std::size_t axis, bool inverse, double first,
                              const Prepared& prepared);

// Complex reorder, multiplyAlongAxis of both by `v`, reorder back.
void multiplyAlongAxisReordered(NDArray& lo, NDArray& hi, std::size_t axis, std::span<const cplx> v);

}  // namespace tarvik::fft
