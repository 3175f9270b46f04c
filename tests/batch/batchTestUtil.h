#pragma once
// Runs the built tarvik-batch program and gives scratch folders to its tests.
#include "shellRun.h"

#include <array>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <stdlib.h>
#include <sys/wait.h>

namespace tarvik::test {

using BatchResult = ShellResult;

// Standard output, and standard error too when `stderrToo`. `prefix` is a
// shell text put before the program (another user, limits).
inline BatchResult batchRun(const std::vector<std::string>& args, bool stderrToo = true, const std::string& prefix = "") {
    std::string cmd = prefix + shellQuote(TARVIK_BATCH_EXE);
    for (const auto& a : args) cmd += " " + shellQuote(a);
    cmd += stderrToo ? " 2>&1" : " 2>/dev/null";
    return shellRun(cmd);
}

struct BatchScratch {
    std::filesystem::path path;
    BatchScratch() {
        std::string t = (std::filesystem::temp_directory_path() / "tarvik-batch-XXXXXX").string();
        path = mkdtemp(t.data());
    }
    ~BatchScratch() { std::filesystem::remove_all(path); }
    BatchScratch(const BatchScratch&) = delete;
    BatchScratch& operator=(const BatchScratch&) = delete;
    std::string file(const std::string& name) const { return (path / name).string(); }
};

}  // namespace tarvik::test
