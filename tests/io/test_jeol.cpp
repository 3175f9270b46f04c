/*
 * Tests the JEOL Delta .jdf loader on binary files built in memory by the Jdf helper, written to a
 * scratch directory and loaded through autoLoad or loadJEOLDelta. Jdf fills a 1296-byte header
 * with axis fields at fixed offsets, adds a parameter section of 64-byte records after a 16-byte
 * lead-in, and places the values at a data offset written into the header. Separate tests cover
 * unit scaling, the digital filter derived from the "orders" and "factors" parameters, 1-D FIDs
 * and spectra, 2-D data in submatrices, hypercomplex quarters, and headers that must be refused
 * with the file and field named. Corpus tests, skipped without a corpus, check real files against
 * their header values.
 */
#include "core/exceptions.h"
#include "io/jeol.h"
#include "io/specIO.h"
#include "corpus.h"
#include "ioTestUtil.h"
#include "loaderTestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numbers>

using namespace tarvik;
using namespace tarvik::test;

namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;

// One parameter record: text is cut to 16 bytes, number is used for types 1 and 2, and prefix is
// the unit-scale byte stored at offset 6 of the record.
struct Param {
    std::string name;
    int type;  // 0 text, 1 int, 2 float
    std::string text;
    double number = 0.0;
    std::uint8_t prefix = 0;
};

// Header fields of one axis; the loader keeps indices 0 to last, and the width follows from last
// and the start–stop span.
struct Axis {
    int type = 3;
    std::uint8_t prefix = 0x01;
    int unit = 28;
    std::uint32_t points = 8, last = 7;
    double start = 0.0, stop = 0.07, base = 400.0, zero = 0.25;
};

// A .jdf file: the header, a parameter section and the data values in the
// order given (`values`, written in the data byte order).
struct Jdf {
    // Selects the data byte order; header fields are always written with the flag that data gets
    // when order is 0.
    int order = 1;  // 1 little-endian data
    int format = 1;
    std::vector<Axis> axes = {Axis{}};
    // The default parameters give a digital filter, so each default file carries one.
    std::vector<Param> params = {{"orders", 0, "3 5 4 6"}, {"factors", 0, "2 3 4"}};
    std::vector<double> values;
    // When set, these replace the offsets and length the builder would compute, for headers that
    // point beyond the file.
    std::optional<std::uint32_t> paramOffset, paramLength, dataOffset;
    // Number of bytes cut from the end of the finished file.
    std::size_t cut = 0;

    // Axis i's fields are written at offsets that step by the field's size, so each field holds up
    // to eight axes; the data starts 8 bytes after the parameter section, with the gap filled with
    // 'P'.
    std::string bytes() const {
        std::string s(1296, '\0');
        put(s, 0, "JEOL.NMR");
        put(s, 8, std::string(1, static_cast<char>(order)));
        put(s, 12, std::string(1, static_cast<char>(axes.size())));
        put(s, 14, std::string(1, static_cast<char>(format)));
        for (std::size_t i = 0; i < axes.size(); ++i) {
            const Axis& a = axes[i];
            put(s, 24 + i, std::string(1, static_cast<char>(a.type)));
            put(s, 32 + 2 * i, std::string(1, static_cast<char>(a.prefix)));
            put(s, 33 + 2 * i, std::string(1, static_cast<char>(a.unit)));
            put(s, 176 + 4 * i, bytesOf(a.points, true));
            put(s, 240 + 4 * i, bytesOf(a.last, true));
            put(s, 272 + 8 * i, bytesOf(a.start, true));
            put(s, 336 + 8 * i, bytesOf(a.stop, true));
            put(s, 1064 + 8 * i, bytesOf(a.base, true));
            put(s, 1128 + 8 * i, bytesOf(a.zero, true));
        }
        std::string section(16, 'S');
        for (const Param& p : params) {
            std::string rec(64, '\0');
            rec[6] = static_cast<char>(p.prefix);
            if (p.type == 0) put(rec, 16, p.text.substr(0, 16));
            // Type 1 numbers are truncated to 32-bit integers, so only whole values round-trip.
            if (p.type == 1) put(rec, 16, bytesOf(static_cast<std::int32_t>(p.number), false));
            if (p.type == 2) put(rec, 16, bytesOf(p.number, false));
            put(rec, 32, bytesOf(static_cast<std::uint32_t>(p.type), false));
            std::string name = p.name;
            name.resize(28, ' ');
            put(rec, 36, name);
            section += rec;
        }
        put(s, 1212, bytesOf(paramOffset.value_or(1296), true));
        put(s, 1216, bytesOf(paramLength.value_or(static_cast<std::uint32_t>(section.size())), true));
        const auto natural = static_cast<std::uint32_t>(1296 + section.size() + 8);
        put(s, 1284, bytesOf(dataOffset.value_or(natural), true));
        s += section;
        s.resize(natural, 'P');
        for (double v : values) s += bytesOf(v, order == 0);
        s.resize(s.size() - cut);
        return s;
    }
};

std::vector<double> ramp(std::size_t n, double scale = 1.0) {
    std::vector<double> v;
    for (std::size_t k = 0; k < n; ++k) v.push_back(scale * static_cast<double>(k + 1));
    return v;
}

Spectrum loadBytes(const std::string& bytes, const ScratchDir& tmp) {
    writeBytes(tmp / "x.jdf", bytes);
    LoadResult r = autoLoad({(tmp / "x.jdf").string()});
    if (!isRecord(r)) throw std::runtime_error("not loaded as a record");
    return std::get<Spectrum>(r);
}

// Values of a (rows x cols) matrix stored in submatrices of edge e.
std::vector<double> submatrices(std::size_t rows, std::size_t cols, std::size_t e, double (*f)(std::size_t, std::size_t)) {
    // Walks the block grid row by row and writes each e×e block row-major; rows and cols are
    // assumed to be multiples of e, and any remainder is dropped.
    std::vector<double> out;
    for (std::size_t br = 0; br < rows / e; ++br)
        for (std::size_t bc = 0; bc < cols / e; ++bc)
            for (std::size_t r = 0; r < e; ++r)
                for (std::size_t c = 0; c < e; ++c) out.push_back(f(br * e + r, bc * e + c));
    return out;
}

// Encodes the row and column into the value so a misplaced point is visible in the failing
// message.
double cell(std::size_t r, std::size_t c) { return static_cast<double>(1000 * r + c); }

}  // namespace

TEST(JeolDelta, UnitScaleAndDigitalFilter) {
    // Each unit byte maps to a power-of-ten scale.
    EXPECT_EQ(convJEOLunit(0x00), 1.0);
    EXPECT_EQ(convJEOLunit(0x1c), 1e-3);
    EXPECT_EQ(convJEOLunit(0xf1), 1e3);
    EXPECT_EQ(convJEOLunit(0x80), 1e24);
    struct Case {
        std::string orders, factors;
        std::optional<double> expected;
    };
    const std::vector<Case> cases = {
        {"3 5 4 6", "2 3 4", 5.235987755982988},
        {"2 54 73", "8  2", 19.65625 * kTwoPi},
        {"3 5 4 6", "2 3", std::nullopt},  // a factor short
        {"3 5 x", "2 3", std::nullopt},
        {"3 5", "0", std::nullopt},
        {"", "", std::nullopt},
    };
    for (const auto& c : cases) {
        JeolPars p{{"orders", Value(c.orders)}, {"factors", Value(c.factors)}};
        const auto f = getJEOLdFilter(p);
        ASSERT_EQ(f.has_value(), c.expected.has_value()) << c.orders << " / " << c.factors;
        if (f) {
            EXPECT_DOUBLE_EQ(*f, *c.expected) << c.orders;
        }
    }
    // With no "factors" entry no filter is returned.
    EXPECT_FALSE(getJEOLdFilter(JeolPars{{"orders", Value("3 5")}}).has_value());
}

TEST(JeolDelta, ParameterRecords) {
    ScratchDir tmp;
    Jdf j;
    // The kHz prefix turns 10.5 into 10500 and the milli prefix turns the integer 5 into 0.005.
    j.params = {{"X_SWEEP", 2, "", 10.5, 0xf1},  // kHz
                {"SCANS", 1, "", 16},
                {"DELAY", 1, "", 5, 0x10},   // milli
                {"orders", 0, std::string("2 54 73\0junk", 12)},
                {"X_DOMAIN", 0, "1H"}};
    writeBytes(tmp / "x.jdf", j.bytes());
    // Arguments are the file, byte order, section offset and section length; names are lowercased
    // in the result.
    const JeolPars p = getJEOLpars((tmp / "x.jdf").string(), 1, 1296, 16 + 5 * 64);
    EXPECT_EQ(p.at("x_sweep"), Value(10500.0));
    EXPECT_EQ(p.at("scans"), Value(16));
    EXPECT_EQ(p.at("delay"), Value(0.005));
    EXPECT_EQ(p.at("orders"), Value("2 54 73"));  // cut at the first NUL
    EXPECT_EQ(p.at("x_domain"), Value("1H"));
    // A section length past the end of the file is refused, and the message names the file and the
    // section.
    EXPECT_TRUE(throwsLoad([&] { getJEOLpars((tmp / "x.jdf").string(), 1, 1296, 100000); }, {"x.jdf", "parameter section"}));
}

TEST(JeolDelta, OneDimensionalFidInSeconds) {
    for (const int order : {0, 1}) {
        ScratchDir tmp;
        Jdf j;
        j.order = order;
        j.axes[0].points = 1024;
        j.axes[0].last = 1000;
        j.axes[0].stop = 0.1;
        j.axes[0].prefix = 0x01;  // seconds, no prefix
        std::vector<double> v = ramp(1024);
        for (double x : ramp(1024, -0.5)) v.push_back(x);
        // All real parts come first, then all imaginary parts, here −0.5 times the real ramp; the
        // loader negates them, so the imaginary parts come back as +0.5(k+1).
        j.values = v;
        const Spectrum s = loadBytes(j.bytes(), tmp);
        // 1024 points stored, but only indices 0 to 1000 are kept.
        ASSERT_EQ(s.shape(), Shape{1001}) << order;
        // The width is the last index over the time span: 1000 / 0.1 s = 10000 Hz.
        EXPECT_DOUBLE_EQ(s.sw[0], 10000.0);
        EXPECT_EQ(s.freq, std::vector<double>{400.0 * 1e6});
        // the carrier offset: the zero point is a fraction of the width
        EXPECT_DOUBLE_EQ(*s.ref[0], 400.0 * 1e6 - 0.25 * s.sw[0]);
        EXPECT_EQ(s.spec, std::vector<int>{0});
        for (std::size_t k : {0u, 500u, 1000u}) EXPECT_EQ(s.data.data[0][k], cplx(k + 1.0, 0.5 * (k + 1.0))) << k;
        ASSERT_TRUE(s.dFilter.has_value());
        EXPECT_DOUBLE_EQ(*s.dFilter, 5.235987755982988);
        EXPECT_EQ(s.history, std::vector<std::string>{"JEOL Delta data loaded from " + (tmp / "x.jdf").string()});
    }
    // a milli prefix scales the dwell time
    ScratchDir tmp;
    Jdf j;
    j.axes[0].prefix = 0x10;
    // Seven ms with last index 7 gives 7 / 0.007 s = 1000 Hz.
    j.axes[0].stop = 7.0;  // ms, last valid index 7
    j.values = ramp(16);
    EXPECT_DOUBLE_EQ(loadBytes(j.bytes(), tmp).sw[0], 1000.0);
}

TEST(JeolDelta, OneDimensionalSpectraAreReversed) {
    struct Case {
        int unit;
        double start, stop, sw, lowest;  // lowest: Hz of the first point from the base frequency
    };
    // 8 points, last valid 5: six remain
    const std::vector<Case> cases = {{26, 12.0, -3.0, 15.0 * 400.0, -3.0 * 400.0}, {13, 600.0, -300.0, 900.0, -300.0}};
    for (const auto& c : cases) {
        ScratchDir tmp;
        Jdf j;
        j.axes[0].type = 1;
        j.axes[0].unit = c.unit;
        j.axes[0].last = 5;
        j.axes[0].start = c.start;
        j.axes[0].stop = c.stop;
        j.values = ramp(8);
        const Spectrum s = loadBytes(j.bytes(), tmp);
        ASSERT_EQ(s.shape(), Shape{6}) << c.unit;
        // The six kept values 1…6 come back in reverse order.
        for (std::size_t k = 0; k < 6; ++k) EXPECT_EQ(s.data.data[0][k], cplx(6.0 - k, 0.0)) << c.unit << " " << k;
        EXPECT_DOUBLE_EQ(s.sw[0], c.sw) << c.unit;
        EXPECT_EQ(s.spec, std::vector<int>{1}) << c.unit;
        // The first point lies half the width below the centre; freq − ref moves it to the
        // base-frequency scale.
        const double x0 = -3.0 / 6.0 * s.sw[0] + s.freq[0] - *s.ref[0];
        EXPECT_NEAR(x0, c.lowest, 1e-6) << c.unit;
    }
}

TEST(JeolDelta, TwoDimensionalSubmatrices) {
    struct Case {
        const char* what;
        int format;
        std::size_t edge;
        int type0, type1;
    };
    // Format 12 is stored in 4×4 submatrices, format 2 in 32×32.
    const std::vector<Case> cases = {
        {"type 4, small 2-D (4 x 4 blocks)", 12, 4, 4, 4},
        {"types 3 and 1, 2-D (32 x 32 blocks)", 2, 32, 3, 1},
        {"type 4, 2-D (32 x 32 blocks)", 2, 32, 4, 4},
    };
    for (const auto& c : cases) {
        ScratchDir tmp;
        Jdf j;
        j.format = c.format;
        const std::size_t cols = 2 * c.edge, rows = c.edge;
        Axis direct, indirect;
        direct.type = c.type0;
        direct.points = static_cast<std::uint32_t>(cols);
        // Direct axis: last index cols − 2, so one column is cut and cols − 1 columns remain.
        direct.last = static_cast<std::uint32_t>(cols - 2);
        indirect.type = c.type1;
        indirect.points = static_cast<std::uint32_t>(rows);
        indirect.last = static_cast<std::uint32_t>(rows - 1);
        indirect.stop = 0.01;
        indirect.base = 100.0;
        j.axes = {direct, indirect};
        j.values = submatrices(rows, cols, c.edge, cell);
        // The imaginary half is stored negated and 0.5 lower, so after negation each point is cell
        // + 0.5.
        for (double x : submatrices(rows, cols, c.edge, [](std::size_t r, std::size_t k) { return -cell(r, k) - 0.5; }))
            j.values.push_back(x);
        const Spectrum s = loadBytes(j.bytes(), tmp);
        ASSERT_EQ(s.shape(), (Shape{rows, cols - 1})) << c.what;
        EXPECT_EQ(s.data.hyper, std::vector<int>{0}) << c.what;
        for (std::size_t r : {std::size_t{0}, rows / 2 + 1, rows - 1})
            for (std::size_t k : {std::size_t{0}, std::size_t{5}, cols - 2})
                EXPECT_EQ(s.data.data[0][r * (cols - 1) + k], cplx(cell(r, k), cell(r, k) + 0.5))
                    << c.what << " " << r << " " << k;
        // Axes are listed indirect first: the indirect base 100 MHz, then the direct 400 MHz.
        EXPECT_EQ(s.freq, (std::vector<double>{100.0e6, 400.0e6})) << c.what;
        // sw[0] belongs to the indirect axis: (rows − 1) over its 0.01 s span.
        EXPECT_DOUBLE_EQ(s.sw[0], static_cast<double>(rows - 1) / 0.01) << c.what;
    }
}

TEST(JeolDelta, HypercomplexQuarters) {
    ScratchDir tmp;
    Jdf j;
    j.format = 2;
    Axis direct, indirect;
    direct.points = 32;
    direct.last = 31;
    indirect.points = 64;
    indirect.last = 40;
    indirect.stop = 0.04;
    j.axes = {direct, indirect};
    // Four quarters, each offset by 0.25 q, so the quarter of a point can be read from its
    // fraction.
    for (int q = 0; q < 4; ++q)
        for (double x : submatrices(64, 32, 32, cell)) j.values.push_back(x + 0.25 * q);
    const Spectrum s = loadBytes(j.bytes(), tmp);
    // The indirect axis keeps indices 0 to 40 of 64.
    ASSERT_EQ(s.shape(), (Shape{41, 32}));
    EXPECT_EQ(s.data.hyper, (std::vector<int>{0, 1}));
    for (std::size_t r : {0u, 33u, 40u})
        for (std::size_t k : {0u, 31u}) {
            // Quarters 0 and 1 form the first complex part and quarters 2 and 3 the second, with
            // the second quarter of each pair negated.
            EXPECT_EQ(s.data.data[0][r * 32 + k], cplx(cell(r, k), -(cell(r, k) + 0.25))) << r << " " << k;
            EXPECT_EQ(s.data.data[1][r * 32 + k], cplx(cell(r, k) + 0.5, -(cell(r, k) + 0.75))) << r << " " << k;
        }
}

TEST(JeolDelta, BadHeadersAreRefusedNamingFileAndField) {
    struct Case {
        const char* what;
        std::function<void(Jdf&)> change;
        std::string mention;
    };
    const std::vector<Case> cases = {
        {"byte order 2", [](Jdf& j) { j.order = 2; }, "byte order"},
        {"three dimensions", [](Jdf& j) { j.axes.resize(3); }, "number of dimensions"},
        {"no dimensions", [](Jdf& j) { j.axes.clear(); }, "number of dimensions"},
        {"last valid index 0", [](Jdf& j) { j.axes[0].last = 0; }, "last valid point"},
        {"last valid index beyond the points", [](Jdf& j) { j.axes[0].last = 8; }, "last valid point"},
        {"unit 27", [](Jdf& j) { j.axes[0].unit = 27; }, "unit"},
        {"zero width", [](Jdf& j) { j.axes[0].stop = 0.0; }, "spectral width"},
        {"non-finite base", [](Jdf& j) { j.axes[0].base = NAN; }, "not finite"},
        {"data type 2", [](Jdf& j) { j.axes[0].type = 2; }, "data type"},
        {"short data", [](Jdf& j) { j.cut = 1; }, "the data"},
        {"data offset past the end", [](Jdf& j) { j.dataOffset = 0xfffffff0u; }, "the data"},
        {"parameter section past the end", [](Jdf& j) { j.paramLength = 0xffffffffu; }, "parameter section"},
        {"huge point counts", [](Jdf& j) { j.axes[0].points = 0xffffffffu; }, "the data"},
        {"2-D of an unknown data format", [](Jdf& j) {
             j.format = 5;
             j.axes = {Axis{}, Axis{}};
         }, "data format"},
        {"2-D points not a multiple of the edge", [](Jdf& j) {
             j.format = 2;
             j.axes = {Axis{}, Axis{}};
         }, "submatrix edge"},
    };
    for (const auto& c : cases) {
        ScratchDir tmp;
        Jdf j;
        // Sixteen values fill both halves of the default eight-point axis, so only the change
        // under test is wrong.
        j.values = ramp(16);
        c.change(j);
        writeBytes(tmp / "x.jdf", j.bytes());
        EXPECT_TRUE(throwsLoad([&] { loadJEOLDelta((tmp / "x.jdf").string()); }, {"x.jdf", c.mention})) << c.what;
    }
    ScratchDir tmp;
    writeBytes(tmp / "short.jdf", std::string(1000, '\0'));
    // A 1000-byte file is shorter than the 1296-byte header.
    EXPECT_TRUE(throwsLoad([&] { loadJEOLDelta((tmp / "short.jdf").string()); }, {"short.jdf", "header"}));
}

TEST(JeolCorpus, EveryFileLoads) {
    const auto dir = CORPUS_DIR_OR_SKIP();
    struct Case {
        const char* file;
        Shape shape;
        std::vector<int> hyper;
        // Base frequencies in record order: indirect first for 2-D files.
        std::vector<double> base;  // MHz, record order
        std::vector<double> sw;    // from the header's axis stop and last valid index
        std::vector<int> spec;
        bool filter;
    };
    // header: points, last valid index, stop, base frequency; orders "2 54 73", factors "8 2"
    const std::vector<Case> cases = {
        {"fluorine.jdf", {32768}, {0}, {470.3635083723063}, {32767 / 0.27262144}, {0}, true},
        {"Rutin_3080ug200uL_DMSOd6_qHNMR_400MHz_Jeol.jdf", {32768}, {0}, {399.78219837825003}, {32767 / 3.27145728},
         {0}, true},
        {"Rutin_3080ug200uL_DMSOd6_13CNMR_400MHz_Jeol.jdf", {32768}, {0}, {100.52530332516541}, {32767 / 1.03805856},
         {0}, true},
        {"PM032220_3000U200U_Bin_180218_qH-1-4.jdf", {104861}, {0}, {399.78219837825003},
         {(12.498116138160077 + 2.4979731234899862) * 399.78219837825003}, {1}, true},
        {"EC=8eC_2m150u_MeOD_bzhou21_20190328_HSQC-3-1.jdf", {220, 1024}, {0, 1}, {100.52530332516541, 399.78219837825003},
         {219 / 0.01280712, 1023 / 0.13650911999999998}, {0, 0}, true},
        {"EC=8eEC_10m150u_MeOD_bzhou21_HMBC-ABS-1-1.jdf", {256, 2048}, {0}, {100.52530332516541, 399.78219837825003},
         {255 / 0.0101388, 2047 / 0.27315168}, {0, 0}, true},
    };
    for (const auto& c : cases) {
        const fs::path path = dir / "jeol/cheminfo_jeol-data-test" / c.file;
        LoadResult r = autoLoad({path.string()});
        ASSERT_TRUE(isRecord(r)) << c.file;
        const Spectrum& s = std::get<Spectrum>(r);
        EXPECT_EQ(s.shape(), c.shape) << c.file;
        EXPECT_EQ(s.data.hyper, c.hyper) << c.file;
        ASSERT_EQ(s.freq.size(), c.base.size()) << c.file;
        for (std::size_t a = 0; a < c.base.size(); ++a) {
            EXPECT_EQ(s.freq[a], c.base[a] * 1e6) << c.file;
            EXPECT_NEAR(s.sw[a], c.sw[a], c.sw[a] * 1e-12) << c.file;
        }
        EXPECT_EQ(s.spec, c.spec) << c.file;
        ASSERT_TRUE(s.dFilter.has_value()) << c.file;
        EXPECT_DOUBLE_EQ(*s.dFilter, 19.65625 * kTwoPi) << c.file;
        // Every part of the data must be finite.
        for (const auto& part : s.data.data) EXPECT_TRUE(part.allFinite()) << c.file;
    }
    // Rutin 1H: the zero point 0.35922829217476027 of the width puts the carrier 9 ppm up
    const Spectrum rutin =
        loadJEOLDelta((dir / "jeol/cheminfo_jeol-data-test/Rutin_3080ug200uL_DMSOd6_qHNMR_400MHz_Jeol.jdf").string());
    // freq − ref in ppm equals the zero point times the width, divided by the base frequency.
    EXPECT_NEAR((rutin.freq[0] - *rutin.ref[0]) / 399.78219837825003, 0.35922829217476027 * 32767 / 3.27145728 / 399.78219837825003, 1e-9);
    EXPECT_NEAR((rutin.freq[0] - *rutin.ref[0]) / 399.78219837825003, 9.0, 1e-6);
}
