#pragma once
// The colour dialog of the settings and figure windows, replaceable so that
// tests can answer it without a modal dialog.
#include <QColor>
#include <QString>

#include <functional>
#include <optional>

class QWidget;

namespace tarvik {

// Absent when the dialog was cancelled (or returned no valid colour).
using ColorChooser =
    std::function<std::optional<QColor>(QWidget* parent, const QColor& initial, const QString& title, bool alpha)>;

// The chooser in use; Qt's colour dialog unless a test replaced it.
ColorChooser& colorChooser();

inline std::optional<QColor> chooseColor(QWidget* parent, const QColor& initial, const QString& title,
                                         bool alpha = false) {
    return colorChooser()(parent, initial, title, alpha);
}

// "#rrggbb", the form in which settings and views keep colours.
inline QString colorText(const QColor& c) { return c.name(QColor::HexRgb); }

} // namespace tarvik
