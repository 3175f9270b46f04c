#pragma once
// Fourier transforms of NDArray axes with FFTW, and the per-axis passes that go
// with them (rotation, scaling of one index, multiplication by a vector).
//
// An axis of an N-d array is transformed by one strided FFTW plan over all
// lines at once, without gathering lines. Plans are cached by the collapsed
// shape (lines before, length, lines after), direction and data alignment;
// planning is serialised, execution (new-array interface) runs on any thread
// and gives the same numbers for the same input whichever thread runs it.
#include "ndarray.h"

#include <memory>
#include <span>

struct fftw_plan_s;

namespace tarvik::fft {

// Forward transform unscaled (kernel exp(-2πi kn/N)); inverse with 1/N.
void transformAxis(NDArray& a, std::size_t axis, bool inverse);
// Both directions unscaled (the caller folds 1/N into another pass).
void transformAxisUnscaled(NDArray& a, std::size_t axis, bool inverse);
// Transforms one contiguous line in place (inverse with 1/N).
void transformLine(std::span<cplx> line, bool inverse);

// Transform into (forward) or out of (inverse) centred frequency order: the
// forward transform multiplies index 0 by `first`, transforms and rotates
// right by ⌊n/2⌋; the inverse rotates left, transforms with 1/n and then
// multiplies index 0 by `first`. Lines of the last axis go through the cache
// in blocks, so the rotation costs no extra pass over memory.
void transformAxisCentred(NDArray& a, std::size_t axis, bool inverse, double first = 1.0);

// Rotates every line along `axis` right by `shift` places (left when
// negative) and multiplies every value by `scale`, in place.
void rotateAxis(NDArray& a, std::size_t axis, long long shift, double scale = 1.0);
// Multiplies the values at `index` along `axis` by `factor`.
void scaleIndex(NDArray& a, std::size_t axis, std::size_t index, cplx factor);
// Multiplies every line along `axis` element-wise by `v` (length of the axis).
void multiplyAlongAxis(NDArray& a, std::size_t axis, std::span<const cplx> v);

// Plans and work buffers for transform passes over one array, made before the
// array changes: a pass run with them allocates nothing and cannot fail (an
// in-place step writes the record only once nothing can fail any more). The
// passes give the same numbers as the unprepared functions. Copies share one
// set; a set is used by one pass at a time.
class Prepared {
public:
    Prepared();
    // transformAxisCentred of `a` along `axis`, or of a pair of such arrays
    // (transformAxisCentredPair) when `paired`.
    void centred(const NDArray& a, std::size_t axis, bool inverse, bool paired = false);
    // transformAxisUnscaled of `a` along `axis`.
    void unscaled(const NDArray& a, std::size_t axis, bool inverse);

    struct State;
    State& state() const { return *state_; }

private:
    std::shared_ptr<State> state_;
};

void transformAxisUnscaled(NDArray& a, std::size_t axis, bool inverse, const Prepared& prepared);
void transformAxisCentred(NDArray& a, std::size_t axis, bool inverse, double first, const Prepared& prepared);

// Collapsed view of an axis: `outer` blocks of `n` points with `inner`
// interleaved lines each (stride of the axis = inner).
struct AxisLayout {
    std::size_t outer = 0, n = 0, inner = 0;
};
AxisLayout layoutOf(const Shape& shape, std::size_t axis);

// Work memory for Plan, aligned as FFTW's vector code wants it, so that one
// plan serves every buffer of a kernel. Not initialised.
class Buffer {
public:
    Buffer() = default;
    explicit Buffer(std::size_t n);
    cplx* data() { return p_.get(); }
    const cplx* data() const { return p_.get(); }
    std::size_t size() const { return n_; }
    std::span<cplx> span() { return {p_.get(), n_}; }

private:
    struct Free {
        void operator()(cplx* p) const;
    };
    std::unique_ptr<cplx, Free> p_;
    std::size_t n_ = 0;
};

// The unscaled transform of a whole layout (every line of `outer` blocks of
// `inner` interleaved lines), planned once so that executing it needs no plan
// lookup: kernels that transform the same small buffers many times, on
// several workers, share nothing while they run. Same numbers as
// transformAxisUnscaled and transformLine give for that layout.
class Plan {
public:
    Plan(const AxisLayout& layout, bool inverse, cplx* sample);
    void operator()(cplx* p) const;

private:
    std::shared_ptr<fftw_plan_s> plan_;
    AxisLayout layout_;
    bool inverse_;
    int alignment_;
};

}  // namespace tarvik::fft
