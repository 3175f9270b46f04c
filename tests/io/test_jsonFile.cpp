/*
 * Tests the JSON workspace files: the exact text the writer produces for small records, round
 * trips through saveJson and loadJSONFile, and reading of older layouts and looser metadata. It
 * also checks that the separate reader for the data arrays agrees with rapidjson's full-precision
 * parser on every number text, and that cut, malformed or deeply nested files end in a
 * LoadException whose message names the path. Each test works in its own ScratchDir. A failed save
 * must leave the earlier file as it was, with no temporary file left behind.
 */
#include "core/exceptions.h"
#include "io/jsonFile.h"
#include "ioTestUtil.h"

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <bit>
#include <cstdint>

using namespace tarvik;
using namespace tarvik::test;

TEST(JsonFile, TinyRecordGivesExactBytes) {
    Spectrum::Options o;
    // One history line holds quotes, a backslash, two- and four-byte UTF-8 sequences, a line
    // break, a tab and a control byte, so every escaping path is checked in a single string.
    o.history = {"a \"q\" \\ \xc3\xa9\n\t\xf0\x9f\x98\x80 \x01"};
    o.metaData = MetaData{{"# Scans", "16"}};
    o.dFilter = 0.25;
    // Only data, freq and sw are given, so the rest of the expected text shows the defaults: hyper
    // [0], spec and wholeEcho 0.0, and ref NaN for no reference. The x axis is time with a step of
    // 1/sw; with sw 1000 the two points sit at 0.0 and 0.001.
    Spectrum s(NDArray::vector({cplx(1, 2), cplx(-0.5, 0)}), {400000000.0}, {1000.0}, o);
    EXPECT_EQ(jsonText(s),
              "{\"dataReal\": [[1.0, -0.5]], \"dataImag\": [[2.0, 0.0]], \"hyper\": [0], \"freq\": [400000000.0], "
              "\"sw\": [1000.0], \"spec\": [0.0], \"wholeEcho\": [0.0], \"ref\": [NaN], "
              "\"history\": [\"a \\\"q\\\" \\\\ \\u00e9\\n\\t\\ud83d\\ude00 \\u0001\"], "
              "\"metaData\": {\"# Scans\": \"16\"}, \"dFilter\": 0.25, \"xaxArray\": [[0.0, 0.001]]}");

    // nested parts, infinities, exponent form, no dFilter key when absent
    Spectrum::Options o2;
    // An empty metadata table is written as {}, and no dFilter key appears because o2 leaves it
    // unset.
    o2.metaData = MetaData{};
    // spec is held as integers but written as reals, giving [1.0, 0.0].
    o2.spec = std::vector<int>{1, 0};
    // An empty optional in ref is written as NaN, the same text as the default.
    o2.ref = std::vector<std::optional<double>>{1e-05, std::nullopt};
    // The expected text shows that 1e16 takes the exponent form 1e+16, 0.0001 stays in decimal
    // form, and -0.0 keeps its sign.
    o2.xaxArray = std::vector<std::vector<double>>{{HUGE_VAL, -HUGE_VAL}, {1e16, 0.0001, -0.0}};
    // The second part below is a times i. Its last element is (6 + 1.5e-07 i) * i = -1.5e-07 + 6i,
    // which is where the lone -1.5e-07 in the expected dataReal comes from.
    NDArray a(Shape{2, 3}, std::vector<cplx>{1, 2, 3, 4, 5, cplx(6, 1.5e-07)});
    // Two masks give two parts, so dataReal and dataImag each gain an outer level with one entry
    // per part.
    Spectrum t(HComplexData({a, a * cplx(0, 1)}, {0, 1}), {1.0, 2.0}, {3.0, 4.0}, o2);
    EXPECT_EQ(jsonText(t),
              "{\"dataReal\": [[[1.0, 2.0, 3.0], [4.0, 5.0, 6.0]], [[0.0, 0.0, 0.0], [0.0, 0.0, -1.5e-07]]], "
              "\"dataImag\": [[[0.0, 0.0, 0.0], [0.0, 0.0, 1.5e-07]], [[1.0, 2.0, 3.0], [4.0, 5.0, 6.0]]], "
              "\"hyper\": [0, 1], \"freq\": [1.0, 2.0], \"sw\": [3.0, 4.0], \"spec\": [1.0, 0.0], "
              "\"wholeEcho\": [0.0, 0.0], \"ref\": [1e-05, NaN], \"history\": [], \"metaData\": {}, "
              "\"xaxArray\": [[Infinity, -Infinity], [1e+16, 0.0001, -0.0]]}");
}

// Writing then reading must keep the data, axes, metadata and history, with one history line added
// by the load.
TEST(JsonFile, RoundTripKeepsEverythingAndAddsOneLoadLine) {
    ScratchDir dir;
    // The sample comes from the shared test utilities, so a single definition of the reference
    // record serves both the JSON and the MATLAB round trips.
    const Spectrum s = hypercomplexSample();
    const std::string path = (dir / "ws.json").string();
    saveJson(s, path);
    // Loading appends a history line naming the path it read.
    const Spectrum back = loadJSONFile(path);
    expectSameRecord(s, back);
    EXPECT_EQ(back.metaData, s.metaData);
    ASSERT_EQ(back.history.size(), s.history.size() + 1);
    EXPECT_TRUE(std::equal(s.history.begin(), s.history.end(), back.history.begin()));
    EXPECT_EQ(back.history.back(), "JSON data loaded from " + path);
    // The sample's first axis has no reference; it is written as NaN and must read back as an
    // empty optional, not as a NaN value.
    EXPECT_FALSE(back.ref[0].has_value());
    // writing what was read gives the same bytes (apart from the load line)
    Spectrum again = back;
    // Dropping the load line makes the record equal to s again. Writing it must then give
    // identical text, so the reader keeps everything the writer emits.
    again.history.pop_back();
    EXPECT_EQ(jsonText(again), jsonText(s));
}

// The reader accepts files without the newer keys and turns metadata values of any JSON type into
// text.
TEST(JsonFile, EarlierLayoutsAndLenientMetadata) {
    ScratchDir dir;
    const std::string path = (dir / "old.json").string();
    // no hyper, no metaData, no history: one part, empty metadata table
    writeBytes(path,
               "{\"dataReal\": [1, 2.5, -3], \"dataImag\": [0, 1, 0], \"freq\": [1e8], \"sw\": [1e3], "
               "\"spec\": [0], \"wholeEcho\": [2.0], \"ref\": [null], \"xaxArray\": [[0, 1, 2]]}");
    // A flat dataReal list reads as one axis of three points. With no hyper key, the record gets
    // the single mask 0.
    Spectrum s = loadJSONFile(path);
    EXPECT_EQ(s.data.hyper, std::vector<int>{0});
    EXPECT_EQ(s.shape(), (Shape{3}));
    // Point 1 pairs dataReal 2.5 with dataImag 1.
    EXPECT_EQ(s.data.data[0][1], cplx(2.5, 1));
    EXPECT_TRUE(s.metaData.empty());
    // A nonzero number in wholeEcho (2.0 here) reads as true.
    EXPECT_TRUE(s.wholeEcho[0]);
    // With no history key, the only line is the one the load adds.
    EXPECT_EQ(s.history, std::vector<std::string>{"JSON data loaded from " + path});

    // This file differs from the one at the next write only by its dFilter key, so the refusal
    // comes from that infinite dFilter alone.
    writeBytes(path,
               "{\"xaxArray\": [[0]], \"metaData\": {\"# Scans\": 16, \"Gain\": 2.5, \"On\": true, \"L\": [1, \"a\"]}, "
               "\"dataReal\": [[7]], \"dataImag\": [[0]], \"hyper\": [0], \"freq\": [1], \"sw\": [1], "
               "\"spec\": [1.0], \"wholeEcho\": [0], \"ref\": [Infinity], \"dFilter\": -Infinity}");
    // The same file also holds an infinite ref, which is accepted further on, so the finiteness
    // rule here belongs to dFilter.
    EXPECT_THROW(loadJSONFile(path), LoadException);  // a dFilter must be finite
    writeBytes(path,
               "{\"xaxArray\": [[0]], \"metaData\": {\"# Scans\": 16, \"Gain\": 2.5, \"On\": true, \"L\": [1, \"a\"]}, "
               "\"dataReal\": [[7]], \"dataImag\": [[0]], \"hyper\": [0], \"freq\": [1], \"sw\": [1], "
               "\"spec\": [1.0], \"wholeEcho\": [0], \"ref\": [Infinity]}");
    s = loadJSONFile(path);
    // Non-text values become text: the integer 16 gives "16", 2.5 gives "2.5", true gives "True",
    // and the list gives "[1, 'a']" with strings in single quotes.
    EXPECT_EQ(s.metaData, (MetaData{{"# Scans", "16"}, {"Gain", "2.5"}, {"On", "True"}, {"L", "[1, 'a']"}}));
    // An Infinity in ref is kept as a value, not treated as a missing reference.
    EXPECT_EQ(s.ref[0], HUGE_VAL);
}

namespace {

// Builds a minimal one-axis workspace around the given dataReal and dataImag texts, with every
// other key fixed, so only the data arrays vary between runs.
std::string workspaceWithData(const std::string& re, const std::string& im) {
    return "{\"dataReal\": " + re + ", \"dataImag\": " + im +
           ", \"hyper\": [0], \"freq\": [1], \"sw\": [1], \"spec\": [0], \"wholeEcho\": [0], \"ref\": [NaN], "
           "\"xaxArray\": [[0]]}";
}

}  // namespace

// The data arrays have a reader of their own; each number text gives the
// full JSON parser's value to the bit, or the file is refused as that parser
// refuses it.
TEST(JsonFile, DataNumbersReadAsTheFullParserReadsThem) {
    // The texts cover signed zeros, subnormals, values at the edges of the normal and finite
    // ranges, exponents far out of range, integers past 2^53 and 2^64, and a long exact decimal.
    // They also include the NaN and Infinity words and spellings that strict JSON does not allow;
    // whether each is accepted is left to the reference parser.
    const char* texts[] = {"0", "-0", "-0.0", "1", "-17", "0.1", "0.30000000000000004", "1.5e-07", "1E5", "1e+05",
                           "5e-324", "4.9406564584124654e-324", "2.2250738585072009e-308", "2.2250738585072014e-308",
                           "1.7976931348623157e308", "1.7976931348623159e308", "1e308", "1e309", "0e400", "0e-400",
                           "1e-400", "-1e-400", "1e-99999999999", "123456789012345678", "1234567890123456789",
                           "9007199254740993", "18446744073709551615", "18446744073709551616", "-9223372036854775808",
                           "123456789012345678901234567890", "1.00000000000000011102230246251565404236316680908203125",
                           "NaN", "Infinity", "-Infinity", "-NaN", "Inf", "01", "1.", ".5", "+1", "1e", "--1", "0x10"};
    ScratchDir dir;
    const std::string path = (dir / "n.json").string();
    // With these flags the reference parser accepts NaN and Infinity and returns the correctly
    // rounded double, not a faster approximation.
    constexpr unsigned flags = rapidjson::kParseNanAndInfFlag | rapidjson::kParseFullPrecisionFlag;
    for (const std::string text : texts) {
        writeBytes(path, workspaceWithData("[[" + text + "]]", "[[0]]"));
        rapidjson::Document full;
        // Brackets are added because the reference parser needs a complete JSON value; the number
        // is its first element.
        full.Parse<flags>(("[" + text + "]").c_str());
        // Wherever the reference parser refuses the text or yields something that is not a number,
        // the loader must refuse it as well.
        if (full.HasParseError() || !full[0].IsNumber()) {
            EXPECT_THROW(loadJSONFile(path), LoadException) << text;
            continue;
        }
        try {
            const Spectrum s = loadJSONFile(path);
            // Comparing bits, not values, makes -0 and 0 count as different results.
            EXPECT_TRUE(sameBits(s.data.data[0][0].real(), full[0].GetDouble())) << text;
        } catch (const LoadException& e) {
            ADD_FAILURE() << text << ": " << e.what();
        }
    }
}

// Line breaks, other key orders, repeated and escaped keys: the data comes
// from the first "dataReal" and "dataImag" of the object, as before.
TEST(JsonFile, DataArraysInOtherLayoutsReadTheSame) {
    // A reader that finds the data by scanning the text must cope with the layouts below and still
    // give exactly the points (1 + 0.5i) and (2 - 1i).
    ScratchDir dir;
    const std::string path = (dir / "l.json").string();
    const std::vector<std::string> texts = {
        "{\n\t\"dataImag\" :\r\n [ [ 0.5 ,\n -1 ] ] ,\n\"dataReal\":[[1,2]], \"hyper\": [0], \"freq\": [1], "
        "\"sw\": [1],\n \"spec\": [0], \"wholeEcho\": [0], \"ref\": [NaN], \"xaxArray\": [[0, 1]]\n}\n",
        "{\"dataReal\": [[1, 2]], \"dataImag\": [[0.5, -1]], \"dataReal\": [[9, 9]], \"hyper\": [0], \"freq\": [1], "
        "\"sw\": [1], \"spec\": [0], \"wholeEcho\": [0], \"ref\": [NaN], \"xaxArray\": [[0, 1]]}",
        "{\"data\\u0052eal\": [[1, 2]], \"dataImag\": [[0.5, -1]], \"hyper\": [0], \"freq\": [1], "
        "\"sw\": [1], \"spec\": [0], \"wholeEcho\": [0], \"ref\": [NaN], \"xaxArray\": [[0, 1]], "
        "\"metaData\": {\"dataReal\": \"[not data]\", \"k\": [{\"a\": \"}]\\\"\"}]}}",
    };
    for (const std::string& text : texts) {
        writeBytes(path, text);
        try {
            const Spectrum s = loadJSONFile(path);
            // values() exposes the points of the first part in storage order; they are copied into
            // a vector for the comparison.
            const auto v = s.data.data[0].values();
            EXPECT_EQ(std::vector<cplx>(v.begin(), v.end()), (std::vector<cplx>{cplx(1, 0.5), cplx(2, -1)})) << text;
        } catch (const LoadException& e) {
            ADD_FAILURE() << text << ": " << e.what();
        }
    }
}

// Many numbers of every kind (random bit patterns, signed zeros, subnormals,
// infinities) come back bit for bit; the file cut anywhere is refused.
TEST(JsonFile, ManyNumbersRoundTripAndCutFilesAreRefused) {
    // Two parts of 60 by 300 points, 36000 complex numbers in all, filled from a xorshift
    // generator.
    std::vector<NDArray> parts;
    std::uint64_t seed = 88172645463325252ull;
    for (int p = 0; p < 2; ++p) {
        NDArray a(Shape{60, 300});
        for (std::size_t k = 0; k < a.size(); ++k) {
            double x[2];
            for (double& v : x) {
                // One xorshift64 step; each real and each imaginary part takes a fresh step.
                seed ^= seed << 13;
                seed ^= seed >> 7;
                seed ^= seed << 17;
                // The shift picks the kind of number. Shift 0 keeps a full random pattern. Shift
                // 12 clears the sign and all exponent bits, which gives subnormals (or zero).
                // Shift 1 clears only the sign bit, giving positive values across the whole
                // exponent range.
                v = std::bit_cast<double>(seed >> (k % 3 == 0 ? 0 : (k % 3 == 1 ? 12 : 1)));
                if (std::isnan(v)) v = std::numeric_limits<double>::quiet_NaN();  // NaN carries no payload
            }
            a.mutableData()[k] = cplx(x[0], x[1]);
        }
        parts.push_back(a);
    }
    // A signed zero and both infinities are placed at fixed positions, since random bits rarely
    // produce them.
    parts[0].mutableData()[3] = cplx(-0.0, 0.0);
    parts[1].mutableData()[7] = cplx(HUGE_VAL, -HUGE_VAL);
    // No options are given, so history, metadata and the axes take their defaults.
    const Spectrum s(HComplexData(parts, {0, 1}), {1e8, 2e8}, {1e3, 2e3});
    ScratchDir dir;
    const std::string path = (dir / "many.json").string();
    saveJson(s, path);
    // The file must read back bit for bit; then its bytes are compared with jsonText, so the saved
    // file is exactly the in-memory text.
    EXPECT_TRUE(sameData(loadJSONFile(path).data, s.data));
    const std::string text = slurp(path);
    EXPECT_EQ(text, jsonText(s));
    EXPECT_GT(text.size(), std::size_t{1} << 20);  // large enough to be read through a mapping
    // The cuts land after the first byte, at a third, just past half, inside dataReal just before
    // the dataImag key, at the start of the hyper key, and just before the final brace. Each must
    // be refused with the path in the message.
    for (const std::size_t cut : {std::size_t{1}, text.size() / 3, text.size() / 2 + 1, text.find("\"dataImag\"") - 3,
                                  text.find("\"hyper\""), text.size() - 1}) {
        writeBytes(path, text.substr(0, cut));
        try {
            loadJSONFile(path);
            ADD_FAILURE() << "cut at " << cut << ": loaded";
        } catch (const LoadException& e) {
            EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
        }
    }
}

// Each case breaks one rule of the layout, and the loader must refuse it with a LoadException
// whose message names the file.
TEST(JsonFile, MalformedFilesRaiseLoadExceptionNamingTheFile) {
    // The body of a valid two-axis workspace, without its braces, so cases can be spliced from it.
    // It has one part of 2 by 2 points.
    const std::string good =
        R"("dataReal": [[[1, 2], [3, 4]]], "dataImag": [[[0, 0], [0, 0]]], "hyper": [0], "freq": [1, 2], )"
        R"("sw": [1, 2], "spec": [0, 0], "wholeEcho": [0, 0], "ref": [NaN, NaN], "xaxArray": [[0, 1], [0, 1]])";
    struct Case {
        const char* what;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"not JSON", "{\"dataReal\": [1,"},
        {"not an object", "[1, 2]"},
        {"missing key", "{" + good.substr(0, good.find(", \"xaxArray\"")) + "}"},
        {"ragged data", R"({"dataReal": [[[1, 2], [3]]], "dataImag": [[[0, 0], [0]]], "hyper": [0], "freq": [1, 2],
            "sw": [1, 2], "spec": [0, 0], "wholeEcho": [0, 0], "ref": [NaN, NaN], "xaxArray": [[0, 1], [0, 1]]})"},
        {"imag of another shape", R"({"dataReal": [[[1, 2], [3, 4]]], "dataImag": [[[0, 0]]], "hyper": [0],
            "freq": [1, 2], "sw": [1, 2], "spec": [0, 0], "wholeEcho": [0, 0], "ref": [NaN, NaN],
            "xaxArray": [[0, 1], [0, 1]]})"},
        {"too shallow", R"({"dataReal": [[1, 2]], "dataImag": [[0, 0]], "hyper": [0], "freq": [1, 2],
            "sw": [1, 2], "spec": [0, 0], "wholeEcho": [0, 0], "ref": [NaN, NaN], "xaxArray": [[0], [0, 1]]})"},
        {"too deep", R"({"dataReal": [[[[1], [2]], [[3], [4]]]], "dataImag": [[[[0], [0]], [[0], [0]]]], "hyper": [0],
            "freq": [1, 2], "sw": [1, 2], "spec": [0, 0], "wholeEcho": [0, 0], "ref": [NaN, NaN],
            "xaxArray": [[0, 1], [0, 1]]})"},
        {"text in data", R"({"dataReal": [[[1, "2"], [3, 4]]], "dataImag": [[[0, 0], [0, 0]]], "hyper": [0],
            "freq": [1, 2], "sw": [1, 2], "spec": [0, 0], "wholeEcho": [0, 0], "ref": [NaN, NaN],
            "xaxArray": [[0, 1], [0, 1]]})"},
        {"parts not matching hyper", R"({"dataReal": [[[1, 2], [3, 4]]], "dataImag": [[[0, 0], [0, 0]]],
            "hyper": [0, 1], "freq": [1, 2], "sw": [1, 2], "spec": [0, 0], "wholeEcho": [0, 0], "ref": [NaN, NaN],
            "xaxArray": [[0, 1], [0, 1]]})"},
        {"masks descending", R"({"dataReal": [[[1, 2], [3, 4]], [[1, 2], [3, 4]]], "dataImag": [[[0, 0], [0, 0]],
            [[0, 0], [0, 0]]], "hyper": [1, 0], "freq": [1, 2], "sw": [1, 2], "spec": [0, 0], "wholeEcho": [0, 0],
            "ref": [NaN, NaN], "xaxArray": [[0, 1], [0, 1]]})"},
        {"mask beyond the axes", R"({"dataReal": [[[1, 2], [3, 4]], [[1, 2], [3, 4]]], "dataImag": [[[0, 0],
            [0, 0]], [[0, 0], [0, 0]]], "hyper": [0, 4], "freq": [1, 2], "sw": [1, 2], "spec": [0, 0],
            "wholeEcho": [0, 0], "ref": [NaN, NaN], "xaxArray": [[0, 1], [0, 1]]})"},
        {"x axis of the wrong length", "{" + good.substr(0, good.find("\"xaxArray\"")) + R"("xaxArray": [[0, 1], [0]]})"},
        {"axis lists of the wrong length", R"({"dataReal": [[[1, 2], [3, 4]]], "dataImag": [[[0, 0], [0, 0]]],
            "hyper": [0], "freq": [1, 2], "sw": [1], "spec": [0, 0], "wholeEcho": [0, 0], "ref": [NaN, NaN],
            "xaxArray": [[0, 1], [0, 1]]})"},
        {"zero spectral width", R"({"dataReal": [[1]], "dataImag": [[0]], "hyper": [0], "freq": [1], "sw": [0],
            "spec": [0], "wholeEcho": [0], "ref": [NaN], "xaxArray": [[0]]})"},
        {"infinite frequency", R"({"dataReal": [[1]], "dataImag": [[0]], "hyper": [0], "freq": [Infinity],
            "sw": [1], "spec": [0], "wholeEcho": [0], "ref": [NaN], "xaxArray": [[0]]})"},
        {"empty axis", R"({"dataReal": [[]], "dataImag": [[]], "hyper": [0], "freq": [1], "sw": [1],
            "spec": [0], "wholeEcho": [0], "ref": [NaN], "xaxArray": [[]]})"},
        {"no dimensions", R"({"dataReal": [1], "dataImag": [0], "freq": [], "sw": [], "spec": [],
            "wholeEcho": [], "ref": [], "xaxArray": []})"},
        {"history not text", "{" + good + R"(, "history": [1]})"},
        {"huge claimed size", R"({"dataReal": [[1, 2, 3]], "dataImag": [[1]], "hyper": [0], "freq": [1], "sw": [1],
            "spec": [0], "wholeEcho": [0], "ref": [NaN], "xaxArray": [[0, 1, 2]]})"},
        {"deep nesting", std::string(100000, '[') + std::string(100000, ']')},
    };
    ScratchDir dir;
    const std::string path = (dir / "bad.json").string();
    // The intact body must load first, so each later refusal comes from that case's own defect.
    writeBytes(path, "{" + good + "}");
    ASSERT_NO_THROW(loadJSONFile(path));
    for (const auto& c : cases) {
        writeBytes(path, c.text);
        try {
            loadJSONFile(path);
            ADD_FAILURE() << c.what << ": loaded";
        } catch (const LoadException& e) {
            EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << c.what << ": " << e.what();
        }
    }
    // A path that does not exist gives the same exception type as a damaged file.
    EXPECT_THROW(loadJSONFile((dir / "missing.json").string()), LoadException);
}

// A save that fails must not touch an existing file and must not leave anything behind in the
// folder.
TEST(JsonFile, FailedSaveKeepsThePreviousFile) {
    ScratchDir dir;
    const std::string path = (dir / "ws.json").string();
    writeBytes(path, "previous");
    // A non-empty directory takes the target name, so the final rename fails even though the bytes
    // were written.
    fs::create_directories(dir / "blocker.json" / "inside");
    // renaming over a non-empty folder fails after the bytes were written
    EXPECT_THROW(saveJson(hypercomplexSample(), (dir / "blocker.json").string()), SpectrumException);
    // Here the parent folder is missing, so the save fails before any bytes can be written.
    EXPECT_THROW(saveJson(hypercomplexSample(), (dir / "nofolder" / "x.json").string()), SpectrumException);
    EXPECT_EQ(slurp(path), "previous");
    // The two entries are ws.json and the blocker.json directory.
    EXPECT_EQ(entryCount(dir.path), 2u);  // no temporary file left
}
