/*
 * Runs the tvcard command line. Run refuses an unusable registry file and handles ports, port and
 * umount without a serial link. It checks and detaches a mount, then opens the port and scans,
 * lists devices or hands over to CardCommand. CardCommand checks the current device, puts a
 * TerminalAsker and an InterruptGuard on the session, lists the card, then dispatches ls, get,
 * put, rm, mkdir, sync, thumbs or rename. Card paths travel as relative CP932 paths and PC paths
 * as UTF-8, both shown through SafeText. Messages go to err_ through Say; results return as kOk,
 * kFailed, kUsage or kNoDevice.
 */
#include "talvix/cli/CardTool.h"

#include "platform/Cp932.h"
#include "platform/FileTime.h"
#include "platform/ProgramPaths.h"
#include "platform/Registry.h"
#include "platform/ShortName.h"
#include "talvix/cardops/CardCopier.h"
#include "talvix/cardops/CardEditor.h"
#include "talvix/cardops/CardLink.h"
#include "talvix/cardops/CardLister.h"
#include "talvix/cardops/CardNameCheck.h"
#include "talvix/cardops/CardPath.h"
#include "talvix/cardops/CardSession.h"
#include "talvix/cardops/CardSync.h"
#include "talvix/cardops/CardWriter.h"
#include "talvix/cardops/StatusTexts.h"
#include "talvix/cardops/ThumbnailCache.h"
#include "talvix/cli/MountCommand.h"
#include "talvix/cli/ProgressBar.h"
#include "talvix/cli/SafeText.h"
#include "talvix/cli/TerminalAsker.h"
#include "talvix/cli/ThumbsCommand.h"
#include "talvix/filexfer/FileOpe.h"
#include "talvix/serial/CSelkIO.h"
#include "talvix/serial/CSelkReg.h"
#include "talvix/serial/DeviceList.h"
#include "talvix/serial/SelkSys.h"
#include "talvix/serial/PortDiscovery.h"
#include "talvix/serial/SerialPortMap.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include <chrono>
#include <filesystem>
#include <vector>

namespace talvix {

using platform::FindData;

namespace {

// Section of the registry from which ReadReg reads its values.
constexpr const char* kInit = "INIT";
constexpr const char* kScanHint = "Find the devices with: tvcard --port N|PATH scan";
// The window's advice names its menu; on the command line the scan finds the devices.
constexpr const char* kNoAnswerAdvice =
    "Connect the device, switch it on and find it with: tvcard scan (or tvcard --port N|PATH scan)";

// Returns the stored value, or fallback when it cannot be read; Ports passes 0, which stars none
// of COM 1..4.
uint32_t ReadReg(CSelkReg& reg, const char* name, uint32_t fallback)
{
    uint32_t v = 0;
    return reg.ReadValue(kInit, name, v) ? v : fallback;
}

// The card path an argument names (UTF-8 in, CP932 relative path out).
std::string CardArg(const std::string& arg)
{
    return cardpath::Normalize(platform::ToCp932(arg));
}

// The entry a relative path names, found without regard to ASCII case;
// `exact` receives its path as the card spells it.
const FindData* LookUp(CardFolders& folders, const std::string& relative, std::string& exact, std::string& folder)
{
    // The parent is found from the path's parent part, and a null parent or a negative index both
    // yield null. The exact path joins the folder's relative path with the card's own spelling, so
    // a lowercase argument is shown and sent as the card spells it.
    CardFolder* parent = folders.FindFolder(cardpath::Parent(relative));
    const int index = CardFolders::IndexInFolder(parent, relative);
    if (parent == nullptr || index < 0)
        return nullptr;
    const FindData* entry = parent->entries[static_cast<size_t>(index)].get();
    folder = parent->RelativePath();
    exact = folder + "\\" + entry->cFileName;
    return entry;
}

std::string TimeText(const platform::FileTime& t)
{
    platform::SystemTime s;
    char text[64] = "0000-00-00 00:00:00";
    // When the time cannot be converted the zero text stays, keeping the column width.
    if (platform::FileTimeToSystemTime(t, s))
        std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u", s.wYear, s.wMonth, s.wDay, s.wHour, s.wMinute,
                      s.wSecond);
    return text;
}

std::string PathText(const std::string& cardPath)
{
    // The root (depth 0) shows as "M:\"; any other relative path such as "\DCIM" is appended to
    // "M:", giving "M:\DCIM".
    return cardpath::Depth(cardPath) == 0 ? std::string("M:\\") : "M:" + SafeText::Card(cardPath);
}

// Ctrl-C, SIGTERM and SIGHUP stop a card operation the way the dialogs' Stop
// buttons do, so the device leaves file-transfer mode and no PC file is left
// half-written. A second signal of the same kind ends the program at once.
StopFlags* interruptFlags = nullptr;

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

// All three flags are set, so the listing, a copy or a wait, whichever is running, sees the stop.
// Putting back the default action here is what lets a second signal of the same kind end the
// program; with no guard alive, only that reset happens.
void OnInterrupt(int signal)
{
    if (StopFlags* f = interruptFlags) {
        f->listingAbort = true;
        f->copyCancel = true;
        f->waitAbort = true;
    }
    std::signal(signal, SIG_DFL);
}

// Routes the stop signals to a session's stop flags while it lives.
class InterruptGuard {
public:
    // The flags pointer is set before the handlers go in, so a signal that arrives at once finds
    // it; old_ keeps each previous action in the order of kStopSignals.
    explicit InterruptGuard(StopFlags& flags)
    {
        interruptFlags = &flags;
        struct sigaction sa {};
        sa.sa_handler = OnInterrupt;
        sigemptyset(&sa.sa_mask);
        for (size_t i = 0; i < std::size(kStopSignals); ++i)
            sigaction(kStopSignals[i], &sa, &old_[i]);
    }
    ~InterruptGuard()
    {
        // Restoring the saved actions also undoes the default action a first signal installed.
        for (size_t i = 0; i < std::size(kStopSignals); ++i)
            sigaction(kStopSignals[i], &old_[i], nullptr);
        interruptFlags = nullptr;
    }
    // A copy would restore the handlers and clear the pointer a second time.
    InterruptGuard(const InterruptGuard&) = delete;
    InterruptGuard& operator=(const InterruptGuard&) = delete;

private:
    struct sigaction old_[std::size(kStopSignals)]{};
};

std::string ErrnoText(int err)
{
    // Zero gives empty text, so callers append nothing when no errno is known.
    return err != 0 ? std::string(std::strerror(err)) : std::string();
}

// The absolute PC folder an argument names. False with a message naming the
// argument and why it is no folder (missing, a file, a path too long, ...).
bool PcFolder(const std::string& arg, std::string& folder, std::string& why)
{
    std::error_code ec;
    // lexically_normal removes "." and ".." parts without touching the file system.
    folder = std::filesystem::absolute(arg, ec).lexically_normal().string();
    if (ec) {
        why = SafeText::Utf8(arg) + ": " + ec.message();
        return false;
    }
    struct stat st {};
    // stat follows links, so a link to a folder counts as a folder.
    if (::stat(folder.c_str(), &st) != 0) {
        why = errno == ENOENT ? "not a folder: " + SafeText::Utf8(arg) : SafeText::Utf8(arg) + ": " + ErrnoText(errno);
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        why = "not a folder: " + SafeText::Utf8(arg);
        return false;
    }
    return true;
}

}  // namespace

// Messages come in English from the caption table tv10.cpt in the program's data folder.
CardTool::CardTool(const CliOptions& options, std::FILE* out, std::FILE* err) : o_(options), out_(out), err_(err)
{
    texts_.SetLanguage(MLang::kEnglish);
    texts_.LoadCaptionTable(platform::ProgramPaths::DataFilePath("tv10.cpt"));
}

CardTool::~CardTool() = default;

// The head shows the status with at least four hex digits; what follows depends on the status's
// detail kind. For Command, bits 8-15 are shown as a code; for Refusal, bits 16-23 and 8-15 are
// shown, so status 0x123456 prints "error 0x123456: ", the text, the device-error caption and " 12
// [34]". The path may be a card path or a PC path: both forms are built and the detail kind picks
// one.
std::string CardTool::ErrorLine(uint32_t status, const MLang& t, const std::string& path, int err)
{
    char head[32];
    std::snprintf(head, sizeof head, "error 0x%04X: ", status);
    // The card path (CP932, relative) or PC path (UTF-8) a status is about.
    const std::string card =
        path.empty() ? std::string()
                     : " " + (cardpath::Depth(path) == 0 ? std::string("M:\\") : "M:" + SafeText::Card(path));
    std::string pc = path.empty() ? std::string() : " " + SafeText::Utf8(path);
    // The errno text follows the path after ": ", or stands alone after a space when no path is
    // known.
    if (err != 0)
        pc += (path.empty() ? " " : ": ") + ErrnoText(err);
    const StatusTexts::Entry& entry = StatusTexts::For(status);
    std::string text = t.GetText(entry.key);
    switch (entry.detail) {
    case StatusTexts::Detail::Command: {
        char code[8];
        std::snprintf(code, sizeof code, "%02X", (status >> 8) & 0xFF);
        text += std::string(" [") + code + "]" + card;
        break;
    }
    case StatusTexts::Detail::Refusal: {
        char code[16];
        std::snprintf(code, sizeof code, " %02X [%02X]", (status >> 16) & 0xFF, (status >> 8) & 0xFF);
        text += " " + t.GetText("MSG_DEVERROR") + code + card;
        break;
    }
    case StatusTexts::Detail::NoDevice:
        text += std::string(" ") + kNoAnswerAdvice;
        break;
    case StatusTexts::Detail::PcPath:
        text += pc;
        break;
    case StatusTexts::Detail::CardPath:
        text += card;
        break;
    case StatusTexts::Detail::SaveOver:
        // A question of the windows; tvcard asks its own.
        text = t.GetText("MSG_FAILED");
        break;
    case StatusTexts::Detail::None:
    case StatusTexts::Detail::Code:  // the line starts with the code
        break;
    }
    return head + text;
}

// Maps an error from opening the port to a message. Missing node, no terminal and no UART each get
// their own text. Busy adds the programs that hold the port when they can be found. Permission
// adds the owning group and the usermod line that adds the user to it. Anything else names the
// errno.
std::string CardTool::PortProblem(const std::string& path, int err, const MLang& t)
{
    const std::string shown = SafeText::Utf8(path);
    switch (err) {
    case ENOENT:
    case ENODEV:
    case ENXIO:
        return t.GetText("MSG_NOPORT") + " " + shown;
    case ENOTTY:
        return t.GetText("MSG_NOTTY") + " " + shown;
    case EIO:
        return t.GetText("MSG_NOUART") + " " + shown;
    case EBUSY: {
        // Name the programs that hold the port, where /proc lets us see them.
        const std::string users = PortDiscovery().OtherPortUsers(path);
        return t.GetText("MSG_PORTBUSY") + " " + shown +
               (users.empty() ? std::string() : "\n    " + t.GetText("MSG_PORTUSERS") + " " + SafeText::Utf8(users));
    }
    case EACCES:
    case EPERM: {
        const std::string group = PortDiscovery::PortGroup(path);
        return t.GetText("MSG_PORTPERM1") + group + t.GetText("MSG_PORTPERM2") + " " + shown +
               "\n    sudo usermod -aG " + group + " $USER";
    }
    default:
        return t.GetText("MSG_PORTERR") + " " + shown + (err != 0 ? ": " + ErrnoText(err) : std::string());
    }
}

std::string CardTool::RegistryRefused(const platform::Registry& registry, const MLang& t)
{
    int err = 0;
    // Empty text means the registry file was not refused; EISDIR and EFBIG name their reason, and
    // any other refusal is reported as not a regular file.
    if (!registry.Refused(&err))
        return {};
    const std::string shown = SafeText::Utf8(registry.path());
    const char* why = err == EISDIR  ? "it is a folder"
                      : err == EFBIG ? "it is larger than 1 MiB"
                                     : "it is not a regular file";
    return t.GetText("MSG_BADREG") + " " + shown + ": " + why;
}

std::string CardTool::RegistryProblem(const platform::Registry& registry, const MLang& t)
{
    // A refused file is reported with that reason before Inspect is asked about it; Ok gives empty
    // text.
    if (std::string refused = RegistryRefused(registry, t); !refused.empty())
        return refused;
    int err = 0;
    const std::string shown = SafeText::Utf8(registry.path());
    switch (registry.Inspect(&err)) {
    case platform::Registry::FileState::Missing:
        return t.GetText("MSG_NOREG") + " " + shown;
    case platform::Registry::FileState::Damaged:
        return t.GetText("MSG_BADREG") + " " + shown;
    case platform::Registry::FileState::Unreadable:
        return t.GetText("MSG_BADREG") + " " + shown + (err != 0 ? ": " + ErrnoText(err) : std::string());
    case platform::Registry::FileState::Ok:
        break;
    }
    return {};
}

std::string CardTool::CategoryText(int code, const MLang& t)
{
    const DeviceEntry::CategoryName category = DeviceEntry::NameOfCategory(code);
    // A category with a fixed name prints that name, otherwise the caption for its key.
    return category.name != nullptr ? category.name : t.GetText(category.key);
}

void CardTool::ShowProgress(CardSession& session, ProgressBar& bar, const char* verb) const
{
    // The bar draws only when not quiet and err_ is a terminal; -v adds file names. The session
    // reports progress only to an active bar, and callers reset progressSink after Finish because
    // the bar is local to them.
    bar.ShowBar(!o_.quiet && isatty(fileno(err_)) != 0);
    if (o_.verbose)
        bar.NameFiles(verb);
    if (bar.Active())
        session.progressSink = &bar;
}

int CardTool::Fail(uint32_t status)
{
    return Fail(status, nullptr);
}

int CardTool::Fail(uint32_t status, const CardSession* session)
{
    // Path and errno come from the session's result, and the status passes through the session's
    // LinkVerdict before it is printed; without a session neither path nor errno is shown.
    const CardResult about = session != nullptr ? session->Result() : CardResult();
    if (session != nullptr)
        status = session->LinkVerdict(status);
    Say(ErrorLine(status, texts_, about.path, about.err));
    return kFailed;
}

void CardTool::Say(const std::string& text)
{
    // Each line of the text gets its own "tvcard: " prefix, so "a\nb" prints two lines. Because
    // start may reach text.size(), an empty text or a trailing newline prints a final empty line.
    size_t start = 0;
    while (start <= text.size()) {
        const size_t end = std::min(text.find('\n', start), text.size());
        std::fprintf(err_, "tvcard: %s\n", text.substr(start, end - start).c_str());
        start = end + 1;
    }
}

int CardTool::Usage(const std::string& message)
{
    Say(message);
    return kUsage;
}

int CardTool::NotListed(CardSession& session, const std::string& relative, const std::string& message)
{
    // An entry missing from a folder that was not listed whole may still exist on the card, so
    // that folder is reported as ST_FOLDERLIMIT instead of the usage message.
    const CardFolder* unlisted = session.folders.UnlistedFolder(relative);
    if (unlisted == nullptr)
        return Usage(message);
    session.Fail(ST_FOLDERLIMIT, unlisted->RelativePath());
    return Fail(ST_FOLDERLIMIT, &session);
}

int CardTool::NoDevice(const std::string& reason)
{
    // Without a reason, the general advice on connecting and scanning is shown.
    Say(texts_.GetText("MSG_NODEV1") + " " + (reason.empty() ? std::string(kNoAnswerAdvice) : reason));
    return kNoDevice;
}

CardLink::Target CardTool::Target() const
{
    CardLink::Target target;
    target.portPath = o_.portPath;
    target.port = o_.port;
    target.id = o_.id;
    target.rate = o_.rate;
    // First start with one USB adapter and no port mapping: COM 1 is that adapter.
    target.mapSingleAdapter = true;
    return target;
}

bool CardTool::OpenPort(CardLink& link)
{
    // (Run has refused a registry that is no file or far too large.)
    const CardResult opened = link.OpenPort(Target());
    // The notice is printed whenever COM 1 was mapped to the single adapter while opening.
    if (link.adapterMapped())
        std::fprintf(err_, "tvcard: %s %s\n", texts_.GetText("MSG_COM1MAPPED").c_str(),
                     SafeText::Utf8(SerialPortMap().DevicePath(1)).c_str());
    // Kept even when opening fails; Scan names it in its messages.
    openPath_ = link.portPath();
    // Only Problem::None can return true, and then only if the open succeeded; every other problem
    // prints its reason through NoDevice.
    switch (link.problem()) {
    case CardLink::Problem::None:
        return opened.ok();
    case CardLink::Problem::Registry:
        NoDevice(RegistryProblem(platform::Registry(), texts_) + "\n    " + kScanHint);
        return false;
    case CardLink::Problem::NoPort:
        NoDevice("No serial port is stored in " + SafeText::Utf8(platform::Registry().path()) + ".\n    " + kScanHint);
        return false;
    default:
        NoDevice(PortProblem(opened.path, opened.err, texts_));
        return false;
    }
}

int CardTool::Ports()
{
    CSelkReg reg;
    const int current = static_cast<int>(ReadReg(reg, "COM", 0));
    const SerialPortMap map;
    const PortDiscovery discovery;
    const std::vector<DiscoveredPort> present = discovery.Scan();
    auto describe = [this](const DiscoveredPort& port) {
        return SafeText::Utf8(DescribePort(port, texts_.GetText(PortKindKey(port.kind))));
    };
    // Each of COM 1..4 gets one line: a star for the stored COM number, the device path, and a
    // note that says the path is missing or has no UART, or else names the node behind it and the
    // port discovered there.
    for (int n = 1; n <= 4; ++n) {
        const std::string path = map.DevicePath(n);
        const std::string node = discovery.NodeOf(path);
        std::string note;
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0) {
            note = texts_.GetText("LB_PORTMISSING");
        } else if (discovery.NoUart(path)) {
            note = texts_.GetText("LB_PORTNOUART");
        } else {
            note = node != path ? node : std::string();
            const int found = discovery.Find(present, path);
            if (found >= 0)
                note += (note.empty() ? "" : ", ") + describe(present[static_cast<size_t>(found)]);
        }
        std::fprintf(out_, "%sCOM %d  %s%s\n", n == current ? "*" : " ", n, SafeText::Utf8(path).c_str(),
                     note.empty() ? "" : ("  (" + SafeText::Utf8(note) + ")").c_str());
    }
    // Then every discovered port, with its stable path on an indented second line when it has one.
    std::fprintf(out_, "Serial ports on this machine:%s\n", present.empty() ? " none found" : "");
    for (const DiscoveredPort& port : present)
        std::fprintf(out_, "  %-14s %s%s\n", port.node.c_str(), describe(port).c_str(),
                     port.stablePath.empty()
                         ? ""
                         : ("\n  " + std::string(14, ' ') + " " + SafeText::Utf8(port.stablePath)).c_str());
    return kOk;
}

int CardTool::Run()
{
    // A registry file that can never be one (a FIFO would make every read
    // wait for a writer; a huge file costs its size many times in memory) is
    // refused before anything reads it.
    if (const std::string refused = RegistryRefused(platform::Registry(), texts_); !refused.empty())
        return NoDevice(refused);
    // ports, port and umount need no serial link.
    if (o_.command == "ports")
        return Ports();
    if (o_.command == "port")
        return SetPort();
    if (o_.command == "umount")
        return MountCommand::Unmount(o_, err_);
    if (o_.command == "mount") {
        // The mount point is checked, and the background entered, before the port is opened.
        mount_ = std::make_unique<MountCommand>(o_, err_);
        int status = mount_->Check();
        // A status other than kOk ends the run, as does Detach reporting true.
        if (status != kOk || mount_->Detach(status))
            return status;
    }
    CardLink link;
    if (!OpenPort(link))
        return kNoDevice;
    if (o_.command == "scan")
        return Scan(link.selk());
    if (o_.command == "devices")
        return Devices(link.selk());
    return CardCommand(link);
}

int CardTool::Scan(CSelkIO& selk)
{
    SelkSys sys(selk);
    CSelkReg reg;
    DeviceList list(selk, sys, reg);
    list.Load();
    // The stored devices are loaded first, then IDs are scanned with CardLink::RecoverTransferMode
    // passed as the recovery step.
    list.Scan({}, [&selk] { return CardLink::RecoverTransferMode(selk); });
    if (list.Working().empty()) {
        // Nothing answered (the device is off, or on another port): what was
        // stored stays, and the caller learns that the scan found nothing.
        return NoDevice("No device answered on " + SafeText::Utf8(openPath_) +
                        " (IDs 1..99); the stored devices and port are kept.\n"
                        "Connect the device, switch it on and scan again.");
    }
    // Stored as the device dialog's OK stores it.
    const bool stored = list.Commit(o_.rate != 0 ? o_.rate : list.TransferRate());

    // One tab-separated line per committed device: two-digit ID, category and name. The commit
    // above uses --rate when given, otherwise the list's transfer rate.
    for (const DeviceEntry& entry : list.Committed())
        std::fprintf(out_, "%02d\t%s\t%s\n", entry.id(), CategoryText(entry.category(), texts_).c_str(),
                     SafeText::Card(entry.name()).c_str());
    if (!stored) {
        // The devices were found, but the next run would not know them.
        const platform::Registry registry;
        const int err = registry.WriteProblem();
        std::fprintf(err_, "tvcard: %s %s%s\n", texts_.GetText("MSG_REGWRITE").c_str(),
                     SafeText::Utf8(registry.path()).c_str(), err != 0 ? (": " + ErrnoText(err)).c_str() : "");
        return kFailed;
    }
    // A port opened by a path that is none of COM 1..4 has a portNumber below 1, and the advice
    // shows how to make it one.
    if (!selk.IsOpen() || selk.portNumber() < 1)
        Say("The devices are stored, but " + SafeText::Utf8(openPath_) +
            " is none of COM 1..4: give --port with it again, or make it a COM number with:\n"
            "    tvcard port set N " +
            SafeText::Utf8(openPath_));
    return kOk;
}

int CardTool::SetPort()
{
    const SerialPortMap map;
    // args[1] is the COM number and args[2] the device path for "set"; any other first word clears
    // the entry. The path printed afterwards is read back from the map.
    const int n = std::stoi(o_.args[1]);
    const bool set = o_.args[0] == "set";
    const bool done = set ? map.SetDevicePath(n, o_.args[2]) : map.ClearDevicePath(n);
    if (!done) {
        const platform::Registry registry;
        const int err = registry.WriteProblem();
        Say(texts_.GetText("MSG_REGWRITE") + " " + SafeText::Utf8(registry.path()) +
            (err != 0 ? ": " + ErrnoText(err) : std::string()));
        return kFailed;
    }
    std::fprintf(out_, "COM %d  %s\n", n, SafeText::Utf8(map.DevicePath(n)).c_str());
    return kOk;
}

int CardTool::Devices(CSelkIO& selk)
{
    SelkSys sys(selk);
    CSelkReg reg;
    DeviceList list(selk, sys, reg);
    list.Load();
    // Refresh asks the stored devices again and sets answered, printed as the last column.
    list.Refresh([&selk] { return CardLink::RecoverTransferMode(selk); });
    for (const DeviceEntry& entry : list.Committed())
        std::fprintf(out_, "%02d\t%s\t%s\t%s\n", entry.id(), CategoryText(entry.category(), texts_).c_str(),
                     SafeText::Card(entry.name()).c_str(), entry.answered ? "yes" : "no");
    return kOk;
}

int CardTool::CardCommand(CardLink& link)
{
    link.CheckDevice(Target());
    // NoCurrent means no device is stored as current, so the scan hint is shown; other problems
    // get the general advice.
    if (link.problem() == CardLink::Problem::NoCurrent)
        return NoDevice("No current device is stored.\n    " + std::string(kScanHint));
    if (link.problem() != CardLink::Problem::None)
        return NoDevice();

    // A mount takes the link before any asker, guard or listing is set up.
    if (mount_)
        return mount_->Run(link);
    CardSession& session = link.session();
    // The policy comes from -y, -n and whether stdin is a terminal. One asker answers both
    // overwrite and read-only questions and keeps the refusals and clashes that the commands read
    // afterwards.
    TerminalAsker asker(TerminalAsker::PolicyFor(o_.yesAll, o_.noClobber, isatty(STDIN_FILENO) != 0), stdin, err_);
    session.overwriteAsker = &asker;
    session.readOnlyAsker = &asker;
    // The guard lives until CardCommand returns, so every command below stops on Ctrl-C, SIGTERM
    // or SIGHUP.
    InterruptGuard interrupt(session.flags);

    // status reads the device without listing the card.
    if (o_.command == "status")
        return Status(session);
    CardLister lister(session);
    lister.StartListing();
    // A folder not listed whole concerns only what lies in it: each command
    // reports it when it touches that folder and works normally elsewhere.
    if (session.CardStatus == ST_FOLDERLIMIT) {
        // Clearing the result here is what lets the commands below run; each reports the folder
        // itself when it reaches it.
        session.SetResult({});
    }
    if (session.CardStatus != ST_OK)
        return Fail(session.CardStatus, &session);
    int result = kOk;
    if (o_.command == "ls")
        result = List(session);
    else if (o_.command == "get")
        result = Get(session, asker);
    else if (o_.command == "put")
        result = Put(session, asker);
    else if (o_.command == "rm")
        result = Remove(session, asker);
    else if (o_.command == "mkdir")
        result = MakeDir(session);
    else if (o_.command == "sync")
        result = Sync(session);
    else if (o_.command == "thumbs")
        result = Thumbs(session);
    else
        result = Rename(session, asker);
    return result;
}

int CardTool::Status(CardSession& session)
{
    FileOpe& ope = *session.ope;
    // OpenTransfer stops on the same flag the listing uses.
    const bool usable = session.OpenTransfer(session.flags.listingAbort);
    const uint32_t status = session.CardStatus;
    // These verdicts come from status bytes that did arrive.
    const bool haveStatus = status == ST_OK || status == ST_NOCARD || status == ST_NOFORMAT || status == ST_NOBLOCK;
    if (haveStatus) {
        const auto& s = ope.status();
        // The four status bytes print in hex, and bit 0x04 of the second byte is shown as the
        // lock.
        std::fprintf(out_, "status\t%02X %02X %02X %02X\n", s[0], s[1], s[2], s[3]);
        std::fprintf(out_, "locked\t%s\n", (s[1] & 0x04) ? "yes" : "no");
    }
    if (usable) {
        std::fprintf(out_, "block size\t%d\n", ope.BlockSize());
        session.ReadVolume();
        std::fprintf(out_, "label\t%s\n", SafeText::Card(session.volumeLabel).c_str());
        uint32_t record[4] = {};
        if (const XferOutcome asked = ope.GetFreeSpace(record); asked) {
            // The first factor is widened so the product of three 32-bit values is taken in 64
            // bits: 1000 × 64 × 512 gives 32768000.
            const unsigned long long free = static_cast<unsigned long long>(record[0]) * record[1] * record[2];
            std::fprintf(out_, "free\t%llu\n", free);
        } else {
            // A failed free-space request leaves its status as the command's result.
            session.CardStatus = asked.status;
        }
    }
    // Transfer mode is left whether or not the card was usable.
    session.LeaveTransfer();
    return session.CardStatus == ST_OK ? kOk : Fail(session.CardStatus, &session);
}

int CardTool::List(CardSession& session)
{
    CardFolders& t = session.folders;
    auto print = [&](const FindData& e) {
        std::fprintf(out_, "%s\t%u\t%s\t%s\n", e.IsDirectory() ? "d" : "-", e.nFileSizeLow,
                     TimeText(e.ftLastWriteTime).c_str(), SafeText::Card(e.cFileName).c_str());
    };
    // Folders not listed whole are shown with what was read, then named.
    auto unlisted = [&](const std::vector<std::string>& folders) {
        // Flushing first keeps the listing ahead of the error lines when both go to one terminal.
        std::fflush(out_);
        for (const std::string& folder : folders)
            Say(ErrorLine(ST_FOLDERLIMIT, texts_, folder, 0));
        // The listing stays printed, but any folder not read whole makes the exit kFailed.
        return folders.empty() ? kOk : kFailed;
    };
    // With -r each filled slot below CardFolderCount is printed under a header such as "M:\DCIM:".
    if (o_.recursive) {
        for (int i = 0; i < t.CardFolderCount; ++i) {
            const CardFolder* record = t.Slot(i);
            if (record == nullptr)
                continue;
            std::fprintf(out_, "%s:\n", PathText(record->RelativePath()).c_str());
            for (const auto& e : record->entries)
                print(*e);
        }
        return unlisted(t.UnlistedFolders());
    }
    const std::string path = o_.args.empty() ? std::string() : CardArg(o_.args[0]);
    if (const CardFolder* record = t.FindFolder(path)) {
        for (const auto& e : record->entries)
            print(*e);
        return unlisted(record->listed ? std::vector<std::string>() : std::vector{record->RelativePath()});
    }
    // No folder record for an empty path means the card holds no entries.
    if (path.empty())
        return kOk;  // an empty card
    std::string exact, folder;
    // A path naming a file prints just that entry.
    if (const FindData* e = LookUp(t, path, exact, folder)) {
        print(*e);
        return kOk;
    }
    return NotListed(session, path, "no such entry on the card: " + SafeText::Utf8(o_.args[0]));
}

int CardTool::Get(CardSession& session, const TerminalAsker& asker)
{
    std::string dest, why;
    // The last argument is the PC folder; all before it are card paths.
    if (!PcFolder(o_.args.back(), dest, why))
        return Usage(why);
    CardCopier copier(session);
    copier.Verify = o_.verify;
    // A trailing slash may survive normalization, so "/tmp/x/" is kept as it is and "/tmp/x"
    // becomes "/tmp/x/".
    copier.CopyDest = dest.back() == '/' ? dest : dest + "/";
    copier.BeginCopyList();
    for (size_t i = 0; i + 1 < o_.args.size(); ++i) {
        const std::string path = CardArg(o_.args[i]);
        std::vector<const FindData*> entries;
        std::string folder;
        if (path.empty()) {
            // The root: everything on the card.
            if (const CardFolder* root = session.folders.FindFolder(""))
                for (const auto& e : root->entries)
                    entries.push_back(e.get());
        } else {
            std::string exact;
            const FindData* e = LookUp(session.folders, path, exact, folder);
            if (e == nullptr)
                return NotListed(session, path, "no such entry on the card: " + SafeText::Utf8(o_.args[i]));
            entries.push_back(e);
        }
        for (const FindData* e : entries)
            if (!copier.AddCopySelection(*e, folder))
                return Fail(session.CardStatus != ST_OK ? session.CardStatus.load() : ST_ABORT, &session);
    }
    // Checked before any copy starts, so under the refuse policy nothing is copied if even one
    // question was refused.
    if (!NothingRefused(asker))
        return kFailed;
    for (const std::string& skipped : copier.Skipped)
        std::fprintf(err_, "tvcard: not copied, the name cannot be a PC file name: %s\n",
                     SafeText::Card(skipped).c_str());
    ProgressBar bar(err_);
    ShowProgress(session, bar, "get");
    copier.StartCopy();
    bar.Finish();
    // The bar is local, so the session must not keep its address.
    session.progressSink = nullptr;
    // Entries whose PC name another entry of the copy had taken: all there,
    // under the name shown.
    for (const auto& [card, pc] : copier.Renamed)
        std::fprintf(err_, "tvcard: %s M:%s -> %s\n", texts_.GetText("MSG_RENAMED").c_str(),
                     SafeText::Card(card).c_str(), SafeText::Utf8(pc).c_str());
    // Card errors are reported before clashes and skipped names.
    if (session.CardStatus != ST_OK)
        return Fail(session.CardStatus, &session);
    if (!NoClashes(asker))
        return kFailed;
    // Everything else arrived, but a script must not take the copy as whole.
    if (!copier.Skipped.empty())
        return FailWith(ST_PCFILE, std::to_string(copier.Skipped.size()) +
                                       " card entries were not copied: their names cannot be PC file names "
                                       "(named above).");
    return kOk;
}

int CardTool::Put(CardSession& session, const TerminalAsker& asker)
{
    // The last argument is the card folder. The root needs no record; any other folder must be in
    // the table, and its relative path is what the writer gets.
    const std::string folder = CardArg(o_.args.back());
    std::string exactFolder;
    if (!folder.empty()) {
        const CardFolder* record = session.folders.FindFolder(folder);
        if (record == nullptr)
            return NotListed(session, folder, "no such folder on the card: " + SafeText::Utf8(o_.args.back()));
        exactFolder = record->RelativePath();
    }
    std::vector<std::string> names;
    for (size_t i = 0; i + 1 < o_.args.size(); ++i) {
        std::error_code ec;
        const std::string abs = std::filesystem::absolute(o_.args[i], ec).lexically_normal().string();
        struct stat st {};
        // Every PC name is checked before anything is written; an absent or unreadable one ends
        // the command as a usage error.
        if (ec)
            return Usage(SafeText::Utf8(o_.args[i]) + ": " + ec.message());
        if (::stat(abs.c_str(), &st) != 0)
            return Usage(errno == ENOENT ? "no such file or folder: " + SafeText::Utf8(o_.args[i])
                                         : SafeText::Utf8(o_.args[i]) + ": " + ErrnoText(errno));
        names.push_back(abs);
    }
    CardWriter writer(session);
    writer.Verify = o_.verify;
    if (!writer.BuildWriteList(names, exactFolder))
        return Fail(session.CardStatus != ST_OK ? session.CardStatus.load() : ST_ABORT, &session);
    if (!NothingRefused(asker))
        return kFailed;
    // Names that are no 8.3 names get a short card name: say which.
    for (const tagWRITE_LIST& e : writer.WriteList) {
        // The PC name after the last '/' is compared with the card name in CP932 capitals: "My
        // Photo.jpeg" against MYPHOT~1.JPG is reported, "a.txt" against A.TXT is not.
        const std::string pcName = e.pcPath.substr(e.pcPath.rfind('/') + 1);
        if (platform::UpperCp932(platform::ToCp932(pcName)) != platform::UpperCp932(e.find.cFileName))
            Say("8.3 card name: " + SafeText::Utf8(e.pcPath) + " -> " + PathText(e.cardPath));
    }
    ProgressBar bar(err_);
    ShowProgress(session, bar, "put");
    writer.StartWrite();
    bar.Finish();
    session.progressSink = nullptr;
    if (session.CardStatus != ST_OK)
        return Fail(session.CardStatus, &session);
    // Written entries stay written; clashes still make the exit kFailed.
    return NoClashes(asker) ? kOk : kFailed;
}

bool CardTool::NoClashes(const TerminalAsker& asker)
{
    // Names the asker left out because a file and a folder share them end the command with
    // ST_ABORT.
    if (asker.Clashes().empty())
        return true;
    for (const std::string& name : asker.Clashes())
        std::fprintf(err_, "tvcard: left out, a file and a folder have this name: %s\n", name.c_str());
    FailWith(ST_ABORT, std::to_string(asker.Clashes().size()) + " entries were left out (named above).");
    return false;
}

bool CardTool::NothingRefused(const TerminalAsker& asker)
{
    // Refusals count only under the refuse policy, where no terminal could ask; under other
    // policies they were answers.
    if (asker.policy() != TerminalAsker::Policy::Refuse || asker.Refused().empty())
        return true;
    for (const std::string& name : asker.Refused())
        std::fprintf(err_, "tvcard: exists already: %s\n", name.c_str());
    FailWith(ST_ABORT, std::string("Nothing was ") + (o_.command == "put" ? "written" : "copied") +
                           ": without a terminal to ask, -y replaces existing files and -n keeps them.");
    return false;
}

int CardTool::Remove(CardSession& session, const TerminalAsker& asker)
{
    CardEditor editor(session);
    editor.ClearDelList();
    for (const std::string& arg : o_.args) {
        const std::string path = CardArg(arg);
        // The root has no entry to delete.
        if (path.empty())
            return Usage("the card root cannot be deleted");
        std::string exact, folder;
        const FindData* e = LookUp(session.folders, path, exact, folder);
        if (e == nullptr)
            return NotListed(session, path, "no such entry on the card: " + SafeText::Utf8(arg));
        // As a selected list item: a folder goes with everything in it.
        if (!editor.BuildDelListFromList({{nullptr, e}}, folder)) {
            // When building fails, the read-only refusals so far are printed before the failure.
            ReportReadOnly(asker);
            return Fail(session.CardStatus != ST_OK ? session.CardStatus.load() : ST_ABORT, &session);
        }
    }
    for (const std::string& skipped : editor.Skipped)
        std::fprintf(err_, "tvcard: not deleted, the name cannot be sent as a card path: %s\n",
                     SafeText::Card(skipped).c_str());
    ReportReadOnly(asker);
    editor.DeleteAndWait();
    if (o_.verbose) {
        // What is gone from the folder table is gone from the card.
        for (const tagDEL_LIST& d : editor.DelList) {
            std::string exact, folder;
            if (LookUp(session.folders, d.path, exact, folder) == nullptr)
                Say("rm " + PathText(d.path));
        }
    }
    if (session.CardStatus != ST_OK)
        return Fail(session.CardStatus, &session);
    // Every DELETE sent succeeded, but not everything asked for is gone.
    const size_t left = editor.Skipped.size() + asker.Refused().size();
    // Skipped names and read-only refusals count as left, giving ST_ABORT even when every DELETE
    // succeeded.
    if (left != 0)
        return FailWith(ST_ABORT, std::to_string(left) + " card entries were not deleted (named above).");
    return kOk;
}

void CardTool::ReportReadOnly(const TerminalAsker& asker)
{
    for (const std::string& name : asker.Refused())
        std::fprintf(err_, "tvcard: not deleted, read-only (-y deletes it): %s\n", name.c_str());
}

int CardTool::FailWith(uint32_t status, const std::string& text)
{
    // Same head as ErrorLine, with a free text and no session result.
    char head[32];
    std::snprintf(head, sizeof head, "error 0x%04X: ", status);
    Say(head + text);
    return kFailed;
}

namespace {

// The message the main window shows for a refused name.
std::string NameMessage(CardNameCheck::Verdict v, const MLang& t)
{
    // Ok and any other verdict give empty text.
    switch (v) {
    case CardNameCheck::BadLength:
        return t.GetText("MSG_WLEN");
    case CardNameCheck::BadChars:
        return t.GetText("MSG_WCHAR") + "\n       " + CardNameCheck::kRefusedChars;
    case CardNameCheck::Duplicate:
        return t.GetText("MSG_OWN");
    default:
        return {};
    }
}

std::vector<std::string> NamesIn(const CardFolder* record)
{
    std::vector<std::string> names;
    // A null folder gives no names, so nothing counts as a duplicate.
    if (record != nullptr)
        for (const auto& e : record->entries)
            names.push_back(e->cFileName);
    return names;
}

}  // namespace

int CardTool::MakeDir(CardSession& session)
{
    const std::string path = CardArg(o_.args[0]);
    if (path.empty())
        return Usage("no folder name given");
    const std::string parentPath = cardpath::Parent(path);
    const CardFolder* parent = session.folders.FindFolder(parentPath);
    // A null parent is accepted only for the root, which may have no record; the folder is then
    // made as "\NAME".
    if (parent == nullptr && !parentPath.empty())
        return NotListed(session, parentPath, "no such folder on the card: " + PathText(parentPath));
    // The last component is capitalized and checked against the parent's names, so bad lengths,
    // bad characters and duplicates are refused before the device is asked.
    const std::string name = CardNameCheck::Upper(cardpath::LastComponent(path));
    const CardNameCheck::Verdict v = CardNameCheck::Check(name, NamesIn(parent));
    if (v != CardNameCheck::Ok)
        return Usage(NameMessage(v, texts_));
    uint16_t times[6];
    CardEditor::NowTimes(times);
    CardEditor editor(session);
    // Under a parent whose relative path is \DCIM, a last component "trip" makes \DCIM\TRIP.
    const std::string made = (parent ? parent->RelativePath() : std::string()) + "\\" + name;
    editor.StartMakeDir(made, times);
    if (session.CardStatus != ST_OK)
        return Fail(session.CardStatus, &session);
    if (o_.verbose)
        Say("mkdir " + PathText(made));
    return kOk;
}

int CardTool::Rename(CardSession& session, const TerminalAsker& asker)
{
    const std::string path = CardArg(o_.args[0]);
    std::string exact, folder;
    // An empty path is the root, which cannot be renamed, and goes to NotListed like a missing
    // entry.
    const FindData* e = path.empty() ? nullptr : LookUp(session.folders, path, exact, folder);
    if (e == nullptr)
        return NotListed(session, path, "no such entry on the card: " + SafeText::Utf8(o_.args[0]));
    const std::string name = CardNameCheck::Upper(platform::ToCp932(o_.args[1]));
    // The new name is checked against the names in the entry's own folder.
    const CardNameCheck::Verdict v = CardNameCheck::Check(name, NamesIn(session.folders.FindFolder(folder)));
    if (v != CardNameCheck::Ok)
        return Usage(NameMessage(v, texts_));
    // A read-only entry is renamed only after the asker allows it; Cancel prints the refusals and
    // fails with ST_ABORT.
    if ((e->dwFileAttributes & platform::FILE_ATTRIBUTE_READONLY) != 0 &&
        session.readOnlyAsker->AskReadOnlyDelete(e->cFileName, false) == ReadOnlyAsker::Cancel) {
        for (const std::string& name : asker.Refused())
            std::fprintf(err_, "tvcard: not renamed, read-only (-y renames it): %s\n", name.c_str());
        return Fail(ST_ABORT);
    }
    CardEditor editor(session);
    // The old path is the card's spelling, and the new one stays in the same folder.
    editor.StartRename(exact, folder + "\\" + name);
    if (session.CardStatus != ST_OK)
        return Fail(session.CardStatus, &session);
    if (o_.verbose)
        Say("mv " + PathText(exact) + " -> " + PathText(folder + "\\" + name));
    return kOk;
}

}  // namespace talvix

namespace talvix {

int CardTool::Sync(CardSession& session)
{
    // With two arguments the first is the card folder; with one, the root is synced into the given
    // PC folder.
    const std::string cardFolder = o_.args.size() == 2 ? CardArg(o_.args[0]) : std::string();
    std::string pcFolder, why;
    if (!PcFolder(o_.args.back(), pcFolder, why))
        return Usage(why);
    CardSync sync(session.folders);
    // A failed plan is reported as a missing folder, or as a folder limit when the folder lies in
    // one not listed whole.
    if (!sync.Plan(cardFolder, pcFolder))
        return NotListed(session, cardFolder, "no such folder on the card: " + SafeText::Utf8(o_.args.front()));

    // -y replaces differing PC files; -n keeps them and prints "kept"; with neither, they are
    // counted as left.
    const bool replace = o_.yesAll;
    size_t same = 0, left = 0, toCopy = 0;
    uint64_t toRead = 0;
    for (const CardSync::Item& item : sync.Items) {
        const std::string card = PathText(item.path);
        const std::string pc = SafeText::Utf8(item.dest);
        switch (item.state) {
        case CardSync::State::Same:
            ++same;
            break;
        case CardSync::State::Differs:
            if (replace)
                break;
            if (o_.noClobber) {
                std::fprintf(out_, "kept\t%s\t%s (differs, -n)\n", card.c_str(), pc.c_str());
            } else {
                ++left;
                std::fprintf(err_, "tvcard: not copied, a different PC file has its name (-y replaces it): %s -> %s\n",
                             card.c_str(), pc.c_str());
            }
            break;
        case CardSync::State::InTheWay:
            ++left;
            std::fprintf(err_, "tvcard: not copied, something that is no file has its name: %s -> %s\n", card.c_str(),
                         pc.c_str());
            break;
        case CardSync::State::BadName:
            ++left;
            std::fprintf(err_, "tvcard: not copied, the name cannot be a PC file name: %s\n",
                         SafeText::Card(item.path).c_str());
            break;
        default:
            break;
        }
        if (CardSync::ToCopy(item, replace)) {
            ++toCopy;
            // Only bytes not yet on the PC are counted: a 1000-byte file with 400 bytes already
            // there adds 600, and a partial larger than the file adds 0.
            toRead += item.find.FileSize() - std::min<uint64_t>(item.partial, item.find.FileSize());
            if (o_.dryRun)
                std::fprintf(out_, "%s\t%s\t%llu\t%s\n",
                             item.state == CardSync::State::Partial ? "would resume" : "would copy", card.c_str(),
                             static_cast<unsigned long long>(item.find.FileSize()), pc.c_str());
        }
    }
    for (const std::string& folder : sync.Unlisted)
        std::fprintf(err_, "tvcard: not copied whole, the folder was not listed whole: %s\n", PathText(folder).c_str());

    // Timing starts before Fill, so filling the copier counts toward the rate.
    const auto start = std::chrono::steady_clock::now();
    CardCopier copier(session);
    copier.Verify = o_.verify;
    if (o_.dryRun) {
        // A dry run only prints what would be copied.
        std::fprintf(out_, "sync: %zu files, %llu bytes to copy; %zu up to date\n", toCopy,
                     static_cast<unsigned long long>(toRead), same);
    } else {
        if (toCopy > 0) {
            sync.Fill(copier, replace);
            ProgressBar bar(err_);
            ShowProgress(session, bar, "get");
            copier.StartCopy();
            bar.Finish();
            session.progressSink = nullptr;
        }
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        for (const CopiedFile& f : copier.Copied) {
            if (f.resumedFrom > 0)
                std::fprintf(out_, "resumed\t%s\t%llu\t%s (%llu bytes were there)\n", PathText(f.path).c_str(),
                             static_cast<unsigned long long>(f.size), SafeText::Utf8(f.dest).c_str(),
                             static_cast<unsigned long long>(f.resumedFrom));
            else
                std::fprintf(out_, "copied\t%s\t%llu\t%s\n", PathText(f.path).c_str(),
                             static_cast<unsigned long long>(f.size), SafeText::Utf8(f.dest).c_str());
        }
        const uint64_t read = copier.BytesRead;
        char rate[64] = "-";
        // The rate needs both elapsed time and bytes read; otherwise "-" is shown.
        if (seconds > 0 && read > 0)
            std::snprintf(rate, sizeof rate, "%.0f bytes/s", static_cast<double>(read) / seconds);
        std::fprintf(out_, "sync: %zu files, %llu bytes read in %.1f s (%s); %zu up to date\n", copier.Copied.size(),
                     static_cast<unsigned long long>(read), seconds, rate, same);
        if (session.CardStatus != ST_OK)
            return Fail(session.CardStatus, &session);
        // Every file asked for must be there, whole.
        if (copier.Copied.size() != toCopy)
            return FailWith(ST_ABORT, std::to_string(toCopy - copier.Copied.size()) + " files were not copied.");
    }
    // Output is flushed before the failure lines go to err_.
    std::fflush(out_);
    // Card errors, then missing copies, then left files, then unlisted folders decide the exit in
    // that order, and only the first found is reported.
    if (left > 0)
        return FailWith(ST_PCFILE, std::to_string(left) + " card files were not copied (named above).");
    if (!sync.Unlisted.empty()) {
        session.Fail(ST_FOLDERLIMIT, sync.Unlisted.front());
        return Fail(ST_FOLDERLIMIT, &session);
    }
    return kOk;
}

int CardTool::Thumbs(CardSession& session)
{
    const std::string cardFolder = o_.args.size() == 2 ? CardArg(o_.args[0]) : std::string();
    std::string pcFolder, why;
    if (!PcFolder(o_.args.back(), pcFolder, why))
        return Usage(why);
    const CardFolder* record = session.folders.FindFolder(cardFolder);
    if (record == nullptr)
        return NotListed(session, cardFolder, "no such folder on the card: " + SafeText::Utf8(o_.args.front()));
    ThumbnailCache cache;
    const ThumbsCommand::Outcome done =
        ThumbsCommand(session, cache, out_, err_).Run(*record, pcFolder, o_.yesAll, o_.noClobber, o_.verbose);
    if (done.status != ST_OK)
        return Fail(done.status, &session);
    if (done.left > 0)
        return FailWith(ST_PCFILE, std::to_string(done.left) + " previews were not written (named above).");
    // A folder not read whole is processed as far as it was read, then reported last.
    if (!record->listed) {
        session.Fail(ST_FOLDERLIMIT, record->RelativePath());
        return Fail(ST_FOLDERLIMIT, &session);
    }
    return kOk;
}

}  // namespace talvix
