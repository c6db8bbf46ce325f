/*
 * Mounts the card as a folder and unmounts it. Check turns the argument into an absolute,
 * normalized mount point, removes a dead FUSE mount left on it and requires a folder there. Detach
 * then forks unless -f is given, and the parent blocks on a pipe until the child writes one byte
 * from Ready or ends. Run, which needs the mountPoint_ that Check set, loads the card through
 * CardFs and serves until unmounted, calling Ready from the serve callback. readyFd_ is the shared
 * state: it holds the pipe's write end only in the background child and is -1 otherwise.
 */
#include "talvix/cli/MountCommand.h"

#include "talvix/cardops/CardLink.h"
#include "talvix/cardops/CardSession.h"
#include "talvix/cli/CardTool.h"
#include "talvix/cli/SafeText.h"
#include "talvix/mount/CardFs.h"
#include "talvix/mount/MountLog.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

extern char** environ;

namespace talvix {

namespace {

// Runs `fusermount3 -u MOUNTPOINT`; its exit status, or -1 with `err` set
// when it could not be started.
int FuseUnmount(const std::string& mountPoint, bool quiet, int& err)
{
    // The "--" keeps a mount point that starts with '-' from being read as an option; "-q" is
    // inserted at index 2, before "--", giving {"fusermount3", "-u", "-q", "--", path}.
    std::vector<std::string> words = {"fusermount3", "-u", "--", mountPoint};
    if (quiet)
        words.insert(words.begin() + 2, "-q");
    std::vector<char*> argv;
    // argv points into the strings in `words`, so `words` must stay alive and unchanged until the
    // spawn call returns.
    for (std::string& w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    // posix_spawnp searches PATH for fusermount3 and returns an error number rather than setting
    // errno.
    err = posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ);
    if (err != 0)
        return -1;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A child ended by a signal yields 128, so callers treat it like any other nonzero exit.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

// Where spool files go: $TMPDIR, else /var/tmp (large files, not memory).
std::string SpoolFolder()
{
    const char* tmp = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset.
    return tmp != nullptr && *tmp != '\0' ? tmp : "/var/tmp";
}

}  // namespace

MountCommand::MountCommand(const CliOptions& options, std::FILE* err) : o_(options), err_(err) {}

MountCommand::~MountCommand()
{
    // If Ready never ran, for example because Load failed, closing the write end here gives the
    // waiting parent end-of-file, so it reads this process's exit status instead.
    if (readyFd_ >= 0)
        ::close(readyFd_);
}

void MountCommand::Say(const std::string& text) const
{
    std::fprintf(err_, "tvcard: %s\n", text.c_str());
}

int MountCommand::Check()
{
    std::error_code ec;
    // lexically_normal folds "." and ".." without touching the disk, so "./card/../mnt/" run from
    // /home/u becomes "/home/u/mnt/", with the trailing slash stripped below.
    mountPoint_ = std::filesystem::absolute(o_.args[0], ec).lexically_normal().string();
    if (ec) {
        Say(SafeText::Utf8(o_.args[0]) + ": " + ec.message());
        return CardTool::kUsage;
    }
    // The size check keeps the root "/" intact.
    if (mountPoint_.size() > 1 && mountPoint_.back() == '/')
        mountPoint_.pop_back();
    struct stat st {};
    struct statfs fs {};
    // statfs, unlike stat, is never answered from the kernel's cache.
    if (::statfs(mountPoint_.c_str(), &fs) != 0 && errno == ENOTCONN) {
        // The mount of a process that was killed: nothing answers there any more.
        int err = 0;
        // The result is ignored on failure, because the stat below reports whatever is still wrong
        // with the folder.
        if (FuseUnmount(mountPoint_, true, err) == 0)
            Say("removed the mount a stopped process left on " + SafeText::Utf8(mountPoint_));
    }
    // This stat runs after the cleanup, so it sees the folder beneath rather than the dead mount.
    if (::stat(mountPoint_.c_str(), &st) != 0) {
        Say(SafeText::Utf8(o_.args[0]) + ": " + std::strerror(errno));
        return CardTool::kUsage;
    }
    if (!S_ISDIR(st.st_mode)) {
        Say("not a folder: " + SafeText::Utf8(o_.args[0]));
        return CardTool::kUsage;
    }
    return CardTool::kOk;
}

bool MountCommand::Detach(int& status)
{
    if (o_.foreground)
        return false;
    int fds[2];
    // O_CLOEXEC keeps the pipe out of programs started later, such as fusermount3, so they cannot
    // hold the write end open and delay the parent's end-of-file.
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        Say(std::string("cannot go to the background: ") + std::strerror(errno));
        status = CardTool::kFailed;
        return true;
    }
    // Buffered stdio output is flushed before the fork so that it is not written twice, once by
    // each process.
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0) {
        Say(std::string("cannot go to the background: ") + std::strerror(errno));
        ::close(fds[0]);
        ::close(fds[1]);
        status = CardTool::kFailed;
        return true;
    }
    if (pid == 0) {
        ::close(fds[0]);
        // From now on a readyFd_ of 0 or more tells Run that this is the background child.
        readyFd_ = fds[1];
        ::setsid();  // no longer ended by the terminal's Ctrl-C or hang-up
        return false;
    }
    ::close(fds[1]);
    char byte = 0;
    ssize_t n = 0;
    // The read returns 1 when the child signals the mount, or 0 when every write end has closed
    // because the child ended without writing.
    while ((n = ::read(fds[0], &byte, 1)) < 0 && errno == EINTR) {
    }
    ::close(fds[0]);
    // The parent returns success without waiting; the child keeps serving on its own.
    if (n == 1) {
        status = CardTool::kOk;
        return true;
    }
    // The child ended before the mount stood: its status is this run's.
    int wait = 0;
    while (::waitpid(pid, &wait, 0) < 0 && errno == EINTR) {
    }
    // A child killed by a signal counts as a failed run.
    status = WIFEXITED(wait) ? WEXITSTATUS(wait) : CardTool::kFailed;
    return true;
}

void MountCommand::Ready()
{
    // Does nothing in the foreground and after the first call.
    if (readyFd_ < 0)
        return;
    ::chdir("/");
    // After chdir("/"), which stops the process from keeping its start folder busy, the standard
    // streams go to /dev/null, so nothing is written to a terminal the parent has left.
    const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null >= 0) {
        ::dup2(null, STDIN_FILENO);
        ::dup2(null, STDOUT_FILENO);
        ::dup2(null, STDERR_FILENO);
        ::close(null);
    }
    const char byte = 0;
    // The byte's value does not matter to Detach; only its arrival does.
    while (::write(readyFd_, &byte, 1) < 0 && errno == EINTR) {
    }
    ::close(readyFd_);
    readyFd_ = -1;
}

int MountCommand::Run(CardLink& link)
{
    MountLog log;
    log.SetVerbose(o_.verbose);
    CardFs::Options options;
    options.readOnly = o_.readOnly;
    options.spoolFolder = SpoolFolder();
    CardFs fs(link.session(), log, options);
    // When the card listing fails, nothing is mounted; in the background the parent then receives
    // this status through waitpid.
    if (fs.Load() != 0)
        return CardTool::kFailed;
    if (fs.locked() && !o_.readOnly)
        log.Note("the card is locked: mounted read-only");
    const bool background = readyFd_ >= 0;
    // The callback releases the parent, then switches logging to the system log after stderr has
    // been sent to /dev/null.
    const int served = fs.Serve(mountPoint_, [&] {
        if (background) {
            Ready();
            log.ToSystemLog();
        }
        log.Note("card mounted on " + mountPoint_);
    });
    log.Note("card unmounted from " + mountPoint_);
    return served == 0 ? CardTool::kOk : CardTool::kFailed;
}

int MountCommand::Unmount(const CliOptions& options, std::FILE* err)
{
    std::error_code ec;
    // The path is normalized as in Check; if absolute() fails, the argument goes to fusermount3 as
    // given.
    const std::string mountPoint = std::filesystem::absolute(options.args[0], ec).lexically_normal().string();
    int spawnErr = 0;
    const int status = FuseUnmount(ec ? options.args[0] : mountPoint, false, spawnErr);
    if (status == 0)
        return CardTool::kOk;
    // A negative status means only that the spawn failed; any nonzero exit, including 128 for a
    // signal, is reported as not unmounted.
    if (status < 0)
        std::fprintf(err, "tvcard: fusermount3 could not be run: %s\n", std::strerror(spawnErr));
    else
        std::fprintf(err, "tvcard: not unmounted: %s\n", SafeText::Utf8(options.args[0]).c_str());
    return CardTool::kFailed;
}

}  // namespace talvix
