#pragma once
// Start-up check of the run-time libraries against the minimum versions.
#include <QList>
#include <QString>
#include <QStringList>

class QWidget;

namespace tarvik {

struct LibraryVersion {
    QString name;
    QString have;   // empty when the library's version is unknown
    QString needed;
};

// True when `version` is recent enough. Dotted texts are compared part by
// part; a third part counts only when both texts have one.
bool libVersionChecker(const QString& version, const QString& needed);

// "\"Qt\" version is too low (need \"6.2.0\" have \"6.1.3\")"
QString versionMessage(const LibraryVersion& lib);

// The libraries the program runs with and their minimum versions.
QList<LibraryVersion> installedVersions();

// One message per library that is too old (unknown versions are skipped).
QStringList checkVersions(const QList<LibraryVersion>& libs = installedVersions());

// Warning box with Ignore and Abort; true when the user chose Ignore.
bool popupVersionError(const QStringList& messages, QWidget* parent = nullptr);

} // namespace tarvik
