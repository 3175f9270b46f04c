// Reads arbitrary bytes as a fit parameter file, applies what was read to an
// external and a function fit (script, command and function set their
// parameter names), writes the frames' files and reads them again: the
// second reading must give the same names, script, command and function.
// Nothing is run: the frames have no program runner.
#include "core/exceptions.h"
#include "sim/paramFrame.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

using namespace tarvik;
using namespace tarvik::sim;

ParamFrame frameOf(const std::string& key) {
    SpectrumOptions o;
    o.spec = {1};
    Spectrum s(NDArray(Shape{8}), {100e6}, {1000.0}, o);
    s.resetXax();
    FrameData d;
    d.master = std::move(s);
    d.axes = {0};
    return ParamFrame(key, std::move(d));
}

// Whether a head value survives writing: "#?" inside it starts a names
// line, and a value ending in 20 "#" makes its line the separator.
bool representable(const std::string& value) {
    if (value.find("#?") != std::string::npos) return false;
    std::size_t run = 0;
    while (run < value.size() && value[value.size() - 1 - run] == '#') ++run;
    return run < 20;
}

void roundTrip(const std::string& key, const ParamFile& file) {
    ParamFrame f = frameOf(key);
    try {
        applyParamFile(f, file);
    } catch (const FittingException&) {
        return;
    }
    if (!representable(f.function()) || !representable(f.command())) return;
    const std::string text = paramFileText(f, {"fuzz", "01-01-01 00:00:00", 4});
    ParamFrame g = frameOf(key);
    try {
        applyParamFile(g, parseParamFile(text, g.trailerKeys()));
    } catch (const FittingException&) {
        __builtin_trap();  // what we write must read back
    }
    if (g.info().singleNames != f.info().singleNames || g.info().multiNames != f.info().multiNames) __builtin_trap();
    if (g.function() != f.function() || g.command() != f.command()) __builtin_trap();
    if (g.script().has_value() != f.script().has_value()) __builtin_trap();
    // without multi names there are no component lines to count
    if (!f.info().multiNames.empty() && g.record().count != f.record().count) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    ParamFile file;
    try {
        file = parseParamFile(text, {"Script"});
    } catch (const FittingException&) {
        return 0;
    }
    roundTrip("external", file);
    roundTrip("function", file);
    roundTrip("peakdeconv", file);
    return 0;
}
