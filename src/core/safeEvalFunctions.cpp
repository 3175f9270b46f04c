// The built-in functions and the call dispatch of the evaluator.
#include "safeEvalInternal.h"

#include <boost/math/policies/policy.hpp>
#include <boost/math/special_functions/bessel.hpp>
#include <boost/math/special_functions/beta.hpp>
#include <boost/math/special_functions/digamma.hpp>
#include <boost/math/special_functions/erf.hpp>
#include <boost/math/special_functions/gamma.hpp>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <unordered_map>

// libcerf, declared here through its real-valued entry points so that no C99
// complex type reaches C++ code.
extern "C" {
double re_w_of_z(double x, double y);
double im_w_of_z(double x, double y);
double erfcx(double x);
double dawson(double x);
}

namespace tarvik::evaluator {
namespace {

// Special functions give NaN or infinity like the numeric platform instead of throwing.
using namespace boost::math::policies;
using SpecialPolicy = policy<domain_error<ignore_error>, pole_error<ignore_error>, overflow_error<ignore_error>,
                             underflow_error<ignore_error>, evaluation_error<ignore_error>,
                             rounding_error<ignore_error>, indeterminate_result_error<ignore_error>>;

// Joins the two libcerf parts into one complex value of the Faddeeva function w(z), so callers
// pass and receive cplx only.
cplx wofz(cplx z) { return {re_w_of_z(z.real(), z.imag()), im_w_of_z(z.real(), z.imag())}; }

// The poles of the gamma function (0 and the negative whole numbers) give
// +inf, as the numeric platform does; the library's ignored pole error gives NaN.
bool gammaPole(double x) { return x <= 0.0 && std::isfinite(x) && std::trunc(x) == x; }
// The pole test comes first: gamma(-3) and gamma(-0.0) give +inf, while gamma(-2.5), infinities
// and NaN are not whole finite values and go to tgamma under SpecialPolicy.
double gammaFn(double x) {
    return gammaPole(x) ? std::numeric_limits<double>::infinity() : boost::math::tgamma(x, SpecialPolicy());
}
// The same pole rule as gammaFn, applied to lgamma, which gives the log of the magnitude of gamma.
double gammalnFn(double x) {
    return gammaPole(x) ? std::numeric_limits<double>::infinity() : boost::math::lgamma(x, SpecialPolicy());
}

// The real cube root, exact for cubes: the double one of the C library is off
// by an ulp for some of them (27 gives 3.0000000000000004).
double cubeRoot(double x) { return static_cast<double>(std::cbrt(static_cast<long double>(x))); }

}  // namespace


// ---------------------------------------------------------------- calls
const Value* Evaluator::arg(const Args& a, std::size_t i, const char* key) {
    // A positional argument at index i wins. Giving the same parameter also by keyword is a
    // duplicate and refuses. When neither form is present the result is nullptr, which realArg and
    // intArg refuse.
    if (i < a.pos.size()) {
        if (a.kw.count(key)) refuse();
        return &a.pos[i];
    }
    auto it = a.kw.find(key);
    return it == a.kw.end() ? nullptr : &it->second;
}

// Checks only what is present: more than maxPos positionals, a dtype where none is allowed, or any
// keyword outside keys refuses. An empty keys list admits no keyword at all. Missing required
// arguments are left to each caller's own checks.
void Evaluator::allowKeys(const Args& a, std::initializer_list<const char*> keys, std::size_t maxPos, bool dtype) {
    if (a.pos.size() > maxPos || (a.dtype && !dtype)) refuse();
    for (const auto& kv : a.kw) {
        const std::string& k = kv.first;
        if (std::none_of(keys.begin(), keys.end(), [&k](const char* s) { return k == s; })) refuse();
    }
}

// Accepts a bool, whole or real scalar as a double. A missing argument, a complex number, an array
// or anything else refuses.
double Evaluator::realArg(const Value* v) {
    if (!v || !(v->is<bool>() || v->is<i64>() || v->is<double>())) refuse();
    return toReal(*v);
}

// Only bool and whole scalars pass: 2.0 refuses even though its value is whole.
i64 Evaluator::intArg(const Value* v) {
    if (!v || !(v->is<bool>() || v->is<i64>())) refuse();
    return toInt(*v);
}

// Complex input needs fc; without it the function refuses instead of dropping the imaginary part.
// Every other number goes through fr as a real, so sqrt(-1) gives NaN while sqrt(-1+0j) gives 1j.
Value Evaluator::mapMath(const Value& v, RealFn fr, ComplexFn fc) {
    if (isScalar(v)) {
        if (v.is<cplx>()) {
            if (!fc) refuse();
            return fc(v.as<cplx>());
        }
        return fr(toReal(v));
    }
    NumArr a = numArr(v);
    // The size check runs before map builds the output array of the same shape.
    checkArraySize(a.a.shape());
    if (a.dt == Dtype::Complex) {
        if (!fc) refuse();
        return fromArray(a.a.map([fc](cplx z) { return fc(z); }), Dtype::Complex);
    }
    // Array elements are stored as cplx. A non-complex array uses only the real part and yields a
    // Real array, so an Int array passed to exp comes back real.
    return fromArray(a.a.map([fr](cplx z) { return cplx(fr(z.real()), 0.0); }), Dtype::Real);
}

// Applies a real two-argument function f to scalars or to arrays combined element by element. Any
// complex operand refuses, whether it is a scalar or an array.
Value Evaluator::map2(const Value& x, const Value& y, double (*f)(double, double)) {
    if (isScalar(x) && isScalar(y)) {
        if (x.is<cplx>() || y.is<cplx>()) refuse();
        return f(toReal(x), toReal(y));
    }
    NumArr a = numArr(x), b = numArr(y);
    if (a.dt == Dtype::Complex || b.dt == Dtype::Complex) refuse();
    // The combined shape is size-checked before NDArray::binary allocates it.
    checkArraySize(broadcastShapes(a.a.shape(), b.a.shape()));
    return fromArray(NDArray::binary(a.a, b.a, [f](cplx p, cplx q) { return cplx(f(p.real(), q.real()), 0.0); }),
                     Dtype::Real);
}

// Unlike mapMath, the callbacks choose the result type themselves. scalarFn receives the scalar
// Value unchanged, and arrayFn returns both values and dtype, which lets abs, real and round keep
// or change the kind.
Value Evaluator::mapKeep(const Value& v, const std::function<Value(const Value&)>& scalarFn,
              const std::function<NumArr(const NumArr&)>& arrayFn) {
    if (isScalar(v)) return scalarFn(v);
    NumArr a = numArr(v);
    checkArraySize(a.a.shape());
    NumArr r = arrayFn(a);
    return fromArray(std::move(r.a), r.dt);
}

// An absent axis or None means the whole array, returned as nullopt. Negative axes count from the
// end: axis -1 with ndim 3 becomes 2. Anything outside [0, ndim) refuses, so any axis on a 0-d
// array refuses.
std::optional<std::size_t> Evaluator::axisArg(const Args& a, std::size_t i, std::size_t ndim) {
    const Value* v = arg(a, i, "axis");
    if (!v || v->is<None>()) return std::nullopt;
    i64 ax = intArg(v);
    if (ax < 0) ax += static_cast<i64>(ndim);
    if (ax < 0 || ax >= static_cast<i64>(ndim)) refuse();
    return static_cast<std::size_t>(ax);
}

// xs must not be empty, because xs[0] is read first. NaN propagates: the first NaN met becomes the
// result and ends the scan. The break at the top fires only when xs[0] itself is NaN.
cplx Evaluator::extreme(std::span<const cplx> xs, bool wantMax) {
    cplx best = xs[0];
    for (const cplx& z : xs) {
        if (hasNan(best)) break;
        if (hasNan(z)) {
            best = z;
            break;
        }
        if (wantMax ? lessC(best, z) : lessC(z, best)) best = z;
    }
    return best;
}

// Serves sum, prod, mean, amin, amax and the array form of min and max. The arguments are a and an
// optional axis, and dtype is never accepted.
Value Evaluator::reduce(const Args& a, Reduce kind) {
    allowKeys(a, {"axis"}, 2, false);
    const Value* v = arg(a, 0, "a");
    if (!v) refuse();
    NumArr x = numArr(*v);
    const auto axis = axisArg(a, 1, x.a.ndim());
    Dtype outDt = x.dt;
    // A mean is never whole: the mean of an Int array is Real, while a Complex array stays
    // Complex.
    if (kind == Reduce::Mean) outDt = maxDtype(outDt, Dtype::Real);
    // min and max of nothing have no value and refuse. Empty input elsewhere still gives a result:
    // sum gives 0, prod gives 1 and mean gives NaN.
    if ((kind == Reduce::Min || kind == Reduce::Max) && (x.a.size() == 0 || (axis && x.a.shape()[*axis] == 0)))
        refuse();
    auto line = [kind](std::span<const cplx> xs) -> cplx {
        switch (kind) {
        case Reduce::Sum: {
            cplx s = 0.0;
            for (const cplx& z : xs) s += z;
            return s;
        }
        case Reduce::Prod: {
            cplx s = 1.0;
            for (const cplx& z : xs) s = s * z;
            return s;
        }
        case Reduce::Mean: {
            cplx s = 0.0;
            for (const cplx& z : xs) s += z;
            return xs.empty() ? cplx(std::numeric_limits<double>::quiet_NaN(), 0.0)
                              : s / static_cast<double>(xs.size());
        }
        case Reduce::Min: return extreme(xs, false);
        case Reduce::Max: return extreme(xs, true);
        }
        return {};
    };
    // Without an axis, every element is reduced into one scalar of the output dtype.
    if (!axis) {
        return scalarOf(line(x.a.values()), outDt);
    }
    const std::size_t ax = *axis, nd = x.a.ndim();
    // Moving the reduced axis last makes each output element's inputs contiguous. For shape
    // (2,3,4) with axis 1, moved has shape (2,4,3) and n = 3, and out element l reads src[3l ..
    // 3l+3).
    NDArray moved = x.a.moveaxis(ax, nd - 1);
    Shape outShape = moved.shape();
    const std::size_t n = outShape.back();
    outShape.pop_back();
    checkArraySize(outShape);
    NDArray out(outShape);
    cplx* d = out.mutableData();
    const cplx* src = moved.data();
    // With a zero-length reduced axis, each span is empty; this is reached only for sum, prod and
    // mean.
    for (std::size_t l = 0; l < out.size(); ++l) d[l] = line(std::span<const cplx>(src + l * n, n));
    return fromArray(std::move(out), outDt);
}

// The Python-style form min(a, b, ...) needs at least two positionals, the first scalar, and no
// keywords or dtype. Any other call, such as min([1, 2]) or min(x, axis=0), goes to reduce.
Value Evaluator::minMaxBuiltin(const Args& a, bool wantMax) {
    // min(a, b, ...) of plain numbers
    if (a.pos.size() >= 2 && isScalar(a.pos[0]) && a.kw.empty() && !a.dtype) {
        const Value* best = &a.pos[0];
        for (const Value& v : a.pos) {
            if (!isScalar(v) || v.is<cplx>()) refuse();
            const double x = toReal(v), b = toReal(*best);
            // Once best is NaN, nothing replaces it.
            if (std::isnan(b)) break;
            // Ties keep the earlier argument, and the original Value is returned, so its kind
            // survives: max(3, 2.0) gives the int 3 and max(1, 2.5) gives the real 2.5.
            if (std::isnan(x) || (wantMax ? x > b : x < b)) best = &v;
        }
        return *best;
    }
    return reduce(a, wantMax ? Reduce::Max : Reduce::Min);
}

// A shape is one whole number or a list or tuple of at most 64 of them, so 5 gives {5} and (2, 3)
// gives {2, 3}. Zero is allowed, while negatives and non-whole items refuse.
std::vector<std::size_t> Evaluator::shapeArg(const Value* v) {
    if (!v) refuse();
    std::vector<std::size_t> shape;
    auto one = [&](const Value& x) {
        const i64 n = intArg(&x);
        if (n < 0) refuse();
        shape.push_back(static_cast<std::size_t>(n));
    };
    if (isSeq(*v)) {
        if (seqItems(*v).size() > 64) refuse();
        for (const Value& x : seqItems(*v)) one(x);
    } else {
        one(*v);
    }
    return shape;
}

// Builds zeros and ones. The dtype is Real unless one is named; an unknown name or Object refuses.
Value Evaluator::filled(const Args& a, double value) {
    allowKeys(a, {"shape"}, 1, true);
    Shape shape = shapeArg(arg(a, 0, "shape"));
    checkArraySize(shape);
    Dtype dt = Dtype::Real;
    if (a.dtype) {
        auto k = dtypeNamed(*a.dtype);
        if (!k || *k == Dtype::Object) refuse();
        dt = *k;
    }
    return fromArray(NDArray(shape, cplx(value, 0.0)), dt);
}

Value Evaluator::arange(const Args& a) {
    allowKeys(a, {"start", "stop", "step"}, 3, true);
    const Value* p0 = arg(a, 0, "start");
    const Value* p1 = arg(a, 1, "stop");
    const Value* p2 = arg(a, 2, "step");
    if (!p0) refuse();
    // With one argument, that argument is the stop and the start is 0. With two or more, they are
    // start and stop.
    const Value* startV = p1 ? p0 : nullptr;
    const Value* stopV = p1 ? p1 : p0;
    bool whole = true;
    // The result is Int only when every given bound and the step are whole or bool. arange(5)
    // gives Int, while arange(0, 1, 0.5) gives Real.
    for (const Value* v : {startV, stopV, p2})
        if (v && !(v->is<i64>() || v->is<bool>())) whole = false;
    const double start = startV ? realArg(startV) : 0.0, stop = realArg(stopV), step = p2 ? realArg(p2) : 1.0;
    if (step == 0.0 || !std::isfinite(start) || !std::isfinite(stop) || !std::isfinite(step)) refuse();
    // arange(0, 1, 0.3) gives ceil(3.33) = 4 values: 0, 0.3, 0.6 and 0.9. A count of zero or less,
    // as in arange(5, 0), gives an empty array.
    const double count = std::ceil((stop - start) / step);
    // Huge counts saturate to the largest size_t, so checkArraySize refuses them rather than the
    // cast overflowing.
    const std::size_t n = count > 0 ? (count > 1e18 ? std::numeric_limits<std::size_t>::max() : static_cast<std::size_t>(count)) : 0;
    checkArraySize(Shape{n});
    std::vector<cplx> vals(n);
    for (std::size_t i = 0; i < n; ++i) vals[i] = start + static_cast<double>(i) * step;
    Dtype dt = whole ? Dtype::Int : Dtype::Real;
    if (a.dtype) {
        auto k = dtypeNamed(*a.dtype);
        if (!k || *k == Dtype::Object || *k == Dtype::Complex) refuse();
        // A named int dtype truncates each value: arange(0.5, 3, dtype=int) makes 0.5, 1.5, 2.5
        // into 0, 1, 2. Complex and Object dtypes refuse.
        if (*k == Dtype::Int)
            for (cplx& z : vals) z = std::trunc(z.real());
        dt = *k;
    }
    return ArrayValue{dt, NDArray(Shape{n}, std::move(vals)), {}};
}

// Shared by linspace and logspace; firstKey names the first parameter. num defaults to 50 and
// endpoint to true. endpoint goes through intArg, so it must be bool or whole.
std::vector<double> Evaluator::linspaceValues(const Args& a, const char* firstKey) {
    const double start = realArg(arg(a, 0, firstKey)), stop = realArg(arg(a, 1, "stop"));
    const Value* numV = arg(a, 2, "num");
    const i64 num = numV ? intArg(numV) : 50;
    const Value* endV = arg(a, 3, "endpoint");
    const bool endpoint = endV ? intArg(endV) != 0 : true;
    if (num < 0) refuse();
    checkArraySize(Shape{static_cast<std::size_t>(num)});
    std::vector<double> out(static_cast<std::size_t>(num));
    // With the endpoint, the span is split into num - 1 gaps: linspace(0, 1, 5) steps by 0.25, and
    // with endpoint false it steps by 0.2. With num 1 the divisor is 0, so the only value is
    // start.
    const double div = endpoint ? static_cast<double>(num - 1) : static_cast<double>(num);
    const double step = div > 0 ? (stop - start) / div : 0.0;
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = start + static_cast<double>(i) * step;
    // Setting the last value to stop exactly keeps the sum of rounded steps from missing it.
    if (endpoint && num > 1) out.back() = stop;
    return out;
}

// The first argument must be a non-empty list or tuple of at least 1-d arrays. The dtype is the
// widest of all parts, starting from Int, so joining Int and Real parts gives Real.
Value Evaluator::concatenate(const Args& a) {
    allowKeys(a, {"axis"}, 2, false);
    const Value* seq = arg(a, 0, "arrays");
    if (!seq || !isSeq(*seq) || seqItems(*seq).empty()) refuse();
    std::vector<NDArray> parts;
    Dtype dt = Dtype::Int;
    for (const Value& v : seqItems(*seq)) {
        NumArr x = numArr(v);
        if (x.a.ndim() == 0) refuse();
        dt = maxDtype(dt, x.dt);
        parts.push_back(std::move(x.a));
    }
    const Value* axV = arg(a, 1, "axis");
    i64 ax = axV ? intArg(axV) : 0;
    // The axis is checked against the first part's number of axes, and negative values wrap: axis
    // -1 on 2-d parts is 1.
    const i64 nd = static_cast<i64>(parts[0].ndim());
    if (ax < 0) ax += nd;
    if (ax < 0 || ax >= nd) refuse();
    std::size_t total = 0;
    for (const NDArray& p : parts) total += p.size();
    // The joined element count is checked against the limit and charged as work before any
    // copying.
    if (total > lim_.maxArrayElements) refuse();
    charge(total);
    return fromArray(NDArray::concatenate(parts, static_cast<std::size_t>(ax)), dt);
}

// Takes exactly two positionals: the component values and a mask list converted to an int array,
// which must be 1-d and non-empty.
Value Evaluator::hcomplexData(const Args& a) {
    allowKeys(a, {}, 2, false);
    if (a.pos.size() != 2) refuse();
    NumArr values = numArr(a.pos[0]);
    Value maskArr = toArray(a.pos[1], std::string("int"));
    const NDArray& m = maskArr.as<ArrayValue>().values;
    if (m.ndim() != 1 || m.size() == 0) refuse();
    const std::size_t n = m.size();
    std::vector<NDArray> comps;
    // When the leading axis of values has one entry per mask, each row is one component: mask [0,
    // 1] with values of shape (2, 5) gives two 1-d components. A single mask takes the whole array
    // as its only component. Any other combination refuses.
    if (values.a.ndim() >= 2 && values.a.shape()[0] == n) {
        for (std::size_t i = 0; i < n; ++i) comps.push_back(values.a.get(Key{static_cast<long long>(i)}));
    } else if (n == 1 && values.a.ndim() >= 1) {
        comps.push_back(values.a);
    } else {
        refuse();
    }
    const std::size_t nd = comps[0].ndim();
    std::vector<int> masks;
    for (const cplx& z : m.values()) {
        const double x = z.real();
        // a bit for every axis but the last
        if (x < 0 || nd - 1 >= 30 || x >= static_cast<double>(1L << (nd - 1))) refuse();
        masks.push_back(static_cast<int>(x));
    }
    return HComplexData(std::move(comps), std::move(masks));
}

// Takes one to three positionals. None leaves a part absent, and other parts must be bool or
// whole.
Value Evaluator::sliceCall(const Args& a) {
    allowKeys(a, {}, 3, false);
    if (a.pos.empty()) refuse();
    std::optional<long long> parts[3];
    for (std::size_t i = 0; i < a.pos.size(); ++i) {
        if (a.pos[i].is<None>()) continue;
        parts[i] = intArg(&a.pos[i]);
    }
    // A single argument is the stop, so slice(5) means :5, while slice(1, 5) has start 1, stop 5
    // and no step.
    if (a.pos.size() == 1) return Slice{std::nullopt, parts[0], std::nullopt};
    return Slice{parts[0], parts[1], parts[2]};
}

// The count num comes from the second argument or, without it, from the bound length; with
// neither, the call refuses.
Value Evaluator::euroCall(const Args& a) {
    allowKeys(a, {}, 2, false);
    if (a.pos.empty()) refuse();
    const double val = realArg(&a.pos[0]);
    double num;
    if (a.pos.size() == 2)
        num = realArg(&a.pos[1]);
    else if (names_.length)
        num = static_cast<double>(*names_.length);
    else
        refuse();
    // A count beyond the array limit refuses before euro builds its vector.
    if (num > static_cast<double>(lim_.maxArrayElements)) refuse();
    auto r = euro(val, num);
    if (!r) refuse();
    checkArraySize(Shape{r->size()});
    return Value::realArray(*r);
}

// Dispatch looks through three static tables in order: special handlers, then one-argument math,
// then two-argument math. Each table is built once, on first use. A name in none of them refuses.
Value Evaluator::call(const std::string& name, const Args& a) {
    using Handler = Value (*)(Evaluator&, const Args&);
    static const std::unordered_map<std::string, Handler> special = {
        {"array", [](Evaluator& e, const Args& a) {
             // array takes only object and an optional dtype, both handed to toArray.
             allowKeys(a, {"object"}, 1, true);
             const Value* v = arg(a, 0, "object");
             if (!v) refuse();
             return e.toArray(*v, a.dtype);
         }},
        {"slice", [](Evaluator& e, const Args& a) { return e.sliceCall(a); }},
        {"HComplexData", [](Evaluator& e, const Args& a) { return e.hcomplexData(a); }},
        {"euro", [](Evaluator& e, const Args& a) { return e.euroCall(a); }},
        {"zeros", [](Evaluator& e, const Args& a) { return e.filled(a, 0.0); }},
        {"ones", [](Evaluator& e, const Args& a) { return e.filled(a, 1.0); }},
        {"arange", [](Evaluator& e, const Args& a) { return e.arange(a); }},
        {"linspace", [](Evaluator& e, const Args& a) {
             allowKeys(a, {"start", "stop", "num", "endpoint"}, 4, false);
             return Value(Value::realArray(e.linspaceValues(a, "start")));
         }},
        {"logspace", [](Evaluator& e, const Args& a) {
             // logspace raises base, default 10, to each linspace value: logspace(0, 2, 3) gives
             // 1, 10, 100.
             allowKeys(a, {"start", "stop", "num", "endpoint", "base"}, 5, false);
             const Value* b = arg(a, 4, "base");
             const double base = b ? realArg(b) : 10.0;
             std::vector<double> v = e.linspaceValues(a, "start");
             for (double& x : v) x = std::pow(base, x);
             return Value(Value::realArray(v));
         }},
        {"concatenate", [](Evaluator& e, const Args& a) { return e.concatenate(a); }},
        {"sum", [](Evaluator& e, const Args& a) { return e.reduce(a, Reduce::Sum); }},
        {"prod", [](Evaluator& e, const Args& a) { return e.reduce(a, Reduce::Prod); }},
        {"mean", [](Evaluator& e, const Args& a) { return e.reduce(a, Reduce::Mean); }},
        {"amin", [](Evaluator& e, const Args& a) { return e.reduce(a, Reduce::Min); }},
        {"amax", [](Evaluator& e, const Args& a) { return e.reduce(a, Reduce::Max); }},
        {"min", [](Evaluator& e, const Args& a) { return e.minMaxBuiltin(a, false); }},
        {"max", [](Evaluator& e, const Args& a) { return e.minMaxBuiltin(a, true); }},
        {"mod", [](Evaluator& e, const Args& a) { return e.twoArgs(a, Op::Mod); }},
        {"remainder", [](Evaluator& e, const Args& a) { return e.twoArgs(a, Op::Mod); }},
        {"power", [](Evaluator& e, const Args& a) { return e.twoArgs(a, Op::Pow); }},
        {"floor_divide", [](Evaluator& e, const Args& a) { return e.twoArgs(a, Op::FloorDiv); }},
        {"true_divide", [](Evaluator& e, const Args& a) { return e.twoArgs(a, Op::Div); }},
        {"divide", [](Evaluator& e, const Args& a) { return e.twoArgs(a, Op::Div); }},
        {"multiply", [](Evaluator& e, const Args& a) { return e.twoArgs(a, Op::Mul); }},
        {"add", [](Evaluator& e, const Args& a) { return e.twoArgs(a, Op::Add); }},
        {"subtract", [](Evaluator& e, const Args& a) { return e.twoArgs(a, Op::Sub); }},
        {"abs", [](Evaluator& e, const Args& a) { return e.absCall(a); }},
        {"absolute", [](Evaluator& e, const Args& a) { return e.absCall(a); }},
        {"real", [](Evaluator& e, const Args& a) { return e.partCall(a, 0); }},
        {"imag", [](Evaluator& e, const Args& a) { return e.partCall(a, 1); }},
        {"conj", [](Evaluator& e, const Args& a) { return e.partCall(a, 2); }},
        {"conjugate", [](Evaluator& e, const Args& a) { return e.partCall(a, 2); }},
        {"round", [](Evaluator& e, const Args& a) { return e.roundCall(a); }},
        {"around", [](Evaluator& e, const Args& a) { return e.roundCall(a); }},
        {"rint", [](Evaluator& e, const Args& a) { return e.roundCall(a); }},
        {"sign", [](Evaluator& e, const Args& a) { return e.signCall(a); }},
        {"square", [](Evaluator& e, const Args& a) {
             // Goes through binop, so the rules of multiplication apply: square(3) is the int 9
             // and square(1j) is -1.
             const Value& v = e.oneArg(a);
             return e.binop(Op::Mul, v, v);
         }},
        {"angle", [](Evaluator& e, const Args& a) {
             const Value& v = e.oneArg(a);
             // The result is always real: angle(-1) is pi and angle(1j) is pi/2.
             if (isScalar(v)) {
                 const cplx z = toComplex(v);
                 return Value(std::atan2(z.imag(), z.real()));
             }
             NumArr x = e.numArr(v);
             e.checkArraySize(x.a.shape());
             return fromArray(x.a.map([](cplx z) { return cplx(std::atan2(z.imag(), z.real()), 0.0); }),
                              Dtype::Real);
         }},
        {"wofz", [](Evaluator& e, const Args& a) {
             const Value& v = e.oneArg(a);
             // A real scalar is taken as z = x + 0i, and the result is always complex, for arrays
             // too.
             if (isScalar(v)) return Value(wofz(toComplex(v)));
             NumArr x = e.numArr(v);
             e.checkArraySize(x.a.shape());
             return fromArray(x.a.map(wofz), Dtype::Complex);
         }},
    };
    if (auto it = special.find(name); it != special.end()) return it->second(*this, a);

    using R1 = double (*)(double);
    using C1 = cplx (*)(cplx);
    struct Math1 {
        R1 r;
        C1 c;
    };
    // Entries with a null complex function refuse complex input through mapMath.
    static const std::unordered_map<std::string, Math1> math1 = {
        {"sqrt", {[](double x) { return std::sqrt(x); }, [](cplx z) { return std::sqrt(z); }}},
        {"exp", {[](double x) { return std::exp(x); }, [](cplx z) { return std::exp(z); }}},
        {"log", {[](double x) { return std::log(x); }, [](cplx z) { return std::log(z); }}},
        {"log10", {[](double x) { return std::log10(x); }, [](cplx z) { return std::log10(z); }}},
        {"log2", {[](double x) { return std::log2(x); }, [](cplx z) { return std::log(z) / std::numbers::ln2; }}},
        {"log1p", {[](double x) { return std::log1p(x); }, nullptr}},
        {"expm1", {[](double x) { return std::expm1(x); }, nullptr}},
        {"exp2", {[](double x) { return std::exp2(x); }, nullptr}},
        {"cbrt", {cubeRoot, nullptr}},
        {"sin", {[](double x) { return std::sin(x); }, [](cplx z) { return std::sin(z); }}},
        {"cos", {[](double x) { return std::cos(x); }, [](cplx z) { return std::cos(z); }}},
        {"tan", {[](double x) { return std::tan(x); }, [](cplx z) { return std::tan(z); }}},
        {"arcsin", {[](double x) { return std::asin(x); }, [](cplx z) { return std::asin(z); }}},
        {"arccos", {[](double x) { return std::acos(x); }, [](cplx z) { return std::acos(z); }}},
        {"arctan", {[](double x) { return std::atan(x); }, [](cplx z) { return std::atan(z); }}},
        {"sinh", {[](double x) { return std::sinh(x); }, [](cplx z) { return std::sinh(z); }}},
        {"cosh", {[](double x) { return std::cosh(x); }, [](cplx z) { return std::cosh(z); }}},
        {"tanh", {[](double x) { return std::tanh(x); }, [](cplx z) { return std::tanh(z); }}},
        {"arcsinh", {[](double x) { return std::asinh(x); }, [](cplx z) { return std::asinh(z); }}},
        {"arccosh", {[](double x) { return std::acosh(x); }, [](cplx z) { return std::acosh(z); }}},
        {"arctanh", {[](double x) { return std::atanh(x); }, [](cplx z) { return std::atanh(z); }}},
        {"floor", {[](double x) { return std::floor(x); }, nullptr}},
        {"ceil", {[](double x) { return std::ceil(x); }, nullptr}},
        {"trunc", {[](double x) { return std::trunc(x); }, nullptr}},
        {"deg2rad", {[](double x) { return x * (std::numbers::pi / 180.0); }, nullptr}},
        {"radians", {[](double x) { return x * (std::numbers::pi / 180.0); }, nullptr}},
        {"rad2deg", {[](double x) { return x * (180.0 / std::numbers::pi); }, nullptr}},
        {"degrees", {[](double x) { return x * (180.0 / std::numbers::pi); }, nullptr}},
        {"sinc", {[](double x) { return x == 0.0 ? 1.0 : std::sin(std::numbers::pi * x) / (std::numbers::pi * x); }, nullptr}},
        {"erf", {[](double x) { return std::erf(x); }, nullptr}},
        {"erfc", {[](double x) { return std::erfc(x); }, nullptr}},
        {"erfinv", {[](double x) { return boost::math::erf_inv(x, SpecialPolicy()); }, nullptr}},
        {"erfcinv", {[](double x) { return boost::math::erfc_inv(x, SpecialPolicy()); }, nullptr}},
        {"erfcx", {[](double x) { return ::erfcx(x); }, nullptr}},
        {"dawsn", {[](double x) { return ::dawson(x); }, nullptr}},
        {"gamma", {gammaFn, nullptr}},
        {"gammaln", {gammalnFn, nullptr}},
        {"digamma", {[](double x) { return boost::math::digamma(x, SpecialPolicy()); }, nullptr}},
        {"psi", {[](double x) { return boost::math::digamma(x, SpecialPolicy()); }, nullptr}},
        {"j0", {[](double x) { return boost::math::cyl_bessel_j(0, x, SpecialPolicy()); }, nullptr}},
        {"j1", {[](double x) { return boost::math::cyl_bessel_j(1, x, SpecialPolicy()); }, nullptr}},
        {"y0", {[](double x) { return boost::math::cyl_neumann(0, x, SpecialPolicy()); }, nullptr}},
        {"y1", {[](double x) { return boost::math::cyl_neumann(1, x, SpecialPolicy()); }, nullptr}},
        {"i0", {[](double x) { return boost::math::cyl_bessel_i(0, x, SpecialPolicy()); }, nullptr}},
        {"i1", {[](double x) { return boost::math::cyl_bessel_i(1, x, SpecialPolicy()); }, nullptr}},
        {"k0", {[](double x) { return boost::math::cyl_bessel_k(0, x, SpecialPolicy()); }, nullptr}},
        {"k1", {[](double x) { return boost::math::cyl_bessel_k(1, x, SpecialPolicy()); }, nullptr}},
    };
    // Exactly one positional argument is allowed, with no keywords and no dtype.
    if (auto it = math1.find(name); it != math1.end()) return mapMath(oneArg(a), it->second.r, it->second.c);

    using R2 = double (*)(double, double);
    // Orders of Bessel functions are bounded: huge orders only burn time.
    static const std::unordered_map<std::string, R2> math2 = {
        {"arctan2", [](double y, double x) { return std::atan2(y, x); }},
        {"hypot", [](double x, double y) { return std::hypot(x, y); }},
        {"beta", [](double x, double y) { return boost::math::beta(x, y, SpecialPolicy()); }},
        {"jv", [](double v, double x) {
             // The order v comes first and x second, matching the argument order of the call.
             return std::fabs(v) > 1000 ? std::numeric_limits<double>::quiet_NaN() : boost::math::cyl_bessel_j(v, x, SpecialPolicy());
         }},
        {"yv", [](double v, double x) {
             return std::fabs(v) > 1000 ? std::numeric_limits<double>::quiet_NaN() : boost::math::cyl_neumann(v, x, SpecialPolicy());
         }},
        {"iv", [](double v, double x) {
             return std::fabs(v) > 1000 ? std::numeric_limits<double>::quiet_NaN() : boost::math::cyl_bessel_i(v, x, SpecialPolicy());
         }},
        {"kv", [](double v, double x) {
             return std::fabs(v) > 1000 ? std::numeric_limits<double>::quiet_NaN() : boost::math::cyl_bessel_k(v, x, SpecialPolicy());
         }},
    };
    // Two-argument functions take exactly two positionals and no keywords; arrays are combined
    // through map2.
    if (auto it = math2.find(name); it != math2.end()) {
        allowKeys(a, {}, 2, false);
        if (a.pos.size() != 2) refuse();
        return map2(a.pos[0], a.pos[1], it->second);
    }
    refuse();  // undefined name
}

// Returns a reference into a, so it is valid only while a lives.
const Value& Evaluator::oneArg(const Args& a) {
    if (a.pos.size() != 1 || !a.kw.empty() || a.dtype) refuse();
    return a.pos[0];
}

// Function forms of the operators follow binop's rules. mod and remainder both map to Op::Mod, and
// divide and true_divide both map to Op::Div.
Value Evaluator::twoArgs(const Args& a, Op op) {
    allowKeys(a, {}, 2, false);
    if (a.pos.size() != 2) refuse();
    return binop(op, a.pos[0], a.pos[1]);
}

// A complex input gives a real magnitude, and a bool gives an int, so abs(True) is 1.
Value Evaluator::absCall(const Args& a) {
    return mapKeep(
        oneArg(a),
        [](const Value& v) -> Value {
            if (v.is<cplx>()) return std::abs(v.as<cplx>());
            if (v.is<double>()) return std::fabs(v.as<double>());
            const i64 i = toInt(v);
            // Negating the smallest int64 would overflow, so it refuses.
            if (i == std::numeric_limits<i64>::min()) refuse();
            return i < 0 ? -i : i;
        },
        [](const NumArr& x) {
            // Complex arrays become Real; other arrays keep their dtype.
            return NumArr{x.a.abs(), x.dt == Dtype::Complex ? Dtype::Real : x.dt};
        });
}

// which selects the part: 0 is the real part, 1 the imaginary part, and 2 the conjugate.
Value Evaluator::partCall(const Args& a, int which) {
    return mapKeep(
        oneArg(a),
        [which](const Value& v) -> Value {
            if (v.is<cplx>()) {
                const cplx z = v.as<cplx>();
                return which == 0 ? Value(z.real()) : which == 1 ? Value(z.imag()) : Value(std::conj(z));
            }
            // The imaginary part of a non-complex value is a zero of matching kind: 0.0 for a
            // real, and the int 0 for an int or bool.
            if (which == 1) return v.is<double>() ? Value(0.0) : Value(i64{0});
            // real and conj of a bool give an int; ints and reals come back unchanged.
            return v.is<bool>() ? Value(toInt(v)) : v;
        },
        [which](const NumArr& x) {
            // conj keeps the dtype, while real and imag of a Complex array give Real.
            if (which == 2) return NumArr{x.a.conj(), x.dt};
            const Dtype dt = x.dt == Dtype::Complex ? Dtype::Real : x.dt;
            return NumArr{which == 0 ? x.a.real() : x.a.imag(), dt};
        });
}

Value Evaluator::roundCall(const Args& a) {
    return mapKeep(
        oneArg(a),
        [](const Value& v) -> Value {
            if (v.is<cplx>()) {
                const cplx z = v.as<cplx>();
                // nearbyint follows the current rounding mode; under the default mode, halves go
                // to even, so 2.5 gives 2.0 and 3.5 gives 4.0.
                return cplx(std::nearbyint(z.real()), std::nearbyint(z.imag()));
            }
            if (v.is<double>()) return std::nearbyint(v.as<double>());
            // Whole values stay whole, and a bool becomes an int. Because oneArg takes one
            // argument, no number of decimals can be given.
            return toInt(v);
        },
        [](const NumArr& x) {
            return NumArr{x.a.map([](cplx z) { return cplx(std::nearbyint(z.real()), std::nearbyint(z.imag())); }),
                          x.dt};
        });
}

Value Evaluator::signCall(const Args& a) {
    // NaN passes through. Adding 0.0 turns the int difference into a double: -3.5 gives -1.0, and
    // -0.0 gives 0.0.
    auto sgn = [](double x) { return std::isnan(x) ? x : (x > 0) - (x < 0) + 0.0; };
    return mapKeep(
        oneArg(a),
        [sgn](const Value& v) -> Value {
            if (v.is<cplx>()) refuse();
            if (v.is<double>()) return sgn(v.as<double>());
            const i64 i = toInt(v);
            // A whole input gives a whole sign, so sign(-7) is the int -1.
            return i64{(i > 0) - (i < 0)};
        },
        [sgn](const NumArr& x) {
            // Complex input refuses, for arrays as for scalars, and other arrays keep their dtype.
            if (x.dt == Dtype::Complex) refuse();
            return NumArr{x.a.map([sgn](cplx z) { return cplx(sgn(z.real()), 0.0); }), x.dt};
        });
}

}  // namespace tarvik::evaluator
