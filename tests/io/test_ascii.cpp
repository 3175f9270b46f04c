/*
 * Tests the ASCII table loader and writer: loadAscii reads 1-D and 2-D tables under the column
 * orders and delimiters given in an AsciiInfo, refuses bad tables and settings with messages that
 * name the problem, and the record written by saveASCIIFile loads back bit for bit. autoLoad first
 * returns a request for settings and loads the table once the settings are given. Every case
 * writes its text to the same file in a scratch folder and reloads it from there.
 */
#include "core/exceptions.h"
#include "io/ascii.h"
#include "io/specIO.h"
#include "ioTestUtil.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace tarvik;
using namespace tarvik::test;

namespace {

// swKHz defaults to 0; it sets the width only for orders without an X column, so 2.5 gives 2500
// Hz.
AsciiInfo settings(int dims, const std::string& order, bool spec, const std::string& delim, double swKHz = 0.0) {
    AsciiInfo a;
    a.dims = dims;
    a.order = order;
    a.spec = spec;
    a.delim = delim;
    a.swKHz = swKHz;
    return a;
}

// Every call overwrites t.txt, so cases in a loop can share one folder without leftover files.
Spectrum loadTable(ScratchDir& dir, const std::string& text, const AsciiInfo& info) {
    writeBytes(dir / "t.txt", text);
    return loadAscii((dir / "t.txt").string(), info);
}

}  // namespace

TEST(Ascii, OneDimensionalOrders) {
    ScratchDir dir;
    const std::string xri = "0\t1\t2\n0.001\t3\t4\n0.002\t5\t6\n0.003\t7\t8\n";
    struct Case {
        std::string order;
        std::string text;
        cplx second;
        double sw;
    };
    const std::vector<Case> cases = {
        {"XRI", xri, {3, 4}, 1000.0},
        {"XR", "0\t1\n0.001\t3\n0.002\t5\n", {3, 0}, 1000.0},
        {"XI", "0\t1\n0.001\t3\n0.002\t5\n", {0, 3}, 1000.0},
        {"RI", "1\t2\n3\t4\n", {3, 4}, 2500.0},
        {"R", "1\n3\n", {3, 0}, 2500.0},
    };
    for (const auto& c : cases) {
        const Spectrum s = loadTable(dir, c.text, settings(1, c.order, false, "Tab", 2.5));
        ASSERT_EQ(s.ndim(), 1u) << c.order;
        EXPECT_EQ(s.data.data[0][1], c.second) << c.order;
        EXPECT_NEAR(s.sw[0], c.sw, 1e-9) << c.order;
        // The loaded record is a time-domain record with carrier frequency 0 and no reference.
        EXPECT_EQ(s.freq, std::vector<double>{0.0});
        EXPECT_EQ(s.spec, std::vector<int>{0});
        EXPECT_FALSE(s.ref[0].has_value());
    }
    // the x column becomes the axis; a spectrum's width counts every point
    const Spectrum t = loadTable(dir, xri, settings(1, "XRI", false, "Tab"));
    EXPECT_EQ(t.xaxArray[0], (std::vector<double>{0, 0.001, 0.002, 0.003}));
    const Spectrum f = loadTable(dir, "-30\t1\t0\n-10\t2\t0\n10\t3\t0\n30\t4\t0\n", settings(1, "XRI", true, "Tab"));
    // A spectral width counts every point: the step is 60 / 3 = 20 Hz, and 20 × 4 points gives 80
    // Hz, not the 60 Hz span of the x values.
    EXPECT_EQ(f.sw[0], 60.0 / 3.0 * 4.0);
    EXPECT_EQ(f.spec, std::vector<int>{1});
    EXPECT_EQ(f.xaxArray[0], (std::vector<double>{-30, -10, 10, 30}));
    EXPECT_EQ(f.history.back(), "ASCII data loaded from " + (dir / "t.txt").string());
    // The settings are stored with the source path, so a reload can reuse them.
    EXPECT_EQ(f.filePath.asciiInfo.at(0), settings(1, "XRI", true, "Tab"));
}

TEST(Ascii, TwoDimensionalTracesAndDelimiters) {
    ScratchDir dir;
    std::string r5;
    for (int line = 0; line < 100; ++line) {
        // Column c of line l holds 100c + l, and lines end in CRLF; each column becomes one trace,
        // so trace 3, point 7 must read 307.
        for (int c = 0; c < 5; ++c) r5 += (c ? "," : "") + std::to_string(100 * c + line);
        r5 += "\r\n";
    }
    const Spectrum r = loadTable(dir, r5, settings(2, "R", true, "Comma", 4.0));
    ASSERT_EQ(r.shape(), (Shape{5, 100}));
    EXPECT_EQ(r.data.data[0][3 * 100 + 7], cplx(307, 0));
    // Traces have no x data, so the outer axis gets width 1.0, and the direct axis gets 4 kHz =
    // 4000 Hz.
    EXPECT_EQ(r.sw, (std::vector<double>{1.0, 4000.0}));
    // The spec flag marks only the last axis as a spectrum; the trace axis stays time domain.
    EXPECT_EQ(r.spec, (std::vector<int>{0, 1}));

    // A header comment, a blank line, a trailing comment and runs of spaces are all skipped; each
    // line holds x and two re/im pairs, which gives 2 traces of 3 points.
    const std::string xri = "# x re im re im\n0   1 2  3 4\n\n0.5 5 6  7 8   # comment\n1.0 9 10 11 12\n";
    const Spectrum x = loadTable(dir, xri, settings(2, "XRI", false, "Space"));
    ASSERT_EQ(x.shape(), (Shape{2, 3}));
    // Trace 1, point 2 comes from the line starting with 1.0, second pair: (11, 12).
    EXPECT_EQ(x.data.data[0][1 * 3 + 2], cplx(11, 12));
    EXPECT_EQ(x.sw, (std::vector<double>{1.0, 2.0}));
    EXPECT_EQ(x.xaxArray[1], (std::vector<double>{0, 0.5, 1.0}));
    // The trace axis has two points and width 1, so its axis reads 0 and 1.
    EXPECT_EQ(x.xaxArray[0], (std::vector<double>{0, 1}));

    const Spectrum xi = loadTable(dir, "0\t1\t2\n1\t3\t4\n", settings(2, "XI", false, "Tab"));
    EXPECT_EQ(xi.shape(), (Shape{2, 2}));
    // XI in 2-D: each line has an x value then one imaginary value per trace, so trace 1, point 1
    // is the 4 of the second line.
    EXPECT_EQ(xi.data.data[0][3], cplx(0, 4));
    const Spectrum ri = loadTable(dir, "1,2,3,4\n5,6,7,8\n", settings(2, "RI", false, "Comma", 1.0));
    EXPECT_EQ(ri.shape(), (Shape{2, 2}));
    // RI in 2-D: each line holds one pair per trace, so trace 1, point 1 is (7, 8).
    EXPECT_EQ(ri.data.data[0][3], cplx(7, 8));
}

TEST(Ascii, BadTablesAndSettingsAreRefused) {
    ScratchDir dir;
    // Each case gives the table, the settings and a word the message must contain. The cases cover
    // a short line, text, an empty field, too few or too many columns, x values that repeat, fall
    // or stay constant, a single row, comments only, unpaired 2-D columns, a zero or NaN width,
    // three dimensions, an unknown order and an unknown delimiter.
    const std::vector<std::tuple<std::string, AsciiInfo, std::string>> cases = {
        {"1\t2\n3\n", settings(1, "RI", false, "Tab", 1), "line 2"},
        {"1\tx\n", settings(1, "RI", false, "Tab", 1), "column 2"},
        {"1\t\t2\n", settings(1, "RI", false, "Tab", 1), "column 2"},
        {"1\n2\n", settings(1, "XRI", false, "Tab"), "columns"},
        {"1\t2\n", settings(1, "R", false, "Tab", 1), "single column"},
        {"0\t1\n0\t2\n", settings(1, "XR", false, "Tab"), "spectral width"},
        {"1\t1\n0\t2\n", settings(1, "XR", false, "Tab"), "spectral width"},
        {"5\t1\n5\t2\n", settings(1, "XR", true, "Tab"), "spectral width"},
        {"0\t1\n", settings(1, "XR", false, "Tab"), "two rows"},
        {"\n# only a comment\n", settings(1, "R", false, "Tab", 1), "no numbers"},
        {"1\t2\t3\t4\n", settings(2, "XRI", false, "Tab"), "pairs"},
        {"1\t2\t3\n", settings(2, "RI", false, "Tab", 1), "pairs"},
        {"1\n", settings(1, "R", false, "Tab", 0), "spectral width"},
        {"1\n", settings(1, "R", false, "Tab", std::nan("")), "spectral width"},
        {"1\n", settings(3, "R", false, "Tab", 1), "dimensions"},
        {"1\n", settings(1, "RX", false, "Tab", 1), "order"},
        {"1\n", settings(1, "R", false, "Semicolon", 1), "delimiter"},
    };
    // Only LoadException is caught here; any other exception escapes and fails the test.
    for (const auto& [text, info, word] : cases) {
        try {
            loadTable(dir, text, info);
            ADD_FAILURE() << "accepted: " << text;
        } catch (const LoadException& e) {
            EXPECT_NE(std::string(e.what()).find(word), std::string::npos) << e.what() << "\nfor: " << text;
        }
    }
}

TEST(Ascii, ExportTextAndRoundTrip) {
    NDArray v(Shape{2}, std::vector<cplx>{{1.0, -0.5}, {std::nan(""), -0.25}});
    Spectrum s(v, {0.0}, {2.0});
    // Values are printed with 18 digits after the point and NaN as "nan"; the second argument
    // scales the x column, so the 0.5 s step times 1000 prints as 5e+02.
    EXPECT_EQ(asciiText(s, 1000.0),
              "0.000000000000000000e+00\t1.000000000000000000e+00\t-5.000000000000000000e-01\n"
              "5.000000000000000000e+02\tnan\t-2.500000000000000000e-01\n");

    ScratchDir dir;
    NDArray w(Shape{3, 5});
    cplx* p = w.mutableData();
    // The values have full-length mantissas, so a round trip that loses a digit fails the bitwise
    // check.
    for (std::size_t k = 0; k < w.size(); ++k) p[k] = cplx(std::sin(0.7 * k) / 3.0, std::cos(1.3 * k) * 1e5);
    Spectrum::Options o;
    o.spec = std::vector<int>{0, 1};
    o.ref = std::vector<std::optional<double>>{std::nullopt, 1e8 - 3.0};
    const Spectrum two(w, {0.0, 1e8}, {1.0, 1234.5}, o);
    const std::string path = (dir / "out.txt").string();
    // A scale of 1.0 keeps the axis in Hz, so reading it back as a spectrum recomputes the 1234.5
    // Hz width from the spacing.
    saveASCIIFile(path, two, 1.0);
    const Spectrum back = loadAscii(path, settings(2, "XRI", true, "Tab"));
    EXPECT_TRUE(sameData(back.data, two.data));
    EXPECT_EQ(back.xaxArray[1], two.xaxArray[1]);
    EXPECT_NEAR(back.sw[1], 1234.5, 1e-9);
    EXPECT_EQ(back.spec, (std::vector<int>{0, 1}));

    // A 3-D record must be refused with a SpectrumException, not a LoadException.
    const Spectrum three(NDArray(Shape{2, 2, 2}), {0, 0, 0}, {1, 1, 1});
    try {
        saveASCIIFile(path, three);
        ADD_FAILURE();
    } catch (const SpectrumException& e) {
        EXPECT_STREQ(e.what(), "Saving to ASCII format only allowed for 1D and 2D data!");
    }
    // Only out.txt exists afterwards, so the refused 3-D save created no file.
    EXPECT_EQ(entryCount(dir.path), 1u);
}

TEST(Ascii, DispatchAsksForSettingsThenLoads) {
    ScratchDir dir;
    writeBytes(dir / "table.csv", "1,2,3,4\n5,6,7,8\n");
    const std::string p = (dir / "table.csv").string();
    // Without settings, autoLoad returns an AsciiSettingsNeeded value in the variant instead of
    // throwing.
    LoadResult first = autoLoad({p});
    ASSERT_TRUE(std::holds_alternative<AsciiSettingsNeeded>(first));
    const AsciiInfo info = settings(1, "XRI", false, "Comma");
    LoadResult second = autoLoad({p}, {info});
    ASSERT_TRUE(isRecord(second));
    const Spectrum& s = std::get<Spectrum>(second);
    EXPECT_EQ(s.name, "table");
    EXPECT_EQ(s.data.data[0][1], cplx(6, 7));
    EXPECT_EQ(s.filePath, (SourcePair{{p}, {info}}));
}
