// Previews of the tool windows, the computations they ask of the view, and
// the baseline fit with its region marks.
#include "core/exceptions.h"
#include "core/baseline.h"
#include "view/current1D.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tarvik {

// ---------------------------------------------------------------- previews

void Current1D::previewStep(const MacroStep& step, const std::function<void()>& draw) {
    // Drops the phasing buffer: after any other preview the slice is taken again, so a buffer
    // shaped for the old slice would not match it.
    phaseScratch_ = {};
    // The workspace applies the step to the slice copy and calls this drawing callback; the header
    // says the slice is then taken again, so the master is not touched.
    ws_->preview(step, [&](const Spectrum&) {
        showFid();
        if (draw) draw();
    });
}

void Current1D::setPhaseInter(double phase0, double phase1) {
    // The slider's hot path. The unrecorded phase changes the data alone, so
    // the slice comes back from the handle held here (storage shared) rather
    // than being taken from the master again, and the phased copy goes into
    // a buffer kept for the next step: no allocation per step.
    Spectrum& data1D = ws_->previewSlice();
    // The unphased data, put back after phasing so that the slice handle always holds it.
    const HComplexData before = data1D.data;
    HComplexData work = std::move(phaseScratch_);
    // The buffer is reused only when its hypercomplex layout, part count and every part's shape
    // match, and no part shares storage with `before`. Copying into shared storage and phasing it
    // in place would change the unphased data too.
    bool reuse = work.hyper == before.hyper && work.data.size() == before.data.size();
    for (std::size_t k = 0; reuse && k < work.data.size(); ++k)
        reuse = work.data[k].shape() == before.data[k].shape() && !work.data[k].sharesStorageWith(before.data[k]);
    if (reuse) {
        for (std::size_t k = 0; k < work.data.size(); ++k)
            std::copy_n(before.data[k].data(), before.data[k].size(), work.data[k].mutableData());
    } else {
        // Otherwise a fresh copy is made, which allocates.
        work = before.copy();
    }
    data1D.data = std::move(work);
    // On failure the unphased data goes back into the slice before rethrowing, so the view never
    // keeps a half-phased slice.
    try {
        data1D.phase(phase0, phase1, -1, {}, true);
        showFid();
    } catch (...) {
        data1D.data = before;
        throw;
    }
    // The phased result becomes the buffer for the next call and the slice gets its unphased data
    // back. Each call therefore phases from zero: calling with 0.1 and then 0.2 shows 0.2, not
    // 0.3.
    phaseScratch_ = std::move(data1D.data);
    data1D.data = before;
}

void Current1D::resizePreview(long long size, long long pos) {
    // When spec() is 0, only the x limits are reset, because the length of the axis changes; the y
    // limits are kept.
    previewStep(steps::resize(size, pos, -1), [this] {
        if (spec() == 0) plotReset(true, false);
    });
}

// These previews only build the vocabulary step on axis -1 (the current axis of the slice copy)
// and hand it to previewStep.
void Current1D::swapEchoPreview(long long idx) { previewStep(steps::swapEcho(idx, -1)); }

void Current1D::shiftPreview(long long shiftBy) { previewStep(steps::shift(shiftBy, -1)); }

void Current1D::deletePreview(const Value& pos) { previewStep(steps::delete_(pos, -1)); }

void Current1D::multiplyPreview(const Value& values) { previewStep(steps::multiply(values, -1)); }

void Current1D::subtractAvgPreview(long long pos1, long long pos2) {
    previewStep(steps::subtractAvg(pos1, pos2, -1));
}

void Current1D::dcOffset(std::complex<double> offset) {
    // Refuses infinite or NaN offsets before anything is drawn; the step that follows subtracts
    // the one offset from every point of the slice copy.
    if (!std::isfinite(offset.real()) || !std::isfinite(offset.imag()))
        throw SpectrumException("Offset correction: the offset is not a finite number");
    previewStep(steps::subtractAll(Value(offset)));
}

void Current1D::setXaxPreview(std::vector<double> newXax) {
    // The axis values change, so both limits are reset to fit the new axis.
    previewStep(steps::setXax(newXax, -1), [this] { plotReset(); });
}

void Current1D::apodPreview(std::optional<double> lor, std::optional<double> gauss,
                            std::pair<std::optional<double>, std::optional<double>> cos2,
                            std::optional<double> hamming, double shift, double shifting,
                            std::optional<long long> shiftingAxis) {
    // Valid shifting axes run from -n to n-1; a negative one wraps, so with n = 3, -1 means axis
    // 2.
    const auto n = static_cast<long long>(master().ndim());
    const auto& axes = this->axes();
    Spectrum& data1D = ws_->previewSlice();
    std::optional<long long> sliceShiftingAxis;
    if (shiftingAxis) {
        long long sa = *shiftingAxis;
        if (sa < -n || sa >= n) throw SpectrumException("Not a valid shifting axis: " + std::to_string(sa));
        if (sa < 0) sa += n;
        // If the slice is two-dimensional and the shifting axis is its first displayed axis, slice
        // axis 0 carries the shifting, so each trace gets its own shift.
        if (data1D.ndim() == 2 && axes.size() == 2 && sa == axes.front()) {
            sliceShiftingAxis = 0;  // each displayed trace gets its own shift
        } else {
            // Otherwise the shifting becomes a fixed extra shift taken from this slice's position
            // on that axis. For example, shifting 0.01 at position 5 with sw 1000 adds 5e-5 to
            // shift.
            if (sa == curAxis()) throw SpectrumException("shiftingAxis cannot be equal to axis");
            const auto pos = static_cast<double>(locList()[static_cast<std::size_t>(sa)]);
            shift += shifting * pos / master().sw[static_cast<std::size_t>(sa)];
        }
    }
    // The shifting is folded into shift above unless the slice itself carries it, so it is zeroed
    // here to avoid applying it twice.
    if (!sliceShiftingAxis) shifting = 0.0;
    const HComplexData untouched = data1D.data;  // shares storage until the slice changes
    Spectrum::ApodizePreview curves;
    try {
        // The last argument makes apodize also return the window curves. If it throws, the slice
        // is taken again so that no partial change stays.
        curves = data1D.apodize(lor, gauss, cos2, hamming, shift, shifting, sliceShiftingAxis, -1, {}, true);
    } catch (...) {
        upd();
        throw;
    }
    // The windows are drawn only when spec() is 0 and the view's traits allow extra curves.
    if (spec() == 0 && traits().previewCurves) {
        // windows scaled to the largest real or imaginary value of what is shown
        const NDArray shown = getDataType(untouched.getHyperData(0));
        // The scale is the largest finite real or imaginary value of the displayed part 0, or 1
        // when there is none. With a largest value of 250, a window value of 0.5 is drawn at 125.
        double scale = -std::numeric_limits<double>::infinity();
        for (const cplx& z : shown.values())
            for (double v : {z.real(), z.imag()})
                if (std::isfinite(v)) scale = std::max(scale, v);
        if (!std::isfinite(scale)) scale = 1.0;
        ExtraCurves extra;
        extra.x = std::move(curves.t);
        extra.y = std::move(curves.windows);
        for (auto& w : extra.y)
            for (double& v : w) v *= scale;
        // A single colour code serves every window curve.
        extra.colors = {"g"};
        showFid(untouched, extra);
    } else {
        showFid(untouched);
    }
    // The apodized slice copy is discarded by taking the slice again from the master.
    upd();
}

// ---------------------------------------------------------------- computations

std::vector<double> Current1D::autoPhase(int phaseNum) {
    std::vector<double> phases;
    try {
        Spectrum& data1D = ws_->previewSlice();
        // The phases are found on the slice copy at position 0 of each of its axes; the slice is
        // taken again afterwards, on success or on failure.
        phases = data1D.autoPhase(phaseNum, -1, std::vector<long long>(data1D.ndim(), 0), true);
    } catch (...) {
        upd();
        throw;
    }
    upd();
    return phases;
}

std::complex<double> Current1D::getdcOffset(long long pos1, long long pos2) const {
    const auto L = static_cast<long long>(len());
    // Both positions may equal the length, because they are boundaries. They may come in either
    // order, and equal positions give zero.
    if (pos1 < 0 || pos2 < 0 || pos1 > L || pos2 > L)
        throw SpectrumException("Offset correction: positions out of range");
    const long long lo = std::min(pos1, pos2), hi = std::max(pos1, pos2);
    if (lo == hi) return {0.0, 0.0};
    const NDArray& part = slice().getHyperData(0);
    const auto cols = static_cast<std::size_t>(L);
    // Part 0 is read as rows of L contiguous values, since the current axis is the slice's last
    // axis. The guard keeps a zero length from dividing.
    const std::size_t rows = cols ? part.size() / cols : 0;
    const cplx* p = part.data();
    cplx total(0.0, 0.0);
    for (std::size_t r = 0; r < rows; ++r)
        for (auto i = static_cast<std::size_t>(lo); i < static_cast<std::size_t>(hi); ++i) total += p[r * cols + i];
    // This is the mean over every row. For L = 1024 with 2 rows and positions 0 and 100, 200
    // values are summed and divided by 200.
    return total / static_cast<double>(rows * static_cast<std::size_t>(hi - lo));
}

// ---------------------------------------------------------------- baseline fit

namespace {

// Plot type 1 shows the imaginary part and 3 the magnitude; 0, 2 and any other value fall back to
// the real part.
double shownPart(cplx z, int plotType) {
    switch (plotType) {
    case 1: return z.imag();
    case 3: return std::abs(z);
    default: return z.real();
    }
}

}  // namespace

// The fitted baseline of the slice's first trace, made real as displayed.
static std::vector<double> firstTraceBaseline(const Spectrum& slice, const std::vector<double>& x, int plotType,
                                              int degree, const std::vector<long long>& removeList, bool invert) {
    const std::size_t n = x.size();
    const std::vector<bool> mask = baselineMask(n, removeList, invert);
    const NDArray& part = slice.getHyperData(0);
    // With the current axis last, the first n values of part 0 are the first trace, which is
    // fitted alone (trace count 1).
    if (part.size() < n) throw SpectrumException("Baseline: no points to fit");
    const std::vector<cplx> fit = baselinePolyFitTraces(x, part.data(), 1, mask, degree);
    std::vector<double> out(n);
    for (std::size_t i = 0; i < n; ++i) out[i] = shownPart(fit[i], plotType);
    return out;
}

void Current1D::previewBaselineCorrection(int degree, const std::vector<long long>& removeList, bool invert) {
    const std::vector<double> baseline =
        firstTraceBaseline(slice(), xax(), viewSettings.plotType, degree, removeList, invert);
    // The old marks are cleared before showFid, so that the redraw does not draw them;
    // previewRemoveList then draws the new ones.
    removeMarks_.clear();
    if (!traits().previewCurves) {
        showFid();
    } else {
        ExtraCurves extra;
        extra.x = {xax()};
        // Stack views with a two-dimensional slice get the same baseline drawn once per trace;
        // other views get one curve. At least one curve is always drawn.
        const std::size_t traces = traits().stackSelection && slice().ndim() == 2 ? slice().shape()[0] : 1;
        extra.y.assign(std::max<std::size_t>(traces, 1), baseline);
        extra.colors = {"g"};
        showFid(std::nullopt, extra);
    }
    previewRemoveList(removeList, invert);
    upd();
}

void Current1D::baselineCorrection(int degree, const std::vector<long long>& removeList, bool select, bool invert) {
    const std::vector<double> baseline =
        firstTraceBaseline(slice(), xax(), viewSettings.plotType, degree, removeList, invert);
    // The baseline of the first trace is recorded as a step, so every selected trace loses the
    // same curve.
    run(steps::baselineCorrection(baseline, axisArg(), selOf(select)));
}

void Current1D::baselineCorrectionAll(int degree, const std::vector<long long>& removeList, bool /*select*/,
                                      bool invert) {
    const auto a = static_cast<std::size_t>(curAxis());
    const Shape shp = master().shape();
    const std::size_t n = shp[a];
    const std::vector<bool> mask = baselineMask(n, removeList, invert);
    // the traces laid out one after the other, fitted together, and put back
    const std::size_t last = shp.size() - 1;
    // Moving the current axis last lays each trace out as n contiguous values. With shape (8, 512)
    // and a = 0, this gives 512 traces of 8 points, each fitted on the master's x axis a.
    const NDArray lines = master().getHyperData(0).moveaxis(a, last);
    const std::size_t count = n ? lines.size() / n : 0;
    const std::vector<cplx> fit = baselinePolyFitTraces(master().xaxArray[a], lines.data(), count, mask, degree);
    std::vector<cplx> shown(fit.size());
    const int plotType = viewSettings.plotType;
    for (std::size_t i = 0; i < fit.size(); ++i) shown[i] = cplx(shownPart(fit[i], plotType), 0.0);
    // Each fit is turned into its displayed real value, moved back to the master's layout, and
    // subtracted from the whole master as one recorded step.
    const NDArray baselines = NDArray(lines.shape(), std::move(shown)).moveaxis(last, a);
    run(steps::subtractAll(Value(Value::realArray(baselines))));
}

// ---------------------------------------------------------------- region marks

void Current1D::previewRemoveList(const std::vector<long long>& removeList, bool invert) {
    // This call is made only for its range check; the mask it returns is not used.
    baselineMask(len(), removeList, invert);  // refuses positions outside the axis
    // The old marks come out of the scene before the list that drew them is replaced.
    eraseRemoveMarks();
    removeMarks_ = removeList;
    removeMarksInvert_ = invert;
    drawRemoveMarks();
    dataChanged();
    host_.redraw();
}

void Current1D::resetPreviewRemoveList() {
    eraseRemoveMarks();
    removeMarks_.clear();
    removeMarksInvert_ = false;
    dataChanged();
    host_.redraw();
}

void Current1D::eraseRemoveMarks() {
    auto& bands = scene_.bands;
    for (const SceneBand& m : markBands_) {
        // A band is matched by its bounds and colour, and only the first matching band is removed
        // for each mark, so an equal band drawn by other code survives.
        const auto it = std::find_if(bands.begin(), bands.end(), [&](const SceneBand& b) {
            return b.x0 == m.x0 && b.x1 == m.x1 && b.color == m.color;
        });
        if (it != bands.end()) bands.erase(it);
    }
    auto& lines = scene_.lines;
    lines.erase(std::remove_if(lines.begin(), lines.end(),
                               [&](const SceneLine& l) {
                                   // A line is matched by the y series it holds, which is the same
                                   // object drawAllRemoveMarks pushed into markLines_.
                                   return std::find(markLines_.begin(), markLines_.end(), l.y) != markLines_.end();
                               }),
                lines.end());
    markBands_.clear();
    markLines_.clear();
}

void Current1D::drawRemoveMarks() {
    markBands_.clear();
    markLines_.clear();
    if (removeMarks_.empty() || slice().ndim() == 0) return;
    const std::vector<double>& x = xax();
    const double mult = getCurrentAxMult();
    for (long long i : removeMarks_)
        if (i < 0 || static_cast<std::size_t>(i) >= x.size()) return;  // marks of other data
    auto at = [&](long long i) { return x[static_cast<std::size_t>(i)] * mult; };

    // a dashed mark spans far beyond the drawn data, so zooming in keeps it whole
    double ylo = std::numeric_limits<double>::infinity(), yhi = -ylo;
    for (const auto* list : {&line_ydata, &line_ydata_extra})
        for (const Series& s : *list)
            for (double v : *s)
                if (std::isfinite(v)) {
                    ylo = std::min(ylo, v);
                    yhi = std::max(yhi, v);
                }
    if (ylo > yhi) ylo = yhi = 0.0;
    double span = yhi - ylo;
    if (!(span > 0.0)) span = std::max(std::abs(yhi), 1.0);
    // With data from 0 to 2, the span is 2, so the dashed line runs from -200 to 202. A flat or
    // empty plot uses at least 1 as its span.
    const double y0 = ylo - 100.0 * span, y1 = yhi + 100.0 * span;

    const Rgba red{1.0, 0.0, 0.0, 0.25};
    // over the red band, opaque white reads as unmarked
    const Rgba white{1.0, 1.0, 1.0, 1.0};
    const Rgba bandColor = removeMarksInvert_ ? white : red;
    const Rgba lineColor = removeMarksInvert_ ? Rgba{1.0, 1.0, 1.0, 1.0} : Rgba{1.0, 0.0, 0.0, 1.0};
    // When inverted, one red band covers the whole axis, and the white bands drawn over it show
    // the chosen regions as unmarked.
    if (removeMarksInvert_) {
        double lo = std::numeric_limits<double>::infinity(), hi = -lo;
        for (double v : x)
            if (std::isfinite(v * mult)) {
                lo = std::min(lo, v * mult);
                hi = std::max(hi, v * mult);
            }
        if (lo <= hi) markBands_.push_back({lo, hi, red});
    }
    std::size_t k = 0;
    // Consecutive entries form bands. A trailing odd entry is a region with only one edge chosen
    // so far, drawn as a dashed line: {10, 40, 70} gives a band from x[10] to x[40] and a line at
    // x[70].
    for (; k + 1 < removeMarks_.size(); k += 2) {
        const double a = at(removeMarks_[k]), b = at(removeMarks_[k + 1]);
        markBands_.push_back({std::min(a, b), std::max(a, b), bandColor});
    }
    // The bands are added to the scene in order, so the full red band of the inverted mode comes
    // before the white ones.
    for (const SceneBand& b : markBands_) scene_.bands.push_back(b);
    if (k < removeMarks_.size()) {
        const double p = at(removeMarks_[k]);
        SceneLine l;
        l.x = std::make_shared<const std::vector<double>>(std::vector<double>{p, p});
        l.y = std::make_shared<const std::vector<double>>(std::vector<double>{y0, y1});
        l.color = lineColor;
        l.width = viewSettings.linewidth;
        l.style = LineStyle::Dashed;
        l.role = LineRole::Extra;
        markLines_.push_back(l.y);
        scene_.lines.push_back(std::move(l));
    }
}

}  // namespace tarvik
