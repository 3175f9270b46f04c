#pragma once
// Runs a shell command line from a test and gives back its exit status and output.
#include <array>
#include <cstdio>
#include <string>

#include <stdlib.h>
#include <sys/wait.h>

namespace tarvik::test {

struct ShellResult {
    int status;  // exit status, -1 when the command did not exit normally
    std::string out;
};

inline std::string shellQuote(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// The command's standard output (add " 2>&1" to the command for its errors too).
inline ShellResult shellRun(const std::string& cmd) {
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return {-1, {}};
    std::string out;
    std::array<char, 4096> buf{};
    while (std::size_t n = std::fread(buf.data(), 1, buf.size(), p)) out.append(buf.data(), n);
    const int rc = pclose(p);
    return {WIFEXITED(rc) ? WEXITSTATUS(rc) : -1, out};
}

}  // namespace tarvik::test
