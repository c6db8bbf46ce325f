/*
 * Parses the random-faults option text into a RandomFaultSetup and then, for each reply, draws at
 * most one fault from a splitmix64 sequence seeded by that setup. Parse fills the setup. The
 * constructor adds the default kinds when none were named and pads the weights and commands to
 * match. Open opens the optional report, and SimBus calls Next once for each request it handles.
 * The kKinds table maps option words to FaultKind values and back, for Parse, the defaults and
 * KindName. Faults that hit are counted per kind and in total for injected and injectedTotal, and
 * each one is appended to the report.
 */
#include "RandomFaults.h"

#include "SimOptions.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace selksim {

namespace {

// One row of the name table: the word used in kinds=, its FaultKind, and whether "all" and the
// default set include it.
struct NamedKind {
    const char* name;
    FaultKind kind;
    bool inAll;      // part of "all"
    bool byDefault;  // drawn when no kinds are named
};

// Noise and duplicates came later and are drawn only when named, so the
// faults of a given seed and kind list stay what they were.
constexpr NamedKind kKinds[] = {
    {"badsum", FaultKind::BadChecksum, true, true},
    {"badheader", FaultKind::BadHeader, true, true},
    {"cut", FaultKind::Cut, true, true},
    {"drop", FaultKind::Drop, true, true},
    {"delay", FaultKind::Delay, true, true},
    {"refuse", FaultKind::Refuse, true, true},
    {"close", FaultKind::Close, true, false},
    {"long", FaultKind::Long, true, true},
    {"noise", FaultKind::Noise, false, false},
    {"noisein", FaultKind::NoiseIn, false, false},
    {"dup", FaultKind::Dup, false, false},
};

// Counts the rows marked byDefault, which is 7 with the table above. Parse uses it as the total
// weight when no kinds are named, since each default kind has weight 1.
size_t DefaultKindCount()
{
    size_t n = 0;
    for (const NamedKind& k : kKinds)
        n += k.byDefault ? 1 : 0;
    return n;
}

// Empty parts are kept: "a,,b" gives "a", "", "b", and "" gives one empty part. An empty part then
// fails in Parse as a bad item.
std::vector<std::string> Split(const std::string& text, char sep)
{
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t pos = text.find(sep, start);
        parts.push_back(text.substr(start, pos == std::string::npos ? std::string::npos : pos - start));
        if (pos == std::string::npos)
            return parts;
        start = pos + 1;
    }
}

}  // namespace

// Items are KEY=VALUE separated by commas and are handled left to right, so a later key overrides
// an earlier one. An item with no "=" or an empty value is rejected. rate is the only required
// key.
bool RandomFaults::Parse(const std::string& text, RandomFaultSetup& s, std::string& error)
{
    bool rateGiven = false;
    for (const std::string& item : Split(text, ',')) {
        const size_t eq = item.find('=');
        const std::string key = item.substr(0, eq);
        const std::string value = eq == std::string::npos ? std::string() : item.substr(eq + 1);
        bool ok = eq != std::string::npos && !value.empty();
        // This branch is left empty on purpose: ok stays false and the error below names the item.
        if (!ok) {
        } else if (key == "rate") {
            char* end = nullptr;
            errno = 0;
            s.rate = std::strtod(value.c_str(), &end);
            // The whole value must be a number in [0, 1]; "0.5x" or "2" fails.
            ok = errno == 0 && *end == '\0' && s.rate >= 0 && s.rate <= 1;
            rateGiven = true;
        } else if (key == "seed") {
            char* end = nullptr;
            errno = 0;
            // Base 0 accepts decimal, 0x hexadecimal and leading-0 octal. strtoull would wrap a
            // leading "-" into a huge value, so a value starting with "-" is refused.
            s.seed = std::strtoull(value.c_str(), &end, 0);
            ok = errno == 0 && *end == '\0' && value[0] != '-';
        } else if (key == "kinds") {
            // A second kinds= replaces the earlier lists instead of adding to them.
            s.kinds.clear();
            s.weights.clear();
            s.commands.clear();
            for (const std::string& item : Split(value, '+')) {
                // NAME[@COMMAND][*WEIGHT]
                const size_t star = item.find('*');
                const size_t at = item.find('@');
                // The name ends at the first "*" or "@". Example: "cut@0x12*2" gives name "cut",
                // command text "0x12" and weight 2.
                const std::string name = item.substr(0, std::min(star, at));
                int command = -1;
                if (at != std::string::npos) {
                    long long n = -1;
                    // "@" must come before "*", and the command must lie in 0..0xFFFF. Without "@"
                    // the kind applies to every command (-1).
                    ok = ok && at < star && ParseInteger(item.substr(at + 1, star == std::string::npos ? std::string::npos : star - at - 1), n) &&
                         n >= 0 && n <= 0xFFFF;
                    command = static_cast<int>(n);
                }
                double weight = 1;
                if (star != std::string::npos) {
                    char* end = nullptr;
                    weight = std::strtod(item.c_str() + star + 1, &end);
                    // strtod must consume at least one character and leave nothing after it;
                    // weights lie in 0..1000.
                    ok = ok && end != item.c_str() + star + 1 && *end == '\0' && weight >= 0 && weight <= 1000;
                }
                bool known = false;
                for (const NamedKind& k : kKinds)
                    if (name == k.name || (name == "all" && k.inAll)) {
                        s.kinds.push_back(k.kind);
                        s.weights.push_back(weight);
                        s.commands.push_back(command);
                        known = true;
                    }
                ok = ok && known;
            }
        } else if (key == "delay") {
            // The value has the form MIN..MAX in ms, with 0 <= MIN <= MAX <= 600000; "20..20"
            // gives a fixed delay.
            const size_t dots = value.find("..");
            long long low = 0, high = 0;
            ok = dots != std::string::npos && ParseInteger(value.substr(0, dots), low) &&
                 ParseInteger(value.substr(dots + 2), high) && low >= 0 && low <= high && high <= 600000;
            s.delayMin = static_cast<int>(low);
            s.delayMax = static_cast<int>(high);
        } else if (key == "proto") {
            ok = value == "xfer" || value == "selk" || value == "both";
            // The codes 0 for both, 1 for selk and 2 for xfer match the proto argument of Next.
            s.proto = value == "both" ? 0 : value == "selk" ? 1 : 2;
        } else if (key == "report") {
            s.reportPath = value;
        } else {
            ok = false;
        }
        if (!ok) {
            error = "bad random-faults option: " + item;
            return false;
        }
    }
    if (!rateGiven) {
        error = "random-faults needs rate=P";
        return false;
    }
    // The rate times the total weight must not pass 1, so the bands in Next fit inside [0, 1).
    // Example: default kinds give total 7, so rate 0.1 gives 0.7 and passes, while 0.2 gives 1.4
    // and is rejected. kinds=all*2 gives total 16, so rate must be at most 1/16.
    double total = s.kinds.empty() ? static_cast<double>(DefaultKindCount()) : 0;
    for (double w : s.weights)
        total += w;
    if (s.rate * total > 1.0) {
        error = "random-faults: rate times the number of kinds is over 1";
        return false;
    }
    return true;
}

// The state starts at the seed, so the same seed replays the same draws.
RandomFaults::RandomFaults(const RandomFaultSetup& setup) : setup_(setup), state_(setup.seed)
{
    if (setup_.kinds.empty())
        for (const NamedKind& k : kKinds)
            if (k.byDefault)
                setup_.kinds.push_back(k.kind);
    // Defaults added just above get weight 1.0 and command -1; lists from Parse are already the
    // same length.
    setup_.weights.resize(setup_.kinds.size(), 1.0);
    setup_.commands.resize(setup_.kinds.size(), -1);
}

RandomFaults::~RandomFaults()
{
    if (report_ != nullptr)
        std::fclose(report_);
}

bool RandomFaults::Open(std::string& error)
{
    if (setup_.reportPath.empty())
        return true;
    // Mode "a" appends, so several runs add to one report; "e" is the glibc flag for
    // close-on-exec.
    report_ = std::fopen(setup_.reportPath.c_str(), "ae");
    if (report_ == nullptr) {
        error = "cannot write " + setup_.reportPath + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

// Each call advances state_ by a fixed step, so the Nth draw depends only on the seed and N.
uint64_t RandomFaults::Draw()
{
    // splitmix64: the same numbers on every machine and library.
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// Returns a value in [low, high], both ends included, and needs high >= low. Example: Between(1,
// 16) is 1 + Draw() % 16.
int RandomFaults::Between(int low, int high)
{
    return low + static_cast<int>(Draw() % static_cast<uint64_t>(high - low + 1));
}

// When rate is 0 or the protocol is filtered out, Next returns without drawing, so those requests
// do not move the sequence.
RandomFaults::Pick RandomFaults::Next(int proto, int command)
{
    Pick pick;
    if (setup_.rate <= 0 || (setup_.proto != 0 && setup_.proto != proto))
        return pick;
    // One draw a reply: [0, rate * w0) is the first kind, then the next
    // rate * w1 the second, and so on; the rest is no fault.
    const double u = static_cast<double>(Draw() >> 11) * 0x1.0p-53;
    // u takes the top 53 bits, scaled into [0, 1). Example: rate 0.05 with weights 1 and 1 gives
    // bands [0, 0.05) and [0.05, 0.10), so u = 0.07 gives index 1 and u = 0.3 gives no fault.
    double edge = 0;
    size_t index = 0;
    while (index < setup_.kinds.size() && u >= (edge += setup_.rate * setup_.weights[index]))
        ++index;
    if (index >= setup_.kinds.size())
        return pick;
    pick.kind = setup_.kinds[index];
    // The draw is used up, but hit stays false and nothing is counted, so this band brings no
    // fault on this request.
    if (pick.kind == FaultKind::Refuse && proto != 2)
        return pick;  // SELK has no refusal of this kind
    if (setup_.commands[index] >= 0 && setup_.commands[index] != command)
        return pick;  // a kind kept to one command
    pick.hit = true;
    switch (pick.kind) {
    case FaultKind::Delay:
        pick.arg = Between(setup_.delayMin, setup_.delayMax);
        break;
    case FaultKind::Refuse:
        pick.arg = Between(1, 2);
        break;  // try again, or refused for good
    case FaultKind::Long:
        pick.arg = Between(1, 16);
        break;
    case FaultKind::Cut:
    case FaultKind::Noise:
    case FaultKind::NoiseIn:
        // Cut and noise get any non-negative int. SendReply reduces a cut modulo the reply length,
        // and AddNoise reduces its value over the region's length.
        pick.arg = static_cast<int>(Draw() & 0x7FFFFFFF);
        break;
    default:
        break;
    }
    // Only faults that hit are counted, and total_ numbers the report lines from 1.
    ++counts_[pick.kind];
    ++total_;
    if (report_ != nullptr) {
        // The protocol is printed as "xfer" for 2 and "selk" for anything else.
        std::fprintf(report_, "%lld %s %s cmd=0x%X arg=%d\n", total_, KindName(pick.kind), proto == 2 ? "xfer" : "selk",
                     command, pick.arg);
        std::fflush(report_);
    }
    return pick;
}

long long RandomFaults::injected(FaultKind kind) const
{
    const auto it = counts_.find(kind);
    return it == counts_.end() ? 0 : it->second;
}

// A reverse lookup in the name table. Kinds without a row, such as Trickle and Hold, which SimBus
// also uses, give "?".
const char* RandomFaults::KindName(FaultKind kind)
{
    for (const NamedKind& k : kKinds)
        if (k.kind == kind)
            return k.name;
    return "?";
}

}  // namespace selksim
