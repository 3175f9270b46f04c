/*
 * Checks three utilities against plain expectations. ThreadPool::parallelFor must match a serial
 * loop index by index, report progress that never decreases, pass a task's exception out, end
 * early on a stop token and stay usable afterwards. writeFileAtomic must replace a file's
 * contents, and on an unwritable or missing folder it must throw a SpectrumException naming the
 * file, keep the old contents and leave no other files behind. The filesystem cases run inside a
 * TempDir created with mkdtemp and removed on destruction.
 */
#include "core/atomicFile.h"
#include "core/exceptions.h"
#include "core/threadPool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

using namespace tarvik;
namespace fs = std::filesystem;

namespace {
struct TempDir {
    fs::path path;
    TempDir() {
        // mkdtemp replaces the trailing XXXXXX in place, which is why a writable std::string
        // buffer is passed to it.
        std::string t = (fs::temp_directory_path() / "tarvik-test-XXXXXX").string();
        path = mkdtemp(t.data());
    }
    ~TempDir() {
        std::error_code ec;
        // Owner permissions are restored first, since a test may leave the directory read-only and
        // remove_all would then fail; the error_code overloads keep the destructor from throwing.
        fs::permissions(path, fs::perms::owner_all, ec);
        fs::remove_all(path, ec);
    }
};
std::string slurp(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}
}  // namespace

TEST(ThreadPool, ResultsByIndexMatchSerialRun) {
    ThreadPool pool(3);
    std::vector<double> par(1000), ser(1000);
    // A pure function of the index, so the parallel and serial vectors can be compared with exact
    // equality.
    auto work = [](std::size_t i) { return std::sin(static_cast<double>(i)) * std::exp(-1e-3 * i); };
    std::size_t lastProgress = 0;
    pool.parallelFor(par.size(), [&](std::size_t i) { par[i] = work(i); }, {},
                     [&](std::size_t done, std::size_t total) {
                         EXPECT_EQ(total, 1000u);
                         EXPECT_GE(done, lastProgress);
                         lastProgress = done;
                     });
    for (std::size_t i = 0; i < ser.size(); ++i) ser[i] = work(i);
    EXPECT_EQ(par, ser);
    EXPECT_EQ(lastProgress, 1000u);
}

TEST(ThreadPool, ErrorsAndStopEndTheRun) {
    ThreadPool pool(2);
    EXPECT_THROW(pool.parallelFor(100, [](std::size_t i) {
        if (i == 17) throw SpectrumException("bad trace");
    }),
                 SpectrumException);
    std::stop_source stop;
    // ran is atomic because tasks run on several threads; tasks already started may still finish
    // after the stop, so the test only asserts that fewer than all 10000 ran.
    std::atomic<int> ran{0};
    pool.parallelFor(10000, [&](std::size_t) {
        if (++ran == 5) stop.request_stop();
    }, stop.get_token());
    EXPECT_LT(ran.load(), 10000);
    // the pool still works afterwards
    std::atomic<int> count{0};
    pool.parallelFor(50, [&](std::size_t) { ++count; });
    EXPECT_EQ(count.load(), 50);
}

TEST(AtomicFile, ReplacesAndKeepsOldFileOnFailure) {
    TempDir dir;
    const fs::path target = dir.path / "out.json";
    writeFileAtomic(target.string(), "first");
    writeFileAtomic(target.string(), "second");
    EXPECT_EQ(slurp(target), "second");
    // a folder that cannot be written: the error names the file, the old one stays
    if (geteuid() != 0) {
        fs::permissions(dir.path, fs::perms::owner_read | fs::perms::owner_exec);
        try {
            writeFileAtomic(target.string(), "third");
            FAIL() << "expected a failure";
        } catch (const SpectrumException& e) {
            EXPECT_NE(std::string(e.what()).find("out.json"), std::string::npos);
        }
        fs::permissions(dir.path, fs::perms::owner_all);
        EXPECT_EQ(slurp(target), "second");
    }
    // a missing folder fails cleanly too
    EXPECT_THROW(writeFileAtomic((dir.path / "nope" / "x.txt").string(), "x"), SpectrumException);
    // no temporary files are left behind
    std::size_t files = 0;
    // Only out.json may remain: neither write leaves a temporary file, and the failed write into
    // nope creates nothing.
    for ([[maybe_unused]] auto& e : fs::directory_iterator(dir.path)) ++files;
    EXPECT_EQ(files, 1u);
}

#include "corpus.h"

TEST(Corpus, IsFoundWhereTheBuildSaysOrSkipsClearly) {
    const auto dir = CORPUS_DIR_OR_SKIP();
    EXPECT_TRUE(fs::exists(dir / "SOURCES.md")) << dir;
}
