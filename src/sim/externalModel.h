#pragma once
// Fits whose parameters come from a text the user writes: a function in x
// evaluated by safeEval, and spectra computed by an external program from a
// script. Parameters are marked @name@ in the text.
//
// The engine never starts a program itself: it hands the command and the
// filled-in script to a ProgramRunner (the desktop program and tarvik-batch
// install one that runs the program without a shell in a fresh directory).
#include "fitEngine.h"

#include "core/spectrum.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarvik::sim {

// ------------------------------------------------------------ placeholders

// The distinct names of the @name@ marks in `text` (ASCII letters, digits and
// underscores, matched left to right without overlap), in ascending character
// code order.
std::vector<std::string> placeholderNames(std::string_view text);
// `text` with every @name@ of `values` replaced by its text; other marks stay.
std::string fillPlaceholders(std::string_view text, const std::map<std::string, std::string>& values);

// ------------------------------------------------------------ running programs

// The output a program printed while it ran, shared between a frame (which
// shows it) and the models built from it (which run on worker threads).
class CapturedOutput {
public:
    void set(std::string out, std::string err);
    std::pair<std::string, std::string> get() const;

private:
    mutable std::mutex m_;
    std::string out_, err_;
};

struct ProgramRun {
    enum class End { Finished, FailedToStart, Crashed, TimedOut, Stopped };
    End end = End::FailedToStart;
    int exitCode = 0;
    std::string out, err;  // captured, each capped by the runner
};

class ProgramRunner {
public:
    virtual ~ProgramRunner() = default;
    // The program and arguments a command text stands for (no shell: quotes
    // group, nothing else is special).
    virtual std::vector<std::string> splitCommand(const std::string& command) const = 0;
    // Runs `command` with the path of "script.in" as one more argument, in a
    // new temporary directory that holds `script` as "script.in". A program
    // that ends by itself is followed by `collect(directory)`; one over `limit`
    // (zero: none) or asked to stop is killed and waited for. The directory is
    // removed before this returns, on every path.
    virtual ProgramRun run(const std::string& command, const std::string& script, std::chrono::milliseconds limit,
                           std::stop_token stop, const std::function<void(const std::string& directory)>& collect) = 0;
};

// What external models of one frame share: the runner, the time limit per
// run and the output of the last run.
struct ExternalRun {
    std::shared_ptr<ProgramRunner> runner;  // null: external programs cannot run here
    std::chrono::milliseconds limit{0};
    std::shared_ptr<CapturedOutput> captured = std::make_shared<CapturedOutput>();
};

// The largest output file read after a run.
inline constexpr std::uintmax_t MAXEXTERNALOUTPUT = std::uintmax_t{256} << 20;

// The output file of a run: the alphabetically first regular file of
// `directory` other than "script.in" (symlinks, directories and devices are
// passed over), at most MAXEXTERNALOUTPUT bytes, read by the general loader.
// Absent when there is none or it is too large; LoadException when it does
// not load.
std::optional<Spectrum> readExternalOutput(const std::string& directory);

// ------------------------------------------------------------ models

// The function model: multi names are the function's placeholder names.
// A text without a function raises "Fitting: No function defined".
std::shared_ptr<const ModelSpec> makeFunctionModel(const std::string& function);

// One component of the function model: the values put in as "(value)",
// evaluated with x and length bound. A real array as long as x or a finite
// number (for every point); absent otherwise.
std::optional<std::vector<double>> functionCurve(const std::string& function, const std::vector<std::string>& names,
                                                 std::span<const double> values, const std::vector<double>& x);

struct ExternalSettings {
    std::string command = "simpson";
    std::optional<std::string> script;  // none loaded: no curve
    int spec = 1;                       // domain of the fitted slice: 1 spectrum, 0 time signal
    ExternalRun run;
};

// The external model: singles Offset, Multiplier; multis the script's names
// then Integral, Lorentz, Gauss.
std::shared_ptr<const ModelSpec> makeExternalModel(ExternalSettings settings);

// The multi names of the external fit for a script.
std::vector<std::string> externalMultiNames(const std::string& script);

}  // namespace tarvik::sim
