#pragma once

namespace tarvik {

// How many steps one click of a "<"/">" button makes: Control 10,
// Shift 100, both 1000.
constexpr int stepMultiplier(bool control, bool shift) {
    if (control && shift) return 1000;
    if (control) return 10;
    if (shift) return 100;
    return 1;
}

}  // namespace tarvik
