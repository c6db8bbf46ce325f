/*
 * Turns the command line into Options: the link and log paths, the pacing switches, and any number
 * of device and fault setups, each given as one comma-separated list of key=value items.
 * ParseOptions walks argv, passes each --device value to ParseDevice and each --fault value to
 * ParseFault, and leaves random faults to RandomFaults::Parse. Numbers go through ParseInteger, so
 * decimal, 0x hex and leading-zero octal are all read. Every failure returns false with a one-line
 * message in error.
 */
#include "SimOptions.h"

#include "RandomFaults.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace selksim {

namespace {

// Keeps empty parts: "a,,b" gives three parts and an empty text gives one empty part. Callers
// therefore always get at least one element.
std::vector<std::string> Split(const std::string& text, char sep)
{
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t pos = text.find(sep, start);
        // When no separator is left, npos as the length takes the rest of the text.
        parts.push_back(text.substr(start, pos == std::string::npos ? std::string::npos : pos - start));
        if (pos == std::string::npos)
            break;
        start = pos + 1;
    }
    return parts;
}

// Strips ':' and ' ', then needs an even count of at most size*2 hex digits. A shorter value fills
// the front and leaves zeros behind. Example: "01:02" into six bytes gives 01 02 00 00 00 00.
bool ToBytes(const std::string& text, uint8_t* out, size_t size)
{
    // "01:02:03" or "010203"
    std::string hex;
    for (char c : text)
        if (c != ':' && c != ' ')
            hex += c;
    if (hex.size() > size * 2 || hex.size() % 2 != 0)
        return false;
    std::memset(out, 0, size);
    for (size_t i = 0; i < hex.size() / 2; ++i) {
        long long v;
        // A non-hex pair leaves characters after the part strtoll reads, so ParseInteger rejects
        // it.
        if (!ParseInteger("0x" + hex.substr(i * 2, 2), v))
            return false;
        out[i] = static_cast<uint8_t>(v);
    }
    return true;
}

}  // namespace

// Base 0 lets strtoll read the prefix: "010" is 8 and "0x10" is 16. Empty text, trailing
// characters or an out-of-range value (errno set) fail and leave out unchanged.
bool ParseInteger(const std::string& text, long long& out)
{
    if (text.empty())
        return false;
    char* end = nullptr;
    errno = 0;
    const long long v = std::strtoll(text.c_str(), &end, 0);
    if (errno != 0 || end == nullptr || *end != '\0')
        return false;
    out = v;
    return true;
}

// Items are applied in order and later ones override earlier ones. cat writes only identity1 byte
// 0, so "cat=5,ident=..." loses the 5 while "ident=...,cat=5" keeps it. An empty text is one item
// without '=' and fails.
bool ParseDevice(const std::string& text, DeviceSetup& d, std::string& error)
{
    for (const std::string& item : Split(text, ',')) {
        const size_t eq = item.find('=');
        if (eq == std::string::npos) {
            error = "device option without '=': " + item;
            return false;
        }
        const std::string key = item.substr(0, eq), value = item.substr(eq + 1);
        long long n = 0;
        // isNum is worked out once for every key. Text keys such as name, card and label ignore
        // it.
        const bool isNum = ParseInteger(value, n);
        // A key whose value fails its range or form check falls to the last branch. That rejects
        // the whole device, not only the item.
        if (key == "id" && isNum && n >= 1 && n <= 127)
            d.id = static_cast<int>(n);
        else if (key == "cat" && isNum && n >= 0 && n <= 255)
            d.identity1[0] = static_cast<uint8_t>(n);
        else if (key == "name" && value.size() <= 12)
            d.name = value;
        else if (key == "ident" && ToBytes(value, d.identity1, 6))
            ;
        else if (key == "ident2" && ToBytes(value, d.identity2, 6))
            ;
        else if (key == "power" && (value == "on" || value == "off"))
            d.poweredOn = value == "on";
        else if (key == "delay" && (value == "never" || (isNum && n >= 0 && n < 1000000)))
            d.switchOnDelay = value == "never" ? -1 : static_cast<int>(n);
        else if (key == "notyet" && isNum && n >= 0 && n < 1000000)
            d.notYetPolls = static_cast<int>(n);
        else if (key == "card")
            d.cardFolder = value;
        else if (key == "raw" && !value.empty())
            d.rawFile = value;
        else if (key == "echo" && (value == "on" || value == "off"))
            d.echoOffset = value == "on";
        else if (key == "status" && ToBytes(value, d.status, 4))
            ;
        else if (key == "label" && value.size() <= 11)
            d.label = value;
        else if (key == "free") {
            // clusters:sectorsPerCluster:bytesPerSector
            const auto parts = Split(value, ':');
            // The three parts are cast straight to 32 bits. freeSpaceGiven records that they were
            // set at all.
            long long a, b, c;
            if (parts.size() != 3 || !ParseInteger(parts[0], a) || !ParseInteger(parts[1], b) ||
                !ParseInteger(parts[2], c)) {
                error = "free= wants clusters:sectors:bytes";
                return false;
            }
            d.freeClusters = static_cast<uint32_t>(a);
            d.sectorsPerCluster = static_cast<uint32_t>(b);
            d.bytesPerSector = static_cast<uint32_t>(c);
            d.freeSpaceGiven = true;
        } else {
            error = "bad device option: " + item;
            return false;
        }
    }
    return true;
}

// The first item names the kind; corrupt, short, silent and cut are aliases. items[0] always
// exists because Split returns at least one part, but an empty kind fails as unknown.
bool ParseFault(const std::string& text, FaultSetup& f, std::string& error)
{
    const auto items = Split(text, ',');
    const std::string& kind = items[0];
    if (kind == "badsum" || kind == "corrupt")
        f.kind = FaultKind::BadChecksum;
    else if (kind == "badheader")
        f.kind = FaultKind::BadHeader;
    else if (kind == "short" || kind == "cut")
        f.kind = FaultKind::Cut;
    else if (kind == "drop" || kind == "silent")
        f.kind = FaultKind::Drop;
    else if (kind == "delay")
        f.kind = FaultKind::Delay;
    else if (kind == "refuse")
        f.kind = FaultKind::Refuse;
    else if (kind == "close")
        f.kind = FaultKind::Close;
    else if (kind == "long")
        f.kind = FaultKind::Long;
    else if (kind == "noise")
        f.kind = FaultKind::Noise;
    else if (kind == "noisein")
        f.kind = FaultKind::NoiseIn;
    else if (kind == "trickle")
        f.kind = FaultKind::Trickle;
    else if (kind == "dup")
        f.kind = FaultKind::Dup;
    else if (kind == "hold")
        f.kind = FaultKind::Hold;
    else {
        error = "unknown fault: " + kind;
        return false;
    }
    // refuse and trickle default to the transfer protocol (2). A proto item is read afterwards, so
    // it can still override this.
    if (f.kind == FaultKind::Refuse || f.kind == FaultKind::Trickle)
        f.proto = 2;
    bool countGiven = false, nthGiven = false;
    for (size_t i = 1; i < items.size(); ++i) {
        const std::string& item = items[i];
        const size_t eq = item.find('=');
        long long n = 0;
        if (eq == std::string::npos) {
            error = "fault option without '=': " + item;
            return false;
        }
        const std::string key = item.substr(0, eq), value = item.substr(eq + 1);
        // proto is tested before the numeric check because its value is a word. Every other key
        // needs an integer in 0..0x7FFFFFFF.
        if (key == "proto" && (value == "selk" || value == "xfer"))
            f.proto = value == "selk" ? 1 : 2;
        else if (!ParseInteger(value, n) || n < 0 || n > 0x7FFFFFFF) {
            error = "bad fault option: " + item;
            return false;
        } else if (key == "id")
            f.id = static_cast<int>(n);
        else if (key == "cmd")
            f.command = static_cast<int>(n);
        else if (key == "nth" && n >= 1) {
            f.nth = static_cast<int>(n);
            nthGiven = true;
        } else if (key == "count") {
            f.count = static_cast<int>(n);
            countGiven = true;
        } else if (key == "arg")
            f.arg = static_cast<int>(n);
        else {
            // Also reached by nth=0, which passes the numeric check but not n >= 1.
            error = "bad fault option: " + item;
            return false;
        }
    }
    // "nth=K" alone means that one reply; no nth means every matching reply.
    if (nthGiven && !countGiven)
        f.count = 1;
    // Example: "drop,nth=3" gives count 1, and "drop,nth=3,count=2" keeps count 2.
    return true;
}

// Arguments are read left to right. --device and --fault may repeat, each appending one setup.
// --link may appear anywhere, because it is checked only after the loop.
bool ParseOptions(int argc, char** argv, Options& o, std::string& error)
{
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Captures i by reference, so a value it consumes is skipped by the outer loop. It fails
        // when no argv entry is left.
        auto next = [&](std::string& out) {
            if (i + 1 >= argc) {
                error = arg + " needs a value";
                return false;
            }
            out = argv[++i];
            return true;
        };
        std::string value;
        if (arg == "--link") {
            if (!next(o.linkPath))
                return false;
        } else if (arg == "--log") {
            if (!next(o.logPath))
                return false;
        } else if (arg == "--no-pacing") {
            o.pacing = false;
        } else if (arg == "--no-rate-check") {
            o.rateCheck = false;
        } else if (arg == "--device") {
            // Each device starts from DeviceSetup's defaults, so only the keys given differ.
            DeviceSetup d;
            if (!next(value) || !ParseDevice(value, d, error))
                return false;
            o.devices.push_back(d);
        } else if (arg == "--fault") {
            FaultSetup f;
            if (!next(value) || !ParseFault(value, f, error))
                return false;
            o.faults.push_back(f);
        } else if (arg == "--random-faults") {
            if (!next(value) || !RandomFaults::Parse(value, o.randomFaults, error))
                return false;
        } else {
            error = "unknown argument: " + arg;
            return false;
        }
    }
    // An empty --link value counts as missing too.
    if (o.linkPath.empty()) {
        error = "--link PATH is required";
        return false;
    }
    return true;
}

// Returns a single string literal, so the pointer stays valid for the whole run. Besides the
// options read above, it describes the card naming and raw-entry format that SimCard documents.
const char* UsageText()
{
    return "usage: selksim --link PATH [--log FILE] [--no-pacing] [--no-rate-check]\n"
           "       selksim --help\n"
           "               [--device OPTS]... [--fault OPTS]... [--random-faults OPTS]\n"
           "device OPTS: id=N,cat=N,name=TEXT,ident=HEX6,ident2=HEX6,power=on|off,\n"
           "             delay=N|never,notyet=N,card=DIR,status=HEX4,label=TEXT,\n"
           "             free=CLUSTERS:SECTORS:BYTES,raw=FILE,echo=on|off\n"
           "             (echo=off: READ replies carry 0 where the offset read would be)\n"
           "fault OPTS:  KIND[,proto=selk|xfer][,id=N][,cmd=N][,nth=K][,count=C][,arg=N]\n"
           "             KIND: badsum badheader short drop silent delay refuse close long\n"
           "             noise noisein trickle dup hold\n"
           "             noise: +1 on one payload byte and -1 on another, so the sums still\n"
           "             hold; a payload over 9 bytes is hit after its first 8 (the data of\n"
           "             a READ reply or a WRITE DATA request), a shorter one anywhere, one\n"
           "             under 2 bytes not at all; arg picks the pair (same arg, same\n"
           "             bytes); on a SELK frame bytes 3..9. noisein: the same on the\n"
           "             request's payload before the device carries it out (WRITE DATA then\n"
           "             stores wrong bytes and is answered as usual). trickle: the reply\n"
           "             announces 65535 payload bytes and sends them one every arg ms\n"
           "             (100 when 0) until the PC sends something or all are out.\n"
           "             dup: the reply goes out twice, back to back. hold: the reply\n"
           "             waits until the PC sends something more (arg ms at most, 0 none)\n"
           "             (cmd: SELK command bytes 3..4 such as 0x7C4E, or a card command code;\n"
           "             nth alone means that one reply, no nth means every matching reply)\n"
           "random-faults OPTS: rate=P[,seed=N][,kinds=KIND[@CMD][*W]+KIND...][,delay=MIN..MAX]\n"
           "             [,proto=xfer|selk|both][,report=FILE]\n"
           "             each KIND hits a reply with probability P (times W; default kinds:\n"
           "             badsum badheader cut drop delay refuse long; \"all\" adds close;\n"
           "             noise, noisein and dup only by name; @CMD keeps a kind to that\n"
           "             command code; proto xfer; delay 2100..3000 ms,\n"
           "             at most 600000); the same seed gives the\n"
           "             same faults; a refused request is not carried out; each fault is\n"
           "             one line \"N KIND PROTO cmd=0xNN arg=N\" in FILE\n"
           "card:        host names are shown as CP932 8.3 names; names starting with '.'\n"
           "             are hidden, names ending in .SYS are system entries; status byte 1\n"
           "             bit 0-1 clear = no card, bit 2 = locked; byte 2 non-zero = unformatted\n"
           "raw=FILE:    card entries given byte for byte besides the host ones, one a line:\n"
           "             FOLDER<TAB>HEXNAME<TAB>ATTR<TAB>SIZE[<TAB>POS]\n"
           "             FOLDER a relative card path (\\ for the root), HEXNAME the name's\n"
           "             CP932 bytes in hex (2E2E = \"..\", 412F42 = \"A/B\", 00 allowed),\n"
           "             ATTR the attribute byte, SIZE the file size, POS the index in the\n"
           "             folder's FIND replies (default: after the host entries); lines\n"
           "             starting with # are ignored. OPEN for reading on M:FOLDER\\NAME\n"
           "             reads SIZE bytes of the pattern ABC..Z repeated; FIND FIRST on\n"
           "             M:FOLDER\\NAME\\*.* lists the raw entries whose FOLDER is that path;\n"
           "             DELETE, RENAME and the other changing commands on a path that is,\n"
           "             lies below or holds a raw entry are refused and logged as events\n"
           "             \"raw entry met: COMMAND HEX-PATH\"\n";
}

}  // namespace selksim
