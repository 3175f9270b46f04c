#include "gui/errorHandling.h"

#include "core/exceptions.h"
#include "core/memoryLimit.h"

#include <cxxabi.h>
#include <execinfo.h>

#include <cstdlib>
#include <exception>
#include <memory>
#include <new>
#include <typeinfo>

namespace tarvik {

QString demangle(const char* mangled) {
    if (!mangled)
        return QStringLiteral("unknown");
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> name(
        abi::__cxa_demangle(mangled, nullptr, nullptr, &status), std::free);
    return QString::fromUtf8(status == 0 && name ? name.get() : mangled);
}

namespace {

// backtrace_symbols gives "object(mangled+0xoff) [0xaddr]"; show the name readably.
QString describeFrame(const char* symbol) {
    const QString line = QString::fromUtf8(symbol);
    const int open = line.indexOf('(');
    const int plus = line.indexOf('+', open);
    if (open < 0 || plus <= open + 1)
        return line;
    const QByteArray mangled = line.mid(open + 1, plus - open - 1).toUtf8();
    return line.left(open + 1) + demangle(mangled.constData()) + line.mid(plus);
}

} // namespace

QString currentTrace() {
    void* frames[64];
    const int n = backtrace(frames, 64);
    std::unique_ptr<char*, void (*)(void*)> symbols(backtrace_symbols(frames, n), std::free);
    if (!symbols)
        return QString();
    QString out;
    for (int i = 1; i < n; ++i) // frame 0 is this function
        out += describeFrame(symbols.get()[i]) + QLatin1Char('\n');
    return out;
}

CaughtError describeCurrentException() noexcept {
    CaughtError result;
    try {
        // The exception is still in flight, so the stack of the catch site
        // (which includes the failed action's caller) is what we can show.
        const QString trace = currentTrace();
        try {
            throw;
        } catch (const std::bad_alloc& e) {
            // never a bare "std::bad_alloc": say what could not be done
            result.record = {demangle(typeid(e).name()), QString::fromUtf8(outOfMemory().what()), trace};
        } catch (const std::exception& e) {
            result.family = isFamilyError(e);
            result.record = {demangle(typeid(e).name()), QString::fromUtf8(e.what()), trace};
        } catch (...) {
            const std::type_info* type = abi::__cxa_current_exception_type();
            result.record = {demangle(type ? type->name() : nullptr),
                             QStringLiteral("non-standard exception"), trace};
        }
    } catch (...) {
        // Describing failed (out of memory): keep what we can.
        result.family = false;
        result.record.kind = QStringLiteral("unknown");
    }
    return result;
}

} // namespace tarvik
