/*
 * Overrides QApplication's event dispatch so that an exception thrown by any handler is caught
 * here and passed to an optional hook, or otherwise printed to standard error.
 */
#include "gui/tarvikApplication.h"

#include "gui/errorHandling.h"

#include <cstdio>

namespace tarvik {

TarvikApplication::TarvikApplication(int& argc, char** argv) : QApplication(argc, argv) {}

void TarvikApplication::setExceptionHook(std::function<void()> hook) {
    exceptionHook_ = std::move(hook);
}

bool TarvikApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        if (exceptionHook_) {
            exceptionHook_();
        } else {
            const CaughtError err = describeCurrentException();
            std::fprintf(stderr, "%s: %s\n%s", qPrintable(err.record.kind),
                         qPrintable(err.record.value), qPrintable(err.record.trace));
        }
        // Returning false reports the event as unhandled, and the event loop keeps running.
        return false;
    }
}

} // namespace tarvik
