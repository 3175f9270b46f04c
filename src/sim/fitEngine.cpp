/*
 * Sets up and runs a least-squares fit over one or more tabs. jointProblem joins each tab's free
 * vector into one guess and records each tab's range in it. fitFunc resolves every parameter of
 * every tab from the guess, the tab's fixed values or a link, and evaluateModel sums each tab's
 * components into a curve. lstSqrs sums squared residuals over all tabs, runFit minimises that
 * cost, and FitJob runs runFit on its own thread and passes the outcome back through a locked
 * shared state.
 */
#include "fitEngine.h"

#include "powder.h"

#include "core/exceptions.h"
#include "core/fft.h"

#include <cmath>
#include <stdexcept>

namespace tarvik::sim {

namespace {

const char* const kKeywords = "Fitting: One of the keywords is not correct";
const char* const kNotFound = "Optimal parameters not found";

// gridShape is the length of each axis; jointProblem requires the data size to equal their
// product.
Shape gridShape(const std::vector<std::vector<double>>& x) {
    Shape s;
    for (const auto& a : x) s.push_back(a.size());
    return s;
}

double resolve(const FitProblem& p, std::size_t tab, const ParamEntry& e, std::span<const double> params) {
    // A Free entry reads the guess within its tab's range, and any other non-linked entry reads
    // the tab's fixed values.
    auto plain = [&](std::size_t t, const ParamEntry& en) -> double {
        if (en.kind == EntryKind::Free) {
            const auto [b, end] = p.ranges.at(t);
            // The index is checked against the tab's own range, so a tab cannot read another tab's
            // free values.
            if (b + en.ref >= end) throw std::out_of_range("free reference");
            return params[b + en.ref];
        }
        return p.tabs.at(t).fixed.at(en.ref);
    };
    if (e.kind != EntryKind::Linked) return plain(tab, e);
    const Link& l = e.link;
    if (l.tab < 0 || static_cast<std::size_t>(l.tab) >= p.tabs.size()) throw std::out_of_range("link tab");
    const auto target = static_cast<std::size_t>(l.tab);
    const auto it = p.tabs[target].struc.find(l.name);
    if (it == p.tabs[target].struc.end()) throw SimException(kKeywords);
    if (l.line < 0 || static_cast<std::size_t>(l.line) >= it->second.size()) throw std::out_of_range("link line");
    const ParamEntry& te = it->second[static_cast<std::size_t>(l.line)];
    // A link may only point at a non-linked entry, so links are one level deep.
    if (te.kind == EntryKind::Linked) throw SimException(kKeywords);
    // For example, multiplier 2, offset 1 and a target value of 3 give 7.
    return l.multiplier * plain(target, te) + l.offset;
}

}  // namespace

FitProblem jointProblem(std::vector<TabInput> tabs, const std::vector<std::vector<double>>& freeVectors) {
    if (tabs.size() != freeVectors.size()) throw FittingException("Fitting: One free vector per tab is needed");
    FitProblem p;
    for (std::size_t t = 0; t < tabs.size(); ++t) {
        const TabInput& tab = tabs[t];
        if (!tab.model || !tab.model->func) throw FittingException("Fitting: A tab has no model");
        if (tab.x.size() != tab.model->dim) throw FittingException("This data has too little dimensions for this type of fit");
        if (shapeSize(gridShape(tab.x)) != tab.data.size())
            throw FittingException("Fitting: The data does not match its axes");
        const std::size_t start = p.guess.size();
        // For tabs with 3 and 2 free values the ranges are (0,3) and (3,5) and the guess has 5
        // values.
        p.guess.insert(p.guess.end(), freeVectors[t].begin(), freeVectors[t].end());
        p.ranges.emplace_back(start, p.guess.size());
    }
    p.tabs = std::move(tabs);
    return p;
}

std::optional<NDArray> evaluateModel(const ModelSpec& model, const ModelArgs& args, std::span<const double> singles,
                                     const std::vector<std::vector<double>>& multis) {
    const Shape shape = gridShape(args.x);
    NDArray acc(shape);
    for (const auto& comp : multis) {
        std::optional<NDArray> r = model.func(args, singles, comp);
        // One absent component makes the whole model absent.
        if (!r) return std::nullopt;
        if (r->shape() != shape) throw SimException("Fitting: The fitting function gave a curve of the wrong size");
        cplx* a = acc.mutableData();
        const cplx* v = r->data();
        for (std::size_t i = 0; i < acc.size(); ++i) a[i] += v[i];
    }
    // Transforms and shifts act on the summed curve. A shift rotates an axis by half its length,
    // for example 4 points for 8.
    for (std::size_t ax : model.fftAxes) fft::transformAxis(acc, ax, false);
    for (std::size_t ax : model.fftshiftAxes) fft::rotateAxis(acc, ax, static_cast<long long>(shape[ax] / 2));
    double offset = 0.0;
    for (std::size_t i = 0; i < model.singleNames.size() && i < singles.size(); ++i)
        if (model.singleNames[i] == "Offset") offset = singles[i];
    cplx* a = acc.mutableData();
    // Offset is added after the transforms, and every imaginary part is dropped.
    for (std::size_t i = 0; i < acc.size(); ++i) a[i] = cplx(a[i].real() + offset, 0.0);
    return acc;
}

std::optional<std::vector<NDArray>> fitFunc(const FitProblem& p, std::span<const double> params, std::stop_token stop) {
    std::vector<NDArray> out;
    out.reserve(p.tabs.size());
    for (std::size_t t = 0; t < p.tabs.size(); ++t) {
        const TabInput& tab = p.tabs[t];
        const ModelSpec& m = *tab.model;
        auto entries = [&](const std::string& name) -> const std::vector<ParamEntry>& {
            const auto it = tab.struc.find(name);
            if (it == tab.struc.end()) throw SimException(kKeywords);
            return it->second;
        };
        std::vector<double> singles;
        // Singles take each name's first entry; component i takes each multi name's entry i. A
        // name missing from the tab raises kKeywords.
        for (const auto& name : m.singleNames) singles.push_back(resolve(p, t, entries(name).at(0), params));
        std::vector<std::vector<double>> multis(tab.numExp);
        for (std::size_t i = 0; i < tab.numExp; ++i)
            for (const auto& name : m.multiNames) multis[i].push_back(resolve(p, t, entries(name).at(i), params));
        // The stop token goes into the arguments, so a model such as the external one can end a
        // run early.
        const ModelArgs args{tab.x, tab.freq, tab.sw, tab.axMult, stop};
        std::optional<NDArray> r = evaluateModel(m, args, singles, multis);
        if (!r) return std::nullopt;
        out.push_back(std::move(*r));
    }
    return out;
}

double lstSqrs(const FitProblem& p, std::span<const double> params, std::stop_token stop) {
    const auto curves = fitFunc(p, params, stop);
    // An absent curve costs infinity, which makes the minimiser avoid those parameters.
    if (!curves) return std::numeric_limits<double>::infinity();
    double cost = 0.0;
    for (std::size_t t = 0; t < p.tabs.size(); ++t) {
        const cplx* m = (*curves)[t].data();
        const auto& d = p.tabs[t].data;
        for (std::size_t i = 0; i < d.size(); ++i) {
            // Only the real part of the model is compared with the data.
            const double r = d[i] - m[i].real();
            cost += r * r;
        }
    }
    return cost;
}

FitOutcome runFit(const FitProblem& p, const FitSettings& s, std::stop_token stop,
                  const std::function<void(std::size_t, std::size_t)>& progress) {
    FitOutcome out;
    MinimizeOptions o;
    o.maxEval = s.numFEval;
    o.stop = [&] { return stop.stop_requested(); };
    // Progress is reported as evaluations done against the configured maximum.
    if (progress) o.progress = [&](std::size_t n) { progress(n, s.numFEval); };
    try {
        const Objective f = [&](const std::vector<double>& x) { return lstSqrs(p, x, stop); };
        const MinimizeResult r = minimize(s.method, f, p.guess, o);
        out.nfev = r.nfev;
        // Stopping is checked before the cost, so a stopped fit never reports "not found".
        if (r.stopped || stop.stop_requested()) {
            out.status = FitOutcome::Status::Stopped;
            return out;
        }
        // An infinite cost leaves the status unchanged and sets the message kNotFound.
        if (!std::isfinite(r.fun)) {
            out.message = kNotFound;
            return out;
        }
        out.status = FitOutcome::Status::Done;
        out.x = r.x;
        out.cost = r.fun;
    } catch (const SimStopped&) {
        out.status = FitOutcome::Status::Stopped;
    } catch (const SimException& e) {
        out.message = e.what();
    } catch (const FittingException& e) {
        out.message = e.what();
    } catch (...) {
        out.message = kNotFound;
    }
    // A stop requested at any point replaces the result and clears the message.
    if (stop.stop_requested()) {
        out.status = FitOutcome::Status::Stopped;
        out.message.clear();
    }
    return out;
}

FitJob::FitJob(FitProblem problem, FitSettings settings, std::uint64_t generation, Finished onFinished,
               Progress progress)
    : generation_(generation), state_(std::make_shared<State>()) {
    // The problem and settings are moved into the thread; the state is a shared pointer that both
    // the job and the thread hold.
    thread_ = std::jthread([state = state_, problem = std::move(problem), settings = std::move(settings), generation,
                            onFinished = std::move(onFinished), progress = std::move(progress)](std::stop_token st) {
        FitOutcome out = runFit(problem, settings, st, progress);
        // onFinished runs on the worker thread before done is set, so wait returns only after it
        // returns. Its exceptions are swallowed so that the state is still filled.
        if (onFinished) {
            try {
                onFinished(generation, out);
            } catch (...) {
            }
        }
        {
            std::lock_guard lock(state->m);
            state->outcome = std::move(out);
            state->done = true;
        }
        state->cv.notify_all();
    });
}

FitJob::~FitJob() {
    // Destruction blocks until runFit returns.
    thread_.request_stop();
    // the jthread joins here
}

void FitJob::stop() { thread_.request_stop(); }

bool FitJob::finished() const {
    std::lock_guard lock(state_->m);
    return state_->done;
}

FitOutcome FitJob::wait() {
    std::unique_lock lock(state_->m);
    // This can be called repeatedly; each call returns a copy of the same outcome.
    state_->cv.wait(lock, [&] { return state_->done; });
    return state_->outcome;
}

}  // namespace tarvik::sim
