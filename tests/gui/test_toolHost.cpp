// Tool windows run against a minimal host: no main window, no workspace
// window, only the few things the host interface offers. What the windows
// ask of it is recorded and checked.
#include "core/exceptions.h"
#include "core/spectrum.h"
#include "gui/apodWindow.h"
#include "gui/calculatorWindows.h"
#include "gui/matrixWindows.h"
#include "gui/measureWindows.h"
#include "gui/menuActions.h"
#include "gui/phaseWindow.h"
#include "gui/processingWindows.h"
#include "gui/regionWindows.h"
#include "gui/tensorWindows.h"
#include "gui/toolHost.h"
#include "gui/toolWindows.h"
#include "view/viewFactory.h"
#include "view/current1D.h"
#include "view/currentContour.h"
#include "view/macroBook.h"
#include "view/menuModel.h"
#include "view/viewHost.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

using namespace tarvik;

namespace {

// Stands in for a workspace: it owns one Spectrum and a view made by makeView over it, and records
// each call that a tool window makes in public vectors for the tests. These are messages, menu
// toggles, change flags, macro steps and new records.
class FakeHost : public WorkspaceHost, public ViewHost {
public:
    // The record is held in a shared_ptr that is also handed to makeView, so the view and record()
    // work on the same Spectrum.
    explicit FakeHost(Spectrum s, ViewKind kind = ViewKind::OneD) : record_(std::make_shared<Spectrum>(std::move(s))) {
        view_ = makeView(kind, *this, record_);
    }
    ~FakeHost() override {
        delete widget_;  // the windows first, while the view still exists
        view_->kill();
    }

    // ToolHost
    QWidget* hostWidget() override { return widget_; }
    // Any std::exception from the action becomes a stored message, so a window's error is seen by
    // the test instead of escaping this noexcept call.
    void guarded(const std::function<void()>& action) noexcept override {
        try {
            action();
        } catch (const std::exception& e) {
            messages.push_back(QString::fromUtf8(e.what()));
        }
    }
    void dispMsg(const QString& msg, const QString&) override { messages.push_back(msg); }
    void setMenusEnabled(bool enable) override { menus.push_back(enable); }
    MacroBook& macroBook() override { return book; }

    // WorkspaceHost
    Current1D& view() override { return *view_; }
    Spectrum& record() override { return *record_; }
    // Each operation run through the view adds exactly one Applied entry to changes.
    void viewOp(const std::function<void(Current1D&)>& op) override {
        op(*view_);
        changed(Change::Applied);
    }
    // Every change is recorded, but the view is redrawn only when the flags include View; has()
    // tests one flag inside a combination such as View | Panels.
    void changed(Change what) override {
        changes.push_back(what);
        if (has(what, Change::View))
            view_->upd();
    }
    // New workspaces are kept for inspection instead of being opened.
    void newWorkspace(Spectrum s) override { newRecords.push_back(std::move(s)); }
    void startMonitor(const QStringList&, double) override {}
    void stopMonitor() override {}
    QStringList monitoredMacros() const override { return {}; }

    // ViewHost
    void addMacro(const MacroStep& step) override { steps.push_back(step); }

    std::vector<QString> messages;
    std::vector<bool> menus;
    std::vector<Change> changes;
    std::vector<MacroStep> steps;
    std::vector<Spectrum> newRecords;
    MacroBook book;

private:
    std::shared_ptr<Spectrum> record_;
    std::unique_ptr<Current1D> view_;
    // Returned by hostWidget as the parent of every window made on this host, so deleting it in
    // the destructor also deletes those windows.
    QWidget* widget_ = new QWidget;
};

// Builds a one-dimensional spectrum whose point i holds the real value i, so a moved point shows
// where it came from.
Spectrum ramp(std::size_t n) {
    std::vector<cplx> v(n);
    for (std::size_t i = 0; i < n; ++i)
        v[i] = cplx(static_cast<double>(i), 0.0);
    Spectrum s(NDArray::vector(v), {100e6}, {1000.0});
    s.name = "ramp";
    return s;
}

// Reads point i of getHyperData(0) of the record's data.
cplx at(const Spectrum& s, std::size_t i) { return s.data.getHyperData(0).data()[i]; }

} // namespace

// Every data window opens on the fake host, takes the menus away and gives
// them back on Cancel, asking for a fresh view and panels as it goes.
TEST(ToolHost, EveryDataWindowOpensAndClosesOnAMinimalHost) {
    // Each title is the window title the factory's window must show.
    const std::vector<std::pair<const char*, std::function<ToolWindows*(WorkspaceHost*)>>> windows{
        {"Set size", [](WorkspaceHost* h) { return new SizeWindow(h); }},
        {"Swap echo", [](WorkspaceHost* h) { return new SwapEchoWindow(h); }},
        {"Shifting data", [](WorkspaceHost* h) { return new ShiftDataWindow(h); }},
        {"Offset correction", [](WorkspaceHost* h) { return new DCWindow(h); }},
        {"Baseline correction", [](WorkspaceHost* h) { return new BaselineWindow(h); }},
        {"Reference deconvolution", [](WorkspaceHost* h) { return new FiddleWindow(h); }},
        {"Apodize", [](WorkspaceHost* h) { return new ApodWindow(h); }},
        {"Phasing", [](WorkspaceHost* h) { return new PhaseWindow(h); }},
        {"Scale SW", [](WorkspaceHost* h) { return new ScaleSWWindow(h); }},
        {"Monitor", [](WorkspaceHost* h) { return new MonitorWindow(h); }},
        {"Signal to noise", [](WorkspaceHost* h) { return new SNWindow(h); }},
        {"FWHM", [](WorkspaceHost* h) { return new FWHMWindow(h); }},
        {"Centre of Mass", [](WorkspaceHost* h) { return new COMWindow(h); }},
        {"Integrals", [](WorkspaceHost* h) { return new IntegralsWindow(h); }},
        {"Sum", [](WorkspaceHost* h) {
             // The callback receives the view, the two region bounds and a flag, and forwards them
             // to the view's sum.
             return new RegionWindow(h, "Sum", [](Current1D& v, const Value& a, const Value& b, bool n) {
                 return v.sum(a, b, n);
             });
         }},
        {"Extract part", [](WorkspaceHost* h) {
             return new RegionWindow2(
                 h, "Extract part", [](Current1D& v, long long a, long long b, bool n) { return v.extract(a, b, n); },
                 true);
         }},
        {"Delete", [](WorkspaceHost* h) { return new DeleteWindow(h); }},
        {"Split", [](WorkspaceHost* h) { return new SplitWindow(h); }},
        {"Concatenate", [](WorkspaceHost* h) { return new ConcatenateWindow(h); }},
        {"Insert", [](WorkspaceHost* h) { return new InsertWindow(h); }},
        {"Divide", [](WorkspaceHost* h) { return new CombineWindow(h, 3); }},
        {"Reorder", [](WorkspaceHost* h) { return new ReorderWindow(h); }},
        {"Shearing", [](WorkspaceHost* h) { return new ShearingWindow(h); }},
        {"Multiply", [](WorkspaceHost* h) { return new MultiplyWindow(h); }},
        {"Normalize", [](WorkspaceHost* h) { return new NormalizeWindow(h); }},
    };
    // A new host per window, so menu toggles, changes and messages are counted from zero for each
    // one.
    for (const auto& [title, make] : windows) {
        SCOPED_TRACE(title);
        FakeHost host(ramp(16));
        QPointer<ToolWindows> win = make(&host);
        EXPECT_EQ(win->windowTitle(), QString::fromUtf8(title));
        EXPECT_EQ(win->parentWidget(), host.hostWidget());
        EXPECT_EQ(host.menus, std::vector<bool>{false});
        win->cancelButton()->click();
        // Cancel only schedules the deletion, so posted DeferredDelete events are processed here
        // before the QPointer is checked for null.
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(win.isNull());
        EXPECT_EQ(host.menus, (std::vector<bool>{false, true}));
        ASSERT_FALSE(host.changes.empty());
        EXPECT_TRUE(has(host.changes.back(), Change::View));
        EXPECT_TRUE(has(host.changes.back(), Change::Panels));
        // gtest evaluates the streamed text only when the check fails, so front() is called only
        // when the list is not empty.
        EXPECT_TRUE(host.messages.empty()) << host.messages.front().toStdString();
        EXPECT_TRUE(host.steps.empty());
    }
}

// Ok with an unreadable entry: the message goes to the host, the window
// stays, the record is untouched. Ok with a good entry: one recorded step,
// the host told once that an operation went through, the window gone.
TEST(ToolHost, AWindowAppliesThroughTheHostAndReportsThroughIt) {
    // With eight points, the text length/4 evaluates to 2; after the shift, point 3 holds the old
    // point 1, whose value is 1.
    FakeHost host(ramp(8));
    QPointer<ShiftDataWindow> win = new ShiftDataWindow(&host);
    win->shiftEntry->setText(QStringLiteral("abc"));
    win->okButton()->click();
    // A bad entry leaves the window open, records no step and reports no change.
    ASSERT_FALSE(win.isNull());
    EXPECT_EQ(host.messages, std::vector<QString>{QStringLiteral("Shift data: shift value not valid")});
    EXPECT_EQ(at(host.record(), 3), cplx(3.0, 0.0));
    EXPECT_TRUE(host.steps.empty());
    EXPECT_TRUE(host.changes.empty());

    win->shiftEntry->setText(QStringLiteral("length/4"));
    win->okButton()->click();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(win.isNull());
    EXPECT_EQ(at(host.record(), 3), cplx(1.0, 0.0));
    ASSERT_EQ(host.steps.size(), 1u);
    EXPECT_EQ(host.steps.front().name, "shift");
    ASSERT_EQ(host.changes.size(), 2u);
    EXPECT_EQ(host.changes[0], Change::Applied);
    // After the single Applied entry, closing asks for the view and the panels together in one
    // combined flag.
    EXPECT_EQ(host.changes[1], Change::View | Change::Panels);
    EXPECT_EQ(host.menus, (std::vector<bool>{false, true}));
    // A successful apply adds no message, so only the earlier complaint remains.
    EXPECT_EQ(host.messages.size(), 1u);
}

// A calculator needs no workspace at all: only the guard and the status line.
TEST(ToolHost, ACalculatorRunsOnAHostWithoutWorkspace) {
    // Implements only ToolHost and not WorkspaceHost, so a window that can be built here needs
    // nothing beyond the guard, the messages and the macro book.
    class Bare : public ToolHost {
    public:
        QWidget* hostWidget() override { return &widget; }
        void guarded(const std::function<void()>& action) noexcept override {
            try {
                action();
            } catch (const std::exception& e) {
                messages << QString::fromUtf8(e.what());
            }
        }
        void dispMsg(const QString& msg, const QString&) override { messages << msg; }
        void setMenusEnabled(bool) override { ++menuCalls; }
        MacroBook& macroBook() override { return book; }
        QWidget widget;
        QStringList messages;
        int menuCalls = 0;
        MacroBook book;
    } host;
    QPointer<MqmasExtractWindow> win = new MqmasExtractWindow(&host);
    win->nu0Entry->setText(QStringLiteral("abc"));
    win->calcIsoPq();
    EXPECT_EQ(host.messages, QStringList{QStringLiteral("MQMAS Extract: Invalid input in V0")});
    // The invalid input is reported, yet setMenusEnabled is never called, neither on opening nor
    // on the failed calculation.
    EXPECT_EQ(host.menuCalls, 0);  // calculators leave the menus alone
    win->cancelButton()->click();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(win.isNull());
}

// The menu actions: one handler per action of the table, whatever module
// registers it; the workspace actions find the current workspace or say why not.
TEST(ToolHost, MenuActionsAreRegisteredOnceByTheirIds) {
    // settings() throws so that any use of it fails the test, and activeWorkspace returns whatever
    // pointer the test sets, null at first.
    class Shell : public ShellHost {
    public:
        QWidget* hostWidget() override { return nullptr; }
        // This guard runs the action unguarded, so a handler's exception reaches the message
        // lambda below.
        void guarded(const std::function<void()>& action) noexcept override { action(); }
        void dispMsg(const QString&, const QString&) override {}
        void setMenusEnabled(bool) override {}
        MacroBook& macroBook() override { return book; }
        const Settings& settings() const override { throw std::logic_error("unused"); }
        WorkspaceHost* activeWorkspace() override { return workspace; }
        QStringList workspaceNames() const override { return {}; }
        void combineWorkspace(const QStringList&) override {}
        void loadAndCombine(const QStringList&) override {}
        void newWorkspace(Spectrum) override {}
        QStringList askOpenFiles(const QString&) override { return {}; }
        void menusChanged() override {}
        MacroBook book;
        WorkspaceHost* workspace = nullptr;
    } shell;
    // The registry accepts each known id once: adding realAct again or an unknown id throws
    // logic_error, and attributes lists the ids in registration order.
    ActionRegistry r(shell);
    r.onView("realAct", [](Current1D& v) { v.real(); });
    r.notAvailable("snrAct", "Signal to noise");
    r.notAvailable("aboutAct", "About", false);
    EXPECT_THROW(r.add("realAct", [] {}), std::logic_error);
    EXPECT_THROW(r.add("noSuchAct", [] {}), std::logic_error);
    EXPECT_EQ(r.attributes(), (std::vector<std::string>{"realAct", "snrAct", "aboutAct"}));

    // Runs the handler found for the id and returns the TarvikException text, or an empty string
    // when it succeeds.
    auto message = [&](const char* attribute) {
        try {
            r.handler(menus::action(attribute))();
        } catch (const TarvikException& e) {
            return std::string(e.what());
        }
        return std::string();
    };
    // With no workspace, snrAct fails like realAct before it says it is unavailable, while
    // aboutAct, registered with false, skips the workspace check.
    EXPECT_EQ(message("realAct"), "No workspaces open");
    EXPECT_EQ(message("snrAct"), "No workspaces open");
    EXPECT_EQ(message("aboutAct"), "About: not available in this version");

    FakeHost host(ramp(4));
    shell.workspace = &host;
    // realAct now runs through the host's viewOp, which gives one macro step named real and one
    // Applied change.
    EXPECT_EQ(message("realAct"), "");
    ASSERT_EQ(host.steps.size(), 1u);
    EXPECT_EQ(host.steps.front().name, "real");
    EXPECT_EQ(host.changes, std::vector<Change>{Change::Applied});
    EXPECT_EQ(message("snrAct"), "Signal to noise: not available in this version");
    // An id with nothing registered yields an empty handler, which tests as false.
    EXPECT_FALSE(r.handler(menus::action("imagAct")));
}

// The centre of mass in a contour view: picks with the cross-hair set the
// corners of a rectangle, which gives both centres.
TEST(ToolHost, CentreOfMassPicksARectangleInAContourView) {
    // A peak of 1, 2, 1 × 1, 2, 1 around row 2, column 5 of a 6 × 12 plane.
    NDArray a({6, 12});
    // The products of these weights give 4 at the centre, 2 at the edges and 1 at the corners,
    // written to rows 1 to 3 and columns 4 to 6.
    const double w[3] = {1.0, 2.0, 1.0};
    for (std::size_t r = 0; r < 3; ++r)
        for (std::size_t c = 0; c < 3; ++c)
            a.mutableData()[(r + 1) * 12 + c + 4] = cplx(w[r] * w[c], 0.0);
    Spectrum s(a, {100e6, 100e6}, {1000.0, 1000.0});
    FakeHost host(std::move(s), ViewKind::Contour);
    QPointer<COMWindow> win = new COMWindow(&host);
    ASSERT_TRUE(win->twoAxes());
    // Before any pick, the y end entry shows the plane's six rows.
    EXPECT_EQ(win->yEndEntry->text(), "6");
    EXPECT_EQ(host.view().peakPick, 2);
    auto& contour = dynamic_cast<CurrentContour&>(host.view());
    // Simulates a left click at a grid point by passing the view's axis value for that column and
    // row to pan and then to buttonRelease.
    auto pick = [&](std::size_t row, std::size_t col) {
        MouseEvent e;
        e.button = MouseButton::Left;
        e.xdata = contour.xValues().at(col);
        e.ydata = contour.yValues().at(row);
        contour.pan(e);
        contour.buttonRelease(e);
    };
    // The first pick sets the start corner, and the second pick, at row 5 and column 1, sets the
    // opposite corner.
    pick(0, 9);
    EXPECT_EQ(win->xStartEntry->text(), "9");
    EXPECT_EQ(win->yStartEntry->text(), "0");
    pick(5, 1);
    EXPECT_EQ(win->yEndEntry->text(), "5");
    EXPECT_TRUE(host.messages.empty()) << host.messages.front().toStdString();
    // In the view's units: the centres are the peak's column and row times.
    const double xc = host.view().xax(-1)[5] * host.view().getAxMultOf(-1);
    const double yc = host.view().xax(-2)[2] * host.view().getAxMultOf(-2);
    EXPECT_NEAR(win->xComEntry->text().toDouble(), xc, 1e-9);
    EXPECT_NEAR(win->yComEntry->text().toDouble(), yc, 1e-9);
    win->cancelButton()->click();
    // Processes the pending deletion before the host, and with it the view, goes out of scope.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}
