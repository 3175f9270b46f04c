/*
 * Chooses which points of a trace take part in a baseline fit, then fits and evaluates a
 * least-squares polynomial through those points. baselineMask turns the remove list into a mask.
 * baselinePolyFit handles one trace and delegates to baselinePolyFitTraces, which builds a single
 * Vandermonde-style matrix for all traces and solves it once by QR. The fitted polynomial is then
 * evaluated at every x, including the points the mask excluded.
 */
#include "baseline.h"

#include "exceptions.h"
#include "ndarray.h"

#include <Eigen/Dense>

#include <algorithm>
#include <cmath>
#include <limits>

namespace tarvik {

std::vector<bool> baselineMask(std::size_t n, const std::vector<long long>& removeList, bool invert) {
    const auto L = static_cast<long long>(n);
    // Every entry is range-checked before any range is cleared, including a trailing unpaired
    // index that is otherwise ignored.
    for (long long i : removeList)
        if (i < 0 || i >= L) throw SpectrumException("Baseline: position " + std::to_string(i) + " is out of range");
    std::vector<bool> mask(n, true);
    // The loop stops before an unpaired last entry. Example: n = 10 and list {5, 2, 9} clears 2..5
    // inclusive and ignores 9.
    for (std::size_t k = 0; k + 1 < removeList.size(); k += 2) {
        const long long lo = std::min(removeList[k], removeList[k + 1]);
        const long long hi = std::max(removeList[k], removeList[k + 1]);
        for (long long i = lo; i <= hi; ++i) mask[static_cast<std::size_t>(i)] = false;
    }
    if (invert) mask.flip();
    return mask;
}

// One least-squares problem for several traces that share x and the mask:
// `traces` holds them one after the other, each x.size() long. The powers
// are taken of x moved and scaled into [-1, 1], which keeps the normal
// equations of high degrees or large x (Hz) well conditioned; the result is
// the same polynomial.
std::vector<cplx> baselinePolyFitTraces(const std::vector<double>& x, const cplx* traces, std::size_t count,
                                        const std::vector<bool>& mask, int degree) {
    const std::size_t n = x.size();
    if (degree < 0) throw SpectrumException("Baseline: the degree cannot be negative");
    if (mask.size() != n) throw SpectrumException("Baseline: the mask does not match the data");
    std::vector<std::size_t> used;
    for (std::size_t i = 0; i < n; ++i)
        if (mask[i]) used.push_back(i);
    const auto terms = static_cast<std::size_t>(degree) + 1;
    // A degree-d polynomial has d + 1 coefficients, so degree 2 needs at least three masked
    // points.
    if (used.size() < terms) throw SpectrumException("Baseline: no points to fit");
    // The range is taken over all of x, not only the masked points, so every evaluation point maps
    // into [-1, 1].
    double lo = std::numeric_limits<double>::infinity(), hi = -lo;
    for (double v : x) {
        if (!std::isfinite(v)) throw SpectrumException("Baseline: the axis has values that are not finite");
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
    const double centre = 0.5 * (lo + hi);
    // When every x is equal, half becomes 1 so the division is defined. Example: x from 100 to 300
    // gives centre 200 and half 100, so x = 300 becomes u = 1.
    const double half = hi > lo ? 0.5 * (hi - lo) : 1.0;
    auto powers = [&](double xv, double* row) {
        const double u = (xv - centre) / half;
        double p = 1.0;
        // Fills row[j] with u^j.
        for (std::size_t j = 0; j < terms; ++j, p *= u) row[j] = p;
    };

    const auto m = static_cast<Eigen::Index>(used.size());
    const auto t = static_cast<Eigen::Index>(terms);
    Eigen::MatrixXd A(m, t);
    std::vector<double> row(terms);
    for (Eigen::Index r = 0; r < m; ++r) {
        powers(x[used[static_cast<std::size_t>(r)]], row.data());
        for (Eigen::Index j = 0; j < t; ++j) A(r, j) = row[static_cast<std::size_t>(j)];
    }
    // real and imaginary parts of every trace are columns of one right-hand side
    const auto cols = static_cast<Eigen::Index>(2 * count);
    Eigen::MatrixXd B(m, cols);
    for (std::size_t k = 0; k < count; ++k)
        for (Eigen::Index r = 0; r < m; ++r) {
            // Trace k starts at offset k·n, and only masked positions feed the fit.
            const cplx v = traces[k * n + used[static_cast<std::size_t>(r)]];
            if (!std::isfinite(v.real()) || !std::isfinite(v.imag()))
                throw SpectrumException("Baseline: the data to fit are not finite");
            B(r, static_cast<Eigen::Index>(2 * k)) = v.real();
            B(r, static_cast<Eigen::Index>(2 * k + 1)) = v.imag();
        }
    // The column-pivoting QR solves every right-hand column in one factorisation. Column 2k holds
    // the real coefficients of trace k, and column 2k + 1 holds its imaginary coefficients.
    const Eigen::MatrixXd C = A.colPivHouseholderQr().solve(B);

    std::vector<cplx> out(n * count);
    for (std::size_t i = 0; i < n; ++i) {
        powers(x[i], row.data());
        for (std::size_t k = 0; k < count; ++k) {
            double re = 0.0, im = 0.0;
            for (std::size_t j = terms; j-- > 0;) {
                re += row[j] * C(static_cast<Eigen::Index>(j), static_cast<Eigen::Index>(2 * k));
                im += row[j] * C(static_cast<Eigen::Index>(j), static_cast<Eigen::Index>(2 * k + 1));
            }
            // The output uses the same trace-after-trace layout as the input.
            out[k * n + i] = cplx(re, im);
        }
    }
    return out;
}

std::vector<std::complex<double>> baselinePolyFit(const std::vector<double>& x,
                                                             const std::vector<std::complex<double>>& values,
                                                             const std::vector<bool>& mask, int degree) {
    // The length is checked here because the traces overload only receives a pointer and cannot
    // check it.
    if (values.size() != x.size()) throw SpectrumException("Baseline: the data do not match the axis");
    return baselinePolyFitTraces(x, values.data(), 1, mask, degree);
}

}  // namespace tarvik
