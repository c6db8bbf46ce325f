#include "DeviceList.h"

#include <algorithm>
#include <cerrno>

#include "CSelkIO.h"
#include "CSelkReg.h"
#include "SelkSys.h"
#include "platform/Pump.h"

namespace talvix {

namespace {

constexpr const char* kSection = CSelkReg::kSection;
// Pauses that give a device time after it answered and before its record is read.
constexpr int kPauseAfterFoundMs = 100;
constexpr int kPauseBeforeInfoMs = 1000;

std::string IdName(int n)
{
    return "ID" + std::to_string(n);
}

}  // namespace

DeviceList::DeviceList(CSelkIO& io, SelkSys& sys, CSelkReg& reg) : io_(io), sys_(sys), reg_(reg) {}

uint32_t DeviceList::Read(const std::string& name, uint32_t fallback) const
{
    uint32_t value = 0;
    return reg_.ReadValue(kSection, name, value) ? value : fallback;
}

int DeviceList::Load()
{
    cancelPort_ = io_.IsOpen() ? io_.portNumber() : 0;
    cancelId_ = currentId_;

    const uint32_t port = Read("COM", 0);
    const uint32_t id = Read("CurID", 0);
    const uint32_t count = Read("DEVICES", 0);
    // Values another program wrote may be out of range: an ID outside
    // 1..99 means no device, and the list holds at most 100 entries.
    currentId_ = id >= 1 && id <= static_cast<uint32_t>(kLastId) ? static_cast<int>(id) : 0;
    committedCount_ = static_cast<int>(std::min<uint32_t>(count, kMaxDevices));
    rate_ = KnownRate(Read("BAUDRATE", static_cast<uint32_t>(kTransferRates[0])));
    for (int n = 0; n < committedCount_; ++n) {
        const auto value = static_cast<uint8_t>(Read(IdName(n), 0) & 0xFF);
        // What was known of another device at this place no longer holds.
        if (committed_[n].record[0] != value)
            committed_[n] = DeviceEntry{};
        committed_[n].record[0] = value;
    }
    return port <= 4 ? static_cast<int>(port) : 0;
}

void DeviceList::FillCancelPoint()
{
    if (cancelPort_ == 0 && io_.IsOpen())
        cancelPort_ = io_.portNumber();
    if (cancelId_ == 0)
        cancelId_ = currentId_;
}

bool DeviceList::PortOpen() const
{
    return io_.IsOpen();
}

int DeviceList::OpenPortNumber() const
{
    return io_.IsOpen() ? io_.portNumber() : 0;
}

const SerialPortMap& DeviceList::portMap() const
{
    return io_.portMap();
}

int DeviceList::OpenPort(int port)
{
    const int previous = io_.IsOpen() ? io_.portNumber() : 0;
    io_.Close();
    portError_ = 0;
    portErrorPath_.clear();
    if (port < 1 || port > 4)
        return 0;
    if (io_.Open(port) && io_.Setup())
        return port;
    portError_ = io_.lastError() != 0 ? static_cast<int>(io_.lastError()) : EIO;
    portErrorPath_ = io_.portMap().DevicePath(port);
    io_.Close();
    // The chosen port does not work: go back to the one that was open, so
    // that the port shown is always the port that is open.
    if (previous >= 1 && previous <= 4 && io_.Open(previous) && io_.Setup())
        return previous;
    io_.Close();
    return 0;
}

void DeviceList::Refresh(const std::function<bool()>& bringBack)
{
    bool broughtBack = !bringBack;
    for (int i = 0; i < committedCount_; ++i) {
        DeviceEntry& entry = committed_[i];
        bool answered = sys_.EnsurePowerOn(entry.id());
        // A device left in file-transfer mode answers only once brought back.
        if (!answered && !broughtBack) {
            broughtBack = true;
            answered = bringBack() && sys_.EnsurePowerOn(entry.id());
        }
        entry.answered = answered ? 1 : 0;
        sys_.ReadDeviceInfo(entry.Record());
        working_[i] = entry;
        platform::PumpSleep(kPauseAfterFoundMs);
    }
    // The whole working list follows, so that a scan made on another port
    // is never mixed with the committed devices.
    RevertWorking();
}

void DeviceList::Scan(const std::function<void(int)>& progress, const std::function<bool()>& bringBack)
{
    AskAllIds(progress);
    // A device left in file-transfer mode answers only once brought back.
    if (workingCount_ == 0 && bringBack && bringBack())
        AskAllIds(progress);
    for (int i = 0; i < workingCount_; ++i) {
        platform::PumpSleep(kPauseBeforeInfoMs);
        sys_.ReadDeviceInfo(working_[i].Record());
    }
    if (currentId_ == 0 || IndexOfID(currentId_) < 0)
        currentId_ = workingCount_ == 1 ? working_[0].id() : 0;
}

void DeviceList::AskAllIds(const std::function<void(int)>& progress)
{
    sys_.Ping(1);
    workingCount_ = 0;
    for (int id = 1; id <= kLastId; ++id) {
        if (sys_.EnsurePowerOn(id) && workingCount_ < kMaxDevices) {
            DeviceEntry& entry = working_[workingCount_++];
            entry = DeviceEntry{};
            entry.record[0] = static_cast<uint8_t>(id);
            entry.answered = 1;
            platform::PumpSleep(kPauseAfterFoundMs);
        }
        if (progress && (id + 1) % 10 == 0)
            progress(id + 1);
    }
}

bool DeviceList::CheckStored(const std::function<bool()>& bringBack)
{
    OpenPort(Load());
    Refresh();
    // A device left in file-transfer mode (a program killed mid-transfer, a
    // lost speed change) ignores device-control frames: bring it back once.
    if (!CurrentAnswers() && io_.IsOpen() && currentId_ != 0 && bringBack && bringBack())
        Refresh();
    return CurrentAnswers();
}

bool DeviceList::CurrentAnswers() const
{
    if (!io_.IsOpen() || currentId_ == 0)
        return false;
    for (int i = 0; i < committedCount_; ++i)
        if (committed_[i].id() == currentId_)
            return committed_[i].answered != 0;
    return false;
}

void DeviceList::RevertWorking()
{
    working_ = committed_;
    workingCount_ = committedCount_;
}

int DeviceList::IndexOfID(int id) const
{
    for (int i = 0; i < workingCount_; ++i)
        if (working_[i].id() == id)
            return i;
    return -1;
}

bool DeviceList::CanChangeID(int oldId, int newId) const
{
    return newId >= 1 && newId <= kLastId && IndexOfID(oldId) >= 0 && IndexOfID(newId) < 0;
}

bool DeviceList::ChangeID(int oldId, int newId)
{
    if (!CanChangeID(oldId, newId) || !sys_.ChangeID(oldId, newId))
        return false;
    working_[IndexOfID(oldId)].record[0] = static_cast<uint8_t>(newId);
    if (cancelId_ == oldId)
        cancelId_ = newId;
    if (currentId_ == oldId)
        currentId_ = newId;
    reg_.WriteValue(kSection, "CurID", currentId_);
    // The working list may be a scan that is not confirmed yet, so its index
    // is not the committed one.
    for (int i = 0; i < committedCount_; ++i) {
        if (committed_[i].id() == oldId) {
            committed_[i].record[0] = static_cast<uint8_t>(newId);
            reg_.WriteValue(kSection, IdName(i), newId);
            break;
        }
    }
    return true;
}

bool DeviceList::Commit(int rate)
{
    committed_ = working_;
    committedCount_ = workingCount_;
    rate_ = rate;
    bool stored = reg_.WriteValue(kSection, "DEVICES", committedCount_);
    for (int n = 0; n < committedCount_; ++n)
        stored = reg_.WriteValue(kSection, IdName(n), committed_[n].id()) && stored;
    for (int n = committedCount_; n <= kLastId; ++n) {
        reg_.DeleteValue(kSection, IdName(n));
        stored = reg_.lastResult() == 0 && stored;
    }
    return StoreChoice(io_.IsOpen() ? io_.portNumber() : 0) && stored;
}

bool DeviceList::Cancel()
{
    io_.Close();
    if (cancelPort_ >= 1 && cancelPort_ <= 4 && !(io_.Open(cancelPort_) && io_.Setup()))
        io_.Close();
    currentId_ = cancelId_;
    RevertWorking();
    // Cancel changes no stored choice: a port that fails to reopen just now
    // stays the stored port.
    const int openPort = io_.IsOpen() ? io_.portNumber() : 0;
    return StoreChoice(openPort == 0 ? cancelPort_ : openPort);
}

bool DeviceList::StoreChoice(int port)
{
    const int index = currentId_ != 0 ? IndexOfID(currentId_) : -1;
    currentIndex_ = index;
    currentCategory_ = index >= 0 ? working_[index].category() : 0;
    bool stored = reg_.WriteValue(kSection, "CurID", currentId_);
    stored = reg_.WriteValue(kSection, "COM", port) && stored;
    stored = reg_.WriteValue(kSection, "BAUDRATE", rate_) && stored;
    stored = reg_.WriteValue(kSection, "Category", currentCategory_) && stored;
    return stored;
}

}  // namespace talvix
