// Every step of the macro vocabulary, and undo and redo, are all or nothing:
// an allocation failure at any allocation of the step leaves the record bit
// for bit as it was and records nothing.
#include "allocFaults.h"

#include "core/exceptions.h"
#include "core/macro.h"
#include "core/memoryLimit.h"
#include "core/spectrum.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <string>

using namespace tarvik;

namespace {

// 2-D record, 4 x 8 points; hypercomplex along axis 0 unless `plain`.
Spectrum record(bool plain = false) {
    // Values vary from point to point and between components, so a step that moves or loses a
    // point shows up in the bitwise comparison.
    const Shape sh{4, 8};
    std::vector<NDArray> parts;
    for (int c = 0; c < (plain ? 1 : 2); ++c) {
        NDArray a(sh);
        for (std::size_t k = 0; k < a.size(); ++k)
            a.mutableData()[k] = cplx(std::cos(0.3 * static_cast<double>(k) + c), std::sin(0.7 * static_cast<double>(k) - c)) *
                                 std::exp(-0.05 * static_cast<double>(k % 8));
        parts.push_back(a);
    }
    std::vector<int> masks = plain ? std::vector<int>{0} : std::vector<int>{0, 1};
    Spectrum::Options o;
    o.name = "rec";
    o.history = {"Loaded for the test"};
    o.dFilter = 1.5;
    Spectrum s(HComplexData(std::move(parts), std::move(masks)), {100e6, 200e6}, {1000.0, 4000.0}, o);
    // one undo step and one redo step, so that both stacks show what a step records
    s.multiply(Value(2.0));
    s.phase(0.3, 0.0, -1);
    // Undoing the phase step leaves the multiply step on the undo stack and the phase step on the
    // redo stack.
    s.undo();
    return s;
}

// memcmp makes this stricter than ==: -0.0 and 0.0 differ, and NaNs match only when their bits are
// identical.
bool sameBits(const std::vector<double>& a, const std::vector<double>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

// Field by field, values compared bit for bit; the stacks by their entries.
::testing::AssertionResult sameRecord(const Spectrum& a, const Spectrum& b) {
    // Each mismatch names the first differing field in the assertion message.
    auto fail = [](const char* what) { return ::testing::AssertionFailure() << what << " differs"; };
    if (a.data.hyper != b.data.hyper || a.data.components() != b.data.components()) return fail("hyper");
    for (std::size_t c = 0; c < a.data.components(); ++c) {
        const NDArray &x = a.data.data[c], &y = b.data.data[c];
        // Shapes are compared first so that memcmp reads the same number of elements from both
        // arrays.
        if (x.shape() != y.shape() || std::memcmp(x.data(), y.data(), x.size() * sizeof(cplx)) != 0) return fail("data");
    }
    if (!sameBits(a.freq, b.freq)) return fail("freq");
    if (!sameBits(a.sw, b.sw)) return fail("sw");
    if (a.spec != b.spec) return fail("spec");
    if (a.wholeEcho != b.wholeEcho) return fail("wholeEcho");
    if (a.ref != b.ref) return fail("ref");
    if (a.xaxArray.size() != b.xaxArray.size()) return fail("xaxArray");
    for (std::size_t k = 0; k < a.xaxArray.size(); ++k)
        if (!sameBits(a.xaxArray[k], b.xaxArray[k])) return fail("xaxArray");
    if (a.name != b.name) return fail("name");
    if (a.filePath != b.filePath) return fail("filePath");
    if (a.history != b.history) return fail("history");
    if (a.metaData != b.metaData) return fail("metaData");
    if (a.dFilter != b.dFilter) return fail("dFilter");
    if (a.noUndo != b.noUndo) return fail("noUndo");
    // Stored callables cannot be compared for equality, so each entry is matched by emptiness and
    // by the type of its target. Two stacks agree when they hold the same kinds of step in the
    // same order.
    auto sameStack = [](const std::vector<UndoStep>& x, const std::vector<UndoStep>& y) {
        if (x.size() != y.size()) return false;
        for (std::size_t k = 0; k < x.size(); ++k)
            if (static_cast<bool>(x[k]) != static_cast<bool>(y[k]) || x[k].target_type() != y[k].target_type()) return false;
        return true;
    };
    if (!sameStack(a.undoList, b.undoList)) return fail("undo stack");
    if (!sameStack(a.redoList, b.redoList)) return fail("redo stack");
    return ::testing::AssertionSuccess();
}

// One working step per name of the vocabulary, as a macro file holds it.
// Steps that turn a complex axis hypercomplex start from a plain record.
const std::map<std::string, std::string>& sampleSteps() {
    // Built once, on the first call. Each name that macroCommands returns needs an entry here,
    // which the vocabulary test asserts.
    static const std::map<std::string, std::string> steps = {
        {"real", "real(-1,)"},
        {"imag", "imag(-1,)"},
        {"abs", "abs(-1,)"},
        {"conj", "conj(-1,)"},
        {"states", "states(-2,)"},
        {"statesTPPI", "statesTPPI(-2,)"},
        {"echoAntiEcho", "echoAntiEcho(-2,)"},
        {"hilbert", "hilbert(-1,)"},
        {"complexFourier", "complexFourier(-1,)"},
        {"realFourier", "realFourier(-1,)"},
        {"correctDFilter", "correctDFilter(-1,)"},
        {"fftshift", "fftshift(-1,False)"},
        {"phase", "phase(0.5,0.1,-1,array([0,slice(None,None,None)],dtype=object))"},
        {"autoPhase", "autoPhase(1,-1,[0,0])"},
        {"setFreq", "setFreq(300000000.0,5000.0,-1)"},
        {"scaleSw", "scaleSw(2.0,-1)"},
        {"setRef", "setRef(200000100.0,-1)"},
        {"setSpec", "setSpec(1,-1)"},
        {"setWholeEcho", "setWholeEcho(True,-1)"},
        {"swapEcho", "swapEcho(3,-1)"},
        {"shift", "shift(2,-1)"},
        {"apodize", "apodize(10.0,5.0,None,None,0.0,0.0,None,-1)"},
        {"resize", "resize(16,8,-1)"},
        {"lpsvd", "lpsvd(8,0,4,0,-1)"},
        {"regrid", "regrid((-1000.0,1000.0),5,-1)"},
        {"reorder", "reorder([7,6,5,4,3,2,1,0],None,-1)"},
        {"shear", "shear(0.1,-1,-2,False)"},
        {"insert", "insert(array([[1.,2.],[3.,4.],[5.,6.],[7.,8.]]),2,-1)"},
        {"delete", "delete([1,3],-1)"},
        {"add", "add(1.5,)"},
        {"subtract", "subtract(array([1.,2.,3.,4.,5.,6.,7.,8.]),-1)"},
        {"multiply", "multiply(0,)"},
        {"divide", "divide(2.0,)"},
        {"normalize", "normalize(1.0,2.0,0,-1)"},
        {"baselineCorrection", "baselineCorrection([0.,1.,2.,3.,4.,5.,6.,7.],-1)"},
        {"integrate", "integrate(1,5,-1)"},
        {"sum", "sum([0,4],[2,8],-1)"},
        {"max", "max(1,5,-1)"},
        {"min", "min(1,5,-1)"},
        {"argmax", "argmax(1,5,-1)"},
        {"argmin", "argmin(1,5,-1)"},
        {"average", "average(1,5,-1)"},
        {"extract", "extract(1,5,-1)"},
        {"subtractAvg", "subtractAvg(0,4,-1)"},
        {"fiddle", "fiddle([0.3,0.7,1.1,2.9,5.3,1.7,0.9,0.4],2.0,-1)"},
        {"split", "split(2,-1)"},
        {"concatenate", "concatenate(-2,)"},
        {"diff", "diff(-1,)"},
        {"cumsum", "cumsum(-1,)"},
        {"flipLR", "flipLR(-1,)"},
        {"ffm", "ffm([0,1,3,6],0,-1)"},
        {"clean", "clean([0,1,3,6],0,-1,0.5,0.1,4)"},
        {"ist", "ist([0,1,3,6],0,-1,0.9,4,0.1)"},
        {"setXax", "setXax([0.,1.,2.,3.,4.,5.,6.,7.],-1)"},
        {"setNoUndo", "setNoUndo(True,)"},
        {"reload", "reload()"},
    };
    return steps;
}

bool startsPlain(const std::string& name) { return name == "states" || name == "statesTPPI" || name == "echoAntiEcho"; }
// regrid starts from a record whose last axis is set to spectrum.
bool startsSpectrum(const std::string& name) { return name == "regrid"; }

// Runs `act` on fresh copies with the n-th allocation failing, n = 1, 2, ...
// until a run goes through without reaching the armed allocation. A failed
// run must leave the copy as it was; a run that absorbed the failure must
// give the same record as the undisturbed run.
void failEveryAllocation(const Spectrum& start, const std::function<void(Spectrum&)>& act, const std::string& what) {
    // The undisturbed run gives the reference result; a step that fails here is reported and not
    // probed further.
    Spectrum expected = start;
    try {
        act(expected);
    } catch (const std::exception& e) {
        ADD_FAILURE() << what << " fails without an injected failure: " << e.what();
        return;
    }
    // A step that changes nothing would pass every comparison trivially.
    ASSERT_FALSE(sameRecord(expected, start)) << what << " changes nothing, so the test shows nothing";
    for (std::size_t n = 1;; ++n) {
        // Each attempt copies the start before arming, so the copy's own allocations are not
        // counted and n counts only allocations made by the step.
        Spectrum s = start;
        bool threw = false;
        std::string message;
        {
            // Leaving this scope disarms the hook before the comparisons, so their allocations
            // cannot fail.
            allocFaults::Armed armed(n);
            try {
                act(s);
            } catch (const std::exception& e) {
                threw = true;
                message = e.what();
            }
        }
        if (threw) {
            ASSERT_TRUE(sameRecord(s, start)) << what << ", allocation " << n << " failed: " << message;
            // The error message must not contain bad_alloc, so the failure must reach the caller
            // reworded rather than as the raw allocation error.
            EXPECT_EQ(message.find("bad_alloc"), std::string::npos) << what << ": " << message;
            continue;
        }
        // No exception means either that the step absorbed the failed allocation or that n lay
        // past its last allocation; in both cases the result must equal the undisturbed run.
        ASSERT_TRUE(sameRecord(s, expected)) << what << ", allocation " << n << " failed without an error";
        // If the armed allocation was never reached, every allocation of the step has been failed
        // once and the sweep is complete; for a step of 12 allocations, that happens at n = 13.
        if (!allocFaults::fired()) break;
        // Caps the sweep for a step that keeps allocating.
        ASSERT_LT(n, 100000u) << what;
    }
}

}  // namespace

TEST(AllOrNothing, EveryVocabularyStepUnderEveryAllocationFailure) {
    // With this loader, reload gets a plain record instead of reading a file; the empty loader at
    // the end removes it.
    Spectrum::setLoader([](const SourcePair&) { return record(true); });
    const Spectrum hyper = record(), plain = record(true);
    Spectrum spectrum = record();
    spectrum.setSpec(1, -1);
    for (const std::string& name : macroCommands()) {
        SCOPED_TRACE(name);
        const auto it = sampleSteps().find(name);
        ASSERT_NE(it, sampleSteps().end()) << "no sample step for " << name;
        // Each sample text holds one step, so the first parsed step is the one under test; at()
        // throws if parsing yields none.
        const MacroStep step = parseMacroText(it->second, "test").at(0);
        // The hypercomplex record is the default; the three steps that make an axis hypercomplex
        // start plain, and regrid starts from the spectrum.
        const Spectrum& start = startsPlain(name) ? plain : startsSpectrum(name) ? spectrum : hyper;
        failEveryAllocation(start, [&](Spectrum& s) { runMacroStep(s, step); }, it->second);
    }
    Spectrum::setLoader({});
}

TEST(AllOrNothing, UndoAndRedoUnderEveryAllocationFailure) {
    Spectrum withSnapshot = record();
    withSnapshot.real(-1);  // snapshot step
    failEveryAllocation(withSnapshot, [](Spectrum& s) { s.undo(); }, "undo of a snapshot step");
    // In record() the undo stack holds the multiply step, so this undoes an inverse step, and the
    // next line redoes the phase step.
    failEveryAllocation(record(), [](Spectrum& s) { s.undo(); }, "undo of an inverse step");
    failEveryAllocation(record(), [](Spectrum& s) { s.redo(); }, "redo");
    Spectrum undone = withSnapshot;
    // Undoing the real step moves the snapshot step to the redo stack for the last sweep.
    undone.undo();
    failEveryAllocation(undone, [](Spectrum& s) { s.redo(); }, "redo of a snapshot step");
}

TEST(AllOrNothing, AllocationAboveTheLimitIsRefusedNamingTheStep) {
    struct Restore {
        // Calls setMemoryLimit(0) on every exit from the test, including the return taken by FAIL.
        ~Restore() { setMemoryLimit(0); }
    } restore;
    const Spectrum start = record();
    Spectrum s = start;
    setMemoryLimit(4096);
    try {
        // The step must be refused with a MemoryError whose message names resize, and the record
        // must stay equal to the start.
        runMacroStep(s, parseMacroText("resize(1024,8,-1)", "test").at(0));
        FAIL() << "no refusal";
    } catch (const MemoryError& e) {
        EXPECT_STREQ(e.what(), "Not enough memory for resize");
    }
    EXPECT_TRUE(sameRecord(s, start));
}

// Steps that write the data in place prepare everything first: an allocation
// failure anywhere leaves the record as it was, along either axis, in either
// domain, with undo on or off (with a snapshot or an inverse step, or none).
TEST(AllOrNothing, InPlaceStepsAlongEveryAxisUnderEveryAllocationFailure) {
    // Both axes are set to spectrum, so the sweeps cover a spectrum as well as the FID from
    // record().
    Spectrum spectrum = record();
    spectrum.setSpec(1, -1);
    spectrum.setSpec(1, -2);
    // Two bases, undo on and off, two axes and three steps give 24 sweeps.
    for (const Spectrum& base : {record(), spectrum})
        for (bool noUndo : {false, true}) {
            Spectrum start = base;
            // setNoUndo(true) is applied before the sweeps, so the copies made inside each sweep
            // inherit it.
            if (noUndo) start.setNoUndo(true);
            for (const char* axis : {"0", "1"}) {
                // The description names the axis, the undo setting and the domain, so a failing
                // sweep's message identifies its combination.
                const std::string where = std::string(" along axis ") + axis + (noUndo ? " without undo" : "") +
                                          (base.spec[0] == 1 ? " of a spectrum" : " of an FID");
                for (const std::string& text : {"phase(0.4,0.2," + std::string(axis) + ")",
                                                "complexFourier(" + std::string(axis) + ",)",
                                                "apodize(10.0,5.0,None,None,0.0,0.0,None," + std::string(axis) + ")"}) {
                    const MacroStep step = parseMacroText(text, "test").at(0);
                    failEveryAllocation(start, [&](Spectrum& s) { runMacroStep(s, step); }, text + where);
                }
            }
        }
}
