// The Bruker loaders on a small set of files built from the input. The input
// is a tiny container: sections that start with a line "@@<name>" followed by
// the file's bytes, e.g. "@@acqus\n##$TD= 8\n...@@fid\n<bytes>". The files go
// into one scratch experiment (raw data in it, processed data in pdata/1,
// WinNMR files as x.*), and all three loaders run on it.
#include "core/exceptions.h"
#include "io/bruker.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <string_view>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;

const fs::path& scratch() {
    static const fs::path p = fs::temp_directory_path() / ("fuzz_bruker_" + std::to_string(::getpid()));
    return p;
}

// Where a named section goes; empty when the name is not one of ours.
fs::path target(const std::string& name) {
    static const std::set<std::string> raw = {"acqus", "acqu2s", "acqu3s", "acqu4s", "fid", "ser"};
    static const std::set<std::string> processed = {"procs", "proc2s", "proc3s", "1r",   "1i",   "2rr",
                                                    "2ir",   "2ri",    "2ii",    "3rrr", "3irr", "3rir",
                                                    "3iir",  "3rri",   "3iri",   "3rii", "3iii"};
    static const std::set<std::string> winnmr = {"x.aqs", "x.fid", "x.fqs", "x.1r", "x.1i", "X.AQS", "X.FQS"};
    if (raw.count(name) || winnmr.count(name)) return scratch() / "exp" / name;
    if (processed.count(name)) return scratch() / "exp" / "pdata" / "1" / name;
    return {};
}

void writeSections(std::string_view in) {
    std::error_code ec;
    fs::remove_all(scratch(), ec);
    fs::create_directories(scratch() / "exp" / "pdata" / "1", ec);
    std::size_t pos = in.find("@@");
    while (pos != std::string_view::npos) {
        const std::size_t nameEnd = in.find('\n', pos);
        if (nameEnd == std::string_view::npos) return;
        const std::string name(in.substr(pos + 2, nameEnd - pos - 2));
        std::size_t next = in.find("@@", nameEnd + 1);
        const std::string_view body = in.substr(nameEnd + 1, next == std::string_view::npos ? std::string_view::npos
                                                                                             : next - nameEnd - 1);
        const fs::path p = target(name);
        if (!p.empty()) {
            std::ofstream f(p, std::ios::binary);
            f.write(body.data(), static_cast<std::streamsize>(body.size()));
        }
        pos = next;
    }
}

template <class F> void attempt(F&& f) {
    try {
        (void)f();
    } catch (const tarvik::LoadException&) {
        // refusing bad input with a LoadException is the expected outcome
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    writeSections(std::string_view(reinterpret_cast<const char*>(data), size));
    const fs::path exp = scratch() / "exp";
    attempt([&] { return tarvik::loadBrukerTopspin(exp.string()); });
    attempt([&] { return tarvik::loadBrukerSpectrum((exp / "pdata" / "1").string()); });
    attempt([&] { return tarvik::loadBrukerWinNMR((exp / "x.fid").string()); });
    attempt([&] { return tarvik::loadBrukerWinNMR((exp / "x.1r").string()); });
    return 0;
}
