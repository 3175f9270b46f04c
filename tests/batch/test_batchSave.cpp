// Saving from tarvik-batch run in temporary folders: links, read-only files
// and folders, long names, temporary files left by an interrupted save and
// the system's reason when a write fails.
#include "core/atomicFile.h"
#include "core/spectrum.h"
#include "io/jsonFile.h"

#include "batchTestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>

#include <sys/stat.h>
#include <unistd.h>

using namespace tarvik;
namespace fs = std::filesystem;

namespace {

using test::BatchResult;
using test::batchRun;

Spectrum fidRecord(std::size_t n) {
    NDArray fid(Shape{n});
    for (std::size_t k = 0; k < n; ++k) fid.mutableData()[k] = std::polar(std::exp(-0.01 * double(k)), 0.7 * double(k));
    return Spectrum(fid, {400e6}, {5000.0});
}

std::string slurp(const fs::path& p) {
    // Reads the whole file as raw bytes, so contents compare exactly.
    std::ifstream f(p, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

void put(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

// Files of the folder whose name starts with the temporary prefix of a save.
std::vector<std::string> temporaries(const fs::path& dir) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().filename().string().rfind(SAVE_TEMP_PREFIX, 0) == 0) out.push_back(e.path().filename().string());
    return out;
}

bool transformed(const fs::path& p) {
    const Spectrum s = loadJSONFile(p.string());
    // True when the file loads and its history includes the transform step, showing the run wrote
    // there.
    return !s.history.empty() && std::find(s.history.begin(), s.history.end(), "Fourier transform dimension 1") !=
                                     s.history.end();
}

// The shell prefix that runs the program as an unprivileged user when the
// tests run as root (root writes whatever the modes say); "" when they do
// not; nullopt when no unprivileged user can run it here.
std::optional<std::string> unprivileged(const fs::path& scratch) {
    // Non-root users already obey the file modes, so no prefix is needed.
    if (::geteuid() != 0) return std::string();
    // setpriv switches the real and effective user and group to 65534 with no supplementary
    // groups.
    const std::string prefix = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
    // Opens the scratch folder to everyone so that user can create files in it.
    fs::permissions(scratch, fs::perms::all);
    const std::string probe =
        prefix + "test -x " + test::shellQuote(TARVIK_BATCH_EXE) + " -a -w " + test::shellQuote(scratch.string());
    // Gives nullopt when that user cannot execute the program or write the folder, or when the
    // setpriv command itself fails.
    if (std::system((probe + " 2>/dev/null").c_str()) != 0) return std::nullopt;
    return prefix;
}

struct Save {
    test::BatchScratch dir;
    std::string in;
    Save() {
        in = dir.file("in.json");
        saveJson(fidRecord(16), in);
        // Mode 644 lets the unprivileged user read the input.
        fs::permissions(in, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                fs::perms::others_read);
    }
    BatchResult run(const std::string& out, const std::vector<std::string>& extra = {}, const std::string& prefix = "") {
        // Every run transforms, so transformed() can tell new content from the old.
        std::vector<std::string> args = {"run", "-s", "complexFourier(-1,)", in, "-o", out};
        args.insert(args.end(), extra.begin(), extra.end());
        return batchRun(args, true, prefix);
    }
};

}  // namespace

TEST(BatchSave, SymbolicLinksAreWrittenThroughToTheirTarget) {
    struct Case {
        const char* what;
        std::string linkText;  // relative to the folder of the link
        bool targetExists;
    };
    const std::vector<Case> cases = {
        {"relative link to an existing file", "real/target.json", true},
        {"link to a link", "second.json", true},
        {"dangling link", "real/new.json", false},
    };
    for (const auto& c : cases) {
        // Each case gets a fresh folder, so the links of one case cannot affect the next.
        Save s;
        fs::create_directory(s.dir.path / "real");
        const fs::path target = s.dir.path / "real" / (c.targetExists ? "target.json" : "new.json");
        if (c.targetExists) put(target, "old");
        // second.json is made in every case, so the link-to-link case has its middle link.
        fs::create_symlink("real/target.json", s.dir.path / "second.json");
        const fs::path link = s.dir.path / "link.json";
        fs::create_symlink(c.linkText, link);
        const BatchResult r = s.run(link.string());
        ASSERT_EQ(r.status, 0) << c.what << ": " << r.out;
        EXPECT_TRUE(fs::is_symlink(fs::symlink_status(link))) << c.what;
        // The link keeps its text: the save writes through to the target instead of replacing the
        // link with a file.
        EXPECT_EQ(fs::read_symlink(link), c.linkText) << c.what;
        EXPECT_TRUE(transformed(target)) << c.what;
        // Temporaries are checked both next to the link and next to the target.
        EXPECT_TRUE(temporaries(s.dir.path).empty() && temporaries(s.dir.path / "real").empty()) << c.what;
    }
}

TEST(BatchSave, ReadOnlyTargetsNeedForce) {
    Save s;
    const auto prefix = unprivileged(s.dir.path);
    if (!prefix) GTEST_SKIP() << "running as root and no unprivileged user can run tarvik-batch here";
    const fs::path out = s.dir.path / "ro.json";
    put(out, "old");
    // Mode 444 is set on the file while the folder stays writable, so only the file's mode stands
    // in the way.
    fs::permissions(out, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);

    const BatchResult refused = s.run(out.string(), {}, *prefix);
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.out.find(out.string() + "' is read-only"), std::string::npos) << refused.out;
    EXPECT_NE(refused.out.find("--force"), std::string::npos) << refused.out;
    // Without --force the old bytes stay untouched.
    EXPECT_EQ(slurp(out), "old");

    const BatchResult forced = s.run(out.string(), {"--force"}, *prefix);
    ASSERT_EQ(forced.status, 0) << forced.out;
    EXPECT_TRUE(transformed(out));
    // The forced save keeps the read-only mode 444 on the new file.
    EXPECT_EQ(fs::status(out).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    EXPECT_TRUE(temporaries(s.dir.path).empty());
}

TEST(BatchSave, AFolderThatIsNotWritableIsNamedAndNothingIsWrittenInPlace) {
    Save s;
    const auto prefix = unprivileged(s.dir.path);
    if (!prefix) GTEST_SKIP() << "running as root and no unprivileged user can run tarvik-batch here";
    const fs::path folder = s.dir.path / "locked";
    fs::create_directory(folder);
    const fs::path out = folder / "w.json";
    put(out, "old");
    fs::permissions(out, fs::perms::all);
    // Mode 555 on the folder forbids creating entries there, so even --force cannot save.
    fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
    const BatchResult r = s.run(out.string(), {"--force"}, *prefix);
    // Modes are restored before the checks, so a failed assertion still leaves the folder
    // removable by the scratch destructor.
    fs::permissions(folder, fs::perms::all);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("the folder '" + folder.string() + "' is not writable"), std::string::npos) << r.out;
    EXPECT_EQ(slurp(out), "old");
    // No temporary may be left in the locked folder either.
    EXPECT_TRUE(temporaries(folder).empty());
}

TEST(BatchSave, LongNamesAndStaleTemporaries) {
    Save s;
    // a valid name of 245 characters saves: the temporary name stays short
    const fs::path longName = s.dir.path / (std::string(240, 'a') + ".json");
    // 240 a's plus .json make 245 characters, so a temporary built by appending to this name could
    // grow too long, yet the save must succeed.
    const BatchResult r = s.run(longName.string());
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(transformed(longName));

    // what an interrupted save left is removed by the next save in that
    // folder; other hidden files stay
    const fs::path stale = s.dir.path / (std::string(SAVE_TEMP_PREFIX) + "w.json-Ab12Cd");
    // A file named like a save temporary, as an interrupted save would leave it.
    put(stale, "half a file");
    // A hidden file without the prefix, which the cleanup must leave alone.
    put(s.dir.path / ".tarvik-notes", "mine");
    const BatchResult again = s.run(s.dir.file("w.json"));
    ASSERT_EQ(again.status, 0) << again.out;
    EXPECT_FALSE(fs::exists(stale));
    EXPECT_EQ(slurp(s.dir.path / ".tarvik-notes"), "mine");
    EXPECT_TRUE(temporaries(s.dir.path).empty());
}

TEST(BatchSave, FailedWritesGiveTheSystemsReasonAndKeepTheOldFile) {
    Save s;
    const std::string big = s.dir.file("big.json");
    saveJson(fidRecord(4096), big);
    // a file size limit makes every write past 8 KiB fail with EFBIG
    const std::string limit = "trap '' XFSZ; ulimit -f 16; ";
    // The three extensions go to three different writers; each must report the error and leave the
    // old file.
    for (const char* name : {"out.mat", "out.json", "out.txt"}) {
        const fs::path out = s.dir.path / name;
        put(out, "old");
        // Under sh -c the program path becomes $0 and its arguments $@, so exec replaces the shell
        // while keeping the limit.
        const BatchResult r = batchRun({"run", big, "-o", out.string()}, true, "sh -c " + test::shellQuote(limit + "exec \"$0\" \"$@\"") + " ");
        EXPECT_EQ(r.status, 1) << name << ": " << r.out;
        // The message must carry the system's text for EFBIG.
        EXPECT_NE(r.out.find(std::strerror(EFBIG)), std::string::npos) << name << ": " << r.out;
        EXPECT_EQ(slurp(out), "old") << name;
        EXPECT_TRUE(temporaries(s.dir.path).empty()) << name;
    }
}
