// tarvik-batch map over 50 copies of a 1D Bruker FID with a five-step macro,
// one input at a time against two at a time (scripts/bench prints the ratio).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// This is the number of copies of the FID, each passed as a separate input to one map command.
constexpr int kCopies = 50;

// The inputs are built during static initialisation, before any benchmark runs. If the corpus FID
// is missing, ready stays false and BM_Map reports a skip instead of running.
struct Inputs {
    fs::path dir = fs::temp_directory_path() / ("bench_map_" + std::to_string(::getpid()));
    std::string command;  // everything but -j and --out-dir
    bool ready = false;

    Inputs() {
        const fs::path fid = fs::path(TARVIK_CORPUS_DIR) / "bruker/scp_topspin_1d/1";
        if (!fs::is_directory(fid)) return;
        fs::create_directories(dir);
        // Every path is wrapped in single quotes so the shell passes it as one argument.
        command = std::string("'") + TARVIK_BATCH_EXE + "' map -m '" + (dir / "proc.macro").string() + "'";
        std::ofstream(dir / "proc.macro") << "correctDFilter(-1,)\n"
                                             "apodize(1.0,None,[None,None],None,0.0,0.0,None,-1,slice(None,None,None))\n"
                                             "resize(65536,0,-1)\n"
                                             "complexFourier(-1,)\n"
                                             "phase(0.3,0.001,-1)\n";
        for (int i = 0; i < kCopies; ++i) {
            const fs::path copy = dir / ("exp" + std::to_string(i)) / "1";
            fs::create_directories(copy.parent_path());
            fs::copy(fid, copy, fs::copy_options::recursive);
            command += " '" + copy.string() + "'";
        }
        ready = true;
    }
    ~Inputs() {
        std::error_code ec;
        // Owner permissions are added to every entry first, so remove_all can delete files and
        // folders that the copy left without write access.
        fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add, ec);
        for (auto it = fs::recursive_directory_iterator(dir, ec); it != fs::recursive_directory_iterator(); ++it)
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(dir, ec);
    }
} gInputs;

void BM_Map(benchmark::State& state) {
    if (!gInputs.ready) {
        state.SkipWithError("the corpus FID bruker/scp_topspin_1d/1 is missing");
        return;
    }
    // Each -j value gets its own output folder.
    const std::string out = (gInputs.dir / ("out" + std::to_string(state.range(0)))).string();
    const std::string cmd = gInputs.command + " --out-dir '" + out + "' -j " + std::to_string(state.range(0)) +
                            " >/dev/null 2>&1";
    // The -j value is the benchmark argument, 1 or 2, and the tool's output is discarded. A
    // nonzero exit marks the run as failed.
    for (auto _ : state)
        if (std::system(cmd.c_str()) != 0) state.SkipWithError("map failed");
}
// Real time is measured because the work happens in a child process, whose CPU time this process
// does not count.
BENCHMARK(BM_Map)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

}  // namespace

BENCHMARK_MAIN();
