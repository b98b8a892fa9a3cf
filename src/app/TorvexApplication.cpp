#include "TorvexApplication.h"

#include "AccessibilityBridge.h"
#include "AttentionRequest.h"
#include "BackgroundTasks.h"
#include "DesktopScale.h"
#include "JuceUtils.h"
#include "KContentBase.h"
#include "QuitSignals.h"
#include "TIniFile.h"
#include "TTimer.h"
#include "TorvexLayout.h"
#include "TorvexSession.h"
#include "TorvexTexts.h"
#include "TorvexWindow.h"

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

class TorvexApplication::AccessibilityStart final : public juce::Timer
{
public:
    explicit AccessibilityStart(TorvexApplication& app) : app(app) {}

    void timerCallback() override
    {
        stopTimer();
        if (app.window != nullptr && app.accessibility == nullptr)
            app.accessibility = AccessibilityBridge::start();
    }

private:
    TorvexApplication& app;
};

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

// The program's arguments split into the window's scale (--scale, which only the instance that
// shows the window takes) and the rest.
WindowScale::CommandLine splitCommandLine()
{
    std::vector<std::string> params;
    for (const juce::String& arg : juce::JUCEApplicationBase::getCommandLineParameterArray())
        params.push_back(arg.toStdString());
    return WindowScale::takeScaleOption(params);
}

// The scale the user wrote into the settings file, read before the window is made.
std::optional<std::string> settingsScale(const TorvexSession& session)
{
    Vn::TIniFile ini(session.getSettingsFilePath());
    ini.ReadFromFileNoException();
    return JuceUtils::loadWindowScaleFromIni(ini);
}

// The command line with every file argument made absolute and quoted, so that it means the same
// to a running instance that has another working folder.
juce::String absoluteCommandLine(const std::vector<std::string>& params)
{
    juce::StringArray args;
    for (const std::string& param : params)
    {
        const juce::String arg = juce::String::fromUTF8(param.c_str());
        const juce::String a =
            arg.startsWithChar('-') || arg.isEmpty()
                ? arg
                : juce::File::getCurrentWorkingDirectory().getChildFile(arg).getFullPathName();
        args.add(a.containsChar(' ') ? a.quoted() : a);
    }
    return args.joinIntoString(" ");
}

} // namespace

void TorvexApplication::initialise(const juce::String&)
{
    const WindowScale::CommandLine args = splitCommandLine();
    const juce::String commandLine = absoluteCommandLine(args.rest);
    // A second start of the program hands its command line to the running one and ends.
    SingleInstance::Role role = SingleInstance::Role::Failed;
    singleInstance = SingleInstance::claim(
        "torvex-midi5", commandLine, [this](const juce::String& line) { anotherInstanceStarted(line); },
        role);
    if (role == SingleInstance::Role::HandedOver)
    {
        // Started from a terminal, nothing would show here: say where the start went.
        std::fprintf(stderr, "%s\n", TorvexTexts::HandedOver);
        quit();
        return;
    }

    // Decoded while the connection to the X server is made; the panel takes it when it is built.
    JuceUtils::preloadResourcePicture("background.png");

    // Before the session: the MIDI layer's timers must tick on the message thread.
    Vn::SetTimerFactory(&timerFactory);
    QuitSignals::install([] { juce::JUCEApplicationBase::quit(); });
    installAttentionRequestHandler([]() -> juce::Component* { return KWindow::getInstance(); });

    session = std::make_unique<TorvexSession>();
    for (const std::string& message : args.messages)
        std::fprintf(stderr, "%s\n", message.c_str());
    const WindowScale::Decision scale = DesktopScale::decide(args.scale, settingsScale(*session));
    window = std::make_unique<TorvexWindow>(TorvexTexts::AppName, *session);
    window->setWantedScale(scale.scale);
    window->setBackgroundColour(juce::Colour(Vn::TorvexColours::WindowBackground));
    window->init(commandLine);

    // Screen readers: a moment after the window is up, so that loading the bridge never delays
    // its first frame.
    accessibilityStart = std::make_unique<AccessibilityStart>(*this);
    accessibilityStart->startTimer(AccessibilityDelayMs);
}

void TorvexApplication::shutdown()
{
    QuitSignals::uninstall();
    accessibilityStart.reset();
    accessibility.reset();           // before the windows, whose end it need not report
    removeAttentionRequestHandler(); // it may still hold a request for the window
    // Deleting the window closes the panel (settings written); then the MIDI layer shuts down.
    window.reset();
    session.reset();
    Vn::SetTimerFactory(nullptr);
    BackgroundTasks::shutdown();
    singleInstance.reset();
}
