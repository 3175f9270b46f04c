#pragma once
// tarvik-batch map: the same steps over many inputs, each on its own, a few
// at a time. Every input runs as its own `tarvik-batch run` process, so an
// input that brings its process down (a crash, memory exhausted) costs only
// itself.
#include <filesystem>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace tarvik {

// A command line that cannot be carried out as asked (exit status 2).
class MapUsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct MapOptions {
    // "-m FILE" and "-s STEP" arguments, in the order given, passed on to run
    std::vector<std::pair<std::string, std::string>> stepArgs;
    std::string outDir;
    int jobs = 1;
    std::string format = "json";  // extension of the outputs, without the dot
    std::vector<std::string> inputs;
};

// Output file names (no folder) for the inputs, in their order: the input's
// name without extension, with as many parent folders put in front as it takes
// to tell two inputs apart ("run1_10.json", "run2_10.json"), then the
// extension kept ("x.fid.json", "x.json.json"). MapUsageError when two inputs
// still cannot be told apart (the same input twice).
std::vector<std::string> mapOutputNames(const std::vector<std::string>& inputs, const std::string& format);

// Runs `program run` for every input, at most `jobs` at a time; reports each
// failure on stderr as "INPUT: message", progress on stderr when it is a
// terminal, and the summary line "N processed, M failed" on stdout. Returns
// the exit status: 0 when every input succeeded, 1 otherwise.
int runMap(const MapOptions& options, const std::filesystem::path& program);

}  // namespace tarvik
