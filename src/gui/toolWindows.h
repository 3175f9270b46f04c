#pragma once
// The base of every tool window (an input grid above Cancel/Ok, preview
// through the view, Ok = check, apply, close; Cancel drops the preview) and
// the windows of the workspace shell built on it.
#include "gui/toolHost.h"

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>

class QCheckBox;
class QComboBox;
class QDialogButtonBox;
class QDoubleSpinBox;
class QGridLayout;
class QLineEdit;
class QPushButton;

namespace tarvik {

class ActionRegistry;
class Form;
class FormField;
class OrigListWidget;
class DestListWidget;

// The class constants of a tool window, handed to the base constructor.
struct ToolConfig {
    QString name;
    bool singleSlice = false;
    bool browse = false;
    bool resizable = false;
    bool menuDisable = true;
    bool applyAndClose = true;
    QString cancelName = QStringLiteral("&Cancel");
    QString okName = QStringLiteral("&Ok");
};

// Stand-alone calculators: resizable, menus stay usable, Ok resets, Cancel closes.
inline ToolConfig calculatorConfig(const char* name) {
    return {.name = QString::fromUtf8(name),
            .resizable = true,
            .menuDisable = false,
            .applyAndClose = false,
            .cancelName = QStringLiteral("Close"),
            .okName = QStringLiteral("Reset")};
}

class ToolWindows : public QWidget {
public:
    // On a workspace (data windows) ...
    ToolWindows(WorkspaceHost* father, ToolConfig config);
    // ... or on the program (stand-alone windows).
    ToolWindows(ToolHost* father, ToolConfig config);
    ~ToolWindows() override;

    // Subclasses call this at the end of their constructor, once the grid is
    // filled: it shows the window, fixes its size and disables the menus.
    void finishSetup();

    // Reads and checks the inputs and applies; bad input raises a family
    // exception whose message starts with the window's operation name.
    virtual void applyFunc() {}
    virtual void browse() {}
    void applyAndClose();
    // Cancel (also closing by the window manager): drop the preview, give the
    // menus back, refresh the panels, delete the window.
    virtual void closeWindow();

    const ToolConfig& config() const { return config_; }
    QGridLayout* layout() const { return layout_; }
    QGridLayout* grid() const { return grid_; }
    QCheckBox* singleSlice() const { return singleSlice_; }
    QPushButton* okButton() const { return okButton_; }
    QPushButton* cancelButton() const { return cancelButton_; }
    QPushButton* browseButton() const { return browseButton_; }
    ToolHost* host() const { return host_; }
    // The workspace of a data window; null for stand-alone windows and once
    // the workspace is gone.
    WorkspaceHost* workspace() const { return hostAlive_ ? workspace_ : nullptr; }
    // The workspace's view (data windows only).
    Current1D& view() const;
    long long length() const;
    // The entry fields (label, field, reading rule, message), stacked in the
    // grid's first column below what the grid already holds.
    Form& form();
    // Runs `f` with the program's error handling.
    void guarded(const std::function<void()>& f);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void build();
    void setMenus(bool enable);
    ToolConfig config_;
    ToolHost* host_;
    WorkspaceHost* workspace_ = nullptr;
    QPointer<QWidget> hostAlive_;
    QGridLayout* layout_ = nullptr;
    QGridLayout* grid_ = nullptr;
    QCheckBox* singleSlice_ = nullptr;
    QDialogButtonBox* box_ = nullptr;
    QPushButton* okButton_ = nullptr;
    QPushButton* cancelButton_ = nullptr;
    QPushButton* browseButton_ = nullptr;
    std::unique_ptr<Form> form_;
    bool closing_ = false;
    bool menusDisabled_ = false;
};

// "Workspace Info": dimensions, axis values and metadata of the workspace.
class WorkInfoWindow : public ToolWindows {
public:
    explicit WorkInfoWindow(WorkspaceHost* father);
};

// "Scale SW": multiplies the spectral width of the current axis.
class ScaleSWWindow : public ToolWindows {
public:
    explicit ScaleSWWindow(WorkspaceHost* father);
    void applyFunc() override;
    QComboBox* presets;
    QLineEdit* factorEntry;

private:
    FormField* factor_;
};

// "Combine workspaces": stacks the chosen workspaces into a new one.
class CombineWorkspaceWindow : public ToolWindows {
public:
    explicit CombineWorkspaceWindow(ShellHost* father);
    void applyFunc() override;
    OrigListWidget* source;
    DestListWidget* dest;

private:
    ShellHost* shell_;
};

// "Open & Combine": loads files stacked into one new workspace.
class CombineLoadWindow : public ToolWindows {
public:
    explicit CombineLoadWindow(ShellHost* father);
    void applyFunc() override;
    void browse() override;
    DestListWidget* dest;

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    ShellHost* shell_;
};

// "Monitor": reload the data file when it changes and run macros on it.
class MonitorWindow : public ToolWindows {
public:
    explicit MonitorWindow(WorkspaceHost* father);
    void watch();
    void unwatch();
    OrigListWidget* source;
    DestListWidget* dest;
    QDoubleSpinBox* delay;
    QPushButton* watchButton;
    QPushButton* unwatchButton;
};

// "Change Toolbar": picks the toolbar entries; Ok hands them to `accepted`.
class ToolbarWindow : public ToolWindows {
public:
    ToolbarWindow(ShellHost* father, std::function<void(const QStringList&)> accepted);
    void applyFunc() override;
    OrigListWidget* source;
    DestListWidget* dest;

private:
    std::function<void(const QStringList&)> accepted_;
};

// The menu actions of the windows above.
void registerShellWindowActions(ActionRegistry& registry);

} // namespace tarvik
