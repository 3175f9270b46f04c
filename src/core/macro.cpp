/*
 * Checks and runs recorded steps against one fixed vocabulary table, and reads and writes the
 * macro and reference files. Each table row pairs a step name with its argument kinds, the number
 * of required arguments and a lambda that unpacks the tuple through Args and calls the Spectrum
 * operation. runMacroStep looks the name up, checks every argument with matches before the record
 * is touched, then runs the call under a MemoryScope and turns std::bad_alloc into outOfMemory. A
 * macro file line is the name followed by literalText of the tuple; reading splits at the first
 * parenthesis and evaluates the rest with safeEval under limits that grow with the line.
 */
#include "macro.h"

#include "atomicFile.h"
#include "exceptions.h"
#include "literal.h"
#include "memoryLimit.h"
#include "safeEval.h"
#include "spectrum.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fstream>
#include <iterator>
#include <limits>
#include <optional>

namespace tarvik {
namespace {

// Argument kinds of the vocabulary. An int passes where a real is expected,
// a bool where an int is expected (as the recording language has it).
enum class Arg {
    Int,          // whole number
    Real,         // finite real or whole number
    OptReal,      // Real or None
    OptInt,       // Int or None
    Bool,         // True/False (or a whole number)
    Axis,         // whole number, usually negative
    Sel,          // selection: object array of indices and slices, a slice, or None
    Reals,        // list, tuple or 1-D array of Reals
    Ints,         // list, tuple or 1-D integer array of Ints
    RealPair,     // two Reals
    OptRealPair,  // two OptReals
    Positions,    // Int or Ints
    Data,         // number, list of numbers, number array or HComplexData
};

// Names used in the signature text of error messages; every enumerator has a case, so the empty
// string is returned only for a value outside the enum.
const char* argName(Arg a) {
    switch (a) {
    case Arg::Int: return "int";
    case Arg::Real: return "real";
    case Arg::OptReal: return "real or None";
    case Arg::OptInt: return "int or None";
    case Arg::Bool: return "bool";
    case Arg::Axis: return "axis";
    case Arg::Sel: return "selection";
    case Arg::Reals: return "list of reals";
    case Arg::Ints: return "list of ints";
    case Arg::RealPair: return "pair of reals";
    case Arg::OptRealPair: return "pair of reals or None";
    case Arg::Positions: return "index or list of indices";
    case Arg::Data: return "number, array or HComplexData";
    }
    return "";
}

// A bool counts as a whole number, so True passes Int, Axis and Bool and reads as 1 through
// wholeOf.
bool isWhole(const Value& v) { return v.is<bool>() || v.is<std::int64_t>(); }
// Whole numbers always pass; a double passes only when finite, so inf and nan are rejected.
bool isReal(const Value& v) { return isWhole(v) || (v.is<double>() && std::isfinite(v.as<double>())); }

// Lists and tuples share one element check; a null result means "not a sequence", which allOf and
// the Args readers rely on.
const std::vector<Value>* seqOf(const Value& v) {
    if (v.is<List>()) return &v.as<List>().items;
    if (v.is<Tuple>()) return &v.as<Tuple>().items;
    return nullptr;
}

// Only 1-D arrays qualify: an integer dtype always passes, a real dtype only when wholeOnly is
// false and every element is finite, and complex or object arrays never pass.
bool numberArray(const Value& v, bool wholeOnly) {
    if (!v.is<ArrayValue>()) return false;
    const ArrayValue& a = v.as<ArrayValue>();
    if (a.values.ndim() != 1) return false;
    if (a.dtype == Dtype::Int) return true;
    if (wholeOnly || a.dtype != Dtype::Real) return false;
    return a.values.allFinite();
}

// False when v is not a list or tuple; an empty list or tuple passes, since all_of over an empty
// range is true.
bool allOf(const Value& v, bool (*pred)(const Value&)) {
    const auto* items = seqOf(v);
    return items && std::all_of(items->begin(), items->end(), pred);
}

bool isIndexOrSlice(const Value& v) { return isWhole(v) || v.is<Slice>(); }

bool matches(Arg kind, const Value& v) {
    switch (kind) {
    case Arg::Int:
    case Arg::Axis: return isWhole(v);
    case Arg::Real: return isReal(v);
    case Arg::OptReal: return v.isNone() || isReal(v);
    case Arg::OptInt: return v.isNone() || isWhole(v);
    case Arg::Bool: return isWhole(v);
    case Arg::Sel:
        if (v.isNone() || v.is<Slice>()) return true;
        // Every object must be a whole number or a slice; an empty object array passes.
        if (v.is<ArrayValue>() && v.as<ArrayValue>().dtype == Dtype::Object) {
            const auto& objs = v.as<ArrayValue>().objects;
            return std::all_of(objs.begin(), objs.end(), isIndexOrSlice);
        }
        // A bare whole number does not match Sel; it must sit in an integer array, a list or a
        // tuple.
        return numberArray(v, true) || allOf(v, isIndexOrSlice);
    case Arg::Reals: return numberArray(v, false) || allOf(v, isReal);
    case Arg::Ints: return numberArray(v, true) || allOf(v, isWhole);
    // allOf is true only for a list or tuple, so seqOf is non-null by the time size() is reached
    // through the short-circuit.
    case Arg::RealPair: return allOf(v, isReal) && seqOf(v)->size() == 2;
    case Arg::OptRealPair:
        // None is accepted for the whole pair or for either element, as in (None, 2.5).
        return v.isNone() || (allOf(v, [](const Value& x) { return x.isNone() || isReal(x); }) && seqOf(v)->size() == 2);
    case Arg::Positions: return isWhole(v) || numberArray(v, true) || allOf(v, isWhole);
    case Arg::Data:
        // Any non-object array passes whatever its dimensions; a list or tuple passes only when
        // flat, so a nested list fails.
        if (v.isNumber() || v.is<cplx>() || v.is<HComplexData>()) return true;
        if (v.is<ArrayValue>()) return v.as<ArrayValue>().dtype != Dtype::Object;
        return allOf(v, [](const Value& x) { return x.isNumber() || x.is<cplx>(); });
    }
    return false;
}

// Precondition: v holds a bool or an int64, which matches has already ensured for every kind that
// reaches this.
std::int64_t wholeOf(const Value& v) { return v.is<bool>() ? (v.as<bool>() ? 1 : 0) : v.as<std::int64_t>(); }

// Typed access to a checked argument tuple; absent trailing arguments take
// the operation's defaults.
class Args {
public:
    // Holds a reference to the tuple's items, so the Tuple must outlive the Args; runMacroStep
    // builds each Args as a temporary within the call expression.
    explicit Args(const Tuple& t) : t_(t.items) {}
    bool has(std::size_t i) const { return i < t_.size(); }
    const Value& value(std::size_t i) const { return t_[i]; }
    long long whole(std::size_t i) const { return wholeOf(t_[i]); }
    // Narrows to int only within plus or minus one billion, so for example 3000000000 raises
    // "Macro argument out of range: 3000000000" and never wraps.
    int small(std::size_t i) const {
        const long long x = whole(i);
        if (x < -1000000000LL || x > 1000000000LL) throw TarvikException("Macro argument out of range: " + intText(x));
        return static_cast<int>(x);
    }
    long long axis(std::size_t i, long long dflt = -1) const { return has(i) ? whole(i) : dflt; }
    // Absent trailing arguments take dflt; a present one has already been checked as a finite real
    // or whole number.
    double real(std::size_t i, double dflt = 0.0) const { return has(i) ? t_[i].toDouble() : dflt; }
    bool flag(std::size_t i, bool dflt = false) const { return has(i) ? whole(i) != 0 : dflt; }
    // An absent argument and an explicit None both give nullopt.
    std::optional<double> optReal(std::size_t i) const {
        if (!has(i) || t_[i].isNone()) return std::nullopt;
        return t_[i].toDouble();
    }
    std::optional<long long> optWhole(std::size_t i) const {
        if (!has(i) || t_[i].isNone()) return std::nullopt;
        return whole(i);
    }
    // A list or tuple is converted element by element; otherwise the argument is the 1-D array
    // that Reals allows, whose stored complex values give their real parts.
    std::vector<double> reals(std::size_t i) const {
        std::vector<double> out;
        if (const auto* items = seqOf(t_[i])) {
            for (const Value& x : *items) out.push_back(x.toDouble());
        } else {
            for (const cplx& z : t_[i].as<ArrayValue>().values.values()) out.push_back(z.real());
        }
        return out;
    }
    std::vector<long long> wholes(std::size_t i) const {
        std::vector<long long> out;
        if (const auto* items = seqOf(t_[i])) {
            for (const Value& x : *items) out.push_back(wholeOf(x));
        } else {
            // The array is of integer dtype here, so the real part holds a whole value.
            for (const cplx& z : t_[i].as<ArrayValue>().values.values()) out.push_back(static_cast<long long>(z.real()));
        }
        return out;
    }
    // Precondition: RealPair has checked a list or tuple of exactly two reals.
    std::pair<double, double> pair(std::size_t i) const {
        const auto& items = *seqOf(t_[i]);
        return {items[0].toDouble(), items[1].toDouble()};
    }
    std::pair<std::optional<double>, std::optional<double>> optPair(std::size_t i) const {
        // Absent or None gives two nullopts, not a pair of zeros.
        if (!has(i) || t_[i].isNone()) return {};
        const auto& items = *seqOf(t_[i]);
        auto one = [](const Value& x) -> std::optional<double> {
            if (x.isNone()) return std::nullopt;
            return x.toDouble();
        };
        return {one(items[0]), one(items[1])};
    }
    // Absent or None gives an empty Selection; one slice gives a single entry; object arrays,
    // lists and tuples give one entry per element in order; an integer array gives one index per
    // element.
    Selection sel(std::size_t i) const {
        Selection out;
        if (!has(i) || t_[i].isNone()) return out;
        const Value& v = t_[i];
        auto add = [&out](const Value& x) {
            if (x.is<Slice>())
                out.emplace_back(x.as<Slice>());
            else
                out.emplace_back(static_cast<long long>(wholeOf(x)));
        };
        if (v.is<Slice>()) {
            add(v);
        } else if (v.is<ArrayValue>() && v.as<ArrayValue>().dtype == Dtype::Object) {
            for (const Value& x : v.as<ArrayValue>().objects) add(x);
        } else if (const auto* items = seqOf(v)) {
            for (const Value& x : *items) add(x);
        } else {
            for (const cplx& z : v.as<ArrayValue>().values.values()) out.emplace_back(static_cast<long long>(z.real()));
        }
        return out;
    }

private:
    const std::vector<Value>& t_;
};

using A = Arg;
using Call = void (*)(Spectrum&, const Args&);
using LongCall = void (*)(Spectrum&, const Args&, const StepRun&);

// kinds also fixes the maximum argument count; only its first minArgs entries must be given.
struct Command {
    const char* name;
    std::vector<Arg> kinds;
    std::size_t minArgs;
    Call call;
    // Only the ffm, clean and ist rows set it; runMacroStep prefers it over call when present.
    LongCall longCall = nullptr;  // steps that take a stop request and progress
};

// Forwards the stop token and progress callback of the run unchanged.
Spectrum::NusRun nusRun(const StepRun& run) { return {run.stop, run.progress, false}; }

// The vocabulary: step name, argument kinds (the first minArgs required), call.
const std::vector<Command>& vocabulary() {
    // Built once on first use; names are looked up by exact text and the first match wins.
    static const std::vector<Command> table = {
        {"real", {A::Axis}, 0, [](Spectrum& s, const Args& a) { s.real(a.axis(0)); }},
        {"imag", {A::Axis}, 0, [](Spectrum& s, const Args& a) { s.imag(a.axis(0)); }},
        {"abs", {A::Axis}, 0, [](Spectrum& s, const Args& a) { s.abs(a.axis(0)); }},
        {"conj", {A::Axis}, 0, [](Spectrum& s, const Args& a) { s.conj(a.axis(0)); }},
        {"states", {A::Axis}, 1, [](Spectrum& s, const Args& a) { s.states(a.axis(0)); }},
        {"statesTPPI", {A::Axis}, 1, [](Spectrum& s, const Args& a) { s.statesTPPI(a.axis(0)); }},
        {"echoAntiEcho", {A::Axis}, 1, [](Spectrum& s, const Args& a) { s.echoAntiEcho(a.axis(0)); }},
        {"hilbert", {A::Axis}, 1, [](Spectrum& s, const Args& a) { s.hilbert(a.axis(0)); }},
        {"complexFourier", {A::Axis}, 1, [](Spectrum& s, const Args& a) { s.complexFourier(a.axis(0)); }},
        {"realFourier", {A::Axis}, 1, [](Spectrum& s, const Args& a) { s.realFourier(a.axis(0)); }},
        {"correctDFilter", {A::Axis}, 1, [](Spectrum& s, const Args& a) { s.correctDFilter(a.axis(0)); }},
        {"fftshift", {A::Axis, A::Bool}, 1, [](Spectrum& s, const Args& a) { s.fftshift(a.axis(0), a.flag(1)); }},
        {"phase", {A::Real, A::Real, A::Axis, A::Sel}, 3,
         [](Spectrum& s, const Args& a) { s.phase(a.real(0), a.real(1), a.axis(2), a.sel(3)); }},
        {"autoPhase", {A::Int, A::Axis, A::Ints}, 3,
         [](Spectrum& s, const Args& a) { s.autoPhase(a.small(0), a.axis(1), a.wholes(2)); }},
        {"setFreq", {A::OptReal, A::OptReal, A::Axis}, 3,
         [](Spectrum& s, const Args& a) { s.setFreq(a.optReal(0), a.optReal(1), a.axis(2)); }},
        {"scaleSw", {A::Real, A::Axis}, 2, [](Spectrum& s, const Args& a) { s.scaleSw(a.real(0), a.axis(1)); }},
        {"setRef", {A::OptReal, A::Axis}, 2, [](Spectrum& s, const Args& a) { s.setRef(a.optReal(0), a.axis(1)); }},
        {"setSpec", {A::Int, A::Axis}, 2, [](Spectrum& s, const Args& a) { s.setSpec(a.small(0), a.axis(1)); }},
        {"setWholeEcho", {A::Bool, A::Axis}, 2, [](Spectrum& s, const Args& a) { s.setWholeEcho(a.flag(0), a.axis(1)); }},
        {"swapEcho", {A::Int, A::Axis}, 2, [](Spectrum& s, const Args& a) { s.swapEcho(a.whole(0), a.axis(1)); }},
        {"shift", {A::Int, A::Axis, A::Sel}, 2, [](Spectrum& s, const Args& a) { s.shift(a.whole(0), a.axis(1), a.sel(2)); }},
        {"apodize", {A::OptReal, A::OptReal, A::OptRealPair, A::OptReal, A::Real, A::Real, A::OptInt, A::Axis, A::Sel}, 2,
         [](Spectrum& s, const Args& a) {
             s.apodize(a.optReal(0), a.optReal(1), a.optPair(2), a.optReal(3), a.real(4), a.real(5), a.optWhole(6),
                       a.axis(7), a.sel(8));
         }},
        {"resize", {A::Int, A::Int, A::Axis}, 3, [](Spectrum& s, const Args& a) { s.resize(a.whole(0), a.whole(1), a.axis(2)); }},
        {"lpsvd", {A::Int, A::Int, A::Int, A::Int, A::Axis}, 5,
         [](Spectrum& s, const Args& a) { s.lpsvd(a.whole(0), a.whole(1), a.whole(2), a.whole(3), a.axis(4)); }},
        {"regrid", {A::RealPair, A::Int, A::Axis}, 3, [](Spectrum& s, const Args& a) { s.regrid(a.pair(0), a.whole(1), a.axis(2)); }},
        {"reorder", {A::Ints, A::OptInt, A::Axis}, 3,
         [](Spectrum& s, const Args& a) { s.reorder(a.wholes(0), a.optWhole(1), a.axis(2)); }},
        {"shear", {A::Real, A::Axis, A::Axis, A::Bool}, 3,
         [](Spectrum& s, const Args& a) { s.shear(a.real(0), a.axis(1), a.axis(2), a.flag(3)); }},
        {"insert", {A::Data, A::Int, A::Axis}, 3, [](Spectrum& s, const Args& a) { s.insert(a.value(0), a.whole(1), a.axis(2)); }},
        {"delete", {A::Positions, A::Axis}, 2, [](Spectrum& s, const Args& a) { s.delete_(a.value(0), a.axis(1)); }},
        {"add", {A::Data, A::OptInt, A::Sel}, 1, [](Spectrum& s, const Args& a) { s.add(a.value(0), a.optWhole(1), a.sel(2)); }},
        {"subtract", {A::Data, A::OptInt, A::Sel}, 1,
         [](Spectrum& s, const Args& a) { s.subtract(a.value(0), a.optWhole(1), a.sel(2)); }},
        {"multiply", {A::Data, A::OptInt, A::Sel}, 1,
         [](Spectrum& s, const Args& a) { s.multiply(a.value(0), a.optWhole(1), a.sel(2)); }},
        {"divide", {A::Data, A::OptInt, A::Sel}, 1, [](Spectrum& s, const Args& a) { s.divide(a.value(0), a.optWhole(1), a.sel(2)); }},
        {"normalize", {A::Real, A::Real, A::Int, A::Axis, A::Sel}, 4,
         [](Spectrum& s, const Args& a) { s.normalize(a.real(0), a.real(1), a.small(2), a.axis(3), a.sel(4)); }},
        {"baselineCorrection", {A::Reals, A::Axis, A::Sel}, 2,
         [](Spectrum& s, const Args& a) { s.baselineCorrection(a.reals(0), a.axis(1), a.sel(2)); }},
        {"integrate", {A::Positions, A::Positions, A::Axis}, 3,
         [](Spectrum& s, const Args& a) { s.integrate(a.value(0), a.value(1), a.axis(2)); }},
        {"sum", {A::Positions, A::Positions, A::Axis}, 3, [](Spectrum& s, const Args& a) { s.sum(a.value(0), a.value(1), a.axis(2)); }},
        {"max", {A::Positions, A::Positions, A::Axis}, 3, [](Spectrum& s, const Args& a) { s.max(a.value(0), a.value(1), a.axis(2)); }},
        {"min", {A::Positions, A::Positions, A::Axis}, 3, [](Spectrum& s, const Args& a) { s.min(a.value(0), a.value(1), a.axis(2)); }},
        {"argmax", {A::Positions, A::Positions, A::Axis}, 3,
         [](Spectrum& s, const Args& a) { s.argmax(a.value(0), a.value(1), a.axis(2)); }},
        {"argmin", {A::Positions, A::Positions, A::Axis}, 3,
         [](Spectrum& s, const Args& a) { s.argmin(a.value(0), a.value(1), a.axis(2)); }},
        {"average", {A::Positions, A::Positions, A::Axis}, 3,
         [](Spectrum& s, const Args& a) { s.average(a.value(0), a.value(1), a.axis(2)); }},
        {"extract", {A::Int, A::Int, A::Axis}, 3, [](Spectrum& s, const Args& a) { s.extract(a.whole(0), a.whole(1), a.axis(2)); }},
        {"subtractAvg", {A::Int, A::Int, A::Axis}, 3,
         [](Spectrum& s, const Args& a) { s.subtractAvg(a.whole(0), a.whole(1), a.axis(2)); }},
        {"fiddle", {A::Reals, A::Real, A::Axis}, 3, [](Spectrum& s, const Args& a) { s.fiddle(a.reals(0), a.real(1), a.axis(2)); }},
        {"split", {A::Int, A::Axis}, 2, [](Spectrum& s, const Args& a) { s.split(a.whole(0), a.axis(1)); }},
        // recorded as the axis minus the dimensions before the step, while the
        // operation numbers its axis in the result
        {"concatenate", {A::Axis}, 1,
         [](Spectrum& s, const Args& a) {
             // A negative axis is resolved against the current dimension count before the call,
             // e.g. on 3-D data -2 becomes 1; a non-negative axis passes unchanged.
             const long long ax = a.axis(0);
             s.concatenate(ax < 0 ? ax + static_cast<long long>(s.ndim()) : ax);
         }},
        {"diff", {A::Axis}, 1, [](Spectrum& s, const Args& a) { s.diff(a.axis(0)); }},
        {"cumsum", {A::Axis}, 1, [](Spectrum& s, const Args& a) { s.cumsum(a.axis(0)); }},
        {"flipLR", {A::Axis}, 1, [](Spectrum& s, const Args& a) { s.flipLR(a.axis(0)); }},
        {"ffm", {A::Positions, A::Int, A::Axis}, 3, [](Spectrum& s, const Args& a) { s.ffm(a.value(0), a.small(1), a.axis(2)); },
         [](Spectrum& s, const Args& a, const StepRun& r) { s.ffm(a.value(0), a.small(1), a.axis(2), nusRun(r)); }},
        {"clean", {A::Positions, A::Int, A::Axis, A::Real, A::Real, A::Int}, 6,
         [](Spectrum& s, const Args& a) { s.clean(a.value(0), a.small(1), a.axis(2), a.real(3), a.real(4), a.whole(5)); },
         [](Spectrum& s, const Args& a, const StepRun& r) {
             s.clean(a.value(0), a.small(1), a.axis(2), a.real(3), a.real(4), a.whole(5), nusRun(r));
         }},
        {"ist", {A::Positions, A::Int, A::Axis, A::Real, A::Int, A::Real}, 6,
         [](Spectrum& s, const Args& a) { s.ist(a.value(0), a.small(1), a.axis(2), a.real(3), a.whole(4), a.real(5)); },
         [](Spectrum& s, const Args& a, const StepRun& r) {
             s.ist(a.value(0), a.small(1), a.axis(2), a.real(3), a.whole(4), a.real(5), nusRun(r));
         }},
        {"setXax", {A::Reals, A::Axis}, 2, [](Spectrum& s, const Args& a) { s.setXax(a.reals(0), a.axis(1)); }},
        {"setNoUndo", {A::Bool}, 1, [](Spectrum& s, const Args& a) { s.setNoUndo(a.flag(0)); }},
        {"reload", {}, 0, [](Spectrum& s, const Args&) { s.reload(); }},
    };
    return table;
}

// Linear search by exact, case-sensitive name; null when absent.
const Command* findCommand(std::string_view name) {
    for (const Command& c : vocabulary())
        if (name == c.name) return &c;
    return nullptr;
}

// For fftshift (kinds axis, bool; minArgs 1) the loop gives "(axis" then "[, bool" and the closing
// bracket, so "(axis[, bool])"; real with minArgs 0 gives "([axis])", reload gives "()".
std::string signature(const Command& c) {
    std::string s = "(";
    for (std::size_t i = 0; i < c.kinds.size(); ++i) {
        if (i == c.minArgs) s += "[";
        if (i) s += ", ";
        s += argName(c.kinds[i]);
    }
    if (c.minArgs < c.kinds.size()) s += "]";
    return s + ")";
}

// Pieces an array literal consists of: its elements and one bracket pair per
// line of every level, so that empty axes (shape (2**40, 0)) count as well.
std::size_t literalPieces(const Shape& shape) {
    // Shape (2,3): axis 2 adds 1 bracket pair and lines becomes 2, axis 3 adds 2 pairs and lines
    // becomes 6, so 3 + 6 = 9 pieces; shape () gives 1; every step saturates at the size_t maximum
    // instead of overflowing.
    std::size_t pieces = 0, lines = 1;
    for (std::size_t n : shape) {
        // Checked before lines *= n; a zero n skips the check, since the product is then zero.
        if (n && lines > std::numeric_limits<std::size_t>::max() / n) return std::numeric_limits<std::size_t>::max();
        pieces = pieces > std::numeric_limits<std::size_t>::max() - lines ? std::numeric_limits<std::size_t>::max() : pieces + lines;
        lines *= n;
        // After an empty axis no further lines exist, so (2**40, 0) counts 1 + 2**40 pieces
        // without walking further axes.
        if (lines == 0) break;
    }
    return pieces > std::numeric_limits<std::size_t>::max() - lines ? std::numeric_limits<std::size_t>::max() : pieces + lines;
}

// One axis gets a trailing comma, "(3,)"; none gives "()"; more give "(2,3)".
std::string shapeText(const Shape& shape) {
    std::string out = "(";
    for (std::size_t i = 0; i < shape.size(); ++i) out += (i ? "," : "") + std::to_string(shape[i]);
    return out + (shape.size() == 1 ? ",)" : ")");
}

// Appends to out until it passes cut, so work stops once enough text exists; recursion into
// sequences stops at the same point.
void cutText(const Value& v, std::size_t cut, std::string& out) {
    // Once past the cut nothing more is rendered; the caller truncates.
    if (out.size() > cut) return;
    const auto seq = [&](const std::vector<Value>& items, const char* open, const char* close, bool tuple) {
        out += open;
        for (std::size_t i = 0; i < items.size() && out.size() <= cut; ++i) {
            if (i) out += ',';
            cutText(items[i], cut, out);
        }
        // Matches the literal form of a one-element tuple, "(a,)".
        if (tuple && items.size() == 1) out += ',';
        out += close;
    };
    if (v.is<Tuple>()) return seq(v.as<Tuple>().items, "(", ")", true);
    if (v.is<List>()) return seq(v.as<List>().items, "[", "]", false);
    // rendering in full is cheap only for small arrays; larger ones are named by shape
    if (v.is<ArrayValue>()) {
        const ArrayValue& a = v.as<ArrayValue>();
        // Each element and bracket takes at least one character, so an array with more pieces than
        // cut characters could not fit and is named by its shape instead of being rendered.
        if (literalPieces(a.values.shape()) > cut) {
            out += "array(<shape " + shapeText(a.values.shape()) + ">)";
            return;
        }
    } else if (v.is<HComplexData>()) {
        const HComplexData& d = v.as<HComplexData>();
        // The component count is put in front as the first axis, matching the (components x shape)
        // layout of the HComplexData literal.
        Shape sh = d.shape();
        sh.insert(sh.begin(), d.components());
        if (literalPieces(sh) > cut) {
            out += "HComplexData(<shape " + shapeText(sh) + ">)";
            return;
        }
    }
    out += literalText(v);
}

// literalText for messages: at most `cut` characters followed by "..." when
// longer, at a cost bounded by the cut (large arrays are named by their shape).
std::string literalTextCut(const Value& v, std::size_t cut) {
    std::string out;
    cutText(v, cut, out);
    // Output longer than cut keeps exactly cut characters and gains "...".
    if (out.size() > cut) out = out.substr(0, cut) + "...";
    return out;
}

// The count must lie between minArgs and kinds.size(), then each given argument must match its
// kind; checking stops at the first mismatch. A failure reads like "Macro step fftshift expects
// (axis[, bool]), not (1.5,)".
void checkArgs(const Command& c, const Tuple& args) {
    bool ok = args.items.size() >= c.minArgs && args.items.size() <= c.kinds.size();
    for (std::size_t i = 0; ok && i < args.items.size(); ++i) ok = matches(c.kinds[i], args.items[i]);
    if (ok) return;
    const std::string got = literalTextCut(Value(args), 200);
    throw TarvikException("Macro step " + std::string(c.name) + " expects " + signature(c) + ", not " + got);
}

// Limits for the argument list of one macro line: arrays of whole data sets
// are legitimate arguments, so the text may be far longer than an entry
// field's, and the work allowed grows with it.
EvalLimits macroLimits(std::size_t lineBytes) {
    // maxInput equals the macro file cap; the array element limit is at least the line length and
    // the work budget is 2**24 plus it, e.g. a 100-byte line gets a budget of 16777316.
    EvalLimits lim;
    lim.maxInput = std::size_t{1} << 30;
    lim.maxArrayElements = std::max(lim.maxArrayElements, lineBytes);
    lim.workBudget = (std::size_t{1} << 24) + lineBytes;
    return lim;
}

constexpr std::size_t kMaxMacroFile = std::size_t{1} << 30;

// ok turns true only after a complete read; a missing file, a read error or content larger than
// cap all give an empty string with ok false.
std::string readWholeFile(const std::string& path, std::size_t cap, bool& ok) {
    ok = false;
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    std::string out;
    char buf[65536];
    // gcount keeps the final partial chunk, read when read() reports end of file.
    while (in.read(buf, sizeof buf) || in.gcount() > 0) {
        // Checked before appending, so out never grows past cap.
        if (out.size() + static_cast<std::size_t>(in.gcount()) > cap) return {};
        out.append(buf, static_cast<std::size_t>(in.gcount()));
    }
    // bad() separates a real I/O error from the failbit that ends every read at end of file.
    if (in.bad()) return {};
    ok = true;
    return out;
}

// Same six characters as isspace in the C locale, independent of the current locale.
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

}  // namespace

bool isMacroCommand(std::string_view name) { return findCommand(name) != nullptr; }

std::vector<std::string> macroCommands() {
    std::vector<std::string> out;
    for (const Command& c : vocabulary()) out.emplace_back(c.name);
    return out;
}

// An empty StepRun has no stop request and no progress callback.
void runMacroStep(Spectrum& spectrum, const MacroStep& step) { runMacroStep(spectrum, step, StepRun{}); }

void runMacroStep(Spectrum& spectrum, const MacroStep& step, const StepRun& run) {
    const Command* c = findCommand(step.name);
    if (!c) throw TarvikException("unknown macro command: " + step.name);
    // Checked before the MemoryScope and the call, so an ill-fitting tuple raises with the record
    // unchanged.
    checkArgs(*c, step.args);
    try {
        const MemoryScope scope(step.name);
        if (c->longCall)
            c->longCall(spectrum, Args(step.args), run);
        else
            c->call(spectrum, Args(step.args));
    } catch (const std::bad_alloc&) {
        throw outOfMemory();
    }
}

void runMacro(Spectrum& spectrum, const Macro& steps, const std::function<void(const MacroStep&)>& applied) {
    // The copy makes the loop independent of changes that the callback makes to the original list.
    const Macro copy = steps;
    for (const MacroStep& step : copy) {
        // Uses the StepRun-less overload, so reconstructions here run without a stop request or
        // progress.
        runMacroStep(spectrum, step);
        if (applied) applied(step);
    }
}

// e.g. "phase(0.5,0.0,-1,slice(None,None,None))\n"; a one-element tuple is written "real(-1,)",
// which parseMacroText needs in order to read it back as a tuple.
std::string macroLine(const MacroStep& step) { return step.name + literalText(Value(step.args)) + "\n"; }

std::string macroText(const Macro& steps) {
    std::string out;
    for (const MacroStep& s : steps) out += macroLine(s);
    return out;
}

// TarvikException passes through unchanged; other std::exception types are rewrapped with their
// message.
void writeMacroFile(const std::string& path, const Macro& steps) {
    const std::string text = macroText(steps);
    try {
        writeFileAtomic(path, text);
    } catch (const TarvikException&) {
        throw;
    } catch (const std::exception& e) {
        throw TarvikException(e.what());
    }
}

Macro parseMacroText(std::string_view text, const std::string& source) {
    Macro out;
    std::size_t lineNo = 0, pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = text.substr(pos, end - pos);
        // At a last line without a line break, end is text.size(), so pos passes the end and the
        // loop stops.
        pos = end + 1;
        ++lineNo;
        // Lines of blanks only, including a lone "\r" from CRLF text, are skipped but still
        // counted in lineNo.
        if (std::all_of(line.begin(), line.end(), isBlank)) continue;
        const std::string where = "line " + std::to_string(lineNo) + " of macro file '" + source + "'";
        const std::size_t paren = line.find('(');
        if (paren == std::string_view::npos) throw TarvikException("Not a macro step: " + where);
        std::string name;
        // Every blank before the parenthesis is dropped, wherever it stands, so " phase (" reads
        // as "phase".
        for (char c : line.substr(0, paren))
            if (!isBlank(c)) name += c;
        if (!isMacroCommand(name)) throw TarvikException("unknown macro command: " + name);
        // The text after the first parenthesis, with "(" put back, is the whole tuple literal:
        // "real(-1,)" evaluates "(-1,)", while "real(-1)" would evaluate to the int -1 and fail
        // the tuple test.
        std::string args = "(";
        args.append(line.substr(paren + 1));
        // Limits depend on the argument text's length, so long array arguments get proportionally
        // more room.
        const std::optional<Value> v = safeEval(args, EvalKind::All, EvalNames{}, macroLimits(args.size()));
        if (!v || !v->is<Tuple>()) throw TarvikException("Cannot read the arguments of " + name + " on " + where);
        // Argument kinds are not checked here; checkArgs does that when the step runs.
        out.push_back({std::move(name), v->as<Tuple>()});
    }
    return out;
}

// Files above 1 GiB are refused with the same message as unreadable ones.
Macro readMacroFile(const std::string& path) {
    bool ok = false;
    const std::string text = readWholeFile(path, kMaxMacroFile, ok);
    if (!ok) throw TarvikException("Cannot read macro file '" + path + "'");
    return parseMacroText(text, path);
}

// Writes realText alone, with no line break.
void writeReferenceFile(const std::string& path, double ref) {
    try {
        writeFileAtomic(path, realText(ref));
    } catch (const TarvikException&) {
        throw;
    } catch (const std::exception& e) {
        throw TarvikException(e.what());
    }
}

// Reads at most 4096 bytes; the trimmed content must be exactly one finite number, e.g. " 1.5e6\n"
// gives 1500000.
double readReferenceFile(const std::string& path) {
    const std::string failure = "Failed loading '" + path + "' as reference.";
    bool ok = false;
    const std::string text = readWholeFile(path, 4096, ok);
    if (!ok) throw TarvikException(failure);
    std::size_t b = 0, e = text.size();
    while (b < e && isBlank(text[b])) ++b;
    while (e > b && isBlank(text[e - 1])) --e;
    if (b < e && text[b] == '+') {  // "+5" is a number too, but "+-5" is not
        ++b;
        if (b < e && (text[b] == '+' || text[b] == '-')) throw TarvikException(failure);
    }
    double v = 0.0;
    // from_chars does not accept a leading '+', which is why one is skipped above.
    const auto r = std::from_chars(text.data() + b, text.data() + e, v);
    // Rejects empty content, trailing text, out-of-range values such as "1e999", and "inf" or
    // "nan", which from_chars parses.
    if (b == e || r.ec != std::errc() || r.ptr != text.data() + e || !std::isfinite(v)) throw TarvikException(failure);
    return v;
}

}  // namespace tarvik
