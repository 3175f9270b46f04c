// End-to-end runs of `tarvik-batch simulate`.
#include "core/spectrum.h"
#include "io/jsonFile.h"

#include "batchTestUtil.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <sys/wait.h>

using namespace tarvik;
namespace fs = std::filesystem;

namespace {

using SimRun = test::BatchResult;
using Scratch = test::BatchScratch;

// Prepends the simulate subcommand and runs tarvik-batch with the rest.
SimRun simulate(std::vector<std::string> args) {
    args.insert(args.begin(), "simulate");
    return test::batchRun(args);
}

// A 100 MHz record of zeros over `shape`, frequency domain or time domain.
std::string writeTemplate(const Scratch& dir, Shape shape, bool spectrum) {
    // Each dimension gets 100 MHz and a 51200 Hz width; all dimensions are frequency domain or all
    // are time domain.
    std::vector<double> freq(shape.size(), 100e6), sw(shape.size(), 51200.0);
    SpectrumOptions o;
    o.spec = std::vector<int>(shape.size(), spectrum ? 1 : 0);
    Spectrum s(NDArray(shape), freq, sw, o);
    s.resetXax();
    std::string name = spectrum ? "spectrum" : "fid";
    // The name carries kind and shape, such as spectrum-4-512.json, so templates of equal kind and
    // shape share one file.
    for (std::size_t n : shape) name += "-" + std::to_string(n);
    const std::string path = dir.file(name + ".json");
    saveJson(s, path);
    return path;
}

}  // namespace

TEST(BatchSimulate, CentralTransitionUnderMagicAngleSpinning) {
    Scratch dir;
    const std::string out = dir.file("ct.json");
    // A 4 x 512 frequency-domain template with quaddeconv settings; the result comes back as one
    // dimension of 512 points.
    const SimRun r = simulate({"quaddeconv", "--like", writeTemplate(dir, {4, 512}, true), "--set", "Cq=3", "--set",
                            "Integral=2", "--set", "Lorentz=0", "--extra", "spinType=Infinite MAS", "--extra",
                            "cheng=16", "-o", out});
    ASSERT_EQ(r.status, 0) << r.out;
    const Spectrum s = loadJSONFile(out);
    ASSERT_EQ(s.shape(), (Shape{512}));
    EXPECT_EQ(s.spec[0], 1);
    EXPECT_EQ(s.freq[0], 100e6);
    const NDArray& y = s.getHyperData(0);
    // The sum of real parts times the point spacing, 51200 / 512 = 100 Hz, gives the integral;
    // moment over sum gives the centre of mass on the axis.
    double sum = 0.0, moment = 0.0;
    for (std::size_t i = 0; i < 512; ++i) {
        sum += y.data()[i].real();
        moment += y.data()[i].real() * s.xaxArray[0][i];
    }
    // I = 3/2: the central transition carries 0.4 of the integral, centred at -2250 Hz
    EXPECT_NEAR(sum * 51200.0 / 512, 0.8, 1e-9);
    EXPECT_NEAR(moment / sum, -2250.0, 60.0);
}

TEST(BatchSimulate, TimeDomainTemplateGivesASpectrumAndTwoDimensionalModelsWork) {
    Scratch dir;
    const std::string out = dir.file("peak.json");
    // A 256-point time-domain template; the result must be a spectrum whose maximum lies exactly
    // on the 1000 Hz axis point.
    const SimRun r = simulate({"peakdeconv", "--like", writeTemplate(dir, {256}, false), "--set", "Position=1000", "--set",
                            "Integral=3", "--set", "Lorentz=0", "-o", out});
    ASSERT_EQ(r.status, 0) << r.out;
    const Spectrum s = loadJSONFile(out);
    EXPECT_EQ(s.spec[0], 1);
    const auto top = std::max_element(s.getHyperData(0).data(), s.getHyperData(0).data() + 256,
                                      [](cplx a, cplx b) { return a.real() < b.real(); }) -
                     s.getHyperData(0).data();
    EXPECT_DOUBLE_EQ(s.xaxArray[0][static_cast<std::size_t>(top)], 1000.0);

    const std::string out2 = dir.file("mq.json");
    // A 32 x 64 template keeps both dimensions in the mqmas result.
    const SimRun m = simulate({"mqmas", "--like", writeTemplate(dir, {32, 64}, true), "--set", "Cq=0", "--set",
                            "Integral=1", "--extra", "I=5/2", "--extra", "MQ=5", "--extra", "cheng=8", "-o", out2});
    ASSERT_EQ(m.status, 0) << m.out;
    EXPECT_EQ(loadJSONFile(out2).shape(), (Shape{32, 64}));
}

TEST(BatchSimulate, BadRequestsFailWithAMessageAndWriteNothing) {
    Scratch dir;
    const std::string tmpl = writeTemplate(dir, {128}, true), out = dir.file("x.json");
    // Each case must exit 1 with a message and write nothing; the log names the model and the
    // fifth argument, which is the setting in most cases.
    const std::vector<std::vector<std::string>> cases = {
        {"nosuchfit", "--like", tmpl, "-o", out},
        {"quaddeconv", "--like", tmpl, "--set", "Bogus=1", "-o", out},
        {"quaddeconv", "--like", tmpl, "--set", "Cq", "-o", out},
        {"quaddeconv", "--like", tmpl, "--set", "Cq=foo(", "-o", out},
        {"quaddeconv", "--like", tmpl, "--extra", "cheng=40", "-o", out},
        {"quaddeconv", "--like", tmpl, "--extra", "I=1/2", "-o", out},
        {"mqmas", "--like", tmpl, "-o", out},
        {"mqmas", "--like", writeTemplate(dir, {8, 16}, true), "--extra", "MQ=5", "-o", out},
        {"quaddeconv", "--like", dir.file("missing.json"), "-o", out},
    };
    for (const auto& c : cases) {
        const SimRun r = simulate(c);
        EXPECT_EQ(r.status, 1) << c[0] << " " << (c.size() > 4 ? c[4] : "") << ": " << r.out;
        EXPECT_FALSE(r.out.empty());
        EXPECT_FALSE(fs::exists(out));
    }
    // Without --like the command line itself is wrong, which gives exit 2.
    EXPECT_EQ(simulate({"quaddeconv", "-o", out}).status, 2);  // no template
}
