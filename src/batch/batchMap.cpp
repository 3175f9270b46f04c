/*
 * Runs the same processing over many inputs by starting one `run` child process per input and
 * gathering each child's result. Output names are settled first: mapOutputNames lengthens only the
 * names that clash, one level at a time, until all names differ. runMap then keeps up to `jobs`
 * children alive. Each child reads stdin from /dev/null and writes stdout and stderr into its own
 * unlinked scratch file, which is read back as the failure message once waitpid reports that
 * child. The `running` map is shared with a Reaper that waits for the children still alive when an
 * exception leaves runMap. Progress redraws a single status line on stderr.
 */
#include "batchMap.h"

#include "core/exceptions.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <map>
#include <system_error>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// Handed to posix_spawn so that every child inherits this process's environment.
extern char** environ;

namespace tarvik {

namespace fs = std::filesystem;

namespace {

// Components of an input's absolute path, without the root ("/a/b/x.fid" ->
// a, b, x.fid); a trailing separator is dropped.
std::vector<std::string> pathParts(const std::string& input) {
    std::error_code ec;
    fs::path p = fs::absolute(fs::path(input), ec).lexically_normal();
    // When the absolute path cannot be built, the input is normalised as given, so a relative
    // input then yields only its own components.
    if (ec) p = fs::path(input).lexically_normal();
    std::vector<std::string> parts;
    // relative_path drops the root. After lexically_normal, a trailing separator shows up as an
    // empty last element, and the emptiness test skips it.
    for (const fs::path& c : p.relative_path())
        if (!c.empty()) parts.push_back(c.string());
    return parts;
}

// Name at `level`: 1..n use the last `level` parts with the extension of the
// last removed, n+1..2n the same with the extension kept.
std::string nameAt(const std::vector<std::string>& parts, std::size_t level) {
    const std::size_t n = parts.size();
    const bool keepExt = level > n;
    // Example with parts {run1, 10.fid} (n = 2): level 1 gives "10", level 2 "run1_10", level 3 (k
    // = 1) "10.fid", level 4 "run1_10.fid". The level must lie in 1..2n, or n - k underflows;
    // mapOutputNames keeps it in that range.
    const std::size_t k = keepExt ? level - n : level;
    std::string name;
    for (std::size_t i = n - k; i < n; ++i) {
        std::string part = parts[i];
        if (i + 1 == n && !keepExt) {
            const std::string stem = fs::path(part).stem().string();
            if (!stem.empty()) part = stem;
        }
        name += (name.empty() ? "" : "_") + part;
    }
    return name;
}

std::string quoted(const std::string& s) { return "'" + s + "'"; }

struct Job {
    std::size_t index;
    int capture;  // the child's stdout and stderr, in an unlinked file
};

// Unlinked scratch file for one child's output; closed on exec elsewhere.
int captureFile() {
    std::string t = (fs::temp_directory_path() / "tarvik-map-XXXXXX").string();
    // mkstemp replaces the XXXXXX in the buffer itself, which is why t is passed through data()
    // and afterwards holds the real name that unlink needs.
    const int fd = ::mkstemp(t.data());
    if (fd < 0) throw SpectrumException(std::string("Could not make a scratch file: ") + std::strerror(errno));
    ::unlink(t.c_str());
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    return fd;
}

std::string readCapture(int fd) {
    std::string text;
    // The child advanced the shared file offset, so the file is rewound before reading; if the
    // seek fails, the text stays empty.
    if (::lseek(fd, 0, SEEK_SET) == 0) {
        char buf[4096];
        ssize_t n;
        while ((n = ::read(fd, buf, sizeof buf)) > 0) text.append(buf, static_cast<std::size_t>(n));
    }
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
    return text;
}

// A child killed half-way through a save may leave the writer's temporary
// file beside the output; the output itself is never half-written.
void removeSaveLeftovers(const fs::path& output) {
    // Only names of exactly the prefix plus six characters are removed, for example ".a.json.tmp-"
    // followed by six characters for the output "a.json". Errors are collected in ec and otherwise
    // ignored.
    const std::string prefix = "." + output.filename().string() + ".tmp-";
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(output.parent_path().empty() ? "." : output.parent_path(), ec)) {
        const std::string name = e.path().filename().string();
        if (name.size() == prefix.size() + 6 && name.compare(0, prefix.size(), prefix) == 0) fs::remove(e.path(), ec);
    }
}

pid_t spawnRun(const fs::path& program, const MapOptions& o, const std::string& input, const std::string& output,
               int capture) {
    // The child's command line is `program run [flag value]... -o OUTPUT -- INPUT`. The "--" keeps
    // an input whose name begins with "-" from being read as an option.
    std::vector<std::string> args = {program.string(), "run"};
    for (const auto& [flag, value] : o.stepArgs) {
        args.push_back(flag);
        args.push_back(value);
    }
    args.insert(args.end(), {"-o", output, "--", input});
    std::vector<char*> argv;
    // The argv pointers point into the strings of args, so args must stay alive until posix_spawn
    // returns.
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Children read stdin from /dev/null, so none of them can wait on the terminal.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, capture, 1);
    posix_spawn_file_actions_adddup2(&actions, capture, 2);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns the error number instead of setting errno, hence strerror(rc).
    if (rc != 0) throw SpectrumException("Could not start " + program.string() + ": " + std::strerror(rc));
    return pid;
}

class Progress {
public:
    // The line is drawn only when stderr is a terminal; the constructor already shows "0 of N".
    explicit Progress(std::size_t total) : total_(total), shown_(::isatty(STDERR_FILENO) == 1) { draw(); }
    void update(std::size_t done, std::size_t failed) {
        done_ = done;
        failed_ = failed;
        draw();
    }
    // Clears the line so that a message or the summary starts on its own.
    void clear() {
        // "\r" goes back to the start of the line and "\033[K" erases it.
        if (shown_) std::cerr << "\r\033[K" << std::flush;
    }
    void draw() {
        if (shown_)
            std::cerr << "\r\033[Kmap: " << done_ << " of " << total_ << " done, " << failed_ << " failed" << std::flush;
    }

private:
    std::size_t total_, done_ = 0, failed_ = 0;
    bool shown_;
};

}  // namespace

std::vector<std::string> mapOutputNames(const std::vector<std::string>& inputs, const std::string& format) {
    std::vector<std::vector<std::string>> parts;
    for (const std::string& in : inputs) {
        parts.push_back(pathParts(in));
        if (parts.back().empty()) throw MapUsageError("Cannot name an output after " + quoted(in));
    }
    // Every input starts at level 1, its bare name without extension.
    std::vector<std::size_t> level(inputs.size(), 1);
    for (;;) {
        std::map<std::string, std::vector<std::size_t>> byName;
        // Each pass groups the inputs by their current name. Because std::map visits the names in
        // sorted order, the error message names the first two members of a group in input order.
        for (std::size_t i = 0; i < inputs.size(); ++i) byName[nameAt(parts[i], level[i])].push_back(i);
        bool clash = false;
        for (const auto& [name, group] : byName) {
            if (group.size() < 2) continue;
            clash = true;
            bool moved = false;
            // In a clashing group, every member that can still grow moves up one level, so
            // "/d/run1/10.fid" and "/d/run2/10.fid" both go from "10" to "run1_10" and "run2_10".
            for (std::size_t i : group)
                if (level[i] < 2 * parts[i].size()) {
                    ++level[i];
                    moved = true;
                }
            // No member can grow when all of them already use their full path with the extension.
            // Their names can then never differ. Since each pass either raises some level or
            // throws, the loop ends.
            if (!moved)
                throw MapUsageError("The inputs " + quoted(inputs[group[0]]) + " and " + quoted(inputs[group[1]]) +
                                    " would both be saved as " + quoted(name + "." + format) +
                                    " (the same input given twice?)");
        }
        if (!clash) break;
    }
    std::vector<std::string> names;
    for (std::size_t i = 0; i < inputs.size(); ++i) names.push_back(nameAt(parts[i], level[i]) + "." + format);
    return names;
}

int runMap(const MapOptions& o, const fs::path& program) {
    // Names are worked out before anything else, so a naming clash is a usage error raised before
    // the folder is made or any child starts.
    const std::vector<std::string> names = mapOutputNames(o.inputs, o.format);
    std::error_code ec;
    fs::create_directories(o.outDir, ec);
    // The is_directory test decides the outcome; ec only adds the reason to the message.
    if (!fs::is_directory(o.outDir))
        throw SpectrumException("Cannot write into the output folder " + quoted(o.outDir) +
                                (ec ? ": " + ec.message() : std::string(": not a folder")));

    const std::size_t total = o.inputs.size();
    // Any value below 1 is treated as 1.
    const std::size_t jobs = static_cast<std::size_t>(std::max(1, o.jobs));
    std::map<pid_t, Job> running;
    std::size_t next = 0, done = 0, failed = 0;
    Progress progress(total);
    auto output = [&](std::size_t i) { return (fs::path(o.outDir) / names[i]).string(); };

    // an error of our own (no scratch file, no process) ends the run, but
    // not before the inputs already started have finished
    struct Reaper {
        std::map<pid_t, Job>& running;
        // Runs when runMap leaves, including by an exception, and waits for every child still in
        // `running`, retrying on EINTR. On a normal return `running` is empty, so it does nothing.
        ~Reaper() {
            for (const auto& [pid, job] : running) {
                int st = 0;
                while (::waitpid(pid, &st, 0) < 0 && errno == EINTR) {}
                ::close(job.capture);
            }
        }
    } reaper{running};

    while (next < total || !running.empty()) {
        while (next < total && running.size() < jobs) {
            // The scratch file is made before the spawn and closed if the spawn throws. An entry
            // enters `running` only once its child exists.
            const int capture = captureFile();
            try {
                running[spawnRun(program, o, o.inputs[next], output(next), capture)] = Job{next, capture};
            } catch (...) {
                ::close(capture);
                throw;
            }
            ++next;
        }
        int status = 0;
        // Waits for whichever child ends first and then loops back to start the next input in the
        // freed slot.
        const pid_t pid = ::waitpid(-1, &status, 0);
        if (pid < 0) {
            if (errno == EINTR) continue;
            throw SpectrumException(std::string("Lost track of the running inputs: ") + std::strerror(errno));
        }
        const auto it = running.find(pid);
        // A child that is not in `running` is ignored.
        if (it == running.end()) continue;
        const Job job = it->second;
        running.erase(it);
        std::string message = readCapture(job.capture);
        ::close(job.capture);
        ++done;
        // Only a normal exit with status 0 counts as success; a signal or any non-zero status is a
        // failure.
        const bool ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
        if (!ok) {
            ++failed;
            if (WIFSIGNALED(status)) {
                // A child killed by a signal may have left a writer's temporary file beside its
                // output.
                removeSaveLeftovers(output(job.index));
                const char* what = ::strsignal(WTERMSIG(status));
                message += (message.empty() ? "" : "\n") + std::string("stopped by signal ") +
                           std::to_string(WTERMSIG(status)) + (what ? std::string(" (") + what + ")" : "");
            } else if (message.empty()) {
                // A child that failed without printing anything still gets a message giving its
                // exit status.
                message = "failed with exit status " + std::to_string(WEXITSTATUS(status));
            }
            // Clearing the status line first keeps the failure message from running into it.
            progress.clear();
            std::cerr << o.inputs[job.index] << ": " << message << std::endl;
        }
        progress.update(done, failed);
    }
    progress.clear();
    // done counts every finished input, so done - failed is the number that succeeded.
    std::cout << (done - failed) << " processed, " << failed << " failed" << std::endl;
    return failed == 0 ? 0 : 1;
}

}  // namespace tarvik
