#pragma once
#include "talvix/cli/CliOptions.h"

#include <cstdio>
#include <string>

namespace talvix {

class CardLink;

// tvcard mount and tvcard umount: the card as a folder (see CardFs).
//
// Without -f the mount goes to the background once the card is read and
// the folder stands: the program started returns then, with the status of
// that start (the errors of the start are on its standard error). In the
// background, errors and activity go to the system log; with -f they go to
// standard error and Ctrl-C, SIGTERM or SIGHUP unmount it.
class MountCommand {
public:
    MountCommand(const CliOptions& options, std::FILE* err);
    ~MountCommand();
    MountCommand(const MountCommand&) = delete;
    MountCommand& operator=(const MountCommand&) = delete;

    // Checks the mount point (a folder; a mount left by a killed process is
    // taken away first). 0, or the exit status with the reason said.
    int Check();
    // Without -f: forks. The parent waits until the child's mount stands or
    // the child ends and returns true with the exit status in `status`; the
    // child returns false and goes on. With -f: false.
    bool Detach(int& status);
    // After the device answered: lists the card, mounts and serves until
    // unmounted. The exit status.
    int Run(CardLink& link);

    // tvcard umount MOUNTPOINT (fusermount3 -u).
    static int Unmount(const CliOptions& options, std::FILE* err);

private:
    void Say(const std::string& text) const;
    // Tells the waiting parent that the mount stands, and leaves the terminal.
    void Ready();

    const CliOptions& o_;
    std::FILE* err_;
    std::string mountPoint_;  // absolute
    int readyFd_ = -1;
};

}  // namespace talvix
