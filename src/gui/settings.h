#pragma once
// The user's defaults kept in the per-user INI file. Reading is strict: a
// value that does not convert (or lies outside its sensible range) keeps the
// default and, for the keys that have one, yields a message for the status bar.
#include <QSettings>
#include <QString>
#include <QStringList>

#include <array>
#include <memory>



namespace tarvik {

// Allowed contour colour-map names; the order is the index used by views and
// the preferences window.
const QStringList& colorMapList();

// Toolbar entries used when the settings file has no toolbarList key.
const QStringList& defaultToolbarList();

struct Settings {
    bool defaultShowTitle = true;
    int defaultUnits = 1;
    bool defaultPPM = false;
    QStringList defaultToolbarActionList = defaultToolbarList();
    QString defaultColor = QStringLiteral("#1F77B4");
    double defaultLinewidth = 1.0;
    int defaultMinXTicks = 12;
    int defaultMinYTicks = 8;
    std::array<bool, 2> defaultGrids{false, false};
    bool defaultZeroScroll = true;
    double defaultZoomStep = 1.0;
    bool defaultMaximized = false;
    int defaultWidth = 1;
    int defaultHeight = 1;
    bool defaultAskName = true;
    bool defaultToolbarActive = true;
    QString defaultColorMap = QStringLiteral("seismic");
    bool defaultContourConst = true;
    QString defaultPosColor = QStringLiteral("#1F77B4");
    QString defaultNegColor = QStringLiteral("#FF7F0E");
    double defaultWidthRatio = 3.0;
    double defaultHeightRatio = 3.0;
    bool defaultDiagonalBool = false;
    double defaultDiagonalMult = 1.0;

    bool operator==(const Settings&) const = default;
};

// The per-user settings file (organisation and application "Tarvik").
std::unique_ptr<QSettings> openUserSettings();

// Resets `s` to the defaults, then reads every key from `store`. Returns the
// messages for unconvertible values in the order they arise.
QStringList readSettings(QSettings& store, Settings& s);

// Writes every key and flushes. Returns false when the file could not be
// written; the previous file is then left as it was (QSettings replaces the
// file atomically).
bool writeSettings(QSettings& store, const Settings& s);

} // namespace tarvik
