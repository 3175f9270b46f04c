/*
 * Tests powellMinimize, a derivative-free minimiser that takes an objective over a vector, a start
 * point and PowellOptions, and returns a PowellResult holding the point, its value, the evaluation
 * count and flags. Each test counts the objective's calls to pin down the evaluation cap, the
 * reported count and the stop callback. Cases include a coupled quadratic, a region where the
 * objective is NaN, flat and everywhere-undefined objectives, and repeated runs on the Rosenbrock
 * function.
 */
#include "core/powell.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace tarvik;

TEST(Powell, FindsMinimumOfCoupledQuadraticWithinTolerance) {
    std::size_t calls = 0;
    auto f = [&](const std::vector<double>& x) {
        ++calls;
        const double u = x[0] - 1.5, v = x[1] + 0.25;
        // The form in u and v is positive definite (3·1 > 1²), so its only minimum is u = v = 0,
        // that is x = (1.5, -0.25), with value 7.
        return 3.0 * u * u + 2.0 * u * v + v * v + 7.0;
    };
    PowellOptions o;
    o.xtol = 1e-6;
    o.ftol = 1e-12;
    const PowellResult r = powellMinimize(f, {0.0, 0.0}, o);
    EXPECT_TRUE(r.converged);
    EXPECT_NEAR(r.x[0], 1.5, 1e-5);
    EXPECT_NEAR(r.x[1], -0.25, 1e-5);
    EXPECT_NEAR(r.fun, 7.0, 1e-9);
    // nfev must equal the true number of calls.
    EXPECT_EQ(r.nfev, calls);
}

TEST(Powell, EvaluationCapIsExactAndBestPointIsReturned) {
    for (std::size_t cap : {1u, 2u, 7u, 25u}) {
        std::size_t calls = 0;
        double bestSeen = INFINITY;
        auto f = [&](const std::vector<double>& x) {
            ++calls;
            const double v = std::pow(x[0] - 3.0, 2) + std::pow(x[1] - 1.0, 2) + std::pow(x[2], 2);
            bestSeen = std::min(bestSeen, v);
            return v;
        };
        PowellOptions o;
        o.maxEval = cap;
        const PowellResult r = powellMinimize(f, {0.0, 0.0, 0.0}, o);
        EXPECT_EQ(calls, cap);
        EXPECT_EQ(r.nfev, cap);
        EXPECT_TRUE(r.evalLimitHit);
        // The returned value must be the best one seen over all calls, even at cap 1 where the
        // start is the only point evaluated.
        EXPECT_EQ(r.fun, bestSeen);
    }
}

TEST(Powell, NanCountsAsInfinityAndFlatObjectiveReturnsStart) {
    // undefined beyond x = 2: the search must not stop there or return it
    auto f = [](const std::vector<double>& x) { return x[0] > 2.0 ? NAN : (x[0] - 1.8) * (x[0] - 1.8); };
    const PowellResult r = powellMinimize(f, {0.0});
    EXPECT_NEAR(r.x[0], 1.8, 1e-4);
    // With every value equal nothing counts as better, so the start comes back unchanged; an
    // objective that is NaN everywhere must do the same.
    EXPECT_TRUE(std::isfinite(r.fun));

    const PowellResult flat = powellMinimize([](const std::vector<double>&) { return 0.0; }, {0.3, -2.0});
    EXPECT_EQ(flat.x, (std::vector<double>{0.3, -2.0}));
    const PowellResult undefined = powellMinimize([](const std::vector<double>&) { return NAN; }, {0.5});
    EXPECT_EQ(undefined.x, (std::vector<double>{0.5}));
}

TEST(Powell, StopCheckEndsSearchBeforeNextEvaluation) {
    std::size_t calls = 0;
    auto f = [&](const std::vector<double>& x) {
        ++calls;
        return std::cos(x[0]) + x[1] * x[1];
    };
    PowellOptions o;
    // The check returns true once five calls are made, and the search must then end without a
    // sixth.
    o.stop = [&] { return calls >= 5; };
    const PowellResult r = powellMinimize(f, {0.1, 1.0}, o);
    EXPECT_TRUE(r.stopped);
    EXPECT_EQ(calls, 5u);
}

TEST(Powell, RunsAreDeterministic) {
    auto rosen = [](const std::vector<double>& x) {
        return 100.0 * std::pow(x[1] - x[0] * x[0], 2) + std::pow(1.0 - x[0], 2);
    };
    PowellOptions o;
    o.maxEval = 3000;
    const PowellResult a = powellMinimize(rosen, {-1.2, 1.0}, o), b = powellMinimize(rosen, {-1.2, 1.0}, o);
    // Two identical runs must agree exactly in point and count.
    EXPECT_EQ(a.x, b.x);
    EXPECT_EQ(a.nfev, b.nfev);
    // Within 3000 evaluations the result must come within 1e-2 and 2e-2 of the minimum at (1, 1).
    EXPECT_NEAR(a.x[0], 1.0, 1e-2);
    EXPECT_NEAR(a.x[1], 1.0, 2e-2);
}
