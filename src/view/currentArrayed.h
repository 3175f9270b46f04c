#pragma once
// Array view: the traces of a two-axis slice side by side along x, each cut
// to the x range (zminlim, zmaxlim) in stored units and started `spacing`
// after the one before. One tick per trace names its stacked-axis value.
#include "view/currentStacked.h"

namespace tarvik {

class CurrentArrayed : public CurrentStacked {
public:
    const ViewTraits& traits() const override;
    ViewKind kind() const override { return ViewKind::Array; }

    // The x range of each trace, stored units.
    double zminlim = 0.0, zmaxlim = 0.0;

    void showFid(const std::optional<HComplexData>& oldData = std::nullopt, const ExtraCurves& extra = {}) override;
    // With `resetRange` the x range becomes the whole current axis first;
    // then spacing = 1.1 × the width of the shown points.
    void resetSpacing(bool resetRange);
    void resetSpacing() override;
    // A unit switch keeps the y zoom.
    void setAxType(int val, bool update = true, int num = -1) override;
    // Indices of the current axis drawn for each trace: strictly inside the
    // range, or all of them when none is.
    std::vector<std::size_t> shownPoints() const;

protected:
    using CurrentStacked::CurrentStacked;
    friend std::unique_ptr<Current1D> makeView(ViewKind, ViewHost&, std::shared_ptr<Workspace>, const Current1D*);
    // A pick delivers the data point under the pointer: its index along the
    // current axis and its own x, not the drawn offset.
    std::vector<double> pickAt(double x, double y) const override;
    // The range comes from the view this one duplicates.
    void takeRangeFrom(const Current1D* like);
    bool keepRange_ = false;

private:
    // per drawn main line: the data index of each drawn point
    std::vector<std::shared_ptr<const std::vector<std::size_t>>> pickIndex_;
    std::vector<std::size_t> pickLine_;  // main line numbers in line_xdata
};

}  // namespace tarvik
