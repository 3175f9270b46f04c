/*
 * Supplies the fixed colour-map and toolbar lists, opens the per-user INI store, and moves a
 * Settings value to and from that store key by key. readSettings starts from a default-built
 * Settings and passes each key's stored value through a converter that returns a value or nothing.
 * A small Reader applies the result only when the key exists and converts, and collects a status
 * message for the keys that were given one. writeSettings writes every field under the same key
 * names and reports whether the flush succeeded. The key strings in the two functions must match,
 * or a written value will not be read back.
 */
#include "gui/settings.h"

#include <QRegularExpression>
#include <QSettings>
#include <QVariant>

#include <cmath>
#include <limits>
#include <optional>

namespace tarvik {

const QStringList& colorMapList() {
    // Function-local static: the list is built on the first call and returned by reference, so
    // every caller sees the same object.
    static const QStringList list{
        "seismic", "BrBG", "bwr", "coolwarm", "PiYG", "PRGn", "PuOr",
        "RdBu", "RdGy", "RdYlBu", "RdYlGn", "Spectral", "rainbow", "jet"};
    return list;
}

const QStringList& defaultToolbarList() {
    // The odd spellings are the action names the menus register.
    static const QStringList list{
        "File --> Open", "File -- > Save --> Matlab", "File --> Export --> Figure",
        "Seperator",
        "Workspaces --> Duplicate", "Workspaces --> Delete",
        "Seperator",
        "Edit --> Undo", "Edit --> Redo", "Edit --> Reload",
        "Seperator",
        "Tools --> Apodize", "Tools --> Phase", "Tools --> Autophase 0",
        "Seperator",
        "Matrix --> Sizing", "Matrix --> Shift Data", "Matrix --> Multiply",
        "Seperator",
        "Fitting --> S/N", "Fitting --> FWHM", "Fitting --> Integrals",
        "Fitting --> Relaxation Curve", "Fitting --> Lorentzian/Gaussian",
        "Seperator",
        "Plot --> 1D Plot", "Plot --> Stack Plot", "Plot --> Array Plot",
        "Plot --> Contour Plot", "Plot --> Multi Plot",
        "Seperator",
        "History --> History", "History --> Clear Undo/Redo List",
        "Seperator",
        "Utilities --> NMR Table"};
    return list;
}

std::unique_ptr<QSettings> openUserSettings() {
    // IniFormat with UserScope places the file in the per-user location. Each call returns a new
    // QSettings on that same file, owned by the caller.
    return std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope,
                                       QStringLiteral("Tarvik"), QStringLiteral("Tarvik"));
}

namespace {

// INI values come back as text; other backends (or values set in this
// session) may hold typed values. Lists and anything else do not convert.
std::optional<QString> textOf(const QVariant& v) {
    // Only scalar types become text. Any other type, such as a list or a map, yields nothing, so
    // the calling key keeps its default.
    switch (v.typeId()) {
    case QMetaType::QString:
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::Double:
        return v.toString();
    case QMetaType::QByteArray:
        return QString::fromUtf8(v.toByteArray());
    default:
        return std::nullopt;
    }
}

// QVariant::toBool would call any non-empty text true.
std::optional<bool> asBool(const QVariant& v) {
    // A typed bool is used as is. Text must read "true" or "false" after trimming and
    // lower-casing, so " TRUE " gives true while "1" or "yes" gives nothing.
    if (v.typeId() == QMetaType::Bool)
        return v.toBool();
    const auto t = textOf(v);
    if (!t)
        return std::nullopt;
    const QString s = t->trimmed().toLower();
    if (s == QLatin1String("true"))
        return true;
    if (s == QLatin1String("false"))
        return false;
    return std::nullopt;
}

std::optional<int> asInt(const QVariant& v, int lo, int hi) {
    const auto t = textOf(v);
    if (!t)
        return std::nullopt;
    bool ok = false;
    // ok is false for anything that is not a whole number within int. The range check then rejects
    // in-range text too: with lo 0 and hi 2, "3" gives nothing.
    const int n = t->trimmed().toInt(&ok); // refuses "1.5"
    if (!ok || n < lo || n > hi)
        return std::nullopt;
    return n;
}

std::optional<double> asPositiveReal(const QVariant& v) {
    const auto t = textOf(v);
    if (!t)
        return std::nullopt;
    bool ok = false;
    // The result is rejected when it is inf or nan, or when it is zero or negative. So "0" and
    // "-1" give nothing, and so does "1,5" because the parse uses C-locale decimals.
    const double x = t->trimmed().toDouble(&ok); // C-locale parse
    if (!ok || !std::isfinite(x) || x <= 0.0)
        return std::nullopt;
    return x;
}

std::optional<QString> asColour(const QVariant& v) {
    // The static regex is compiled once. It needs '#' plus exactly six hex digits, so "#1f77b4"
    // passes while "#FFF" and "red" do not. The trimmed text is stored with its letter case
    // unchanged.
    static const QRegularExpression re(QStringLiteral("^#[0-9A-Fa-f]{6}$"));
    const auto t = textOf(v);
    if (!t || !re.match(t->trimmed()).hasMatch())
        return std::nullopt;
    return t->trimmed();
}

// A key written from an empty list reads back as an invalid variant; a list
// of one item reads back as plain text.
std::optional<QStringList> asList(const QVariant& v) {
    if (!v.isValid())
        return QStringList{};
    if (v.typeId() == QMetaType::QStringList)
        return v.toStringList();
    // The list is converted item by item. A single item that is not scalar rejects the whole list.
    if (v.typeId() == QMetaType::QVariantList) {
        QStringList out;
        for (const QVariant& item : v.toList()) {
            const auto t = textOf(item);
            if (!t)
                return std::nullopt;
            out << *t;
        }
        return out;
    }
    // A single text value becomes a one-item list; empty text becomes an empty list.
    if (const auto t = textOf(v))
        return t->isEmpty() ? QStringList{} : QStringList{*t};
    return std::nullopt;
}

class Reader {
public:
    // Keeps references only, so the store and the message list must outlive the Reader.
    Reader(QSettings& store, QStringList& messages) : store_(store), messages_(messages) {}

    // Assigns the converted value when the key is present and converts;
    // otherwise leaves `target` alone and records `message` if there is one.
    template <class T, class Convert>
    void read(const char* key, T& target, Convert convert, const char* message = nullptr) {
        const QString k = QString::fromLatin1(key);
        // A missing key is silent. Only a key that is present but does not convert can add a
        // message.
        if (!store_.contains(k))
            return;
        if (auto value = convert(store_.value(k)))
            target = *value;
        else if (message)
            messages_ << QString::fromLatin1(message);
    }

private:
    QSettings& store_;
    QStringList& messages_;
};

// Upper bound accepted for the stored window width and height; larger values fail conversion and
// keep the default.
constexpr int maxWindowSide = 100000;

} // namespace

QStringList readSettings(QSettings& store, Settings& s) {
    // Resetting first means a field whose key is missing or bad ends at its default, not at a
    // value left by an earlier read.
    s = Settings{};
    QStringList messages;
    Reader r(store, messages);
    // Tick counts must be at least 1. Window sides must lie between 1 and maxWindowSide inclusive.
    const auto ticks = [](const QVariant& v) { return asInt(v, 1, std::numeric_limits<int>::max()); };
    const auto side = [](const QVariant& v) { return asInt(v, 1, maxWindowSide); };

    // Keys read without a message, like this one, fall back to their default silently.
    r.read("plot/showTitle", s.defaultShowTitle, asBool);
    r.read("plot/units", s.defaultUnits, [](const QVariant& v) { return asInt(v, 0, 2); },
           "Incorrect value in the config file for the units");
    r.read("plot/ppm", s.defaultPPM, asBool);
    r.read("toolbarList", s.defaultToolbarActionList, asList);
    r.read("plot/colour", s.defaultColor, asColour);
    r.read("plot/linewidth", s.defaultLinewidth, asPositiveReal,
           "Incorrect value in the config file for the plot/linewidth");
    r.read("plot/minXTicks", s.defaultMinXTicks, ticks);
    r.read("plot/minYTicks", s.defaultMinYTicks, ticks);
    r.read("plot/xgrid", s.defaultGrids[0], asBool);
    r.read("plot/ygrid", s.defaultGrids[1], asBool);
    r.read("plot/zeroscroll", s.defaultZeroScroll, asBool);
    r.read("plot/zoomstep", s.defaultZoomStep, asPositiveReal);
    r.read("maximized", s.defaultMaximized, asBool);
    r.read("width", s.defaultWidth, side, "Incorrect value in the config file for the width");
    r.read("height", s.defaultHeight, side, "Incorrect value in the config file for the height");
    r.read("ask_name", s.defaultAskName, asBool);
    r.read("toolbar", s.defaultToolbarActive, asBool);
    // Any scalar text is accepted here; whether it names a known map is checked after all keys are
    // read.
    r.read("contour/colourmap", s.defaultColorMap,
           [](const QVariant& v) { return textOf(v); });
    r.read("contour/constantcolours", s.defaultContourConst, asBool);
    r.read("contour/poscolour", s.defaultPosColor, asColour);
    r.read("contour/negcolour", s.defaultNegColor, asColour);
    r.read("contour/width_ratio", s.defaultWidthRatio, asPositiveReal,
           "Incorrect value in the config file for the contour/width_ratio");
    r.read("contour/height_ratio", s.defaultHeightRatio, asPositiveReal,
           "Incorrect value in the config file for the contour/height_ratio");
    r.read("contour/diagonalbool", s.defaultDiagonalBool, asBool);
    r.read("contour/diagonalmult", s.defaultDiagonalMult, asPositiveReal,
           "Incorrect value in the config file for the diagonal multiplier");

    // Views and the preferences window need a name from the list.
    if (!colorMapList().contains(s.defaultColorMap)) {
        messages << QStringLiteral("Incorrect colourmap in config file");
        // The comparison is case-sensitive, so "Jet" is replaced by the default name just like an
        // unknown name.
        s.defaultColorMap = Settings{}.defaultColorMap;
    }
    return messages;
}

bool writeSettings(QSettings& store, const Settings& s) {
    // setValue only changes values held in memory. The sync at the end writes them to the file,
    // and status() afterwards reports whether that write failed.
    store.setAtomicSyncRequired(true);
    store.setValue("plot/showTitle", s.defaultShowTitle);
    store.setValue("plot/units", s.defaultUnits);
    store.setValue("plot/ppm", s.defaultPPM);
    // An empty list is written so that it reads back as an invalid variant, which asList turns
    // into an empty list.
    store.setValue("toolbarList", s.defaultToolbarActionList);
    store.setValue("plot/colour", s.defaultColor);
    store.setValue("plot/linewidth", s.defaultLinewidth);
    store.setValue("plot/minXTicks", s.defaultMinXTicks);
    store.setValue("plot/minYTicks", s.defaultMinYTicks);
    store.setValue("plot/xgrid", s.defaultGrids[0]);
    store.setValue("plot/ygrid", s.defaultGrids[1]);
    store.setValue("plot/zeroscroll", s.defaultZeroScroll);
    store.setValue("plot/zoomstep", s.defaultZoomStep);
    store.setValue("maximized", s.defaultMaximized);
    store.setValue("width", s.defaultWidth);
    store.setValue("height", s.defaultHeight);
    store.setValue("ask_name", s.defaultAskName);
    store.setValue("toolbar", s.defaultToolbarActive);
    store.setValue("contour/colourmap", s.defaultColorMap);
    store.setValue("contour/constantcolours", s.defaultContourConst);
    store.setValue("contour/poscolour", s.defaultPosColor);
    store.setValue("contour/negcolour", s.defaultNegColor);
    store.setValue("contour/width_ratio", s.defaultWidthRatio);
    store.setValue("contour/height_ratio", s.defaultHeightRatio);
    store.setValue("contour/diagonalbool", s.defaultDiagonalBool);
    store.setValue("contour/diagonalmult", s.defaultDiagonalMult);
    store.sync();
    return store.status() == QSettings::NoError;
}

} // namespace tarvik
