/*
 * Keeps one process-wide colour chooser. By default it is a lambda over Qt's colour dialog that
 * turns a cancelled dialog into an empty optional.
 */
#include "gui/colorChoice.h"

#include <QColorDialog>

namespace tarvik {

ColorChooser& colorChooser() {
    // The static is built on the first call, and a reference to it is returned. A test can
    // therefore assign another chooser, and every later chooseColor uses it.
    static ColorChooser chooser = [](QWidget* parent, const QColor& initial, const QString& title,
                                     bool alpha) -> std::optional<QColor> {
        // The alpha channel is offered only when the caller asks for it. Otherwise the options
        // stay at their default.
        const QColor c = QColorDialog::getColor(
            initial, parent, title, alpha ? QColorDialog::ShowAlphaChannel : QColorDialog::ColorDialogOptions());
        if (!c.isValid())
            return std::nullopt;
        return c;
    };
    return chooser;
}

} // namespace tarvik
