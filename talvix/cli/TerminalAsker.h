#pragma once
#include "talvix/cardops/OverwriteAsker.h"
#include "talvix/cardops/ReadOnlyAsker.h"

#include <cstdio>
#include <string>
#include <vector>

namespace talvix {

// tvcard's answers to the questions of the card operations:
//   YesAll (-y): everything is replaced, read-only entries deleted;
//   NoClobber (-n): existing files stay, existing folders are entered so what
//     is new inside them is still copied (like cp -rn); read-only entries stay;
//   Refuse (no terminal, neither -y nor -n): like NoClobber, but every file
//     kept and every read-only entry left is noted in Refused(), so that the
//     tool can stop before anything moves and name them;
//   Ask: the user answers on the terminal.
// Names in messages are shown with control bytes escaped.
class TerminalAsker : public OverwriteAsker, public ReadOnlyAsker {
public:
    enum class Policy { YesAll, NoClobber, Refuse, Ask };

    TerminalAsker(Policy policy, std::FILE* in, std::FILE* out) : policy_(policy), in_(in), out_(out) {}

    // The policy for the options given and whether stdin is a terminal.
    static Policy PolicyFor(bool yesAll, bool noClobber, bool stdinIsTerminal);

    OverwriteAsker::Answer AskOverwrite(const OverwriteQuestion& question) override;
    ReadOnlyAsker::Answer AskReadOnlyDelete(const std::string& name, bool offerNo) override;

    Policy policy() const { return policy_; }
    // The names (as shown: PC paths, or "M:" card paths) that the Refuse or
    // NoClobber policy kept or left, in the order asked.
    const std::vector<std::string>& Refused() const { return refused_; }
    // Those of them where a file and a folder met (also in Refused()).
    const std::vector<std::string>& Clashes() const { return clashes_; }

private:
    // Reads one answer letter; 0 at the end of input.
    char ReadLetter();

    Policy policy_;
    std::FILE* in_;
    std::FILE* out_;
    std::vector<std::string> refused_;
    std::vector<std::string> clashes_;
};

}  // namespace talvix
