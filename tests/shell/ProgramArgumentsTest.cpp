// The program's command line: which arguments are files, which options end the start at once,
// and what an unknown option is told.
#include "ProgramArguments.h"
#include "WindowScale.h"

#include <gtest/gtest.h>

namespace
{

using Action = ProgramArguments::Action;
using Args = std::vector<std::string>;

} // namespace

// Each row is parsed on its own and compared in action, files, scale and refusal, so a row also
// proves what must stay empty. The files are expected only with Action::Run: "a.syx" before an
// unknown option is not reported.
TEST(ProgramArgumentsTest, FilesOptionsAndTheEndOfTheOptions)
{
    // Shared by two rows. In the one with "-live.syx" and "--minimised" the text names the first
    // unknown option and leaves the second out.
    const std::string unknownLive =
        "torvex-midi5: unknown option '-live.syx'\n"
        "Try 'torvex-midi5 --help'. To open a file of that name: torvex-midi5 -- -live.syx\n";
    // Rows where two rules meet fix which one wins. Help beats an unknown option even when it
    // comes later, as in "-x --help", but not after "--", where it is a file name. The first "--"
    // is dropped and a second one is kept as a file. A lone "-" and an empty argument count as
    // files. The scale stays text, "2" or "1.5", and nullopt means that none was given.
    const struct
    {
        Args args;
        Action action;
        Args files;
        std::optional<std::string> scale;
        std::string refusal;
    } cases[] = {
        {{}, Action::Run, {}, std::nullopt, ""},
        {{"a\"b c.syx", "take'", "-", ""}, Action::Run, {"a\"b c.syx", "take'", "-", ""}, std::nullopt, ""},
        {{"live.syx", "--scale", "2"}, Action::Run, {"live.syx"}, "2", ""},
        {{"--scale=1.5", "live.syx"}, Action::Run, {"live.syx"}, "1.5", ""},
        // After "--" everything is a file, options' names too.
        {{"--", "-live.syx", "--help", "--scale", "2"},
         Action::Run,
         {"-live.syx", "--help", "--scale", "2"},
         std::nullopt,
         ""},
        {{"a.syx", "--", "--"}, Action::Run, {"a.syx", "--"}, std::nullopt, ""},
        {{"--help"}, Action::ShowHelp, {}, std::nullopt, ""},
        {{"live.syx", "-h"}, Action::ShowHelp, {}, std::nullopt, ""},
        {{"--version", "live.syx"}, Action::ShowVersion, {}, std::nullopt, ""},
        {{"-x", "--help"}, Action::ShowHelp, {}, std::nullopt, ""},
        {{"-live.syx"}, Action::Refuse, {}, std::nullopt, unknownLive},
        {{"a.syx", "-live.syx", "--minimised"}, Action::Refuse, {}, std::nullopt, unknownLive},
        {{"--", "--help"}, Action::Run, {"--help"}, std::nullopt, ""},
        {{"--helpme"},
         Action::Refuse,
         {},
         std::nullopt,
         "torvex-midi5: unknown option '--helpme'\n"
         "Try 'torvex-midi5 --help'. To open a file of that name: torvex-midi5 -- --helpme\n"},
    };
    for (const auto& c : cases)
    {
        // The brackets keep blanks and empty arguments visible in a failure: "--scale", "2" reads
        // [--scale] [2], and an empty argument reads [].
        std::string what;
        for (const std::string& a : c.args)
            what += "[" + a + "] ";
        const ProgramArguments parsed = ProgramArguments::parse(c.args, "torvex-midi5");
        EXPECT_EQ(parsed.action, c.action) << what;
        EXPECT_EQ(parsed.files, c.files) << what;
        EXPECT_EQ(parsed.scale, c.scale) << what;
        EXPECT_EQ(parsed.refusal, c.refusal) << what;
    }
}

// With "--scale" last there is nothing to take as its value. The run still goes on with the file,
// and exactly one message is expected.
TEST(ProgramArgumentsTest, AScaleWithoutValueIsANoteNotARefusal)
{
    const ProgramArguments parsed = ProgramArguments::parse({"live.syx", "--scale"}, "torvex-midi5");
    EXPECT_EQ(parsed.action, Action::Run);
    EXPECT_EQ(parsed.files, Args{"live.syx"});
    EXPECT_EQ(parsed.messages, Args{WindowScaleTexts::MissingValue});
}

TEST(ProgramArgumentsTest, TheUsageNamesTheCommandAndEveryOption)
{
    const std::string usage = ProgramArguments::usage("torvex-midi5");
    // Searching backwards from position 0 can match only there, so this checks how the text
    // begins.
    EXPECT_EQ(usage.rfind("Usage: torvex-midi5 [--scale S] [--] [FILE.syx]\n", 0), 0u) << usage;
    // The two blanks after "--" keep that entry from being found in "--help" or in the "[--]" of
    // the first line.
    for (const char* option : {"--scale S", "--  ", "-h, --help", "--version"})
        EXPECT_NE(usage.find(option), std::string::npos) << option;
    EXPECT_EQ(usage.back(), '\n');
}
