/*
 * Checks the NMRPipe loader against synthetic files and a corpus of real ones. Pipe holds the
 * dimensions and flags: header() writes them into fixed slots of 512 floats, and file() appends
 * the float data after them. The tests cover how complex data splits into hypercomplex parts and
 * how transformed axes are reversed. They also cover how numbered series, streams and cubes are
 * stacked, and check that bad headers are refused with a message naming the file and the field.
 */
#include "core/exceptions.h"
#include "io/pipe.h"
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

// Header slots: 0 = 4th, 1 = 3rd, 2 = F1, 3 = F2.
constexpr int SIZE[4] = {32, 15, 219, 99}, QUAD[4] = {54, 51, 55, 56}, FT[4] = {31, 13, 222, 220},
              OBS[4] = {28, 10, 218, 119}, SW[4] = {29, 11, 229, 100}, ORIG[4] = {30, 12, 249, 101};

// One dimension as the header states it. ft 1 marks a transformed axis, for which the tests expect
// spec 1 and reversed points. The corpus test reads obs in MHz and sw and orig in Hz.
struct Dim {
    int size = 1;
    int quad = 1;  // 0 complex, 1 real
    int ft = 0;
    float obs = 100.0f, sw = 1000.0f, orig = 0.0f;
};

struct Pipe {
    std::vector<Dim> dims;  // outermost first; the last is F2
    // fileCount, pipe and cube go into slots 442, 57 and 447. big is passed to bytesOf for the
    // header and the data alike, so both use one byte order.
    int fileCount = 1, pipe = 0, cube = 0;
    bool big = false;

    std::vector<float> header() const {
        std::vector<float> h(512, 0.0f);
        // The bad-header test changes this byte-order word to 1.0 and expects a refusal.
        h[2] = 2.345f;
        h[9] = static_cast<float>(dims.size());
        h[442] = static_cast<float>(fileCount);
        h[57] = static_cast<float>(pipe);
        h[447] = static_cast<float>(cube);
        // Every slot starts as one real point, so unused outer slots add nothing to the data size.
        for (int s = 0; s < 4; ++s) {
            h[SIZE[s]] = 1.0f;
            h[QUAD[s]] = 1.0f;
        }
        for (std::size_t a = 0; a < dims.size(); ++a) {
            // Dimensions fill the last slots: with two dims, a=0 goes to slot 2 (F1) and a=1 to
            // slot 3 (F2); a single dim lands in F2.
            const int s = static_cast<int>(4 - dims.size() + a);
            const Dim& d = dims[a];
            h[SIZE[s]] = static_cast<float>(d.size);
            h[QUAD[s]] = static_cast<float>(d.quad);
            h[FT[s]] = static_cast<float>(d.ft);
            h[OBS[s]] = d.obs;
            h[SW[s]] = d.sw;
            h[ORIG[s]] = d.orig;
        }
        return h;
    }
    std::string file(const std::vector<float>& data) const { return bytesOf(header(), big) + bytesOf(data, big); }
};

// Value k + offset at position k, so each loaded value shows where it sat in the file.
std::vector<float> ramp(std::size_t n, float offset = 0.0f) {
    std::vector<float> v;
    for (std::size_t k = 0; k < n; ++k) v.push_back(static_cast<float>(k) + offset);
    return v;
}

}  // namespace

TEST(Pipe, OneDimensionalSpectrumIsReversedWithItsFirstPointAtTheOrigin) {
    for (const bool big : {false, true}) {
        ScratchDir tmp;
        Pipe p;
        p.big = big;
        // 1024 complex, transformed F2 points with obs 500 MHz, sw 5000 Hz and orig -1000 Hz.
        p.dims = {Dim{1024, 0, 1, 500.0f, 5000.0f, -1000.0f}};
        writeBytes(tmp / "h.ft", p.file(ramp(2048)));  // 1024 reals, then 1024 imaginaries
        LoadResult r = autoLoad({(tmp / "h.ft").string()});
        ASSERT_TRUE(isRecord(r)) << big;
        const Spectrum& s = std::get<Spectrum>(r);
        ASSERT_EQ(s.shape(), Shape{1024});
        // Reversal maps loaded point k to file real 1023-k and imaginary 1024+1023-k.
        for (std::size_t k : {0u, 1u, 1023u}) EXPECT_EQ(s.data.data[0][k], cplx(1023.0 - k, 2047.0 - k)) << k;
        EXPECT_EQ(s.spec, std::vector<int>{1});
        EXPECT_EQ(s.sw, std::vector<double>{5000.0});
        EXPECT_EQ(s.freq, std::vector<double>{500.0 * 1e6});
        // With n = 1024, floor(n/2)/n * sw = 2500 Hz, so orig -1000 requires freq - ref = 1500 Hz.
        EXPECT_NEAR(-512.0 / 1024.0 * s.sw[0] + s.freq[0] - *s.ref[0], -1000.0, 1e-6);
        EXPECT_EQ(s.history, std::vector<std::string>{"NMRpipe data loaded from " + (tmp / "h.ft").string()});
    }
}

TEST(Pipe, ComplexIndirectAxesSplitIntoHypercomplexParts) {
    ScratchDir tmp;
    Pipe p;
    p.dims = {Dim{128, 0, 0, 50.0f, 2000.0f, 0.0f}, Dim{4, 0, 0}};
    // row r holds 4 reals (8r + 0..3) and 4 imaginaries (8r + 4..7)
    writeBytes(tmp / "t.fid", p.file(ramp(128 * 8)));
    const Spectrum s = loadPipe((tmp / "t.fid").string());
    ASSERT_EQ(s.shape(), (Shape{64, 4}));
    EXPECT_EQ(s.data.hyper, (std::vector<int>{0, 1}));
    // Part 0 point r comes from file row 2r at float 16r, and part 1 from row 2r+1 at 16r+8.
    // Within a row the imaginaries sit 4 floats after the reals.
    for (std::size_t r : {0u, 31u, 63u})
        for (std::size_t c : {0u, 3u}) {
            EXPECT_EQ(s.data.data[0][r * 4 + c], cplx(16.0 * r + c, 16.0 * r + c + 4)) << r;
            EXPECT_EQ(s.data.data[1][r * 4 + c], cplx(16.0 * r + 8 + c, 16.0 * r + 12 + c)) << r;
        }
    // The second axis keeps Dim's default obs of 100 MHz.
    EXPECT_EQ(s.freq, (std::vector<double>{50.0e6, 100.0e6}));
    EXPECT_EQ(s.spec, (std::vector<int>{0, 0}));
}

TEST(Pipe, RealDirectAxisWithComplexRowsTwiceTheHeaderSize) {
    ScratchDir tmp;
    Pipe p;
    // The header says 4 F1 rows, but the file stores complex rows of a real F2 as 8 rows of 3
    // floats, and the loader accepts this doubled count.
    p.dims = {Dim{4, 0, 0}, Dim{3, 1, 1}};
    writeBytes(tmp / "d.ft1", p.file(ramp(8 * 3)));  // 8 rows, not 4
    const Spectrum s = loadPipe((tmp / "d.ft1").string());
    ASSERT_EQ(s.shape(), (Shape{4, 3}));
    EXPECT_EQ(s.data.hyper, (std::vector<int>{0, 1}));
    // rows alternate real and imaginary; the direct axis is reversed
    EXPECT_EQ(s.data.data[0][1 * 3 + 0], cplx(8, 0));  // file row 2 holds 6, 7, 8
    EXPECT_EQ(s.data.data[1][1 * 3 + 0], cplx(11, 0));  // file row 3 holds 9, 10, 11
    // any other disagreement with the file size is refused
    writeBytes(tmp / "e.ft1", p.file(ramp(8 * 3 + 1)));
    // One extra float matches neither the declared size nor the doubled one, so the load is
    // refused.
    EXPECT_TRUE(throwsLoad([&] { loadPipe((tmp / "e.ft1").string()); }, {"e.ft1", "bytes"}));
}

TEST(Pipe, SeriesStreamsAndCubes) {
    {
        // 3-D series test1.ft3 ... test4.ft3, stacked as the outer axis
        ScratchDir tmp;
        Pipe p;
        // Each file holds one 2 x 3 plane, offset by 100 k for file k.
        p.dims = {Dim{4, 1, 1}, Dim{2, 1, 0}, Dim{3, 1, 0}};
        p.fileCount = 4;
        for (int k = 1; k <= 4; ++k)
            writeBytes(tmp / ("test00" + std::to_string(k) + ".ft3"), p.file(ramp(6, 100.0f * k)));
        // Opening the third file still loads all four, so the series comes from the name's digits
        // and the header's file count.
        const Spectrum s = loadPipe((tmp / "test003.ft3").string());
        ASSERT_EQ(s.shape(), (Shape{4, 2, 3}));
        // the transformed outer axis is reversed: file 4 comes first
        EXPECT_EQ(s.data.data[0][0], cplx(400.0, 0.0));
        // Flat index 3*6+5 is the last point of the last plane, taken from file 1: 100 + 5.
        EXPECT_EQ(s.data.data[0][3 * 6 + 5], cplx(105.0, 0.0));
        EXPECT_EQ(s.spec, (std::vector<int>{1, 0, 0}));
        // A gap in the numbering is refused, naming the absent file.
        std::filesystem::remove(tmp / "test002.ft3");
        EXPECT_TRUE(throwsLoad([&] { loadPipe((tmp / "test001.ft3").string()); }, {"test002.ft3", "missing"}));
        writeBytes(tmp / "plain.ft3", p.file(ramp(6)));
        // A name without digits cannot place the file in a series.
        EXPECT_TRUE(throwsLoad([&] { loadPipe((tmp / "plain.ft3").string()); }, {"plain.ft3", "digits"}));
        // A declared count of 1000 is refused as a number of files.
        p.fileCount = 1000;
        writeBytes(tmp / "test001.ft3", p.file(ramp(6)));
        EXPECT_TRUE(throwsLoad([&] { loadPipe((tmp / "test001.ft3").string()); }, {"number of files"}));
    }
    {
        // 3-D stream with complex 3rd and F1 dimensions: four parts
        ScratchDir tmp;
        Pipe p;
        // 4 complex 3rd points, 4 complex F1 points and 2 real F2 points take 32 floats in one
        // stream. They load as 2 x 2 x 2 points in four parts.
        p.dims = {Dim{4, 0, 0}, Dim{4, 0, 0}, Dim{2, 1, 0}};
        p.pipe = 1;
        writeBytes(tmp / "s.fid", p.file(ramp(32)));
        const Spectrum s = loadPipe((tmp / "s.fid").string());
        ASSERT_EQ(s.shape(), (Shape{2, 2, 2}));
        EXPECT_EQ(s.data.hyper, (std::vector<int>{0, 1, 2, 3}));
        // value at (plane, row, col): 8 plane + 2 row + col; mask 1 = odd planes, 2 = odd rows
        EXPECT_EQ(s.data.data[0][1 * 4 + 1 * 2 + 1], cplx(8 * 2 + 2 * 2 + 1, 0));
        EXPECT_EQ(s.data.data[1][1 * 4 + 1 * 2 + 1], cplx(8 * 3 + 2 * 2 + 1, 0));
        EXPECT_EQ(s.data.data[2][1 * 4 + 1 * 2 + 1], cplx(8 * 2 + 2 * 3 + 1, 0));
        EXPECT_EQ(s.data.data[3][1 * 4 + 1 * 2 + 1], cplx(8 * 3 + 2 * 3 + 1, 0));
    }
    {
        // 4-D series of cubes
        ScratchDir tmp;
        Pipe p;
        // Each cube holds 2 x 2 x 2 floats offset by 10 k; with cube set, the two files form the
        // outer fourth axis.
        p.dims = {Dim{2, 1, 0}, Dim{2, 1, 0}, Dim{2, 1, 0}, Dim{2, 1, 0}};
        p.cube = 1;
        p.fileCount = 2;
        for (int k = 1; k <= 2; ++k) writeBytes(tmp / ("c" + std::to_string(k) + ".ft4"), p.file(ramp(8, 10.0f * k)));
        const Spectrum s = loadPipe((tmp / "c1.ft4").string());
        ASSERT_EQ(s.shape(), (Shape{2, 2, 2, 2}));
        // Index 15 is the last point of file 2, 7 + 20 = 27, unreversed because no axis is
        // transformed.
        EXPECT_EQ(s.data.data[0][15], cplx(27.0, 0.0));
        EXPECT_EQ(s.freq.size(), 4u);
    }
}

TEST(Pipe, BadHeadersAreRefusedNamingFileAndField) {
    struct Case {
        const char* what;
        std::function<void(Pipe&, std::vector<float>&, std::string&)> change;
        std::string mention;
    };
    // Slots 99, 56, 100 and 101 are the F2 size, quadrature flag, spectral width and origin.
    const std::vector<Case> cases = {
        {"five dimensions", [](Pipe&, std::vector<float>& h, std::string&) { h[9] = 5; }, "number of dimensions"},
        {"fractional size", [](Pipe&, std::vector<float>& h, std::string&) { h[99] = 2.5f; }, "F2 size"},
        {"zero size", [](Pipe&, std::vector<float>& h, std::string&) { h[99] = 0; }, "F2 size"},
        {"huge size", [](Pipe&, std::vector<float>& h, std::string&) { h[99] = 1e30f; }, "F2 size"},
        {"quadrature flag 2", [](Pipe&, std::vector<float>& h, std::string&) { h[56] = 2; }, "quadrature flag"},
        {"byte-order word", [](Pipe&, std::vector<float>& h, std::string&) { h[2] = 1.0f; }, "byte-order word"},
        {"zero width", [](Pipe&, std::vector<float>& h, std::string&) { h[100] = 0; }, "spectral width"},
        {"NaN origin", [](Pipe&, std::vector<float>& h, std::string&) { h[101] = NAN; }, "origin"},
        {"file too long", [](Pipe&, std::vector<float>&, std::string& tail) { tail += "abcd"; }, "bytes"},
        {"series in two dimensions", [](Pipe&, std::vector<float>& h, std::string&) { h[442] = 3; }, "number of files"},
        {"short header", [](Pipe&, std::vector<float>& h, std::string&) { h.resize(100); }, "header"},
    };
    for (const auto& c : cases) {
        ScratchDir tmp;
        Pipe p;
        // Two real F1 rows of four complex F2 points need 2 x 8 = 16 floats, exactly the tail, so
        // each case fails only through its own change.
        p.dims = {Dim{2, 1, 0}, Dim{4, 0, 0}};
        std::vector<float> h = p.header();
        std::string tail = bytesOf(ramp(16), false);
        c.change(p, h, tail);
        // A shortened header is written without any data after it.
        writeBytes(tmp / "x.fid", bytesOf(h, false) + (h.size() == 512 ? tail : std::string()));
        EXPECT_TRUE(throwsLoad([&] { loadPipe((tmp / "x.fid").string()); }, {"x.fid", c.mention})) << c.what;
    }
}

TEST(PipeCorpus, EveryFileLoads) {
    const auto dir = CORPUS_DIR_OR_SKIP();
    struct Case {
        const char* file;
        Shape shape;
        std::vector<int> hyper, spec;
        std::vector<double> obs, sw, orig;  // header floats (MHz, Hz, Hz)
    };
    const std::vector<Case> cases = {
        {"h.fid", {16384}, {0}, {0}, {499.40899658203125}, {9000.900390625}, {-1003.53857421875}},
        {"h.ft1", {32768}, {0}, {1}, {499.40899658203125}, {9000.900390625}, {-1003.81298828125}},
        {"hn.ft2", {512, 1466}, {0}, {1, 1}, {60.81800079345703, 600.1329956054688}, {2128.625, 3002.60205078125},
         {6150.548828125, 3480.9306640625}},
        {"deco2/test.ft1", {64, 307}, {0, 1}, {0, 1}, {60.694000244140625, 598.9099731445312}, {1920.0, 2998.046875},
         {6236.201171875, 3297.501220703125}},
        {"deco7/sim_inv.fid", {50, 16, 136}, {0, 1, 2, 3}, {0, 0, 0},
         {150.83999633789062, 60.790000915527344, 599.8579711914062}, {9804.609375, 1702.1280517578125, 3196.66162109375},
         {2235.4443359375, 6346.7763671875, 3436.488525390625}},
    };
    for (const auto& c : cases) {
        const fs::path path = dir / "nmrpipe/nmrpype_hf" / c.file;
        LoadResult r = autoLoad({path.string()});
        ASSERT_TRUE(isRecord(r)) << c.file;
        const Spectrum& s = std::get<Spectrum>(r);
        EXPECT_EQ(s.shape(), c.shape) << c.file;
        EXPECT_EQ(s.data.hyper, c.hyper) << c.file;
        EXPECT_EQ(s.spec, c.spec) << c.file;
        for (std::size_t a = 0; a < c.shape.size(); ++a) {
            // The header float widens exactly to a double, so freq must equal obs times 1e6 with
            // no tolerance.
            EXPECT_EQ(s.freq[a], c.obs[a] * 1e6) << c.file << " axis " << a;
            EXPECT_EQ(s.sw[a], c.sw[a]) << c.file << " axis " << a;
            const double n = static_cast<double>(c.shape[a]);
            // The origin relation of the one-dimensional test; for odd sizes the floor matters, so
            // n = 307 gives a factor of -153/307.
            EXPECT_NEAR(-std::floor(n / 2) / n * s.sw[a] + s.freq[a] - *s.ref[a], c.orig[a], 1e-6) << c.file;
        }
        // Every part must hold finite values only.
        for (const auto& part : s.data.data) EXPECT_TRUE(part.allFinite()) << c.file;
    }
}
