// Peak memory of loading: every corpus format and large generated workspace
// files are loaded in a fresh process each, and the peak resident memory above
// that of a process that loads nothing is printed over the size of the loaded
// data (goal: at most 3). Not a Google Benchmark program: a peak is a property
// of a whole process, so every figure needs a process of its own.
//
//   bench_memory [CORPUS_DIR]     the table
//   bench_memory --one PATH       loads PATH and prints its data bytes (used by the table)
#include "core/spectrum.h"
#include "io/jsonFile.h"
#include "io/matlabFile.h"
#include "io/specIO.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace tarvik;
namespace fs = std::filesystem;

namespace {

std::size_t dataBytes(const Spectrum& s) {
    std::size_t n = 0;
    for (const NDArray& c : s.data.data) n += c.size() * sizeof(cplx);
    return n;
}

int loadOne(const char* path) {
    std::size_t bytes = 0;
    if (path[0]) {
        const LoadResult r = autoLoad({path});
        const auto* s = std::get_if<Spectrum>(&r);
        if (!s) return 3;
        bytes = dataBytes(*s);
    }
    // the peak of this process image only (a spawned child's rusage can
    // carry its parent's peak over the exec)
    long hwm = 0;
    if (FILE* f = std::fopen("/proc/self/status", "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, f))
            if (std::sscanf(line, "VmHWM: %ld", &hwm) == 1) break;
        std::fclose(f);
    }
    std::printf("%zu %ld\n", bytes, hwm);
    return 0;
}

struct Measured {
    bool ok = false;
    std::size_t dataBytes = 0;
    long peakKB = 0;
};

Measured measure(const char* self, const std::string& path) {
    int fds[2];
    if (::pipe(fds) != 0) return {};
    // posix_spawn, not fork: a forked child's peak would include this
    // process's pages
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    std::string one = "--one", target = path, prog = self;
    char* argv[] = {prog.data(), one.data(), target.data(), nullptr};
    pid_t pid = 0;
    const int spawned = ::posix_spawn(&pid, self, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (spawned != 0) {
        ::close(fds[0]);
        return {};
    }
    std::string out;
    char buf[256];
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) out.append(buf, static_cast<std::size_t>(n));
    ::close(fds[0]);
    int st = 0;
    rusage use{};
    ::wait4(pid, &st, 0, &use);
    Measured m;
    m.ok = WIFEXITED(st) && WEXITSTATUS(st) == 0;
    if (m.ok && std::sscanf(out.c_str(), "%zu %ld", &m.dataBytes, &m.peakKB) != 2) m.ok = false;
    return m;
}

// A 2-D hypercomplex record of 2 x 128 x 8192 points (32 MiB of data).
Spectrum bigRecord() {
    std::vector<NDArray> parts;
    for (int c = 0; c < 2; ++c) {
        NDArray a(Shape{128, 8192});
        cplx* d = a.mutableData();
        for (std::size_t k = 0; k < a.size(); ++k) d[k] = cplx(std::sin(0.001 * double(k) + c), std::cos(0.003 * double(k)));
        parts.push_back(a);
    }
    return Spectrum(HComplexData(std::move(parts), {0, 1}), {600e6, 150e6}, {20000.0, 5000.0});
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--one") {
        try {
            return loadOne(argv[2]);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "%s\n", e.what());
            return 1;
        }
    }
    const fs::path corpus = argc > 1 ? fs::path(argv[1]) : fs::path(TARVIK_CORPUS_DIR);
    const fs::path tmp = fs::temp_directory_path() / ("bench_memory." + std::to_string(::getpid()));
    fs::create_directories(tmp);
    const Spectrum big = bigRecord();
    saveJSONFile((tmp / "big.json").string(), big);
    saveMatlabFile((tmp / "big.mat").string(), big);
    saveMatlabFile((tmp / "big73.mat").string(), big, "spectrum", MatlabLayout::V73);

    struct Entry {
        const char* format;
        fs::path path;
    };
    const std::vector<Entry> table = {
        {"JSON workspace (generated)", tmp / "big.json"},
        {"MATLAB 5 workspace (generated)", tmp / "big.mat"},
        {"MATLAB 7.3 workspace (generated)", tmp / "big73.mat"},
        {"Bruker 1-D", corpus / "bruker/scp_cadmium/100"},
        {"Bruker 2-D ser", corpus / "bruker/dnplab_topspin/20"},
        {"Varian 2-D", corpus / "varian/cheminfo_gDQCOSY.fid"},
        {"JEOL Delta 2-D", corpus / "jeol/cheminfo_jeol-data-test/EC=8eC_2m150u_MeOD_bzhou21_20190328_HSQC-3-1.jdf"},
        {"JCAMP-DX", corpus / "jcamp/cheminfo_jcamp-data-test/naphtoicAcid-1h.dx"},
        {"NMRPipe", corpus / "nmrpipe/nmrpype_hf/hn.ft2"},
        {"Magritek", corpus / "magritek_spinsolve/nmrpy_spinsolve2/1D_exp_1_20240725-103717"},
        {"SIMPSON", corpus / "simpson/simpyson_examples/read/ethanol.spe"},
        {"Siemens IMA", corpus / "siemens_dicom_mrs/suspect_test_data/siemens/SVS_30.IMA"},
        {"Bruker EPR", corpus / "epr_bruker_bes3t/dnplab_bes3t/2D_ESE.DSC"},
    };
    const Measured base = measure(argv[0], "");
    std::printf("baseline process: %ld KB peak\n", base.peakKB);
    std::printf("%-34s %10s %10s %8s\n", "format", "data KB", "extra KB", "ratio");
    double worst = 0.0;
    for (const Entry& e : table) {
        if (!fs::exists(e.path)) {
            std::printf("%-34s missing\n", e.format);
            continue;
        }
        const Measured m = measure(argv[0], e.path.string());
        if (!m.ok) {
            std::printf("%-34s failed to load\n", e.format);
            continue;
        }
        const long extra = std::max(0L, m.peakKB - base.peakKB);
        const double ratio = m.dataBytes ? double(extra) * 1024.0 / double(m.dataBytes) : 0.0;
        // below a megabyte of data the allocator's granularity dominates
        if (m.dataBytes >= (1u << 20)) worst = std::max(worst, ratio);
        std::printf("%-34s %10zu %10ld %8.2f\n", e.format, m.dataBytes / 1024, extra, ratio);
    }
    std::printf("worst ratio over loads of at least 1 MiB of data: %.2f (goal 3)\n", worst);
    fs::remove_all(tmp);
    return 0;
}
