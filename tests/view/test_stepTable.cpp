// Every row of the macro vocabulary, built with its typed constructor and run
// through the workspace: the recorded line is checked, then replayed from its
// text through the macro runner on a copy of the record, which must end up
// exactly where the workspace's record is. A constructor that drifts from
// its row, an argument that does not survive the text, or a front that runs
// something else than it records fails here.
#include "core/exceptions.h"
#include "core/macroSteps.h"
#include "view/viewFactory.h"
#include "viewTestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <set>
#include <string>

namespace tarvik {
namespace {

using test::RecordingHost;

// Samples have magnitude exp(−rate·k) and phase 0.7·k + 0.2, so every point differs, and any step
// that moves, drops or scales points changes the data.
std::vector<cplx> decay(std::size_t n, double rate = 0.05) {
    std::vector<cplx> v(n);
    for (std::size_t k = 0; k < n; ++k)
        v[k] = std::polar(std::exp(-rate * static_cast<double>(k)), 0.7 * static_cast<double>(k) + 0.2);
    return v;
}

// Gives every one of the ndim axes the same spec value: 0 for the time signals below and 1 for the
// spectrum.
Spectrum::Options opts(std::size_t ndim, int spec) {
    Spectrum::Options o;
    o.spec = std::vector<int>(ndim, spec);
    return o;
}

// 1-D time signal of n points (100 MHz, 1 kHz)
std::shared_ptr<Spectrum> fid1(std::size_t n = 16) {
    // One frequency (100e6) and one width (1000) per axis, matching the single dimension.
    auto s = std::make_shared<Spectrum>(NDArray::vector(decay(n)), std::vector<double>{100e6}, std::vector<double>{1000.0},
                                        opts(1, 0));
    s->name = "fid1";
    return s;
}

// 1-D spectrum of n points
std::shared_ptr<Spectrum> spec1(std::size_t n = 16) {
    auto s = std::make_shared<Spectrum>(NDArray::vector(decay(n, 0.2)), std::vector<double>{100e6},
                                        std::vector<double>{1000.0}, opts(1, 1));
    s->name = "spec1";
    return s;
}

// rows × cols time signal, each row another decay
std::shared_ptr<Spectrum> fid2(std::size_t rows = 4, std::size_t cols = 16) {
    // Row r decays at rate 0.03·(r+1) and is scaled by r+1, so rows differ in both shape and size.
    // Steps aimed at one trace (the first and second selections) therefore give a different record
    // than steps on all traces.
    NDArray a(Shape{rows, cols});
    for (std::size_t r = 0; r < rows; ++r) {
        const auto d = decay(cols, 0.03 * static_cast<double>(r + 1));
        // Row-major layout: point c of row r sits at flat index r·cols + c.
        for (std::size_t c = 0; c < cols; ++c) a.mutableData()[r * cols + c] = d[c] * static_cast<double>(r + 1);
    }
    auto s = std::make_shared<Spectrum>(a, std::vector<double>(2, 100e6), std::vector<double>(2, 1000.0), opts(2, 0));
    s->name = "fid2";
    return s;
}

// a hypercomplex 2-D record (States along the first axis)
std::shared_ptr<Spectrum> hyper2() {
    auto s = fid2(4, 16);
    // states(0) turns the first axis hypercomplex, giving the rows that test real, complexFourier
    // and phase on such records.
    s->states(0);
    return s;
}

std::shared_ptr<Spectrum> withDFilter() {
    auto s = fid1();
    // A nonzero dFilter gives correctDFilter something to apply.
    s->dFilter = 2.5;
    return s;
}

std::shared_ptr<Spectrum> withSource() {
    auto s = fid1(4);
    // A source with one path and no second path; the reload row reads it through the loader that
    // FixedLoader installs.
    s->filePath = {{"/data/fid"}, {std::nullopt}};
    return s;
}

struct Row {
    std::string label;
    // A factory rather than a record, so each row starts from a freshly built record and no row
    // sees another's changes.
    std::function<std::shared_ptr<Spectrum>()> record;
    MacroStep step;
    // Rows left empty carry arrays or fractions such as 1/3, whose text is not spelled out in the
    // table.
    std::string line;  // without the line break; empty: checked by the replay alone
};

std::vector<Row> rows() {
    // Trace 0 and trace 1 of a 2-D record, taking every point along the last axis. They are
    // written into lines as array([n,slice(None,None,None)],dtype=object).
    const Selection first{0LL, Slice::all()};
    const Selection second{1LL, Slice::all()};
    // The set of step names in these rows must equal macroCommands() at the end of the test. A
    // command added to the vocabulary without a row here, or a row whose step fails, makes that
    // comparison fail.
    return {
        {"real", [] { return fid1(); }, steps::real(-1), "real(-1,)"},
        {"imag", [] { return fid1(); }, steps::imag(-1), "imag(-1,)"},
        {"abs", [] { return fid1(); }, steps::abs(-1), "abs(-1,)"},
        {"conj", [] { return fid1(); }, steps::conj(-1), "conj(-1,)"},
        {"real of a hypercomplex axis", hyper2, steps::real(-2), "real(-2,)"},
        {"states", [] { return fid2(); }, steps::states(-2), "states(-2,)"},
        {"statesTPPI", [] { return fid2(); }, steps::statesTPPI(-2), "statesTPPI(-2,)"},
        {"echoAntiEcho", [] { return fid2(); }, steps::echoAntiEcho(-2), "echoAntiEcho(-2,)"},
        {"hilbert", [] { return spec1(); }, steps::hilbert(-1), "hilbert(-1,)"},
        {"complexFourier", [] { return fid1(); }, steps::complexFourier(-1), "complexFourier(-1,)"},
        {"complexFourier of a hypercomplex axis", hyper2, steps::complexFourier(-2), "complexFourier(-2,)"},
        {"realFourier", [] { return fid1(); }, steps::realFourier(-1), "realFourier(-1,)"},
        {"correctDFilter", withDFilter, steps::correctDFilter(-1), "correctDFilter(-1,)"},
        {"fftshift", [] { return spec1(); }, steps::fftshift(-1, true), "fftshift(-1,True)"},
        {"phase", [] { return fid2(); }, steps::phase(0.5, 0.25, -1, second),
         "phase(0.5,0.25,-1,array([1,slice(None,None,None)],dtype=object))"},
        {"phase of a hypercomplex record", hyper2, steps::phase(-1.5, 0.0, -1), "phase(-1.5,0.0,-1,slice(None,None,None))"},
        {"autoPhase", [] { return spec1(64); }, steps::autoPhase(0, -1, {0}), "autoPhase(0,-1,[0])"},
        {"setFreq", [] { return fid1(); }, steps::setFreq(400e6, 50000.0, -1), "setFreq(400000000.0,50000.0,-1)"},
        {"setFreq keeping the width", [] { return fid1(); }, steps::setFreq(300e6, std::nullopt, -1),
         "setFreq(300000000.0,None,-1)"},
        {"scaleSw", [] { return fid1(); }, steps::scaleSw(2.0, -1), "scaleSw(2.0,-1)"},
        {"setRef", [] { return spec1(); }, steps::setRef(100001000.0, -1), "setRef(100001000.0,-1)"},
        {"setRef cleared", [] { return spec1(); }, steps::setRef(std::nullopt, -1), "setRef(None,-1)"},
        {"setSpec", [] { return fid1(); }, steps::setSpec(1, -1), "setSpec(1,-1)"},
        {"setWholeEcho", [] { return fid1(); }, steps::setWholeEcho(true, -1), "setWholeEcho(True,-1)"},
        {"swapEcho", [] { return fid1(); }, steps::swapEcho(5, -1), "swapEcho(5,-1)"},
        {"shift", [] { return fid1(); }, steps::shift(3, -1), "shift(3,-1,slice(None,None,None))"},
        {"shift of one trace", [] { return fid2(); }, steps::shift(-2, -1, first),
         "shift(-2,-1,array([0,slice(None,None,None)],dtype=object))"},
        {"apodize", [] { return fid1(); },
         steps::apodize(1.0, std::nullopt, {}, std::nullopt, 0.0, 0.0, std::nullopt, -1),
         "apodize(1.0,None,[None,None],None,0.0,0.0,None,-1,slice(None,None,None))"},
        {"apodize shifted along another axis", [] { return fid2(); },
         steps::apodize(std::nullopt, 2.0, {1.0, 30.0}, std::nullopt, 0.001, 0.002, 0, -1),
         "apodize(None,2.0,[1.0,30.0],None,0.001,0.002,0,-1,slice(None,None,None))"},
        {"resize", [] { return fid1(); }, steps::resize(32, 16, -1), "resize(32,16,-1)"},
        {"lpsvd", [] { return fid1(); }, steps::lpsvd(16, 2, 4, 1, -1), "lpsvd(16,2,4,1,-1)"},
        {"regrid", [] { return spec1(); }, steps::regrid({-200.0, 200.0}, 8, -1), "regrid([-200.0,200.0],8,-1)"},
        {"reorder", [] { return fid1(4); }, steps::reorder({0, 2, 4, 6}, 8, -1), "reorder([0,2,4,6],8,-1)"},
        {"shear", [] { return fid2(); }, steps::shear(0.5, -1, -2, false), "shear(0.5,-1,-2,False)"},
        {"insert", [] { return fid1(); }, steps::insert(Value(List{{1.0, 2.5}}), 3, -1), "insert([1.0,2.5],3,-1)"},
        {"delete", [] { return fid1(); }, steps::delete_(Value(List{{1LL, 3LL}}), -1), "delete([1,3],-1)"},
        {"add", [] { return fid1(); }, steps::add(Value(2.0), -1), "add(2.0,-1,slice(None,None,None))"},
        {"subtract from one trace", [] { return fid2(); }, steps::subtract(Value(List{{1.0}}), -1, first),
         "subtract([1.0],-1,array([0,slice(None,None,None)],dtype=object))"},
        {"subtract an array of the record's shape", [] { return fid2(2, 2); },
         steps::subtractAll(Value(Value::realArray(NDArray(Shape{2, 2}, std::vector<cplx>{0.5, 1.0, 1.5, -2.0})))), ""},
        {"multiply", [] { return fid1(); }, steps::multiply(Value(cplx(0.0, 1.0)), -1),
         "multiply(1j,-1,slice(None,None,None))"},
        {"divide", [] { return fid1(); }, steps::divide(Value(2LL), -1), "divide(2,-1,slice(None,None,None))"},
        {"normalize", [] { return fid1(); }, steps::normalize(1.0, 2.0, 1, -1), "normalize(1.0,2.0,1,-1,slice(None,None,None))"},
        {"baselineCorrection", [] { return spec1(4); }, steps::baselineCorrection({0.5, 0.25, 1.0 / 3.0, -0.25}, -1), ""},
        {"integrate", [] { return fid2(); }, steps::integrate(Value(2LL), Value(6LL), -1), "integrate(2,6,-1)"},
        {"sum", [] { return fid2(); }, steps::sum(Value(2LL), Value(6LL), -1), "sum(2,6,-1)"},
        {"sum of two regions", [] { return fid2(); },
         steps::sum(Value(List{{0LL, 8LL}}), Value(List{{4LL, 12LL}}), -1), "sum([0,8],[4,12],-1)"},
        {"max", [] { return fid2(); }, steps::max(Value(2LL), Value(6LL), -1), "max(2,6,-1)"},
        {"min", [] { return fid2(); }, steps::min(Value(2LL), Value(6LL), -1), "min(2,6,-1)"},
        {"argmax", [] { return fid2(); }, steps::argmax(Value(2LL), Value(6LL), -1), "argmax(2,6,-1)"},
        {"argmin", [] { return fid2(); }, steps::argmin(Value(2LL), Value(6LL), -1), "argmin(2,6,-1)"},
        {"average", [] { return fid2(); }, steps::average(Value(2LL), Value(6LL), -1), "average(2,6,-1)"},
        {"extract", [] { return fid1(); }, steps::extract(2, 10, -1), "extract(2,10,-1)"},
        {"subtractAvg", [] { return fid1(); }, steps::subtractAvg(0, 4, -1), "subtractAvg(0,4,-1)"},
        {"fiddle", [] { return spec1(4); }, steps::fiddle({0.0, 1.0, 0.5, 0.0}, 1.0, -1), "fiddle([0.0,1.0,0.5,0.0],1.0,-1)"},
        {"split", [] { return fid1(); }, steps::split(4, -1), "split(4,-1)"},
        {"concatenate", [] { return fid2(); }, steps::concatenate(-2), "concatenate(-2,)"},
        {"diff", [] { return fid1(); }, steps::diff(-1), "diff(-1,)"},
        {"cumsum", [] { return fid1(); }, steps::cumsum(-1), "cumsum(-1,)"},
        {"flipLR", [] { return fid1(); }, steps::flipLR(-1), "flipLR(-1,)"},
        {"ffm", [] { return fid2(); }, steps::ffm(Value(List{{0LL, 1LL, 3LL}}), 0, -2), "ffm([0,1,3],0,-2)"},
        {"clean", [] { return fid2(); }, steps::clean(Value(List{{0LL, 1LL, 3LL}}), 0, -2, 0.2, 0.5, 10),
         "clean([0,1,3],0,-2,0.2,0.5,10)"},
        {"ist", [] { return fid2(); }, steps::ist(Value(List{{0LL, 1LL, 3LL}}), 0, -2, 0.9, 10, 0.01),
         "ist([0,1,3],0,-2,0.9,10,0.01)"},
        {"setXax", [] { return fid1(4); }, steps::setXax({0.0, 1.0, 2.5, 4.0}, -1), ""},
        {"setNoUndo", [] { return fid1(); }, steps::setNoUndo(true), "setNoUndo(True,)"},
        {"reload", withSource, steps::reload(), "reload()"},
    };
}

// Compares everything a replay must reproduce. The undo list is compared by length only, because
// the two records build their entries independently.
void expectSameRecord(const Spectrum& a, const Spectrum& b, const std::string& label) {
    EXPECT_TRUE(a.data == b.data) << label;
    EXPECT_EQ(a.shape(), b.shape()) << label;
    EXPECT_EQ(a.history, b.history) << label;
    EXPECT_EQ(a.freq, b.freq) << label;
    EXPECT_EQ(a.sw, b.sw) << label;
    EXPECT_EQ(a.spec, b.spec) << label;
    EXPECT_EQ(a.wholeEcho, b.wholeEcho) << label;
    EXPECT_EQ(a.ref, b.ref) << label;
    EXPECT_EQ(a.xaxArray, b.xaxArray) << label;
    EXPECT_EQ(a.noUndo, b.noUndo) << label;
    EXPECT_EQ(a.undoList.size(), b.undoList.size()) << label;
}

// The loader of the reload row: a fixed record for any source.
struct FixedLoader {
    // Installs a process-wide loader that lasts as long as this object. The destructor clears it,
    // so later tests, such as the reload failure case, run with no loader.
    FixedLoader() {
        Spectrum::setLoader([](const SourcePair& src) {
            // Ignores the source except to store it in the record, so the workspace run and the
            // replay load identical four-point data.
            Spectrum fresh(NDArray(Shape{4}, cplx(7.0, -1.0)), {1.0e8}, {2000.0});
            fresh.filePath = src;
            return fresh;
        });
    }
    ~FixedLoader() { Spectrum::setLoader(nullptr); }
};

TEST(StepTable, EveryRowRunsRecordsAndReplaysExactly) {
    // Declared outside the loop because the reload row needs the loader both when the workspace
    // runs it and when it is replayed on the copy.
    FixedLoader loader;
    std::set<std::string> covered;
    for (const Row& row : rows()) {
        SCOPED_TRACE(row.label);
        auto record = row.record();
        // The copy is taken before the run, because the workspace changes *record in place. The
        // replay then starts from the same state the workspace started from.
        Spectrum copy = *record;
        std::vector<MacroStep> recorded;
        Workspace ws(record);
        // Each step the workspace records lands here; exactly one is expected per run.
        ws.setRecorder([&](const MacroStep& s) { recorded.push_back(s); });
        int told = 0;
        // Adds 1 only for notifications of kind Step, so other kinds of change do not count toward
        // the single expected one.
        ws.subscribe([&](const WorkspaceChange& c) { told += c.what == WorkspaceChange::What::Step; });

        // A throwing step is reported with its message, and the loop moves on so later rows still
        // run. Its name never reaches covered, so the coverage check fails too.
        try {
            ws.run(row.step);
        } catch (const std::exception& e) {
            ADD_FAILURE() << "the step failed: " << e.what();
            continue;
        }
        ASSERT_EQ(recorded.size(), 1u);
        // The recorded step must equal the constructor's output exactly, not just be something
        // that runs the same.
        EXPECT_EQ(recorded[0], row.step);
        EXPECT_EQ(told, 1);
        const std::string line = macroLine(recorded[0]);
        if (!row.line.empty()) {
            // macroLine ends the text with a line break, which the table leaves out.
            EXPECT_EQ(line, row.line + "\n");
        }
        covered.insert(row.step.name);

        // the text of the line, replayed on the copy, gives the same record
        const Macro replay = parseMacroText(line, "table");
        ASSERT_EQ(replay.size(), 1u);
        EXPECT_EQ(replay[0], row.step);
        // Runs the step through the macro runner alone, without the workspace, so any difference
        // between what the workspace runs and what it records shows up in the comparison below.
        runMacro(copy, replay);
        expectSameRecord(*record, copy, row.label);
    }
    const auto names = macroCommands();
    // Compared as sets, so two rows with the same step name are fine, but a name missing from the
    // vocabulary or from the rows is not.
    EXPECT_EQ(covered, std::set<std::string>(names.begin(), names.end()));
}

TEST(StepTable, AFailingStepRedrawsFromTheRecordAndRecordsNothing) {
    RecordingHost host;
    auto record = fid1(16);
    // The host counts redraws and collects recorded steps in host.steps, so both the drawing and
    // the recording of a failure can be checked.
    auto view = makeView(ViewKind::OneD, host, record);
    const Spectrum before = *record;
    // A snapshot of the drawn trace before any failure, for checking that redrawing after failures
    // shows the same data.
    const std::vector<double> shown = *view->lineYData()[0];
    // Zoom limits are set by hand so the test can see that failures do not reset them.
    view->xminlim = 0.002;
    view->xmaxlim = 0.004;
    const int redraws = host.redraws;
    std::vector<WorkspaceChange::What> told;
    view->workspace().subscribe([&](const WorkspaceChange& c) { told.push_back(c.what); });
    struct Case {
        std::string label;
        MacroStep step;
    };
    // The cases cover an uneven split, an axis that a 1-D record lacks, an unknown name, a string
    // where a number belongs, and reload with no loader installed.
    for (const Case& c : {Case{"split into sections that do not divide", steps::split(3, -1)},
                          Case{"an axis that does not exist", steps::real(-4)},
                          Case{"a name outside the vocabulary", MacroStep{"fooBar", Tuple{{1LL}}}},
                          Case{"arguments of the wrong kind", MacroStep{"phase", Tuple{{Value("x"), 0.0, -1LL}}}},
                          Case{"reload without a loader", steps::reload()}}) {
        SCOPED_TRACE(c.label);
        told.clear();
        EXPECT_ANY_THROW(view->run(c.step));
        // Nothing is recorded by a step that throws.
        EXPECT_TRUE(host.steps.empty());
        expectSameRecord(*record, before, c.label);
        // Each failed run sends exactly two notifications, and the second must be Failed; the
        // first is not checked here.
        ASSERT_EQ(told.size(), 2u);
        EXPECT_EQ(told[1], WorkspaceChange::What::Failed);
    }
    // each failure drew the record as it is, keeping the zoom
    EXPECT_GT(host.redraws, redraws);
    EXPECT_EQ(*view->lineYData()[0], shown);
    EXPECT_EQ(view->xminlim, 0.002);
    EXPECT_EQ(view->xmaxlim, 0.004);
}

TEST(StepTable, PreviewsRunTheSameStepOnTheSliceOnly) {
    auto record = fid2(3, 16);
    Workspace ws(record);
    // Shows axis 1 with index 2 on the other axis, so the slice is the third trace (see getSelect
    // below).
    ws.setSlice({1}, {2, 0});
    std::vector<MacroStep> recorded;
    ws.setRecorder([&](const MacroStep& s) { recorded.push_back(s); });
    const Spectrum before = *record;
    const Spectrum slice = ws.slice();

    // what the preview shows is the step run on the slice taken alone
    Spectrum expected = slice;
    // The expected preview is the step run directly on the slice taken on its own.
    runMacroStep(expected, steps::shift(3, -1));
    bool shown = false;
    // The callback receives the previewed copy; the flag proves it was called at all.
    ws.preview(steps::shift(3, -1), [&](const Spectrum& copy) {
        shown = true;
        EXPECT_TRUE(copy.data == expected.data);
    });
    EXPECT_TRUE(shown);
    // A preview changes neither the slice, nor the record, nor what is recorded.
    EXPECT_TRUE(ws.slice().data == slice.data);
    expectSameRecord(*record, before, "after the preview");
    EXPECT_TRUE(recorded.empty());

    // a failing preview leaves the slice as it was
    EXPECT_THROW(ws.preview(steps::resize(0, 0, -1)), SpectrumException);
    EXPECT_TRUE(ws.slice().data == slice.data);
    expectSameRecord(*record, before, "after the failed preview");
}

TEST(StepTable, SliceSelectionOfTheWorkspace) {
    auto record = fid2(3, 8);
    Workspace ws(record);
    // A new workspace on a 3×8 record shows the last axis, with axes {1} and the axis argument in
    // its negative form, −1.
    EXPECT_EQ(ws.axes(), (std::vector<long long>{1}));
    EXPECT_EQ(ws.axisArg(), -1);
    std::vector<bool> axesChanged;
    // Collects axesChanged for Slice notifications only: false when just the location moves, true
    // when the shown axis changes.
    ws.subscribe([&](const WorkspaceChange& c) {
        if (c.what == WorkspaceChange::What::Slice) axesChanged.push_back(c.axesChanged);
    });
    ws.setSlice({1}, {2, 0});
    EXPECT_EQ(ws.getSelect(), (Selection{2LL, Slice::all()}));
    // With false, select gives an empty selection. getSelect above gives the location on the other
    // axis and all points on the shown one.
    EXPECT_EQ(ws.select(false), Selection{});
    // Axis −2 is axis 0, so the slice now runs down the three rows.
    ws.setSlice({-2}, {0, 5});
    EXPECT_EQ(ws.axes(), (std::vector<long long>{0}));
    EXPECT_EQ(ws.axisArg(), -2);
    EXPECT_EQ(ws.slice().shape(), (Shape{3}));
    EXPECT_EQ(axesChanged, (std::vector<bool>{false, true}));
    // refused requests change nothing
    EXPECT_THROW(ws.setSlice({2}, {0, 0}), SpectrumException);
    EXPECT_THROW(ws.setSlice({0, 0}, {0, 0}), SpectrumException);
    EXPECT_THROW(ws.setSlice({0}, {0, 8}), SpectrumException);
    EXPECT_EQ(ws.axes(), (std::vector<long long>{0}));
    EXPECT_EQ(ws.locList(), (std::vector<long long>{0, 5}));
    // a step that removes the displayed axis sends the slice back to the last axis
    ws.run(steps::sum(Value(0LL), Value(3LL), -2));
    ws.takeSlice(1);
    EXPECT_EQ(ws.axes(), (std::vector<long long>{0}));
    EXPECT_EQ(ws.slice().shape(), (Shape{8}));
    // takeSlice returns false here, on a record that now has a single axis.
    EXPECT_FALSE(ws.takeSlice(2));
}

}  // namespace
}  // namespace tarvik
