/*
 * Builds the MacroStep records that the vocabulary table in macro.cpp runs, one builder per step
 * name, each putting its arguments in the order and form the table's argument kinds accept.
 * Optional values become None, an empty Selection becomes the whole-axis slice, index and real
 * vectors become lists or real arrays, and data and position values pass through as given.
 */
#include "macroSteps.h"

namespace tarvik::steps {
namespace {

// The name is copied into the step and the arguments are moved into its Tuple.
MacroStep make(const char* name, std::vector<Value> args) { return MacroStep{name, Tuple{std::move(args)}}; }

// nullopt is recorded as None, which OptReal accepts and Args::optReal reads back as nullopt.
Value opt(std::optional<double> v) { return v ? Value(*v) : Value(None{}); }
Value opt(std::optional<long long> v) { return v ? Value(*v) : Value(None{}); }
// An empty Selection is recorded as slice(None,None,None); Args::sel reads that back as a
// one-entry Selection holding the slice.
Value sel(const Selection& s) { return s.empty() ? Value(Slice::all()) : selectionValue(s); }

// Recorded as a list, written "[1,2,3]" in macro files, which Ints accepts.
List ints(const std::vector<long long>& xs) {
    List l;
    for (long long x : xs) l.items.emplace_back(x);
    return l;
}

// Recorded as a list of doubles; Reals accepts it as long as every entry is finite.
List reals(const std::vector<double>& xs) {
    List l;
    for (double x : xs) l.items.emplace_back(x);
    return l;
}

}  // namespace

MacroStep real(long long ax) { return make("real", {ax}); }
MacroStep imag(long long ax) { return make("imag", {ax}); }
MacroStep abs(long long ax) { return make("abs", {ax}); }
MacroStep conj(long long ax) { return make("conj", {ax}); }
MacroStep states(long long ax) { return make("states", {ax}); }
MacroStep statesTPPI(long long ax) { return make("statesTPPI", {ax}); }
MacroStep echoAntiEcho(long long ax) { return make("echoAntiEcho", {ax}); }
MacroStep hilbert(long long ax) { return make("hilbert", {ax}); }
MacroStep complexFourier(long long ax) { return make("complexFourier", {ax}); }
MacroStep realFourier(long long ax) { return make("realFourier", {ax}); }
MacroStep correctDFilter(long long ax) { return make("correctDFilter", {ax}); }
// The bool is recorded as True or False, which the Bool kind accepts as a whole number.
MacroStep fftshift(long long ax, bool inv) { return make("fftshift", {ax, inv}); }

MacroStep phase(double phase0, double phase1, long long ax, const Selection& s) {
    return make("phase", {phase0, phase1, ax, sel(s)});
}

// phaseNum goes through Args::small on replay, so it must stay within plus or minus one billion.
MacroStep autoPhase(int phaseNum, long long ax, const std::vector<long long>& positions) {
    return make("autoPhase", {phaseNum, ax, ints(positions)});
}

MacroStep setFreq(OptReal freq, OptReal sw, long long ax) { return make("setFreq", {opt(freq), opt(sw), ax}); }
MacroStep scaleSw(double scale, long long ax) { return make("scaleSw", {scale, ax}); }
MacroStep setRef(OptReal ref, long long ax) { return make("setRef", {opt(ref), ax}); }
MacroStep setSpec(int val, long long ax) { return make("setSpec", {val, ax}); }
MacroStep setWholeEcho(bool flag, long long ax) { return make("setWholeEcho", {flag, ax}); }
MacroStep swapEcho(long long idx, long long ax) { return make("swapEcho", {idx, ax}); }
MacroStep shift(long long points, long long ax, const Selection& s) { return make("shift", {points, ax, sel(s)}); }

MacroStep apodize(OptReal lor, OptReal gauss, std::pair<OptReal, OptReal> cos2, OptReal hamming, double shift,
                  double shifting, std::optional<long long> shiftingAxis, long long ax, const Selection& s) {
    // The cos2 pair is always recorded as a two-element list, even when both halves are None,
    // which OptRealPair accepts element-wise.
    return make("apodize", {opt(lor), opt(gauss), Value(List{{opt(cos2.first), opt(cos2.second)}}), opt(hamming),
                            shift, shifting, opt(shiftingAxis), ax, sel(s)});
}

MacroStep resize(long long size, long long pos, long long ax) { return make("resize", {size, pos, ax}); }

MacroStep lpsvd(long long nAnalyse, long long nFreq, long long nPredict, long long direction, long long ax) {
    return make("lpsvd", {nAnalyse, nFreq, nPredict, direction, ax});
}

MacroStep regrid(std::pair<double, double> limits, long long numPoints, long long ax) {
    // The limits are written as a two-element list, the form RealPair requires.
    return make("regrid", {Value(List{{limits.first, limits.second}}), numPoints, ax});
}

MacroStep reorder(const std::vector<long long>& positions, std::optional<long long> newLength, long long ax) {
    return make("reorder", {ints(positions), opt(newLength), ax});
}

MacroStep shear(double shear, long long ax, long long ax2, bool toRef) { return make("shear", {shear, ax, ax2, toRef}); }
MacroStep insert(const Value& data, long long pos, long long ax) { return make("insert", {data, pos, ax}); }
MacroStep delete_(const Value& positions, long long ax) { return make("delete", {positions, ax}); }
MacroStep add(const Value& data, long long ax, const Selection& s) { return make("add", {data, ax, sel(s)}); }
MacroStep subtract(const Value& data, long long ax, const Selection& s) { return make("subtract", {data, ax, sel(s)}); }
MacroStep multiply(const Value& data, long long ax, const Selection& s) { return make("multiply", {data, ax, sel(s)}); }
MacroStep divide(const Value& data, long long ax, const Selection& s) { return make("divide", {data, ax, sel(s)}); }
// Records data alone; subtract needs only its first argument, so on replay the axis reads as
// nullopt and the selection as empty through the Args defaults.
MacroStep subtractAll(const Value& data) { return make("subtract", {data}); }

MacroStep normalize(double mult, double scale, int type, long long ax, const Selection& s) {
    return make("normalize", {mult, scale, type, ax, sel(s)});
}

MacroStep baselineCorrection(const std::vector<double>& baseline, long long ax, const Selection& s) {
    // Recorded as a 1-D real array; a non-finite entry makes the step fail its Reals check when
    // run.
    return make("baselineCorrection", {Value(Value::realArray(baseline)), ax, sel(s)});
}

// The positions are recorded as given; Positions accepts a whole number, a 1-D integer array or a
// list of whole numbers.
MacroStep integrate(const Value& p1, const Value& p2, long long ax) { return make("integrate", {p1, p2, ax}); }
MacroStep sum(const Value& p1, const Value& p2, long long ax) { return make("sum", {p1, p2, ax}); }
MacroStep max(const Value& p1, const Value& p2, long long ax) { return make("max", {p1, p2, ax}); }
MacroStep min(const Value& p1, const Value& p2, long long ax) { return make("min", {p1, p2, ax}); }
MacroStep argmax(const Value& p1, const Value& p2, long long ax) { return make("argmax", {p1, p2, ax}); }
MacroStep argmin(const Value& p1, const Value& p2, long long ax) { return make("argmin", {p1, p2, ax}); }
MacroStep average(const Value& p1, const Value& p2, long long ax) { return make("average", {p1, p2, ax}); }
MacroStep extract(long long p1, long long p2, long long ax) { return make("extract", {p1, p2, ax}); }
MacroStep subtractAvg(long long p1, long long p2, long long ax) { return make("subtractAvg", {p1, p2, ax}); }

MacroStep fiddle(const std::vector<double>& refSpec, double lb, long long ax) {
    return make("fiddle", {reals(refSpec), lb, ax});
}

MacroStep split(long long sections, long long ax) { return make("split", {sections, ax}); }
// The axis is recorded as given; the table resolves a negative one against the dimension count at
// replay time.
MacroStep concatenate(long long ax) { return make("concatenate", {ax}); }
MacroStep diff(long long ax) { return make("diff", {ax}); }
MacroStep cumsum(long long ax) { return make("cumsum", {ax}); }
MacroStep flipLR(long long ax) { return make("flipLR", {ax}); }
// typeVal is read back through Args::small, so it must stay within plus or minus one billion.
MacroStep ffm(const Value& positions, int typeVal, long long ax) { return make("ffm", {positions, typeVal, ax}); }

MacroStep clean(const Value& positions, int typeVal, long long ax, double gamma, double threshold, long long maxIter) {
    return make("clean", {positions, typeVal, ax, gamma, threshold, maxIter});
}

MacroStep ist(const Value& positions, int typeVal, long long ax, double threshold, long long maxIter,
              double tracelimit) {
    return make("ist", {positions, typeVal, ax, threshold, maxIter, tracelimit});
}

MacroStep setXax(const std::vector<double>& xax, long long ax) {
    // Recorded as a 1-D real array, like the baseline, with the same finiteness rule on replay.
    return make("setXax", {Value(Value::realArray(xax)), ax});
}

MacroStep setNoUndo(bool flag) { return make("setNoUndo", {flag}); }
// Takes no arguments; the empty tuple is written "reload()", which reads back as an empty tuple.
MacroStep reload() { return make("reload", {}); }

}  // namespace tarvik::steps
