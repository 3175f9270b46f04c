/*
 * Draws the multi view's overlays and manages their settings. Each overlay holds a shared record,
 * one displayed axis, positions for every axis, a colour, a scale, an offset and a shift. Every
 * setter finds its overlay through at(), so a bad index throws before anything is stored. The
 * colour, scale, offset, shift, add and delete setters redraw at once, while setExtraSlice and
 * resetExtraLocList only store. showFid builds the overlay lines first, then lets the base draw
 * the main data, and then places the overlays in front of the scene's list so they are drawn
 * beneath it.
 */
#include "view/currentMulti.h"

#include "core/exceptions.h"
#include "view/units.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tarvik {

namespace {
// Every non-finite coordinate becomes this one quiet NaN, so the series never hold an infinity.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
double finiteOrNaN(double v) { return std::isfinite(v) ? v : kNaN; }
}  // namespace

// Built once on first call: only yResize differs from the default traits.
const ViewTraits& CurrentMulti::traits() const {
    static const ViewTraits t = [] {
        ViewTraits s;
        s.yResize = true;
        return s;
    }();
    return t;
}

Overlay& CurrentMulti::at(std::size_t num) {
    if (num >= viewSettings.overlays.size()) throw SpectrumException("No overlay " + std::to_string(num));
    return viewSettings.overlays[num];
}

// The colour index is the count before appending plus one, so the first overlay gets cycleColor(1)
// and the second gets cycleColor(2).
void CurrentMulti::addExtraData(std::shared_ptr<Spectrum> data, const std::string& name) {
    if (!data || data->ndim() == 0) throw SpectrumException("No data to add");
    Overlay o;
    const auto n = static_cast<long long>(data->ndim());
    o.loc.assign(static_cast<std::size_t>(n), 0);
    o.axes = {n - 1};
    o.color = cycleColor(static_cast<long long>(viewSettings.overlays.size()) + 1);
    o.name = name;
    o.data = std::move(data);
    viewSettings.overlays.push_back(std::move(o));
    showFid();
}

// Called only for its range check, so a bad index throws before the erase; the overlays after it
// move down one index.
void CurrentMulti::delExtraData(std::size_t num) {
    at(num);
    viewSettings.overlays.erase(viewSettings.overlays.begin() + static_cast<long>(num));
    showFid();
}

void CurrentMulti::setExtraSlice(std::size_t num, std::vector<long long> axes, std::vector<long long> locList) {
    Overlay& o = at(num);
    const auto n = static_cast<long long>(o.data->ndim());
    if (axes.size() != 1) throw SpectrumException("Wrong number of displayed axes");
    // A negative axis counts from the end: with n = 3, -1 becomes 2.
    long long a = axes[0] < 0 ? axes[0] + n : axes[0];
    if (a < 0 || a >= n) throw SpectrumException("Not a valid axis for Spectrum");
    // Positions are checked only for their count, not their range; overlaySlice resets them if the
    // slice cannot be taken.
    if (locList.size() != static_cast<std::size_t>(n)) throw SpectrumException("Wrong number of positions");
    o.axes = {a};
    o.loc = std::move(locList);
}

void CurrentMulti::setExtraColor(std::size_t num, const Rgba& color) {
    at(num).color = color;
    showFid();
}

void CurrentMulti::setExtraScale(std::size_t num, double scale) {
    // Scale multiplies the overlay's y values, offset adds to them, and shift adds to x in display
    // units.
    if (!std::isfinite(scale)) throw SpectrumException("Not a valid scale");
    at(num).scale = scale;
    showFid();
}

void CurrentMulti::setExtraOffset(std::size_t num, double offset) {
    if (!std::isfinite(offset)) throw SpectrumException("Not a valid offset");
    at(num).offset = offset;
    showFid();
}

void CurrentMulti::setExtraShift(std::size_t num, double shift) {
    if (!std::isfinite(shift)) throw SpectrumException("Not a valid shift");
    at(num).shift = shift;
    showFid();
}

std::array<int, 3> CurrentMulti::getExtraColor(std::size_t num) const {
    if (num >= viewSettings.overlays.size()) throw SpectrumException("No overlay " + std::to_string(num));
    const Rgba& c = viewSettings.overlays[num].color;
    // For example, 0.5 gives 127.5, which truncates to 127; components outside 0–1 clamp to 0 or
    // 255.
    auto comp = [](double v) { return static_cast<int>(std::trunc(std::clamp(v, 0.0, 1.0) * 255.0)); };
    return {comp(c.r), comp(c.g), comp(c.b)};
}

void CurrentMulti::resetExtraLocList(std::optional<std::size_t> num) {
    // An index beyond the list matches nothing, so it is ignored without an error.
    for (std::size_t i = 0; i < viewSettings.overlays.size(); ++i)
        if (!num || *num == i) {
            Overlay& o = viewSettings.overlays[i];
            o.loc.assign(o.data->ndim(), 0);
        }
}

// Changes the overlay in place despite the const method, because the overlay is taken by non-const
// reference.
Spectrum CurrentMulti::overlaySlice(Overlay& o) const {
    const auto n = static_cast<long long>(o.data->ndim());
    if (o.axes.size() != 1 || o.axes[0] < 0 || o.axes[0] >= n) {
        // its data lost the axis: its last axis at position 0
        o.axes = {n - 1};
        o.loc.assign(static_cast<std::size_t>(n), 0);
    }
    if (o.loc.size() != static_cast<std::size_t>(n)) o.loc.assign(static_cast<std::size_t>(n), 0);
    std::vector<long long> axes = o.axes;
    try {
        return o.data->getSlice(axes, o.loc);
    } catch (const std::exception&) {
        o.loc.assign(static_cast<std::size_t>(n), 0);
        axes = o.axes;
        return o.data->getSlice(axes, o.loc);
    }
}

void CurrentMulti::showFid(const std::optional<HComplexData>& oldData, const ExtraCurves& extra) {
    std::vector<SceneLine> overlayLines;
    std::vector<Series> ox, oy;
    const int axType = getAxType();
    // The ppm choice of the last entry applies to every overlay; with no entries it is off.
    const bool ppm = viewSettings.ppm.empty() ? false : viewSettings.ppm.back();
    for (Overlay& o : viewSettings.overlays) {
        if (!o.data || o.data->ndim() == 0) continue;
        const Spectrum s = overlaySlice(o);
        const std::size_t a = s.ndim() - 1;
        // ppm only where the overlay has a frequency and reference (else its frequency unit)
        const bool hasPpm = ppm && s.freq[a] != 0.0 && !(s.ref[a] && *s.ref[a] == 0.0);
        // Each overlay uses its own spectrum flag, frequency and reference, so overlays of
        // different records line up in the shared unit.
        const double m = getAxMult(s.spec[a], axType, hasPpm, s.freq[a], s.refOf(a));
        const auto& xs = s.xaxArray[a];
        const NDArray shown = getDataType(s.getHyperData(0));
        auto x = std::make_shared<std::vector<double>>(xs.size());
        auto y = std::make_shared<std::vector<double>>(xs.size());
        for (std::size_t i = 0; i < xs.size(); ++i) {
            (*x)[i] = finiteOrNaN(o.shift + xs[i] * m);
            (*y)[i] = i < shown.size() ? finiteOrNaN(shown[i].real() * o.scale + o.offset) : kNaN;
        }
        SceneLine l;
        l.x = x;
        l.y = y;
        l.color = o.color;
        l.width = viewSettings.linewidth;
        const bool single = xs.size() == 1;
        l.style = single ? LineStyle::None : LineStyle::Solid;
        l.marker = single ? Marker::Circle : Marker::None;
        l.label = o.data->name;
        l.role = LineRole::Extra;
        // Ties keep both flags, and NaN comparisons are false, so NaN never breaks monotonicity.
        // For example, 3,2,2,1 leaves falling true.
        bool rising = true, falling = true;
        for (std::size_t i = 1; i < x->size(); ++i) {
            rising = rising && !((*x)[i] < (*x)[i - 1]);
            falling = falling && !((*x)[i] > (*x)[i - 1]);
        }
        l.monotonicX = rising || falling;
        overlayLines.push_back(std::move(l));
        ox.push_back(x);
        oy.push_back(y);
    }
    // The overlay lines are already built here and are put in afterwards.
    Current1D::showFid(oldData, extra);
    // the imaginary line is red here; the overlays lie beneath the main data
    for (SceneLine& l : scene_.lines)
        if (l.role == LineRole::Imag) l.color = Rgba{1, 0, 0, 1};
    // Inserting at the front keeps the overlays beneath the main data; their series go after
    // whatever the base put in the extra lists.
    scene_.lines.insert(scene_.lines.begin(), overlayLines.begin(), overlayLines.end());
    line_xdata_extra.insert(line_xdata_extra.end(), ox.begin(), ox.end());
    line_ydata_extra.insert(line_ydata_extra.end(), oy.begin(), oy.end());
    dataChanged();
    applyLimits();
}

}  // namespace tarvik
