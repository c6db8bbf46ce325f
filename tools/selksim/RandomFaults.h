#pragma once
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "SimOptions.h"

namespace selksim {

// Faults at random, for long runs: each listed kind hits a reply with
// probability `rate`, from a sequence fixed by the seed, so the same seed and
// the same requests give the same faults. Every fault drawn is counted and,
// with a report file, written there as one line:
//   <n> <kind> <proto> cmd=0xNN arg=N
class RandomFaults {
public:
    struct Pick {
        bool hit = false;
        FaultKind kind = FaultKind::Drop;
        int arg = 0;  // ms for delay, refusal byte, extra bytes; for cut and
                      // noise any value, taken modulo the reply's length
    };

    // Reads "rate=P[,seed=N][,kinds=A+B][,delay=MIN..MAX][,proto=..][,report=FILE]".
    static bool Parse(const std::string& text, RandomFaultSetup& setup, std::string& error);

    explicit RandomFaults(const RandomFaultSetup& setup);
    ~RandomFaults();
    RandomFaults(const RandomFaults&) = delete;
    RandomFaults& operator=(const RandomFaults&) = delete;

    // Opens the report file, if one is asked for.
    bool Open(std::string& error);
    // The fault for the reply to this request (proto 1 SELK, 2 file
    // transfer), decided before the request is carried out: a refused
    // request is not carried out. A refusal never hits a SELK reply.
    Pick Next(int proto, int command);

    long long injected(FaultKind kind) const;
    long long injectedTotal() const { return total_; }
    static const char* KindName(FaultKind kind);

private:
    uint64_t Draw();
    int Between(int low, int high);

    RandomFaultSetup setup_;
    uint64_t state_;
    std::map<FaultKind, long long> counts_;
    long long total_ = 0;
    FILE* report_ = nullptr;
};

}  // namespace selksim
