#pragma once

// Ends the program on SIGTERM, SIGHUP and SIGINT the way the desktop's quit request does: the
// JUCE message loop is asked to stop, so the application's shutdown() deletes the window and the
// settings file is written once. Without this a plain SIGTERM (log-out, `kill`) would end the
// process at once and lose the settings; JUCE by itself handles only SIGINT.
//
// How: the signal handler only adds to an eventfd (async-signal-safe, from whichever thread the
// kernel picks). The eventfd is watched by JUCE's own run loop (juce::LinuxEventLoop), so the
// quit runs on the message thread, also inside modal loops. A burst of signals that arrives
// before the message thread wakes up gives one call; a signal while the program is already
// quitting gives another call (harmless: stopping the loop twice is the same as once).
//
// JUCE's standalone start installs a SIGINT handler of its own when the MessageManager is made
// (it sets a flag that the loop polls, at least every 2 s). Install this afterwards, for example in
// JUCEApplication::initialise, so that this one is the handler in force.
//
// install and uninstall are called on the message thread.
#include <functional>

class QuitSignals
{
public:
    // Installs the handlers. onQuit runs on the message thread for each burst of signals; when it
    // is empty, juce::JUCEApplicationBase::quit() is called. false (and nothing installed) when
    // there is no message manager, when called on another thread or when already installed.
    static bool install(std::function<void()> onQuit = {});
    // Puts back the handlers that were in force before install and stops watching. Signals
    // that arrived but were not yet handled are dropped. Nothing when not installed.
    static void uninstall();
    static bool isInstalled();
};
