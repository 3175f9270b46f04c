// Loading a 2-D Bruker ser file (4096 increments of 1024 complex points) as a
// ratio over reading the same bytes from the file; the loader's peak memory
// as a ratio over the size of the loaded data (counter "peak_over_data",
// measured first, in a fresh process).
#include "io/bruker.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kRows = 4096, kTd = 2048;  // 1024 complex points per row

struct Experiment {
    fs::path dir;
    Experiment() {
        dir = fs::temp_directory_path() / ("tarvik-bench-bruker-" + std::to_string(::getpid()));
        fs::create_directories(dir);
        std::ofstream(dir / "acqus") << "##TITLE= bench\n##$TD= " << kTd
                                     << "\n##$SFO1= 400.1\n##$SW_h= 50000\n##$O1= 100\n##$BYTORDA= 0\n##$DTYPA= 0\n"
                                        "##$GRPDLY= 76\n##$NS= 16\n##END=\n";
        std::ofstream(dir / "acqu2s") << "##TITLE= bench\n##$TD= " << kRows
                                      << "\n##$SFO1= 100.6\n##$SW_h= 20000\n##$O1= 0\n##END=\n";
        // written a row at a time so that writing leaves no large peak behind
        std::FILE* f = std::fopen((dir / "ser").c_str(), "wb");
        std::vector<std::int32_t> row(kTd);
        for (std::size_t r = 0; r < kRows; ++r) {
            for (std::size_t k = 0; k < kTd; ++k) row[k] = static_cast<std::int32_t>((r * 7919 + k * 104729) % 2000003) - 1000000;
            std::fwrite(row.data(), sizeof(std::int32_t), row.size(), f);
        }
        std::fclose(f);
    }
    ~Experiment() {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    std::string ser() const { return (dir / "ser").string(); }
};

const Experiment& experiment() {
    static const Experiment e;
    return e;
}

double gPeakOverData = 0.0;

long maxRssKiB() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

// Registered first: the CSV report takes its counter columns from the first
// benchmark it prints, and only this one has a counter.
void BM_LoadSer(benchmark::State& state) {
    const std::string dir = experiment().dir.string();
    for (auto _ : state) {
        tarvik::Spectrum s = tarvik::loadBrukerTopspin(dir);
        benchmark::DoNotOptimize(s.data.data[0].data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * fs::file_size(experiment().ser())));
    state.counters["peak_over_data"] = gPeakOverData;
}
BENCHMARK(BM_LoadSer)->Unit(benchmark::kMillisecond);

// The floor: the same bytes into fresh memory, as any reader of the file does.
void BM_ReadBytes(benchmark::State& state) {
    const std::string path = experiment().ser();
    const auto size = fs::file_size(path);
    for (auto _ : state) {
        std::vector<char> buf(size);
        std::FILE* f = std::fopen(path.c_str(), "rb");
        const std::size_t got = std::fread(buf.data(), 1, size, f);
        std::fclose(f);
        benchmark::DoNotOptimize(got);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}
BENCHMARK(BM_ReadBytes)->Unit(benchmark::kMillisecond);

// For reference: into a buffer that is already mapped (no page faults).
void BM_ReadBytesReusedBuffer(benchmark::State& state) {
    const std::string path = experiment().ser();
    const auto size = fs::file_size(path);
    std::vector<char> buf(size);
    for (auto _ : state) {
        std::FILE* f = std::fopen(path.c_str(), "rb");
        const std::size_t got = std::fread(buf.data(), 1, size, f);
        std::fclose(f);
        benchmark::DoNotOptimize(got);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_ReadBytesReusedBuffer)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    (void)experiment();
    {
        const long before = maxRssKiB();
        tarvik::Spectrum s = tarvik::loadBrukerTopspin(experiment().dir.string());
        const long after = maxRssKiB();
        const double dataBytes = double(s.data.data[0].size()) * sizeof(tarvik::cplx);
        gPeakOverData = double(after - before) * 1024.0 / dataBytes;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
