// End-to-end runs of the tarvik-batch program.
#include "core/spectrum.h"
#include "io/jsonFile.h"

#include "batchTestUtil.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <sys/wait.h>

using namespace tarvik;
namespace fs = std::filesystem;

namespace {

using Result = test::BatchResult;
using TempDir = test::BatchScratch;

// Standard error is dropped unless asked for, so `out` is compared against standard output alone.
Result batch(const std::vector<std::string>& args, bool stderrToo = false) { return test::batchRun(args, stderrToo); }

Spectrum sampleRecord() {
    NDArray fid(Shape{8});
    for (std::size_t k = 0; k < 8; ++k) fid.mutableData()[k] = std::polar(std::exp(-0.3 * k), 0.7 * k);
    Spectrum s(fid, {400e6}, {5000.0});
    s.name = "sample";
    // A non-default dFilter and one history line let the info test see that both survive a save
    // and a load.
    s.dFilter = 1.5;
    s.addHistory("Made for a test");
    return s;
}

}  // namespace

TEST(Batch, InfoPrintsTheRecordAsJson) {
    TempDir dir;
    const std::string in = (dir.path / "x.json").string();
    saveJson(sampleRecord(), in);
    const Result r = batch({"info", in});
    ASSERT_EQ(r.status, 0);
    // The name printed is x, the stem of the file, not the saved "sample"; the history gains a
    // load line after the test's own line.
    EXPECT_EQ(r.out,
              "{\"name\": \"x\", \"shape\": [8], \"hyper\": [0], \"freq\": [400000000.0], \"sw\": [5000.0], "
              "\"spec\": [0], \"wholeEcho\": [false], \"ref\": [null], \"dFilter\": 1.5, \"metaData\": {\"# Scans\": "
              "\"-\", \"Acquisition Time [s]\": \"-\", \"Experiment Name\": \"-\", \"Receiver Gain\": \"-\", "
              "\"Recycle Delay [s]\": \"-\", \"Sample\": \"-\", \"Offset [Hz]\": \"-\", \"Time Completed\": \"-\"}, "
              "\"history\": [\"Made for a test\", \"JSON data loaded from " +
                  in + "\"]}\n");
}

TEST(Batch, RunAppliesStepsInOrderAndSaves) {
    TempDir dir;
    const std::string in = (dir.path / "x.json").string(), out = (dir.path / "y.json").string();
    saveJson(sampleRecord(), in);
    const std::string macro = (dir.path / "m.macro").string();
    {
        FILE* f = std::fopen(macro.c_str(), "w");
        std::fputs("setSpec(0,-1)\n", f);
        std::fclose(f);
    }
    // Steps given by -s and -m run in the order typed: transform, set back to FID, then transform
    // again.
    const Result r = batch({"run", "-s", "complexFourier(-1,)", "-m", macro, "-s", "complexFourier(-1,)", in, "-o", out});
    ASSERT_EQ(r.status, 0) << r.out;
    const Spectrum y = loadJSONFile(out);
    ASSERT_GE(y.history.size(), 4u);
    // The three history lines before the last one are compared with the three steps.
    const std::vector<std::string> tail(y.history.end() - 4, y.history.end() - 1);
    EXPECT_EQ(tail, (std::vector<std::string>{"Fourier transform dimension 1", "Dimension 1 set to FID",
                                              "Fourier transform dimension 1"}));
    // spec goes 0, then 1 after the first transform, 0 after setSpec, then 1 again.
    EXPECT_EQ(y.spec[0], 1);
}

TEST(Batch, EvalPrintsLiteralText) {
    const Result r = batch({"eval", "2*pi"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "6.283185307179586\n");
    // --length binds length to 1024, and the expected 0.5 means 2k counts as 2048.
    EXPECT_EQ(batch({"eval", "--length", "1024", "length/2k"}).out, "0.5\n");
    // A complex result is refused under kind FI, with exit status 1.
    EXPECT_EQ(batch({"eval", "--kind", "FI", "1+2j"}).status, 1);
    // An __import__ call ends in an error with status 1.
    EXPECT_EQ(batch({"eval", "__import__('os')"}).status, 1);
}

TEST(Batch, EvalTakesExpressionsThatStartWithAMinus) {
    struct C {
        std::vector<std::string> args;
        int status;
        std::string out;  // checked when the status is 0
    };
    const std::vector<C> cases = {
        {{"eval", "-inf"}, 0, "-inf\n"},
        {{"eval", "-pi/2"}, 0, "-1.5707963267948966\n"},
        {{"eval", "-2**2"}, 0, "-4\n"},
        {{"eval", "-1", "--kind", "FI"}, 0, "-1\n"},
        {{"eval", "--kind", "FI", "-inf"}, 1, ""},
        {{"eval", "--kind=FI", "-e"}, 0, "-2.718281828459045\n"},
        {{"eval", "--length", "4", "-length"}, 0, "-4\n"},
        {{"eval", "--", "-3"}, 0, "-3\n"},
        {{"eval", "-x"}, 1, ""},              // an unbound name, not an unknown option
        {{"eval", "-1", "-2"}, 2, ""},        // one expression only
        {{"eval", "--length", "x", "1"}, 2, ""},
    };
    for (const C& c : cases) {
        // Tags each failure with the first and last argument, e.g. "-1 FI" for the fourth case.
        SCOPED_TRACE(c.args[1] + " " + c.args.back());
        // Failing cases also capture standard error, so r.out shows the reason in the failure
        // report.
        const Result r = batch(c.args, c.status != 0);
        EXPECT_EQ(r.status, c.status) << r.out;
        if (c.status == 0) {
            EXPECT_EQ(r.out, c.out);
        }
    }
}

TEST(Batch, ErrorsExitWithTheMessage) {
    TempDir dir;
    const Result missing = batch({"info", (dir.path / "nothing.json").string()}, true);
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.out.find("nothing.json"), std::string::npos) << missing.out;

    const std::string in = (dir.path / "x.json").string();
    saveJson(sampleRecord(), in);
    const Result unknown = batch({"run", "-s", "fooBar(1,)", in, "-o", (dir.path / "y.json").string()}, true);
    EXPECT_EQ(unknown.status, 1);
    EXPECT_NE(unknown.out.find("fooBar"), std::string::npos) << unknown.out;
    // The unknown step must stop the run before any output file is made.
    EXPECT_FALSE(fs::exists(dir.path / "y.json"));

    const Result badExt = batch({"run", in, "-o", (dir.path / "y.xyz").string()}, true);
    EXPECT_EQ(badExt.status, 1);
    // The message names the unsupported extension.
    EXPECT_NE(badExt.out.find(".xyz"), std::string::npos);

    // Usage errors exit with 2, while failures during a run, as above, exit with 1.
    EXPECT_EQ(batch({"frobnicate"}).status, 2);
    EXPECT_EQ(batch({"run", in}).status, 2);  // no -o
}
