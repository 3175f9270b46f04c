/*
 * Checks the Minispec text loader and its refusal of malformed files, all written through the sig
 * helper. Each refusal case only needs the LoadException message to contain a given word, such as
 * the line number it names.
 */
#include "core/exceptions.h"
#include "io/minispec.h"
#include "io/specIO.h"
#include "ioTestUtil.h"

#include <gtest/gtest.h>

using namespace tarvik;
using namespace tarvik::test;

namespace {

std::string sig(const std::string& type, const std::string& axis, const std::string& unit, const std::string& data) {
    return "Minispec file\nDataType=" + type + "\nXAxis=" + axis + "\n" + unit + "\nline5\nline6\nline7\n" + data;
}

}  // namespace

TEST(Minispec, RealAndComplexData) {
    ScratchDir dir;
    // DataType 2 reads two columns per point and the blank line is skipped, so point 2 is
    // 0.25-0.2i. XAxis '0, 0.4, 5' spans 0.4 ms over 5 points, a 0.1 ms step, so sw = 10000 Hz.
    writeBytes(dir / "a.sig", sig("2", "0, 0.4, 5", "Units Time/ms", "1\t0\n0.5\t0.1\n\n0.25\t-0.2\n0.125\t0\n0\t0\n"));
    LoadResult r = autoLoad({(dir / "a.sig").string()});
    ASSERT_TRUE(isRecord(r));
    const Spectrum& a = std::get<Spectrum>(r);
    ASSERT_EQ(a.shape(), Shape{5});
    EXPECT_EQ(a.data.data[0][2], cplx(0.25, -0.2));
    EXPECT_DOUBLE_EQ(a.sw[0], 1000.0 / 0.1);
    EXPECT_EQ(a.freq, std::vector<double>{0.0});
    EXPECT_EQ(a.spec, std::vector<int>{0});
    EXPECT_EQ(a.name, "a");
    EXPECT_EQ(a.history.back(), "Minispec data loaded from " + (dir / "a.sig").string());

    // '1,4,4' in seconds gives a 1 s step and sw 1 Hz; type 1 reads one column with a zero
    // imaginary part.
    writeBytes(dir / "b.sig", sig("1", "1,4,4", "Time/s", "4\n3\n2\n1\n"));
    const Spectrum b = loadMinispec((dir / "b.sig").string());
    EXPECT_EQ(b.data.data[0][3], cplx(1, 0));
    EXPECT_EQ(b.sw[0], 1.0);
}

TEST(Minispec, MalformedFilesAreRefused) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {sig("3", "0,1,2", "Time/s", "1\n2\n"), "data type"},
        {sig("1", "0,1", "Time/s", "1\n2\n"), "line 3"},
        {sig("1", "0,1,1", "Time/s", "1\n"), "at least 2"},
        {sig("1", "1,1,2", "Time/s", "1\n2\n"), "increase"},
        {sig("1", "0,1,2", "Time/us", "1\n2\n"), "time unit"},
        {sig("1", "0,1,3", "Time/s", "1\n2\n"), "declares 3"},
        {sig("1", "0,1,2", "Time/s", "1\n2\n3\n"), "more than"},
        {sig("2", "0,1,2", "Time/s", "1 2\n3\t4\n"), "line 8"},
        {sig("1", "0,1,2", "Time/s", "1\nabc\n"), "line 9"},
        {"Minispec\nDataType=1\n", "too short"},
    };
    ScratchDir dir;
    for (const auto& [text, word] : cases) {
        writeBytes(dir / "x.sig", text);
        try {
            loadMinispec((dir / "x.sig").string());
            ADD_FAILURE() << "accepted: " << text;
        } catch (const LoadException& e) {
            EXPECT_NE(std::string(e.what()).find(word), std::string::npos) << e.what();
        }
    }
}
