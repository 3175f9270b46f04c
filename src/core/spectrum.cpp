/*
 * Builds, checks and changes the record of one workspace. The constructors fill absent per-axis
 * lists with defaults, validate their lengths against the data and derive any x-axes not given.
 * Every change goes through applyOperation or applyInPlace. Each reserves room for the history
 * line and the undo entry, runs the change, then appends the line, empties the redo stack and
 * pushes the undo step. Undo and redo run stored steps, which record themselves through that same
 * path, then rearrange the stacks and put the whole record back on failure. restoreData swaps in
 * another record's data and axes, and getSlice builds the record a view shows.
 */
#include "spectrum.h"

#include "exceptions.h"
#include "literal.h"
#include "memoryLimit.h"

#include <algorithm>
#include <memory>
#include <numeric>

namespace tarvik {

namespace {

// A function-local static, so setLoader and reload share one loader for all records. It stays
// empty until setLoader is called, and reload refuses while it is empty.
Spectrum::Loader& installedLoader() {
    static Spectrum::Loader loader;
    return loader;
}

}  // namespace

// Copies the fields restoreData reads, but not the history or either stack. noUndo is set so the
// copy never records steps of its own.
std::shared_ptr<const Spectrum> Spectrum::stateSnapshot() const {
    auto snap = std::make_shared<Spectrum>();
    snap->name = name;
    snap->data = data;
    snap->filePath = filePath;
    snap->freq = freq;
    snap->sw = sw;
    snap->spec = spec;
    snap->wholeEcho = wholeEcho;
    snap->ref = ref;
    snap->xaxArray = xaxArray;
    snap->metaData = metaData;
    snap->dFilter = dFilter;
    snap->noUndo = true;
    return snap;
}

// Eight keys, each with the placeholder value "-", in this fixed order.
MetaData defaultMetaData() {
    MetaData m;
    for (const char* key : {"# Scans", "Acquisition Time [s]", "Experiment Name", "Receiver Gain", "Recycle Delay [s]",
                            "Sample", "Offset [Hz]", "Time Completed"})
        m.emplace_back(key, "-");
    return m;
}

// The member initializers move the arguments in. Everything depending on the axis count n is
// filled in the body, once data is in place.
Spectrum::Spectrum(HComplexData d, std::vector<double> f, std::vector<double> s, Options opts)
    : name(std::move(opts.name)),
      data(std::move(d)),
      filePath(std::move(opts.filePath)),
      freq(std::move(f)),
      sw(std::move(s)),
      history(std::move(opts.history)),
      metaData(opts.metaData ? std::move(*opts.metaData) : defaultMetaData()),
      dFilter(opts.dFilter) {
    const std::size_t n = data.ndim();
    if (data.components() == 0 || n == 0) throw SpectrumException("Data has no dimensions");
    // Absent per-axis options default per axis: spec 0 (time domain), wholeEcho false, ref absent.
    spec = opts.spec ? std::move(*opts.spec) : std::vector<int>(n, 0);
    wholeEcho = opts.wholeEcho ? std::move(*opts.wholeEcho) : std::vector<bool>(n, false);
    ref = opts.ref ? std::move(*opts.ref) : std::vector<std::optional<double>>(n, std::nullopt);
    if (opts.xaxArray) xaxArray = std::move(*opts.xaxArray);
    checkShapes();
    // Only after checkShapes, because defaultXax indexes sw, freq, ref and spec by axis and the
    // data shape, so their lengths must already match.
    if (!opts.xaxArray) resetXax();
}

Spectrum::Spectrum(NDArray d, std::vector<double> f, std::vector<double> s, Options opts)
    : Spectrum(HComplexData(std::move(d)), std::move(f), std::move(s), std::move(opts)) {}

void Spectrum::checkShapes() const {
    const std::size_t n = data.ndim();
    if (freq.size() != n || sw.size() != n || spec.size() != n || wholeEcho.size() != n || ref.size() != n)
        throw SpectrumException("The axis values do not match the number of dimensions of the data");
    // An empty xaxArray is accepted here; the constructor fills it through resetXax afterwards.
    if (!xaxArray.empty()) {
        if (xaxArray.size() != n) throw SpectrumException("The axis values do not match the number of dimensions of the data");
        for (std::size_t a = 0; a < n; ++a)
            if (xaxArray[a].size() != data.shape()[a])
                throw SpectrumException("Length of new x-axis does not match length of the data");
    }
}

// Lines are joined with '\n' with no trailing newline; an empty history gives "".
std::string Spectrum::getHistory() const {
    std::string out;
    for (std::size_t i = 0; i < history.size(); ++i) {
        if (i) out += '\n';
        out += history[i];
    }
    return out;
}

// Each pass overwrites last, so the oldest removed line is returned. For history [a, b, c] and
// count 2, c then b are removed and b is returned. A count beyond the size stops once the history
// is empty.
std::string Spectrum::removeFromHistory(std::size_t count) {
    std::string last;
    for (std::size_t i = 0; i < count && !history.empty(); ++i) {
        last = std::move(history.back());
        history.pop_back();
    }
    return last;
}

// A negative axis counts from the end. With 3 dimensions, -1 becomes 2, while -4 becomes -1 and
// throws.
std::size_t Spectrum::checkAxis(long long axis) const {
    const long long n = static_cast<long long>(ndim());
    if (axis < 0) axis += n;
    if (axis < 0 || axis >= n) throw AxisError("Not a valid axis for Spectrum");
    return static_cast<std::size_t>(axis);
}

// specFlag 0 gives time points k/sw; any other value gives centred frequencies. With len 4 and sw
// 1000, time is 0, 0.001, 0.002, 0.003. Frequency is (k - 2)·1000/4 = -500, -250, 0, 250, shifted
// by freq - ref when a ref is set.
std::vector<double> Spectrum::defaultXax(std::size_t a, int specFlag) const {
    const std::size_t len = data.shape()[a];
    std::vector<double> x(len);
    if (specFlag == 0) {
        for (std::size_t k = 0; k < len; ++k) x[k] = static_cast<double>(k) / sw[a];
    } else {
        const double offset = ref[a] ? freq[a] - *ref[a] : 0.0;
        const long long half = static_cast<long long>(len / 2);
        for (std::size_t k = 0; k < len; ++k)
            x[k] = static_cast<double>(static_cast<long long>(k) - half) * sw[a] / static_cast<double>(len) + offset;
    }
    return x;
}

void Spectrum::resetXax(std::optional<long long> axis) {
    const std::size_t n = ndim();
    // Resized to one empty list per axis when the count differs, so the constructor can call this
    // on an empty xaxArray.
    if (xaxArray.size() != n) xaxArray.assign(n, {});
    auto one = [this](std::size_t a) { xaxArray[a] = defaultXax(a, spec[a]); };
    if (axis) {
        one(checkAxis(*axis));
    } else {
        for (std::size_t a = 0; a < n; ++a) one(a);
    }
}

// The length is checked before anything is recorded. The old axis is captured for the inverse,
// which calls setXax again and so records its own history line and undo entry; undo relies on
// that.
void Spectrum::setXax(std::vector<double> xax, long long axisIn) {
    const std::size_t axis = checkAxis(axisIn);
    if (xax.size() != data.shape()[axis]) throw SpectrumException("Length of new x-axis does not match length of the data");
    std::vector<double> old = xaxArray[axis];
    // Axes are numbered from 1 in the history text, and the array text is kept on one line.
    const std::string line = "X-axis of dimension " + std::to_string(axis + 1) + " was set to " +
                             removeLineBreaks(arrayText(NDArray::fromReal(Shape{xax.size()}, xax)));
    const long long ax = static_cast<long long>(axis);
    // The change moves xax out of the captured reference. No redo step is passed because an exact
    // inverse is given.
    applyOperation([&](Spectrum& s) { s.xaxArray[axis] = std::move(xax); }, line,
                   [old = std::move(old), ax](Spectrum& s) { s.setXax(old, ax); }, nullptr);
}

namespace {

// Room for one more entry, so that appending after a change cannot fail.
template <class T>
void reserveOneMore(std::vector<T>& v) {
    // At least 8 slots, otherwise double, so the later push_back moves into existing capacity
    // instead of allocating.
    if (v.size() == v.capacity()) v.reserve(std::max<std::size_t>(8, v.size() * 2));
}

// The fields an operation may change, taken before it runs. Data is shared
// copy-on-write, so this costs a copy of the axis lists only.
struct Fields {
    std::string name;
    HComplexData data;
    SourcePair filePath;
    std::vector<double> freq, sw;
    std::vector<int> spec;
    std::vector<bool> wholeEcho;
    std::vector<std::optional<double>> ref;
    std::vector<std::vector<double>> xaxArray;
    MetaData metaData;
    std::optional<double> dFilter;
    bool noUndo;
};

// Copies, so it may throw, but it runs before the change, when the record is still untouched.
Fields takeFields(const Spectrum& s) {
    return Fields{s.name, s.data,     s.filePath, s.freq,     s.sw,      s.spec,
                  s.wholeEcho, s.ref, s.xaxArray, s.metaData, s.dFilter, s.noUndo};
}

// Moves only and is noexcept, because it runs inside catch handlers where a second throw would
// lose the saved state.
void putFields(Spectrum& s, Fields&& f) noexcept {
    s.name = std::move(f.name);
    s.data = std::move(f.data);
    s.filePath = std::move(f.filePath);
    s.freq = std::move(f.freq);
    s.sw = std::move(f.sw);
    s.spec = std::move(f.spec);
    s.wholeEcho = std::move(f.wholeEcho);
    s.ref = std::move(f.ref);
    s.xaxArray = std::move(f.xaxArray);
    s.metaData = std::move(f.metaData);
    s.dFilter = f.dFilter;
    s.noUndo = f.noUndo;
}

}  // namespace

namespace {

// The undo step of an operation about to run (none without undo): its exact
// inverse, or a snapshot of the record as it is now. Room for it and for the
// history line is reserved here, so recording after the change cannot fail.
UndoStep undoStepFor(Spectrum& s, UndoStep inverse, UndoStep redoStep) {
    // With noUndo the step stays empty and the undo list is not reserved; the history is reserved
    // either way. The snapshot step hands redoStep to restoreData as its returnValue. The undoing
    // restore therefore pushes redoStep, which undo then moves to the redo stack.
    UndoStep step;
    if (!s.noUndo) {
        if (inverse) {
            step = std::move(inverse);
        } else {
            std::shared_ptr<const Spectrum> snap = s.stateSnapshot();
            step = [snap, redoStep = std::move(redoStep)](Spectrum& t) { t.restoreData(*snap, redoStep); };
        }
        reserveOneMore(s.undoList);
    }
    reserveOneMore(s.history);
    return step;
}

}  // namespace

void Spectrum::applyOperation(const std::function<void(Spectrum&)>& change, const std::string& historyLine,
                              UndoStep inverse, UndoStep redoStep) {
    // Everything that can fail happens before the record changes or while the
    // taken fields can still be put back; the bookkeeping after the change
    // only moves into reserved room and cannot fail.
    Fields before = takeFields(*this);
    // Copied now, while a failed allocation still leaves the record untouched.
    std::string line = historyLine;
    UndoStep step = undoStepFor(*this, std::move(inverse), std::move(redoStep));
    try {
        // On any throw the taken fields go back; bad_alloc becomes outOfMemory. Only reserved
        // capacity remains, and no sizes change.
        change(*this);
    } catch (const std::bad_alloc&) {
        putFields(*this, std::move(before));
        throw outOfMemory();
    } catch (...) {
        putFields(*this, std::move(before));
        throw;
    }
    history.push_back(std::move(line));
    redoList.clear();
    if (step) undoList.push_back(std::move(step));
}

namespace {

// A throw from a commit would leave the data part written: it ends the program instead.
void runCommit(const Spectrum::Commit& commit, Spectrum& s) noexcept { commit(s); }

}  // namespace

// No fields are taken, so a failure during preparation relies on prepare not having changed the
// record. Only bad_alloc is translated; other exceptions pass through unchanged.
void Spectrum::applyInPlace(const std::function<Commit(const Spectrum&)>& prepare, const std::string& historyLine,
                            UndoStep inverse, UndoStep redoStep) {
    std::string line = historyLine;
    UndoStep step;
    Commit commit;
    try {
        // taken before the buffers are made our own, so a snapshot keeps the old values
        step = undoStepFor(*this, std::move(inverse), std::move(redoStep));
        // a copy only while the buffer is shared; the values stay the same,
        // and the preparation then sees the memory the commit will write
        for (NDArray& c : data.data) c.ownStorage();
        // ownStorage has already run, so prepare sees the buffers the commit will write.
        commit = prepare(*this);
    } catch (const std::bad_alloc&) {
        throw outOfMemory();
    }
    // An empty commit writes nothing but the history line and the undo step are still recorded.
    if (commit) runCommit(commit, *this);
    history.push_back(std::move(line));
    redoList.clear();
    if (step) undoList.push_back(std::move(step));
}

// Turning undo off empties both stacks; turning it back on keeps them empty rather than restoring
// anything.
void Spectrum::setNoUndo(bool flag) {
    noUndo = flag;
    if (flag) clearUndo();
}

void Spectrum::clearUndo() {
    undoList.clear();
    redoList.clear();
}

// Undo and redo run a step and then rearrange the stacks and the history;
// on any failure the whole record, stacks included, is put back.
std::string Spectrum::undo() {
    // Skips empty entries from the top. For [A, B, empty], idx becomes 1 (B), and the erase below
    // removes both B and the empty entry.
    std::size_t idx = undoList.size();
    while (idx > 0 && !undoList[idx - 1]) --idx;
    if (idx == 0) throw SpectrumException("No undo information");
    --idx;
    std::optional<Spectrum> before;
    try {
        // A full copy, stacks included, restored on any failure below.
        before.emplace(*this);
        const UndoStep step = undoList[idx];
        // Saved because the step records itself through applyOperation or restoreData, which
        // empties redoList.
        std::vector<UndoStep> savedRedo = redoList;
        const std::size_t count = undoList.size();
        step(*this);
        // the entry the step pushed is the redo step of the undone operation
        UndoStep pushed;
        if (undoList.size() > count) {
            pushed = std::move(undoList.back());
            undoList.pop_back();
        }
        undoList.erase(undoList.begin() + static_cast<long>(idx), undoList.begin() + static_cast<long>(count));
        if (pushed) savedRedo.push_back(std::move(pushed));
        // Drops the line the step wrote and the undone operation's line, returning the latter. For
        // history [..., "Phase"] plus the step's line, the text is "Undo: Phase".
        std::string text = "Undo: " + removeFromHistory(2);
        redoList = std::move(savedRedo);
        return text;
    } catch (const std::bad_alloc&) {
        if (before) *this = std::move(*before);
        throw outOfMemory("Undo");
    } catch (...) {
        if (before) *this = std::move(*before);
        throw;
    }
}

// The redo step records itself like any operation, pushing an undo entry and a history line and
// emptying redoList. The saved list minus its top then becomes the redo stack again.
void Spectrum::redo() {
    if (redoList.empty()) throw SpectrumException("No redo information");
    std::optional<Spectrum> before;
    try {
        before.emplace(*this);
        std::vector<UndoStep> saved = redoList;
        const UndoStep step = saved.back();
        saved.pop_back();
        step(*this);
        redoList = std::move(saved);
    } catch (const std::bad_alloc&) {
        if (before) *this = std::move(*before);
        throw outOfMemory("Redo");
    } catch (...) {
        if (before) *this = std::move(*before);
        throw;
    }
}

void Spectrum::setLoader(Loader loader) { installedLoader() = std::move(loader); }

// Passing no returnValue makes restoreData push a snapshot of the current state as the undo entry,
// or an empty entry under noUndo.
void Spectrum::reload() {
    const Loader& loader = installedLoader();
    if (!loader) throw LoadException("Reloading is not available");
    Spectrum loaded = loader(filePath);
    restoreData(loaded, nullptr);
}

// Only data, file paths and axis fields come from copyData; name, metadata, dFilter and noUndo
// stay this record's. No shape check is made.
void Spectrum::restoreData(const Spectrum& copyData, UndoStep returnValue) {
    // copies first: the record changes only once nothing can fail any more
    Fields taken = takeFields(*this);
    taken.data = copyData.data;
    taken.freq = copyData.freq;
    taken.filePath = copyData.filePath;
    taken.sw = copyData.sw;
    taken.spec = copyData.spec;
    taken.wholeEcho = copyData.wholeEcho;
    taken.xaxArray = copyData.xaxArray;
    taken.ref = copyData.ref;
    std::string line = "Data was restored to a previous state ";
    UndoStep step;
    // A given returnValue means this restore is itself an undo, and its entry is that redo step.
    // Under noUndo with no returnValue, the entry pushed is empty, which undo skips.
    if (!noUndo && !returnValue) {
        std::shared_ptr<const Spectrum> snap = stateSnapshot();
        step = [snap](Spectrum& s) { s.restoreData(*snap, nullptr); };
    } else {
        step = std::move(returnValue);
    }
    reserveOneMore(history);
    reserveOneMore(undoList);
    putFields(*this, std::move(taken));
    history.push_back(std::move(line));
    redoList.clear();
    undoList.push_back(std::move(step));
}

// With an empty stack every displayed axis takes a whole default Slice. Each other axis takes its
// locList index, resolved against that axis length.
Spectrum Spectrum::getSlice(std::vector<long long>& axes, const std::vector<long long>& locList,
                            const std::vector<Slice>& stack) const {
    const std::size_t n = ndim();
    if (axes.empty()) throw SpectrumException("No axes to display");
    // Writes the normalised axes back into the caller's vector.
    for (auto& a : axes) a = static_cast<long long>(checkAxis(a));
    {
        std::vector<long long> sorted = axes;
        std::sort(sorted.begin(), sorted.end());
        if (std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end())
            throw SpectrumException("An axis is displayed twice");
    }
    if (!stack.empty() && stack.size() != axes.size()) throw SpectrumException("One range per displayed axis is needed");
    Key key(n);
    std::vector<Slice> ranges(axes.size(), Slice{});
    for (std::size_t a = 0; a < n; ++a) {
        auto it = std::find(axes.begin(), axes.end(), static_cast<long long>(a));
        if (it != axes.end()) {
            const auto i = static_cast<std::size_t>(it - axes.begin());
            if (!stack.empty()) ranges[i] = stack[i];
            key[a] = ranges[i];
        } else {
            if (a >= locList.size()) throw SpectrumException("No position given for dimension " + std::to_string(a + 1));
            key[a] = static_cast<long long>(resolveIndex(locList[a], data.shape()[a]));
        }
    }
    HComplexData sel = data.get(key);
    const long long last = axes.back();
    // Skipped for axes of 31 and up, where the shift would overflow an int.
    if (last < 31) sel.icomplexReorderBit(1 << last);
    // kept axes come in ascending order; bring them into the order of `axes`
    std::vector<long long> sorted = axes;
    std::sort(sorted.begin(), sorted.end());
    // For axes [2, 0], sorted is [0, 2] and perm is [1, 0], so the transpose puts axis 2 first.
    std::vector<std::size_t> perm;
    for (long long a : axes)
        perm.push_back(static_cast<std::size_t>(std::find(sorted.begin(), sorted.end(), a) - sorted.begin()));
    const bool inOrder = std::is_sorted(axes.begin(), axes.end());
    NDArray values = inOrder ? sel.getHyperData(0) : sel.getHyperData(0).transpose(perm);

    Options opts;
    opts.filePath = filePath;
    opts.history = history;
    opts.metaData = metaData;
    opts.name = name;
    opts.dFilter = dFilter;
    std::vector<double> f, s;
    std::vector<int> sp;
    std::vector<bool> we;
    std::vector<std::optional<double>> rf;
    std::vector<std::vector<double>> xax;
    // Per displayed axis, in the order of axes. x-axis values are picked at first + k·step for the
    // slice's count.
    for (std::size_t i = 0; i < axes.size(); ++i) {
        const auto a = static_cast<std::size_t>(axes[i]);
        f.push_back(freq[a]);
        s.push_back(sw[a]);
        sp.push_back(spec[a]);
        we.push_back(wholeEcho[a]);
        rf.push_back(ref[a]);
        const SliceRange r = resolveSlice(ranges[i], data.shape()[a]);
        std::vector<double> x;
        for (std::size_t k = 0; k < r.count; ++k)
            x.push_back(xaxArray[a][static_cast<std::size_t>(r.first + static_cast<long long>(k) * r.step)]);
        xax.push_back(std::move(x));
    }
    opts.spec = std::move(sp);
    opts.wholeEcho = std::move(we);
    opts.ref = std::move(rf);
    opts.xaxArray = std::move(xax);
    Spectrum out(HComplexData(std::move(values)), std::move(f), std::move(s), std::move(opts));
    // A view never records undo steps.
    out.noUndo = true;
    return out;
}

}  // namespace tarvik
