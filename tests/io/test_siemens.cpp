/*
 * Checks the Siemens IMA loader with small DICOM files built byte by byte, and with a corpus.
 * Helpers write little-endian integers, a CSA header of named elements and their items, DICOM
 * elements, and a file holding both. Tests load values and data through autoLoad, call
 * parseSiemensCSA directly to check its messages for corrupted headers, and check that missing or
 * inconsistent values are refused. The corpus test also checks that other medical files fall
 * through to ASCII handling.
 */
#include "core/exceptions.h"
#include "io/siemens.h"
#include "io/specIO.h"
#include "corpus.h"
#include "ioTestUtil.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>

using namespace tarvik;
using namespace tarvik::test;

namespace {

// Little-endian: low byte first.
void u32(std::string& out, std::uint32_t v) {
    for (int b = 0; b < 4; ++b) out += static_cast<char>(v >> (8 * b));
}
void u16(std::string& out, std::uint16_t v) {
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>(v >> 8);
}

struct CsaItem {
    std::string text;
    std::uint32_t mark = 77;
};
struct CsaElement {
    std::string name;
    std::vector<CsaItem> items;
    std::uint32_t mark = 77;
};

// 'SV10', bytes 4 3 2 1, the element count and 77 make 16 bytes. Each element then has a 64-byte
// name and five words (1, 'DS', 6, item count, mark), 84 bytes in all. Each item has four words
// (length, length, mark, length) and NUL-ended text padded to a multiple of 4.
std::string csa(const std::vector<CsaElement>& elements) {
    std::string out = std::string("SV10") + '\x04' + '\x03' + '\x02' + '\x01';
    u32(out, static_cast<std::uint32_t>(elements.size()));
    u32(out, 77);
    for (const auto& e : elements) {
        std::string name = e.name;
        name.resize(64, '\0');
        out += name;
        u32(out, 1);
        out += std::string("DS\0\0", 4);
        u32(out, 6);
        u32(out, static_cast<std::uint32_t>(e.items.size()));
        u32(out, e.mark);
        for (const auto& it : e.items) {
            const std::string t = it.text + '\0';
            const auto n = static_cast<std::uint32_t>(t.size());
            u32(out, n);
            u32(out, n);
            u32(out, it.mark);
            u32(out, n);
            // (4 - size % 4) % 4 pads the 2-byte 'x\0' by 2 and adds nothing to a 4-byte text.
            out += t + std::string((4 - t.size() % 4) % 4, '\0');
        }
    }
    return out;
}

std::string shortElement(std::uint16_t g, std::uint16_t e, const char* vr, std::string v) {
    // DICOM values have even length: UI values are padded with NUL, other text with a space.
    if (v.size() % 2) v += vr == std::string("UI") ? '\0' : ' ';
    std::string out;
    u16(out, g);
    u16(out, e);
    out += vr;
    u16(out, static_cast<std::uint16_t>(v.size()));
    return out + v;
}
std::string longElement(std::uint16_t g, std::uint16_t e, std::string v) {
    if (v.size() % 2) v += '\0';
    std::string out;
    u16(out, g);
    u16(out, e);
    // OB has two reserved bytes and a 32-bit length, unlike the short form's 16-bit length.
    out += std::string("OB\0\0", 4);
    u32(out, static_cast<std::uint32_t>(v.size()));
    return out + v;
}

// A minimal explicit-VR little-endian DICOM file as Siemens spectroscopy
// files are laid out: the CSA header in (0029,1110), the data in (7FE1,1010).
std::string imaFile(const std::string& header, const std::string& data) {
    // Explicit VR little-endian transfer syntax.
    std::string meta = shortElement(2, 0x10, "UI", "1.2.840.10008.1.2.1");
    std::string len;
    u32(len, static_cast<std::uint32_t>(meta.size()));
    // (0002,0000) holds the byte length of the rest of the meta group, so it is prepended after
    // measuring.
    meta = shortElement(2, 0, "UL", len) + meta;
    std::string ds = shortElement(8, 0x16, "UI", "1.3.12.2.1107.5.9.1");
    ds += shortElement(0x29, 0x10, "LO", "SIEMENS CSA NON-IMAGE") + longElement(0x29, 0x1110, header);
    ds += shortElement(0x7FE1, 0x10, "LO", "SIEMENS CSA NON-IMAGE") + longElement(0x7FE1, 0x1010, data);
    return std::string(128, '\0') + "DICM" + meta + ds;
}

// Point k is k + 0.5 real and -0.25k imaginary, stored as raw float bits.
std::string points(std::size_t n) {
    std::string out;
    for (std::size_t k = 0; k < n; ++k) {
        u32(out, std::bit_cast<std::uint32_t>(static_cast<float>(k) + 0.5f));
        u32(out, std::bit_cast<std::uint32_t>(-0.25f * static_cast<float>(k)));
    }
    return out;
}

// DataPointColumns is space-padded and followed by a second item, so the parser must trim and take
// only the first item. RealDwellTime 250000 ns gives sw = 1 / 250 us = 4000 Hz.
std::vector<CsaElement> goodElements(const std::string& cols = "8") {
    return {{"SiemensOther", {{"x"}, {"y"}}},
            {"DataPointColumns", {{" " + cols + " "}, {"ignored"}}},
            {"RealDwellTime", {{"250000"}}},
            {"ImagingFrequency", {{"123.2567"}}},
            {"Empty", {}}};
}

}  // namespace

TEST(SiemensIMA, HeaderValuesAndData) {
    ScratchDir dir;
    writeBytes(dir / "svs.IMA", imaFile(csa(goodElements()), points(8)));
    LoadResult r = autoLoad({(dir / "svs.IMA").string()});
    ASSERT_TRUE(isRecord(r));
    const Spectrum& s = std::get<Spectrum>(r);
    ASSERT_EQ(s.shape(), Shape{8});
    EXPECT_EQ(s.data.data[0][3], cplx(3.5, 0.75));  // real - i imaginary
    EXPECT_DOUBLE_EQ(s.sw[0], 4000.0);
    EXPECT_DOUBLE_EQ(s.freq[0], 123.2567e6);
    EXPECT_EQ(s.spec, std::vector<int>{0});
    EXPECT_EQ(s.name, "svs");
    EXPECT_EQ(s.history.back(), "Siemens IMA data loaded from " + (dir / "svs.IMA").string());
}

TEST(SiemensIMA, CsaHeaderMessages) {
    const std::string good = csa(goodElements());
    const auto message = [](const std::string& blob) {
        try {
            parseSiemensCSA(blob, "f.IMA");
        } catch (const LoadException& e) {
            return std::string(e.what());
        }
        return std::string("accepted");
    };
    EXPECT_EQ(parseSiemensCSA(good, "f.IMA").at("DataPointColumns"), "8");
    std::string wrongHead = good;
    // Byte 5 lies in the fixed 4 3 2 1 sequence after 'SV10'.
    wrongHead[5] = 9;
    EXPECT_EQ(message(wrongHead), "IMA file not as expected: wrong first bytes");
    std::string wrong77 = good;
    // Byte 12 starts the 77 word that follows the element count.
    wrong77[12] = 78;
    EXPECT_EQ(message(wrong77), "IMA file not as expected: wrong first bytes");
    auto elements = goodElements();
    elements[1].mark = 12;
    EXPECT_EQ(message(csa(elements)), "IMA file not as expected: missing checkBit");
    elements = goodElements();
    // An element mark of 205 passes the element check, so the item mark of 3 is what is refused.
    elements[2].mark = 205;
    elements[2].items[0].mark = 3;
    EXPECT_EQ(message(csa(elements)), "IMA file does not seem to be correct");
    // offsets that leave the header: a cut header, a huge element or item count
    EXPECT_NE(message(good.substr(0, good.size() - 7)).find("f.IMA"), std::string::npos);
    std::string manyElements = good;
    // Byte 10 is the third byte of the element count, which makes the count over 8 million.
    manyElements[10] = 0x7F;
    EXPECT_NE(message(manyElements).find("f.IMA"), std::string::npos);
    std::string longItem = good;
    for (int at : {0, 4, 12}) {  // the three lengths of the first item agree, but are too long
        // The first item starts at 16 + 84 = 100; 0xFF in the low two bytes of its three length
        // words makes each 65535, far past the header's end.
        longItem[16 + 84 + at] = static_cast<char>(0xFF);
        longItem[16 + 84 + at + 1] = static_cast<char>(0xFF);
    }
    EXPECT_NE(message(longItem).find("f.IMA"), std::string::npos);
}

TEST(SiemensIMA, MissingOrInconsistentValuesAreRefused) {
    ScratchDir dir;
    const auto fails = [&](const std::string& bytes, const std::string& word) {
        writeBytes(dir / "x.IMA", bytes);
        try {
            loadSiemensIMA((dir / "x.IMA").string());
            ADD_FAILURE() << "accepted, expected " << word;
        } catch (const LoadException& e) {
            EXPECT_NE(std::string(e.what()).find(word), std::string::npos) << e.what();
        }
    };
    // Seven points for eight declared columns, a zero count and a non-number are each refused
    // naming DataPointColumns.
    fails(imaFile(csa(goodElements()), points(7)), "DataPointColumns");
    fails(imaFile(csa(goodElements("0")), points(8)), "DataPointColumns");
    fails(imaFile(csa(goodElements("many")), points(8)), "DataPointColumns");
    auto noDwell = goodElements();
    noDwell[2].items[0].text = "0";
    // A zero dwell time and a dwell element with no items are both refused.
    fails(imaFile(csa(noDwell), points(8)), "RealDwellTime");
    noDwell[2].items.clear();
    fails(imaFile(csa(noDwell), points(8)), "RealDwellTime");
    fails("not a DICOM file at all", "DICOM");
    // A preamble and magic with no elements after them are still refused.
    fails(std::string(128, '\0') + "DICM", "DICOM");
}

TEST(SiemensCorpus, ImaLoadsOtherMedicalFilesDoNot) {
    const auto dir = CORPUS_DIR_OR_SKIP();
    const fs::path d = dir / "siemens_dicom_mrs/suspect_test_data";
    // CSA: DataPointColumns 1024, RealDwellTime 833400 ns, ImagingFrequency
    // 123.23465500 MHz; (7FE1,1010) holds 8192 bytes starting 110841.914, 11848.976
    LoadResult r = autoLoad({(d / "siemens/SVS_30.IMA").string()});
    ASSERT_TRUE(isRecord(r));
    const Spectrum& s = std::get<Spectrum>(r);
    ASSERT_EQ(s.shape(), Shape{1024});
    // 833400 ns gives an sw of about 1199.9 Hz.
    EXPECT_DOUBLE_EQ(s.sw[0], 1.0 / (833400 * 1e-9));
    EXPECT_DOUBLE_EQ(s.freq[0], 123.234655e6);
    // The imaginary parts are the stored values negated.
    EXPECT_EQ(s.data.data[0][0], cplx(110841.9140625, -11848.9755859375));
    EXPECT_EQ(s.data.data[0][1], cplx(152431.796875, -28926.734375));
    EXPECT_EQ(s.data.data[0][1023], cplx(11379.625, -2238.056884765625));
    // standard MR spectroscopy objects and RDA text are not IMA files: the
    // detection asks for ASCII settings, and as a table they fail clearly
    for (const char* name : {"siemens/SVS_XA60.dcm", "siemens/SVS_30.rda", "dicom/IM-0001-0002.dcm"}) {
        const std::string p = (d / name).string();
        // Without settings the loader asks for them; with a default AsciiInfo the table read
        // throws.
        EXPECT_TRUE(std::holds_alternative<AsciiSettingsNeeded>(autoLoad({p}))) << name;
        AsciiInfo info;
        EXPECT_THROW(autoLoad({p}, {info}), LoadException) << name;
    }
}
