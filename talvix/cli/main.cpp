// tvcard: the card browser's card operations from the command line.
#include "platform/InfoOption.h"
#include "talvix/cli/CardTool.h"
#include "talvix/cli/CliOptions.h"

#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Standard output through a stream that keeps the cause of its first failed
// write: a full disk or a broken pipe is a failure to report, not a silent
// loss, and a flush in between must not hide why.
struct Output {
    int error = 0;

    static ssize_t Write(void* cookie, const char* data, size_t size)
    {
        auto* self = static_cast<Output*>(cookie);
        size_t done = 0;
        while (done < size) {
            const ssize_t n = ::write(STDOUT_FILENO, data + done, size - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                if (self->error == 0)
                    self->error = n < 0 ? errno : EIO;
                return done > 0 ? static_cast<ssize_t>(done) : -1;
            }
            done += static_cast<size_t>(n);
        }
        return static_cast<ssize_t>(size);
    }
};

// Flushes and closes `out`; a write that failed on the way turns `status`
// into a failure with the cause named.
int Finish(std::FILE* out, const Output& output, int status)
{
    const bool failed = std::fclose(out) != 0 || output.error != 0;
    if (!failed)
        return status;
    std::fprintf(stderr, "tvcard: error writing standard output: %s\n",
                 std::strerror(output.error != 0 ? output.error : EIO));
    return status == 0 ? talvix::CardTool::kFailed : status;
}

}  // namespace

int main(int argc, char** argv)
{
    std::setlocale(LC_ALL, "");
    Output output;
    std::FILE* out = fopencookie(&output, "w", cookie_io_functions_t{nullptr, &Output::Write, nullptr, nullptr});
    if (out == nullptr) {
        std::perror("tvcard: standard output");
        return talvix::CardTool::kFailed;
    }
    // Lines reach a terminal as they are printed.
    std::setvbuf(out, nullptr, isatty(STDOUT_FILENO) ? _IOLBF : _IOFBF, BUFSIZ);
    if (platform::InfoOption::Answer(argc, argv, "tvcard", talvix::CliOptions::Usage(), out))
        return Finish(out, output, 0);
    talvix::CliOptions options;
    std::string error;
    if (!options.Parse(argc, argv, error)) {
        std::fprintf(stderr, "tvcard: %s\n%s\n", error.c_str(), talvix::CliOptions::UsageHint());
        return Finish(out, output, talvix::CardTool::kUsage);
    }
    if (options.help) {
        std::fputs(talvix::CliOptions::Usage(), out);
        return Finish(out, output, 0);
    }
    talvix::CardTool tool(options, out, stderr);
    return Finish(out, output, tool.Run());
}
