// tarvik-batch run saving SIMPSON (.fid/.spe) and ASCII (.txt) exports.
#include "core/spectrum.h"
#include "io/ascii.h"
#include "io/jsonFile.h"
#include "io/simpson.h"

#include "batchTestUtil.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <sys/wait.h>

using namespace tarvik;
namespace fs = std::filesystem;

namespace {

using Scratch = test::BatchScratch;

int runBatch(const std::vector<std::string>& args, std::string* err = nullptr) {
    const test::BatchResult r = test::batchRun(args);
    if (err) *err = r.out;
    return r.status;
}

Spectrum fid() {
    NDArray v(Shape{6});
    for (std::size_t k = 0; k < 6; ++k) v.mutableData()[k] = std::polar(std::exp(-0.4 * k), 0.9 * k);
    return Spectrum(v, {300e6}, {2000.0});
}

}  // namespace

TEST(BatchExport, SimpsonFilesForTimeSignalsAndSpectra) {
    Scratch dir;
    const std::string in = (dir.path / "in.json").string();
    saveJson(fid(), in);
    const std::string outFid = (dir.path / "out.fid").string();
    // A plain run with no steps writes the JSON input out as SIMPSON, chosen by the .fid
    // extension.
    ASSERT_EQ(runBatch({"run", in, "-o", outFid}), 0);
    const Spectrum a = loadSimpsonFile(outFid);
    // The first data vector read back must equal the input exactly, not just nearly.
    EXPECT_TRUE(a.data.data[0] == fid().data.data[0]);
    EXPECT_EQ(a.sw, std::vector<double>{2000.0});
    // spec 0 marks a time signal; after complexFourier, the .spe file reads back with spec 1.
    EXPECT_EQ(a.spec, std::vector<int>{0});

    const std::string outSpe = (dir.path / "out.spe").string();
    ASSERT_EQ(runBatch({"run", "-s", "complexFourier(-1,)", in, "-o", outSpe}), 0);
    const Spectrum b = loadSimpsonFile(outSpe);
    EXPECT_EQ(b.spec, std::vector<int>{1});
    EXPECT_EQ(b.shape(), Shape{6});

    // three dimensions: the writer's refusal, exit status 1, nothing written
    Spectrum three(NDArray(Shape{2, 2, 2}), {0, 0, 0}, {1, 1, 1});
    saveJson(three, in);
    std::string err;
    // in.json is reused for a 2x2x2 record, which the SIMPSON writer refuses.
    EXPECT_EQ(runBatch({"run", in, "-o", (dir.path / "three.fid").string()}, &err), 1);
    EXPECT_NE(err.find("Saving to Simpson format only allowed for 1D and 2D data!"), std::string::npos) << err;
    // The refusal leaves no partial file behind.
    EXPECT_FALSE(fs::exists(dir.path / "three.fid"));
}

TEST(BatchExport, AsciiTableReadsBack) {
    Scratch dir;
    const std::string in = (dir.path / "in.json").string(), out = (dir.path / "out.txt").string();
    saveJson(fid(), in);
    // The .txt extension selects the ASCII table writer.
    ASSERT_EQ(runBatch({"run", in, "-o", out}), 0);
    AsciiInfo info;  // XRI, tab, time signal
    // The default AsciiInfo must match what the writer produced for the round trip to hold.
    const Spectrum back = loadAscii(out, info);
    EXPECT_TRUE(back.data.data[0] == fid().data.data[0]);
    // sw only needs to agree within 1e-9, while the data and the x axis must match exactly.
    EXPECT_NEAR(back.sw[0], 2000.0, 1e-9);
    EXPECT_EQ(back.xaxArray[0], fid().xaxArray[0]);
}
