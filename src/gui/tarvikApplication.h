#pragma once
// The application object: the last net under every event handler, so that
// no exception ever crosses the event loop.
#include <QApplication>

#include <functional>

namespace tarvik {

class TarvikApplication : public QApplication {
    Q_OBJECT
public:
    TarvikApplication(int& argc, char** argv);

    // Called inside a catch block for an exception that escaped an event
    // handler. Without a hook the error is written to standard error.
    void setExceptionHook(std::function<void()> hook);

    bool notify(QObject* receiver, QEvent* event) override;

private:
    std::function<void()> exceptionHook_;
};

} // namespace tarvik
