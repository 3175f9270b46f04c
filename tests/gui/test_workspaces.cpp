// Workspaces in the main window: naming, tabs and their index rules,
// combining, undo/redo with the macro bookkeeping, and tool windows.
#include "guiTestUtil.h"

#include "core/exceptions.h"
#include "gui/toolWindows.h"
#include "gui/widgets.h"
#include "io/jsonFile.h"

#include "gui/panels.h"

#include <QApplication>
#include <QComboBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTabBar>
#include <QTabWidget>
#include <QFileSystemModel>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tarvik;
using namespace tarvik::test;

namespace {

// Tab labels in the tab bar's visual order, so they can be compared directly with workspaceNames.
QStringList tabTexts(const MainProgram& w) {
    QStringList out;
    for (int i = 0; i < w.tabs()->count(); ++i)
        out << w.tabs()->tabText(i);
    return out;
}

// Tabs, names and the current window agree with the list.
void expectConsistent(const MainProgram& w) {
    EXPECT_EQ(tabTexts(w), w.workspaceNames());
    EXPECT_EQ(w.tabs()->currentIndex(), w.workspaceNum());
    // The current workspace's widget itself must be the main window, compared as pointers rather
    // than by name.
    EXPECT_EQ(w.mainWindow.data(), static_cast<QWidget*>(w.workspace(w.workspaceNum())));
}

} // namespace

TEST(Workspaces, LoadingNamesWithoutAskingTakesTheFirstFreeSpectrumName) {
    SettingsHome home;
    QTemporaryDir dir;
    const QString file = dir.filePath("fid.json");
    Spectrum s = ramp({4});
    s.name = "fid";
    saveJSONFile(file.toStdString(), s);

    ScriptedProgram w;
    w.loadData({file, file});
    // The same file twice: the first keeps its stored name "fid", the second cannot reuse it and
    // gets the first free name of the form spectrumN.
    EXPECT_EQ(w.workspaceNames(), (QStringList{"fid", "spectrum0"}));
    EXPECT_EQ(w.workspace(1)->masterData->name, "spectrum0");
    // Tabs count as visible unless the main window itself is not shown, since a hidden parent
    // hides its children.
    EXPECT_TRUE(w.tabs()->isVisible() || !w.isVisible());
    EXPECT_TRUE(w.logo()->isHidden());
    expectConsistent(w);

    // An empty path ends the loading; an unreadable one stops it with a message.
    w.loadData({dir.filePath("nothing-here.xyz"), file});
    EXPECT_EQ(w.workspaceNames().size(), 2);
}

TEST(Workspaces, AskedNamesRefuseTakenOnesAndAskAgain) {
    SettingsHome home;
    ScriptedProgram w;
    w.addWorkspace(ramp({4}), "spectrum0");
    // With defaultAskName set, newWorkspace asks for a name through the script instead of naming
    // silently.
    w.defaultAskName = true;
    // "spectrum0" is taken: refused, asked again with the same proposal.
    w.script.texts = {QString("spectrum0"), QString(""), QString("mine")};
    w.newWorkspace(ramp({4}));
    EXPECT_EQ(w.workspaceNames(), (QStringList{"spectrum0", "mine"}));
    // One ask per scripted answer, each proposing "spectrum1", so the empty answer is refused and
    // asked again just like the taken one.
    EXPECT_EQ(w.script.proposals, (QStringList{"spectrum1", "spectrum1", "spectrum1"}));
    EXPECT_EQ(w.script.titles.front(), "Spectrum name");

    // Cancel: no workspace and the command's message.
    w.script.texts.clear();
    // With no scripted text left the ask counts as cancelled; guarded lets the refusal surface as
    // the message read back by shown().
    w.guarded([&] { w.newWorkspace(ramp({4})); });
    EXPECT_EQ(w.shown(), "No name given");
    EXPECT_EQ(w.workspaceNames().size(), 2);
}

TEST(Workspaces, MovingTabsKeepsTheCurrentOneAndNextWraps) {
    SettingsHome home;
    ScriptedProgram w;
    for (const char* n : {"a", "b", "c"})
        w.addWorkspace(ramp({4}), n);
    w.changeMainWindow(0);
    QWidget* a = w.mainWindow;
    // Tab a goes from index 0 to 2; the current workspace follows its widget, so the current index
    // becomes 2.
    w.tabs()->tabBar()->moveTab(0, 2); // the user drags tab a to the end
    EXPECT_EQ(w.workspaceNames(), (QStringList{"b", "c", "a"}));
    EXPECT_EQ(w.workspaceNum(), 2);
    EXPECT_EQ(w.mainWindow.data(), a);
    expectConsistent(w);
    // forwardAct from the last index wraps to 0, and backAct from 0 wraps back to 2.
    w.trigger("forwardAct");
    EXPECT_EQ(w.workspaceNum(), 0);
    w.trigger("backAct");
    EXPECT_EQ(w.workspaceNum(), 2);
    // Go to menu follows the tab order.
    ASSERT_EQ(w.menu(menus::Menu::GoTo)->actions().size(), 3);
    // After the move "c" sits at index 1, so its menu entry selects index 1.
    w.entry(menus::Menu::GoTo, "c")->trigger();
    EXPECT_EQ(w.workspaceNum(), 1);
    expectConsistent(w);
}

TEST(Workspaces, DeletingFollowsTheIndexRules) {
    SettingsHome home;
    ScriptedProgram w;
    for (const char* n : {"a", "b", "c", "d"})
        w.addWorkspace(ramp({4}), n);
    // The current last one goes: the new last becomes current.
    w.trigger("closeAct");
    EXPECT_EQ(w.workspaceNames(), (QStringList{"a", "b", "c"}));
    EXPECT_EQ(w.workspaceNum(), 2);
    expectConsistent(w);
    // A tab left of the current one goes (middle click): the same workspace stays current.
    QWidget* c = w.mainWindow;
    // A middle press at the centre of tab 0 closes "a"; c moves from index 2 to 1 but stays the
    // same widget.
    QMouseEvent press(QEvent::MouseButtonPress, w.tabs()->tabBar()->tabRect(0).center(), QPointF(),
                      Qt::MiddleButton, Qt::MiddleButton, Qt::NoModifier);
    QApplication::sendEvent(w.tabs()->tabBar(), &press);
    EXPECT_EQ(w.workspaceNames(), (QStringList{"b", "c"}));
    EXPECT_EQ(w.mainWindow.data(), c);
    expectConsistent(w);
    w.destroyWorkspace();
    w.destroyWorkspace();
    // After the last workspace goes the main window pointer is null, the tabs are hidden, the logo
    // returns and Close is disabled.
    EXPECT_TRUE(w.workspaceNames().isEmpty());
    EXPECT_EQ(w.mainWindow.data(), nullptr);
    EXPECT_TRUE(w.tabs()->isHidden());
    EXPECT_FALSE(w.logo()->isHidden());
    EXPECT_FALSE(w.action("closeAct")->isEnabled());
}

TEST(Workspaces, DuplicateAndRename) {
    SettingsHome home;
    ScriptedProgram w;
    w.addWorkspace(ramp({2, 4}), "a");
    // real() on the current view adds one undo entry, so the duplicate can be shown to carry it.
    w.workspaceCheck([](Main1DWindow& m) { m.viewOp([](Current1D& v) { v.real(); }); });
    // The first answer names the duplicate made by newAct, the second the slice made by newSlice.
    w.script.texts = {QString("copy"), QString("slice")};
    w.trigger("newAct");
    Main1DWindow* copy = w.currentWorkspace();
    EXPECT_EQ(w.workspaceNames(), (QStringList{"a", "copy"}));
    EXPECT_EQ(copy->masterData->undoList.size(), 1u); // history and undo come along
    EXPECT_EQ(copy->masterData->name, "copy");
    w.changeMainWindow(0);
    w.trigger("newSlice");
    // newSlice from the 2-D "a" at index 0 gives a 1-D workspace.
    EXPECT_EQ(w.currentWorkspace()->masterData->ndim(), 1u);

    // Renaming: the old name counts as free; a taken one is refused.
    w.script.texts = {QString("a"), QString("renamed")};
    // The current workspace is the slice, so "a" belongs to another workspace and is refused;
    // "renamed" then replaces "slice".
    w.trigger("renameWorkspaceAct");
    EXPECT_EQ(w.shown(), "Workspace name 'a' already exists");
    EXPECT_EQ(w.workspaceNames(), (QStringList{"a", "copy", "renamed"}));
    EXPECT_EQ(w.currentWorkspace()->masterData->name, "renamed");
    expectConsistent(w);
}

TEST(Workspaces, CombineStacksEqualShapesAndRefusesOthers) {
    SettingsHome home;
    ScriptedProgram w;
    w.addWorkspace(ramp({4}), "a");
    w.addWorkspace(ramp({4}), "b");
    w.addWorkspace(ramp({5}), "c");
    w.script.texts = {QString("ab")};
    w.combineWorkspace({"a", "b"});
    Main1DWindow* ab = w.currentWorkspace();
    ASSERT_EQ(w.workspaceNames().back(), "ab");
    // Two 4-point spectra stack into shape {2, 4}.
    EXPECT_EQ(ab->masterData->shape(), (Shape{2, 4}));
    const auto& h = ab->masterData->history;
    ASSERT_GE(h.size(), 2u);
    // The combination leaves two history steps; the last two entries are matched by substring
    // only.
    EXPECT_NE(h[h.size() - 2].find("plit"), std::string::npos) << h[h.size() - 2];
    EXPECT_NE(h.back().find("nsert"), std::string::npos) << h.back();

    w.script.texts = {QString("ac")};
    // c has 5 points against a's 4, so nothing is added: still a, b, c and ab.
    w.guarded([&] { w.combineWorkspace({"a", "c"}); });
    EXPECT_EQ(w.shown(), "Not all the data has the same shape");
    EXPECT_EQ(w.workspaceNames().size(), 4);

    // The window: nothing chosen is refused and the window stays.
    auto* win = new CombineWorkspaceWindow(&w);
    QPointer<CombineWorkspaceWindow> guard(win);
    // Opening the window turns the menus off until it closes.
    EXPECT_FALSE(w.menuState().menuActive());
    win->okButton()->click();
    EXPECT_EQ(w.shown(), "Please select at least one workspace to combine");
    // An empty selection is refused and the window stays alive.
    ASSERT_TRUE(guard);
    win->source->item(0)->setSelected(true);
    win->source->item(1)->setSelected(true);
    // Both selected workspaces are copied into the list that Ok combines.
    win->source->copySelected();
    w.script.texts = {QString("ab2")};
    win->okButton()->click();
    // The window is deleted through a deferred delete; flushing those events makes it happen now,
    // so the guard turns null.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(guard);
    EXPECT_TRUE(w.menuState().menuActive());
    EXPECT_EQ(w.workspaceNames().back(), "ab2");
}

TEST(Workspaces, UndoRedoMoveMacroStepsOnlyForRecordedOperations) {
    SettingsHome home;
    ScriptedProgram w;
    w.addWorkspace(ramp({8}), "a");
    Main1DWindow* m = w.currentWorkspace();
    const HComplexData start = m->masterData->data;
    // A: not recorded.
    w.trigger("realAct");
    const HComplexData afterA = m->masterData->data;
    w.script.texts = {QString("macro0")};
    w.trigger("macrostartAct");
    EXPECT_FALSE(w.action("macrostartAct")->isEnabled());
    EXPECT_TRUE(w.action("macrostopAct")->isEnabled());
    // B: recorded.
    w.trigger("fourierAct");
    ASSERT_EQ(w.macroBook().macro("macro0").size(), 1u);
    w.trigger("undoAction");
    // Two undos revert B and then A; undoing the recorded B also drops its macro step.
    w.trigger("undoAction");
    EXPECT_TRUE(sameData(m->masterData->data, start, 1e-12));
    EXPECT_TRUE(w.macroBook().macro("macro0").empty());
    // Redoing A restores its data but adds no macro step, since A was never recorded.
    w.trigger("redoAction");
    EXPECT_TRUE(sameData(m->masterData->data, afterA, 1e-12));
    EXPECT_TRUE(w.macroBook().macro("macro0").empty());
    // Redoing B puts its step back as "complexFourier" and the view returns to spec 1.
    w.trigger("redoAction");
    ASSERT_EQ(w.macroBook().macro("macro0").size(), 1u);
    EXPECT_EQ(w.macroBook().macro("macro0")[0].name, "complexFourier");
    EXPECT_EQ(m->current->spec(), 1);

    // Nothing left to redo: the record's message, nothing changes.
    EXPECT_FALSE(w.action("redoAction")->isEnabled());
    // The redo list is empty here, so redo is refused with a message and nothing changes.
    w.guarded([&] { w.redo(); });
    EXPECT_EQ(w.shown(), "No redo information");
    EXPECT_FALSE(w.action("redoAction")->isEnabled());
    // Clearing the undo record leaves nothing to undo, so Undo and Clear are both disabled.
    w.trigger("clearundoAct");
    EXPECT_FALSE(w.action("undoAction")->isEnabled());
    EXPECT_FALSE(w.action("clearundoAct")->isEnabled());
}

TEST(Workspaces, ControlZInATextFieldUndoesTheWorkspace) {
    SettingsHome home;
    ScriptedProgram w;
    w.addWorkspace(ramp({8}), "a");
    Main1DWindow* m = w.currentWorkspace();
    w.trigger("fourierAct");
    QLineEdit edit;
    edit.setText("typed");
    QKeyEvent undoKey(QEvent::KeyPress, Qt::Key_Z, Qt::ControlModifier);
    // Ctrl+Z sent to a lone line edit leaves its text alone and undoes the workspace's Fourier
    // step instead.
    QApplication::sendEvent(&edit, &undoKey);
    EXPECT_EQ(edit.text(), "typed");
    EXPECT_EQ(m->current->spec(), 0);
    // Ctrl+Shift+Alt+Z redoes, bringing spec back to 1.
    QKeyEvent redoKey(QEvent::KeyPress, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier);
    QApplication::sendEvent(&edit, &redoKey);
    EXPECT_EQ(m->current->spec(), 1);
}

TEST(ToolWindows, OkWithAnUnreadableFieldKeepsTheWindowAndTheData) {
    SettingsHome home;
    ScriptedProgram w;
    w.addWorkspace(ramp({8}), "a");
    Main1DWindow* m = w.currentWorkspace();
    const double sw = m->masterData->sw[0];
    const auto history = m->masterData->history;
    auto* win = new ScaleSWWindow(m);
    QPointer<ScaleSWWindow> guard(win);
    // While the tool window is open the menus and the side frame are disabled.
    EXPECT_FALSE(w.action("realAct")->isEnabled()); // menus off while it is open
    EXPECT_FALSE(m->sideframe->isEnabled());
    // Each of these texts is refused; the window, sw and history must stay untouched.
    for (const char* bad : {"abc", "1/0", "(1,2)"}) {
        win->factorEntry->setText(bad);
        win->okButton()->click();
        // Deferred deletes are flushed so that a window closed by Ok would already be gone when
        // the guard is checked.
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ASSERT_TRUE(guard) << bad;
        EXPECT_EQ(w.shown(), "Scale SW: Factor not a valid value");
        EXPECT_EQ(m->masterData->sw[0], sw);
        EXPECT_EQ(m->masterData->history, history);
    }
    // Deleting is refused while a window has the menus off.
    w.destroyWorkspace();
    EXPECT_EQ(w.workspaceNames().size(), 1);
    // A preset, then Ok: applied, closed, menus back with Undo on.
    win->presets->setCurrentIndex(1);
    // setCurrentIndex does not emit activated, so the signal is emitted by hand to run the preset
    // handler.
    emit win->presets->activated(1);
    // The preset writes its factor into the field as text.
    EXPECT_EQ(win->factorEntry->text(), "0.264705882");
    win->factorEntry->setText("2");
    win->okButton()->click();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(guard);
    // Factor 2 doubles the first sw exactly.
    EXPECT_DOUBLE_EQ(m->masterData->sw[0], 2 * sw);
    EXPECT_TRUE(w.action("undoAction")->isEnabled());
    EXPECT_TRUE(m->sideframe->isEnabled());
}

TEST(ToolWindows, WorkspaceInfoShowsTheRecord) {
    SettingsHome home;
    ScriptedProgram w;
    Spectrum s = ramp({2, 4}, 400e6, 50000.0);
    s.metaData = {{"Owner", "me"}};
    w.addWorkspace(std::move(s), "a");
    w.trigger("workInfoAct");
    // Searches the current workspace's children for info windows, so the count shows how many are
    // open.
    auto infoWindows = [&] {
        QList<WorkInfoWindow*> out;
        for (QWidget* c : w.currentWorkspace()->findChildren<QWidget*>())
            if (auto* i = dynamic_cast<WorkInfoWindow*>(c))
                out << i;
        return out;
    };
    QList<WorkInfoWindow*> wins = infoWindows();
    ASSERT_EQ(wins.size(), 1);
    QStringList texts;
    for (QLabel* l : wins[0]->findChildren<QLabel*>())
        texts << l->text();
    for (const char* t : {"Workspace Info", "D1", "D2", "50", "400", "None", "4", "Time", "True", "Owner:", "me"})
        EXPECT_TRUE(texts.contains(t) || wins[0]->windowTitle() == t) << t;
    wins[0]->okButton()->click();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Ok plus the flushed deferred delete leaves no info window behind.
    EXPECT_TRUE(infoWindows().isEmpty());
}

TEST(FileBrowser, OneGestureLoadsOnce) {
    SettingsHome home;
    QTemporaryDir dir;
    const QString file = dir.filePath("a.json");
    saveJSONFile(file.toStdString(), ramp({4}));
    QList<QStringList> loads;
    // Each load the tree asks for arrives as a path list in loads, so repeat loads can be counted.
    TarvikTreeWidget tree(dir.path(), [&](const QStringList& p) { loads << p; });
    tree.resize(400, 400);
    tree.show();
    const QModelIndex index = tree.fileModel()->index(file);
    ASSERT_TRUE(index.isValid());
    tree.scrollTo(index);
    // The file system model fills in asynchronously; events are processed up to 50 times until the
    // file's row has a place on screen.
    for (int i = 0; i < 50 && tree.visualRect(index).isEmpty(); ++i)
        QApplication::processEvents();
    const QPointF at = tree.visualRect(index).center();
    ASSERT_FALSE(tree.visualRect(index).isEmpty());
    // Middle press loads at once; the double click that follows does not load again.
    QMouseEvent press(QEvent::MouseButtonPress, at, QPointF(), Qt::MiddleButton, Qt::MiddleButton, Qt::NoModifier);
    QApplication::sendEvent(tree.viewport(), &press);
    QMouseEvent dbl(QEvent::MouseButtonDblClick, at, QPointF(), Qt::MiddleButton, Qt::MiddleButton,
                    Qt::NoModifier);
    QApplication::sendEvent(tree.viewport(), &dbl);
    // The middle press loads once and the middle double click after it adds no second load.
    ASSERT_EQ(loads.size(), 1);
    EXPECT_EQ(loads[0], QStringList{file});
    // A left double click on a file loads it.
    QMouseEvent left(QEvent::MouseButtonDblClick, at, QPointF(), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(tree.viewport(), &left);
    EXPECT_EQ(loads.size(), 2);
}

TEST(ToolWindows, OpenAndCombineStacksTheFiles) {
    SettingsHome home;
    QTemporaryDir dir;
    const QString a = dir.filePath("a.json"), b = dir.filePath("b.json");
    saveJSONFile(a.toStdString(), ramp({4}));
    saveJSONFile(b.toStdString(), ramp({4}));
    ScriptedProgram w;
    auto* win = new CombineLoadWindow(&w);
    // Ok with no files listed is refused with the same message as the workspace combine window.
    win->okButton()->click();
    EXPECT_EQ(w.shown(), "Please select at least one workspace to combine");
    w.script.openFileLists = {{a, b}};
    // Browse takes the scripted file list, and both paths land in dest in order.
    win->browseButton()->click();
    EXPECT_EQ(win->dest->texts(), (QStringList{a, b}));
    w.script.texts = {QString("both")};
    win->okButton()->click();
    // The two files combine into one new workspace named by the script, shaped {2, 4}.
    ASSERT_EQ(w.workspaceNames(), QStringList{"both"});
    EXPECT_EQ(w.currentWorkspace()->masterData->shape(), (Shape{2, 4}));
    // Flushes the window's pending deletion while w still exists.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST(Saving, ReadOnlyTargetIsReplacedOnlyAfterTheUserConfirms) {
    SettingsHome home;
    QTemporaryDir dir;
    const QString source = dir.filePath("a.json");
    saveJSONFile(source.toStdString(), ramp({4}));
    ScriptedProgram w;
    w.loadData({source});
    ASSERT_EQ(w.workspaceNames().size(), 1);

    const QString target = dir.filePath("target.json");
    {
        QFile f(target);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("old");
    }
    // Only read permission remains, so the save has to face a read-only target.
    ASSERT_TRUE(QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::ReadUser));
    const auto content = [&] {
        QFile f(target);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };

    w.script.saveFiles = {target, target};
    // Both saves pick the same target; the first confirmation is declined and the second accepted.
    w.script.confirms = {false, true};
    w.trigger("saveAct");  // declined: refused, the old file stays
    // One confirmation is asked per save attempt.
    EXPECT_EQ(w.script.confirmTexts.size(), 1);
    EXPECT_TRUE(w.shown().contains("read-only")) << w.shown().toStdString();
    EXPECT_EQ(content(), QByteArray("old"));

    w.trigger("saveAct");  // confirmed: replaced
    EXPECT_EQ(w.script.confirmTexts.size(), 2);
    const Spectrum saved = loadJSONFile(target.toStdString());
    // Reading the replaced file back gives the workspace's data.
    EXPECT_TRUE(sameData(saved.data, w.currentWorkspace()->masterData->data));
}
