#include "gui/programPaths.h"

#include <QCoreApplication>
#include <QDir>

namespace tarvik {

namespace {
QString& plotFont() {
    static QString family = QStringLiteral("DejaVu Sans");
    return family;
}
} // namespace

QString programFile(const QString& relative) {
    return QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(relative);
}

QString programParentFile(const QString& relative) {
    return QDir::cleanPath(QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(
        QStringLiteral("../") + relative));
}

QString plotFontFamily() { return plotFont(); }

void setPlotFontFamily(const QString& family) { plotFont() = family; }

} // namespace tarvik
