// Region reductions of one axis (integral, sum, maximum, minimum, their
// positions, average) and extraction of a region.
#include "opsSupport.h"

#include <algorithm>

namespace tarvik {

using ops::dimText;
using ops::guardShapes;

namespace {

// The reduction kinds all handled by regionReduce; reduceName gives the word used in the history
// line.
enum class Reduce { Integrate, Sum, Max, Min, ArgMax, ArgMin, Average };

const char* reduceName(Reduce r) {
    switch (r) {
    case Reduce::Integrate: return "Integrate";
    case Reduce::Sum: return "Sum";
    case Reduce::Max: return "Maximum";
    case Reduce::Min: return "Minimum";
    case Reduce::ArgMax: return "Maximum position";
    case Reduce::ArgMin: return "Minimum position";
    case Reduce::Average: return "Average";
    }
    return "";
}

// The reduction of [lo, hi) along the axis; the axis is gone from the result.
HComplexData reduceRegion(const Spectrum& s, Reduce kind, std::size_t axis, std::size_t lo, std::size_t hi) {
    // A copy of the region alone; the axis keeps length hi − lo until the reduction removes it.
    const HComplexData region = s.data.get(ops::axisRange(s.ndim(), axis, lo, hi));
    switch (kind) {
    case Reduce::Integrate: {
        HComplexData sum = region.sum(axis);
        // In the time domain (spec 0) the sum is divided by sw. In the frequency domain each point
        // counts sw/n: with sw = 1000 and 500 points, the sum is multiplied by 2.
        if (s.spec[axis] == 0) return sum / cplx(s.sw[axis], 0.0);
        return sum * cplx(s.sw[axis], 0.0) / cplx(static_cast<double>(s.shape()[axis]), 0.0);
    }
    case Reduce::Sum: return region.sum(axis);
    case Reduce::Average: return region.mean(axis);
    case Reduce::Max: return region.max(axis);
    case Reduce::Min: return region.min(axis);
    case Reduce::ArgMax:
    case Reduce::ArgMin: {
        // Only the first component is searched. Its indices are relative to the region and are
        // mapped to axis coordinates: with lo = 10 and index 3, the value is x[13]. The result
        // holds plain real coordinates.
        NDArray idx = (kind == Reduce::ArgMax ? region.argmax(axis) : region.argmin(axis)).data[0];
        const std::vector<double>& x = s.xaxArray[axis];
        idx.mapInPlace([&](cplx k) { return cplx(x[lo + static_cast<std::size_t>(k.real())], 0.0); });
        return HComplexData(std::move(idx));
    }
    }
    return region;
}

// All checks and the new data are finished before applyOperation is called, so any error is thrown
// before it runs.
void regionReduce(Spectrum& s, Reduce kind, const Value& pos1, const Value& pos2, long long axisIn) {
    const std::size_t axis = s.checkAxis(axisIn);
    const std::vector<long long> p1 = ops::indexList(pos1, "Indices");
    const std::vector<long long> p2 = ops::indexList(pos2, "Indices");
    // pos1 and pos2 pair up element by element; a single number on each side gives one region.
    if (p1.size() != p2.size()) throw SpectrumException("Length of the two arrays is not equal");
    if (p1.empty()) throw SpectrumException("No region given");
    std::vector<std::pair<std::size_t, std::size_t>> regions;
    // checkRegion orders each pair, so (20, 10) becomes [10, 20).
    for (std::size_t i = 0; i < p1.size(); ++i) regions.push_back(ops::checkRegion(p1[i], p2[i], s.shape()[axis]));

    // A single region on data with more than one dimension removes the axis. Several regions, or
    // 1-D data, keep the axis with one point per region, so 1-D data becomes one point.
    const bool dropAxis = regions.size() == 1 && s.ndim() > 1;
    HComplexData newData = guardShapes([&] {
        if (dropAxis) {
            HComplexData r = reduceRegion(s, kind, axis, regions[0].first, regions[0].second);
            // Without the last axis the new last one takes the stored unit:
            // its real part is kept (the components without its bit when it
            // is hypercomplex, else the real part of every value).
            const bool wasLast = axis + 1 == s.ndim();
            // Here axis ≥ 1, because wasLast and ndim > 1; axis − 1 is the axis that becomes last.
            const bool newLastHyper = wasLast && r.isHyperComplex(static_cast<long long>(axis) - 1);
            r.removeDim(axis);
            if (wasLast && !newLastHyper)
                for (auto& c : r.data) c = c.real();
            return r;
        }
        // one point per region along the kept axis, in the order given
        std::vector<HComplexData> parts;
        // expand_dims puts the reduced axis back with length 1, so the parts can be joined along
        // it.
        for (const auto& [lo, hi] : regions) parts.push_back(reduceRegion(s, kind, axis, lo, hi).expand_dims(axis));
        HComplexData out;
        out.hyper = parts[0].hyper;
        // Joining runs component by component, using the component layout of the first part.
        for (std::size_t c = 0; c < out.hyper.size(); ++c) {
            std::vector<NDArray> pieces;
            for (const auto& p : parts) pieces.push_back(p.data[c]);
            out.data.push_back(NDArray::concatenate(pieces, axis));
        }
        return out;
    });

    const std::string line = std::string(reduceName(kind)) + " between " + valueText(pos1) + " and " + valueText(pos2) +
                             " of dimension " + dimText(axis);
    const auto ax = static_cast<long long>(axis);
    s.applyOperation(
        [&](Spectrum& r) {
            r.data = std::move(newData);
            // Every per-axis field loses the same entry, so each still holds one entry per
            // dimension.
            if (dropAxis) {
                r.freq.erase(r.freq.begin() + ax);
                r.sw.erase(r.sw.begin() + ax);
                r.spec.erase(r.spec.begin() + ax);
                r.wholeEcho.erase(r.wholeEcho.begin() + ax);
                r.ref.erase(r.ref.begin() + ax);
                r.xaxArray.erase(r.xaxArray.begin() + ax);
            } else {
                // The kept axis now has one point per region, so its coordinates are rebuilt for
                // the new length.
                r.resetXax(ax);
            }
        },
        line, nullptr, [kind, pos1, pos2, ax](Spectrum& r) { regionReduce(r, kind, pos1, pos2, ax); });
}

}  // namespace

void Spectrum::integrate(const Value& pos1, const Value& pos2, long long axis) {
    regionReduce(*this, Reduce::Integrate, pos1, pos2, axis);
}
void Spectrum::sum(const Value& pos1, const Value& pos2, long long axis) {
    regionReduce(*this, Reduce::Sum, pos1, pos2, axis);
}
void Spectrum::max(const Value& pos1, const Value& pos2, long long axis) {
    regionReduce(*this, Reduce::Max, pos1, pos2, axis);
}
void Spectrum::min(const Value& pos1, const Value& pos2, long long axis) {
    regionReduce(*this, Reduce::Min, pos1, pos2, axis);
}
void Spectrum::argmax(const Value& pos1, const Value& pos2, long long axis) {
    regionReduce(*this, Reduce::ArgMax, pos1, pos2, axis);
}
void Spectrum::argmin(const Value& pos1, const Value& pos2, long long axis) {
    regionReduce(*this, Reduce::ArgMin, pos1, pos2, axis);
}
void Spectrum::average(const Value& pos1, const Value& pos2, long long axis) {
    regionReduce(*this, Reduce::Average, pos1, pos2, axis);
}

void Spectrum::extract(long long pos1, long long pos2, long long axisIn) {
    const std::size_t axis = checkAxis(axisIn);
    const std::size_t len = shape()[axis];
    const auto [lo, hi] = ops::checkRegion(pos1, pos2, len);
    HComplexData newData = data.get(ops::axisRange(ndim(), axis, lo, hi));
    const std::size_t m = hi - lo;
    // In the frequency domain the kept points keep their spacing and their
    // coordinates: the width shrinks and the carrier moves onto the region.
    const double newSw = sw[axis] * static_cast<double>(m) / static_cast<double>(len);
    const double newRef = refOf(axis);
    // The offset of the region's first point from its centre: with m = 100 and newSw = 100, g0 =
    // −50, so newFreq = newRef + 50 + x[lo].
    const double g0 = -static_cast<double>(m / 2) * newSw / static_cast<double>(m);
    const double newFreq = newRef - g0 + xaxArray[axis][lo];
    // Only a frequency axis gets new width, reference and carrier; a time axis is just cut.
    const bool frequency = spec[axis] == 1;

    const std::string line = "Extracted part between " + std::to_string(lo) + " and " + std::to_string(hi) +
                             " of dimension " + dimText(axis);
    const auto ax = static_cast<long long>(axis);
    applyOperation(
        [&](Spectrum& r) {
            r.data = std::move(newData);
            if (frequency) {
                r.sw[axis] = newSw;
                r.ref[axis] = newRef;
                r.freq[axis] = newFreq;
            }
            r.resetXax(ax);
        },
        line, nullptr, [pos1, pos2, ax](Spectrum& r) { r.extract(pos1, pos2, ax); });
}

}  // namespace tarvik
