#pragma once
// A workspace stand-in that records what a view hands to it, and small data.
#include "core/spectrum.h"
#include "view/viewFactory.h"

#include <memory>
#include <vector>

namespace tarvik::test {

struct RecordingHost : ViewHost {
    ViewDefaults settings;
    std::vector<MacroStep> steps;
    int redraws = 0, rescues = 0;
    std::vector<double> spacings;
    const ViewDefaults& defaults() const override { return settings; }
    void addMacro(const MacroStep& step) override { steps.push_back(step); }
    void redraw() override { ++redraws; }
    void rescue() override { ++rescues; }
    void spacingChanged(double s) override { spacings.push_back(s); }
};

// A record of the given shape filled with k (flat index), time domain.
inline std::shared_ptr<Spectrum> ramp(Shape shape, double freq = 100e6, double sw = 1000.0) {
    NDArray a(shape);
    for (std::size_t i = 0; i < a.size(); ++i) a.mutableData()[i] = cplx(static_cast<double>(i), 0.0);
    const std::size_t n = shape.size();
    auto s = std::make_shared<Spectrum>(a, std::vector<double>(n, freq), std::vector<double>(n, sw));
    s->name = "spectrum1";
    return s;
}

// One-dimensional record with the given values.
inline std::shared_ptr<Spectrum> oneD(const std::vector<cplx>& values, int spec = 0, double freq = 100e6,
                                      double sw = 1000.0) {
    Spectrum::Options o;
    o.spec = std::vector<int>{spec};
    auto s = std::make_shared<Spectrum>(NDArray::vector(values), std::vector<double>{freq}, std::vector<double>{sw}, o);
    s->name = "spectrum1";
    return s;
}

}  // namespace tarvik::test
