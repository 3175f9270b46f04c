/*
 * Tests the Bruker loaders: parameter-file parsing and text rendering, the digital-filter delay,
 * TopSpin raw fid and ser folders, processed spectra stored as submatrices, WinNMR files, and a
 * corpus of real datasets. Synthetic tests build parameter files from key-value lists with parText
 * and data from binary, write both into a ScratchDir, load, and check shape, values, axes and
 * metadata, or check that a LoadException names the file and field at fault. Corpus tests get
 * their folder from CORPUS_DIR_OR_SKIP, compare against values recorded from each dataset, and run
 * transform and phasing to match raw against processed data.
 */
#include "core/exceptions.h"
#include "core/literal.h"
#include "io/bruker.h"
#include "io/brukerParams.h"
#include "io/specIO.h"
#include "corpus.h"
#include "ioTestUtil.h"
#include "loaderTestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <map>
#include <numbers>

using namespace tarvik;
using namespace tarvik::test;

namespace {

// Filter delays are expected as a group delay in points times 2π.
constexpr double kTwoPi = 2.0 * std::numbers::pi;

// ---- fixtures ----------------------------------------------------------------------

using Fields = std::vector<std::pair<std::string, std::string>>;

// The title, version and $$ lines come before the fields, so every fixture also checks that the
// parser skips them; each field is written as ##$KEY= value and the file ends with ##END=.
std::string parText(const Fields& fields) {
    std::string t = "##TITLE= Parameter file, test\n##JCAMPDX= 5.0\n$$ written by the test\n";
    for (const auto& [k, v] : fields) t += "##$" + k + "= " + v + "\n";
    return t + "##END=\n";
}

// A minimal acqus: TD counts stored values (real and imaginary), SFO1 is in MHz, SW_h and O1 are
// in Hz. The D array puts its index range on the header line and its values on the next line.
Fields acqusFields(long long td, const std::string& extra_O1 = "100") {
    return {{"TD", std::to_string(td)}, {"SFO1", "400.1"},   {"SW_h", "5000"}, {"O1", extra_O1},
            {"BYTORDA", "0"},           {"DTYPA", "0"},      {"NS", "16"},     {"RG", "90.5"},
            {"PULPROG", "<zg30>"},      {"D", "(0..3)\n0 2 0 0"}};
}

// Replaces the value of the first matching key, or appends the pair if the key is absent, so cases
// can add fields as well as change them.
Fields with(Fields f, const std::string& key, const std::string& value) {
    for (auto& [k, v] : f)
        if (k == key) {
            v = value;
            return f;
        }
    f.emplace_back(key, value);
    return f;
}

// Removes every pair with that key, which lets a case test a missing required field.
Fields without(Fields f, const std::string& key) {
    f.erase(std::remove_if(f.begin(), f.end(), [&](const auto& kv) { return kv.first == key; }), f.end());
    return f;
}

// Writes each value's bytes reversed when the requested order differs from the host order, so
// fixtures come out the same on any machine.
template <class T> std::string binary(const std::vector<T>& v, bool big) {
    std::string out;
    for (T x : v) {
        char b[sizeof(T)];
        std::memcpy(b, &x, sizeof(T));
        if (big != (std::endian::native == std::endian::big)) std::reverse(b, b + sizeof(T));
        out.append(b, sizeof(T));
    }
    return out;
}

// Value k of row r of a raw fixture: distinct, and padding values stand out.
std::int32_t rawValue(std::size_t r, std::size_t k) { return static_cast<std::int32_t>(1000 * r + k + 1); }

// A ser file of `rows` rows of `stored` values whose first `td` are data and
// the rest padding (-7).
std::vector<std::int32_t> serValues(std::size_t rows, std::size_t td, std::size_t stored) {
    std::vector<std::int32_t> v;
    // Example: 2 rows, td 999, stored 1024 gives row 1 as 1001 to 1999 followed by 25 values of
    // -7.
    for (std::size_t r = 0; r < rows; ++r)
        for (std::size_t k = 0; k < stored; ++k) v.push_back(k < td ? rawValue(r, k) : -7);
    return v;
}


// Frequencies in Hz from MHz, as the loaders compute them.
std::vector<double> mhz(std::vector<double> f) {
    for (double& x : f) x *= 1e6;
    return f;
}

}  // namespace

// ---- parameter files ------------------------------------------------------------------

TEST(BrukerParams, ValueKindsArraysAndLineEnds) {
    // The lines end variously in CRLF, a bare LF (NEG) and bare CRs (LAST), arrays span lines, and
    // a comment follows ##END=, so every line-end form must split fields.
    const std::string text =
        "##TITLE= Parameter file\r\n$$ comment\r\n##$TD= 16384\r\n##$SFO1= 400.13188235\r\n##$PULPROG= <zg30>\r\n"
        "##$X= a=b\r\n##$EXP= 2e-005\r\n##$WORD= hello world\r\n##$EMPTY=\r\n##$D= (0..4)\r\n0 2 0.5\r\n3 4\r\n"
        "##$NAMES= (0..2)\r\n<a> <b> 1\r\n##$NEG= -3\n##$LAST= (0..1)\r1 2\r##END=\r\n$$ trailing\r\n";
    const BrukerPars p = parseBrukerPars(text);
    // Integer text becomes an integer Value and decimal text a real one; the angle brackets around
    // PULPROG are stripped.
    EXPECT_EQ(p.at("TD"), Value(16384));
    EXPECT_EQ(p.at("SFO1"), Value(400.13188235));
    EXPECT_EQ(p.at("PULPROG"), Value("zg30"));
    EXPECT_EQ(p.at("X"), Value("a=b"));  // everything after the first "="
    // An exponent with leading zeros, as in 2e-005, still parses as the real 2e-5.
    EXPECT_EQ(p.at("EXP"), Value(2e-5));
    EXPECT_EQ(p.at("WORD"), Value("hello world"));
    // Nothing after the equals sign gives an empty text value, not a missing key.
    EXPECT_EQ(p.at("EMPTY"), Value(""));
    EXPECT_EQ(p.at("NEG"), Value(-3));
    // The (0..4) array collects five values over two lines, all as reals.
    EXPECT_EQ(p.at("D"), list(0.0, 2.0, 0.5, 3.0, 4.0));
    // a line with a piece that is no number is kept as text
    EXPECT_EQ(p.at("NAMES"), list("a>", "<b>", "1"));
    // the last array ends at the closing label
    EXPECT_EQ(p.at("LAST"), list(1.0, 2.0));
    // TITLE is written as ## without $, so it is not stored as a parameter.
    EXPECT_EQ(p.count("TITLE"), 0u);
}

TEST(BrukerParams, MetadataTexts) {
    const BrukerPars p = parseBrukerPars(parText(acqusFields(1000)));
    // Integers render without a decimal point, reals as written, and array elements as reals, so
    // the 2 in D renders as "2.0".
    EXPECT_EQ(brukerParText(p.at("NS")), "16");
    EXPECT_EQ(brukerParText(p.at("RG")), "90.5");
    EXPECT_EQ(brukerParText(p.at("D").as<List>().items[1]), "2.0");  // array elements are reals
}

TEST(BrukerParams, DigitalFilter) {
    struct Case {
        Fields fields;
        std::optional<double> expected;
    };
    // A positive or zero GRPDLY is used directly, times 2π; with GRPDLY -1 or absent, the delay
    // comes from a table keyed by DSPFVS and DECIM. DSPFVS 20 without GRPDLY, an unknown pair, a
    // non-integer DECIM or text in GRPDLY all give no filter.
    const std::vector<Case> cases = {
        {{{"GRPDLY", "76"}, {"DSPFVS", "21"}, {"DECIM", "80"}}, 76 * kTwoPi},
        {{{"GRPDLY", "0"}, {"DSPFVS", "20"}, {"DECIM", "1"}}, 0.0},
        {{{"GRPDLY", "-1"}, {"DSPFVS", "10"}, {"DECIM", "16"}}, 436.878042549096},
        {{{"GRPDLY", "-1"}, {"DSPFVS", "11"}, {"DECIM", "16"}}, 453.9601384437251},
        {{{"DSPFVS", "12"}, {"DECIM", "16"}}, 449.87606799405836},
        {{{"DSPFVS", "10"}, {"DECIM", "24"}}, 61.0208 * kTwoPi},
        {{{"DSPFVS", "20"}, {"DECIM", "16"}}, std::nullopt},
        {{{"GRPDLY", "-1"}, {"DSPFVS", "0"}, {"DECIM", "2"}}, std::nullopt},
        {{{"DSPFVS", "12"}, {"DECIM", "256"}}, std::nullopt},  // no table entry
        {{{"DSPFVS", "10"}, {"DECIM", "3637.33333333333"}}, std::nullopt},
        {{{"GRPDLY", "<x>"}}, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto f = getBrukerFilter(parseBrukerPars(parText(c.fields)));
        ASSERT_EQ(f.has_value(), c.expected.has_value()) << parText(c.fields);
        if (f) {
            // EXPECT_DOUBLE_EQ allows a few units in the last place, since the delay is multiplied
            // by 2π.
            EXPECT_DOUBLE_EQ(*f, *c.expected) << parText(c.fields);
        }
    }
}

// ---- raw data fixtures ---------------------------------------------------------------

TEST(BrukerTopspin, OneDimensionalFidAndByteOrder) {
    // BYTORDA 1 marks a big-endian file; both orders must load to the same values.
    for (const bool big : {false, true}) {
        ScratchDir tmp;
        const fs::path exp = tmp / "5";
        writeBytes(exp / "acqus", parText(with(acqusFields(1000), "BYTORDA", big ? "1" : "0")));
        std::vector<std::int32_t> v;
        // 1024 stored values, of which the first 1000 are data; every value at an index divisible
        // by 3 is multiplied by -70000, for example index 3 gives 4 × -70000 = -280000, which
        // needs all 32 bits.
        for (std::size_t k = 0; k < 1024; ++k) v.push_back(k < 1000 ? rawValue(0, k) * (k % 3 ? 1 : -70000) : -7);
        writeBytes(exp / "fid", binary(v, big));
        // choosing a file of the experiment loads the experiment
        LoadResult r = autoLoad({(exp / "acqus").string()});
        ASSERT_TRUE(isRecord(r));
        const Spectrum& s = std::get<Spectrum>(r);
        // TD 1000 stored values give 500 complex points, and the 24 padding values are dropped.
        EXPECT_EQ(s.shape(), Shape{500});
        EXPECT_EQ(s.name, "5");
        EXPECT_EQ(s.history, std::vector<std::string>{"Bruker TopSpin data loaded from " + exp.string()});
        for (std::size_t k : {0u, 1u, 250u, 499u})
            EXPECT_EQ(s.data.data[0][k], cplx(v[2 * k], v[2 * k + 1])) << k;
        EXPECT_EQ(s.freq, mhz({400.1}));
        EXPECT_EQ(s.sw, std::vector<double>{5000.0});
        // The reference is SFO1 in Hz minus O1: 400.1e6 - 100.
        EXPECT_EQ(s.ref[0], 400.1 * 1e6 - 100.0);
        EXPECT_EQ(s.spec, std::vector<int>{0});
        EXPECT_FALSE(s.dFilter.has_value());
        EXPECT_EQ(meta(s, "# Scans"), "16");
        EXPECT_EQ(meta(s, "Receiver Gain"), "90.5");
        EXPECT_EQ(meta(s, "Experiment Name"), "zg30");
        EXPECT_EQ(meta(s, "Offset [Hz]"), "100");
        // The recycle delay is element 1 of D, rendered as a real, "2.0".
        EXPECT_EQ(meta(s, "Recycle Delay [s]"), "2.0");
        // Fields the acqus file does not have show as "-".
        EXPECT_EQ(meta(s, "Sample"), "-");
        EXPECT_EQ(meta(s, "Acquisition Time [s]"), "0.1");  // TD / (2 SW_h)
    }
}

TEST(BrukerTopspin, AcquisitionTimeFromAqOrTdAndSweepWidth) {
    struct C {
        const char* what;
        Fields acqus;
        std::string expected;
    };
    // AQ wins when present; otherwise the time is TD / (2 SW_h), printed with realText so an odd
    // width keeps its long digits.
    const std::vector<C> cases = {
        {"TD and SW_h", acqusFields(1000), "0.1"},
        {"odd width", with(acqusFields(1000), "SW_h", "3333.3333"), realText(1000 / (2 * 3333.3333))},
        {"AQ given", with(acqusFields(1000), "AQ", "0.25"), "0.25"},
    };
    for (const C& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir tmp;
        writeBytes(tmp / "1" / "acqus", parText(c.acqus));
        // 1024 ones fill exactly one padded row for TD 1000.
        writeBytes(tmp / "1" / "fid", binary(std::vector<std::int32_t>(1024, 1), false));
        LoadResult r = autoLoad({(tmp / "1").string()});
        ASSERT_TRUE(isRecord(r));
        EXPECT_EQ(meta(std::get<Spectrum>(r), "Acquisition Time [s]"), c.expected);
    }
}

TEST(BrukerTopspin, SerRowsArePaddedToBlocks) {
    struct Case {
        const char* what;
        std::size_t td, rows, stored;
        Fields extra;
    };
    // Rows are padded to whole 1024-byte blocks: TD 1000 (4000 bytes) takes 1024 values, TD 512
    // (2048 bytes) needs none, and TD 999 also takes 1024 values.
    const std::vector<Case> cases = {
        {"TD 1000 x 64: rows of 1024 values cut to 500 points", 1000, 64, 1024, {}},
        {"TD 512 needs no padding", 512, 3, 512, {}},
        {"odd TD", 999, 2, 1024, {}},
    };
    for (const auto& c : cases) {
        ScratchDir tmp;
        writeBytes(tmp / "acqus", parText(acqusFields(static_cast<long long>(c.td))));
        writeBytes(tmp / "acqu2s", parText({{"TD", std::to_string(c.rows)}, {"SFO1", "100.5"}, {"SW_h", "2000"},
                                            {"O1", "-50"}}));
        const auto v = serValues(c.rows, c.td, c.stored);
        writeBytes(tmp / "ser", binary(v, false));
        const Spectrum s = loadBrukerTopspin(tmp.path.string());
        // An odd TD loses its last value: 999 / 2 gives 499 points per row.
        ASSERT_EQ(s.shape(), (Shape{c.rows, c.td / 2})) << c.what;
        // The first, middle and last rows are checked at their first and last points, so a wrong
        // row stride shows up.
        for (std::size_t r : {std::size_t{0}, c.rows / 2, c.rows - 1})
            for (std::size_t k : {std::size_t{0}, c.td / 2 - 1})
                EXPECT_EQ(s.data.data[0][r * (c.td / 2) + k], cplx(rawValue(r, 2 * k), rawValue(r, 2 * k + 1)))
                    << c.what << " row " << r << " point " << k;
        // Axis order is outermost first: acqu2s gives axis 0 and acqus the last axis.
        EXPECT_EQ(s.freq, mhz({100.5, 400.1})) << c.what;
        EXPECT_EQ(s.sw, (std::vector<double>{2000.0, 5000.0})) << c.what;
        // The indirect reference uses acqu2s: O1 of -50 gives 100.5e6 + 50.
        EXPECT_EQ(s.ref[0], 100.5 * 1e6 + 50.0) << c.what;
        EXPECT_EQ(s.spec, (std::vector<int>{0, 0})) << c.what;
    }
}

TEST(BrukerTopspin, StaleIndirectWidthFollowsPpmTimesCarrier) {
    struct Case {
        const char* what;
        Fields acqus, acqu2s;
        std::vector<double> sw;
    };
    // Two rows with SW_h 2000 and SFO1 100 MHz, so SW 20 ppm agrees exactly with SW_h.
    const Fields two = {{"TD", "2"}, {"SFO1", "100"}, {"SW_h", "2000"}, {"O1", "0"}};
    // When SW × SFO1 differs from SW_h by more than 0.1 %, the indirect width becomes SW × SFO1:
    // 20.019 × 100 = 2001.9 is within 0.1 % and keeps 2000, while 20.04 × 100 = 2004 is off by 0.2
    // % and replaces it. A missing or zero SW keeps SW_h, and in the case shown the direct axis
    // keeps its SW_h.
    const std::vector<Case> cases = {
        {"SW x SFO1 agrees", acqusFields(8), with(two, "SW", "20"), {2000.0, 5000.0}},
        {"within 0.1 %", acqusFields(8), with(two, "SW", "20.019"), {2000.0, 5000.0}},
        {"off by 0.2 %: stale", acqusFields(8), with(two, "SW", "20.04"), {20.04 * 100.0, 5000.0}},
        {"older TopSpin COSY", acqusFields(8), with(with(two, "SW_h", "6666.66666666667"), "SW", "54.9855"),
         {54.9855 * 100.0, 5000.0}},
        {"no SW in ppm", acqusFields(8), two, {2000.0, 5000.0}},
        {"SW 0", acqusFields(8), with(two, "SW", "0"), {2000.0, 5000.0}},
        {"the direct axis keeps SW_h", with(acqusFields(8), "SW", "1"), with(two, "SW", "20"), {2000.0, 5000.0}},
    };
    for (const auto& c : cases) {
        ScratchDir tmp;
        writeBytes(tmp / "acqus", parText(c.acqus));
        writeBytes(tmp / "acqu2s", parText(c.acqu2s));
        // Two rows of TD 8 padded to 256 int32 values (1024 bytes) each, all zero; only the widths
        // matter here.
        writeBytes(tmp / "ser", std::string(2 * 256 * 4, '\0'));
        EXPECT_EQ(loadBrukerTopspin(tmp.path.string()).sw, c.sw) << c.what;
    }
}

TEST(BrukerTopspin, Float64DataPadsRowsTo1024Bytes) {
    ScratchDir tmp;
    // DTYPA 2 selects float64 data and BYTORDA 1 big-endian order.
    writeBytes(tmp / "acqus", parText(with(with(acqusFields(100), "DTYPA", "2"), "BYTORDA", "1")));
    writeBytes(tmp / "acqu2s", parText({{"TD", "3"}, {"SFO1", "100"}, {"SW_h", "2000"}, {"O1", "0"}}));
    std::vector<double> v;
    // 100 doubles fill 800 bytes, so each row is padded to 1024 bytes, that is 128 doubles.
    for (std::size_t r = 0; r < 3; ++r)
        for (std::size_t k = 0; k < 128; ++k) v.push_back(k < 100 ? rawValue(r, k) + 0.25 : -7.0);
    writeBytes(tmp / "ser", binary(v, true));
    const Spectrum s = loadBrukerTopspin(tmp.path.string());
    ASSERT_EQ(s.shape(), (Shape{3, 50}));
    // The + 0.25 shows the doubles are kept, not rounded to integers; the last point of row 2
    // pairs stored values 98 and 99.
    EXPECT_EQ(s.data.data[0][2 * 50 + 49], cplx(rawValue(2, 98) + 0.25, rawValue(2, 99) + 0.25));
    EXPECT_EQ(s.data.data[0][50], cplx(rawValue(1, 0) + 0.25, rawValue(1, 1) + 0.25));
}

TEST(BrukerTopspin, ThreeDimensionsAndFourRefused) {
    ScratchDir tmp;
    writeBytes(tmp / "acqus", parText(acqusFields(8)));
    writeBytes(tmp / "acqu2s", parText({{"TD", "3"}, {"SFO1", "100"}, {"SW_h", "2000"}, {"O1", "0"}}));
    writeBytes(tmp / "acqu3s", parText({{"TD", "2"}, {"SFO1", "50"}, {"SW_h", "1000"}, {"O1", "0"}}));
    // acqu3s TD 2 times acqu2s TD 3 gives 6 rows, each TD 8 padded to 256 values.
    writeBytes(tmp / "ser", binary(serValues(6, 8, 256), false));
    const Spectrum s = loadBrukerTopspin(tmp.path.string());
    ASSERT_EQ(s.shape(), (Shape{2, 3, 4}));
    EXPECT_EQ(s.freq, mhz({50, 100, 400.1}));
    // axis 0 (acqu3s) varies slowest: element (1, 2, 3) is row 1*3 + 2
    EXPECT_EQ(s.data.data[0][(1 * 3 + 2) * 4 + 3], cplx(rawValue(5, 6), rawValue(5, 7)));

    // With a fourth parameter file the data becomes 4-D, which is refused with a message naming
    // acqu4s.
    writeBytes(tmp / "acqu4s", parText({{"TD", "2"}, {"SFO1", "50"}, {"SW_h", "1000"}, {"O1", "0"}}));
    EXPECT_TRUE(throwsLoad([&] { loadBrukerTopspin(tmp.path.string()); }, {"acqu4s"}));
}

TEST(BrukerTopspin, HostileFilesAreRefusedNamingFileAndField) {
    struct Case {
        const char* what;
        Fields acqus;
        std::optional<Fields> acqu2s;
        std::string dataName;
        std::size_t dataValues;
        std::vector<std::string> mentions;
    };
    // 64 indirect rows, so a complete ser needs 64 padded rows.
    const Fields two = {{"TD", "64"}, {"SFO1", "100"}, {"SW_h", "2000"}, {"O1", "0"}};
    // Cases: a ser 63 rows plus 10 values long, a fid shorter than TD, TD 0 or negative or
    // fractional, an indirect TD of 0, a row count whose size overflows, an unsupported DTYPA, an
    // unknown or missing BYTORDA, SW_h 0, SFO1 as text, SFO1 1e303 MHz (which times 1e6 exceeds
    // the double range) or 1e400 (beyond a double already), and O1 missing in either file.
    const std::vector<Case> cases = {
        {"truncated ser", acqusFields(1000), two, "ser", 63 * 1024 + 10, {"ser", "TD 1000", "acqu2s"}},
        {"TD that does not fit the fid", acqusFields(4096), std::nullopt, "fid", 4000, {"fid", "TD 4096"}},
        {"TD 0", acqusFields(0), std::nullopt, "fid", 16, {"acqus", "TD"}},
        {"TD -2", acqusFields(-2), std::nullopt, "fid", 16, {"acqus", "TD"}},
        {"indirect TD 0", acqusFields(8), with(two, "TD", "0"), "ser", 256, {"acqu2s", "TD"}},
        {"huge indirect TDs", acqusFields(8), with(two, "TD", "9223372036854775807"), "ser", 256, {"ser"}},
        {"DTYPA 1", with(acqusFields(8), "DTYPA", "1"), std::nullopt, "fid", 16, {"acqus", "DTYPA"}},
        {"BYTORDA 7", with(acqusFields(8), "BYTORDA", "7"), std::nullopt, "fid", 16, {"acqus", "BYTORDA"}},
        {"BYTORDA missing", without(acqusFields(8), "BYTORDA"), std::nullopt, "fid", 16, {"acqus", "BYTORDA"}},
        {"SW_h 0", with(acqusFields(8), "SW_h", "0"), std::nullopt, "fid", 16, {"acqus", "SW_h"}},
        {"SFO1 text", with(acqusFields(8), "SFO1", "<x>"), std::nullopt, "fid", 16, {"acqus", "SFO1"}},
        {"O1 missing", without(acqusFields(8), "O1"), std::nullopt, "fid", 16, {"acqus", "O1"}},
        {"O1 missing in acqu2s", acqusFields(8), without(two, "O1"), "ser", 64 * 256, {"acqu2s", "O1"}},
        {"TD not an integer", with(acqusFields(8), "TD", "8.5"), std::nullopt, "fid", 16, {"acqus", "TD"}},
        {"SFO1 beyond any frequency", with(acqusFields(8), "SFO1", "1e303"), std::nullopt, "fid", 16, {"acqus", "SFO1"}},
        {"SFO1 beyond a double", with(acqusFields(8), "SFO1", "1e400"), std::nullopt, "fid", 16, {"acqus", "SFO1"}},
    };
    for (const auto& c : cases) {
        ScratchDir tmp;
        writeBytes(tmp / "acqus", parText(c.acqus));
        if (c.acqu2s) writeBytes(tmp / "acqu2s", parText(*c.acqu2s));
        // The data bytes are all 0x01; only the file length matters to these cases.
        writeBytes(tmp / c.dataName, std::string(c.dataValues * 4, '\1'));
        EXPECT_TRUE(throwsLoad([&] { loadBrukerTopspin(tmp.path.string()); }, c.mentions)) << c.what;
    }
    // With no acqus, or with no fid or ser, loading fails and the message names what is missing.
    ScratchDir noAcqus;
    writeBytes(noAcqus / "fid", std::string(64, '\0'));
    EXPECT_TRUE(throwsLoad([&] { loadBrukerTopspin(noAcqus.path.string()); }, {"acqus"}));
    ScratchDir noData;
    writeBytes(noData / "acqus", parText(acqusFields(8)));
    EXPECT_TRUE(throwsLoad([&] { loadBrukerTopspin(noData.path.string()); }, {"fid or ser"}));
}

// ---- processed data fixtures -----------------------------------------------------------

namespace {

// SI is the point count of the axis, XDIM the submatrix size along it, SF the 0 ppm frequency in
// MHz, and OFFSET the ppm of the highest point.
Fields procsFields(long long si, long long xdim, const std::string& sf = "400.13", const std::string& offset = "12.5") {
    return {{"SI", std::to_string(si)}, {"XDIM", std::to_string(xdim)}, {"SW_p", "4000"}, {"SF", sf},
            {"OFFSET", offset},         {"BYTORDP", "0"},               {"DTYPP", "0"}};
}

// Stored spectrum value at (row, column) of a processed fixture of file f.
std::int32_t specValue(int f, std::size_t i, std::size_t j) { return static_cast<std::int32_t>(f * 100000 + i * 100 + j); }

// The 2-D file in submatrix order: blocks of x0 x x1, block rows slowest.
std::string blockedFile(int f, std::size_t si0, std::size_t si1, std::size_t x0, std::size_t x1) {
    std::vector<std::int32_t> v;
    // Example: si0 4, si1 6, x0 2, x1 3 gives 2 × 2 blocks of 2 rows by 3 values; the second block
    // written holds rows 0–1, columns 3–5.
    for (std::size_t b0 = 0; b0 < si0 / x0; ++b0)
        for (std::size_t b1 = 0; b1 < si1 / x1; ++b1)
            for (std::size_t w0 = 0; w0 < x0; ++w0)
                for (std::size_t w1 = 0; w1 < x1; ++w1) v.push_back(specValue(f, b0 * x0 + w0, b1 * x1 + w1));
    return binary(v, false);
}

}  // namespace

TEST(BrukerSpectrum, SubmatricesReversalAndPairing) {
    // A 4 × 6 spectrum stored as 2 × 3 submatrices, so the loader must reassemble the blocks.
    const std::size_t si0 = 4, si1 = 6, x0 = 2, x1 = 3;
    struct Case {
        std::vector<std::string> files;
        std::vector<int> hyper;
        bool complex;
    };
    // 2rr alone gives real data; adding 2ir makes the direct axis complex; all four files give two
    // parts with masks 0 and 1.
    const std::vector<Case> cases = {
        {{"2rr"}, {0}, false},
        {{"2rr", "2ir"}, {0}, true},
        {{"2rr", "2ir", "2ri", "2ii"}, {0, 1}, true},
        {{"2rr", "2ii"}, {0}, false},  // 2ii is not the imaginary part of 2rr
        {{"2rr", "2ir", "2ii"}, {0}, true},
    };
    // Each file id scales its values by 100000, so a value read from the wrong file is obvious.
    const std::map<std::string, int> fileId = {{"2rr", 1}, {"2ir", 2}, {"2ri", 3}, {"2ii", 4}};
    for (const auto& c : cases) {
        ScratchDir tmp;
        const fs::path pdata = tmp / "exp" / "pdata" / "1";
        // procs describes the direct axis (SI 6) and proc2s the indirect one (SI 4, SF 100.61,
        // OFFSET 50).
        writeBytes(pdata / "procs", parText(procsFields(si1, x1)));
        writeBytes(pdata / "proc2s", parText(procsFields(si0, x0, "100.61", "50")));
        for (const auto& f : c.files) writeBytes(pdata / f, blockedFile(fileId.at(f), si0, si1, x0, x1));
        LoadResult r = autoLoad({pdata.string()});
        ASSERT_TRUE(isRecord(r));
        const Spectrum& s = std::get<Spectrum>(r);
        ASSERT_EQ(s.data.hyper, c.hyper);
        ASSERT_EQ(s.shape(), (Shape{si0, si1}));
        EXPECT_EQ(s.spec, (std::vector<int>{1, 1}));
        EXPECT_EQ(s.history, std::vector<std::string>{"Bruker spectrum data loaded from " + pdata.string()});
        EXPECT_EQ(s.freq, mhz({100.61, 400.13}));
        // every axis reversed: low frequencies first
        for (std::size_t i = 0; i < si0; ++i)
            for (std::size_t j = 0; j < si1; ++j) {
                // Both axes are reversed: loaded point (i, j) holds stored point (3 - i, 5 - j),
                // so (0, 0) comes from (3, 5).
                const std::size_t si = si0 - 1 - i, sj = si1 - 1 - j;
                const cplx got0 = s.data.data[0][i * si1 + j];
                // The imaginary part is the stored 2ir value with its sign flipped.
                EXPECT_EQ(got0, cplx(specValue(1, si, sj), c.complex ? -specValue(2, si, sj) : 0.0)) << i << "," << j;
                if (c.hyper.size() == 2) {
                    // The second part pairs 2ri with the negated 2ii.
                    EXPECT_EQ(s.data.data[1][i * si1 + j], cplx(specValue(3, si, sj), -specValue(4, si, sj)));
                }
            }
        // no acqus two directories up: default metadata
        EXPECT_EQ(meta(s, "# Scans"), "-");
    }
}

TEST(BrukerSpectrum, ThreeDimensionalPartsTakeTheMaskOfTheirImaginaryAxes) {
    ScratchDir tmp;
    // SI 2 x 2 x 4 (outermost first), XDIM 1 x 2 x 2
    writeBytes(tmp / "procs", parText(procsFields(4, 2)));
    writeBytes(tmp / "proc2s", parText(procsFields(2, 2)));
    writeBytes(tmp / "proc3s", parText(procsFields(2, 1)));
    const std::vector<std::string> names = {"3rrr", "3irr", "3rir", "3iir", "3rri", "3iri", "3rii", "3iii"};
    for (std::size_t f = 0; f < names.size(); ++f) {
        // Every file holds 16 copies of 10 × (file number), and its last stored value is 1 higher,
        // so after reversal that value marks point 0.
        std::vector<std::int32_t> v(16, static_cast<std::int32_t>(10 * (f + 1)));
        v[15] = static_cast<std::int32_t>(10 * (f + 1) + 1);  // the last stored value comes first
        writeBytes(tmp / names[f], binary(v, false));
    }
    const Spectrum s = loadBrukerSpectrum(tmp.path.string());
    ASSERT_EQ(s.shape(), (Shape{2, 2, 4}));
    // All eight files give four parts, one for each combination of imaginary axes.
    ASSERT_EQ(s.data.hyper, (std::vector<int>{0, 1, 2, 3}));
    // imaginary along axis 0 (F1, the third letter) is mask 1, along axis 1 (F2) mask 2
    EXPECT_EQ(s.data.data[0][0], cplx(11, -21));  // 3rrr, 3irr
    EXPECT_EQ(s.data.data[1][0], cplx(51, -61));  // 3rri, 3iri
    EXPECT_EQ(s.data.data[2][0], cplx(31, -41));  // 3rir, 3iir
    EXPECT_EQ(s.data.data[3][0], cplx(71, -81));  // 3rii, 3iii
    // Point 15 holds stored value 0, which is the plain 70 and 80 without the + 1.
    EXPECT_EQ(s.data.data[3][15], cplx(70, -80));
    EXPECT_EQ(s.freq.size(), 3u);
}

TEST(BrukerSpectrum, OneDimensionalAxisAndMetadataFromTheExperiment) {
    ScratchDir tmp;
    const fs::path pdata = tmp / "7" / "pdata" / "1";
    // The data is 1-D with XDIM 0, so no block layout is needed.
    writeBytes(pdata / "procs", parText(procsFields(8, 0)));  // XDIM 0 is usual for 1-D data
    std::vector<std::int32_t> re = {1, 2, 3, 4, 5, 6, 7, 8}, im = {-1, -2, -3, -4, -5, -6, -7, -8};
    writeBytes(pdata / "1r", binary(re, false));
    writeBytes(pdata / "1i", binary(im, false));
    writeBytes(tmp / "7" / "acqus", parText(without(acqusFields(8), "RG")));
    // Loading through the 1r file must find procs and 1i beside it.
    const Spectrum s = loadBrukerSpectrum((pdata / "1r").string());
    ASSERT_EQ(s.shape(), Shape{8});
    // Point 0 is the last stored value: 8, and the 1i value -8 negated gives 8.
    EXPECT_EQ(s.data.data[0][0], cplx(8, 8));
    EXPECT_EQ(s.data.data[0][7], cplx(1, 1));
    // the highest point reads OFFSET ppm
    const double sf = 400.13 * 1e6;
    // The highest point sits at OFFSET ppm of SF: 12.5e-6 × 400.13e6 = 5001.625 Hz.
    EXPECT_NEAR(s.xaxArray[0].back(), 12.5e-6 * sf, 1e-6);
    EXPECT_NEAR(s.xaxArray[0].back() * 1e6 / *s.ref[0], 12.5, 12.5 * 1e-4);
    // metadata stops at the first missing parameter (RG)
    EXPECT_EQ(meta(s, "# Scans"), "16");
    EXPECT_EQ(meta(s, "Receiver Gain"), "-");
    EXPECT_EQ(meta(s, "Experiment Name"), "-");
}

TEST(BrukerSpectrum, HostileFilesAreRefusedNamingFileAndField) {
    struct Case {
        const char* what;
        Fields procs, proc2s;
        std::size_t bytes;
        std::vector<std::string> mentions;
    };
    // Cases: XDIM 0 in 2-D, SI not a multiple of XDIM, SI 0, a 2rr other than 6 × 4 × 4 = 96 bytes
    // (92 or 100), an unknown BYTORDP or DTYPP, a negative SW_p, OFFSET missing or ±1e308 along
    // either axis, SF 1e303, and an SI of 2^62 whose byte count overflows 64 bits.
    const std::vector<Case> cases = {
        {"XDIM 0", procsFields(6, 3), procsFields(4, 0), 96, {"proc2s", "XDIM"}},
        {"SI not a multiple of XDIM", procsFields(6, 4), procsFields(4, 2), 96, {"procs", "SI 6", "XDIM 4"}},
        {"SI 0", procsFields(0, 3), procsFields(4, 2), 0, {"procs", "SI"}},
        {"short 2rr", procsFields(6, 3), procsFields(4, 2), 92, {"2rr", "SI 6"}},
        {"long 2rr", procsFields(6, 3), procsFields(4, 2), 100, {"2rr", "SI 6"}},
        {"BYTORDP 2", with(procsFields(6, 3), "BYTORDP", "2"), procsFields(4, 2), 96, {"procs", "BYTORDP"}},
        {"DTYPP 1", with(procsFields(6, 3), "DTYPP", "1"), procsFields(4, 2), 96, {"procs", "DTYPP"}},
        {"SW_p negative", procsFields(6, 3), with(procsFields(4, 2), "SW_p", "-1"), 96, {"proc2s", "SW_p"}},
        {"OFFSET missing", without(procsFields(6, 3), "OFFSET"), procsFields(4, 2), 96, {"procs", "OFFSET"}},
        {"OFFSET 1e308", with(procsFields(6, 3), "OFFSET", "1e308"), procsFields(4, 2), 96, {"procs", "OFFSET"}},
        {"indirect OFFSET -1e308", procsFields(6, 3), procsFields(4, 2, "400.13", "-1e308"), 96, {"proc2s", "OFFSET"}},
        {"SF 1e303", with(procsFields(6, 3), "SF", "1e303"), procsFields(4, 2), 96, {"procs", "SF"}},
        {"sizes overflow", procsFields(6, 3), procsFields(4611686018427387904, 2), 96, {"overflow"}},
    };
    for (const auto& c : cases) {
        ScratchDir tmp;
        writeBytes(tmp / "procs", parText(c.procs));
        writeBytes(tmp / "proc2s", parText(c.proc2s));
        // The 2rr bytes are all 0x02; only the length matters.
        writeBytes(tmp / "2rr", std::string(c.bytes, '\2'));
        EXPECT_TRUE(throwsLoad([&] { loadBrukerSpectrum(tmp.path.string()); }, c.mentions)) << c.what;
    }
}

// ---- WinNMR ----------------------------------------------------------------------------

TEST(BrukerWinNMR, TimeDomainAndProcessedFilesInEitherCase) {
    ScratchDir tmp;
    // lower-case fid whose parameters were written in upper case
    writeBytes(tmp / "x.AQS", parText(acqusFields(6)));
    // WinNMR raw data here is little-endian float32: six values give three complex points.
    writeBytes(tmp / "x.fid", binary(std::vector<float>{1.5f, -2.f, 3.f, 4.f, 5.f, 6.25f}, false));
    LoadResult r = autoLoad({(tmp / "x.fid").string()});
    ASSERT_TRUE(isRecord(r));
    const Spectrum& t = std::get<Spectrum>(r);
    EXPECT_EQ(t.history, std::vector<std::string>{"Bruker WinNMR data loaded from " + (tmp / "x.fid").string()});
    ASSERT_EQ(t.shape(), Shape{3});
    EXPECT_EQ(t.data.data[0][0], cplx(1.5, -2));
    EXPECT_EQ(t.data.data[0][2], cplx(5, 6.25));
    EXPECT_EQ(t.spec, std::vector<int>{0});
    EXPECT_EQ(t.ref[0], 400.1 * 1e6 - 100);
    EXPECT_EQ(meta(t, "# Scans"), "16");
    EXPECT_EQ(meta(t, "Recycle Delay [s]"), "2.0");

    writeBytes(tmp / "Y.FQS", parText({{"XDIM", "4"}, {"SF", "100.2"}, {"SW_p", "800"}, {"BYTORDP", "1"},
                                       {"OFFSET", "10"}}));
    // The processed pair holds big-endian floats, as BYTORDP 1 says.
    writeBytes(tmp / "Y.1R", binary(std::vector<float>{1, 2, 3, 4}, true));
    writeBytes(tmp / "Y.1I", binary(std::vector<float>{5, 6, 7, 8}, true));
    const Spectrum p = loadBrukerWinNMR((tmp / "Y.1R").string());
    ASSERT_EQ(p.shape(), Shape{4});
    // Reversed and with the imaginary part negated, point 0 is (4, -8) and point 3 is (1, -5).
    EXPECT_EQ(p.data.data[0][0], cplx(4, -8));
    EXPECT_EQ(p.data.data[0][3], cplx(1, -5));
    EXPECT_EQ(p.spec, std::vector<int>{1});
    EXPECT_NEAR(p.xaxArray[0].back(), 10e-6 * 100.2e6, 1e-6);

    // Without a parameter file the message names the expected z.aqs.
    EXPECT_TRUE(throwsLoad([&] { loadBrukerWinNMR((tmp / "z.fid").string()); }, {"z.aqs"}));
    writeBytes(tmp / "w.aqs", parText(acqusFields(1000)));
    writeBytes(tmp / "w.fid", std::string(400, '\0'));
    // TD 1000 int32 values need 4000 bytes, but the fid has 400, so loading is refused naming the
    // file and TD.
    EXPECT_TRUE(throwsLoad([&] { loadBrukerWinNMR((tmp / "w.fid").string()); }, {"w.fid", "TD 1000"}));
}

// ---- real data ---------------------------------------------------------------------------

namespace {

// Expected values for one raw dataset; delay is empty where no filter delay is expected.
struct RawCase {
    const char* dir;
    Shape shape;
    std::vector<double> freq, sw;  // axis order, outermost first; freq in MHz
    std::optional<double> delay;   // group delay in dwell times
    const char* scans;
    const char* pulprog;
};

// Values read from each dataset's acqus/acqu2s files.
const std::vector<RawCase>& rawCases() {
    // Each entry gives folder, shape, frequencies, widths, filter delay, scans and pulse program
    // as read from the dataset's parameter files.
    static const std::vector<RawCase> cases = {
        {"cheminfo_aspirin-1h/1", {8192}, {300.132250975}, {4789.27203065134}, 61.0208, "32", "zg30"},
        {"cheminfo_coffee_UV1009/20", {32768}, {400.13188235}, {8223.68421052631}, 76, "8", "zg30"},
        {"cheminfo_coffee_UV1009/21", {32768}, {400.13188235}, {8223.68421052631}, 76, "4", "zgpsd0"},
        {"cheminfo_coffee_UV1009/22", {32768}, {400.13188235}, {8223.68421052631}, 76, "64", "noesygpps1d.comp"},
        {"cheminfo_coffee_UV1009/23", {40, 4096}, {400.13188235, 400.13188235}, {51.9999912084001, 8223.68421052631}, 76, "4", "jresgppsqf.2"},
        {"cheminfo_coffee_UV1009/99999", {2048}, {400.131348158}, {5000}, 0, "1", "pulsecal"},
        {"cheminfo_cyclosporin_1h/1", {32768}, {500.132249206}, {5494.50549450549}, 76, "16", "zg30"},
        // stale SW_h in acqu2s: the indirect width is SW x SFO1
        {"cheminfo_cyclosporin_cosy/1", {128, 1024}, {500.13224958474, 500.13224958474}, {10.9942 * 500.13224958474, 5498.53372434018}, 67.9873504638672, "1", "cosygpqf"},
        {"cheminfo_cyclosporin_hmbc/2", {128, 2048}, {125.770344280705, 500.13249464844}, {222.095059442626 * 125.770344280705, 5498.53372434018}, 67.9873504638672, "8", "hmbcgpndqf"},
        {"cheminfo_inversionRecovery2D/1", {10, 4096}, {600.20152017, 600.20152017}, {6009.61538461538, 3607.50360750361}, 67.9852447509766, "8", "t1ir"},
        {"cheminfo_naphtoicAcid-1h/1", {8192}, {500.13750195}, {17482.5174825175}, 53.289, "64", "zg30"},
        {"cheminfo_strychnine-1h/10", {40063}, {400.132470966543}, {9615.38461538462}, 67.9842071533203, "32", "zg30"},
        {"dnplab_topspin/1", {8192}, {14.83141327}, {75187.969924812}, 44.75, "1", "zg"},
        {"dnplab_topspin/2", {2993}, {14.83141327}, {12437.8109452736}, 60.375, "1", "zg"},
        {"dnplab_topspin/20", {4, 11973}, {200.130926911019, 14.83141327}, {1000, 9980.03992015968}, 60.375, "1", "jf_zg_ph"},
        {"dnplab_topspin/304", {8, 7983}, {200.130926911019, 14.83141327}, {1000, 9980.03992015968}, 60.375, "4", "jf_fir"},
        {"lorieau_AM20220505_av500hd_102_ubq_hsqcsi2d_nus", {72, 399}, {50.6573385379725, 499.872357}, {1773.04964539007, 6009.61538461538}, 67.9842681884766, "16", "hsqcetfpf3gpsi"},
        {"lorieau_CD20170124_av500hd_100_ubq_oneone1d", {799}, {499.872354}, {10000}, 67.9862518310547, "64", "oneone-echo_N-dcpl.jll"},
        {"lorieau_CD20170124_av500hd_101_ubq_hsqcsi2d", {368, 640}, {50.6573385379725, 499.872354}, {1671.68171180207, 8012.82051282051}, 67.9842376708984, "8", "hsqcetfpf3gpsi2"},
        {"nmrml_MMBBI_10M12-CE01-1a/1", {16384}, {500.1625008}, {6002.40096038415}, 76, "64", "zg"},
        {"nmrml_MTBLS1_ADG10003u_007/10", {32768}, {699.8732905}, {14005.6022408964}, 69.551, "128", "noesypr1d"},
        {"nmrml_VZBBI_13R03_GABA/13C", {16384}, {125.776650879}, {27573.5294117647}, 76, "10240", "zgpg"},
        {"nmrml_VZBBI_13R03_GABA/1H", {16384}, {500.1625008}, {6002.40096038415}, 76, "64", "zg"},
        {"nmrpy_bruker1/1", {16384}, {400.131880611}, {4807.69230769231}, 72.138, "1", "zg"},
        {"scp_cadmium/100", {956}, {110.998058}, {81300.8130081301}, std::nullopt, "1", "zg"},
        {"scp_exam2d_HC/3", {256, 512}, {125.766591585839, 500.13235211139}, {165.650774745804 * 125.766591585839, 6009.61538461538}, 67.9842681884766, "16", "hsqcedetgpsp.3"},
        {"scp_exam2d_HH/1", {128, 1024}, {500.13224958474, 500.13224958474}, {10.9942 * 500.13224958474, 5498.53372434018}, 67.9873504638672, "1", "cosygpqf"},
        {"scp_h3po4/4", {8192}, {300.129997}, {50000}, std::nullopt, "-", "zg"},
        {"scp_relax/100", {9, 2048}, {799.5589944969, 158.84896602}, {11990.4076738609, 156250}, 67.9814453125, "128", "cp3lev_satrec.aarz"},
        {"scp_relax/102", {12, 16384}, {400.321441152, 100.667172396162}, {4000, 23148.1481481481}, 67.9839477539062, "160", "diffSte"},
        {"scp_topspin_1d/1", {12487}, {500.0731174}, {250000}, 76, "16", "zg.lcs"},
    };
    return cases;
}

// Expected values for one processed dataset; complex says whether part 0 holds any nonzero
// imaginary value.
struct ProcessedCase {
    const char* dir;
    Shape shape;
    std::vector<double> freq, sw;  // freq in MHz
    std::vector<double> offset;  // ppm of the highest point, per axis
    std::vector<int> hyper;
    bool complex;
    const char* scans;
};

// Values read from each processing directory's procs/proc2s and its experiment's acqus.
const std::vector<ProcessedCase>& processedCases() {
    static const std::vector<ProcessedCase> cases = {
        {"cheminfo_aspirin-1h-processed/1/pdata/1", {32768}, {300.13}, {4789.27203065133}, {15.47866}, {0}, true, "32"},
        {"cheminfo_coffee_UV1009/20/pdata/1", {32768}, {400.13}, {8223.68421052632}, {14.98061}, {0}, true, "8"},
        {"cheminfo_coffee_UV1009/21/pdata/1", {32768}, {400.13}, {8223.68421052632}, {14.98061}, {0}, true, "4"},
        {"cheminfo_coffee_UV1009/22/pdata/1", {131072}, {400.130005448358}, {8223.68421052632}, {14.967}, {0}, true, "64"},
        {"cheminfo_coffee_UV1009/99999/pdata/1", {16384}, {400.131348157959}, {5000}, {6.247949}, {0}, false, "1"},
        {"cheminfo_cyclosporin_1h/1/pdata/1", {32768}, {500.13}, {5494.5054945055}, {9.99032}, {0}, true, "16"},
        {"cheminfo_cyclosporin_cosy/1/pdata/1", {1024, 1024}, {500.13, 500.13}, {5498.55397838455, 5498.53372434019}, {9.995125, 9.995105}, {0}, false, "1"},
        {"cheminfo_cyclosporin_hmbc/2/pdata/1", {1024, 1024}, {125.757789, 500.13}, {27932.9720891427, 5498.53372434018}, {210.8956, 10.4851}, {0}, false, "8"},
        {"cheminfo_inversionRecovery2D/1/pdata/1", {16, 8192}, {600.2, 600.2}, {10.012662718537, 3607.50360750361}, {4.631545, 5.538023}, {0}, false, "8"},
        {"cheminfo_strychnine-1h/10/pdata/1", {131072}, {400.129997502627}, {9615.38461538461}, {18.19698}, {0}, true, "32"},
        {"dnplab_topspin/1/pdata/1", {16384}, {14.83141327}, {75187.969924812}, {2534.754}, {0}, false, "1"},
        {"dnplab_topspin/1/pdata/999", {16384}, {14.83141327}, {75187.969924812}, {2534.754}, {0}, true, "1"},
        {"nmrml_MMBBI_10M12-CE01-1a/1/pdata/1", {32768}, {500.159950648881}, {6002.40096038416}, {11.09915}, {0}, true, "64"},
        {"nmrml_MTBLS1_ADG10003u_007/10/pdata/1", {65536}, {699.869954580685}, {14005.6021908673}, {14.77234}, {0}, true, "128"},
        {"nmrml_VZBBI_13R03_GABA/13C/pdata/1", {32768}, {125.764971327016}, {27573.5294117647}, {202.4913}, {0}, true, "10240"},
        {"nmrml_VZBBI_13R03_GABA/1H/pdata/1", {32768}, {500.159961493599}, {6002.40096038416}, {11.07747}, {0}, true, "64"},
        {"scp_topspin_1d/1/pdata/1", {16384}, {500.071553859985}, {250000}, {253.0909}, {0}, true, "16"},
    };
    return cases;
}

// Returns true at the first nonzero imaginary value; an empty or purely real array gives false.
bool hasImaginary(const NDArray& a) {
    for (std::size_t k = 0; k < a.size(); ++k)
        if (a[k].imag() != 0.0) return true;
    return false;
}

}  // namespace

TEST(BrukerCorpus, EveryExperimentLoads) {
    const auto dir = CORPUS_DIR_OR_SKIP();
    for (const auto& c : rawCases()) {
        const fs::path path = dir / "bruker" / c.dir;
        LoadResult r = autoLoad({path.string()});
        ASSERT_TRUE(isRecord(r)) << c.dir;
        const Spectrum& s = std::get<Spectrum>(r);
        EXPECT_EQ(s.shape(), c.shape) << c.dir;
        EXPECT_EQ(s.freq, mhz(c.freq)) << c.dir;
        EXPECT_EQ(s.sw, c.sw) << c.dir;
        // Raw data is a time-domain signal along every axis.
        EXPECT_EQ(s.spec, std::vector<int>(c.shape.size(), 0)) << c.dir;
        ASSERT_EQ(s.dFilter.has_value(), c.delay.has_value()) << c.dir;
        if (c.delay) {
            // The delay in points times 2π must equal dFilter.
            EXPECT_DOUBLE_EQ(*s.dFilter, *c.delay * kTwoPi) << c.dir;
        }
        EXPECT_EQ(meta(s, "# Scans"), c.scans) << c.dir;
        EXPECT_EQ(meta(s, "Experiment Name"), c.pulprog) << c.dir;
        // The acquisition time can be found for every dataset, through AQ or through TD and SW_h.
        EXPECT_NE(meta(s, "Acquisition Time [s]"), "-") << c.dir;
        // The name is the last folder of the path, for example "1" for cheminfo_aspirin-1h/1.
        EXPECT_EQ(s.name, fs::path(c.dir).filename().string());
        EXPECT_TRUE(s.data.data[0].allFinite()) << c.dir;
    }
}

TEST(BrukerCorpus, RawValuesAndMetadata) {
    const auto dir = CORPUS_DIR_OR_SKIP();
    const fs::path b = dir / "bruker";
    // values read with od from the files (big-endian where BYTORDA is 1)
    const Spectrum asp = loadBrukerTopspin((b / "cheminfo_aspirin-1h/1").string());
    EXPECT_EQ(asp.data.data[0][100], cplx(-335553, 47658));
    // Reference = SFO1 in Hz minus O1, where O1 is 2250.975 Hz.
    EXPECT_EQ(asp.ref[0], 300.132250975 * 1e6 - 2250.975);
    EXPECT_EQ(meta(asp, "Receiver Gain"), "57");
    EXPECT_EQ(meta(asp, "Offset [Hz]"), "2250.975");
    EXPECT_EQ(meta(asp, "Recycle Delay [s]"), "1.2");
    // 11973 points take 23946 values, padded to the next multiple of 256, 24064.
    const Spectrum dnp = loadBrukerTopspin((b / "dnplab_topspin/20").string());  // rows of 24064 values
    // Row 1, point 100 is at index 11973 + 100, so it checks the row stride.
    EXPECT_EQ(dnp.data.data[0][1 * 11973 + 100], cplx(13811, 1029));
    EXPECT_EQ(dnp.data.data[0][3 * 11973 + 100], cplx(-13530, -2758));
    const Spectrum cosy = loadBrukerTopspin((b / "cheminfo_cyclosporin_cosy/1").string());
    EXPECT_EQ(cosy.data.data[0][5 * 1024 + 100], cplx(-22541, 116328));
    EXPECT_EQ(cosy.ref[0], 500.13224958474 * 1e6 - 2249.58474);
    const Spectrum relax = loadBrukerTopspin((b / "scp_relax/100").string());
    EXPECT_EQ(relax.data.data[0][8 * 2048 + 100], cplx(53546, 14150));
    EXPECT_EQ(meta(relax, "Offset [Hz]"), "-28927.98");
    // Fields this acqus lacks come out as "-", while those present are still read.
    const Spectrum h3po4 = loadBrukerTopspin((b / "scp_h3po4/4").string());  // sparse WSolids acqus
    EXPECT_EQ(meta(h3po4, "Receiver Gain"), "-");
    EXPECT_EQ(meta(h3po4, "Offset [Hz]"), "174.990234");
    EXPECT_EQ(meta(h3po4, "Recycle Delay [s]"), "-");
    const Spectrum ir = loadBrukerTopspin((b / "cheminfo_inversionRecovery2D/1").string());
    EXPECT_EQ(meta(ir, "Recycle Delay [s]"), "15.0");
    EXPECT_EQ(meta(ir, "Receiver Gain"), "12.7");
}

TEST(BrukerCorpus, EveryProcessedSpectrumLoads) {
    const auto dir = CORPUS_DIR_OR_SKIP();
    for (const auto& c : processedCases()) {
        const fs::path path = dir / "bruker" / c.dir;
        LoadResult r = autoLoad({path.string()});
        ASSERT_TRUE(isRecord(r)) << c.dir;
        const Spectrum& s = std::get<Spectrum>(r);
        EXPECT_EQ(s.shape(), c.shape) << c.dir;
        EXPECT_EQ(s.freq, mhz(c.freq)) << c.dir;
        EXPECT_EQ(s.sw, c.sw) << c.dir;
        EXPECT_EQ(s.spec, std::vector<int>(c.shape.size(), 1)) << c.dir;
        EXPECT_EQ(s.data.hyper, c.hyper) << c.dir;
        EXPECT_EQ(hasImaginary(s.data.data[0]), c.complex) << c.dir;
        EXPECT_FALSE(s.dFilter.has_value()) << c.dir;
        EXPECT_EQ(meta(s, "# Scans"), c.scans) << c.dir;
        for (std::size_t a = 0; a < c.shape.size(); ++a) {
            // the highest point of every axis reads OFFSET ppm
            const double top = s.xaxArray[a].back();
            // The tolerance is relative (1e-6) plus a tiny absolute term for an axis that ends
            // near zero.
            EXPECT_NEAR(top, c.offset[a] * c.freq[a], 1e-6 * std::fabs(top) + 1e-9) << c.dir << " axis " << a;
        }
    }
    // the last stored value is the first loaded one
    const Spectrum one = loadBrukerSpectrum((dir / "bruker/scp_topspin_1d/1/pdata/1").string());
    EXPECT_EQ(one.data.data[0][0], cplx(142032, -72537));
    const Spectrum two = loadBrukerSpectrum((dir / "bruker/cheminfo_cyclosporin_cosy/1/pdata/1").string());
    // The cosy spectrum is real, so its imaginary parts are zero.
    EXPECT_EQ(two.data.data[0][0], cplx(-786, 0));
    EXPECT_EQ(two.data.data[0][1024 * 1024 - 1], cplx(2542, 0));
    EXPECT_EQ(two.data.data[0][1024 * 1024 - 2], cplx(-2697, 0));
}

namespace {

// Position (Hz, absolute) of the largest real point of a frequency axis.
double peakRaw(const Spectrum& s) {
    const NDArray& a = s.data.data[0];
    // Keeps the earliest index on ties; the raw axis after the transform is relative to the
    // reference, so adding it gives absolute Hz.
    std::size_t best = 0;
    for (std::size_t k = 1; k < a.size(); ++k)
        if (a[k].real() > a[best].real()) best = k;
    return *s.ref[0] + s.xaxArray[0][best];  // offsets from the reference
}
double peakProcessed(const Spectrum& s) {
    const NDArray& a = s.data.data[0];
    std::size_t best = 0;
    for (std::size_t k = 1; k < a.size(); ++k)
        if (a[k].real() > a[best].real()) best = k;
    // The processed axis is relative to SF, so adding freq[0] gives absolute Hz comparable with
    // peakRaw.
    return s.freq[0] + s.xaxArray[0][best];  // offsets from SF, the 0 ppm frequency
}

}  // namespace

TEST(BrukerCorpus, ProcessingFindsTheLargestPeakOfTheProcessedSpectrum) {
    const auto dir = CORPUS_DIR_OR_SKIP();
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"scp_topspin_1d/1", "scp_topspin_1d/1/pdata/1"},
        {"cheminfo_aspirin-1h/1", "cheminfo_aspirin-1h-processed/1/pdata/1"},
    };
    for (const auto& [raw, processed] : cases) {
        Spectrum s = loadBrukerTopspin((dir / "bruker" / raw).string());
        s.setNoUndo(true);
        // Transform, filter correction and phasing run in place on the raw record, in that order.
        s.complexFourier(-1);
        s.correctDFilter(-1);
        s.autoPhase(1, -1, {0});
        const Spectrum p = loadBrukerSpectrum((dir / "bruker" / processed).string());
        // The allowed error is one point of the coarser of the two axes, width divided by point
        // count.
        const double point = std::max(s.sw[0] / double(s.shape()[0]), p.sw[0] / double(p.shape()[0]));
        EXPECT_NEAR(peakRaw(s), peakProcessed(p), point) << raw;
    }
}

TEST(BrukerCorpus, FilterCorrectionDoesNotDependOnTheOffset) {
    const auto dir = CORPUS_DIR_OR_SKIP();
    const fs::path src = dir / "bruker" / "scp_topspin_1d/1";
    std::vector<double> phases;
    // Three offsets move the reference, but the phase found after filter correction must stay
    // within 1e-3.
    for (const char* o1 : {"3117.4", "-40000", "90000"}) {
        ScratchDir tmp;
        std::string acqus = slurp(src / "acqus");
        const auto at = acqus.find("##$O1= ");
        ASSERT_NE(at, std::string::npos);
        // Replaces the O1 value up to the end of its line and keeps the rest of the file as it
        // was.
        acqus.replace(at, acqus.find('\n', at) - at, std::string("##$O1= ") + o1);
        writeBytes(tmp / "acqus", acqus);
        fs::copy_file(src / "fid", tmp / "fid");
        Spectrum s = loadBrukerTopspin(tmp.path.string());
        // Confirms that the edited O1 took effect: reference = SFO1 in Hz minus the new O1.
        ASSERT_EQ(s.ref[0], 500.0731174 * 1e6 - std::stod(o1));
        s.setNoUndo(true);
        s.complexFourier(-1);
        s.correctDFilter(-1);
        // autoPhase called this way returns the phases it found; the first one is compared across
        // the three offsets.
        phases.push_back(s.autoPhase(0, -1, {0}, true).at(0));
    }
    EXPECT_NEAR(phases[1], phases[0], 1e-3);
    EXPECT_NEAR(phases[2], phases[0], 1e-3);
}
