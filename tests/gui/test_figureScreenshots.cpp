// With TARVIK_SCREENSHOT_DIR set: the figure editor over the corpus proton
// spectrum with its legend and line windows, the preferences, the about
// window and the error window, for people to look at. Skipped otherwise.
#include "guiTestUtil.h"

#include "gui/infoWindows.h"
#include "gui/preferenceWindows.h"
#include "gui/saveFigure.h"

#include <QApplication>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QDir>
#include <QGroupBox>
#include <QListWidget>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

#include <stdexcept>

using namespace tarvik;
using namespace tarvik::test;

namespace {

// Twenty rounds of event processing with a 20 ms wait each, about 400 ms in all, so pending
// layouts, repaints and window moves are finished before anything is grabbed.
void settleScreen() {
    for (int i = 0; i < 20; ++i) {
        QApplication::processEvents();
        QTest::qWait(20);
    }
}

// The part of the screen covered by the main window and `windows`.
void saveScreen(QWidget& main, std::initializer_list<QWidget*> windows, const QString& dir, const QString& name) {
    // Settling first makes the frame geometries and pixels current. The grab rectangle is the
    // union of the main window's frame and the frame of each non-null extra window, so a null
    // entry is simply left out.
    settleScreen();
    QRect r = main.frameGeometry();
    for (QWidget* w : windows)
        if (w) r = r.united(w->frameGeometry());
    QScreen* screen = QGuiApplication::primaryScreen();
    // An ASSERT in a void helper returns only from this helper, not from the calling test.
    ASSERT_NE(screen, nullptr);
    // Window id 0 grabs from the whole screen, so the picture holds every window that lies inside
    // the united rectangle. A failed save is a non-fatal expectation.
    EXPECT_TRUE(screen->grabWindow(0, r.x(), r.y(), r.width(), r.height()).save(QDir(dir).filePath(name)));
}

// Scans every descendant widget of parent and returns the last visible one whose C++ type is W, or
// nullptr if there is none. It uses dynamic_cast rather than findChildren<W*>, and it skips hidden
// windows left over from earlier steps.
template <class W>
W* openWindow(QObject* parent) {
    W* found = nullptr;
    for (QWidget* c : parent->findChildren<QWidget*>())
        if (auto* w = dynamic_cast<W*>(c); w && w->isVisible())
            found = w;
    return found;
}

} // namespace

TEST_F(AspirinScreenshot, FigureEditorWithLegendAndLineWindows) {
    ScriptedProgram& w = *program;
    // The three actions run in this order before savefigAct, so the figure is made from the data
    // as they leave it.
    w.trigger("fourierAct");
    w.trigger("digitalFilterAct");
    w.trigger("autoPhaseAct0");
    w.trigger("savefigAct");
    auto* fig = dynamic_cast<SaveFigureWindow*>(w.tabs()->currentWidget());
    ASSERT_NE(fig, nullptr);
    fig->titleEdit->setText("Aspirin, 1H");
    fig->widthEntry->setValue(18);
    fig->heightEntry->setValue(11);
    // Refreshes the preview after the title and size change, so the grabbed editor and the saved
    // image both show them.
    fig->updatePlot();
    ASSERT_NE(fig->legendButton, nullptr);
    fig->legendButton->click();
    auto* legend = openWindow<LegendWindow>(&w);
    ASSERT_NE(legend, nullptr);
    // The two dialogs are placed 40 px in from the main window's right edge, at heights 120 and
    // 420, so they do not cover each other inside the united grab rectangle.
    legend->move(w.frameGeometry().right() - legend->width() - 40, 120);
    fig->editLine(static_cast<int>(fig->lineCount()) - 1);
    auto* line = openWindow<EditLineWindow>(&w);
    ASSERT_NE(line, nullptr);
    line->move(w.frameGeometry().right() - line->width() - 40, 420);
    line->markerStyle->setCurrentText("none");
    line->lwSpin->setValue(0.8);
    saveScreen(w, {legend, line}, dir, "figure-editor.png");
    // Unlike the screen grab, this saves the editor's own rendered image, which does not depend on
    // what is on screen.
    EXPECT_TRUE(fig->shownImage().save(QDir(dir).filePath("figure-100dpi.png")));
    // Closes the dialogs in reverse order of opening, then the editor, and settles so the closes
    // finish before the fixture is torn down.
    line->cancelButton()->click();
    legend->cancelButton()->click();
    fig->closeButton->click();
    settleScreen();
}

TEST_F(AspirinScreenshot, PreferencesAboutAndErrorWindows) {
    ScriptedProgram& w = *program;
    w.trigger("preferencesAct");
    auto* pref = openWindow<PreferenceWindow>(&w);
    ASSERT_NE(pref, nullptr);
    // Each tab is made current and grabbed on its own, and the files are numbered by tab index.
    for (int tab = 0; tab < pref->tabs->count(); ++tab) {
        pref->tabs->setCurrentIndex(tab);
        settleScreen();
        EXPECT_TRUE(pref->grab().save(QDir(dir).filePath(QStringLiteral("preferences-%1.png").arg(tab))));
    }
    pref->cancelButton->click();

    w.trigger("plotprefAct");
    // This window is looked up among the workspace's children, not the main window's.
    auto* plot = openWindow<PlotSettingsWindow>(workspace);
    ASSERT_NE(plot, nullptr);
    settleScreen();
    EXPECT_TRUE(plot->grab().save(QDir(dir).filePath("plot-settings.png")));
    plot->cancelButton()->click();

    w.trigger("aboutAct");
    auto* about = openWindow<aboutWindow>(&w);
    ASSERT_NE(about, nullptr);
    saveScreen(w, {about}, dir, "about.png");
    about->tabs->setCurrentIndex(2);
    settleScreen();
    EXPECT_TRUE(about->grab().save(QDir(dir).filePath("about-license.png")));
    about->okButton()->click();

    // Runs a throwing callable through guarded so that an error is recorded for errorAct to list,
    // and row 0 is selected before the grab.
    w.guarded([] { throw std::out_of_range("vector::_M_range_check: __n (which is 7) >= this->size() (which is 3)"); });
    w.trigger("errorAct");
    auto* errors = openWindow<errorWindow>(&w);
    ASSERT_NE(errors, nullptr);
    errors->list->setCurrentRow(0);
    saveScreen(w, {errors}, dir, "error-window.png");
    errors->okButton()->click();
    settleScreen();
}
