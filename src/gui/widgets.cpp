/*
 * Implements the shared small widgets and event filters declared in the header. Slice entry goes
 * through sliceTextValue, which evaluates the text with safeEval and counts negative indexes from
 * the end; SliceValidator and SliceSpinBox both rely on it. The file browser hands paths to its
 * load callback on a middle press, a double click or the context menu. OrigListWidget and
 * DestListWidget work as a pair joined by setDest. The two filters consume the events they handle
 * before their targets see them.
 */
#include "gui/widgets.h"

#include "core/safeEval.h"

#include <QContextMenuEvent>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QSplitter>
#include <QTabBar>

#include <cmath>

namespace tarvik {

std::optional<long long> sliceTextValue(const QString& text, long long maximum) {
    const std::optional<Value> v = safeEval(text.toStdString());
    if (!v || !v->isNumber())
        return std::nullopt;
    const double d = v->toDouble();
    // Beyond int64 the truncation is undefined; such an index means nothing.
    if (!std::isfinite(d) || std::fabs(d) >= 9.2233720368547758e18)
        return std::nullopt;
    // Truncation comes before the end count. With maximum 99, -1 gives 99 and -2.7 gives -2 + 100
    // = 98, while -0.5 truncates to 0 and stays 0. A value below -(maximum + 1) is still negative
    // after the shift, e.g. -150 gives -50.
    long long i = static_cast<long long>(std::trunc(d));
    if (i < 0)
        i += maximum + 1;
    return i;
}

std::optional<double> safeEvalReal(const QString& text, std::optional<long long> length) {
    return safeEvalReal(std::string_view(text.toStdString()), length);
}

QValidator::State SliceValidator::validate(QString& input, int& /*pos*/) const {
    // The end count uses maximum_, so after the field's range changes, setMaximum decides how -1
    // is read.
    return sliceTextValue(input, maximum_) ? Acceptable : Intermediate;
}

SliceSpinBox::SliceSpinBox(QWidget* parent, int minimum, int maximum) : QSpinBox(parent) {
    setRange(minimum, maximum);
    setKeyboardTracking(false);
}

QValidator::State SliceSpinBox::validate(QString& input, int& /*pos*/) const {
    // The end count uses the box's own maximum. With range 0..99, the text -1 is Acceptable as 99,
    // while 150, and -101 (which becomes -1), stay Intermediate.
    const auto v = sliceTextValue(input, maximum());
    if (!v)
        return QValidator::Intermediate;
    // Out-of-range values stay editable but are not taken.
    return (*v >= minimum() && *v <= maximum()) ? QValidator::Acceptable : QValidator::Intermediate;
}

int SliceSpinBox::valueFromText(const QString& text) const {
    const auto v = sliceTextValue(text, maximum());
    // Text that does not evaluate keeps the current value; a result outside the range is clamped,
    // e.g. 150 in 0..99 becomes 99.
    if (!v)
        return value();
    return static_cast<int>(std::clamp<long long>(*v, minimum(), maximum()));
}

QString SliceSpinBox::textFromValue(int value) const {
    // Only a negative value, possible when the minimum is below zero, is shown as its end-counted
    // index, e.g. -1 with maximum 99 is shown as 99.
    const long long v = value < 0 ? static_cast<long long>(value) + maximum() + 1 : value;
    return QString::number(v);
}

int stepMultiplier(Qt::KeyboardModifiers mods) {
    return stepMultiplier(mods.testFlag(Qt::ControlModifier), mods.testFlag(Qt::ShiftModifier));
}

StepButton::StepButton(const QString& text, int direction, std::function<void(int)> onStep, QWidget* parent)
    : QToolButton(parent) {
    setText(text);
    // Holding the button repeats clicked, and each repeat reads the modifiers afresh, so pressing
    // Shift during a hold changes the step mid-way.
    setAutoRepeat(true);
    connect(this, &QToolButton::clicked, this, [this, direction, onStep = std::move(onStep)] {
        onStep(direction * stepMultiplier(QGuiApplication::keyboardModifiers()));
    });
}

CenterLabel::CenterLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {
    setAlignment(Qt::AlignCenter);
}

LeftLabel::LeftLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {
    setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
}

SelectLabel::SelectLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {
    setTextInteractionFlags(Qt::TextSelectableByMouse);
}

FieldEdit::FieldEdit(const QString& text, std::function<void()> onReturn, QWidget* parent)
    : QLineEdit(text, parent) {
    setAlignment(Qt::AlignCenter);
    // The connection is made only for a non-empty callback, since calling an empty std::function
    // throws.
    if (onReturn)
        connect(this, &QLineEdit::returnPressed, this, [f = std::move(onReturn)] { f(); });
}

// ------------------------------------------------------------------ tabs

TarvikTabs::TarvikTabs(QWidget* parent) : QTabWidget(parent) { tabBar()->installEventFilter(this); }

bool TarvikTabs::eventFilter(QObject* watched, QEvent* event) {
    // A middle press on a tab emits tabCloseRequested and is consumed. A press off every tab
    // (index -1) and all other events go on to the default filter.
    if (watched == tabBar() && event->type() == QEvent::MouseButtonPress) {
        auto* me = static_cast<QMouseEvent*>(event);
        if (me->button() == Qt::MiddleButton) {
            const int index = tabBar()->tabAt(me->position().toPoint());
            if (index >= 0) {
                emit tabCloseRequested(index);
                return true;
            }
        }
    }
    return QTabWidget::eventFilter(watched, event);
}

// ------------------------------------------------------------------ file browser

TarvikTreeWidget::TarvikTreeWidget(const QString& lastLocation, std::function<void(const QStringList&)> load,
                                   QWidget* parent)
    : QTreeView(parent), model_(new QFileSystemModel(this)), load_(std::move(load)) {
    // An empty root path lets the model list the whole file system, drives included; the filter
    // adds hidden entries and drops "." and "..".
    model_->setRootPath(QString());
    model_->setFilter(QDir::AllDirs | QDir::Files | QDir::Drives | QDir::NoDotAndDotDot | QDir::Hidden);
    setModel(model_);
    // Only the name column stays, and it is sized to its contents rather than stretched.
    for (int column = 1; column < model_->columnCount(); ++column)
        hideColumn(column);
    header()->hide();
    header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    header()->setStretchLastSection(false);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    // Expand from the last-used directory up to the root.
    QModelIndex index = model_->index(lastLocation);
    // A path the model does not know gives an invalid index, and then nothing is expanded.
    while (index.isValid()) {
        expand(index);
        index = index.parent();
    }
}

QString TarvikTreeWidget::pathAt(const QModelIndex& index) const { return model_->filePath(index); }

void TarvikTreeWidget::mousePressEvent(QMouseEvent* event) {
    // A middle press loads the item under the cursor, file or directory, without touching the
    // selection. It is never passed on to the view, even over empty space.
    if (event->button() == Qt::MiddleButton) {
        const QModelIndex index = indexAt(event->position().toPoint());
        // inDoubleClick_ is set only while mouseDoubleClickEvent runs the default handling, so a
        // press issued from there loads nothing.
        if (index.isValid() && !inDoubleClick_)
            load_({pathAt(index)});
        return;
    }
    QTreeView::mousePressEvent(event);
}

void TarvikTreeWidget::mouseDoubleClickEvent(QMouseEvent* event) {
    // Only a left double click on a file loads here; directories are left to the default handling,
    // which expands or collapses them.
    const QModelIndex index = indexAt(event->position().toPoint());
    // A middle double click replaces the second press of a gesture whose first
    // press already loaded the item: one gesture loads once.
    if (event->button() == Qt::LeftButton && index.isValid() && !model_->isDir(index))
        load_({pathAt(index)});
    // The default handling may treat the event as a press again.
    inDoubleClick_ = true;
    QTreeView::mouseDoubleClickEvent(event);
    inDoubleClick_ = false;
}

void TarvikTreeWidget::contextMenuEvent(QContextMenuEvent* event) {
    const QModelIndexList selected = selectionModel()->selectedRows();
    QString label = QStringLiteral("Load Selection");
    // One selected row names the kind of item; none or several keep "Load Selection". With nothing
    // selected, choosing the entry calls load_ with an empty list.
    if (selected.size() == 1)
        label = model_->isDir(selected.front()) ? QStringLiteral("Load Directory") : QStringLiteral("Load File");
    QMenu menu(this);
    QAction* act = menu.addAction(label);
    // exec returns null when the menu is dismissed, so load_ runs only when the entry itself is
    // chosen.
    if (menu.exec(event->globalPos()) == act) {
        QStringList paths;
        for (const QModelIndex& i : selected)
            paths << pathAt(i);
        load_(paths);
    }
}

// ------------------------------------------------------------------ two-list picker

OrigListWidget::OrigListWidget(QWidget* parent) : QListWidget(parent) {
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setDragEnabled(true);
    setAcceptDrops(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    // Copy is the default, so dragging an item out never removes it from the source list.
    setDefaultDropAction(Qt::CopyAction);
    connect(this, &QListWidget::itemDoubleClicked, this, [this] { copySelected(); });
}

void OrigListWidget::copySelected() {
    if (!dest_)
        return;
    // Selected items are copied in row order as new items with the text as tooltip; a text already
    // in the destination is added again.
    for (int i = 0; i < count(); ++i)
        if (item(i)->isSelected()) {
            auto* copy = new QListWidgetItem(item(i)->text());
            copy->setToolTip(item(i)->text());
            dest_->addItem(copy);
        }
}

void OrigListWidget::dragEnterEvent(QDragEnterEvent* event) {
    // Only drags that start in the destination are accepted here, and none at all before setDest.
    event->setAccepted(event->source() == dest_ && dest_);
}

void OrigListWidget::dragMoveEvent(QDragMoveEvent* event) {
    event->setAccepted(event->source() == dest_ && dest_);
}

void OrigListWidget::dropEvent(QDropEvent* event) {
    if (dest_ && event->source() == dest_)
        dest_->removeSelected();
    // The drop is reported as ignored rather than as a move, so the destination's own drag
    // handling does not remove items again after removeSelected.
    event->setDropAction(Qt::IgnoreAction);
    event->accept();
}

DestListWidget::DestListWidget(QWidget* parent) : QListWidget(parent) {
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setDragEnabled(true);
    setAcceptDrops(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    // Move is the default, so dragging within the list reorders it.
    setDefaultDropAction(Qt::MoveAction);
    connect(this, &QListWidget::itemDoubleClicked, this, [this] { removeSelected(); });
}

QStringList DestListWidget::texts() const {
    QStringList out;
    for (int i = 0; i < count(); ++i)
        out << item(i)->text();
    return out;
}

void DestListWidget::removeSelected() {
    // Walks from the end so that takeItem does not shift rows still to be visited; each taken item
    // belongs to the caller and is deleted here.
    for (int i = count() - 1; i >= 0; --i)
        if (item(i)->isSelected())
            delete takeItem(i);
}

void DestListWidget::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Delete)
        removeSelected();
    // Other keys have no effect here.
}

void DestListWidget::dragEnterEvent(QDragEnterEvent* event) {
    // Every drag is accepted: from this list as a move, from anywhere else as a copy.
    event->setDropAction(event->source() == this ? Qt::MoveAction : Qt::CopyAction);
    event->accept();
}

void DestListWidget::dragMoveEvent(QDragMoveEvent* event) {
    // The base call runs first for its drop indicator; the action and acceptance are then set
    // again over whatever it chose.
    QListWidget::dragMoveEvent(event);
    event->setDropAction(event->source() == this ? Qt::MoveAction : Qt::CopyAction);
    event->accept();
}

void DestListWidget::dropEvent(QDropEvent* event) {
    if (event->source() == this) {
        setDefaultDropAction(Qt::MoveAction);
        QListWidget::dropEvent(event);
        return;
    }
    // From elsewhere: copies of the dragged texts at the drop position.
    auto* from = qobject_cast<QListWidget*>(event->source());
    if (!from) {
        event->ignore();
        return;
    }
    // A drop on empty space below the items gives row -1, which appends.
    int row = indexAt(event->position().toPoint()).row();
    if (row < 0)
        row = count();
    // row++ keeps the copies together at the drop point, and the source list is not changed.
    for (QListWidgetItem* it : from->selectedItems()) {
        auto* copy = new QListWidgetItem(it->text());
        copy->setToolTip(it->text());
        insertItem(row++, copy);
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

// ------------------------------------------------------------------ event filters

bool MyEventFilter::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        auto* ke = static_cast<QKeyEvent*>(event);
        if (ke->key() == Qt::Key_Z) {
            // The keypad flag is masked off so it cannot spoil the exact Control test. Control
            // with Shift redoes whatever else is held, while undo needs Control alone, so
            // Ctrl+Alt+Z passes through.
            const Qt::KeyboardModifiers mods = ke->modifiers() & ~Qt::KeypadModifier;
            if ((mods & Qt::ControlModifier) && (mods & Qt::ShiftModifier)) {
                redo_();
                return true;
            }
            if (mods == Qt::ControlModifier) {
                undo_();
                return true;
            }
        }
    }
    return QObject::eventFilter(watched, event);
}

bool SplitterEventFilter::eventFilter(QObject* watched, QEvent* event) {
    const bool dbl = event->type() == QEvent::MouseButtonDblClick;
    const bool middle = event->type() == QEvent::MouseButtonPress
                        && static_cast<QMouseEvent*>(event)->button() == Qt::MiddleButton;
    if (!dbl && !middle)
        return QObject::eventFilter(watched, event);
    QList<int> sizes = splitter_->sizes();
    // With fewer than two panes the event is still consumed and nothing changes.
    if (sizes.size() < 2)
        return true;
    const int total = sizes[0] + sizes[1];
    // Only the first two panes change, and their sum is kept. Sizes 200 and 800 become 0 and 1000
    // with 200 saved, and the next toggle gives 200 and 800 again. savedWidth_ starts at 0, so a
    // pane already collapsed before any toggle stays at 0.
    if (sizes[0] == 0) {
        sizes[0] = savedWidth_;
    } else {
        savedWidth_ = sizes[0];
        sizes[0] = 0;
    }
    sizes[1] = total - sizes[0];
    splitter_->setSizes(sizes);
    return true;
}

} // namespace tarvik
