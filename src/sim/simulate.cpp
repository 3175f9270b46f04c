/*
 * Evaluates one fit-type model without a fit. parseAssignments turns NAME=VALUE texts into the map
 * that simulateLike reads as parameter overrides. simulateLike takes the first slice of the
 * template, moves time-domain axes of spectral models to frequency, derives data-dependent
 * defaults from that slice, overrides them, builds the model with the extras and the slice's axes,
 * and wraps the evaluated curve in a new Spectrum of the slice's shape.
 */
#include "simulate.h"

#include "fitTypes.h"

#include "core/exceptions.h"
#include "core/safeEval.h"

#include <algorithm>
#include <cmath>

namespace tarvik::sim {

std::map<std::string, std::string> parseAssignments(const std::vector<std::string>& texts, const std::string& option) {
    std::map<std::string, std::string> out;
    for (const auto& t : texts) {
        // Only the first "=" splits: "a=b=c" gives name "a" and value "b=c"; an empty value is
        // kept.
        const auto eq = t.find('=');
        if (eq == std::string::npos || eq == 0) throw FittingException(option + " needs NAME=VALUE, not '" + t + "'");
        const std::string name = t.substr(0, eq);
        if (!out.emplace(name, t.substr(eq + 1)).second) throw FittingException(option + " gives '" + name + "' twice");
    }
    return out;
}

Spectrum simulateLike(const Spectrum& templ, const std::string& key, const std::map<std::string, std::string>& sets,
                      const std::map<std::string, std::string>& extras) {
    const FitTypeInfo* info = fitTypeInfo(key);
    if (!info) throw FittingException("Unknown fit type '" + key + "'");
    // Only types with per-component parameter names can be simulated.
    if (info->multiNames.empty()) throw FittingException("The fit type '" + key + "' cannot be simulated");
    const std::size_t n = templ.ndim(), dim = info->dim;
    if (n < dim) throw FittingException("This data has too little dimensions for this type of fit");
    std::vector<long long> axes;
    // The model axes are the last dim ones: with 3 axes and dim 1, only axis 2.
    for (std::size_t a = n - dim; a < n; ++a) axes.push_back(static_cast<long long>(a));
    Spectrum slice = templ.getSlice(axes, std::vector<long long>(n, 0));
    // Relaxation and diffusion keep their axes unchanged.
    const bool spectral = key != "relax" && key != "diffusion";
    if (spectral)
        for (std::size_t a = 0; a < dim; ++a)
            if (slice.spec[a] == 0) {
                // a time-domain template: the model lives on its frequency axis
                slice.spec[a] = 1;
                slice.resetXax(static_cast<long long>(a));
            }

    // the defaults that depend on the data, from the slice's real values
    const NDArray& values = slice.getHyperData(0);
    // Over real parts only; an empty slice leaves the maximum at -infinity and the sum at 0.
    double maxValue = -std::numeric_limits<double>::infinity(), sum = 0.0;
    for (std::size_t i = 0; i < values.size(); ++i) {
        maxValue = std::max(maxValue, values.data()[i].real());
        sum += values.data()[i].real();
    }
    double full = sum;
    // A Riemann sum over the model axes: a sum of 1000 over 1000 points of sw 10000 gives 10000.
    for (std::size_t a = 0; a < dim; ++a) full *= slice.sw[a] / static_cast<double>(slice.shape()[a]);
    auto defaults = fitDefaults(key, maxValue, full);

    for (const auto& [name, text] : sets) {
        if (!defaults.count(name))
            throw FittingException("The fit type '" + key + "' has no parameter '" + name + "'");
        const auto v = safeEval(text, EvalKind::FI, EvalNames{});
        // A set value must evaluate to a finite number; it replaces only the first element of the
        // default pair.
        if (!v || !v->isNumber() || !std::isfinite(v->toDouble()))
            throw FittingException("Fitting: One of the inputs is not valid");
        defaults[name].first = v->toDouble();
    }
    std::vector<double> singles, multis;
    // Names are read in the fit type's order, which fixes the argument positions the model
    // expects.
    for (const auto& name : info->singleNames) singles.push_back(defaults.at(name).first);
    for (const auto& name : info->multiNames) multis.push_back(defaults.at(name).first);

    DataContext ctx;
    for (std::size_t a = 0; a < dim; ++a) {
        ctx.points.push_back(slice.shape()[a]);
        ctx.freq.push_back(slice.freq[a]);
        ctx.sw.push_back(slice.sw[a]);
    }
    const auto model = buildModel(key, extras, ctx);
    const ModelArgs args{slice.xaxArray, slice.freq, slice.sw, 1.0, {}};
    // One component: the multi values form a single-entry list.
    const std::optional<NDArray> curve = evaluateModel(*model, args, singles, {multis});
    if (!curve) throw FittingException("Fitting: The fitting function didn't output anything");

    SpectrumOptions o;
    o.spec = slice.spec;
    o.wholeEcho = std::vector<bool>(dim, false);
    o.ref = slice.ref;
    o.xaxArray = slice.xaxArray;
    o.name = templ.name;
    o.history = {"Simulated with the " + info->title + " model"};
    return Spectrum(curve->reshape(slice.shape()), slice.freq, slice.sw, o);
}

}  // namespace tarvik::sim
