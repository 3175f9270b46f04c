#pragma once
// The ten fit types (FITTYPEDICT): titles, parameter names, defaults and the
// models with their extra bundles.
#include "czjzek.h"
#include "fitEngine.h"
#include "mqmas.h"

#include <array>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tarvik::sim {

struct FitTypeInfo {
    std::string key, title;
    std::vector<std::string> singleNames, multiNames, extraNames;
    std::vector<std::size_t> fftAxes, fftshiftAxes;
    std::size_t dim = 1;
};

// In table order; nullptr for an unknown key.
const std::vector<FitTypeInfo>& FITTYPEDICT();
const FitTypeInfo* fitTypeInfo(const std::string& key);

// Default [value, fixed] of every parameter of a fit type for data whose
// largest value is `maxValue` and whose integral is `full`.
std::map<std::string, std::pair<double, bool>> fitDefaults(const std::string& key, double maxValue, double full);

// Clean-up of a fitted free value (checkResults): absolute values of widths,
// time constants and couplings, asymmetries folded onto their ranges.
// `convention` is the CSA shift convention (Definition3 is eta or kappa).
double checkResult(const std::string& key, const std::string& name, double value, int convention = 0);
// Clean-up of one CSA site's fitted Definition1..3 together: checkResult on
// each free value, and in the span-skew convention a negative fitted span is
// written as its absolute value with the skew negated (the same tensor).
std::array<double, 3> checkCsaDefinition(std::array<double, 3> values, const std::array<bool, 3>& free,
                                         int convention);

// Models with their bundles.
std::shared_ptr<const ModelSpec> makeRelaxModel();
std::shared_ptr<const ModelSpec> makeDiffusionModel(double gamma, double delta, double bigDelta);
std::shared_ptr<const ModelSpec> makePeakModel();
std::shared_ptr<const ModelSpec> makeCsaModel(CsaSettings s);
std::shared_ptr<const ModelSpec> makeQuadModel(QuadSettings s);
std::shared_ptr<const ModelSpec> makeCzjzekModel(CzjzekSettings s);
std::shared_ptr<const ModelSpec> makeMqmasModel(MqmasSettings s);
std::shared_ptr<const ModelSpec> makeMqmasCzjzekModel(MqmasCzjzekSettings s);

// What a model built from settings texts needs to know about the data (the
// library of the Czjzek types is generated on the model's last axis).
struct DataContext {
    std::vector<std::size_t> points;  // per model axis
    std::vector<double> freq, sw;     // per model axis
};

// Builds the model of `key` from settings given as their list texts (the
// names of EXTRANAMES, e.g. I=3/2, spinType=Static, cheng=20, satBool=False,
// and for the Czjzek types the library settings CQgrid, Etagrid, CQmin,
// CQmax, Etamin, Etamax, I, cheng). Unset settings take their defaults.
// FittingException for an unknown key, an unknown setting or a bad value.
// `library`, when given, is the Czjzek types' library (generated or loaded
// before); otherwise they generate one from the library settings.
std::shared_ptr<const ModelSpec> buildModel(const std::string& key, const std::map<std::string, std::string>& extras,
                                            const DataContext& context, std::stop_token stop = {},
                                            std::shared_ptr<const CzjzekLibrary> library = nullptr);

}  // namespace tarvik::sim
