// tarvik-batch map: one output per input, failures reported and passed over.
#include "batchMap.h"

#include "batchTestUtil.h"
#include "corpus.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <sstream>

using namespace tarvik;
namespace fs = std::filesystem;

namespace {

// Reads the whole file as bytes; a file that cannot be opened gives an empty string.
std::string slurp(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

// Writes `text` as bytes, replacing any earlier file.
void spit(const fs::path& p, const std::string& text) {
    std::ofstream f(p, std::ios::binary);
    f << text;
}

// File name -> contents of every entry of `dir`, hidden ones included.
std::map<std::string, std::string> folder(const fs::path& dir) {
    // Only the top level is listed; std::map keeps names sorted, which the name comparisons below
    // rely on.
    std::map<std::string, std::string> files;
    for (const auto& e : fs::directory_iterator(dir)) files[e.path().filename().string()] = slurp(e.path());
    return files;
}

// Copies a corpus dataset and makes the copy writable, so the scratch folder
// can be removed.
void copyWritable(const fs::path& from, const fs::path& to) {
    // owner_all on the top and owner_exec on inner directories let them be entered and emptied.
    fs::copy(from, to, fs::copy_options::recursive);
    fs::permissions(to, fs::perms::owner_all, fs::perm_options::add);
    if (fs::is_directory(to))
        for (const auto& e : fs::recursive_directory_iterator(to))
            fs::permissions(e.path(), fs::perms::owner_read | fs::perms::owner_write |
                                          (e.is_directory() ? fs::perms::owner_exec : fs::perms::none),
                            fs::perm_options::add);
}

// Owns the scratch folder, so the inputs live as long as this object.
struct Inputs {
    test::BatchScratch dir;
    std::vector<std::string> paths;  // three corpus copies and one corrupt file
    // Path of the macro applied to every input.
    std::string macro;
};

// paths[1] is a truncated JSON array that cannot parse; the other three are copies of corpus
// datasets.
void makeInputs(Inputs& in, const fs::path& corpus) {
    const fs::path src = in.dir.path / "in";
    fs::create_directories(src);
    copyWritable(corpus / "bruker/scp_cadmium/100", src / "100");
    copyWritable(corpus / "varian/cheminfo_1H.fid", src / "cheminfo_1H.fid");
    copyWritable(corpus / "simpson/simpyson_examples/read/ethanol.fid", src / "ethanol.fid");
    spit(src / "broken.json", "{\"data\": [1, 2,");
    in.paths = {(src / "100").string(), (src / "broken.json").string(), (src / "cheminfo_1H.fid").string(),
                (src / "ethanol.fid").string()};
    in.macro = in.dir.file("proc.macro");
    spit(in.macro, "complexFourier(-1,)\nphase(0.5,0.0,-1)\n");
}

std::vector<std::string> mapArgs(const Inputs& in, const std::string& out, const std::string& jobs) {
    // Macro, one extra step, output folder and `jobs` workers; inputs follow the options in the
    // order of paths.
    std::vector<std::string> a = {"map", "-m", in.macro, "-s", "real(-1,)", "--out-dir", out, "-j", jobs};
    a.insert(a.end(), in.paths.begin(), in.paths.end());
    return a;
}

}  // namespace

TEST(BatchMap, EachInputOnItsOwnLikeRunAndFailuresPassedOver) {
    const fs::path corpus = CORPUS_DIR_OR_SKIP();
    Inputs in;
    makeInputs(in, corpus);
    const std::string out = in.dir.file("out");
    // With one worker, one bad input gives exit status 1 while the other three are still
    // processed.
    const test::BatchResult r = test::batchRun(mapArgs(in, out, "1"));
    EXPECT_EQ(r.status, 1) << r.out;
    // The failure line starts with the failing input's path.
    EXPECT_NE(r.out.find(in.paths[1] + ": "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("3 processed, 1 failed\n"), std::string::npos) << r.out;

    // exactly one output per good input, nothing half-written beside them
    const auto outputs = folder(out);
    std::vector<std::string> names;
    for (const auto& [name, bytes] : outputs) names.push_back(name);
    // Extensions are dropped, for example cheminfo_1H.fid gives cheminfo_1H.json, and the
    // directory 100 gives 100.json.
    EXPECT_EQ(names, (std::vector<std::string>{"100.json", "cheminfo_1H.json", "ethanol.json"}));

    // each the same as `run` of that input alone with the same steps
    const std::map<std::string, std::string> inputOf = {
        {"100.json", in.paths[0]}, {"cheminfo_1H.json", in.paths[2]}, {"ethanol.json", in.paths[3]}};
    for (const auto& [name, input] : inputOf) {
        const std::string ref = in.dir.file("ref-" + name);
        // Reference: `run` on that input alone with the same macro and step; the map output must
        // be byte-identical.
        const test::BatchResult single = test::batchRun({"run", "-m", in.macro, "-s", "real(-1,)", input, "-o", ref});
        ASSERT_EQ(single.status, 0) << single.out;
        EXPECT_TRUE(outputs.count(name) && outputs.at(name) == slurp(ref)) << name;
    }
}

TEST(BatchMap, TwoAtATimeGiveTheSameFilesAsOne) {
    const fs::path corpus = CORPUS_DIR_OR_SKIP();
    Inputs in;
    makeInputs(in, corpus);
    const std::string one = in.dir.file("one"), two = in.dir.file("two");
    const test::BatchResult r1 = test::batchRun(mapArgs(in, one, "1"));
    // Two workers must give the same names and bytes as one; std::map equality compares both.
    const test::BatchResult r2 = test::batchRun(mapArgs(in, two, "2"));
    EXPECT_EQ(r1.status, 1);
    EXPECT_EQ(r2.status, 1);
    EXPECT_NE(r2.out.find("3 processed, 1 failed\n"), std::string::npos) << r2.out;
    const auto a = folder(one), b = folder(two);
    EXPECT_EQ(a.size(), 3u);
    EXPECT_TRUE(a == b);
}

TEST(BatchMap, OutputNamesTellInputsApart) {
    struct Case {
        std::vector<std::string> inputs;
        std::string format;
        std::vector<std::string> names;
    };
    // A shared last component such as 10 gains its parent folders joined by _, while a unique 11
    // keeps its short name; two run1/10 need one more level, d or e; x.fid and x.json would both
    // become x.json, so both keep their full names; only the last extension of x.tar.gz is
    // dropped; a trailing slash is ignored and a hidden name is kept whole.
    const std::vector<Case> cases = {
        {{"/d/a.fid", "/d/b"}, "json", {"a.json", "b.json"}},
        {{"/d/run1/10", "/d/run2/10", "/d/run2/11"}, "mat", {"run1_10.mat", "run2_10.mat", "11.mat"}},
        {{"/d/run1/10/", "/e/run1/10"}, "json", {"d_run1_10.json", "e_run1_10.json"}},
        {{"/d/x.fid", "/d/x.json"}, "json", {"x.fid.json", "x.json.json"}},
        {{"/d/x.tar.gz"}, "txt", {"x.tar.txt"}},
        {{"/d/.hidden"}, "json", {".hidden.json"}},
    };
    for (const Case& c : cases) EXPECT_EQ(mapOutputNames(c.inputs, c.format), c.names) << c.inputs.front();
    // Two spellings of one path, and the root, which has no name, are usage errors.
    EXPECT_THROW(mapOutputNames({"/d/x.fid", "/d/../d/x.fid"}, "json"), MapUsageError);
    EXPECT_THROW(mapOutputNames({"/"}, "json"), MapUsageError);
}

TEST(BatchMap, UsageErrorsExitTwoAndProcessNothing) {
    test::BatchScratch dir;
    const std::string in = dir.file("x.json"), out = dir.file("out");
    spit(in, "{}");
    // Each bad command line must exit 2 before any output folder exists; the fifth names x.json
    // twice, once through /./.
    const std::vector<std::vector<std::string>> cases = {
        {"map", in},                                             // no --out-dir
        {"map", "--out-dir", out},                               // no input
        {"map", "--out-dir", out, "-j", "0", in},                // no worker
        {"map", "--out-dir", out, "--format", "fid", in},        // not a map format
        {"map", "--out-dir", out, in, dir.path.string() + "/./x.json"},  // one input twice
        {},                                                      // no subcommand
    };
    for (const auto& args : cases) {
        const test::BatchResult r = test::batchRun(args);
        EXPECT_EQ(r.status, 2) << r.out;
        EXPECT_FALSE(fs::exists(out)) << r.out;
    }
}

TEST(BatchMap, UnreadableMacroStopsBeforeAnyInput) {
    test::BatchScratch dir;
    const std::string in = dir.file("x.json"), out = dir.file("out");
    spit(in, "{}");
    // The macro file does not exist; exit 1 names it and no summary line appears, so no input was
    // started.
    const test::BatchResult r = test::batchRun({"map", "-m", dir.file("none.macro"), "--out-dir", out, in});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("none.macro"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("processed"), std::string::npos) << r.out;
}

// A process that dies half-way through a save: the failure names the signal
// and the writer's temporary file is cleared away; the others still run.
TEST(BatchMap, CrashedInputIsReportedAndItsLeftoversRemoved) {
    test::BatchScratch dir;
    const fs::path fake = dir.path / "fake-run";
    // The script finds -o and takes OUT and INPUT from the arguments after it, skipping one
    // between; a crash input leaves a hidden temporary beside OUT and kills itself with SIGSEGV, a
    // fail input prints a load error and exits 1, and any other writes OUT.
    spit(fake,
         "#!/bin/sh\n"
         "# stands in for `tarvik-batch run ... -o OUT -- INPUT`\n"
         "while [ \"$1\" != \"-o\" ]; do shift; done\n"
         "out=$2; input=$4\n"
         "case \"$input\" in\n"
         "  *crash*) : > \"$(dirname \"$out\")/.$(basename \"$out\").tmp-a1b2c3\"; kill -SEGV $$ ;;\n"
         "  *fail*) echo \"Could not load $input: bad header\" >&2; exit 1 ;;\n"
         "  *) echo done > \"$out\" ;;\n"
         "esac\n");
    // Replaces the mode with owner read, write and execute, so the script can run.
    fs::permissions(fake, fs::perms::owner_all);
    MapOptions o;
    o.outDir = dir.file("out");
    o.jobs = 2;
    o.inputs = {"/d/good1", "/d/crash", "/d/fail", "/d/good2"};
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    // runMap starts `fake` for each input, two at a time; the summary goes to stdout and failure
    // lines to stderr.
    const int status = runMap(o, fake);
    const std::string err = testing::internal::GetCapturedStderr();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(status, 1);
    EXPECT_EQ(out, "2 processed, 2 failed\n");
    // Signal 11 is the SIGSEGV the script sends itself.
    EXPECT_NE(err.find("/d/crash: stopped by signal 11"), std::string::npos) << err;
    EXPECT_NE(err.find("/d/fail: Could not load /d/fail: bad header\n"), std::string::npos) << err;
    std::vector<std::string> names;
    // folder lists hidden files too, so the crash input's leftover temporary would show up here.
    for (const auto& [name, bytes] : folder(o.outDir)) names.push_back(name);
    EXPECT_EQ(names, (std::vector<std::string>{"good1.json", "good2.json"}));
}
