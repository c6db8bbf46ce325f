// tvcard: the card browser's card operations from the command line.
#include "platform/InfoOption.h"
#include "talvix/cli/CardTool.h"
#include "talvix/cli/CliOptions.h"

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// What was printed on standard output must have arrived: a full disk or a
// closed pipe is a failure, not a silent loss.
int CheckOutput(int status)
{
    errno = 0;
    if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
        const int err = errno;
        std::fprintf(stderr, "tvcard: error writing standard output%s%s\n", err != 0 ? ": " : "",
                     err != 0 ? std::strerror(err) : "");
        return status == 0 ? talvix::CardTool::kFailed : status;
    }
    return status;
}

}  // namespace

int main(int argc, char** argv)
{
    std::setlocale(LC_ALL, "");
    if (platform::InfoOption::Answer(argc, argv, "tvcard", talvix::CliOptions::Usage()))
        return CheckOutput(0);
    talvix::CliOptions options;
    std::string error;
    if (!options.Parse(argc, argv, error)) {
        std::fprintf(stderr, "tvcard: %s\n%s\n", error.c_str(), talvix::CliOptions::UsageHint());
        return talvix::CardTool::kUsage;
    }
    if (options.help) {
        std::fputs(talvix::CliOptions::Usage(), stdout);
        return CheckOutput(0);
    }
    talvix::CardTool tool(options, stdout, stderr);
    return CheckOutput(tool.Run());
}
