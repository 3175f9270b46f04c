/*
 * Runs an external program on a script inside a fresh temporary directory and returns its output,
 * exit code and the way the run ended. run writes the script, splits the command without a shell
 * and appends the script path as the last argument. It starts the program in its own process group
 * and polls every 50 ms, draining output into capped buffers, until the program finishes, a stop
 * is requested or the time limit passes. After any of these the whole group is killed and the last
 * output drained. collect sees the directory only after a finish or crash, before a guard opens up
 * permissions and removes it.
 */
#include "proc/processRunner.h"

#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <sys/types.h>
#include <unistd.h>

namespace tarvik {

namespace {

// Appends what arrived to `kept`, dropping what goes past the cap.
void keep(QByteArray& kept, const QByteArray& more, bool& cut) {
    // Once cut, later chunks are dropped whole, so the kept bytes are always a prefix of the
    // stream.
    if (cut || more.isEmpty()) return;
    // Example: with 1048000 bytes kept and 1000 arriving, room is 576; those 576 are kept and the
    // stream is marked cut.
    const qsizetype room = static_cast<qsizetype>(MAXCAPTUREDOUTPUT) - kept.size();
    if (more.size() <= room) {
        kept += more;
        return;
    }
    kept += more.left(std::max<qsizetype>(room, 0));
    cut = true;
}

std::string finish(QByteArray kept, bool cut) {
    std::string s(kept.constData(), static_cast<std::size_t>(kept.size()));
    if (cut) s += "\n[output beyond 1 MiB dropped]\n";
    return s;
}

// A program may leave directories it made without write permission; they
// are opened up so that removing the run's directory cannot fail on them.
void openUp(const std::filesystem::path& root) {
    namespace fs = std::filesystem;
    std::error_code ec;
    // The root is opened first so that the iteration can enter it; every error is swallowed
    // through ec.
    fs::permissions(root, fs::perms::owner_all, fs::perm_options::add, ec);
    for (fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec), end;
         !ec && it != end; it.increment(ec)) {
        // symlink_status keeps links to directories from being followed or changed. Clearing ec
        // lets one failing entry be skipped, while a failing increment still ends the loop.
        const fs::file_status st = it->symlink_status(ec);
        if (!ec && fs::is_directory(st)) fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
        ec.clear();
    }
}

class ProcessRunner : public sim::ProgramRunner {
public:
    // The same splitting that run uses, so callers see the same program and arguments.
    std::vector<std::string> splitCommand(const std::string& command) const override {
        std::vector<std::string> out;
        for (const QString& a : QProcess::splitCommand(QString::fromStdString(command))) out.push_back(a.toStdString());
        return out;
    }

    sim::ProgramRun run(const std::string& command, const std::string& script, std::chrono::milliseconds limit,
                        std::stop_token stop,
                        const std::function<void(const std::string&)>& collect) override {
        sim::ProgramRun r;
        // QTemporaryDir replaces the XXXXXX with random characters to give each run its own
        // directory.
        QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/tarvik-run-XXXXXX"));
        if (!dir.isValid()) {
            r.err = "Could not make a temporary directory: " + dir.errorString().toStdString();
            return r;
        }
        // removal on every path, also when collect throws
        struct Remove {
            QTemporaryDir& d;
            ~Remove() {
                openUp(std::filesystem::path(d.path().toStdString()));
                d.remove();
            }
        } remove{dir};
        const QString scriptPath = dir.filePath(QStringLiteral("script.in"));
        {
            QFile f(scriptPath);
            const QByteArray bytes = QByteArray::fromStdString(script);
            // A short write or a failed flush counts as failure just as a failed open does.
            if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size() || !f.flush()) {
                r.err = "Could not write " + scriptPath.toStdString();
                return r;
            }
        }
        QStringList args = QProcess::splitCommand(QString::fromStdString(command));
        if (args.isEmpty()) {
            r.err = "No command given";
            return r;
        }
        const QString program = args.takeFirst();
        // The script path always goes last, after any arguments in the command.
        args << scriptPath;

        QProcess p;
        p.setProgram(program);
        p.setArguments(args);
        p.setWorkingDirectory(dir.path());
        // Standard input is the null device, so a program that reads it gets end of file instead
        // of waiting.
        p.setStandardInputFile(QProcess::nullDevice());
        // its own process group, so that killing it takes what it started too
        p.setChildProcessModifier([] { ::setpgid(0, 0); });
        p.start();
        // Start is given up to 10 seconds.
        if (!p.waitForStarted(10000)) {
            r.err = "Could not start '" + program.toStdString() + "': " + p.errorString().toStdString();
            return r;
        }
        // The pid is also the group id because of setpgid(0, 0), so kill(-pid) reaches every
        // process in the group.
        const qint64 pid = p.processId();
        QByteArray out, err;
        bool outCut = false, errCut = false;
        auto drain = [&] {
            keep(out, p.readAllStandardOutput(), outCut);
            keep(err, p.readAllStandardError(), errCut);
        };
        auto killAll = [&] {
            if (pid > 0) ::kill(-static_cast<pid_t>(pid), SIGKILL);
            p.kill();
            // Waits without a bound for the direct child, which the kill has just ended.
            p.waitForFinished(-1);
            // a killed process is gone a moment later; what it left orphaned
            // is not ours to reap, so the wait is short and bounded
            for (int i = 0; i < 20 && pid > 0 && ::kill(-static_cast<pid_t>(pid), 0) == 0; ++i) ::usleep(10000);
        };
        QElapsedTimer clock;
        clock.start();
        r.end = sim::ProgramRun::End::Finished;
        while (p.state() != QProcess::NotRunning) {
            // Each poll drains both streams, so the cap applies as output arrives rather than only
            // at the end.
            if (p.waitForFinished(50)) break;
            drain();
            if (stop.stop_requested()) {
                r.end = sim::ProgramRun::End::Stopped;
                break;
            }
            // A zero or negative limit means no time limit.
            if (limit.count() > 0 && clock.elapsed() >= limit.count()) {
                r.end = sim::ProgramRun::End::TimedOut;
                break;
            }
        }
        // anything it left running in its group goes as well
        killAll();
        // Drains again after the kill to take bytes that arrived after the last poll.
        drain();
        // A stopped or timed-out run keeps that end even though the kill makes the process look
        // crashed.
        if (r.end == sim::ProgramRun::End::Finished && p.exitStatus() == QProcess::CrashExit)
            r.end = sim::ProgramRun::End::Crashed;
        r.exitCode = p.exitCode();
        r.out = finish(out, outCut);
        r.err = finish(err, errCut);
        if (r.end == sim::ProgramRun::End::TimedOut)
            r.err += "\n[stopped after the time limit of " + std::to_string(limit.count()) + " ms]\n";
        // Stopped or timed-out runs never have their directory read.
        if (r.end == sim::ProgramRun::End::Finished || r.end == sim::ProgramRun::End::Crashed)
            if (collect) collect(dir.path().toStdString());
        return r;
    }
};

}  // namespace

std::shared_ptr<sim::ProgramRunner> makeProcessRunner() { return std::make_shared<ProcessRunner>(); }

}  // namespace tarvik
