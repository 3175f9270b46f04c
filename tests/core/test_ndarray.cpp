/*
 * Checks the NDArray container from the outside, comparing real parts read back in storage order
 * against hand-worked lists. Most tests build arrays whose element i holds the real value i. They
 * cover copy-on-write sharing, Python-style slicing and negative indices, broadcast region
 * assignment and arithmetic, axis moves and reductions, a per-line transform and refusal of an
 * overflowing size. Errors are expected as standard exceptions: out_of_range for a bad index,
 * invalid_argument for shapes that do not fit, length_error for a size too large to count.
 */
#include "core/ndarray.h"

#include <gtest/gtest.h>

using namespace tarvik;

namespace {
// Fills a new array of shape s with 0, 1, 2, … in storage order, so each element's value equals
// its flat index and expected results can be worked out by hand.
NDArray iota(Shape s) {
    NDArray a(s);
    cplx* p = a.mutableData();
    for (std::size_t i = 0; i < a.size(); ++i) p[i] = static_cast<double>(i);
    return a;
}
// Keeps only the real parts in storage order, so results can be compared against plain lists of
// doubles.
std::vector<double> reals(const NDArray& a) {
    std::vector<double> r;
    for (auto v : a.values()) r.push_back(v.real());
    return r;
}
}  // namespace

TEST(NDArray, CopyOnWriteSharesUntilWritten) {
    NDArray a = iota({4, 3});
    NDArray b = a;
    EXPECT_TRUE(a.sharesStorageWith(b));
    b.mutableData()[0] = 42.0;
    EXPECT_FALSE(a.sharesStorageWith(b));
    EXPECT_EQ(a[0], cplx(0.0));
    EXPECT_EQ(b[0], cplx(42.0));
    // reading a region copies only the selection and never touches the source
    NDArray row = a.get({1LL});
    // Row 1 of the 4×3 array holds flat indices 3, 4 and 5.
    EXPECT_EQ(reals(row), (std::vector<double>{3, 4, 5}));
}

TEST(NDArray, SlicingFollowsPythonRules) {
    NDArray a = iota({10});
    struct Case {
        Slice s;
        std::vector<double> want;
    };
    // With step -3 and no start or stop the walk begins at the last element: 9, 6, 3, 0. A stop of
    // 100 is clipped to the length 10, and start 7 above stop 3 with a positive step yields
    // nothing.
    const Case cases[] = {
        {Slice{2, 5, std::nullopt}, {2, 3, 4}},
        {Slice{-3, std::nullopt, std::nullopt}, {7, 8, 9}},
        {Slice{std::nullopt, std::nullopt, -3}, {9, 6, 3, 0}},
        {Slice{8, 2, -2}, {8, 6, 4}},
        {Slice{5, 100, std::nullopt}, {5, 6, 7, 8, 9}},
        {Slice{7, 3, std::nullopt}, {}},
        {Slice{1, std::nullopt, 4}, {1, 5, 9}},
    };
    for (const auto& c : cases) EXPECT_EQ(reals(a.get({c.s})), c.want);
    EXPECT_THROW(a.get({10LL}), std::out_of_range);
    // Index -1 counts from the end and picks element 9.
    EXPECT_EQ(a.get({-1LL}).item(), cplx(9.0));
}

TEST(NDArray, RegionAssignmentBroadcasts) {
    NDArray a(Shape{3, 4});
    // The length-2 vector broadcasts over all three rows into columns 1 and 2.
    a.set({Slice{}, Slice{1, 3, std::nullopt}}, NDArray::vector({5.0, 6.0}));
    EXPECT_EQ(reals(a), (std::vector<double>{0, 5, 6, 0, 0, 5, 6, 0, 0, 5, 6, 0}));
    a.set({2LL}, cplx(1.0));
    EXPECT_EQ(reals(a.get({2LL})), (std::vector<double>{1, 1, 1, 1}));
    // a value that does not fit raises before anything changes
    NDArray before = a.copy();
    // Three columns cannot take a length-2 value, so this throws; the comparison below shows no
    // row was partly written first.
    EXPECT_THROW(a.set({Slice{}, Slice{0, 3, std::nullopt}}, NDArray::vector({1.0, 2.0})), std::invalid_argument);
    EXPECT_EQ(a, before);
}

TEST(NDArray, BroadcastingArithmetic) {
    NDArray a = iota({2, 3});
    NDArray col = NDArray(Shape{2, 1}, std::vector<cplx>{10.0, 20.0});
    // col of shape 2×1 stretches over the three columns: row 0 adds 10 to 0, 1, 2 and row 1 adds
    // 20 to 3, 4, 5.
    EXPECT_EQ(reals(a + col), (std::vector<double>{10, 11, 12, 23, 24, 25}));
    EXPECT_EQ((col * NDArray::vector({1.0, 2.0})).shape(), (Shape{2, 2}));
    // Aligned from the right, {2,3} meets {2} with 3 against 2, which neither matches nor is 1.
    EXPECT_THROW(a + iota({2}), std::invalid_argument);
}

TEST(NDArray, AxisOperations) {
    NDArray a = iota({2, 3, 4});
    NDArray m = a.moveaxis(2, 0);
    EXPECT_EQ(m.shape(), (Shape{4, 2, 3}));
    const std::size_t idx[] = {3, 1, 2};
    // With axis 2 moved to the front, m[3,1,2] is a[1,2,3], whose flat index in the 2×3×4 source
    // is 1·12 + 2·4 + 3 = 23.
    EXPECT_EQ(m.at(idx), cplx(1 * 12 + 2 * 4 + 3));

    // For the first block the sums over axis 1 are 0+4+8 = 12, 1+5+9 = 15 and so on; the second
    // block starts at 12+16+20 = 48.
    EXPECT_EQ(reals(a.sum(1)), (std::vector<double>{12, 15, 18, 21, 48, 51, 54, 57}));
    EXPECT_EQ(a.sum(1, true).shape(), (Shape{2, 1, 4}));
    EXPECT_EQ(reals(iota({5}).diff(0)), (std::vector<double>{1, 1, 1, 1}));
    EXPECT_EQ(reals(iota({4}).cumsum(0)), (std::vector<double>{0, 1, 3, 6}));
    EXPECT_EQ(reals(iota({5}).roll(2, 0)), (std::vector<double>{3, 4, 0, 1, 2}));
    // A shift of -7 on length 5 wraps like -2.
    EXPECT_EQ(reals(iota({5}).roll(-7, 0)), (std::vector<double>{2, 3, 4, 0, 1}));
    EXPECT_EQ(reals(iota({5}).erase({0, 3}, 0)), (std::vector<double>{1, 2, 4}));
    EXPECT_EQ(reals(iota({3}).insert(1, NDArray::vector({7.0, 8.0}), 0)), (std::vector<double>{0, 7, 8, 1, 2}));
    NDArray c = NDArray::concatenate({iota({2, 2}), iota({2, 1})}, 1);
    // Row 0 joins [0,1] with [0]; row 1 joins [2,3] with [1].
    EXPECT_EQ(reals(c), (std::vector<double>{0, 1, 0, 2, 3, 1}));
}

TEST(NDArray, ApplyAlongAxisVisitsEveryLine) {
    NDArray a = iota({2, 3});
    // Each length-2 column becomes three values, so axis 0 grows from 2 to 3: column 0 holds (0,3)
    // and gives 3, -3, 0.
    NDArray r = a.applyAlongAxis(0, [](std::span<const cplx> x) {
        return std::vector<cplx>{x[0] + x[1], x[0] - x[1], 0.0};
    });
    EXPECT_EQ(r.shape(), (Shape{3, 3}));
    EXPECT_EQ(reals(r), (std::vector<double>{3, 5, 7, -3, -3, -3, 0, 0, 0}));
}

TEST(NDArray, SizeOverflowIsRefused) {
    // 2^40 times 2^40 is 2^80 elements, more than a 64-bit size_t can count, so construction must
    // throw rather than wrap around.
    EXPECT_THROW(NDArray(Shape{std::size_t(1) << 40, std::size_t(1) << 40}), std::length_error);
}
