/*
 * Starts the selksim program as a child process for tests and reads back what it does from its
 * JSON-lines frame log. Start spawns it with the link and log paths inside a private temporary
 * folder. It then captures the child's stdout and stderr through a pipe until the READY line or an
 * error text arrives, and keeps the pid. Stop, Kill, Exited and WaitForExit share that pid and set
 * it to -1 once the child is reaped. The log readers reparse the whole file on each call, and the
 * waiting helpers retry a condition until it holds or the deadline passes, woken by inotify on the
 * folder or by short sleeps.
 */
#include "SelkSimProcess.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace selksim {

namespace {

// Pulls one field out of a flat JSON line without a full parser. A quoted value is returned with
// each backslash dropped and the character after it kept; anything else is returned raw up to the
// next comma or closing brace, and a missing key gives an empty string. Example: in
// {"t":42,"dir":"pc"} the key t gives "42" and dir gives "pc".
std::string Field(const std::string& line, const std::string& key)
{
    const std::string tag = "\"" + key + "\":";
    const size_t at = line.find(tag);
    if (at == std::string::npos)
        return {};
    size_t pos = at + tag.size();
    if (pos < line.size() && line[pos] == '"') {
        std::string out;
        for (++pos; pos < line.size() && line[pos] != '"'; ++pos) {
            if (line[pos] == '\\' && pos + 1 < line.size())
                ++pos;
            out += line[pos];
        }
        return out;
    }
    const size_t end = line.find_first_of(",}", pos);
    return line.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
}

// Whether a log line is a frame in direction `dir` and mode `mode` (empty
// for any).
bool IsFrame(const SimLogEntry& e, const std::string& dir, const std::string& mode)
{
    // Event lines carry no dir, so an empty dir marks a line as not a frame whatever the filters
    // ask for.
    return !e.dir.empty() && (dir.empty() || e.dir == dir) && (mode.empty() || e.mode == mode);
}

// Changes in one folder, as a descriptor to wait on.
class Notifier {
public:
    // When inotify cannot be set up or the watch cannot be added, fd_ is left at -1 and Wait falls
    // back to a plain sleep.
    explicit Notifier(const std::string& folder) : fd_(inotify_init1(IN_CLOEXEC | IN_NONBLOCK))
    {
        if (fd_ >= 0 && inotify_add_watch(fd_, folder.c_str(), IN_MODIFY | IN_CREATE | IN_CLOSE_WRITE) < 0) {
            close(fd_);
            fd_ = -1;
        }
    }
    ~Notifier()
    {
        if (fd_ >= 0)
            close(fd_);
    }
    Notifier(const Notifier&) = delete;
    Notifier& operator=(const Notifier&) = delete;

    bool ok() const { return fd_ >= 0; }
    // Waits up to `ms` for a change (just sleeps when there is no notifier)
    // and forgets the changes seen.
    void Wait(int ms) const
    {
        pollfd p{fd_, POLLIN, 0};
        // With fd_ at -1, poll gets zero descriptors and just times out after ms. The descriptor
        // is non-blocking, so the read loop drains every queued event and stops when none is left
        // instead of blocking.
        if (poll(&p, fd_ >= 0 ? 1 : 0, ms) > 0) {
            char events[4096];
            while (read(fd_, events, sizeof events) > 0) {
            }
        }
    }

private:
    int fd_;
};

}  // namespace

// If mkdtemp fails, dir_ stays empty, which Start reports; link_ and log_ then point nowhere
// useful.
SelkSimProcess::SelkSimProcess(std::vector<std::string> args, bool pacing) : args_(std::move(args)), pacing_(pacing)
{
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/selksim-XXXXXX";
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (mkdtemp(buf.data()))
        dir_ = buf.data();
    link_ = dir_ + "/ttySELK";
    log_ = dir_ + "/frames.jsonl";
}

SelkSimProcess::~SelkSimProcess()
{
    // Stop comes before the folder is removed, so the emulator is no longer writing its log or
    // link there; the error_code overload keeps the destructor from throwing.
    Stop();
    if (!dir_.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
}

bool SelkSimProcess::Start()
{
    if (dir_.empty()) {
        startError_ = "no temporary folder";
        return false;
    }
    // The harness's own options come first and the caller's args after them.
    std::vector<std::string> argv = {SELKSIM_PROGRAM, "--link", link_, "--log", log_};
    if (!pacing_)
        argv.push_back("--no-pacing");
    argv.insert(argv.end(), args_.begin(), args_.end());
    // cargv points into the strings held by argv, which must stay alive until posix_spawn returns.
    std::vector<char*> cargv;
    for (auto& a : argv)
        cargv.push_back(a.data());
    cargv.push_back(nullptr);

    int out[2];
    if (pipe(out) != 0)
        return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's stdout and stderr both go into the pipe, so an error message is captured the
    // same way as the READY line. Closing out[1] in the parent lets read return 0 once the child
    // has exited.
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, out[1], 2);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, SELKSIM_PROGRAM, &actions, nullptr, cargv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    if (rc != 0) {
        close(out[0]);
        startError_ = std::string("cannot start selksim: ") + std::strerror(rc);
        return false;
    }
    // pid_ is set before waiting so that Kill can end a child that never says READY.
    pid_ = pid;
    // Wait for its "READY" line (or its error text and exit).
    std::string text;
    // Reads until the first newline, giving up after 100 polls. Each poll counts as a full 100 ms
    // even when data came sooner, so the limit is at most 10 s; a read of 0 means the child closed
    // its output.
    for (int waited = 0; waited < 10000 && text.find('\n') == std::string::npos;) {
        pollfd p{out[0], POLLIN, 0};
        const int n = poll(&p, 1, 100);
        waited += 100;
        if (n > 0) {
            char chunk[256];
            const ssize_t got = read(out[0], chunk, sizeof chunk);
            if (got <= 0)
                break;
            text.append(chunk, static_cast<size_t>(got));
        }
    }
    close(out[0]);
    // rfind from position 0 only tests whether the text begins with READY.
    if (text.rfind("READY", 0) != 0) {
        startError_ = text.empty() ? "selksim did not come up" : text;
        Kill();
        return false;
    }
    return true;
}

void SelkSimProcess::Stop()
{
    if (pid_ <= 0)
        return;
    // SIGTERM reaches the emulator's handler, which lets it end on its own; Kill follows only if
    // it has not been reaped within 3 seconds.
    kill(pid_, SIGTERM);
    // Give it a few seconds to end on its own, then make sure.
    if (!WaitForExit(std::chrono::seconds(3)))
        Kill();
}

void SelkSimProcess::Kill()
{
    if (pid_ <= 0)
        return;
    kill(pid_, SIGKILL);
    int status = 0;
    // The blocking waitpid reaps the child so no zombie is left, and pid_ = -1 turns later Stop,
    // Kill and Exited calls into no-ops.
    waitpid(pid_, &status, 0);
    pid_ = -1;
}

bool SelkSimProcess::Exited()
{
    if (pid_ <= 0)
        return true;
    int status = 0;
    // A non-blocking check; a waitpid error also leaves pid_ set and gives false.
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return true;
    }
    return false;
}

bool SelkSimProcess::WaitForExit(std::chrono::milliseconds deadline)
{
    if (Exited())
        return true;
    using Clock = std::chrono::steady_clock;
    const Clock::time_point end = Clock::now() + deadline;
    // A process descriptor becomes readable when the process ends; where
    // there is none, the process is looked at every 10 ms.
    const int fd = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
    for (;;) {
        const long long left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
        if (left <= 0)
            break;
        pollfd p{fd, POLLIN, 0};
        // With a pidfd, poll wakes as soon as the process ends; without one it polls zero
        // descriptors, which is a sleep of at most 10 ms.
        poll(&p, fd >= 0 ? 1 : 0, static_cast<int>(fd >= 0 ? left : std::min<long long>(left, 10)));
        if (Exited())
            break;
    }
    if (fd >= 0)
        close(fd);
    // Checked once more, so a child that ended right at the deadline is still reaped and reported.
    return Exited();
}

std::vector<SimLogEntry> SelkSimProcess::ReadLog() const
{
    std::vector<SimLogEntry> entries;
    std::ifstream in(log_);
    std::string line;
    while (std::getline(in, line)) {
        // A last line without its end is still being written.
        if (in.eof())
            break;
        SimLogEntry e;
        // A field missing from a line leaves t at 0 and id at -1, and the text fields empty.
        e.t = std::atoll(Field(line, "t").c_str());
        e.dir = Field(line, "dir");
        e.mode = Field(line, "mode");
        e.hex = Field(line, "hex");
        e.event = Field(line, "event");
        const std::string id = Field(line, "id");
        e.id = id.empty() ? -1 : std::atoi(id.c_str());
        entries.push_back(std::move(e));
    }
    return entries;
}

std::vector<std::string> SelkSimProcess::Frames(const std::string& dir, const std::string& mode) const
{
    std::vector<std::string> frames;
    // Each call reparses the whole log file from disk.
    for (const SimLogEntry& e : ReadLog())
        if (IsFrame(e, dir, mode))
            frames.push_back(e.hex);
    return frames;
}

bool SelkSimProcess::WaitForLog(const std::function<bool(const std::vector<SimLogEntry>&)>& done,
                                std::chrono::milliseconds deadline) const
{
    using Clock = std::chrono::steady_clock;
    const Clock::time_point end = Clock::now() + deadline;
    // Woken by every change in the emulator's folder (its log is written
    // there); without the notifier the log is looked at every 20 ms.
    Notifier changes(dir_);
    for (;;) {
        // The notifier exists before the first check, so a log write that lands between reading
        // the log and waiting still leaves an event and wakes the wait.
        if (done(ReadLog()))
            return true;
        const long long left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
        if (left <= 0)
            return false;
        changes.Wait(static_cast<int>(changes.ok() ? left : std::min<long long>(left, 20)));
    }
}

bool SelkSimProcess::WaitForFrames(size_t count, std::chrono::milliseconds deadline, const std::string& dir,
                                   const std::string& mode) const
{
    return WaitForLog(
        [&](const std::vector<SimLogEntry>& log) {
            size_t n = 0;
            for (const SimLogEntry& e : log)
                if (IsFrame(e, dir, mode))
                    ++n;
            return n >= count;
        },
        deadline);
}

void SelkSimProcess::ClearLog() const
{
    // Truncates the file to zero length; the temporary stream closes at the end of the statement.
    std::ofstream(log_, std::ios::trunc);
}

}  // namespace selksim
