#include "gui/programPaths.h"

#include "core/programInfo.h"

#include <QCoreApplication>
#include <QDir>

namespace tarvik {

namespace {
QString& plotFont() {
    static QString family = QStringLiteral("DejaVu Sans");
    return family;
}
} // namespace

namespace {
std::filesystem::path programDir() { return QCoreApplication::applicationDirPath().toStdString(); }
} // namespace

QString programFile(const QString& relative) {
    // without resources anywhere, name the file beside the program, where the
    // build puts it
    const auto dir = findResourceDirectory(programDir()).value_or(programDir());
    return QDir(QString::fromStdString(dir.string())).absoluteFilePath(relative);
}

QString programParentFile(const QString& relative) {
    return QDir(QString::fromStdString(documentDirectory(programDir()).string())).absoluteFilePath(relative);
}

QString plotFontFamily() { return plotFont(); }

void setPlotFontFamily(const QString& family) { plotFont() = family; }

} // namespace tarvik
