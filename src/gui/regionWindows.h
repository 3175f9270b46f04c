#pragma once
// The region tool windows: reductions of the current axis over one or more
// index ranges (integral, sum, extremes, their positions, average), and the
// one-range windows (extract a part, subtract a region's average). Ranges are
// typed or picked in pairs; with "Result in new workspace" the workspace stays
// as it is and the result opens as a new one.
#include "gui/processingWindows.h"

#include "core/spectrum.h"
#include "core/value.h"

#include <functional>
#include <optional>
#include <vector>

namespace tarvik {

// Several ranges: one row per range, the last row being the one filled.
class RegionWindow : public PickingToolWindow {
public:
    // The view operation: (starts, ends, newSpec) → the new record with newSpec.
    using Operation = std::function<std::optional<Spectrum>(Current1D&, const Value&, const Value&, bool)>;
    RegionWindow(WorkspaceHost* father, const char* title, Operation op);
    void applyFunc() override;
    void picked(long long index) override;

    struct Row {
        QLineEdit* start;
        QLineEdit* end;
        QPushButton* remove;
    };
    // The stored values; −1 marks a field whose last input was unreadable.
    std::vector<long long> startVal, endVal;
    int partIter = 0;  // completed rows
    bool first = true;  // the next pick sets a start
    const std::vector<Row>& rows() const { return rows_; }
    QCheckBox* newSpec;

    // Editing of row `row`'s start (or end) field finished.
    void setVal(std::size_t row, bool isStart);
    // "X" of row `row`.
    void deleteRow(std::size_t row);

private:
    void addRow();
    // Finds the row of a widget (rows move up when one is deleted).
    std::optional<std::size_t> rowOf(const QWidget* w) const;
    Operation op_;
    std::vector<Row> rows_;
};

// One range: start and end fields one above the other.
class RegionWindow2 : public PickingToolWindow {
public:
    using Operation = std::function<std::optional<Spectrum>(Current1D&, long long, long long, bool)>;
    using Preview = std::function<void(Current1D&, long long, long long)>;
    // Without `offerNewSpec` there is no "Result in new workspace"; without
    // `preview` nothing is drawn.
    RegionWindow2(WorkspaceHost* father, const char* title, Operation op, bool offerNewSpec, Preview preview = {});
    void applyFunc() override;
    void picked(long long index) override;
    // Return in either field: re-read both, write back, preview.
    void checkValues();
    QLineEdit* startEntry;
    QLineEdit* endEntry;
    QCheckBox* newSpec = nullptr;

private:
    void preview();
    Operation op_;
    Preview preview_;
    long long start_ = 0, end_ = 0;  // the last good values
    bool first_ = true;
};

void registerRegionActions(ActionRegistry& registry);

} // namespace tarvik
