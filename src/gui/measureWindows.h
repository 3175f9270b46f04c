#pragma once
// The calculator windows of the Fitting menu that measure the displayed
// slice without changing it: signal to noise, line width, centre of mass and
// integrals. "C&alc" computes and leaves the window open; "&Close" closes it
// and drops the running-sum curves. The measurements are in view/measurements.h.
#include "gui/processingWindows.h"

#include <memory>
#include <optional>
#include <vector>

class QComboBox;
class QLabel;

namespace tarvik {

// "Signal to noise": picks cycle through the four index fields.
class SNWindow : public PickingToolWindow {
public:
    explicit SNWindow(WorkspaceHost* father);
    void applyFunc() override;
    void picked(long long index) override;
    // Return in an index field: read the fields in order, stop silently at
    // the first unreadable one, compute when all are readable.
    void checkValues();
    QLineEdit* minNoise;
    QLineEdit* maxNoise;
    QLineEdit* minSignal;
    QLineEdit* maxSignal;
    QLineEdit* snrEntry;

private:
    void compute(const std::vector<long long>& v);
    std::vector<FormField*> fields_;
    int pickNum_ = 0;
};

// "FWHM": width at half maximum and at 0.55 % of the maximum.
class FWHMWindow : public PickingToolWindow {
public:
    explicit FWHMWindow(WorkspaceHost* father);
    void applyFunc() override;
    void picked(long long index) override;
    // Return in a field or a new unit: recompute, silently nothing when a
    // field cannot be read.
    void checkValues();
    QLineEdit* startEntry;
    QLineEdit* endEntry;
    QComboBox* unitDrop;
    QLineEdit* fwhmEntry;
    QLineEdit* fwhm055Entry;

private:
    void compute(long long start, long long end);
    int unit() const;
    FormField* start_;
    FormField* end_;
    std::vector<int> units_;
    bool pickEnd_ = false;
};

// "Centre of Mass": one range, or a rectangle in a contour view.
class COMWindow : public PickingToolWindow {
public:
    explicit COMWindow(WorkspaceHost* father);
    ~COMWindow() override;
    void applyFunc() override;
    void picked(long long index) override;
    // In a contour view a pick also sets the y start or end (its row).
    void pickedAt(const std::vector<double>& position) override;
    // Return in a range field: check, round, clamp and rewrite only.
    void checkValues();
    bool twoAxes() const { return yStart_ != nullptr; }
    QLineEdit* xStartEntry;
    QLineEdit* xEndEntry;
    QComboBox* xUnitDrop;
    QLineEdit* xComEntry;
    // Contour views only.
    QLineEdit* yStartEntry = nullptr;
    QLineEdit* yEndEntry = nullptr;
    QComboBox* yUnitDrop = nullptr;
    QLineEdit* yComEntry = nullptr;

private:
    void compute();
    FormField* xStart_;
    FormField* xEnd_;
    FormField* yStart_ = nullptr;
    FormField* yEnd_ = nullptr;
    std::unique_ptr<FormField> yFields_[2];  // own the two above
    std::vector<int> xUnits_, yUnits_;
    bool pickEnd_ = false;
};

// "Integrals": rows of ranges with their integrals, scaled so that one row
// reads a typed value; the running sums are drawn over the data.
class IntegralsWindow : public PickingToolWindow {
public:
    explicit IntegralsWindow(WorkspaceHost* father);
    void applyFunc() override;
    void picked(long long index) override;
    // Reads every row, writes the integrals, draws the running sums.
    void compute();
    // Return in row `row`'s integral field: that row shows the typed value.
    void setScale(std::size_t row);
    struct Row {
        QLineEdit* start;
        QLineEdit* end;
        QLineEdit* integral;
        std::optional<double> value;  // unscaled
    };
    const std::vector<Row>& rows() const { return rows_; }
    double scale() const { return scale_; }

private:
    void addRow(long long start);
    std::vector<Row> rows_;
    double scale_ = 1.0;
    bool pickEnd_ = false;
};

void registerMeasureActions(ActionRegistry& registry);

} // namespace tarvik
