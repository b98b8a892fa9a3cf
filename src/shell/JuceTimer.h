#pragma once

#include "TTimer.h"

#include <juce_events/juce_events.h>

#include <memory>
#include <mutex>

// The program's TTimer: ticks come on the JUCE message thread through a juce::Timer. Made by
// JuceTimerFactory, which the application installs with Vn::SetTimerFactory before the MIDI layer
// starts, so every CreateTimer of the program gives one of these.
//
// Threads: SetEnabled and SetInterval may be called from any thread (the hot-plug detector does
// so from the message queue thread). The timer may be deleted on any thread, also from its own
// listener; deleted from another thread, it waits for a tick that is running and no tick follows.
class JuceTimer : public Vn::TTimer, private juce::Timer
{
public:
    JuceTimer(Vn::TTimerListener* listener, const Vn::KString& name);
    ~JuceTimer() override;

    void SetEnabled(int on) override;

    // One tick from JUCE's timer, on the message thread: the listener's call when enabled.
    void timerCallback() override;
    // The state of the JUCE timer underneath.
    bool isTicking() const { return isTimerRunning(); }
    int getTickInterval() const { return getTimerInterval(); }

private:
    // Held while a tick runs; shared so that a listener that deletes the timer during its tick
    // leaves the lock alive until the tick has returned.
    std::shared_ptr<std::mutex> tickLock = std::make_shared<std::mutex>();
};

class JuceTimerFactory final : public Vn::TTimerFactory
{
public:
    Vn::TTimer* NewTimer(Vn::TTimerListener* listener, const Vn::KString& name) override;
};
