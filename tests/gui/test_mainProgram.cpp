/*
 * Drives MainProgram's window set-up, status-bar messages, error routing, clipboard and drop
 * loading, closing and help entries, each test first building a SettingsHome. TestProgram records
 * the path lists passed to loadData instead of loading them, and answers confirmClose from a flag
 * while counting the questions. FailingObject throws from its User events so that the
 * application's exception hook can be reached outside any guarded call. Across the tests, errors
 * of the tarvik exception families show their own text in the plain status bar and are not stored,
 * while any other thrown value is stored in errors with a clock time, kind, value and trace, and
 * shows "Internal Error" in red.
 */
#include "settingsHome.h"

#include "core/exceptions.h"
#include "gui/mainProgram.h"
#include "gui/tarvikApplication.h"

#include <QClipboard>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QStatusTipEvent>
#include <QTemporaryDir>
#include <QToolBar>
#include <QGuiApplication>
#include <QLabel>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QSplitter>
#include <QStatusBar>
#include <QTabWidget>
#include <QUrl>
#include <QAction>

#include <functional>
#include <stdexcept>

using tarvik::MainProgram;

namespace {

// Records what would be loaded and answers the close question itself.
class TestProgram : public MainProgram {
public:
    // One entry per loadData call, so one paste of several files is one list.
    QList<QStringList> loads;
    bool answerClose = false;
    int closeQuestions = 0;

    void loadData(const QStringList& paths) override { loads << paths; }

    using MainProgram::dragEnterEvent;
    using MainProgram::dropEvent;

protected:
    // Each question is counted; returning false refuses the close and keeps the window.
    bool confirmClose() override {
        ++closeQuestions;
        return answerClose;
    }
};

QString shown(const MainProgram& w) { return w.statusBar()->currentMessage(); }

// The caller takes the returned object: the clipboard takes ownership through setMimeData, and the
// drop tests hold it in a unique_ptr.
QMimeData* urlData(const QList<QUrl>& urls) {
    auto* data = new QMimeData;
    data->setUrls(urls);
    return data;
}

// An object whose events fail, to exercise the application's last net.
class FailingObject : public QObject {
public:
    std::function<void()> onEvent;
    int handled = 0;

    // Only User events reach onEvent; any other type goes to QObject so ordinary handling is
    // untouched. The count rises before the callback, so an event whose handler throws is still
    // counted.
    bool event(QEvent* e) override {
        if (e->type() != QEvent::User)
            return QObject::event(e);
        ++handled;
        if (onEvent)
            onEvent();
        return true;
    }
};

} // namespace

TEST(MainProgram, WindowShape) {
    SettingsHome home;
    MainProgram w;
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Tarvik - v1.0"));
    EXPECT_EQ(MainProgram::VERSION, QStringLiteral("v1.0"));
    EXPECT_TRUE(w.testAttribute(Qt::WA_DeleteOnClose));
    EXPECT_TRUE(w.acceptDrops());
    EXPECT_EQ(w.lastLocation, QDir::homePath());
    EXPECT_TRUE(w.allowChange);
    EXPECT_TRUE(w.errors.isEmpty());
    ASSERT_EQ(w.splitter()->count(), 2);
    EXPECT_EQ(w.splitter()->handleWidth(), 10);
    EXPECT_EQ(w.splitter()->orientation(), Qt::Horizontal);
    EXPECT_TRUE(w.tabs()->isMovable());
    EXPECT_TRUE(w.tabs()->tabsClosable());
    w.show();
    // With no workspace open the tabs are hidden and the logo is shown instead.
    EXPECT_FALSE(w.tabs()->isVisible());
    EXPECT_TRUE(w.logo()->isVisible());
    EXPECT_FALSE(w.logo()->pixmap().isNull()); // Icons/logo.gif is copied beside the binary
}

TEST(MainProgram, MessageStyles) {
    SettingsHome home;
    MainProgram w;
    w.dispMsg("hello", "red");
    EXPECT_EQ(shown(w), "hello");
    // A colour adds a color rule to the status bar's style sheet; a later message without one goes
    // back to padding only.
    EXPECT_EQ(w.statusBar()->styleSheet(), "QStatusBar{padding-left:8px;color:red;}");
    w.dispMsg("again");
    EXPECT_EQ(shown(w), "again");
    EXPECT_EQ(w.statusBar()->styleSheet(), "QStatusBar{padding-left:8px;}");
}

// Hover tips of the menus and toolbar must not wipe a command's message in
// its 10 s; without one they show as usual.
TEST(MainProgram, HoverTipsKeepACommandMessage) {
    SettingsHome home;
    MainProgram w;
    // The tip is sent to the first toolbar button if there is one, otherwise to the window itself.
    QWidget* button = w.toolbar() ? w.toolbar()->widgetForAction(w.toolbar()->actions().value(0)) : nullptr;
    QWidget* target = button ? button : static_cast<QWidget*>(&w);
    auto hover = [&](const QString& tip) {
        QStatusTipEvent e(tip);
        QCoreApplication::sendEvent(target, &e);
    };
    hover("Open a file");
    EXPECT_EQ(shown(w), "Open a file");
    hover("");
    EXPECT_TRUE(shown(w).isEmpty());

    w.dispMsg("Data does not have the correct number of dimensions");
    hover("Open a file");
    // While the command's message lasts, neither a new tip nor an empty one from leaving the
    // button replaces it.
    EXPECT_EQ(shown(w), "Data does not have the correct number of dimensions");
    hover(""); // leaving the button
    EXPECT_EQ(shown(w), "Data does not have the correct number of dimensions");
    w.dispMsg("again");
    EXPECT_EQ(shown(w), "again"); // a new message still replaces the old
}

TEST(ErrorRouting, FamilyErrorsGoToTheStatusBar) {
    SettingsHome home;
    MainProgram w;
    const std::function<void()> throwers[] = {
        [] { throw tarvik::TarvikException("No workspaces open"); },
        [] { throw tarvik::LoadException("Load failed"); },
        [] { throw tarvik::SpectrumException("Spectrum failed"); },
        [] { throw tarvik::HComplexException("Hypercomplex failed"); },
        [] { throw tarvik::SimException("Simulation failed"); },
    };
    const char* messages[] = {"No workspaces open", "Load failed", "Spectrum failed",
                              "Hypercomplex failed", "Simulation failed"};
    // Each family error shows its own text in the plain style and is not stored, as the empty
    // errors list after the loop confirms.
    for (size_t i = 0; i < std::size(throwers); ++i) {
        w.guarded(throwers[i]);
        EXPECT_EQ(shown(w), messages[i]);
        EXPECT_EQ(w.statusBar()->styleSheet(), "QStatusBar{padding-left:8px;}");
    }
    EXPECT_TRUE(w.errors.isEmpty());
}

TEST(ErrorRouting, UnexpectedErrorsGoToTheErrorList) {
    SettingsHome home;
    MainProgram w;
    struct Case {
        std::function<void()> thrower;
        QString kind;
        QString value;
    };
    const Case cases[] = {
        {[] { throw std::logic_error("broken invariant"); }, "std::logic_error", "broken invariant"},
        {[] { throw tarvik::AxisError("Not a valid axis for Spectrum"); }, "tarvik::AxisError",
         "Not a valid axis for Spectrum"},
        {[] { throw std::bad_alloc(); }, "std::bad_alloc", "Not enough memory for this operation"},
        {[] { throw 42; }, "int", "non-standard exception"},
    };
    // The time of a stored error must be hh:mm:ss, two digits each.
    static const QRegularExpression clock(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d$"));
    for (const Case& c : cases) {
        const auto before = w.errors.size();
        // bad_alloc is stored with a fixed memory message as its value, and a thrown int as kind
        // "int" with value "non-standard exception".
        w.guarded(c.thrower);
        ASSERT_EQ(w.errors.size(), before + 1);
        // errors holds pairs of time and record; the newest is last.
        const auto& [time, record] = w.errors.last();
        EXPECT_TRUE(clock.match(time).hasMatch()) << time.toStdString();
        EXPECT_EQ(record.kind, c.kind);
        EXPECT_EQ(record.value, c.value);
        EXPECT_FALSE(record.trace.isEmpty());
        EXPECT_EQ(shown(w), "Internal Error");
        EXPECT_EQ(w.statusBar()->styleSheet(), "QStatusBar{padding-left:8px;color:red;}");
    }
}

TEST(ErrorRouting, SlotErrorsAreCaughtAndTheProgramGoesOn) {
    SettingsHome home;
    MainProgram w;
    QPushButton button;
    int clicks = 0;
    // The slot wraps its work in guarded, so neither exception leaves the slot and each click
    // after a failure still runs.
    QObject::connect(&button, &QPushButton::clicked, &w, [&] {
        w.guarded([&] {
            ++clicks;
            if (clicks == 1)
                throw tarvik::TarvikException("first click fails");
            if (clicks == 2)
                throw std::logic_error("second click breaks");
            w.dispMsg("third click works");
        });
    });
    button.click();
    EXPECT_EQ(shown(w), "first click fails");
    button.click();
    EXPECT_EQ(w.errors.size(), 1);
    button.click();
    EXPECT_EQ(shown(w), "third click works");
    EXPECT_EQ(clicks, 3);
}

TEST(ErrorRouting, ApplicationCatchesWhatEscapesAnEventHandler) {
    SettingsHome home;
    MainProgram w;
    auto* app = qobject_cast<tarvik::TarvikApplication*>(QCoreApplication::instance());
    ASSERT_NE(app, nullptr);
    // The hook sends what escapes an event handler to this window; it is cleared at the end so
    // later tests do not reach a destroyed window.
    app->setExceptionHook([&w] { w.exception_hook(); });

    FailingObject target;
    QEvent event(QEvent::User);
    target.onEvent = [] { throw tarvik::AxisError("Not a valid axis for Spectrum"); };
    // sendEvent returns false because the handler threw and the application caught it, storing the
    // AxisError as unexpected.
    EXPECT_FALSE(QCoreApplication::sendEvent(&target, &event));
    ASSERT_EQ(w.errors.size(), 1);
    EXPECT_EQ(w.errors.last().second.kind, "tarvik::AxisError");

    target.onEvent = [] { throw tarvik::TarvikException("shown, not stored"); };
    QCoreApplication::sendEvent(&target, &event);
    EXPECT_EQ(shown(w), "shown, not stored");
    EXPECT_EQ(w.errors.size(), 1);

    // The next event is delivered as usual, also through the event queue.
    target.onEvent = nullptr;
    QCoreApplication::postEvent(&target, new QEvent(QEvent::User));
    QCoreApplication::sendPostedEvents(&target, QEvent::User);
    // Two throwing sends and one posted event make 3 handled User events.
    EXPECT_EQ(target.handled, 3);
    app->setExceptionHook({});
}

TEST(MainProgram, MainWindowCheckNeedsAWorkspace) {
    SettingsHome home;
    MainProgram w;
    int calls = 0;
    // With no workspace the callback never runs and "No workspaces open" is shown.
    w.guarded([&] { w.mainWindowCheck([&](QWidget*) { ++calls; }); });
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(shown(w), "No workspaces open");

    QWidget workspace;
    // Any widget set as mainWindow is passed to the callback as it is.
    w.mainWindow = &workspace;
    QWidget* seen = nullptr;
    w.mainWindowCheck([&](QWidget* win) { seen = win; });
    EXPECT_EQ(seen, &workspace);
}

TEST(Clipboard, PasteLoadsLocalFilesOnly) {
    SettingsHome home;
    TestProgram w;
    QClipboard* clipboard = QGuiApplication::clipboard();

    // Text that is not a path loads nothing and shows no message.
    clipboard->setText("just some text");
    w.handlePaste();
    EXPECT_TRUE(w.loads.isEmpty());
    EXPECT_TRUE(shown(w).isEmpty());

    // Only the local files are loaded, in their order, as one list; the https address is dropped.
    clipboard->setMimeData(urlData({QUrl::fromLocalFile("/data/a.fid"), QUrl("https://example.org/b.fid"),
                                    QUrl::fromLocalFile("/data/c.json")}));
    w.handlePaste();
    ASSERT_EQ(w.loads.size(), 1);
    EXPECT_EQ(w.loads[0], QStringList({"/data/a.fid", "/data/c.json"}));
}

TEST(Clipboard, PasteOfPathsCopiedAsText) {
    SettingsHome home;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = dir.filePath("a b.json");
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    const QString folder = dir.path();
    struct Case {
        QString text;
        QStringList loaded; // empty: nothing loaded
    };
    // Surrounding whitespace, quotes and the file URL form all lead to the same file; a folder
    // loads, a missing path is dropped from a list, and a relative name, a web address or empty
    // text load nothing.
    const QList<Case> cases = {
        {file, {file}},
        {"  " + file + "\n", {file}},
        {"'" + file + "'", {file}},
        {QUrl::fromLocalFile(file).toString(), {file}},
        {folder, {folder}},
        {file + "\n" + folder, {file, folder}},
        {file + "\n" + dir.filePath("missing.json"), {file}},
        {dir.filePath("missing.json"), {}},
        {"a b.json", {}}, // relative: not a path the user meant
        {"https://example.org/a.json", {}},
        {"", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        // A fresh program per case, so loads starts empty every time.
        TestProgram w;
        QGuiApplication::clipboard()->setText(c.text);
        w.handlePaste();
        if (c.loaded.isEmpty()) {
            EXPECT_TRUE(w.loads.isEmpty());
        } else {
            ASSERT_EQ(w.loads.size(), 1);
            EXPECT_EQ(w.loads[0], c.loaded);
        }
        // No case shows a message, even when nothing is loaded.
        EXPECT_TRUE(shown(w).isEmpty());
    }
}

TEST(Clipboard, CopyWithoutWorkspaceDoesNothing) {
    SettingsHome home;
    MainProgram w;
    QGuiApplication::clipboard()->setText("keep me");
    w.guarded([&] { w.handleCopy(); });
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "keep me");
    EXPECT_TRUE(shown(w).isEmpty());
    EXPECT_TRUE(w.errors.isEmpty());
}

TEST(DragAndDrop, DropPassesLocalPathsInOrder) {
    SettingsHome home;
    TestProgram w;
    const QList<QUrl> urls = {QUrl::fromLocalFile("/data/3.fid"), QUrl("http://example.org/x"),
                              QUrl::fromLocalFile("/data/1.fid"), QUrl::fromLocalFile("/data/2 b.fid")};
    std::unique_ptr<QMimeData> data(urlData(urls));

    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    w.dragEnterEvent(&enter);
    EXPECT_TRUE(enter.isAccepted());

    // The web address is skipped and the local paths keep their dropped order.
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    w.dropEvent(&drop);
    ASSERT_EQ(w.loads.size(), 1);
    EXPECT_EQ(w.loads[0], QStringList({"/data/3.fid", "/data/1.fid", "/data/2 b.fid"}));

    QMimeData text;
    text.setText("not files");
    QDragEnterEvent textEnter(QPoint(5, 5), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    // Data with only text and no URLs is not accepted for dropping.
    w.dragEnterEvent(&textEnter);
    EXPECT_FALSE(textEnter.isAccepted());
}

// A dropped file that cannot be loaded is a status-bar message, never an
// internal error, and opens nothing.
TEST(DragAndDrop, UnloadableDropIsAMessage) {
    // No override of loadData here, so the real load runs and fails on the missing file.
    struct DropProgram : MainProgram {
        using MainProgram::dropEvent;
    };
    SettingsHome home;
    DropProgram w;
    std::unique_ptr<QMimeData> data(urlData({QUrl::fromLocalFile("/data/a.fid")}));
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    w.dropEvent(&drop);
    EXPECT_FALSE(shown(w).isEmpty());
    EXPECT_TRUE(w.errors.isEmpty());
    EXPECT_TRUE(w.workspaceNames().isEmpty());
    // The failed load leaves no workspace behind and no current window.
    EXPECT_EQ(w.mainWindow.data(), nullptr);
}

TEST(Closing, AnswerDecides) {
    SettingsHome home;
    // Held through QPointer because the window deletes itself once a close succeeds.
    QPointer<TestProgram> w = new TestProgram;
    w->show();
    w->answerClose = false;
    EXPECT_FALSE(w->close());
    EXPECT_EQ(w->closeQuestions, 1);
    // Running deferred deletions after the refused close proves no deletion was queued.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_FALSE(w.isNull());
    EXPECT_TRUE(w->isVisible());

    w->answerClose = true;
    // fileQuit asks the same question, and with true the window closes and is deleted.
    w->fileQuit();
    EXPECT_EQ(w->closeQuestions, 2);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(w.isNull()); // deleted on close
}

TEST(HelpEntries, MissingDocumentsAreReported) {
    SettingsHome home;
    MainProgram w;
    // No documents lie beside the test binary, so each help entry reports a missing path in the
    // status bar rather than storing an error.
    w.guarded([&] { w.openRefMan(); });
    EXPECT_TRUE(shown(w).startsWith("Reference manual not found: ")) << shown(w).toStdString();
    EXPECT_TRUE(shown(w).endsWith("/ReferenceManual.pdf"));
    w.guarded([&] { w.openTutorial(); });
    EXPECT_TRUE(shown(w).startsWith("Tutorial folder not found: "));
    // the project links open the shipped README and docs (none beside the tests)
    w.action("githubAct")->trigger();
    EXPECT_TRUE(shown(w).startsWith("README not found: ")) << shown(w).toStdString();
    EXPECT_TRUE(shown(w).endsWith("/README.md"));
    w.action("tutorialAct")->trigger();
    EXPECT_TRUE(shown(w).startsWith("Documentation folder not found: ")) << shown(w).toStdString();
    EXPECT_TRUE(shown(w).endsWith("/docs"));
    EXPECT_TRUE(w.errors.isEmpty());
}
