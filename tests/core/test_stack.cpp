// Stacking records along a new first axis (loading several paths, combining
// workspaces) must leave exactly what one split and one insert per record
// leave: data, coordinates, history and every undo step.
#include "core/exceptions.h"
#include "core/stacking.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace tarvik;

namespace {

// Real part scale·(k+1) and imaginary part sin(scale+k) make every point distinct, so a misplaced
// or dropped value shows up. For example, scale 2 at k = 0 gives (2, sin 2).
NDArray ramp(const Shape& shape, double scale) {
    NDArray a(shape);
    cplx* v = a.mutableData();
    for (std::size_t k = 0; k < a.size(); ++k) v[k] = cplx(scale * double(k + 1), std::sin(scale + double(k)));
    return a;
}

Spectrum record(const Shape& shape, double scale, std::vector<int> masks = {0}) {
    std::vector<NDArray> parts;
    for (std::size_t p = 0; p < masks.size(); ++p) parts.push_back(ramp(shape, scale + double(p)));
    Spectrum::Options o;
    o.spec = std::vector<int>(shape.size(), 1);
    o.ref = std::vector<std::optional<double>>(shape.size(), 400.0e6 + 12.5);
    std::vector<double> freq(shape.size(), 400.0e6), sw(shape.size(), 8000.0);
    return Spectrum(HComplexData(std::move(parts), std::move(masks)), freq, sw, o);
}

// The stacking as a split and one insert at the end per record.
Spectrum stackedOneByOne(Spectrum s, const std::vector<Spectrum>& others) {
    s.split(1, -1);
    for (const Spectrum& o : others) {
        // The record gains a leading axis of length one so it can be inserted along the stacked
        // first axis.
        HComplexData block = o.data.expand_dims(0);
        block.insertDim(0);
        // Inserting at the current length of axis 0 appends, so the records keep their order. Each
        // insert is a separate undo step after the split's.
        s.insert(Value(std::move(block)), static_cast<long long>(s.data.shape()[0]), 0);
    }
    return s;
}

// Compares parts bit for bit rather than within a tolerance, because stacking only moves values.
// The undo lists are compared by size alone since their steps are callables; the undo loop in the
// test checks what each step does.
void expectSame(const Spectrum& a, const Spectrum& b, const std::string& what) {
    EXPECT_EQ(a.data.hyper, b.data.hyper) << what;
    ASSERT_EQ(a.data.data.size(), b.data.data.size()) << what;
    for (std::size_t p = 0; p < a.data.data.size(); ++p) EXPECT_TRUE(a.data.data[p] == b.data.data[p]) << what;
    EXPECT_EQ(a.freq, b.freq) << what;
    EXPECT_EQ(a.sw, b.sw) << what;
    EXPECT_EQ(a.spec, b.spec) << what;
    EXPECT_EQ(a.ref, b.ref) << what;
    EXPECT_EQ(a.xaxArray, b.xaxArray) << what;
    EXPECT_EQ(a.history, b.history) << what;
    EXPECT_EQ(a.undoList.size(), b.undoList.size()) << what;
}

}  // namespace

// The third case mixes a one-part record into a stack whose later record has two parts. The last
// case stacks nothing, so it must still equal the lone split.
TEST(Stack, EqualsOneSplitAndOneInsertPerRecordUpToEveryUndo) {
    struct Case {
        const char* what;
        Spectrum first;
        std::vector<Spectrum> others;
    };
    const std::vector<Case> cases = {
        {"three 1-D records", record({8}, 1.0), {record({8}, 2.0), record({8}, 3.0), record({8}, 4.0)}},
        {"2-D records", record({3, 4}, 1.0, {0, 1}), {record({3, 4}, 5.0, {0, 1})}},
        {"a record of another layout", record({3, 4}, 1.0), {record({3, 4}, 2.0), record({3, 4}, 3.0, {0, 1})}},
        {"nothing behind the first", record({5}, 1.0), {}},
    };
    for (const auto& c : cases) {
        // stackedOneByOne takes its record by value, so c.first stays untouched for the direct
        // stacking below.
        Spectrum expected = stackedOneByOne(c.first, c.others);
        Spectrum stacked = c.first;
        std::vector<const HComplexData*> others;
        for (const Spectrum& o : c.others) others.push_back(&o.data);
        stackRecords(stacked, others);
        expectSame(stacked, expected, c.what);
        // Runs others.size() + 1 undos, one per insert plus the split. Each returned undo message
        // must match as well as the state left behind.
        for (std::size_t step = 0; step <= c.others.size(); ++step) {
            EXPECT_EQ(stacked.undo(), expected.undo()) << c.what << " undo " << step;
            expectSame(stacked, expected, std::string(c.what) + " after undo " + std::to_string(step + 1));
        }
    }
}

TEST(Stack, WithoutUndoAndRefusingAnotherShapeUnchanged) {
    Spectrum s = record({8}, 1.0);
    s.setNoUndo(true);
    const Spectrum two = record({8}, 2.0);
    // The same record may be passed twice. With undo off, the stack must still grow to 3 × 8 and
    // write its history lines.
    stackRecords(s, {&two.data, &two.data});
    EXPECT_EQ(s.shape(), (Shape{3, 8}));
    EXPECT_TRUE(s.undoList.empty());
    EXPECT_EQ(s.history.size(), 3u);

    Spectrum t = record({8}, 1.0);
    const Spectrum before = t;
    const Spectrum wrong = record({7}, 2.0);
    // The second record has 7 points against 8. The first record fits, yet t must remain exactly
    // as before, with nothing partly stacked.
    EXPECT_THROW(stackRecords(t, {&two.data, &wrong.data}), SpectrumException);
    expectSame(t, before, "refused stack");
}
