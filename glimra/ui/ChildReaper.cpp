#include "glimra/ui/ChildReaper.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <algorithm>
#include <cerrno>

#include "platform/PidFd.h"
#include "platform/UniqueFd.h"

extern char** environ;

namespace glimra {

namespace {

// The spawn attributes for the length of a scope.
class SpawnAttributes {
public:
    SpawnAttributes() { ok_ = ::posix_spawnattr_init(&attr_) == 0; }
    ~SpawnAttributes()
    {
        if (ok_)
            ::posix_spawnattr_destroy(&attr_);
    }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;
    posix_spawnattr_t* get() { return ok_ ? &attr_ : nullptr; }

private:
    posix_spawnattr_t attr_{};
    bool ok_ = false;
};

}  // namespace

struct ChildReaper::Child {
    pid_t pid = -1;
    bool reaped = false;
    platform::UniqueFd pidfd;  // readable once the child has ended
    std::unique_ptr<QSocketNotifier> notifier;
};

ChildReaper::ChildReaper() = default;

ChildReaper::~ChildReaper()
{
    // Children that ended meanwhile are reaped; running ones go on by themselves.
    ReapEnded();
}

pid_t ChildReaper::Start(const std::string& program, const std::vector<std::string>& args)
{
    ReapEnded();
    std::vector<std::string> pieces;
    pieces.reserve(args.size() + 1);
    pieces.push_back(program);
    pieces.insert(pieces.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& piece : pieces)
        argv.push_back(piece.data());
    argv.push_back(nullptr);
    SpawnAttributes attr;
#ifdef POSIX_SPAWN_SETSID
    // A session of its own: a stop or hang-up meant for the viewer's
    // terminal does not reach the slide show.
    if (attr.get() != nullptr)
        ::posix_spawnattr_setflags(attr.get(), POSIX_SPAWN_SETSID);
#endif
    pid_t pid = -1;
    if (::posix_spawn(&pid, program.c_str(), nullptr, attr.get(), argv.data(), environ) != 0)
        return -1;
    auto child = std::make_unique<Child>();
    child->pid = pid;
    child->pidfd = platform::OpenPidFd(pid);
    if (child->pidfd.valid()) {
        child->notifier = std::make_unique<QSocketNotifier>(child->pidfd.get(), QSocketNotifier::Read);
        Child* raw = child.get();
        connect(child->notifier.get(), &QSocketNotifier::activated, this, [this, raw] { Reap(raw); });
    }
    // Without a pidfd (a very old kernel) the child is reaped at the next
    // start or when the viewer ends.
    children_.push_back(std::move(child));
    return pid;
}

void ChildReaper::Reap(Child* child)
{
    int status = 0;
    if (child->reaped || ::waitpid(child->pid, &status, WNOHANG) == 0)
        return;  // still running
    child->reaped = true;
    child->notifier->setEnabled(false);
    // The notifier is inside its own signal: the entry goes after it.
    QMetaObject::invokeMethod(
        this, [this] { DropReaped(); }, Qt::QueuedConnection);
}

size_t ChildReaper::Running() const
{
    return size_t(
        std::count_if(children_.begin(), children_.end(), [](const std::unique_ptr<Child>& c) { return !c->reaped; }));
}

void ChildReaper::ReapEnded()
{
    for (const std::unique_ptr<Child>& c : children_) {
        int status = 0;
        if (!c->reaped && ::waitpid(c->pid, &status, WNOHANG) != 0)
            c->reaped = true;
    }
    DropReaped();
}

void ChildReaper::DropReaped()
{
    children_.erase(
        std::remove_if(children_.begin(), children_.end(), [](const std::unique_ptr<Child>& c) { return c->reaped; }),
        children_.end());
}

}  // namespace glimra
