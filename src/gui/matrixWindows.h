#pragma once
// Tool windows of the Matrix and Combine menus that change the shape or the
// values of the data: deleting points, splitting, concatenating, inserting
// and combining another workspace, reordering, regridding, shearing,
// multiplying and normalizing. Each applies one view operation along the
// current axis on Ok.
#include "core/value.h"
#include "gui/processingWindows.h"

#include <memory>
#include <optional>
#include <vector>

class QComboBox;

namespace tarvik {

// "Delete": removes the listed points (negative indices count from the end).
class DeleteWindow : public ToolWindows {
public:
    explicit DeleteWindow(WorkspaceHost* father);
    void applyFunc() override;
    void preview();
    QLineEdit* posEntry;

private:
    Value indices() const;
};

// "Split": cuts the current axis into sections along a new outer axis.
class SplitWindow : public ToolWindows {
public:
    explicit SplitWindow(WorkspaceHost* father);
    void applyFunc() override;
    void preview();
    QLineEdit* splitEntry;
};

// "Concatenate": joins the data along one of the outer axes.
class ConcatenateWindow : public ToolWindows {
public:
    explicit ConcatenateWindow(WorkspaceHost* father);
    void applyFunc() override;
    QComboBox* axes;
};

// "Insert": the whole data of another workspace inserted at an index.
class InsertWindow : public ToolWindows {
public:
    explicit InsertWindow(WorkspaceHost* father);
    void applyFunc() override;
    void preview();
    QLineEdit* posEntry;
    QComboBox* wsEntry;

private:
    FormField* pos_;
};

// "Add", "Subtract", "Multiply", "Divide" with the data of another workspace.
class CombineWindow : public ToolWindows {
public:
    // mode 0 add, 1 subtract, 2 multiply, 3 divide
    CombineWindow(WorkspaceHost* father, int mode);
    void applyFunc() override;
    QComboBox* wsEntry;

private:
    int mode_;
};

// The sampled positions typed or read from a file of whitespace-separated
// integers ("&Browse"), shared by the reorder and reconstruction windows.
class PositionsPart {
public:
    PositionsPart(ToolWindows* window, int firstRow);
    // Reads the chosen file into the field; a file that is not a list of
    // integers leaves the field as it was and says so on the status line.
    void browse();
    // The field in general mode; nullopt when not a list or an array of
    // numbers (a single number is not a list).
    std::optional<std::vector<double>> values() const;
    QLineEdit* entry;
    int nextRow() const { return nextRow_; }

private:
    ToolWindows* window_;
    int nextRow_;
};

// "Reorder": puts the traces at the given positions of a (longer) axis.
class ReorderWindow : public ToolWindows {
public:
    explicit ReorderWindow(WorkspaceHost* father);
    void applyFunc() override;
    void browse() override;
    QLineEdit* valEntry;
    QLineEdit* lengthEntry;

private:
    std::unique_ptr<PositionsPart> positions_;
};

// "Regrid": new points between a minimum and a maximum in the shown unit.
class RegridWindow : public ToolWindows {
public:
    // Opens the window on frequency data; nothing on time data;
    // "Regrid: Regrid not possible with size 1" on a one-point axis.
    static RegridWindow* open(WorkspaceHost& father);
    void applyFunc() override;
    QComboBox* typeDrop;
    QLineEdit* minEntry;
    QLineEdit* maxEntry;
    QLineEdit* pointsEntry;
    QString unit() const { return unit_; }

private:
    explicit RegridWindow(WorkspaceHost* father);
    // Hz per shown unit.
    double factor_ = 1.0;
    QString unit_;
    // The limits as they opened, so that Ok on the shown texts keeps them exactly.
    QString minText_, maxText_;
    double minHz_ = 0.0, maxHz_ = 0.0;
};

// "Shearing": shears the data along one axis in proportion to another.
class ShearingWindow : public ToolWindows {
public:
    explicit ShearingWindow(WorkspaceHost* father);
    void applyFunc() override;
    void preset(int index);
    void rewrite();
    QComboBox* presets;
    QLineEdit* shearEntry;
    QComboBox* dirEntry;
    QComboBox* axEntry;
    QCheckBox* toRefCheck;
};

// "Multiply": by one number or by one value per point.
class MultiplyWindow : public ToolWindows {
public:
    explicit MultiplyWindow(WorkspaceHost* father);
    void applyFunc() override;
    void preview();
    QLineEdit* valEntry;

private:
    Value values() const;
};

// "Normalize": scales so that the integral, maximum or minimum of a range of
// the displayed slice becomes the multiplier.
class NormalizeWindow : public PickingToolWindow {
public:
    explicit NormalizeWindow(WorkspaceHost* father);
    ~NormalizeWindow() override;
    void applyFunc() override;
    void picked(long long index) override;
    // Return in start or end, or a new type: round, clamp and rewrite.
    void checkValues();
    QLineEdit* minEntry;
    QLineEdit* maxEntry;
    QComboBox* typeDrop;
    QLineEdit* multiplierEntry;

private:
    FormField* start_;
    FormField* end_;
    FormField* multiplier_;
    std::unique_ptr<Form> multForm_;  // the multiplier, below the type
    bool pickEnd_ = false;
};

void registerMatrixActions(ActionRegistry& registry);

} // namespace tarvik
