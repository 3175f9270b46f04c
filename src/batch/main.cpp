// tarvik-batch: the processing engine from the command line.
//
//   tarvik-batch info PATH...
//   tarvik-batch run [-m FILE.macro]... [-s 'step(args)']... PATH... -o OUT [--undo] [--force]
//   tarvik-batch eval [--length N] [--kind All|FI|C] 'EXPR'
//   tarvik-batch simulate FITTYPE --like TEMPLATE [--set NAME=VALUE]... [--extra NAME=VALUE]... -o OUT
//   tarvik-batch fit FITTYPE DATA... --params FILE -o OUT.txt [--method M] [--numfeval N] [--precis P]
//                    [--unit Hz|kHz|MHz|ppm] [--slice I,J,...|--all] [--curves C.json] [--param-workspace P.json]
//                    [--allow-external] [--timeout SECONDS]
//   tarvik-batch map [-m FILE.macro]... [-s 'step(args)']... --out-dir DIR [-j N] [--format json|mat|txt] INPUT...
//   tarvik-batch --version
//
// Errors print the message on stderr and exit 1; usage errors exit 2. The
// output formats are relied on by scripts: keep them stable.
#include "batchFit.h"
#include "batchMap.h"
#include "batchOutput.h"

#include "core/atomicFile.h"
#include "core/exceptions.h"
#include "core/literal.h"
#include "core/macro.h"
#include "core/memoryLimit.h"
#include "core/programInfo.h"
#include "core/safeEval.h"
#include "core/spectrum.h"
#include "io/specIO.h"
#include "sim/simulate.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <charconv>

#include <clocale>
#include <iostream>
#include <map>
#include <string>
#include <vector>

using namespace tarvik;

namespace {

Spectrum loadRecord(const std::vector<std::string>& paths) {
    LoadResult r = autoLoad(paths);
    // autoLoad returns a variant, and the Spectrum alternative is moved out. An
    // AsciiSettingsNeeded result becomes an error naming what describe reports, and any other
    // result gives a generic error with the first path. The command line requires at least one
    // path, so front() has an element.
    if (auto* s = std::get_if<Spectrum>(&r)) return std::move(*s);
    if (auto* a = std::get_if<AsciiSettingsNeeded>(&r))
        throw LoadException("ASCII settings are needed to load " + describe(*a));
    throw LoadException("No data could be loaded from '" + paths.front() + "'");
}

int runInfo(const std::vector<std::string>& paths) {
    const Spectrum s = loadRecord(paths);
    std::cout << infoJson(s) << '\n';
    return 0;
}

// The -m files and -s texts of a subcommand, in the order they were given.
struct StepOptions {
    // The option pointers are kept so that ordered can tell the two options apart in parse_order.
    CLI::Option* macroOpt = nullptr;
    CLI::Option* stepOpt = nullptr;
    std::vector<std::string> macroFiles, stepTexts;

    void add(CLI::App* sub) {
        // allow_extra_args(false) makes each -m or -s take exactly one value, so the positional
        // PATH words that follow are not swallowed into the vector.
        macroOpt = sub->add_option("-m,--macro", macroFiles, "Macro file to apply")->allow_extra_args(false);
        stepOpt = sub->add_option("-s,--step", stepTexts, "One step as in macro files, e.g. 'complexFourier(-1,)'")
                      ->allow_extra_args(false);
    }
    // ("-m", file) and ("-s", text) pairs in command-line order.
    std::vector<std::pair<std::string, std::string>> ordered(const CLI::App& sub) const {
        std::vector<std::pair<std::string, std::string>> args;
        std::size_t mi = 0, si = 0;
        // parse_order lists one entry per occurrence, and the counters walk the value vectors in
        // step. Example: "-s a -m f -s b" gives (-s, a), (-m, f), (-s, b). The bound checks keep
        // an index from running past its vector.
        for (const CLI::Option* opt : sub.parse_order()) {
            if (opt == macroOpt && mi < macroFiles.size()) args.emplace_back("-m", macroFiles[mi++]);
            else if (opt == stepOpt && si < stepTexts.size()) args.emplace_back("-s", stepTexts[si++]);
        }
        return args;
    }
    Macro collect(const CLI::App& sub) const {
        Macro steps;
        for (const auto& [flag, value] : ordered(sub)) {
            // Each file or text is parsed into steps and appended in order; a read or parse error
            // propagates out of collect.
            Macro m = flag == "-m" ? readMacroFile(value) : parseMacroText(value, "-s");
            steps.insert(steps.end(), m.begin(), m.end());
        }
        return steps;
    }
};

// Undo steps keep earlier data alive, and a macro can turn undo back on: the
// oldest steps go once they would hold more than a quarter of the memory limit.
void capUndo(Spectrum& s) {
    std::size_t bytes = 0;
    // Counts the bytes of the current data only, one cplx per element.
    for (const NDArray& c : s.data.data) bytes += c.size() * sizeof(cplx);
    // Example: with a memory limit of 8 GiB and 256 MiB of data, 2 GiB / 256 MiB = 8 undo steps
    // are kept. Data larger than a quarter of the limit still keeps one.
    const std::size_t most = std::max<std::size_t>(1, memoryLimit() / 4 / std::max<std::size_t>(bytes, 1));
    // Erases from the front, which leaves the `most` newest undo steps.
    if (s.undoList.size() > most) s.undoList.erase(s.undoList.begin(), s.undoList.end() - static_cast<long>(most));
}

int runRun(const Macro& steps, const std::vector<std::string>& paths, const std::string& out, bool undo,
           const SaveOptions& save) {
    Spectrum s = loadRecord(paths);
    // Undo is off unless --undo was given.
    s.setNoUndo(!undo);
    // The callback, called with each step, trims the undo list while the macro runs instead of
    // only at the end.
    runMacro(s, steps, [&s](const MacroStep&) { capUndo(s); });
    // Saving happens only after every step has run, so a step that throws leaves no output
    // written.
    saveByExtension(s, out, save);
    return 0;
}

int runEval(const std::string& expr, std::optional<long long> length, const std::string& kindName) {
    static const std::map<std::string, EvalKind> kinds = {{"All", EvalKind::All}, {"FI", EvalKind::FI}, {"C", EvalKind::C}};
    // The IsMember check on --kind allows only these three names, so at() finds each of them.
    const EvalKind kind = kinds.at(kindName);
    std::optional<std::int64_t> len;
    if (length) len = *length;
    const auto v = safeEval(expr, kind, EvalNames{len, std::nullopt, {}});
    // An empty result is reported on stderr with exit status 1.
    if (!v) {
        std::cerr << "Expression could not be evaluated: " << expr << '\n';
        return 1;
    }
    std::cout << literalText(*v) << '\n';
    return 0;
}

int runSimulate(const std::string& key, const std::string& like, const std::vector<std::string>& sets,
                const std::vector<std::string>& extras, const std::string& out) {
    const Spectrum templ = loadRecord({like});
    saveByExtension(sim::simulateLike(templ, key, sim::parseAssignments(sets, "--set"),
                                      sim::parseAssignments(extras, "--extra")),
                    out);
    return 0;
}

// "3" or "1,2": the positions of the axes that are not fitted.
std::vector<std::size_t> sliceArgument(const std::string& text) {
    std::vector<std::size_t> out;
    std::size_t b = 0;
    // Using <= lets the last item (after the final comma) be parsed. A trailing comma or ",,"
    // yields an empty item and is rejected. "3" gives {3} and "1,2" gives {1, 2}.
    while (b <= text.size()) {
        auto e = text.find(',', b);
        if (e == std::string::npos) e = text.size();
        const std::string item = text.substr(b, e - b);
        std::size_t v = 0;
        const auto r = std::from_chars(item.data(), item.data() + item.size(), v);
        // from_chars into an unsigned value rejects signs, spaces and out-of-range numbers, and
        // the ptr test rejects trailing characters such as "2x".
        if (item.empty() || r.ec != std::errc() || r.ptr != item.data() + item.size())
            throw CLI::ValidationError("--slice", "needs whole numbers separated by commas, not '" + text + "'");
        out.push_back(v);
        b = e + 1;
    }
    return out;
}

// The expression of `eval` may start with "-" ("-inf", "-pi/2"), which the
// option parser would take for an option: everything after "eval" that is
// not one of its options goes behind a "--".
std::vector<std::string> evalArguments(std::vector<std::string> args) {
    // Only `eval` is rearranged, and it needs at least one word after the subcommand.
    if (args.size() < 3 || args[1] != "eval") return args;
    // The program name and "eval" stay in front.
    std::vector<std::string> options(args.begin(), args.begin() + 2), exprs;
    for (std::size_t i = 2; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Everything after an explicit "--" is already expression text.
        if (a == "--") {
            exprs.insert(exprs.end(), args.begin() + static_cast<long>(i) + 1, args.end());
            break;
        }
        // --length and --kind take the next word as their value whatever it starts with. Example:
        // "eval -pi/2 --length 8" becomes "eval --length 8 -- -pi/2".
        if ((a == "--length" || a == "--kind") && i + 1 < args.size()) {
            options.push_back(a);
            options.push_back(args[++i]);
        } else if (a == "-h" || a == "--help" || a.rfind("--length=", 0) == 0 || a.rfind("--kind=", 0) == 0) {
            options.push_back(a);
        } else {
            exprs.push_back(a);
        }
    }
    // "--" is added only when there is expression text, so a missing EXPR is still reported by the
    // parser as a required argument.
    if (!exprs.empty()) options.push_back("--");
    options.insert(options.end(), exprs.begin(), exprs.end());
    return options;
}

int runVersion(const char* argv0) {
    bool found = false;
    std::cout << "tarvik-batch " << programVersion() << '\n' << resourceReport(programDirectory(argv0), &found) << '\n';
    // The exit status is 1 when resourceReport sets found to false.
    return found ? 0 : 1;
}

int runMapCommand(const CLI::App& map, const StepOptions& steps, MapOptions options, const char* argv0) {
    // The children receive the -m and -s arguments in the order the user gave them.
    options.stepArgs = steps.ordered(map);
    steps.collect(map);  // a macro that cannot be read fails once, before any input
    // Each child runs the program that programPath derives from argv[0].
    return runMap(options, programPath(argv0));
}

}  // namespace

int main(int argc, char** argv) {
    // A "C" numeric locale makes numbers parse and print with '.' as the decimal point whatever
    // the user's locale is.
    std::setlocale(LC_NUMERIC, "C");
    installSpectrumLoader();

    CLI::App app{"Tarvik's processing engine from the command line"};
    app.footer("Exit status: 0 on success, 1 when processing failed, 2 for a usage error.");
    // At most one subcommand is allowed. Zero is accepted so that --version can stand alone; a
    // missing subcommand is caught after parsing.
    app.require_subcommand(0, 1);
    bool version = false;
    app.add_flag("--version", version, "Print the version and where the resources are, then exit");

    auto* info = app.add_subcommand("info", "Load data and print its record as one JSON object");
    std::vector<std::string> infoPaths;
    info->add_option("PATH", infoPaths, "Data to load (several paths are stacked)")->required();

    auto* run = app.add_subcommand("run", "Load data, apply macro steps and save the result");
    std::vector<std::string> runPaths;
    std::string out;
    bool undo = false;
    StepOptions runSteps;
    runSteps.add(run);
    run->add_option("PATH", runPaths, "Data to load (several paths are stacked)")->required();
    run->add_option("-o,--output", out, "Output file: .json workspace, .mat, .txt (ASCII), .fid or .spe (SIMPSON)")
        ->required();
    run->add_flag("--undo", undo, "Keep undo information while processing");
    SaveOptions save;
    // --force sets replaceReadOnly directly in the SaveOptions passed to the save.
    run->add_flag("--force", save.replaceReadOnly, "Replace the output file even when it is read-only");

    auto* eval = app.add_subcommand("eval", "Evaluate an expression and print its literal text");
    std::string expr, kind = "All";
    // Left empty when --length is absent, and the empty value is then passed on to safeEval.
    std::optional<long long> length;
    eval->add_option("--length", length, "Value of `length`");
    eval->add_option("--kind", kind, "Accepted kind of result")->check(CLI::IsMember({"All", "FI", "C"}));
    eval->add_option("EXPR", expr, "The expression")->required();

    auto* simulate = app.add_subcommand("simulate", "Evaluate one line-shape model on a template's axes and save it");
    std::string fitType, like, simOut;
    std::vector<std::string> sets, extras;
    simulate->add_option("FITTYPE", fitType, "Fit type, e.g. quaddeconv")->required();
    simulate->add_option("--like", like, "Workspace whose first slice gives the axes")->required();
    // One NAME=VALUE per --set, so the words after it stay positional.
    simulate->add_option("--set", sets, "Parameter NAME=VALUE (positions in Hz)")->allow_extra_args(false);
    simulate->add_option("--extra", extras, "Setting NAME=VALUE by its list text, e.g. I=3/2")->allow_extra_args(false);
    simulate->add_option("-o,--output", simOut, "Output file, as for run")->required();

    auto* fit = app.add_subcommand("fit", "Fit one slice (or all) with a parameter file and write the results");
    BatchFitOptions fitOptions;
    std::vector<std::string> fitPaths;
    std::string sliceText;
    fit->add_option("FITTYPE", fitOptions.fitType, "Fit type, e.g. relax or peakdeconv")->required();
    fit->add_option("DATA", fitPaths, "Data to load, as for run")->required();
    fit->add_option("--params", fitOptions.paramsFile, "Parameter file (as the fitting window saves it)")->required();
    fit->add_option("-o,--output", fitOptions.output, "Parameter file of the fitted slice to write")->required();
    fit->add_option("--method", fitOptions.method, "Minimiser")
        ->check(CLI::IsMember({"Powell", "Nelder-Mead"}))
        ->capture_default_str();
    fit->add_option("--numfeval", fitOptions.numFEval, "Largest number of cost evaluations")
        ->check(CLI::Range(1, 100000))
        ->capture_default_str();
    fit->add_option("--precis", fitOptions.precis, "Significant digits of written values")
        ->check(CLI::Range(0, 99))
        ->capture_default_str();
    fit->add_option("--unit", fitOptions.unit, "Unit of positions and shifts")
        ->check(CLI::IsMember({"Hz", "kHz", "MHz", "ppm"}))
        ->capture_default_str();
    auto* sliceOpt = fit->add_option("--slice", sliceText, "Slice to fit: positions of the other axes, e.g. 3 or 1,2");
    // Giving both --slice and --all is a parse error and exits with status 2.
    fit->add_flag("--all", fitOptions.all, "Fit every slice, each from the file's values")->excludes(sliceOpt);
    fit->add_option("--curves", fitOptions.curves, "Save the curves (data, components, total) as a workspace");
    fit->add_option("--param-workspace", fitOptions.paramWorkspace, "Save the fitted parameters as a workspace");
    fit->add_option("--library", fitOptions.library,
                    "Czjzek types: any file of a library file set (base-<eta>-<Cq>.<ext>); generated otherwise");
    fit->add_flag("--allow-external", fitOptions.allowExternal,
                  "Run the command and script of an external fit's parameter file (they run as you)");
    fit->add_option("--timeout", fitOptions.timeout, "Seconds one run of an external program may take")
        ->check(CLI::PositiveNumber)
        ->capture_default_str();

    auto* map = app.add_subcommand(
        "map", "Apply the same steps to each input on its own and save one output per input into a folder");
    StepOptions mapSteps;
    mapSteps.add(map);
    MapOptions mapOptions;
    map->add_option("--out-dir", mapOptions.outDir, "Folder of the outputs (made when missing)")->required();
    map->add_option("-j,--jobs", mapOptions.jobs, "Inputs processed at the same time")
        ->check(CLI::Range(1, 1024))
        ->capture_default_str();
    map->add_option("--format", mapOptions.format, "Output format")
        ->check(CLI::IsMember({"json", "mat", "txt"}))
        ->capture_default_str();
    map->add_option("INPUT", mapOptions.inputs, "Data to process; each output is named after its input")->required();
    map->footer("A failing input is reported and the others go on; the exit status is 1 when any failed.");


    // argv is rewritten for eval before parsing; argPointers point into args, which lives until
    // main returns.
    std::vector<std::string> args = evalArguments(std::vector<std::string>(argv, argv + argc));
    std::vector<char*> argPointers;
    for (std::string& a : args) argPointers.push_back(a.data());
    try {
        app.parse(static_cast<int>(argPointers.size()), argPointers.data());
    } catch (const CLI::CallForHelp& e) {
        // For --help, app.exit prints the help text and its status is returned.
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        // app.exit prints the parse error, and the exit status is 2 whatever app.exit returns.
        app.exit(e);
        return 2;
    }

    // --version is handled before the missing-subcommand check, so it works without a subcommand.
    if (version) return runVersion(argv[0]);
    if (app.get_subcommands().empty()) {
        std::cerr << "A subcommand is required\nRun with --help for more information.\n";
        return 2;
    }
    try {
        // At most one subcommand can be set, so exactly one of these branches runs.
        if (*info) return runInfo(infoPaths);
        if (*run) return runRun(runSteps.collect(*run), runPaths, out, undo, save);
        if (*eval) return runEval(expr, length, kind);
        if (*simulate) return runSimulate(fitType, like, sets, extras, simOut);
        if (*fit) {
            std::vector<std::size_t> slice;
            try {
                // A malformed --slice counts as a usage error with status 2 and is caught before
                // any data is loaded.
                if (!sliceText.empty()) slice = sliceArgument(sliceText);
            } catch (const CLI::ValidationError& e) {
                std::cerr << e.what() << '\n';
                return 2;
            }
            fitOptions.slice = slice;
            // The data is loaded and then fitted; a failure in either one exits with status 1
            // through the handlers below.
            runBatchFit(loadRecord(fitPaths), fitOptions);
            return 0;
        }
        if (*map) return runMapCommand(*map, mapSteps, mapOptions, argv[0]);
    } catch (const MapUsageError& e) {
        std::cerr << e.what() << '\n';
        return 2;
    } catch (const ReadOnlyTargetException& e) {
        std::cerr << e.what() << " (--force replaces it)" << '\n';
        return 1;
    } catch (const std::bad_alloc&) {
        // The out-of-memory message names what was happening from the subcommand that was given.
        std::cerr << outOfMemory(*run ? "running the macro" : *info ? "loading the data" : "this command").what() << '\n';
        return 1;
    } catch (const std::exception& e) {
        std::cerr << e.what() << '\n';
        return 1;
    }
    // Reached only when a subcommand was parsed but none of the branches above handled it.
    return 2;
}
