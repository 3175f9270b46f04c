#pragma once
// Turning an escaped exception into something the user can see: family
// errors become status-bar messages, everything else an entry of the error
// list with its kind and a trace.
#include <QString>

namespace tarvik {

// One entry of the error list: an unexpected error (kind, value, trace) or,
// when `kind` is empty, a plain message text in `value`.
struct ErrorRecord {
    QString kind;
    QString value;
    QString trace;

    static ErrorRecord message(const QString& text) { return {QString(), text, QString()}; }
    bool isMessage() const { return kind.isEmpty(); }
};

// What an escaped exception turned out to be. Call only inside a catch block.
struct CaughtError {
    bool family = false; // a user-facing error: show `record.value` in the status bar
    ErrorRecord record;
};
CaughtError describeCurrentException() noexcept;

// Readable name of a mangled C++ type name.
QString demangle(const char* mangled);

// Call stack of the caller, one frame per line, innermost first.
QString currentTrace();

} // namespace tarvik
