// Fits whose parameters come from a text: placeholder names, the function
// model (safe evaluation only), frames that rebuild their names, and
// parameter files that carry the script, command and function.
#include "sim/externalModel.h"
#include "sim/paramFrame.h"

#include "core/exceptions.h"
#include "corpus.h"
#include "io/specIO.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <fstream>

using namespace tarvik;
using namespace tarvik::sim;

namespace {

// Builds a one-dimensional Spectrum from real values y on the user axis x. Each y becomes a
// complex value with zero imaginary part, and spec sets the domain flag of the only axis. The
// shape comes from y alone, so x must have the same length.
Spectrum series(std::vector<double> x, std::vector<double> y, int spec = 0) {
    const std::size_t n = y.size();
    std::vector<cplx> c(y.begin(), y.end());
    SpectrumOptions o;
    o.spec = {spec};
    o.name = "curve";
    o.xaxArray = std::vector<std::vector<double>>{std::move(x)};
    return Spectrum(NDArray(Shape{n}, std::move(c)), {0.0}, {10.0}, o);
}

// Wraps a spectrum as the master record of a ParamFrame showing axis 0. The key picks the model
// kind, here "external", "function" or "relax".
ParamFrame frameOf(const std::string& key, Spectrum s) {
    FrameData d;
    d.master = std::move(s);
    d.axes = {0};
    return ParamFrame(key, std::move(d));
}

// Gives n points spaced by step from 0, so line(5, 0.5) is 0, 0.5, 1, 1.5, 2.
std::vector<double> line(std::size_t n, double step) {
    std::vector<double> x(n);
    for (std::size_t i = 0; i < n; ++i) x[i] = step * static_cast<double>(i);
    return x;
}

}  // namespace

// Placeholders are @name@ tokens whose name uses only ASCII letters, digits and underscores. The
// cases show that names come back unique and sorted by character code, so uppercase sorts before
// underscore and underscore before lowercase. The scan runs left to right and uses up both @ of a
// match, so "@a@b@" gives only a. Empty, spaced, hyphenated and non-ASCII names give nothing.
TEST(TextFits, PlaceholderNames) {
    struct Case {
        std::string text;
        std::vector<std::string> names;
    };
    const std::vector<Case> cases = {
        {"shift @shift@\ncq @cq@\nagain @shift@", {"cq", "shift"}},
        {"@b@ @a@ @B@ @_1@ @A9@", {"A9", "B", "_1", "a", "b"}},  // character code order
        {"@a@b@", {"a"}},                                         // left to right, no overlap
        {"@@ @ a@ @a-b@ email@host", {}},
        {"@caf\xc3\xa9@ @x\xc3\xa9@", {}},  // non-ASCII letters are not part of a name
        {"", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(placeholderNames(c.text), c.names) << c.text;
    // Only names present in the map are replaced. In "@a@b@" the first match consumes the @ after
    // a, leaving "1b@", and the unknown @c@ stays as written.
    EXPECT_EQ(fillPlaceholders("@a@b@ @a@ @c@", {{"a", "1"}}), "1b@ 1 @c@");
}

TEST(TextFits, ScriptNamesAndSecondScriptReplaceTheColumns) {
    ParamFrame f = frameOf("external", series(line(8, 1.0), std::vector<double>(8, 0.0), 1));
    EXPECT_TRUE(f.info().singleNames.empty());
    EXPECT_TRUE(f.info().multiNames.empty());
    // A frame of this key has no script and no columns until analyseScript is called.
    EXPECT_FALSE(f.script());
    f.analyseScript("a @shift@\nb @cq@\nc @shift@\n");
    // Single columns are the fixed pair Offset and Multiplier. Multi columns are the sorted unique
    // placeholders, with shift counted once, followed by Integral, Lorentz and Gauss.
    EXPECT_EQ(f.info().singleNames, (std::vector<std::string>{"Offset", "Multiplier"}));
    EXPECT_EQ(f.info().multiNames, (std::vector<std::string>{"cq", "shift", "Integral", "Lorentz", "Gauss"}));
    const ParamRecord& r = f.record();
    EXPECT_EQ(r.singles.at("Offset"), (ParamSlot{0.0, true}));
    EXPECT_EQ(r.singles.at("Multiplier"), (ParamSlot{1.0, true}));
    EXPECT_EQ(r.multis.at("Integral")[0], (ParamSlot{1.0, false}));
    EXPECT_EQ(r.multis.at("Lorentz")[0], (ParamSlot{10.0, false}));
    EXPECT_EQ(r.multis.at("Gauss")[0], (ParamSlot{0.0, true}));
    // Placeholder columns start at 0 with the flag unset, while Gauss starts at 0 with it set.
    EXPECT_EQ(r.multis.at("cq")[0], (ParamSlot{0.0, false}));
    f.mutableRecord().multis["cq"][0].value = 5.0;
    // A second script rebuilds the columns from scratch. cq is dropped even though its value was
    // edited, and only the new placeholder eta plus the three fixed names remain.
    f.analyseScript("x @eta@");
    EXPECT_EQ(f.info().multiNames, (std::vector<std::string>{"eta", "Integral", "Lorentz", "Gauss"}));
    EXPECT_EQ(f.record().multis.count("cq"), 0u);
    EXPECT_EQ(f.script(), std::optional<std::string>("x @eta@"));
}

TEST(TextFits, FunctionCurves) {
    const std::vector<double> x = line(5, 0.5);
    struct Case {
        std::string function;
        std::vector<double> values;
        std::optional<std::vector<double>> curve;
    };
    // Each case evaluates over x = 0, 0.5, 1, 1.5, 2. In the first case a=1 and b=3 give 2*1*x+3,
    // which is 3 at x=0 and 7 at x=2. Complex results, wrong lengths, division by zero, NaN,
    // imports, attribute access, huge powers and tuples must give no curve.
    const std::vector<Case> cases = {
        {"2*@a@*x + @b@", {1.0, 3.0}, std::vector<double>{3.0, 4.0, 5.0, 6.0, 7.0}},
        {"@a@**2", {-2.0}, std::vector<double>(5, 4.0)},  // the value goes in as (-2.0)
        {"@a@", {2.0}, std::vector<double>(5, 2.0)},
        {"x*0 + length", {}, std::vector<double>(5, 5.0)},
        {"exp(1j*x)", {}, std::nullopt},  // complex
        {"x[:2]", {}, std::nullopt},      // wrong length
        {"1/0", {}, std::nullopt},
        {"nan", {}, std::nullopt},
        {"__import__('os').system('touch /tmp/tarvik-never')", {}, std::nullopt},
        {"x.real", {}, std::nullopt},
        {"10**10**10", {}, std::nullopt},
        {"(1,2)", {}, std::nullopt},
    };
    for (const Case& c : cases) {
        const auto names = placeholderNames(c.function);
        const auto t0 = std::chrono::steady_clock::now();
        const auto got = functionCurve(c.function, names, c.values, x);
        // Every evaluation must return within one second, including the 10**10**10 case, so the
        // result is refused rather than computed.
        EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(1)) << c.function;
        ASSERT_EQ(got.has_value(), c.curve.has_value()) << c.function;
        if (got) {
            for (std::size_t i = 0; i < x.size(); ++i) EXPECT_DOUBLE_EQ((*got)[i], (*c.curve)[i]) << c.function;
        }
    }
    // The import case must not have run its command, so the file it names must not exist.
    EXPECT_FALSE(std::ifstream("/tmp/tarvik-never").good());
}

TEST(TextFits, FunctionFrameSimulates) {
    ParamFrame f = frameOf("function", series(line(4, 1.0), {0, 0, 0, 0}));
    // With no function set, building the model throws.
    EXPECT_THROW(f.buildModel(), FittingException);  // "Fitting: No function defined"
    f.setFunction("2*@a@*x\n+ @b@");
    // The line break in the function text is stored as a space.
    EXPECT_EQ(f.function(), "2*@a@*x + @b@");
    // A function frame's columns are its placeholders only, without Integral, Lorentz or Gauss.
    EXPECT_EQ(f.info().multiNames, (std::vector<std::string>{"a", "b"}));
    f.mutableRecord().multis["a"][0].value = 1.0;
    f.mutableRecord().multis["b"][0].value = 3.0;
    const auto c = f.simulate({f.simParams()}, 0, f.location(), *f.buildModel());
    ASSERT_TRUE(c);
    // With a=1 and b=3 on x = 0..3, 2*a*x+b gives 3, 5, 7, 9.
    EXPECT_EQ(c->total, (std::vector<double>{3.0, 5.0, 7.0, 9.0}));
    // no placeholders: no columns and no curve
    f.setFunction("x");
    EXPECT_TRUE(f.info().multiNames.empty());
    // With no placeholders there are no columns, and simulate returns an empty result instead of
    // throwing.
    EXPECT_FALSE(f.simulate({f.simParams()}, 0, f.location(), *f.buildModel()));
    // a text that does not evaluate gives no curve
    f.setFunction("x.real + @a@");
    try {
        // A function with placeholders that fails to evaluate throws FittingException from
        // simulate rather than returning empty.
        f.simulate({f.simParams()}, 0, f.location(), *f.buildModel());
        ADD_FAILURE();
    } catch (const FittingException& e) {
        EXPECT_STREQ(e.what(), "Fitting: The fitting function didn't output anything");
    }
}

// Files carry the script as a trailing setting (kept byte for byte, even its
// "#" lines), the command and the function in the head; reading one sets
// the names before the values.
TEST(TextFits, ParameterFilesCarryScriptCommandAndFunction) {
    // The script mixes a shebang, a line of 30 '#' and a line starting "#! " that must stay script
    // text on reading, not be taken as a key.
    const std::string script = "#!/bin/sh\n" + std::string(30, '#') + "\nshift @shift@\n#! not a key\nwidth @w@";
    ParamFrame f = frameOf("external", series(line(8, 1.0), std::vector<double>(8, 0.0), 1));
    f.analyseScript(script);
    f.setCommand("sim --fast 'two words'");
    f.mutableRecord().multis["shift"][0] = {12.5, false};
    f.mutableRecord().multis["w"][0] = {3.0, true};
    const std::string text = paramFileText(f, {"d", "01-01-01 00:00:00", 4});
    ParamFrame g = frameOf("external", series(line(8, 1.0), std::vector<double>(8, 0.0), 1));
    // A fresh external frame needs no confirmation; the same check after loading a script from a
    // file expects one.
    EXPECT_FALSE(g.externalNeedsConfirmation());
    // The text is parsed with the reading frame's trailer keys before the settings are applied.
    applyParamFile(g, parseParamFile(text, g.trailerKeys()));
    EXPECT_EQ(g.script(), std::optional<std::string>(script));
    EXPECT_EQ(g.command(), "sim --fast 'two words'");
    // Names are rebuilt from the loaded script before values are set, so the shift and w slots
    // exist to receive them.
    EXPECT_EQ(g.info().multiNames, f.info().multiNames);
    EXPECT_EQ(g.record().multis.at("shift")[0], (ParamSlot{12.5, false}));
    EXPECT_EQ(g.record().multis.at("w")[0], (ParamSlot{3.0, true}));
    EXPECT_TRUE(g.externalNeedsConfirmation());

    ParamFrame h = frameOf("function", series(line(4, 1.0), {0, 0, 0, 0}));
    h.setFunction("@A@*(1-exp(-x/@T@))");
    h.mutableRecord().multis["T"][0] = {0.25, false};
    const std::string ftext = paramFileText(h, {"d", "01-01-01 00:00:00", 4});
    // The function is written into the head as a "#! Function=" line.
    EXPECT_NE(ftext.find("#! Function=@A@*(1-exp(-x/@T@))\n"), std::string::npos);
    ParamFrame k = frameOf("function", series(line(4, 1.0), {0, 0, 0, 0}));
    applyParamFile(k, parseParamFile(ftext, k.trailerKeys()));
    EXPECT_EQ(k.function(), "@A@*(1-exp(-x/@T@))");
    EXPECT_EQ(k.record().multis.at("T")[0], (ParamSlot{0.25, false}));
}

// The 29Si saturation recovery of the fitting window's tests: the function
// A*(1-exp(-x/T)) finds the relaxation fit's T.
TEST(TextFits, FunctionMatchesTheRelaxationFit) {
    // The test is skipped when the corpus directory is absent.
    const auto corpus = CORPUS_DIR_OR_SKIP();
    const auto exp = corpus / "bruker" / "scp_relax" / "100";
    Spectrum si = std::get<Spectrum>(autoLoad({exp.string()}));
    si.setNoUndo(true);
    si.apodize(100.0, std::nullopt);
    si.complexFourier(-1);
    si.correctDFilter(-1);
    si.autoPhase(0, -1, {8, 0});
    // The spectrometer frequency is read from the ##$SF= line of procs in MHz and converted to Hz.
    double sf = 0.0;
    {
        std::ifstream in(exp / "pdata" / "1" / "procs");
        std::string l;
        while (std::getline(in, l))
            if (l.rfind("##$SF=", 0) == 0) sf = std::stod(l.substr(6)) * 1e6;
    }
    ASSERT_GT(sf, 0.0);
    const auto& x = si.xaxArray[1];
    const double ref = si.refOf(1);
    // [lo, hi) brackets the points inside the -135.8 to -51.4 ppm window; hi is one past the last
    // point inside. ppm is (x + ref - sf) / sf * 1e6, so an offset of -1000 Hz at 100 MHz is -10
    // ppm.
    long long lo = -1, hi = -1;
    for (std::size_t k = 0; k < x.size(); ++k) {
        const double ppm = (x[k] + ref - sf) / sf * 1e6;
        if (ppm >= -135.8 && ppm <= -51.4) {
            if (lo < 0) lo = static_cast<long long>(k);
            hi = static_cast<long long>(k) + 1;
        }
    }
    // Integrates that window along the last axis, leaving one value per delay.
    si.integrate(Value(lo), Value(hi), -1);
    std::vector<double> vd;
    {
        std::ifstream in(exp / "vdlist");
        double v;
        while (in >> v) vd.push_back(v);
    }
    // The delay list becomes the axis-0 values, which are the x seen by both models.
    si.setXax(vd, 0);
    // The last integral is the starting amplitude for both fits.
    const double last = si.data.data[0][vd.size() - 1].real();

    // Builds the frame's fit input with its guess, runs a Powell fit of at most 2000 steps, writes
    // the results back and returns the fitted T.
    auto fitT = [&](ParamFrame& f) {
        FitParams used;
        TabInput tab = f.tabInput(f.location(), f.buildModel(), &used);
        const FitOutcome out = runFit(jointProblem({std::move(tab)}, {used.guess}), FitSettings{"Powell", 2000});
        EXPECT_EQ(out.status, FitOutcome::Status::Done) << out.message;
        f.setResults(f.location(), out.x, used);
        return std::get<double>(f.record().multis.at("T")[0].value);
    };
    ParamFrame relax = frameOf("relax", si);
    relax.mutableRecord().singles["Amplitude"] = {last, false};
    relax.mutableRecord().singles["Constant"] = {1.0, true};
    relax.mutableRecord().multis["Coefficient"][0] = {-1.0, true};
    relax.mutableRecord().multis["T"][0] = {1.0, false};
    ParamFrame function = frameOf("function", si);
    function.setFunction("@A@*(1-exp(-x/@T@))");
    function.mutableRecord().multis["A"][0] = {last, false};
    function.mutableRecord().multis["T"][0] = {1.0, false};
    // relax is fitted before function; both fit the same data, and T must agree within 1e-3.
    const double tRelax = fitT(relax), tFunction = fitT(function);
    EXPECT_NEAR(tRelax, 2.24, 0.05);  // the window's 2.32 s frees the coefficient too
    EXPECT_NEAR(tFunction, tRelax, 1e-3);
}
