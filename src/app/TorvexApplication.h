#pragma once

#include "JuceTimer.h"
#include "ProgramArguments.h"
#include "SingleInstance.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class AccessibilityBridge;
class TorvexSession;
class TorvexWindow;

// The application object: one main window, one instance per user. Installs the program's
// message-thread timers, the quit signals and the attention request, then the session (settings
// file and MIDI layer) and the window; removes them in reverse order.
class TorvexApplication : public juce::JUCEApplication
{
public:
    TorvexApplication();
    ~TorvexApplication() override;

    const juce::String getApplicationName() override;
    const juce::String getApplicationVersion() override;
    // JUCE's own single-instance lock is one file for the whole machine, shared by all users, and
    // it hands nothing over on Linux; the program keeps one instance per user with its own
    // channel (SingleInstance), so JUCE's is switched off here.
    bool moreThanOneInstanceAllowed() override;
    // The command line as main parsed it, before JUCE starts; without it initialise parses JUCE's
    // copy of the arguments.
    static void setArguments(ProgramArguments arguments);
    void initialise(const juce::String& commandLine) override;
    void shutdown() override;

private:
    // A later start's files, from the single-instance channel.
    void handOver(const SingleInstance::Message& message);

    // The settings file and the MIDI layer: made before the window, deleted after it.
    std::unique_ptr<TorvexSession> session;
    std::unique_ptr<TorvexWindow> window;
    std::unique_ptr<SingleInstance> singleInstance;
    // Screen readers (AT-SPI): started AccessibilityDelayMs after the window, by a timer the
    // application owns (a program that ends sooner leaves no timer behind).
    static constexpr int AccessibilityDelayMs = 500;
    class AccessibilityStart;
    std::unique_ptr<AccessibilityStart> accessibilityStart;
    std::unique_ptr<AccessibilityBridge> accessibility;
    JuceTimerFactory timerFactory;
};
