/*
 * Runs one fit of a loaded spectrum, driven by a parameter file, without the interactive program,
 * and writes the results. runBatchFit first checks the options, then builds a ParamFrame over the
 * last dimensions the fit type needs and applies the parameter file. For some fit types it also
 * loads a Czjzek library or sets up an external runner with a time limit. It then fits the current
 * slice, or every slice in fitAllOrder, through fitSlice. All outputs are built before any is
 * written: first the parameter text, then the optional curve and parameter workspaces.
 */
#include "batchFit.h"

#include "core/atomicFile.h"
#include "core/exceptions.h"
#include "io/specIO.h"
#include "sim/czjzekFiles.h"
#include "sim/paramFrame.h"

#include <chrono>
#include <cmath>
#include <filesystem>

#ifdef TARVIK_HAS_PROCESS_RUNNER
#include "proc/processRunner.h"
#endif

namespace tarvik {

// Gives the factor from the axis' frequency values to the fit unit; with a reference of 400e6, ppm
// gives 1e6 / 400e6 = 0.0025. Unit names must match exactly, and an unknown unit throws only on a
// frequency axis.
double unitMultiplier(const Spectrum& data, std::size_t axis, const std::string& unit) {
    if (data.spec.at(axis) != 1) return 1.0;  // time axes are fitted in seconds
    if (unit == "ppm") return 1e6 / data.refOf(axis);
    if (unit == "kHz") return 1e-3;
    if (unit == "MHz") return 1e-6;
    if (unit == "Hz") return 1.0;
    throw FittingException("Not a unit of positions: '" + unit + "'");
}

namespace {

// Fits the frame's current slice; a fit without a free parameter changes nothing.
void fitSlice(sim::ParamFrame& frame, const std::shared_ptr<const sim::ModelSpec>& model,
              const sim::FitSettings& settings) {
    // The location is taken once, so the tab input, the stored results and the simulation all
    // refer to the same slice.
    const auto loc = frame.location();
    sim::FitParams used;
    sim::TabInput tab = frame.tabInput(loc, model, &used);
    // An empty guess means no free parameter, so nothing is fitted; the simulation still runs, so
    // the curve follows the current values.
    if (!used.guess.empty()) {
        const sim::FitProblem p = sim::jointProblem({std::move(tab)}, {used.guess});
        const sim::FitOutcome out = sim::runFit(p, settings);
        if (out.status != sim::FitOutcome::Status::Done)
            throw FittingException(out.message.empty() ? "Optimal parameters not found" : out.message);
        frame.setResults(loc, out.x, used);
    }
    frame.simulate({frame.simParams(loc)}, 0, loc, *model);
}

// The file name without its directory and last extension, for example "out/fit.json" gives "fit";
// it names the output records.
std::string stem(const std::string& path) { return std::filesystem::path(path).stem().string(); }

}  // namespace

void runBatchFit(const Spectrum& data, const BatchFitOptions& o) {
    const sim::FitTypeInfo* info = sim::fitTypeInfo(o.fitType);
    if (!info) throw FittingException("Unknown fit type '" + o.fitType + "'");
    // isfinite rejects NaN and infinity; the upper bound keeps the timeout times 1000, later
    // rounded to milliseconds, in range for long long.
    if (!std::isfinite(o.timeout) || o.timeout <= 0.0 || o.timeout > 1e6)
        throw FittingException("--timeout must be a positive number of seconds");
    if (o.precis < 0 || o.precis > 99) throw FittingException("--precis must lie between 0 and 99");
    if (o.numFEval < 1 || o.numFEval > 100000) throw FittingException("--numfeval must lie between 1 and 100000");
    if (o.method != "Powell" && o.method != "Nelder-Mead")
        throw FittingException("--method must be Powell or Nelder-Mead");
    const std::size_t n = data.ndim();
    if (n < info->dim) throw FittingException("This data has too little dimensions for this type of fit");
    sim::FrameData fd;
    fd.master = data;
    // The fit axes are the last info->dim axes: with 3 dimensions and a 2D fit, they are axes 1
    // and 2.
    for (std::size_t a = n - info->dim; a < n; ++a) fd.axes.push_back(a);
    // The unit factor comes from the last axis only.
    fd.axMult = unitMultiplier(data, n - 1, o.unit);
    sim::ParamFrame frame(o.fitType, std::move(fd));
    if (!o.slice.empty()) frame.setLocation(o.slice);

    const sim::ParamFile file = sim::readParamFile(o.paramsFile, frame.trailerKeys());
    // A file with no fit title is accepted for any fit type.
    if (!file.fitTitle.empty() && file.fitTitle != info->title)
        throw FittingException("The parameter file is for a '" + file.fitTitle + "' fit, not for '" + info->title +
                               "'");
    sim::applyParamFile(frame, file);
    if (!o.library.empty()) {
        if (o.fitType != "quadczjzek" && o.fitType != "mqmasczjzek")
            throw FittingException("--library is for the Czjzek fit types only");
        const sim::SliceInput s = frame.sliceInput(frame.location());
        // Library files are read to match the current slice's last axis length and spectral width.
        const auto loaded = sim::loadLibraryFiles(o.library, s.x.back().size(), s.sw.back(), [](const std::string& p) {
            return loadSpectrum(SourcePair{{p}, {std::nullopt}});
        });
        frame.setLibrary(loaded.library);
    }
    if (o.fitType == "external") {
        // the file's command runs its script: both are the file author's code
        if (frame.externalNeedsConfirmation() && !o.allowExternal)
            throw FittingException("The parameter file gives a command and script to run; "
                                   "give --allow-external to run them");
#ifdef TARVIK_HAS_PROCESS_RUNNER
        frame.externalRun().runner = makeProcessRunner();
#else
        // In this build an external fit always throws here, even with --allow-external.
        throw FittingException("This build of tarvik-batch cannot run external programs");
#endif
        // Seconds become whole milliseconds: a timeout of 2.5 gives 2500.
        frame.externalRun().limit =
            std::chrono::milliseconds(static_cast<long long>(std::llround(o.timeout * 1000.0)));
    }
    const auto model = frame.buildModel();
    const sim::FitSettings settings{o.method, o.numFEval};

    if (o.all) {
        // The file is applied again before each slice, so one slice's results do not become the
        // next one's starting values.
        for (const auto& loc : frame.fitAllOrder()) {
            frame.setLocation(loc);
            sim::applyParamFile(frame, file);  // every slice starts from the file's values
            fitSlice(frame, model, settings);
        }
    } else {
        fitSlice(frame, model, settings);
    }

    // everything is made before anything is written
    const std::string paramText = sim::paramFileText(frame, {data.name, sim::savedTimeText(), o.precis});
    std::optional<Spectrum> curves, params;
    if (!o.curves.empty()) {
        sim::CurveSettings cs;
        cs.allSlices = o.all;
        std::function<void(const std::vector<std::size_t>&)> prepare;
        if (frame.resimulatesForExport())
            prepare = [&](const std::vector<std::size_t>& loc) {
                frame.simulate({frame.simParams(loc)}, 0, loc, *model);
            };
        curves = sim::fitOutputRecord(sim::resultToWorkspace(frame, cs, prepare), stem(o.curves), data.filePath);
    }
    if (!o.paramWorkspace.empty()) {
        // Every single and multi parameter is chosen for the workspace.
        const std::vector<bool> chosen(frame.info().singleNames.size() + frame.info().multiNames.size(), true);
        const auto out = sim::paramToWorkspace(frame, o.all, chosen, {frame.simParams()}, 0);
        // paramToWorkspace can return nothing, and then no parameter workspace is written.
        if (out) params = sim::fitOutputRecord(*out, stem(o.paramWorkspace), data.filePath);
    }
    // Files are written in this order; if a later save throws, the files already written stay.
    writeFileAtomic(o.output, paramText);
    if (curves) saveByExtension(*curves, o.curves);
    if (params) saveByExtension(*params, o.paramWorkspace);
}

}  // namespace tarvik
