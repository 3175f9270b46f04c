/*
 * Supports the apodisation dialog: slider positions become values scaled by sw/points, values are
 * formatted for text fields, and the shifting presets and selectable axes are listed. readApod
 * evaluates the text of every enabled field into ApodParams, throwing with that field's message
 * for the first text that does not evaluate.
 */
#include "view/apodRules.h"

#include "core/exceptions.h"
#include "core/safeEval.h"

#include <cmath>
#include <cstdio>

namespace tarvik::apodization {

namespace {

std::string format(const char* fmt, double value) {
    // NaN is spelled "nan" whatever the format; longer output is cut to the 63 characters of the
    // buffer.
    if (std::isnan(value))
        return "nan";
    char buf[64];
    std::snprintf(buf, sizeof buf, fmt, value);
    return buf;
}

}  // namespace

double sliderMaximum(double sw, std::size_t points) {
    // 100 point spacings in Hz: sw 10000 over 1000 points gives 1000; zero points give 0 instead
    // of a division by zero.
    return points == 0 ? 0.0 : 100.0 * sw / static_cast<double>(points);
}

double sliderValue(int position, double maximum) { return position * maximum / RESOLUTION; }

// Half the point spacing: sw 10000 over 1000 points gives 5.
double stepSize(double sw, std::size_t points) { return points == 0 ? 0.0 : 0.5 * sw / static_cast<double>(points); }

// Four significant digits for the broadening field, nine decimals for a preset ratio.
std::string lbText(double value) { return format("%.4g", value); }
std::string presetText(double value) { return format("%.9f", value); }

const std::array<ShiftingPreset, 11>& shiftingPresets() {
    static const std::array<ShiftingPreset, 11> presets{{
        {"User Defined", 0.0},
        {"Spin 3/2, -3Q (7/9)", 7.0 / 9.0},
        {"Spin 5/2, 3Q (19/12)", 19.0 / 12.0},
        {"Spin 5/2, -5Q (25/12)", 25.0 / 12.0},
        {"Spin 7/2, 3Q (101/45)", 101.0 / 45.0},
        {"Spin 7/2, 5Q (11/9)", 11.0 / 9.0},
        {"Spin 7/2, -7Q (161/45)", 161.0 / 45.0},
        {"Spin 9/2, 3Q (91/36)", 91.0 / 36.0},
        {"Spin 9/2, 5Q (95/36)", 95.0 / 36.0},
        {"Spin 9/2, 7Q (7/18)", 7.0 / 18.0},
        {"Spin 9/2, -9Q (31/6)", 31.0 / 6.0},
    }};
    return presets;
}

std::vector<long long> axisChoices(std::size_t ndim, long long currentAxis) {
    std::vector<long long> out;
    for (std::size_t d = 0; d < ndim; ++d)
        if (static_cast<long long>(d) != currentAxis)
            out.push_back(static_cast<long long>(d) + 1);
    return out;
}

const char* fieldMessage(Factor f) {
    switch (f) {
    case Factor::Lorentzian: return "Apodize: Lorentzian value is not valid!";
    case Factor::Gaussian: return "Apodize: Gaussian value is not valid!";
    case Factor::Cos2Frequency: return "Apodize: cos^2 frequency value is not valid!";
    case Factor::Cos2Phase: return "Apodize: cos^2 phase value is not valid!";
    case Factor::Hamming: return "Apodize: Hamming value is not valid!";
    case Factor::Shift: return "Apodize: Shift value is not valid!";
    case Factor::Shifting: return "Apodize: Shifting value is not valid!";
    }
    return "";
}

ApodParams readApod(const ApodInputs& in, long long length) {
    // Each text is evaluated with the data length; a failure throws that field's message.
    auto read = [length](const std::string& text, Factor f) {
        const std::optional<double> v = safeEvalReal(text, length);
        if (!v)
            throw TarvikException(fieldMessage(f));
        return *v;
    };
    ApodParams p;
    // Only enabled fields are read, in this order, so the first invalid enabled field decides the
    // message; disabled ones keep ApodParams' defaults.
    if (in.lorOn)
        p.lor = read(in.lor, Factor::Lorentzian);
    if (in.gaussOn)
        p.gauss = read(in.gauss, Factor::Gaussian);
    if (in.cos2On) {
        p.cos2.first = read(in.cos2Frequency, Factor::Cos2Frequency);
        p.cos2.second = read(in.cos2Phase, Factor::Cos2Phase);
    }
    if (in.hammingOn)
        p.hamming = read(in.hamming, Factor::Hamming);
    if (in.shiftOn)
        p.shift = read(in.shift, Factor::Shift);
    if (in.shiftingOn) {
        p.shifting = read(in.shifting, Factor::Shifting);
        // Converts the 1-based axis choice back to an axis index.
        p.shiftingAxis = in.shiftingChoice - 1;
    }
    return p;
}

}  // namespace tarvik::apodization
