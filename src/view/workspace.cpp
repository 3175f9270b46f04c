/*
 * Workspace owns a shared record, the displayed axes and positions, and slice_, the Spectrum taken
 * from them. Steps reach the record through run or through detach and commit, then pass to the
 * recorder and listeners; revision_ and the trace sizes let commit notice changes made meanwhile.
 * preview runs a step on slice_ and retakes it. takeSlice repairs a selection that no longer fits
 * and remembers its arguments for retake; notify walks a snapshot of ids so listeners may change
 * the list.
 */
#include "view/workspace.h"

#include "core/exceptions.h"

#include <algorithm>

namespace tarvik {

// Starts with the last axis displayed, all positions 0, and a one-axis slice.
Workspace::Workspace(std::shared_ptr<Spectrum> record) : record_(std::move(record)) {
    if (!record_ || record_->ndim() == 0) throw SpectrumException("A view needs data with at least one dimension");
    const auto n = static_cast<long long>(record_->ndim());
    axes_ = {n - 1};
    locList_.assign(static_cast<std::size_t>(n), 0);
    takeSlice(1);
}

// ---------------------------------------------------------------- slice selection

long long Workspace::axisArg() const { return currentAxis() - static_cast<long long>(record_->ndim()); }

// A locList shorter than the record counts as position 0 on the missing axes.
Selection Workspace::getSelect() const {
    Selection sel;
    for (std::size_t a = 0; a < record_->ndim(); ++a) {
        if (std::find(axes_.begin(), axes_.end(), static_cast<long long>(a)) != axes_.end())
            sel.emplace_back(Slice::all());
        else
            sel.emplace_back(a < locList_.size() ? locList_[a] : 0LL);
    }
    return sel;
}

// With 4 dimensions, list {3} and want 2: hidden {0,1,2}, the last one goes in front, giving
// {2,3}; list {0,1,3} with want 2 gives {1,3}. Too few hidden axes leave the result short.
std::vector<long long> Workspace::fixAxes(std::vector<long long> list, std::size_t want) const {
    if (list.size() == want) return list;
    if (list.size() > want) return {list.end() - static_cast<long>(want), list.end()};
    std::vector<long long> hidden;
    for (long long a = 0; a < static_cast<long long>(record_->ndim()); ++a)
        if (std::find(list.begin(), list.end(), a) == list.end()) hidden.push_back(a);
    const std::size_t missing = std::min(want - list.size(), hidden.size());
    list.insert(list.begin(), hidden.end() - static_cast<long>(missing), hidden.end());
    return list;
}

void Workspace::setSlice(std::vector<long long> newAxes, std::vector<long long> newLocList) {
    const auto n = static_cast<long long>(record_->ndim());
    // Negative axes count from the end and are normalized in place, so -1 and n-1 clash in the
    // duplicate check below.
    for (auto& a : newAxes) {
        if (a < -n || a >= n) throw SpectrumException("Not a valid axis: " + std::to_string(a));
        if (a < 0) a += n;
    }
    for (std::size_t i = 0; i < newAxes.size(); ++i)
        for (std::size_t j = i + 1; j < newAxes.size(); ++j)
            if (newAxes[i] == newAxes[j]) throw SpectrumException("An axis is displayed twice");
    if (newLocList.size() != static_cast<std::size_t>(n))
        throw SpectrumException("One position per dimension is needed");
    const Shape shp = record_->shape();
    for (std::size_t a = 0; a < shp.size(); ++a) {
        // Positions are checked on hidden axes only; negative ones down to -len pass.
        if (std::find(newAxes.begin(), newAxes.end(), static_cast<long long>(a)) != newAxes.end()) continue;
        const auto len = static_cast<long long>(shp[a]);
        if (newLocList[a] < -len || newLocList[a] >= len)
            throw SpectrumException("Position out of range in dimension " + std::to_string(a + 1));
    }
    // Compared after normalization, so -1 and n-1 count as unchanged.
    const bool axesChanged = newAxes != axes_;
    axes_ = std::move(newAxes);
    locList_ = std::move(newLocList);
    // whole ranges: a trace selection of the old axes may not fit the new ones
    takeSlice(lastNdim_);
    notify({WorkspaceChange::What::Slice, nullptr, axesChanged});
}

// Only the positions change; slice_ stays until takeSlice or retake.
void Workspace::resetLocList() { locList_.assign(record_->ndim(), 0); }

void Workspace::adoptSelection(std::vector<long long> newAxes, std::vector<long long> newLocList) {
    axes_ = std::move(newAxes);
    locList_ = std::move(newLocList);
}

bool Workspace::takeSlice(std::size_t ndimPlot, std::optional<Slice> stack) {
    // Remembered before the dimension check, so retake repeats even a refused call.
    lastNdim_ = ndimPlot;
    lastStack_ = stack;
    const auto n = static_cast<long long>(record_->ndim());
    if (n < static_cast<long long>(ndimPlot)) return false;
    if (ndimPlot < 2) {
        // For one displayed axis, an empty list or an out-of-range last axis becomes the record's
        // last axis.
        if (axes_.empty() || axes_.back() >= n || axes_.back() < 0) axes_ = {n - 1};
    } else {
        // Two or more axes must match the count, lie in range and differ; otherwise they are
        // rebuilt from the last axis, e.g. 3 dimensions, 2 axes: {1,2}.
        bool valid = axes_.size() == ndimPlot;
        for (std::size_t i = 0; valid && i < axes_.size(); ++i) {
            valid = axes_[i] >= 0 && axes_[i] < n;
            for (std::size_t j = i + 1; valid && j < axes_.size(); ++j) valid = axes_[i] != axes_[j];
        }
        if (!valid) axes_ = fixAxes({n - 1}, ndimPlot);
    }
    if (locList_.size() != static_cast<std::size_t>(n)) locList_.assign(static_cast<std::size_t>(n), 0);
    auto take = [&] {
        std::vector<long long> ax = axes_;
        std::vector<Slice> ranges;
        // The stack range goes on the first of the last two displayed axes; all others stay whole,
        // and without a stack no ranges are passed.
        if (stack && ax.size() >= 2) {
            ranges.assign(ax.size(), Slice::all());
            ranges[ax.size() - 2] = *stack;
        }
        Spectrum s = record_->getSlice(ax, locList_, ranges);
        axes_ = ax;
        return s;
    };
    try {
        slice_ = take();
    } catch (const std::exception&) {
        // a position beyond the end of a shortened axis
        locList_.assign(static_cast<std::size_t>(n), 0);
        // A second failure propagates to the caller.
        slice_ = take();
    }
    // With undo off and both lists empty, steps run on the slice in a preview leave no undo trace.
    slice_.noUndo = true;
    slice_.undoList.clear();
    slice_.redoList.clear();
    return true;
}

// ---------------------------------------------------------------- processing front

void Workspace::run(const MacroStep& step) {
    // On failure listeners hear BeforeStep then Failed, and revision_, recorder and Step are
    // skipped.
    notify({WorkspaceChange::What::BeforeStep, &step});
    try {
        runMacroStep(*record_, step);
    } catch (...) {
        try {
            notify({WorkspaceChange::What::Failed, &step});
        } catch (...) {
            // the step's own error is the one to report
        }
        throw;
    }
    // Raised only after success, so a detached copy taken earlier no longer commits.
    ++revision_;
    if (recorder_) recorder_(step);
    notify({WorkspaceChange::What::Step, &step});
}

Workspace::Detached Workspace::detach() const {
    // The three sizes catch undo, redo and reload, which change the record without run.
    return {*record_, revision_, record_->history.size(), record_->undoList.size(), record_->redoList.size()};
}

void Workspace::commit(const MacroStep& step, Detached done) {
    // Any mismatch throws before listeners are told or the record is touched.
    if (done.revision != revision_ || done.history != record_->history.size() ||
        done.undo != record_->undoList.size() || done.redo != record_->redoList.size())
        throw SpectrumException("The data changed while " + step.name + " ran; its result was dropped");
    notify({WorkspaceChange::What::BeforeStep, &step});
    *record_ = std::move(done.copy);
    ++revision_;
    if (recorder_) recorder_(step);
    notify({WorkspaceChange::What::Step, &step});
}

// Works on slice_ itself; retake restores it after success and failure alike.
void Workspace::preview(const MacroStep& step, const std::function<void(const Spectrum&)>& show) {
    try {
        runMacroStep(slice_, step);
        if (show) show(slice_);
    } catch (...) {
        // a half-done preview must not stay on the slice
        retake();
        throw;
    }
    retake();
}

void Workspace::recordChanged() {
    // Also makes a pending detach refuse to commit.
    ++revision_;
    notify({WorkspaceChange::What::Record});
}

std::uint64_t Workspace::subscribe(Listener listener) {
    listeners_.emplace_back(nextId_, std::move(listener));
    // Ids start at 1 and only grow, so no id is handed out twice.
    return nextId_++;
}

void Workspace::unsubscribe(std::uint64_t id) {
    // An unknown id leaves the list unchanged.
    listeners_.erase(std::remove_if(listeners_.begin(), listeners_.end(), [id](const auto& l) { return l.first == id; }),
                     listeners_.end());
}

void Workspace::notify(const WorkspaceChange& change) {
    // a listener may subscribe or unsubscribe listeners while being told
    std::vector<std::uint64_t> ids;
    // Listeners added during this round are not in the snapshot and are not told.
    for (const auto& l : listeners_) ids.push_back(l.first);
    for (std::uint64_t id : ids) {
        const auto it = std::find_if(listeners_.begin(), listeners_.end(), [id](const auto& l) { return l.first == id; });
        // Skips listeners removed meanwhile and empty functions; an exception from a listener
        // stops the round.
        if (it == listeners_.end() || !it->second) continue;
        const Listener listener = it->second;  // survives its own unsubscription
        listener(change);
    }
}

}  // namespace tarvik
