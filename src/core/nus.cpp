// Non-uniform-sampling reconstruction: the per-trace algorithms (FFM, CLEAN,
// IST) and the record operations that run them over every trace of an axis.
#include "nus.h"

#include "fft.h"
#include "opsSupport.h"
#include "parallel.h"
#include "threadPool.h"

#include <nlopt.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <exception>
#include <functional>
#include <limits>
#include <memory>

namespace tarvik::nus {

namespace {

std::vector<cplx> forward(std::vector<cplx> x) {
    fft::transformLine(x, false);
    return x;
}

// Rotates right by ⌊n/2⌋: FFT order to centred order.
std::vector<cplx> centred(const std::vector<cplx>& x) {
    const std::size_t n = x.size();
    std::vector<cplx> out(n);
    for (std::size_t k = 0; k < n; ++k) out[(k + n / 2) % n] = x[k];
    return out;
}

}  // namespace

std::vector<std::size_t> missingPoints(const std::vector<long long>& pos, int typeVal, std::size_t n, bool unique) {
    std::vector<bool> sampled(n, false);
    for (long long p : pos)
        if (p >= 0 && static_cast<unsigned long long>(p) < n) sampled[static_cast<std::size_t>(p)] = true;
    std::vector<std::size_t> out;
    for (std::size_t k = 0; k < n; ++k)
        if (!sampled[k]) out.push_back(typeVal == 1 ? k / 2 : k);
    if (unique) out.erase(std::unique(out.begin(), out.end()), out.end());  // ascending already
    return out;
}

namespace {

// Buffers and plan of one FFM trace, made once for all its evaluations.
struct FfmWork {
    explicit FfmWork(std::size_t n) : S(n), Z(n), fwd({1, n, 1}, false, S.data()) {}
    fft::Buffer S, Z;
    fft::Plan fwd;
};

double entFfm(std::span<const double> x, std::span<double> grad, std::span<const cplx> signal,
              std::span<const std::size_t> missing, FfmWork& w) {
    const std::size_t L = missing.size(), n = signal.size();
    cplx* S = w.S.data();
    std::copy(signal.begin(), signal.end(), S);
    for (std::size_t j = 0; j < L; ++j) S[missing[j]] = cplx(x[j], x[L + j]);
    w.fwd(S);
    double value = 0.0;
    for (std::size_t k = 0; k < n; ++k) value += std::abs(S[k]);
    if (grad.empty()) return value;
    // d|S_k|/d(a, b) summed over k is the FFT of conj(S)/|S|; multiplied by i
    // its imaginary part gives the a-derivatives and its real part the b-ones.
    cplx* Z = w.Z.data();
    for (std::size_t k = 0; k < n; ++k) {
        const double m = std::abs(S[k]);
        Z[k] = m == 0.0 ? cplx(0.0, 0.0) : cplx(S[k].imag() / m, S[k].real() / m);
    }
    w.fwd(Z);
    for (std::size_t j = 0; j < L; ++j) {
        grad[j] = Z[missing[j]].imag();
        grad[L + j] = Z[missing[j]].real();
    }
    return value;
}

}  // namespace

double ent_ffm(std::span<const double> x, std::span<double> grad, std::span<const cplx> signal,
               std::span<const std::size_t> missing) {
    FfmWork w(signal.size());
    return entFfm(x, grad, signal, missing, w);
}

namespace {

struct FfmState {
    FfmWork& work;
    std::span<const cplx> signal;
    std::span<const std::size_t> missing;
    nlopt_opt opt = nullptr;
    std::stop_token stop;
    std::vector<double> bestX;
    double bestValue = std::numeric_limits<double>::infinity();
    std::exception_ptr error;
};

// Called by NLopt: nothing may propagate through its C frames, so errors
// are kept and the run is ended with a forced stop.
double ffmObjective(unsigned n, const double* x, double* grad, void* data) noexcept {
    auto* st = static_cast<FfmState*>(data);
    try {
        if (st->stop.stop_requested()) {
            nlopt_force_stop(st->opt);
            return std::numeric_limits<double>::infinity();
        }
        const std::span<const double> xs(x, n);
        const double v =
            entFfm(xs, grad ? std::span<double>(grad, n) : std::span<double>(), st->signal, st->missing, st->work);
        if (v < st->bestValue) {
            st->bestValue = v;
            st->bestX.assign(x, x + n);
        }
        return v;
    } catch (...) {
        if (!st->error) st->error = std::current_exception();
        nlopt_force_stop(st->opt);
        return std::numeric_limits<double>::infinity();
    }
}

struct OptHandle {
    nlopt_opt p;
    explicit OptHandle(unsigned n) : p(nlopt_create(NLOPT_LD_LBFGS, n)) {
        if (!p) throw std::bad_alloc();
    }
    ~OptHandle() { nlopt_destroy(p); }
    OptHandle(const OptHandle&) = delete;
    OptHandle& operator=(const OptHandle&) = delete;
};

}  // namespace

namespace {

// FFM of one trace, its spectrum in FFT order (not centred).
std::vector<cplx> ffmSpectrum(std::span<const cplx> trace, std::span<const std::size_t> missing, std::stop_token stop) {
    const std::size_t n = trace.size();
    std::vector<cplx> f(trace.begin(), trace.end());
    const std::size_t L = missing.size();
    for (std::size_t j : missing) f[j] = 0.0;
    const bool silent = std::all_of(f.begin(), f.end(), [](cplx z) { return z == cplx(0.0, 0.0); });
    if (silent) return std::vector<cplx>(n, cplx(0.0, 0.0));
    if (L > 0) {
        OptHandle opt(static_cast<unsigned>(2 * L));
        FfmWork work(n);
        FfmState st{
            work, f, missing, opt.p, stop, std::vector<double>(2 * L, 0.0), std::numeric_limits<double>::infinity(),
            {}};
        nlopt_set_min_objective(opt.p, ffmObjective, &st);
        // the tolerance of the usual L-BFGS-B default (1e7 machine epsilons)
        nlopt_set_ftol_rel(opt.p, 2.220446049250313e-09);
        nlopt_set_maxeval(opt.p, 15000);
        std::vector<double> x(2 * L, 0.0);
        double fmin = 0.0;
        // Every ending (converged, round-off limited, evaluation limit,
        // forced stop) keeps the best point evaluated.
        nlopt_optimize(opt.p, x.data(), &fmin);
        if (st.error) std::rethrow_exception(st.error);
        for (std::size_t j = 0; j < L; ++j) f[missing[j]] = cplx(st.bestX[j], st.bestX[L + j]);
    }
    return forward(std::move(f));
}

}  // namespace

std::vector<cplx> ffm(std::span<const cplx> trace, std::span<const std::size_t> missing, std::stop_token stop) {
    return centred(ffmSpectrum(trace, missing, stop));
}

std::vector<cplx> pointSpread(std::span<const std::size_t> missing, std::size_t n) {
    std::vector<cplx> mask(n, cplx(1.0 / static_cast<double>(n), 0.0));
    for (std::size_t j : missing) mask[j] = 0.0;
    return forward(std::move(mask));
}

namespace {

// CLEAN of one trace, its spectrum in FFT order (not centred).
std::vector<cplx> cleanSpectrum(std::span<const cplx> trace, std::span<const cplx> psf, double gamma, double threshold,
                                long long maxIter, std::stop_token stop) {
    const std::size_t n = trace.size();
    std::vector<cplx> R = forward(std::vector<cplx>(trace.begin(), trace.end()));
    std::vector<cplx> C(n, cplx(0.0, 0.0));
    for (long long it = 0; it < maxIter; ++it) {
        if (stop.stop_requested()) break;
        std::size_t k = 0;
        double best = -1.0;
        cplx total = 0.0;
        for (std::size_t j = 0; j < n; ++j) {
            const double m = std::abs(R[j]);
            if (m > best) {
                best = m;
                k = j;
            }
            total += R[j];
        }
        const cplx A = R[k];
        if (std::abs(A) < std::abs(total / static_cast<double>(n)) * threshold) break;
        if (A == cplx(0.0, 0.0)) break;  // nothing left: further passes change nothing
        const cplx Ag = A * gamma;
        C[k] += Ag;
        for (std::size_t j = 0; j < n; ++j) R[j] -= Ag * psf[(j + n - k) % n];
    }
    std::vector<cplx> out(n);
    for (std::size_t j = 0; j < n; ++j) out[j] = cplx((C[j] + R[j]).real(), 0.0);
    return out;
}

}  // namespace

std::vector<cplx> clean(std::span<const cplx> trace, std::span<const cplx> psf, double gamma, double threshold,
                        long long maxIter, std::stop_token stop) {
    return centred(cleanSpectrum(trace, psf, gamma, threshold, maxIter, stop));
}

double maxRealSpectrum(std::span<const cplx> trace) {
    double m = 0.0;
    for (const cplx& z : forward(std::vector<cplx>(trace.begin(), trace.end()))) m = std::max(m, std::fabs(z.real()));
    return m;
}

namespace {

// What one IST trace needs besides its input: aligned buffers and plans made
// once, reused by every trace a worker takes, so that the iterations
// allocate nothing, look up no plan and touch no memory another worker uses.
struct IstWork {
    explicit IstWork(std::size_t n)
        : S(n), a(n), r(n), s(n), hilbert(n, 0.0), fwd({1, n, 1}, false, S.data()), inv({1, n, 1}, true, S.data()) {
        for (std::size_t k = 1; k < n; ++k) {
            if (n % 2 == 0)
                hilbert[k] = k < n / 2 ? 2.0 : (k == n / 2 ? 1.0 : 0.0);
            else
                hilbert[k] = k <= (n - 1) / 2 ? 2.0 : 0.0;
        }
    }
    fft::Buffer S, a;
    std::vector<double> r, s, hilbert;
    fft::Plan fwd, inv;
};

// 1 at the sampled points of a trace of n, 0 at the missing ones.
std::vector<unsigned char> sampledMask(std::span<const std::size_t> missing, std::size_t n) {
    std::vector<unsigned char> m(n, 1);
    for (std::size_t j : missing) m[j] = 0;
    return m;
}

struct IstParams {
    std::span<const unsigned char> sampled;  // 0 at the missing points
    double threshold;
    long long maxIter;
    double tracelimit;
    double ndMax;
};

// IST of one trace; the result (FFT order, not centred) goes to
// out[k·stride]. Every value is computed as by the plain sequence of
// transformLine calls (the 1/n of each inverse is the same product, folded
// into the next pass).
void istTrace(std::span<const cplx> trace, const IstParams& p, IstWork& w, std::stop_token stop, cplx* out,
              std::size_t stride) {
    const std::size_t n = trace.size();
    const double scale = 1.0 / static_cast<double>(n);
    cplx* S = w.S.data();  // the time signal d, transformed in place
    cplx* a = w.a.data();
    double* r = w.r.data();
    double* s = w.s.data();
    std::copy(trace.begin(), trace.end(), S);
    S[0] *= 0.5;
    std::fill(r, r + n, 0.0);
    // s = Re(forward FFT of d) and h = max |s| (four running maxima side by
    // side: the largest value does not depend on the order)
    double h = 0.0;
    auto realSpectrum = [&] {
        w.fwd(S);
        double m[4] = {0.0, 0.0, 0.0, 0.0};
        std::size_t k = 0;
        for (; k + 4 <= n; k += 4)
            for (std::size_t q = 0; q < 4; ++q) {
                s[k + q] = S[k + q].real();
                m[q] = std::max(m[q], std::fabs(s[k + q]));
            }
        for (; k < n; ++k) {
            s[k] = S[k].real();
            m[0] = std::max(m[0], std::fabs(s[k]));
        }
        h = std::max(std::max(m[0], m[1]), std::max(m[2], m[3]));
    };
    realSpectrum();
    const double limit = p.ndMax * p.tracelimit;
    for (long long it = 0; it < p.maxIter; ++it) {
        if (stop.stop_requested()) break;
        if (it > 0) realSpectrum();
        if (h < limit) break;
        for (std::size_t k = 0; k < n; ++k) {
            const double excess = std::fabs(s[k]) - p.threshold * h;
            const double t = excess > 0.0 ? (s[k] > 0.0 ? excess : (s[k] < 0.0 ? -excess : 0.0)) : 0.0;
            r[k] += t;
            s[k] -= t;
            a[k] = s[k];
        }
        // conjugate of the analytic signal of the residual, back to time
        w.fwd(a);
        for (std::size_t k = 1; k < n; ++k) a[k] *= w.hilbert[k];
        w.inv(a);
        for (std::size_t k = 0; k < n; ++k) S[k] = std::conj(cplx(a[k].real() * scale, a[k].imag() * scale));
        w.inv(S);
        for (std::size_t k = 0; k < n; ++k)
            S[k] = p.sampled[k] ? cplx(S[k].real() * scale, S[k].imag() * scale) : cplx(0.0, 0.0);
    }
    for (std::size_t k = 0; k < n; ++k) out[k * stride] = cplx(r[k] + s[k], 0.0);
}

}  // namespace

std::vector<cplx> ist(std::span<const cplx> trace, std::span<const std::size_t> missing, double threshold,
                      long long maxIter, double tracelimit, double ndMax, std::stop_token stop) {
    IstWork w(trace.size());
    std::vector<cplx> out(trace.size());
    const std::vector<unsigned char> sampled = sampledMask(missing, trace.size());
    istTrace(trace, {sampled, threshold, maxIter, tracelimit, ndMax}, w, stop, out.data(), 1);
    return centred(out);
}

}  // namespace tarvik::nus

namespace tarvik {

// ---- record operations ------------------------------------------------------------

namespace {

// The traces of an axis, read in place (no copy of the data is made): trace i
// is the line (o, j) = (i / inner, i % inner) of the axis layout, the order
// of the data with the axis moved last. Its values are those of the mask-0
// component after a complex reorder along the axis.
class TraceSource {
public:
    TraceSource(const HComplexData& d, std::size_t axis) {
        const int bit = axis < 31 ? 1 << axis : 0;
        if (bit != 0 && !d.hyper.empty() && (d.hyper.back() & bit)) {
            // the reorder pairs mask 0 with mask 2^axis (zero when absent)
            // and keeps the real parts of the two
            lo_ = component(d, 0);
            hi_ = component(d, bit);
            reorder_ = true;
        } else {
            lo_ = d.getHyperData(0).data();
        }
        layout_ = fft::layoutOf(d.shape(), axis);
        count_ = layout_.n == 0 ? 0 : shapeSize(d.shape()) / layout_.n;
    }

    std::size_t count() const { return count_; }
    std::size_t n() const { return layout_.n; }
    const fft::AxisLayout& layout() const { return layout_; }
    // Offset of point 0 of trace i in the data (points are layout().inner apart).
    std::size_t offset(std::size_t i) const {
        return (i / layout_.inner) * layout_.n * layout_.inner + i % layout_.inner;
    }
    cplx value(std::size_t at) const {
        if (!reorder_) return lo_[at];
        return cplx(lo_ ? lo_[at].real() : 0.0, hi_ ? hi_[at].real() : 0.0);
    }

    // Copies traces [first, first + w) to rows of n points at `dst`; false
    // when a value is not finite.
    bool gather(std::size_t first, std::size_t w, cplx* dst) const {
        const std::size_t n = layout_.n, inner = layout_.inner;
        bool finite = true;
        if (inner == 1) {
            for (std::size_t c = 0; c < w; ++c)
                for (std::size_t k = 0; k < n; ++k) finite &= isFinite(dst[c * n + k] = value(offset(first + c) + k));
            return finite;
        }
        // point k of neighbouring traces lie side by side: read them together
        for (std::size_t c0 = 0; c0 < w;) {
            const std::size_t at = offset(first + c0), j = (first + c0) % inner;
            const std::size_t run = std::min(w - c0, inner - j);  // up to the end of the block of lines
            for (std::size_t k = 0; k < n; ++k)
                for (std::size_t c = 0; c < run; ++c)
                    finite &= isFinite(dst[(c0 + c) * n + k] = value(at + k * inner + c));
            c0 += run;
        }
        return finite;
    }

private:
    static const cplx* component(const HComplexData& d, int mask) {
        const auto it = std::find(d.hyper.begin(), d.hyper.end(), mask);
        return it == d.hyper.end() ? nullptr : d.data[static_cast<std::size_t>(it - d.hyper.begin())].data();
    }
    static bool isFinite(cplx z) { return std::isfinite(z.real()) && std::isfinite(z.imag()); }
    const cplx* lo_ = nullptr;
    const cplx* hi_ = nullptr;
    bool reorder_ = false;
    fft::AxisLayout layout_;
    std::size_t count_ = 0;
};

// Traces go to the workers in blocks of neighbours: a block is read and
// written in whole cache lines, and its spectra go back to the time domain
// with one transform. Every block but the last has `width` traces, the last
// up to 2·width − 1, so that no block is a single trace of a strided axis:
// the transform of a lone line is planned differently from that of several
// strided ones and could differ in the last bit from the transform of the
// whole axis. The split depends on the number of traces only, never on the
// number of workers.
struct Blocks {
    explicit Blocks(std::size_t count)
        : count(count),
          width(std::clamp<std::size_t>(count / 64, 2, 8)),
          number(count == 0 ? 0 : std::max<std::size_t>(1, count / width)) {}
    std::size_t begin(std::size_t b) const { return b * width; }
    std::size_t end(std::size_t b) const { return b + 1 == number ? count : (b + 1) * width; }
    std::size_t count, width, number;
};

// Runs task(b) for every block, serially or on the shared pool, reporting
// progress in traces (`done` counts the finished ones).
void runBlocks(const Blocks& blocks, const std::function<void(std::size_t)>& task, const Spectrum::NusRun& run,
               const std::atomic<std::size_t>& done) {
    if (run.serial) {
        for (std::size_t b = 0; b < blocks.number && !run.stop.stop_requested(); ++b) {
            task(b);
            if (run.progress) run.progress(done.load(), blocks.count);
        }
    } else {
        std::function<void(std::size_t, std::size_t)> progress;
        if (run.progress) progress = [&](std::size_t, std::size_t) { run.progress(done.load(), blocks.count); };
        ThreadPool::shared().parallelFor(blocks.number, task, run.stop, progress);
    }
    if (run.stop.stop_requested()) throw SpectrumException("Reconstruction was stopped");
}

// Reconstructs one trace (contiguous, n points) into out[k·stride], as a
// spectrum in FFT order.
using TraceFn = std::function<void(std::span<const cplx> trace, cplx* out, std::size_t stride)>;
// Makes the TraceFn of one block: its work buffers belong to that block.
using KernelMaker = std::function<TraceFn()>;

// The sampled positions, checked before anything changes.
std::vector<long long> sampledPositions(const Value& posValue, int typeVal, std::size_t n, std::size_t axis,
                                        const std::string& what) {
    const std::vector<long long> pos = ops::indexList(posValue, what + ": 'Positions'");
    if (typeVal < 0 || typeVal > 2) throw SpectrumException(what + ": unknown type of positions");
    const bool inRange = std::any_of(pos.begin(), pos.end(),
                                     [n](long long p) { return p >= 0 && static_cast<unsigned long long>(p) < n; });
    if (!inRange) throw SpectrumException(what + ": no sampled position lies within dimension " + ops::dimText(axis));
    return pos;
}

[[noreturn]] void notFinite() { throw SpectrumException("The data holds values that are not finite"); }

// Checks every working value before any reconstruction starts.
void checkWorkingValues(const TraceSource& src) {
    const Blocks blocks(src.count());
    std::atomic<bool> bad{false};
    forChunks(blocks.number, src.count() * src.n(), [&](std::size_t b0, std::size_t b1) {
        std::vector<cplx> rows;
        for (std::size_t b = b0; b < b1 && !bad.load(std::memory_order_relaxed); ++b) {
            rows.resize((blocks.end(b) - blocks.begin(b)) * src.n());
            if (!src.gather(blocks.begin(b), blocks.end(b) - blocks.begin(b), rows.data())) bad = true;
        }
    });
    if (bad) notFinite();
}

// The common frame of the three reconstructions: reconstruct every trace,
// put the spectra back where the traces were, transform the axis to time,
// record the step. Each block does its part of all of it, so nothing but
// the bookkeeping runs on one thread; the record changes only after every
// trace is done.
//
// The spectra are in FFT order, so the rotation before the inverse
// transform is already done; the block's transform has the layout of the
// axis (strided lines for an indirect axis, contiguous lines for the last),
// which gives each line the numbers of the transform of the whole axis.
void reconstruct(Spectrum& s, const TraceSource& src, const std::string& line, const KernelMaker& makeKernel,
                 const Spectrum::NusRun& run) {
    const std::size_t n = src.n(), inner = src.layout().inner;
    const Blocks blocks(src.count());
    NDArray out(s.data.shape());
    cplx* dst = out.mutableData();
    const double scale = 1.0 / static_cast<double>(n);
    std::atomic<std::size_t> done{0};
    runBlocks(
        blocks,
        [&](std::size_t b) {
            const std::size_t first = blocks.begin(b), w = blocks.end(b) - first;
            const bool strided = inner > 1;
            // trace c of the block: point k at spec[c·dist + k·step]
            const std::size_t step = strided ? w : 1, dist = strided ? 1 : n;
            fft::Buffer traces(w * n), spec(w * n);
            src.gather(first, w, traces.data());
            const TraceFn kernel = makeKernel();
            for (std::size_t c = 0; c < w; ++c) {
                if (run.stop.stop_requested()) return;
                kernel(std::span<const cplx>(traces.data() + c * n, n), spec.data() + c * dist, step);
                done.fetch_add(1, std::memory_order_relaxed);
            }
            const fft::Plan back(strided ? fft::AxisLayout{1, n, w} : fft::AxisLayout{w, n, 1}, true, spec.data());
            back(spec.data());
            const cplx* p = spec.data();
            for (std::size_t c0 = 0; c0 < w;) {
                // traces side by side in the data are written together
                const std::size_t at = src.offset(first + c0);
                const std::size_t side = strided ? std::min(w - c0, inner - (first + c0) % inner) : 1;
                for (std::size_t k = 0; k < n; ++k)
                    for (std::size_t c = 0; c < side; ++c) {
                        const cplx v = p[(c0 + c) * dist + k * step];
                        dst[at + k * inner + c] = cplx(v.real() * scale, v.imag() * scale);
                    }
                c0 += side;
            }
        },
        run, done);

    HComplexData result(std::move(out));
    // undo brings the data back; its own inverse restores the reconstruction
    // without computing it again
    UndoStep inverse;
    if (!s.noUndo) inverse = [snap = ops::stateSnapshot(s)](Spectrum& r) { r.restoreData(*snap, nullptr); };
    s.applyOperation([&result](Spectrum& r) { r.data = std::move(result); }, line, std::move(inverse), nullptr);
}

void checkIterations(long long maxIter, const std::string& what) {
    if (maxIter < 0) throw SpectrumException(what + ": 'Max. iterations' cannot be negative");
}

void checkFinite(double x, const std::string& what, const char* name) {
    if (!std::isfinite(x)) throw SpectrumException(what + ": '" + name + "' input is not valid");
}

}  // namespace

void Spectrum::ffm(const Value& pos, int typeVal, long long axis) { ffm(pos, typeVal, axis, NusRun{}); }

void Spectrum::ffm(const Value& posValue, int typeVal, long long axisIn, const NusRun& run) {
    const std::size_t axis = checkAxis(axisIn);
    const auto pos = sampledPositions(posValue, typeVal, shape()[axis], axis, "FFM");
    const std::string line = "Fast Forward Maximum Entropy reconstruction of dimension " + ops::dimText(axis) +
                             " at positions " + valueText(posValue);
    const TraceSource src(data, axis);
    checkWorkingValues(src);
    const auto missing = nus::missingPoints(pos, typeVal, src.n(), true);
    reconstruct(
        *this, src, line,
        [&]() -> TraceFn {
            return [&](std::span<const cplx> tr, cplx* out, std::size_t stride) {
                const std::vector<cplx> r = nus::ffmSpectrum(tr, missing, run.stop);
                for (std::size_t k = 0; k < r.size(); ++k) out[k * stride] = r[k];
            };
        },
        run);
}

void Spectrum::clean(const Value& pos, int typeVal, long long axis, double gamma, double threshold, long long maxIter) {
    clean(pos, typeVal, axis, gamma, threshold, maxIter, NusRun{});
}

void Spectrum::clean(const Value& posValue, int typeVal, long long axisIn, double gamma, double threshold,
                     long long maxIter, const NusRun& run) {
    const std::size_t axis = checkAxis(axisIn);
    const auto pos = sampledPositions(posValue, typeVal, shape()[axis], axis, "CLEAN");
    checkFinite(gamma, "CLEAN", "Gamma");
    checkFinite(threshold, "CLEAN", "Threshold");
    checkIterations(maxIter, "CLEAN");
    const std::string line = "CLEAN reconstruction (gamma = " + realText(gamma) + " , threshold = " +
                             realText(threshold) + " , maxIter = " + std::to_string(maxIter) + ") of dimension " +
                             ops::dimText(axis) + " at positions " + valueText(posValue);
    const TraceSource src(data, axis);
    checkWorkingValues(src);
    const std::vector<cplx> psf = nus::pointSpread(nus::missingPoints(pos, typeVal, src.n(), true), src.n());
    reconstruct(
        *this, src, line,
        [&]() -> TraceFn {
            return [&](std::span<const cplx> tr, cplx* out, std::size_t stride) {
                const std::vector<cplx> r = nus::cleanSpectrum(tr, psf, gamma, threshold, maxIter, run.stop);
                for (std::size_t k = 0; k < r.size(); ++k) out[k * stride] = r[k];
            };
        },
        run);
}

void Spectrum::ist(const Value& pos, int typeVal, long long axis, double threshold, long long maxIter,
                   double tracelimit) {
    ist(pos, typeVal, axis, threshold, maxIter, tracelimit, NusRun{});
}

void Spectrum::ist(const Value& posValue, int typeVal, long long axisIn, double threshold, long long maxIter,
                   double tracelimit, const NusRun& run) {
    const std::size_t axis = checkAxis(axisIn);
    const auto pos = sampledPositions(posValue, typeVal, shape()[axis], axis, "IST");
    checkFinite(threshold, "IST", "Threshold");
    checkFinite(tracelimit, "IST", "Residual");
    checkIterations(maxIter, "IST");
    const std::string line = "IST reconstruction (threshold = " + realText(threshold) + " , maxIter = " +
                             std::to_string(maxIter) + " , tracelimit = " + realText(tracelimit * 100) +
                             ") of dimension " + ops::dimText(axis) + " at positions " + valueText(posValue);
    const TraceSource src(data, axis);
    checkWorkingValues(src);
    const std::size_t n = src.n();
    // the stopping level is shared by all traces: the largest real spectral
    // value over the whole working data, found in a first pass
    const Blocks blocks(src.count());
    std::vector<double> peaks(blocks.number, 0.0);
    std::atomic<std::size_t> counted{0};
    runBlocks(
        blocks,
        [&](std::size_t b) {
            const std::size_t w = blocks.end(b) - blocks.begin(b);
            fft::Buffer rows(w * n);
            src.gather(blocks.begin(b), w, rows.data());
            // lines of one length transform alike alone or side by side
            fft::Plan({w, n, 1}, false, rows.data())(rows.data());
            double m = 0.0;
            for (std::size_t k = 0; k < w * n; ++k) m = std::max(m, std::fabs(rows.data()[k].real()));
            peaks[b] = m;
        },
        NusRun{run.stop, {}, run.serial}, counted);
    const double ndMax = peaks.empty() ? 0.0 : *std::max_element(peaks.begin(), peaks.end());
    const auto sampled = nus::sampledMask(nus::missingPoints(pos, typeVal, n, false), n);
    const nus::IstParams params{sampled, threshold, maxIter, tracelimit, ndMax};
    reconstruct(
        *this, src, line,
        [&]() -> TraceFn {
            auto work = std::make_shared<nus::IstWork>(n);
            return [&, work](std::span<const cplx> tr, cplx* out, std::size_t stride) {
                nus::istTrace(tr, params, *work, run.stop, out, stride);
            };
        },
        run);
}

}  // namespace tarvik
