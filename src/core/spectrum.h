#pragma once
// The record of one workspace: hypercomplex data, per-axis acquisition values,
// metadata, processing history and the undo/redo stacks.
#include "hypercomplex.h"
#include "value.h"

#include <functional>
#include <optional>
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

    // The contract of every processing operation, after its arguments are
    // checked: snapshot when needed, change, history line, redo emptied, undo
    // step pushed. `change` must not throw after partially changing the data
    // unless the record may be left partly changed.
    void applyOperation(const std::function<void(Spectrum&)>& change, const std::string& historyLine,
                        UndoStep inverse, UndoStep redoStep);

    // ---- transforms and phasing (transforms.cpp) ----

    // ---- apodization, sizing and resampling (apodization.cpp) ----

    // ---- matrix and region operations (matrixOps.cpp, regions.cpp) ----

    // ---- non-uniform-sampling reconstruction (nus.cpp) ----

private:
    void checkShapes() const;
};

}  // namespace tarvik
