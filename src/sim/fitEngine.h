#pragma once
// The fit engine: the joint parameter vector of all tabs, links, the model
// evaluation and its least-squares cost, and a fit job that runs one
// minimisation on its own thread with a stop token and progress.
//
// A job owns its inputs: tabs are copied in, and the models (with their extra
// bundles, orientation tables and libraries) are immutable and shared, so the
// window may change its records while a fit runs.
#include "minimizers.h"

#include "core/ndarray.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

namespace tarvik::sim {

// multiplier × target + offset, target = (name, component line, tab).
struct Link {
    std::string name;
    long long line = 0;
    double multiplier = 1.0;
    double offset = 0.0;
    long long tab = 0;
};

enum class EntryKind { Fixed = 0, Free = 1, Linked = 2 };
struct ParamEntry {
    EntryKind kind = EntryKind::Fixed;
    std::size_t ref = 0;  // position in the free vector or the fixed list
    Link link;
};
using ParamStruc = std::map<std::string, std::vector<ParamEntry>>;

// What a model sees besides its parameter values.
struct ModelArgs {
    const std::vector<std::vector<double>>& x;  // DIM axes (Hz or s)
    const std::vector<double>& freq;            // per model axis
    const std::vector<double>& sw;
    double axMult = 1.0;
    std::stop_token stop;
};

// One component over the grid of x (shape: lengths of the x arrays); absent
// when the model cannot produce a curve. May raise SimException.
using ModelFunction = std::function<std::optional<NDArray>(const ModelArgs&, std::span<const double> singles,
                                                           std::span<const double> multis)>;

// A model with its names, transforms and its (captured, immutable) extra bundle.
struct ModelSpec {
    std::string key;
    std::vector<std::string> singleNames, multiNames;
    std::vector<std::size_t> fftAxes, fftshiftAxes;
    std::size_t dim = 1;
    ModelFunction func;
};

// One tab of a joint fit.
struct TabInput {
    std::shared_ptr<const ModelSpec> model;
    std::vector<std::vector<double>> x;
    std::vector<double> data;  // real values over the grid of x, row-major
    std::size_t numExp = 1;
    ParamStruc struc;
    std::vector<double> fixed;
    std::vector<double> freq, sw;
    double axMult = 1.0;
};

struct FitProblem {
    std::vector<TabInput> tabs;
    std::vector<std::pair<std::size_t, std::size_t>> ranges;  // each tab's part of the joint vector
    std::vector<double> guess;
};

// Builds a problem from tabs and their free vectors (concatenated in order).
FitProblem jointProblem(std::vector<TabInput> tabs, const std::vector<std::vector<double>>& freeVectors);

// The summed curve of a model for explicit values: components summed,
// transformed over fftAxes, shifted over fftshiftAxes, real part, plus the
// "Offset" single value when the model has one. Absent when a component gives
// nothing.
std::optional<NDArray> evaluateModel(const ModelSpec& model, const ModelArgs& args, std::span<const double> singles,
                                     const std::vector<std::vector<double>>& multis);

// Real model curves of every tab for a joint candidate vector; absent when a
// model gives nothing. SimException "Fitting: One of the keywords is not
// correct" for a link to a link or to a missing name.
std::optional<std::vector<NDArray>> fitFunc(const FitProblem& p, std::span<const double> params,
                                            std::stop_token stop = {});
// Sum over tabs of the squared residuals; +inf when fitFunc gives nothing.
double lstSqrs(const FitProblem& p, std::span<const double> params, std::stop_token stop = {});

struct FitSettings {
    std::string method = "Powell";  // MINMETHOD
    std::size_t numFEval = 150;     // NUMFEVAL
};

struct FitOutcome {
    enum class Status { Done, Stopped, Failed };
    Status status = Status::Failed;
    std::vector<double> x;  // optimum, one part per tab by the problem's ranges
    double cost = 0.0;
    std::size_t nfev = 0;
    std::string message;  // of a failure: "Optimal parameters not found" or a model's message
};

// Runs the minimisation synchronously (the body of a job).
FitOutcome runFit(const FitProblem& p, const FitSettings& s, std::stop_token stop = {},
                  const std::function<void(std::size_t, std::size_t)>& progress = {});

// One fit on its own thread. stop() returns at once; the job ends at its next
// cost evaluation or kernel chunk. The destructor stops and joins.
class FitJob {
public:
    using Finished = std::function<void(std::uint64_t generation, const FitOutcome&)>;
    using Progress = std::function<void(std::size_t done, std::size_t total)>;

    FitJob(FitProblem problem, FitSettings settings, std::uint64_t generation = 0, Finished onFinished = {},
           Progress progress = {});
    ~FitJob();
    FitJob(const FitJob&) = delete;
    FitJob& operator=(const FitJob&) = delete;

    void stop();
    bool finished() const;
    // Blocks until the job has ended and returns its outcome.
    FitOutcome wait();
    std::uint64_t generation() const { return generation_; }

private:
    struct State {
        std::mutex m;
        std::condition_variable cv;
        bool done = false;
        FitOutcome outcome;
    };
    std::uint64_t generation_;
    std::shared_ptr<State> state_;
    std::jthread thread_;
};

}  // namespace tarvik::sim
