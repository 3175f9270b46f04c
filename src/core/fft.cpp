#include "fft.h"
#include "fftPairs.h"

#include "memoryLimit.h"
#include "parallel.h"

#include <fftw3.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <limits>
#include <map>
#include <new>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <tuple>
#include <vector>

namespace tarvik::fft {

namespace {

using PlanPtr = std::shared_ptr<std::remove_pointer_t<fftw_plan>>;

// `outer` blocks of `lines` lines of `n` points; points `inner` apart (the
// lines of a block are neighbours, blocks n·inner apart).
struct PlanKey {
    std::size_t outer, n, inner, lines;
    bool inverse;
    int alignment;
    bool operator<(const PlanKey& o) const {
        return std::tie(outer, n, inner, lines, inverse, alignment) <
               std::tie(o.outer, o.n, o.inner, o.lines, o.inverse, o.alignment);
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
        if (key.lines > 1) loops.push_back({static_cast<std::ptrdiff_t>(key.lines), 1, 1});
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

// Plans this thread used lately, looked up without the planner's lock (two
// workers transforming short traces would otherwise queue on it for every
// transform). Weak references: the shared cache alone keeps plans alive, so
// nothing here outlives it at exit.
class LocalPlans {
public:
    PlanPtr find(const PlanKey& key) {
        for (Entry& e : entries_)
            if (e.used && sameKey(e.key, key))
                if (PlanPtr p = e.plan.lock()) return p;
        return {};
    }
    void remember(const PlanKey& key, const PlanPtr& plan) {
        Entry& e = entries_[next_];
        next_ = (next_ + 1) % entries_.size();
        e = {key, plan, true};
    }

private:
    static bool sameKey(const PlanKey& a, const PlanKey& b) {
        return a.outer == b.outer && a.n == b.n && a.inner == b.inner && a.lines == b.lines && a.inverse == b.inverse &&
               a.alignment == b.alignment;
    }
    struct Entry {
        PlanKey key{};
        std::weak_ptr<std::remove_pointer_t<fftw_plan>> plan;
        bool used = false;
    };
    std::array<Entry, 8> entries_{};
    std::size_t next_ = 0;
};

PlanPtr planFor(const PlanKey& key, cplx* sample) {
    thread_local LocalPlans local;
    if (PlanPtr p = local.find(key)) return p;
    PlanPtr p = PlanCache::instance().get(key, sample);
    local.remember(key, p);
    return p;
}

int alignmentOf(const cplx* p) { return fftw_alignment_of(const_cast<double*>(reinterpret_cast<const double*>(p))); }

}  // namespace

struct Prepared::State {
    std::vector<std::pair<PlanKey, PlanPtr>> plans;
    std::vector<std::vector<cplx>> buffers;
    std::atomic<std::size_t> next{0};

    fftw_plan find(const PlanKey& key) const noexcept {
        for (const auto& [k, p] : plans)
            if (!(k < key) && !(key < k)) return p.get();
        return nullptr;
    }
    void addPlan(const PlanKey& key, const cplx* sample) {
        if (!find(key)) plans.emplace_back(key, planFor(key, const_cast<cplx*>(sample)));
    }
    // One buffer of at least `size` values for every chunk a pass may run in.
    void addBuffers(std::size_t size) {
        requireElements(size, sizeof(cplx));
        buffers.resize(std::max<std::size_t>(buffers.size(), maxChunks()));
        for (std::vector<cplx>& b : buffers)
            if (b.size() < size) b.resize(size);
    }
    // Called once at the start of every chunk of a pass (after startPass).
    std::vector<cplx>* buffer() noexcept {
        const std::size_t k = next.fetch_add(1);
        return k < buffers.size() ? &buffers[k] : nullptr;
    }
    void startPass() noexcept { next = 0; }
};

Prepared::Prepared() : state_(std::make_shared<State>()) {}

namespace {

// Transforms `lines` neighbouring lines (of `outer` blocks) of the layout,
// with a prepared plan when there is one.
void execute(cplx* p, const AxisLayout& l, bool inverse, std::size_t lines, const Prepared::State* prep = nullptr) {
    const PlanKey key{l.outer, l.n, l.inner, lines, inverse, alignmentOf(p)};
    auto* f = reinterpret_cast<fftw_complex*>(p);
    if (prep)
        if (fftw_plan q = prep->find(key)) {
            fftw_execute_dft(q, f, f);
            return;
        }
    PlanPtr plan = planFor(key, p);
    fftw_execute_dft(plan.get(), f, f);
}

void execute(cplx* p, const AxisLayout& l, bool inverse, const Prepared::State* prep = nullptr) {
    execute(p, l, inverse, l.inner, prep);
}

// A chunk's work buffer: a prepared one, else `own`.
std::vector<cplx>& chunkBuffer(Prepared::State* prep, std::vector<cplx>& own) {
    std::vector<cplx>* b = prep ? prep->buffer() : nullptr;
    return b ? *b : own;
}

// The vector never overlaps the line: the compiler may then use vector
// instructions (the same products, value by value).
void multiplyLine(cplx* __restrict line, const cplx* __restrict w, std::size_t n) {
    for (std::size_t k = 0; k < n; ++k) line[k] = mul(line[k], w[k]);
}

void scaleAll(cplx* p, std::size_t count, double s) {
    auto* d = reinterpret_cast<double*>(p);
    for (std::size_t i = 0; i < 2 * count; ++i) d[i] *= s;
}

}  // namespace

void Buffer::Free::operator()(cplx* p) const { fftw_free(p); }

Buffer::Buffer(std::size_t n) : n_(n) {
    if (n == 0) return;
    if (n > std::numeric_limits<std::size_t>::max() / sizeof(cplx)) throw std::bad_alloc();
    p_.reset(static_cast<cplx*>(fftw_malloc(n * sizeof(cplx))));
    if (!p_) throw std::bad_alloc();
}

Plan::Plan(const AxisLayout& layout, bool inverse, cplx* sample)
    : layout_(layout), inverse_(inverse), alignment_(fftw_alignment_of(reinterpret_cast<double*>(sample))) {
    checkLength(layout.n);
    plan_ = planFor({layout.outer, layout.n, layout.inner, layout.inner, inverse, alignment_}, sample);
}

void Plan::operator()(cplx* p) const {
    // a plan holds for the alignment it was made for
    if (fftw_alignment_of(reinterpret_cast<double*>(p)) != alignment_) {
        execute(p, layout_, inverse_);
        return;
    }
    auto* f = reinterpret_cast<fftw_complex*>(p);
    fftw_execute_dft(plan_.get(), f, f);
}

AxisLayout layoutOf(const Shape& shape, std::size_t axis) {
    if (axis >= shape.size()) throw std::out_of_range("fft: axis out of range");
    AxisLayout l;
    l.n = shape[axis];
    // no allocation: the passes of in-place steps call this after the point where they could fail
    const std::span<const std::size_t> all(shape);
    l.outer = shapeSize(all.first(axis));
    l.inner = shapeSize(all.subspan(axis + 1));
    return l;
}

void transformAxisUnscaled(NDArray& a, std::size_t axis, bool inverse) {
    const AxisLayout l = layoutOf(a.shape(), axis);
    checkLength(l.n);
    if (a.empty()) return;
    execute(a.mutableData(), l, inverse);
}

void transformAxisUnscaled(NDArray& a, std::size_t axis, bool inverse, const Prepared& prepared) {
    const AxisLayout l = layoutOf(a.shape(), axis);
    checkLength(l.n);
    if (a.empty()) return;
    execute(a.mutableData(), l, inverse, &prepared.state());
}

void Prepared::unscaled(const NDArray& a, std::size_t axis, bool inverse) {
    const AxisLayout l = layoutOf(a.shape(), axis);
    checkLength(l.n);
    if (a.empty()) return;
    state_->addPlan({l.outer, l.n, l.inner, l.inner, inverse, alignmentOf(a.data())}, a.data());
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

namespace {

// Centred transform of the columns [j0, j0 + w) of block `o` along an axis
// with inner > 1. The columns are gathered into contiguous buffers (rows far
// apart in memory would thrash the cache), with the complex reorder of a pair
// done on the way in and out and the rotation folded into the copies. Each
// step does what the whole-array passes do (same products, same order per
// value), so the numbers are the same.
void centredColumns(cplx* lo, cplx* hi, const AxisLayout& l, std::size_t o, std::size_t j0, std::size_t w, bool inverse,
                    double first, std::vector<cplx>& buf, const Prepared::State* prep) {
    const std::size_t n = l.n, h = n / 2, stride = l.inner;
    const std::size_t base = o * n * stride + j0;
    cplx* p = lo + base;
    cplx* q = hi ? hi + base : nullptr;
    const std::size_t parts = hi ? 2 : 1;
    buf.resize(parts * n * w);
    cplx* bp = buf.data();
    cplx* bq = hi ? buf.data() + n * w : nullptr;
    const cplx f(first, 0.0);
    const AxisLayout column{1, n, w};
    const double scale = 1.0 / static_cast<double>(n);
    // in: row r goes to buffer row (r + k) % n, times the scale when inverse
    const std::size_t k = inverse ? n - h : 0;
    for (std::size_t r = 0; r < n; ++r) {
        const cplx* x = p + r * stride;
        cplx* dp = bp + ((r + k) % n) * w;
        if (q) {
            const cplx* y = q + r * stride;
            cplx* dq = bq + ((r + k) % n) * w;
            for (std::size_t j = 0; j < w; ++j) {
                cplx u(x[j].real(), y[j].real()), v(x[j].imag(), y[j].imag());
                if (inverse) {
                    u *= scale;
                    v *= scale;
                }
                dp[j] = u;
                dq[j] = v;
            }
        } else if (inverse) {
            for (std::size_t j = 0; j < w; ++j) dp[j] = x[j] * scale;
        } else {
            std::copy(x, x + w, dp);
        }
    }
    for (std::size_t c = 0; c < parts; ++c) {
        cplx* d = c == 0 ? bp : bq;
        if (!inverse && first != 1.0)
            for (std::size_t j = 0; j < w; ++j) d[j] = mul(d[j], f);
        execute(d, column, inverse, w, prep);
        if (inverse && first != 1.0)
            for (std::size_t j = 0; j < w; ++j) d[j] = mul(d[j], f);
    }
    // out: buffer row r goes to row (r + h) % n when forward
    const std::size_t m = inverse ? 0 : h;
    for (std::size_t r = 0; r < n; ++r) {
        cplx* x = p + ((r + m) % n) * stride;
        const cplx* sp = bp + r * w;
        if (q) {
            cplx* y = q + ((r + m) % n) * stride;
            const cplx* sq = bq + r * w;
            for (std::size_t j = 0; j < w; ++j) {
                x[j] = cplx(sp[j].real(), sq[j].real());
                y[j] = cplx(sp[j].imag(), sq[j].imag());
            }
        } else {
            std::copy(sp, sp + w, x);
        }
    }
}

// Blocks of columns of about 256 KiB per component.
std::size_t columnBlock(std::size_t n, std::size_t inner) {
    return std::min(inner, std::max<std::size_t>(4, ((std::size_t{1} << 14) / n) & ~std::size_t{3}));
}

void centredStrided(NDArray& a, NDArray* b, const AxisLayout& l, bool inverse, double first, Prepared::State* prep) {
    cplx* lo = a.mutableData();
    cplx* hi = b ? b->mutableData() : nullptr;
    const std::size_t w = columnBlock(l.n, l.inner);
    const std::size_t perOuter = (l.inner + w - 1) / w, units = l.outer * perOuter;
    if (prep) prep->startPass();
    forChunks(units, a.size() * (b ? 2 : 1), [&](std::size_t begin, std::size_t end) {
        std::vector<cplx> own;
        std::vector<cplx>& tmp = chunkBuffer(prep, own);
        for (std::size_t u = begin; u < end; ++u) {
            const std::size_t o = u / perOuter, j0 = (u % perOuter) * w;
            centredColumns(lo, hi, l, o, j0, std::min(w, l.inner - j0), inverse, first, tmp, prep);
        }
    });
}

// Lines of the last axis per block of about 256 KiB.
std::size_t lineBlock(std::size_t n) { return std::max<std::size_t>(1, (std::size_t{1} << 14) / n); }

void centred(NDArray& a, std::size_t axis, bool inverse, double first, Prepared::State* prep) {
    const AxisLayout l = layoutOf(a.shape(), axis);
    checkLength(l.n);
    if (a.empty()) return;
    if (l.inner != 1) {
        centredStrided(a, nullptr, l, inverse, first, prep);
        return;
    }
    const std::size_t n = l.n, h = n / 2;
    const double scale = inverse ? 1.0 / static_cast<double>(n) : 1.0;
    // contiguous lines: blocks of about 256 KiB are rotated and transformed
    // while they are in the cache
    cplx* d = a.mutableData();
    const std::size_t block = lineBlock(n);
    const std::size_t blocks = (l.outer + block - 1) / block;
    if (prep) prep->startPass();
    forChunks(blocks, a.size(), [&](std::size_t b0, std::size_t b1) {
        std::vector<cplx> own;
        std::vector<cplx>& buf = chunkBuffer(prep, own);
        if (buf.size() < n) buf.resize(n);
        cplx* tmp = buf.data();
        auto rotateLine = [&](cplx* line, std::size_t k) {  // right by k, times scale
            std::copy(line, line + n, tmp);
            for (std::size_t i = 0; i < n - k; ++i) line[i + k] = tmp[i] * scale;
            for (std::size_t i = n - k; i < n; ++i) line[i - (n - k)] = tmp[i] * scale;
        };
        for (std::size_t b = b0; b < b1; ++b) {
            const std::size_t start = b * block;
            const std::size_t lines = std::min(block, l.outer - start);
            cplx* blk = d + start * n;
            const AxisLayout bl{lines, n, 1};
            if (inverse) {
                for (std::size_t j = 0; j < lines; ++j) rotateLine(blk + j * n, n - h);
                execute(blk, bl, true, prep);
                if (first != 1.0)
                    for (std::size_t j = 0; j < lines; ++j) blk[j * n] *= first;
            } else {
                if (first != 1.0)
                    for (std::size_t j = 0; j < lines; ++j) blk[j * n] *= first;
                execute(blk, bl, false, prep);
                if (h)
                    for (std::size_t j = 0; j < lines; ++j) rotateLine(blk + j * n, h);
            }
        }
    });
}

}  // namespace

void transformAxisCentred(NDArray& a, std::size_t axis, bool inverse, double first) {
    centred(a, axis, inverse, first, nullptr);
}

void transformAxisCentred(NDArray& a, std::size_t axis, bool inverse, double first, const Prepared& prepared) {
    centred(a, axis, inverse, first, &prepared.state());
}

void Prepared::centred(const NDArray& a, std::size_t axis, bool inverse, bool paired) {
    const AxisLayout l = layoutOf(a.shape(), axis);
    checkLength(l.n);
    if (a.empty()) return;
    State& st = *state_;
    if (l.inner == 1) {
        st.addBuffers(l.n);
        const std::size_t block = lineBlock(l.n);
        const int align = alignmentOf(a.data());
        for (const std::size_t lines : {std::min(block, l.outer), l.outer % block})
            if (lines) st.addPlan({lines, l.n, 1, 1, inverse, align}, a.data());
        return;
    }
    const std::size_t w = columnBlock(l.n, l.inner);
    st.addBuffers((paired ? 2 : 1) * l.n * w);
    for (const std::vector<cplx>& b : st.buffers)
        for (const std::size_t width : {w, l.inner % w})
            if (width) {
                st.addPlan({1, l.n, width, width, inverse, alignmentOf(b.data())}, b.data());
                if (paired) st.addPlan({1, l.n, width, width, inverse, alignmentOf(b.data() + l.n * width)}, b.data() + l.n * width);
            }
}

namespace {

void centredPair(NDArray& lo, NDArray& hi, std::size_t axis, bool inverse, double first, Prepared::State* prep) {
    const AxisLayout l = layoutOf(lo.shape(), axis);
    if (hi.shape() != lo.shape()) throw std::invalid_argument("transformAxisCentredPair: the components differ in shape");
    checkLength(l.n);
    if (lo.empty()) return;
    if (l.inner == 1) {
        // the last axis has no unit of its own to pair with; not used that way
        throw std::invalid_argument("transformAxisCentredPair: the last axis has no partner unit");
    }
    centredStrided(lo, &hi, l, inverse, first, prep);
}

}  // namespace

void transformAxisCentredPair(NDArray& lo, NDArray& hi, std::size_t axis, bool inverse, double first) {
    centredPair(lo, hi, axis, inverse, first, nullptr);
}

void transformAxisCentredPair(NDArray& lo, NDArray& hi, std::size_t axis, bool inverse, double first,
                              const Prepared& prepared) {
    centredPair(lo, hi, axis, inverse, first, &prepared.state());
}

void multiplyAlongAxisReordered(NDArray& lo, NDArray& hi, std::size_t axis, std::span<const cplx> v) {
    const AxisLayout l = layoutOf(lo.shape(), axis);
    if (hi.shape() != lo.shape()) throw std::invalid_argument("multiplyAlongAxisReordered: the components differ in shape");
    if (v.size() != l.n) throw std::invalid_argument("multiplyAlongAxisReordered: vector length differs from the axis");
    if (lo.empty()) return;
    cplx* p = lo.mutableData();
    cplx* q = hi.mutableData();
    const cplx* w = v.data();
    forChunks(l.outer * l.n, 2 * lo.size(), [&](std::size_t r0, std::size_t r1) {
        for (std::size_t r = r0; r < r1; ++r) {
            const cplx f = w[r % l.n];
            cplx* x = p + r * l.inner;
            cplx* y = q + r * l.inner;
            for (std::size_t j = 0; j < l.inner; ++j) {
                // reorder, multiply both, reorder back
                const cplx u = mul(cplx(x[j].real(), y[j].real()), f);
                const cplx t = mul(cplx(x[j].imag(), y[j].imag()), f);
                x[j] = cplx(u.real(), t.real());
                y[j] = cplx(u.imag(), t.imag());
            }
        }
    });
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
        forChunks(l.outer, a.size(), [&](std::size_t o0, std::size_t o1) {
            for (std::size_t o = o0; o < o1; ++o) multiplyLine(d + o * l.n, w, l.n);
        });
        return;
    }
    forChunks(l.outer * l.n, a.size(), [&](std::size_t r0, std::size_t r1) {
        for (std::size_t r = r0; r < r1; ++r) {
            cplx* row = d + r * l.inner;
            const cplx f = w[r % l.n];
            for (std::size_t j = 0; j < l.inner; ++j) row[j] = mul(row[j], f);
        }
    });
}

}  // namespace tarvik::fft
