/*
 * Tests the JCAMP-DX reader in three layers: decodeJcampTable and convertDIFDUB on single table
 * lines, loadJCAMP on small files built in a scratch directory, and autoLoad and loadJCAMP on
 * corpus files, which are skipped when no corpus is present. Each synthetic file is written to the
 * same "t.dx" path, so each loadText call replaces the previous file. The corpus tests compare
 * loaded size, frequency, width and end values with numbers from the file headers, and compare
 * Bruker exports with the Bruker data of the same measurements.
 */
#include "core/exceptions.h"
#include "io/bruker.h"
#include "io/jcamp.h"
#include "io/specIO.h"
#include "corpus.h"
#include "ioTestUtil.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace tarvik;
using namespace tarvik::test;

namespace {

// Passes the lines as views so the decoder reads the test strings without copying them; "t.dx" is
// only the name used in error messages, and max caps how many values the table may yield.
std::vector<double> table(const std::vector<std::string>& lines, std::size_t max = 1000) {
    const std::vector<std::string_view> views(lines.begin(), lines.end());
    return decodeJcampTable(views, false, max, "t.dx");
}

// The header describes a 1-D XYDATA spectrum at 100 MHz whose x range and point count come from
// the arguments; extra header lines are placed just before the table.
std::string xyFile(const std::string& units, double firstX, double lastX, std::size_t n, const std::string& rows,
                   const std::string& extra = "") {
    return "##TITLE= test\n##JCAMP-DX= 5.01\n##DATA TYPE= NMR SPECTRUM\n##DATA CLASS= XYDATA\n"
           "##.OBSERVE FREQUENCY= 100.0\n##XUNITS= " + units + "\n##FIRSTX= " + std::to_string(firstX) +
           "\n##LASTX= " + std::to_string(lastX) + "\n##NPOINTS= " + std::to_string(n) + "\n" + extra +
           "##XYDATA= (X++(Y..Y))\n" + rows + "##END=\n";
}

Spectrum loadText(ScratchDir& dir, const std::string& text) {
    writeBytes(dir / "t.dx", text);
    return loadJCAMP((dir / "t.dx").string());
}

// Writes AFFN rows of up to ten values, each row starting with the index of its first value, and
// each value equal to its own index; for n = 20 this gives "0 0 1 … 9" and "10 10 11 … 19".
std::string affnRows(std::size_t n) {
    std::string rows;
    for (std::size_t k = 0; k < n; k += 10) {
        rows += std::to_string(k);
        for (std::size_t j = k; j < std::min(n, k + 10); ++j) rows += " " + std::to_string(j);
        rows += "\n";
    }
    return rows;
}

}  // namespace

TEST(Jcamp, AsdfPseudoDigitsAndChecks) {
    // SQZ starts values, DIF differences, DUP repeats the value or the difference
    EXPECT_EQ(table({"A1J2", "B3K4"}), (std::vector<double>{11, 23, 47}));
    // @ starts at 0, J adds 1, and T repeats that difference once more.
    EXPECT_EQ(table({"@JT"}), (std::vector<double>{0, 1, 2}));
    // The leading 100 is the x value and is not stored; U repeats 11 so there are three values.
    EXPECT_EQ(table({"100A1U"}), (std::vector<double>{11, 11, 11}));
    // Lowercase letters carry a minus sign: a1 is -11, j2 subtracts 12 for -23, and % adds a zero
    // difference.
    EXPECT_EQ(table({"7 a1 j2 %"}), (std::vector<double>{-11, -23, -23}));
    // Pseudo-digits accept a fraction: A1.5 is 11.5, %.25 adds 0.25, J0.5 adds 10.5.
    EXPECT_EQ(table({"0A1.5%.25J0.5"}), (std::vector<double>{11.5, 11.75, 22.25}));
    EXPECT_EQ(table({"1A1S0"}), std::vector<double>(10, 11.0));  // S0 = 10 in all
    // AFFN and PAC lines: blanks, commas or signs separate numbers after the x
    EXPECT_EQ(table({"16383-10247+1201-5196", "16380 7245, 3"}), (std::vector<double>{-10247, 1201, -5196, 7245, 3}));
    // the check value that repeats the last value of a DIF line is dropped ...
    EXPECT_EQ(table({"0A1J2", "2B3", "3C3"}), (std::vector<double>{11, 23, 33}));
    // ... and must agree
    EXPECT_THROW(table({"0A1J2", "2B4K1"}), LoadException);
    // nothing to act on, unreadable, or more than declared
    EXPECT_THROW(table({"0J2"}), LoadException);
    // A repeat with no value or difference before it.
    EXPECT_THROW(table({"0T"}), LoadException);
    // A number with two decimal points.
    EXPECT_THROW(table({"0A1.2.3"}), LoadException);
    // A repeat count far above the limit of 1000 values.
    EXPECT_THROW(table({"0A1s99999999999"}), LoadException);
    // The limit is checked against the decoded count: three values where two are allowed.
    EXPECT_THROW(table({"0A1B2C3"}, 2), LoadException);
    // The x value 12 is dropped; the flags record that the line ends with a difference and opens
    // with an absolute value.
    const AsdfLine line = convertDIFDUB("12A1J2");
    EXPECT_EQ(line.values, (std::vector<double>{11, 23}));
    EXPECT_TRUE(line.endsInDif);
    EXPECT_TRUE(line.firstIsAbsolute);
}

TEST(Jcamp, SpectrumWidthUnitsAndOrientation) {
    ScratchDir dir;
    // 10 ppm at 100 MHz over 1000 points: 1000 Hz plus 1000/1000 Hz
    const Spectrum ppm = loadText(dir, xyFile("PPM", 10.0, 0.0, 1000, affnRows(1000), "##YFACTOR= 0.5\n"));
    // The table values are the indices 0 to 999, scaled by YFACTOR 0.5.
    ASSERT_EQ(ppm.shape(), Shape{1000});
    // The width is the x span times (1 + 1/n): 10 ppm × 100 MHz = 1000 Hz, times 1.001 is 1001 Hz.
    EXPECT_DOUBLE_EQ(ppm.sw[0], 1001.0);
    // The observe frequency is read in MHz and stored in Hz.
    EXPECT_EQ(ppm.freq, std::vector<double>{100e6});
    EXPECT_EQ(ppm.spec, std::vector<int>{1});
    EXPECT_FALSE(ppm.ref[0].has_value());
    EXPECT_TRUE(ppm.history.empty());
    // FIRSTX > LASTX: the table runs from high to low frequency and is reversed
    EXPECT_EQ(ppm.data.data[0][0], cplx(999 * 0.5, 0));
    EXPECT_EQ(ppm.data.data[0][999], cplx(0, 0));
    // Lowercase units are accepted; the span is 100 Hz over 20 points, so the width is 100 × (1 +
    // 1/20) = 105 Hz.
    const Spectrum hz = loadText(dir, xyFile("hz", -50.0, 50.0, 20, affnRows(20)));
    EXPECT_DOUBLE_EQ(hz.sw[0], 105.0);
    EXPECT_EQ(hz.data.data[0][0], cplx(0, 0));  // rising x: kept in order
    EXPECT_EQ(hz.data.data[0][19], cplx(19, 0));
}

TEST(Jcamp, FidPagesInEitherForm) {
    ScratchDir dir;
    const std::string fid =
        "##TITLE= fid\n##DATA TYPE= NMR FID\n##DATA CLASS= NTUPLES\n##.OBSERVE FREQUENCY= 300.5\n"
        "##NTUPLES= NMR FID\n##VAR_NAME= TIME, FID/REAL, FID/IMAG\n##SYMBOL= X, R, I\n"
        "##VAR_FORM= AFFN, ASDF, AFFN\n##VAR_DIM= 6, 6, 6\n##UNITS= SECONDS, ARBITRARY UNITS, ARBITRARY UNITS\n"
        "##FIRST= 0, 1, 2\n##LAST= 0,005, 6, 7\n##FACTOR= 0.001, 2, 0,5\n"
        "##PAGE= N=1\n##DATA TABLE= (X++(R..R)), XYDATA\n0A1J2K3\n3D6JK%\n"
        "##PAGE= N=2\n##DATA TABLE= (X++(I..I)), XYDATA\n0 2 -3 4.5e1 $$ exponents in AFFN\n3 5,6 -7\n"
        "##END NTUPLES= NMR FID\n##END=\n";
    // The real page is scaled by FACTOR 2 and the imaginary page by 0.5, and the imaginary part is
    // negated; the decimal commas inside LAST and FACTOR are read as points.
    const Spectrum s = loadText(dir, fid);
    ASSERT_EQ(s.shape(), Shape{6});
    EXPECT_EQ(s.spec, std::vector<int>{0});
    EXPECT_EQ(s.freq, std::vector<double>{300.5e6});
    EXPECT_DOUBLE_EQ(s.sw[0], 1000.0);  // 5 dwell times in 0.005 s (decimal comma)
    // Real page: 11, 23, 23+23 = 46; the second line's D6 (46) is a check value, then +1, +2, +0
    // give 47, 49, 49; the imaginary page is read as AFFN with commas, blanks and signs as
    // separators.
    const std::vector<double> re = {11, 23, 46, 47, 49, 49}, im = {2, -3, 45, 5, 6, -7};
    for (std::size_t k = 0; k < 6; ++k) EXPECT_EQ(s.data.data[0][k], cplx(2 * re[k], -0.5 * im[k])) << k;

    // a page with a value too many or too few
    std::string longer = fid;
    // Adds a seventh imaginary value where VAR_DIM declares six.
    longer.replace(longer.find("3 5,6 -7"), 8, "3 5,6 -7 8");
    EXPECT_THROW(loadText(dir, longer), LoadException);
    std::string shorter = fid;
    // Removing the final % leaves only five real values.
    shorter.replace(shorter.find("3D6JK%"), 6, "3D6JK");
    EXPECT_THROW(loadText(dir, shorter), LoadException);
    std::string onePoint = fid;
    // A time axis of a single point is refused.
    onePoint.replace(onePoint.find("##VAR_DIM= 6, 6, 6"), 18, "##VAR_DIM= 1, 6, 6");
    EXPECT_THROW(loadText(dir, onePoint), LoadException);
}

TEST(Jcamp, DeclaredCountAgainstTheData) {
    ScratchDir dir;
    // NPOINTS one too high, but FIRSTX, LASTX and DELTAX describe the 20 values: the data wins
    const Spectrum s = loadText(dir, xyFile("HZ", 0.0, 19.0, 21, affnRows(20), "##DELTAX= 1.0\n"));
    EXPECT_EQ(s.shape(), Shape{20});
    // Without DELTAX, 21 declared against 20 present is refused, and so is 19 declared against 20
    // present.
    EXPECT_THROW(loadText(dir, xyFile("HZ", 0.0, 19.0, 21, affnRows(20))), LoadException);
    EXPECT_THROW(loadText(dir, xyFile("HZ", 0.0, 19.0, 19, affnRows(20))), LoadException);
    // other refusals
    const std::vector<std::pair<std::string, std::string>> bad = {
        {xyFile("SECONDS", 0, 19, 20, affnRows(20)), "units"},
        {xyFile("HZ", 5, 5, 20, affnRows(20)), "width"},
        {"##DATA TYPE= Relaxation Data\n##XYPOINTS= (XY..XY)\n1, 2\n##END=\n", "neither"},
        {"##DATA TYPE= nD NMR SPECTRUM\n##NUMDIM= 2\n##END=\n", "more than one dimension"},
        {"##DATA TYPE= NMR SPECTRUM\n##XUNITS= HZ\n##END=\n", "no one-dimensional data table"},
        {xyFile("HZ", 0, 19, 1000000000, "0@s99999999\n"), "number of points"},
        {"##DATA TYPE= NMR SPECTRUM\n##XUNITS= HZ\n##FIRSTX= 0\n##LASTX= 1\n##XYDATA= (X++(Y..Y))\n0 1 2\n##END=\n",
         "NPOINTS"},
    };
    // Each text must throw LoadException, and the message must contain the given word so the cause
    // can be identified.
    for (const auto& [text, word] : bad) {
        try {
            loadText(dir, text);
            ADD_FAILURE() << "accepted: " << text;
        } catch (const LoadException& e) {
            EXPECT_NE(std::string(e.what()).find(word), std::string::npos) << e.what();
        }
    }
}

// ---- corpus ---------------------------------------------------------------------------

namespace {

// One expected corpus file: point count, the spec flag, observe frequency in MHz, width in Hz, and
// the first and last points.
struct CorpusCase {
    std::string file;
    std::size_t n;
    int spec;
    double freqMHz;
    double sw;
    cplx first, last;  // after any reversal
};

}  // namespace

TEST(JcampCorpus, EveryFileLoadsWithItsHeaderValues) {
    const auto dir = CORPUS_DIR_OR_SKIP();
    // values from the headers: FIRST/LAST (or FIRSTX/LASTX), VAR_DIM (NPOINTS),
    // .OBSERVE FREQUENCY, and the first and last table values
    const double yRutin1H = 4.9776292514548946375e-08;
    // FID widths are (n − 1) divided by the time span; spectrum widths are the Hz span times (1 +
    // 1/n), the rule also used for the synthetic files.
    const std::vector<CorpusCase> cases = {
        {"jcamp/cheminfo_jcamp-data-test/aspirin-1h.fid.dx", 8192, 0, 300.132250975, 8191 / 1.7102808, {0, 0},
         {4422, 2326}},
        {"jcamp/cheminfo_jcamp-data-test/naphtoicAcid-1h.fid.dx", 8192, 0, 500.13750195, 8191 / 0.4685252, {0, 0},
         {-6261, -20711}},
        {"jcamp/cheminfo_jcamp-data-test/aspirin-1h.dx", 32768, 1, 300.132250975,
         4789.12587366797 * (1 + 1.0 / 32768), {-78595, 150583}, {-118793, 119285}},
        {"jcamp/cheminfo_jcamp-data-test/naphtoicAcid-1h.dx", 131072, 1, 500.13750195,
         17482.3841014942 * (1 + 1.0 / 131072), {-269420, 856496}, {-810218, -390425}},
        {"jcamp/cheminfo_jcamp-data-test/Rutin_3080ug200uL_DMSOd6_qHNMR_400MHz_JDX.jdx", 52430, 1,
         399.78219837824997285, (7604.450041814470751 + 408.37047100600989324) * (1 + 1.0 / 52430),
         {-6489 * yRutin1H, 0}, {-7349 * yRutin1H, 0}},
        {"jcamp/cheminfo_jcamp-data-test/Rutin_3080ug200uL_DMSOd6_13CNMR_400MHz_JDX.jdx", 52430, 1,
         100.52530332516499811, (22678.792958779202309 + 2573.7322937460799039) * (1 + 1.0 / 52430),
         {-74 * 6.840532745291729603e-08, 0}, {138 * 6.840532745291729603e-08, 0}},
        {"jcamp/cheminfo_jcamp-data-test/qmagnetics/ibuprofen_j_ave_qmagnetics.jdx", 40000, 0, 123.8826,
         39999 / 3.9999, {-1973, -394}, {0, 0}},
        {"magritek_spinsolve/nmrpy_spinsolve2/1D_exp_1_20240725-103717/nmr_fid.dx", 16384, 0, 80.4875791072845,
         16383 / 6.553199, {2034.2012110462, 0}, {-0.613597368190388, -0.172476867289007}},
    };
    for (const auto& c : cases) {
        const fs::path p = dir / c.file;
        // Goes through autoLoad so format detection is tested too, not only the JCAMP reader.
        LoadResult r = autoLoad({p.string()});
        ASSERT_TRUE(isRecord(r)) << c.file;
        const Spectrum& s = std::get<Spectrum>(r);
        ASSERT_EQ(s.shape(), Shape{c.n}) << c.file;
        EXPECT_EQ(s.spec, std::vector<int>{c.spec}) << c.file;
        EXPECT_DOUBLE_EQ(s.freq[0], c.freqMHz * 1e6) << c.file;
        EXPECT_NEAR(s.sw[0], c.sw, 1e-9 * c.sw) << c.file;
        const cplx a = s.data.data[0][0], b = s.data.data[0][c.n - 1];
        // The tolerance is relative to the expected magnitude, with a small absolute term so
        // expected zeros such as {0, 0} can still match.
        EXPECT_NEAR(a.real(), c.first.real(), 1e-6 * std::abs(c.first) + 1e-12) << c.file;
        EXPECT_NEAR(a.imag(), c.first.imag(), 1e-6 * std::abs(c.first) + 1e-12) << c.file;
        EXPECT_NEAR(b.real(), c.last.real(), 1e-6 * std::abs(c.last) + 1e-12) << c.file;
        EXPECT_NEAR(b.imag(), c.last.imag(), 1e-6 * std::abs(c.last) + 1e-12) << c.file;
        EXPECT_FALSE(s.ref[0].has_value()) << c.file;
        // The record name is the file name without directory or extension.
        EXPECT_EQ(s.name, p.stem().string());
    }
    // values inside the FID pages, decoded by hand from their first lines
    const Spectrum asp = loadJCAMP((dir / cases[0].file).string());
    EXPECT_EQ(asp.data.data[0][10], cplx(-1, 32));
    EXPECT_EQ(asp.data.data[0][13], cplx(9, -96));
    EXPECT_EQ(asp.data.data[0][14], cplx(-16, 96));
}

TEST(JcampCorpus, FilesOutsideTheFormatsFailClearly) {
    const auto dir = CORPUS_DIR_OR_SKIP();
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"jcamp/cheminfo_jcamp-data-test/Rutin_3080ug200uL_DMSOd6_COSY_400MHz_JDX.jdx", "more than one dimension"},
        {"bruker/scp_relax/100/pdata/1/t1t2.dx", "neither"},
        {"bruker/scp_relax/102/pdata/1/t1t2.dx", "neither"},
        {"bruker/cheminfo_inversionRecovery2D/1/pdata/1/t1t2.dx", "neither"},
    };
    for (const auto& [file, word] : cases) {
        try {
            autoLoad({(dir / file).string()});
            ADD_FAILURE() << file;
        } catch (const LoadException& e) {
            EXPECT_NE(std::string(e.what()).find(word), std::string::npos) << e.what();
        }
    }
}

// One spectrum stored as AFFN, packed, squeezed and DIF/DUP text must give identical data and
// width; the AFFN file is the reference.
TEST(JcampCorpus, FourEncodingsOfOneSpectrumDecodeAlike) {
    const auto dir = CORPUS_DIR_OR_SKIP();
    const fs::path d = dir / "jcamp/cheminfo_jcampconverter_compression";
    const Spectrum affn = loadJCAMP((d / "jcamp-fix.dx").string());
    ASSERT_EQ(affn.shape(), Shape{16384});
    // NPOINTS 16384, FIRSTX 5592.84116331095, LASTX 0, FIRSTY -10247 (the last point once reversed)
    EXPECT_EQ(affn.data.data[0][16383], cplx(-10247, 0));
    // The same span × (1 + 1/n) width rule, with span 5592.84 Hz and n = 16384.
    EXPECT_DOUBLE_EQ(affn.sw[0], 5592.84116331095 * (1 + 1.0 / 16384));
    EXPECT_DOUBLE_EQ(affn.freq[0], 400.1321303162e6);
    for (const char* other : {"jcamp-packed.dx", "jcamp-squeezed.dx", "jcamp-difdup.dx"}) {
        const Spectrum s = loadJCAMP((d / other).string());
        EXPECT_TRUE(sameData(s.data, affn.data)) << other;
        EXPECT_EQ(s.sw, affn.sw) << other;
    }
}

TEST(JcampCorpus, BrukerExportsAgreeWithTheBrukerFiles) {
    const auto dir = CORPUS_DIR_OR_SKIP();
    const fs::path j = dir / "jcamp/cheminfo_jcamp-data-test", b = dir / "bruker";
    // the JCAMP FID is R - iI, the complex conjugate of the same points in the fid
    for (const auto& [dx, expno] : std::vector<std::pair<std::string, std::string>>{
             {"aspirin-1h.fid.dx", "cheminfo_aspirin-1h/1"}, {"naphtoicAcid-1h.fid.dx", "cheminfo_naphtoicAcid-1h/1"}}) {
        const Spectrum x = loadJCAMP((j / dx).string());
        const Spectrum raw = loadBrukerTopspin((b / expno).string());
        ASSERT_EQ(x.shape(), raw.shape()) << dx;
        // The JCAMP pages are compared point for point with the conjugate of the Bruker points.
        EXPECT_TRUE(x.data.data[0] == raw.data.data[0].conj()) << dx;
        EXPECT_NEAR(x.sw[0], raw.sw[0], 1e-6 * raw.sw[0]) << dx;
        EXPECT_DOUBLE_EQ(x.freq[0], raw.freq[0]) << dx;
    }
    // the processed spectrum was exported after another baseline treatment:
    // the same peaks, magnitudes alike
    const Spectrum x = loadJCAMP((j / "aspirin-1h.dx").string());
    const Spectrum proc = loadBrukerSpectrum((b / "cheminfo_aspirin-1h-processed/1/pdata/1").string());
    ASSERT_EQ(x.shape(), proc.shape());
    EXPECT_NEAR(x.sw[0], proc.sw[0], 1e-6 * proc.sw[0]);
    std::size_t peakX = 0, peakP = 0;
    double dot = 0, nx = 0, np = 0;
    // A single pass finds both maxima and sums the dot product and squared norms for a cosine
    // similarity.
    for (std::size_t k = 0; k < x.data.data[0].size(); ++k) {
        const double a = std::abs(x.data.data[0][k]), c = std::abs(proc.data.data[0][k]);
        if (a > std::abs(x.data.data[0][peakX])) peakX = k;
        if (c > std::abs(proc.data.data[0][peakP])) peakP = k;
        dot += a * c, nx += a * a, np += c * c;
    }
    EXPECT_EQ(peakX, peakP);
    // The cosine of the two magnitude vectors must be within 1e-5 of 1.
    EXPECT_GT(dot / std::sqrt(nx * np), 0.99999);
}
