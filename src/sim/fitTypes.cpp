/*
 * Describes each fit type, gives its starting values, tidies fitted values, and turns text
 * settings into immutable ModelSpec objects that wrap the simulation kernels. buildModel finds the
 * key in FITTYPEDICT and checks the extras through Settings. It then fills a kernel settings
 * struct, builds an orientation table or a Czjzek library, and calls one of the make*Model
 * factories. spec copies the table entry's names, transform axes and dimension into the model.
 * Each factory's lambda reads singles and multis by position in that entry's singleNames and
 * multiNames order, so a table row and its lambda must change together.
 */
#include "fitTypes.h"

#include "core/exceptions.h"
#include "core/safeEval.h"

#include <algorithm>
#include <cmath>

namespace tarvik::sim {

namespace {

// The length is read into n before the call because v is moved into the constructor in the same
// call; reading it inside the call would leave the order of the two steps unspecified.
NDArray line(std::vector<cplx> v) {
    const std::size_t n = v.size();
    return NDArray(Shape{n}, std::move(v));
}

// key must be a FITTYPEDICT key: info is dereferenced without a null check. The model gets its own
// copies of the names and axes, so it does not depend on the table entry.
std::shared_ptr<const ModelSpec> spec(const std::string& key, ModelFunction f) {
    const FitTypeInfo* info = fitTypeInfo(key);
    auto m = std::make_shared<ModelSpec>();
    m->key = key;
    m->singleNames = info->singleNames;
    m->multiNames = info->multiNames;
    m->fftAxes = info->fftAxes;
    m->fftshiftAxes = info->fftshiftAxes;
    m->dim = info->dim;
    m->func = std::move(f);
    return m;
}

}  // namespace

// Function-local static built once, on first use. The fields follow FitTypeInfo: key, title,
// singles, multis, extras, fftAxes, fftshiftAxes, dim. For example, peakdeconv transforms and
// shifts axis 0, mqmas transforms axes 0 and 1, and mqmasczjzek transforms only axis 0. "external"
// and "function" have no factory here, so buildModel rejects them.
const std::vector<FitTypeInfo>& FITTYPEDICT() {
    static const std::vector<FitTypeInfo> table = {
        {"relax", "Relaxation Curve", {"Amplitude", "Constant"}, {"Coefficient", "T"}, {}, {}, {}, 1},
        {"diffusion", "Diffusion Curve", {"Amplitude", "Constant"}, {"Coefficient", "D"}, {}, {}, {}, 1},
        {"peakdeconv", "Lorentzian/Gaussian", {"Offset", "Multiplier"}, {"Position", "Integral", "Lorentz", "Gauss"},
         {}, {0}, {0}, 1},
        {"csadeconv", "CSA", {"Offset", "Multiplier", "Spinspeed"},
         {"Definition1", "Definition2", "Definition3", "Integral", "Lorentz", "Gauss"},
         {"spinType", "satBool", "angle", "shiftdef", "cheng", "numssb"}, {0}, {}, 1},
        {"quaddeconv", "Quadrupole", {"Offset", "Multiplier", "Spinspeed"},
         {"Position", "Cq", "eta", "Integral", "Lorentz", "Gauss"},
         {"spinType", "satBool", "angle", "cheng", "I", "numssb"}, {0}, {}, 1},
        {"quadczjzek", "Czjzek", {"Offset", "Multiplier"},
         {"Position", "Sigma", "Cq0", "eta0", "Integral", "Lorentz", "Gauss"}, {"method", "d"}, {0}, {}, 1},
        {"external", "External", {}, {}, {}, {}, {}, 1},
        {"function", "Function", {}, {}, {}, {}, {}, 1},
        {"mqmas", "MQMAS", {"Offset", "Multiplier", "Spinspeed"},
         {"Position", "Cq", "eta", "Integral", "Lorentz2", "Gauss2", "Lorentz1", "Gauss1"},
         {"spinType", "angle", "numssb", "cheng", "I", "MQ", "shear", "scale"}, {0, 1}, {}, 2},
        {"mqmasczjzek", "Czjzek MQMAS", {"Offset", "Multiplier"},
         {"Position", "Sigma", "SigmaCS", "Cq0", "eta0", "Integral", "Lorentz2", "Gauss2", "Lorentz1", "Gauss1"},
         {"method", "d", "MQ", "shear", "scale"}, {0}, {}, 2},
    };
    return table;
}

// Linear search. The returned pointer points into the static table and stays valid for the rest of
// the run.
const FitTypeInfo* fitTypeInfo(const std::string& key) {
    for (const auto& t : FITTYPEDICT())
        if (t.key == key) return &t;
    return nullptr;
}

// Each pair is (start value, fixed). maxValue is used only for the Amplitude of relax and
// diffusion, and full only for Integral. For example, relax with maxValue 5 gives Amplitude 5,
// Constant 1, Coefficient -1 and T 1, all free. Unknown keys, "external" and "function" get an
// empty map.
std::map<std::string, std::pair<double, bool>> fitDefaults(const std::string& key, double maxValue, double full) {
    using D = std::map<std::string, std::pair<double, bool>>;
    if (key == "relax")
        return D{{"Amplitude", {maxValue, false}}, {"Constant", {1.0, false}}, {"Coefficient", {-1.0, false}},
                 {"T", {1.0, false}}};
    if (key == "diffusion")
        return D{{"Amplitude", {maxValue, false}}, {"Constant", {0.0, true}}, {"Coefficient", {1.0, false}},
                 {"D", {1e-9, false}}};
    if (key == "peakdeconv")
        return D{{"Offset", {0.0, true}}, {"Multiplier", {1.0, true}}, {"Position", {0.0, false}},
                 {"Integral", {full, false}}, {"Lorentz", {1.0, false}}, {"Gauss", {0.0, true}}};
    if (key == "csadeconv")
        return D{{"Offset", {0.0, true}}, {"Multiplier", {1.0, true}}, {"Spinspeed", {10.0, true}},
                 {"Definition1", {0.0, false}}, {"Definition2", {0.0, false}}, {"Definition3", {0.0, false}},
                 {"Integral", {full, false}}, {"Lorentz", {1.0, false}}, {"Gauss", {0.0, true}}};
    if (key == "quaddeconv")
        return D{{"Offset", {0.0, true}}, {"Multiplier", {1.0, true}}, {"Spinspeed", {10.0, true}},
                 {"Position", {0.0, false}}, {"Cq", {1.0, false}}, {"eta", {0.0, false}},
                 {"Integral", {full, false}}, {"Lorentz", {1.0, false}}, {"Gauss", {0.0, true}}};
    if (key == "quadczjzek")
        return D{{"Offset", {0.0, true}}, {"Multiplier", {1.0, true}}, {"Position", {0.0, false}},
                 {"Sigma", {1.0, false}}, {"Cq0", {0.0, true}}, {"eta0", {0.0, true}},
                 {"Integral", {full, false}}, {"Lorentz", {10.0, false}}, {"Gauss", {0.0, true}}};
    if (key == "mqmas")
        return D{{"Offset", {0.0, true}}, {"Multiplier", {1.0, true}}, {"Spinspeed", {10.0, true}},
                 {"Position", {0.0, false}}, {"Cq", {1.0, false}}, {"eta", {0.0, false}},
                 {"Integral", {full, false}}, {"Lorentz2", {10.0, false}}, {"Gauss2", {0.0, true}},
                 {"Lorentz1", {10.0, false}}, {"Gauss1", {0.0, true}}};
    if (key == "mqmasczjzek")
        return D{{"Offset", {0.0, true}}, {"Multiplier", {1.0, true}}, {"Position", {0.0, false}},
                 {"Sigma", {1.0, false}}, {"SigmaCS", {10.0, false}}, {"Cq0", {0.0, true}}, {"eta0", {0.0, true}},
                 {"Integral", {full, false}}, {"Lorentz2", {10.0, false}}, {"Gauss2", {0.0, true}},
                 {"Lorentz1", {10.0, false}}, {"Gauss1", {0.0, true}}};
    return {};
}

// The absolute-value list is checked first, then eta folding, then the CSA Definition3 rule; any
// other name comes back unchanged. For example, ("peakdeconv", "Lorentz", -2.5) gives 2.5.
// Conventions 2 and 3 are the indices of the eta and kappa shift definitions in buildModel's
// shiftdef choice.
double checkResult(const std::string& key, const std::string& name, double value, int convention) {
    static const std::map<std::string, std::vector<std::string>> absolute = {
        {"relax", {"T"}},
        {"diffusion", {"D"}},
        {"peakdeconv", {"Lorentz", "Gauss"}},
        {"csadeconv", {"Lorentz", "Gauss"}},
        {"quaddeconv", {"Lorentz", "Gauss", "Cq"}},
        {"quadczjzek", {"Lorentz", "Gauss", "Sigma", "Cq0"}},
        {"mqmas", {"Lorentz1", "Gauss1", "Lorentz2", "Gauss2", "Cq"}},
        {"mqmasczjzek", {"Lorentz1", "Gauss1", "Lorentz2", "Gauss2", "Cq0"}},
    };
    if (const auto it = absolute.find(key); it != absolute.end())
        if (std::find(it->second.begin(), it->second.end(), name) != it->second.end()) return std::abs(value);
    if ((key == "quaddeconv" && name == "eta") || (key == "mqmas" && name == "eta") ||
        ((key == "quadczjzek" || key == "mqmasczjzek") && name == "eta0"))
        return foldEta(value);
    // With conventions 0 and 1, Definition3 is a principal value and is left as it is.
    if (key == "csadeconv" && name == "Definition3") {
        if (convention == 2) return foldEta(value);
        if (convention == 3) return foldKappa(value);
    }
    return value;
}

// Only free values are tidied; fixed ones stay as given. The sign flip comes after the folding, so
// the skew that gets negated is the already folded value. The flip happens whenever the span is
// free and negative, even if the skew is fixed.
std::array<double, 3> checkCsaDefinition(std::array<double, 3> values, const std::array<bool, 3>& free,
                                         int convention) {
    for (std::size_t i = 0; i < 3; ++i)
        if (free[i]) values[i] = checkResult("csadeconv", "Definition" + std::to_string(i + 1), values[i], convention);
    if (convention == 3 && free[1] && values[1] < 0.0) {
        values[1] = -values[1];
        values[2] = -values[2];
    }
    return values;
}

// By table order, s = {Amplitude, Constant} and m = {Coefficient, T}. Only the first x axis is
// used.
std::shared_ptr<const ModelSpec> makeRelaxModel() {
    return spec("relax", [](const ModelArgs& a, std::span<const double> s, std::span<const double> m) {
        return std::optional<NDArray>(line(relaxationFunc(a.x.at(0), s[0], s[1], m[0], m[1])));
    });
}

std::shared_ptr<const ModelSpec> makeDiffusionModel(double gamma, double delta, double bigDelta) {
    return spec("diffusion", [=](const ModelArgs& a, std::span<const double> s, std::span<const double> m) {
        return std::optional<NDArray>(line(diffusionFunc(a.x.at(0), gamma, delta, bigDelta, s[0], s[1], m[0], m[1])));
    });
}

// Only s[1], the Multiplier, reaches the kernel; s[0], the Offset, is not passed. m is {Position,
// Integral, Lorentz, Gauss}.
std::shared_ptr<const ModelSpec> makePeakModel() {
    return spec("peakdeconv", [](const ModelArgs& a, std::span<const double> s, std::span<const double> m) {
        return std::optional<NDArray>(line(peakSim(a.x.at(0), a.sw.at(0), a.axMult, s[1], m[0], m[1], m[2], m[3])));
    });
}

// Throws at construction, before any fit, when no orientation table is set. s[2] is Spinspeed,
// m[0..2] are the three definitions and m[3..5] are Integral, Lorentz and Gauss. The stop token
// lets the kernel end early.
std::shared_ptr<const ModelSpec> makeCsaModel(CsaSettings cs) {
    if (!cs.table) throw FittingException("Fitting: No orientation set");
    return spec("csadeconv", [cs](const ModelArgs& a, std::span<const double> s, std::span<const double> m) {
        return std::optional<NDArray>(line(csaFunc(a.x.at(0), a.sw.at(0), a.axMult, cs, s[2], {m[0], m[1], m[2]},
                                                   m[3], m[4], m[5], s[1], a.stop)));
    });
}

// Same layout as CSA, with m = {Position, Cq, eta, Integral, Lorentz, Gauss}, plus the first axis
// frequency.
std::shared_ptr<const ModelSpec> makeQuadModel(QuadSettings q) {
    if (!q.table) throw FittingException("Fitting: No orientation set");
    return spec("quaddeconv", [q](const ModelArgs& a, std::span<const double> s, std::span<const double> m) {
        return std::optional<NDArray>(line(quadFunc(a.x.at(0), a.sw.at(0), a.freq.at(0), a.axMult, q, s[2], m[0], m[1],
                                                    m[2], m[3], m[4], m[5], s[1], a.stop)));
    });
}

// No Spinspeed single exists for this type; m[0..6] follows the seven multi names.
std::shared_ptr<const ModelSpec> makeCzjzekModel(CzjzekSettings c) {
    return spec("quadczjzek", [c](const ModelArgs& a, std::span<const double> s, std::span<const double> m) {
        return std::optional<NDArray>(line(quadCzjzekFunc(a.x.at(0), a.sw.at(0), a.axMult, c, m[0], m[1], m[2], m[3],
                                                          m[4], m[5], m[6], s[1], a.stop)));
    });
}

// checkMq runs before the table check. The kernel returns the two-dimensional grid itself, so
// line() is not applied.
std::shared_ptr<const ModelSpec> makeMqmasModel(MqmasSettings q) {
    checkMq(q.I, q.mq);
    if (!q.table) throw FittingException("Fitting: No orientation set");
    return spec("mqmas", [q](const ModelArgs& a, std::span<const double> s, std::span<const double> m) {
        return std::optional<NDArray>(mqmasFunc(a.x.at(0), a.x.at(1), a.freq.at(0), a.freq.at(1), a.sw.at(0),
                                                a.sw.at(1), a.axMult, q, s[2], m[0], m[1], m[2], m[3], m[4], m[5],
                                                m[6], m[7], s[1], a.stop));
    });
}

std::shared_ptr<const ModelSpec> makeMqmasCzjzekModel(MqmasCzjzekSettings q) {
    checkMq(q.I, q.mq);
    if (!q.library || q.library->rows.empty()) throw FittingException("No library available");
    return spec("mqmasczjzek", [q](const ModelArgs& a, std::span<const double> s, std::span<const double> m) {
        return std::optional<NDArray>(mqmasCzjzekFunc(a.x.at(0), a.x.at(1), a.freq.at(0), a.freq.at(1), a.sw.at(0),
                                                      a.sw.at(1), a.axMult, q, m[0], m[1], m[2], m[3], m[4], m[5],
                                                      m[6], m[7], m[8], m[9], s[1], a.stop));
    });
}

// ------------------------------------------------------------ text settings

namespace {

// Holds a reference to the extras map, so it must not outlive it; buildModel creates and uses each
// instance inside one branch. The constructor rejects any name not in allowed before a value is
// read, so with an empty allowed list any extra throws.
class Settings {
public:
    Settings(const std::string& key, const std::map<std::string, std::string>& extras,
             std::vector<std::string> allowed)
        : key_(key), extras_(extras) {
        for (const auto& [name, value] : extras)
            if (std::find(allowed.begin(), allowed.end(), name) == allowed.end())
                throw FittingException("Unknown setting '" + name + "' for the fit type '" + key + "'");
    }
    bool has(const std::string& name) const { return extras_.count(name) != 0; }
    std::string text(const std::string& name, const std::string& def) const {
        const auto it = extras_.find(name);
        return it == extras_.end() ? def : it->second;
    }
    // The default is text too and goes through the same parser, for example "arctan(sqrt(2))". A
    // non-number or non-finite result throws the given message, or a generic one when the message
    // is empty.
    double number(const std::string& name, const std::string& def, const std::string& message = {}) const {
        const std::string t = text(name, def);
        const auto v = safeEval(t, EvalKind::FI, EvalNames{});
        const auto d = v ? toReal(*v) : std::nullopt;
        if (!d || !std::isfinite(*d))
            throw FittingException(message.empty() ? "Setting '" + name + "' is not valid: " + t : message);
        return *d;
    }
    // The value is rounded to nearest first, and the range check applies to the rounded value,
    // inclusive. For example, "32.4" gives 32, and under the default rounding mode "1.5" gives 2.
    long long integer(const std::string& name, const std::string& def, long long lo, long long hi) const {
        const double v = number(name, def);
        const double r = std::nearbyint(v);
        if (r < static_cast<double>(lo) || r > static_cast<double>(hi))
            throw FittingException("Setting '" + name + "' must lie between " + std::to_string(lo) + " and " +
                                   std::to_string(hi));
        return static_cast<long long>(r);
    }
    // Returns the index in list. alt holds ASCII aliases that match at the same index. The error
    // message names only the primary spellings.
    std::size_t choice(const std::string& name, const std::string& def, const std::vector<std::string>& list,
                       const std::vector<std::string>& alt = {}) const {
        const std::string t = text(name, def);
        for (std::size_t i = 0; i < list.size(); ++i)
            if (list[i] == t || (i < alt.size() && alt[i] == t)) return i;
        std::string options;
        for (const auto& l : list) options += (options.empty() ? "" : ", ") + l;
        throw FittingException("Setting '" + name + "' must be one of: " + options);
    }
    // Only the exact, case-sensitive texts "True" and "False" are accepted.
    bool flag(const std::string& name, bool def) const {
        const std::string t = text(name, def ? "True" : "False");
        if (t == "True") return true;
        if (t == "False") return false;
        throw FittingException("Setting '" + name + "' must be True or False");
    }

private:
    static std::optional<double> toReal(const Value& v) {
        if (!v.isNumber()) return std::nullopt;
        return v.toDouble();
    }
    std::string key_;
    const std::map<std::string, std::string>& extras_;
};

// The index is cast straight to SpinType, so this order is the enum's order.
const std::vector<std::string> kSpinTypes = {"Static", "Finite MAS", "Infinite MAS"};
// Index i gives I = 1 + 0.5·i: "1" gives 1, "3/2" gives 1.5 and "9/2" gives 4.5.
const std::vector<std::string> kSpins = {"1", "3/2", "2", "5/2", "3", "7/2", "4", "9/2"};
// Index i gives I = 1.5 + i: "3/2" gives 1.5 and "9/2" gives 4.5.
const std::vector<std::string> kHalfSpins = {"3/2", "5/2", "7/2", "9/2"};
const std::vector<std::string> kMethods = {"Normal", "Extended"};

}  // namespace

// Each branch parses its settings in order, and the first bad value throws. The Czjzek branches
// may run a long library generation that can be ended through stop.
std::shared_ptr<const ModelSpec> buildModel(const std::string& key, const std::map<std::string, std::string>& extras,
                                            const DataContext& ctx, std::stop_token stop,
                                            std::shared_ptr<const CzjzekLibrary> library) {
    const FitTypeInfo* info = fitTypeInfo(key);
    if (!info) throw FittingException("Unknown fit type '" + key + "'");
    const std::string angleDefault = "arctan(sqrt(2))";
    if (key == "relax") {
        // Built only to reject extras, since relax allows none.
        Settings s(key, extras, {});
        return makeRelaxModel();
    }
    if (key == "diffusion") {
        Settings s(key, extras, {"gamma", "delta", "DELTA"});
        return makeDiffusionModel(s.number("gamma", "42.576"), s.number("delta", "1.0"), s.number("DELTA", "1.0"));
    }
    if (key == "peakdeconv") {
        Settings s(key, extras, {});
        return makePeakModel();
    }
    // "interpolation" (True/False, default False) is a setting of the powder
    // models besides their listed ones: True spreads each orientation
    // triangle over its frequencies instead of binning single orientations
    auto extraWithInterpolation = [&](std::vector<std::string> names) {
        // interpolation is not in any table row's extraNames, so it is appended to the allowed
        // list here.
        names.emplace_back("interpolation");
        return names;
    };
    // cheng must lie in 0..MAXCHENG, default 15. The flag picks which kind of table is built.
    auto tableOf = [](const Settings& s) {
        const int cheng = static_cast<int>(s.integer("cheng", "15", 0, MAXCHENG));
        return s.flag("interpolation", false) ? interpolationTable(cheng) : orientationTable(cheng);
    };
    if (key == "csadeconv") {
        Settings s(key, extras, extraWithInterpolation(info->extraNames));
        CsaSettings c;
        c.spinType = static_cast<SpinType>(s.choice("spinType", "Static", kSpinTypes));
        // The resulting index 0..3 is the convention checkResult and checkCsaDefinition read; 2
        // and 3 select the eta and kappa forms.
        c.convention = static_cast<int>(s.choice(
            "shiftdef", "\u03b411 - \u03b422 - \u03b433",
            {"\u03b411 - \u03b422 - \u03b433", "\u03b4xx - \u03b4yy - \u03b4zz", "\u03b4iso - \u03b4aniso - \u03b7",
             "\u03b4iso - \u03a9 - \u03ba"},
            {"delta_11 - delta_22 - delta_33", "delta_xx - delta_yy - delta_zz", "delta_iso - delta_aniso - eta",
             "delta_iso - omega - kappa"}));
        c.angle = s.number("angle", angleDefault, "Fitting: Rotor Angle is not valid");
        c.steps = static_cast<int>(s.integer("numssb", "32", 2, MAXROTORSTEPS));
        c.table = tableOf(s);
        (void)s.flag("satBool", false);  // listed with the CSA settings; has no effect there
        return makeCsaModel(c);
    }
    if (key == "quaddeconv") {
        Settings s(key, extras, extraWithInterpolation(info->extraNames));
        QuadSettings q;
        q.spinType = static_cast<SpinType>(s.choice("spinType", "Static", kSpinTypes));
        q.satellites = s.flag("satBool", false);
        q.angle = s.number("angle", angleDefault, "Fitting: Rotor Angle is not valid");
        q.steps = static_cast<int>(s.integer("numssb", "32", 2, MAXROTORSTEPS));
        q.I = 1.0 + 0.5 * static_cast<double>(s.choice("I", "3/2", kSpins));
        q.table = tableOf(s);
        return makeQuadModel(q);
    }
    const std::vector<std::string> libNames = {"CQgrid", "Etagrid", "CQmin", "CQmax", "Etamin", "Etamax", "I", "cheng"};
    // Step counts lie in 2..1000 and limits are made absolute, so Etamax "-0.5" becomes 0.5 while
    // "1.2" is rejected.
    auto gridOf = [&](const Settings& s) {
        struct Grid {
            std::size_t cqSteps, etaSteps;
            double cqMin, cqMax, etaMin, etaMax;
        } g{static_cast<std::size_t>(s.integer("CQgrid", "50", 2, 1000)),
            static_cast<std::size_t>(s.integer("Etagrid", "10", 2, 1000)),
            std::abs(s.number("CQmin", "0.0")),
            std::abs(s.number("CQmax", "4.0")),
            std::abs(s.number("Etamin", "0.0")),
            std::abs(s.number("Etamax", "1.0"))};
        if (g.etaMin > 1.0 || g.etaMax > 1.0) throw FittingException("\u03b7 limits must lie within [0, 1]");
        return g;
    };
    if (key == "quadczjzek") {
        std::vector<std::string> allowed = info->extraNames;
        allowed.insert(allowed.end(), libNames.begin(), libNames.end());
        // Library generation uses a QuadSettings, so the quadrupole settings are allowed here too.
        for (const char* n : {"spinType", "angle", "numssb", "satBool", "Spinspeed", "interpolation"})
            allowed.emplace_back(n);
        Settings s(key, extras, allowed);
        CzjzekSettings c;
        c.method = static_cast<int>(s.choice("method", "Normal", kMethods));
        c.d = static_cast<int>(s.integer("d", "5", 1, 5));
        // The grid and the quadrupole settings are parsed even when a library is given, so bad
        // texts still throw then.
        const auto g = gridOf(s);
        QuadSettings q;
        q.I = 1.0 + 0.5 * static_cast<double>(s.choice("I", "3/2", kSpins));
        q.spinType = static_cast<SpinType>(s.choice("spinType", "Infinite MAS", kSpinTypes));
        q.satellites = s.flag("satBool", false);
        q.angle = s.number("angle", angleDefault, "Fitting: Rotor Angle is not valid");
        q.steps = static_cast<int>(s.integer("numssb", "32", 2, MAXROTORSTEPS));
        q.table = tableOf(s);
        const double speed = s.number("Spinspeed", "10.0", "Spin speed value not valid.");
        if (ctx.points.empty()) throw FittingException("This data has too little dimensions for this type of fit");
        // A given library is used as it is; the parsed grid, spin settings and speed are then not
        // used.
        if (library) {
            c.library = std::move(library);
            return makeCzjzekModel(c);
        }
        // Generated on the last data axis with that axis's frequency and spectral width.
        c.library = genLib(ctx.points.back(), g.cqMin, g.cqMax, g.etaMin, g.etaMax, g.cqSteps, g.etaSteps, q,
                           ctx.freq.back(), ctx.sw.back(), speed, stop);
        return makeCzjzekModel(c);
    }
    if (key == "mqmas") {
        // Only the listed extras are allowed, so "interpolation" is rejected, and the table is
        // always a plain orientation table.
        Settings s(key, extras, info->extraNames);
        MqmasSettings q;
        q.spinType = static_cast<SpinType>(s.choice("spinType", "Infinite MAS", kSpinTypes));
        q.angle = s.number("angle", angleDefault, "Fitting: Rotoe Angle is not valid");
        q.steps = static_cast<int>(s.integer("numssb", "32", 2, MAXROTORSTEPS));
        q.I = 1.5 + static_cast<double>(s.choice("I", "3/2", kHalfSpins));
        // Index 0..3 gives MQ 3, 5, 7 or 9.
        q.mq = 3 + 2 * static_cast<int>(s.choice("MQ", "3", {"3", "5", "7", "9"}));
        q.shear = s.number("shear", "0.0");
        q.scale = s.number("scale", "1.0");
        q.table = orientationTable(static_cast<int>(s.integer("cheng", "15", 0, MAXCHENG)));
        return makeMqmasModel(q);
    }
    if (key == "mqmasczjzek") {
        std::vector<std::string> allowed = info->extraNames;
        allowed.insert(allowed.end(), libNames.begin(), libNames.end());
        Settings s(key, extras, allowed);
        MqmasCzjzekSettings q;
        q.method = static_cast<int>(s.choice("method", "Normal", kMethods));
        q.d = static_cast<int>(s.integer("d", "5", 1, 5));
        q.I = 1.5 + static_cast<double>(s.choice("I", "3/2", kHalfSpins));
        q.mq = 3 + 2 * static_cast<int>(s.choice("MQ", "3", {"3", "5", "7", "9"}));
        q.shear = s.number("shear", "0.0");
        q.scale = s.number("scale", "1.0");
        checkMq(q.I, q.mq);
        const auto g = gridOf(s);
        if (ctx.points.size() < 2) throw FittingException("This data has too little dimensions for this type of fit");
        // A zero frequency on either axis throws SimException, not FittingException.
        if (ctx.freq[0] == 0.0 || ctx.freq[1] == 0.0) throw SimException("Sim: Frequency cannot be zero");
        if (library) {
            q.library = std::move(library);
            return makeMqmasCzjzekModel(q);
        }
        // The library is built on the second axis.
        q.library = mqmasLibrary(ctx.points[1], ctx.freq[1], ctx.sw[1], q.I,
                                 static_cast<int>(s.integer("cheng", "15", 0, MAXCHENG)), g.cqMin, g.cqMax, g.etaMin,
                                 g.etaMax, g.cqSteps, g.etaSteps, stop);
        return makeMqmasCzjzekModel(q);
    }
    // Reached by "external" and "function", which have table rows but no model.
    throw FittingException("The fit type '" + key + "' cannot be simulated");
}

}  // namespace tarvik::sim
