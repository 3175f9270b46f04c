#pragma once
// A main window whose modal questions are answered from a script, and small
// records to open as workspaces.
#include "corpus.h"
#include "settingsHome.h"

#include "core/spectrum.h"
#include "gui/main1DWindow.h"
#include "gui/mainProgram.h"
#include "view/current1D.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QStatusBar>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <deque>
#include <memory>
#include <optional>

namespace tarvik::test {

// Answers of the dialogs, taken in order; an exhausted list answers Cancel.
struct Script {
    std::deque<std::optional<QString>> texts;
    std::deque<QString> openFiles;  // single-file open dialogs
    std::deque<QStringList> openFileLists;
    std::deque<QString> saveFiles;
    std::deque<bool> confirms;  // yes/no questions
    QStringList confirmTexts;
    QStringList titles;     // of the text questions, in order
    QStringList proposals;  // their proposals
};

class ScriptedProgram : public MainProgram {
public:
    Script script;

    ScriptedProgram() {
        dialogs.getText = [this](QWidget*, const QString& title, const QString&,
                                 const QString& proposal) -> std::optional<QString> {
            script.titles << title;
            script.proposals << proposal;
            if (script.texts.empty())
                return std::nullopt;
            auto a = script.texts.front();
            script.texts.pop_front();
            return a;
        };
        dialogs.getOpenFileName = [this](QWidget*, const QString&, const QString&) {
            return pop(script.openFiles);
        };
        dialogs.getOpenFileNames = [this](QWidget*, const QString&, const QString&) {
            if (script.openFileLists.empty())
                return QStringList();
            QStringList l = script.openFileLists.front();
            script.openFileLists.pop_front();
            return l;
        };
        dialogs.getSaveFileName = [this](QWidget*, const QString&, const QString&, const QString&) {
            return pop(script.saveFiles);
        };
        dialogs.getAsciiInfo = [](QWidget*, const QString&) { return std::optional<AsciiInfo>(); };
        dialogs.confirm = [this](QWidget*, const QString&, const QString& text) {
            script.confirmTexts << text;
            if (script.confirms.empty())
                return false;
            const bool yes = script.confirms.front();
            script.confirms.pop_front();
            return yes;
        };
        defaultAskName = false;
    }

    QString shown() const { return statusBar()->currentMessage(); }

    // Triggers the menu action of `attribute` as a click would.
    void trigger(const char* attribute) { action(QString::fromLatin1(attribute))->trigger(); }

    // The entry `name` of a run-time submenu (macros, references, Go to).
    QAction* entry(menus::Menu m, const QString& name) const {
        for (QAction* a : menu(m)->actions())
            if (a->text() == name)
                return a;
        return nullptr;
    }

private:
    static QString pop(std::deque<QString>& d) {
        if (d.empty())
            return QString();
        QString s = d.front();
        d.pop_front();
        return s;
    }

protected:
    bool confirmClose() override { return true; }
};

// A record of the given shape holding its flat index, time domain.
inline Spectrum ramp(Shape shape, double freq = 100e6, double sw = 1000.0) {
    NDArray a(shape);
    for (std::size_t i = 0; i < a.size(); ++i)
        a.mutableData()[i] = cplx(static_cast<double>(i), 0.0);
    const std::size_t n = shape.size();
    Spectrum s(a, std::vector<double>(n, freq), std::vector<double>(n, sw));
    s.name = "ramp";
    return s;
}

inline bool sameData(const HComplexData& a, const HComplexData& b, double tol = 0.0) {
    if (a.hyper != b.hyper || a.data.size() != b.data.size())
        return false;
    for (std::size_t c = 0; c < a.data.size(); ++c) {
        if (a.data[c].shape() != b.data[c].shape())
            return false;
        for (std::size_t i = 0; i < a.data[c].size(); ++i)
            if (std::abs(a.data[c].data()[i] - b.data[c].data()[i]) > tol)
                return false;
    }
    return true;
}

// Equal within `rel` times the largest magnitude of `b` (rounding of
// transforms that are undone and redone).
inline bool closeData(const HComplexData& a, const HComplexData& b, double rel) {
    double scale = 0.0;
    for (const NDArray& c : b.data)
        for (std::size_t i = 0; i < c.size(); ++i)
            scale = std::max(scale, std::abs(c.data()[i]));
    return sameData(a, b, rel * scale);
}

// A workspace holding one record with a tool window of type W open on it.
template <class W>
struct ToolSession {
    SettingsHome home;  // outlives the program
    ScriptedProgram w;
    Main1DWindow* m = nullptr;
    QPointer<W> win;
    ToolSession(Spectrum s, const QString& name) {
        m = w.addWorkspace(std::move(s), name);
        win = new W(m);
    }
    Current1D& cur() { return *m->current; }
    unsigned revision() { return cur().scene().dataRevision; }
};

// A shown 1280 x 820 program with the corpus aspirin proton FID open, for
// the screenshot tests; skipped without TARVIK_SCREENSHOT_DIR or the corpus.
class AspirinScreenshot : public ::testing::Test {
protected:
    void SetUp() override {
        dir = qEnvironmentVariable("TARVIK_SCREENSHOT_DIR");
        if (dir.isEmpty())
            GTEST_SKIP() << "TARVIK_SCREENSHOT_DIR not set";
        const auto corpus = CORPUS_DIR_OR_SKIP();
        const auto fid = corpus / "bruker" / "cheminfo_aspirin-1h" / "1";
        if (!std::filesystem::exists(fid))
            GTEST_SKIP() << "no " << fid;
        home.emplace();
        program = std::make_unique<ScriptedProgram>();
        program->resize(1280, 820);
        program->show();
        program->loadData({QString::fromStdString(fid.string())});
        workspace = program->currentWorkspace();
        ASSERT_NE(workspace, nullptr);
    }

    QString dir;
    std::optional<SettingsHome> home;  // outlives the program
    std::unique_ptr<ScriptedProgram> program;
    Main1DWindow* workspace = nullptr;
};

// The visible child window of type W of a workspace window (the last one opened).
template <class W> W* windowOf(Main1DWindow* m) {
    W* found = nullptr;
    for (QWidget* c : m->findChildren<QWidget*>())
        if (auto* w = dynamic_cast<W*>(c); w && w->isVisible())
            found = w;
    return found;
}

// Runs the event loop until `done` holds; false after `ms` milliseconds.
template <class F> bool waitUntil(F&& done, int ms = 60000) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms) return false;
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        QTest::qWait(5);
    }
    return true;
}

// Text typed into a field and Return pressed, as a user enters it.
inline void type(QLineEdit* e, const QString& text) {
    e->setText(text);
    QTest::keyClick(e, Qt::Key_Return);
}

// Workspaces "a" (and optionally "b") with a macro "rec" being recorded on "a".
struct RecordingProgram {
    SettingsHome home;  // outlives the program
    ScriptedProgram w;
    Main1DWindow* m = nullptr;
    Main1DWindow* other = nullptr;
    explicit RecordingProgram(Spectrum s, std::optional<Spectrum> second = std::nullopt) {
        if (second)
            other = w.addWorkspace(std::move(*second), "b");
        m = w.addWorkspace(std::move(s), "a");
        w.script.texts = {QString("rec")};
        w.trigger("macrostartAct");
    }
    template <class W> W* open(const char* attribute) {
        w.trigger(attribute);
        return windowOf<W>(m);
    }
    Spectrum& record() { return *m->masterData; }
    const Macro& recorded() { return w.macroBook().macro("rec"); }
    // Ok on the window; true when it closed (applied).
    template <class W> bool ok(W* win) {
        QPointer<W> guard(win);
        win->okButton()->click();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return guard.isNull();
    }
};

// What must stay as it was after a refused or stopped operation: data,
// history, undo list and the recorded macro.
struct Unchanged {
    HComplexData data;
    std::vector<std::string> history;
    std::size_t undo;
    std::size_t steps;
    explicit Unchanged(RecordingProgram& p)
        : data(p.record().data), history(p.record().history), undo(p.record().undoList.size()),
          steps(p.recorded().size()) {}
    void check(RecordingProgram& p) const {
        EXPECT_TRUE(sameData(p.record().data, data));
        EXPECT_EQ(p.record().history, history);
        EXPECT_EQ(p.record().undoList.size(), undo);
        EXPECT_EQ(p.recorded().size(), steps);
    }
};

// A left click on the plot at point `index`, as the mouse rule sees it: the
// crosshair moves there, then the button is released.
inline void pickIndex(Current1D& v, std::size_t index) {
    ASSERT_GT(v.peakPick, 0) << "picking is not armed";
    const std::vector<double>& xs = *v.lineXData().back();
    MouseEvent e;
    e.button = MouseButton::Left;
    e.xdata = xs.at(index);
    e.ydata = 0.0;
    v.pan(e);
    v.buttonRelease(e);
}

} // namespace tarvik::test
