/*
 * Turns text the user writes into fit models. @name@ marks are found and filled in by scanMarks.
 * The function model evaluates its filled-in text with safeEval over the slice's x. The external
 * model hands its filled-in script to the frame's ProgramRunner, reads the first output file back
 * and regrids it onto x. The ParamFrame methods keep a frame's parameter names, script, command
 * and function text in step with each other, and setNames rebuilds the names and clears cached
 * records and curves on every change. applyTextSettings replays the texts stored in a parameter
 * file onto a frame, the script entries before the command entries.
 */
#include "externalModel.h"

#include "paramFrame.h"
#include "powder.h"

#include "core/exceptions.h"
#include "core/literal.h"
#include "core/safeEval.h"
#include "io/specIO.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <set>
#include <system_error>

namespace tarvik::sim {

namespace {

// Only ASCII letters, digits and underscore count, so any other byte, accented letters included,
// ends a name.
bool nameChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// Walks the marks of `text` left to right: `mark(name)` for each @name@,
// `plain(piece)` for the text between them.
template <class Mark, class Plain> void scanMarks(std::string_view text, Mark&& mark, Plain&& plain) {
    // `start` is where the plain text not yet handed to `plain` begins; `i` hunts for the next
    // '@'.
    std::size_t i = 0, start = 0;
    while (i < text.size()) {
        if (text[i] != '@') {
            ++i;
            continue;
        }
        std::size_t j = i + 1;
        while (j < text.size() && nameChar(text[j])) ++j;
        // A mark needs at least one name character and a closing '@'. In "@@x@", i=0 fails because
        // j stops at 1, while i=1 gives plain("@") and mark("x"). The closing '@' is consumed, so
        // "@a@b@" yields mark a, then the plain text "b@".
        if (j > i + 1 && j < text.size() && text[j] == '@') {
            plain(text.substr(start, i - start));
            mark(std::string(text.substr(i + 1, j - i - 1)));
            i = j + 1;
            start = i;
        } else {
            // A lone '@', or one followed by a non-name character, stays in the plain text.
            ++i;
        }
    }
    // The trailing piece is always passed, even when empty.
    plain(text.substr(start));
}

const char* const kNoFunction = "Fitting: No function defined";

// Real values become a 1-D complex array with zero imaginary parts, the shape evaluateModel checks
// each component against.
NDArray line(std::vector<double> v) {
    std::vector<cplx> c(v.begin(), v.end());
    const std::size_t n = c.size();
    return NDArray(Shape{n}, std::move(c));
}

}  // namespace

std::vector<std::string> placeholderNames(std::string_view text) {
    std::set<std::string> names;  // std::string orders by character code
    scanMarks(text, [&](std::string n) { names.insert(std::move(n)); }, [](std::string_view) {});
    return {names.begin(), names.end()};
}

std::string fillPlaceholders(std::string_view text, const std::map<std::string, std::string>& values) {
    std::string out;
    scanMarks(
        text,
        [&](const std::string& n) {
            const auto it = values.find(n);
            // Marks without a value are written back with their @ signs, so a later fill can still
            // replace them.
            out += it == values.end() ? "@" + n + "@" : it->second;
        },
        [&](std::string_view piece) { out += piece; });
    return out;
}

void CapturedOutput::set(std::string out, std::string err) {
    // Both strings are written under one lock, so get never pairs the out of one run with the err
    // of another.
    const std::lock_guard lock(m_);
    out_ = std::move(out);
    err_ = std::move(err);
}

std::pair<std::string, std::string> CapturedOutput::get() const {
    const std::lock_guard lock(m_);
    return {out_, err_};
}

std::optional<Spectrum> readExternalOutput(const std::string& directory) {
    namespace fs = std::filesystem;
    std::vector<fs::path> files;
    std::error_code ec;
    // The error_code overloads make a listing failure end the loop instead of throwing; ec is
    // checked after the loop.
    for (fs::directory_iterator it(directory, ec), end; !ec && it != end; it.increment(ec)) {
        // script.in is the input the runner wrote, never the output.
        if (it->path().filename() == "script.in") continue;
        // symlink_status: a link is never followed out of the directory
        const fs::file_status st = fs::symlink_status(it->path(), ec);
        if (ec) break;
        if (fs::is_regular_file(st)) files.push_back(it->path());
    }
    if (ec || files.empty()) return std::nullopt;
    // Sorting by the filename string compares character codes, so "Out.txt" comes before "a.txt".
    std::sort(files.begin(), files.end(), [](const fs::path& a, const fs::path& b) {
        return a.filename().string() < b.filename().string();
    });
    // The size is checked before loading, so an oversized file is never read.
    const std::uintmax_t size = fs::file_size(files.front(), ec);
    if (ec || size > MAXEXTERNALOUTPUT) return std::nullopt;
    LoadResult r = autoLoad({files.front().string()});
    // A load result that is not a Spectrum gives no output.
    if (auto* s = std::get_if<Spectrum>(&r)) return std::move(*s);
    return std::nullopt;
}

// ------------------------------------------------------------ function model

std::optional<std::vector<double>> functionCurve(const std::string& function, const std::vector<std::string>& names,
                                                 std::span<const double> values, const std::vector<double>& x) {
    std::map<std::string, std::string> texts;
    // Values are wrapped in parentheses, so a negative value stays one operand wherever the mark
    // sits. Only as many pairs as the shorter of names and values are filled.
    for (std::size_t i = 0; i < names.size() && i < values.size(); ++i) texts[names[i]] = "(" + realText(values[i]) + ")";
    const std::string text = fillPlaceholders(function, texts);
    EvalNames bound;
    bound.length = static_cast<std::int64_t>(x.size());
    bound.x = x;
    const std::optional<Value> v = safeEval(text, EvalKind::All, bound);
    if (!v) return std::nullopt;
    // A scalar result, bool included, is repeated at every point of x.
    if (v->is<std::int64_t>() || v->is<double>() || v->is<bool>()) {
        const double d = v->toDouble();
        if (!std::isfinite(d)) return std::nullopt;
        return std::vector<double>(x.size(), d);
    }
    if (!v->is<ArrayValue>()) return std::nullopt;
    const ArrayValue& a = v->as<ArrayValue>();
    // The result is rejected if it is complex or object typed, if its length differs from x, or if
    // it is not 1-D, even when its element count matches.
    if (a.dtype == Dtype::Complex || a.dtype == Dtype::Object || a.values.size() != x.size() ||
        a.values.shape().size() != 1)
        return std::nullopt;
    std::vector<double> out(x.size());
    for (std::size_t k = 0; k < out.size(); ++k) out[k] = a.values.data()[k].real();
    return out;
}

std::shared_ptr<const ModelSpec> makeFunctionModel(const std::string& function) {
    // A text of only spaces, tabs or line breaks counts as no function.
    if (function.find_first_not_of(" \t\r\n") == std::string::npos) throw FittingException(kNoFunction);
    auto m = std::make_shared<ModelSpec>();
    m->key = "function";
    // The model has no single names, so evaluateModel finds no Offset for it.
    m->multiNames = placeholderNames(function);
    m->dim = 1;
    // The text and names are captured by value, so later edits to the frame do not change a model
    // already built. Singles are ignored and only the first axis of x is used.
    m->func = [function, names = m->multiNames](const ModelArgs& a, std::span<const double>,
                                                std::span<const double> multis) -> std::optional<NDArray> {
        auto c = functionCurve(function, names, multis, a.x.at(0));
        if (!c) return std::nullopt;
        return line(std::move(*c));
    };
    return m;
}

// ------------------------------------------------------------ external model

std::vector<std::string> externalMultiNames(const std::string& script) {
    std::vector<std::string> names = placeholderNames(script);
    // The fixed names come after the script's own names, so they always take the last three
    // positions.
    for (const char* n : {"Integral", "Lorentz", "Gauss"}) names.emplace_back(n);
    return names;
}

namespace {

// One component: the script filled in, run, its output loaded and brought
// onto the slice's axis.
std::optional<NDArray> externalCurve(const ExternalSettings& s, const std::vector<std::string>& names,
                                     const ModelArgs& a, std::span<const double> singles,
                                     std::span<const double> multis) {
    // Without a script there is no curve, so fitFunc gives no result and lstSqrs gives an infinite
    // cost.
    if (!s.script) return std::nullopt;
    if (!s.run.runner) throw SimException("Fitting: External programs cannot be run here");
    std::map<std::string, std::string> texts;
    // These defaults hold when a name has no value in `multis`.
    double integral = 1.0, lorentz = 0.0, gauss = 0.0;
    for (std::size_t i = 0; i < names.size() && i < multis.size(); ++i) {
        // Unlike functionCurve, values go in without parentheses. Integral, Lorentz and Gauss are
        // filled too if the script marks them.
        texts[names[i]] = realText(multis[i]);
        if (names[i] == "Integral") integral = multis[i];
        if (names[i] == "Lorentz") lorentz = multis[i];
        if (names[i] == "Gauss") gauss = multis[i];
    }
    // singles[1] is Multiplier by makeExternalModel's order. Offset, singles[0], is added later by
    // evaluateModel.
    const double multiplier = singles.size() > 1 ? singles[1] : 1.0;
    const std::string script = fillPlaceholders(*s.script, texts);
    std::optional<Spectrum> loaded;
    std::string loadError;
    // collect runs while the temporary directory still exists. Its exceptions are caught here,
    // because the runner removes the directory before returning.
    const ProgramRun r = s.run.runner->run(s.command, script, s.run.limit, a.stop, [&](const std::string& dir) {
        try {
            loaded = readExternalOutput(dir);
        } catch (const std::exception& e) {
            // reported after the directory is gone
            loadError = e.what();
        }
    });
    // The output is stored before the stop and error checks, so the frame shows it for failed runs
    // too.
    s.run.captured->set(r.out, r.err);
    // SimStopped reaches runFit, which reports the fit as stopped.
    if (r.end == ProgramRun::End::Stopped || a.stop.stop_requested()) throw SimStopped{};
    if (!loadError.empty()) throw SimException("Fitting: The output of the external program could not be read: " + loadError);
    if (!loaded || loaded->ndim() == 0) return std::nullopt;
    Spectrum& out = *loaded;
    out.setNoUndo(true);
    try {
        // The component's Lorentz and Gauss values are applied to the loaded record before its
        // domain is checked.
        out.apodize(lorentz, gauss, {}, std::nullopt, 0.0, 0.0, std::nullopt, 0);
        // axis 0 is transformed when its domain (1 spectrum, 0 time signal) differs from the
        // fitted slice's.
        if (out.spec[0] != s.spec) out.complexFourier(0);
    } catch (const std::exception& e) {
        // Errors are rewrapped as SimException, whose message runFit reports.
        throw SimException(std::string("Fitting: ") + e.what());
    }
    const std::vector<double>& x = a.x.at(0);
    // The record is interpolated from its own axis onto the slice's x along axis 0.
    const HComplexData grid = out.data.regrid(x, out.xaxArray[0], 0);
    const NDArray& first = grid.getHyperData(0);
    if (first.ndim() != 1 || first.size() != x.size()) return std::nullopt;
    std::vector<double> curve(x.size());
    // Each point is the real part times Multiplier times Integral; for example, 2 × 0.5 × 3 gives
    // 3.
    for (std::size_t k = 0; k < curve.size(); ++k) curve[k] = multiplier * integral * first.data()[k].real();
    return line(std::move(curve));
}

}  // namespace

std::shared_ptr<const ModelSpec> makeExternalModel(ExternalSettings settings) {
    auto m = std::make_shared<ModelSpec>();
    m->key = "external";
    // Without a script the model has no names and its curve is always absent.
    if (settings.script) {
        m->singleNames = {"Offset", "Multiplier"};
        m->multiNames = externalMultiNames(*settings.script);
    }
    m->dim = 1;
    // The settings are moved into the closure. The runner and captured output are shared pointers,
    // so copies of the model share them with the frame.
    m->func = [s = std::move(settings), names = m->multiNames](const ModelArgs& a, std::span<const double> singles,
                                                               std::span<const double> multis) {
        return externalCurve(s, names, a, singles, multis);
    };
    return m;
}

// ------------------------------------------------------------ frames

void ParamFrame::setNames(std::vector<std::string> singles, std::vector<std::string> multis,
                          const Defaults& defaults) {
    // A copy of the current type info is edited, so whatever info_ pointed at before stays
    // unchanged; the frame then owns its copy.
    auto info = std::make_shared<FitTypeInfo>(*info_);
    info->singleNames = std::move(singles);
    info->multiNames = std::move(multis);
    Defaults d;
    // Each single and multi name takes its default from `defaults`, or (0.0, false) when absent.
    for (const auto* names : {&info->singleNames, &info->multiNames})
        for (const auto& n : *names) {
            const auto it = defaults.find(n);
            d[n] = it == defaults.end() ? std::make_pair(0.0, false) : it->second;
        }
    ownInfo_ = std::move(info);
    info_ = ownInfo_.get();
    defaults_ = std::move(d);
    // Cached records and curves are cleared because they were built for the old names.
    for (auto& r : records_) r.reset();
    for (auto& c : curves_) c.reset();
    checkFitParamList(location_);
}

void ParamFrame::analyseScript(const std::string& text) {
    if (info_->key != "external") throw FittingException("Fitting: Only an external fit takes a script");
    // These are the starting values of the external fit's parameters; Lorentz starts at 10.
    const Defaults defaults = {{"Offset", {0.0, true}},   {"Multiplier", {1.0, true}}, {"Integral", {1.0, false}},
                               {"Lorentz", {10.0, false}}, {"Gauss", {0.0, true}}};
    setNames({"Offset", "Multiplier"}, externalMultiNames(text), defaults);
    // Any earlier Script entry is removed first, so the trailer holds exactly one.
    std::erase_if(trailer_, [](const auto& kv) { return kv.first == "Script"; });
    trailer_.emplace_back("Script", text);
}

std::optional<std::string> ParamFrame::script() const {
    for (const auto& [k, v] : trailer_)
        if (k == "Script") return v;
    return std::nullopt;
}

std::string ParamFrame::command() const {
    for (const auto& [k, v] : header_)
        if (k == "Command") return v;
    // "simpson" is returned when the header has no Command entry.
    return "simpson";
}

void ParamFrame::setCommand(const std::string& command) {
    // Only an existing Command entry is changed; none is added.
    for (auto& [k, v] : header_)
        if (k == "Command") v = command;
}

void ParamFrame::setFunction(std::string text) {
    if (info_->key != "function") throw FittingException("Fitting: Only a function fit takes a function");
    // Line breaks become spaces before the names are read and the text is stored as one header
    // value.
    std::replace_if(text.begin(), text.end(), [](char c) { return c == '\n' || c == '\r'; }, ' ');
    setNames({}, placeholderNames(text), {});
    // Only an existing Function entry is changed; none is added.
    for (auto& [k, v] : header_)
        if (k == "Function") v = text;
}

std::string ParamFrame::function() const {
    for (const auto& [k, v] : header_)
        if (k == "Function") return v;
    return {};
}

void applyTextSettings(ParamFrame& frame, const ParamFile& file) {
    if (frame.key() == "external") {
        bool fromFile = false;
        for (const auto& [k, v] : file.trailer)
            if (k == "Script") {
                // Each Script entry replaces the last, so the last one in the file wins.
                frame.analyseScript(v);
                fromFile = true;
            }
        for (const auto& [k, v] : file.header)
            if (k == "Command") {
                frame.setCommand(v);
                fromFile = true;
            }
        // The external settings are flagged as coming from the file only when a Script or Command
        // entry was found.
        if (fromFile) frame.setExternalFromFile(true);
    } else if (frame.key() == "function") {
        for (const auto& [k, v] : file.header)
            if (k == "Function") frame.setFunction(v);
    }
}

}  // namespace tarvik::sim
