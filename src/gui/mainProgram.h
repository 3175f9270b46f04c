#pragma once
// The one top-level window: owns the workspaces, the settings in force and
// the error list, and is where every failed user action is reported.
#include "gui/errorHandling.h"
#include "gui/settings.h"

#include <QList>
#include <QMainWindow>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <utility>

class QLabel;
class QSplitter;
class QTabWidget;
class QUrl;

namespace tarvik {

class MainProgram : public QMainWindow, public Settings {
    Q_OBJECT
public:
    inline static const QString VERSION = QStringLiteral("v1.0");

    explicit MainProgram(QWidget* parent = nullptr);

    // (time "HH:MM:SS", record) in order of capture.
    QList<QPair<QString, ErrorRecord>> errors;
    QPointer<QWidget> mainWindow;   // window of the current workspace tab
    QList<QWidget*> workspaces;
    QStringList workspaceNames;
    int workspaceNum = 0;
    QString lastLocation;
    bool allowChange = true;

    void resetDefaults();
    void loadDefaults();
    // Raises TarvikException when the settings file could not be written.
    void saveDefaults();

    void dispMsg(const QString& msg, const QString& color = QString());
    void dispError(const ErrorRecord& error);

    // Runs `action` with the current workspace window.
    void mainWindowCheck(const std::function<void(QWidget*)>& action);

    // Loads files as new workspaces. Loading arrives with the workspaces;
    // until then this reports that it is not available.
    virtual void loadData(const QStringList& paths);

    void handlePaste();
    void handleCopy();
    void openRefMan();
    void openTutorial();
    void fileQuit();

    // Every user action runs through here: nothing it throws escapes.
    template <class F>
    void guarded(F&& action) noexcept {
        try {
            std::forward<F>(action)();
        } catch (...) {
            exception_hook();
        }
    }

    // Routes the exception in flight; call only inside a catch block.
    void exception_hook() noexcept;

    QTabWidget* tabs() const { return tabs_; }
    QLabel* logo() const { return logo_; }
    QSplitter* splitter() const { return splitter_; }

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

    // Asks whether to close; tests replace the modal box.
    virtual bool confirmClose();

private:
    void loadUrls(const QList<QUrl>& urls);
    void openLocal(const QString& path, const QString& what);

    QSplitter* splitter_ = nullptr;
    QLabel* logo_ = nullptr;
    QTabWidget* tabs_ = nullptr;
};

} // namespace tarvik
