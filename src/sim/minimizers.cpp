/*
 * Minimises a cost function with Powell's method or a Nelder–Mead simplex, chosen by name in
 * minimize. The Nelder–Mead evaluations pass through Counter. Counter throws SearchEnded at the
 * evaluation limit or on a stop request, turns NaN into +inf and keeps the best point seen, so a
 * search cut short still returns its best point. The Powell path hands the limit and stop to
 * powellMinimize and only counts calls for progress.
 */
#include "minimizers.h"

#include "core/exceptions.h"
#include "core/powell.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace tarvik::sim {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

struct SearchEnded {};

// The limit is checked before stop and both before evaluating, so nfev never exceeds maxEval. Only
// a strictly lower cost replaces the best, so on ties the first point seen stays.
class Counter {
public:
    Counter(const Objective& f, const MinimizeOptions& o) : f_(f), o_(o) {}
    double operator()(const std::vector<double>& x) {
        if (nfev >= o_.maxEval) throw SearchEnded{};
        if (o_.stop && o_.stop()) {
            stopped = true;
            throw SearchEnded{};
        }
        ++nfev;
        double v = f_(x);
        // +inf keeps the comparisons in stable_sort well ordered, which NaN would break.
        if (std::isnan(v)) v = kInf;
        if (bestX.empty() || v < bestF) {
            bestX = x;
            bestF = v;
        }
        if (o_.progress) o_.progress(nfev);
        return v;
    }
    std::size_t nfev = 0;
    std::vector<double> bestX;
    double bestF = kInf;
    bool stopped = false;

private:
    const Objective& f_;
    const MinimizeOptions& o_;
};

}  // namespace

// Vertex k+1 differs from x0 only in coordinate k, scaled by 1.05, or set to 0.00025 when that
// coordinate is zero. For example, x0 = {2, 0} gives {2,0}, {2.1,0} and {2,0.00025}.
MinimizeResult nelderMead(const Objective& f, const std::vector<double>& x0, const MinimizeOptions& o) {
    const std::size_t n = x0.size();
    Counter eval(f, o);
    MinimizeResult res;
    try {
        std::vector<std::vector<double>> sim(n + 1, x0);
        std::vector<double> fs(n + 1);
        for (std::size_t k = 0; k < n; ++k) sim[k + 1][k] = x0[k] != 0.0 ? 1.05 * x0[k] : 0.00025;
        for (std::size_t i = 0; i <= n; ++i) fs[i] = eval(sim[i]);
        std::vector<std::size_t> order(n + 1);
        // Ascending stable sort, so sim[0] is the best vertex and sim[n] the worst.
        auto sortSimplex = [&] {
            std::iota(order.begin(), order.end(), 0);
            std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return fs[a] < fs[b]; });
            std::vector<std::vector<double>> s2(n + 1);
            std::vector<double> f2(n + 1);
            for (std::size_t i = 0; i <= n; ++i) {
                s2[i] = std::move(sim[order[i]]);
                f2[i] = fs[order[i]];
            }
            sim = std::move(s2);
            fs = std::move(f2);
        };
        sortSimplex();
        constexpr double rho = 1.0, chi = 2.0, psi = 0.5, sigma = 0.5;
        auto combine = [&](double a, const std::vector<double>& u, double b, const std::vector<double>& v) {
            std::vector<double> r(n);
            for (std::size_t i = 0; i < n; ++i) r[i] = a * u[i] + b * v[i];
            return r;
        };
        while (n > 0) {
            double xs = 0.0, fsd = 0.0;
            for (std::size_t i = 1; i <= n; ++i) {
                for (std::size_t k = 0; k < n; ++k) xs = std::max(xs, std::abs(sim[i][k] - sim[0][k]));
                fsd = std::max(fsd, std::abs(fs[0] - fs[i]));
            }
            // Stops only when both the largest coordinate distance from the best vertex and the
            // largest cost gap are within tolerance.
            if (xs <= o.xtol && fsd <= o.ftol) {
                res.converged = true;
                break;
            }
            std::vector<double> xbar(n, 0.0);
            // Centroid of every vertex except the worst.
            for (std::size_t i = 0; i < n; ++i)
                for (std::size_t k = 0; k < n; ++k) xbar[k] += sim[i][k] / static_cast<double>(n);
            // xr = 2·xbar − worst; for xbar = 1 and worst = 3 this gives −1.
            const std::vector<double> xr = combine(1.0 + rho, xbar, -rho, sim[n]);
            const double fxr = eval(xr);
            bool shrink = false;
            if (fxr < fs[0]) {
                const std::vector<double> xe = combine(1.0 + rho * chi, xbar, -rho * chi, sim[n]);
                const double fxe = eval(xe);
                if (fxe < fxr) {
                    sim[n] = xe;
                    fs[n] = fxe;
                } else {
                    sim[n] = xr;
                    fs[n] = fxr;
                }
            } else if (fxr < fs[n - 1]) {
                sim[n] = xr;
                fs[n] = fxr;
            } else if (fxr < fs[n]) {
                const std::vector<double> xc = combine(1.0 + psi * rho, xbar, -psi * rho, sim[n]);
                const double fxc = eval(xc);
                if (fxc <= fxr) {
                    sim[n] = xc;
                    fs[n] = fxc;
                } else {
                    shrink = true;
                }
            } else {
                const std::vector<double> xcc = combine(1.0 - psi, xbar, psi, sim[n]);
                const double fxcc = eval(xcc);
                if (fxcc < fs[n]) {
                    sim[n] = xcc;
                    fs[n] = fxcc;
                } else {
                    shrink = true;
                }
            }
            if (shrink)
                for (std::size_t i = 1; i <= n; ++i) {
                    sim[i] = combine(1.0 - sigma, sim[0], sigma, sim[i]);
                    fs[i] = eval(sim[i]);
                }
            sortSimplex();
        }
        if (n == 0) res.converged = true;
    } catch (const SearchEnded&) {
    }
    // bestX is empty only if nothing was evaluated, for example when maxEval is 0; then x0 is
    // returned with cost +inf.
    res.x = eval.bestX.empty() ? x0 : eval.bestX;
    res.fun = eval.bestF;
    res.nfev = eval.nfev;
    res.stopped = eval.stopped;
    return res;
}

// With maxEval 0, x0 is returned without any evaluation. maxIter is unlimited, so only the
// evaluation limit, the tolerances and stop end the search.
MinimizeResult powell(const Objective& f, const std::vector<double>& x0, const MinimizeOptions& o) {
    MinimizeResult res;
    if (o.maxEval == 0) {
        res.x = x0;
        return res;
    }
    PowellOptions po;
    po.xtol = o.xtol;
    po.ftol = o.ftol;
    po.maxEval = o.maxEval;
    po.maxIter = std::numeric_limits<std::size_t>::max();
    po.stop = o.stop;
    std::size_t count = 0;
    auto counted = [&](const std::vector<double>& x) {
        const double v = f(x);
        ++count;
        if (o.progress) o.progress(count);
        return v;
    };
    const PowellResult r = powellMinimize(counted, x0, po);
    res.x = r.x;
    res.fun = r.fun;
    res.nfev = r.nfev;
    res.stopped = r.stopped;
    res.converged = r.converged;
    return res;
}

MinimizeResult minimize(const std::string& method, const Objective& f, const std::vector<double>& x0,
                        const MinimizeOptions& o) {
    // Names must match exactly, including case.
    if (method == "Powell") return powell(f, x0, o);
    if (method == "Nelder-Mead") return nelderMead(f, x0, o);
    throw FittingException("Unknown minimisation method: " + method);
}

}  // namespace tarvik::sim
