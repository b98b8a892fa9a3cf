// torvex-midi5-cli: the editor's command-line companion. Lists ports, checks, shows, converts and
// compares settings dumps, and sends them to the device, with the editor's engine and words.

#include "CliSupport.h"
#include "Commands.h"
#include "TorvexTexts.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{

constexpr size_t kOutputBufferSize = 64 * 1024;

// Turns the command line into one Invocation and runs the command it names. main registers a CLI11
// subcommand for each entry of kCommands, parses, and picks the Parsed whose subcommand was met. A
// request for help is answered before checkUsage looks at operands and options; only then does the
// command's run get the filled Invocation, and its result is the exit status. Usage mistakes end
// in usageError, whether CLI11 throws or checkUsage finds them.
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
    "  send FILE.syx [--port NAME] [--speed PERCENT] [--no-wait]\n"
    "                                     send a dump to the device and wait until it is stored\n"
    "  web [--port N] [--open]            serve the editor's web page on this machine\n"
    "\n"
    "'torvex-midi5-cli COMMAND --help' tells more about a command.\n"
    "\n"
    "Exit status: 0 success; 1 check found an invalid file or diff a difference; 2 wrong usage;\n"
    "3 a file cannot be read, is refused or cannot be written (web: the page is not there);\n"
    "4 MIDI failure (the ALSA sequencer is not available, no port given and none remembered, no\n"
    "such port, the port refused the dump or went away); 5 web cannot listen on its port.\n"
    "The editor's settings file (for the remembered port): $HOME/.Torvex Halden/Torvex MIDI 5.kvps\n";

// A command exists for the parser only through its entry here; the text in kHelp is separate and
// has to be kept in step by hand.
const TorvexCli::Command* const kCommands[] = {
    &TorvexCli::PortsCommand, &TorvexCli::CheckCommand, &TorvexCli::ShowCommand, &TorvexCli::ImportCommand,
    &TorvexCli::NewCommand,   &TorvexCli::DiffCommand,  &TorvexCli::SendCommand, &TorvexCli::WebCommand,
};

// A command's parser with what it fills in.
struct Parsed
{
    const TorvexCli::Command* command = nullptr;
    // Owned by the main CLI::App, so it is valid only while that object lives.
    CLI::App* app = nullptr;
    TorvexCli::Invocation invocation;
    bool help = false;
};

// Registers only the options whose bits are set in c.options. One that c lacks stays in
// remaining(), so checkUsage reports it as an unknown option instead of ignoring it.
void addCommand(CLI::App& main, const TorvexCli::Command& c, Parsed& p)
{
    using namespace TorvexCli;
    p.command = &c;
    // Our own help texts and usage messages: CLI11 only takes the command line apart. Whatever
    // it does not know stays in remaining(), to be named in our words.
    p.app = main.add_subcommand(c.name);
    p.app->allow_extras();
    p.app->add_flag("-h,--help", p.help);
    Invocation& inv = p.invocation;
    // With a maximum of 0 a stray word also stays in remaining() and is named as an unexpected
    // argument. A negative maximum means no upper limit.
    if (c.maxOperands != 0)
        p.app->add_option("operands", inv.operands);
    // TakeLast lets "-o a -o b" mean b. By default CLI11 throws ArgumentMismatch for a repeated
    // option, which main would word as a missing value.
    if (c.options & OptionOutput)
        p.app->add_option("-o,--output", inv.output)->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    if (c.options & OptionPort)
        p.app->add_option("--port", inv.port)->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    if (c.options & OptionInputs)
        p.app->add_flag("--inputs", inv.inputs);
    if (c.options & OptionNoWait)
        p.app->add_flag("--no-wait", inv.noWait);
    if (c.options & OptionSpeed)
        p.app->add_option("--speed", inv.speed)->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    if (c.options & OptionOpen)
        p.app->add_flag("--open", inv.open);
    if (c.options & OptionRoot)
        p.app->add_option("--root", inv.root)->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
}

// The option among args that was left without its value: the last one the command knows.
std::string optionWithoutValue(const CLI::App& app, int argc, char** argv)
{
    // Stops before argv[0], the program's name. For "send a.syx --speed" the first word tried is
    // "--speed", which is known and returned.
    for (int i = argc - 1; i > 0; --i)
    {
        const std::string a = argv[i];
        if (a.size() > 1 && a[0] == '-' && app.get_option_no_throw(a) != nullptr)
            return a;
    }
    // Empty makes main fall back to CLI11's own message.
    return std::string();
}

// The usage mistakes of a parsed command line, in the order the user wrote them; ExitOk when none.
int checkUsage(const Parsed& p)
{
    using namespace TorvexCli;
    const TorvexCli::Command& c = *p.command;
    const std::vector<std::string> extras = p.app->remaining();
    if (!extras.empty())
    {
        const std::string& a = extras.front();
        const bool option = a.size() > 1 && a[0] == '-';
        return usageError(c.name, (option ? "unknown option " : "unexpected argument ") + a);
    }
    const int n = (int)p.invocation.operands.size();
    if (n < c.minOperands || (c.maxOperands >= 0 && n > c.maxOperands))
        return usageError(c.name, c.operandMessage != nullptr
                                      ? c.operandMessage
                                      : "unexpected argument " + p.invocation.operands[0]);
    if ((c.options & OptionOutput) && p.invocation.output.empty())
        return usageError(c.name, "give the dump file to write with -o FILE.syx");
    if (std::count(p.invocation.operands.begin(), p.invocation.operands.end(), StandardStream) > 1)
        return usageError(c.name, "standard input ('-') can be read only once");
    return ExitOk;
}

} // namespace

int main(int argc, char** argv)
{
    using namespace TorvexCli;
    // Into a file or a pipe the whole output of most commands fits one buffer, so a failed write
    // shows when finishOutput flushes it, with the system's reason.
    // (The C library takes the size only with a buffer given.)
    static char outputBuffer[kOutputBufferSize];
    if (isatty(STDOUT_FILENO) == 0)
        std::setvbuf(stdout, outputBuffer, _IOFBF, sizeof outputBuffer);
    CLI::App app;
    app.set_help_flag(); // before the commands, which would inherit it
    app.allow_extras();
    app.require_subcommand(0, 1);
    bool help = false;
    bool version = false;
    app.add_flag("-h,--help", help);
    app.add_flag("--version", version);
    CLI::App* helpCommand = app.add_subcommand("help");
    helpCommand->allow_extras();
    std::vector<Parsed> commands(std::size(kCommands));
    for (size_t i = 0; i < commands.size(); ++i)
        addCommand(app, *kCommands[i], commands[i]);

    Parsed* chosen = nullptr;
    try
    {
        app.parse(argc, argv);
    }
    catch (const CLI::ParseError& e)
    {
        for (Parsed& p : commands)
            if (p.app->parsed())
                chosen = &p;
        const std::string command = chosen != nullptr ? chosen->command->name : "";
        if (dynamic_cast<const CLI::ArgumentMismatch*>(&e) != nullptr)
        {
            const std::string option = optionWithoutValue(chosen != nullptr ? *chosen->app : app, argc, argv);
            if (!option.empty())
                return usageError(command, "option " + option + " needs a value");
        }
        return usageError(command, e.what());
    }

    for (Parsed& p : commands)
        if (p.app->parsed())
            chosen = &p;
    if (chosen == nullptr)
    {
        if (helpCommand->parsed() || help)
        {
            std::fputs(kHelp, stdout);
            return finishOutput(ExitOk);
        }
        if (version)
        {
            std::printf("torvex-midi5-cli %s\n", TorvexTexts::AppVersion);
            return finishOutput(ExitOk);
        }
        if (!app.remaining().empty())
            return usageError("", "unknown command '" + app.remaining().front() + "'");
        return usageError("", "no command given");
    }
    if (chosen->help)
    {
        std::fputs(chosen->command->help, stdout);
        return finishOutput(ExitOk);
    }
    const CLI::Option* port = chosen->app->get_option_no_throw("--port");
    chosen->invocation.hasPort = port != nullptr && port->count() > 0;
    const int usage = checkUsage(*chosen);
    if (usage != ExitOk)
        return usage;
    return finishOutput(chosen->command->run(chosen->invocation));
}
