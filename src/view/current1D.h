#pragma once
// A view of a workspace: how the workspace's slice is drawn (the Scene), the
// plot settings and the mouse rules. The record, the slice selection and the
// processing front live in the Workspace (workspace.h); the processing
// operations below are one line each: they build the step with its typed
// constructor (macroSteps.h) and hand it to the workspace, which runs it
// through the macro vocabulary and records it only after success. The view
// refreshes when the workspace tells it that a step ran (the refresh rule of
// each step name is in current1DSteps.cpp); a failing step redraws from the
// unchanged record, records nothing and rethrows.
//
// Views are built by the factory (viewFactory.h): construction calls
// overridable steps, so it cannot live in the constructors.
#include "core/spectrum.h"
#include "view/plotFrame.h"
#include "view/viewKind.h"
#include "view/workspace.h"

#include <array>
#include <complex>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tarvik {

// One overlay of the multi view: another record (shared, so that it outlives
// the workspace it came from), the slice of it that is drawn, and how.
struct Overlay {
    std::shared_ptr<Spectrum> data;
    std::vector<long long> loc;
    Rgba color;
    std::string name;
    std::vector<long long> axes;
    double scale = 1.0, offset = 0.0, shift = 0.0;
};

// Plot settings of a view; they survive switching between plot types.
struct ViewSettings {
    int plotType = 0;  // 0 real, 1 imaginary, 2 both, 3 absolute value
    bool showTitle = true;
    std::vector<int> axType;  // per displayed axis: 0 s/Hz, 1 ms/kHz, 2 µs/MHz
    std::vector<bool> ppm;  // per displayed axis
    std::string color = "#1F77B4";
    double linewidth = 1.0;
    int minXTicks = 12, minYTicks = 8;
    std::array<bool, 2> grids{false, false};
    std::string colorMap = "seismic";
    bool contourConst = true;
    std::array<std::string, 2> contourColors{"#1F77B4", "#FF7F0E"};
    bool diagonalBool = false;
    double diagonalMult = 1.0;
    int contourSign = 0, contourType = 0;
    int numLevels = 20;
    double minLevels = 0.1, maxLevels = 1.0;
    int limitType = 0;
    double multiValue = 1.5;
    int projTop = 0, projRight = 0;
    bool projLimitsBool = false;
    std::array<std::optional<long long>, 4> projLimits{};
    std::array<long long, 2> projPos{0, 0};
    // overlays of the multi view
    std::vector<Overlay> overlays;
    // trace selection of the stack and array views
    std::optional<long long> stackBegin, stackEnd, stackStep;
    double spacing = 0.0;

    static ViewSettings fresh(const ViewDefaults& d, int ndimPlot);
};

class Current1D : public PlotFrame {
public:
    ~Current1D() override;
    virtual ViewKind kind() const { return ViewKind::OneD; }

    Workspace& workspace() { return *ws_; }
    const Workspace& workspace() const { return *ws_; }
    const std::shared_ptr<Workspace>& workspacePtr() const { return ws_; }
    // The master record, shared with the workspace.
    Spectrum& master() { return ws_->record(); }
    const Spectrum& master() const { return ws_->record(); }
    // The slice shown; its last axis is the current axis.
    const Spectrum& slice() const { return ws_->slice(); }
    const std::vector<long long>& axes() const { return ws_->axes(); }
    const std::vector<long long>& locList() const { return ws_->locList(); }
    ViewSettings viewSettings;

    void rename(const std::string& name);
    void startUp(bool xReset = true, bool yReset = true);

    // ---- slice selection ----
    // Takes the slice again; false when the view cannot show the data.
    virtual bool upd();
    // New displayed axes and positions; the limits are reset only when the
    // axes changed. Invalid axes or positions raise before anything changes.
    virtual void setSlice(std::vector<long long> newAxes, std::vector<long long> newLocList);
    void resetLocList();
    Selection getSelect() const;
    std::vector<long long> fixAxes(std::vector<long long> list) const;
    // Runs a step on the master through the workspace (see the top of this file).
    void run(const MacroStep& step) { ws_->run(step); }

    // ---- slice accessors (dim -1 current axis, -2 the other displayed axis) ----
    Shape shape() const { return slice().shape(); }
    std::size_t len(int dim = -1) const;
    std::size_t ndim() const { return slice().ndim(); }
    double freq(int dim = -1) const;
    double ref(int dim = -1) const;  // the reference, or freq without one
    double sw(int dim = -1) const;
    int spec(int dim = -1) const override;
    const std::vector<double>& xax(int dim = -1) const;
    bool wholeEcho(int dim = -1) const;
    bool isComplex(long long axis) const { return master().isComplex(axis); }
    std::size_t displayedAxes() const override { return slice().ndim(); }

    // ---- units ----
    int getAxType(int num = -1) const;
    bool getppm(int num = -1) const;
    double getAxMultOf(int num) const;
    double getCurrentAxMult() const { return getAxMultOf(-1); }
    // val 0..2 sets the unit, 3 ppm; the visible region stays the same.
    virtual void setAxType(int val, bool update = true, int num = -1);
    NDArray getDataType(const NDArray& values) const;
    // Order of magnitude of hypercomplex part 0 of the master (1 when all zero).
    int getOOM() const;

    // ---- simple settings ----
    void setGrids(std::array<bool, 2> grids);
    void setColorMap(int index);
    int getColorMap() const { return colorMapIndex(viewSettings.colorMap); }
    void setColor(const std::string& color);  // any colour code of colors.h
    void setLw(double lw);
    void setTickNum(int x, int y);
    void setContourColors(const std::array<std::string, 2>& colors);
    void setContourConst(bool constant) { viewSettings.contourConst = constant; }
    void setDiagonal(std::optional<bool> on, std::optional<double> mult);
    void setPlotType(int type);

    // ---- drawing ----
    // Extra curves: x in stored units, one colour code each (a single colour
    // serves every curve).
    struct ExtraCurves {
        std::vector<std::vector<double>> x, y;
        std::vector<std::string> colors;
    };
    virtual void showFid(const std::optional<HComplexData>& oldData = std::nullopt, const ExtraCurves& extra = {});
    void plotReset(bool xReset = true, bool yReset = true) override;
    const std::vector<Series>& lineXData() const { return line_xdata; }
    const std::vector<Series>& lineYData() const { return line_ydata; }

    // ---- processing operations ----
    // Each builds its step along the current axis (select: the shown slice
    // only) and runs it through the workspace: run(steps::...(axisArg())).
    void real();
    void imag();
    void abs();
    void conj();
    void applyPhase(double phase0, double phase1, bool select = false);
    void correctDFilter();
    void complexFourier();
    void realFourier();
    void fftshift(bool inv = false);
    void applyApod(std::optional<double> lor, std::optional<double> gauss,
                   std::pair<std::optional<double>, std::optional<double>> cos2, std::optional<double> hamming,
                   double shift, double shifting, std::optional<long long> shiftingAxis, bool select = false);
    void setFreq(std::optional<double> freq, std::optional<double> sw);
    void scaleSw(double scale);
    void setRef(std::optional<double> ref);
    void regrid(std::pair<double, double> limits, long long numPoints);
    void resize(long long size, long long pos);
    void lpsvd(long long nAnalyse, long long nFreq, long long nPredict, long long Direction);
    void setSpec(int val);
    void swapEcho(long long idx);
    void setWholeEcho(int value);
    void shift(long long shift, bool select = false);
    void states();
    void statesTPPI();
    void echoAntiEcho();
    void hilbert();
    // Region reductions: with newSpec the master and the macro stay untouched
    // and a processed copy of the master is returned.
    std::optional<Spectrum> integrate(const Value& pos1, const Value& pos2, bool newSpec = false);
    std::optional<Spectrum> sum(const Value& pos1, const Value& pos2, bool newSpec = false);
    std::optional<Spectrum> max(const Value& pos1, const Value& pos2, bool newSpec = false);
    std::optional<Spectrum> min(const Value& pos1, const Value& pos2, bool newSpec = false);
    std::optional<Spectrum> argmax(const Value& pos1, const Value& pos2, bool newSpec = false);
    std::optional<Spectrum> argmin(const Value& pos1, const Value& pos2, bool newSpec = false);
    std::optional<Spectrum> average(const Value& pos1, const Value& pos2, bool newSpec = false);
    std::optional<Spectrum> extract(long long pos1, long long pos2, bool newSpec = false);
    void flipLR();
    void concatenate(long long axis);
    void split(long long sections);
    void diff();
    void cumsum();
    void insert(const Value& data, long long pos);
    void delete_(const Value& pos);
    void add(const Value& data, bool select = false);
    void subtract(const Value& data, bool select = false);
    void multiply(const Value& data, bool select = false);
    void divide(const Value& data, bool select = false);
    void normalize(double value, double scale, int type, bool select = false);
    void subtractAvg(long long pos1, long long pos2);
    void fiddle(long long pos1, long long pos2, double lb);
    void shearing(double shear, long long axis, long long axis2, bool toRef);
    void reorder(std::vector<long long> pos, std::optional<long long> newLength);
    void ffm(const Value& posList, int typeVal);
    void clean(const Value& posList, int typeVal, double gamma, double threshold, long long maxIter);
    void ist(const Value& posList, int typeVal, double threshold, long long maxIter, double tracelimit);
    void directAutoPhase(int phaseNum);
    void setXax(std::vector<double> xax);
    void setNoUndo(bool val);
    void reload();

    // ---- previews ----
    // Each applies its operation to the slice copy only (current axis),
    // draws, and takes the slice again: the master, its history and its undo
    // stack never change. Errors of the operation propagate unchanged.
    void setPhaseInter(double phase0, double phase1);  // radians
    void resizePreview(long long size, long long pos);
    void swapEchoPreview(long long idx);
    void shiftPreview(long long shift);
    void deletePreview(const Value& pos);
    void multiplyPreview(const Value& data);
    void subtractAvgPreview(long long pos1, long long pos2);
    void dcOffset(std::complex<double> offset);
    void setXaxPreview(std::vector<double> xax);
    void apodPreview(std::optional<double> lor, std::optional<double> gauss,
                     std::pair<std::optional<double>, std::optional<double>> cos2, std::optional<double> hamming,
                     double shift, double shifting, std::optional<long long> shiftingAxis);
    // Draws the fitted baseline and the region marks; fits need at least
    // degree + 1 included points.
    void previewBaselineCorrection(int degree, const std::vector<long long>& removeList, bool invert);
    // Region marks of the baseline window, in display units.
    void previewRemoveList(const std::vector<long long>& removeList, bool invert);
    void resetPreviewRemoveList();

    // ---- computations for tool windows ----
    // Phases (radians) found on the slice at position 0 of its other axes.
    std::vector<double> autoPhase(int phaseNum);
    // Mean of hypercomplex part 0 over [min, max) of the current axis; 0 when equal.
    std::complex<double> getdcOffset(long long pos1, long long pos2) const;
    // Recorded forwarders: one fit on the slice's first trace subtracted from
    // every trace, or one fit per trace of the master.
    void baselineCorrection(int degree, const std::vector<long long>& removeList, bool select, bool invert);
    void baselineCorrectionAll(int degree, const std::vector<long long>& removeList, bool select, bool invert);

protected:
    // Forgets the drawn lines, bands and picks before a redraw.
    void clearDrawing();
    Current1D(ViewHost& host, std::shared_ptr<Workspace> ws);
    // Construction steps (fresh view or duplicate).
    void init(const Current1D* old);
    friend std::unique_ptr<Current1D> makeView(ViewKind, ViewHost&, std::shared_ptr<Workspace>, const Current1D*);
    virtual void resetSpacing() {}
    // More than 100 traces on the stacked axis and no step chosen: show every
    // (traces // 100 + 1)-th. False when the slice cannot be taken again.
    bool thinStack();
    bool newStackAxis_ = false;  // setSlice is moving the stack to another axis

    // A vocabulary step on the slice copy (axis -1), drawn, then the slice
    // taken again; `draw` adds to the drawing.
    void previewStep(const MacroStep& step, const std::function<void()>& draw = {});
    // Region marks of the baseline window, kept and drawn at every redraw until reset.
    void drawRemoveMarks();
    void eraseRemoveMarks();
    std::vector<long long> removeMarks_;
    bool removeMarksInvert_ = false;
    std::vector<SceneBand> markBands_;  // as drawn, to take them out again
    std::vector<Series> markLines_;
    HComplexData phaseScratch_;  // reused by the phasing preview until the slice is taken again

    // What the workspace tells the view.
    void changed(const WorkspaceChange& change);
    // The refresh after a step that ran on the master, by its name.
    void refreshAfter(const MacroStep& step);
    long long curAxis() const { return ws_->currentAxis(); }
    long long axisArg() const { return ws_->axisArg(); }
    Selection selOf(bool select) const { return ws_->select(select); }
    std::optional<Spectrum> region(const Value& pos1, const Value& pos2, bool newSpec,
                                   MacroStep (*make)(const Value&, const Value&, long long));
    std::size_t slot(int num) const;  // index into axType/ppm of displayed axis num
    void fixUnitLists();
    // x values of the current axis in display units, y of the displayed component
    std::vector<double> displayX(const std::vector<double>& stored) const;
    std::vector<double> displayY(const NDArray& values, bool imagPart = false) const;

    std::shared_ptr<Workspace> ws_;
    std::uint64_t subscription_ = 0;
    // the reference and unit multiplier before a setRef step, to move the limits
    double refBefore_ = 0.0, multBefore_ = 1.0;
};

// Scatter view: markers without lines; its duplicate is a line view.
class CurrentScatter : public Current1D {
public:
    const ViewTraits& traits() const override;
    ViewKind kind() const override { return ViewKind::Scatter; }

protected:
    using Current1D::Current1D;
    friend std::unique_ptr<Current1D> makeView(ViewKind, ViewHost&, std::shared_ptr<Workspace>, const Current1D*);
};

}  // namespace tarvik
