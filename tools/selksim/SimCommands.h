#pragma once
#include <cstdint>

namespace selksim {

// Command bytes as the emulated device decodes them. Kept here, apart from
// the PC side's own lists, so that the emulator checks the client against an
// independent reading of the protocols.

// A device command starts with a group byte and the command within it
// (frame bytes 3 and 4); some take an argument byte after them.
enum SelkGroup : uint8_t {
    kSelkUnit = 0x7C,
    kSelkPower = 0x3E,
};

enum SelkCommand : uint8_t {
    kSelkSwitch = 0x40,  // power group; argument kSelkOn or kSelkOff
    kSelkSetId = 0x41,   // the new device ID in frame byte 5
    kSelkIdentity2 = 0x45,
    kSelkIdentity1 = 0x49,
    kSelkNameHead = 0x4C,  // first six bytes of the name
    kSelkNameTail = 0x4D,  // the next six
    kSelkSense = 0x4E,     // argument kSelkSenseOn: is the device on
    kSelkOutput = 0x4F,    // broadcast; frame byte 5 0x03 arms the transfer
    kSelkPrepare = 0x56,   // argument kSelkForTransfer
    kSelkProtocol = 0x70,  // followed by the protocol name
};

enum SelkArgument : uint8_t {
    kSelkSenseOn = 0x20,
    kSelkOff = 0x60,
    kSelkOn = 0x70,
    kSelkForTransfer = 0x70,
};

// Commands of the file-transfer protocol (frame byte 1).
enum XferCommand : uint8_t {
    kXferNop = 0x00,
    kXferGetStatus = 0x11,
    kXferSetRate = 0x13,
    kXferEnd = 0x1B,
    kXferGetVolume = 0x1C,
    kXferFormat = 0x1F,
    kXferFreeSpace = 0x36,
    kXferMakeDir = 0x39,
    kXferOpen = 0x3D,
    kXferClose = 0x3E,
    kXferRead = 0x3F,
    kXferWrite = 0x40,
    kXferDelete = 0x41,
    kXferSetAttributes = 0x43,
    kXferFindFirst = 0x4E,
    kXferFindNext = 0x4F,
    kXferFindClose = 0x50,
    kXferRename = 0x56,
    kXferSetDateTime = 0x57,
    kXferSetVolume = 0x9C,
    kXferWriteData = 0xC0,
};

}  // namespace selksim
