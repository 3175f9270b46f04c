/*
 * Checks the SIMPSON reader and writer against files built in the test: the word encoding, binary
 * and text data blocks, header errors, export, format detection and a corpus of example files. The
 * helpers build input on their own: simpsonWord packs a value into a 32-bit word, simpsonChars
 * turns those words into the printable data text, and binaryFile wraps that text in a header.
 * loadText writes the text to a scratch file and reads it back with loadSimpsonFile. Each test
 * builds its own scratch folder, so no state is shared between tests.
 */
#include "core/exceptions.h"
#include "io/simpson.h"
#include "io/specIO.h"
#include "corpus.h"
#include "ioTestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

using namespace tarvik;
using namespace tarvik::test;

namespace {

// SIMPSON's word for a value m * 2^e (mantissa without a hidden bit),
// written independently of the reader from the description of the format.
std::uint32_t simpsonWord(double x) {
    // Zero needs its own branch because frexp gives a zero mantissa and exponent for it, which
    // would still set the exponent field to 127.
    if (x == 0.0) return 0;
    std::uint32_t s = 0;
    if (x < 0) s = 1u << 31, x = -x;
    int e = 0;
    // Example: x = 1.0 gives m = 0.5 and e = 1, so the exponent field is 128 << 23 = 0x40000000
    // and the mantissa is 0.5 * 2^23 = 0x400000, together 0x40400000; x = 0.5 gives e = 0 and
    // 0x3FC00000, the words the first test expects.
    const double m = std::frexp(x, &e);  // 0.5 <= m < 1
    return s | (static_cast<std::uint32_t>(e + 127) << 23) | static_cast<std::uint32_t>(std::ldexp(m, 23));
}

// 3 bytes -> 4 characters, the last group padded with zero bytes.
std::string simpsonChars(const std::vector<double>& values) {
    // Each word is laid out low byte first, four bytes per value.
    std::vector<std::uint8_t> b;
    for (double v : values) {
        const std::uint32_t w = simpsonWord(v);
        for (int k = 0; k < 4; ++k) b.push_back(static_cast<std::uint8_t>(w >> (8 * k)));
    }
    while (b.size() % 3) b.push_back(0);
    std::string out;
    // Every 3 bytes give four 6-bit codes: c0 is the low 6 bits of the first byte; c1 is that
    // byte's top 2 bits above the second byte's low 4; c2 is the second byte's top 4 bits above
    // the third byte's low 2; c3 is the third byte's top 6 bits.
    for (std::size_t i = 0; i < b.size(); i += 3) {
        const unsigned c0 = b[i] & 0x3F, c1 = ((b[i] >> 6) << 4) | (b[i + 1] & 0x0F),
                       c2 = ((b[i + 1] >> 4) << 2) | (b[i + 2] & 0x03), c3 = b[i + 2] >> 2;
        // Adding 33 puts each code from 0 to 63 on the characters '!' to '`', so any other
        // character, such as '~', lies outside the code.
        for (unsigned c : {c0, c1, c2, c3}) out += static_cast<char>(c + 33);
    }
    return out;
}

std::string binaryFile(std::size_t np, const std::string& chars) {
    // The header gives only NP and SW, so the file is one-dimensional and in the time domain.
    return "SIMP\nNP=" + std::to_string(np) + "\nSW=1000\nTYPE=FID\nFORMAT=BINARY\nDATA\n" + chars + "\nEND\n";
}

Spectrum loadText(ScratchDir& dir, const std::string& text, const std::string& name = "x.fid") {
    // Every call writes to the same name unless one is given, so each load replaces the last file.
    writeBytes(dir / name, text);
    return loadSimpsonFile((dir / name).string());
}

}  // namespace

TEST(Simpson, OwnFloatEncodingIsNotIeee) {
    // The mantissa field is read as a plain fraction without a leading 1 and with an exponent bias
    // of 127; 0x40400000 holds mantissa 0.5 and exponent 1, giving 1.0.
    EXPECT_EQ(simpsonWordValue(0x40400000u), 1.0);  // IEEE would read 3.0
    EXPECT_EQ(simpsonWordValue(0xC0400000u), -1.0);
    EXPECT_EQ(simpsonWordValue(0x00000000u), 0.0);
    // The exponent field alone gives no value when every mantissa bit is zero.
    EXPECT_EQ(simpsonWordValue(0x3F000000u), 0.0);  // no hidden bit: a zero mantissa is zero
    EXPECT_EQ(simpsonWordValue(0x3FC00000u), 0.5);
}

TEST(Simpson, BinaryDataKeepsEveryByteAndDropsOnlyThePad) {
    ScratchDir dir;
    // Six values make three complex points of 8 bytes each; 24 bytes split into 8 groups with no
    // pad, giving 32 characters.
    const std::vector<double> three = {1.0, -2.5, 0.75, 3.0, 0.0, -0.125};  // 24 bytes
    const std::string c3 = simpsonChars(three);
    ASSERT_EQ(c3.size(), 32u);
    // A CRLF line break in the middle of the data text must be skipped rather than decoded.
    const Spectrum a = loadText(dir, binaryFile(3, c3.substr(0, 20) + "\r\n" + c3.substr(20)));
    ASSERT_EQ(a.shape(), Shape{3});
    // Consecutive values pair up as real then imaginary part, so point k is values 2k and 2k+1.
    for (std::size_t k = 0; k < 3; ++k) EXPECT_EQ(a.data.data[0][k], cplx(three[2 * k], three[2 * k + 1])) << k;

    // 32 bytes get one zero pad byte to reach 33, which is 11 groups, so 44 characters; the reader
    // must drop that pad byte and keep every data byte.
    const std::vector<double> four = {1.0, -2.5, 0.75, 3.0, 0.0, -0.125, 6.0, 1.0 / 1024};  // 32 bytes
    const std::string c4 = simpsonChars(four);
    ASSERT_EQ(c4.size(), 44u);
    const Spectrum b = loadText(dir, binaryFile(4, c4));
    ASSERT_EQ(b.shape(), Shape{4});
    EXPECT_EQ(b.data.data[0][3], cplx(6.0, 1.0 / 1024));
    EXPECT_EQ(b.sw, std::vector<double>{1000.0});

    // a character outside the code, a cut group, a point too many or too few
    std::string bad = c4;
    // One character outside the code, anywhere in the data, must make the load fail.
    bad[5] = '~';
    EXPECT_THROW(loadText(dir, binaryFile(4, bad)), LoadException);
    // 42 characters is not a whole number of 4-character groups.
    EXPECT_THROW(loadText(dir, binaryFile(4, c4.substr(0, 42))), LoadException);
    // Four points of data with NP=3 is one point too many, and NP=5 is one too few.
    EXPECT_THROW(loadText(dir, binaryFile(3, c4)), LoadException);
    EXPECT_THROW(loadText(dir, binaryFile(5, c4)), LoadException);
    // "!!!!" decodes to one more group of three zero bytes, which no longer fits the stated point
    // count.
    EXPECT_THROW(loadText(dir, binaryFile(4, c4 + "!!!!")), LoadException);
}

TEST(Simpson, TextDataOneAndTwoDimensions) {
    ScratchDir dir;
    // CRLF line ends are accepted in the header and the data alike; "-0" reads as a zero imaginary
    // part.
    const Spectrum one = loadText(dir, "SIMP\r\nNP=3\r\nSW=2500.5\r\nTYPE=FID\r\nDATA\r\n1 2\r\n-3.5 4e-3\r\n0 -0\r\nEND\r\n");
    ASSERT_EQ(one.shape(), Shape{3});
    EXPECT_EQ(one.data.data[0][1], cplx(-3.5, 4e-3));
    // The header carries no spectrometer frequency or reference, so freq is zero and ref is empty;
    // TYPE=FID sets the time domain (spec 0).
    EXPECT_EQ(one.freq, std::vector<double>{0.0});
    EXPECT_EQ(one.sw, std::vector<double>{2500.5});
    EXPECT_EQ(one.spec, std::vector<int>{0});
    EXPECT_FALSE(one.ref[0].has_value());
    EXPECT_EQ(one.history.back(), "SIMPSON data loaded from " + (dir / "x.fid").string());

    // NI=3 rows of NP=2 points give shape {3, 2}; SW1 belongs to the first axis, so sw is ordered
    // {SW1, SW}, and TYPE=SPE marks both axes as frequency domain.
    const Spectrum two =
        loadText(dir, "SIMP\nNP=2\nNI=3\nSW=100\nSW1=50\nTYPE=SPE\nDATA\n1 0\n2 0\n3 0\n4 0\n5 0\n6 1\nEND", "y.spe");
    ASSERT_EQ(two.shape(), (Shape{3, 2}));
    EXPECT_EQ(two.data.data[0][5], cplx(6, 1));
    // Flat index 2 is the first point of the second row, which is the third data line.
    EXPECT_EQ(two.data.data[0][2], cplx(3, 0));  // rows one after another
    EXPECT_EQ(two.sw, (std::vector<double>{50.0, 100.0}));
    EXPECT_EQ(two.freq, (std::vector<double>{0.0, 0.0}));
    EXPECT_EQ(two.spec, (std::vector<int>{1, 1}));
}

TEST(Simpson, MalformedFilesAreRefused) {
    const std::string body = "DATA\n1 2\n3 4\nEND\n";
    // Each case pairs a file with a word its error message must contain.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"SIMP\nNP=2\nSW=1\nTYPE=FID\n1 2\n3 4\nEND\n", "DATA"},
        {"SIMP\nNP=2\nSW=1\nTYPE=FID\nDATA\n1 2\n3 4\n", "END"},
        {"SIMP\nSW=1\nTYPE=FID\n" + body, "NP"},
        {"SIMP\nNP=0\nSW=1\nTYPE=FID\n" + body, "NP"},
        {"SIMP\nNP=-2\nSW=1\nTYPE=FID\n" + body, "NP"},
        {"SIMP\nNP=two\nSW=1\nTYPE=FID\n" + body, "NP"},
        {"SIMP\nNP=3\nSW=1\nTYPE=FID\n" + body, "NP x NI"},
        {"SIMP\nNP=1\nSW=1\nTYPE=FID\n" + body, "NP x NI"},
        {"SIMP\nNP=2\nSW=1\nTYPE=XYZ\n" + body, "TYPE"},
        {"SIMP\nNP=2\nSW=1\n" + body, "TYPE"},
        {"SIMP\nNP=2\nTYPE=FID\n" + body, "SW"},
        {"SIMP\nNP=2\nSW=0\nTYPE=FID\n" + body, "SW"},
        {"SIMP\nNP=2\nSW=nan\nTYPE=FID\n" + body, "SW"},
        {"SIMP\nNP=1\nNI=2\nSW=1\nTYPE=FID\n" + body, "SW1"},
        {"SIMP\nNP=2\nSW=1\nTYPE=FID\nFORMAT=XML\n" + body, "FORMAT"},
        {"SIMP\nNP=2\nSW=1\nTYPE=FID\nDATA\n1\n3 4\nEND\n", "line 6"},
        {"SIMP\nNP=2\nSW=1\nTYPE=FID\nDATA\n1 2 5\n3 4\nEND\n", "line 6"},
        {"SIMP\nNP=2\nSW=1\nTYPE=FID\nDATA\n1 x\n3 4\nEND\n", "line 6"},
        {"SIMP\nNP=4294967296\nNI=4294967296\nSW=1\nSW1=1\nTYPE=FID\n" + body, "overflows"},
    };
    // Every case writes to the same scratch file, so one folder is enough.
    ScratchDir dir;
    for (const auto& [text, word] : cases) {
        try {
            loadText(dir, text);
            ADD_FAILURE() << "accepted: " << text;
        } catch (const LoadException& e) {
            // Finding the word in the message shows which check refused the file, not only that
            // one did.
            EXPECT_NE(std::string(e.what()).find(word), std::string::npos) << e.what() << "\nfor: " << text;
        }
    }
}

// Export must produce a fixed text layout and must read back to the same data.
TEST(Simpson, ExportTextAndRoundTrip) {
    NDArray v(Shape{2}, std::vector<cplx>{{1.0, -2.5e-05}, {0.5, 0.0}});
    Spectrum s(v, {400e6}, {1000.0});
    // Whole numbers are written with ".0" and small values in exponent form; the frequency given
    // to the spectrum does not appear in the text.
    EXPECT_EQ(simpsonText(s), "SIMP\nNP=2\nSW=1000.0\nTYPE=FID\nDATA\n1.0 -2.5e-05\n0.5 0.0\nEND");

    ScratchDir dir;
    NDArray w(Shape{3, 4});
    cplx* p = w.mutableData();
    // Imaginary parts down to -1e-300 * 11 and a negative zero at index 5 check that the written
    // text keeps every value when sameData compares them.
    for (std::size_t k = 0; k < w.size(); ++k) p[k] = cplx(std::sin(0.3 * k) / 3.0, -1e-300 * k);
    p[5] = cplx(-0.0, 0.1);
    Spectrum::Options o;
    o.spec = std::vector<int>{1, 1};
    const Spectrum two(w, {1e8, 2e8}, {125.5, 1.0 / 3.0}, o);
    const std::string path = (dir / "two.spe").string();
    saveSimpsonFile(path, two);
    const Spectrum back = loadSimpsonFile(path);
    EXPECT_TRUE(sameData(back.data, two.data));
    EXPECT_EQ(back.sw, two.sw);
    EXPECT_EQ(back.spec, two.spec);
    // The frequencies do not survive the round trip; they read back as zero.
    EXPECT_EQ(back.freq, (std::vector<double>{0.0, 0.0}));

    const Spectrum fid(NDArray(Shape{5}, cplx(0.25, -4.0)), {0.0}, {3e4});
    saveSimpsonFile(path, fid);  // replaces the file
    const Spectrum fidBack = loadSimpsonFile(path);
    EXPECT_TRUE(sameData(fidBack.data, fid.data));
    EXPECT_EQ(fidBack.spec, std::vector<int>{0});
    // Saving twice to one path leaves a single file.
    EXPECT_EQ(entryCount(dir.path), 1u);
}

TEST(Simpson, ExportRefusesWhatTheFormatCannotHold) {
    ScratchDir dir;
    const std::string path = (dir / "x.fid").string();
    // A three-dimensional spectrum and a 2D one whose axes mix the time and frequency domains both
    // fall outside what the format can hold.
    const Spectrum three(NDArray(Shape{2, 2, 2}), {0, 0, 0}, {1, 1, 1});
    Spectrum::Options o;
    o.spec = std::vector<int>{0, 1};
    const Spectrum mixed(NDArray(Shape{2, 2}), {0, 0}, {1, 1}, o);
    try {
        saveSimpsonFile(path, three);
        ADD_FAILURE();
    } catch (const SpectrumException& e) {
        EXPECT_STREQ(e.what(), "Saving to Simpson format only allowed for 1D and 2D data!");
    }
    try {
        saveSimpsonFile(path, mixed);
        ADD_FAILURE();
    } catch (const SpectrumException& e) {
        EXPECT_STREQ(e.what(), "Saving to Simpson format not allowed for mixed time/frequency domain data!");
    }
    // Neither refused save leaves a file behind.
    EXPECT_EQ(entryCount(dir.path), 0u);
    // Saving into a folder that does not exist fails with SpectrumException.
    EXPECT_THROW(saveSimpsonFile((dir / "missing" / "x.fid").string(), Spectrum(NDArray(Shape{2}), {0}, {1})),
                 SpectrumException);
}

TEST(Simpson, DetectedByItsLeadingText) {
    ScratchDir dir;
    // The .spe name and the "SIMP" leading text go through autoLoad's detection; the record is
    // named after the file stem, and TYPE=SPE sets spec to 1.
    writeBytes(dir / "sim.spe", "SIMP\nNP=1\nSW=10\nTYPE=SPE\nDATA\n1 1\nEND\n");
    LoadResult r = autoLoad({(dir / "sim.spe").string()});
    ASSERT_TRUE(isRecord(r));
    EXPECT_EQ(std::get<Spectrum>(r).name, "sim");
    EXPECT_EQ(std::get<Spectrum>(r).spec, std::vector<int>{1});
}

TEST(SimpsonCorpus, EveryFileLoads) {
    // The corpus folder comes from CORPUS_DIR_OR_SKIP.
    const auto dir = CORPUS_DIR_OR_SKIP();
    struct Case {
        std::string file;
        double sw;
        int spec;
        cplx first, last;
    };
    // values as the files' own text holds them
    const std::vector<Case> cases = {
        {"read/ethanol.fid", 10000, 0, {95.9999136, 0}, {0, 0}},
        {"read/ethanol.spe", 10000, 1, {0.180060847, -20.1918974}, {0.190465162, -20.2766117}},
        {"write/castep_sim_p.spe", 30000, 1, {8.20221734, 351.633579}, {8.1837456, 351.033884}},
        {"write/ethanol_sim.spe", 10000, 1, {0.108210076, -17.7819499}, {0.0729490643, -17.7170166}},
    };
    // Every example holds 4096 points; the first and last points are checked against the values
    // written in the file.
    for (const auto& c : cases) {
        const fs::path p = dir / "simpson/simpyson_examples" / c.file;
        LoadResult r = autoLoad({p.string()});
        ASSERT_TRUE(isRecord(r)) << c.file;
        const Spectrum& s = std::get<Spectrum>(r);
        ASSERT_EQ(s.shape(), Shape{4096}) << c.file;
        EXPECT_EQ(s.sw, std::vector<double>{c.sw}) << c.file;
        EXPECT_EQ(s.spec, std::vector<int>{c.spec}) << c.file;
        EXPECT_EQ(s.freq, std::vector<double>{0.0}) << c.file;
        EXPECT_EQ(s.data.data[0][0], c.first) << c.file;
        EXPECT_EQ(s.data.data[0][4095], c.last) << c.file;
        EXPECT_EQ(s.name, p.stem().string());
    }
    // A direct load also checks a second point of the same file.
    const Spectrum e = loadSimpsonFile((dir / "simpson/simpyson_examples/read/ethanol.fid").string());
    EXPECT_EQ(e.data.data[0][1], cplx(63.5468932, 52.0761046));
}
