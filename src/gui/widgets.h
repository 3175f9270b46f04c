#pragma once
// Small widgets shared by the main window, the panels and the tool windows:
// the slice spin box, labels and entry fields, the workspace tab bar, the file
// browser, the two-list picker and the application-wide key filters.
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QSpinBox>
#include <QSplitter>
#include <QTabWidget>
#include <QToolButton>
#include <QTreeView>
#include <QValidator>

#include <functional>
#include <optional>
#include "view/stepMultiplier.h"

class QFileSystemModel;

namespace tarvik {

// Text of a slice field as an index: any expression that gives a whole or
// real number, truncated toward zero; a negative v counts from the end
// (v + maximum + 1). Absent for anything else.
std::optional<long long> sliceTextValue(const QString& text, long long maximum);

// An entry field read in real mode: a finite number, absent otherwise.
// `length` is bound to the number of points of the displayed slice.
std::optional<double> safeEvalReal(const QString& text, std::optional<long long> length = std::nullopt);

// Never "invalid", so that typing an expression can go on.
class SliceValidator : public QValidator {
public:
    explicit SliceValidator(int maximum, QObject* parent = nullptr) : QValidator(parent), maximum_(maximum) {}
    State validate(QString& input, int& pos) const override;
    void setMaximum(int m) { maximum_ = m; }

private:
    int maximum_;
};

// Integer box for slices and ranges: expressions allowed, -1 is the last.
// Keyboard tracking is off: the value changes on Return, focus loss or arrows.
class SliceSpinBox : public QSpinBox {
public:
    SliceSpinBox(QWidget* parent, int minimum, int maximum);

protected:
    QValidator::State validate(QString& input, int& pos) const override;
    int valueFromText(const QString& text) const override;
    QString textFromValue(int value) const override;
};

// Step multiplier of the "<"/">" buttons: Control ×10, Shift ×100, both ×1000.
int stepMultiplier(Qt::KeyboardModifiers mods);

// An auto-repeating step button; `onStep` receives ±multiplier.
class StepButton : public QToolButton {
public:
    StepButton(const QString& text, int direction, std::function<void(int)> onStep, QWidget* parent = nullptr);
};

// Centred label used in all tool windows.
class CenterLabel : public QLabel {
public:
    explicit CenterLabel(const QString& text = QString(), QWidget* parent = nullptr);
};

// Left-aligned, vertically centred label of the side panel.
class LeftLabel : public QLabel {
public:
    explicit LeftLabel(const QString& text = QString(), QWidget* parent = nullptr);
};

// A label whose text the mouse can select.
class SelectLabel : public QLabel {
public:
    explicit SelectLabel(const QString& text = QString(), QWidget* parent = nullptr);
};

// Centred entry field; `onReturn` (when given) runs each time Return is pressed.
class FieldEdit : public QLineEdit {
public:
    explicit FieldEdit(const QString& text = QString(), std::function<void()> onReturn = {},
                       QWidget* parent = nullptr);
};

// The workspace tab bar: a middle press on a tab asks to close it.
class TarvikTabs : public QTabWidget {
public:
    explicit TarvikTabs(QWidget* parent = nullptr);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

// The file browser at the left of the main window.
class TarvikTreeWidget : public QTreeView {
public:
    // `load` receives the paths to load (the main window's loadData).
    TarvikTreeWidget(const QString& lastLocation, std::function<void(const QStringList&)> load,
                     QWidget* parent = nullptr);
    QFileSystemModel* fileModel() const { return model_; }
    QString pathAt(const QModelIndex& index) const;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    QFileSystemModel* model_;
    std::function<void(const QStringList&)> load_;
    bool inDoubleClick_ = false;
};

// Source list of the two-list picker: double click copies the selection to
// the destination; a drop coming from the destination removes the dragged items.
class DestListWidget;
class OrigListWidget : public QListWidget {
public:
    explicit OrigListWidget(QWidget* parent = nullptr);
    void setDest(DestListWidget* dest) { dest_ = dest; }
    void copySelected();

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    DestListWidget* dest_ = nullptr;
};

// Destination list: reorders by drag, copies drops from elsewhere, Delete
// and double click remove the selection.
class DestListWidget : public QListWidget {
public:
    explicit DestListWidget(QWidget* parent = nullptr);
    QStringList texts() const;
    void removeSelected();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
};

// On the application: Ctrl+Z undoes and Ctrl+Shift+Z (other modifiers
// allowed) redoes the current workspace; the key goes no further, so it never
// edits a text field.
class MyEventFilter : public QObject {
public:
    MyEventFilter(std::function<void()> undo, std::function<void()> redo, QObject* parent = nullptr)
        : QObject(parent), undo_(std::move(undo)), redo_(std::move(redo)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::function<void()> undo_, redo_;
};

// On the splitter handle: a double click or middle press collapses the file
// browser and the next one restores its width.
class SplitterEventFilter : public QObject {
public:
    explicit SplitterEventFilter(QSplitter* splitter) : QObject(splitter), splitter_(splitter) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QSplitter* splitter_;
    int savedWidth_ = 0;
};

} // namespace tarvik
