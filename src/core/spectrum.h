#pragma once
// The record of one workspace: hypercomplex data, per-axis acquisition values,
// metadata, processing history and the undo/redo stacks.
#include "hypercomplex.h"
#include "value.h"

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

namespace tarvik {

// How an ASCII table is to be read (dimensions, data order, spectrum flag,
// delimiter, spectral width in kHz).
struct AsciiInfo {
    int dims = 1;
    std::string order = "XRI";
    bool spec = false;
    std::string delim = "Tab";
    double swKHz = 0.0;
    bool operator==(const AsciiInfo&) const = default;
};

// What a record was loaded from: the paths and one ASCII-settings slot per path.
struct SourcePair {
    std::vector<std::string> paths;
    std::vector<std::optional<AsciiInfo>> asciiInfo;
    bool operator==(const SourcePair&) const = default;
};

using MetaData = std::vector<std::pair<std::string, std::string>>;  // keeps insertion order
MetaData defaultMetaData();

class Spectrum;
// An undo step: an ordinary operation on the record. Steps never capture the
// record they were made for, so copies of a record can share them. An empty
// function is an empty entry that undo skips.
using UndoStep = std::function<void(Spectrum&)>;

// Optional constructor arguments; absent ones take the defaults.
struct SpectrumOptions {
    SourcePair filePath = {};
    std::optional<std::vector<int>> spec = {};
    std::optional<std::vector<bool>> wholeEcho = {};
    std::optional<std::vector<std::optional<double>>> ref = {};
    std::optional<std::vector<std::vector<double>>> xaxArray = {};
    std::vector<std::string> history = {};
    std::optional<MetaData> metaData = {};
    std::string name = {};
    std::optional<double> dFilter = {};
};

class Spectrum {
public:
    std::string name;
    HComplexData data;
    SourcePair filePath;
    std::vector<double> freq;
    std::vector<double> sw;
    std::vector<int> spec;
    std::vector<bool> wholeEcho;
    std::vector<std::optional<double>> ref;
    std::vector<std::vector<double>> xaxArray;
    std::vector<std::string> history;
    MetaData metaData;
    std::optional<double> dFilter;
    std::vector<UndoStep> undoList;
    std::vector<UndoStep> redoList;
    bool noUndo = false;

    using Options = SpectrumOptions;

    Spectrum() = default;
    // Raises SpectrumException when the per-axis lists do not match the data.
    Spectrum(HComplexData data, std::vector<double> freq, std::vector<double> sw, Options opts = {});
    Spectrum(NDArray data, std::vector<double> freq, std::vector<double> sw, Options opts = {});

    std::size_t ndim() const { return data.ndim(); }
    Shape shape() const { return data.shape(); }
    HComplexData getData() const { return data.copy(); }
    const NDArray& getHyperData(int mask) const { return data.getHyperData(mask); }
    bool isComplex(long long axis) const { return data.isComplex(axis); }

    void rename(std::string newName) { name = std::move(newName); }
    std::string getHistory() const;
    void addHistory(std::string line) { history.push_back(std::move(line)); }
    // Removes up to count last lines; returns the oldest removed line ("" when none).
    std::string removeFromHistory(std::size_t count);

    // Normalises a negative axis; raises AxisError "Not a valid axis for Spectrum".
    std::size_t checkAxis(long long axis) const;
    void resetXax(std::optional<long long> axis = std::nullopt);
    // The coordinates resetXax gives an axis in the domain `specFlag`.
    std::vector<double> defaultXax(std::size_t axis, int specFlag) const;
    void setXax(std::vector<double> xax, long long axis);
    // Value of the reference of an axis (freq when absent).
    double refOf(std::size_t axis) const { return ref[axis].value_or(freq[axis]); }

    void setNoUndo(bool flag);
    std::string undo();
    void redo();
    void clearUndo();

    // Loads the record anew from filePath through the installed loader.
    void reload();
    using Loader = std::function<Spectrum(const SourcePair&)>;
    static void setLoader(Loader loader);

    void restoreData(const Spectrum& copyData, UndoStep returnValue);

    // The record a view displays: `axes` are normalised in place; `locList`
    // has an index for every axis; `stack` one range per displayed axis.
    Spectrum getSlice(std::vector<long long>& axes, const std::vector<long long>& locList,
                      const std::vector<Slice>& stack = {}) const;

    // A deep copy of the fields with shared undo steps. Data storage is shared
    // copy-on-write, so a snapshot costs no copy until the data changes.
    Spectrum snapshot() const { return *this; }
    // The fields restoreData takes back, without the stacks: a copy carrying
    // them would keep every earlier snapshot alive. Data is shared until written.
    std::shared_ptr<const Spectrum> stateSnapshot() const;

    // The contract of every processing operation, after its arguments are
    // checked: snapshot when needed, change, history line, redo emptied, undo
    // step pushed. `change` must not throw after partially changing the data
    // unless the record may be left partly changed.
    void applyOperation(const std::function<void(Spectrum&)>& change, const std::string& historyLine,
                        UndoStep inverse, UndoStep redoStep);
    // The same contract for a change that writes the data in place. `prepare`
    // does everything that may fail (checks, factor tables, plans, work
    // buffers) without changing the record, and returns the commit, which
    // must not throw: no copy of the data is kept to put back, and the data is
    // copied only while something else (an undo snapshot, another record)
    // still holds its buffer.
    using Commit = std::function<void(Spectrum&)>;
    void applyInPlace(const std::function<Commit(const Spectrum&)>& prepare, const std::string& historyLine,
                      UndoStep inverse, UndoStep redoStep);

    // ---- transforms and phasing (transforms.cpp) ----
    // Phases are in radians. A `select` is the whole data when empty or all
    // whole slices; otherwise an index per non-displayed axis, whole ranges on
    // the displayed ones (the operated axis must be whole).
    static constexpr double AUTOPHASETOL = 0.0002;
    void real(long long axis = -1);
    void imag(long long axis = -1);
    void abs(long long axis = -1);
    void conj(long long axis = -1);
    void states(long long axis);
    void statesTPPI(long long axis);
    void echoAntiEcho(long long axis);
    void hilbert(long long axis);
    void complexFourier(long long axis);
    void realFourier(long long axis);
    void fftshift(long long axis, bool inv = false);
    void phase(double phase0, double phase1, long long axis, const Selection& select = {}, bool internal = false);
    // Returns the phases found (one for phaseNum 0, two for 1). With
    // returnPhases the redo stack is kept and no undo step is pushed.
    std::vector<double> autoPhase(int phaseNum, long long axis, const std::vector<long long>& locList,
                                  bool returnPhases = false);
    void correctDFilter(long long axis);
    void setFreq(std::optional<double> freq, std::optional<double> sw, long long axis);
    void scaleSw(double scale, long long axis);
    void setRef(std::optional<double> ref, long long axis);
    void setSpec(int val, long long axis);
    void setWholeEcho(bool val, long long axis);
    void swapEcho(long long idx, long long axis);
    void shift(long long shift, long long axis, const Selection& select = {}, bool zeros = true);

    // ---- apodization, sizing and resampling (apodization.cpp) ----
    // What a preview of apodize returns: the time coordinates once per window,
    // and the windows (one per trace, or one per index of the shifting axis).
    struct ApodizePreview {
        std::vector<std::vector<double>> t;
        std::vector<std::vector<double>> windows;
    };
    // Window function along the axis (in the time domain; a spectrum visits its
    // time signal). cos2 is (frequency, phase in degrees), both or neither. With
    // shifting, the window of index m of shiftingAxis is shifted by
    // shifting * τ_m. An empty select means the whole data. A preview changes
    // the data and writes the line but leaves the undo and redo stacks alone.
    ApodizePreview apodize(std::optional<double> lor, std::optional<double> gauss,
                           std::pair<std::optional<double>, std::optional<double>> cos2 = {},
                           std::optional<double> hamming = std::nullopt, double shift = 0.0, double shifting = 0.0,
                           std::optional<long long> shiftingAxis = std::nullopt, long long axis = -1,
                           const Selection& select = {}, bool preview = false);
    // Zero filling (growing, zeros inserted before pos) or truncation around pos,
    // of the time signal.
    void resize(long long size, long long pos, long long axis);
    // Linear prediction of nPredict points before (Direction 1) or after
    // (Direction 0) every line, from nAnalyse points and nFreq components.
    void lpsvd(long long nAnalyse, long long nFreq, long long nPredict, long long Direction, long long axis);
    // Resamples a frequency axis onto numPoints coordinates from limits.first to limits.second.
    void regrid(std::pair<double, double> limits, long long numPoints, long long axis);
    // Existing point j goes to index pos[j] of an axis of newLength points.
    void reorder(std::vector<long long> pos, std::optional<long long> newLength, long long axis);
    // Shearing transformation: phase exp(i·2π·shear·t_j·ν_k) with t along axis, ν along axis2.
    void shear(double shear, long long axis, long long axis2, bool toRef = false);

    // ---- matrix and region operations (matrixOps.cpp, regions.cpp) ----
    // Operands of the arithmetic: a number, a number array (a one-element
    // array counts as a number), a list of numbers, or HComplexData; another
    // record passes its data. An array given with an axis applies point by
    // point along that axis. An empty `select` (or all whole slices) is the
    // whole data. Region ends are indices in [0, length], either order, the
    // region being [min, max); pos1/pos2 are one index each or equal-length
    // lists of them (several regions).
    void insert(const Value& data, long long pos, long long axis);
    void delete_(const Value& pos, long long axis);  // the operation "delete"
    void add(const Value& data, std::optional<long long> axis = std::nullopt, const Selection& select = {});
    void subtract(const Value& data, std::optional<long long> axis = std::nullopt, const Selection& select = {});
    void multiply(const Value& data, std::optional<long long> axis = std::nullopt, const Selection& select = {});
    void divide(const Value& data, std::optional<long long> axis = std::nullopt, const Selection& select = {});
    // type: 0 integral, 1 maximum, 2 minimum (history text only).
    void normalize(double mult, double scale, int type, long long axis, const Selection& select = {});
    void baselineCorrection(const std::vector<double>& baseline, long long axis, const Selection& select = {});
    void split(long long sections, long long axis);
    // `axis` is numbered as in the result (axis 0 is laid out along it).
    void concatenate(long long axis);
    void integrate(const Value& pos1, const Value& pos2, long long axis);
    void sum(const Value& pos1, const Value& pos2, long long axis);
    void max(const Value& pos1, const Value& pos2, long long axis);
    void min(const Value& pos1, const Value& pos2, long long axis);
    void argmax(const Value& pos1, const Value& pos2, long long axis);
    void argmin(const Value& pos1, const Value& pos2, long long axis);
    void average(const Value& pos1, const Value& pos2, long long axis);
    void extract(long long pos1, long long pos2, long long axis);
    void subtractAvg(long long pos1, long long pos2, long long axis);
    void fiddle(const std::vector<double>& refSpec, double lb, long long axis);
    void diff(long long axis);
    void cumsum(long long axis);
    void flipLR(long long axis);

    // ---- non-uniform-sampling reconstruction (nus.cpp) ----
    // `pos` lists the sampled indices (a list or an integer array); typeVal 0
    // Complex, 1 States/States-TPPI, 2 TPPI. Traces run on the shared pool
    // unless run.serial; a stop request raises SpectrumException and leaves
    // the record unchanged.
    struct NusRun {
        std::stop_token stop;
        std::function<void(std::size_t done, std::size_t total)> progress;
        bool serial = false;
    };
    void ffm(const Value& pos, int typeVal, long long axis);
    void ffm(const Value& pos, int typeVal, long long axis, const NusRun& run);
    void clean(const Value& pos, int typeVal, long long axis, double gamma, double threshold, long long maxIter);
    void clean(const Value& pos, int typeVal, long long axis, double gamma, double threshold, long long maxIter,
               const NusRun& run);
    void ist(const Value& pos, int typeVal, long long axis, double threshold, long long maxIter, double tracelimit);
    void ist(const Value& pos, int typeVal, long long axis, double threshold, long long maxIter, double tracelimit,
             const NusRun& run);

private:
    void checkShapes() const;
};

}  // namespace tarvik
