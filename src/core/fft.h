#pragma once
// Fourier transforms of NDArray lines with FFTW. Plans are cached per length
// and direction; planning is serialised, execution runs on any thread.
#include "ndarray.h"

namespace tarvik::fft {

// Forward transform unscaled (kernel exp(-2πi kn/N)); inverse with 1/N.
void transformAxis(NDArray& a, std::size_t axis, bool inverse);
// Transforms one contiguous line in place.
void transformLine(std::span<cplx> line, bool inverse);

}  // namespace tarvik::fft
