#pragma once
// The workspace model: one record, the selection of the slice that is shown,
// and the processing front through which every step reaches the record.
// Views only turn its slice into a Scene; tool windows and panels talk to it.
//
// Using it:
//   auto ws = std::make_shared<Workspace>(std::make_shared<Spectrum>(record));
//   ws->setRecorder([&](const MacroStep& s) { /* into the macro being recorded */ });
//   const auto id = ws->subscribe([&](const WorkspaceChange& c) { /* refresh */ });
//   ws->run(steps::phase(p0, p1, ws->axisArg(), ws->select(single)));
//   ws->preview(steps::shift(3, -1), [&](const Spectrum& copy) { /* draw it */ });
//   ws->unsubscribe(id);
//
// run() executes the step through the macro vocabulary on the record (the
// record's operations are all or nothing), hands the step to the recorder
// only after it succeeded, and tells the listeners once. When the step fails
// the listeners are told too (they redraw from the unchanged record),
// nothing is recorded, and the error is rethrown.
//
// preview() runs a step on a copy of the slice (axis -1 is the slice's
// current axis), shows it through the callback, and takes the slice again:
// the record, its history and its undo stack never change.
#include "core/macroSteps.h"
#include "core/spectrum.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tarvik {

struct WorkspaceChange {
    enum class What {
        BeforeStep,  // a step is about to run on the record
        Step,  // a step ran on the record (and was recorded)
        Failed,  // a step failed; the record is as it was
        Record,  // the record changed outside run(): undo, redo, replay, reload
        Slice,  // the displayed axes or positions changed
    };
    What what;
    const MacroStep* step = nullptr;  // BeforeStep, Step, Failed
    bool axesChanged = false;  // Slice
};

class Workspace {
public:
    explicit Workspace(std::shared_ptr<Spectrum> record);
    Workspace(const Workspace&) = delete;
    Workspace& operator=(const Workspace&) = delete;

    // ---- the record ----
    Spectrum& record() { return *record_; }
    const Spectrum& record() const { return *record_; }
    const std::shared_ptr<Spectrum>& recordPtr() const { return record_; }

    // ---- slice selection ----
    // Displayed axes of the record; the last is the current axis.
    const std::vector<long long>& axes() const { return axes_; }
    // One position per axis of the record (entries of displayed axes unused).
    const std::vector<long long>& locList() const { return locList_; }
    // The slice shown: undo off, its last axis is the current axis.
    const Spectrum& slice() const { return slice_; }
    long long currentAxis() const { return axes_.back(); }
    // The current axis counted from the end, as steps record it.
    long long axisArg() const;
    // One position per hidden axis, whole ranges on the displayed ones.
    Selection getSelect() const;
    // getSelect() when `single`, else the whole data (an empty Selection).
    Selection select(bool single) const { return single ? getSelect() : Selection{}; }
    // `list` adapted to `ndimPlot` displayed axes: missing ones are taken from
    // the end of the hidden axes, surplus ones dropped from the front.
    std::vector<long long> fixAxes(std::vector<long long> list, std::size_t ndimPlot) const;
    // New displayed axes and positions, checked first (SpectrumException,
    // nothing changes); then the slice is taken and listeners told.
    void setSlice(std::vector<long long> axes, std::vector<long long> locList);
    void resetLocList();
    // Takes the slice again for `ndimPlot` displayed axes; with two axes
    // `stack` selects traces of the first. Axes that no longer exist and
    // positions that no longer fit are reset. False when the record has fewer
    // dimensions than displayed axes (nothing taken).
    bool takeSlice(std::size_t ndimPlot, std::optional<Slice> stack = std::nullopt);
    // Takes the slice again as last time.
    bool retake() { return takeSlice(lastNdim_, lastStack_); }
    // Raw selection for views that adopt another view's state; takeSlice
    // repairs what does not fit.
    void adoptSelection(std::vector<long long> axes, std::vector<long long> locList);

    // ---- processing front ----
    void run(const MacroStep& step);
    void preview(const MacroStep& step, const std::function<void(const Spectrum& copy)>& show = {});
    // The slice copy for a preview that is not a vocabulary step (the phasing
    // slider, the apodization windows); retake() ends it.
    Spectrum& previewSlice() { return slice_; }
    // Listeners are told that the record changed outside run().
    void recordChanged();

    // ---- long steps, computed away from the owner's thread ----
    // detach() (owner's thread) copies the record; the copy goes to a worker,
    // which runs the step on it (runMacroStep with a StepRun); commit() (owner's
    // thread) puts the result in place of the record and records and tells
    // as run() does. The record must not change in between: commit refuses
    // (SpectrumException, nothing changes) when it did. A run that is stopped
    // or fails is simply dropped: the record never saw it.
    struct Detached {
        Spectrum copy;
        std::uint64_t revision = 0;
        // undo and reload change the record without run(): their traces
        std::size_t history = 0, undo = 0, redo = 0;
    };
    Detached detach() const;
    void commit(const MacroStep& step, Detached done);

    // ---- recording and notifications ----
    void setRecorder(std::function<void(const MacroStep&)> recorder) { recorder_ = std::move(recorder); }
    using Listener = std::function<void(const WorkspaceChange&)>;
    std::uint64_t subscribe(Listener listener);
    void unsubscribe(std::uint64_t id);

private:
    void notify(const WorkspaceChange& change);
    std::shared_ptr<Spectrum> record_;
    std::vector<long long> axes_;
    std::vector<long long> locList_;
    Spectrum slice_;
    std::size_t lastNdim_ = 1;
    std::optional<Slice> lastStack_;
    std::function<void(const MacroStep&)> recorder_;
    std::vector<std::pair<std::uint64_t, Listener>> listeners_;
    std::uint64_t nextId_ = 1;
    std::uint64_t revision_ = 0;  // counts the changes of the record
};

}  // namespace tarvik
