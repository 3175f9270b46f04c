// Spectrum operations that weight the time signal or change the number or
// spacing of the points of one axis: apodize, resize, lpsvd, regrid, reorder,
// shear.
#include "spectrum.h"

#include "exceptions.h"
#include "fft.h"
#include "literal.h"
#include "parallel.h"
#include "threadPool.h"
#include "windows.h"

#include <Eigen/Dense>
#include <Eigen/Eigenvalues>
#include <Eigen/SVD>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace tarvik {

namespace {

// Largest number of stored values (all components) an operation may create.
constexpr std::size_t kMaxPoints = std::size_t{1} << 31;

// Messages count axes from 1, so axis 0 prints as "1".
std::string dimText(std::size_t axis) { return std::to_string(axis + 1); }

// Axes 31 and above get 0, which the callers read as "no reorder bit"; shifting 1 by 31 or more
// would overflow an int.
int axisBit(std::size_t axis) { return axis < 31 ? 1 << axis : 0; }

void reorderAxis(HComplexData& d, std::size_t axis) {
    // A zero mask skips the reorder. Running this twice with the same axis is how inTimeFrame
    // returns to the stored frame.
    if (const int b = axisBit(axis)) d.icomplexReorderBit(b);
}

// Rotates every line along the axis right by `shift` places (left when negative).
void rotateLines(NDArray& a, std::size_t axis, long long shift) {
    const long long n = static_cast<long long>(a.shape()[axis]);
    // An empty axis returns early, because the modulo below would divide by zero.
    if (n == 0) return;
    // A shift that is a whole number of line lengths leaves every line as it was, so no work is
    // done. For example, a shift of 16 or −8 on 8 points.
    if (shift % n == 0) return;
    fft::rotateAxis(a, axis, shift);
}

// The halves of the temporary transforms: a centred spectrum to its time
// signal and back, without first-point scaling. The caller does the complex
// reorders around them.
void centredToTime(HComplexData& d, std::size_t axis) {
    // The axis is rotated left by half its length and then transformed with the flag true; for 8
    // points that is a rotation by 4. timeToCentred runs the mirror steps in reverse order, so the
    // pair restores the data, also for odd lengths such as 7 (half 3).
    if (d.shape()[axis] == 0) return;
    const long long half = static_cast<long long>(d.shape()[axis] / 2);
    for (NDArray& c : d.data) {
        rotateLines(c, axis, -half);
        fft::transformAxis(c, axis, true);
    }
}

// This undoes centredToTime: it transforms with the flag false, then rotates right by the same
// half that centredToTime rotated left.
void timeToCentred(HComplexData& d, std::size_t axis) {
    if (d.shape()[axis] == 0) return;
    const long long half = static_cast<long long>(d.shape()[axis] / 2);
    for (NDArray& c : d.data) {
        fft::transformAxis(c, axis, false);
        rotateLines(c, axis, half);
    }
}

// Runs `op` on the time signal of the axis in its complex-reordered frame
// (the temporary transforms when the axis holds a spectrum).
template <class Op> void inTimeFrame(HComplexData& d, std::size_t axis, bool freqDomain, Op&& op) {
    // The reorder runs first and again last, with the temporary transforms nested inside it. The
    // order must mirror, or the second reorder would act on values in the wrong domain.
    reorderAxis(d, axis);
    if (freqDomain) centredToTime(d, axis);
    op(d);
    if (freqDomain) timeToCentred(d, axis);
    reorderAxis(d, axis);
}

// Refuses results too large to hold: the new length of `axis` with the rest of the shape.
void checkNewLength(const HComplexData& d, std::size_t axis, std::size_t newLength, const std::string& what) {
    // The total starts at the number of components and is multiplied by one length at a time.
    // Before each multiplication it is compared with kMaxPoints / len, so the product itself can
    // never overflow. For example, 2 components with lengths 1024 and 2^21 reach 2048, which is
    // above 2^31 / 2^21 = 1024, so it throws. A zero length skips the test and makes the total 0.
    std::size_t total = d.components();
    const Shape s = d.shape();
    for (std::size_t a = 0; a < s.size(); ++a) {
        const std::size_t len = a == axis ? newLength : s[a];
        if (len != 0 && total > kMaxPoints / len) throw SpectrumException(what + ": the new size is too large");
        total *= len;
    }
    // This catches the case where the component count alone is too large, including when the shape
    // has no axes.
    if (total > kMaxPoints) throw SpectrumException(what + ": the new size is too large");
}

// ---- selections ----

bool isWholeSelection(const Selection& sel, const Shape& shape) {
    // Only slices that start at 0, step by 1 and cover every point count as whole; an integer
    // entry always fails. Axes past the end of the selection are not checked, so an empty
    // selection is whole.
    for (std::size_t a = 0; a < sel.size(); ++a) {
        const auto* s = std::get_if<Slice>(&sel[a]);
        if (!s) return false;
        const SliceRange r = resolveSlice(*s, shape[a]);
        if (r.first != 0 || r.step != 1 || r.count != shape[a]) return false;
    }
    return true;
}

// A selection must name existing positions and keep the operated axis whole.
void checkSelection(const Selection& sel, const Shape& shape, std::size_t axis, const std::string& what) {
    // A selection may be shorter than the shape but never longer.
    if (sel.size() > shape.size()) throw SpectrumException(what + ": the selection does not match the data");
    for (std::size_t a = 0; a < sel.size(); ++a) {
        if (const auto* i = std::get_if<long long>(&sel[a])) {
            const long long n = static_cast<long long>(shape[a]);
            // Negative indices count from the end, so for a length of 8 the accepted indices are
            // −8 to 7.
            if (*i < -n || *i >= n) throw SpectrumException(what + ": the selection does not match the data");
        } else {
            const Slice& s = std::get<Slice>(sel[a]);
            // An explicit step of zero is refused; a slice without a step passes.
            if (s.step && *s.step == 0) throw SpectrumException(what + ": the selection does not match the data");
        }
    }
    // The operated axis must be a slice covering all of it, because an integer there would drop
    // the axis from the region. The one-entry call checks just that axis.
    if (axis < sel.size()) {
        const auto* s = std::get_if<Slice>(&sel[axis]);
        if (!s || !isWholeSelection({*s}, {shape[axis]}))
            throw SpectrumException(what + ": the selection must hold the whole dimension " + dimText(axis));
    }
}

Key selectionKey(const Selection& sel, std::size_t ndim) {
    // Axes the selection leaves out are padded with default Slice{} entries, the same padding
    // selectionSuffix uses, so the key always has ndim entries.
    Key key(ndim, Slice{});
    for (std::size_t a = 0; a < sel.size(); ++a) key[a] = sel[a];
    return key;
}

// Axis number of `axis` inside the region a key selects (integer entries drop axes).
std::size_t regionAxis(const Key& key, std::size_t axis) {
    // Each integer entry before `axis` removes one axis from the region. For example, the key {3,
    // :, :} maps axis 2 to region axis 1.
    std::size_t dropped = 0;
    for (std::size_t a = 0; a < axis; ++a)
        if (std::holds_alternative<long long>(key[a])) ++dropped;
    return axis - dropped;
}

std::string selectionSuffix(const Selection& sel, const Shape& shape) {
    // Whole selections add nothing to the history line. Other selections print with their padding,
    // so every axis appears.
    if (isWholeSelection(sel, shape)) return "";
    Selection full(shape.size(), Slice{});
    for (std::size_t a = 0; a < sel.size(); ++a) full[a] = sel[a];
    return " with slice " + selectionText(full);
}

// ---- weighting ----

// Multiplies every value by a real weight table W (rows × n, row-major): the
// value at index j of `axis` and index m of `rowAxis` takes W[m·n + j]; without
// a row axis every line takes the single row.
void weightAlongAxis(NDArray& a, std::size_t axis, const std::vector<double>& W, std::optional<std::size_t> rowAxis) {
    // The array is walked as rows along its last axis. For an axis k before the last, a row's
    // index is (r / stride) % shape[k], where the stride is the product of the lengths between k
    // and the last axis. For shape {4,3,5} there are 12 rows of 5 values; row 7 has index 7/3 % 4
    // = 2 on axis 0 and index 7 % 3 = 1 on axis 1.
    const Shape& shape = a.shape();
    const std::size_t nd = shape.size();
    const std::size_t n = shape[axis];
    // An empty array returns here, before rowLen could be 0 in the division below.
    if (a.size() == 0) return;
    const std::size_t last = nd - 1, rowLen = shape[last], rows = a.size() / rowLen;
    // rows per step of the index of axis k (k < last); no allocation, as an
    // in-place step runs this after the point where it could fail
    auto rowStride = [&](std::size_t k) {
        std::size_t st = 1;
        for (std::size_t i = k + 1; i < last; ++i) st *= shape[i];
        return st;
    };
    const std::size_t axisStride = axis < last ? rowStride(axis) : 1;
    const std::size_t rowAxisStride = rowAxis && *rowAxis < last ? rowStride(*rowAxis) : 1;
    auto indexOf = [&](std::size_t r, std::size_t k) { return (r / (k == axis ? axisStride : rowAxisStride)) % shape[k]; };
    cplx* base = a.mutableData();
    // Each row is written only by the chunk that holds it, so the chunks never write the same
    // values.
    forChunks(rows, a.size(), [&](std::size_t r0, std::size_t r1) {
        for (std::size_t r = r0; r < r1; ++r) {
            cplx* p = base + r * rowLen;
            const std::size_t j = axis == last ? 0 : indexOf(r, axis);
            const std::size_t m = !rowAxis || *rowAxis == last ? 0 : indexOf(r, *rowAxis);
            // There are three cases. If the weighted axis is last, a row takes a whole table row.
            // If the row axis is last, point q takes column j of table row q. Otherwise one weight
            // scales the whole row.
            if (axis == last) {
                const double* w = W.data() + m * n;
                for (std::size_t q = 0; q < rowLen; ++q) p[q] *= w[q];
            } else if (rowAxis && *rowAxis == last) {
                for (std::size_t q = 0; q < rowLen; ++q) p[q] *= W[q * n + j];
            } else {
                const double w = W[m * n + j];
                for (std::size_t q = 0; q < rowLen; ++q) p[q] *= w;
            }
        }
    });
}

void checkFinite(std::optional<double> v, const std::string& what) {
    // An absent value passes; only a present value that is NaN or infinite throws.
    if (v && !std::isfinite(*v)) throw SpectrumException(what);
}

// ---- linear prediction ----

using Eigen::Index;
using MatrixXc = Eigen::MatrixXcd;
using VectorXc = Eigen::VectorXcd;

// nAnalyse is the number of points fitted, nFreq the number of singular values kept, and nPredict
// the number of points added. backward puts the new points before the first point instead of after
// the last.
struct LpsvdArgs {
    std::size_t nAnalyse, nFreq, nPredict;
    bool backward;
};

const char* kLpsvdNonFinite = "LPSVD: the prediction did not give finite values";

// Roots of 1 + c[0]·z + … + c[L−1]·z^L, from the companion matrix of the
// polynomial without its leading zero coefficients.
std::vector<cplx> predictionRoots(const VectorXc& c) {
    // Trailing zero coefficients are the highest powers, so trimming them keeps `lead` nonzero for
    // the division. If nothing is left, the polynomial is the constant 1 and has no roots.
    Index deg = c.size();
    while (deg > 0 && c[deg - 1] == cplx(0.0, 0.0)) --deg;
    if (deg == 0) return {};
    // coefficient of z^k is coef(k): 1 for k = 0, c[k−1] above
    auto coef = [&](Index k) { return k == 0 ? cplx(1.0, 0.0) : c[k - 1]; };
    const cplx lead = coef(deg);
    MatrixXc comp = MatrixXc::Zero(deg, deg);
    // In the companion matrix, the first row holds the negated coefficients divided by the leading
    // one, and the subdiagonal holds ones. Its eigenvalues are the roots of the polynomial. For
    // degree 2 the first row is {−c[0]/c[1], −1/c[1]}.
    for (Index j = 0; j < deg; ++j) comp(0, j) = -coef(deg - 1 - j) / lead;
    for (Index i = 1; i < deg; ++i) comp(i, i - 1) = 1.0;
    if (!comp.allFinite()) throw SpectrumException(kLpsvdNonFinite);
    // The false flag asks only for eigenvalues, not eigenvectors.
    Eigen::ComplexEigenSolver<MatrixXc> es(comp, false);
    if (es.info() != Eigen::Success) throw SpectrumException(kLpsvdNonFinite);
    const VectorXc& z = es.eigenvalues();
    if (!z.allFinite()) throw SpectrumException(kLpsvdNonFinite);
    return {z.data(), z.data() + z.size()};
}

std::vector<cplx> lpsvdLine(std::span<const cplx> line, const LpsvdArgs& args) {
    const std::size_t N = args.nAnalyse, len = line.size();
    // The fit uses the first N points when predicting backward and the last N points when
    // predicting forward, which are the points next to where the new values go.
    const std::span<const cplx> Y = args.backward ? line.first(N) : line.subspan(len - N, N);
    std::vector<cplx> out(len + args.nPredict, cplx(0.0, 0.0));
    // Backward prediction shifts the original points right by nPredict, leaving room in front for
    // the new ones.
    const std::size_t offset = args.backward ? args.nPredict : 0;
    std::copy(line.begin(), line.end(), out.begin() + static_cast<long>(offset));
    if (args.nPredict == 0) return out;
    // a silent trace has nothing to predict (its SVD has no signal subspace)
    if (std::all_of(Y.begin(), Y.end(), [](cplx v) { return v == cplx(0.0, 0.0); })) return out;

    // For N = 16, L = 12 and there are 4 rows. Row i pairs the conjugate of Y[i] with the
    // conjugates of the L points that follow it, Y[i+1] to Y[i+L], so each point is fitted from
    // its successors.
    const Index L = static_cast<Index>(3 * N / 4), rows = static_cast<Index>(N) - L;
    MatrixXc A(rows, L);
    VectorXc h(rows);
    for (Index i = 0; i < rows; ++i) {
        h[i] = std::conj(Y[static_cast<std::size_t>(i)]);
        for (Index j = 0; j < L; ++j) A(i, j) = std::conj(Y[static_cast<std::size_t>(1 + i + j)]);
    }
    Eigen::BDCSVD<MatrixXc> svd(A, Eigen::ComputeFullU | Eigen::ComputeFullV);
    const Eigen::VectorXd& S = svd.singularValues();
    if (!S.allFinite()) throw SpectrumException(kLpsvdNonFinite);
    const Index nFreq = static_cast<Index>(args.nFreq);
    // hi matches the bound lpsvd checks, and lpsvd requires nFreq < hi, so the division below
    // never has zero singular values to average.
    const Index hi = std::min(rows - 1, L);
    double bias = 0.0;
    // The mean of the singular values from nFreq up to hi is taken as a noise level and subtracted
    // from each kept value. For example, with N = 16, nFreq = 1 and S = {10, 4, 1, …}, the bias is
    // (4 + 1) / 2 = 2.5 and proj[0] is divided by 7.5.
    for (Index k = nFreq; k < hi; ++k) bias += S[k];
    bias /= static_cast<double>(hi - nFreq);
    const MatrixXc& U = svd.matrixU();
    const MatrixXc& V = svd.matrixV();
    VectorXc proj = U.leftCols(nFreq).adjoint() * h;
    for (Index k = 0; k < nFreq; ++k) proj[k] /= (S[k] - bias);
    // The coefficients are a truncated pseudo-inverse solution using only the first nFreq singular
    // vectors. With nFreq = 0 they are all zero, no roots follow, and the trace is only
    // zero-padded.
    const VectorXc c = -(V.leftCols(nFreq) * proj);
    if (!c.allFinite()) throw SpectrumException(kLpsvdNonFinite);

    std::vector<cplx> s;
    for (cplx z : predictionRoots(c)) {
        const cplx sk = std::conj(std::log(z));
        if (!std::isfinite(sk.real()) || !std::isfinite(sk.imag())) throw SpectrumException(kLpsvdNonFinite);
        // Each root gives an exponent per point, the conjugate of its logarithm. Only exponents
        // with a negative real part are kept, or with a zero real part and a negative imaginary
        // part.
        if (sk.real() < 0.0 || (sk.real() == 0.0 && sk.imag() < 0.0)) s.push_back(sk);
    }
    if (s.empty()) return out;

    const Index K = static_cast<Index>(s.size());
    MatrixXc Z(static_cast<Index>(N), K);
    VectorXc y(static_cast<Index>(N));
    // Z models point n of Y as a sum of exp(s_k·n), with n counted from the first analysed point.
    for (Index n = 0; n < static_cast<Index>(N); ++n) {
        y[n] = Y[static_cast<std::size_t>(n)];
        for (Index k = 0; k < K; ++k) Z(n, k) = std::exp(s[static_cast<std::size_t>(k)] * static_cast<double>(n));
    }
    // minimum-norm least squares: the SVD solver drops the null space
    const VectorXc amp = Eigen::BDCSVD<MatrixXc>(Z, Eigen::ComputeThinU | Eigen::ComputeThinV).solve(y);
    if (!amp.allFinite()) throw SpectrumException(kLpsvdNonFinite);

    // Positions continue the same count. Forward, the new points are N, N+1, … after Y and are
    // stored after the line. Backward, with nPredict = 3, they are −3, −2, −1 and are stored in
    // out[0] to out[2].
    const long long first = args.backward ? -static_cast<long long>(args.nPredict) : static_cast<long long>(N);
    const std::size_t at = args.backward ? 0 : len;
    for (std::size_t p = 0; p < args.nPredict; ++p) {
        const double x = static_cast<double>(first + static_cast<long long>(p));
        cplx v(0.0, 0.0);
        for (Index k = 0; k < K; ++k) v += amp[k] * std::exp(s[static_cast<std::size_t>(k)] * x);
        if (!std::isfinite(v.real()) || !std::isfinite(v.imag())) throw SpectrumException(kLpsvdNonFinite);
        out[at + p] = v;
    }
    return out;
}

// Predicts every line along the axis of one component, the lines spread over the pool.
NDArray lpsvdComponent(const NDArray& a, std::size_t axis, const LpsvdArgs& args) {
    // Moving the axis last makes each line contiguous with a stride of n. Every task writes only
    // its own outLen-long block of `out`.
    NDArray moved = a.moveaxis(axis, a.ndim() - 1);
    const std::size_t n = moved.shape().back(), lines = moved.lineCount(moved.ndim() - 1);
    const std::size_t outLen = n + args.nPredict;
    Shape outShape = moved.shape();
    outShape.back() = outLen;
    NDArray out(outShape);
    const cplx* src = moved.data();
    cplx* dst = out.mutableData();
    ThreadPool::shared().parallelFor(lines, [&](std::size_t l) {
        const std::vector<cplx> r = lpsvdLine(std::span<const cplx>(src + l * n, n), args);
        std::copy(r.begin(), r.end(), dst + l * outLen);
    });
    // The lengthened axis is moved back to its original place.
    return out.moveaxis(out.ndim() - 1, axis);
}

}  // namespace

// ---------------------------------------------------------------- apodize

Spectrum::ApodizePreview Spectrum::apodize(std::optional<double> lor, std::optional<double> gauss,
                                           std::pair<std::optional<double>, std::optional<double>> cos2,
                                           std::optional<double> hamming, double shift, double shifting,
                                           std::optional<long long> shiftingAxisIn, long long axisIn,
                                           const Selection& select, bool preview) {
    const std::size_t axis = checkAxis(axisIn);
    std::size_t sAxis = 0;
    // Without a shifting axis, shifting is forced to 0, so the default sAxis of 0 never takes
    // part.
    if (shiftingAxisIn) {
        sAxis = checkAxis(*shiftingAxisIn);
    } else {
        shifting = 0.0;
    }
    checkFinite(lor, "Apodization: Lorentzian value is not valid");
    checkFinite(gauss, "Apodization: Gaussian value is not valid");
    checkFinite(cos2.first, "Apodization: cos2 frequency is not valid");
    checkFinite(cos2.second, "Apodization: cos2 phase is not valid");
    checkFinite(hamming, "Apodization: Hamming value is not valid");
    checkFinite(shift, "Apodization: shift value is not valid");
    checkFinite(shifting, "Apodization: shifting value is not valid");
    if (cos2.first.has_value() != cos2.second.has_value())
        throw SpectrumException("Apodization: cos2 needs both a frequency and a phase");
    if (shifting != 0.0 && sAxis == axis)
        throw SpectrumException("Apodization: the shifting dimension cannot be the apodized dimension");
    // The !(x > 0) test also rejects NaN.
    if (!(sw[axis] > 0.0) || !std::isfinite(sw[axis]))
        throw SpectrumException("Apodization: the spectral width of dimension " + dimText(axis) + " is not valid");
    const Shape shape = data.shape();
    checkSelection(select, shape, axis, "Apodization");

    const WindowSettings ws{lor, gauss, cos2.first, cos2.second, hamming};
    const std::size_t n = shape[axis];
    const bool whole = isWholeSelection(select, shape);
    const Key key = selectionKey(select, ndim());

    // Window table: one row, or one row per index of the shifting axis that
    // the selection keeps (an index there keeps one row and drops the axis).
    std::vector<double> W;
    std::size_t rowCount = 1;
    std::optional<std::size_t> rowAxisFull;
    if (shifting == 0.0) {
        W = tarvik::apodize(n, sw[axis], shift, ws, wholeEcho[axis]);
    } else {
        std::vector<std::size_t> rowsUsed;
        // An integer on the shifting axis keeps one row. rowAxisFull stays empty because that axis
        // is absent from the region, so weightAlongAxis applies the one row to every line.
        if (const auto* i = std::get_if<long long>(&key[sAxis])) {
            rowsUsed.push_back(resolveIndex(*i, shape[sAxis]));
        } else {
            const SliceRange r = resolveSlice(std::get<Slice>(key[sAxis]), shape[sAxis]);
            // Slice rows are first + k·step. For example, first 2, step 3 and count 3 give rows 2,
            // 5 and 8.
            for (std::size_t k = 0; k < r.count; ++k)
                rowsUsed.push_back(static_cast<std::size_t>(r.first + static_cast<long long>(k) * r.step));
            rowAxisFull = sAxis;
        }
        rowCount = rowsUsed.size();
        W.reserve(rowCount * n);
        for (std::size_t m : rowsUsed) {
            // On a spectrum axis the delay is index / sw; on any other axis it is the axis value.
            // With shifting 2, m = 4 and sw 1000, row 4 is computed with shift + 0.008.
            const double tau = spec[sAxis] == 1 ? static_cast<double>(m) / sw[sAxis] : xaxArray[sAxis][m];
            const std::vector<double> w = tarvik::apodize(n, sw[axis], shift + shifting * tau, ws, wholeEcho[axis]);
            W.insert(W.end(), w.begin(), w.end());
        }
    }
    if (std::any_of(W.begin(), W.end(), [](double v) { return !std::isfinite(v); }))
        throw SpectrumException("Apodization: the window has no finite values");

    std::string line = "Apodization: ";
    if (lor) line += "Lorentzian = " + realText(*lor) + ", ";
    if (gauss) line += "Gaussian = " + realText(*gauss) + ", ";
    if (cos2.first) line += "Cos2 frequency = " + realText(*cos2.first) + ", ";
    if (cos2.second) line += "Cos2 phase = " + realText(*cos2.second) + ", ";
    if (hamming) line += "Hamming = " + realText(*hamming) + ", ";
    if (shift != 0.0) line += "shift = " + realText(shift) + ", ";
    if (shifting != 0.0) line += "shifting = " + realText(shifting) + ", ";
    if (sAxis != 0) line += "shiftingAxis = " + std::to_string(sAxis) + ", ";
    // With no window settings at all, the line says "zero apodization".
    if (!ws.any()) line += "zero apodization";
    line += " for dimension " + dimText(axis) + selectionSuffix(select, shape);

    const bool freqDomain = spec[axis] == 1;
    // The same table serves the whole data and a selected region; only the axis numbers passed to
    // weight differ.
    auto change = [&](Spectrum& s) {
        auto weight = [&](HComplexData& d, std::size_t ax, std::optional<std::size_t> rowAx) {
            if (!freqDomain) {
                // a real window commutes with the complex reorder: weight the stored values
                for (NDArray& c : d.data) weightAlongAxis(c, ax, W, rowAx);
                return;
            }
            const int bit = axisBit(axis);  // masks keep the numbering of the full data
            if (bit) d.icomplexReorderBit(bit);
            // The transforms and weighting use `ax`, the axis number inside the data being
            // weighted, unlike the reorder mask.
            centredToTime(d, ax);
            for (NDArray& c : d.data) weightAlongAxis(c, ax, W, rowAx);
            timeToCentred(d, ax);
            if (bit) d.icomplexReorderBit(bit);
        };
        if (whole) {
            weight(s.data, axis, rowAxisFull);
        } else {
            // A partial selection is copied out, weighted with its axes renumbered, and written
            // back under the same key.
            HComplexData region = s.data.get(key);
            std::optional<std::size_t> rowAx;
            if (rowAxisFull) rowAx = regionAxis(key, *rowAxisFull);
            weight(region, regionAxis(key, axis), rowAx);
            s.data.set(key, region);
        }
    };

    ApodizePreview result;
    if (preview) {
        // A preview changes this spectrum directly and records the history line, without building
        // the redo step below.
        change(*this);
        addHistory(line);
        std::size_t windows = rowCount;
        if (shifting == 0.0) {
            // Without shifting, every trace shares row 0. Its count is the product of the kept
            // lengths of the other axes, with integer entries adding nothing; for shape {4,3,256}
            // on axis 2 with no selection, that is 12 copies.
            std::size_t traces = 1;
            for (std::size_t a = 0; a < shape.size(); ++a)
                if (a != axis && !std::holds_alternative<long long>(key[a]))
                    traces *= resolveSlice(std::get<Slice>(key[a]), shape[a]).count;
            windows = traces;
        }
        const std::vector<double> t = windowTimes(n, sw[axis]);
        for (std::size_t k = 0; k < windows; ++k) {
            const std::size_t row = shifting == 0.0 ? 0 : k;
            result.t.push_back(t);
            result.windows.emplace_back(W.begin() + static_cast<long>(row * n), W.begin() + static_cast<long>((row + 1) * n));
        }
        return result;
    }
    // The redo closure holds copies of every argument. sAx stays empty when no shifting axis was
    // given, so a replay takes the same path that forces shifting to 0.
    const auto c2 = cos2;
    const long long ax = static_cast<long long>(axis);
    const std::optional<long long> sAx = shiftingAxisIn ? std::optional<long long>(static_cast<long long>(sAxis)) : std::nullopt;
    UndoStep redo = [=](Spectrum& s) { s.apodize(lor, gauss, c2, hamming, shift, shifting, sAx, ax, select, false); };
    if (whole && !freqDomain) {
        // a real window commutes with the complex reorder: one pass over the
        // stored values, written in place (the table is ready)
        applyInPlace(
            [&](const Spectrum&) -> Commit {
                // This commit refers to W, axis and rowAxisFull from this call by reference.
                return [&](Spectrum& s) {
                    for (NDArray& c : s.data.data) weightAlongAxis(c, axis, W, rowAxisFull);
                };
            },
            line, nullptr, std::move(redo));
        return result;
    }
    // The other cases pass no undo step, only the redo.
    applyOperation(change, line, nullptr, std::move(redo));
    return result;
}

// ---------------------------------------------------------------- resize

void Spectrum::resize(long long size, long long pos, long long axisIn) {
    const std::size_t axis = checkAxis(axisIn);
    const std::size_t L = data.shape()[axis];
    if (size < 1) throw SpectrumException("Resize: the new size must be at least 1");
    // The position is checked only when the axis grows; then it must lie in 0 to L inclusive. For
    // example, growing 8 points to 12 accepts positions 0 to 8.
    if (static_cast<std::size_t>(size) > L && (pos < 0 || static_cast<std::size_t>(pos) > L))
        throw SpectrumException("Resize: the position must lie between 0 and " + std::to_string(L));
    checkNewLength(data, axis, static_cast<std::size_t>(size), "Resize");
    const std::string line = "Resized dimension " + dimText(axis) + " to " + std::to_string(size) + " points at position " +
                             std::to_string(pos);
    const bool freqDomain = spec[axis] == 1;
    const long long ax = static_cast<long long>(axis);
    // zero filling and truncation commute with the complex reorder when it
    // only exchanges values between complete pairs of components
    const int bit = axisBit(axis);
    bool paired = true;
    // An axis is paired when every mask has its partner mask, differing only in this axis's bit.
    // With bit 1, the masks {0,1,2,3} are paired (0↔1, 2↔3) but {0,2} are not.
    for (int m : data.hyper) paired = paired && std::find(data.hyper.begin(), data.hyper.end(), m ^ bit) != data.hyper.end();
    // Only time-domain data can skip the temporary frame. That happens when the masks are paired,
    // or when there are masks and the last one lacks the bit.
    const bool direct = !freqDomain && (paired || !(data.hyper.empty() || (data.hyper.back() & bit)));
    applyOperation(
        [&](Spectrum& s) {
            auto resized = [&](HComplexData& d) { d = d.resize(static_cast<std::size_t>(size), pos, axis); };
            if (direct) resized(s.data);
            else inTimeFrame(s.data, axis, freqDomain, resized);
            // The axis values are rebuilt for the new length.
            s.resetXax(ax);
        },
        line, nullptr, [=](Spectrum& s) { s.resize(size, pos, ax); });
}

// ---------------------------------------------------------------- lpsvd

void Spectrum::lpsvd(long long nAnalyse, long long nFreq, long long nPredict, long long Direction, long long axisIn) {
    const std::size_t axis = checkAxis(axisIn);
    const long long len = static_cast<long long>(data.shape()[axis]);
    if (nAnalyse < 4 || nAnalyse > len)
        throw SpectrumException("LPSVD: the number of points to analyse must lie between 4 and " + std::to_string(len));
    // For N = 4, hi = min(0, 3) = 0 and it throws. For N = 8, hi is 1, so only nFreq 0 is allowed;
    // for N = 16, hi is 3.
    const long long L = 3 * nAnalyse / 4;
    const long long hi = std::min(nAnalyse - L - 1, L);
    if (hi <= 0) throw SpectrumException("LPSVD: " + std::to_string(nAnalyse) + " analysed points leave no singular values for the noise level");
    if (nFreq < 0 || nFreq >= hi)
        throw SpectrumException("LPSVD: the number of frequencies must lie between 0 and " + std::to_string(hi - 1) +
                                " for " + std::to_string(nAnalyse) + " analysed points");
    if (nPredict < 0) throw SpectrumException("LPSVD: the number of points to predict cannot be negative");
    if (Direction != 0 && Direction != 1) throw SpectrumException("LPSVD: the direction must be 0 (forward) or 1 (backward)");
    checkNewLength(data, axis, static_cast<std::size_t>(len) + static_cast<std::size_t>(nPredict), "LPSVD");
    const LpsvdArgs args{static_cast<std::size_t>(nAnalyse), static_cast<std::size_t>(nFreq),
                         static_cast<std::size_t>(nPredict), Direction == 1};

    // Everything is predicted before the record changes, so a failure leaves it intact.
    HComplexData result = data;
    // The spectrum flag of the axis decides whether the temporary transforms wrap the prediction.
    inTimeFrame(result, axis, spec[axis] == 1, [&](HComplexData& d) {
        for (NDArray& c : d.data) c = lpsvdComponent(c, axis, args);
    });
    const long long ax = static_cast<long long>(axis);
    applyOperation(
        [&](Spectrum& s) {
            // The predicted copy is moved in. No undo step is given, only the redo.
            s.data = std::move(result);
            s.resetXax(ax);
        },
        "LPSVD ", nullptr, [=](Spectrum& s) { s.lpsvd(nAnalyse, nFreq, nPredict, Direction, ax); });
}

// ---------------------------------------------------------------- regrid

void Spectrum::regrid(std::pair<double, double> limits, long long numPoints, long long axisIn) {
    const std::size_t axis = checkAxis(axisIn);
    if (numPoints < 2) throw SpectrumException("Regrid: at least 2 points are needed");
    const auto [lo, hi] = limits;
    if (!std::isfinite(lo) || !std::isfinite(hi) || !(hi > lo))
        throw SpectrumException("Regrid: the limits must be finite and the second above the first");
    if (spec[axis] != 1) throw SpectrumException("Regrid: dimension " + dimText(axis) + " is not a spectrum");
    checkNewLength(data, axis, static_cast<std::size_t>(numPoints), "Regrid");
    const std::size_t np = static_cast<std::size_t>(numPoints);
    // For example, −50 to 50 with 5 points gives a step of 25, a grid of −50, −25, 0, 25, 50, and
    // a width of 125.
    const double step = (hi - lo) / static_cast<double>(np - 1);
    const double newSw = step * static_cast<double>(np);
    if (!std::isfinite(newSw) || !(newSw > 0.0)) throw SpectrumException("Regrid: the limits give no valid spectral width");
    std::vector<double> grid(np);
    for (std::size_t k = 0; k < np; ++k) grid[k] = lo + static_cast<double>(k) * step;
    // The last point is set exactly to hi so rounding in k·step cannot move it.
    grid.back() = hi;
    double newFreq = freq[axis] + (lo + hi) / 2.0;
    // For an even count, the centre index np/2 sits half a step above the middle of the limits.
    // With 0 to 30 and 4 points, the centre is 15 + 5 = 20, which is grid[2].
    if (np % 2 == 0) newFreq += newSw / static_cast<double>(np) / 2.0;

    const std::string line = "Regrid dimension " + dimText(axis) + " between " + realText(lo) + " and " + realText(hi) +
                             " with " + std::to_string(numPoints) + " points";
    const long long ax = static_cast<long long>(axis);
    applyOperation(
        [&](Spectrum& s) {
            // The old axis values serve as the source positions for the new grid.
            s.data = s.data.regrid(grid, s.xaxArray[axis], axis);
            s.sw[axis] = newSw;
            // When there is no reference yet, the old frequency becomes the reference. Otherwise
            // the frequency moves by the same centre offset relative to the stored reference.
            if (!s.ref[axis]) {
                s.ref[axis] = s.freq[axis];
                s.freq[axis] = newFreq;
            } else {
                s.freq[axis] = newFreq - s.freq[axis] + *s.ref[axis];
            }
            s.resetXax(ax);
        },
        line, nullptr, [=](Spectrum& s) { s.regrid(limits, numPoints, ax); });
}

// ---------------------------------------------------------------- reorder

void Spectrum::reorder(std::vector<long long> pos, std::optional<long long> newLength, long long axisIn) {
    const std::size_t axis = checkAxis(axisIn);
    if (pos.size() != data.shape()[axis])
        throw SpectrumException("Reorder: the number of positions does not match the length of dimension " + dimText(axis));
    if (pos.empty()) throw HComplexException("Positions out of bounds in reorder");
    const long long mx = *std::max_element(pos.begin(), pos.end());
    const long long mn = *std::min_element(pos.begin(), pos.end());
    // Without newLength, the axis ends just after the largest position. For example, {2, 0, 5}
    // gives a length of 6.
    const long long length = newLength.value_or(mx + 1);
    if (mx >= length || mn < 0) throw HComplexException("Positions out of bounds in reorder");
    checkNewLength(data, axis, static_cast<std::size_t>(length), "Reorder");
    // The history prints "None" when no length was given.
    const std::string line = "Reorder dimension " + dimText(axis) + " to obtain a new length of " +
                             (newLength ? std::to_string(*newLength) : std::string("None")) + " with positions " +
                             removeLineBreaks(arrayText(Value::intArray(pos)));
    const long long ax = static_cast<long long>(axis);
    applyOperation(
        [&](Spectrum& s) {
            s.data = s.data.reorder(pos, length, axis);
            s.resetXax(ax);
        },
        line, nullptr, [=](Spectrum& s) { s.reorder(pos, newLength, ax); });
}

// ---------------------------------------------------------------- shear

void Spectrum::shear(double shearValue, long long axisIn, long long axis2In, bool toRef) {
    const std::size_t axis = checkAxis(axisIn);
    const std::size_t axis2 = checkAxis(axis2In);
    if (axis == axis2) throw SpectrumException("Both shearing axes cannot be equal");
    if (ndim() < 2) throw SpectrumException("The data does not have enough dimensions for a shearing transformation");
    if (!std::isfinite(shearValue)) throw SpectrumException("Shearing: the shearing value is not valid");
    if (!(sw[axis] > 0.0) || !std::isfinite(sw[axis]))
        throw SpectrumException("Shearing: the spectral width of dimension " + dimText(axis) + " is not valid");
    const Shape shape = data.shape();
    const std::size_t n = shape[axis], m = shape[axis2];
    std::vector<double> nu(m);
    // With toRef the axis values of axis2 are used. Otherwise centred frequencies are built; for m
    // = 4 and a width of 400 they are −200, −100, 0, 100.
    if (toRef) {
        nu = xaxArray[axis2];
    } else {
        const long long half = static_cast<long long>(m / 2);
        for (std::size_t k = 0; k < m; ++k)
            nu[k] = static_cast<double>(static_cast<long long>(k) - half) * sw[axis2] / static_cast<double>(m);
    }
    // phase factors exp(i·τ_j·ν_k) laid out with the two axes in data order, 1 elsewhere
    Shape fshape(shape.size(), 1);
    fshape[axis] = n;
    fshape[axis2] = m;
    std::vector<cplx> factors(n * m);
    for (std::size_t j = 0; j < n; ++j) {
        // The step of `axis` scales with shearValue·2π divided by its spectral width, which was
        // checked positive above.
        const double tau = static_cast<double>(j) * shearValue * 2.0 * std::numbers::pi / sw[axis];
        for (std::size_t k = 0; k < m; ++k) {
            // The axis that comes first in the data varies slower, matching fshape's row-major
            // layout.
            const std::size_t at = axis < axis2 ? j * m + k : k * n + j;
            factors[at] = std::polar(1.0, tau * nu[k]);
        }
    }
    if (std::any_of(factors.begin(), factors.end(), [](cplx v) { return !std::isfinite(v.real()) || !std::isfinite(v.imag()); }))
        throw SpectrumException("Shearing: the shearing value is not valid");
    const NDArray phaseArray(fshape, std::move(factors));

    const std::string line = "Shearing transform with shearing value " + realText(shearValue) + " over dimensions " +
                             dimText(axis) + " and " + dimText(axis2);
    const bool freqDomain = spec[axis] == 1;
    const long long ax = static_cast<long long>(axis), ax2 = static_cast<long long>(axis2);
    applyOperation(
        [&](Spectrum& s) {
            // The phases act on the time signal of `axis` only; axis2 is left in its current
            // domain.
            inTimeFrame(s.data, axis, freqDomain, [&](HComplexData& d) {
                for (NDArray& c : d.data) c *= phaseArray;
            });
        },
        line, [=](Spectrum& s) { s.shear(-shearValue, ax, ax2, toRef); }, nullptr);
}

}  // namespace tarvik
