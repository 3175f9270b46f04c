// External programs run for external fits: a stand-in simulator built with
// these tests, hostile commands and outputs, the time limit and Stop, and an
// external fit that recovers the line the stand-in drew (also through
// tarvik-batch fit).
#include "proc/processRunner.h"

#include "core/exceptions.h"
#include "io/jsonFile.h"
#include "shellRun.h"
#include "sim/paramFrame.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

using namespace tarvik;
using namespace tarvik::sim;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

const std::string kHelper = TARVIK_TEST_SIMULATOR;

struct TempDir {
    fs::path path;
    TempDir() {
        std::string t = (fs::temp_directory_path() / "tarvik-ext-test-XXXXXX").string();
        path = ::mkdtemp(t.data());
    }
    ~TempDir() { fs::remove_all(path); }
};

// What the stand-in reported about itself in its standard output.
struct Report {
    long pid = 0, child = 0;
    std::string cwd;
    std::vector<std::string> args;
};

Report reportOf(const std::string& out) {
    Report r;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("pid ", 0) == 0) r.pid = std::stol(line.substr(4));
        else if (line.rfind("child ", 0) == 0) r.child = std::stol(line.substr(6));
        else if (line.rfind("cwd ", 0) == 0) r.cwd = line.substr(4);
        else if (line.rfind("arg ", 0) == 0) r.args.push_back(line.substr(4));
    }
    return r;
}

bool running(long pid) {
    if (pid <= 0) return false;
    // a zombie would still answer kill(0): read its state
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string s;
    if (!std::getline(stat, s)) return false;
    const auto close = s.rfind(')');
    return close != std::string::npos && close + 2 < s.size() && s[close + 2] != 'Z';
}

// Whether `pid` still runs a moment after it was sent SIGKILL.
bool alive(long pid) {
    for (int i = 0; i < 100 && running(pid); ++i) std::this_thread::sleep_for(10ms);
    return running(pid);
}

// No process, directory or stray file left by a run.
void expectNothingLeft(const Report& r, const fs::path& marker) {
    EXPECT_FALSE(alive(r.pid)) << r.pid;
    EXPECT_FALSE(alive(r.child)) << r.child;
    if (!r.cwd.empty()) {
        EXPECT_FALSE(fs::exists(r.cwd)) << r.cwd;
    }
    EXPECT_FALSE(fs::exists(marker));
}

// A spectrum template: 256 points over 8 kHz.
Spectrum templateSpectrum(std::vector<double> values = {}) {
    const std::size_t n = 256;
    NDArray a(Shape{n});
    for (std::size_t k = 0; k < values.size() && k < n; ++k) a.mutableData()[k] = values[k];
    SpectrumOptions o;
    o.spec = {1};
    o.name = "line";
    Spectrum s(a, {0.0}, {8000.0}, o);
    s.resetXax();
    return s;
}

ParamFrame externalFrame(Spectrum s, const std::string& script, const std::string& command = kHelper) {
    FrameData d;
    d.master = std::move(s);
    d.axes = {0};
    ParamFrame f("external", std::move(d));
    f.analyseScript(script);
    f.setCommand(command);
    f.externalRun().runner = makeProcessRunner();
    f.externalRun().limit = 20s;
    return f;
}

const char* const kLineScript = "np 256\nsw 8000\nshift @shift@\nwidth @width@\namp 1000\n";

void setLine(ParamFrame& f, double shift, double width, bool fixed) {
    ParamRecord& r = f.mutableRecord();
    r.multis["shift"][0] = {shift, fixed};
    r.multis["width"][0] = {width, fixed};
    r.multis["Integral"][0] = {1.0, true};
    r.multis["Lorentz"][0] = {0.0, true};
    r.multis["Gauss"][0] = {0.0, true};
}

}  // namespace

// Command texts are split into a program and arguments; nothing in them is
// interpreted, so the marker file is never made.
TEST(ExternalRuns, CommandsAreNotInterpreted) {
    TempDir tmp;
    const fs::path x = tmp.path / "X";
    const std::string h = kHelper, X = x.string();
    struct Case {
        std::string command;
        std::vector<std::string> args;  // before the script path; empty: does not start
        bool starts = true;
    };
    const std::vector<Case> cases = {
        {h + " ; touch " + X, {";", "touch", X}},
        {h + " | touch " + X, {"|", "touch", X}},
        {h + " $(touch " + X + ")", {"$(touch", X + ")"}},
        {h + " `touch " + X + "`", {"`touch", X + "`"}},
        // double quotes group; single quotes are plain characters
        {h + " 'a b' \"c d\" && touch " + X, {"'a", "b'", "c d", "&&", "touch", X}},
        {h + "; touch " + X, {}, false},
    };
    auto runner = makeProcessRunner();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        bool collected = false;
        const ProgramRun r = runner->run(c.command, "mode nothing\n", 5s, {}, [&](const std::string&) { collected = true; });
        const Report rep = reportOf(r.out);
        if (!c.starts) {
            EXPECT_EQ(r.end, ProgramRun::End::FailedToStart);
            EXPECT_FALSE(collected);
            EXPECT_FALSE(r.err.empty());
        } else {
            EXPECT_EQ(r.end, ProgramRun::End::Finished) << r.err;
            EXPECT_TRUE(collected);
            auto expected = runner->splitCommand(c.command);
            expected.erase(expected.begin());
            EXPECT_EQ(expected, c.args);
            ASSERT_EQ(rep.args.size(), c.args.size() + 1) << r.out;
            EXPECT_EQ(std::vector<std::string>(rep.args.begin(), rep.args.end() - 1), c.args);
            EXPECT_EQ(fs::path(rep.args.back()).filename(), "script.in");
        }
        expectNothingLeft(rep, x);
    }
}

// Programs over the time limit, and what they started, are killed within
// the limit and a second; Stop acts the same way.
TEST(ExternalRuns, LimitAndStopKillTheProgramAndItsChildren) {
    TempDir tmp;
    auto runner = makeProcessRunner();
    for (const char* mode : {"sleep", "fork"}) {
        SCOPED_TRACE(mode);
        const auto t0 = std::chrono::steady_clock::now();
        bool collected = false;
        const ProgramRun r = runner->run(kHelper, std::string("mode ") + mode + "\n", 1000ms, {},
                                         [&](const std::string&) { collected = true; });
        const auto took = std::chrono::steady_clock::now() - t0;
        EXPECT_EQ(r.end, ProgramRun::End::TimedOut);
        EXPECT_FALSE(collected);
        EXPECT_LT(took, 2s);
        const Report rep = reportOf(r.out);
        EXPECT_GT(rep.pid, 0);
        if (std::string(mode) == "fork") {
            EXPECT_GT(rep.child, 0) << r.out;
        }
        expectNothingLeft(rep, tmp.path / "X");
    }
    std::stop_source stop;
    std::jthread stopper([&] {
        std::this_thread::sleep_for(300ms);
        stop.request_stop();
    });
    const auto t0 = std::chrono::steady_clock::now();
    const ProgramRun r = runner->run(kHelper, "mode fork\n", 0ms, stop.get_token(), {});
    EXPECT_EQ(r.end, ProgramRun::End::Stopped);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 1500ms);
    expectNothingLeft(reportOf(r.out), tmp.path / "X");
}

// Outputs that are missing, unreadable, a link, too large, or left in a
// locked directory: no curve or a clear error, and nothing left behind.
TEST(ExternalRuns, BadOutputsGiveNoCurveAndLeaveNothing) {
    TempDir tmp;
    struct Case {
        std::string script;
        std::string message;  // part of the error of a simulation
    };
    const std::vector<Case> cases = {
        {"mode nothing\n", "Fitting: The fitting function didn't output anything"},
        {"mode fail\n", "Fitting: The fitting function didn't output anything"},
        {"mode symlink\n", "Fitting: The fitting function didn't output anything"},
        {"mode huge\n", "Fitting: The fitting function didn't output anything"},
        {"mode locked\n", "Fitting: The fitting function didn't output anything"},
        {"mode garbage\n", "Fitting: The output of the external program could not be read"},
        {"mode sleep\n", "Fitting: The fitting function didn't output anything"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        ParamFrame f = externalFrame(templateSpectrum(), c.script + "shift @shift@\n");
        f.externalRun().limit = 1000ms;
        const auto model = f.buildModel();
        try {
            f.simulate({f.simParams()}, 0, f.location(), *model);
            ADD_FAILURE() << "no error";
        } catch (const FittingException& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
        const auto [out, err] = f.externalRun().captured->get();
        expectNothingLeft(reportOf(out), tmp.path / "X");
        if (c.script == "mode fail\n") {
            EXPECT_EQ(err, "simulation failed\n");
        }
    }
}

TEST(ExternalRuns, CapturedOutputIsCapped) {
    const ProgramRun r = makeProcessRunner()->run(kHelper, "mode flood\n", 10s, {}, {});
    EXPECT_EQ(r.end, ProgramRun::End::Finished);
    EXPECT_LE(r.out.size(), MAXCAPTUREDOUTPUT + 100);
    EXPECT_GE(r.out.size(), MAXCAPTUREDOUTPUT);
    EXPECT_NE(r.out.find("dropped"), std::string::npos);
}

// The output file is the alphabetically first regular file other than
// "script.in"; values go into the script in their shortest text.
TEST(ExternalRuns, ScriptValuesAndOutputChoice) {
    ParamFrame f = externalFrame(templateSpectrum(), "name b.spe\nalso a.txt\nshift @shift@\nwidth @width@\n");
    ASSERT_EQ(f.info().multiNames, (std::vector<std::string>{"shift", "width", "Integral", "Lorentz", "Gauss"}));
    setLine(f, 2.5, 1e-05, true);
    // a.txt comes first and is not a spectrum: the run reports it
    EXPECT_THROW(f.simulate({f.simParams()}, 0, f.location(), *f.buildModel()), FittingException);
    ParamFrame g = externalFrame(templateSpectrum(), "name a.spe\nalso b.txt\nshift @shift@\nwidth @width@\n");
    setLine(g, 2.5, 1e-05, true);
    EXPECT_TRUE(g.simulate({g.simParams()}, 0, g.location(), *g.buildModel()).has_value());
}

// An external fit recovers the shift and width of the line the stand-in
// drew; tarvik-batch fit gives the same file, and refuses the file's command
// without --allow-external.
TEST(ExternalRuns, FitRecoversTheLineAndBatchAgrees) {
    TempDir tmp;
    ParamFrame truth = externalFrame(templateSpectrum(), kLineScript);
    setLine(truth, 530.0, 120.0, true);
    const auto curves = truth.simulate({truth.simParams()}, 0, truth.location(), *truth.buildModel());
    ASSERT_TRUE(curves.has_value());
    const Spectrum data = templateSpectrum(curves->total);

    ParamFrame f = externalFrame(data, kLineScript);
    setLine(f, 420.0, 200.0, false);
    FitParams used;
    TabInput tab = f.tabInput(f.location(), f.buildModel(), &used);
    const FitOutcome out = runFit(jointProblem({std::move(tab)}, {used.guess}), FitSettings{"Powell", 400});
    ASSERT_EQ(out.status, FitOutcome::Status::Done) << out.message;
    f.setResults(f.location(), out.x, used);
    EXPECT_NEAR(std::get<double>(f.record().multis.at("shift")[0].value), 530.0, 0.5);
    EXPECT_NEAR(std::get<double>(f.record().multis.at("width")[0].value), 120.0, 0.5);

    // the same start through tarvik-batch
    setLine(f, 420.0, 200.0, false);
    const fs::path start = tmp.path / "start_fit.txt", dataFile = tmp.path / "line.json";
    {
        std::ofstream(start) << paramFileText(f, {"line", savedTimeText(), 4});
    }
    saveJson(data, dataFile.string());
    const std::string base = test::shellQuote(TARVIK_BATCH_EXE) + " fit external " +
                             test::shellQuote(dataFile.string()) + " --params " + test::shellQuote(start.string()) +
                             " --numfeval 400 -o ";
    const fs::path refused = tmp.path / "refused.txt", batchOut = tmp.path / "batch.txt";
    const test::ShellResult no = test::shellRun(base + test::shellQuote(refused.string()) + " 2>&1");
    EXPECT_EQ(no.status, 1) << no.out;
    EXPECT_NE(no.out.find("--allow-external"), std::string::npos) << no.out;
    EXPECT_FALSE(fs::exists(refused));
    const test::ShellResult yes =
        test::shellRun(base + test::shellQuote(batchOut.string()) + " --allow-external --timeout 30 2>&1");
    ASSERT_EQ(yes.status, 0) << yes.out;
    ParamFrame back = externalFrame(data, "");
    applyParamFile(back, readParamFile(batchOut.string(), back.trailerKeys()));
    EXPECT_EQ(back.script(), std::optional<std::string>(std::string(kLineScript).substr(0, std::string(kLineScript).size() - 1)));
    EXPECT_NEAR(std::get<double>(back.record().multis.at("shift")[0].value), 530.0, 0.5);
    EXPECT_NEAR(std::get<double>(back.record().multis.at("width")[0].value), 120.0, 0.5);
}
