#pragma once
// The base of every view: display limits, the mouse rules on the plot
// (wheel zoom, zoom box, pan, double-click reset, point picking) and the axis
// ranges of the scene. Events are plain values; the plot surface converts
// the toolkit's events and reports the axes' pixel rectangle.
#include "view/scene.h"
#include "view/viewHost.h"

#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace tarvik {

enum class MouseButton { None = 0, Left = 1, Middle = 2, Right = 3 };

struct Modifiers {
    bool shift = false, control = false, alt = false, meta = false;
    bool shiftAlone() const { return shift && !control && !alt && !meta; }
    bool controlAlone() const { return control && !shift && !alt && !meta; }
};

struct MouseEvent {
    MouseButton button = MouseButton::None;
    bool dblclick = false;
    double px = 0.0, py = 0.0;  // pixels, y downwards
    std::optional<double> xdata, ydata;  // data coordinates; empty outside the axes
    double step = 0.0;  // wheel notches, positive away from the user, may be fractional
    Modifiers modifiers;  // held at the time of the event
};

// Pixel rectangle of the main axes inside the canvas.
struct AxesRect {
    double left = 0.0, top = 0.0, width = 1.0, height = 1.0;
};

// Picking: modes 1 and 2 deliver (index, x, y) of the drawn point nearest in
// x on release of the left button; mode 3 delivers (x index, x, value,
// y index, y) on every motion inside the axes. Picking stays on after the
// callback only if the callback armed it again.
using PickCallback = std::function<void(const std::vector<double>& position)>;

// Class constants a view type changes.
struct ViewTraits {
    int ndimPlot = 1;
    bool xResize = false;  // switching to or from this type resets x
    bool yResize = false;
    bool invertX = true;  // a spectrum's x axis runs from high to low
    bool invertY = false;
    bool gridPlot = false;
    bool zeroScrollAllowed = true;
    Marker marker = Marker::None;
    LineStyle lineStyle = LineStyle::Solid;
    double yMargin = 0.05;  // of the data span, added by plotReset
    bool stackSelection = false;  // keeps the trace selection (stack and array views)
    bool previewCurves = true;  // previews draw their curves over the data (not the contour view)
};

class PlotFrame {
public:
    explicit PlotFrame(ViewHost& host);
    virtual ~PlotFrame() = default;
    PlotFrame(const PlotFrame&) = delete;
    PlotFrame& operator=(const PlotFrame&) = delete;

    virtual const ViewTraits& traits() const;

    // display limits, in display units
    double xminlim = -1.0, xmaxlim = 1.0, yminlim = -1.0, ymaxlim = 1.0;
    bool logx = false, logy = false;

    // interaction state
    bool leftMouse = false, rightMouse = false;
    std::optional<double> zoomX1, zoomY1, zoomX2, zoomY2;
    std::optional<double> panX, panY;
    int peakPick = 0;
    PickCallback peakPickFunc;

    const Scene& scene() const { return scene_; }
    void setAxesRect(const AxesRect& r) { rect_ = r; }
    const AxesRect& axesRect() const { return rect_; }
    // Data coordinates of a pixel by the axes' transform, also outside the
    // axes; empty when the transform is degenerate.
    std::optional<std::pair<double, double>> pixelToData(double px, double py) const;
    std::pair<double, double> dataToPixel(double x, double y) const;
    // An event at a pixel with its data position filled in as the surface does.
    MouseEvent eventAt(double px, double py, MouseButton button = MouseButton::None) const;

    void setLog(bool logX, bool logY);
    void peakPickReset();

    void buttonPress(const MouseEvent& event);
    void buttonRelease(const MouseEvent& event);
    void pan(const MouseEvent& event);
    void scroll(const MouseEvent& event);

    // hooks of the views
    virtual void plotReset(bool /*xReset*/ = true, bool /*yReset*/ = true) {}
    virtual void altScroll(const MouseEvent& /*event*/) {}
    virtual void altReset() {}
    virtual void kill() {}
    // Domain of displayed axis `dim` (-1 current, -2 the other): 1 spectrum.
    virtual int spec(int /*dim*/ = -1) const { return 0; }
    virtual std::size_t displayedAxes() const { return 1; }

    // Writes the limits into the scene's axes and asks for a repaint.
    void applyLimits();

protected:
    ViewHost& host_;
    Scene scene_;
    AxesRect rect_;

    // drawn data, for picking and limit resets
    std::vector<Series> line_xdata, line_ydata;
    std::vector<Series> line_xdata_extra, line_ydata_extra;

    // Mode 3 readout at a pointer position; the base finds the nearest x of
    // the first main line.
    virtual void pickMotion(double x, double y);
    // What a pick on release at (x, y) delivers; empty: nothing. The base
    // takes the drawn point nearest in x: (index, x, y).
    virtual std::vector<double> pickAt(double x, double y) const;
    void dataChanged() { ++scene_.dataRevision; }
    void overlayChanged() { ++scene_.overlayRevision; }

private:
    std::optional<std::pair<double, double>> dragPosition(const MouseEvent& event) const;
    void clearGuides();
};

}  // namespace tarvik
