// Previews of the tool windows, the computations they ask of the view, and
// the baseline fit with its region marks.
#include "core/exceptions.h"
#include "view/current1D.h"

#include <Eigen/Dense>

#include <algorithm>
#include <cmath>
#include <limits>

namespace tarvik {

// ---------------------------------------------------------------- previews

void Current1D::preview(const std::function<void(Spectrum&)>& op, const std::function<void()>& draw) {
    try {
        op(data1D);
        showFid();
        if (draw) draw();
    } catch (...) {
        // a half-done preview must not stay on the slice
        upd();
        throw;
    }
    upd();
}

void Current1D::setPhaseInter(double phase0, double phase1) {
    // The slider's hot path. The unrecorded phase changes the data alone, so
    // the slice comes back from the handle held here (storage shared) rather
    // than being taken from the master again, and the phased copy goes into
    // a buffer kept for the next step: no allocation per step.
    const HComplexData before = data1D.data;
    HComplexData work = std::move(phaseScratch_);
    bool reuse = work.hyper == before.hyper && work.data.size() == before.data.size();
    for (std::size_t k = 0; reuse && k < work.data.size(); ++k)
        reuse = work.data[k].shape() == before.data[k].shape() && !work.data[k].sharesStorageWith(before.data[k]);
    if (reuse) {
        for (std::size_t k = 0; k < work.data.size(); ++k)
            std::copy_n(before.data[k].data(), before.data[k].size(), work.data[k].mutableData());
    } else {
        work = before.copy();
    }
    data1D.data = std::move(work);
    try {
        data1D.phase(phase0, phase1, -1, {}, true);
        showFid();
    } catch (...) {
        data1D.data = before;
        throw;
    }
    phaseScratch_ = std::move(data1D.data);
    data1D.data = before;
}

void Current1D::resizePreview(long long size, long long pos) {
    preview([&](Spectrum& s) { s.resize(size, pos, -1); }, [this] {
        if (spec() == 0) plotReset(true, false);
    });
}

void Current1D::swapEchoPreview(long long idx) {
    preview([&](Spectrum& s) { s.swapEcho(idx, -1); });
}

void Current1D::shiftPreview(long long shiftBy) {
    preview([&](Spectrum& s) { s.shift(shiftBy, -1); });
}

void Current1D::deletePreview(const Value& pos) {
    preview([&](Spectrum& s) { s.delete_(pos, -1); });
}

void Current1D::multiplyPreview(const Value& values) {
    preview([&](Spectrum& s) { s.multiply(values, -1); });
}

void Current1D::subtractAvgPreview(long long pos1, long long pos2) {
    preview([&](Spectrum& s) { s.subtractAvg(pos1, pos2, -1); });
}

void Current1D::dcOffset(std::complex<double> offset) {
    if (!std::isfinite(offset.real()) || !std::isfinite(offset.imag()))
        throw SpectrumException("Offset correction: the offset is not a finite number");
    preview([&](Spectrum& s) { s.subtract(Value(offset)); });
}

void Current1D::setXaxPreview(std::vector<double> newXax) {
    preview([&](Spectrum& s) { s.setXax(std::move(newXax), -1); }, [this] { plotReset(); });
}

void Current1D::apodPreview(std::optional<double> lor, std::optional<double> gauss,
                            std::pair<std::optional<double>, std::optional<double>> cos2,
                            std::optional<double> hamming, double shift, double shifting,
                            std::optional<long long> shiftingAxis) {
    const auto n = static_cast<long long>(data->ndim());
    std::optional<long long> sliceShiftingAxis;
    if (shiftingAxis) {
        long long sa = *shiftingAxis;
        if (sa < -n || sa >= n) throw SpectrumException("Not a valid shifting axis: " + std::to_string(sa));
        if (sa < 0) sa += n;
        if (data1D.ndim() == 2 && axes.size() == 2 && sa == axes.front()) {
            sliceShiftingAxis = 0;  // each displayed trace gets its own shift
        } else {
            if (sa == curAxis()) throw SpectrumException("shiftingAxis cannot be equal to axis");
            const auto pos = static_cast<double>(locList[static_cast<std::size_t>(sa)]);
            shift += shifting * pos / data->sw[static_cast<std::size_t>(sa)];
        }
    }
    if (!sliceShiftingAxis) shifting = 0.0;
    const HComplexData untouched = data1D.data;  // shares storage until the slice changes
    Spectrum::ApodizePreview curves;
    try {
        curves = data1D.apodize(lor, gauss, cos2, hamming, shift, shifting, sliceShiftingAxis, -1, {}, true);
    } catch (...) {
        upd();
        throw;
    }
    if (spec() == 0 && !isContourType()) {
        // windows scaled to the largest real or imaginary value of what is shown
        const NDArray shown = getDataType(untouched.getHyperData(0));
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
        extra.colors = {"g"};
        showFid(untouched, extra);
    } else {
        showFid(untouched);
    }
    upd();
}

// ---------------------------------------------------------------- computations

std::vector<double> Current1D::autoPhase(int phaseNum) {
    std::vector<double> phases;
    try {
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
    if (pos1 < 0 || pos2 < 0 || pos1 > L || pos2 > L)
        throw SpectrumException("Offset correction: positions out of range");
    const long long lo = std::min(pos1, pos2), hi = std::max(pos1, pos2);
    if (lo == hi) return {0.0, 0.0};
    const NDArray& part = data1D.getHyperData(0);
    const auto cols = static_cast<std::size_t>(L);
    const std::size_t rows = cols ? part.size() / cols : 0;
    const cplx* p = part.data();
    cplx total(0.0, 0.0);
    for (std::size_t r = 0; r < rows; ++r)
        for (auto i = static_cast<std::size_t>(lo); i < static_cast<std::size_t>(hi); ++i) total += p[r * cols + i];
    return total / static_cast<double>(rows * static_cast<std::size_t>(hi - lo));
}

// ---------------------------------------------------------------- baseline fit

std::vector<bool> Current1D::baselineMask(std::size_t n, const std::vector<long long>& removeList, bool invert) {
    const auto L = static_cast<long long>(n);
    for (long long i : removeList)
        if (i < 0 || i >= L) throw SpectrumException("Baseline: position " + std::to_string(i) + " is out of range");
    std::vector<bool> mask(n, true);
    for (std::size_t k = 0; k + 1 < removeList.size(); k += 2) {
        const long long lo = std::min(removeList[k], removeList[k + 1]);
        const long long hi = std::max(removeList[k], removeList[k + 1]);
        for (long long i = lo; i <= hi; ++i) mask[static_cast<std::size_t>(i)] = false;
    }
    if (invert) mask.flip();
    return mask;
}

namespace {

// One least-squares problem for several traces that share x and the mask:
// `traces` holds them one after the other, each x.size() long. The powers
// are taken of x moved and scaled into [-1, 1], which keeps the normal
// equations of high degrees or large x (Hz) well conditioned; the result is
// the same polynomial.
std::vector<cplx> polyFitTraces(const std::vector<double>& x, const cplx* traces, std::size_t count,
                                const std::vector<bool>& mask, int degree) {
    const std::size_t n = x.size();
    if (degree < 0) throw SpectrumException("Baseline: the degree cannot be negative");
    if (mask.size() != n) throw SpectrumException("Baseline: the mask does not match the data");
    std::vector<std::size_t> used;
    for (std::size_t i = 0; i < n; ++i)
        if (mask[i]) used.push_back(i);
    const auto terms = static_cast<std::size_t>(degree) + 1;
    if (used.size() < terms) throw SpectrumException("Baseline: no points to fit");
    double lo = std::numeric_limits<double>::infinity(), hi = -lo;
    for (double v : x) {
        if (!std::isfinite(v)) throw SpectrumException("Baseline: the axis has values that are not finite");
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
    const double centre = 0.5 * (lo + hi);
    const double half = hi > lo ? 0.5 * (hi - lo) : 1.0;
    auto powers = [&](double xv, double* row) {
        const double u = (xv - centre) / half;
        double p = 1.0;
        for (std::size_t j = 0; j < terms; ++j, p *= u) row[j] = p;
    };

    const auto m = static_cast<Eigen::Index>(used.size());
    const auto t = static_cast<Eigen::Index>(terms);
    Eigen::MatrixXd A(m, t);
    std::vector<double> row(terms);
    for (Eigen::Index r = 0; r < m; ++r) {
        powers(x[used[static_cast<std::size_t>(r)]], row.data());
        for (Eigen::Index j = 0; j < t; ++j) A(r, j) = row[static_cast<std::size_t>(j)];
    }
    // real and imaginary parts of every trace are columns of one right-hand side
    const auto cols = static_cast<Eigen::Index>(2 * count);
    Eigen::MatrixXd B(m, cols);
    for (std::size_t k = 0; k < count; ++k)
        for (Eigen::Index r = 0; r < m; ++r) {
            const cplx v = traces[k * n + used[static_cast<std::size_t>(r)]];
            if (!std::isfinite(v.real()) || !std::isfinite(v.imag()))
                throw SpectrumException("Baseline: the data to fit are not finite");
            B(r, static_cast<Eigen::Index>(2 * k)) = v.real();
            B(r, static_cast<Eigen::Index>(2 * k + 1)) = v.imag();
        }
    const Eigen::MatrixXd C = A.colPivHouseholderQr().solve(B);

    std::vector<cplx> out(n * count);
    for (std::size_t i = 0; i < n; ++i) {
        powers(x[i], row.data());
        for (std::size_t k = 0; k < count; ++k) {
            double re = 0.0, im = 0.0;
            for (std::size_t j = terms; j-- > 0;) {
                re += row[j] * C(static_cast<Eigen::Index>(j), static_cast<Eigen::Index>(2 * k));
                im += row[j] * C(static_cast<Eigen::Index>(j), static_cast<Eigen::Index>(2 * k + 1));
            }
            out[k * n + i] = cplx(re, im);
        }
    }
    return out;
}

}  // namespace

std::vector<std::complex<double>> Current1D::baselinePolyFit(const std::vector<double>& x,
                                                             const std::vector<std::complex<double>>& values,
                                                             const std::vector<bool>& mask, int degree) {
    if (values.size() != x.size()) throw SpectrumException("Baseline: the data do not match the axis");
    return polyFitTraces(x, values.data(), 1, mask, degree);
}

namespace {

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
    const std::vector<bool> mask = Current1D::baselineMask(n, removeList, invert);
    const NDArray& part = slice.getHyperData(0);
    if (part.size() < n) throw SpectrumException("Baseline: no points to fit");
    const std::vector<cplx> fit = polyFitTraces(x, part.data(), 1, mask, degree);
    std::vector<double> out(n);
    for (std::size_t i = 0; i < n; ++i) out[i] = shownPart(fit[i], plotType);
    return out;
}

void Current1D::previewBaselineCorrection(int degree, const std::vector<long long>& removeList, bool invert) {
    const std::vector<double> baseline =
        firstTraceBaseline(data1D, xax(), viewSettings.plotType, degree, removeList, invert);
    removeMarks_.clear();
    if (isContourType()) {
        showFid();
    } else {
        ExtraCurves extra;
        extra.x = {xax()};
        const std::size_t traces = isStackType() && data1D.ndim() == 2 ? data1D.shape()[0] : 1;
        extra.y.assign(std::max<std::size_t>(traces, 1), baseline);
        extra.colors = {"g"};
        showFid(std::nullopt, extra);
    }
    previewRemoveList(removeList, invert);
    upd();
}

void Current1D::baselineCorrection(int degree, const std::vector<long long>& removeList, bool select, bool invert) {
    const std::vector<double> baseline =
        firstTraceBaseline(data1D, xax(), viewSettings.plotType, degree, removeList, invert);
    const long long a = curAxis();
    const Selection sel = selOf(select);
    apply("baselineCorrection", {{Value(Value::realArray(baseline)), axisArg(), selArg(select)}},
          [&](Spectrum& s) { s.baselineCorrection(baseline, a, sel); }, Refresh::R);
}

void Current1D::baselineCorrectionAll(int degree, const std::vector<long long>& removeList, bool /*select*/,
                                      bool invert) {
    const auto a = static_cast<std::size_t>(curAxis());
    const Shape shp = data->shape();
    const std::size_t n = shp[a];
    const std::vector<bool> mask = baselineMask(n, removeList, invert);
    // the traces laid out one after the other, fitted together, and put back
    const std::size_t last = shp.size() - 1;
    const NDArray lines = data->getHyperData(0).moveaxis(a, last);
    const std::size_t count = n ? lines.size() / n : 0;
    const std::vector<cplx> fit = polyFitTraces(data->xaxArray[a], lines.data(), count, mask, degree);
    std::vector<cplx> shown(fit.size());
    const int plotType = viewSettings.plotType;
    for (std::size_t i = 0; i < fit.size(); ++i) shown[i] = cplx(shownPart(fit[i], plotType), 0.0);
    const NDArray baselines = NDArray(lines.shape(), std::move(shown)).moveaxis(last, a);
    const Value arg(Value::realArray(baselines));
    apply("subtract", {{arg}}, [&](Spectrum& s) { s.subtract(arg); }, Refresh::R);
}

// ---------------------------------------------------------------- region marks

void Current1D::previewRemoveList(const std::vector<long long>& removeList, bool invert) {
    baselineMask(len(), removeList, invert);  // refuses positions outside the axis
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
        const auto it = std::find_if(bands.begin(), bands.end(), [&](const SceneBand& b) {
            return b.x0 == m.x0 && b.x1 == m.x1 && b.color == m.color;
        });
        if (it != bands.end()) bands.erase(it);
    }
    auto& lines = scene_.lines;
    lines.erase(std::remove_if(lines.begin(), lines.end(),
                               [&](const SceneLine& l) {
                                   return std::find(markLines_.begin(), markLines_.end(), l.y) != markLines_.end();
                               }),
                lines.end());
    markBands_.clear();
    markLines_.clear();
}

void Current1D::drawRemoveMarks() {
    markBands_.clear();
    markLines_.clear();
    if (removeMarks_.empty() || data1D.ndim() == 0) return;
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
    const double y0 = ylo - 100.0 * span, y1 = yhi + 100.0 * span;

    const Rgba red{1.0, 0.0, 0.0, 0.25};
    // over the red band, opaque white reads as unmarked
    const Rgba white{1.0, 1.0, 1.0, 1.0};
    const Rgba bandColor = removeMarksInvert_ ? white : red;
    const Rgba lineColor = removeMarksInvert_ ? Rgba{1.0, 1.0, 1.0, 1.0} : Rgba{1.0, 0.0, 0.0, 1.0};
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
    for (; k + 1 < removeMarks_.size(); k += 2) {
        const double a = at(removeMarks_[k]), b = at(removeMarks_[k + 1]);
        markBands_.push_back({std::min(a, b), std::max(a, b), bandColor});
    }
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
