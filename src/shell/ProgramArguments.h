#pragma once

// The program's command line: its options and the files it names.
//
//   FILE             a file to open (the first one counts); handed to a running instance
//   --scale S        the window's scale, also --scale=S (WindowScale: only the instance that
//                    shows the window takes it)
//   -h, --help       the usage on standard output, exit status 0
//   --version        the name and version on standard output, exit status 0
//   --               ends the options: every argument after it is a file, "-live.syx" too
//
// Options may stand before or after the files. Any other argument that begins with '-' (but a
// lone "-") is an unknown option: the program names it on standard error with a hint and ends
// with exit status 2, before it starts or hands anything over. Whether a file of that name
// exists plays no part, so that a command line means the same in every folder; the hint says
// how to open such a file ("--", or "./-live.syx"). --help and --version win over unknown
// options.
#include <optional>
#include <string>
#include <vector>

struct ProgramArguments
{
    enum class Action
    {
        Run,
        ShowHelp,
        ShowVersion,
        Refuse // a usage error: refusal says what, exit status 2
    };

    static constexpr int UsageErrorStatus = 2;

    Action action = Action::Run;
    // The files, in order, as written (relative names stay relative).
    std::vector<std::string> files;
    std::optional<std::string> scale;
    // Notes for standard error that do not stop the start (a --scale without a value).
    std::vector<std::string> messages;
    // With Refuse: the text for standard error, ending with a newline.
    std::string refusal;

    // args: the arguments after the program's name. command: the name the texts give the
    // program ("torvex-midi5").
    static ProgramArguments parse(const std::vector<std::string>& args, const std::string& command);
    // The text of --help, ending with a newline.
    static std::string usage(const std::string& command);
};

namespace ProgramArgumentsTexts
{
// %s: the command.
inline constexpr const char* Usage =
    "Usage: %s [--scale S] [--] [FILE.syx]\n"
    "Shows the programs of a Torvex MIDI 5 controller in a window, to edit, load, save and send.\n"
    "A running editor takes FILE.syx into its window instead.\n"
    "\n"
    "  --scale S    draws the window at scale S: 1, 1.25, 1.5, 2 or 3\n"
    "  --           ends the options: a file name after it may begin with '-'\n"
    "  -h, --help   shows this help and ends\n"
    "  --version    shows the version and ends\n";
// %s: the command, %s: the option as written, %s: the command, %s: the command, %s: the option.
inline constexpr const char* UnknownOption = "%s: unknown option '%s'\n"
                                             "Try '%s --help'. To open a file of that name: %s -- %s\n";
} // namespace ProgramArgumentsTexts
