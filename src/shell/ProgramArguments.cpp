/*
 * Sorts the command line into an action, files, a scale and messages, and fills in the help and
 * refusal texts. Arguments are first split at the first "--", so the scale option and the option
 * checks see only what stands before it.
 */
#include "ProgramArguments.h"

#include "WindowScale.h"

#include <cstdio>

namespace
{

std::string format(const char* pattern, const std::vector<std::string>& values)
{
    // The patterns take only %s; each value goes in once, in order.
    std::string out;
    size_t next = 0;
    for (const char* p = pattern; *p != '\0'; ++p)
    {
        // Inserted values are not scanned again, so a "%s" inside an argument stays as typed. Once
        // the values run out, a further %s is copied literally.
        if (p[0] == '%' && p[1] == 's' && next < values.size())
        {
            out += values[next++];
            ++p;
        }
        else
            out += *p;
    }
    return out;
}

} // namespace

ProgramArguments ProgramArguments::parse(const std::vector<std::string>& args, const std::string& command)
{
    ProgramArguments result;
    std::vector<std::string> options;
    std::vector<std::string> afterEnd;
    bool ended = false;
    for (const std::string& arg : args)
    {
        if (ended)
            afterEnd.push_back(arg);
        else if (arg == "--")
            ended = true;
        else
            options.push_back(arg);
    }

    const WindowScale::CommandLine scaled = WindowScale::takeScaleOption(options);
    result.scale = scaled.scale;
    result.messages = scaled.messages;
    for (const std::string& arg : scaled.rest)
    {
        if (arg == "--help" || arg == "-h" || arg == "--version")
        {
            // A fresh result drops the files, scale, messages and any refusal gathered so far.
            ProgramArguments answer;
            answer.action = arg == "--version" ? Action::ShowVersion : Action::ShowHelp;
            return answer;
        }
        if (arg.size() > 1 && arg[0] == '-')
        {
            // Only the first unknown option is reported. The loop goes on because a later --help
            // still wins: "-x --help" gives ShowHelp.
            if (result.action == Action::Run)
            {
                result.action = Action::Refuse;
                result.refusal =
                    format(ProgramArgumentsTexts::UnknownOption, {command, arg, command, command, arg});
            }
            continue;
        }
        result.files.push_back(arg);
    }
    if (result.action == Action::Refuse)
        result.files.clear();
    else
        result.files.insert(result.files.end(), afterEnd.begin(), afterEnd.end());
    return result;
}

std::string ProgramArguments::usage(const std::string& command)
{
    return format(ProgramArgumentsTexts::Usage, {command});
}
