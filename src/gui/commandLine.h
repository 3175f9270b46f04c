#pragma once
// The desktop program's command line: `tarvik [--version | --help] [PATH...]`.
#include <QString>
#include <QStringList>

#include <filesystem>
#include <functional>

namespace tarvik {

class ToolHost;

struct DesktopCommand {
    enum class Kind { Open, Version, Help, Usage };
    Kind kind = Kind::Open;
    QStringList paths;  // for Open, in the order given
    QString message;    // for Usage: what was wrong
};

// Reads the arguments after the program name. --help wins over --version,
// both over anything else; "--" ends the options; an unknown option is a
// usage error. Qt's own options must be taken out first (QApplication does).
DesktopCommand parseDesktopArguments(const QStringList& args);

QString desktopUsage();

// "tarvik VERSION" and the line saying where the resources are; `found` tells
// whether they were.
QString desktopVersionText(const std::filesystem::path& programDir, bool* found = nullptr);

// Loads each path as File > Open does, each on its own: a path that fails is
// reported like any failed action and the rest still load.
// `load` is the program's File > Open; `host` reports what fails.
void openFromCommandLine(ToolHost& host, const std::function<void(const QStringList&)>& load,
                         const QStringList& paths);

}  // namespace tarvik
