#pragma once
// Multi view: the current 1-D slice over slices of other records (overlays).
// An overlay holds its record by shared ownership, so it stays drawable
// after the workspace it came from is closed; later processing of that
// record shows at the next redraw.
#include "view/current1D.h"

#include <array>

namespace tarvik {

class CurrentMulti : public Current1D {
public:
    const ViewTraits& traits() const override;
    ViewKind kind() const override { return ViewKind::Multi; }

    void showFid(const std::optional<HComplexData>& oldData = std::nullopt, const ExtraCurves& extra = {}) override;

    std::vector<Overlay>& overlays() { return viewSettings.overlays; }
    const std::vector<Overlay>& overlays() const { return viewSettings.overlays; }
    // Appends an overlay (its last axis, positions 0, the next cycle colour,
    // scale 1, offset and shift 0) and redraws.
    void addExtraData(std::shared_ptr<Spectrum> data, const std::string& name);
    void delExtraData(std::size_t num);
    // Stores the overlay's displayed axis and positions (the caller redraws).
    void setExtraSlice(std::size_t num, std::vector<long long> axes, std::vector<long long> locList);
    void setExtraColor(std::size_t num, const Rgba& color);
    void setExtraScale(std::size_t num, double scale);
    void setExtraOffset(std::size_t num, double offset);
    void setExtraShift(std::size_t num, double shift);
    // The colour as three integers 0–255 (each component × 255, truncated).
    std::array<int, 3> getExtraColor(std::size_t num) const;
    // Positions of one overlay, or of all when `num` is empty, back to 0.
    void resetExtraLocList(std::optional<std::size_t> num = std::nullopt);

protected:
    using Current1D::Current1D;
    friend std::unique_ptr<Current1D> makeView(ViewKind, ViewHost&, std::shared_ptr<Workspace>, const Current1D*);

private:
    Overlay& at(std::size_t num);
    // The overlay's slice, repairing a displayed axis or positions that no longer fit.
    Spectrum overlaySlice(Overlay& o) const;
};

}  // namespace tarvik
