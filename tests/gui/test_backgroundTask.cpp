#include "gui/backgroundTask.h"

#include "core/exceptions.h"

#include <QApplication>
#include <QPixmap>
#include <QProgressDialog>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

using namespace tarvik;
using namespace std::chrono_literals;

namespace {

// Waits (on the worker) until the GUI thread has seen what it waits for.
void waitFor(const std::atomic<bool>& flag) {
    for (int i = 0; i < 2000 && !flag; ++i) std::this_thread::sleep_for(5ms);
}

bool busyDialogShown(const QString& label) {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<QProgressDialog*>(w); d && d->isVisible() && d->labelText() == label) {
            // with TARVIK_SCREENSHOT_DIR set, keep a picture of it
            if (const QString dir = qEnvironmentVariable("TARVIK_SCREENSHOT_DIR"); !dir.isEmpty())
                d->grab().save(dir + QStringLiteral("/busy-dialog.png"));
            return true;
        }
    return false;
}

}  // namespace

TEST(BackgroundTask, ReturnsTheResultAndMovesOnlyValues) {
    auto value = runInBackground(nullptr, "work", [] { return std::make_unique<int>(42); });
    ASSERT_TRUE(value);
    EXPECT_EQ(*value, 42);
}

TEST(BackgroundTask, RethrowsTheWorkersExceptionUnchanged) {
    try {
        runInBackground(nullptr, "work", []() -> int { throw LoadException("Bad header in 'x'"); });
        FAIL() << "no exception";
    } catch (const LoadException& e) {
        EXPECT_STREQ(e.what(), "Bad header in 'x'");
    }
}

// The windows stay alive while the work runs: timers fire and, once the work
// takes longer than the delay, the busy dialog is up; it is gone afterwards.
TEST(BackgroundTask, EventLoopRunsAndBusyDialogShowsDuringLongWork) {
    const QString label = QStringLiteral("Loading 'big' ...");
    std::atomic<bool> timerFired{false}, dialogSeen{false};
    QTimer::singleShot(10, [&] { timerFired = true; });
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (busyDialogShown(label)) dialogSeen = true;
    });
    poll.start(5);
    const bool done = runInBackground(nullptr, label, [&] {
        waitFor(timerFired);
        waitFor(dialogSeen);
        return timerFired && dialogSeen;
    }, 20);
    poll.stop();
    EXPECT_TRUE(done);
    QApplication::processEvents();
    EXPECT_FALSE(busyDialogShown(label));
}
