/*
 * Implements equality, real conversion and array factories for the argument value variant. Number
 * arrays store every element as a complex number and record Int, Real or Complex in dtype, so
 * equal numbers with different dtypes stay unequal. selectionValue packs a selection into a
 * one-dimensional Object array.
 */
#include "value.h"

#include <utility>

namespace tarvik {

// Compares element by element through Value::operator==, so an int 1 and a real 1.0 differ because
// they hold different variant alternatives.
bool Tuple::operator==(const Tuple& o) const { return items == o.items; }
bool List::operator==(const List& o) const { return items == o.items; }

bool ArrayValue::operator==(const ArrayValue& o) const {
    if (dtype != o.dtype) return false;
    // Object arrays keep their elements in `objects`; `values` carries at most
    // their shape, which different producers may or may not fill in.
    if (dtype == Dtype::Object) return objects == o.objects;
    return values == o.values;
}

double Value::toDouble() const {
    if (const auto* b = std::get_if<bool>(&v)) return *b ? 1.0 : 0.0;
    if (const auto* i = std::get_if<std::int64_t>(&v)) return static_cast<double>(*i);
    // Any alternative other than bool, int or real makes std::get throw here.
    return std::get<double>(v);
}

ArrayValue Value::intArray(const std::vector<long long>& xs) {
    std::vector<cplx> vals;
    vals.reserve(xs.size());
    // Each integer passes through double, so magnitudes above 2^53 are rounded.
    for (long long x : xs) vals.emplace_back(static_cast<double>(x), 0.0);
    return ArrayValue{Dtype::Int, NDArray(Shape{xs.size()}, std::move(vals)), {}};
}

ArrayValue Value::realArray(const std::vector<double>& xs) {
    std::vector<cplx> vals;
    vals.reserve(xs.size());
    for (double x : xs) vals.emplace_back(x, 0.0);
    return ArrayValue{Dtype::Real, NDArray(Shape{xs.size()}, std::move(vals)), {}};
}

ArrayValue Value::realArray(const NDArray& xs) {
    std::vector<cplx> vals;
    vals.reserve(xs.size());
    // Keeps the shape but drops imaginary parts, e.g. 1+2i becomes 1.
    for (const cplx& z : xs.values()) vals.emplace_back(z.real(), 0.0);
    return ArrayValue{Dtype::Real, NDArray(xs.shape(), std::move(vals)), {}};
}

ArrayValue Value::complexArray(const NDArray& xs) { return ArrayValue{Dtype::Complex, xs, {}}; }

Value selectionValue(const Selection& sel) {
    ArrayValue a;
    a.dtype = Dtype::Object;
    // values carries only the length as a shape, which Object equality ignores.
    a.values = NDArray(Shape{sel.size()});
    a.objects.reserve(sel.size());
    for (const Index& idx : sel) {
        if (const auto* i = std::get_if<long long>(&idx))
            a.objects.emplace_back(*i);
        else
            a.objects.emplace_back(std::get<Slice>(idx));
    }
    return a;
}

}  // namespace tarvik
