/*
 * Turns an axis's unit choice into the factor applied to its stored values and into its label.
 */
#include "view/units.h"

#include <cmath>

namespace tarvik {

double getAxMult(int spec, int axType, bool ppm, double freq, std::optional<double> ref) {
    if (spec == 1) {
        // Without a reference the spectrometer frequency serves: freq 500e6 gives 0.002 per Hz.
        if (ppm) return 1e6 / ref.value_or(freq);
        return 1.0 / std::pow(1000.0, axType);
    }
    return std::pow(1000.0, axType);
}

std::string getLabel(int spec, long long axis, int axType, bool ppm) {
    const std::string dim = "D" + std::to_string(axis + 1);
    // Indices outside 0..2 would overrun the label tables.
    if (axType < 0 || axType > 2) return "User defined " + dim;
    if (spec == 1) return "Frequency " + dim + " " + (ppm ? std::string("[ppm]") : std::string(FREQ_LABELS[axType]));
    return "Time " + dim + " " + TIME_LABELS[axType];
}

}  // namespace tarvik
