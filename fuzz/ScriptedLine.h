#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "FuzzCheck.h"
#include "platform/Pump.h"

namespace fuzzing {

// The device's side of a serial line, played from a fuzz input.
//
// The input is a list of pieces, each a 16-bit little-endian length and that
// many bytes (the last one may be cut short). A pseudo-terminal stands for
// the port: the code under test opens its slave end with the real CComm.
// Whenever that code waits for input and nothing is waiting, the next piece
// is written to the line in one go (an empty piece is a silence: that wait
// runs out). When the pieces are used up every wait runs out at once. Waits
// run through the thread's pump hook and the virtual clock, so they cost no
// real time.
class ScriptedLine {
public:
    // Longest piece the line takes at once (the terminal's input queue holds
    // 4095 bytes); longer pieces go out as several.
    static constexpr size_t kMaxPiece = 4000;

    // One line for the whole fuzzing process.
    static ScriptedLine& Instance();

    const std::string& path() const { return path_; }

    // Splits an input into pieces (see above).
    static std::vector<std::vector<uint8_t>> Pieces(const uint8_t* data, size_t size);

    // Runs one input: clears the line, resets the clock, installs the pump
    // hook for the calling thread until End().
    void Begin(std::vector<std::vector<uint8_t>> pieces);
    void End();

    ~ScriptedLine();
    ScriptedLine(const ScriptedLine&) = delete;
    ScriptedLine& operator=(const ScriptedLine&) = delete;

private:
    ScriptedLine();
    bool Wait(int fd, short events, int timeoutMs);
    void DrainRequests();
    static int Waiting(int fd);

    int master_ = -1;
    int slave_ = -1;  // held open so the line stays up between inputs
    std::string path_;
    std::vector<std::vector<uint8_t>> pieces_;
    size_t next_ = 0;
    platform::PumpHook previous_;
};

// Begin / End for one scope.
class ScriptScope {
public:
    ScriptScope(const uint8_t* data, size_t size) { ScriptedLine::Instance().Begin(ScriptedLine::Pieces(data, size)); }
    ~ScriptScope() { ScriptedLine::Instance().End(); }
    ScriptScope(const ScriptScope&) = delete;
    ScriptScope& operator=(const ScriptScope&) = delete;
};

}  // namespace fuzzing
