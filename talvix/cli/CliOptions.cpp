/*
 * Turns tvcard's command line into the CliOptions fields. getopt_long reads the options anywhere
 * on the line, and the first word left after them is the command, with the rest as its arguments.
 * Each option value is checked as it is read; the first problem found becomes the error, but -h
 * anywhere clears it. After the options come the cross-checks: -y against -n, the options that
 * belong to one command, the argument counts from kCommands, and PortArgs for port.
 */
#include "talvix/cli/CliOptions.h"
#include "talvix/serial/DeviceSelection.h"

#include <getopt.h>

#include <cerrno>
#include <algorithm>
#include <cstdlib>

namespace talvix {

namespace {

// Accepts only a base-10 number that fills the whole text (leading blanks are skipped by strtol)
// and lies within ±1000000000, so the cast to int cannot overflow. "12x", "" and "3000000000" give
// false and leave `out` as it was.
bool ToInt(const std::string& text, int& out)
{
    if (text.empty())
        return false;
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || v < -1000000000 || v > 1000000000)
        return false;
    out = static_cast<int>(v);
    return true;
}

// A command takes from `least` to `most` arguments after its own word, both ends included.
struct Arity {
    const char* name;
    size_t least;
    size_t most;
};

// Parse looks the command word up here once the options are read, and a word not found is an
// unknown command. For example, "mv A" has 1 argument, below least 2, and fails; port's 2..3 is
// narrowed further by PortArgs.
constexpr Arity kCommands[] = {
    {"ports", 0, 0},  {"scan", 0, 0},   {"devices", 0, 0}, {"status", 0, 0}, {"ls", 0, 1},
    {"get", 2, 1000}, {"put", 2, 1000}, {"rm", 1, 1000},   {"mkdir", 1, 1},  {"mv", 2, 2},
    {"sync", 1, 2},   {"port", 2, 3},   {"thumbs", 1, 2},  {"mount", 1, 1},  {"umount", 1, 1},
};

// How the option getopt_long complained about was written: "-x" for a short
// one, otherwise the word itself up to any "=".
std::string OptionName(int shortOption, const char* word, const option* longOptions)
{
    // Example: "--rate=x" gives "--rate". A short code below 256 gives "-x". A code of 256 or more
    // (the long-only ones from 1000) is looked up in the table. Otherwise the word itself is used.
    const std::string w = word != nullptr ? word : "";
    if (w.rfind("--", 0) == 0)
        return w.substr(0, w.find('='));
    if (shortOption > 0 && shortOption < 256)
        return std::string("-") + static_cast<char>(shortOption);
    if (shortOption >= 256)
        for (const option* o = longOptions; o->name != nullptr; ++o)
            if (o->val == shortOption)
                return std::string("--") + o->name;
    return w.substr(0, w.find('='));
}

// The word at `index` of getopt's list, or null when there is none.
const char* Word(const std::vector<char*>& list, int index)
{
    // The last element of the list is the terminating null, so index + 1 must stay below the size;
    // a negative index also gives null.
    return index >= 0 && static_cast<size_t>(index) + 1 < list.size() ? list[static_cast<size_t>(index)] : nullptr;
}

}  // namespace

const char* CliOptions::UsageHint()
{
    return "Try 'tvcard --help' for more information.";
}

const char* CliOptions::Usage()
{
    // The exit statuses listed at the end are the values of CardTool::Exit (0, 1, 2, 3).
    return "usage: tvcard [OPTION]... COMMAND [ARG]...\n"
           "  ports                     COM 1..4 and what each stands for; the serial ports present\n"
           "  port set N PATH           let COM N (1..4) stand for the serial port PATH\n"
           "  port clear N              COM N goes back to its default port\n"
           "  scan                      find the devices on the line (IDs 1..99) and store them\n"
           "  devices                   check the stored devices\n"
           "  status                    card status, block size, volume label, free bytes\n"
           "  ls [-R] [CARDPATH]        list a card folder (-R: everything below it)\n"
           "  get CARDPATH... PCFOLDER  copy card files and folders to the PC\n"
           "  put PCPATH... CARDFOLDER  write PC files and folders to the card\n"
           "  rm CARDPATH...            delete card files and folders\n"
           "  mkdir CARDPATH            make a card folder\n"
           "  mv CARDPATH NEWNAME       rename within its folder\n"
           "  mount [-o ro] [-f] MOUNTPOINT\n"
           "                            show the card as a folder (see below)\n"
           "  umount MOUNTPOINT         end a mount (the same as fusermount3 -u)\n"
           "  sync [--dry-run] [CARDPATH] PCFOLDER\n"
           "                            copy the card files under CARDPATH (default: the whole\n"
           "                            card) that PCFOLDER does not hold with the same size\n"
           "                            and time, into the same subfolders; --dry-run lists them\n"
           "  thumbs [CARDPATH] PCFOLDER\n"
           "                            write the preview of each picture in CARDPATH (default:\n"
           "                            the root) into PCFOLDER as an upright JPEG named after\n"
           "                            the card file; only the EXIF block of a JPEG is read\n"
           "Options (anywhere on the line; after \"--\" everything is an argument):\n"
           "  --port N|PATH             COM number 1..4 or a serial device path\n"
           "  --id N                    the device ID 1..99 (default: the stored current device)\n"
           "  --rate R                  file-transfer rate: 115200, 57600, 38400, 19200 or 9600\n"
           "  -y, --yes-all             replace existing destinations without asking\n"
           "  -n, --no-clobber          keep existing files, copy what is new\n"
           "  -q, --quiet               no progress bar\n"
           "  -v, --verbose             name each file copied, written, deleted, made or renamed\n"
           "                            on stderr\n"
           "  --verify                  get, put, sync: read every copied block twice and every\n"
           "                            written file back (slower, for certainty)\n"
           "  -o ro                     mount: read-only\n"
           "  -f, --foreground          mount: stay in front, log to stderr; Ctrl-C unmounts\n"
           "  -h, --help                this text; --version: the version\n"
           "CARDPATH: \\DCIM\\100, M:\\DCIM\\100 or /DCIM/100; the root is \\, M:\\ or /.\n"
           "put: a PC name that is no 8.3 name (at most 8 characters, a dot and 3; no\n"
           "blank, no second dot, none of + , ; = [ ], only characters the card can hold)\n"
           "gets a short card name such as LONGNA~1.TXT; each such change is named on stderr.\n"
           "get copies everything it can; card entries whose names cannot be PC file names\n"
           "(\"..\", \"A/B\", a NUL byte, too long) are named on stderr and left out, and the\n"
           "exit status is then 3 with error 0x0009.\n"
           "An existing destination: -y replaces it; -n keeps existing files but goes into\n"
           "existing folders and copies what is new in them (like cp -rn); on a terminal\n"
           "you are asked; otherwise each existing file is named and nothing is copied\n"
           "(exit status 3). rm leaves read-only entries unless -y is given (exit status 3).\n"
           "Names are printed with control bytes escaped: \\n, \\t, \\r, \\xNN (ESC is \\x1b),\n"
           "bytes that are no character as \\xNN, C1 controls as \\u00NN; a backslash stays.\n"
           "thumbs replaces an existing PC file only with -y; -n keeps it; otherwise it is\n"
           "named and left (exit status 3). Pictures without a preview are listed as \"none\".\n"
           "Previews are kept in ${XDG_CACHE_HOME:-~/.cache}/talvix/thumbnails: a second run\n"
           "reads nothing from the card for them.\n"
           "sync leaves a PC file that differs from the card file alone unless -y is given\n"
           "(it is named, exit status 3); -n keeps such files without failing.\n"
           "Ctrl-C, SIGTERM and SIGHUP stop an operation between blocks: the device goes\n"
           "back to device-control mode (exit status 3). A copy from the card that ends\n"
           "early keeps what arrived in a hidden file beside the destination\n"
           "(.NAME.tvpart); the next get or sync of the same card file into the same\n"
           "place goes on from there. The destination itself is never partial.\n"
           "mount: the card's files and folders under MOUNTPOINT, named as get names them\n"
           "(look-ups ignore case). Without -f tvcard goes to the background once the card\n"
           "is read; errors then go to the system log (-v: each card operation too). Files\n"
           "read at any offset straight from the card. A file written through the mount\n"
           "is kept in a temporary file and written to the card when it is closed; an error\n"
           "of that write is the close's error. New names must be 8.3 names the card can\n"
           "hold (else ENAMETOOLONG or EINVAL); letters become upper case. mv works within\n"
           "a folder. touch MOUNTPOINT reads the card again (after changes the device made).\n"
           "The mount holds the port; the device leaves file-transfer mode a few seconds\n"
           "after the last card operation.\n"
           "Exit status: 0 done, 1 no usable device (the reason is named: registry file,\n"
           "port, permission, port in use, no answer), 2 usage error, 3 a card operation\n"
           "failed or left something out (\"tvcard: error 0xNNNN: \" and the text on\n"
           "stderr), scan could not store the devices it found, or standard output could\n"
           "not be written.\n";
}

bool CliOptions::Parse(int argc, const char* const* argv, std::string& error)
{
    // getopt_long reorders the vector it is given: it works on a copy.
    std::vector<std::string> words(argv, argv + argc);
    // Each element points into a string of `words`, which is never resized afterwards, so the
    // pointers stay valid; the trailing null ends the list as it ends argv.
    std::vector<char*> list;
    for (std::string& w : words)
        list.push_back(w.data());
    list.push_back(nullptr);

    // Long-only options get codes from 1000 up so they cannot clash with short option characters,
    // which are below 256; OptionName relies on this split.
    enum { kPort = 1000, kId, kRate, kDryRun, kVerify };
    // Set by -o or -f so that either one given with a command other than mount can be refused
    // after the loop.
    bool mountOptions = false;
    static const option kLong[] = {
        {"port", required_argument, nullptr, kPort}, {"id", required_argument, nullptr, kId},
        {"rate", required_argument, nullptr, kRate}, {"yes-all", no_argument, nullptr, 'y'},
        {"no-clobber", no_argument, nullptr, 'n'},   {"quiet", no_argument, nullptr, 'q'},
        {"verbose", no_argument, nullptr, 'v'},      {"recursive", no_argument, nullptr, 'R'},
        {"dry-run", no_argument, nullptr, kDryRun},  {"verify", no_argument, nullptr, kVerify},
        {"help", no_argument, nullptr, 'h'},         {"foreground", no_argument, nullptr, 'f'},
        {nullptr, 0, nullptr, 0},
    };
    // The first problem is kept, but the whole line is read: -h after a
    // bad option still asks for help.
    auto fail = [&error](const std::string& message) {
        if (error.empty())
            error = message;
    };
    error.clear();
    optind = 0;  // a fresh scan (GNU), also when Parse runs more than once
    // getopt prints nothing itself; every message comes from `fail`.
    opterr = 0;
    int c = 0;
    // The leading ':' makes a missing value return ':' instead of '?', which keeps "needs a value"
    // apart from "unknown option".
    while ((c = getopt_long(argc, list.data(), ":hyqnvRfo:", kLong, nullptr)) != -1) {
        // optarg is null for options without a value, and the value is then empty.
        const std::string value = optarg != nullptr ? optarg : "";
        switch (c) {
        // A number picks COM 1..4, and any other non-empty text is a device path. For example,
        // "--port 5" and "--port 0" fail, "--port /dev/ttyS0" sets portPath, and an empty value
        // fails.
        case kPort: {
            int n = 0;
            if (ToInt(value, n)) {
                if (n < 1 || n > 4)
                    fail("--port takes 1..4 or a device path");
                else
                    port = n;
            } else if (value.empty()) {
                fail("--port takes 1..4 or a device path");
            } else {
                portPath = value;
            }
            break;
        }
        case kId:
            // ToInt may already have stored an out-of-range number in `id`; the error set here
            // then makes Parse return false.
            if (!ToInt(value, id) || id < 1 || id > 99)
                fail("--id takes 1..99");
            break;
        case kRate:
            // Only a rate listed in DeviceSelection::kTransferRates is accepted, so 4800 fails.
            if (!ToInt(value, rate) || std::ranges::find(DeviceSelection::kTransferRates, rate) ==
                                               DeviceSelection::kTransferRates.end())
                fail("--rate takes 115200, 57600, 38400, 19200 or 9600");
            break;
        case 'y':
            yesAll = true;
            break;
        case 'n':
            noClobber = true;
            break;
        case 'q':
            quiet = true;
            break;
        case 'v':
            verbose = true;
            break;
        case 'R':
            recursive = true;
            break;
        case kDryRun:
            dryRun = true;
            break;
        case kVerify:
            verify = true;
            break;
        case 'h':
            help = true;
            break;
        case 'f':
            foreground = true;
            mountOptions = true;
            break;
        case 'o': {
            // A comma list as mount(8) takes it; only what the mount knows.
            mountOptions = true;
            size_t start = 0;
            // The loop runs while start <= size, so an empty last item is checked too. "ro,"
            // yields "ro" and then "" (an error), and an empty value yields one empty item. With
            // "ro,rw" the last item wins and readOnly ends false.
            while (start <= value.size()) {
                // find returns npos after the last comma, and min clamps that to the end of the
                // text.
                const size_t end = std::min(value.find(',', start), value.size());
                const std::string item = value.substr(start, end - start);
                if (item == "ro")
                    readOnly = true;
                else if (item == "rw")
                    readOnly = false;
                else
                    fail("unknown mount option " + (item.empty() ? std::string("(empty)") : item));
                start = end + 1;
            }
            break;
        }
        case ':':
            // optind - 1 is the word getopt just consumed; when Word finds none there, OptionName
            // falls back to optopt.
            fail(OptionName(optopt, Word(list, optind - 1), kLong) + " needs a value");
            break;
        default: {
            // "--yes-all=1" is a known option given a value it does not take.
            const std::string name = OptionName(optopt, Word(list, optind - 1), kLong);
            const std::string word = Word(list, optind - 1) != nullptr ? Word(list, optind - 1) : "";
            // `known` holds when the name matches any long option. "--yes-all=1" then reports
            // "takes no value", while "--foo" and "-x" report an unknown option.
            bool known = false;
            for (const option* o = kLong; o->name != nullptr; ++o)
                known = known || name == std::string("--") + o->name;
            fail(known && word.find('=') != std::string::npos ? name + " takes no value" : "unknown option " + name);
            break;
        }
        }
    }
    // Help wins over every error and needs no command.
    if (help) {
        error.clear();
        return true;
    }
    if (!error.empty())
        return false;
    // This check comes after the help check, so "-y -n -h" still shows help.
    if (yesAll && noClobber) {
        error = "-y and -n exclude each other";
        return false;
    }
    // getopt_long has moved the non-option words of `list` (not argv) behind the options, and "--"
    // ends the options. That is why the command and the arguments are read from `list` starting at
    // optind.
    int i = optind;
    if (i >= argc) {
        error = "no command";
        return false;
    }
    command = list[static_cast<size_t>(i++)];
    for (; i < argc; ++i)
        args.emplace_back(list[static_cast<size_t>(i)]);
    // Each of these options belongs to particular commands, and given with any other command it is
    // a usage error.
    if (dryRun && command != "sync") {
        error = "--dry-run is for sync";
        return false;
    }
    if (recursive && command != "ls") {
        error = "-R is for ls";
        return false;
    }
    if (mountOptions && command != "mount") {
        error = "-o and -f are for mount";
        return false;
    }
    if (verify && command != "get" && command != "put" && command != "sync") {
        error = "--verify is for get, put and sync";
        return false;
    }
    for (const Arity& a : kCommands) {
        if (command != a.name)
            continue;
        if (args.size() < a.least || args.size() > a.most) {
            error = "wrong number of arguments for " + command;
            return false;
        }
        // Only port needs more than the count check, and every other listed command is accepted
        // here.
        return command != "port" || PortArgs(error);
    }
    error = "unknown command " + command;
    return false;
}

// The argument count has already been checked against kCommands (2..3), so args[0] and args[1]
// exist when this runs.
bool CliOptions::PortArgs(std::string& error) const
{
    const std::string& what = args[0];
    int n = 0;
    // Only "set N PATH" with 3 arguments or "clear N" with 2 passes. "port clear 2 X" and "port
    // set 2" both fail here.
    if ((what != "set" || args.size() != 3) && (what != "clear" || args.size() != 2)) {
        error = "port takes: set N PATH, or clear N";
        return false;
    }
    // N must be a whole number from 1 to 4; "0", "5" and "2x" are refused.
    if (!ToInt(args[1], n) || n < 1 || n > 4) {
        error = "port " + what + " takes a COM number 1..4";
        return false;
    }
    // An empty PATH would give COM N no device.
    if (what == "set" && args[2].empty()) {
        error = "port set takes a device path";
        return false;
    }
    return true;
}

}  // namespace talvix
