#pragma once
#include "talvix/cardops/CardLink.h"
#include "talvix/cli/CliOptions.h"
#include "talvix/settings/MLang.h"

#include <cstdio>
#include <memory>
#include <string>

namespace platform {
class Registry;
}

namespace talvix {

class CSelkIO;
class CardSession;
class MountCommand;
class ProgressBar;
class TerminalAsker;

// tvcard's commands on the card engine, the device registry and the port map.
// Run() returns the exit status: 0 success, 1 no usable device (with why:
// registry, port, or no answer), 2 usage error, 3 a card operation failed or
// left something out, or scan could not store what it found.
class CardTool {
public:
    enum Exit { kOk = 0, kNoDevice = 1, kUsage = 2, kFailed = 3 };

    CardTool(const CliOptions& options, std::FILE* out, std::FILE* err);
    ~CardTool();
    int Run();

    // "error 0xNNNN: " + the English text the main window shows for `status`,
    // with what it is about: `path` is the card path (relative, CP932) of
    // ST_FOLDERLIMIT / ST_VERIFY or the PC path (UTF-8) of ST_PCFILE /
    // ST_PCFOLDER, and `err` the errno of the failed PC call (0: none).
    static std::string ErrorLine(uint32_t status, const MLang& texts, const std::string& path = {}, int err = 0);
    // Why the port `path` could not be opened, from the errno of the attempt.
    static std::string PortProblem(const std::string& path, int err, const MLang& texts);
    // What is wrong with the registry file (missing, unreadable, damaged),
    // naming it; empty when it can be used.
    static std::string RegistryProblem(const platform::Registry& registry, const MLang& texts);
    // The message for a registry file that is refused before it is read (no
    // regular file, or too large); empty when it may be read.
    static std::string RegistryRefused(const platform::Registry& registry, const MLang& texts);
    // The category text of a device record's category code.
    static std::string CategoryText(int code, const MLang& texts);

private:
    // Finds the devices, stores them as the device dialog's OK does (with
    // the open port) and lists them.
    int Scan(CSelkIO& selk);
    // Checks the stored devices and lists them with whether each answered.
    int Devices(CSelkIO& selk);
    // Lists COM 1..4 with what each stands for, and the serial ports present.
    int Ports();
    // port set N PATH / port clear N: the port map the port dialog edits.
    int SetPort();
    int CardCommand(CardLink& link);
    int Status(CardSession& session);
    int List(CardSession& session);
    int Get(CardSession& session, const TerminalAsker& asker);
    int Put(CardSession& session, const TerminalAsker& asker);
    int Remove(CardSession& session, const TerminalAsker& asker);
    int MakeDir(CardSession& session);
    int Rename(CardSession& session, const TerminalAsker& asker);
    // Copies what the PC folder does not hold yet (see CardSync).
    int Sync(CardSession& session);
    // Writes the previews of a card folder's pictures (see ThumbsCommand).
    int Thumbs(CardSession& session);

    // Hands `bar` to the session when it shows anything: the bar on a
    // terminal unless -q, the file names (after `verb`) with -v.
    void ShowProgress(CardSession& session, ProgressBar& bar, const char* verb) const;
    int Fail(uint32_t status);
    // The same with the path and errno the session kept for the failure.
    int Fail(uint32_t status, const CardSession* session);
    // "error 0xNNNN: " + `text`.
    int FailWith(uint32_t status, const std::string& text);
    int Usage(const std::string& message);
    // A card path that is not in the listing: ST_FOLDERLIMIT when it may lie
    // in a folder not listed whole, else Usage(message).
    int NotListed(CardSession& session, const std::string& relative, const std::string& message);
    // Prints `text` on stderr, each of its lines after "tvcard: ".
    void Say(const std::string& text);
    // "No SELK device is ready." with `reason`, or with the usual advice.
    int NoDevice(const std::string& reason = {});
    // Without a terminal and without -y or -n, an existing destination stops
    // the copy before anything moves: names each one, false.
    bool NothingRefused(const TerminalAsker& asker);
    void ReportReadOnly(const TerminalAsker& asker);
    // With -n, a file and a folder of one name are left out: named, false.
    bool NoClashes(const TerminalAsker& asker);
    // What the options name: port, device and rate (the registry's where none is given).
    CardLink::Target Target() const;
    // Opens the port from --port or the registry; when none can be opened,
    // says why and returns false.
    bool OpenPort(CardLink& link);

    const CliOptions& o_;
    std::FILE* out_;
    std::FILE* err_;
    MLang texts_;
    std::string openPath_;  // the device path OpenPort opened
    std::unique_ptr<MountCommand> mount_;  // tvcard mount
};

}  // namespace talvix
