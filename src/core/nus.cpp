// Non-uniform-sampling reconstruction: the per-trace algorithms (FFM, CLEAN,
// IST) and the record operations that run them over every trace of an axis.
#include "nus.h"

#include "fft.h"
#include "opsSupport.h"
#include "threadPool.h"

#include <nlopt.h>

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>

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

double ent_ffm(std::span<const double> x, std::span<double> grad, std::span<const cplx> signal,
               std::span<const std::size_t> missing) {
    const std::size_t L = missing.size();
    std::vector<cplx> S(signal.begin(), signal.end());
    for (std::size_t j = 0; j < L; ++j) S[missing[j]] = cplx(x[j], x[L + j]);
    fft::transformLine(S, false);
    double value = 0.0;
    for (const cplx& z : S) value += std::abs(z);
    if (grad.empty()) return value;
    // d|S_k|/d(a, b) summed over k is the FFT of conj(S)/|S|; multiplied by i
    // its imaginary part gives the a-derivatives and its real part the b-ones.
    std::vector<cplx> Z(S.size());
    for (std::size_t k = 0; k < S.size(); ++k) {
        const double m = std::abs(S[k]);
        Z[k] = m == 0.0 ? cplx(0.0, 0.0) : cplx(S[k].imag() / m, S[k].real() / m);
    }
    fft::transformLine(Z, false);
    for (std::size_t j = 0; j < L; ++j) {
        grad[j] = Z[missing[j]].imag();
        grad[L + j] = Z[missing[j]].real();
    }
    return value;
}

namespace {

struct FfmState {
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
        const double v = ent_ffm(xs, grad ? std::span<double>(grad, n) : std::span<double>(), st->signal, st->missing);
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

std::vector<cplx> ffm(std::span<const cplx> trace, std::span<const std::size_t> missing, std::stop_token stop) {
    const std::size_t n = trace.size();
    std::vector<cplx> f(trace.begin(), trace.end());
    const std::size_t L = missing.size();
    for (std::size_t j : missing) f[j] = 0.0;
    const bool silent = std::all_of(f.begin(), f.end(), [](cplx z) { return z == cplx(0.0, 0.0); });
    if (silent) return std::vector<cplx>(n, cplx(0.0, 0.0));
    if (L > 0) {
        OptHandle opt(static_cast<unsigned>(2 * L));
        FfmState st{f, missing, opt.p, stop, std::vector<double>(2 * L, 0.0), std::numeric_limits<double>::infinity(), {}};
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
    return centred(forward(std::move(f)));
}

std::vector<cplx> pointSpread(std::span<const std::size_t> missing, std::size_t n) {
    std::vector<cplx> mask(n, cplx(1.0 / static_cast<double>(n), 0.0));
    for (std::size_t j : missing) mask[j] = 0.0;
    return forward(std::move(mask));
}

std::vector<cplx> clean(std::span<const cplx> trace, std::span<const cplx> psf, double gamma, double threshold,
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
    return centred(out);
}

double maxRealSpectrum(std::span<const cplx> trace) {
    double m = 0.0;
    for (const cplx& z : forward(std::vector<cplx>(trace.begin(), trace.end()))) m = std::max(m, std::fabs(z.real()));
    return m;
}

std::vector<cplx> ist(std::span<const cplx> trace, std::span<const std::size_t> missing, double threshold,
                      long long maxIter, double tracelimit, double ndMax, std::stop_token stop) {
    const std::size_t n = trace.size();
    std::vector<cplx> d(trace.begin(), trace.end());
    d[0] *= 0.5;
    std::vector<double> r(n, 0.0), s(n);
    std::vector<cplx> S;  // one buffer for every iteration's transform
    auto realSpectrum = [&] {
        S.assign(d.begin(), d.end());
        fft::transformLine(S, false);
        for (std::size_t k = 0; k < n; ++k) s[k] = S[k].real();
    };
    realSpectrum();
    const double limit = ndMax * tracelimit;
    std::vector<cplx> a(n);
    for (long long it = 0; it < maxIter; ++it) {
        if (stop.stop_requested()) break;
        if (it > 0) realSpectrum();
        double h = 0.0;
        for (double v : s) h = std::max(h, std::fabs(v));
        if (h < limit) break;
        for (std::size_t k = 0; k < n; ++k) {
            const double excess = std::fabs(s[k]) - threshold * h;
            const double t = excess > 0.0 ? (s[k] > 0.0 ? excess : (s[k] < 0.0 ? -excess : 0.0)) : 0.0;
            r[k] += t;
            s[k] -= t;
        }
        // conjugate of the analytic signal of the residual, back to time
        for (std::size_t k = 0; k < n; ++k) a[k] = s[k];
        fft::transformLine(a, false);
        for (std::size_t k = 1; k < n; ++k) {
            double w = 0.0;
            if (n % 2 == 0) w = k < n / 2 ? 2.0 : (k == n / 2 ? 1.0 : 0.0);
            else w = k <= (n - 1) / 2 ? 2.0 : 0.0;
            a[k] *= w;
        }
        fft::transformLine(a, true);
        for (std::size_t k = 0; k < n; ++k) d[k] = std::conj(a[k]);
        fft::transformLine(d, true);
        for (std::size_t j : missing) d[j] = 0.0;
    }
    std::vector<cplx> out(n);
    for (std::size_t k = 0; k < n; ++k) out[k] = cplx(r[k] + s[k], 0.0);
    return centred(out);
}

}  // namespace tarvik::nus

namespace tarvik {

// ---- record operations ------------------------------------------------------------

namespace {

// The traces of an axis as rows of a (count x n) array, in the order of the
// data with the axis moved last.
struct Traces {
    NDArray rows;
    Shape moved;
    std::size_t count = 0;
    std::size_t n = 0;
};

Traces workingTraces(const Spectrum& s, std::size_t axis) {
    HComplexData d = s.data;
    d.icomplexReorder(static_cast<long long>(axis));
    const NDArray moved = d.getHyperData(0).moveaxis(axis, s.ndim() - 1);
    if (!moved.allFinite()) throw SpectrumException("The data holds values that are not finite");
    Traces t;
    t.moved = moved.shape();
    t.n = moved.shape().back();
    t.count = t.n == 0 ? 0 : moved.size() / t.n;
    t.rows = moved.reshape(Shape{t.count, t.n});
    return t;
}

// Runs task(i) for every trace, serially or on the shared pool; results are
// written by index, so both give the same numbers.
void runTraces(std::size_t count, const std::function<void(std::size_t)>& task, const Spectrum::NusRun& run) {
    if (run.serial) {
        for (std::size_t i = 0; i < count && !run.stop.stop_requested(); ++i) {
            task(i);
            if (run.progress) run.progress(i + 1, count);
        }
    } else {
        ThreadPool::shared().parallelFor(count, task, run.stop, run.progress);
    }
    if (run.stop.stop_requested()) throw SpectrumException("Reconstruction was stopped");
}

using TraceFn = std::function<std::vector<cplx>(std::span<const cplx>)>;
using KernelMaker = std::function<TraceFn(std::size_t n, const std::vector<long long>& pos)>;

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

// The common frame of the three reconstructions: reconstruct every trace,
// put the spectra back, transform the axis to time, record the step. The
// record changes only after every trace is done.
void reconstruct(Spectrum& s, std::size_t axis, const Traces& t, const std::vector<long long>& pos,
                 const std::string& line, const KernelMaker& makeKernel, const Spectrum::NusRun& run) {
    const TraceFn kernel = makeKernel(t.n, pos);
    NDArray out(Shape{t.count, t.n});
    cplx* dst = out.mutableData();
    const cplx* src = t.rows.data();
    runTraces(
        t.count,
        [&](std::size_t i) {
            const std::vector<cplx> r = kernel(std::span<const cplx>(src + i * t.n, t.n));
            std::copy(r.begin(), r.end(), dst + i * t.n);
        },
        run);

    HComplexData result(out.reshape(t.moved).moveaxis(s.ndim() - 1, axis));
    result = result.ifftshift(axis).ifft(axis);  // back to the time domain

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
    reconstruct(
        *this, axis, workingTraces(*this, axis), pos, line,
        [typeVal, stop = run.stop](std::size_t n, const std::vector<long long>& p) -> TraceFn {
            auto missing = std::make_shared<const std::vector<std::size_t>>(nus::missingPoints(p, typeVal, n, true));
            return [missing, stop](std::span<const cplx> tr) { return nus::ffm(tr, *missing, stop); };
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
    reconstruct(
        *this, axis, workingTraces(*this, axis), pos, line,
        [typeVal, gamma, threshold, maxIter, stop = run.stop](std::size_t n, const std::vector<long long>& p) -> TraceFn {
            const auto missing = nus::missingPoints(p, typeVal, n, true);
            auto psf = std::make_shared<const std::vector<cplx>>(nus::pointSpread(missing, n));
            return [psf, gamma, threshold, maxIter, stop](std::span<const cplx> tr) {
                return nus::clean(tr, *psf, gamma, threshold, maxIter, stop);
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
    // the stopping level is shared by all traces: the largest real spectral
    // value over the whole working data, found in a first pass
    const Traces t = workingTraces(*this, axis);
    std::vector<double> peaks(t.count, 0.0);
    runTraces(
        t.count, [&](std::size_t i) { peaks[i] = nus::maxRealSpectrum(std::span<const cplx>(t.rows.data() + i * t.n, t.n)); },
        NusRun{run.stop, {}, run.serial});
    const double ndMax = peaks.empty() ? 0.0 : *std::max_element(peaks.begin(), peaks.end());
    reconstruct(
        *this, axis, t, pos, line,
        [typeVal, threshold, maxIter, tracelimit, ndMax, stop = run.stop](std::size_t n,
                                                                          const std::vector<long long>& p) -> TraceFn {
            auto missing = std::make_shared<const std::vector<std::size_t>>(nus::missingPoints(p, typeVal, n, false));
            return [missing, threshold, maxIter, tracelimit, ndMax, stop](std::span<const cplx> tr) {
                return nus::ist(tr, *missing, threshold, maxIter, tracelimit, ndMax, stop);
            };
        },
        run);
}

}  // namespace tarvik
