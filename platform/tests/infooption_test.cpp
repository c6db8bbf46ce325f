/*
 * Checks that InfoOption::Answer responds only to a lone --version, --help or -h. It prints either
 * the version line or the given usage text to the stream it is passed. For anything else it
 * returns false and prints nothing.
 */
#include "platform/InfoOption.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using platform::InfoOption;

namespace {

struct Answer {
    bool answered;
    std::string printed;
};

// Runs Answer with "prog" as argv[0] plus the given arguments and captures its output in memory;
// open_memstream sets text and size on flush or close, so fclose must come before the copy.
Answer Ask(const std::vector<const char*>& args)
{
    std::vector<const char*> argv = {"prog"};
    argv.insert(argv.end(), args.begin(), args.end());
    char* text = nullptr;
    size_t size = 0;
    std::FILE* out = open_memstream(&text, &size);
    const bool answered =
        InfoOption::Answer(static_cast<int>(argv.size()), argv.data(), "prog", "usage: prog X\n", out);
    std::fclose(out);
    Answer a{answered, std::string(text, size)};
    std::free(text);
    return a;
}

}  // namespace

TEST(InfoOption, AnswersOnlyTheInfoOptionsAlone)
{
    struct Case {
        std::vector<const char*> args;
        bool answered;
        std::string printed;
    } cases[] = {
        {{"--version"}, true, std::string("prog ") + InfoOption::Version() + "\n"},
        {{"--help"}, true, "usage: prog X\n"},
        {{"-h"}, true, "usage: prog X\n"},
        {{}, false, ""},
        {{"/pictures/A.JPG/pictures"}, false, ""},
        {{"--version", "x"}, false, ""},
        {{"--versions"}, false, ""},
    };
    for (const Case& c : cases) {
        const Answer a = Ask(c.args);
        EXPECT_EQ(a.answered, c.answered) << a.printed;
        EXPECT_EQ(a.printed, c.printed);
    }
    EXPECT_STRNE(InfoOption::Version(), "");
}
