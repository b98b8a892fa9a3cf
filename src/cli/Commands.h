#pragma once

#include <string>
#include <vector>

// The commands of torvex-midi5-cli. main.cpp parses the command line once for all of them (one
// parser, the same usage messages and --help for every command) and hands each its arguments
// ready; a command prints its results on standard output and its errors on standard error, and
// returns the exit status (CliSupport.h).
namespace TorvexCli
{

// What the command line said, after the command's name.
struct Invocation
{
    std::vector<std::string> operands;
    std::string output; // -o/--output; "" when not given
    std::string port;   // --port
    bool hasPort = false;
    bool inputs = false; // --inputs
    bool noWait = false; // --no-wait
    std::string speed;   // --speed; "" when not given
    bool open = false;   // --open
    std::string root;    // --root; "" when not given
};

// The options a command takes besides its operands.
enum CommandOption : unsigned
{
    OptionOutput = 1u << 0, // -o/--output FILE, required
    OptionInputs = 1u << 1,
    OptionPort = 1u << 2,
    OptionNoWait = 1u << 3,
    OptionOpen = 1u << 4,
    OptionRoot = 1u << 5,  // --root DIR
    OptionSpeed = 1u << 6, // --speed PERCENT
};

struct Command
{
    const char* name;
    const char* help; // what "COMMAND --help" prints
    unsigned options; // CommandOption bits
    // How many operands the command takes (maxOperands -1: any number), and the usage message
    // when another number is given; with maxOperands 0 the first operand is named instead.
    int minOperands;
    int maxOperands;
    const char* operandMessage;
    int (*run)(const Invocation&);
};

extern const Command CheckCommand;
extern const Command ShowCommand;
extern const Command ImportCommand;
extern const Command NewCommand;
extern const Command DiffCommand;
extern const Command PortsCommand;
extern const Command SendCommand;
extern const Command WebCommand;

} // namespace TorvexCli
