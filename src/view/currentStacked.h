#pragma once
// Stack view: the traces of a two-axis slice drawn above each other, each
// raised by `spacing`. The trace selection (stackBegin, stackEnd, stackStep)
// picks which traces of the stacked axis are shown.
#include "view/current1D.h"

namespace tarvik {

class CurrentStacked : public Current1D {
public:
    const ViewTraits& traits() const override;
    ViewKind kind() const override { return ViewKind::Stack; }

    // Two-axis slice with the trace selection; asks the host to fall back to
    // a 1D view (and returns false) when the master has one dimension.
    bool upd() override;
    void showFid(const std::optional<HComplexData>& oldData = std::nullopt, const ExtraCurves& extra = {}) override;
    // Empty entries mean start, end and step 1. A step below 1 raises.
    void stackSelect(std::optional<long long> begin, std::optional<long long> end, std::optional<long long> step);
    void setSpacing(double spacing);
    // |smallest difference between consecutive traces| + 0.1 × data span.
    void resetSpacing() override;
    void altScroll(const MouseEvent& event) override;  // spacing × 1.1^step
    void altReset() override;

protected:
    using Current1D::Current1D;
    friend std::unique_ptr<Current1D> makeView(ViewKind, ViewHost&, std::shared_ptr<Workspace>, const Current1D*);
    // A pick reports the trace's own value, without its k·spacing.
    std::vector<double> pickAt(double x, double y) const override;

private:
    std::vector<double> pickOffsets_;  // per main line in line_ydata
};

}  // namespace tarvik
