/*
 * Tests for reading and writing the settings file, each using its own SettingsHome, whose iniPath,
 * write and read give the file under test. A MainProgram reads that file when it is constructed,
 * is compared as a Settings through a static_cast, and shows at most one complaint in its status
 * bar. readFile calls tarvik::readSettings directly on the same file, so the full ordered list of
 * messages can be checked. A bad value keeps its field's default while the other keys are still
 * read, and saving through saveDefaults must read back equal.
 */
#include "settingsHome.h"

#include "core/exceptions.h"
#include "gui/mainProgram.h"
#include "gui/settings.h"

#include <QStatusBar>

#include <functional>

using tarvik::MainProgram;
using tarvik::Settings;

namespace {

// The status bar's current message is the only place MainProgram shows a settings complaint, so an
// empty string means nothing was reported.
QString shownMessage(MainProgram& w) { return w.statusBar()->currentMessage(); }

// Reads the file without building a window and returns the filled Settings, passing back every
// message when a list is given.
Settings readFile(const QString& path, QStringList* messages = nullptr) {
    QSettings store(path, QSettings::IniFormat);
    Settings s;
    // 777 differs from the default width of 1 checked in NoFileGivesEveryDefault, so a value left
    // over from this preset would show up as a mismatch.
    s.defaultWidth = 777; // reading must start from the defaults
    const QStringList msgs = tarvik::readSettings(store, s);
    if (messages)
        *messages = msgs;
    return s;
}

} // namespace

// Without any file, every field must equal a default-constructed Settings, and the window must not
// come up maximized or show a message.
TEST(Settings, NoFileGivesEveryDefault) {
    SettingsHome home;
    MainProgram w;
    EXPECT_EQ(static_cast<const Settings&>(w), Settings{});
    // The toolbar entries are compared as literal strings, including their exact spacing and
    // spelling, because the stored list is matched against those strings.
    EXPECT_EQ(w.defaultToolbarActionList.size(), 35);
    EXPECT_EQ(w.defaultToolbarActionList.count(QStringLiteral("Seperator")), 8);
    EXPECT_EQ(w.defaultToolbarActionList.first(), QStringLiteral("File --> Open"));
    EXPECT_EQ(w.defaultToolbarActionList.at(1), QStringLiteral("File -- > Save --> Matlab"));
    EXPECT_EQ(w.defaultToolbarActionList.last(), QStringLiteral("Utilities --> NMR Table"));
    EXPECT_EQ(w.defaultWidth, 1);
    EXPECT_EQ(w.defaultHeight, 1);
    EXPECT_FALSE(w.defaultMaximized);
    EXPECT_FALSE(w.windowState() & Qt::WindowMaximized);
    EXPECT_TRUE(shownMessage(w).isEmpty());
    EXPECT_FALSE(QFile::exists(home.iniPath())); // reading creates nothing
}

// Gives every key a valid, non-default value across the General, plot and contour groups, so each
// field is checked to be read from its own key.
TEST(Settings, GoodValuesAreRead) {
    SettingsHome home;
    home.write("[General]\nwidth=800\nheight=600\nmaximized=true\nask_name=false\ntoolbar=false\n"
               "toolbarList=Edit --> Undo, Seperator, Edit --> Redo\n"
               "[plot]\nshowTitle=false\nunits=2\nppm=true\ncolour=#00ff00\nlinewidth=2.5\n"
               "minXTicks=3\nminYTicks=4\nxgrid=true\nygrid=true\nzeroscroll=false\nzoomstep=0.5\n"
               "[contour]\ncolourmap=jet\nconstantcolours=false\nposcolour=#000000\n"
               "negcolour=#FFFFFF\nwidth_ratio=2\nheight_ratio=4.5\ndiagonalbool=true\n"
               "diagonalmult=1.5\n");
    // With valid input, readSettings must report nothing, and the joined list is printed if it
    // does.
    QStringList messages;
    const Settings s = readFile(home.iniPath(), &messages);
    EXPECT_TRUE(messages.isEmpty()) << messages.join('|').toStdString();
    Settings expected;
    expected.defaultShowTitle = false;
    expected.defaultUnits = 2;
    expected.defaultPPM = true;
    // QSettings splits an unquoted comma-separated ini value into a list, so toolbarList becomes
    // these three entries.
    expected.defaultToolbarActionList = {"Edit --> Undo", "Seperator", "Edit --> Redo"};
    expected.defaultColor = "#00ff00";
    expected.defaultLinewidth = 2.5;
    expected.defaultMinXTicks = 3;
    expected.defaultMinYTicks = 4;
    // xgrid and ygrid fill the two members of defaultGrids, in that order.
    expected.defaultGrids = {true, true};
    expected.defaultZeroScroll = false;
    expected.defaultZoomStep = 0.5;
    expected.defaultMaximized = true;
    expected.defaultWidth = 800;
    expected.defaultHeight = 600;
    expected.defaultAskName = false;
    expected.defaultToolbarActive = false;
    expected.defaultColorMap = "jet";
    expected.defaultContourConst = false;
    expected.defaultPosColor = "#000000";
    expected.defaultNegColor = "#FFFFFF";
    expected.defaultWidthRatio = 2.0;
    expected.defaultHeightRatio = 4.5;
    expected.defaultDiagonalBool = true;
    expected.defaultDiagonalMult = 1.5;
    EXPECT_EQ(s, expected);
}

// A nonsense value keeps its default, reports the key's message (if it has
// one) and leaves every other key as read.
struct BadValueCase {
    // Used as the test-name suffix by the instantiation's name generator and by PrintTo.
    const char* name;
    // Appended after a valid General height line, so a case without its own group header writes
    // into General.
    QByteArray ini;
    QString message; // empty: the key has no message
    // Checks that the fields touched by the bad value still hold their defaults.
    std::function<bool(const Settings&)> keptDefault;
};

// Lets gtest print a failing parameter by its name instead of dumping the struct's bytes.
void PrintTo(const BadValueCase& c, std::ostream* os) { *os << c.name; }

class BadValue : public ::testing::TestWithParam<BadValueCase> {};

// The constructor reads the file, so right after it the kept default, the neighbouring height and
// the exact status message are all checked.
TEST_P(BadValue, KeepsDefaultAndReports) {
    const BadValueCase& c = GetParam();
    SettingsHome home;
    // height is a valid neighbour: it must still be read.
    home.write("[General]\nheight=321\n" + c.ini);
    MainProgram w;
    EXPECT_TRUE(c.keptDefault(w));
    EXPECT_EQ(w.defaultHeight, 321);
    EXPECT_EQ(shownMessage(w), c.message);
}

// The default colours are compared against this instance, so ColourShort needs no literal colour
// strings.
const Settings factory;

// Range examples from the cases: a width of 0 or 100001 is rejected while 800 is read, a units
// value of 7 or 1.5 is rejected while 2 and 0 are accepted, and maximized accepts the text true
// but not 1.
INSTANTIATE_TEST_SUITE_P(
    Settings, BadValue,
    ::testing::Values(
        BadValueCase{"WidthText", "width=abc\n", "Incorrect value in the config file for the width",
                     [](const Settings& s) { return s.defaultWidth == 1; }},
        BadValueCase{"WidthZero", "width=0\n", "Incorrect value in the config file for the width",
                     [](const Settings& s) { return s.defaultWidth == 1; }},
        BadValueCase{"WidthHuge", "width=100001\n", "Incorrect value in the config file for the width",
                     [](const Settings& s) { return s.defaultWidth == 1; }},
        BadValueCase{"UnitsOutOfRange", "[plot]\nunits=7\n", "Incorrect value in the config file for the units",
                     [](const Settings& s) { return s.defaultUnits == 1; }},
        BadValueCase{"UnitsFraction", "[plot]\nunits=1.5\n", "Incorrect value in the config file for the units",
                     [](const Settings& s) { return s.defaultUnits == 1; }},
        BadValueCase{"LinewidthNegative", "[plot]\nlinewidth=-2\n",
                     "Incorrect value in the config file for the plot/linewidth",
                     [](const Settings& s) { return s.defaultLinewidth == 1.0; }},
        BadValueCase{"LinewidthInfinite", "[plot]\nlinewidth=inf\n",
                     "Incorrect value in the config file for the plot/linewidth",
                     [](const Settings& s) { return s.defaultLinewidth == 1.0; }},
        BadValueCase{"WidthRatioText", "[contour]\nwidth_ratio=wide\n",
                     "Incorrect value in the config file for the contour/width_ratio",
                     [](const Settings& s) { return s.defaultWidthRatio == 3.0; }},
        BadValueCase{"HeightRatioZero", "[contour]\nheight_ratio=0\n",
                     "Incorrect value in the config file for the contour/height_ratio",
                     [](const Settings& s) { return s.defaultHeightRatio == 3.0; }},
        BadValueCase{"DiagonalMultNan", "[contour]\ndiagonalmult=nan\n",
                     "Incorrect value in the config file for the diagonal multiplier",
                     [](const Settings& s) { return s.defaultDiagonalMult == 1.0; }},
        BadValueCase{"UnknownColourMap", "[contour]\ncolourmap=foo\n", "Incorrect colourmap in config file",
                     [](const Settings& s) { return s.defaultColorMap == "seismic"; }},
        // Keys without a message: silently the default.
        BadValueCase{"BoolText", "[plot]\nshowTitle=abc\nppm=abc\n", "",
                     [](const Settings& s) { return s.defaultShowTitle && !s.defaultPPM; }},
        BadValueCase{"ColourShort", "[plot]\ncolour=#12345\n[contour]\nposcolour=red\n", "",
                     [](const Settings& s) {
                         // A five-digit hex code and a plain colour name are both rejected without
                         // a message, so both colours keep their factory values.
                         return s.defaultColor == factory.defaultColor
                                && s.defaultPosColor == factory.defaultPosColor;
                     }},
        BadValueCase{"TicksZero", "[plot]\nminXTicks=0\nminYTicks=-3\n", "",
                     [](const Settings& s) { return s.defaultMinXTicks == 12 && s.defaultMinYTicks == 8; }},
        BadValueCase{"ZoomStepText", "[plot]\nzoomstep=fast\n", "",
                     [](const Settings& s) { return s.defaultZoomStep == 1.0; }},
        BadValueCase{"MaximizedNumber", "maximized=1\n", "",
                     [](const Settings& s) { return !s.defaultMaximized; }}),
    [](const ::testing::TestParamInfo<BadValueCase>& info) { return std::string(info.param.name); });

// Four bad keys: the status bar keeps only the last message, while readFile shows the order in
// which readSettings checks them. For example, units is reported first although its plot group
// comes last in the file, so the order follows the reader's checks and not the file's key order.
TEST(Settings, SeveralBadKeysLeaveTheLastMessage) {
    SettingsHome home;
    home.write("[General]\nwidth=abc\nheight=xyz\n[contour]\ncolourmap=foo\n[plot]\nunits=9\n");
    MainProgram w;
    EXPECT_EQ(shownMessage(w), QStringLiteral("Incorrect colourmap in config file"));
    QStringList messages;
    readFile(home.iniPath(), &messages);
    EXPECT_EQ(messages, QStringList({"Incorrect value in the config file for the units",
                                     "Incorrect value in the config file for the width",
                                     "Incorrect value in the config file for the height",
                                     "Incorrect colourmap in config file"}));
}

// An empty, a one-item and a multi-item list each take a different ini form, and each must read
// back as the expected QStringList.
TEST(Settings, ToolbarListForms) {
    struct Case {
        QByteArray ini;
        QStringList expected;
    };
    const Case cases[] = {
        {"toolbarList=@Invalid()\n", {}},                       // written from an empty list
        {"toolbarList=\n", {}},
        {"toolbarList=Edit --> Undo\n", {"Edit --> Undo"}},    // one item reads back as text
        {"toolbarList=Seperator, Edit --> Redo\n", {"Seperator", "Edit --> Redo"}},
    };
    // A new SettingsHome per case, so no case reads a file left by an earlier one.
    for (const Case& c : cases) {
        SettingsHome home;
        home.write("[General]\n" + c.ini);
        EXPECT_EQ(readFile(home.iniPath()).defaultToolbarActionList, c.expected) << c.ini.toStdString();
    }
}

// Saves a changed MainProgram for each of the three toolbar list forms, checks the written text,
// and then checks that a new window reads the same settings back without a message.
TEST(Settings, SaveRoundTrip) {
    for (const QStringList& toolbar : {QStringList{}, QStringList{"Edit --> Undo"}, tarvik::defaultToolbarList()}) {
        SettingsHome home;
        MainProgram w;
        w.defaultToolbarActionList = toolbar;
        w.defaultUnits = 0;
        w.defaultColor = "#ABCDEF";
        w.defaultZoomStep = 0.1;
        w.defaultWidth = 1024;
        w.defaultGrids = {false, true};
        w.defaultMaximized = true;
        w.saveDefaults();

        const QByteArray text = home.read();
        // Whole-valued doubles are written without a decimal part, so a line width of 1.0 becomes
        // 1 and a width ratio of 3.0 becomes 3.
        EXPECT_TRUE(text.contains("linewidth=1\n")) << text.toStdString();
        EXPECT_TRUE(text.contains("width_ratio=3\n"));
        // The colour is written exactly as it was set, uppercase included.
        EXPECT_TRUE(text.contains("colour=#ABCDEF\n"));

        // Constructing a second window reads the file that saveDefaults just wrote.
        MainProgram again;
        EXPECT_EQ(static_cast<const Settings&>(again), static_cast<const Settings&>(w));
        EXPECT_TRUE(again.statusBar()->currentMessage().isEmpty());
        // resetDefaults must bring every field back to a default-constructed Settings, whatever
        // was loaded.
        again.resetDefaults();
        EXPECT_EQ(static_cast<const Settings&>(again), Settings{});
    }
}

// A directory at the ini path makes the write fail, which is checked both as a thrown exception
// and as a message shown through the guard.
TEST(Settings, SaveFailureIsReportedAndKeepsTheOldFile) {
    SettingsHome home;
    // A directory where the file should be: the write cannot succeed.
    ASSERT_TRUE(QDir().mkpath(home.iniPath()));
    MainProgram w;
    w.defaultWidth = 500;
    // Called directly, saveDefaults throws TarvikException instead of swallowing the failure.
    EXPECT_THROW(w.saveDefaults(), tarvik::TarvikException);
    // Through guarded, the same failure becomes a status message rather than an entry in w.errors.
    w.guarded([&] { w.saveDefaults(); });
    EXPECT_TRUE(shownMessage(w).startsWith("Could not write the settings file")) << shownMessage(w).toStdString();
    EXPECT_TRUE(w.errors.isEmpty());
    EXPECT_TRUE(QFileInfo(home.iniPath()).isDir());
}
