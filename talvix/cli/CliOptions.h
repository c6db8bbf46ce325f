#pragma once
#include <string>
#include <vector>

namespace talvix {

// The command line of tvcard, read with getopt_long's habits: options may
// stand anywhere (before, between or after the command's arguments) unless
// they follow "--"; long options take "--opt value" or "--opt=value"; short
// options can be bundled ("-yq").
//   tvcard [--port N|PATH] [--id N] [--rate R] [-y|-n] [-q] [-v] [--verify] [--dry-run] [-R]
//          [-o ro] [-f] COMMAND ARGS
struct CliOptions {
    int port = 0;            // 1..4 from --port N; 0 when not given or given as a path
    std::string portPath;    // --port PATH
    int id = 0;              // --id N (1..99); 0: from the registry
    int rate = 0;            // --rate R; 0: from the registry
    bool yesAll = false;     // -y: every overwrite question answered Yes to all
    bool noClobber = false;  // -n: every overwrite question answered No
    bool quiet = false;      // -q: no progress bar
    bool verbose = false;    // -v: each card change and copy named on stderr
    bool recursive = false;  // ls -R
    bool dryRun = false;     // sync --dry-run: only say what would be copied
    bool verify = false;     // get/put/sync --verify: read back what was written or copied
    bool readOnly = false;    // mount -o ro
    bool foreground = false;  // mount -f: stay in front
    bool help = false;       // -h/--help anywhere: print the usage text and nothing else
    std::string command;
    std::vector<std::string> args;

    // Parses argv; false with a one-line message on a usage error. With -h
    // or --help anywhere before "--" it returns true with `help` set,
    // whatever else the line holds.
    bool Parse(int argc, const char* const* argv, std::string& error);

    static const char* Usage();
    // The line after a usage error's message.
    static const char* UsageHint();

private:
    // Checks "port set N PATH" and "port clear N".
    bool PortArgs(std::string& error) const;
};

}  // namespace talvix
