#pragma once
// The rules of the apodization window without its widgets: slider and step
// scales, the shifting presets, the "Axis:" choices and the reading of the
// fields into the arguments of `apodize`.
#include <array>
#include <optional>
#include <string>
#include <utility>
#include <vector>
#include "view/stepMultiplier.h"

namespace tarvik::apodization {

inline constexpr int RESOLUTION = 10000;  // slider steps

// Line broadening (Hz) at the slider's end: 100 * sw / N.
double sliderMaximum(double sw, std::size_t points);
// Field value of a slider position: position * maximum / RESOLUTION.
double sliderValue(int position, double maximum);
// One click of "<"/">" before the keyboard multiplier: 0.5 * sw / N.
double stepSize(double sw, std::size_t points);
using tarvik::stepMultiplier;

std::string lbText(double value);      // "%.4g"
std::string presetText(double value);  // "%.9f"

struct ShiftingPreset {
    const char* text;
    double value;
};
// "User Defined" first (value 0); the value field is editable only with it.
const std::array<ShiftingPreset, 11>& shiftingPresets();

// Dimension numbers (counted from 1) offered as shifting axis: all but the
// current axis (counted from 0), increasing.
std::vector<long long> axisChoices(std::size_t ndim, long long currentAxis);

// The factors in the order their fields are read.
enum class Factor { Lorentzian, Gaussian, Cos2Frequency, Cos2Phase, Hamming, Shift, Shifting };
const char* fieldMessage(Factor f);

// What the window shows: the ticks and the texts of the fields.
struct ApodInputs {
    bool lorOn = false, gaussOn = false, cos2On = false, hammingOn = false, shiftOn = false, shiftingOn = false;
    std::string lor = "0.00", gauss = "0.00", cos2Frequency = "1", cos2Phase = "0", hamming = "1", shift = "0",
                shifting = "0.00";
    long long shiftingChoice = 1;  // the chosen dimension number (from 1)
};

// The arguments of `apodize` (without axis and selection).
struct ApodParams {
    std::optional<double> lor, gauss;
    std::pair<std::optional<double>, std::optional<double>> cos2;
    std::optional<double> hamming;
    double shift = 0.0;
    double shifting = 0.0;
    std::optional<long long> shiftingAxis;
};

// Reads the fields of the ticked factors in the fixed order; the first
// unreadable one raises TarvikException with its message. `length` is bound
// to `length` in the expressions.
ApodParams readApod(const ApodInputs& in, long long length);

}  // namespace tarvik::apodization
