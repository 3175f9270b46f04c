#pragma once
// Windows that give the current axis its values: user-defined x values
// ("User defined x-axis") and the ppm reference ("Reference").
#include "gui/processingWindows.h"

#include <string>
#include <utility>
#include <vector>

class QComboBox;
class QStackedWidget;
class QTableWidget;

namespace tarvik {

// "User defined x-axis": typed values, an expression, or a linear or
// logarithmic axis; Return previews, Ok sets them.
class XaxWindow : public ToolWindows {
public:
    explicit XaxWindow(WorkspaceHost* father);
    void applyFunc() override;
    // The values by the chosen input; TarvikException with the message.
    std::vector<double> getValues() const;
    void preview();
    QComboBox* typeDrop;
    QLineEdit* exprEntry;
    QLineEdit* linStartEntry;
    QLineEdit* linStopEntry;
    QLineEdit* logStartEntry;
    QLineEdit* logStopEntry;
    QTableWidget* table;

private:
    QStackedWidget* stack_;
};

// "Reference": the frequency of a line (typed or picked) is put at a ppm
// value, the resulting reference set on the axis and, when named, stored.
class RefWindow : public PickingToolWindow {
public:
    // "Setting ppm is only available for frequency data" on a time axis (no window).
    static RefWindow* open(WorkspaceHost& father);
    // References from `path` (the program's References.txt by default).
    RefWindow(WorkspaceHost* father, const QString& referencesPath);
    void applyFunc() override;
    void picked(long long index) override;
    // Return in the frequency or ppm field: rewrites both when both read.
    void rewrite();
    QLineEdit* nameEntry;
    QLineEdit* freqEntry;
    QComboBox* refSecond;
    QLineEdit* refEntry;

private:
    std::vector<std::pair<std::string, std::string>> secondary_;
};

void registerAxisActions(ActionRegistry& registry);

} // namespace tarvik
