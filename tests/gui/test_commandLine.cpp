// The desktop program's command line: what it asks for, and the paths it
// opens as File > Open does.
#include "guiTestUtil.h"

#include "core/programInfo.h"
#include "gui/commandLine.h"
#include "io/jsonFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tarvik;
using namespace tarvik::test;

TEST(CommandLine, ArgumentsAskForOneThing) {
    using K = DesktopCommand::Kind;
    struct Case {
        QStringList args;
        K kind;
        QStringList paths;
    };
    const std::vector<Case> cases = {
        {{}, K::Open, {}},
        {{"a.fid", "dir/10"}, K::Open, {"a.fid", "dir/10"}},
        {{"--version"}, K::Version, {}},
        {{"a.fid", "--version", "--frob"}, K::Version, {"a.fid"}},
        {{"--version", "-h"}, K::Help, {}},
        {{"--help"}, K::Help, {}},
        {{"--frob", "a.fid"}, K::Usage, {"a.fid"}},
        {{"-x"}, K::Usage, {}},
        {{"--", "--version", "-x"}, K::Open, {"--version", "-x"}},
        {{"-", ""}, K::Open, {"-"}},  // a plain dash is a name; an empty argument is nothing
    };
    for (const Case& c : cases) {
        const DesktopCommand d = parseDesktopArguments(c.args);
        EXPECT_EQ(d.kind, c.kind) << c.args.join(' ').toStdString();
        EXPECT_EQ(d.paths, c.paths) << c.args.join(' ').toStdString();
    }
    EXPECT_EQ(parseDesktopArguments({"--frob", "-x"}).message, QStringLiteral("Unknown option '--frob'"));
}

TEST(CommandLine, VersionNamesTheResourcesFound) {
    bool found = false;
    const QString here = desktopVersionText(QCoreApplication::applicationDirPath().toStdString(), &found);
    EXPECT_TRUE(found);
    EXPECT_EQ(here, QStringLiteral("tarvik ") + QString::fromLatin1(programVersion()) + QStringLiteral("\nResources: ") +
                        QCoreApplication::applicationDirPath() + QStringLiteral("\n"));
    EXPECT_EQ(MainProgram::VERSION, QStringLiteral("v") + QString::fromLatin1(programVersion()));

    QTemporaryDir empty;
    const QString none = desktopVersionText(empty.path().toStdString(), &found);
    EXPECT_FALSE(found);
    EXPECT_TRUE(none.contains(QStringLiteral("Resources: not found"))) << none.toStdString();
}

// A bad path among good ones: reported in the status bar, and the paths after
// it still load (File > Open with the same list would stop at it).
TEST(CommandLine, EachPathLoadsOnItsOwn) {
    SettingsHome home;
    QTemporaryDir dir;
    for (const char* name : {"first", "second"}) {
        Spectrum s = ramp({4});
        s.name = name;
        saveJSONFile(dir.filePath(QString::fromLatin1(name) + ".json").toStdString(), s);
    }
    QFile broken(dir.filePath("broken.json"));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("{\"data\": [1,");
    broken.close();

    const QString before = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    ScriptedProgram w;
    // relative paths are taken from the folder the program starts in
    openFromCommandLine(
        w, [&w](const QStringList& p) { w.loadData(p); }, {"first.json", dir.filePath("broken.json"), "second.json"});
    const QString shown = w.shown();
    QDir::setCurrent(before);

    EXPECT_EQ(w.workspaceNames(), (QStringList{"first", "second"}));
    EXPECT_TRUE(shown.contains(QStringLiteral("broken.json"))) << shown.toStdString();
    EXPECT_TRUE(w.errors.isEmpty());
    ASSERT_EQ(w.workspaceNames().size(), 2);
    const std::string loadLine = w.workspace(0)->masterData->history.back();
    EXPECT_NE(loadLine.find(dir.filePath("first.json").toStdString()), std::string::npos) << loadLine;
    EXPECT_EQ(w.lastLocation, dir.path());
}
