#pragma once
// Runs the built tarvik-batch program and gives scratch folders to its tests.
#include <array>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <stdlib.h>
#include <sys/wait.h>

namespace tarvik::test {

struct BatchResult {
    int status;  // exit status, -1 when the program did not exit normally
    std::string out;
};

inline std::string shellQuote(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// Standard output, and standard error too when `stderrToo`. `prefix` is a
// shell text put before the program (another user, limits).
inline BatchResult batchRun(const std::vector<std::string>& args, bool stderrToo = true, const std::string& prefix = "") {
    std::string cmd = prefix + shellQuote(TARVIK_BATCH_EXE);
    for (const auto& a : args) cmd += " " + shellQuote(a);
    cmd += stderrToo ? " 2>&1" : " 2>/dev/null";
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return {-1, {}};
    std::string out;
    std::array<char, 4096> buf{};
    while (std::size_t n = std::fread(buf.data(), 1, buf.size(), p)) out.append(buf.data(), n);
    const int rc = pclose(p);
    return {WIFEXITED(rc) ? WEXITSTATUS(rc) : -1, out};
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
