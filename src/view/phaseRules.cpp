/*
 * Angle arithmetic of the phasing window: wrapping into [-180, 180), slider scaling, text and unit
 * conversion, and the PhaseState updates. setFirst shifts the zero order so the phase at the pivot
 * stays put. step and setAuto work on a copy and assign it only after every check passes, so a
 * TarvikException leaves the angles unchanged.
 */
#include "view/phaseRules.h"

#include "core/exceptions.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>

namespace tarvik::phasing {

namespace {

const char* const ZERO_MESSAGE = "Phasing: zero order value input is not valid!";
const char* const FIRST_MESSAGE = "Phasing: first order value input is not valid!";

// 90 degrees against the 180 limit gives step 500; a zero-order angle of 1000 gives about 5556,
// which is clamped to 1000. A NaN angle centres the slider.
int sliderPosition(double degrees, double limit) {
    const double v = degrees / limit * RESOLUTION;
    if (std::isnan(v))
        return 0;
    // Clamped before converting: far angles must not overflow the int.
    return static_cast<int>(std::nearbyint(std::clamp(v, -RESOLUTION, RESOLUTION)));
}

}  // namespace

// Shifting by 180 around the modulo maps 190 to -170, -190 to 170 and 180 to -180.
double wrap(double degrees) {
    double r = std::fmod(degrees + 180.0, 360.0);
    if (r < 0.0)
        r += 360.0;
    // A tiny negative remainder plus 360 rounds to 360 itself.
    if (r >= 360.0)
        r = 0.0;
    return r - 180.0;
}

double zeroFromSlider(int position) { return position / RESOLUTION * P0LIMIT; }
double firstFromSlider(int position) { return position / RESOLUTION * P1LIMIT; }
int sliderFromZero(double degrees) { return sliderPosition(degrees, P0LIMIT); }
int sliderFromFirst(double degrees) { return sliderPosition(degrees, P1LIMIT); }

std::string angleText(double value) {
    if (std::isnan(value))
        return "nan";
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.3f", value);
    return buf;
}

double toRadians(double degrees) { return degrees * std::numbers::pi / 180.0; }
double toDegrees(double radians) { return radians * 180.0 / std::numbers::pi; }

void PhaseState::setZero(double degrees) {
    if (!std::isfinite(degrees))
        throw TarvikException(ZERO_MESSAGE);
    zeroVal = wrap(degrees);
}

void PhaseState::setFirst(double degrees) {
    if (!std::isfinite(degrees))
        throw TarvikException(FIRST_MESSAGE);
    // Without a pivot (time-domain data) nothing is compensated, whatever sw is.
    const double shift = pivotVal == 0.0 ? 0.0 : (degrees - firstVal) * pivotVal / sw;
    const double zero = zeroVal - shift;
    if (!std::isfinite(zero))
        throw TarvikException(FIRST_MESSAGE);
    zeroVal = wrap(zero);
    firstVal = degrees;
}

void PhaseState::step(double zeroField, double step0, double firstField, double step1) {
    const double zero = zeroField + step0 * PHASE0STEP;
    if (!std::isfinite(zero))
        throw TarvikException(ZERO_MESSAGE);
    PhaseState next = *this;
    next.zeroVal = wrap(zero);
    // The compensation is measured from the stored first order, not from firstField, and is
    // applied to the already stepped zero order.
    next.setFirst(firstField + step1 * PHASE1STEP);
    *this = next;
}

void PhaseState::setPivot(double hz) {
    if (!std::isfinite(hz))
        throw TarvikException("Phasing: pivot input is not valid!");
    pivotVal = hz;
}

void PhaseState::setAuto(const std::vector<double>& radians) {
    if (radians.empty())
        return;
    PhaseState next = *this;
    next.setZero(toDegrees(radians[0]));
    if (radians.size() > 1) {
        const double first = toDegrees(radians[1]);
        if (!std::isfinite(first))
            throw TarvikException(FIRST_MESSAGE);
        next.firstVal = first;
    }
    *this = next;
}

}  // namespace tarvik::phasing
