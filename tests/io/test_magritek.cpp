/*
 * Tests the Magritek loader on experiment directories built in a scratch folder from an acqu.par
 * text and a binary data.1d or data.2d file. It checks points, spectral widths, frequencies, the
 * first axis value, the name and the metadata, reached both through autoLoad and through
 * loadMagritek. The remaining tests cover parameter lines, refusals whose messages name the file
 * and the parameter at fault, the data size required by a Prospa header, and the corpus
 * directories.
 */
#include "core/exceptions.h"
#include "core/literal.h"
#include "io/magritek.h"
#include "io/specIO.h"
#include "corpus.h"
#include "ioTestUtil.h"
#include "loaderTestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

using namespace tarvik;
using namespace tarvik::test;

namespace {

// As the tests below read these values: bandwidth 10 becomes sw 10000 Hz, b1Freq 15.5 becomes a
// frequency of 15.5e6 Hz, and lowestFrequency -5000 is the first x value in Hz. dwellTime 100
// gives an acquisition time of nrPnts * 100e-6 s, and repTime 2000 gives a recycle delay of 2.0 s.
// The blank line ends the fixed parameters, and extra lines are appended after it.
std::string acquPar(int nrPnts, const std::string& extra = "") {
    return "bandwidth = 10\nnrPnts = " + std::to_string(nrPnts) +
           "\nb1Freq = 15.5\nlowestFrequency = -5000\ndwellTime = 100.0\nexpName = \"my exp\"\nnrScans = 4\n"
           "rxGain = 31\nrepTime = 2000\n\n" +
           extra;
}

// A Prospa-style file: 32 header bytes, junk (an x axis), then the points.
std::string dataFile(std::size_t points, std::size_t junk = 32) {
    // The 32 filler bytes stand in for the header, and each junk float takes the -1e30 value.
    // Point k is stored with real part k + 1 and imaginary part 0.5 k.
    std::string s(32, 'H');
    for (std::size_t k = 0; k < junk; ++k) s += bytesOf(-1.0e30f, false);
    for (std::size_t k = 0; k < points; ++k) {
        s += bytesOf(static_cast<float>(k + 1), false);
        s += bytesOf(static_cast<float>(0.5 * static_cast<double>(k)), false);
    }
    return s;
}

// The value the loader must give for point k: the imaginary part has the opposite sign to the one
// stored in the file.
cplx point(std::size_t k) { return cplx(static_cast<double>(k + 1), -0.5 * static_cast<double>(k)); }

// The first x value of an axis in Hz relative to the spectrometer frequency.
double firstX(const Spectrum& s, std::size_t axis) {
    // For n points the axis starts at -floor(n/2)/n * sw from its centre, shifted by freq - ref.
    // With n = 4 and sw 10000 that is -2/4 * 10000 = -5000; with n = 5 it is -4000, so the loader
    // has to set the reference 1000 Hz away for the first value to stay at -5000.
    const double n = static_cast<double>(s.shape()[axis]);
    return -std::floor(n / 2) / n * s.sw[axis] + s.freq[axis] - s.refOf(axis);
}

}  // namespace

TEST(Magritek, OneDimensionalRecord) {
    // An even and an odd count exercise the floor in the axis start.
    for (const std::size_t n : {4u, 5u}) {
        ScratchDir tmp;
        const fs::path exp = tmp / "35";
        writeBytes(exp / "acqu.par", acquPar(static_cast<int>(n)));
        writeBytes(exp / "data.1d", dataFile(n));
        // A spectrum.1d beside data.1d must be ignored; its bytes are not even a valid data file.
        writeBytes(exp / "spectrum.1d", "not read");
        LoadResult r = autoLoad({exp.string()});
        ASSERT_TRUE(isRecord(r));
        const Spectrum& s = std::get<Spectrum>(r);
        ASSERT_EQ(s.shape(), Shape{n});
        for (std::size_t k = 0; k < n; ++k) EXPECT_EQ(s.data.data[0][k], point(k)) << k;
        EXPECT_EQ(s.sw, std::vector<double>{10000.0});
        EXPECT_EQ(s.freq, std::vector<double>{15.5e6});
        EXPECT_NEAR(firstX(s, 0), -5000.0, 1e-6);
        EXPECT_EQ(s.spec, std::vector<int>{0});
        // The record takes its name from the experiment directory.
        EXPECT_EQ(s.name, "35");
        EXPECT_EQ(s.history, std::vector<std::string>{"Magritek data loaded from " + exp.string()});
        EXPECT_EQ(meta(s, "# Scans"), "4");
        // The time is formatted with the same realText routine the loader uses, so the test does
        // not depend on how the digits are written.
        EXPECT_EQ(meta(s, "Acquisition Time [s]"), realText(static_cast<double>(n) * 100.0 * 1e-6));
        EXPECT_EQ(meta(s, "Experiment Name"), "my exp");
        EXPECT_EQ(meta(s, "Receiver Gain"), "31");
        EXPECT_EQ(meta(s, "Recycle Delay [s]"), "2.0");
    }
}

TEST(Magritek, TwoDimensionalRecord) {
    struct Case {
        const char* what;
        std::string extra;
        double sw1;
        std::optional<double> lowest1;
    };
    // Without bandwidth2 the first axis gets sw 50000 and no reference. With bandwidth2 2 and
    // lowestFrequency2 -700 it gets sw 2000 and a reference, placing its first value at -700.
    const std::vector<Case> cases = {
        {"without bandwidth2", "nrSteps = 3\n", 50000.0, {}},
        {"with bandwidth2", "nrSteps = 3\nbandwidth2 = 2\nlowestFrequency2 = -700\n", 2000.0, -700.0},
    };
    for (const auto& c : cases) {
        ScratchDir tmp;
        writeBytes(tmp / "acqu.par", acquPar(4, c.extra));
        // 12 points are 3 steps of 4, and the file holds seven junk floats instead of the usual
        // 32; the loader must still find the points after them.
        writeBytes(tmp / "data.2d", dataFile(12, 7));
        // The loader also accepts the path of acqu.par itself instead of the directory.
        const Spectrum s = loadMagritek((tmp / "acqu.par").string());
        ASSERT_EQ(s.shape(), (Shape{3, 4})) << c.what;
        for (std::size_t k = 0; k < 12; ++k) EXPECT_EQ(s.data.data[0][k], point(k)) << c.what << " " << k;
        EXPECT_EQ(s.sw, (std::vector<double>{c.sw1, 10000.0})) << c.what;
        EXPECT_EQ(s.freq, (std::vector<double>{15.5e6, 15.5e6})) << c.what;
        EXPECT_EQ(s.spec, (std::vector<int>{0, 0})) << c.what;
        EXPECT_EQ(s.ref[0].has_value(), c.lowest1.has_value()) << c.what;
        if (c.lowest1) {
            EXPECT_NEAR(firstX(s, 0), *c.lowest1, 1e-6) << c.what;
        }
        EXPECT_NEAR(firstX(s, 1), -5000.0, 1e-6) << c.what;
    }
}

TEST(Magritek, ParameterLines) {
    // Spaces around keys and values are trimmed, a blank CRLF line is skipped, and a key with
    // nothing after "=" gets an empty value.
    const MagritekPars p = parseMagritekPars("a = 1\n  b=x = y  \n\r\nc =\n");
    EXPECT_EQ(p.at("a"), "1");
    EXPECT_EQ(p.at("b"), "x = y");  // everything after the first "="
    EXPECT_EQ(p.at("c"), "");
    // A line without "=" is refused, and the message gives both the file name and the line number.
    EXPECT_TRUE(throwsLoad([] { parseMagritekPars("a = 1\nstray text\n", "acqu.par"); }, {"acqu.par", "line 2"}));
}

TEST(Magritek, BadDirectoriesAreRefused) {
    struct Case {
        const char* what;
        std::string par;
        std::vector<std::pair<std::string, std::string>> files;
        std::vector<std::string> mentions;
    };
    // A Prospa-style acqu.par: it has no lowestFrequency, and b1Freq carries a trailing letter.
    const std::string prospa = "bandwidth = 10\nnrPnts = 4\nb1Freq = 14.79565d\n";
    // Each case names the file or parameter its message must mention. nrSteps 2^62 makes the size
    // of the 2-D data overflow, and two .2d files make the choice of data file ambiguous.
    const std::vector<Case> cases = {
        {"no lowestFrequency (Prospa)", prospa, {{"data.1d", dataFile(4)}}, {"acqu.par", "lowestFrequency"}},
        {"short data", acquPar(4), {{"data.1d", std::string(31, 'x')}}, {"data.1d", "bytes"}},
        {"nrPnts zero", acquPar(0), {{"data.1d", dataFile(4)}}, {"acqu.par", "nrPnts"}},
        {"bandwidth zero", "bandwidth = 0\nnrPnts = 4\nlowestFrequency = 0\nb1Freq = 1\n", {{"data.1d", dataFile(4)}},
         {"acqu.par", "bandwidth"}},
        {"2-D without nrSteps", acquPar(4), {{"data.2d", dataFile(12)}}, {"acqu.par", "nrSteps"}},
        {"2-D too short", acquPar(4, "nrSteps = 5\n"), {{"data.2d", dataFile(12, 0)}}, {"data.2d", "nrSteps"}},
        {"2-D sizes overflow", acquPar(4, "nrSteps = 4611686018427387904\n"), {{"data.2d", dataFile(12)}},
         {"acqu.par", "nrSteps"}},
        {"two .2d files", acquPar(4, "nrSteps = 3\n"), {{"a.2d", dataFile(12)}, {"b.2d", dataFile(12)}}, {"several"}},
        {".1d entry but no data.1d", acquPar(4), {{"spectrum.1d", dataFile(4)}}, {"data.1d"}},
    };
    for (const auto& c : cases) {
        ScratchDir tmp;
        writeBytes(tmp / "acqu.par", c.par);
        for (const auto& [name, bytes] : c.files) writeBytes(tmp / name, bytes);
        EXPECT_TRUE(throwsLoad([&] { loadMagritek(tmp.path.string()); }, c.mentions)) << c.what;
    }
}

namespace {

// A data file with a real Prospa header: type 504 holds an x axis before
// the complex points, type 501 the points alone.
std::string prospaFile(std::uint32_t type, std::uint32_t declared, std::size_t points) {
    // The header is 32 bytes: a 12-byte tag, then the type, the declared point count and three
    // further 32-bit words of 1.
    std::string s = "SORPATAD1.1V" + bytesOf(type, false) + bytesOf(declared, false) + bytesOf(std::uint32_t{1}, false) +
                    bytesOf(std::uint32_t{1}, false) + bytesOf(std::uint32_t{1}, false);
    // Only type 504 carries an x axis, one float per point, ahead of the complex pairs.
    if (type == 504)
        for (std::size_t k = 0; k < points; ++k) s += bytesOf(static_cast<float>(k), false);
    for (std::size_t k = 0; k < points; ++k) {
        s += bytesOf(static_cast<float>(k + 1), false);
        s += bytesOf(static_cast<float>(0.5 * static_cast<double>(k)), false);
    }
    return s;
}

}  // namespace

TEST(Magritek, DataFileSizeMustMatchItsHeaderExactly) {
    struct Case {
        const char* what;
        std::string bytes;
        bool loads;
    };
    // A type 504 file that declares 8 points and holds exactly 8; the other cases are cut from it
    // or built to declare a different count.
    const std::string full = prospaFile(504, 8, 8);
    const std::vector<Case> cases = {
        {"x axis and points", full, true},
        {"points alone", prospaFile(501, 8, 8), true},
        {"four bytes short", full.substr(0, full.size() - 4), false},
        {"four bytes long", full + std::string(4, '\0'), false},
        {"header declares other points", prospaFile(504, 16, 8), false},
    };
    for (const auto& c : cases) {
        ScratchDir tmp;
        writeBytes(tmp / "acqu.par", acquPar(8));
        writeBytes(tmp / "data.1d", c.bytes);
        // Every size mismatch must be refused with data.1d named in the message.
        if (!c.loads) {
            EXPECT_TRUE(throwsLoad([&] { loadMagritek(tmp.path.string()); }, {"data.1d"})) << c.what;
            continue;
        }
        const Spectrum s = loadMagritek(tmp.path.string());
        ASSERT_EQ(s.shape(), Shape{8}) << c.what;
        for (std::size_t k = 0; k < 8; ++k) EXPECT_EQ(s.data.data[0][k], point(k)) << c.what << " point " << k;
    }
}

TEST(MagritekCorpus, SpinsolveLoadsAndProspaSetsNameTheMissingParameter) {
    const auto dir = CORPUS_DIR_OR_SKIP();
    const fs::path spin = dir / "magritek_spinsolve/nmrpy_spinsolve2/1D_exp_1_20240725-103717";
    LoadResult r = autoLoad({spin.string()});
    ASSERT_TRUE(isRecord(r));
    // The expected values below were read from this experiment's own files.
    const Spectrum& s = std::get<Spectrum>(r);
    // acqu.par: nrPnts 16384, bandwidth 2.5, b1Freq 80.4875791072845, lowestFrequency -868.510696664689
    ASSERT_EQ(s.shape(), Shape{16384});
    EXPECT_EQ(s.sw, std::vector<double>{2500.0});
    EXPECT_EQ(s.freq, std::vector<double>{80.4875791072845 * 1e6});
    EXPECT_NEAR(firstX(s, 0), -868.510696664689, 1e-6);
    // the complex floats after the 32-byte header and the x axis
    EXPECT_EQ(s.data.data[0][0], cplx(2034.201171875, -0.0));
    EXPECT_EQ(s.data.data[0][1], cplx(3651.19091796875, -1503.4395751953125));
    EXPECT_EQ(s.data.data[0][16383], cplx(-0.6135973930358887, -0.1724768728017807));
    EXPECT_EQ(meta(s, "# Scans"), "8");
    EXPECT_EQ(meta(s, "Experiment Name"), "1D");
    EXPECT_EQ(meta(s, "Receiver Gain"), "22");
    EXPECT_EQ(meta(s, "Recycle Delay [s]"), "15.0");
    EXPECT_EQ(meta(s, "Acquisition Time [s]"), realText(16384 * 400.0 * 1e-6));
    // Both Prospa directories lack lowestFrequency, so autoLoad must refuse them and name that
    // parameter.
    for (const char* prospa : {"magritek_prospa/dnplab_10mM_TEMPO_Water_35", "magritek_prospa/dnplab_toluene_10mM_Tempone_1"})
        EXPECT_TRUE(throwsLoad([&] { autoLoad({(dir / prospa).string()}); }, {"acqu.par", "lowestFrequency"})) << prospa;
}
