#pragma once
// The device registry the window tests hand Talvix: COM 1 is the emulator's
// line and device 1 on it is the current one, at 115200 bit/s.
#include <string>

namespace maintest {

inline std::string OneDeviceRegistry(const std::string& linkPath)
{
    return "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software\\Marlo\\SELK\\Ports]\n\"COM1\"=\"" + linkPath +
           "\"\n\n[HKEY_LOCAL_MACHINE\\Software\\Marlo\\SELK\\INIT]\n\"COM\"=dword:00000001\n"
           "\"CurID\"=dword:00000001\n\"DEVICES\"=dword:00000001\n\"ID0\"=dword:00000001\n"
           "\"BAUDRATE\"=dword:0001c200\n";
}

}  // namespace maintest
