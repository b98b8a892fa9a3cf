#include "TorvexApplication.h"

#include "AttentionRequest.h"
#include "BackgroundTasks.h"
#include "QuitSignals.h"
#include "TTimer.h"
#include "KContentBase.h"
#include "TorvexLayout.h"
#include "TorvexSession.h"
#include "TorvexTexts.h"
#include "TorvexWindow.h"

TorvexApplication::TorvexApplication() = default;

TorvexApplication::~TorvexApplication() = default;

const juce::String TorvexApplication::getApplicationName()
{
    return TorvexTexts::AppName;
}

const juce::String TorvexApplication::getApplicationVersion()
{
    return TorvexTexts::AppVersion;
}

bool TorvexApplication::moreThanOneInstanceAllowed()
{
    return true;
}

void TorvexApplication::anotherInstanceStarted(const juce::String& commandLine)
{
    if (window != nullptr)
        if (KContentBase* panel = window->getPanel())
            panel->secondInstanceStarted(commandLine);
}

namespace
{

// The command line with every file argument made absolute and quoted, so that it means the same
// to a running instance that has another working folder.
juce::String absoluteCommandLine()
{
    juce::StringArray args;
    for (const juce::String& arg : juce::JUCEApplicationBase::getCommandLineParameterArray())
    {
        const juce::String a = arg.startsWithChar('-') || arg.isEmpty()
                                   ? arg
                                   : juce::File::getCurrentWorkingDirectory().getChildFile(arg).getFullPathName();
        args.add(a.containsChar(' ') ? a.quoted() : a);
    }
    return args.joinIntoString(" ");
}

} // namespace

void TorvexApplication::initialise(const juce::String&)
{
    const juce::String commandLine = absoluteCommandLine();
    // A second start of the program hands its command line to the running one and ends.
    SingleInstance::Role role = SingleInstance::Role::Failed;
    singleInstance = SingleInstance::claim("torvex-midi5", commandLine,
                                           [this](const juce::String& line) { anotherInstanceStarted(line); }, role);
    if (role == SingleInstance::Role::HandedOver)
    {
        quit();
        return;
    }

    // Before the session: the MIDI layer's timers must tick on the message thread.
    Vn::SetTimerFactory(&timerFactory);
    QuitSignals::install([] { juce::JUCEApplicationBase::quit(); });
    installAttentionRequestHandler([]() -> juce::Component* { return KWindow::getInstance(); });

    session = std::make_unique<TorvexSession>();
    window = std::make_unique<TorvexWindow>(TorvexTexts::AppName, *session);
    window->setBackgroundColour(juce::Colour(Vn::TorvexColours::WindowBackground));
    window->init(commandLine);
}

void TorvexApplication::shutdown()
{
    QuitSignals::uninstall();
    removeAttentionRequestHandler(); // it may still hold a request for the window
    // Deleting the window closes the panel (settings written); then the MIDI layer shuts down.
    window.reset();
    session.reset();
    Vn::SetTimerFactory(nullptr);
    BackgroundTasks::shutdown();
    singleInstance.reset();
}
