#include "fft.h"

#include <fftw3.h>

#include <limits>
#include <map>
#include <mutex>
#include <stdexcept>

namespace tarvik::fft {

namespace {

struct Buffer {
    fftw_complex* p = nullptr;
    explicit Buffer(std::size_t n) : p(static_cast<fftw_complex*>(fftw_malloc(sizeof(fftw_complex) * n))) {
        if (!p) throw std::bad_alloc();
    }
    ~Buffer() { fftw_free(p); }
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;
};

std::mutex planMutex;

// Plans are made once on aligned buffers and executed with the new-array
// interface on other buffers from fftw_malloc (same alignment).
struct PlanCache {
    std::map<std::pair<std::size_t, bool>, fftw_plan> plans;
    ~PlanCache() {
        for (auto& [key, plan] : plans) fftw_destroy_plan(plan);
        fftw_cleanup();
    }
};

fftw_plan planFor(std::size_t n, bool inverse) {
    static PlanCache planCache;
    auto& cache = planCache.plans;
    std::lock_guard lock(planMutex);
    auto key = std::make_pair(n, inverse);
    auto it = cache.find(key);
    if (it != cache.end()) return it->second;
    Buffer in(n), out(n);
    fftw_plan p = fftw_plan_dft_1d(static_cast<int>(n), in.p, out.p, inverse ? FFTW_BACKWARD : FFTW_FORWARD,
                                   FFTW_ESTIMATE);
    if (!p) throw std::runtime_error("FFTW could not plan a transform");
    cache.emplace(key, p);
    return p;
}

void checkLength(std::size_t n) {
    if (n == 0) throw std::invalid_argument("cannot Fourier transform an axis of length 0");
    if (n > static_cast<std::size_t>(std::numeric_limits<int>::max()))
        throw std::length_error("axis too long to Fourier transform");
}

}  // namespace

void transformLine(std::span<cplx> line, bool inverse) {
    const std::size_t n = line.size();
    checkLength(n);
    fftw_plan plan = planFor(n, inverse);
    Buffer in(n), out(n);
    std::copy(line.begin(), line.end(), reinterpret_cast<cplx*>(in.p));
    fftw_execute_dft(plan, in.p, out.p);
    const cplx* o = reinterpret_cast<const cplx*>(out.p);
    const double scale = inverse ? 1.0 / static_cast<double>(n) : 1.0;
    for (std::size_t k = 0; k < n; ++k) line[k] = o[k] * scale;
}

void transformAxis(NDArray& a, std::size_t axis, bool inverse) {
    if (axis >= a.ndim()) throw std::out_of_range("fft: axis out of range");
    const std::size_t n = a.shape()[axis];
    checkLength(n);
    fftw_plan plan = planFor(n, inverse);
    Buffer in(n), out(n);
    const double scale = inverse ? 1.0 / static_cast<double>(n) : 1.0;
    cplx* ci = reinterpret_cast<cplx*>(in.p);
    const cplx* co = reinterpret_cast<const cplx*>(out.p);
    a.applyAlongAxisInPlace(axis, [&](std::span<cplx> line) {
        std::copy(line.begin(), line.end(), ci);
        fftw_execute_dft(plan, in.p, out.p);
        for (std::size_t k = 0; k < n; ++k) line[k] = co[k] * scale;
    });
}

}  // namespace tarvik::fft
