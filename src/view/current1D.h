#pragma once
// The current view of a workspace: which slice of the master record is shown
// and how, the processing front through which every operation reaches the
// master, and the 1D drawing (Scene) of that slice.
//
// Processing front: each forwarder applies the Spectrum operation of the
// same name to the master along the current axis, then hands the macro step
// (axes recorded as negative indices, counted before the operation) to the
// host, then refreshes the slice and the scene. A failing operation raises
// its own exception, records nothing and leaves the view as it was.
//
// Views are built through create()/copyCurrent(): construction calls
// overridable steps, so it cannot live in the constructors.
#include "core/spectrum.h"
#include "view/plotFrame.h"

#include <array>
#include <complex>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tarvik {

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
    // overlays of the multi view: parallel lists, one entry per overlay
    std::vector<std::shared_ptr<Spectrum>> extraData;
    std::vector<std::vector<long long>> extraLoc;
    std::vector<Rgba> extraColor;
    std::vector<std::string> extraName;
    std::vector<std::vector<long long>> extraAxes;
    std::vector<double> extraScale, extraOffset, extraShift;
    // trace selection of the stack and array views
    std::optional<long long> stackBegin, stackEnd, stackStep;
    double spacing = 0.0;

    static ViewSettings fresh(const ViewDefaults& d, int ndimPlot);
    void clearOverlays();
};

enum class ViewKind { Line, Scatter, Stacked };

class Current1D : public PlotFrame {
public:
    // A fresh view (displayed axis = the master's last, positions 0, limits
    // reset) or, with duplicateCurrent, one taking over that view's state.
    static std::unique_ptr<Current1D> create(ViewKind kind, ViewHost& host, std::shared_ptr<Spectrum> data,
                                             const Current1D* duplicateCurrent = nullptr);
    // A duplicate of this view of the same class (the scatter view gives a line view).
    virtual std::unique_ptr<Current1D> copyCurrent(ViewHost& host, std::shared_ptr<Spectrum> data) const;
    virtual ViewKind kind() const { return ViewKind::Line; }

    std::shared_ptr<Spectrum> data;  // the master, shared with the workspace
    Spectrum data1D;  // the slice shown; its last axis is the current axis
    std::vector<long long> axes;  // displayed axes of the master; the last is the current axis
    std::vector<long long> locList;  // one position per axis of the master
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

    // ---- slice accessors (dim -1 current axis, -2 the other displayed axis) ----
    Shape shape() const { return data1D.shape(); }
    std::size_t len(int dim = -1) const;
    std::size_t ndim() const { return data1D.ndim(); }
    double freq(int dim = -1) const;
    double ref(int dim = -1) const;  // the reference, or freq without one
    double sw(int dim = -1) const;
    int spec(int dim = -1) const override;
    const std::vector<double>& xax(int dim = -1) const;
    bool wholeEcho(int dim = -1) const;
    bool isComplex(long long axis) const { return data->isComplex(axis); }
    std::size_t displayedAxes() const override { return data1D.ndim(); }

    // ---- units ----
    int getAxType(int num = -1) const;
    bool getppm(int num = -1) const;
    double getAxMultOf(int num) const;
    double getCurrentAxMult() const { return getAxMultOf(-1); }
    // val 0..2 sets the unit, 3 ppm; the visible region stays the same.
    void setAxType(int val, bool update = true, int num = -1);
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

    // ---- processing front ----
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
    // Least-squares polynomial in powers of x through the masked points,
    // evaluated at every x.
    static std::vector<std::complex<double>> baselinePolyFit(const std::vector<double>& x,
                                                             const std::vector<std::complex<double>>& data,
                                                             const std::vector<bool>& mask, int degree);
    // Recorded forwarders: one fit on the slice's first trace subtracted from
    // every trace, or one fit per trace of the master.
    void baselineCorrection(int degree, const std::vector<long long>& removeList, bool select, bool invert);
    void baselineCorrectionAll(int degree, const std::vector<long long>& removeList, bool select, bool invert);
    // Fit mask of n points: every complete pair of the remove list excludes
    // its points (both ends), a trailing index none; invert keeps only those.
    static std::vector<bool> baselineMask(std::size_t n, const std::vector<long long>& removeList, bool invert);

protected:
    // Forgets the drawn lines, bands and picks before a redraw.
    void clearDrawing();
    Current1D(ViewHost& host, std::shared_ptr<Spectrum> data);
    // Construction steps (fresh view or duplicate).
    void init(const Current1D* old);
    virtual void resetSpacing() {}
    virtual bool isStackType() const { return false; }
    virtual bool isContourType() const { return false; }

    // The preview pattern: op on the slice copy, the drawing, the slice taken again.
    void preview(const std::function<void(Spectrum&)>& op, const std::function<void()>& draw = {});
    // Region marks of the baseline window, kept and drawn at every redraw until reset.
    void drawRemoveMarks();
    void eraseRemoveMarks();
    std::vector<long long> removeMarks_;
    bool removeMarksInvert_ = false;
    std::vector<SceneBand> markBands_;  // as drawn, to take them out again
    std::vector<Series> markLines_;
    HComplexData phaseScratch_;  // reused by the phasing preview until the slice is taken again

    enum class Refresh { None, R, RL, RSL };
    void refresh(Refresh r);
    // The operation, then its step, then the refresh.
    void apply(const std::string& name, Tuple args, const std::function<void(Spectrum&)>& op, Refresh r);
    long long curAxis() const { return axes.back(); }
    Value axisArg() const;  // the current axis as a negative index of the master
    Value selArg(bool select) const;
    Selection selOf(bool select) const;
    std::optional<Spectrum> region(const std::string& name, const Value& pos1, const Value& pos2, bool newSpec,
                                   void (Spectrum::*op)(const Value&, const Value&, long long));
    std::size_t slot(int num) const;  // index into axType/ppm of displayed axis num
    void fixUnitLists();
    // x values of the current axis in display units, y of the displayed component
    std::vector<double> displayX(const std::vector<double>& stored) const;
    std::vector<double> displayY(const NDArray& values, bool imagPart = false) const;
};

// Scatter view: markers without lines; no duplicate of its own.
class CurrentScatter : public Current1D {
public:
    const ViewTraits& traits() const override;
    ViewKind kind() const override { return ViewKind::Scatter; }
    std::unique_ptr<Current1D> copyCurrent(ViewHost& host, std::shared_ptr<Spectrum> data) const override;

protected:
    using Current1D::Current1D;
    friend class Current1D;
};

}  // namespace tarvik
