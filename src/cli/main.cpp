// torvex-midi5-cli: the editor's command-line companion. Lists ports, checks, shows, converts and
// compares settings dumps, and sends them to the device, with the editor's engine and words.

#include "CliSupport.h"
#include "Commands.h"
#include "TorvexTexts.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace
{

constexpr const char* kHelp =
    "Usage: torvex-midi5-cli COMMAND [ARGUMENTS]\n"
    "The command-line companion of the Torvex MIDI 5 Programming Utility.\n"
    "\n"
    "Commands:\n"
    "  ports [--inputs]                   list the MIDI ports; * marks the editor's port\n"
    "  check FILE...                      check dump files as the editor does\n"
    "  show FILE.syx                      print a dump in its text form\n"
    "  import TEXT -o FILE.syx            write the dump of a text form\n"
    "  new -o FILE.syx                    write the default template\n"
    "  diff A B                           list what differs between two dumps or text forms\n"
    "  send FILE.syx [--port NAME] [--no-wait]\n"
    "                                     send a dump to the device and wait until it is stored\n"
    "\n"
    "'torvex-midi5-cli COMMAND --help' tells more about a command.\n"
    "\n"
    "Exit status: 0 success; 1 check found an invalid file or diff a difference; 2 wrong usage;\n"
    "3 a file cannot be read, is refused or cannot be written; 4 MIDI failure (no such port, the\n"
    "port refused the dump or went away).\n"
    "The editor's settings file (for the remembered port): $HOME/.Torvex Halden/Torvex MIDI 5.kvps\n";

struct Command
{
    const char* name;
    int (*run)(int, char**, int);
};

const Command kCommands[] = {
    {"ports", TorvexCli::runPorts},   {"check", TorvexCli::runCheck}, {"show", TorvexCli::runShow},
    {"import", TorvexCli::runImport}, {"new", TorvexCli::runNew},     {"diff", TorvexCli::runDiff},
    {"send", TorvexCli::runSend},
};

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return TorvexCli::usageError("", "no command given");
    const std::string first = argv[1];
    if (first == "--help" || first == "-h" || first == "help")
    {
        std::fputs(kHelp, stdout);
        return TorvexCli::ExitOk;
    }
    if (first == "--version")
    {
        std::printf("torvex-midi5-cli %s\n", TorvexTexts::AppVersion);
        return TorvexCli::ExitOk;
    }
    for (const Command& c : kCommands)
        if (first == c.name)
            return c.run(argc, argv, 2);
    return TorvexCli::usageError("", "unknown command '" + first + "'");
}
