#pragma once
// Typed constructors of macro steps: one per row of the macro vocabulary.
// Whatever runs an operation (the workspace's processing front, the tool
// windows, the previews) builds its step here and hands the value to the
// vocabulary (runMacroStep), so the recorded step and the executed call are
// one and the same.
//
// Axis arguments (`ax`) are passed as they are recorded: counted from the end
// (axis − number of dimensions before the step), so that a macro fits data of
// other dimensionality; the vocabulary normalises them. An empty Selection
// stands for the whole data and is written as slice(None,None,None).
#include "macro.h"

#include <optional>
#include <utility>
#include <vector>

namespace tarvik::steps {

using OptReal = std::optional<double>;

MacroStep real(long long ax);
MacroStep imag(long long ax);
MacroStep abs(long long ax);
MacroStep conj(long long ax);
MacroStep states(long long ax);
MacroStep statesTPPI(long long ax);
MacroStep echoAntiEcho(long long ax);
MacroStep hilbert(long long ax);
MacroStep complexFourier(long long ax);
MacroStep realFourier(long long ax);
MacroStep correctDFilter(long long ax);
MacroStep fftshift(long long ax, bool inv);
// radians
MacroStep phase(double phase0, double phase1, long long ax, const Selection& sel = {});
MacroStep autoPhase(int phaseNum, long long ax, const std::vector<long long>& positions);
// Hz
MacroStep setFreq(OptReal freq, OptReal sw, long long ax);
MacroStep scaleSw(double scale, long long ax);
// Hz, or nullopt to clear
MacroStep setRef(OptReal ref, long long ax);
MacroStep setSpec(int val, long long ax);
MacroStep setWholeEcho(bool flag, long long ax);
MacroStep swapEcho(long long idx, long long ax);
MacroStep shift(long long points, long long ax, const Selection& sel = {});
// shiftingAxis as passed (a non-negative axis) or nullopt
MacroStep apodize(OptReal lor, OptReal gauss, std::pair<OptReal, OptReal> cos2, OptReal hamming, double shift,
                  double shifting, std::optional<long long> shiftingAxis, long long ax, const Selection& sel = {});
MacroStep resize(long long size, long long pos, long long ax);
MacroStep lpsvd(long long nAnalyse, long long nFreq, long long nPredict, long long direction, long long ax);
MacroStep regrid(std::pair<double, double> limits, long long numPoints, long long ax);
MacroStep reorder(const std::vector<long long>& positions, std::optional<long long> newLength, long long ax);
MacroStep shear(double shear, long long ax, long long ax2, bool toRef);
MacroStep insert(const Value& data, long long pos, long long ax);
MacroStep delete_(const Value& positions, long long ax);
MacroStep add(const Value& data, long long ax, const Selection& sel = {});
MacroStep subtract(const Value& data, long long ax, const Selection& sel = {});
MacroStep multiply(const Value& data, long long ax, const Selection& sel = {});
MacroStep divide(const Value& data, long long ax, const Selection& sel = {});
// The subtract row without axis and selection: `data` broadcast over the
// whole record (the per-trace baseline, an array of the record's shape).
MacroStep subtractAll(const Value& data);
MacroStep normalize(double mult, double scale, int type, long long ax, const Selection& sel = {});
MacroStep baselineCorrection(const std::vector<double>& baseline, long long ax, const Selection& sel = {});
MacroStep integrate(const Value& pos1, const Value& pos2, long long ax);
MacroStep sum(const Value& pos1, const Value& pos2, long long ax);
MacroStep max(const Value& pos1, const Value& pos2, long long ax);
MacroStep min(const Value& pos1, const Value& pos2, long long ax);
MacroStep argmax(const Value& pos1, const Value& pos2, long long ax);
MacroStep argmin(const Value& pos1, const Value& pos2, long long ax);
MacroStep average(const Value& pos1, const Value& pos2, long long ax);
MacroStep extract(long long pos1, long long pos2, long long ax);
MacroStep subtractAvg(long long pos1, long long pos2, long long ax);
// the reference spectrum as a plain list of reals
MacroStep fiddle(const std::vector<double>& refSpec, double lb, long long ax);
MacroStep split(long long sections, long long ax);
MacroStep concatenate(long long ax);
MacroStep diff(long long ax);
MacroStep cumsum(long long ax);
MacroStep flipLR(long long ax);
MacroStep ffm(const Value& positions, int typeVal, long long ax);
MacroStep clean(const Value& positions, int typeVal, long long ax, double gamma, double threshold, long long maxIter);
MacroStep ist(const Value& positions, int typeVal, long long ax, double threshold, long long maxIter,
              double tracelimit);
MacroStep setXax(const std::vector<double>& xax, long long ax);
MacroStep setNoUndo(bool flag);
MacroStep reload();

}  // namespace tarvik::steps
