// The processing operations of the view: each builds its step and runs it
// through the workspace; and how the view refreshes after a step.
#include "core/exceptions.h"
#include "view/current1D.h"

#include <algorithm>
#include <cmath>
#include <string_view>

namespace tarvik {

namespace {

// How the view follows a step that ran on the master.
enum class Refresh {
    None,  // nothing to show
    SliceOnly,  // take the slice again, no redraw
    R,  // take the slice again and redraw, keeping the limits
    RL,  // ... and reset both limits
    RSL,  // ... letting the stack views recompute their spacing first
    SetRef,  // redraw with the x limits moved to keep the same frequencies
    Resize,  // R, and reset x when the current axis is in the time domain
};

// Linear search of the table below by exact step name; the first matching row wins, and any name
// not listed falls back to Refresh::R, a plain redraw that keeps the current limits.
Refresh refreshOf(std::string_view name) {
    struct Row {
        std::string_view name;
        Refresh refresh;
    };
    static constexpr Row rows[] = {
        {"complexFourier", Refresh::RSL}, {"realFourier", Refresh::RSL}, {"regrid", Refresh::RL},
        {"setSpec", Refresh::RL},         {"extract", Refresh::RL},      {"split", Refresh::RL},
        {"concatenate", Refresh::RL},     {"insert", Refresh::RL},       {"setXax", Refresh::RL},
        {"reload", Refresh::RL},          {"integrate", Refresh::RL},    {"sum", Refresh::RL},
        {"max", Refresh::RL},             {"min", Refresh::RL},          {"argmax", Refresh::RL},
        {"argmin", Refresh::RL},          {"average", Refresh::RL},      {"setRef", Refresh::SetRef},
        {"resize", Refresh::Resize},      {"setWholeEcho", Refresh::SliceOnly}, {"setNoUndo", Refresh::None},
    };
    for (const Row& r : rows)
        if (r.name == name) return r.refresh;
    return Refresh::R;
}

}  // namespace

// Order matters for setRef: its BeforeStep must arrive before its Step, because refreshAfter maps
// the x limits from the reference and axis multiplier saved here. Without it, the saved values
// would belong to an earlier setRef.
void Current1D::changed(const WorkspaceChange& c) {
    using W = WorkspaceChange::What;
    switch (c.what) {
    case W::BeforeStep:
        if (c.step && c.step->name == "setRef") {
            refBefore_ = ref();
            multBefore_ = getCurrentAxMult();
        }
        return;
    case W::Step: refreshAfter(*c.step); return;
    case W::Failed:
        // the record is as it was: show it so, keeping the zoom
        if (upd()) showFid();
        return;
    // A whole new record is redrawn and both limits are reset, unlike Failed, which keeps the
    // zoom.
    case W::Record:
        if (upd()) {
            showFid();
            plotReset();
        }
        return;
    case W::Slice:
        // The stack range is cleared whenever the stacked axis changed, even while updates are
        // off, so the next draw does not reuse a begin, end or step chosen for the old axis.
        if (newStackAxis_) {
            viewSettings.stackBegin.reset();
            viewSettings.stackEnd.reset();
            viewSettings.stackStep.reset();
        }
        if (!upd()) return;
        // Views that select from a stack recompute their spacing only on an axis change; when
        // thinStack() returns false, nothing is drawn at all.
        if (traits().stackSelection && c.axesChanged) {
            if (!thinStack()) return;
            resetSpacing();
        }
        showFid();
        // Limits are reset only on an axis change; a new slice along the same axes keeps the zoom.
        if (c.axesChanged) plotReset();
        return;
    }
}

// None returns before upd() is checked; every other kind does nothing while updates are off.
void Current1D::refreshAfter(const MacroStep& step) {
    const Refresh r = refreshOf(step.name);
    if (r == Refresh::None) return;
    if (!upd()) return;
    switch (r) {
    case Refresh::None:
    // SliceOnly, like None, ends here without drawing anything.
    case Refresh::SliceOnly: return;
    case Refresh::R: showFid(); return;
    case Refresh::RL:
        showFid();
        plotReset();
        return;
    case Refresh::RSL:
        // Spacing comes first, so the stack views draw and reset their limits with a spacing taken
        // from the transformed axis.
        resetSpacing();
        showFid();
        plotReset();
        return;
    case Refresh::Resize:
        showFid();
        // Only the x limits are reset, and only for a time-domain axis (spec() == 0); a frequency
        // axis keeps its zoom, and y keeps it in both cases.
        if (spec() == 0) plotReset(true, false);
        return;
    case Refresh::SetRef:
        // Only a frequency axis moves its limits; in the time domain this step just redraws.
        if (spec() > 0) {
            // keep the same absolute frequencies at the edges of the view
            const Value& given = step.args.items.empty() ? Value() : step.args.items[0];
            // The new reference is the step's first argument, or freq() when that argument is None
            // or absent.
            const double nowRef = given.isNone() ? freq() : given.toDouble();
            const double newMult = getCurrentAxMult();
            // Maps a displayed limit through the change: divide by the old multiplier to get
            // stored units, add the old reference, subtract the new one, then scale by the current
            // multiplier. Example: L = 2, multBefore_ = 0.5, refBefore_ = 100, nowRef = 103 and
            // newMult = 0.5 give (4 + 100 - 103) × 0.5 = 0.5.
            auto shiftLimit = [&](double L) { return (L / multBefore_ + refBefore_ - nowRef) * newMult; };
            const double a0 = shiftLimit(xminlim), a1 = shiftLimit(xmaxlim);
            // A zero multiplier gives non-finite values and equal results give an empty range; in
            // either case the old limits stay. min and max keep xminlim below xmaxlim even if the
            // mapping reverses their order.
            if (std::isfinite(a0) && std::isfinite(a1) && a0 != a1) {
                xminlim = std::min(a0, a1);
                xmaxlim = std::max(a0, a1);
            }
        }
        showFid();
        return;
    }
}

// ---------------------------------------------------------------- processing front

void Current1D::real() { run(steps::real(axisArg())); }
// Like real() above, each operation builds its step on the current axis through axisArg() and
// passes it to run(). The redraw comes later from refreshAfter, keyed by step name: complexFourier
// gets RSL, while unlisted steps such as real get a plain R.
void Current1D::imag() { run(steps::imag(axisArg())); }
void Current1D::abs() { run(steps::abs(axisArg())); }
void Current1D::conj() { run(steps::conj(axisArg())); }
// selOf() turns select into the step's selection argument; apodize, shift, add, subtract,
// multiply, divide and normalize follow the same pattern.
void Current1D::applyPhase(double phase0, double phase1, bool select) {
    run(steps::phase(phase0, phase1, axisArg(), selOf(select)));
}
void Current1D::correctDFilter() { run(steps::correctDFilter(axisArg())); }
void Current1D::complexFourier() { run(steps::complexFourier(axisArg())); }
void Current1D::realFourier() { run(steps::realFourier(axisArg())); }
void Current1D::fftshift(bool inv) { run(steps::fftshift(axisArg(), inv)); }

void Current1D::applyApod(std::optional<double> lor, std::optional<double> gauss,
                          std::pair<std::optional<double>, std::optional<double>> cos2, std::optional<double> hamming,
                          double shift, double shifting, std::optional<long long> shiftingAxis, bool select) {
    run(steps::apodize(lor, gauss, cos2, hamming, shift, shifting, shiftingAxis, axisArg(), selOf(select)));
}

void Current1D::setFreq(std::optional<double> f, std::optional<double> s) { run(steps::setFreq(f, s, axisArg())); }
void Current1D::scaleSw(double scale) { run(steps::scaleSw(scale, axisArg())); }
// A None reference is passed on as is; refreshAfter then takes freq() as the new reference when it
// moves the view's limits.
void Current1D::setRef(std::optional<double> newRef) { run(steps::setRef(newRef, axisArg())); }
void Current1D::regrid(std::pair<double, double> limits, long long numPoints) {
    run(steps::regrid(limits, numPoints, axisArg()));
}
// This step maps to Refresh::Resize, so only a time-domain view gets its x limits reset
// afterwards.
void Current1D::resize(long long size, long long pos) { run(steps::resize(size, pos, axisArg())); }
void Current1D::lpsvd(long long nAnalyse, long long nFreq, long long nPredict, long long Direction) {
    run(steps::lpsvd(nAnalyse, nFreq, nPredict, Direction, axisArg()));
}
void Current1D::setSpec(int val) { run(steps::setSpec(val, axisArg())); }
void Current1D::swapEcho(long long idx) { run(steps::swapEcho(idx, axisArg())); }
// Any non-zero value means true. The step maps to SliceOnly, so refreshAfter draws nothing for it.
void Current1D::setWholeEcho(int value) { run(steps::setWholeEcho(value != 0, axisArg())); }
void Current1D::shift(long long shiftBy, bool select) { run(steps::shift(shiftBy, axisArg(), selOf(select))); }
void Current1D::states() { run(steps::states(axisArg())); }
void Current1D::statesTPPI() { run(steps::statesTPPI(axisArg())); }
void Current1D::echoAntiEcho() { run(steps::echoAntiEcho(axisArg())); }
void Current1D::hilbert() { run(steps::hilbert(axisArg())); }

// Shared by integrate, sum, max, min, argmax, argmin and average; make is the matching steps::
// factory. A Spectrum comes back only with newSpec; otherwise the step runs on the master and
// nullopt is returned.
std::optional<Spectrum> Current1D::region(const Value& pos1, const Value& pos2, bool newSpec,
                                          MacroStep (*make)(const Value&, const Value&, long long)) {
    const MacroStep step = make(pos1, pos2, axisArg());
    if (newSpec) {
        // the processed copy goes to a new workspace; this one stays as it is
        Spectrum copy = master().snapshot();
        runMacroStep(copy, step);
        return copy;
    }
    run(step);
    return std::nullopt;
}

std::optional<Spectrum> Current1D::integrate(const Value& p1, const Value& p2, bool n) {
    return region(p1, p2, n, &steps::integrate);
}
std::optional<Spectrum> Current1D::sum(const Value& p1, const Value& p2, bool n) {
    return region(p1, p2, n, &steps::sum);
}
std::optional<Spectrum> Current1D::max(const Value& p1, const Value& p2, bool n) {
    return region(p1, p2, n, &steps::max);
}
std::optional<Spectrum> Current1D::min(const Value& p1, const Value& p2, bool n) {
    return region(p1, p2, n, &steps::min);
}
std::optional<Spectrum> Current1D::argmax(const Value& p1, const Value& p2, bool n) {
    return region(p1, p2, n, &steps::argmax);
}
std::optional<Spectrum> Current1D::argmin(const Value& p1, const Value& p2, bool n) {
    return region(p1, p2, n, &steps::argmin);
}
std::optional<Spectrum> Current1D::average(const Value& p1, const Value& p2, bool n) {
    return region(p1, p2, n, &steps::average);
}

// These are the same two paths as region(), written out here because steps::extract takes integer
// positions rather than Value.
std::optional<Spectrum> Current1D::extract(long long pos1, long long pos2, bool newSpec) {
    const MacroStep step = steps::extract(pos1, pos2, axisArg());
    if (newSpec) {
        Spectrum copy = master().snapshot();
        runMacroStep(copy, step);
        return copy;
    }
    run(step);
    return std::nullopt;
}

void Current1D::flipLR() { run(steps::flipLR(axisArg())); }
// The axis becomes a negative index counted from the last dimension: with ndim() = 3, axis 1
// becomes -2. The current axis is not used.
void Current1D::concatenate(long long axis) {
    run(steps::concatenate(axis - static_cast<long long>(master().ndim())));
}
void Current1D::split(long long sections) { run(steps::split(sections, axisArg())); }
void Current1D::diff() { run(steps::diff(axisArg())); }
void Current1D::cumsum() { run(steps::cumsum(axisArg())); }
void Current1D::insert(const Value& values, long long pos) { run(steps::insert(values, pos, axisArg())); }
void Current1D::delete_(const Value& pos) { run(steps::delete_(pos, axisArg())); }
void Current1D::add(const Value& values, bool select) { run(steps::add(values, axisArg(), selOf(select))); }
void Current1D::subtract(const Value& values, bool select) { run(steps::subtract(values, axisArg(), selOf(select))); }
void Current1D::multiply(const Value& values, bool select) { run(steps::multiply(values, axisArg(), selOf(select))); }
void Current1D::divide(const Value& values, bool select) { run(steps::divide(values, axisArg(), selOf(select))); }
void Current1D::normalize(double value, double scale, int type, bool select) {
    run(steps::normalize(value, scale, type, axisArg(), selOf(select)));
}
void Current1D::subtractAvg(long long pos1, long long pos2) { run(steps::subtractAvg(pos1, pos2, axisArg())); }

// Builds a reference spectrum for steps::fiddle that holds the points between the two positions
// and zeros elsewhere. A position may equal len() because hi is an exclusive bound, and the order
// of the two positions does not matter. Example: len 8, pos1 = 5 and pos2 = 2 copy indices 2, 3
// and 4.
void Current1D::fiddle(long long pos1, long long pos2, double lb) {
    const auto L = static_cast<long long>(len());
    if (pos1 < 0 || pos2 < 0 || pos1 > L || pos2 > L)
        throw SpectrumException("Reference deconvolution: positions out of range");
    const long long lo = std::min(pos1, pos2), hi = std::max(pos1, pos2);
    // real part of the first trace of the slice between the two positions
    const NDArray& part = slice().getHyperData(0);
    std::vector<double> refSpec(static_cast<std::size_t>(L), 0.0);
    for (long long i = lo; i < hi; ++i) refSpec[static_cast<std::size_t>(i)] = part[static_cast<std::size_t>(i)].real();
    run(steps::fiddle(refSpec, lb, axisArg()));
}

// Both axes become negative indices counted from the end, as in concatenate; neither uses
// axisArg().
void Current1D::shearing(double shearVal, long long axis, long long axis2, bool toRef) {
    const auto n = static_cast<long long>(master().ndim());
    run(steps::shear(shearVal, axis - n, axis2 - n, toRef));
}

void Current1D::reorder(std::vector<long long> pos, std::optional<long long> newLength) {
    run(steps::reorder(pos, newLength, axisArg()));
}
void Current1D::ffm(const Value& posList, int typeVal) { run(steps::ffm(posList, typeVal, axisArg())); }
void Current1D::clean(const Value& posList, int typeVal, double gamma, double threshold, long long maxIter) {
    run(steps::clean(posList, typeVal, axisArg(), gamma, threshold, maxIter));
}
void Current1D::ist(const Value& posList, int typeVal, double threshold, long long maxIter, double tracelimit) {
    run(steps::ist(posList, typeVal, axisArg(), threshold, maxIter, tracelimit));
}

// Autophasing uses the current location, except along the stacked axis (the second-to-last entry
// of axes()). There it uses the first trace of the stack range, or 0 when no begin is set. The
// bound check covers a location list shorter than that axis number.
void Current1D::directAutoPhase(int phaseNum) {
    std::vector<long long> positions = locList();
    const auto& ax = axes();
    if (ax.size() > 1) {
        const auto stacked = static_cast<std::size_t>(ax[ax.size() - 2]);
        if (stacked < positions.size()) positions[stacked] = viewSettings.stackBegin.value_or(0);
    }
    run(steps::autoPhase(phaseNum, axisArg(), positions));
}

void Current1D::setXax(std::vector<double> newXax) { run(steps::setXax(newXax, axisArg())); }
// This step maps to Refresh::None, so the view is not touched afterwards, whatever upd() says.
void Current1D::setNoUndo(bool val) { run(steps::setNoUndo(val)); }
void Current1D::reload() { run(steps::reload()); }

}  // namespace tarvik
