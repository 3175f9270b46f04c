// tarvik-batch run saving SIMPSON (.fid/.spe) and ASCII (.txt) exports.
#include "core/spectrum.h"
#include "io/ascii.h"
#include "io/jsonFile.h"
#include "io/simpson.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <sys/wait.h>

using namespace tarvik;
namespace fs = std::filesystem;

namespace {

std::string quoted(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

int runBatch(const std::vector<std::string>& args, std::string* err = nullptr) {
    std::string cmd = quoted(TARVIK_BATCH_EXE);
    for (const auto& a : args) cmd += " " + quoted(a);
    cmd += " 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    std::string out;
    std::array<char, 4096> buf{};
    while (std::size_t n = std::fread(buf.data(), 1, buf.size(), p)) out.append(buf.data(), n);
    const int rc = pclose(p);
    if (err) *err = out;
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

struct Scratch {
    fs::path path;
    Scratch() {
        std::string t = (fs::temp_directory_path() / "tarvik-batchexport-XXXXXX").string();
        path = mkdtemp(t.data());
    }
    ~Scratch() { fs::remove_all(path); }
};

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
    ASSERT_EQ(runBatch({"run", in, "-o", outFid}), 0);
    const Spectrum a = loadSimpsonFile(outFid);
    EXPECT_TRUE(a.data.data[0] == fid().data.data[0]);
    EXPECT_EQ(a.sw, std::vector<double>{2000.0});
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
    EXPECT_EQ(runBatch({"run", in, "-o", (dir.path / "three.fid").string()}, &err), 1);
    EXPECT_NE(err.find("Saving to Simpson format only allowed for 1D and 2D data!"), std::string::npos) << err;
    EXPECT_FALSE(fs::exists(dir.path / "three.fid"));
}

TEST(BatchExport, AsciiTableReadsBack) {
    Scratch dir;
    const std::string in = (dir.path / "in.json").string(), out = (dir.path / "out.txt").string();
    saveJson(fid(), in);
    ASSERT_EQ(runBatch({"run", in, "-o", out}), 0);
    AsciiInfo info;  // XRI, tab, time signal
    const Spectrum back = loadAscii(out, info);
    EXPECT_TRUE(back.data.data[0] == fid().data.data[0]);
    EXPECT_NEAR(back.sw[0], 2000.0, 1e-9);
    EXPECT_EQ(back.xaxArray[0], fid().xaxArray[0]);
}
