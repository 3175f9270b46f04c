// End-to-end runs of `tarvik-batch fit`.
#include "core/spectrum.h"
#include "io/jsonFile.h"
#include "io/specIO.h"

#include "batchTestUtil.h"
#include "corpus.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

using namespace tarvik;
namespace fs = std::filesystem;

namespace {

using Scratch = test::BatchScratch;

test::BatchResult fit(std::vector<std::string> args) {
    // Prepends the fit subcommand; args is taken by value, so the caller's list is untouched.
    args.insert(args.begin(), "fit");
    return test::batchRun(args);
}

std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void writeText(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// Pads to at least 20 characters and adds one space, so "T" becomes T followed by 20 spaces;
// longer text only gets the space.
std::string col(const std::string& s) { return s + std::string(s.size() < 20 ? 20 - s.size() : 0, ' ') + " "; }

// A relaxation parameter file with Constant fixed at 1.
std::string relaxParams(double amplitude, double t) {
    char a[64], tt[64];
    // %.6g keeps six significant digits, so 2.3456789 is written 2.34568; the leading space is
    // part of the field.
    std::snprintf(a, sizeof a, " %.6g", amplitude);
    std::snprintf(tt, sizeof tt, " %.6g", t);
    // Two #? blocks, each a header row of names and one value row; the leading * marks Constant as
    // fixed, and a row of # signs closes the text as in the other parameter files here.
    return "#\n# Fit: Relaxation Curve\n#\n#? " + col("Amplitude") + col("Constant") + "\n  " + col(a) +
           col("*1.0") + "\n\n#? " + col("Coefficient") + col("T") + "\n  " + col(" -1.0") + col(tt) + "\n  \n" +
           std::string(100, '#') + "\n";
}

// The value field of `name` in a written parameter file (single or multi block).
double writtenValue(const std::string& text, const std::string& name, std::size_t row = 0) {
    std::istringstream in(text);
    std::string line;
    std::vector<std::string> names;
    std::size_t seen = 0;
    while (std::getline(in, line)) {
        // A #? line starts a block: its words become the column names and the row count restarts.
        if (line.rfind("#?", 0) == 0) {
            std::istringstream ns(line.substr(2));
            names.clear();
            std::string n;
            while (ns >> n) names.push_back(n);
            seen = 0;
            continue;
        }
        // Comments, blank lines and rows before any header are skipped.
        if (line.empty() || line[0] == '#' || names.empty()) continue;
        std::istringstream vs(line);
        std::vector<std::string> values;
        std::string v;
        while (vs >> v) values.push_back(v);
        // Rows whose field count differs from the header are skipped without counting as a row.
        if (values.size() != names.size()) continue;
        for (std::size_t i = 0; i < names.size(); ++i)
            if (names[i] == name && seen == row) return std::stod(values[i][0] == '*' ? values[i].substr(1) : values[i]);
        ++seen;
    }
    // Gives NaN when the name or row is absent, which makes any EXPECT_NEAR fail.
    return std::nan("");
}

// A relaxation series of shape (3, 40): slice i has T = 0.5 (i + 1).
std::string writeSeries(const Scratch& dir) {
    NDArray a(Shape{3, 40});
    std::vector<double> x(40);
    // x runs 0, 0.1, ..., 3.9 over 40 points.
    for (std::size_t k = 0; k < 40; ++k) x[k] = 0.1 * static_cast<double>(k);
    for (std::size_t i = 0; i < 3; ++i)
        for (std::size_t k = 0; k < 40; ++k)
            a.mutableData()[i * 40 + k] = 5.0 * (1.0 - std::exp(-x[k] / (0.5 * static_cast<double>(i + 1))));
    SpectrumOptions o;
    o.spec = std::vector<int>{0, 0};
    o.name = "series";
    Spectrum s(a, {0.0, 0.0}, {1.0, 10.0}, o);
    // Axis 1, the 40-point one, gets x as its values, so the fit runs against these delays rather
    // than indices.
    s.setXax(x, 1);
    const std::string path = dir.file("series.json");
    saveJson(s, path);
    return path;
}

// The SF (Hz) of the experiment's processed spectrum, whose ppm scale the
// integral region is given in.
double processedSF(const std::filesystem::path& exp) {
    std::ifstream in(exp / "pdata" / "1" / "procs");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("##$SF=", 0) == 0) return std::stod(line.substr(6)) * 1e6;
    // Gives 0 when the file or the line is missing; the caller asserts a positive value.
    return 0.0;
}

}  // namespace

TEST(BatchFit, FitsOneSliceAndWritesTheExports) {
    Scratch dir;
    const std::string data = writeSeries(dir), params = dir.file("p_fit.txt"), out = dir.file("out.txt");
    writeText(params, relaxParams(4.0, 1.0));
    // --slice 1 picks the middle slice, whose T is 1.0, starting from an amplitude of 4.0 and a T
    // of 1.0.
    const auto r = fit({"relax", data, "--params", params, "-o", out, "--slice", "1", "--numfeval", "3000", "--curves",
                        dir.file("curves.json"), "--param-workspace", dir.file("pw.json")});
    ASSERT_EQ(r.status, 0) << r.out;
    const std::string text = readText(out);
    EXPECT_NE(text.find("# Trace: (1, *)\n"), std::string::npos) << text;
    // The true values for slice 1 are T = 1.0 and an amplitude of 5.0.
    EXPECT_NEAR(writtenValue(text, "T"), 1.0, 1e-3);
    EXPECT_NEAR(writtenValue(text, "Amplitude"), 5.0, 5e-3);

    const Spectrum curves = loadJSONFile(dir.file("curves.json"));
    EXPECT_EQ(curves.shape(), (Shape{3, 40}));  // data, component, total
    EXPECT_EQ(curves.history.front(), "Data obtained from fit");
    // Row 2, the total curve at offset 2*40, must follow row 0, the data, within 1e-2.
    for (std::size_t k = 0; k < 40; ++k) EXPECT_NEAR(curves.data.data[0][2 * 40 + k].real(), curves.data.data[0][k].real(), 1e-2);
    const Spectrum pw = loadJSONFile(dir.file("pw.json"));
    EXPECT_EQ(pw.shape(), (Shape{4, 1}));  // Amplitude, Constant, Coefficient, T x one component
    // Flat index 3 is T, the fourth parameter, for the single component.
    EXPECT_NEAR(pw.data.data[0][3].real(), 1.0, 1e-3);
}

TEST(BatchFit, FitsAllSlicesInOrder) {
    Scratch dir;
    const std::string data = writeSeries(dir), params = dir.file("p.txt"), out = dir.file("out.txt");
    writeText(params, relaxParams(4.0, 1.0));
    const auto r = fit({"relax", data, "--params", params, "-o", out, "--all", "--numfeval", "3000",
                        "--param-workspace", dir.file("pw.json"), "--curves", dir.file("c.json")});
    ASSERT_EQ(r.status, 0) << r.out;
    const Spectrum pw = loadJSONFile(dir.file("pw.json"));
    // The trailing axis of 3 holds one column per slice.
    ASSERT_EQ(pw.shape(), (Shape{4, 1, 3}));
    // Index 3*3+i is T of slice i, expected to be 0.5, 1.0 and 1.5.
    for (std::size_t i = 0; i < 3; ++i) EXPECT_NEAR(pw.data.data[0][3 * 3 + i].real(), 0.5 * static_cast<double>(i + 1), 2e-3);
    // Curves gain a leading axis of slices: 3 slices x (data, component, total) x 40.
    EXPECT_EQ(loadJSONFile(dir.file("c.json")).shape(), (Shape{3, 3, 40}));
    // the file written is the last slice fitted
    EXPECT_NE(readText(out).find("# Trace: (2, *)\n"), std::string::npos);
}

TEST(BatchFit, RefusalsWriteNothing) {
    Scratch dir;
    const std::string data = writeSeries(dir), params = dir.file("p.txt"), out = dir.file("out.txt");
    writeText(params, relaxParams(4.0, 1.0));
    const std::string peaks = dir.file("peaks.txt");
    // A well-formed parameter file, but for a different fit type than relax.
    writeText(peaks, "# Fit: Lorentzian/Gaussian\n#? Offset Multiplier\n *0 *1\n#? Position Integral Lorentz Gauss\n"
                     " 0 1 1 *0\n" + std::string(20, '#') + "\n");
    const std::string bad = dir.file("bad.txt");
    writeText(bad, "not a parameter file\n");
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string message;
    };
    const std::vector<Case> cases = {
        {{"relax", data, "--params", peaks, "-o", out}, 1, "Lorentzian/Gaussian"},
        {{"relax", data, "--params", bad, "-o", out}, 1, "Not a parameter file"},
        {{"relax", data, "--params", params, "-o", out, "--slice", "3"}, 1, "Not a valid slice"},
        {{"relax", data, "--params", params, "-o", out, "--slice", "x"}, 2, "--slice"},
        {{"nofit", data, "--params", params, "-o", out}, 1, "Unknown fit type"},
        {{"relax", data, "--params", params, "-o", out, "--method", "BFGS"}, 2, ""},
        {{"relax", data, "--params", params, "-o", out, "--all", "--slice", "1"}, 2, ""},
        {{"relax", data, "--params", dir.file("missing.txt"), "-o", out}, 1, "missing.txt"},
    };
    // Only slices 0 to 2 exist, so slice 3 is refused at run time with status 1, while a
    // non-number is a usage error with status 2.
    for (const auto& c : cases) {
        const auto r = fit(c.args);
        EXPECT_EQ(r.status, c.status) << r.out;
        // An empty message always matches, so the cases with "" only check the status.
        EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
        // Every refusal, whether a usage error or a run-time error, must leave -o unwritten.
        EXPECT_FALSE(fs::exists(out)) << r.out;
    }
}

// 29Si saturation recovery: processed, integrated over the line, x axis from
// the vdlist; the fitted T1 is 2.32 s.
TEST(BatchFit, SiliconSaturationRecoveryFromTheCorpus) {
    const auto corpus = CORPUS_DIR_OR_SKIP();
    const fs::path exp = corpus / "bruker" / "scp_relax" / "100";
    Scratch dir;
    // std::get throws if autoLoad returns anything other than a Spectrum.
    Spectrum s = std::get<Spectrum>(autoLoad({exp.string()}));
    s.setNoUndo(true);
    s.apodize(100.0, std::nullopt);
    s.complexFourier(-1);
    s.correctDFilter(-1);
    s.autoPhase(0, -1, {8, 0});
    // the region -51.4 ... -135.8 ppm of the processed spectrum's scale
    // (relative to its SF) as indices of our axis (offsets from the reference)
    const double sf = processedSF(exp);
    ASSERT_GT(sf, 0.0);
    const auto& x = s.xaxArray[1];
    const double ref = s.refOf(1);
    std::size_t lo = x.size(), hi = 0;
    for (std::size_t k = 0; k < x.size(); ++k) {
        // x[k] + ref is the absolute frequency in Hz, and its offset from SF divided by SF gives
        // ppm; e.g. 100 Hz above an SF of 100 MHz is 1 ppm.
        const double ppm = (x[k] + ref - sf) / sf * 1e6;
        if (ppm >= -135.8 && ppm <= -51.4) {
            lo = std::min(lo, k);
            // lo and hi form the half-open index range covering every point inside the region.
            hi = std::max(hi, k + 1);
        }
    }
    // An empty range would mean the region lies outside the axis.
    ASSERT_LT(lo, hi);
    // Integrating the last axis leaves one value per delay, as the shape check below confirms.
    s.integrate(Value(static_cast<long long>(lo)), Value(static_cast<long long>(hi)), -1);
    std::vector<double> vd;
    {
        std::ifstream in(exp / "vdlist");
        double v;
        while (in >> v) vd.push_back(v);
    }
    ASSERT_EQ(s.shape(), (Shape{vd.size()}));
    // The vdlist delays become axis 0, so the fit runs against time.
    s.setXax(vd, 0);
    const std::string data = dir.file("si29.json");
    saveJson(s, data);
    double most = 0.0;
    for (std::size_t i = 0; i < vd.size(); ++i) most = std::max(most, std::abs(s.data.data[0][i].real()));
    // The start amplitude is the largest magnitude with the sign of the last point, so the fit
    // starts at the data's scale and sign.
    const double sign = s.data.data[0][vd.size() - 1].real() < 0 ? -1.0 : 1.0;

    const std::string params = dir.file("si29_fit.txt"), out = dir.file("out.txt");
    writeText(params, relaxParams(sign * most, 1.0));
    const auto r = fit({"relax", data, "--params", params, "-o", out, "--numfeval", "2000"});
    ASSERT_EQ(r.status, 0) << r.out;
    // The result must lie within 2% of 2.32 s.
    EXPECT_NEAR(writtenValue(readText(out), "T"), 2.32, 0.02 * 2.32) << readText(out);
}

// A Czjzek library of 3 C_Q x 2 eta line shapes written by `simulate` as
// SIMPSON files: a fit with it gives what the generated library gives; a set
// with a file missing is refused.
TEST(BatchFit, CzjzekLibraryFromFilesFitsAsTheGeneratedOne) {
    Scratch dir;
    SpectrumOptions o;
    o.spec = std::vector<int>{1};
    // A 256-point spectrum (spec 1) at 100 MHz with a 50 kHz width, used as --like for every
    // simulation below.
    Spectrum templ(NDArray(Shape{256}), {100e6}, {50e3}, o);
    templ.resetXax();
    const std::string like = dir.file("template.json");
    saveJson(templ, like);
    fs::create_directories(dir.path / "lib");
    for (const char* eta : {"0.0", "1.0"})
        for (const char* cq : {"1.0", "2.0", "3.0"}) {
            const auto r = test::batchRun({"simulate", "quaddeconv", "--like", like, "--set", std::string("Cq=") + cq,
                                           "--set", std::string("eta=") + eta, "--set", "Integral=1", "--set",
                                           "Lorentz=0", "--extra", "spinType=Infinite MAS", "--extra", "cheng=8", "-o",
                                           (dir.path / "lib" / (std::string("set-") + eta + "-" + cq + ".spe")).string()});
            ASSERT_EQ(r.status, 0) << r.out;
        }
    const std::string data = dir.file("data.json");
    auto r = test::batchRun({"simulate", "quadczjzek", "--like", like, "--set", "Sigma=1.5", "--set", "Position=800",
                             "--set", "Integral=1000", "--set", "Lorentz=400", "--extra", "CQgrid=3", "--extra",
                             "Etagrid=2", "--extra", "CQmin=1.0", "--extra", "CQmax=3.0", "--extra", "cheng=8", "-o",
                             data});
    ASSERT_EQ(r.status, 0) << r.out;
    const std::string params = dir.file("p.txt");
    // The #! lines carry the grid settings used for the data; Sigma starts at 1.3 against the true
    // 1.5, and Cq0 and eta0 are fixed at 0.
    writeText(params, "# Fit: Czjzek\n#! Cheng=8\n#! CQgrid=3\n#! Etagrid=2\n#! CQmin=1.0\n#! CQmax=3.0\n#? " +
                          col("Offset") + col("Multiplier") + "\n  " + col("*0") + col("*1") + "\n\n#? " +
                          col("Position") + col("Sigma") + col("Cq0") + col("eta0") + col("Integral") + col("Lorentz") +
                          col("Gauss") + "\n  " + col("700") + col("1.3") + col("*0") + col("*0") + col("900") +
                          col("350") + col("*0") + "\n" + std::string(100, '#') + "\n");
    const std::string generated = dir.file("generated.txt"), loaded = dir.file("loaded.txt");
    // This first fit has no --library, so its line shapes come from the grid given in the #!
    // lines.
    r = fit({"quadczjzek", data, "--params", params, "-o", generated, "--numfeval", "400"});
    ASSERT_EQ(r.status, 0) << r.out;
    r = fit({"quadczjzek", data, "--params", params, "-o", loaded, "--numfeval", "400", "--library",
             (dir.path / "lib" / "set-0.0-1.0.spe").string()});
    ASSERT_EQ(r.status, 0) << r.out;
    for (const char* name : {"Sigma", "Position", "Integral", "Lorentz"}) {
        const double g = writtenValue(readText(generated), name), l = writtenValue(readText(loaded), name);
        // The values must agree within 0.1% of the generated ones.
        EXPECT_NEAR(l, g, 1e-3 * std::abs(g)) << name;
    }
    // The loaded library must also recover the simulated Sigma of 1.5.
    EXPECT_NEAR(writtenValue(readText(loaded), "Sigma"), 1.5, 0.03);

    // Removing the shape for eta 1.0 and Cq 2.0 leaves five files, no longer a full 3 x 2 grid.
    fs::remove(dir.path / "lib" / "set-1.0-2.0.spe");
    const std::string out = dir.file("refused.txt");
    r = fit({"quadczjzek", data, "--params", params, "-o", out, "--library",
             (dir.path / "lib" / "set-0.0-1.0.spe").string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("Library to be loaded is not of a rectangular grid in Cq and eta."), std::string::npos) << r.out;
    EXPECT_FALSE(fs::exists(out));
}
