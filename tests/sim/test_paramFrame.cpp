// Parameter frames without widgets: per-slice records, field storing, links,
// parameter files, fit results and the two workspace exports.
#include "sim/paramFrame.h"

#include "core/exceptions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>

using namespace tarvik;
using namespace tarvik::sim;

namespace {

// Data of shape `shape` (last axis fitted) rising like a relaxation curve.
Spectrum relaxData(Shape shape, const std::string& name = "relax") {
    // Point i sits at x = (i mod n) * 0.1 along the last axis and gets 2(1 - e^(-x/0.3)) plus its
    // row number i/n; e.g. for shape {3, 30} and i = 35, x = 0.5 and the value is about 1.622 + 1
    // = 2.622.
    NDArray a(shape);
    const std::size_t n = shape.back();
    for (std::size_t i = 0; i < a.size(); ++i) {
        const double x = static_cast<double>(i % n) * 0.1;
        a.mutableData()[i] = 2.0 * (1.0 - std::exp(-x / 0.3)) + static_cast<double>(i / n);
    }
    SpectrumOptions o;
    o.name = name;
    std::vector<double> freq(shape.size(), 0.0), sw(shape.size(), 10.0);
    // Each axis gets its own frequency, 100e6 plus the axis index, so the exports can be checked
    // for which axis each freq entry came from.
    for (std::size_t a = 0; a < shape.size(); ++a) freq[a] = 100e6 + static_cast<double>(a);
    o.spec = std::vector<int>(shape.size(), 0);
    Spectrum s(a, freq, sw, o);
    return s;
}

FrameData frameData(Spectrum s, std::vector<std::size_t> axes = {}) {
    FrameData d;
    // When no axes are given, only the last axis is fitted, which matches the relaxation curve
    // relaxData builds there.
    if (axes.empty()) axes = {s.ndim() - 1};
    d.master = std::move(s);
    d.axes = std::move(axes);
    return d;
}

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    std::string l;
    while (std::getline(in, l)) out.push_back(l);
    return out;
}

// Pads to 20 characters and adds one space, as in a parameter file column; e.g. "T" becomes "T"
// with 19 spaces and then one more, and longer text only gets the trailing space.
std::string col(const std::string& s) { return s + std::string(s.size() < 20 ? 20 - s.size() : 0, ' ') + " "; }

// A relaxation frame on 1-D data with A 2 free, C 1 fixed, c -1 free, T 0.3 free.
ParamFrame relaxFrame() {
    ParamFrame f("relax", frameData(relaxData({30})));
    ParamRecord& r = f.mutableRecord();
    r.singles["Amplitude"] = {2.0, false};
    // The true flag marks Constant as fixed; in the written file this shows as "*1.000".
    r.singles["Constant"] = {1.0, true};
    r.multis["Coefficient"][0] = {-1.0, false};
    r.multis["T"][0] = {0.3, false};
    return f;
}

// Parses with the frame's trailer keys, then applies the result; BadFilesChangeNothing checks that
// a failure in either step leaves record and header as they were.
void loadInto(ParamFrame& f, const std::string& text) { applyParamFile(f, parseParamFile(text, f.trailerKeys())); }

}  // namespace

TEST(ParamFrame, NumberDisplayAndFieldTexts) {
    // Numbers are shown with four significant digits in fixed notation; 150000.0 switches to
    // exponent form, and a second argument of 0 gives "2." for 1.5.
    EXPECT_EQ(displayNumber(1.0), "1.000");
    EXPECT_EQ(displayNumber(0.5), "0.5000");
    EXPECT_EQ(displayNumber(150000.0), "1.500e+05");
    EXPECT_EQ(displayNumber(1.5, 0), "2.");
    EXPECT_EQ(displayNumber(-2.5), "-2.500");

    struct Case {
        const char* text;
        bool valid;
        const char* rewritten;
    };
    // Valid texts are rewritten: an expression becomes its result, a number goes through
    // displayNumber, and a short link tuple is filled to five fields with multiplier 1, offset 0
    // and tab 0. Fields the user gave keep their spelling ("1.0" stays "1.0"). A negative line or
    // tab, a fractional line, nan, non-string names, lists, bare strings, complex numbers, inf and
    // incomplete expressions are rejected.
    const Case cases[] = {
        {"2*3", true, "6"},
        {"0.25", true, "0.2500"},
        {"('Position', 1)", true, "('Position', 1, 1, 0, 0)"},
        {"('Position',0,1.0,0.0,0)", true, "('Position', 0, 1.0, 0.0, 0)"},
        {"('Position', 0, 2, 0.0, 1)", true, "('Position', 0, 2, 0.0, 1)"},
        {"('Position', -1)", false, ""},
        {"('Position', 0, 1, 0, -1)", false, ""},
        {"('Position', 0.5)", false, ""},
        {"('Position', 0, nan)", false, ""},
        {"(1, 2)", false, ""},
        {"[1, 2]", false, ""},
        {"'Position'", false, ""},
        {"1j", false, ""},
        {"inf", false, ""},
        {"nan", false, ""},
        {"1+", false, ""},
    };
    for (const auto& c : cases) {
        std::string out;
        const auto v = readParamText(c.text, PRECIS, &out);
        EXPECT_EQ(v.has_value(), c.valid) << c.text;
        if (v) {
            EXPECT_EQ(out, c.rewritten) << c.text;
        }
    }
    const auto link = readParamText("('Position', 1)");
    ASSERT_TRUE(link && std::holds_alternative<LinkRecord>(*link));
    const Link l = std::get<LinkRecord>(*link).link();
    EXPECT_EQ(l.name, "Position");
    EXPECT_EQ(l.line, 1);
    EXPECT_EQ(l.multiplier, 1.0);
    EXPECT_EQ(l.offset, 0.0);
    EXPECT_EQ(l.tab, 0);
}

TEST(ParamFrame, WrittenRelaxationFileHasExactLines) {
    ParamFrame f = relaxFrame();
    // The saved time is passed in, so the expected lines can be written out exactly.
    const std::string text = paramFileText(f, {"relax", "26-12-16 23:59:01"});
    const auto ls = linesOf(text);
    // The layout is a 15-character banner, header lines, then one block for single parameters and
    // one for components; each block has a "#?" name row and value rows, with a leading space for
    // free values and '*' for fixed ones. The component block ends with a "  " line, and the file
    // ends with a 100-character separator.
    const std::vector<std::string> expected = {
        std::string(15, '#'),
        "# Tarvik v1.0 #",
        std::string(15, '#'),
        "#",
        "# Fit: Relaxation Curve",
        "# Saved: 26-12-16 23:59:01",
        "# Data: relax",
        "# Trace: (*)",
        "# Dimension: D1",
        "#",
        "#",
        "#? " + col("Amplitude") + col("Constant"),
        "  " + col(" 2.000") + col("*1.000"),
        "",
        "#? " + col("Coefficient") + col("T"),
        "  " + col(" -1.000") + col(" 0.3000"),
        "  ",
        std::string(100, '#'),
    };
    EXPECT_EQ(ls, expected);
    EXPECT_EQ(text.back(), '\n');
}

TEST(ParamFrame, TraceAndDimensionOfASlice) {
    // On 4 x 30 data fitted along the last axis, slice 3 prints as "(3, *)", with * standing for
    // the fitted axis, and the dimension as D2.
    ParamFrame f("relax", frameData(relaxData({4, 30})));
    f.setLocation({3});
    const auto ls = linesOf(paramFileText(f, {"d", "t"}));
    EXPECT_EQ(ls[7], "# Trace: (3, *)");
    EXPECT_EQ(ls[8], "# Dimension: D2");
}

TEST(ParamFrame, FileRoundTripRestoresValuesFlagsCountAndSettings) {
    ParamFrame f("diffusion", frameData(relaxData({30})));
    ParamRecord& r = f.mutableRecord();
    // The values are chosen to exercise four-digit rounding: 1234.5678 reads back as 1235.0 and
    // 0.123456 as 0.1235, while 3.25e-10 already has fewer digits and comes back exact.
    r.singles["Amplitude"] = {1234.5678, false};
    r.singles["Constant"] = {0.0, true};
    r.count = 3;
    r.multis["Coefficient"][0] = {0.123456, false};
    // A fixed link must come back as the same LinkRecord, with its fixed flag kept.
    r.multis["Coefficient"][1] = {ParamValue(LinkRecord{"Coefficient", Value(0), Value(2.0), Value(0.5), Value(0)}), true};
    r.multis["Coefficient"][2] = {7.0, true};
    r.multis["D"][0] = {2.5e-9, false};
    r.multis["D"][1] = {3.25e-10, true};
    r.multis["D"][2] = {-1.0, false};
    f.header() = {{"gamma", "10.7084"}, {"delta", "0.001"}, {"DELTA", "0.4"}};
    const std::string text = paramFileText(f, {"diff", savedTimeText()});

    ParamFrame g("diffusion", frameData(relaxData({30})));
    loadInto(g, text);
    const ParamRecord& back = g.record();
    EXPECT_EQ(back.count, 3u);
    EXPECT_EQ(std::get<double>(back.singles.at("Amplitude").value), 1235.0);
    EXPECT_TRUE(back.singles.at("Constant").fixed);
    EXPECT_EQ(std::get<double>(back.multis.at("Coefficient")[0].value), 0.1235);
    EXPECT_EQ(std::get<LinkRecord>(back.multis.at("Coefficient")[1].value),
              (LinkRecord{"Coefficient", Value(0), Value(2.0), Value(0.5), Value(0)}));
    EXPECT_TRUE(back.multis.at("Coefficient")[1].fixed);
    EXPECT_EQ(std::get<double>(back.multis.at("D")[1].value), 3.25e-10);
    EXPECT_TRUE(back.multis.at("D")[1].fixed);
    EXPECT_FALSE(back.multis.at("D")[2].fixed);
    EXPECT_EQ(g.header(), f.header());
    // written again, the file is the same text
    EXPECT_EQ(paramFileText(g, {"diff", "x"}), paramFileText(f, {"diff", "x"}));
}

TEST(ParamFrame, BadFilesChangeNothing) {
    ParamFrame f = relaxFrame();
    const std::string good = paramFileText(f, {"relax", "t"});
    const ParamRecord before = f.record();
    const auto header = f.header();

    // Fails the test if the searched text is absent, so every case really starts from an altered
    // copy of the good file.
    auto replaced = [&](const std::string& from, const std::string& to) {
        std::string t = good;
        const auto p = t.find(from);
        EXPECT_NE(p, std::string::npos) << from;
        return t.replace(p, from.size(), to);
    };
    std::string many = good;
    {
        // Twenty copies inserted before the existing component row give 21 rows, one more than
        // setCount accepts (setCount(21) throws in SlicesHoldIndependentRecords).
        const std::string row = "  " + col(" -1.000") + col(" 0.3000") + "\n";
        const auto p = many.find(row);
        for (int i = 0; i < 20; ++i) many.insert(p, row);
    }
    struct Case {
        std::string name, text, message;
    };
    // Each case must throw FittingException with exactly this message; afterwards the loop checks
    // that record and header are unchanged, even for failures found late in the file.
    const std::vector<Case> cases = {
        {"bad token", replaced(" 0.3000", " 0.3.000"), "Fitting: One of the inputs is not valid"},
        {"link to a negative line", replaced(" 0.3000", " ('T',-1)"), "Fitting: One of the inputs is not valid"},
        {"21 component lines", many, "Incorrect number of parameters in file"},
        {"two single lines", replaced("\n\n#? Coeff", "\n  1.0 2.0\n\n#? Coeff"), "Incorrect number of parameters in file"},
        {"token count", replaced("*1.000", "*1.000 3.0"), "The number of parameters does not match the parameter names"},
        {"no separator", replaced(std::string(100, '#'), "#"), "Fitting: Not a parameter file"},
        {"no blocks", "just some text\n" + std::string(30, '#') + "\n", "Fitting: Not a parameter file"},
    };
    for (const auto& c : cases) {
        try {
            loadInto(f, c.text);
            ADD_FAILURE() << c.name << " was read";
        } catch (const FittingException& e) {
            EXPECT_EQ(std::string(e.what()), c.message) << c.name;
        }
        EXPECT_EQ(f.record(), before) << c.name;
        EXPECT_EQ(f.header(), header) << c.name;
    }
}

TEST(ParamFrame, FileReadingSkipsUnknownNamesAndCountsComponents) {
    ParamFrame f = relaxFrame();
    f.mutableRecord().count = 4;
    // Bogus is not a relax parameter, so it and its value "*7" are skipped; Constant is not named,
    // so it keeps 1.0. The single T row sets the count to 1, although it was 4.
    const std::string text = "#\n#? Amplitude  Bogus\n 5.0 *7\n\n#? T\n 0.5\n" + std::string(25, '#') + "\n";
    loadInto(f, text);
    EXPECT_EQ(std::get<double>(f.record().singles.at("Amplitude").value), 5.0);
    EXPECT_EQ(std::get<double>(f.record().singles.at("Constant").value), 1.0);  // not in the file
    EXPECT_EQ(std::get<double>(f.record().multis.at("T")[0].value), 0.5);
    EXPECT_EQ(f.record().count, 1u);
    // no component line at all gives one component
    f.mutableRecord().count = 3;
    // A "#? T" row with no values under it, and a 20-character separator with no final newline,
    // still load, and the count becomes 1.
    loadInto(f, "#? Amplitude\n 1\n#? T\n" + std::string(20, '#'));
    EXPECT_EQ(f.record().count, 1u);
}

TEST(ParamFrame, TrailingScriptSurvivesSeparatorsAndShebang) {
    ParamFrame f("external", frameData(relaxData({30})));
    // The script holds a shebang, a 30-character '#' line and a "#!" line; the test checks that
    // reading stops treating any of them as separators or keys once inside the trailer.
    const std::string script = "#!/bin/sh\n" + std::string(30, '#') + "\necho hi\n#! not a key\nend";
    f.trailer() = {{"Script", script}};
    f.header() = {{"Command", "simpson"}};
    const std::string text = paramFileText(f, {"ext", "t"});
    ParamFrame g("external", frameData(relaxData({30})));
    loadInto(g, text);
    ASSERT_EQ(g.trailer().size(), 1u);
    EXPECT_EQ(g.trailer()[0].second, script);
}

TEST(ParamFrame, CheckInputsKeepsPrecisionAndIsAllOrNothing) {
    ParamFrame f = relaxFrame();
    f.mutableRecord().multis["T"][0].value = 0.123456789;
    // The display rounds 0.123456789 to four digits, but only the texts are rounded.
    FieldTexts t = f.display();
    EXPECT_EQ(t.multis["T"][0], "0.1235");
    t.singles["Amplitude"] = "2*3";
    // checkInputs stores only the fields whose text was edited and rewrites the edited text ("2*3"
    // becomes "6"), so T keeps its full 0.123456789.
    ASSERT_TRUE(f.checkInputs(t));
    EXPECT_EQ(t.singles["Amplitude"], "6");
    EXPECT_EQ(std::get<double>(f.record().singles.at("Amplitude").value), 6.0);
    // the unedited field kept its full value
    EXPECT_EQ(std::get<double>(f.record().multis.at("T")[0].value), 0.123456789);

    const ParamRecord before = f.record();
    t = f.display();
    t.singles["Amplitude"] = "7";
    t.multis["T"][0] = "oops";
    // One invalid field makes the whole call fail, and the valid "7" for Amplitude is not stored
    // either.
    EXPECT_FALSE(f.checkInputs(t));
    EXPECT_EQ(f.record(), before);
}

TEST(ParamFrame, SlicesHoldIndependentRecords) {
    ParamFrame f("relax", frameData(relaxData({3, 30})));
    f.mutableRecord().singles["Amplitude"].value = 9.0;
    // The header tick fixes T in every one of the FITNUM rows, and reset keeps that tick while it
    // restores the values.
    f.setHeaderTick("T", true);
    for (std::size_t i = 0; i < FITNUM; ++i) EXPECT_TRUE(f.record().multis.at("T")[i].fixed);
    f.reset();
    EXPECT_TRUE(f.record().multis.at("T")[0].fixed);  // the header tick stays
    EXPECT_NE(std::get<double>(f.record().singles.at("Amplitude").value), 9.0);

    f.mutableRecord().singles["Amplitude"].value = 5.0;
    // Each slice has its own record, so slice 1 does not see the 5.0 set on slice 0.
    f.setLocation({1});
    EXPECT_NE(std::get<double>(f.record().singles.at("Amplitude").value), 5.0);
    f.setLocation({0});
    f.setCount(2);
    // copyParams copies slice 0's count and values to the other slices; the later edit on slice 2
    // leaves slice 0 at 5.0, so the slices share no storage.
    f.copyParams();
    f.setLocation({2});
    EXPECT_EQ(f.record().count, 2u);
    EXPECT_EQ(std::get<double>(f.record().singles.at("Amplitude").value), 5.0);
    f.mutableRecord().singles["Amplitude"].value = 1.0;
    f.setLocation({0});
    EXPECT_EQ(std::get<double>(f.record().singles.at("Amplitude").value), 5.0);
    EXPECT_THROW(f.setCount(21), FittingException);
    // Location {3} is one past the last of the three slices along axis 0.
    EXPECT_THROW(f.setLocation({3}), FittingException);
}

TEST(ParamFrame, FitAllOrder) {
    using L = std::vector<std::vector<std::size_t>>;
    // One-dimensional data gives one empty location; with several non-fitted axes the first one
    // varies fastest, e.g. {0, 0}, {1, 0}, {0, 1}.
    EXPECT_EQ(ParamFrame("relax", frameData(relaxData({30}))).fitAllOrder(), (L{{}}));
    EXPECT_EQ(ParamFrame("relax", frameData(relaxData({3, 30}))).fitAllOrder(), (L{{0}, {1}, {2}}));
    EXPECT_EQ(ParamFrame("relax", frameData(relaxData({2, 3, 30}))).fitAllOrder(),
              (L{{0, 0}, {1, 0}, {0, 1}, {1, 1}, {0, 2}, {1, 2}}));
}

TEST(ParamFrame, FitResultsGoToTheFittedSliceWithCleanUp) {
    ParamFrame f("relax", frameData(relaxData({3, 30})));
    f.setLocation({1});
    FitParams used;
    TabInput tab = f.tabInput({1}, f.buildModel(), &used);
    // A fresh relax frame has Amplitude, Constant, Coefficient and T all free.
    EXPECT_EQ(used.guess.size(), 4u);  // A, C, c, T free by default
    f.setLocation({2});
    const ParamRecord shown = f.record();
    // The results are written to slice 1 while slice 2 is shown, so the shown record stays as it
    // was; the T value of -2.5 comes back as 2.5.
    f.setResults({1}, {3.0, 1.0, -1.0, -2.5}, used);
    EXPECT_EQ(f.record(), shown);
    EXPECT_EQ(std::get<double>(f.record({1}).multis.at("T")[0].value), 2.5);
    EXPECT_EQ(displayValue(f.record({1}).multis.at("T")[0].value), "2.500");
}

TEST(ParamFrame, FitOfTheRecordRecoversAWellPosedRelaxation) {
    ParamFrame f = relaxFrame();
    ParamRecord& r = f.mutableRecord();
    // The start is A 1.5 and T 1.0 against data made with A 2 and T 0.3; C stays fixed at 1 and c
    // is free at -1.
    r.singles["Amplitude"].value = 1.5;
    r.multis["T"][0].value = 1.0;
    FitParams used;
    TabInput tab = f.tabInput(f.location(), f.buildModel(), &used);
    const FitProblem p = jointProblem({tab}, {used.guess});
    const FitOutcome out = runFit(p, FitSettings{"Powell", 2000});
    ASSERT_EQ(out.status, FitOutcome::Status::Done);
    f.setResults(f.location(), out.x, used);
    EXPECT_NEAR(std::get<double>(f.record().singles.at("Amplitude").value), 2.0, 1e-3);
    EXPECT_NEAR(std::get<double>(f.record().multis.at("T")[0].value), 0.3, 1e-3);
}

TEST(ParamFrame, SimulationResolvesLinksAcrossTabs) {
    ParamFrame a = relaxFrame(), b = relaxFrame();
    // Links b's T to a's row 0 T with multiplier 2, so b uses T = 0.6.
    b.mutableRecord().multis["T"][0].value = ParamValue(LinkRecord{"T", Value(0), Value(2), Value(0.0), Value(0)});
    const auto model = a.buildModel();
    const std::vector<SimParams> all = {a.simParams(), b.simParams()};
    const auto ca = a.simulate(all, 0, a.location(), *model);
    const auto cb = b.simulate(all, 1, b.location(), *model);
    ASSERT_TRUE(ca && cb);
    const double x = a.sliceInput(a.location()).x[0][5];
    // With A 2, C 1 and c -1 the curve is 2(1 - e^(-x/T)), so b's point 5 must match that formula
    // with T = 0.6 to within 1e-12.
    EXPECT_NEAR(cb->total[5], 2.0 * (1.0 - std::exp(-x / 0.6)), 1e-12);
    // a link to a name the target tab does not have
    b.mutableRecord().multis["T"][0].value = ParamValue(LinkRecord{"Nope", Value(0), Value(1), Value(0), Value(0)});
    const std::vector<SimParams> bad = {a.simParams(), b.simParams()};
    try {
        b.simulate(bad, 1, b.location(), *model);
        ADD_FAILURE();
    } catch (const FittingException& e) {
        EXPECT_EQ(std::string(e.what()), "Fitting: One of the keywords is not correct");
    }
}

TEST(ParamFrame, ExportShapes) {
    ParamFrame f("relax", frameData(relaxData({3, 30})));
    const auto model = f.buildModel();
    f.setCount(2);
    f.copyParams();
    f.setLocation({1});
    // Only slice 1 is simulated, after copyParams gave every slice two components.
    f.simulate({f.simParams()}, 0, f.location(), *model);

    // parameters, all slices, 2 names x 2 components on (3, N)
    const auto p = paramToWorkspace(f, true, {true, false, false, true}, {f.simParams()}, 0);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->data.shape(), (Shape{2, 2, 3}));
    const double f0 = f.data().master.freq[0], f1 = f.data().master.freq[1];
    EXPECT_EQ(p->freq, (std::vector<double>{f1, f1, f0}));
    EXPECT_FALSE(p->xaxArray);
    const Spectrum ps = fitOutputRecord(*p, "params", {});
    // fitOutputRecord starts the history with a single line that names the fit as the source.
    EXPECT_EQ(ps.history, std::vector<std::string>{"Data obtained from fit"});
    EXPECT_FALSE(paramToWorkspace(f, true, {false, false, false, false}, {f.simParams()}, 0));

    // one slice: rows data, component 1, component 2, data - total, total
    const CurveSettings one{false, true, true, true};
    const FitOutput c1 = resultToWorkspace(f, one);
    ASSERT_EQ(c1.data.shape(), (Shape{5, 30}));
    const auto& c = *f.curves({1});
    const SliceInput in = f.sliceInput({1});
    for (std::size_t k = 0; k < 30; ++k) {
        EXPECT_EQ(c1.data[0 * 30 + k].real(), in.data[k]);
        EXPECT_EQ(c1.data[1 * 30 + k].real(), c.components[0][k]);
        EXPECT_EQ(c1.data[2 * 30 + k].real(), c.components[1][k]);
        EXPECT_EQ(c1.data[3 * 30 + k].real(), in.data[k] - c.total[k]);
        EXPECT_EQ(c1.data[4 * 30 + k].real(), c.total[k]);
    }

    // all slices, data + components + difference, m = 2: (5, 3, N); slices
    // never simulated give zero curves; the frame returns to its slice
    const FitOutput call = resultToWorkspace(f, {true, true, true, true});
    EXPECT_EQ(call.data.shape(), (Shape{5, 3, 30}));
    EXPECT_EQ(call.freq, (std::vector<double>{f1, f0, f1}));
    EXPECT_EQ(f.location(), (std::vector<std::size_t>{1}));
    EXPECT_EQ(call.data[4 * 90 + 1 * 30 + 7].real(), c.total[7]);
    EXPECT_EQ(call.data[4 * 90 + 0 * 30 + 7].real(), 0.0);
}

// Powder interpolation is a header setting only while it is on: files of
// frames without it keep their old text, and a file that names it sets it.
TEST(ParamFrame, InterpolationSettingOnlyWhileOn) {
    // Matches the exact line only, so "#! Interpolation=False" does not count.
    auto hasLine = [](const std::string& text) {
        const auto lines = linesOf(text);
        return std::find(lines.begin(), lines.end(), "#! Interpolation=True") != lines.end();
    };
    for (const char* key : {"csadeconv", "quaddeconv", "quadczjzek"}) {
        ParamFrame f(key, frameData(relaxData({30})));
        const auto defaults = f.header();
        const std::string off = paramFileText(f, {"d", "t"});
        EXPECT_FALSE(interpolationOn(f.header())) << key;
        EXPECT_FALSE(hasLine(off)) << key;
        EXPECT_EQ(modelExtras(key, f.header()).count("interpolation"), 0u) << key;

        setInterpolation(key, f.header(), true);
        // Turning it on again must not add a second entry; the header grows by exactly one.
        setInterpolation(key, f.header(), true);  // once only
        EXPECT_EQ(f.header().size(), defaults.size() + 1) << key;
        EXPECT_EQ(modelExtras(key, f.header()).at("interpolation"), "True") << key;
        const std::string on = paramFileText(f, {"d", "t"});
        EXPECT_TRUE(hasLine(on)) << key;

        ParamFrame g(key, frameData(relaxData({30})));
        loadInto(g, on);
        EXPECT_TRUE(interpolationOn(g.header())) << key;
        EXPECT_EQ(g.header(), f.header()) << key;
        // A file that does not name the setting leaves the frame's current value alone.
        loadInto(g, off);  // a file without it leaves the frame's setting
        EXPECT_TRUE(interpolationOn(g.header())) << key;
        std::string named = on;
        // 18 is the length of "Interpolation=True"; a file that names it as False resets the
        // header to its defaults.
        named.replace(named.find("Interpolation=True"), 18, "Interpolation=False");
        loadInto(g, named);
        EXPECT_EQ(g.header(), defaults) << key;

        setInterpolation(key, f.header(), false);
        EXPECT_EQ(f.header(), defaults) << key;
        // After turning it off, the file text equals the text written before it was ever turned
        // on.
        EXPECT_EQ(paramFileText(f, {"d", "t"}), off) << key;
    }
    // the model reads it
    ParamFrame csa("csadeconv", frameData(relaxData({30})));
    setInterpolation("csadeconv", csa.header(), true);
    EXPECT_NO_THROW(csa.buildModel());
    // other fit types have none, and ignore it in a file
    ParamFrame relax = relaxFrame();
    // Relax frames have no interpolation setting, so turning it on throws; a relax frame that
    // loads a quaddeconv file with the line keeps its header.
    EXPECT_THROW(setInterpolation("relax", relax.header(), true), FittingException);
    ParamFrame quad("quaddeconv", frameData(relaxData({30})));
    setInterpolation("quaddeconv", quad.header(), true);
    const std::string quadText = paramFileText(quad, {"d", "t"});
    const auto relaxHeader = relax.header();
    loadInto(relax, quadText);
    EXPECT_EQ(relax.header(), relaxHeader);
}
