// Fit engine: minimisers, joint vector and links, cost, fit job and stop.
#include "sim/fitEngine.h"
#include "sim/fitTypes.h"

#include "core/exceptions.h"
#include "corpus.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <fstream>
#include <sstream>

using namespace tarvik;
using namespace tarvik::sim;

namespace {

std::vector<double> linspace(double a, double b, std::size_t n) {
    std::vector<double> x(n);
    for (std::size_t i = 0; i < n; ++i) x[i] = a + (b - a) * static_cast<double>(i) / static_cast<double>(n - 1);
    return x;
}

ParamEntry freeAt(std::size_t i) { return {EntryKind::Free, i, {}}; }
ParamEntry fixedAt(std::size_t i) { return {EntryKind::Fixed, i, {}}; }
ParamEntry linkTo(std::string name, long long line = 0, double mult = 1.0, double offset = 0.0, long long tab = 0) {
    return {EntryKind::Linked, 0, Link{std::move(name), line, mult, offset, tab}};
}

// A relaxation tab with A, c, T free and C fixed at 1 (A and C are otherwise
// interchangeable); data from A 2, C 1, c -1, T 0.3.
TabInput relaxTab() {
    TabInput t;
    t.model = makeRelaxModel();
    t.x = {linspace(0.0, 2.0, 60)};
    for (double x : t.x[0]) t.data.push_back(2.0 * (1.0 - std::exp(-x / 0.3)));
    t.struc = {{"Amplitude", {freeAt(0)}}, {"Constant", {fixedAt(0)}}, {"Coefficient", {freeAt(1)}}, {"T", {freeAt(2)}}};
    t.fixed = {1.0};
    t.freq = {0.0};
    t.sw = {1.0};
    return t;
}

// A model that counts its calls and can give NaN.
std::shared_ptr<ModelSpec> countingModel(std::atomic<int>& calls, bool nan) {
    auto m = std::make_shared<ModelSpec>();
    m->key = "count";
    m->singleNames = {};
    m->multiNames = {"a", "b"};
    m->func = [&calls, nan](const ModelArgs& a, std::span<const double>, std::span<const double> v) {
        ++calls;
        NDArray r(Shape{a.x[0].size()});
        for (std::size_t i = 0; i < r.size(); ++i)
            r.mutableData()[i] = nan ? std::nan("") : v[0] * a.x[0][i] + v[1] * v[1];
        return std::optional<NDArray>(r);
    };
    return m;
}

}  // namespace

TEST(FitEngine, SyntheticRelaxationRecoveredByBothMinimisers) {
    for (const char* method : {"Powell", "Nelder-Mead"}) {
        // start from the frame's defaults: A = max of the data, c -1, T 1
        const FitProblem p = jointProblem({relaxTab()}, {{1.9, -1.0, 1.0}});
        const FitOutcome r = runFit(p, FitSettings{method, 2000});
        ASSERT_EQ(r.status, FitOutcome::Status::Done) << method << " " << r.message;
        EXPECT_LE(r.nfev, 2000u);
        EXPECT_NEAR(r.x[0], 2.0, 1e-3) << method;
        EXPECT_NEAR(r.x[1], -1.0, 1e-3) << method;
        EXPECT_NEAR(std::abs(r.x[2]), 0.3, 1e-3) << method;  // the model uses |T|
    }
}

TEST(FitEngine, EvaluationsNeverExceedTheCap) {
    for (bool nan : {false, true})
        for (const char* method : {"Powell", "Nelder-Mead"})
            for (std::size_t cap : {1u, 2u, 7u, 40u, 150u}) {
                std::atomic<int> calls{0};
                TabInput t;
                t.model = countingModel(calls, nan);
                t.x = {linspace(0.0, 1.0, 5)};
                t.data = {1.0, 2.0, 3.0, 4.0, 5.0};
                t.struc = {{"a", {freeAt(0)}}, {"b", {freeAt(1)}}};
                const FitOutcome r = runFit(jointProblem({t}, {{0.5, 0.5}}), FitSettings{method, cap});
                EXPECT_LE(calls.load(), static_cast<int>(cap)) << method << " cap " << cap;
                EXPECT_EQ(r.nfev, static_cast<std::size_t>(calls.load()));
                if (nan) {
                    // a cost that never was finite is a failure, not a result
                    EXPECT_EQ(r.status, FitOutcome::Status::Failed);
                    EXPECT_EQ(r.message, "Optimal parameters not found");
                }
            }
}

TEST(FitEngine, NaNCountsAsInfiniteAndTheBestPointIsReturned) {
    // cost is NaN right of 1, else (x-0.5)^2 + 1: the minimiser must not get stuck on NaN
    const Objective f = [](const std::vector<double>& x) {
        return x[0] > 1.0 ? std::nan("") : (x[0] - 0.5) * (x[0] - 0.5) + 1.0;
    };
    for (const char* method : {"Powell", "Nelder-Mead"}) {
        MinimizeOptions o;
        o.maxEval = 200;
        const MinimizeResult r = minimize(method, f, {0.9}, o);
        EXPECT_NEAR(r.x[0], 0.5, 1e-3) << method;
        EXPECT_NEAR(r.fun, 1.0, 1e-6) << method;
    }
    EXPECT_THROW(minimize("Simplex", f, {0.0}), FittingException);
}

TEST(FitEngine, LinksResolveOneLevelAcrossTabs) {
    // tab 1 takes T from tab 0 (free) and Amplitude = 2 x tab 0's fixed Constant + 0.5
    TabInput t0 = relaxTab();
    TabInput t1 = relaxTab();
    t1.struc = {{"Amplitude", {linkTo("Constant", 0, 2.0, 0.5, 0)}},
                {"Constant", {fixedAt(0)}},
                {"Coefficient", {freeAt(0)}},
                {"T", {linkTo("T")}}};
    t1.fixed = {1.0};
    const FitProblem p = jointProblem({t0, t1}, {{2.0, -1.0, 0.3}, {-1.0}});
    // Amplitude of tab 1 = 2 x 1.0 + 0.5
    ASSERT_EQ(p.ranges[1], (std::pair<std::size_t, std::size_t>{3, 4}));
    const auto curves = fitFunc(p, p.guess);
    ASSERT_TRUE(curves);
    const auto& x = p.tabs[1].x[0];
    for (std::size_t i = 0; i < x.size(); ++i)
        EXPECT_NEAR((*curves)[1].data()[i].real(), 2.5 * (1.0 - std::exp(-x[i] / 0.3)), 1e-12);

    // a link to a link, or to a name the target does not have
    for (const Link& bad : {Link{"Amplitude", 0, 1, 0, 1}, Link{"Nothing", 0, 1, 0, 0}}) {
        TabInput t2 = relaxTab();
        t2.struc["T"] = {ParamEntry{EntryKind::Linked, 0, bad}};
        const FitProblem q = jointProblem({t0, t1, t2}, {{2.0, -1.0, 0.3}, {-1.0}, {2.0, -1.0}});
        try {
            (void)fitFunc(q, q.guess);
            ADD_FAILURE() << "no error for " << bad.name;
        } catch (const SimException& e) {
            EXPECT_STREQ(e.what(), "Fitting: One of the keywords is not correct");
        }
        const FitOutcome r = runFit(q, FitSettings{"Powell", 10});
        EXPECT_EQ(r.status, FitOutcome::Status::Failed);
        EXPECT_EQ(r.message, "Fitting: One of the keywords is not correct");
    }
    // a link to a line that does not exist is an internal failure
    TabInput t3 = relaxTab();
    t3.struc["T"] = {linkTo("T", 5)};
    const FitOutcome r = runFit(jointProblem({t3}, {{2.0, -1.0, 0.3}}), FitSettings{"Powell", 10});
    EXPECT_EQ(r.message, "Optimal parameters not found");
}

TEST(FitEngine, OffsetAndTransformsOfTheSummedCurve) {
    // two Lorentzian peaks + Offset: the engine transforms and shifts their sum
    const auto model = makePeakModel();
    const std::size_t n = 128;
    const double sw = 1280.0;
    std::vector<double> x(n);
    for (std::size_t i = 0; i < n; ++i) x[i] = (static_cast<double>(i) - 64.0) * sw / n;
    const std::vector<std::vector<double>> xs = {x};
    const std::vector<double> freq = {100e6}, sws = {sw};
    const ModelArgs args{xs, freq, sws, 1.0, {}};
    const std::vector<double> singles = {0.25, 2.0};  // Offset, Multiplier
    const auto curve = evaluateModel(*model, args, singles, {{0.0, 3.0, 0.0, 0.0}, {100.0, 1.0, 0.0, 0.0}});
    ASSERT_TRUE(curve);
    for (std::size_t i = 0; i < n; ++i) {
        const double peak = i == 64 ? 2.0 * 3.0 * n / sw : i == 74 ? 2.0 * 1.0 * n / sw : 0.0;
        ASSERT_NEAR(curve->data()[i].real(), 0.25 + peak, 1e-9) << i;
    }
}

TEST(FitEngine, StopEndsARunningFitPromptlyAndChangesNothing) {
    QuadSettings q;
    q.spinType = SpinType::Finite;
    q.table = orientationTable(20);
    TabInput t;
    t.model = makeQuadModel(q);
    t.x = {linspace(-50000.0, 50000.0, 1024)};
    t.data.assign(1024, 0.0);
    t.freq = {100e6};
    t.sw = {100000.0 * 1024 / 1023};
    t.fixed = {0.0, 1.0, 10.0, 0.0, 1.0};
    t.struc = {{"Offset", {fixedAt(0)}}, {"Multiplier", {fixedAt(1)}}, {"Spinspeed", {fixedAt(2)}},
               {"Position", {fixedAt(3)}}, {"Cq", {freeAt(0)}}, {"eta", {freeAt(1)}},
               {"Integral", {fixedAt(4)}}, {"Lorentz", {freeAt(2)}}, {"Gauss", {freeAt(3)}}};
    const std::vector<double> start = {2.0, 0.3, 100.0, 0.0};
    FitProblem p = jointProblem({t}, {start});
    std::atomic<int> finishedCalls{0};
    std::atomic<std::size_t> progressed{0};
    FitJob job(
        p, FitSettings{"Nelder-Mead", 100000}, 7, [&](std::uint64_t gen, const FitOutcome&) {
            EXPECT_EQ(gen, 7u);
            ++finishedCalls;
        },
        [&](std::size_t done, std::size_t) { progressed = done; });
    while (progressed.load() < 2) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_FALSE(job.finished());
    const auto t0 = std::chrono::steady_clock::now();
    job.stop();
    while (!job.finished()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const auto elapsed = std::chrono::steady_clock::now() - t0;
    EXPECT_LT(elapsed, std::chrono::milliseconds(100));
    const FitOutcome r = job.wait();
    EXPECT_EQ(r.status, FitOutcome::Status::Stopped);
    EXPECT_TRUE(r.x.empty());
    EXPECT_EQ(finishedCalls.load(), 1);
    EXPECT_EQ(p.guess, start);  // the caller's problem is untouched
}

TEST(FitEngine, JobResultAndNoFreeParameters) {
    FitJob job(jointProblem({relaxTab()}, {{1.9, -1.0, 1.0}}), FitSettings{"Powell", 2000});
    const FitOutcome r = job.wait();
    ASSERT_EQ(r.status, FitOutcome::Status::Done);
    EXPECT_NEAR(std::abs(r.x[2]), 0.3, 1e-3);

    TabInput t = relaxTab();
    t.struc = {{"Amplitude", {fixedAt(0)}}, {"Constant", {fixedAt(1)}}, {"Coefficient", {fixedAt(2)}}, {"T", {fixedAt(3)}}};
    t.fixed = {2.0, 1.0, -1.0, 0.3};
    const FitOutcome none = runFit(jointProblem({t}, {{}}), FitSettings{"Nelder-Mead", 150});
    EXPECT_EQ(none.status, FitOutcome::Status::Done);
    EXPECT_TRUE(none.x.empty());
    EXPECT_THROW(jointProblem({relaxTab()}, {}), FittingException);
}

// A 13C stimulated-echo series with its gradients and integrals as the
// spectrometer's own fit stored them; gamma typed in MHz/T as in the window.
TEST(FitEngine, DiffusionCoefficientOfARealGradientSeries) {
    const auto dir = CORPUS_DIR_OR_SKIP();
    std::ifstream file(dir / "bruker" / "scp_relax" / "102" / "pdata" / "1" / "ct1t2.txt");
    ASSERT_TRUE(file) << "ct1t2.txt";
    TabInput t;
    t.x.emplace_back();
    std::string line;
    bool table = false;
    while (std::getline(file, line)) {
        if (line.find("Point") != std::string::npos && line.find("Gradient") != std::string::npos) {
            table = true;  // the first table is region 1's
            continue;
        }
        std::istringstream fields(line);
        int point;
        double gradient, integral;
        if (table && fields >> point >> gradient >> integral) {
            t.x[0].push_back(gradient * 0.01);  // G/cm to T/m
            t.data.push_back(integral);
        } else if (table && !t.data.empty()) {
            break;
        }
    }
    ASSERT_EQ(t.data.size(), 12u);
    t.model = buildModel("diffusion", {{"gamma", "10.7084"}, {"delta", "0.001"}, {"DELTA", "0.4"}}, {});
    t.struc = {{"Amplitude", {freeAt(0)}}, {"Constant", {fixedAt(0)}}, {"Coefficient", {freeAt(1)}}, {"D", {freeAt(2)}}};
    t.fixed = {0.0};
    t.freq = {0.0};
    t.sw = {1.0};
    const double amplitude = *std::max_element(t.data.begin(), t.data.end());
    // The simplex scales its steps with the values; Powell's unit steps in raw
    // units cannot resolve a D of order 1e-11 m^2/s.
    for (double start : {1e-9, 1e-11}) {
        const FitOutcome r = runFit(jointProblem({t}, {{amplitude, 1.0, start}}), FitSettings{"Nelder-Mead", 2000});
        ASSERT_EQ(r.status, FitOutcome::Status::Done) << r.message;
        EXPECT_NEAR(std::abs(r.x[2]), 7.56e-12, 0.005 * 7.56e-12) << start;
    }
}
