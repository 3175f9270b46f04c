/*
 * Tests the Bruker EPR loader, which reads a .par/.spc pair of field-swept data. Each test writes
 * the parameter text and the float data, loads the pair through autoLoad or loadBrukerEPR, and
 * checks the sweep width, centre field, axis, name and history of the Spectrum. It also checks
 * that bad parameters are refused with a message naming the problem. A corpus test loads a real
 * WinEPR file and checks that other Bruker kinds fail clearly.
 */
#include "core/exceptions.h"
#include "io/brukerEPR.h"
#include "io/specIO.h"
#include "corpus.h"
#include "ioTestUtil.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>

using namespace tarvik;
using namespace tarvik::test;

namespace {

// Packs floats as little-endian 32-bit words by putting the low byte of each bit pattern first, so
// the bytes are the same on any host.
std::string floats(const std::vector<float>& v) {
    std::string out(v.size() * 4, '\0');
    for (std::size_t k = 0; k < v.size(); ++k) {
        std::uint32_t u = std::bit_cast<std::uint32_t>(v[k]);
        for (int b = 0; b < 4; ++b) out[4 * k + b] = static_cast<char>(u >> (8 * b));
    }
    return out;
}

}  // namespace

TEST(BrukerEPR, PairCentredOnTheField) {
    ScratchDir dir;
    // Lines end in carriage returns and the comment value has blanks, so the parser must split on
    // CR and take the whole rest of a line as the value.
    writeBytes(dir / "scan.par", "DOS  Format\rANZ 4\rGST 3400.000000\rGSI 100.0\rJCO a comment with blanks\r");
    writeBytes(dir / "scan.spc", floats({1.5f, -2.0f, 0.25f, 8.0f}));
    LoadResult r = autoLoad({(dir / "scan.par").string()});
    ASSERT_TRUE(isRecord(r));
    const Spectrum& s = std::get<Spectrum>(r);
    ASSERT_EQ(s.shape(), Shape{4});
    EXPECT_EQ(s.data.data[0][1], cplx(-2.0, 0));
    // The centre field is GST + GSI/2, here 3400 + 100/2 = 3450.
    EXPECT_EQ(s.freq, std::vector<double>{3450.0});
    EXPECT_EQ(s.sw, std::vector<double>{100.0});
    EXPECT_EQ(s.ref[0], 0.0);
    EXPECT_EQ(s.spec, std::vector<int>{1});
    EXPECT_EQ(s.name, "scan");
    // the axis reads the field: points at 3400, 3425, 3450, 3475
    EXPECT_EQ(s.xaxArray[0], (std::vector<double>{3400, 3425, 3450, 3475}));
    EXPECT_EQ(s.history.back(), "Bruker EPR data loaded from " + (dir / "scan").string());
}

// Each case gives the .par text, the .spc bytes and a word the error message must contain.
TEST(BrukerEPR, MalformedPairsAreRefused) {
    const std::string four = floats({1, 2, 3, 4});
    const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
        {"DOS Format\nGST 1\nGSI 1\n", four, "ANZ"},
        {"DOS Format\nANZ 4\nGSI 1\n", four, "GST"},
        {"DOS Format\nANZ 4\nGST 1\n", four, "GSI"},
        {"DOS Format\nANZ 0\nGST 1\nGSI 1\n", four, "ANZ"},
        {"DOS Format\nANZ 2.5\nGST 1\nGSI 1\n", four, "ANZ"},
        {"DOS Format\nANZ 4\nGST 1\nGSI 0\n", four, "GSI"},
        {"DOS Format\nANZ 4\nGST x\nGSI 1\n", four, "GST"},
        {"DOS Format\nANZ 5\nGST 1\nGSI 1\n", four, "needs 20"},
        {"DOS Format\nANZ 3\nGST 1\nGSI 1\n", four, "needs 12"},
        {"DOS Format\nANZ 1e15\nGST 1\nGSI 1\n", four, "ANZ"},
    };
    ScratchDir dir;
    for (const auto& [par, spc, word] : cases) {
        writeBytes(dir / "e.par", par);
        writeBytes(dir / "e.spc", spc);
        try {
            loadBrukerEPR((dir / "e").string());
            ADD_FAILURE() << "accepted: " << par;
        } catch (const LoadException& e) {
            EXPECT_NE(std::string(e.what()).find(word), std::string::npos) << e.what();
        }
    }
}

TEST(BrukerEPRCorpus, WinEprLoadsOtherKindsFailClearly) {
    const auto dir = CORPUS_DIR_OR_SKIP();
    const fs::path d = dir / "epr_bruker_parspc/dnplab_parspc";
    // Example1D.par: ANZ 512, GST 3305, GSI 100; values read with od -t f4
    LoadResult r = autoLoad({(d / "Example1D.spc").string()});
    ASSERT_TRUE(isRecord(r));
    const Spectrum& s = std::get<Spectrum>(r);
    ASSERT_EQ(s.shape(), Shape{512});
    // 3305 + 100/2 = 3355.
    EXPECT_EQ(s.freq, std::vector<double>{3355.0});
    EXPECT_EQ(s.sw, std::vector<double>{100.0});
    EXPECT_EQ(s.data.data[0][0], cplx(55.78125, 0));
    EXPECT_EQ(s.data.data[0][3], cplx(46.78125, 0));
    EXPECT_EQ(s.name, "Example1D");
    // the 2-D WinEPR set has no GST/GSI, the ESP set no ANZ
    for (const char* name : {"Example2D", "ExampleESP"}) {
        try {
            autoLoad({(d / (std::string(name) + ".par")).string()});
            ADD_FAILURE() << name;
        } catch (const LoadException& e) {
            EXPECT_NE(std::string(e.what()).find("is missing"), std::string::npos) << e.what();
        }
    }
    // BES3T files are not a format of the program: the ASCII dialog is asked
    // for, and read as a table they fail with a clear error
    std::size_t seen = 0;
    for (const auto& e : fs::recursive_directory_iterator(dir / "epr_bruker_bes3t")) {
        if (!e.is_regular_file()) continue;
        const std::string p = e.path().string();
        EXPECT_TRUE(std::holds_alternative<AsciiSettingsNeeded>(autoLoad({p}))) << p;
        EXPECT_THROW(autoLoad({p}, {AsciiInfo{}}), LoadException) << p;
        ++seen;
    }
    // The BES3T corpus directory holds 20 regular files.
    EXPECT_EQ(seen, 20u);
}
