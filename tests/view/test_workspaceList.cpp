/*
 * Tests a list that pairs each window value with a unique name and tracks which entry is current,
 * and tests combineRecords. proposal returns the wanted name when it is free, or else "spectrum"
 * followed by the first free number. append and rename throw on a clash, and nameRefusal gives the
 * matching message. remove, move and step keep the current index on the same workspace while it
 * exists, and step wraps around the ends.
 */
#include "view/workspaceList.h"

#include <gtest/gtest.h>

using namespace tarvik;

namespace {

WorkspaceList<int> threeWorkspaces() {
    // Windows 10, 11 and 12 are named a, b and c; the last one appended becomes current.
    WorkspaceList<int> list;
    list.append(10, "a");
    list.append(11, "b");
    list.append(12, "c");
    return list;
}

Spectrum line(std::size_t n, double value) {
    NDArray a(Shape{n});
    // Real values value, value+1, …, so each point of a combined record can be traced back to its
    // source.
    for (std::size_t k = 0; k < n; ++k) a.mutableData()[k] = cplx(value + double(k), 0);
    return Spectrum(a, {1e8}, {1e3});
}

}  // namespace

TEST(WorkspaceList, NamesAreUniqueAndProposalsTakeTheFirstFreeNumber) {
    WorkspaceList<int> list;
    // loading two "fid" without asking: the second gets the first free number
    list.append(1, list.proposal("fid"));
    list.append(2, list.proposal("fid"));
    EXPECT_EQ(list.names(), (std::vector<std::string>{"fid", "spectrum0"}));
    EXPECT_EQ(list.proposal(std::nullopt), "spectrum1");
    // An empty name is treated like no name at all.
    EXPECT_EQ(list.proposal(""), "spectrum1");
    EXPECT_EQ(list.proposal("new"), "new");

    EXPECT_EQ(nameRefusal(list.names(), "fid"), "Workspace name 'fid' already exists");
    // An empty name is refused with the same "already exists" wording.
    EXPECT_EQ(nameRefusal(list.names(), ""), "Workspace name '' already exists");
    // The third argument is the entry's present name, so renaming to that same name is allowed.
    EXPECT_EQ(nameRefusal(list.names(), "fid", std::string("fid")), std::nullopt);  // renaming to itself
    EXPECT_EQ(nameRefusal(list.names(), "other"), std::nullopt);
    EXPECT_THROW(list.append(3, "fid"), TarvikException);
    EXPECT_THROW(list.rename(0, "spectrum0"), TarvikException);
    list.rename(0, "renamed");
    EXPECT_EQ(list.name(0), "renamed");
    EXPECT_EQ(list.size(), 2u);
}

TEST(WorkspaceList, DeletingKeepsTheCurrentWorkspaceWherePossible) {
    auto list = threeWorkspaces();  // current: c (last)
    // remove returns the window of the entry it drops.
    EXPECT_EQ(list.remove(2), 12);  // deleting the current last tab: the new last is current
    EXPECT_EQ(list.current(), 1);
    EXPECT_EQ(list.window(1), 11);

    list = threeWorkspaces();
    list.setCurrent(1);
    list.remove(0);  // a tab left of the current one
    EXPECT_EQ(list.current(), 0);
    EXPECT_EQ(list.name(0), "b");
    list.remove(1);  // right of the current one
    EXPECT_EQ(list.current(), 0);
    list.remove(0);
    // Removing the only entry leaves no current one, shown as −1.
    EXPECT_EQ(list.current(), -1);
    EXPECT_TRUE(list.empty());
}

TEST(WorkspaceList, DraggingTabsAndSteppingWrapAround) {
    struct Case {
        std::size_t current, from, to;
        int expected;
        std::vector<std::string> names;
    };
    const std::vector<Case> cases = {
        {0, 0, 2, 2, {"b", "c", "a"}},  // the dragged tab is current
        {1, 2, 0, 2, {"c", "a", "b"}},  // towards the front, over the current one
        {1, 0, 2, 0, {"b", "c", "a"}},  // towards the back, over the current one
        {0, 1, 2, 0, {"a", "c", "b"}},  // elsewhere
    };
    for (const auto& c : cases) {
        auto list = threeWorkspaces();
        list.setCurrent(c.current);
        list.move(c.from, c.to);
        EXPECT_EQ(list.current(), c.expected) << c.from << "->" << c.to;
        EXPECT_EQ(list.names(), c.names);
        for (std::size_t i = 0; i < 3; ++i)
            EXPECT_EQ(list.window(i), 10 + (list.name(i)[0] - 'a'));  // windows move with their names
    }
    auto list = threeWorkspaces();
    list.setCurrent(0);
    list.move(0, 2);
    // After move(0, 2), the dragged current tab sits at index 2. step(1) from there wraps to 0,
    // step(−1) from 0 goes back to 2, and step(−7) from 2 gives (2 − 7) mod 3 = 1.
    list.step(1);  // Next after the last wraps to the first
    EXPECT_EQ(list.current(), 0);
    list.step(-1);
    EXPECT_EQ(list.current(), 2);
    list.step(-7);
    EXPECT_EQ(list.current(), 1);
    // Index 3 lies past the three entries.
    EXPECT_THROW(list.move(0, 3), TarvikException);
}

TEST(WorkspaceList, CombiningStacksEqualShapesOnly) {
    const Spectrum a = line(4, 0), b = line(4, 10), c = line(5, 0);
    // Stacking two 4-point records gives 2×4. Flat index 7 is row 1, point 3: 10 + 3 = 13.
    const Spectrum combined = combineRecords({&a, &b});
    EXPECT_EQ(combined.shape(), (Shape{2, 4}));
    EXPECT_EQ(combined.data.data[0].data()[7], cplx(13, 0));
    ASSERT_GE(combined.history.size(), 2u);
    // Only fragments of the last two history entries are checked, in that order, so the rest of
    // their wording may change.
    EXPECT_NE(combined.history[combined.history.size() - 2].find("plit"), std::string::npos);
    EXPECT_NE(combined.history.back().find("nsert"), std::string::npos);
    EXPECT_EQ(a.shape(), (Shape{4}));  // the sources are untouched

    try {
        combineRecords({&a, &c});
        FAIL();
    } catch (const TarvikException& e) {
        EXPECT_STREQ(e.what(), "Not all the data has the same shape");
    }
    Spectrum hyper = line(4, 0);
    // A second data part with hyper {0, 1} keeps the 4-point shape, so only the hypercomplex
    // layout differs from a and the second message is the one that fires.
    hyper.data.data.push_back(hyper.data.data[0]);
    hyper.data.hyper = {0, 1};
    try {
        combineRecords({&a, &hyper});
        FAIL();
    } catch (const TarvikException& e) {
        EXPECT_STREQ(e.what(), "Not all the data has the same hypercomplex shape");
    }
    // An empty list is refused as well.
    EXPECT_THROW(combineRecords({}), TarvikException);
}
