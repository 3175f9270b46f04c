#pragma once
// Window functions (apodization) as plain maths, shared by the record's
// apodize operation and the apodization window that draws the curves.
#include <cstddef>
#include <optional>
#include <vector>

namespace tarvik {

// Coefficient α of the Hamming window.
inline constexpr double HAMMING_ALPHA = 0.53836;

// The window types; an absent entry contributes no factor. The cos² factor
// needs both its frequency and its phase (degrees).
struct WindowSettings {
    std::optional<double> lor = {};    // Lorentzian broadening, Hz
    std::optional<double> gauss = {};  // Gaussian broadening, Hz
    std::optional<double> cos2Frequency = {};
    std::optional<double> cos2Phase = {};
    std::optional<double> hamming = {};

    bool hasCos2() const { return cos2Frequency && cos2Phase; }
    // True when at least one factor is applied.
    bool any() const { return lor || gauss || hasCos2() || hamming; }
};

// Times of the n points of a time signal sampled at sw: j / sw.
std::vector<double> windowTimes(std::size_t n, double sw);

// The n weights of the window for a signal sampled at sw whose echo top lies
// at `shift` seconds. With wholeEcho the second half mirrors the first.
std::vector<double> apodize(std::size_t n, double sw, double shift, const WindowSettings& w, bool wholeEcho);

}  // namespace tarvik
