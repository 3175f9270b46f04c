#include "fft.h"

#include <fftw3.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <tuple>
#include <vector>

namespace tarvik::fft {

namespace {

using PlanPtr = std::shared_ptr<std::remove_pointer_t<fftw_plan>>;

struct PlanKey {
    std::size_t outer, n, inner;
    bool inverse;
    int alignment;
    bool operator<(const PlanKey& o) const {
        return std::tie(outer, n, inner, inverse, alignment) < std::tie(o.outer, o.n, o.inner, o.inverse, o.alignment);
    }
};

// FFTW's planner is not thread-safe: every plan is made and destroyed under
// one mutex. Plans are shared pointers so an evicted plan lives on until the
// transforms executing it are done.
class PlanCache {
public:
    static PlanCache& instance() {
        static PlanCache cache;
        return cache;
    }

    ~PlanCache() {
        plans_.clear();
        fftw_cleanup();
    }

    // In-place plan for `key`, made on `sample` (FFTW_ESTIMATE leaves the
    // array untouched while planning).
    PlanPtr get(const PlanKey& key, cplx* sample) {
        std::map<PlanKey, PlanPtr> evicted;  // destroyed after the lock is released
        std::unique_lock lock(mutex_);
        if (auto it = plans_.find(key); it != plans_.end()) return it->second;
        if (plans_.size() >= kMaxPlans) evicted.swap(plans_);
        auto* p = reinterpret_cast<fftw_complex*>(sample);
        fftw_iodim64 dim{static_cast<std::ptrdiff_t>(key.n), static_cast<std::ptrdiff_t>(key.inner),
                         static_cast<std::ptrdiff_t>(key.inner)};
        std::vector<fftw_iodim64> loops;
        if (key.outer > 1) {
            const auto blk = static_cast<std::ptrdiff_t>(key.n * key.inner);
            loops.push_back({static_cast<std::ptrdiff_t>(key.outer), blk, blk});
        }
        if (key.inner > 1) loops.push_back({static_cast<std::ptrdiff_t>(key.inner), 1, 1});
        fftw_plan raw = fftw_plan_guru64_dft(1, &dim, static_cast<int>(loops.size()), loops.empty() ? nullptr : loops.data(),
                                             p, p, key.inverse ? FFTW_BACKWARD : FFTW_FORWARD, FFTW_ESTIMATE);
        if (!raw) throw std::runtime_error("FFTW could not plan a transform");
        PlanPtr plan(raw, [this](fftw_plan q) {
            std::lock_guard l(mutex_);
            fftw_destroy_plan(q);
        });
        plans_.emplace(key, plan);
        return plan;
    }

private:
    PlanCache() = default;
    static constexpr std::size_t kMaxPlans = 256;
    std::mutex mutex_;
    std::map<PlanKey, PlanPtr> plans_;
};

void checkLength(std::size_t n) {
    if (n == 0) throw std::invalid_argument("cannot Fourier transform an axis of length 0");
    if (n > static_cast<std::size_t>(std::numeric_limits<int>::max()))
        throw std::length_error("axis too long to Fourier transform");
}

// Product without the library's NaN/inf recovery: a plain, vectorisable pass.
inline cplx mul(cplx a, cplx b) {
    return {a.real() * b.real() - a.imag() * b.imag(), a.real() * b.imag() + a.imag() * b.real()};
}

void execute(cplx* p, const AxisLayout& l, bool inverse) {
    const int align = fftw_alignment_of(reinterpret_cast<double*>(p));
    PlanPtr plan = PlanCache::instance().get({l.outer, l.n, l.inner, inverse, align}, p);
    auto* f = reinterpret_cast<fftw_complex*>(p);
    fftw_execute_dft(plan.get(), f, f);
}

void scaleAll(cplx* p, std::size_t count, double s) {
    auto* d = reinterpret_cast<double*>(p);
    for (std::size_t i = 0; i < 2 * count; ++i) d[i] *= s;
}

}  // namespace

AxisLayout layoutOf(const Shape& shape, std::size_t axis) {
    if (axis >= shape.size()) throw std::out_of_range("fft: axis out of range");
    AxisLayout l;
    l.n = shape[axis];
    l.outer = shapeSize(Shape(shape.begin(), shape.begin() + static_cast<long>(axis)));
    l.inner = shapeSize(Shape(shape.begin() + static_cast<long>(axis) + 1, shape.end()));
    return l;
}

void transformAxisUnscaled(NDArray& a, std::size_t axis, bool inverse) {
    const AxisLayout l = layoutOf(a.shape(), axis);
    checkLength(l.n);
    if (a.empty()) return;
    execute(a.mutableData(), l, inverse);
}

void transformAxis(NDArray& a, std::size_t axis, bool inverse) {
    transformAxisUnscaled(a, axis, inverse);
    if (inverse && !a.empty()) scaleAll(a.mutableData(), a.size(), 1.0 / static_cast<double>(a.shape()[axis]));
}

void transformLine(std::span<cplx> line, bool inverse) {
    const std::size_t n = line.size();
    checkLength(n);
    execute(line.data(), AxisLayout{1, n, 1}, inverse);
    if (inverse) scaleAll(line.data(), n, 1.0 / static_cast<double>(n));
}

void transformAxisCentred(NDArray& a, std::size_t axis, bool inverse, double first) {
    const AxisLayout l = layoutOf(a.shape(), axis);
    checkLength(l.n);
    if (a.empty()) return;
    const std::size_t n = l.n, h = n / 2;
    const double scale = inverse ? 1.0 / static_cast<double>(n) : 1.0;
    if (l.inner != 1) {
        if (inverse) {
            rotateAxis(a, axis, -static_cast<long long>(h), scale);
            transformAxisUnscaled(a, axis, true);
        } else {
            if (first != 1.0) scaleIndex(a, axis, 0, first);
            transformAxisUnscaled(a, axis, false);
            rotateAxis(a, axis, static_cast<long long>(h));
        }
        if (inverse && first != 1.0) scaleIndex(a, axis, 0, first);
        return;
    }
    // contiguous lines: blocks of about 256 KiB are rotated and transformed
    // while they are in the cache
    cplx* d = a.mutableData();
    const std::size_t block = std::max<std::size_t>(1, (std::size_t{1} << 14) / n);
    std::vector<cplx> tmp(n);
    auto rotateLine = [&](cplx* line, std::size_t k) {  // right by k, times scale
        std::copy(line, line + n, tmp.begin());
        for (std::size_t i = 0; i < n - k; ++i) line[i + k] = tmp[i] * scale;
        for (std::size_t i = n - k; i < n; ++i) line[i - (n - k)] = tmp[i] * scale;
    };
    for (std::size_t start = 0; start < l.outer; start += block) {
        const std::size_t lines = std::min(block, l.outer - start);
        cplx* blk = d + start * n;
        const AxisLayout bl{lines, n, 1};
        if (inverse) {
            for (std::size_t j = 0; j < lines; ++j) rotateLine(blk + j * n, n - h);
            execute(blk, bl, true);
            if (first != 1.0)
                for (std::size_t j = 0; j < lines; ++j) blk[j * n] *= first;
        } else {
            if (first != 1.0)
                for (std::size_t j = 0; j < lines; ++j) blk[j * n] *= first;
            execute(blk, bl, false);
            if (h)
                for (std::size_t j = 0; j < lines; ++j) rotateLine(blk + j * n, h);
        }
    }
}

void rotateAxis(NDArray& a, std::size_t axis, long long shift, double scale) {
    const AxisLayout l = layoutOf(a.shape(), axis);
    if (a.empty()) return;
    const auto n = static_cast<long long>(l.n);
    const auto k = static_cast<std::size_t>(((shift % n) + n) % n);
    if (k == 0 && scale == 1.0) return;
    cplx* d = a.mutableData();
    const std::size_t B = l.n * l.inner, K = k * l.inner;
    // small blocks go through a buffer (one pass each way, in cache); large
    // ones rotate in place, halves by a swap
    constexpr std::size_t kBufferLimit = std::size_t{1} << 16;
    std::vector<cplx> tmp(B <= kBufferLimit ? B : 0);
    for (std::size_t o = 0; o < l.outer; ++o) {
        cplx* blk = d + o * B;
        if (B <= kBufferLimit) {
            std::copy(blk, blk + B, tmp.begin());
            for (std::size_t i = 0; i < B - K; ++i) blk[i + K] = tmp[i] * scale;
            for (std::size_t i = B - K; i < B; ++i) blk[i - (B - K)] = tmp[i] * scale;
        } else if (2 * K == B) {
            for (std::size_t i = 0; i < K; ++i) {
                const cplx t = blk[i];
                blk[i] = blk[i + K] * scale;
                blk[i + K] = t * scale;
            }
        } else {
            std::rotate(blk, blk + (B - K), blk + B);
            if (scale != 1.0) scaleAll(blk, B, scale);
        }
    }
}

void scaleIndex(NDArray& a, std::size_t axis, std::size_t index, cplx factor) {
    const AxisLayout l = layoutOf(a.shape(), axis);
    if (index >= l.n) throw std::out_of_range("scaleIndex: index out of range");
    if (a.empty()) return;
    cplx* d = a.mutableData();
    for (std::size_t o = 0; o < l.outer; ++o) {
        cplx* row = d + (o * l.n + index) * l.inner;
        for (std::size_t j = 0; j < l.inner; ++j) row[j] = mul(row[j], factor);
    }
}

void multiplyAlongAxis(NDArray& a, std::size_t axis, std::span<const cplx> v) {
    const AxisLayout l = layoutOf(a.shape(), axis);
    if (v.size() != l.n) throw std::invalid_argument("multiplyAlongAxis: vector length differs from the axis");
    if (a.empty()) return;
    cplx* d = a.mutableData();
    const cplx* w = v.data();
    if (l.inner == 1) {
        for (std::size_t o = 0; o < l.outer; ++o) {
            cplx* line = d + o * l.n;
            for (std::size_t k = 0; k < l.n; ++k) line[k] = mul(line[k], w[k]);
        }
        return;
    }
    for (std::size_t o = 0; o < l.outer; ++o)
        for (std::size_t k = 0; k < l.n; ++k) {
            cplx* row = d + (o * l.n + k) * l.inner;
            const cplx f = w[k];
            for (std::size_t j = 0; j < l.inner; ++j) row[j] = mul(row[j], f);
        }
}

}  // namespace tarvik::fft
