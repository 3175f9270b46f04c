// A whole session on real data, driven through the menus: open a Bruker FID,
// transform, undo, redo, record a macro, save and load it, run it on a second
// workspace, save as JSON and load that again; the data equals what the
// command-line runner makes of the same file with the same macro.
#include "guiTestUtil.h"

#include "corpus.h"
#include "io/jsonFile.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tarvik;
using namespace tarvik::test;

TEST(EndToEnd, MenuSessionMatchesTheBatchRunner) {
    const auto corpus = CORPUS_DIR_OR_SKIP();
    const auto fid = corpus / "bruker" / "cheminfo_aspirin-1h" / "1";
    if (!std::filesystem::exists(fid))
        GTEST_SKIP() << "no " << fid;
    SettingsHome home;
    QTemporaryDir tmp;
    ScriptedProgram w;
    const QString path = QString::fromStdString(fid.string());

    w.script.openFileLists = {{path}};
    w.trigger("openAct");
    ASSERT_EQ(w.workspaceNames().size(), 1) << w.shown().toStdString();
    Main1DWindow* first = w.currentWorkspace();
    const HComplexData raw = first->masterData->data;
    EXPECT_EQ(first->current->spec(), 0);

    w.trigger("fourierAct");
    EXPECT_EQ(first->current->spec(), 1);
    const HComplexData transformed = first->masterData->data;
    w.trigger("undoAction");
    EXPECT_TRUE(closeData(first->masterData->data, raw, 1e-12));
    EXPECT_TRUE(w.shown().startsWith("Undo: "));
    w.trigger("redoAction");
    EXPECT_TRUE(closeData(first->masterData->data, transformed, 1e-12));
    w.trigger("undoAction");

    // Record three steps.
    w.script.texts = {QString("proc")};
    w.trigger("macrostartAct");
    w.trigger("fourierAct");
    w.trigger("autoPhaseAct0");
    w.trigger("realAct");
    w.trigger("macrostopAct");
    ASSERT_EQ(w.macroBook().macro("proc").size(), 3u) << w.shown().toStdString();
    EXPECT_EQ(w.macroBook().macro("proc")[1].name, "autoPhase");

    const QString macroFile = tmp.filePath("proc.macro");
    w.script.saveFiles = {macroFile};
    ASSERT_NE(w.entry(menus::Menu::MacroSave, "proc"), nullptr);
    w.entry(menus::Menu::MacroSave, "proc")->trigger();
    ASSERT_TRUE(QFile::exists(macroFile)) << w.shown().toStdString();

    w.script.openFiles = {macroFile};
    w.script.texts = {QString("loaded")};
    w.trigger("macroLoadAct");
    ASSERT_TRUE(w.macroBook().hasMacro("loaded")) << w.shown().toStdString();
    EXPECT_EQ(w.macroBook().macro("loaded"), w.macroBook().macro("proc"));

    // A second workspace of the same file; the macro runs on it.
    w.loadData({path});
    ASSERT_EQ(w.workspaceNames().size(), 2);
    Main1DWindow* second = w.currentWorkspace();
    EXPECT_NE(second, first);
    w.entry(menus::Menu::MacroRun, "loaded")->trigger();
    EXPECT_EQ(second->masterData->undoList.size(), 3u) << w.shown().toStdString();
    // The first went through undo and redo of the transform: equal up to the
    // rounding of that, which the autophase search (tolerance 2e-4 rad) may magnify.
    EXPECT_TRUE(closeData(second->masterData->data, first->masterData->data, 1e-3));

    const QString json = tmp.filePath("second.json");
    w.script.saveFiles = {json};
    w.trigger("saveAct");
    ASSERT_TRUE(QFile::exists(json)) << w.shown().toStdString();
    w.loadData({json});
    ASSERT_EQ(w.workspaceNames().size(), 3);
    const Spectrum& reloaded = *w.currentWorkspace()->masterData;
    EXPECT_TRUE(sameData(reloaded.data, second->masterData->data));

    // The command-line runner, same file, same macro.
    const QString batchOut = tmp.filePath("batch.json");
    QProcess batch;
    batch.start(QStringLiteral(TARVIK_BATCH_EXE), {"run", "-m", macroFile, path, "-o", batchOut});
    ASSERT_TRUE(batch.waitForFinished(120000));
    ASSERT_EQ(batch.exitCode(), 0) << batch.readAllStandardError().toStdString();
    const Spectrum fromBatch = loadJSONFile(batchOut.toStdString());
    EXPECT_TRUE(sameData(fromBatch.data, reloaded.data));
    EXPECT_EQ(fromBatch.freq, reloaded.freq);
    EXPECT_EQ(fromBatch.sw, reloaded.sw);
    EXPECT_EQ(fromBatch.spec, reloaded.spec);
    EXPECT_EQ(fromBatch.ref, reloaded.ref);
}
