#pragma once
// The parameter frame of one fitting tab without its widgets: one parameter
// record per slice, the operations on them (store fields, reset, copy, header
// ticks), the fit and simulation inputs built from a record, the storing of a
// fit's outcome, parameter files and the arrays of the two workspace exports.
// The fitting window and `tarvik-batch fit` share it.
#include "externalModel.h"
#include "fitEngine.h"
#include "fitTypes.h"

#include "core/spectrum.h"
#include "core/value.h"

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace tarvik::sim {

// The largest number of components of one tab.
inline constexpr std::size_t FITNUM = 20;
// Significant digits of shown and written parameter values.
inline constexpr int PRECIS = 4;

// A link record: (name, line, multiplier, offset, tab), numbers kept as typed
// (int or real) so that its text reads back the same.
struct LinkRecord {
    std::string name;
    Value line = Value(0), multiplier = Value(1), offset = Value(0), tab = Value(0);
    Link link() const;
    // ('Position', 0, 1.0, 0.0, 0)
    std::string text() const;
    // ('Position',0,1.0,0.0,0), as parameter files hold it
    std::string fileText() const;
    bool operator==(const LinkRecord&) const = default;
};

// A parameter value: a number or a link record.
using ParamValue = std::variant<double, LinkRecord>;

struct ParamSlot {
    ParamValue value = 0.0;
    bool fixed = false;
    bool operator==(const ParamSlot&) const = default;
};

// One slice's parameters: single names one slot, multi names FITNUM rows.
struct ParamRecord {
    std::map<std::string, ParamSlot> singles;
    std::map<std::string, std::vector<ParamSlot>> multis;
    std::size_t count = 1;  // components in use
    bool operator==(const ParamRecord&) const = default;
};

// "%#.<precis>g" in the "C" locale; precision 0 acts as 1.
std::string displayNumber(double v, int precis = PRECIS);
std::string displayValue(const ParamValue& v, int precis = PRECIS);

// A field text read as a parameter value: a finite int or real, or a link
// tuple (name, then up to four numbers: line and tab whole and >= 0,
// multiplier and offset finite), completed to five fields. Absent otherwise.
// `rewritten` receives the text the field shows afterwards: a real in the
// number display, an int plainly, a link in its text form.
std::optional<ParamValue> readParamText(const std::string& text, int precis = PRECIS,
                                        std::string* rewritten = nullptr);

// The texts and ticks of a frame's fields; multi rows up to the shown count.
struct FieldTexts {
    std::map<std::string, std::string> singles;
    std::map<std::string, bool> singleTicks;
    std::map<std::string, std::vector<std::string>> multis;
    std::map<std::string, std::vector<bool>> multiTicks;
    std::size_t count = 1;
};

// The settings of a fit type that parameter files hold in their head, by
// their file keys in file order, with their default texts.
std::vector<std::pair<std::string, std::string>> headerSettings(const std::string& key);
// The settings for buildModel (EXTRANAMES texts) from a frame's header
// settings; keys that are not model settings (e.g. "Library") are left out.
std::map<std::string, std::string> modelExtras(const std::string& key,
                                               const std::vector<std::pair<std::string, std::string>>& header);
// Powder interpolation (CSA, quadrupole and Czjzek fits): the header setting
// "Interpolation" = "True" is there only while it is on, so that frames and
// files without it stay as they were. setInterpolation refuses other types.
bool hasInterpolation(const std::string& key);
bool interpolationOn(const std::vector<std::pair<std::string, std::string>>& header);
void setInterpolation(const std::string& key, std::vector<std::pair<std::string, std::string>>& header, bool on);

// What the frame reads of the data: the record, the plotted axes (the last
// DIM of them are the model's), the axis multiplier of the positions and
// which part of the first hypercomplex component is fitted.
enum class DataPart { Real, Imag, Both, Abs };
struct FrameData {
    Spectrum master;
    std::vector<std::size_t> axes;  // plotted axes, ascending
    double axMult = 1.0;
    DataPart part = DataPart::Real;
};

// The slice of one reduced location: model x arrays, fitted data and axes.
struct SliceInput {
    std::vector<std::vector<double>> x;
    std::vector<double> data;
    std::vector<double> freq, sw;
    Shape shape;  // of the plotted axes
};

// Simulated curves of one slice: x per model axis, the total and per
// component the curve with the offset added.
struct FitCurves {
    std::vector<std::vector<double>> x;
    std::vector<double> total;
    std::vector<std::vector<double>> components;
};

// The simulation input of one tab (getSimParams): values by name.
struct SimParams {
    std::map<std::string, std::vector<ParamValue>> values;
};

// What a fit of one tab needs besides the model: built from a record.
struct FitParams {
    ParamStruc struc;
    std::vector<double> guess;
    std::vector<double> fixed;
    std::size_t numExp = 1;
};

class ParamFrame {
public:
    using Defaults = std::map<std::string, std::pair<double, bool>>;

    // Defaults come from fitDefaults over the data of the current slice.
    ParamFrame(const std::string& key, FrameData data, std::vector<std::size_t> location = {});

    const FitTypeInfo& info() const { return *info_; }
    const std::string& key() const { return info_->key; }
    const FrameData& data() const { return data_; }
    const Shape& reducedShape() const { return reducedShape_; }

    // Reduced location of the current slice (the positions of the
    // non-plotted axes); moving creates the new slice's record if needed.
    const std::vector<std::size_t>& location() const { return location_; }
    void setLocation(const std::vector<std::size_t>& loc);
    // The full index list of a reduced location (plotted axes at 0).
    std::vector<long long> fullLocation(const std::vector<std::size_t>& loc) const;
    // Reduced locations in the order "Fit all" visits them.
    std::vector<std::vector<std::size_t>> fitAllOrder() const;

    SliceInput sliceInput(const std::vector<std::size_t>& loc) const;

    // checkFitParamList / defaultValues
    void checkFitParamList(const std::vector<std::size_t>& loc);
    ParamRecord defaultRecord() const;
    bool hasRecord(const std::vector<std::size_t>& loc) const;
    const ParamRecord& record(const std::vector<std::size_t>& loc) const;
    const ParamRecord& record() const { return record(location_); }
    ParamRecord& mutableRecord() { return slot(location_); }

    const Defaults& defaults() const { return defaults_; }
    // The header tick of a multi column: the default fixed flag of the name
    // and every row of the current record.
    void setHeaderTick(const std::string& name, bool fixed);
    bool headerTick(const std::string& name) const;

    // Component count of the current slice, 1..FITNUM.
    void setCount(std::size_t n);

    // reset: the current record to the defaults with one component.
    void reset();
    // copyParams: the current record and its count to every slice.
    void copyParams();

    // dispParams: the texts of the current record with all FITNUM rows.
    FieldTexts display(int precis = PRECIS) const;
    // checkInputs: stores the texts into the current record. A text that is
    // still the display of the stored value keeps that value (no rounding);
    // an edited one is read and rewritten in `fields`. All or nothing:
    // false, with nothing stored, when a text does not read.
    bool checkInputs(FieldTexts& fields, int precis = PRECIS);

    // The fit-type settings written in parameter file heads and trailers.
    std::vector<std::pair<std::string, std::string>>& header() { return header_; }
    const std::vector<std::pair<std::string, std::string>>& header() const { return header_; }
    std::vector<std::pair<std::string, std::string>>& trailer() { return trailer_; }
    const std::vector<std::pair<std::string, std::string>>& trailer() const { return trailer_; }
    std::vector<std::string> trailerKeys() const;

    // The model built from the header settings for the data's model axes.
    std::shared_ptr<const ModelSpec> buildModel(std::stop_token stop = {}) const;

    // The library of the Czjzek types. Once one is set (null meaning none:
    // "No library available"), models use it; until then (tarvik-batch
    // without a library file) they generate one from the settings. The
    // revision counts the changes, so that cached models can be renewed.
    void setLibrary(std::shared_ptr<const CzjzekLibrary> library);
    const std::optional<std::shared_ptr<const CzjzekLibrary>>& library() const { return library_; }
    std::size_t libraryRevision() const { return libraryRevision_; }

    // getFitParams of a stored record.
    FitParams fitParams(const std::vector<std::size_t>& loc) const;
    TabInput tabInput(const std::vector<std::size_t>& loc, std::shared_ptr<const ModelSpec> model,
                      FitParams* params = nullptr) const;
    // setResults: free entries of `used` take their fitted values in the
    // record of `loc`, followed by the fit type's clean-up.
    void setResults(const std::vector<std::size_t>& loc, const std::vector<double>& values, const FitParams& used);

    SimParams simParams(const std::vector<std::size_t>& loc) const;
    SimParams simParams() const { return simParams(location_); }
    // disp: simulates tab `tab` at `loc` from the inputs of all tabs (links
    // to other tabs use their entries); `x` the axes to evaluate on (empty:
    // the slice's own). Stores the curves for `loc` and returns them.
    // Absent for a fit type without multi parameters.
    std::optional<FitCurves> simulate(const std::vector<SimParams>& all, std::size_t tab,
                                      const std::vector<std::size_t>& loc, const ModelSpec& model,
                                      const std::vector<std::vector<double>>& x = {}, std::stop_token stop = {});
    const std::optional<FitCurves>& curves(const std::vector<std::size_t>& loc) const;
    void setCurves(const std::vector<std::size_t>& loc, std::optional<FitCurves> c);
    // The display grid (getDispX): relaxation and diffusion curves on 256
    // points, others on the slice's axes.
    std::vector<std::vector<double>> displayX(const std::vector<std::size_t>& loc, bool xLog = false) const;

    // Whether the curves exported are re-simulated on the data's own axis
    // first (calculateResultsToWorkspace).
    bool resimulatesForExport() const;

    // Fit types whose names come from a text (externalModel.cpp). Setting a
    // text replaces the parameter names: every slice gets a fresh default
    // record and loses its curves.
    // analyseScript: the external fit's script ("Script" trailer).
    void analyseScript(const std::string& script);
    std::optional<std::string> script() const;
    std::string command() const;
    void setCommand(const std::string& command);
    // setFunction: the function fit's text ("Function" header), line breaks
    // made blanks so that a parameter file holds it on one line.
    void setFunction(std::string function);
    std::string function() const;
    // Runner, time limit and captured output of the external models built here.
    ExternalRun& externalRun() { return external_; }
    const ExternalRun& externalRun() const { return external_; }
    // A command or script read from a parameter file runs only once confirmed.
    bool externalNeedsConfirmation() const { return externalFromFile_; }
    void setExternalFromFile(bool fromFile) { externalFromFile_ = fromFile; }

private:
    // New single and multi names; `defaults` for the names it holds, 0.0
    // free for the others.
    void setNames(std::vector<std::string> singles, std::vector<std::string> multis, const Defaults& defaults);

    std::size_t flat(const std::vector<std::size_t>& loc) const;
    ParamRecord& slot(const std::vector<std::size_t>& loc);

    const FitTypeInfo* info_;
    std::shared_ptr<const FitTypeInfo> ownInfo_;  // names set from a text; info_ points here then
    FrameData data_;
    Shape reducedShape_;
    std::vector<std::size_t> location_;
    Defaults defaults_;
    std::vector<std::optional<ParamRecord>> records_;
    std::vector<std::optional<FitCurves>> curves_;
    std::vector<std::pair<std::string, std::string>> header_, trailer_;
    std::optional<std::shared_ptr<const CzjzekLibrary>> library_;
    std::size_t libraryRevision_ = 0;
    ExternalRun external_;
    bool externalFromFile_ = false;
};

// ------------------------------------------------------------ parameter files

// What a file context adds to the head: data name, trace and time.
struct ParamFileContext {
    std::string dataName;
    std::string saved;  // "yy-mm-dd HH:MM:SS"
    int precis = PRECIS;
};

// "yy-mm-dd HH:MM:SS" of the local time now.
std::string savedTimeText();

// The whole text of a parameter file of the current slice (paramToFile).
std::string paramFileText(const ParamFrame& frame, const ParamFileContext& ctx);

// A parameter file read and checked, not yet applied.
struct ParamFile {
    std::vector<std::pair<std::string, std::string>> header, trailer;
    std::string fitTitle;  // of the "# Fit:" line, empty when absent
    std::vector<std::string> singleNames, multiNames;
    std::optional<std::vector<ParamSlot>> singles;  // the one value line
    std::vector<std::vector<ParamSlot>> multis;     // component lines
};

// Reads a parameter file's text. FittingException for a text that is not a
// parameter file, a value that does not read, more than one single value
// line or more than FITNUM component lines ("Incorrect number of parameters
// in file"), or a line whose token count differs from its names ("The
// number of parameters does not match the parameter names").
ParamFile parseParamFile(const std::string& text, const std::vector<std::string>& trailerKeys = {});
// Reads a file (at most 16 MiB) and parses it.
ParamFile readParamFile(const std::string& path, const std::vector<std::string>& trailerKeys = {});

// fileToParam after reading: settings, then the values of the current
// slice's record; nothing changes when the file cannot be applied.
void applyParamFile(ParamFrame& frame, const ParamFile& file);
// The script, command or function of a file, before its values: they set the
// names the values belong to.
void applyTextSettings(ParamFrame& frame, const ParamFile& file);

// ------------------------------------------------------------ exports

// A new workspace's data and axes from fit output (createNewData, dataFromFit).
struct FitOutput {
    NDArray data;
    std::vector<double> freq, sw;
    std::vector<int> spec;
    std::vector<bool> wholeEcho;
    std::vector<std::optional<double>> ref;
    std::optional<std::vector<std::vector<double>>> xaxArray;
    std::optional<long long> resetAxis;  // absent: every axis made afresh
};
// The record of a new workspace: history ["Data obtained from fit"].
Spectrum fitOutputRecord(const FitOutput& out, const std::string& name, const SourcePair& filePath);

// paramToWorkspace: `chosen` are flags over SINGLENAMES then MULTINAMES.
// Absent when nothing is chosen. `all` are the simulation inputs of every
// tab (links to other tabs take their shown values), `tab` this frame's tab.
std::optional<FitOutput> paramToWorkspace(ParamFrame& frame, bool allSlices, const std::vector<bool>& chosen,
                                          const std::vector<SimParams>& all, std::size_t tab);

struct CurveSettings {
    bool allSlices = false, data = true, components = true, difference = false;
};
// resultToWorkspace from the stored curves (slices without curves give
// zero curves). `prepare(loc)` runs before each slice's rows are taken
// (calculateResultsToWorkspace); it may be empty.
FitOutput resultToWorkspace(ParamFrame& frame, const CurveSettings& s,
                            const std::function<void(const std::vector<std::size_t>&)>& prepare = {});

}  // namespace tarvik::sim
