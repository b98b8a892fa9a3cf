#include "TorvexApplication.h"

#include "AccessibilityBridge.h"
#include "AttentionRequest.h"
#include "BackgroundTasks.h"
#include "DesktopScale.h"
#include "JuceUtils.h"
#include "KContentBase.h"
#include "OpenDialogs.h"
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

void TorvexApplication::handOver(const SingleInstance::Message& message)
{
    if (window != nullptr)
        if (KContentBase* panel = window->getPanel())
            panel->secondInstanceStarted(message.arguments, message.workingFolder);
}

namespace
{

std::optional<ProgramArguments>& givenArguments()
{
    static std::optional<ProgramArguments> arguments;
    return arguments;
}

ProgramArguments programArguments()
{
    if (givenArguments())
        return *givenArguments();
    std::vector<std::string> params;
    for (const juce::String& arg : juce::JUCEApplicationBase::getCommandLineParameterArray())
        params.push_back(arg.toStdString());
    return ProgramArguments::parse(params, TorvexTexts::CommandName);
}

// The scale the user wrote into the settings file, read before the window is made.
std::optional<std::string> settingsScale(const TorvexSession& session)
{
    Vn::TIniFile ini(session.getSettingsFilePath());
    ini.ReadFromFileNoException();
    return JuceUtils::loadWindowScaleFromIni(ini);
}

} // namespace

void TorvexApplication::setArguments(ProgramArguments arguments)
{
    givenArguments() = std::move(arguments);
}

void TorvexApplication::initialise(const juce::String&)
{
    const ProgramArguments args = programArguments();
    SingleInstance::Message start;
    start.workingFolder = juce::File::getCurrentWorkingDirectory().getFullPathName();
    for (const std::string& file : args.files)
        start.arguments.add(juce::String::fromUTF8(file.c_str()));
    // A second start of the program hands its files, with the folder they are meant in, to the
    // running one and ends.
    SingleInstance::Role role = SingleInstance::Role::Failed;
    singleInstance = SingleInstance::claim(
        TorvexTexts::CommandName, start, [this](const SingleInstance::Message& m) { handOver(m); }, role);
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
    // A quit signal ends the program within moments whatever dialog is open: the dialogs end as
    // if cancelled, the flows that asked return, and the settings are written on the way out.
    QuitSignals::install(
        []
        {
            OpenDialogs::endAll();
            juce::JUCEApplicationBase::quit();
        });
    installAttentionRequestHandler([]() -> juce::Component* { return KWindow::getInstance(); });

    session = std::make_unique<TorvexSession>();
    for (const std::string& message : args.messages)
        std::fprintf(stderr, "%s\n", message.c_str());
    const WindowScale::Decision scale = DesktopScale::decide(args.scale, settingsScale(*session));
    window = std::make_unique<TorvexWindow>(TorvexTexts::AppName, *session);
    window->setWantedScale(scale.scale);
    window->setBackgroundColour(juce::Colour(Vn::TorvexColours::WindowBackground));
    window->init(start.arguments);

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
