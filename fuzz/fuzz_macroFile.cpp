// Parses arbitrary bytes as a macro file, then writes what was read and reads
// it again: the second reading must give the same steps. Nothing is run.
#include "core/exceptions.h"
#include "core/macro.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace {

using namespace tarvik;

// Equal values; NaN equals NaN and zeros of either sign are equal (the
// language reads "(-0-1j)" with a +0 real part, as the one it follows does).
bool sameNumber(double a, double b) { return (std::isnan(a) && std::isnan(b)) || a == b; }
bool sameArray(const NDArray& a, const NDArray& b) {
    if (a.shape() != b.shape()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (!sameNumber(a[i].real(), b[i].real()) || !sameNumber(a[i].imag(), b[i].imag())) return false;
    return true;
}
bool same(const Value& a, const Value& b);
bool sameItems(const std::vector<Value>& a, const std::vector<Value>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (!same(a[i], b[i])) return false;
    return true;
}
bool same(const Value& a, const Value& b) {
    if (a.v.index() != b.v.index()) return false;
    if (a.is<double>()) return sameNumber(a.as<double>(), b.as<double>());
    if (a.is<cplx>())
        return sameNumber(a.as<cplx>().real(), b.as<cplx>().real()) && sameNumber(a.as<cplx>().imag(), b.as<cplx>().imag());
    if (a.is<Tuple>()) return sameItems(a.as<Tuple>().items, b.as<Tuple>().items);
    if (a.is<List>()) return sameItems(a.as<List>().items, b.as<List>().items);
    if (a.is<ArrayValue>()) {
        const ArrayValue &x = a.as<ArrayValue>(), &y = b.as<ArrayValue>();
        // "array([])" does not say what kind of empty array it was
        if (x.dtype != y.dtype && !(x.values.size() == 0 && y.values.size() == 0)) return false;
        return x.dtype == Dtype::Object ? sameItems(x.objects, y.objects) : sameArray(x.values, y.values);
    }
    if (a.is<HComplexData>()) {
        const HComplexData &x = a.as<HComplexData>(), &y = b.as<HComplexData>();
        if (x.hyper != y.hyper || x.components() != y.components()) return false;
        for (std::size_t i = 0; i < x.components(); ++i)
            if (!sameArray(x.data[i], y.data[i])) return false;
        return true;
    }
    return a == b;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    Macro steps;
    try {
        steps = parseMacroText(text, "fuzz.macro");
    } catch (const TarvikException&) {
        return 0;
    }
    Macro again;
    try {
        again = parseMacroText(macroText(steps), "written.macro");
    } catch (const TarvikException&) {
        __builtin_trap();  // what we write must read back
    }
    if (again.size() != steps.size()) __builtin_trap();
    for (std::size_t i = 0; i < steps.size(); ++i)
        if (again[i].name != steps[i].name || !same(Value(again[i].args), Value(steps[i].args))) __builtin_trap();
    return 0;
}
