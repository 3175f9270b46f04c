#pragma once
// Long work, such as reading a large data set, runs on a worker thread while
// the event loop keeps the windows painted. User input waits until the work
// is done (so nothing can change under it), and when the work takes longer
// than a moment a busy dialog says what is going on.
#include <QEventLoop>
#include <QProgressDialog>

#include <exception>
#include <optional>
#include <thread>
#include <type_traits>
#include <utility>

namespace tarvik {

// Returns what `work` returns, or rethrows what it threw. `work` must not
// touch widgets: it runs outside the GUI thread.
template <class F>
std::invoke_result_t<F&> runInBackground(QWidget* parent, const QString& label, F&& work, int showAfterMs = 400) {
    using T = std::invoke_result_t<F&>;
    std::optional<T> result;
    std::exception_ptr error;
    QEventLoop loop;
    QProgressDialog busy(label, QString(), 0, 0, parent);
    busy.setWindowModality(Qt::ApplicationModal);
    busy.setMinimumDuration(showAfterMs);
    busy.setAutoClose(false);
    busy.setAutoReset(false);
    busy.setValue(0);  // starts the delay before the dialog shows
    std::thread worker([&] {
        try {
            result.emplace(work());
        } catch (...) {
            error = std::current_exception();
        }
        // queued: safe even before the loop below has started
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    worker.join();
    busy.close();
    if (error) std::rethrow_exception(error);
    return std::move(*result);
}

}  // namespace tarvik
