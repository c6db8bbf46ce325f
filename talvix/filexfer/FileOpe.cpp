#include "FileOpe.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <vector>

#include "platform/ByteOrder.h"
#include "platform/Cp932.h"
#include "platform/FileTime.h"
#include "platform/Pump.h"

namespace talvix {

namespace {

using platform::AppendU16;
using platform::AppendU32;
using platform::GetU16;
using platform::GetU32;

// SELK commands of the switch into file-transfer mode.
constexpr uint8_t kPrepare[7] = {0x7C, 0x56, 0x70, 0, 0, 0, 0};
constexpr uint8_t kOutput[7] = {0x7C, 0x4F, 0x01, 0, 0, 0, 0};
constexpr uint8_t kProtocol[7] = {0x7C, 0x70, 'S', 'X', 'F', 'P', '1'};

}  // namespace

FileOpe::FileOpe(CSelkIO& selk, const DeviceSelection& devices)
    : selk_(selk), devices_(devices), io_(std::make_unique<CFileIO>(selk))
{}

FileOpe::~FileOpe() = default;

bool FileOpe::EnterTransferMode()
{
    deviceId_ = devices_.CurrentDeviceID();
    selk_.SetCommand(deviceId_, kPrepare);
    if (!selk_.TransactRetry(3))
        return false;
    selk_.SetCommand(127, kOutput);
    selk_.commandFrame[5] = 0x03;
    if (selk_.Transact() != SELK_OK)
        return false;
    // From here the device may switch even when its answer goes missing.
    mayBeInTransfer_ = true;
    selk_.SetCommand(deviceId_, kProtocol);
    if (!selk_.TransactRetry(3)) {
        // A device that answered and said no did not switch.
        if (selk_.lastResult() == SELK_OK)
            mayBeInTransfer_ = false;
        return false;
    }
    selk_.SetReadTimeout(2000);
    io_->ForgetFailure();
    echoSeen_ = false;
    lastRead_.clear();
    platform::PumpSleep(50);
    return true;
}

XferOutcome FileOpe::SetTransferRate(int rate)
{
    const int oldRate = selk_.baudRate();
    std::vector<uint8_t> payload;
    AppendU32(payload, static_cast<uint32_t>(rate));
    const XferOutcome sent = Run(CMD_SET_RATE, payload.data(), payload.size(), FitsEmpty, false);
    if (sent)
        return selk_.SetBaudRate(rate) ? sent : XferOutcome::Failed(CMD_SET_RATE);
    if (!sent.replyLost)
        return sent;  // refused: the device stays where it was
    // The device may have switched after a reply that went missing: ask it
    // at the new speed.
    if (selk_.SetBaudRate(rate)) {
        io_->BuildRequest(CMD_GET_STATUS);
        if (io_->ExchangeRetry(1, FitsStatus)) {
            std::memcpy(status_.data(), io_->reply() + 4, 4);
            return XferOutcome::Done();
        }
    }
    // Neither end knows the other's speed: end the mode at both.
    const int rates[2] = {rate, oldRate > 0 ? oldRate : 9600};
    EndAtRates(rates, 2);
    return XferOutcome::Failed(CMD_SET_RATE, true);
}

XferOutcome FileOpe::LeaveTransferMode(bool quick)
{
    if (quick || io_->unsynced()) {
        // END at the current speed, once, without waiting for the line.
        const int rate[1] = {selk_.baudRate() > 0 ? selk_.baudRate() : 9600};
        return EndAtRates(rate, 1) ? XferOutcome::Done() : XferOutcome::Failed(CMD_END, true);
    }
    io_->BuildRequest(CMD_END);
    const bool ended = io_->ExchangeRetry(3, FitsEmpty);
    const XferOutcome result =
        ended ? XferOutcome::Done() : XferOutcome::Failed(CMD_END, io_->lastReplyLost(), io_->lastRefusal());
    mayBeInTransfer_ = false;
    selk_.SetReadTimeout(80);
    if (devices_.DeviceCount() != 1)
        platform::PumpSleep(kLeaveWaitMs);
    if (!selk_.SetBaudRate(9600))
        return ended ? XferOutcome::Failed(CMD_END) : result;
    return result;
}

bool FileOpe::FitsEmpty(const uint8_t*, size_t length)
{
    return length == 0;
}

bool FileOpe::FitsStatus(const uint8_t*, size_t length)
{
    return length == 4;
}

bool FileOpe::FitsVolume(const uint8_t*, size_t length)
{
    return length >= 6 && length <= kVolumeRecordSize;
}

bool FileOpe::FitsFreeSpace(const uint8_t*, size_t length)
{
    return length == 16;
}

bool FileOpe::FitsOpen(const uint8_t* payload, size_t length)
{
    // u8 error, u32 handle; a refusal to open may leave the handle out.
    if (length == 0)
        return false;
    return payload[0] == 0 ? length == 5 : length <= 5;
}

bool FileOpe::FitsRead(const uint8_t* payload, size_t length, uint32_t largest)
{
    // u32 (not looked at), u32 n, exactly n bytes, n no more than asked for.
    if (length < 8)
        return false;
    const uint32_t n = GetU32(payload + 4);
    return n <= largest && n == length - 8;
}

bool FileOpe::FitsFindEntry(const uint8_t* payload, size_t length, int handle)
{
    if (length == 0 || payload[0] == 0)
        return true;  // no (further) entry
    return handle == 0 || payload[0] == handle;
}

XferOutcome FileOpe::Run(uint8_t command, const uint8_t* payload, size_t length, const CFileIO::ReplyCheck& fits,
                         bool resendAfterLoss, int attempts)
{
    if (length > 0xFFFF)
        return XferOutcome::Failed(command);
    io_->BuildRequest(command, payload, static_cast<uint16_t>(length));
    if (io_->ExchangeRetry(attempts > 0 ? attempts : attempts_, fits, resendAfterLoss))
        return XferOutcome::Done();
    return XferOutcome::Failed(command, io_->lastReplyLost(), io_->lastRefusal());
}

XferOutcome FileOpe::RunPath(uint8_t command, const std::string& prefix, const std::string& path, bool resendAfterLoss)
{
    std::vector<uint8_t> payload(prefix.begin(), prefix.end());
    payload.insert(payload.end(), path.begin(), path.end());
    if (command == CMD_OPEN)
        return Run(command, payload.data(), payload.size(), FitsOpen, resendAfterLoss);
    if (command == CMD_FIND_FIRST) {
        return Run(
            command, payload.data(), payload.size(), [](const uint8_t* p, size_t n) { return FitsFindEntry(p, n, 0); },
            resendAfterLoss);
    }
    return Run(command, payload.data(), payload.size(), FitsEmpty, resendAfterLoss);
}

XferOutcome FileOpe::GetStatus()
{
    const XferOutcome ok = Run(CMD_GET_STATUS, nullptr, 0, FitsStatus);
    if (ok)
        std::memcpy(status_.data(), io_->reply() + 4, 4);
    else
        status_.fill(0);
    return ok;
}

XferOutcome FileOpe::GetVolume()
{
    // A reply is taken when it holds at least the six leading bytes; the
    // label follows and ends at the first 0x03 (the frame's own end byte when
    // nothing else comes first).
    const XferOutcome ok = Run(CMD_GET_VOLUME, nullptr, 0, FitsVolume);
    if (!ok) {
        volume_.fill(0);
        return ok;
    }
    std::memcpy(volume_.data(), io_->reply() + 4, kVolumeRecordSize);
    for (size_t i = 6; i < kVolumeRecordSize; ++i) {
        if (volume_[i] == 0x03) {
            volume_[i] = 0;
            break;
        }
    }
    return ok;
}

std::string FileOpe::VolumeLabel() const
{
    std::string label;
    for (size_t i = 6; i < kVolumeRecordSize && volume_[i] != 0; ++i)
        label += static_cast<char>(volume_[i]);
    return label;
}

XferOutcome FileOpe::SetVolume(const std::string& label)
{
    return RunPath(CMD_SET_VOLUME, {}, label);
}

XferOutcome FileOpe::Format()
{
    return Run(CMD_FORMAT, nullptr, 0, FitsEmpty);
}

uint32_t FileOpe::FreeBytes(const uint32_t record[4])
{
    return record[0] * record[1] * record[2];
}

XferOutcome FileOpe::GetFreeSpace(uint32_t* record)
{
    const XferOutcome ok = Run(CMD_FREE_SPACE, nullptr, 0, FitsFreeSpace);
    if (record) {
        for (int i = 0; i < 4; ++i)
            record[i] = ok ? GetU32(io_->reply() + 4 + 4 * i) : 0;
    }
    return ok;
}

XferOutcome FileOpe::MakeDir(const std::string& path)
{
    return RunPath(CMD_MAKE_DIR, {}, path, false);
}

XferOutcome FileOpe::Delete(const std::string& path)
{
    return RunPath(CMD_DELETE, {}, path, false);
}

XferOutcome FileOpe::SetAttributes(uint8_t attributes, const std::string& path)
{
    return RunPath(CMD_SET_ATTRIBUTES, std::string(1, static_cast<char>(attributes)), path);
}

XferOutcome FileOpe::Rename(const std::string& oldPath, const std::string& newPath)
{
    return RunPath(CMD_RENAME, oldPath + std::string(1, '\0'), newPath, false);
}

XferOutcome FileOpe::SetDateTime(const std::string& path, DosDateTime creation, DosDateTime lastAccess,
                                 DosDateTime lastWrite)
{
    std::vector<uint8_t> payload;
    for (const DosDateTime& dt : {creation, lastAccess, lastWrite}) {
        AppendU16(payload, dt.date);
        AppendU16(payload, dt.time);
    }
    payload.insert(payload.end(), path.begin(), path.end());
    return Run(CMD_SET_DATE_TIME, payload.data(), payload.size(), FitsEmpty);
}

XferOutcome FileOpe::Open(const std::string& path, uint8_t mode, uint32_t& handle)
{
    handle = 0;
    std::string prefix = {'\0', static_cast<char>(mode)};
    // A second OPEN for writing would leave a second handle on the same file.
    const XferOutcome sent = RunPath(CMD_OPEN, prefix, path, (mode & kOpenWrite) == 0);
    if (!sent)
        return XferOutcome::Failed(CMD_OPEN, sent.replyLost);
    // The error byte of the reply is the device's answer; 0xFF stands for
    // no answer, as it always has.
    const uint8_t* p = io_->reply() + 4;
    if (p[0] != 0)
        return XferOutcome::Failed(CMD_OPEN, false, p[0] != 0xFF ? p[0] : 0);
    // Handle 0 means "no file" to every caller, so an opening that names it
    // cannot be used: it fails like a reply that did not come.
    handle = GetU32(p + 1);
    if (handle == 0)
        return XferOutcome::Failed(CMD_OPEN);
    return sent;
}

XferOutcome FileOpe::Close(uint32_t handle)
{
    std::vector<uint8_t> payload;
    AppendU32(payload, handle);
    return Run(CMD_CLOSE, payload.data(), payload.size(), FitsEmpty, false);
}

XferOutcome FileOpe::Read(uint32_t handle, uint8_t* image, uint32_t offset, uint32_t largest, uint32_t& count)
{
    return ReadBlock(handle, offset, largest, image != nullptr ? image + offset : nullptr, count);
}

XferOutcome FileOpe::ReadBlock(uint32_t handle, uint32_t offset, uint32_t largest, uint8_t* into, uint32_t& count)
{
    if (into == nullptr) {  // nowhere to put the bytes: nothing is asked for
        count = 0;
        return XferOutcome::Failed(CMD_READ);
    }
    std::vector<uint8_t> payload;
    AppendU32(payload, handle);
    AppendU32(payload, offset);
    AppendU32(payload, largest);
    auto fits = [this, largest, offset](const uint8_t* p, size_t n) {
        if (!FitsRead(p, n, largest))
            return false;
        const uint32_t echo = GetU32(p);
        if (echo != offset && !(echo == 0 && !echoSeen_))
            return false;
        // Without an echo a second copy of the last answer would pass for
        // this one: the same bytes for another offset are taken only from a
        // request that went out on a resynchronised line.
        const bool sameAsLast =
            echo == 0 && offset != lastReadOffset_ && n == lastRead_.size() && std::equal(p, p + n, lastRead_.begin());
        return !sameAsLast || io_->replyAfterSync();
    };
    const XferOutcome read = Run(CMD_READ, payload.data(), payload.size(), fits);
    if (!read) {
        // A reply that came but did not fit (n above the largest count or
        // above what it holds) leaves the count as it was.
        if (!io_->lastMisfit())
            count = 0;
        return read;
    }
    if (offset != 0 && GetU32(io_->reply() + 4) == offset)
        echoSeen_ = true;
    lastRead_.assign(io_->reply() + 4, io_->reply() + 4 + io_->replyPayloadLength());
    lastReadOffset_ = offset;
    const uint32_t n = GetU32(io_->reply() + 8);
    if (n > 0)
        std::memcpy(into, io_->reply() + 12, n);
    count = n;
    return read;
}

XferOutcome FileOpe::WriteBegin(uint32_t handle, uint32_t start, uint32_t total)
{
    std::vector<uint8_t> payload;
    AppendU32(payload, handle);
    AppendU32(payload, start);
    AppendU32(payload, total);
    return Run(CMD_WRITE, payload.data(), payload.size(), FitsEmpty);
}

XferOutcome FileOpe::WriteData(uint32_t offset, uint32_t count, const uint8_t* bytes)
{
    if (count > kMaxWriteData || (count > 0 && bytes == nullptr))
        return XferOutcome::Failed(CMD_WRITE_DATA);
    std::vector<uint8_t> payload;
    payload.reserve(count + 8);
    AppendU32(payload, offset);
    AppendU32(payload, count);
    payload.insert(payload.end(), bytes, bytes + count);
    return Run(CMD_WRITE_DATA, payload.data(), payload.size(), FitsEmpty);
}

bool FileOpe::ParseFindEntry(platform::FindData* record) const
{
    // Work on at most 278 payload bytes; what the payload lacks reads as 0.
    const size_t length = std::min<size_t>(io_->replyPayloadLength(), kFindEntryMax);
    uint8_t entry[kFindEntryMax] = {};
    std::memcpy(entry, io_->reply() + 4, length);

    *record = platform::FindData{};
    record->dwFileAttributes = entry[1];
    platform::FileTime ft;
    if (platform::DosDateTimeToFileTime(GetU16(entry + 2), GetU16(entry + 4), ft))
        record->ftCreationTime = ft;
    ft = {};
    if (platform::DosDateTimeToFileTime(GetU16(entry + 6), GetU16(entry + 8), ft))
        record->ftLastAccessTime = ft;
    ft = {};
    if (platform::DosDateTimeToFileTime(GetU16(entry + 10), GetU16(entry + 12), ft))
        record->ftLastWriteTime = ft;
    record->nFileSizeHigh = 0;
    record->nFileSizeLow = GetU32(entry + 14);
    std::string name;
    for (size_t i = 18; i < length && entry[i] != 0 && name.size() < platform::kMaxPath - 1; ++i)
        name += static_cast<char>(entry[i]);
    record->cFileName = std::move(name);
    return true;
}

XferOutcome FileOpe::FindFirst(uint8_t attributes, const std::string& pattern, platform::FindData* record, int& handle)
{
    handle = 0;
    if (pattern.empty() || record == nullptr)
        return XferOutcome::Failed(CMD_FIND_FIRST);
    *record = platform::FindData{};
    const XferOutcome found = RunPath(CMD_FIND_FIRST, std::string(1, static_cast<char>(attributes)), pattern);
    if (!found || io_->replyPayloadLength() == 0)
        return found;
    ParseFindEntry(record);
    handle = io_->reply()[4];
    return found;
}

XferOutcome FileOpe::FindNext(int handle, platform::FindData* record, bool& found)
{
    found = false;
    if (handle < 0 || record == nullptr)
        return XferOutcome::Failed(CMD_FIND_NEXT);
    // One exchange only, even after "try again": the search must never
    // move on unseen. The caller starts the search again instead.
    const uint8_t h = static_cast<uint8_t>(handle);
    const XferOutcome next = Run(
        CMD_FIND_NEXT, &h, 1, [handle](const uint8_t* p, size_t n) { return FitsFindEntry(p, n, handle); }, false, 1);
    if (!next || io_->replyPayloadLength() == 0 || io_->reply()[4] == 0)
        return next;
    ParseFindEntry(record);
    found = true;
    return next;
}

XferOutcome FileOpe::FindClose(int handle)
{
    if (handle < 0)
        return XferOutcome::Failed(CMD_FIND_CLOSE);
    const uint8_t h = static_cast<uint8_t>(handle);
    return Run(CMD_FIND_CLOSE, &h, 1, FitsEmpty, false);
}

namespace {

// The last component of a card path ("M:\\A\\B.JPG" -> "B.JPG"); a CP932
// double-byte character may hold 0x5C as its second byte.
std::string LastComponent(const std::string& path)
{
    size_t start = 0;
    for (size_t i = 0; i < path.size();) {
        const size_t len = std::max<size_t>(1, platform::Cp932CharLength(path, i));
        if (len == 1 && path[i] == '\\')
            start = i + 1;
        i += len;
    }
    return path.substr(start);
}

bool SameNameIgnoringAsciiCase(const std::string& a, const std::string& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        if (x >= 'a' && x <= 'z')
            x = static_cast<unsigned char>(x - 32);
        if (y >= 'a' && y <= 'z')
            y = static_cast<unsigned char>(y - 32);
        if (x != y)
            return false;
    }
    return true;
}

}  // namespace

XferOutcome FileOpe::Stat(const std::string& path, platform::FindData* record, bool& found)
{
    found = false;
    platform::FindData entry;
    int handle = 0;
    const XferOutcome first = FindFirst(0, path, &entry, handle);
    if (handle == 0)
        return first;
    FindClose(handle);
    // An entry of another name answers some other question.
    if (!SameNameIgnoringAsciiCase(entry.cFileName, LastComponent(path)))
        return XferOutcome::Failed(CMD_FIND_FIRST, true);
    found = true;
    if (record != nullptr)
        *record = std::move(entry);
    return XferOutcome::Done();
}

bool FileOpe::EndAtRates(const int* rates, size_t count)
{
    // The line's state is unknown: no settling, no spacing, one short wait
    // per speed. A device at another speed hears noise and says nothing.
    bool answered = false;
    io_->ForgetFailure();
    io_->BuildRequest(CMD_END);
    for (size_t i = 0; i < count && !answered; ++i) {
        if (!selk_.SetBaudRate(rates[i]))
            continue;
        answered = io_->Probe(kRecoverReplyMs) == XFER_OK && io_->reply()[1] != CFileIO::kRefused &&
                   FitsEmpty(io_->reply() + 4, io_->replyPayloadLength());
    }
    mayBeInTransfer_ = false;
    selk_.SetReadTimeout(80);
    selk_.SetBaudRate(9600);
    if (answered && devices_.DeviceCount() != 1)
        platform::PumpSleep(kLeaveWaitMs);
    return answered;
}

bool FileOpe::RecoverTransferMode()
{
    io_->WaitQuiet(kRecoverQuietMs, kRecoverQuietLimitMs);
    return EndAtRates(DeviceSelection::kTransferRates.data(), DeviceSelection::kTransferRates.size());
}

int FileOpe::BlockSizeFromStatus(uint8_t byte3)
{
    if (byte3 & 0x01)
        return 4096;
    for (int bit = 7; bit >= 1; --bit)
        if (byte3 & (1 << bit))
            return 64 << (bit - 1);
    return 0;
}

}  // namespace talvix
