/*
 * Checks the library versions the program runs with against minimum versions at start-up.
 * installedVersions pairs each library with the version found and the version needed.
 * checkVersions runs each pair through libVersionChecker and turns each too-old one into a
 * versionMessage. popupVersionError shows those messages and reports whether to go on. An entry
 * whose found version is empty is skipped, not reported.
 */
#include "gui/versionCheck.h"

#include <QMessageBox>
#include <QRegularExpression>
#include <QtGlobal>

#include <fftw3.h>

namespace tarvik {

namespace {

// Splits a dotted text into integers, e.g. "6.2.0" gives {6, 2, 0}; an empty text still gives one
// part, {0}.
QList<int> parts(const QString& text) {
    QList<int> out;
    for (const QString& p : text.trimmed().split(QLatin1Char('.')))
        out << p.toInt(); // an unreadable part counts as 0
    return out;
}

// First dotted number in a text such as "fftw-3.3.10-sse2-avx".
QString dottedNumber(const QString& text) {
    // Static, so the pattern is compiled once; a text without a dotted number gives an empty
    // string, which checkVersions then skips as unknown.
    static const QRegularExpression re(QStringLiteral("\\d+(\\.\\d+)+"));
    const auto m = re.match(text);
    return m.hasMatch() ? m.captured(0) : QString();
}

} // namespace

bool libVersionChecker(const QString& version, const QString& needed) {
    const QList<int> have = parts(version);
    const QList<int> need = parts(needed);
    // At most three parts are compared and the first differing part decides. Have 6.1.3 against
    // need 6.2.0 stops at the second part, 1 < 2, so the answer is false. When either list runs
    // out first, as with 3.3 against 3.3.0, the answer is true.
    for (int i = 0; i < 3; ++i) {
        if (i >= have.size() || i >= need.size())
            return true;
        if (have[i] != need[i])
            return have[i] > need[i];
    }
    return true;
}

QString versionMessage(const LibraryVersion& lib) {
    return QStringLiteral("\"%1\" version is too low (need \"%2\" have \"%3\")")
        .arg(lib.name, lib.needed, lib.have);
}

QList<LibraryVersion> installedVersions() {
    QList<LibraryVersion> libs;
    libs.append({QStringLiteral("Qt"), QString::fromLatin1(qVersion()), QStringLiteral("6.2.0")});
#ifdef TARVIK_QCUSTOMPLOT_VERSION
    // QCustomPlot has no run-time version query; this is the version built against.
    libs.append({QStringLiteral("QCustomPlot"), QStringLiteral(TARVIK_QCUSTOMPLOT_VERSION),
                 QStringLiteral("2.0.0")});
#endif
    libs.append({QStringLiteral("FFTW"), dottedNumber(QString::fromLatin1(fftw_version)),
                 QStringLiteral("3.3.0")});
    return libs;
}

QStringList checkVersions(const QList<LibraryVersion>& libs) {
    QStringList messages;
    for (const LibraryVersion& lib : libs)
        if (!lib.have.isEmpty() && !libVersionChecker(lib.have, lib.needed))
            messages << versionMessage(lib);
    return messages;
}

bool popupVersionError(const QStringList& messages, QWidget* parent) {
    QString text;
    for (const QString& m : messages)
        text += m + QLatin1Char('\n');
    const auto answer = QMessageBox::warning(parent, QStringLiteral("Invalid software version"), text,
                                             QMessageBox::Ignore | QMessageBox::Abort);
    // Any answer other than Ignore gives false.
    return answer == QMessageBox::Ignore;
}

} // namespace tarvik
