#pragma once
// Contour view: a two-axis plane as contour lines, with a projection above
// (along x) and one to the right (along y), and optionally the diagonal.
// It takes its plane as the stack view does, without a trace selection.
//
// Contouring is cached by the plane's values, the levels and the sign, so
// redraws that change neither (projections, diagonal, units, colours) and
// every zoom or pan reuse the lines.
#include "view/contour.h"
#include "view/currentStacked.h"

#include <array>

namespace tarvik {

class CurrentContour : public CurrentStacked {
public:
    const ViewTraits& traits() const override;
    ViewKind kind() const override { return ViewKind::Contour; }

    // Additional contour sets (fits): x and y in stored units, one plane each
    // (rows along y, row-major), one colour code each.
    struct ExtraPlanes {
        std::vector<std::vector<double>> x, y, z;
        std::vector<std::string> colors;
    };
    void showFid(const std::optional<HComplexData>& oldData = std::nullopt, const ExtraCurves& extra = {}) override;
    void showContours(const std::optional<HComplexData>& oldData, const ExtraPlanes& extra);
    void plotReset(bool xReset = true, bool yReset = true) override;
    void resetSpacing() override {}

    // The seven level settings, stored together, then a redraw. A multiplier
    // of 0 is refused ("Invalid value for contour multiplier"), nothing kept.
    void setLevels(int numLevels, double maxLevels, double minLevels, int limitType, int contourSign, int contourType,
                   double multiValue);
    // Store only; the caller then redraws the projections (clearProj, showProj).
    void setProjLimits(bool on, const std::array<std::optional<long long>, 4>& limits);
    void setProjPos(const std::array<long long, 2>& pos);
    void setProjType(int type, int direc);  // direc 1 top, 2 right
    void setProjTraces(long long index, int direc);  // direc 0 top, 1 right
    void clearProj();
    void showProj();

    // Shift + wheel: the lowest level divided by 1.1 per notch, at most 100 %.
    void altScroll(const MouseEvent& event) override;
    void altReset() override {}

    // What is drawn: the plane (rows along y), x and y in display units.
    const std::vector<double>& plane() const { return z_; }
    std::size_t rows() const { return rows_; }
    std::size_t cols() const { return cols_; }
    const std::vector<double>& xValues() const { return x_; }
    const std::vector<double>& yValues() const { return y_; }
    // The contour maximum M of the last redraw, and its levels (positive and
    // negative, as drawn).
    double contourMax() const { return M_; }
    const std::vector<double>& positiveLevels() const { return posLevels_; }
    const std::vector<double>& negativeLevels() const { return negLevels_; }
    // Marching-squares runs so far (the cache's misses).
    std::size_t contourRuns() const { return runs_; }

protected:
    using CurrentStacked::CurrentStacked;
    friend std::unique_ptr<Current1D> makeView(ViewKind, ViewHost&, std::shared_ptr<Workspace>, const Current1D*);
    std::vector<double> pickAt(double x, double y) const override;
    void pickMotion(double x, double y) override;

private:
    // The plane of hypercomplex part 0 of `data` reduced by the displayed component.
    std::vector<double> reduce(const NDArray& part) const;
    void addContours(const std::vector<double>& z, std::size_t rows, std::size_t cols, const std::vector<double>& xs,
                     const std::vector<double>& ys, const std::optional<Rgba>& color, double alpha, bool useCache);
    struct ProjSource {
        std::vector<double> z;
        std::size_t rows = 0, cols = 0;
        std::vector<double> xs, ys;
        Rgba color;
    };
    void addProjections(const std::vector<double>& z, std::size_t rows, std::size_t cols, const std::vector<double>& xs,
                        const std::vector<double>& ys, const Rgba& color);
    void makePanes();
    std::pair<std::size_t, std::size_t> nearest(double x, double y) const;

    std::vector<double> z_, x_, y_;
    std::size_t rows_ = 0, cols_ = 0;
    double M_ = 0.0;
    std::vector<double> posLevels_, negLevels_;
    std::size_t runs_ = 0;
    // the planes of the preview background and the fits, projected beneath the main one
    std::vector<ProjSource> projExtra_;

    // contours of the main plane, in grid coordinates and as drawn
    struct Cache {
        std::vector<double> plane;
        std::size_t rows = 0, cols = 0;
        std::vector<double> levels;
        int sign = 0;
        std::vector<ContourLevel> lines;
        std::vector<double> xs, ys;  // display values the series were made for
        std::vector<std::pair<Series, Series>> series;
    };
    std::array<Cache, 2> cache_;  // positive, negative
};

}  // namespace tarvik
