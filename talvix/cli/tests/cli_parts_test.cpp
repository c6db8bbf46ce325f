/*
 * Unit tests for the command-line pieces of tvcard: option parsing, the progress bar's lines and
 * escaping, the overwrite and read-only answers of each policy, the escaping of names for display,
 * the status text table, and the error and port messages. The expected texts come from the caption
 * table loaded from the build directory. They are not copied into the tests, so the tests check
 * that the right key is used rather than its wording.
 */
#include "talvix/cardops/CardStatus.h"
#include "talvix/cardops/StatusTexts.h"
#include "talvix/filexfer/FileOpe.h"
#include "talvix/cli/CardTool.h"
#include "talvix/cli/CliOptions.h"
#include "talvix/cli/ProgressBar.h"
#include "talvix/cli/SafeText.h"
#include "talvix/cli/TerminalAsker.h"
#include "talvix/settings/MLang.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

using namespace talvix;

namespace {

// Prepends the program name because Parse takes a full argv. The vector is taken by value, so the
// caller's list is left unchanged.
bool Parse(std::vector<const char*> args, CliOptions& o, std::string& error)
{
    args.insert(args.begin(), "tvcard");
    return o.Parse(static_cast<int>(args.size()), args.data(), error);
}

}  // namespace

TEST(CliOptions, OptionsBeforeTheCommand)
{
    CliOptions o;
    std::string error;
    // A port given as a device path leaves the port number at 0, and -R after the command is still
    // read as an option.
    ASSERT_TRUE(Parse({"--port", "/dev/ttyUSB0", "--id", "7", "--rate", "57600", "-y", "-q", "ls", "-R"}, o, error))
        << error;
    EXPECT_EQ(o.portPath, "/dev/ttyUSB0");
    EXPECT_EQ(o.port, 0);
    EXPECT_EQ(o.id, 7);
    EXPECT_EQ(o.rate, 57600);
    EXPECT_TRUE(o.yesAll);
    EXPECT_TRUE(o.quiet);
    EXPECT_EQ(o.command, "ls");
    EXPECT_TRUE(o.recursive);
    EXPECT_TRUE(o.args.empty());

    CliOptions p;
    // A numeric --port gives a port number; the three words after the command all become
    // arguments.
    ASSERT_TRUE(Parse({"--port", "2", "-n", "get", "/A", "/B", "out"}, p, error)) << error;
    EXPECT_EQ(p.port, 2);
    EXPECT_TRUE(p.noClobber);
    EXPECT_EQ(p.args, (std::vector<std::string>{"/A", "/B", "out"}));

    // sync takes --dry-run before the command or among its arguments.
    for (const std::vector<const char*>& args : {std::vector<const char*>{"--dry-run", "sync", "/DCIM", "out"},
                                                 std::vector<const char*>{"sync", "/DCIM", "--dry-run", "out"}}) {
        CliOptions s;
        ASSERT_TRUE(Parse(args, s, error)) << error;
        EXPECT_EQ(s.command, "sync");
        EXPECT_TRUE(s.dryRun);
        EXPECT_EQ(s.args, (std::vector<std::string>{"/DCIM", "out"}));
    }
}

TEST(CliOptions, OptionsAnywhereUnlessAfterTheEnd)
{
    struct Case {
        std::vector<const char*> args;
        std::string command;
        std::vector<std::string> rest;
    };
    // Each case sets yesAll with a different spelling: a short option, the long one after the
    // arguments, bundled letters before or among the arguments, and --port=value mixed in. In the
    // last case "--" ends the options.
    const Case cases[] = {
        {{"get", "-y", "/A", "out"}, "get", {"/A", "out"}},
        {{"get", "/A", "out", "--yes-all"}, "get", {"/A", "out"}},
        {{"-yq", "get", "/A", "out"}, "get", {"/A", "out"}},
        {{"get", "/A", "-qy", "out"}, "get", {"/A", "out"}},
        {{"--port=/dev/ttyUSB1", "-y", "get", "-q", "/A", "out"}, "get", {"/A", "out"}},
        {{"-y", "-q", "--port", "/dev/ttyUSB1", "get", "--", "/A", "out"}, "get", {"/A", "out"}},
    };
    for (const Case& c : cases) {
        CliOptions o;
        std::string error;
        ASSERT_TRUE(Parse(c.args, o, error)) << error << " " << c.args[0];
        EXPECT_EQ(o.command, c.command);
        EXPECT_EQ(o.args, c.rest) << c.args[0];
        EXPECT_TRUE(o.yesAll) << c.args[0];
        EXPECT_FALSE(o.help);
    }
    // After "--" option-like words are arguments.
    CliOptions o;
    std::string error;
    // After "--", "-y", "-h" and "--port" become plain arguments, so neither yesAll nor help is
    // set.
    ASSERT_TRUE(Parse({"-n", "rm", "--", "-y", "-h", "--port"}, o, error)) << error;
    EXPECT_TRUE(o.noClobber);
    EXPECT_FALSE(o.yesAll);
    EXPECT_FALSE(o.help);
    EXPECT_EQ(o.args, (std::vector<std::string>{"-y", "-h", "--port"}));

    // --opt=value and --opt value are the same; values may look like options.
    CliOptions v;
    // "--rate 9600" takes the next word as its value, and "-Rv" bundles two flags.
    ASSERT_TRUE(Parse({"ls", "--id=7", "--rate", "9600", "--port=3", "-Rv"}, v, error)) << error;
    EXPECT_EQ(v.id, 7);
    EXPECT_EQ(v.rate, 9600);
    EXPECT_EQ(v.port, 3);
    EXPECT_TRUE(v.recursive);
    EXPECT_TRUE(v.verbose);

    // --verify for the commands that copy or write.
    for (const char* command : {"get", "put", "sync"}) {
        CliOptions w;
        ASSERT_TRUE(Parse({command, "/A", "--verify", "out"}, w, error)) << error;
        EXPECT_TRUE(w.verify) << command;
        EXPECT_EQ(w.args, (std::vector<std::string>{"/A", "out"}));
    }
    CliOptions plain;
    ASSERT_TRUE(Parse({"get", "/A", "out"}, plain, error)) << error;
    EXPECT_FALSE(plain.verify);
    EXPECT_FALSE(plain.verbose);

    // The port map from the command line.
    CliOptions set, clear;
    // The port subcommand and its values stay as arguments.
    ASSERT_TRUE(Parse({"port", "set", "2", "/dev/ttyUSB0"}, set, error)) << error;
    EXPECT_EQ(set.args, (std::vector<std::string>{"set", "2", "/dev/ttyUSB0"}));
    ASSERT_TRUE(Parse({"port", "clear", "4"}, clear, error)) << error;
}

TEST(CliOptions, HelpAnywhereWins)
{
    // help is set even with an unknown option ("--bogus"), with the short form "--hel", and with
    // -y and -n together, which would otherwise be an error.
    for (const std::vector<const char*>& args : {std::vector<const char*>{"put", "-h", "/"},
                                                 {"-yh"},
                                                 {"--bogus", "--help"},
                                                 {"ls", "--hel"},
                                                 {"-h", "-y", "-n"}}) {
        CliOptions o;
        std::string error;
        EXPECT_TRUE(Parse(args, o, error)) << args[0] << ": " << error;
        EXPECT_TRUE(o.help) << args[0];
    }
}

TEST(CliOptions, UsageErrors)
{
    // The cases cover no command, missing or empty values, values out of range (port 0, id 100,
    // rate 300), unknown options, a value given to a flag, and wrong argument counts. They also
    // cover -y with -n, options the command does not take (--dry-run or -R for get, --verify for
    // ls or rm), and mistakes in the port subcommand (port 5, an empty path, clear 0).
    const std::vector<std::vector<const char*>> bad = {
        {},
        {"--port"},
        {"ls", "--port"},
        {"--port", "0", "ls"},
        {"--port=", "ls"},
        {"--id", "100", "ls"},
        {"--id=x", "ls"},
        {"--rate", "300", "ls"},
        {"-x", "ls"},
        {"-yx", "ls"},
        {"--yes-all=1", "ls"},
        {"--bogus", "ls"},
        {"get", "/A"},
        {"mkdir"},
        {"mv", "/A"},
        {"status", "extra"},
        {"copy"},
        {"-y", "-n", "ls"},
        {"sync"},
        {"sync", "/A", "/B", "out"},
        {"--dry-run", "get", "/A", "out"},
        {"get", "-R", "/A", "out"},
        {"ls", "--verify"},
        {"rm", "/A", "--verify"},
        {"port"},
        {"port", "set", "1"},
        {"port", "set", "5", "/dev/ttyS0"},
        {"port", "set", "1", ""},
        {"port", "clear", "0"},
        {"port", "clear", "1", "/dev/ttyS0"},
        {"port", "show", "1"},
    };
    for (const auto& args : bad) {
        CliOptions o;
        std::string error;
        std::string shown;
        for (const char* a : args)
            shown += std::string(a) + " ";
        EXPECT_FALSE(Parse(args, o, error)) << shown;
        EXPECT_FALSE(error.empty()) << shown;
        // The message must be a single line, because main prints it and then the usage hint on the
        // next line.
        EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    }
    // The message names what was wrong.
    CliOptions o;
    std::string error;
    // Only the unknown letter of the bundle is named, and "--frob=1" is named without its value.
    EXPECT_FALSE(Parse({"ls", "-yx"}, o, error));
    EXPECT_EQ(error, "unknown option -x");
    EXPECT_FALSE(Parse({"ls", "--frob=1"}, o, error));
    EXPECT_EQ(error, "unknown option --frob");
    EXPECT_FALSE(Parse({"ls", "--id"}, o, error));
    EXPECT_EQ(error, "--id needs a value");
    EXPECT_FALSE(Parse({"ls", "--quiet=yes"}, o, error));
    EXPECT_EQ(error, "--quiet takes no value");
}

TEST(ProgressBar, LineShowsNamePercentAndTimeLeft)
{
    // The name is padded so that the bar starts at column 33 (12 characters plus 21 spaces here).
    // 25% gives 5 of the 20 marks. 25% done in 10 s leaves 75% at the same rate, which is 30 s. At
    // 0% the time left is unknown and shown as "--:--".
    EXPECT_EQ(ProgressBar::Line("\\DCIM\\P1.JPG", 25, 10.0),
              "\\DCIM\\P1.JPG                     [#####---------------]  25% 00:30 left");
    EXPECT_EQ(ProgressBar::Line("\\A", 0, 3.0).substr(33), "[--------------------]   0% --:-- left");
    // This name is 49 characters, too long for the field. It is shortened from the front with
    // "...", so that its end, the file name, stays visible.
    const std::string longName = "\\" + std::string(40, 'X') + "\\END.JPG";
    const std::string line = ProgressBar::Line(longName, 100, 5.0);
    EXPECT_EQ(line.substr(0, 3), "...");
    EXPECT_NE(line.find("END.JPG [####################] 100% 00:00 left"), std::string::npos);

    // A copy from the card gives the time left itself.
    const struct {
        double seconds;
        const char* left;
    } cases[] = {{-1, "--:-- left"}, {0.4, "00:00 left"}, {754, "12:34 left"}, {3 * 3600 + 61, "3:01:01 left"}};
    for (const auto& c : cases) {
        const std::string l = ProgressBar::LineLeft("\\A", 40, c.seconds);
        EXPECT_EQ(l.substr(l.size() - std::strlen(c.left)), c.left) << c.seconds;
        EXPECT_NE(l.find(" 40% "), std::string::npos);
    }
}

TEST(ProgressBar, CardNamesReachTheTerminalEscaped)
{
    // Clear screen, a window title and a clipboard write hidden in card names
    // (CP932 bytes as they come from the card).
    const std::string names[] = {"\\DCIM\\\x1b[2J\x1b[H.JPG", "\\\x1b]0;owned\x07.TXT", "\\\x1b]52;c;ZWNobyBoaQ==\x07",
                                 "\\A\rB\nC.JPG",
                                 "\\\x9b"
                                 "31m.JPG"};
    // Each name goes through both kinds of progress call, the one that works out the time left and
    // the one that is given it.
    for (const std::string& name : names) {
        for (int left = 0; left < 2; ++left) {
            std::FILE* f = std::tmpfile();
            ASSERT_NE(f, nullptr);
            {
                ProgressBar bar(f);
                if (left != 0)
                    bar.CopyProgressLeft(name, 50, 3.0);
                else
                    bar.CopyProgress(name, 50);
                bar.Finish();
            }
            std::rewind(f);
            std::string shown;
            char buf[512];
            size_t n = 0;
            while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
                shown.append(buf, n);
            std::fclose(f);
            // The only control bytes are the bar's own: the carriage return,
            // its erase-to-end-of-line and the final newline.
            std::string rest = shown;
            // rfind with position 0 checks that the output begins with the carriage return.
            ASSERT_EQ(rest.rfind("\r", 0), 0u);
            const size_t erase = rest.rfind("\x1b[K\n");
            ASSERT_NE(erase, std::string::npos) << shown;
            // Removes the leading carriage return and the trailing erase and newline. What is left
            // must be printable, with DEL (0x7F) also rejected.
            rest = rest.substr(1, erase - 1);
            for (const char c : rest) {
                const auto u = static_cast<unsigned char>(c);
                EXPECT_TRUE(u >= 0x20 && u != 0x7F) << "raw byte " << int(u) << " in " << rest;
            }
            // The single byte 0x9B must not reach the terminal converted into its UTF-8 form
            // either.
            EXPECT_EQ(rest.find("\xc2\x9b"), std::string::npos) << rest;  // no C1 CSI either
        }
    }
}

TEST(TerminalAsker, PoliciesAndTypedAnswers)
{
    // -y and -n decide the policy whatever stdin is. Only with neither does a terminal choose Ask
    // over Refuse.
    EXPECT_EQ(TerminalAsker::PolicyFor(true, false, false), TerminalAsker::Policy::YesAll);
    EXPECT_EQ(TerminalAsker::PolicyFor(false, true, true), TerminalAsker::Policy::NoClobber);
    EXPECT_EQ(TerminalAsker::PolicyFor(false, true, false), TerminalAsker::Policy::NoClobber);
    EXPECT_EQ(TerminalAsker::PolicyFor(false, false, false), TerminalAsker::Policy::Refuse);
    EXPECT_EQ(TerminalAsker::PolicyFor(false, false, true), TerminalAsker::Policy::Ask);

    OverwriteQuestion q;
    q.existingName = "/tmp/x/A.TXT";
    TerminalAsker yes(TerminalAsker::Policy::YesAll, stdin, stderr);
    // YesAll accepts every overwrite and every read-only delete, and notes nothing.
    EXPECT_EQ(yes.AskOverwrite(q), OverwriteAsker::YesToAll);
    EXPECT_EQ(yes.AskReadOnlyDelete("A.TXT", false), ReadOnlyAsker::Yes);
    EXPECT_TRUE(yes.Refused().empty());

    // -n and no terminal: a file stays, a folder meeting a folder is entered
    // (so what is new in it still goes); both note what they kept or left.
    OverwriteQuestion folder;
    folder.existingName = "/tmp/x/DCIM";
    folder.existing.dwFileAttributes = platform::FILE_ATTRIBUTE_DIRECTORY;
    folder.replacement.dwFileAttributes = platform::FILE_ATTRIBUTE_DIRECTORY;
    OverwriteQuestion cardFile;
    cardFile.toCard = true;
    cardFile.existingName = "\\DCIM\\B\x1b[2J.TXT";
    for (const TerminalAsker::Policy policy : {TerminalAsker::Policy::NoClobber, TerminalAsker::Policy::Refuse}) {
        TerminalAsker no(policy, stdin, stderr);
        // A folder meeting a folder is entered and not noted. Files are kept, and the card file is
        // noted with "M:" and its escape byte escaped. A read-only entry is No when No is offered
        // and Cancel when it is not. All four are noted in the order asked.
        EXPECT_EQ(no.AskOverwrite(folder), OverwriteAsker::Yes);
        EXPECT_EQ(no.AskOverwrite(q), OverwriteAsker::No);
        EXPECT_EQ(no.AskOverwrite(cardFile), OverwriteAsker::No);
        EXPECT_EQ(no.AskReadOnlyDelete("R.TXT", true), ReadOnlyAsker::No);
        EXPECT_EQ(no.AskReadOnlyDelete("S.TXT", false), ReadOnlyAsker::Cancel);
        EXPECT_EQ(no.Refused(),
                  (std::vector<std::string>{"/tmp/x/A.TXT", "M:\\DCIM\\B\\x1b[2J.TXT", "R.TXT", "S.TXT"}));
        EXPECT_TRUE(no.Clashes().empty());
        // A card folder where the PC has a file of its name cannot go at all.
        OverwriteQuestion clash = folder;
        // Attributes 0 make the existing entry a file where a folder should go. It is refused and
        // noted in Clashes as well as in Refused.
        clash.existing.dwFileAttributes = 0;
        EXPECT_EQ(no.AskOverwrite(clash), OverwriteAsker::No);
        EXPECT_EQ(no.Clashes(), (std::vector<std::string>{"/tmp/x/DCIM"}));
    }

    // Typed answers; an unknown letter asks again; the end of input cancels.
    char typed[] = "x\ny\n a\nN\nc\n";
    std::FILE* in = fmemopen(typed, sizeof typed - 1, "r");
    std::FILE* out = std::tmpfile();
    ASSERT_NE(in, nullptr);
    TerminalAsker ask(TerminalAsker::Policy::Ask, in, out);
    EXPECT_EQ(ask.AskOverwrite(q), OverwriteAsker::Yes);
    EXPECT_EQ(ask.AskOverwrite(q), OverwriteAsker::YesToAll);
    EXPECT_EQ(ask.AskOverwrite(q), OverwriteAsker::No);
    EXPECT_EQ(ask.AskReadOnlyDelete("A.TXT", false), ReadOnlyAsker::Cancel);
    EXPECT_EQ(ask.AskOverwrite(q), OverwriteAsker::Cancel);
    std::fclose(in);
    std::fclose(out);
}

TEST(SafeText, ControlBytesAreEscapedAndBadBytesShownAsHex)
{
    struct Case {
        std::string in;
        std::string card;  // as a CP932 card name
        std::string utf8;  // as a UTF-8 text
    };
    const Case cases[] = {
        {"P1.JPG", "P1.JPG", "P1.JPG"},
        {"A\nB", "A\\nB", "A\\nB"},
        {"A\tB\rC", "A\\tB\\rC", "A\\tB\\rC"},
        {"\x1b[31mRED", "\\x1b[31mRED", "\\x1b[31mRED"},
        {std::string("N\0L", 3), "N\\x00L", "N\\x00L"},
        {"\x7f\x01", "\\x7f\\x01", "\\x7f\\x01"},
        {"A\\B", "A\\B", "A\\B"},
        // CP932: a kana pair, a half-width kana, bytes that are no character.
        {"\x83\x4A\xB1", "カｱ", "\\x83J\\xb1"},
        {"\x80X.JPG", "\\x80X.JPG", "\\x80X.JPG"},
        {"\xA0X.JPG", "\\xa0X.JPG", "\\xa0X.JPG"},
        {"\xFFZ", "\\xffZ", "\\xffZ"},
        {"\x81", "\\x81", "\\x81"},
        // UTF-8: Japanese kept, a C1 control (CSI) escaped. (The same bytes
        // read as CP932 are other, harmless characters.)
        {"写真", "蜀咏悄", "写真"},
        {"\xC2\x9B"
         "2J",
         "ﾂ\\x9b2J", "\\u009b2J"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SafeText::Card(c.in), c.card) << c.utf8;
        EXPECT_EQ(SafeText::Utf8(c.in), c.utf8) << c.utf8;
    }
}

// The one table of status texts: each kind has its own text in both
// languages, the failure codes lead to the kinds, and a kind without a text
// of its own gets the general one.
TEST(StatusTextTable, EveryKindHasItsOwnTextInBothLanguages)
{
    std::set<std::string> keys;
    std::set<uint32_t> kinds;
    // Every entry must have a unique key and a unique kind, and its text must not be empty in
    // either language.
    for (const StatusTexts::Entry& e : StatusTexts::All()) {
        EXPECT_TRUE(keys.insert(e.key).second) << e.key;
        EXPECT_TRUE(kinds.insert(e.kind).second) << e.key;
        for (const uint16_t language : {MLang::kEnglish, MLang::kJapanese}) {
            MLang t;
            t.SetLanguage(language);
            ASSERT_TRUE(t.LoadCaptionTable(std::string(SUITE_BIN_DIR) + "/tv10.cpt"));
            EXPECT_FALSE(t.GetText(e.key).empty()) << e.key << " in language " << language;
        }
    }
    // Specific failures map to their own keys. Codes without a kind of their own, such as 0x0042
    // and 0x00FE, fall back to the general MSG_FAILED, which then shows the code as its detail.
    const std::pair<uint32_t, std::string> cases[] = {
        {ComErr(CMD_READ), "MSG_COMERR"}, {ST_CARDFULL, "MSG_NOSPACE"}, {ST_NODEVICE, "MSG_NODEV1"},
        {ST_VERIFY, "MSG_VERIFY"},        {ST_ABORT, "MSG_ABORT"},       {0x0042, "MSG_FAILED"},
        {0x00FE, "MSG_FAILED"},
    };
    for (const auto& [status, key] : cases)
        EXPECT_EQ(StatusTexts::For(status).key, key) << status;
    EXPECT_EQ(StatusTexts::For(0x0042).detail, StatusTexts::Detail::Code);
}

TEST(CardToolMessages, EveryStatusHasItsOwnText)
{
    MLang t;
    t.SetLanguage(MLang::kEnglish);
    ASSERT_TRUE(t.LoadCaptionTable(std::string(SUITE_BIN_DIR) + "/tv10.cpt"));
    struct Case {
        uint32_t status;
        std::string path;
        int err;
        std::string line;
    };
    // Each line is "error 0xNNNN: " and the text. A card path follows with "M:" and escapes; a PC
    // path follows with the errno's text after a colon.
    const Case cases[] = {
        {ST_LOCKED, "", 0, "error 0x000D: " + t.GetText("MSG_LOCKED")},
        {ST_TOOMANY, "", 0, "error 0x000B: " + t.GetText("MSG_TOOMANY")},
        {ST_NOBLOCK, "", 0, "error 0x0008: " + t.GetText("MSG_NOBLOCK")},
        {ST_FOLDERLIMIT, "\\DCIM\\100", 0, "error 0x000E: " + t.GetText("MSG_FOLDERLIMIT") + " M:\\DCIM\\100"},
        {ST_VERIFY, "\\DCIM\\A\nB.JPG", 0, "error 0x000F: " + t.GetText("MSG_VERIFY") + " M:\\DCIM\\A\\nB.JPG"},
        {ST_PCFILE, "/mnt/full/P1.JPG", ENOSPC,
         "error 0x0009: " + t.GetText("MSG_PCFILE") + " /mnt/full/P1.JPG: " + std::strerror(ENOSPC)},
        {ST_PCFILE, "/ro/P1.JPG", EROFS,
         "error 0x0009: " + t.GetText("MSG_PCFILE") + " /ro/P1.JPG: " + std::strerror(EROFS)},
        {ST_PCFOLDER, "/ro/DCIM", EACCES,
         "error 0x000A: " + t.GetText("MSG_PCFOLDER") + " /ro/DCIM: " + std::strerror(EACCES)},
        {ST_NOTHREAD, "", 0, "error 0x000C: " + t.GetText("MSG_NOTHREAD")},
        {0x0042, "", 0, "error 0x0042: " + t.GetText("MSG_FAILED")},
    };
    std::set<std::string> texts;
    for (const Case& c : cases) {
        const std::string line = CardTool::ErrorLine(c.status, t, c.path, c.err);
        EXPECT_EQ(line, c.line);
        EXPECT_EQ(line.find("ERROR"), std::string::npos) << line;
        EXPECT_GT(line.size(), 16u) << line;  // some text after the code
        // "error 0x000D: " is 14 characters, so this takes the status text up to the next colon.
        // This checks that each status has a text of its own.
        texts.insert(line.substr(14, line.find(':', 14) - 14));
    }
    EXPECT_EQ(texts.size(), std::size(cases) - 1);  // the two PC file lines share their text

    // Ports: each cause has its text; no permission names the node's group
    // and the command that joins it.
    const std::string perm = CardTool::PortProblem("/dev/null", EACCES, t);
    EXPECT_EQ(perm.find(t.GetText("MSG_PORTPERM1")), 0u) << perm;
    EXPECT_NE(perm.find(t.GetText("MSG_PORTPERM2") + " /dev/null"), std::string::npos) << perm;
    EXPECT_NE(perm.find("sudo usermod -aG "), std::string::npos) << perm;
    EXPECT_NE(perm.find(" $USER"), std::string::npos) << perm;
    EXPECT_EQ(CardTool::PortProblem("/dev/ttyUSB7", ENOENT, t), t.GetText("MSG_NOPORT") + " /dev/ttyUSB7");
    EXPECT_EQ(CardTool::PortProblem("/dev/ttyS0", EBUSY, t), t.GetText("MSG_PORTBUSY") + " /dev/ttyS0");
    EXPECT_EQ(CardTool::PortProblem("/tmp/x", ENOTTY, t), t.GetText("MSG_NOTTY") + " /tmp/x");
    EXPECT_EQ(CardTool::PortProblem("/dev/ttyS2", EIO, t), t.GetText("MSG_NOUART") + " /dev/ttyS2");
    EXPECT_EQ(CardTool::PortProblem("/dev/x", EINVAL, t),
              t.GetText("MSG_PORTERR") + " /dev/x: " + std::strerror(EINVAL));
    EXPECT_NE(t.GetText("MSG_PORTBUSY").find("in use by another program"), std::string::npos);
}
