// Whole fits of the powder types: the wall time of a fit of 150 evaluations,
// and ("overhead") its ratio over one cost evaluation times the evaluations
// the fit made, which is what the minimiser and the bookkeeping add. The cost
// benchmarks are one evaluation each, at the start values.
//   CSA: finite spinning, Cheng 20, 32 rotor steps, 2 sites, 4096 points.
//   Czjzek: the default library (50 x 10 line shapes), 2 sites, 4096 points.
#include "sim/czjzek.h"
#include "sim/paramFrame.h"

#include <benchmark/benchmark.h>

#include <chrono>

using namespace tarvik;
using namespace tarvik::sim;

namespace {

constexpr std::size_t kPoints = 4096;

Spectrum spectrum(std::vector<double> values, double sw) {
    SpectrumOptions o;
    o.spec = std::vector<int>{1};
    std::vector<cplx> c(values.begin(), values.end());
    Spectrum s(NDArray(Shape{values.size()}, std::move(c)), {100e6}, {sw}, o);
    s.resetXax();
    return s;
}

FrameData frameData(Spectrum s) {
    FrameData d;
    d.master = std::move(s);
    d.axes = {0};
    return d;
}

void setHeader(ParamFrame& f, const std::map<std::string, std::string>& values) {
    for (auto& [k, v] : f.header())
        if (const auto it = values.find(k); it != values.end()) v = it->second;
}

struct Fit {
    FitProblem problem;
};

// Sites given per name; the data is their simulation, the start values are
// the truth moved by `shift` (relative).
Fit makeFit(const std::string& key, double sw, const std::map<std::string, std::string>& header,
            const std::map<std::string, std::vector<double>>& sites, std::shared_ptr<const CzjzekLibrary> library,
            double shift) {
    auto fill = [&](ParamFrame& f, double factor) {
        setHeader(f, header);
        if (library) f.setLibrary(library);
        ParamRecord& r = f.mutableRecord();
        r.count = sites.begin()->second.size();
        for (const auto& [name, values] : sites)
            for (std::size_t i = 0; i < values.size(); ++i) r.multis[name][i] = {values[i] * factor, false};
    };
    ParamFrame truth(key, frameData(spectrum(std::vector<double>(kPoints, 0.0), sw)));
    fill(truth, 1.0);
    const auto model = truth.buildModel();
    const auto curves = truth.simulate({truth.simParams()}, 0, truth.location(), *model);
    ParamFrame frame(key, frameData(spectrum(curves->total, sw)));
    fill(frame, 1.0 + shift);
    FitParams used;
    TabInput tab = frame.tabInput(frame.location(), frame.buildModel(), &used);
    return {jointProblem({std::move(tab)}, {used.guess})};
}

const Fit& csaFit() {
    static const Fit f = makeFit("csadeconv", 200e3, {{"MAS", "Finite MAS"}, {"Cheng", "20"}, {"Sidebands", "32"}},
                                 {{"Definition1", {30000.0, 12000.0}},
                                  {"Definition2", {6000.0, 2000.0}},
                                  {"Definition3", {-24000.0, -20000.0}},
                                  {"Integral", {1000.0, 600.0}},
                                  {"Lorentz", {400.0, 300.0}}},
                                 nullptr, 0.02);
    return f;
}

const Fit& czjzekFit() {
    static const Fit f = [] {
        QuadSettings q;
        q.spinType = SpinType::Infinite;
        q.table = orientationTable(15);
        const auto library = genLib(kPoints, 0.0, 4.0, 0.0, 1.0, 50, 10, q, 100e6, 100e3, 10.0);
        return makeFit("quadczjzek", 100e3, {},
                       {{"Position", {-3000.0, 5000.0}},
                        {"Sigma", {1.2, 0.8}},
                        {"Integral", {1000.0, 500.0}},
                        {"Lorentz", {300.0, 200.0}}},
                       library, 0.03);
    }();
    return f;
}

void cost(benchmark::State& state, const Fit& f) {
    for (auto _ : state) benchmark::DoNotOptimize(lstSqrs(f.problem, f.problem.guess));
}

// Mean time of one cost evaluation at the start values.
double oneEvaluation(const Fit& f, int probes) {
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < probes; ++i) benchmark::DoNotOptimize(lstSqrs(f.problem, f.problem.guess));
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / probes;
}

void fit(benchmark::State& state, const Fit& f) {
    // one evaluation's time in the same run, before and after the fits (the machine is shared)
    double one = oneEvaluation(f, 5);
    double total = 0.0;
    std::size_t evaluations = 0;
    for (auto _ : state) {
        const auto s = std::chrono::steady_clock::now();
        const FitOutcome out = runFit(f.problem, {"Powell", 150});
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - s).count();
        evaluations += out.nfev;
        benchmark::DoNotOptimize(out.x.data());
    }
    one = 0.5 * (one + oneEvaluation(f, 5));
    state.counters["evaluations"] = static_cast<double>(evaluations) / static_cast<double>(state.iterations());
    state.counters["overhead"] = total / (one * static_cast<double>(evaluations));
}

void BM_CsaFiniteMasCost(benchmark::State& state) { cost(state, csaFit()); }
void BM_CsaFiniteMasFit(benchmark::State& state) { fit(state, csaFit()); }
void BM_CzjzekCost(benchmark::State& state) { cost(state, czjzekFit()); }
void BM_CzjzekFit(benchmark::State& state) { fit(state, czjzekFit()); }

}  // namespace

BENCHMARK(BM_CsaFiniteMasCost)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CsaFiniteMasFit)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_CzjzekCost)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CzjzekFit)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(1);

BENCHMARK_MAIN();
