// Macros and references through the menus, and the file monitor that
// reloads a workspace and runs macros on it.
#include "guiTestUtil.h"

#include "core/macro.h"
#include "io/jsonFile.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tarvik;
using namespace tarvik::test;

namespace {

QStringList entries(const MainProgram& w, menus::Menu m) {
    QStringList out;
    for (QAction* a : w.menu(m)->actions())
        out << a->text();
    return out;
}

} // namespace

TEST(Macros, RenameAndDeleteFollowTheRecordingAndTheMenus) {
    SettingsHome home;
    ScriptedProgram w;
    w.addWorkspace(ramp({8}), "a");
    w.script.texts = {QString("macro0")};
    w.trigger("macrostartAct");
    w.trigger("realAct");
    // A taken name is refused with the book's message; the proposal is the next free one.
    w.script.texts = {QString("macro0"), QString("kept")};
    w.entry(menus::Menu::MacroRename, "macro0")->trigger();
    EXPECT_EQ(w.script.proposals.back(), "macro1");
    EXPECT_EQ(w.shown(), "Macro name 'macro0' already exists");
    EXPECT_EQ(w.currentWorkspace()->macros.currentMacro(), std::optional<std::string>("kept"));
    for (auto m : {menus::Menu::MacroRun, menus::Menu::MacroSave, menus::Menu::MacroDelete, menus::Menu::MacroRename})
        EXPECT_EQ(entries(w, m), QStringList{"kept"});
    // Recording goes on under the new name.
    w.trigger("imagAct");
    EXPECT_EQ(w.macroBook().macro("kept").size(), 2u);

    w.entry(menus::Menu::MacroDelete, "kept")->trigger();
    EXPECT_FALSE(w.currentWorkspace()->macros.recording());
    EXPECT_TRUE(entries(w, menus::Menu::MacroRun).isEmpty());
    EXPECT_TRUE(w.action("macrostartAct")->isEnabled());
}

TEST(Macros, ABadMacroFileAddsNothing) {
    SettingsHome home;
    QTemporaryDir dir;
    const QString bad = dir.filePath("bad.macro");
    QFile f(bad);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("fooBar(1,)\n");
    f.close();
    ScriptedProgram w;
    w.script.openFiles = {bad};
    w.script.texts = {QString("m")};
    w.trigger("macroLoadAct");
    EXPECT_TRUE(w.macroBook().macros().empty());
    EXPECT_FALSE(w.shown().isEmpty());
    EXPECT_TRUE(entries(w, menus::Menu::MacroRun).isEmpty());
}

TEST(References, SaveLoadApplyAndClear) {
    SettingsHome home;
    QTemporaryDir dir;
    ScriptedProgram w;
    w.addWorkspace(ramp({8}, 100e6), "a");
    w.referenceAdd(100e6, "ref0");
    EXPECT_EQ(entries(w, menus::Menu::RefApply), QStringList{"ref0"});

    const QString file = dir.filePath("13C.txt");
    w.script.saveFiles = {file};
    w.entry(menus::Menu::RefSave, "ref0")->trigger();
    ASSERT_TRUE(QFile::exists(file));
    // Loading proposes the file's name; the value reads back exactly.
    w.script.openFiles = {file};
    w.script.texts = {QString("ref0"), QString("13C")};
    w.trigger("loadrefAct");
    EXPECT_EQ(w.script.proposals.back(), "13C");
    EXPECT_EQ(w.shown(), "Name exists");
    ASSERT_TRUE(w.macroBook().reference("13C"));
    EXPECT_EQ(*w.macroBook().reference("13C"), 100e6);

    // A file that holds no number adds nothing.
    const QString bad = dir.filePath("abc.txt");
    QFile f(bad);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("abc");
    f.close();
    w.script.openFiles = {bad};
    w.script.texts = {QString("abc")};
    w.trigger("loadrefAct");
    EXPECT_EQ(w.shown(), "Failed loading '" + bad + "' as reference.");
    EXPECT_FALSE(w.macroBook().reference("abc"));

    // Apply records setRef on the view; Clear removes it.
    w.script.texts = {QString("shifted")};
    w.trigger("macrostartAct");
    w.referenceAdd(100.001e6, "shifted");
    w.entry(menus::Menu::RefApply, "shifted")->trigger();
    EXPECT_EQ(w.currentWorkspace()->masterData->ref[0], std::optional<double>(100.001e6));
    w.trigger("delrefAct");
    EXPECT_EQ(w.currentWorkspace()->masterData->ref[0], std::nullopt);
    const Macro& steps = w.macroBook().macro("shifted");
    ASSERT_EQ(steps.size(), 2u);
    EXPECT_EQ(steps[0].name, "setRef");

    // Rename in place; remove.
    w.script.texts = {QString("carbon")};
    w.entry(menus::Menu::RefRename, "13C")->trigger();
    EXPECT_TRUE(w.macroBook().reference("carbon"));
    EXPECT_FALSE(entries(w, menus::Menu::RefApply).contains("13C"));
    w.entry(menus::Menu::RefDelete, "carbon")->trigger();
    EXPECT_FALSE(w.macroBook().reference("carbon"));
    EXPECT_FALSE(entries(w, menus::Menu::RefSave).contains("carbon"));
}

TEST(Monitor, ReloadRunsTheMacrosAndFollowsTheirNames) {
    SettingsHome home;
    QTemporaryDir dir;
    const QString file = dir.filePath("data.json");
    Spectrum s = ramp({8});
    saveJSONFile(file.toStdString(), s);
    ScriptedProgram w;
    w.loadData({file});
    Main1DWindow* m = w.currentWorkspace();
    ASSERT_NE(m, nullptr);
    w.macroBook().createMacro("ft", {MacroStep{"complexFourier", Tuple{{Value(-1)}}}});
    m->startMonitor({"ft"}, 0.0);
    ASSERT_TRUE(m->monitoring());

    // The file changes on disk: reloaded, then the macro runs on it.
    Spectrum changed = ramp({8});
    changed.data.data[0].mutableData()[0] = cplx(100.0, 0.0);
    saveJSONFile(file.toStdString(), changed);
    m->monitorLoad(file, 0.0);
    Spectrum expected = changed;
    expected.complexFourier(-1);
    EXPECT_TRUE(sameData(m->masterData->data, expected.data, 1e-12));
    EXPECT_EQ(m->current->spec(), 1);

    // Macro names follow renames and deletes.
    w.script.texts = {QString("transform")};
    w.renameMacro("ft");
    EXPECT_EQ(m->monitorMacros, QStringList{"transform"});
    w.deleteMacro("transform");
    EXPECT_TRUE(m->monitorMacros.isEmpty());

    // A deleted file ends the monitoring at the next notification.
    QFile::remove(file);
    m->monitorLoad(file, 0.0);
    EXPECT_FALSE(m->monitoring());
    // Deleting a monitored workspace stops it first.
    m->startMonitor({}, 0.0);
    w.destroyWorkspace();
    EXPECT_TRUE(w.workspaceNames().isEmpty());
}
