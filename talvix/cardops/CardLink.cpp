#include "talvix/cardops/CardLink.h"

#include "platform/Registry.h"
#include "talvix/cardops/CardSession.h"
#include "talvix/filexfer/FileOpe.h"
#include "talvix/serial/CSelkReg.h"
#include "talvix/serial/PortDiscovery.h"
#include "talvix/serial/SelkSys.h"
#include "talvix/serial/SerialPortMap.h"

#include <cerrno>

namespace talvix {

// A failed command's outcome carries the status word the card operations
// report for it.
static_assert(XferOutcome::FailureOf(CMD_READ) == ComErr(CMD_READ));

CardLink::CardLink(std::string registryPath) : registryPath_(std::move(registryPath))
{
    selk_.SetPortMap(SerialPortMap(registryPath_));
}

// The session goes before the layer it works on, and that before the port.
CardLink::~CardLink()
{
    session_.reset();
    ope_.reset();
}

uint32_t CardLink::Stored(const char* name, uint32_t fallback) const
{
    CSelkReg reg(registryPath_);
    uint32_t value = 0;
    return reg.ReadValue(CSelkReg::kSection, name, value) ? value : fallback;
}

CardResult CardLink::NoDevice(Problem why, std::string path, int err)
{
    problem_ = why;
    return CardResult{ST_NODEVICE, std::move(path), err};
}

CardResult CardLink::OpenPort(const Target& target)
{
    problem_ = Problem::None;
    adapterMapped_ = false;
    session_.reset();
    ope_.reset();
    selk_.Close();
    const SerialPortMap map(registryPath_);
    if (target.mapSingleAdapter && !map.HasMapping())
        adapterMapped_ = map.MapSingleAdapter(PortDiscovery().Scan());
    portNumber_ = 0;
    portPath_ = target.portPath;
    if (!portPath_.empty()) {
        // A path that names one of the four numbered ports (also through a
        // link, such as a by-id name for the node) counts as that port.
        portNumber_ = map.PortNumberOf(portPath_);
    } else {
        if (target.port == 0 && platform::Registry(registryPath_).Inspect() != platform::Registry::FileState::Ok)
            return NoDevice(Problem::Registry);
        const uint32_t port = target.port != 0 ? static_cast<uint32_t>(target.port) : Stored("COM", 0);
        if (port < 1 || port > 4)
            return NoDevice(Problem::NoPort);
        portNumber_ = static_cast<int>(port);
        portPath_ = map.DevicePath(portNumber_);
    }
    if (!selk_.OpenPath(portPath_, portNumber_) || !selk_.Setup()) {
        const int err = selk_.lastError() != 0 ? static_cast<int>(selk_.lastError()) : EIO;
        selk_.Close();
        return NoDevice(Problem::Port, portPath_, err);
    }
    return {};
}

CardResult CardLink::CheckDevice(const Target& target)
{
    problem_ = Problem::None;
    session_.reset();
    ope_.reset();
    const uint32_t id = target.id != 0 ? static_cast<uint32_t>(target.id) : Stored("CurID", 0);
    if (id < 1 || id > 99)
        return NoDevice(Problem::NoCurrent);
    selection_.id = static_cast<int>(id);
    selection_.count = static_cast<int>(Stored("DEVICES", 0));
    selection_.rate =
        DeviceSelection::KnownRate(target.rate != 0 ? static_cast<uint32_t>(target.rate) : Stored("BAUDRATE", 0));
    ope_ = std::make_unique<FileOpe>(selk_, selection_);
    // The device must answer (and is switched on when it is off). One left
    // in file-transfer mode by an earlier run that was killed answers only
    // after it has been taken back to device-control mode.
    SelkSys sys(selk_);
    if (!sys.EnsurePowerOn(selection_.id)) {
        RecoverTransferMode(*ope_);
        if (!sys.EnsurePowerOn(selection_.id)) {
            ope_.reset();
            return NoDevice(Problem::NoAnswer);
        }
    }
    session_ = std::make_unique<CardSession>(ope_.get());
    session_->transferRate = selection_.rate;
    return {};
}

CardResult CardLink::Open(const Target& target)
{
    if (CardResult port = OpenPort(target); !port.ok())
        return port;
    return CheckDevice(target);
}

bool CardLink::RecoverTransferMode(CSelkIO& selk)
{
    Selection none;
    FileOpe ope(selk, none);
    return RecoverTransferMode(ope);
}

bool CardLink::RecoverTransferMode(FileOpe& ope)
{
    return ope.RecoverTransferMode();
}

CardResult CardLink::EnterTransfer(FileOpe& ope, int rate, const std::atomic<bool>& abort)
{
    // Every wait of the link (replies, settling, resynchronising, the
    // recovery) gives up soon after a stop.
    ope.fileIO().SetAbortFlag(&abort);
    if (!ope.EnterTransferMode()) {
        // A device left in file-transfer mode (a killed program, a lost SET
        // RATE reply) does not hear the switch: bring it back, then once more.
        if (abort)
            return CardResult(ST_ABORT);
        RecoverTransferMode(ope);
        if (!ope.EnterTransferMode())
            return CardResult(ST_NOSUPPORT);
    }
    if (abort)
        return CardResult(ST_ABORT);
    if (const XferOutcome rated = ope.SetTransferRate(rate); !rated)
        return CardResult(rated.status);
    if (abort)
        return CardResult(ST_ABORT);
    if (const XferOutcome asked = ope.GetStatus(); !asked)
        return CardResult(asked.status);
    if (abort)
        return CardResult(ST_ABORT);
    int blockSize = 0;
    if (const uint32_t judged = CardSession::CheckCard(ope.status().data(), blockSize); judged != ST_OK)
        return CardResult(judged);
    ope.SetBlockSize(blockSize);
    return {};
}

}  // namespace talvix
