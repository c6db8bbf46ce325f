/*
 * Prints "<program> <version>" or the usage text when the only argument asks for it; the version
 * is fixed at build time by SUITE_VERSION, and the file does not compile without it.
 */
#include "platform/InfoOption.h"

#include <cstring>

#ifndef SUITE_VERSION
#error "SUITE_VERSION comes from the build"
#endif

namespace platform {

const char* InfoOption::Version()
{
    return SUITE_VERSION;
}

bool InfoOption::Answer(int argc, const char* const* argv, const char* program, const char* usage, std::FILE* out)
{
    if (argc != 2 || argv[1] == nullptr)
        return false;
    const char* arg = argv[1];
    if (std::strcmp(arg, "--version") == 0) {
        std::fprintf(out, "%s %s\n", program, Version());
        return true;
    }
    if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) {
        std::fputs(usage, out);
        return true;
    }
    return false;
}

}  // namespace platform
