#include "JuceTimer.h"

JuceTimer::JuceTimer(Vn::TTimerListener* listener, const Vn::KString& name) : Vn::TTimer(listener, name) {}

JuceTimer::~JuceTimer()
{
    {
        Vn::KLockGuard g(stateLock);
        enabled.store(0);
        stopTimer();
    }
    // A tick may already be on its way to the listener on the message thread; wait for it unless
    // this is that thread (the listener deleting its own timer).
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();
    if (mm != nullptr && !mm->isThisTheMessageThread())
        std::lock_guard<std::mutex> wait(*tickLock);
}

void JuceTimer::SetEnabled(int on)
{
    Vn::KLockGuard g(stateLock);
    on = on != 0 ? 1 : 0;
    if (enabled.load() == on)
        return;
    enabled.store(on);
    if (on)
        startTimer(juce::jmax(1, GetInterval()));
    else
        stopTimer();
}

void JuceTimer::timerCallback()
{
    std::shared_ptr<std::mutex> lock = tickLock;
    std::lock_guard<std::mutex> g(*lock);
    DeliverTick(); // may delete this timer
}

Vn::TTimer* JuceTimerFactory::NewTimer(Vn::TTimerListener* listener, const Vn::KString& name)
{
    return new JuceTimer(listener, name);
}
