/*
 * Tests the Varian loader: parsing of procpar entries, decoding of synthetic fid and processed
 * data files, refusal of inconsistent headers with messages naming the file and field, and loading
 * of a corpus of real datasets. realPar and strPar build single procpar entries, procpar() joins a
 * fixed set of acquisition parameters that every data test writes beside its data file, and Fid
 * writes a file header, block headers and data values that Fid::value can recompute. Each expected
 * point is therefore the pair of values 2k and 2k+1, with the imaginary part negated, turned by
 * the procpar phase: rp 30 plus phfid 15 gives 45 degrees.
 */
#include "core/exceptions.h"
#include "io/specIO.h"
#include "io/varian.h"
#include "corpus.h"
#include "ioTestUtil.h"
#include "loaderTestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <numbers>

using namespace tarvik;
using namespace tarvik::test;

namespace {

// Builds one real or integer entry: a header line with the name, the subtype and fixed attribute
// fields, then a line with the value count and the values, then a "0 " line that closes the entry.
std::string realPar(const std::string& name, const std::string& values, int subtype = 1) {
    std::size_t n = 0;
    // Counts the space-separated tokens: each pass jumps to the next non-space and then to the
    // next space, so "1 2.5" gives n = 2 and leading or doubled spaces add nothing.
    for (std::size_t p = 0; (p = values.find_first_not_of(' ', p)) != std::string::npos; p = values.find(' ', p)) ++n;
    return name + " " + std::to_string(subtype) + " 1 1e+18 -1e+18 0 2 1 0 1 64\n" + std::to_string(n) + " " + values +
           " \n0 \n";
}

std::string strPar(const std::string& name, const std::vector<std::string>& values) {
    std::string t = name + " 2 2 8 0 0 2 1 0 1 64\n" + std::to_string(values.size());
    for (std::size_t k = 0; k < values.size(); ++k) t += (k ? "\n" : " ") + ("\"" + values[k] + "\"");
    return t + "\n0 \n";
}

// Besides the base entries, extra is appended last; nt uses subtype 7, so it is read as an integer
// and its metadata reads "16", not "16.0".
std::string procpar(const std::string& extra = "") {
    return realPar("sfrq", "100.5") + realPar("sw", "5000") + realPar("reffrq", "100.4999") + realPar("rp", "30") +
           realPar("phfid", "15") + realPar("nt", "16", 7) + realPar("at", "0.2048") + strPar("seqfil", {"s2pul"}) +
           realPar("gain", "30") + realPar("d1", "1") + strPar("time_complete", {"20240101T120000"}) +
           realPar("tof", "-12.5") + strPar("samplename", {"my sample"}) + extra;
}

// Describes a synthetic data file; the defaults give one block of one trace with 8 values, that is
// 4 complex points of 32-bit integers, and each block size field follows from the others unless
// overridden.
struct Fid {
    std::int32_t nblocks = 1, ntraces = 1, np = 8;
    std::int16_t status = 0x4;  // 32-bit integers
    std::int32_t nbheaders = 1;
    std::optional<std::int32_t> ebytes, tbytes, bbytes;  // overrides of consistent values
    std::size_t cut = 0;                                 // bytes removed from the end

    // The float bit and the 32-bit bit each give 4-byte values; with neither set, values are
    // 16-bit.
    int valueBytes() const { return (status & 0x8) || (status & 0x4) ? 4 : 2; }
    // Data value j of block b: distinct, and the sign alternates.
    double value(std::size_t b, std::size_t j) const {
        // For example block 1, value 6 gives 107, negated because 6 is a multiple of 3, so the
        // value is -107.
        const double v = static_cast<double>(100 * b + j + 1);
        return j % 3 == 0 ? -v : v;
    }
    // The file header is 32 bytes: six 32-bit fields, two 16-bit fields and the block-header
    // count; each block then holds 28 bytes per block header before its data.
    std::string bytes() const {
        const int eb = valueBytes();
        std::string s;
        s += bytesOf(nblocks, true) + bytesOf(ntraces, true) + bytesOf(np, true);
        s += bytesOf(ebytes.value_or(eb), true) + bytesOf(tbytes.value_or(np * eb), true);
        // Default block size: 1 trace × 8 values × 4 bytes + 28 × 1 header = 60 bytes.
        s += bytesOf(bbytes.value_or(ntraces * np * eb + 28 * nbheaders), true);
        s += bytesOf(std::int16_t{0}, true) + bytesOf(status, true) + bytesOf(nbheaders, true);
        for (std::int32_t b = 0; b < nblocks; ++b) {
            // block headers hold values that would stand out as data
            for (std::int32_t h = 0; h < 7 * nbheaders; ++h) s += bytesOf(std::int32_t{-999999}, true);
            for (std::int32_t j = 0; j < ntraces * np; ++j) {
                const double v = value(static_cast<std::size_t>(b), static_cast<std::size_t>(j));
                // Checking the float bit first makes it win when both type bits are set, as in
                // status 0xC.
                if (status & 0x8) s += bytesOf(static_cast<float>(v), true);
                else if (status & 0x4) s += bytesOf(static_cast<std::int32_t>(v), true);
                else s += bytesOf(static_cast<std::int16_t>(v), true);
            }
        }
        // Truncation happens after the whole file is built, so cut removes data bytes of the last
        // block first.
        s.resize(s.size() - cut);
        return s;
    }
};

// Multiplies by the unit phasor e^(iθ) with θ in radians; for example 90 degrees turns 1 into i.
cplx phased(cplx z, double degrees) { return z * std::polar(1.0, degrees * std::numbers::pi / 180.0); }

}  // namespace

// ---- parameter file -----------------------------------------------------------------

TEST(VarianPars, TypesListsAndStrings) {
    // Covers integer entries (subtype 7), a real list, an integer list, a large real, strings, a
    // string list ending in an empty value, a quoted value that runs over two lines, and an entry
    // after it that must still be found.
    const std::string text = realPar("np", "2048", 7) + realPar("sw", "5000", 7) + realPar("d", "1 2.5") +
                             realPar("ints", "1 2 3", 7) + realPar("big", "9.99999984307e+17") +
                             strPar("samplename", {"my sample"}) + strPar("dg", {"1:A:x;", "2:B:y;", ""}) +
                             "wrapped 2 2 8 0 0 2 1 0 1 64\n1 \"first line\nsecond line\"\n0 \n" +
                             strPar("after", {"ok"});
    // Each Value equality below checks the stored type as well as the number, so 2048 from subtype
    // 7 differs from a real.
    const VarianPars p = parseVarianPars(text);
    EXPECT_EQ(p.at("np"), Value(2048));
    EXPECT_EQ(p.at("sw"), Value(5000));
    EXPECT_EQ(p.at("d"), list(1.0, 2.5));
    EXPECT_EQ(p.at("ints"), list(1, 2, 3));
    EXPECT_EQ(p.at("big"), Value(9.99999984307e+17));
    EXPECT_EQ(p.at("samplename"), Value("my sample"));
    EXPECT_EQ(p.at("dg"), list("1:A:x;", "2:B:y;", ""));
    // a text value on several lines keeps its first line; reading goes on after it
    EXPECT_EQ(p.at("wrapped"), Value("first line"));
    EXPECT_EQ(p.at("after"), Value("ok"));
    // subtype 7 with a value that is no integer: all values become reals
    EXPECT_EQ(parseVarianPars(realPar("x", "1 2.5", 7)).at("x"), list(1.0, 2.5));
}

// Each text is one short entry that fails at a different step: a count that is not a number, fewer
// values than announced, a bad number, more string lines than remain, an unknown basic type (9),
// and a header with too few fields.
TEST(VarianPars, MalformedFilesAreRefused) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"np 7 1 0\nx 1\n0 \n", "count"},
        {"np 7 1 0\n3 1 2\n0 \n", "announces 3 values"},
        {"np 7 1 0\n1 abc\n0 \n", "not a number"},
        {"s 2 2 0\n40 \"a\"\n0 \n", "more than the lines left"},
        {"s 2 9 0\n1 \"a\"\n0 \n", "basic type"},
        {"np 7\n1 2\n0 \n", "fewer than three fields"},
    };
    // The second argument "pp" is the name the parser reports, and each error must mention it
    // along with the case's phrase.
    for (const auto& [text, mention] : cases)
        EXPECT_TRUE(throwsLoad([&] { parseVarianPars(text, "pp"); }, {"pp", mention})) << text;
}

// ---- data files ---------------------------------------------------------------------

TEST(VarianFid, OneDimensionalInt32FidIsConjugatedAndPhased) {
    // With np 2048 the single trace holds 1024 complex points; the loader is given the procpar
    // path and still reads the fid beside it.
    ScratchDir tmp;
    Fid f;
    f.np = 2048;
    writeBytes(tmp / "exp.fid" / "procpar", procpar());
    writeBytes(tmp / "exp.fid" / "fid", f.bytes());
    // a file of the directory loads the directory
    LoadResult r = autoLoad({(tmp / "exp.fid" / "procpar").string()});
    ASSERT_TRUE(isRecord(r));
    const Spectrum& s = std::get<Spectrum>(r);
    ASSERT_EQ(s.shape(), Shape{1024});
    // Points 0 and 1023 cover both ends of the trace; 1 and 511 check the pairing of values in
    // between.
    for (std::size_t k : {0u, 1u, 511u, 1023u})
        EXPECT_TRUE(near(s.data.data[0][k], phased(cplx(f.value(0, 2 * k), -f.value(0, 2 * k + 1)), 45.0))) << k;
    // Frequencies in procpar are in MHz and come back in Hz, for example 100.5 becomes 1.005e8.
    EXPECT_EQ(s.freq, std::vector<double>{100.5 * 1e6});
    EXPECT_EQ(s.sw, std::vector<double>{5000.0});
    EXPECT_EQ(s.ref[0], 100.4999 * 1e6);
    EXPECT_EQ(s.spec, std::vector<int>{0});
    // The directory "exp.fid" gives the name "exp", without its extension.
    EXPECT_EQ(s.name, "exp");
    EXPECT_EQ(s.history, std::vector<std::string>{"Varian data loaded from " + (tmp / "exp.fid" / "fid").string()});
    EXPECT_EQ(meta(s, "# Scans"), "16");
    EXPECT_EQ(meta(s, "Acquisition Time [s]"), "0.2048");
    EXPECT_EQ(meta(s, "Experiment Name"), "s2pul");
    // gain and d1 are reals (subtype 1), so they are shown with a decimal, unlike the integer nt.
    EXPECT_EQ(meta(s, "Receiver Gain"), "30.0");
    EXPECT_EQ(meta(s, "Recycle Delay [s]"), "1.0");
    EXPECT_EQ(meta(s, "Time Completed"), "20240101T120000");
    EXPECT_EQ(meta(s, "Offset [Hz]"), "-12.5");
    EXPECT_EQ(meta(s, "Sample"), "my sample");
}

// Each case writes 6 values (3 points) with its own value type and block-header count; the -999999
// header words would show up in the points if the loader skipped the wrong number of bytes.
TEST(VarianFid, ValueTypesFromTheStatusWord) {
    struct Case {
        const char* what;
        std::int16_t status;
        std::int32_t nbheaders;
    };
    const std::vector<Case> cases = {
        {"16-bit integers, block headers of 14 values", 0x0, 1},
        {"32-bit integers", 0x4, 1},
        {"floats", 0x8, 1},
        {"the float bit wins over the 32-bit bit", 0xC, 1},
        {"two block headers per block", 0x4, 2},
        {"no block headers", 0x8, 0},
    };
    for (const auto& c : cases) {
        ScratchDir tmp;
        Fid f;
        f.status = c.status;
        f.nbheaders = c.nbheaders;
        f.np = 6;
        const std::string bytes = f.bytes();
        writeBytes(tmp / "procpar", procpar());
        writeBytes(tmp / "fid", bytes);
        // Here the directory itself is passed, rather than a file inside it.
        const Spectrum s = loadVarianFile(tmp.path.string());
        ASSERT_EQ(s.shape(), Shape{3}) << c.what;
        for (std::size_t k = 0; k < 3; ++k)
            EXPECT_TRUE(near(s.data.data[0][k], phased(cplx(f.value(0, 2 * k), -f.value(0, 2 * k + 1)), 45.0)))
                << c.what << " point " << k << " " << s.data.data[0][k];
    }
}

// Builds one file of several blocks without sw1, and one 2-D file of several traces per block with
// sw1 and refsource1, and checks how blocks and traces map to rows.
TEST(VarianFid, ArrayedAndTwoDimensionalExperiments) {
    {
        // arrayed 1-D without sw1: 16 rows, outer axis of width 1 at 0 Hz
        ScratchDir tmp;
        Fid f;
        f.nblocks = 16;
        f.np = 2048;
        writeBytes(tmp / "procpar", procpar());
        writeBytes(tmp / "fid", f.bytes());
        const Spectrum s = loadVarianFile(tmp.path.string());
        // 16 blocks of 2048 values give 16 rows of 1024 points.
        ASSERT_EQ(s.shape(), (Shape{16, 1024}));
        EXPECT_EQ(s.sw, (std::vector<double>{1.0, 5000.0}));
        EXPECT_EQ(s.freq, (std::vector<double>{0.0, 100.5 * 1e6}));
        EXPECT_FALSE(s.ref[0].has_value());
        EXPECT_EQ(s.spec, (std::vector<int>{0, 0}));
        // Index b * 1024 + 3 is point 3 of row b, made from values 6 and 7 of block b.
        for (std::size_t b : {0u, 7u, 15u})
            EXPECT_TRUE(near(s.data.data[0][b * 1024 + 3], phased(cplx(f.value(b, 6), -f.value(b, 7)), 45.0))) << b;
    }
    {
        // 2-D with the indirect frequency named by refsource1; two traces a
        // block are two rows
        ScratchDir tmp;
        // 3 blocks × 2 traces give 6 rows; each trace of 4 values gives 2 points.
        Fid f;
        f.nblocks = 3;
        f.ntraces = 2;
        f.np = 4;
        f.nbheaders = 2;
        // refsource1 names dfrq2, so the indirect axis takes 25.25 MHz from dfrq2 rather than a
        // default parameter, and reffrq1 gives its reference.
        writeBytes(tmp / "procpar", procpar(realPar("sw1", "2000") + strPar("refsource1", {"dfrq2"}) +
                                            realPar("dfrq2", "25.25") + realPar("reffrq1", "25.2")));
        writeBytes(tmp / "fid", f.bytes());
        const Spectrum s = loadVarianFile(tmp.path.string());
        ASSERT_EQ(s.shape(), (Shape{6, 2}));
        EXPECT_EQ(s.sw, (std::vector<double>{2000.0, 5000.0}));
        EXPECT_EQ(s.freq, (std::vector<double>{25.25 * 1e6, 100.5 * 1e6}));
        EXPECT_EQ(s.ref[0], 25.2 * 1e6);
        // row 3 is the second trace of block 1
        EXPECT_TRUE(near(s.data.data[0][3 * 2 + 1], phased(cplx(f.value(1, 6), -f.value(1, 7)), 45.0)));
    }
}

// Status 0x2 beside the float bit marks processed spectrum data: the axis is flagged as a spectrum
// and the points come back in reverse order, conjugated but not phased.
TEST(VarianFid, SpectraAreReversedNotPhased) {
    ScratchDir tmp;
    Fid f;
    f.status = 0x8 | 0x2;
    f.np = 8;
    writeBytes(tmp / "exp" / "procpar", procpar());
    // The data file sits in exp/datdir while procpar sits in exp, one level above the directory
    // that is loaded.
    writeBytes(tmp / "exp" / "datdir" / "data", f.bytes());
    // a processed data file in a subdirectory finds procpar one level up
    LoadResult r = autoLoad({(tmp / "exp" / "datdir").string()});
    ASSERT_TRUE(isRecord(r));
    const Spectrum& s = std::get<Spectrum>(r);
    ASSERT_EQ(s.shape(), Shape{4});
    EXPECT_EQ(s.spec, std::vector<int>{1});
    for (std::size_t k = 0; k < 4; ++k)
        EXPECT_EQ(s.data.data[0][3 - k], cplx(f.value(0, 2 * k), -f.value(0, 2 * k + 1))) << k;
}

// Bits 0x20 and, in the second pass, 0x200 are added to a float spectrum of 8 blocks of 4 values;
// only the first pair of each block is kept, giving 2 rows of 4 points, and 0x200 reverses each
// row.
TEST(VarianFid, HypercomplexSpectrumTakesEveryFourthPairPerBlock) {
    for (const bool flipped : {false, true}) {
        ScratchDir tmp;
        Fid f;
        f.status = static_cast<std::int16_t>(0x8 | 0x2 | 0x20 | (flipped ? 0x200 : 0));
        f.nblocks = 8;
        f.np = 4;
        f.nbheaders = 2;
        writeBytes(tmp / "procpar", procpar(realPar("sw1", "2000") + realPar("dfrq", "25") + realPar("reffrq1", "25")));
        writeBytes(tmp / "fid", f.bytes());
        const Spectrum s = loadVarianFile(tmp.path.string());
        ASSERT_EQ(s.shape(), (Shape{2, 4})) << flipped;
        EXPECT_EQ(s.spec, (std::vector<int>{1, 1}));
        // values of all blocks in order, headers left out: block b holds 4
        for (std::size_t r = 0; r < 2; ++r)
            for (std::size_t c = 0; c < 4; ++c) {
                // For example r = 1, c = 2 gives k = 24: block 6, values 0 and 1, that is -601 and
                // 602, so the point expected is (-601, -602).
                const std::size_t k = 4 * (r * 4 + c);  // index of the real value
                const cplx expected(f.value(k / 4, k % 4), -f.value(k / 4, k % 4 + 1));
                EXPECT_EQ(s.data.data[0][r * 4 + (flipped ? 3 - c : c)], expected) << flipped << " " << r << " " << c;
            }
    }
}

// Each case breaks one field of an otherwise consistent default file, and the error must name both
// the fid path and that field.
TEST(VarianFid, InconsistentHeadersAreRefusedNamingFileAndField) {
    struct Case {
        const char* what;
        std::function<void(Fid&)> change;
        std::string mention;
    };
    const std::vector<Case> cases = {
        {"no blocks", [](Fid& f) { f.nblocks = 0; }, "number of blocks"},
        {"negative traces", [](Fid& f) { f.ntraces = -1; }, "traces per block"},
        {"odd np", [](Fid& f) { f.np = 7; }, "values per trace"},
        {"bytes per value", [](Fid& f) { f.ebytes = 2; }, "bytes per value"},
        {"bytes per trace", [](Fid& f) { f.tbytes = 12; }, "bytes per trace"},
        {"bytes per block", [](Fid& f) { f.bbytes = 64; }, "bytes per block"},
        {"short file", [](Fid& f) { f.cut = 1; }, "blocks of"},
        {"bit 15", [](Fid& f) { f.status = static_cast<std::int16_t>(0x8004); }, "bit 15"},
        {"huge sizes", [](Fid& f) {
             f.nblocks = 0x7fffffff;
             f.nbheaders = 0;
         }, "blocks of"},
        {"hypercomplex needs four traces", [](Fid& f) { f.status = 0x8 | 0x2 | 0x20; }, "multiple of 4"},
    };
    for (const auto& c : cases) {
        ScratchDir tmp;
        Fid f;
        c.change(f);
        std::string bytes;
        // Building that file through Fid would write 2^31 blocks, so a small file is made instead
        // and only its header block count, the first 4 bytes, is replaced.
        if (std::string(c.what) == "huge sizes") {
            Fid g;
            g.nbheaders = 0;
            bytes = g.bytes();
            bytes.replace(0, 4, bytesOf(std::int32_t{0x7fffffff}, true));
        } else {
            bytes = f.bytes();
        }
        writeBytes(tmp / "procpar", procpar());
        writeBytes(tmp / "fid", bytes);
        EXPECT_TRUE(throwsLoad([&] { loadVarianFile(tmp.path.string()); }, {(tmp / "fid").string(), c.mention}))
            << c.what;
    }
    {
        // A fid without procpar, a procpar without sfrq, and a fid of 20 bytes, shorter than the
        // 32-byte file header, each fail with their own message.
        ScratchDir tmp;
        writeBytes(tmp / "fid", Fid().bytes());
        EXPECT_TRUE(throwsLoad([&] { loadVarianFile(tmp.path.string()); }, {"procpar"}));
        writeBytes(tmp / "procpar", realPar("sw", "5000"));
        EXPECT_TRUE(throwsLoad([&] { loadVarianFile(tmp.path.string()); }, {"procpar", "sfrq"}));
        writeBytes(tmp / "procpar", procpar());
        writeBytes(tmp / "fid", Fid().bytes().substr(0, 20));
        EXPECT_TRUE(throwsLoad([&] { loadVarianFile(tmp.path.string()); }, {"fid", "outside the file"}));
    }
}

// ---- corpus ---------------------------------------------------------------------------

TEST(VarianCorpus, EveryDatasetLoads) {
    // Each case lists procpar values and the first two raw data values of a real dataset, so the
    // loaded first point can be rebuilt and compared.
    const auto dir = CORPUS_DIR_OR_SKIP();
    struct Case {
        const char* dir;
        Shape shape;
        double sfrq, sw, reffrq, rp;  // procpar (phfid is 0 in all)
        std::optional<double> sw1;
        const char* nt;
        const char* seqfil;
        // the first two data values of the fid (after the file and block header)
        double v0, v1;
    };
    const std::vector<Case> cases = {
        {"cheminfo_13C.fid", {32768}, 150.8341007, 37878.7878788, 150.817510743, -142.5202627, {}, "4096", "s2pul",
         320.91119384765625, 1.90095853805542},
        {"cheminfo_1H.fid", {16384}, 599.7931758, 6009.61538462, 599.790763004, 61.2830518187, {}, "32", "s2pul",
         378157.1875, 656842.125},
        {"cheminfo_gDQCOSY.fid", {400, 901}, 599.7931758, 6009.61538462, 599.790763004, 61.2830518187, 6009.61538462,
         "8", "gDQCOSY", 11.48135757446289, -2.3751606941223145},
        {"dnplab_10mM_tempol_in_water_mw_off.fid", {131072}, 14.1769502, 100000, 14.2329695195, -5.57359313965, {},
         "4", "s2pul", 362654, -41558},
        {"nmrml_FAM013_AHTM.PROTON_04.fid", {32768}, 599.8311617, 12019.2307692, 599.826355589, 99.9955916903, {},
         "160", "s2pul", -214394.875, 734592.625},
        {"nmrml_HMDB00005.fid", {24001}, 499.8192724, 6000.15000375, 499.816882219, 202.958435208, {}, "128",
         "metnoesy", 24312, 2492},
        {"nmrpy_test2.fid", {16384}, 242.8758083, 12143.2908318, 242.877022636, -171.394357079, {}, "1000", "s2pul",
         -164781.453125, 70041.6484375},
        {"dnplab_autophase_example_data/PROTON_01.fid", {2048}, 14.6045652, 50000, 14.6410451244, 22.7791175842, {},
         "64", "s2pul", 665310, -1039965},
        {"dnplab_autophase_example_data/PROTON_07.fid", {2048}, 14.6045652, 50000, 14.6410451244, 7.5254899869e-05,
         {}, "64", "s2pul", 2392132, -3252220},
        {"dnplab_autophase_example_data/PROTON_13.fid", {2048}, 14.6045652, 50000, 14.6410451244, 82.2982891947, {},
         "64", "s2pul", 11530175, -14111930},
    };
    for (const auto& c : cases) {
        const fs::path path = dir / "varian" / c.dir;
        LoadResult r = autoLoad({path.string()});
        ASSERT_TRUE(isRecord(r)) << c.dir;
        const Spectrum& s = std::get<Spectrum>(r);
        EXPECT_EQ(s.shape(), c.shape) << c.dir;
        // back() picks the direct dimension, which is the only one for 1-D data and the second for
        // gDQCOSY.
        EXPECT_EQ(s.freq.back(), c.sfrq * 1e6) << c.dir;
        EXPECT_EQ(s.sw.back(), c.sw) << c.dir;
        EXPECT_EQ(s.ref.back(), c.reffrq * 1e6) << c.dir;
        if (c.sw1) {
            EXPECT_EQ(s.sw[0], *c.sw1) << c.dir;
        }
        // Every corpus dataset is a fid, so no axis is flagged as a spectrum.
        EXPECT_EQ(s.spec, std::vector<int>(c.shape.size(), 0)) << c.dir;
        // phfid is 0 here, so the phase is rp alone; 1e-14 is passed as the tolerance.
        EXPECT_TRUE(near(s.data.data[0][0], phased(cplx(c.v0, -c.v1), c.rp), 1e-14)) << c.dir;
        EXPECT_TRUE(s.data.data[0].allFinite()) << c.dir;
        EXPECT_EQ(meta(s, "# Scans"), c.nt) << c.dir;
        EXPECT_EQ(meta(s, "Experiment Name"), c.seqfil) << c.dir;
    }
    // the gDQCOSY's indirect frequency is named by refsource1 ("sfrq")
    const Spectrum cosy = loadVarianFile((dir / "varian/cheminfo_gDQCOSY.fid").string());
    EXPECT_EQ(cosy.freq[0], 599.7931758 * 1e6);
    EXPECT_EQ(cosy.ref[0], 599.790776633 * 1e6);
    // last two values of the last block: -129.7110595703125, 83.75723266601562
    EXPECT_TRUE(near(cosy.data.data[0][400 * 901 - 1],
                     phased(cplx(-129.7110595703125, -83.75723266601562), 61.2830518187), 1e-14));
    EXPECT_EQ(meta(cosy, "Sample"), "THA-F22-23");
    // upper-case FID/PROCPAR names are not a Varian directory
    LoadResult upper = autoLoad({(dir / "varian/nmrml_HMDB00001.fid").string()});
    EXPECT_TRUE(std::holds_alternative<NothingLoaded>(upper));
}
