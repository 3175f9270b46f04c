#pragma once
// Argument values of macro steps, history lines and parameter-file tokens.
// Integers and reals stay distinct: 4096 and 4096.0 are different values.
#include "hypercomplex.h"
#include "ndarray.h"

#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace tarvik {

struct Value;

struct None {
    bool operator==(const None&) const = default;
};
struct Tuple {
    std::vector<Value> items;
    bool operator==(const Tuple&) const;
};
struct List {
    std::vector<Value> items;
    bool operator==(const List&) const;
};

enum class Dtype { Int, Real, Complex, Object };

// A number array (values held as complex, kind in dtype) or a one-dimensional
// array of arbitrary values (dtype Object, e.g. a selection).
struct ArrayValue {
    Dtype dtype = Dtype::Real;
    NDArray values;
    std::vector<Value> objects;  // dtype Object only
    bool operator==(const ArrayValue&) const;
};

struct Value {
    using Variant = std::variant<None, bool, std::int64_t, double, cplx, std::string, Tuple, List, Slice,
                                 ArrayValue, HComplexData>;
    Variant v;

    Value() : v(None{}) {}
    Value(None n) : v(n) {}
    Value(bool b) : v(b) {}
    Value(int i) : v(static_cast<std::int64_t>(i)) {}
    Value(long i) : v(static_cast<std::int64_t>(i)) {}
    Value(long long i) : v(static_cast<std::int64_t>(i)) {}
    Value(double d) : v(d) {}
    Value(cplx c) : v(c) {}
    Value(const char* s) : v(std::string(s)) {}
    Value(std::string s) : v(std::move(s)) {}
    Value(Tuple t) : v(std::move(t)) {}
    Value(List l) : v(std::move(l)) {}
    Value(Slice s) : v(s) {}
    Value(ArrayValue a) : v(std::move(a)) {}
    Value(HComplexData h) : v(std::move(h)) {}

    template <class T> bool is() const { return std::holds_alternative<T>(v); }
    template <class T> const T& as() const { return std::get<T>(v); }
    template <class T> T& as() { return std::get<T>(v); }
    bool isNone() const { return is<None>(); }
    bool isNumber() const { return is<bool>() || is<std::int64_t>() || is<double>(); }
    // Real value of a bool, int or real; throws std::bad_variant_access otherwise.
    double toDouble() const;

    bool operator==(const Value& o) const { return v == o.v; }

    static ArrayValue intArray(const std::vector<long long>& xs);
    static ArrayValue realArray(const std::vector<double>& xs);
    static ArrayValue realArray(const NDArray& xs);
    static ArrayValue complexArray(const NDArray& xs);
};

template <class... Ts> Value tuple(Ts&&... xs) { return Tuple{{Value(std::forward<Ts>(xs))...}}; }
template <class... Ts> Value list(Ts&&... xs) { return List{{Value(std::forward<Ts>(xs))...}}; }

// A selection: one index per non-displayed axis, whole slices elsewhere.
using Selection = std::vector<Index>;
Value selectionValue(const Selection& sel);

}  // namespace tarvik
