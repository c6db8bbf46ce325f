/*
 * Emulates one device answering the 11-byte frames of the device protocol, up to the hand-over
 * into file transfer. Each reply goes through Reply, which stamps the current ID and a checksum.
 * Entering transfer needs a fixed order kept in stage_: prepare with a card sets 1, the arming
 * broadcast sets 2, and the protocol name sets 3 and raises enterTransfer. Power off resets stage_
 * to 0.
 */
#include "SimDevice.h"

#include <cstring>

#include "FrameLog.h"
#include "SimCard.h"
#include "SimCommands.h"

namespace selksim {

namespace {
constexpr uint8_t kDone = 0x03;
constexpr uint8_t kRefused = 0x01;
constexpr uint8_t kNotYet = 0x00;

// Compares only as many bytes as the list holds, starting at frame byte 3. The longest list has 7
// bytes, which stay inside the frame.
bool Is(const uint8_t* cmd, std::initializer_list<uint8_t> code)
{
    size_t i = 0;
    for (uint8_t b : code)
        if (cmd[i++] != b)
            return false;
    return true;
}
}  // namespace

SimDevice::SimDevice(const DeviceSetup& setup, FrameLog& log)
    : id_(setup.id), setup_(setup), log_(log), on_(setup.poweredOn)
{}

SimDevice::~SimDevice() = default;

void SimDevice::SetCard(std::unique_ptr<SimCard> card)
{
    card_ = std::move(card);
}

// Returns the 7-bit value that makes the sum of all 11 bytes a multiple of 128. Example: if bytes
// 0..9 sum to 0x105, the result is 0x7B, and 0x105 + 0x7B = 0x180.
uint8_t SimDevice::Checksum(const uint8_t* frame)
{
    unsigned sum = 0;
    for (int i = 0; i < 10; ++i)
        sum += frame[i];
    return static_cast<uint8_t>((0u - sum) & 0x7F);
}

void SimDevice::Reply(uint8_t reply[11], uint8_t status, const uint8_t* data) const
{
    reply[0] = 0xFC;
    reply[1] = 0xFF;
    reply[2] = static_cast<uint8_t>(id_);
    reply[3] = status;
    if (data)
        std::memcpy(reply + 4, data, 6);
    else
        std::memset(reply + 4, 0, 6);
    reply[10] = Checksum(reply);
}

// Only a unit output with byte 5 at 0x03 during stage 1 arms the device. Any other broadcast is
// ignored and never answered.
void SimDevice::HandleBroadcast(const uint8_t frame[11])
{
    const uint8_t* cmd = frame + 3;
    if (Is(cmd, {kSelkUnit, kSelkOutput}) && frame[5] == 0x03 && stage_ == 1) {
        stage_ = 2;
        log_.Event("armed for file transfer", id_);
    }
}

void SimDevice::HandleCommand(const uint8_t frame[11], uint8_t reply[11], bool& enterTransfer)
{
    enterTransfer = false;
    const uint8_t* cmd = frame + 3;
    // A command that differs in bytes 3..9 from the last one restarts the not-yet count, and each
    // repeat counts it down. Example: with notyet=2, the first two copies get 0x00 and the third
    // is carried out.
    if (!hasLast_ || std::memcmp(lastCommand_, cmd, 7) != 0) {
        std::memcpy(lastCommand_, cmd, 7);
        hasLast_ = true;
        notYetLeft_ = setup_.notYetPolls;
    }
    if (notYetLeft_ > 0) {
        --notYetLeft_;
        Reply(reply, kNotYet);
        return;
    }

    uint8_t data[6] = {};
    if (Is(cmd, {kSelkUnit, kSelkSense, kSelkSenseOn})) {  // through the interface
        data[0] = on_ ? 1 : 0;
        Reply(reply, kDone, data);
    } else if (Is(cmd, {kSelkPower, kSelkSense, kSelkSenseOn})) {
        // warming_ counts sense polls after a switch-on; -1 (never) stays off and -2 means nothing
        // is pending. Example: with delay=2, two polls report off and the third turns the device
        // on.
        if (!on_ && warming_ >= 0) {
            if (warming_ == 0) {
                on_ = true;
                warming_ = -2;
                log_.Event("power on", id_);
            } else {
                --warming_;
            }
        }
        data[0] = on_ ? 1 : 0;
        Reply(reply, kDone, data);
    } else if (Is(cmd, {kSelkPower, kSelkSwitch, kSelkOn})) {
        if (!on_) {
            warming_ = setup_.switchOnDelay;  // -1 stays off for good
            if (warming_ == 0) {
                on_ = true;
                warming_ = -2;
                log_.Event("power on", id_);
            } else {
                log_.Event("switching on", id_);
            }
        }
        Reply(reply, kDone);
    } else if (Is(cmd, {kSelkPower, kSelkSwitch, kSelkOff})) {
        on_ = false;
        warming_ = -2;
        stage_ = 0;
        log_.Event("power off", id_);
        Reply(reply, kDone);
    } else if (!on_) {
        Reply(reply, kRefused);
    } else if (Is(cmd, {kSelkUnit, kSelkIdentity1})) {
        Reply(reply, kDone, setup_.identity1);
    } else if (Is(cmd, {kSelkUnit, kSelkIdentity2})) {
        Reply(reply, kDone, setup_.identity2);
    } else if (Is(cmd, {kSelkUnit, kSelkNameHead}) || Is(cmd, {kSelkUnit, kSelkNameTail})) {
        // Each half carries six name bytes; the byte after the end is 0x7F and the rest stay zero.
        // Example: "ABCDEFGH" gives the tail G H 7F 00 00 00, and a 12-byte name has no 7F.
        const size_t first = cmd[1] == kSelkNameHead ? 0 : 6;
        const std::string& name = setup_.name;
        for (size_t i = 0; i < 6; ++i) {
            const size_t at = first + i;
            if (at < name.size())
                data[i] = static_cast<uint8_t>(name[at]);
            else if (at == name.size()) {
                data[i] = 0x7F;
                break;
            }
        }
        Reply(reply, kDone, data);
    } else if (Is(cmd, {kSelkUnit, kSelkSetId})) {
        const int newId = frame[5];
        if (newId < 1 || newId > 99) {
            Reply(reply, kRefused);
        } else {
            // Reply runs before id_ changes, so this reply carries the old ID. Clearing hasLast_
            // restarts the not-yet count for the next command.
            Reply(reply, kDone);
            log_.Event("id changed to " + std::to_string(newId), id_);
            id_ = newId;
            hasLast_ = false;
        }
    } else if (Is(cmd, {kSelkUnit, kSelkPrepare, kSelkForTransfer})) {
        if (!card_) {
            Reply(reply, kRefused);
        } else {
            stage_ = 1;
            Reply(reply, kDone);
        }
    } else if (Is(cmd, {kSelkUnit, kSelkProtocol, 'S', 'X', 'F', 'P', '1'})) {
        if (stage_ == 2 && card_) {
            Reply(reply, kDone);
            enterTransfer = true;
            stage_ = 3;
        } else {
            Reply(reply, kRefused);
        }
    } else {
        Reply(reply, kRefused);
    }
}

}  // namespace selksim
