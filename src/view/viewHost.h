#pragma once
// How a view talks to its workspace: the user's defaults, the macro being
// recorded, the canvas and the panels. The workspace window implements
// ViewHost; tests implement it with a recorder.
#include "core/macro.h"

#include <array>
#include <string>

namespace tarvik {

// The user's plot defaults (kept by the main window's settings); the values
// here are the factory values.
struct ViewDefaults {
    bool showTitle = true;
    int units = 1;  // axType of new views
    bool ppm = false;
    std::string color = "#1F77B4";
    double linewidth = 1.0;
    int minXTicks = 12;
    int minYTicks = 8;
    std::array<bool, 2> grids{false, false};
    bool zeroScroll = true;  // the wheel scales y toward zero
    double zoomStep = 1.0;  // wheel steps are multiplied by it
    std::string colorMap = "seismic";
    bool contourConst = true;
    std::string posColor = "#1F77B4";
    std::string negColor = "#FF7F0E";
    double widthRatio = 3.0;
    double heightRatio = 3.0;
    bool diagonalBool = false;
    double diagonalMult = 1.0;
};

class ViewHost {
public:
    virtual ~ViewHost() = default;
    // Read at every use, so changed settings apply at once.
    virtual const ViewDefaults& defaults() const {
        static const ViewDefaults factory;
        return factory;
    }
    // An operation succeeded: its step goes into the macro being recorded
    // (if any). Never called for a failed operation. The recorder of the
    // workspaces that makeView builds for a bare record.
    virtual void addMacro(const MacroStep& step) = 0;
    // The view's scene changed; the canvas repaints (Scene revisions say what).
    virtual void redraw() {}
    // A two-axis view can no longer show the data: replace it by a fresh 1D view.
    virtual void rescue() {}
    // The stack spacing changed by the wheel or a reset (side panel field).
    virtual void spacingChanged(double /*spacing*/) {}
    // The contour levels changed by the wheel (fractions; side panel fields).
    virtual void contourLevelsChanged(double /*minLevels*/, double /*maxLevels*/) {}
};

}  // namespace tarvik
