/*
 * Tests the Chemagnetics loader, which reads the "acq" and "acq_2" parameter files and the "data"
 * file of an experiment directory. The helpers write a directory with known parameters and 32-bit
 * integer data, stored as all real parts followed by all imaginary parts. point(k) gives the
 * complex value that the loader should rebuild at index k. The tests cover the parsing of time
 * units, the 1-D record and its metadata, how the size of the indirect dimension is chosen, the
 * merging of key lists, and the refusal of bad input.
 */
#include "core/exceptions.h"
#include "io/chemagnetics.h"
#include "io/specIO.h"
#include "ioTestUtil.h"
#include "loaderTestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

using namespace tarvik;
using namespace tarvik::test;

namespace {

// acq lines of a 1-D experiment of `al` points; `extra` lines are appended.
std::string acq(int al, const std::string& dw = "20us", const std::string& extra = "") {
    // ch1=2 makes sf2 the observe frequency, and dw sets the dwell time, so sw = 1/dw.
    return "al=" + std::to_string(al) + "\nch1=2\nsf1=100.0\nsf2=300.125\ndw=" + dw +
           "\nna=16\naqtm=10.24ms\nppfn=one=pulse\nrg=12\npd=2s\n" + extra;
}

const char* ACQ2 = "end_date=01/02/2003\nend_time=12:34:56\n";

// The data file: first all real parts, then all imaginary parts.
std::string dataFile(std::size_t points) {
    std::vector<std::int32_t> v;
    // Real parts are k+1 with the sign alternating, so a swap of real and imaginary parts or an
    // off-by-one shows up in the checks.
    for (std::size_t k = 0; k < points; ++k) v.push_back(static_cast<std::int32_t>(k + 1) * (k % 2 ? -1 : 1));
    for (std::size_t k = 0; k < points; ++k) v.push_back(static_cast<std::int32_t>(1000 + k));
    return bytesOf(v, true);
}

// Must match dataFile: real part ±(k+1), imaginary part 1000+k.
cplx point(std::size_t k) { return cplx(static_cast<double>(k + 1) * (k % 2 ? -1 : 1), 1000.0 + static_cast<double>(k)); }

void writeExperiment(const fs::path& dir, const std::string& acqText, std::size_t points) {
    writeBytes(dir / "acq", acqText);
    writeBytes(dir / "acq_2", ACQ2);
    writeBytes(dir / "data", dataFile(points));
}

}  // namespace

TEST(Chemagnetics, TimeUnits) {
    struct Case {
        const char* text;
        double seconds;
    };
    // The unit suffix is "us", "ms" or "s"; a bare number counts as seconds, and surrounding
    // blanks are ignored.
    const std::vector<Case> cases = {{"20us", 2e-5}, {"1.5ms", 0.0015}, {"2s", 2.0}, {"0.25", 0.25}, {" 4 us ", 4e-6}};
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(convertChemVal(c.text), c.seconds) << c.text;
    // Refused: unknown or split units, a unit without a number, an empty string, a non-number, and
    // a value that overflows a double.
    for (const char* bad : {"20u", "20 m", "ms", "", "x s", "1e400us"})
        EXPECT_TRUE(throwsLoad([&] { convertChemVal(bad); }, {})) << bad;
}

TEST(Chemagnetics, OneDimensionalRecord) {
    ScratchDir tmp;
    const fs::path exp = tmp / "chem1";
    writeExperiment(exp, acq(4), 4);
    LoadResult r = autoLoad({(exp / "acq").string()});
    ASSERT_TRUE(isRecord(r));
    const Spectrum& s = std::get<Spectrum>(r);
    ASSERT_EQ(s.shape(), Shape{4});
    for (std::size_t k = 0; k < 4; ++k) EXPECT_EQ(s.data.data[0][k], point(k)) << k;
    // the observe channel is ch1 = 2
    EXPECT_EQ(s.freq, std::vector<double>{300.125 * 1e6});
    // 1/20 µs = 50000 Hz.
    EXPECT_NEAR(s.sw[0], 50000.0, 50000.0 * 1e-12);
    EXPECT_FALSE(s.ref[0].has_value());
    EXPECT_EQ(s.spec, std::vector<int>{0});
    EXPECT_EQ(s.name, "chem1");
    EXPECT_EQ(s.history, std::vector<std::string>{"Chemagnetics data loaded from " + (exp / "data").string()});
    EXPECT_EQ(meta(s, "# Scans"), "16");
    // aqtm=10.24ms is converted to seconds.
    EXPECT_EQ(meta(s, "Acquisition Time [s]"), "0.01024");
    EXPECT_EQ(meta(s, "Experiment Name"), "one=pulse");  // all text after the first "="
    EXPECT_EQ(meta(s, "Receiver Gain"), "12.0");
    EXPECT_EQ(meta(s, "Recycle Delay [s]"), "2.0");
    EXPECT_EQ(meta(s, "Time Completed"), "01/02/2003 12:34:56");
}

TEST(Chemagnetics, IndirectSizeFromArraysOrAl2) {
    struct Case {
        const char* what;
        std::string extra;
        std::size_t rows;
        double sw1;
    };
    const std::vector<Case> cases = {
        {"two arrays of 8 and 4 values", "use_array=1\narray_num_values_pw=8\narray_num_values_tau=4\nal2=5\ndw2=1ms\n",
         32, 1.0},
        {"arrays not in use: al2 and dw2", "use_array=0\narray_num_values_pw=8\nal2=3\ndw2=1ms\n", 3, 1000.0},
        {"al2 without dw2", "al2=2\n", 2, 1.0},
        {"no indirect keys", "", 1, 0.0},
    };
    for (const auto& c : cases) {
        ScratchDir tmp;
        // Each row holds al = 2 points, so 2 × rows points are written.
        writeExperiment(tmp.path, acq(2, "10us", c.extra), 2 * c.rows);
        const Spectrum s = loadChemFile(tmp.path.string());
        if (c.rows == 1) {
            EXPECT_EQ(s.shape(), Shape{2}) << c.what;
            continue;
        }
        ASSERT_EQ(s.shape(), (Shape{c.rows, 2})) << c.what;
        EXPECT_NEAR(s.sw[0], c.sw1, c.sw1 * 1e-12) << c.what;
        EXPECT_EQ(s.freq, (std::vector<double>{300.125e6, 300.125e6})) << c.what;
        EXPECT_EQ(s.spec, (std::vector<int>{0, 0})) << c.what;
        // The last point of the file must land at flat index 2·rows − 1, which shows the rows are
        // stored one after another.
        EXPECT_EQ(s.data.data[0][2 * c.rows - 1], point(2 * c.rows - 1)) << c.what;
    }
}

TEST(Chemagnetics, IndexedKeysFormLists) {
    ScratchDir tmp;
    // a[0] and a[1] in acq and a[2] in acq_2 merge into one list, the line without "=" is skipped,
    // and the key and value of "  c = x " are trimmed.
    writeBytes(tmp / "acq", "a[0]=1\na[1]=2\nb=1\nb=2\nno equals sign\n  c = x \n");
    writeBytes(tmp / "acq_2", "a[2]=3\n");
    const ChemPars p = chemGetPars(tmp.path.string());
    EXPECT_EQ(p.at("a"), list("1", "2", "3"));
    EXPECT_EQ(p.at("b"), Value("2"));  // later lines replace earlier ones
    EXPECT_EQ(p.at("c"), Value("x"));
    EXPECT_EQ(p.size(), 3u);
}

TEST(Chemagnetics, BadParametersAndDataAreRefused) {
    struct Case {
        const char* what;
        std::string acqText;
        std::size_t points;  // written to the data file
        std::vector<std::string> mentions;
    };
    const std::vector<Case> cases = {
        {"unit u", acq(4, "20u"), 4, {"acq", "dw", "20u"}},
        {"zero dwell", acq(4, "0us"), 4, {"acq", "dw"}},
        {"missing al", "ch1=1\nsf1=100\ndw=1us\n", 4, {"acq", "al"}},
        {"al zero", acq(0), 4, {"acq", "al"}},
        {"missing observe frequency", "al=4\nch1=3\nsf1=100\ndw=1us\n", 4, {"acq", "sf3"}},
        {"short data", acq(4), 3, {"data", "bytes"}},
        {"long data", acq(4), 5, {"data", "bytes"}},
        {"array product overflows", acq(4, "1us", "use_array=1\narray_num_values_a=4294967296\narray_num_values_b=4294967296\n"),
         4, {"acq"}},
    };
    for (const auto& c : cases) {
        ScratchDir tmp;
        writeExperiment(tmp.path, c.acqText, c.points);
        EXPECT_TRUE(throwsLoad([&] { loadChemFile(tmp.path.string()); }, c.mentions)) << c.what;
    }
    // An experiment without acq_2 is refused with an error naming that file.
    ScratchDir tmp;
    writeBytes(tmp / "acq", acq(4));
    writeBytes(tmp / "data", dataFile(4));
    EXPECT_TRUE(throwsLoad([&] { loadChemFile(tmp.path.string()); }, {"acq_2"}));
}
