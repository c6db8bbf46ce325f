#pragma once
#include <cstdio>

namespace platform {

// Answers --help and --version before a program opens any window or port,
// so every program of the suite can be asked from a terminal or a script.
class InfoOption {
public:
    // The suite's version, as the build was configured.
    static const char* Version();

    // When the only argument is --help (or -h) or --version: prints the
    // usage text or "<program> <version>" to `out` and returns true. The
    // program then ends with status 0. Any other command line returns false.
    static bool Answer(int argc, const char* const* argv, const char* program, const char* usage,
                       std::FILE* out = stdout);
};

}  // namespace platform
