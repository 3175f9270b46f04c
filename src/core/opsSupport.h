#pragma once
// Helpers shared by the matrix, region and reconstruction operations of the
// record (matrixOps.cpp, regions.cpp, nus.cpp).
#include "exceptions.h"
#include "literal.h"
#include "spectrum.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace tarvik::ops {

// A selection is the whole data when it is empty or holds only whole slices.
inline bool isWhole(const Selection& sel) {
    for (const Index& i : sel)
        if (!std::holds_alternative<Slice>(i) || std::get<Slice>(i) != Slice{}) return false;
    return true;
}

// The selection as history lines show it inside "data[...]".
inline std::string selectText(const Selection& sel) {
    return isWhole(sel) ? std::string("slice(None, None, None)") : selectionText(sel);
}

// Refuses a selection that does not fit the data, before anything changes.
inline void checkSelection(const Spectrum& s, const Selection& sel) {
    if (sel.size() > s.ndim()) throw SpectrumException("The selection does not match the dimensions of the data");
    for (std::size_t a = 0; a < sel.size(); ++a) {
        if (const auto* i = std::get_if<long long>(&sel[a])) {
            const auto n = static_cast<long long>(s.shape()[a]);
            if (*i < -n || *i >= n) throw SpectrumException("The selection is outside the data");
        } else if (const auto& sl = std::get<Slice>(sel[a]); sl.step && *sl.step == 0) {
            throw SpectrumException("The selection is outside the data");
        }
    }
}

// Whole numbers from an int, a list/tuple of ints or an integer-valued array.
inline std::vector<long long> indexList(const Value& v, const std::string& what) {
    auto whole = [&](double x) {
        if (!std::isfinite(x) || x != std::trunc(x) || std::fabs(x) >= 9.2e18)
            throw SpectrumException(what + " must be whole numbers");
        return static_cast<long long>(x);
    };
    std::vector<long long> out;
    auto one = [&](const Value& x) {
        if (x.is<std::int64_t>()) out.push_back(x.as<std::int64_t>());
        else if (x.is<double>()) out.push_back(whole(x.as<double>()));
        else throw SpectrumException(what + " must be whole numbers");
    };
    if (v.is<std::int64_t>() || v.is<double>()) {
        one(v);
    } else if (v.is<List>()) {
        for (const auto& x : v.as<List>().items) one(x);
    } else if (v.is<Tuple>()) {
        for (const auto& x : v.as<Tuple>().items) one(x);
    } else if (v.is<ArrayValue>() && v.as<ArrayValue>().dtype != Dtype::Object) {
        for (const cplx& z : v.as<ArrayValue>().values.values()) {
            if (z.imag() != 0.0) throw SpectrumException(what + " must be whole numbers");
            out.push_back(whole(z.real()));
        }
    } else if (v.is<ArrayValue>()) {
        for (const auto& x : v.as<ArrayValue>().objects) one(x);
    } else {
        throw SpectrumException(what + " is not a list or array");
    }
    return out;
}

// The fields restoreData takes back, without the stacks.
inline std::shared_ptr<const Spectrum> stateSnapshot(const Spectrum& s) { return s.stateSnapshot(); }

inline std::string dimText(std::size_t axis) { return std::to_string(axis + 1); }

// Runs an array computation, turning shape and index errors of the array
// layer into the record's exception family.
template <class F>
auto guardShapes(F&& f, const std::string& prefix = {}) -> decltype(f()) {
    try {
        return f();
    } catch (const std::invalid_argument& e) {
        throw SpectrumException(prefix + e.what());
    } catch (const std::out_of_range& e) {
        throw SpectrumException(prefix + e.what());
    } catch (const std::length_error& e) {
        throw SpectrumException(prefix + e.what());
    }
}

// Checks one region (pos1, pos2) of an axis of length n and returns it as
// [lo, hi).
inline std::pair<std::size_t, std::size_t> checkRegion(long long pos1, long long pos2, std::size_t n) {
    const auto len = static_cast<long long>(n);
    if (pos1 < 0 || pos1 > len || pos2 < 0 || pos2 > len) throw SpectrumException("Indices not within range");
    if (pos1 == pos2) throw SpectrumException("Indices cannot be equal");
    return {static_cast<std::size_t>(std::min(pos1, pos2)), static_cast<std::size_t>(std::max(pos1, pos2))};
}

// A key selecting [lo, hi) of one axis.
inline Key axisRange(std::size_t ndim, std::size_t axis, std::size_t lo, std::size_t hi) {
    Key k(ndim, Slice{});
    k[axis] = Slice::range(static_cast<long long>(lo), static_cast<long long>(hi));
    return k;
}

}  // namespace tarvik::ops
