#pragma once
// Windows that show information: the processing history of a workspace, the
// list of unexpected errors, and the about window.
#include "gui/errorHandling.h"
#include "gui/toolWindows.h"

#include <QList>
#include <QPair>

class QListWidget;
class QPlainTextEdit;
class QTabWidget;
class QTextEdit;

namespace tarvik {

// "Processing history": the record's history, one line per step, unwrapped.
class HistoryWindow : public ToolWindows {
public:
    explicit HistoryWindow(WorkspaceHost* father);
    QPlainTextEdit* text;
};

// Captured errors as (time "HH:mm:ss", record), oldest first.
using ErrorList = QList<QPair<QString, ErrorRecord>>;

// The detail of one error as rich text: the time, the kind and message, then
// the trace line by line; every text is escaped before the breaks go in.
QString errorDetailHtml(const QString& time, const ErrorRecord& error);

// "Error Messages": one red row per captured error; choosing a row shows it.
class errorWindow : public ToolWindows {
public:
    errorWindow(ToolHost* father, ErrorList errors);
    QListWidget* list;
    QTextEdit* detail;

private:
    void showError(int row);
    ErrorList errors_;
};

// The run-time libraries and their versions, one line each ("Qt 6.4.2").
QStringList libraryVersionLines();

// "About Tarvik": the logo over the Version, Thanks and License tabs.
class aboutWindow : public ToolWindows {
public:
    explicit aboutWindow(ToolHost* father);
    QTabWidget* tabs;
    QTextEdit* versionText;
    QTextEdit* thanksText;
    QTextEdit* licenseText;
};

// History and About; the error window is opened by the main window, which
// owns the error list.
void registerInfoWindowActions(ActionRegistry& registry);

} // namespace tarvik
