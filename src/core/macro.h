#pragma once
// Macros: recorded processing steps replayed by name on a record, their text
// files, and the one-number reference files.
//
// A step is the name of a Spectrum operation and its argument tuple, axes
// recorded counted from the end so that a macro fits data of any
// dimensionality. The step names and argument kinds form one vocabulary table;
// nothing outside it is ever run.
#include "value.h"

#include <cstddef>
#include <functional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace tarvik {

class Spectrum;

struct MacroStep {
    std::string name;
    Tuple args;
    bool operator==(const MacroStep&) const = default;
};
using Macro = std::vector<MacroStep>;

// True for the names of the vocabulary table.
bool isMacroCommand(std::string_view name);
// All names of the vocabulary table, in table order.
std::vector<std::string> macroCommands();

// Runs one step on the record: TarvikException "unknown macro command: " +
// name outside the vocabulary, TarvikException when the argument tuple does
// not fit the operation (the record is then unchanged), else whatever the
// operation raises.
void runMacroStep(Spectrum& spectrum, const MacroStep& step);
// How a long step runs: a stop request and progress (done, total). The
// reconstructions take them (a stop raises SpectrumException and leaves the
// record as it was); other steps run as without them.
struct StepRun {
    std::stop_token stop;
    std::function<void(std::size_t done, std::size_t total)> progress;
};
void runMacroStep(Spectrum& spectrum, const MacroStep& step, const StepRun& run);
// Runs the steps in order over a copy of the list, so a callback that appends
// to the macro being run does not extend the run. `applied` is called after
// every step that succeeded. The first failing step ends the run; the steps
// before it stay applied.
void runMacro(Spectrum& spectrum, const Macro& steps, const std::function<void(const MacroStep&)>& applied = {});

// One line of a macro file: the name, then the argument tuple as literal text
// without blanks, then a line break: "phase(0.5,0.0,-1,slice(None,None,None))\n".
std::string macroLine(const MacroStep& step);
std::string macroText(const Macro& steps);
// Both raise TarvikException on failure; writing replaces the file atomically.
void writeMacroFile(const std::string& path, const Macro& steps);
Macro readMacroFile(const std::string& path);
// Parses the text of a macro file (LF or CRLF lines, blank lines skipped).
// Only names of the vocabulary are accepted and every argument list must read
// as a tuple; otherwise TarvikException naming `source` and the line. Nothing
// is run.
Macro parseMacroText(std::string_view text, const std::string& source);

// Reference files hold one frequency in Hz as its shortest text, no line break.
void writeReferenceFile(const std::string& path, double ref);
// TarvikException "Failed loading '" + path + "' as reference." unless the
// content (blanks around it allowed) is exactly one finite number.
double readReferenceFile(const std::string& path);

}  // namespace tarvik
