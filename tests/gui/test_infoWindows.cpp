// The history, error, plot-settings, preference and about windows, driven
// through their widgets and through the menus that open them.
#include "guiTestUtil.h"

#include "gui/colorChoice.h"
#include "gui/infoWindows.h"
#include "gui/plotSurface.h"
#include "gui/preferenceWindows.h"
#include "gui/widgets.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTabWidget>
#include <QTextEdit>

#include <gtest/gtest.h>

#include <stdexcept>

using namespace tarvik;
using namespace tarvik::test;

namespace {

// Runs pending events, then the deletions queued by deleteLater, which processEvents alone does
// not carry out; only after both does a window closed by Ok disappear from its parent's children,
// so later openWindow searches cannot find it.
void settle() {
    QApplication::processEvents();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The visible window of type W among the children of `parent`.
template <class W>
W* openWindow(QObject* parent) {
    // findChildren searches all descendants, and the loop keeps the last visible match; the result
    // is nullptr when no window of that type is shown, which is how the tests check that one has
    // closed.
    W* found = nullptr;
    for (QWidget* c : parent->findChildren<QWidget*>())
        if (auto* w = dynamic_cast<W*>(c); w && w->isVisible())
            found = w;
    return found;
}

// Answers the colour dialogs from a list (absent = Cancel) and restores the
// real dialog afterwards.
struct ColorAnswers {
    // Consumed front first, one answer per dialog; titles records the title of every dialog asked,
    // in order.
    std::deque<std::optional<QColor>> answers;
    QStringList titles;
    // The default member initializer runs before the constructor body replaces the chooser, so
    // saved holds the real dialog and the destructor can put it back for later tests.
    ColorChooser saved = colorChooser();
    ColorAnswers() {
        // The lambda captures this, so the object must outlive every dialog opened while it is
        // installed; once the queue is empty each call answers Cancel.
        colorChooser() = [this](QWidget*, const QColor&, const QString& title, bool) -> std::optional<QColor> {
            titles << title;
            if (answers.empty())
                return std::nullopt;
            auto a = answers.front();
            answers.pop_front();
            return a;
        };
    }
    ~ColorAnswers() { colorChooser() = saved; }
};

// Members are built in declaration order, so home exists before the program is constructed and is
// destroyed after it.
struct Program {
    SettingsHome home;
    ScriptedProgram w;
};

} // namespace

TEST(HistoryWindow, ShowsTheRecordsHistoryUnwrapped) {
    Program p;
    Main1DWindow* m = p.w.addWorkspace(ramp({16}), "ramp");
    p.w.trigger("fourierAct");
    p.w.trigger("historyAct");
    auto* h = openWindow<HistoryWindow>(m);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->windowTitle(), "Processing history");
    // One Fourier transform has been recorded, so the window must show exactly the data's history
    // string and that string is not empty.
    EXPECT_EQ(h->text->toPlainText().toStdString(), m->masterData->getHistory());
    EXPECT_FALSE(h->text->toPlainText().isEmpty());
    EXPECT_EQ(h->text->lineWrapMode(), QPlainTextEdit::NoWrap);
    EXPECT_TRUE(h->text->isReadOnly());
    // Only Ok is offered; the Cancel button is hidden.
    EXPECT_FALSE(h->cancelButton()->isVisible());
    // Pending resize and layout events are processed first so the size read is the one the window
    // settles at.
    QApplication::processEvents();
    EXPECT_EQ(h->size(), QSize(550, 700));
    // the processing menus are off while it is open, back after Ok
    EXPECT_FALSE(p.w.action("fourierAct")->isEnabled());
    h->okButton()->click();
    settle();
    EXPECT_EQ(openWindow<HistoryWindow>(m), nullptr);
    EXPECT_TRUE(p.w.action("fourierAct")->isEnabled());
}

TEST(ErrorWindow, ListsUnexpectedErrorsInRedAndShowsTheirTrace) {
    Program p;
    // With nothing recorded the list and the detail are empty, and unlike the history window this
    // one leaves the menus enabled.
    p.w.trigger("errorAct");
    auto* empty = openWindow<errorWindow>(&p.w);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->list->count(), 0);
    EXPECT_TRUE(empty->detail->toPlainText().isEmpty());
    // the menus stay usable
    EXPECT_TRUE(p.w.action("openAct")->isEnabled());
    empty->okButton()->click();
    settle();

    // a family error goes to the status bar, anything else to the list
    p.w.guarded([] { throw TarvikException("shown in the status bar"); });
    p.w.guarded([] { throw std::out_of_range("vector index 7 out of range"); });
    ASSERT_EQ(p.w.errors.size(), 1);
    // A record with a fixed clock and with "<" and "&" in its text is appended by hand to exercise
    // the escaping of the detail view.
    p.w.errors.append({QStringLiteral("12:34:56"),
                       ErrorRecord{QStringLiteral("std::length_error"), QStringLiteral("a < b & c"),
                                   QStringLiteral("frame std::vector<double>::reserve(unsigned long)\nmain\n")}});
    p.w.trigger("errorAct");
    auto* e = openWindow<errorWindow>(&p.w);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->windowTitle(), "Error Messages");
    ASSERT_EQ(e->list->count(), 2);
    // Items appear in the order recorded, each as its time followed by ": Internal Error"; the
    // first item's time comes from the clock, so only its shape is checked.
    EXPECT_TRUE(QRegularExpression("^\\d\\d:\\d\\d:\\d\\d: Internal Error$").match(e->list->item(0)->text()).hasMatch());
    EXPECT_EQ(e->list->item(1)->text(), "12:34:56: Internal Error");
    EXPECT_EQ(e->list->item(0)->foreground().color(), QColor(Qt::red));

    // Selecting a row fills the detail with that record: time, kind and value, then the trace.
    e->list->setCurrentRow(0);
    const QString first = e->detail->toPlainText();
    EXPECT_TRUE(first.contains("std::out_of_range: vector index 7 out of range")) << first.toStdString();
    EXPECT_GT(first.count('\n'), 2);  // the trace, a line per frame

    e->list->setCurrentRow(1);
    const QString second = e->detail->toPlainText();
    // The plain text shows the escaped characters back as typed, so escaping kept them and the
    // trace's newline became a line break.
    EXPECT_TRUE(second.startsWith(
        "12:34:56\nstd::length_error: a < b & c\nframe std::vector<double>::reserve(unsigned long)\nmain"))
        << second.toStdString();
    QApplication::processEvents();
    EXPECT_EQ(e->size(), QSize(550, 700));
    e->okButton()->click();
    settle();
}

TEST(ErrorWindow, DetailEscapesBeforeTheLineBreaks) {
    // Each part is escaped before line breaks are put between them: "K<T>" becomes K&lt;T&gt;, the
    // "<br>" inside the trace becomes &lt;br&gt;, only the real newline becomes <br>, and a final
    // <br> closes the text. A message-only record has no kind prefix.
    const QString html = errorDetailHtml("01:02:03", ErrorRecord{"K<T>", "x", "std::vector<double>\n<br>"});
    EXPECT_EQ(html, "01:02:03<br>K&lt;T&gt;: x<br>std::vector&lt;double&gt;<br>&lt;br&gt;<br>");
    EXPECT_EQ(errorDetailHtml("01:02:03", ErrorRecord::message("a & b")), "01:02:03<br>a &amp; b<br>");
}

TEST(PlotSettingsWindow, PreviewsAndCancelLeavesTheViewAlone) {
    Program p;
    Main1DWindow* m = p.w.addWorkspace(ramp({64}), "ramp");
    Current1D& v = *m->current;
    // Copied so the view's settings can be compared after the preview and after Cancel.
    const ViewSettings before = v.viewSettings;
    ColorAnswers colors;
    colors.answers = {QColor("#AbCdEf")};
    p.w.trigger("plotprefAct");
    auto* s = openWindow<PlotSettingsWindow>(m);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->windowTitle(), "Preferences");
    EXPECT_EQ(s->tabs->tabText(0), "Plot");
    EXPECT_EQ(s->tabs->tabText(1), "Contour");
    EXPECT_DOUBLE_EQ(s->lwSpinBox->value(), 1.0);

    // a change redraws at once with the window's value ...
    s->lwSpinBox->setValue(2.5);
    ASSERT_FALSE(v.scene().lines.empty());
    EXPECT_DOUBLE_EQ(v.scene().lines.back().width, 2.5);
    s->lineColorButton->click();
    EXPECT_EQ(colors.titles, QStringList{"Line colour"});
    // The chosen colour is stored in lowercase although the dialog answered "#AbCdEf".
    EXPECT_EQ(s->lineColor, "#abcdef");
    const Rgba shown = v.scene().lines.back().color;
    EXPECT_NEAR(shown.r, 0xab / 255.0, 1e-9);
    s->xgridCheck->setChecked(true);
    EXPECT_TRUE(v.scene().x.grid);
    // ... while the view's own settings stay as they were
    EXPECT_DOUBLE_EQ(v.viewSettings.linewidth, before.linewidth);
    EXPECT_EQ(v.viewSettings.color, before.color);
    EXPECT_EQ(v.viewSettings.grids, before.grids);

    // Cancel redraws from the untouched viewSettings, so width and grid return to their old state.
    s->cancelButton()->click();
    settle();
    EXPECT_DOUBLE_EQ(v.viewSettings.linewidth, before.linewidth);
    EXPECT_EQ(v.viewSettings.color, before.color);
    EXPECT_DOUBLE_EQ(v.scene().lines.back().width, before.linewidth);
    EXPECT_FALSE(v.scene().x.grid);
}

TEST(PlotSettingsWindow, OkStoresEveryValue) {
    Program p;
    Main1DWindow* m = p.w.addWorkspace(ramp({64}), "ramp");
    Current1D& v = *m->current;
    ColorAnswers colors;
    // a cancelled dialog keeps the colour; the others come back lowercase
    colors.answers = {std::nullopt, QColor("#FF0000"), QColor("#00FF00"), QColor("#0000FF")};
    auto* s = new PlotSettingsWindow(m);
    s->lineColorButton->click();
    // A cancelled dialog leaves lineColor at the window's starting value.
    EXPECT_EQ(s->lineColor, "#1F77B4");
    s->lineColorButton->click();
    s->posColorButton->click();
    s->negColorButton->click();
    s->lwSpinBox->setValue(0.5);
    s->xTicksSpinBox->setValue(5);
    s->yTicksSpinBox->setValue(4);
    s->ygridCheck->setChecked(true);
    s->cmEntry->setCurrentText("jet");
    s->constColorCheck->setChecked(false);
    // the settings check refuses what the next start could not read
    EXPECT_DOUBLE_EQ(s->lwSpinBox->minimum(), 0.1);
    EXPECT_EQ(s->xTicksSpinBox->minimum(), 1);
    s->okButton()->click();
    settle();
    const ViewSettings& vs = v.viewSettings;
    EXPECT_EQ(vs.color, "#ff0000");
    EXPECT_EQ(vs.contourColors[0], "#00ff00");
    EXPECT_EQ(vs.contourColors[1], "#0000ff");
    EXPECT_DOUBLE_EQ(vs.linewidth, 0.5);
    EXPECT_EQ(vs.minXTicks, 5);
    EXPECT_EQ(vs.minYTicks, 4);
    // The grid pair is x then y; only the y check box was ticked.
    EXPECT_EQ(vs.grids, (std::array<bool, 2>{false, true}));
    EXPECT_EQ(vs.colorMap, "jet");
    EXPECT_FALSE(vs.contourConst);
    // Ok stores the values and redraws with them.
    EXPECT_DOUBLE_EQ(v.scene().lines.back().width, 0.5);
}

TEST(PreferenceWindow, StoreWritesWhatTheNextStartReads) {
    Program p;
    ColorAnswers colors;
    colors.answers = {QColor("#123456")};
    p.w.trigger("preferencesAct");
    auto* pref = openWindow<PreferenceWindow>(&p.w);
    ASSERT_NE(pref, nullptr);
    EXPECT_EQ(pref->windowTitle(), "Preferences");
    ASSERT_EQ(pref->tabs->count(), 3);
    EXPECT_EQ(pref->tabs->tabText(0), "Window");
    pref->widthSpinBox->setValue(900);
    pref->heightSpinBox->setValue(700);
    pref->askNameCheck->setChecked(false);
    pref->lwSpinBox->setValue(2.0);
    pref->lineColorButton->click();
    // The unit choice is stored as the button's id in the group, 2 here, as read back below.
    pref->unitGroup->button(2)->click();
    pref->ppmCheck->setChecked(true);
    pref->zoomStepSpinBox->setValue(1.5);
    pref->cmEntry->setCurrentText("RdBu");
    pref->widthRatioSpinBox->setValue(2.5);
    // QPointer turns null when the window is deleted, so the later check proves Store closed and
    // deleted it.
    QPointer<PreferenceWindow> alive(pref);
    pref->storeButton->click();
    settle();
    EXPECT_TRUE(alive.isNull());
    EXPECT_EQ(p.w.defaultWidth, 900);
    EXPECT_EQ(p.w.defaultColor, "#123456");

    // A second program built afterwards reads back the stored settings, so its defaults show what
    // Store wrote.
    ScriptedProgram next;
    EXPECT_EQ(next.defaultWidth, 900);
    EXPECT_EQ(next.defaultHeight, 700);
    EXPECT_DOUBLE_EQ(next.defaultLinewidth, 2.0);
    EXPECT_EQ(next.defaultColor, "#123456");
    EXPECT_EQ(next.defaultUnits, 2);
    EXPECT_TRUE(next.defaultPPM);
    EXPECT_DOUBLE_EQ(next.defaultZoomStep, 1.5);
    EXPECT_EQ(next.defaultColorMap, "RdBu");
    EXPECT_DOUBLE_EQ(next.defaultWidthRatio, 2.5);
    // a new workspace takes the stored plot defaults
    Main1DWindow* m = next.addWorkspace(ramp({8}), "ramp");
    EXPECT_DOUBLE_EQ(m->current->viewSettings.linewidth, 2.0);
    EXPECT_EQ(m->current->viewSettings.color, "#123456");
}

TEST(PreferenceWindow, AFailedWriteKeepsTheWindowAndTheSettings) {
    Program p;
    // a folder where the settings file should be: the write fails
    ASSERT_TRUE(QDir().mkpath(p.home.iniPath()));
    const Settings before = p.w.settings();
    // The third argument is what Store runs to save; here it calls saveDefaults, which meets the
    // folder.
    auto* pref = new PreferenceWindow(&p.w, p.w, [&p] { p.w.saveDefaults(); });
    QPointer<PreferenceWindow> alive(pref);
    pref->widthSpinBox->setValue(333);
    pref->storeButton->click();
    settle();
    // After the failed write the window stays open, a message is shown, and the program's settings
    // are unchanged.
    ASSERT_FALSE(alive.isNull());
    EXPECT_TRUE(pref->isVisible());
    EXPECT_TRUE(p.w.shown().startsWith("Could not write the settings file")) << p.w.shown().toStdString();
    EXPECT_TRUE(p.w.settings() == before);
    // Reset also writes, so it too fails and leaves window and settings as they were; only Cancel
    // closes the window.
    pref->resetButton->click();
    settle();
    EXPECT_FALSE(alive.isNull());
    EXPECT_TRUE(p.w.settings() == before);
    pref->cancelButton->click();
    settle();
    EXPECT_TRUE(alive.isNull());
}

TEST(PreferenceWindow, ResetWritesTheDefaultsAndCancelKeepsTheToolbar) {
    Program p;
    // The settings file is written before any program starts, so the first program reads width 800
    // and a one-entry toolbar.
    p.home.write("[General]\nwidth=800\nheight=600\ntoolbarList=File --> Open\n");
    {
        ScriptedProgram first;
        ASSERT_EQ(first.defaultWidth, 800);
        ASSERT_EQ(first.defaultToolbarActionList, QStringList{"File --> Open"});
        // a toolbar edited, then Cancel: the stored list stays
        auto* pref = new PreferenceWindow(&first, first, [&first] { first.saveDefaults(); });
        pref->toolbarButton->click();
        auto* editor = openWindow<ToolbarWindow>(&first);
        ASSERT_NE(editor, nullptr);
        // The editor's destination list is replaced with one entry, which Ok hands back to the
        // preference window.
        editor->dest->clear();
        editor->dest->addItem("Edit --> Undo");
        editor->okButton()->click();
        settle();
        // The preference window holds the edited list, but the program's default list changes only
        // if the window stores it; Cancel drops it and the file keeps the old line.
        EXPECT_EQ(pref->toolbarList, QStringList{"Edit --> Undo"});
        pref->cancelButton->click();
        settle();
        EXPECT_EQ(first.defaultToolbarActionList, QStringList{"File --> Open"});
        EXPECT_TRUE(p.home.read().contains("toolbarList=File --> Open"));

        // A second window's Reset writes the built-in defaults, which the next program then reads.
        auto* again = new PreferenceWindow(&first, first, [&first] { first.saveDefaults(); });
        again->resetButton->click();
        settle();
    }
    ScriptedProgram next;
    EXPECT_EQ(next.defaultToolbarActionList, defaultToolbarList());
    // After Reset the toolbar is the built-in list of 35 entries, and width and height read as 1.
    EXPECT_EQ(next.defaultToolbarActionList.size(), 35);
    EXPECT_EQ(next.defaultWidth, 1);
    EXPECT_EQ(next.defaultHeight, 1);
}

TEST(AboutWindow, ShowsVersionLibrariesThanksAndLicense) {
    Program p;
    p.w.trigger("aboutAct");
    auto* a = openWindow<aboutWindow>(&p.w);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->windowTitle(), "About Tarvik");
    ASSERT_EQ(a->tabs->count(), 3);
    EXPECT_EQ(a->tabs->tabText(0), "Version");
    EXPECT_EQ(a->tabs->tabText(1), "Thanks");
    EXPECT_EQ(a->tabs->tabText(2), "License");
    const QString version = a->versionText->toPlainText();
    EXPECT_TRUE(version.contains(QStringLiteral("Tarvik ") + MainProgram::VERSION)) << version.toStdString();
    EXPECT_TRUE(version.contains("Library versions"));
    EXPECT_TRUE(version.contains(QStringLiteral("Qt ") + qVersion()));
    EXPECT_TRUE(version.contains("fftw-3"));
    // Either weight counts as the bold text expected in the version tab.
    EXPECT_TRUE(a->versionText->toHtml().contains("font-weight:700") ||
                a->versionText->toHtml().contains("font-weight:600"));
    EXPECT_TRUE(a->licenseText->toPlainText().contains("GNU General Public License"));
    EXPECT_FALSE(a->thanksText->toPlainText().isEmpty());
    EXPECT_TRUE(a->versionText->isReadOnly());
    QApplication::processEvents();
    EXPECT_EQ(a->size(), QSize(550, 700));
    EXPECT_TRUE(p.w.action("openAct")->isEnabled());
    a->okButton()->click();
    settle();
}

// Before each trigger the status bar is cleared, so any message comes from that trigger;
// afterwards every visible window is closed and deleted so the next trigger starts alone.
TEST(InfoWindows, NoMenuItemSaysItIsMissing) {
    Program p;
    p.w.addWorkspace(ramp({8}), "ramp");
    for (const char* attribute : {"historyAct", "plotprefAct", "errorAct", "aboutAct", "preferencesAct"}) {
        p.w.dispMsg(QString());
        p.w.trigger(attribute);
        EXPECT_FALSE(p.w.shown().contains("not available")) << attribute;
        for (QWidget* top : QApplication::topLevelWidgets())
            if (top != &p.w && top->isVisible())
                top->close();
        for (QWidget* c : p.w.findChildren<QWidget*>())
            if (c->isWindow() && c->isVisible())
                c->close();
        settle();
    }
}
