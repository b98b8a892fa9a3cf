// The program's entry point: the command line's options are answered and the display is checked
// before JUCE starts (help and version need no window; without a display JUCE would wait for
// ever), then JUCE's standard application start with TorvexApplication.
#include "DisplayCheck.h"
#include "ProgramArguments.h"
#include "TorvexApplication.h"
#include "TorvexTexts.h"

#include <cstdio>

JUCE_CREATE_APPLICATION_DEFINE(TorvexApplication)

namespace
{

// Writes text to out; 0 when it all went out, 1 otherwise (a closed pipe, a full disk).
int answer(std::FILE* out, const std::string& text)
{
    const bool written = std::fputs(text.c_str(), out) >= 0;
    return std::fflush(out) == 0 && written ? 0 : 1;
}

} // namespace

int main(int argc, char* argv[])
{
    const std::vector<std::string> args(argv + 1, argv + argc);
    ProgramArguments parsed = ProgramArguments::parse(args, TorvexTexts::CommandName);
    switch (parsed.action)
    {
    case ProgramArguments::Action::ShowHelp:
        return answer(stdout, ProgramArguments::usage(TorvexTexts::CommandName));
    case ProgramArguments::Action::ShowVersion:
        return answer(stdout, std::string(TorvexTexts::AppName) + " " + TorvexTexts::AppVersion + "\n");
    case ProgramArguments::Action::Refuse:
        answer(stderr, parsed.refusal);
        return ProgramArguments::UsageErrorStatus;
    case ProgramArguments::Action::Run:
        break;
    }
    if (const std::optional<std::string> problem = DisplayCheck::problem(TorvexTexts::CommandName))
    {
        answer(stderr, *problem);
        return 1;
    }
    TorvexApplication::setArguments(std::move(parsed));
    juce::JUCEApplicationBase::createInstance = &juce_CreateApplication;
    return juce::JUCEApplicationBase::main(argc, const_cast<const char**>(argv));
}
