/*
 * Minimises a cost over real parameters by Powell's direction-set method. powellMinimize keeps one
 * search direction per parameter, starting with the unit vectors, runs lineSearch along each in
 * turn, then may swap the direction of largest decrease for the net move of that iteration. Every
 * cost call goes through one Evaluator, which counts calls, applies the cap and the stop check,
 * maps NaN to +inf and records the best point. When the budget or the stop check ends the search,
 * SearchEnded unwinds out of any nested line search, and the recorded best point becomes the
 * result.
 */
#include "powell.h"

#include <boost/math/tools/minima.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

namespace tarvik {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// Thrown through the line searches when the evaluation budget or the stop
// check ends the search; never leaves powellMinimize.
struct SearchEnded {};

// Shared by all line searches of one minimisation. bestF only changes on a strictly lower value,
// so the first point evaluated keeps ties.
class Evaluator {
public:
    Evaluator(const PowellObjective& f, const PowellOptions& o, std::size_t cap) : f_(f), o_(o), cap_(cap) {}

    double operator()(const std::vector<double>& x) {
        // The cap is checked before counting, so f runs at most cap times; the call that would go
        // past it throws instead.
        if (nfev >= cap_) {
            limitHit = true;
            throw SearchEnded{};
        }
        if (o_.stop && o_.stop()) {
            stopped = true;
            throw SearchEnded{};
        }
        ++nfev;
        double v = f_(x);
        // Mapping NaN to +inf keeps every comparison ordered, so an undefined cost simply loses.
        if (std::isnan(v)) v = kInf;
        // The empty check records the first point even when its value is +inf.
        if (bestX.empty() || v < bestF) {
            bestX = x;
            bestF = v;
        }
        return v;
    }

    std::size_t nfev = 0;
    std::vector<double> bestX;
    double bestF = kInf;
    bool stopped = false, limitHit = false;

private:
    const PowellObjective& f_;
    const PowellOptions& o_;
    std::size_t cap_;
};

std::vector<double> along(const std::vector<double>& x, double a, const std::vector<double>& d) {
    std::vector<double> y(x.size());
    for (std::size_t i = 0; i < x.size(); ++i) y[i] = x[i] + a * d[i];
    return y;
}

// Minimum of f(x + a·d) over a: golden-section bracketing from the known
// value at a = 0, then Brent. Returns (a, f) with f no worse than at a = 0.
std::pair<double, double> lineSearch(Evaluator& eval, const std::vector<double>& x, double fx,
                                     const std::vector<double>& d, int bits) {
    constexpr double gold = 1.618033988749895;
    auto phi = [&](double a) { return eval(along(x, a, d)); };
    // Bracketing starts from the known value at a = 0 and a probe at a = 1. If a = 1 is uphill,
    // the two are swapped, so the next probe is xc = 0 + 1.618·(0 − 1) = −1.618 and the search
    // walks the other way.
    double xa = 0.0, fa = fx, xb = 1.0, fb = phi(1.0);
    if (fb > fa) {
        std::swap(xa, xb);
        std::swap(fa, fb);
    }
    double xc = xb + gold * (xb - xa), fc = phi(xc);
    // Each step grows by the golden ratio: from 0 and 1 the probes are 2.618, then 5.236. It stops
    // after 100 steps or when xc overflows.
    for (int it = 0; fc < fb && it < 100; ++it) {
        xa = xb;
        fa = fb;
        xb = xc;
        fb = fc;
        xc = xb + gold * (xb - xa);
        if (!std::isfinite(xc)) break;
        fc = phi(xc);
    }
    double bestA = xb, bestF = fb;
    // Falling back to a = 0 guarantees that the returned value is never worse than fx.
    if (!(fb < fx)) {  // nothing better found while bracketing: stay unless Brent improves
        bestA = 0.0;
        bestF = fx;
    }
    const double lo = std::min(xa, xc), hi = std::max(xa, xc);
    // Brent runs only on a finite, non-empty interval. Its evaluations are capped at 200, and bits
    // sets its relative precision.
    if (std::isfinite(lo) && std::isfinite(hi) && lo < hi) {
        std::uintmax_t iters = 200;
        const auto [a, f] = boost::math::tools::brent_find_minima(phi, lo, hi, bits, iters);
        if (f < bestF) {
            bestA = a;
            bestF = f;
        }
    }
    return {bestA, bestF};
}

}  // namespace

PowellResult powellMinimize(const PowellObjective& f, std::vector<double> x0, const PowellOptions& o) {
    const std::size_t n = x0.size();
    // With n = 0 both defaults are still 1000, because n is raised to at least 1.
    const std::size_t cap = o.maxEval ? o.maxEval : 1000 * std::max<std::size_t>(n, 1);
    const std::size_t maxIter = o.maxIter ? o.maxIter : 1000 * std::max<std::size_t>(n, 1);
    // Brent's tolerance is relative to the step with a floor of a quarter of it
    const double lineTol = std::max(o.xtol, 1e-12) / 8.0;
    // Example with xtol = 1e-4: lineTol = 1.25e-5, log2 gives −16.29, 1 + 16.29 = 17.29, rounded
    // up to 18 bits; the result is kept within 4 to 26.
    const int bits = std::clamp(static_cast<int>(std::ceil(1.0 - std::log2(lineTol))), 4, 26);

    Evaluator eval(f, o, cap);
    PowellResult res;
    try {
        std::vector<double> x = x0;
        // The start is evaluated first, so it stays the best point unless something is strictly
        // lower.
        double fx = eval(x);
        std::vector<std::vector<double>> dirs(n, std::vector<double>(n, 0.0));
        for (std::size_t i = 0; i < n; ++i) dirs[i][i] = 1.0;
        while (n > 0) {
            const std::vector<double> x1 = x;
            const double fx1 = fx;
            double biggest = 0.0;
            std::size_t bigIndex = 0;
            // Each direction is searched from the point the previous one reached; biggest and
            // bigIndex record the largest single drop.
            for (std::size_t i = 0; i < n; ++i) {
                const double before = fx;
                const auto [a, fa] = lineSearch(eval, x, fx, dirs[i], bits);
                x = along(x, a, dirs[i]);
                fx = fa;
                if (before - fx > biggest) {
                    biggest = before - fx;
                    bigIndex = i;
                }
            }
            ++res.nit;
            double step = 0.0;
            for (std::size_t i = 0; i < n; ++i) step = std::max(step, std::abs(x[i] - x1[i]));
            // The small absolute term lets a cost that settles at zero converge. Either a small
            // relative drop or a largest coordinate move of at most xtol ends the search.
            if (2.0 * (fx1 - fx) <= o.ftol * (std::abs(fx1) + std::abs(fx)) + 1e-20 || step <= o.xtol) {
                res.converged = true;
                break;
            }
            if (res.nit >= maxIter) break;
            // try the average direction of this iteration (Powell's rule for
            // replacing the direction of largest decrease)
            std::vector<double> d(n);
            for (std::size_t i = 0; i < n; ++i) d[i] = x[i] - x1[i];
            // Probes the extrapolated point 2x − x1, one more full iteration's move ahead.
            const double fx2 = eval(along(x, 1.0, d));
            if (fx1 > fx2) {
                double t = 2.0 * (fx1 + fx2 - 2.0 * fx);
                double tmp = fx1 - fx - biggest;
                t *= tmp * tmp;
                tmp = fx1 - fx2;
                t -= biggest * tmp * tmp;
                // Powell's test: t = 2(f1 + f2 − 2f)(f1 − f − Δ)² − Δ(f1 − f2)², where Δ is the
                // largest drop. The direction set changes only when t is negative.
                if (t < 0.0) {
                    const auto [a, fa] = lineSearch(eval, x, fx, d, bits);
                    // Scaling d by the step found makes the stored direction the move actually
                    // taken.
                    for (auto& v : d) v *= a;
                    x = along(x, 1.0, d);
                    fx = fa;
                    // A zero move is never stored, since it would collapse the direction set.
                    // Otherwise the largest-drop direction is overwritten by the last one, and the
                    // new direction goes last.
                    if (std::any_of(d.begin(), d.end(), [](double v) { return v != 0.0; })) {
                        dirs[bigIndex] = dirs.back();
                        dirs.back() = d;
                    }
                }
            }
        }
        // With no parameters the loop never runs; the single evaluation of x0 is the answer.
        if (n == 0) res.converged = true;
    } catch (const SearchEnded&) {
    }
    // The result is the best point evaluated, not necessarily the current x. Exceptions from f
    // pass straight through, because only SearchEnded is caught.
    res.x = eval.bestX.empty() ? x0 : eval.bestX;
    res.fun = eval.bestF;
    res.nfev = eval.nfev;
    res.stopped = eval.stopped;
    res.evalLimitHit = eval.limitHit;
    return res;
}

}  // namespace tarvik
