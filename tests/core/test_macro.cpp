/*
 * Tests the macro format and its replay on a Spectrum. writeMacroFile must produce exact golden
 * text, and readMacroFile must read it back as equal steps; 300 random steps must also survive the
 * round trip. parseMacroText must accept CRLF and blank lines and refuse malformed lines with
 * exact messages. runMacro and runMacroStep apply steps in order, stop at the first unknown
 * command, and leave the record untouched when a step's arguments do not fit. Single-number
 * reference files are checked the same way, using a per-test temporary directory and a structural
 * Value comparison that treats NaN as equal to NaN.
 */
#include "core/exceptions.h"
#include "core/literal.h"
#include "core/macro.h"
#include "core/spectrum.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

using namespace tarvik;
namespace fs = std::filesystem;

namespace {

// Owns a uniquely named directory under the system temp path, created on construction and removed
// with all its contents on destruction; the random suffix keeps parallel runs from sharing files.
class TempDir {
public:
    TempDir() {
        path_ = fs::temp_directory_path() / ("tarvik_macro_" + std::to_string(std::random_device{}()));
        fs::create_directories(path_);
    }
    ~TempDir() {
        std::error_code ec;
        // The error_code overload reports failure through ec instead of throwing, so a failed
        // cleanup cannot throw out of the destructor.
        fs::remove_all(path_, ec);
    }
    std::string file(const std::string& name) const { return (path_ / name).string(); }

private:
    fs::path path_;
};

// Binary mode keeps the bytes exactly as written, so line endings compare literally against golden
// text.
std::string readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Binary mode writes the text unchanged, which lets tests feed exact bytes such as "\r\n" to the
// readers.
void writeBytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

// Equal values, NaN equal to NaN, zeros of either sign equal.
bool sameNumber(double a, double b) { return (std::isnan(a) && std::isnan(b)) || a == b; }
// Shapes must match before any element is read; each element's real and imaginary parts then go
// through sameNumber, so NaN entries at the same place compare equal.
bool sameArray(const NDArray& a, const NDArray& b) {
    if (a.shape() != b.shape()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (!sameNumber(a[i].real(), b[i].real()) || !sameNumber(a[i].imag(), b[i].imag())) return false;
    return true;
}
// Declared ahead because sameItems and same call each other when tuples and lists nest.
bool same(const Value& a, const Value& b);
bool sameItems(const std::vector<Value>& a, const std::vector<Value>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (!same(a[i], b[i])) return false;
    return true;
}
// The variant alternative must match first, so a double never equals a cplx with zero imaginary
// part. Numbers, containers, arrays and hypercomplex data are compared part by part with NaN
// treated as equal, and every other alternative falls back to Value's own ==.
bool same(const Value& a, const Value& b) {
    if (a.v.index() != b.v.index()) return false;
    if (a.is<double>()) return sameNumber(a.as<double>(), b.as<double>());
    if (a.is<cplx>())
        return sameNumber(a.as<cplx>().real(), b.as<cplx>().real()) && sameNumber(a.as<cplx>().imag(), b.as<cplx>().imag());
    if (a.is<Tuple>()) return sameItems(a.as<Tuple>().items, b.as<Tuple>().items);
    if (a.is<List>()) return sameItems(a.as<List>().items, b.as<List>().items);
    if (a.is<ArrayValue>()) {
        const ArrayValue &x = a.as<ArrayValue>(), &y = b.as<ArrayValue>();
        if (x.dtype != y.dtype) return false;
        // Object-dtype arrays hold their elements in objects, so those are compared as Values;
        // numeric dtypes compare their NDArray.
        return x.dtype == Dtype::Object ? sameItems(x.objects, y.objects) : sameArray(x.values, y.values);
    }
    if (a.is<HComplexData>()) {
        const HComplexData &x = a.as<HComplexData>(), &y = b.as<HComplexData>();
        // Masks must agree before components are compared one by one.
        if (x.hyper != y.hyper) return false;
        for (std::size_t i = 0; i < x.components(); ++i)
            if (!sameArray(x.data[i], y.data[i])) return false;
        return true;
    }
    return a == b;
}

Tuple args(std::vector<Value> items) { return Tuple{std::move(items)}; }

// Point i holds cos(0.3·i) + i·sin(0.7·i), so neighbouring values differ and most imaginary parts
// are non-zero (point 0 is 1+0i); every axis gets 400e6 frequency and 50e3 spectral width.
Spectrum ramp(Shape shape) {
    NDArray d(shape);
    for (std::size_t i = 0; i < d.size(); ++i) d.mutableData()[i] = cplx(std::cos(0.3 * i), std::sin(0.7 * i));
    std::vector<double> freq(shape.size(), 400e6), sw(shape.size(), 50e3);
    return Spectrum(d, freq, sw);
}

}  // namespace

TEST(Macro, GoldenFileBytes) {
    const Macro steps = {
        {"phase", args({0.5, 0.0, -1, Slice::all()})},
        {"setFreq", args({400000000.0, 50000.0, -1})},
        {"real", args({-1})},
        {"reload", args({})},
        {"setRef", args({None{}, -1})},
        {"setWholeEcho", args({true, -2})},
        {"multiply", args({Value::realArray({1.0, 1.0 / 3.0, 1e-05}), -1, selectionValue({2LL, Slice::all()})})},
        {"apodize", args({10.5, None{}, list(None{}, None{}), None{}, 0.0, 0.0, None{}, -1, Slice::all()})},
        {"add", args({Value::complexArray(NDArray::vector({cplx(1, 2), cplx(3, -0.5)})), -1, Slice::all()})},
    };
    // Each step is one line, name(args), with Python-style literals: True for booleans, a trailing
    // ".0" on whole floats, 1/3 as its shortest round-trip digits, a one-element tuple as (-1,)
    // and a selection mixing an integer with a slice as an object-dtype array.
    const std::string expected =
        "phase(0.5,0.0,-1,slice(None,None,None))\n"
        "setFreq(400000000.0,50000.0,-1)\n"
        "real(-1,)\n"
        "reload()\n"
        "setRef(None,-1)\n"
        "setWholeEcho(True,-2)\n"
        "multiply(array([1.,0.3333333333333333,1e-05]),-1,array([2,slice(None,None,None)],dtype=object))\n"
        "apodize(10.5,None,[None,None],None,0.0,0.0,None,-1,slice(None,None,None))\n"
        "add(array([1.+2.j,3.-0.5j]),-1,slice(None,None,None))\n";
    TempDir dir;
    const std::string path = dir.file("m.macro");
    writeMacroFile(path, steps);
    EXPECT_EQ(readBytes(path), expected);
    // Reading back must give the same names and structurally equal arguments; on a mismatch the
    // re-rendered line of the step read back is printed.
    const Macro back = readMacroFile(path);
    ASSERT_EQ(back.size(), steps.size());
    for (std::size_t i = 0; i < steps.size(); ++i) {
        EXPECT_EQ(back[i].name, steps[i].name);
        EXPECT_TRUE(same(Value(back[i].args), Value(steps[i].args))) << macroLine(back[i]);
    }
}

TEST(Macro, RandomStepsReadBackIdentical) {
    // A fixed seed makes the 300 generated steps the same on every run.
    std::mt19937 rng(7);
    auto pick = [&rng](std::size_t n) { return static_cast<std::size_t>(rng() % n); };
    // Two in five draws are uniform in ±1e6; the others give a scaled integer, a NaN or minus
    // infinity, so non-finite and extreme exponents reach the writer.
    auto real = [&]() -> double {
        switch (pick(5)) {
        // rng() is at most 2^32−1 and the exponent runs from −100 to 99, giving magnitudes from
        // far below 1 to about 2^131.
        case 0: return std::ldexp(static_cast<double>(rng()), static_cast<int>(pick(200)) - 100);
        case 1: return std::numeric_limits<double>::quiet_NaN();
        case 2: return -std::numeric_limits<double>::infinity();
        default: return std::uniform_real_distribution<double>(-1e6, 1e6)(rng);
        }
    };
    // Names are drawn only from macroCommands, so reading back never stops on an unknown command.
    const std::vector<std::string> names = macroCommands();
    Macro steps;
    for (int i = 0; i < 300; ++i) {
        Tuple t;
        // Zero to four arguments per step, so empty argument tuples are written and read too.
        for (std::size_t k = pick(5); k > 0; --k) {
            switch (pick(6)) {
            case 0: t.items.emplace_back(real()); break;
            case 1: t.items.emplace_back(cplx(std::fabs(real()), real())); break;
            // Negative integers −1 to −4, the form axis arguments take.
            case 2: t.items.emplace_back(-static_cast<long long>(pick(4)) - 1); break;
            case 3: {
                std::vector<cplx> v(1 + pick(6));
                for (cplx& z : v) z = cplx(real(), pick(2) ? real() : 0.0);
                // The same complex vector is stored half the time as a complex array and half the
                // time through realArray.
                t.items.emplace_back(pick(2) ? Value::complexArray(NDArray::vector(v))
                                             : Value(Value::realArray(NDArray::vector(v))));
                break;
            }
            // A selection mixing an integer 0–8, a full slice and a stepped slice.
            case 4: t.items.emplace_back(selectionValue({static_cast<long long>(pick(9)), Slice::all(), Slice{1, -1, 2}})); break;
            default: {
                NDArray a(Shape{2, 1 + pick(4)});
                for (std::size_t j = 0; j < a.size(); ++j) a.mutableData()[j] = cplx(real(), real());
                // Two components with masks 0 and 1, the second the conjugate of the first.
                t.items.emplace_back(HComplexData({a, a.conj()}, {0, 1}));
            }
            }
        }
        steps.push_back({names[pick(names.size())], std::move(t)});
    }
    TempDir dir;
    writeMacroFile(dir.file("r.macro"), steps);
    const Macro back = readMacroFile(dir.file("r.macro"));
    ASSERT_EQ(back.size(), steps.size());
    for (std::size_t i = 0; i < steps.size(); ++i) {
        // The step as written is traced, so a failure shows both the original and the re-read
        // line.
        SCOPED_TRACE(macroLine(steps[i]));
        EXPECT_EQ(back[i].name, steps[i].name);
        EXPECT_TRUE(same(Value(back[i].args), Value(steps[i].args))) << macroLine(back[i]);
    }
}

TEST(Macro, ReadsCrlfAndSkipsBlankLines) {
    // A space before the parenthesis is allowed, "\r\n" endings are stripped, and empty or
    // whitespace-only lines are skipped, leaving two steps.
    const Macro m = parseMacroText("phase (0.5, 0.0, -1, slice(None,None,None))\r\n\r\n   \nreal(-1,)\r\n", "m");
    ASSERT_EQ(m.size(), 2u);
    EXPECT_EQ(m[0].name, "phase");
    EXPECT_EQ(Value(m[0].args), tuple(0.5, 0.0, -1, Slice::all()));
    EXPECT_EQ(m[1].name, "real");
    EXPECT_EQ(Value(m[1].args), tuple(-1));
}

TEST(Macro, BadFilesAreRefusedWithClearErrors) {
    struct Bad {
        std::string text, message;
    };
    // The unknown name is caught before its arguments are read; a line without a call form reports
    // its line number; a call expression is not a literal; "(-1)" is a parenthesised number, not a
    // tuple; and an unclosed tuple cannot be read.
    const std::vector<Bad> cases = {
        {"fooBar(1,)\n", "unknown macro command: fooBar"},
        {"real(-1,)\nsetFreq 1 2\n", "Not a macro step: line 2 of macro file 'f.macro'"},
        {"real(__import__('os'),)\n", "Cannot read the arguments of real on line 1 of macro file 'f.macro'"},
        {"real(-1)\n", "Cannot read the arguments of real on line 1 of macro file 'f.macro'"},  // not a tuple
        {"real(-1,\n", "Cannot read the arguments of real on line 1 of macro file 'f.macro'"},
    };
    for (const Bad& c : cases) {
        SCOPED_TRACE(c.text);
        try {
            parseMacroText(c.text, "f.macro");
            ADD_FAILURE() << "accepted";
        } catch (const TarvikException& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
    // An unreadable path surfaces as TarvikException rather than as an empty macro.
    EXPECT_THROW(readMacroFile("/nonexistent/dir/x.macro"), TarvikException);
}

TEST(Macro, UnknownCommandStopsTheRun) {
    Spectrum s = ramp({8});
    const Macro m = {
        {"setXax", args({Value::realArray({0, 1, 2, 3, 4, 5, 6, 7}), -1})},
        {"fooBar", args({1})},
        {"setXax", args({Value::realArray({7, 6, 5, 4, 3, 2, 1, 0}), -1})},
    };
    try {
        // The second step throws, so the first setXax stays applied with one history line and the
        // third never runs, as checked below.
        runMacro(s, m);
        FAIL() << "ran";
    } catch (const TarvikException& e) {
        EXPECT_EQ(std::string(e.what()), "unknown macro command: fooBar");
    }
    EXPECT_EQ(s.xaxArray[0], (std::vector<double>{0, 1, 2, 3, 4, 5, 6, 7}));  // first step stays applied
    EXPECT_EQ(s.history.size(), 1u);
}

// Each bad tuple must throw a message containing "Macro step <name> expects (" and leave the x
// axis, history and undo list as they were, so arguments are checked before the record changes.
TEST(Macro, BadArgumentTuplesLeaveTheRecordUnchanged) {
    // Cases: wrong type, one extra argument, an empty tuple, NaN among axis values, a fractional
    // axis, None for setNoUndo, a string frequency and a list of strings as selection.
    const std::vector<MacroStep> bad = {
        {"setXax", args({"a", -1})},
        {"setXax", args({Value::realArray({0, 1, 2, 3, 4, 5, 6, 7}), -1, 3})},  // one too many
        {"setXax", args({})},
        {"setXax", args({Value::realArray({0, 1, 2, 3, 4, 5, 6, std::nan("")}), -1})},
        {"setXax", args({Value::realArray({0, 1, 2, 3, 4, 5, 6, 7}), 1.5})},  // an axis is whole
        {"setNoUndo", args({None{}})},
        {"setFreq", args({"400", 50000.0, -1})},
        {"phase", args({0.5, 0.0, -1, list("x")})},
    };
    for (const MacroStep& step : bad) {
        SCOPED_TRACE(macroLine(step));
        Spectrum s = ramp({8});
        const auto xax = s.xaxArray;
        try {
            runMacroStep(s, step);
            ADD_FAILURE() << "ran";
        } catch (const TarvikException& e) {
            EXPECT_NE(std::string(e.what()).find("Macro step " + step.name + " expects ("), std::string::npos) << e.what();
        }
        EXPECT_EQ(s.xaxArray, xax);
        EXPECT_TRUE(s.history.empty());
        EXPECT_TRUE(s.undoList.empty());
    }
    // an int passes where a real is expected
    Spectrum s = ramp({8});
    // The integers of the list are accepted and stored as doubles.
    runMacroStep(s, {"setXax", args({list(0, 1, 2, 3, 4, 5, 6, 7), -1})});
    EXPECT_EQ(s.xaxArray[0], (std::vector<double>{0, 1, 2, 3, 4, 5, 6, 7}));
}

// Axes recorded as negative numbers count from the end, so −1 is axis 1 on the 3×8 record and axis
// 0 on an 8-point trace.
TEST(Macro, RecordedOnTwoDimensionsReplaysOnOne) {
    // Steps recorded on a 2-D record along its last axis, axes counted from the end.
    const Macro m = {
        {"complexFourier", args({-1})},
        {"phase", args({0.5, 0.1, -1, Slice::all()})},
        {"setXax", args({Value::realArray({0, 1, 2, 3, 4, 5, 6, 7}), -1})},
    };
    Spectrum twoD = ramp({3, 8});
    runMacro(twoD, m);
    // Only the last axis went through complexFourier, so only its spec flag is 1.
    EXPECT_EQ(twoD.spec, (std::vector<int>{0, 1}));

    Spectrum oneD = ramp({8});
    Spectrum direct = oneD;
    // The macro goes through text and back before running, so the written form itself must replay
    // like direct calls with axis 0.
    runMacro(oneD, parseMacroText(macroText(m), "m"));
    direct.complexFourier(0);
    direct.phase(0.5, 0.1, 0);
    direct.setXax({0, 1, 2, 3, 4, 5, 6, 7}, 0);
    EXPECT_EQ(oneD.spec, std::vector<int>{1});
    EXPECT_EQ(oneD.history, direct.history);
    EXPECT_EQ(oneD.xaxArray, direct.xaxArray);
    EXPECT_TRUE(oneD.data == direct.data);
    // the 2-D rows got the same treatment as the 1-D trace of the same values
    Spectrum row = Spectrum(twoD.data.data[0].get({0LL}), {400e6}, {50e3});
    Spectrum first = ramp({3, 8});
    Spectrum firstRow(first.data.data[0].get({0LL}), {400e6}, {50e3});
    // Row 0 of the unprocessed 3×8 data is processed alone; matching within 1e-12 shows each row
    // was treated independently along the last axis.
    runMacro(firstRow, m);
    const NDArray diff = firstRow.data.data[0] - row.data.data[0];
    for (const cplx& z : diff.values()) EXPECT_LT(std::abs(z), 1e-12);
}

TEST(Macro, RecordedConcatenateReplays) {
    // a view records concatenate(a) as a minus the dimensions before the step
    struct Case {
        Shape shape;
        long long recorded;
        Shape result;
    };
    for (const Case& c : {Case{{3, 8}, -2, {24}}, Case{{2, 3, 4}, -3, {6, 4}}, Case{{2, 3, 4}, -2, {3, 8}}}) {
        Spectrum direct = ramp(c.shape);
        // A recorded value a replays as axis a + number of dimensions, e.g. −2 on a 3×8 record
        // becomes axis 0; the direct call uses that converted axis.
        direct.concatenate(c.recorded + static_cast<long long>(c.shape.size()));
        Spectrum replayed = ramp(c.shape);
        runMacro(replayed, parseMacroText(macroText({{"concatenate", args({c.recorded})}}), "m"));
        EXPECT_EQ(replayed.shape(), c.result);
        EXPECT_TRUE(replayed.data == direct.data);
    }
    Spectrum s = ramp({3, 8});
    // −1 on a 2-D record converts to axis 1, which must throw and leave the 3×8 shape.
    EXPECT_ANY_THROW(runMacroStep(s, {"concatenate", args({-1})}));
    EXPECT_EQ(s.shape(), (Shape{3, 8}));
}

TEST(Macro, RunIteratesOverACopy) {
    Spectrum s = ramp({8});
    Macro m = {{"setXax", args({Value::realArray({0, 1, 2, 3, 4, 5, 6, 7}), -1})},
               {"setXax", args({Value::realArray({1, 2, 3, 4, 5, 6, 7, 8}), -1})}};
    // Recording into the macro being run appends each step once and ends.
    runMacro(s, m, [&m](const MacroStep& step) { m.push_back(step); });
    EXPECT_EQ(m.size(), 4u);
    EXPECT_EQ(s.history.size(), 2u);
}

TEST(Macro, ReferenceFiles) {
    TempDir dir;
    const std::string path = dir.file("13C.txt");
    writeReferenceFile(path, 100e6);
    // The value is written as a Python-style float, with ".0" on a whole number and no newline;
    // 0.1+0.2 must read back to the same double.
    EXPECT_EQ(readBytes(path), "100000000.0");
    EXPECT_EQ(readReferenceFile(path), 100e6);
    writeReferenceFile(path, 0.1 + 0.2);
    EXPECT_EQ(readReferenceFile(path), 0.1 + 0.2);

    // Surrounding whitespace, CRLF and a leading plus are accepted; text, empty input, nan, inf,
    // an out-of-range exponent, two numbers, a double sign, a unit suffix and hex are refused.
    const std::vector<std::pair<std::string, std::optional<double>>> cases = {
        {" 42.5 \r\n", 42.5}, {"+7", 7.0}, {"1e-05", 1e-05}, {"abc", std::nullopt}, {"", std::nullopt},
        {"nan", std::nullopt}, {"inf", std::nullopt}, {"1e400", std::nullopt}, {"1 2", std::nullopt},
        {"+-5", std::nullopt}, {"5Hz", std::nullopt}, {"0x10", std::nullopt},
    };
    for (const auto& [text, value] : cases) {
        SCOPED_TRACE(text);
        writeBytes(path, text);
        if (value) {
            EXPECT_EQ(readReferenceFile(path), *value);
        } else {
            try {
                readReferenceFile(path);
                ADD_FAILURE() << "accepted";
            } catch (const TarvikException& e) {
                EXPECT_EQ(std::string(e.what()), "Failed loading '" + path + "' as reference.");
            }
        }
    }
    // A missing file and writes into a missing directory must all raise TarvikException.
    EXPECT_THROW(readReferenceFile(dir.file("missing.txt")), TarvikException);
    EXPECT_THROW(writeReferenceFile(dir.file("no/such/dir/r.txt"), 1.0), TarvikException);
    EXPECT_THROW(writeMacroFile(dir.file("no/such/dir/m.macro"), {}), TarvikException);
}
