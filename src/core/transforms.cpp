// Transforms, parts of (hyper)complex data, hypercomplex conversions, per-axis
// acquisition settings and phasing of a Spectrum.
#include "exceptions.h"
#include "fft.h"
#include "fftPairs.h"
#include "literal.h"
#include "memoryLimit.h"
#include "powell.h"
#include "spectrum.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tarvik {

namespace {

// Turns a zero-based axis into the one-based dimension number shown in history lines and messages,
// so axis 0 reads as "1".
std::string dimText(std::size_t axis) { return std::to_string(axis + 1); }
std::string degreesText(double rad) { return realText(rad * 180.0 / std::numbers::pi); }

// Gives the hypercomplex mask bit of an axis: axis 2 gives 4. From axis 31 on, no bit fits in an
// int, so 0 comes back and every reorder for that axis is skipped.
int axisBit(std::size_t axis) { return axis < 31 ? 1 << axis : 0; }

// A zero bit stands for an axis with no hypercomplex partner, so nothing is reordered.
void reorderBit(HComplexData& d, int bit) {
    if (bit) d.icomplexReorderBit(bit);
}

// An empty selection counts as whole, since all_of holds on no elements. Any integer index, or any
// slice with a bound or a step, makes it partial.
bool isWhole(const Selection& sel) {
    return std::all_of(sel.begin(), sel.end(), [](const Index& i) {
        const auto* s = std::get_if<Slice>(&i);
        return s && *s == Slice{};
    });
}

// History lines name the slice only for a partial selection.
std::string sliceSuffix(const Selection& sel) { return isWhole(sel) ? "" : " with slice " + selectionText(sel); }

// Transforms and phasing divide by and index into the axis length, so an empty axis is refused
// before any undo step or history line is made.
void requirePoints(const Spectrum& s, std::size_t axis) {
    if (s.shape()[axis] == 0) throw SpectrumException("Dimension " + dimText(axis) + " has no data points");
}

// The components a complex reorder for `bit` mixes, as (mask m, mask m + bit)
// index pairs, and the ones it leaves alone; none when the reorder would have
// to add missing partners first (those take the whole-array passes).
struct Pairing {
    // Each pair holds the component indices of masks m and m + bit, with the first of the two
    // lacking the bit.
    std::vector<std::pair<std::size_t, std::size_t>> pairs;
    std::vector<std::size_t> singles;
};

// Example with hyper {0,1,2,3} and bit 2: this gives pairs (0,2) and (1,3). With hyper {0,1,2} and
// bit 2, mask 1 has no partner 3, so none comes back. When the last mask lacks the bit, every
// component is a single.
std::optional<Pairing> pairing(const HComplexData& d, int bit) {
    Pairing p;
    // Only the last mask is tested for the bit; if it lacks the bit, the reorder is taken to mix
    // nothing.
    const bool mixes = bit && !d.hyper.empty() && (d.hyper.back() & bit);
    for (std::size_t k = 0; k < d.hyper.size(); ++k) {
        if (!mixes) {
            p.singles.push_back(k);
            continue;
        }
        // Masks that carry the bit are reached as partners of their lower mask and are not paired
        // again.
        if (d.hyper[k] & bit) continue;
        const auto it = std::find(d.hyper.begin(), d.hyper.end(), d.hyper[k] + bit);
        if (it == d.hyper.end()) return std::nullopt;
        p.pairs.emplace_back(k, static_cast<std::size_t>(it - d.hyper.begin()));
    }
    // Every component must end up in exactly one pair; otherwise the pairing is refused.
    if (mixes && 2 * p.pairs.size() != d.hyper.size()) return std::nullopt;
    return p;
}

// The complex reorder for the bit of a pairing, in place: every partner
// exists, so no component is added and the values only move.
void reorderPairs(HComplexData& d, const Pairing& p) {
    // The swap undoes itself. After one pass a = (x.re, y.re) and b = (x.im, y.im); a second pass
    // gives back (x.re, x.im) and (y.re, y.im). This is why callers run it both before and after
    // their transforms.
    for (const auto& [i, j] : p.pairs) {
        cplx* a = d.data[i].mutableData();
        cplx* b = d.data[j].mutableData();
        const std::size_t m = d.data[i].size();
        for (std::size_t k = 0; k < m; ++k) {
            const cplx x = a[k], y = b[k];
            a[k] = cplx(x.real(), y.real());
            b[k] = cplx(x.imag(), y.imag());
        }
    }
}

// True when transforms and phase factors can be undone by their inverse up to
// rounding: nothing non-finite and nothing near overflow (a transform sums up
// to 2^31 values).
bool invertibleValues(const HComplexData& d) {
    // With up to 2^31 summed values, 1e290 · 2^31 stays below the double maximum of about 1.8e308.
    constexpr double limit = 1e290;
    for (const NDArray& c : d.data) {
        const auto* p = reinterpret_cast<const double*>(c.data());
        const std::size_t m = 2 * c.size();
        bool bad = false;
        // The negated comparison also catches NaN, because every comparison with NaN is false.
        // Every value of a component is scanned before the check returns.
        for (std::size_t i = 0; i < m; ++i) bad |= !(std::fabs(p[i]) <= limit);
        if (bad) return false;
    }
    return true;
}

// The inverse step when it restores the data, else none: the contract then
// takes a snapshot instead.
UndoStep inverseIfExact(const Spectrum& s, UndoStep inverse) {
    // With undo turned off, the inverse is passed on without scanning the data.
    return s.noUndo || invertibleValues(s.data) ? std::move(inverse) : UndoStep{};
}

// Forward transform of a time-domain axis or inverse of a frequency-domain one,
// with the first-point rule, the domain flag and the coordinates.
void fourier(Spectrum& s, std::size_t axis) {
    // A zero domain flag means time domain, so the transform runs forward; otherwise it runs as
    // the inverse.
    const bool forward = s.spec[axis] == 0;
    const bool whole = s.wholeEcho[axis];
    const int bit = axisBit(axis);
    // The first-point factors 0.5 and 2.0 cancel, so a forward transform followed by its inverse
    // gives back the first point; whole-echo data keeps the factor 1.
    const double first = whole ? 1.0 : (forward ? 0.5 : 2.0);
    // The paired route is used only off the last axis, where it transforms each pair without
    // reordering. The last axis, or a pairing that would need new components, takes the
    // reorder-transform-reorder route.
    if (const auto p = axis + 1 < s.ndim() ? pairing(s.data, bit) : std::nullopt) {
        for (const auto& [i, j] : p->pairs) fft::transformAxisCentredPair(s.data.data[i], s.data.data[j], axis, !forward, first);
        for (std::size_t k : p->singles) fft::transformAxisCentred(s.data.data[k], axis, !forward, first);
    } else {
        reorderBit(s.data, bit);
        for (NDArray& c : s.data.data) fft::transformAxisCentred(c, axis, !forward, first);
        reorderBit(s.data, bit);
    }
    // The domain flag flips before resetXax, so the coordinates are rebuilt for the new domain.
    s.spec[axis] = forward ? 1 : 0;
    s.resetXax(static_cast<long long>(axis));
}

// fourier() written in place: pairing, plans, work buffers and the new
// coordinates are made first. Only when the pairing exists (no reorder has
// to add components) and the coordinates are all there.
bool fourierInPlace(const Spectrum& s, std::size_t axis) {
    // The commit swaps the new coordinates into xaxArray[axis], so an entry must exist for every
    // axis; the in-place route also needs a pairing that exists.
    return s.xaxArray.size() == s.ndim() && pairing(s.data, axisBit(axis)).has_value();
}

Spectrum::Commit prepareFourier(const Spectrum& s, std::size_t axis) {
    const bool forward = s.spec[axis] == 0;
    const double first = s.wholeEcho[axis] ? 1.0 : (forward ? 0.5 : 2.0);
    // Only called after fourierInPlace, so the pairing is present to dereference.
    Pairing p = *pairing(s.data, axisBit(axis));
    const bool last = axis + 1 == s.ndim();
    fft::Prepared plans;
    // On the last axis every component is planned alone, matching the commit's
    // reorderPairs-transform-reorderPairs route. Elsewhere, pairs are planned for the paired
    // transform.
    if (last) {
        for (const NDArray& c : s.data.data) plans.centred(c, axis, !forward);
    } else {
        for (const auto& [i, j] : p.pairs) plans.centred(s.data.data[i], axis, !forward, true);
        for (std::size_t k : p.singles) plans.centred(s.data.data[k], axis, !forward);
    }
    // The coordinates are built here from the flipped domain flag, so the commit only swaps
    // vectors.
    std::vector<double> x = s.defaultXax(axis, forward ? 1 : 0);
    // The lambda is mutable so that x can be swapped out of its captured copy. Plans, the pairing
    // and the flags all travel with the commit.
    return [=, p = std::move(p), x = std::move(x)](Spectrum& r) mutable {
        HComplexData& d = r.data;
        if (last) {
            // reorderPairs replaces reorderBit here, because with every partner present the values
            // only move and nothing needs allocating.
            reorderPairs(d, p);
            for (NDArray& c : d.data) fft::transformAxisCentred(c, axis, !forward, first, plans);
            reorderPairs(d, p);
        } else {
            for (const auto& [i, j] : p.pairs) fft::transformAxisCentredPair(d.data[i], d.data[j], axis, !forward, first, plans);
            for (std::size_t k : p.singles) fft::transformAxisCentred(d.data[k], axis, !forward, first, plans);
        }
        r.spec[axis] = forward ? 1 : 0;
        r.xaxArray[axis].swap(x);
    };
}

// Where a selection applies: the whole data, or a region cut out with `key`
// in which the operated axis is at `regionAxis`.
struct Region {
    // When whole is set, key is unused and regionAxis equals the operated axis.
    bool whole = true;
    Key key;
    std::size_t regionAxis = 0;
};

// Validates the selection against the shape without touching the data. Every failure throws before
// the operation is recorded.
Region regionOf(const Spectrum& s, const Selection& sel, std::size_t axis) {
    Region r;
    r.regionAxis = axis;
    if (isWhole(sel)) return r;
    const Shape shape = s.shape();
    if (sel.size() > shape.size()) throw SpectrumException("The selection does not match the dimensions of the data");
    r.whole = false;
    std::size_t dropped = 0;
    for (std::size_t a = 0; a < sel.size(); ++a) {
        // Integer indices must fall in [-size, size) and may not sit on the operated axis, since
        // that axis must stay whole.
        if (const auto* i = std::get_if<long long>(&sel[a])) {
            if (a == axis || *i < -static_cast<long long>(shape[a]) || *i >= static_cast<long long>(shape[a]))
                throw SpectrumException("The selection does not match the dimensions of the data");
            // Each integer index before the axis removes a dimension from the cut region. For axis
            // 2 and a selection {5, :, :}, the region's axis is 1.
            if (a < axis) ++dropped;
        } else if (a == axis) {
            const auto& sl = std::get<Slice>(sel[a]);
            if (sl.step && *sl.step == 0) throw SpectrumException("The selection does not match the dimensions of the data");
            // A slice on the operated axis must resolve to start 0, step 1 and the full count; a
            // reversed or shortened slice is refused.
            const SliceRange rg = resolveSlice(sl, shape[a]);
            if (rg.first != 0 || rg.step != 1 || rg.count != shape[a])
                throw SpectrumException("The selection must hold the whole of dimension " + dimText(axis));
        } else {
            const auto& sl = std::get<Slice>(sel[a]);
            // On other axes any slice is allowed except a zero step.
            if (sl.step && *sl.step == 0) throw SpectrumException("The selection does not match the dimensions of the data");
        }
    }
    r.key.assign(sel.begin(), sel.end());
    r.regionAxis = axis - dropped;
    return r;
}

// Runs f(data, axisInData) on the selected region and writes the region back.
template <class F>
void onRegion(Spectrum& s, const Region& r, F&& f) {
    if (r.whole) {
        f(s.data, r.regionAxis);
        return;
    }
    // The region is cut out as a separate HComplexData, worked on, and written back through the
    // same key.
    HComplexData part = s.data.get(r.key);
    f(part, r.regionAxis);
    s.data.set(r.key, part);
}

// Checks the arguments of a phase correction before anything changes.
void checkPhase(const Spectrum& s, double phase0, double phase1, std::size_t axis, bool withOffset) {
    if (!std::isfinite(phase0) || !std::isfinite(phase1)) throw SpectrumException("Phasing: the phase is not a finite number");
    const double sw = s.sw[axis];
    // The spectral width matters only when a first-order phase uses the reference offset, since
    // phaseVector then divides by it.
    const bool offset = withOffset && s.ref[axis];
    if (phase1 != 0.0 && offset && !(std::isfinite(sw) && sw != 0.0))
        throw SpectrumException("Phasing: the spectral width of dimension " + dimText(axis) + " is not valid");
}

// The phase factors of the n points of an axis in frequency order.
std::vector<cplx> phaseVector(const Spectrum& s, double phase0, double phase1, std::size_t axis, bool withOffset) {
    // Example with n = 4 and no offset: x runs -0.5, -0.25, 0, 0.25, so the first-order phase is 0
    // at the centre point n/2.
    const std::size_t n = s.shape()[axis];
    const auto half = static_cast<long long>(n / 2);
    double shift = 0.0;  // reference offset in units of the spectral width
    // Only read when checkPhase has cleared the width, or when phase1 is 0, in which case the
    // shift is never used.
    if (withOffset && s.ref[axis]) shift = (s.freq[axis] - *s.ref[axis]) / s.sw[axis];
    std::vector<cplx> v(n);
    for (std::size_t k = 0; k < n; ++k) {
        const double x = static_cast<double>(static_cast<long long>(k) - half) / static_cast<double>(n) + shift;
        // With phase1 at 0, x is not used, so a non-finite shift cannot turn a zero-order phase
        // into NaN by way of 0 · infinity.
        v[k] = std::polar(1.0, phase1 == 0.0 ? phase0 : phase0 + phase1 * x);
    }
    return v;
}

// The factors phaseData multiplies by: for time-domain data, rotated to the
// order of the uncentred transform and with its 1/n folded in.
std::vector<cplx> phaseFactors(const Spectrum& s, double phase0, double phase1, std::size_t axis, bool withOffset) {
    std::vector<cplx> v = phaseVector(s, phase0, phase1, axis, withOffset);
    const std::size_t n = v.size();
    if (s.spec[axis] == 0) {
        // rotating to centred order, multiplying and rotating back is one
        // multiplication by the rotated vector; the inverse 1/n folds in
        std::vector<cplx> w(n);
        const double inv = 1.0 / static_cast<double>(n);
        // Example with n = 4: w = (v2, v3, v0, v1)/4, the centred factors moved to the order of
        // the uncentred transform.
        for (std::size_t j = 0; j < n; ++j) w[j] = v[(j + n / 2) % n] * inv;
        v = std::move(w);
    }
    return v;
}

// Multiplies the selected region by exp(i·phase0)·vector along the axis, in
// the frequency domain (visited temporarily for time-domain data).
void phaseData(Spectrum& s, double phase0, double phase1, std::size_t axis, const Region& region, bool withOffset) {
    // The factors are built once from the whole record's axis length. The region shares that
    // length, because regionOf demands the operated axis whole.
    const std::vector<cplx> v = phaseFactors(s, phase0, phase1, axis, withOffset);
    const bool time = s.spec[axis] == 0;
    const int bit = axisBit(axis);
    onRegion(s, region, [&](HComplexData& d, std::size_t ax) {
        // The reorder-free multiplication of pairs is used only for frequency-domain data off the
        // last axis. Time-domain data must pass through the transform, and that route reorders.
        if (const auto p = time || ax + 1 == d.ndim() ? std::nullopt : pairing(d, bit)) {
            for (const auto& [i, j] : p->pairs) fft::multiplyAlongAxisReordered(d.data[i], d.data[j], ax, v);
            for (std::size_t k : p->singles) fft::multiplyAlongAxis(d.data[k], ax, v);
            return;
        }
        reorderBit(d, bit);
        for (NDArray& c : d.data) {
            if (time) fft::transformAxisUnscaled(c, ax, false);
            fft::multiplyAlongAxis(c, ax, v);
            if (time) fft::transformAxisUnscaled(c, ax, true);
        }
        reorderBit(d, bit);
    });
}

// phaseData of the whole record written in place (when the pairing exists):
// the same passes in the same order, with the factors and plans made first.
Spectrum::Commit preparePhase(const Spectrum& s, double phase0, double phase1, std::size_t axis, bool withOffset) {
    // The factor vector holds one complex value per point of the axis, so its size is checked
    // against the memory limit before it is allocated.
    requireElements(s.shape()[axis], sizeof(cplx));
    std::vector<cplx> v = phaseFactors(s, phase0, phase1, axis, withOffset);
    const bool time = s.spec[axis] == 0;
    const bool last = axis + 1 == s.ndim();
    Pairing p = *pairing(s.data, axisBit(axis));
    fft::Prepared plans;
    // Time-domain data gets plans for both directions of the unscaled transform of every
    // component, matching the forward and inverse passes of the commit.
    if (time)
        for (const NDArray& c : s.data.data) {
            plans.unscaled(c, axis, false);
            plans.unscaled(c, axis, true);
        }
    return [=, v = std::move(v), p = std::move(p)](Spectrum& r) {
        HComplexData& d = r.data;
        if (!time && !last) {
            for (const auto& [i, j] : p.pairs) fft::multiplyAlongAxisReordered(d.data[i], d.data[j], axis, v);
            for (std::size_t k : p.singles) fft::multiplyAlongAxis(d.data[k], axis, v);
            return;
        }
        reorderPairs(d, p);
        for (NDArray& c : d.data) {
            if (time) fft::transformAxisUnscaled(c, axis, false, plans);
            fft::multiplyAlongAxis(c, axis, v);
            if (time) fft::transformAxisUnscaled(c, axis, true, plans);
        }
        reorderPairs(d, p);
    };
}

// Angles are kept in radians and shown in degrees.
std::string phaseLine(double phase0, double phase1, std::size_t axis, const Selection& select) {
    return "Phasing: phase0 = " + degreesText(phase0) + " and phase1 = " + degreesText(phase1) + " for dimension " +
           dimText(axis) + sliceSuffix(select);
}

// A phase correction recorded under `line`. Its undo step is the opposite
// phase (recorded under `inverseLine`), whose own undo step repeats this one,
// so a redo writes the original line again.
void recordedPhase(Spectrum& s, double phase0, double phase1, std::size_t axis, const Selection& select,
                   bool withOffset, const std::string& line, const std::string& inverseLine) {
    // Every check runs before anything is recorded, so a refused phase leaves neither data nor
    // history changed.
    checkPhase(s, phase0, phase1, axis, withOffset);
    requirePoints(s, axis);
    const Region region = regionOf(s, select, axis);
    // The inverse passes the lines swapped, so undoing records inverseLine and its own undo
    // records line again. When the data is not invertible, no inverse is kept and a snapshot
    // serves.
    UndoStep inverse = inverseIfExact(
        s, [=](Spectrum& r) { recordedPhase(r, -phase0, -phase1, axis, select, withOffset, inverseLine, line); });
    UndoStep redo = [=](Spectrum& r) { recordedPhase(r, phase0, phase1, axis, select, withOffset, line, inverseLine); };
    // Writing in place needs the whole record and a pairing that exists, since preparePhase
    // dereferences it. Partial regions and pairings that need new components go through phaseData.
    if (region.whole && pairing(s.data, axisBit(axis))) {
        s.applyInPlace([&](const Spectrum& r) { return preparePhase(r, phase0, phase1, axis, withOffset); }, line,
                       std::move(inverse), std::move(redo));
        return;
    }
    s.applyOperation([&](Spectrum& r) { phaseData(r, phase0, phase1, axis, region, withOffset); }, line,
                     std::move(inverse), std::move(redo));
}

// ACME entropy of the real part of trace·exp(i(phase0 + phase1·x)).
double acme(const std::vector<cplx>& s, const std::vector<double>& x, double phase0, double phase1) {
    // Fewer than four points leave no derivative to measure, so every phase scores 0.
    const std::size_t L = s.size();
    if (L < 4) return 0.0;
    std::vector<double> r(L);
    for (std::size_t k = 0; k < L; ++k) {
        const double th = phase0 + phase1 * x[k];
        r[k] = s[k].real() * std::cos(th) - s[k].imag() * std::sin(th);
    }
    double sumD = 0.0;
    // The derivative is the central difference of points two apart. With L = 5, d = (|r3 - r1|/2,
    // |r4 - r2|/2), which gives L - 3 values.
    std::vector<double> d(L - 3);
    for (std::size_t k = 1; k + 2 < L; ++k) {
        d[k - 1] = std::fabs(r[k + 2] - r[k]) / 2.0;
        sumD += d[k - 1];
    }
    // A flat real part has no derivative to spread, so its entropy is taken as 0.
    if (sumD == 0.0) return 0.0;
    double h = 0.0;
    for (double dk : d) {
        const double p = dk / sumD;
        if (p != 0.0) h -= p * std::log(p);
    }
    double sumA = 0.0, sumA2 = 0.0;
    for (double rk : r) {
        // a is 2·r for negative points and 0 otherwise, so the penalty equals the sum of squared
        // negative values divided by L², weighted by 1000 against the entropy.
        const double a = rk - std::fabs(rk);
        sumA += a;
        sumA2 += a * a;
    }
    const double penalty = sumA < 0.0 ? sumA2 / 4.0 / (static_cast<double>(L) * static_cast<double>(L)) : 0.0;
    return h + 1000.0 * penalty;
}

// Sets the indices [from, to) along the axis to 0.
void zeroRange(NDArray& a, std::size_t axis, std::size_t from, std::size_t to) {
    // l.n is the axis length, l.inner the contiguous stride behind it, and l.outer the count of
    // blocks before it. Each block's run of indices [from, to) is therefore one contiguous range.
    const fft::AxisLayout l = fft::layoutOf(a.shape(), axis);
    if (from >= to || a.empty()) return;
    cplx* d = a.mutableData();
    for (std::size_t o = 0; o < l.outer; ++o)
        std::fill(d + (o * l.n + from) * l.inner, d + (o * l.n + to) * l.inner, cplx(0.0, 0.0));
}

void checkSw(double sw) {
    if (!std::isfinite(sw) || sw <= 0.0) throw SpectrumException("Spectral width is not valid");
}

// Same test as checkSw, used where a bad value must drop the inverse step rather than throw.
bool validSw(double sw) { return std::isfinite(sw) && sw > 0.0; }
// An unset reference is valid; a set one must be finite and positive.
bool validRef(const std::optional<double>& ref) { return !ref || (std::isfinite(*ref) && *ref > 0.0); }

}  // namespace

// ---- parts of complex data --------------------------------------------------

void Spectrum::real(long long axis) {
    // Taking the real part discards the imaginary data, so no inverse is given and undo falls back
    // on the stored state. The last closure reruns the call for redo.
    const std::size_t ax = checkAxis(axis);
    const auto a = static_cast<long long>(ax);
    applyOperation([a](Spectrum& s) { s.data = s.data.real(a); }, "Real along dimension " + dimText(ax), nullptr,
                   [a](Spectrum& s) { s.real(a); });
}

// As with real, the imaginary part alone cannot restore the data, so undo gets no inverse.
void Spectrum::imag(long long axis) {
    const std::size_t ax = checkAxis(axis);
    const auto a = static_cast<long long>(ax);
    applyOperation([a](Spectrum& s) { s.data = s.data.imag(a); }, "Imaginary along dimension " + dimText(ax), nullptr,
                   [a](Spectrum& s) { s.imag(a); });
}

// Magnitudes lose the phase, so no inverse exists.
void Spectrum::abs(long long axis) {
    const std::size_t ax = checkAxis(axis);
    const auto a = static_cast<long long>(ax);
    applyOperation([a](Spectrum& s) { s.data = s.data.abs(a); }, "Absolute along dimension " + dimText(ax), nullptr,
                   [a](Spectrum& s) { s.abs(a); });
}

// Conjugating twice restores the data, so the call serves as its own inverse.
void Spectrum::conj(long long axis) {
    const std::size_t ax = checkAxis(axis);
    const auto a = static_cast<long long>(ax);
    applyOperation([a](Spectrum& s) { s.data = s.data.conj(a); }, "Complex conjugate along" + dimText(ax),
                   [a](Spectrum& s) { s.conj(a); }, nullptr);
}

// ---- hypercomplex conversions -------------------------------------------------

void Spectrum::states(long long axis) {
    // The false flag selects plain States; statesTPPI passes true. The axis coordinates are
    // rebuilt afterwards.
    const std::size_t ax = checkAxis(axis);
    const auto a = static_cast<long long>(ax);
    applyOperation(
        [a](Spectrum& s) {
            s.data.states(a, false);
            s.resetXax(a);
        },
        "States conversion on dimension " + dimText(ax), nullptr, [a](Spectrum& s) { s.states(a); });
}

void Spectrum::statesTPPI(long long axis) {
    const std::size_t ax = checkAxis(axis);
    const auto a = static_cast<long long>(ax);
    applyOperation(
        [a](Spectrum& s) {
            s.data.states(a, true);
            s.resetXax(a);
        },
        "States-TPPI conversion on dimension " + dimText(ax), nullptr, [a](Spectrum& s) { s.statesTPPI(a); });
}

void Spectrum::echoAntiEcho(long long axis) {
    const std::size_t ax = checkAxis(axis);
    const auto a = static_cast<long long>(ax);
    applyOperation(
        [a](Spectrum& s) {
            s.data.echoAntiEcho(a);
            s.resetXax(a);
        },
        "Echo-antiecho conversion on dimension " + dimText(ax), nullptr, [a](Spectrum& s) { s.echoAntiEcho(a); });
}

void Spectrum::hilbert(long long axis) {
    const std::size_t ax = checkAxis(axis);
    const auto a = static_cast<long long>(ax);
    applyOperation(
        [ax](Spectrum& s) {
            // The axis bit is reordered out before the Hilbert transform and back in afterwards,
            // so partner components are handled the same way as in fourier().
            const int bit = axisBit(ax);
            reorderBit(s.data, bit);
            s.data = s.data.hilbert(ax);
            reorderBit(s.data, bit);
        },
        "Hilbert transform on dimension " + dimText(ax), nullptr, [a](Spectrum& s) { s.hilbert(a); });
}

// ---- Fourier transforms -------------------------------------------------------

void Spectrum::complexFourier(long long axis) {
    const std::size_t ax = checkAxis(axis);
    requirePoints(*this, ax);
    const auto a = static_cast<long long>(ax);
    // The domain flag is read before the call, so the line names the direction that is about to
    // run.
    const std::string line = (spec[ax] == 0 ? "Fourier transform dimension " : "Inverse fourier transform dimension ") + dimText(ax);
    // Because the direction follows the domain flag, the same call undoes itself: a forward
    // transform flips the flag, so the repeated call runs the inverse.
    UndoStep inverse = inverseIfExact(*this, [a](Spectrum& s) { s.complexFourier(a); });
    UndoStep redo = [a](Spectrum& s) { s.complexFourier(a); };
    // The prepared in-place commit is used when it can be; otherwise fourier() runs through
    // applyOperation.
    if (fourierInPlace(*this, ax)) {
        applyInPlace([ax](const Spectrum& s) { return prepareFourier(s, ax); }, line, std::move(inverse), std::move(redo));
        return;
    }
    applyOperation([ax](Spectrum& s) { fourier(s, ax); }, line, std::move(inverse), std::move(redo));
}

void Spectrum::realFourier(long long axis) {
    const std::size_t ax = checkAxis(axis);
    requirePoints(*this, ax);
    const auto a = static_cast<long long>(ax);
    const std::string line =
        (spec[ax] == 0 ? "Real fourier transform dimension " : "Inverse real fourier transform dimension ") + dimText(ax);
    applyOperation(
        [ax](Spectrum& s) {
            // Keeping only the real part first loses data, so this transform gets no inverse step.
            s.data = s.data.real(static_cast<long long>(ax));
            fourier(s, ax);
        },
        line, nullptr, [a](Spectrum& s) { s.realFourier(a); });
}

void Spectrum::fftshift(long long axis, bool inv) {
    const std::size_t ax = checkAxis(axis);
    const auto a = static_cast<long long>(ax);
    // Half the axis length is fixed at call time. For 7 points it is 3, and the inverse rotates by
    // -3, which restores the order even for odd lengths.
    const auto half = static_cast<long long>(shape()[ax] / 2);
    applyOperation(
        [=](Spectrum& s) {
            for (NDArray& c : s.data.data) fft::rotateAxis(c, ax, inv ? -half : half);
        },
        (inv ? "Inverse Fourier shift dimension " : "Fourier shift dimension ") + dimText(ax),
        [a, inv](Spectrum& s) { s.fftshift(a, !inv); }, nullptr);
}

// ---- phasing -------------------------------------------------------------------

void Spectrum::phase(double phase0, double phase1, long long axis, const Selection& select, bool internal) {
    // Every check runs before the internal/recorded branch, so both routes refuse the same inputs.
    const std::size_t ax = checkAxis(axis);
    checkPhase(*this, phase0, phase1, ax, true);
    requirePoints(*this, ax);
    const Region region = regionOf(*this, select, ax);
    // An internal phase writes the data directly, with no history line and no undo step.
    if (internal) {
        phaseData(*this, phase0, phase1, ax, region, true);
        return;
    }
    recordedPhase(*this, phase0, phase1, ax, select, true, phaseLine(phase0, phase1, ax, select),
                  phaseLine(-phase0, -phase1, ax, select));
}

std::vector<double> Spectrum::autoPhase(int phaseNum, long long axis, const std::vector<long long>& locList,
                                        bool returnPhases) {
    const std::size_t ax = checkAxis(axis);
    // Order 0 fits phase0 alone; order 1 also fits phase1.
    if (phaseNum != 0 && phaseNum != 1) throw SpectrumException("Autophase: the phase order must be 0 or 1");
    const Shape sh = shape();
    if (locList.size() != sh.size()) throw SpectrumException("Data does not have the correct number of dimensions");
    // the entry of the phased axis is replaced by the whole range, but must be valid too
    for (std::size_t k = 0; k < sh.size(); ++k)
        if (locList[k] < 0 || locList[k] >= static_cast<long long>(sh[k]))
            throw SpectrumException("The location array contains invalid indices");
    requirePoints(*this, ax);
    const std::size_t n = sh[ax];
    const bool withRef = ref[ax].has_value();
    if (withRef && phaseNum == 1) checkSw(sw[ax]);

    // the trace in the frame phase() works in: frequency domain, complex
    // reordered, mask-0 component
    Key key(sh.size());
    // The key takes the whole phased axis and fixes every other axis at its locList index, so one
    // 1-D trace is read.
    for (std::size_t k = 0; k < sh.size(); ++k) key[k] = k == ax ? Index{Slice{}} : Index{locList[k]};
    // Component 0 (mask 0) gives the real part of the trace.
    std::vector<cplx> trace = data.getHyperData(0).get(key).toVector();
    const int bit = axisBit(ax);
    // Along a hypercomplex axis, the imaginary part comes from the real part of the component
    // whose mask is exactly the axis bit, or zeros if that component is missing.
    if (bit && data.isHyperComplex(static_cast<long long>(ax))) {
        const auto it = std::find(data.hyper.begin(), data.hyper.end(), bit);
        const std::vector<cplx> partner =
            it == data.hyper.end() ? std::vector<cplx>(n) : data.data[static_cast<std::size_t>(it - data.hyper.begin())].get(key).toVector();
        for (std::size_t k = 0; k < n; ++k) trace[k] = cplx(trace[k].real(), partner[k].real());
    }
    // NaN or infinity makes every entropy undefined: the search would report its start point
    if (!std::all_of(trace.begin(), trace.end(), [](cplx z) { return std::isfinite(z.real()) && std::isfinite(z.imag()); }))
        throw SpectrumException("Autophase: no finite data");
    // Time-domain traces are transformed and rotated by n/2 into centred frequency order, the
    // frame that phaseVector's coordinates use. With n = 4, the last two points move to the front.
    if (spec[ax] == 0) {
        fft::transformLine(trace, false);
        std::rotate(trace.begin(), trace.end() - static_cast<long>(n / 2), trace.end());
    }
    // searched in the coordinates the phase is applied in, reference included
    const double shift = withRef ? (freq[ax] - *ref[ax]) / sw[ax] : 0.0;
    std::vector<double> x(n);
    for (std::size_t k = 0; k < n; ++k)
        x[k] = static_cast<double>(static_cast<long long>(k) - static_cast<long long>(n / 2)) / static_cast<double>(n) + shift;

    PowellOptions opts;
    opts.xtol = AUTOPHASETOL;
    PowellResult best;
    // Both searches start from zero phase. Order 0 holds phase1 at 0 and fits one parameter.
    if (phaseNum == 0)
        best = powellMinimize([&](const std::vector<double>& p) { return acme(trace, x, p[0], 0.0); }, {0.0}, opts);
    else
        best = powellMinimize([&](const std::vector<double>& p) { return acme(trace, x, p[0], p[1]); }, {0.0, 0.0}, opts);
    const double p0 = best.x[0], p1 = phaseNum == 1 ? best.x[1] : 0.0;
    // The phases the search returns are checked as a user's would be, so a non-finite result
    // throws before anything is written.
    checkPhase(*this, p0, p1, ax, true);

    const std::string line = "Autophase: phase0 = " + degreesText(p0) + " and phase1 = " + degreesText(p1) +
                             " for dimension " + dimText(ax);
    // Autophasing always acts on the whole record, whatever trace was scored.
    const Region whole{true, {}, ax};
    std::vector<double> phases{p0};
    if (phaseNum == 1) phases.push_back(p1);
    // In this mode the phase is written directly and the history line is added with no undo step.
    if (returnPhases) {
        phaseData(*this, p0, p1, ax, whole, true);
        addHistory(line);
        return phases;
    }
    recordedPhase(*this, p0, p1, ax, {}, true, line, phaseLine(-p0, -p1, ax, {}));
    return phases;
}

void Spectrum::correctDFilter(long long axis) {
    const std::size_t ax = checkAxis(axis);
    if (!dFilter) throw TarvikException("Digital filter: no value defined");
    if (!std::isfinite(*dFilter)) throw TarvikException("Digital filter: the value is not valid");
    // relative to the carrier: the reference offset has no part in the
    // spectrometer's group delay
    recordedPhase(*this, 0.0, *dFilter, ax, {}, false, "Corrected digital filter", phaseLine(0.0, -*dFilter, ax, {}));
}

// ---- acquisition settings ---------------------------------------------------------

void Spectrum::setFreq(std::optional<double> newFreq, std::optional<double> newSw, long long axis) {
    const std::size_t ax = checkAxis(axis);
    if (newFreq && !std::isfinite(*newFreq)) throw SpectrumException("Frequency is not valid");
    // Only a given width is checked, so an invalid stored width does not block a change to the
    // frequency alone.
    if (newSw) checkSw(*newSw);
    // A missing argument keeps the current value, so the history line always shows both values.
    const double f = newFreq.value_or(freq[ax]), w = newSw.value_or(sw[ax]);
    // The old values are kept only for the fields that change, so undo restores those fields and
    // leaves the rest alone.
    const std::optional<double> oldF = newFreq ? std::optional<double>(freq[ax]) : std::nullopt;
    const std::optional<double> oldSw = newSw ? std::optional<double>(sw[ax]) : std::nullopt;
    const auto a = static_cast<long long>(ax);
    // an old width the inverse would refuse is brought back by a snapshot
    UndoStep inverse;
    if ((!oldF || std::isfinite(*oldF)) && (!oldSw || validSw(*oldSw)))
        inverse = [=](Spectrum& s) { s.setFreq(oldF, oldSw, a); };
    applyOperation(
        [=](Spectrum& s) {
            s.freq[ax] = f;
            s.sw[ax] = w;
            s.resetXax(a);
        },
        "Frequency set to " + realText(f * 1e-6) + " MHz and sw set to " + realText(w * 0.001) + " kHz for dimension " +
            dimText(ax),
        inverse, [=](Spectrum& s) { s.setFreq(newFreq, newSw, a); });
}

void Spectrum::scaleSw(double scale, long long axis) {
    const std::size_t ax = checkAxis(axis);
    if (!std::isfinite(scale) || scale <= 0.0) throw SpectrumException("Sw scale factor is not valid");
    // The scaled width is checked too, since a finite scale can still overflow the product.
    const double old = sw[ax], w = old * scale;
    checkSw(w);
    const auto a = static_cast<long long>(ax);
    UndoStep inverse;
    // An inverse is kept only when rescaling restores the old width exactly. For example, 1000 · 2
    // = 2000 and 2000 · 0.5 = 1000 holds, while a scale such as 3 may round; a snapshot then
    // serves instead.
    if (w * (1.0 / scale) == old) inverse = [=](Spectrum& s) { s.scaleSw(1.0 / scale, a); };
    applyOperation(
        [=](Spectrum& s) {
            s.sw[ax] = w;
            s.resetXax(a);
        },
        "Sw scaled by factor " + realText(scale) + " for dimension " + dimText(ax), inverse,
        [=](Spectrum& s) { s.scaleSw(scale, a); });
}

void Spectrum::setRef(std::optional<double> newRef, long long axis) {
    const std::size_t ax = checkAxis(axis);
    if (!validRef(newRef)) throw SpectrumException("Reference frequency is not valid");
    const std::optional<double> old = ref[ax];
    const auto a = static_cast<long long>(ax);
    UndoStep inverse;
    // An old reference that setRef would refuse cannot be restored by the call, so undo falls back
    // on a snapshot.
    if (validRef(old)) inverse = [=](Spectrum& s) { s.setRef(old, a); };
    const std::string line = newRef ? "Reference frequency set to " + realText(*newRef * 1e-6) + " MHz for dimension " + dimText(ax)
                                    : "Reference frequency set to 'None' for dimension " + dimText(ax);
    applyOperation(
        [=](Spectrum& s) {
            s.ref[ax] = newRef;
            s.resetXax(a);
        },
        line, inverse, [=](Spectrum& s) { s.setRef(newRef, a); });
}

void Spectrum::setSpec(int val, long long axis) {
    const std::size_t ax = checkAxis(axis);
    if (val != 0 && val != 1) throw SpectrumException("The domain flag must be 0 or 1");
    const int old = spec[ax];
    const auto a = static_cast<long long>(ax);
    UndoStep inverse;
    // Only a flag of 0 or 1 can be set back through setSpec.
    if (old == 0 || old == 1) inverse = [=](Spectrum& s) { s.setSpec(old, a); };
    applyOperation(
        [=](Spectrum& s) {
            s.spec[ax] = val;
            s.resetXax(a);
        },
        "Dimension " + dimText(ax) + (val == 0 ? " set to FID" : " set to spectrum"), inverse,
        [=](Spectrum& s) { s.setSpec(val, a); });
}

void Spectrum::setWholeEcho(bool val, long long axis) {
    const std::size_t ax = checkAxis(axis);
    const bool old = wholeEcho[ax];
    const auto a = static_cast<long long>(ax);
    applyOperation([=](Spectrum& s) { s.wholeEcho[ax] = val; },
                   "Whole echo set to " + boolText(val) + " for dimension " + dimText(ax),
                   [=](Spectrum& s) { s.setWholeEcho(old, a); }, nullptr);
}

void Spectrum::swapEcho(long long idx, long long axis) {
    const std::size_t ax = checkAxis(axis);
    const auto n = static_cast<long long>(shape()[ax]);
    // Both ends are allowed, so -n and n rotate by a full length and only toggle the whole-echo
    // flag.
    if (idx < -n || idx > n) throw SpectrumException("Swap echo: the position is outside the data");
    const auto a = static_cast<long long>(ax);
    applyOperation(
        [=](Spectrum& s) {
            // Rotating by -idx and toggling the flag is undone by rotating by idx and toggling
            // again, which is the inverse given below.
            for (NDArray& c : s.data.data) fft::rotateAxis(c, ax, -idx);
            s.wholeEcho[ax] = !s.wholeEcho[ax];
        },
        "Swap echo at position " + std::to_string(idx) + " for dimension " + dimText(ax),
        [=](Spectrum& s) { s.swapEcho(-idx, a); }, nullptr);
}

void Spectrum::shift(long long amount, long long axis, const Selection& select, bool zeros) {
    const std::size_t ax = checkAxis(axis);
    requirePoints(*this, ax);
    const Region region = regionOf(*this, select, ax);
    // A frequency-domain axis is shifted in the time domain: inverse transform, rotate, then
    // transform back.
    const bool freqDomain = spec[ax] == 1;
    const int bit = axisBit(ax);
    const auto a = static_cast<long long>(ax);
    applyOperation(
        [&](Spectrum& s) {
            onRegion(s, region, [&](HComplexData& d, std::size_t rax) {
                const auto n = static_cast<long long>(d.shape()[rax]);
                if (freqDomain) {
                    reorderBit(d, bit);
                    for (NDArray& c : d.data) fft::transformAxisCentred(c, rax, true);
                }
                // the points that wrap around become 0
                const long long count = amount >= 0 ? std::min(amount, n) : (amount <= -n ? n : -amount);
                const long long first = amount >= 0 ? 0 : n - count;
                for (NDArray& c : d.data) {
                    fft::rotateAxis(c, rax, amount);
                    // Zeroing is optional; without it the rotated points wrap around, and the
                    // count computed above is unused.
                    if (zeros) zeroRange(c, rax, static_cast<std::size_t>(first), static_cast<std::size_t>(first + count));
                }
                if (freqDomain) {
                    for (NDArray& c : d.data) fft::transformAxisCentred(c, rax, false);
                    reorderBit(d, bit);
                }
            });
        },
        "Shifted " + std::to_string(amount) + " points in dimension " + dimText(ax) + sliceSuffix(select), nullptr,
        [=](Spectrum& s) { s.shift(amount, a, select, zeros); });
}

}  // namespace tarvik
