#pragma once
// The arithmetic of the phasing window, kept apart from the widgets so it can
// be checked headless: angle wrapping, slider scales, pivot compensation and
// step multipliers. Angles in degrees, frequencies in Hz.
#include <string>
#include <vector>
#include "view/stepMultiplier.h"

namespace tarvik::phasing {

inline constexpr double RESOLUTION = 1000.0;  // slider half range in steps
inline constexpr double P0LIMIT = 180.0;      // zero-order angle at the slider's end
inline constexpr double P1LIMIT = 540.0;      // first-order angle at the slider's end
inline constexpr double PHASE0STEP = 1.0;     // degrees per step-button click
inline constexpr double PHASE1STEP = 1.0;

// Into [-180, 180), with a modulo that is never negative.
double wrap(double degrees);

double zeroFromSlider(int position);
double firstFromSlider(int position);
// Nearest slider position (half to even), stopped at the slider's ends.
int sliderFromZero(double degrees);
int sliderFromFirst(double degrees);

using tarvik::stepMultiplier;

// "%.3f", as every angle and the pivot are shown.
std::string angleText(double value);

double toRadians(double degrees);
double toDegrees(double radians);

// The angles of the window. Every change goes through here so that the phase
// at the pivot stays where it was when only the first order moves. Changes
// that would leave a non-finite angle raise TarvikException with the message
// of the field they came from, and change nothing.
struct PhaseState {
    double zeroVal = 0.0;
    double firstVal = 0.0;
    double pivotVal = 0.0;
    double sw = 1.0;  // spectral width of the current axis

    void setZero(double degrees);  // wraps
    // A new first-order angle: the zero order moves by -delta * pivot / sw.
    void setFirst(double degrees);
    // Zero order from its field plus step0, first order from its field plus
    // step1 (steps in degrees, already multiplied).
    void step(double zeroField, double step0, double firstField, double step1);
    void setPivot(double hz);
    // Results of the automatic phasing (radians; the first order only when given).
    void setAuto(const std::vector<double>& radians);
};

}  // namespace tarvik::phasing
