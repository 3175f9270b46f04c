/*
 * Turns the desktop program's arguments into a command kind plus paths, and builds the usage and
 * version texts. It also opens the command-line paths one at a time through the host's guarded
 * File > Open.
 */
#include "gui/commandLine.h"

#include "core/programInfo.h"
#include "gui/toolHost.h"

#include <QDir>

namespace tarvik {

DesktopCommand parseDesktopArguments(const QStringList& args) {
    DesktopCommand c;
    bool help = false, version = false, optionsEnd = false;
    for (const QString& a : args) {
        // These count as paths: anything after "--", any argument without a leading dash, and a
        // lone "-". Empty arguments are dropped. For example, "-- --help" yields the path
        // "--help".
        if (optionsEnd || !a.startsWith(QLatin1Char('-')) || a == QLatin1String("-")) {
            if (!a.isEmpty())
                c.paths << a;
        } else if (a == QLatin1String("--")) {
            optionsEnd = true;
        } else if (a == QLatin1String("--help") || a == QLatin1String("-h")) {
            help = true;
        } else if (a == QLatin1String("--version")) {
            version = true;
        } else if (c.message.isEmpty()) {
            c.message = QStringLiteral("Unknown option '") + a + QStringLiteral("'");
        }
    }
    // The flags are collected over all arguments before the kind is chosen, so "--version --help"
    // still gives Help.
    if (help)
        c.kind = DesktopCommand::Kind::Help;
    else if (version)
        c.kind = DesktopCommand::Kind::Version;
    else if (!c.message.isEmpty())
        c.kind = DesktopCommand::Kind::Usage;
    return c;
}

QString desktopUsage() {
    return QStringLiteral(
        "Usage: tarvik [--version | --help] [PATH...]\n"
        "Starts Tarvik and opens each PATH as File > Open does (data files or folders).\n"
        "\n"
        "  --version   print the version and where the resources are, then exit\n"
        "  -h, --help  print this help, then exit\n"
        "  --          take every following argument as a path\n");
}

QString desktopVersionText(const std::filesystem::path& programDir, bool* found) {
    return QStringLiteral("tarvik ") + QString::fromLatin1(programVersion()) + QLatin1Char('\n') +
           QString::fromStdString(resourceReport(programDir, found)) + QLatin1Char('\n');
}

void openFromCommandLine(ToolHost& host, const std::function<void(const QStringList&)>& load,
                         const QStringList& paths) {
    for (const QString& path : paths) {
        // the file dialog hands over absolute paths; so do we, for the
        // history line and the last-used folder
        const QString file = QDir::cleanPath(QDir::current().absoluteFilePath(path));
        // Each path gets its own guarded call. An exception from one load is reported by the host,
        // and the loop goes on to the next path.
        host.guarded([&] { load({file}); });
    }
}

}  // namespace tarvik
