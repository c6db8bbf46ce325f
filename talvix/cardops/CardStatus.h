#pragma once
#include <cstdint>

namespace talvix {

// The result word of a card operation. The low byte is the kind; for
// ST_COMERR the second byte is the file-transfer command that failed
// (command code * 256 + 1, e.g. 0x3F01 for a failed READ).
enum : uint32_t {
    ST_OK = 0x0000,
    ST_COMERR = 0x0001,
    ST_NODEVICE = 0x0002,  // no device is ready: no port, no current device, or no answer
    // Not a failure: the windows' question whether to save over a file.
    ST_SAVEOVER = 0x0004,
    ST_NOSUPPORT = 0x0005,  // the device did not enter file-transfer mode
    ST_NOCARD = 0x0006,     // no card in the device
    ST_NOFORMAT = 0x0007,   // the card is not formatted
    ST_NOBLOCK = 0x0008,    // the card status offers no transfer block size
    ST_PCFILE = 0x0009,     // a PC file could not be created, opened or read
    ST_PCFOLDER = 0x000A,   // a PC folder could not be created
    // The table could not take what an operation did on the card (a made
    // folder or written file whose folder has no record): the card holds it,
    // the view shows it after the next listing. Lists and the folder table
    // have no fixed size; nothing is refused for its number of items.
    ST_TOOMANY = 0x000B,
    ST_NOTHREAD = 0x000C,  // no worker thread could be started
    // The card is locked (status byte 1 says write-protected): nothing that
    // would change it is sent.
    ST_LOCKED = 0x000D,
    // A card folder was not listed whole (the listing reached a guard
    // against listings without end in it or before it, see CardLister). The
    // listing reports it with everything else read; an operation reports it
    // when it concerns that folder: a copy of it copies what was listed, and
    // nothing is written into it or deleted with it. The folder is named in
    // the result's path (CardResult).
    ST_FOLDERLIMIT = 0x000E,
    // After a write the card does not hold the file as written (its size
    // differs, or it is missing). The card path is in the result's path (CardResult).
    ST_VERIFY = 0x000F,
    // The port went away during the operation (a USB adapter pulled): it
    // hung up or answers with I/O errors. What was copied is kept.
    ST_PORTGONE = 0x0010,
    // A file-transfer command failed with parity or framing errors in the
    // reply on every try: the line damages the data.
    ST_LINENOISE = 0x0011,
    // The device answered a file-transfer command and refused it for good:
    // the second byte is the command code, the third the device's error
    // value (reply byte 4), see Refused(). The item it was about is in
    // the result's path (CardResult).
    ST_REFUSED = 0x0012,
    ST_CARDFULL = 0x0103,  // free space smaller than the bytes to write
    ST_ABORT = 0x00FF,     // the user stopped the operation
};

// The status word of a failed file-transfer command.
constexpr uint32_t ComErr(uint8_t command)
{
    return (uint32_t(command) << 8) | ST_COMERR;
}

// The status word of a file-transfer command the device refused with
// `error` as its error value.
constexpr uint32_t Refused(uint8_t command, uint8_t error)
{
    return (uint32_t(error) << 16) | (uint32_t(command) << 8) | ST_REFUSED;
}

}  // namespace talvix
