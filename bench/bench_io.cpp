// Saving and loading a 2048 x 2048 complex record as a JSON and a MATLAB
// workspace file, against writing and reading the same bytes raw.
#include "core/spectrum.h"
#include "io/jsonFile.h"
#include "io/matlabFile.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <vector>

#include <unistd.h>

using namespace tarvik;
namespace fs = std::filesystem;

namespace {

// The record is 2048 × 2048, which is 4,194,304 complex values.
constexpr std::size_t kN = 2048;

// The record is built once, on first use, and shared by every benchmark below, so generating it is
// never timed.
const Spectrum& record() {
    static const Spectrum s = [] {
        NDArray a(Shape{kN, kN});
        cplx* p = a.mutableData();
        // full-precision values, as measured data has
        for (std::size_t i = 0; i < a.size(); ++i)
            p[i] = cplx(std::sin(0.001 * double(i)) * 1234.5678, std::cos(0.0007 * double(i)) / 3.0);
        return Spectrum(a, {600e6, 150e6}, {20000.0, 50000.0});
    }();
    return s;
}

// The scratch folder of this run, removed at exit.
struct Scratch {
    // The process id in the folder name keeps concurrent runs from writing into each other's
    // files.
    fs::path dir = fs::temp_directory_path() / ("bench_io_" + std::to_string(::getpid()));
    Scratch() { fs::create_directories(dir); }
    // The error_code overload keeps a failed removal from throwing out of a destructor at exit.
    ~Scratch() {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
} gScratch;

fs::path scratch(const char* name) { return gScratch.dir / name; }

// Floor: the record's bytes written with one fwrite.
void BM_RawWrite(benchmark::State& state) {
    const NDArray& a = record().data.data[0];
    const std::string path = scratch("raw.bin").string();
    for (auto _ : state) {
        // Opening with "wb" truncates the file, so each iteration writes the whole record anew.
        std::FILE* f = std::fopen(path.c_str(), "wb");
        std::fwrite(a.data(), sizeof(cplx), a.size(), f);
        std::fclose(f);
    }
}
BENCHMARK(BM_RawWrite)->Unit(benchmark::kMillisecond);

void BM_RawRead(benchmark::State& state) {
    const NDArray& a = record().data.data[0];
    const std::string path = scratch("raw.bin").string();
    {
        std::FILE* f = std::fopen(path.c_str(), "wb");
        std::fwrite(a.data(), sizeof(cplx), a.size(), f);
        std::fclose(f);
    }
    std::vector<cplx> back(a.size());
    for (auto _ : state) {
        std::FILE* f = std::fopen(path.c_str(), "rb");
        benchmark::DoNotOptimize(std::fread(back.data(), sizeof(cplx), back.size(), f));
        std::fclose(f);
    }
}
BENCHMARK(BM_RawRead)->Unit(benchmark::kMillisecond);

void BM_JsonSave(benchmark::State& state) {
    const std::string path = scratch("ws.json").string();
    for (auto _ : state) saveJSONFile(path, record());
}
// Two fixed iterations bound the run time of the JSON benchmarks.
BENCHMARK(BM_JsonSave)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_JsonLoad(benchmark::State& state) {
    const std::string path = scratch("ws.json").string();
    // Each load benchmark writes its own file first, so it does not depend on the save benchmark
    // having run before it.
    saveJSONFile(path, record());
    for (auto _ : state) benchmark::DoNotOptimize(loadJSONFile(path));
}
BENCHMARK(BM_JsonLoad)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_MatlabSave(benchmark::State& state) {
    const std::string path = scratch("ws.mat").string();
    for (auto _ : state) saveMatlabFile(path, record());
}
BENCHMARK(BM_MatlabSave)->Unit(benchmark::kMillisecond);

void BM_MatlabLoad(benchmark::State& state) {
    const std::string path = scratch("ws.mat").string();
    saveMatlabFile(path, record());
    for (auto _ : state) benchmark::DoNotOptimize(loadMatlabFile(path));
}
BENCHMARK(BM_MatlabLoad)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
