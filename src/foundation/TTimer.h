#pragma once

#include "KLock.h"
#include "KString.h"
#include "KTimer.h"

#include <atomic>

namespace Vn
{

// Told at every tick of a TTimer. Timers never own or delete their listener.
class TTimerListener
{
public:
    virtual void OnTimer() = 0;

protected:
    ~TTimerListener() = default;
};

// An interval timer: while enabled it calls its listener every interval, on the thread of the
// loop that drives it (the message thread in the application). Created by CreateTimer (or an
// implementation's constructor) with interval 1000 ms, disabled; the creator owns and deletes it.
//
// Threads: SetEnabled, SetInterval, SetOnTimer and the getters may be called from any thread;
// only the listener call is bound to the timer's loop. A tick that arrives after the timer was
// disabled does not reach the listener.
class TTimer
{
public:
    explicit TTimer(TTimerListener* listener);
    TTimer(TTimerListener* listener, const KString& name);
    virtual ~TTimer();

    TTimer(const TTimer&) = delete;
    TTimer& operator=(const TTimer&) = delete;

    virtual int IsEnabled() const { return enabled.load(); }
    // Starts (1) or stops (0) the ticks; nothing when unchanged. Starting waits a full interval
    // before the first tick.
    virtual void SetEnabled(int on) = 0;
    virtual int GetInterval() const { return interval.load(); }
    // Stores ms; an enabled timer is disabled and enabled again, so the new interval takes effect
    // at once.
    virtual void SetInterval(int ms);

    TTimerListener* GetOnTimer() const { return listener.load(); }
    void SetOnTimer(TTimerListener* l) { listener.store(l); }
    const KString& GetName() const { return name; }

protected:
    // One tick: calls the listener when the timer is enabled and has one. Implementations call it
    // on their loop's thread; the timer may be deleted by the listener, so nothing may touch it
    // after this returns.
    void DeliverTick();

    // Held by implementations while they change the enabled state, and by SetInterval across its
    // disable/enable pair, so that other threads see one change.
    KLock stateLock;

    std::atomic<int> interval{1000};
    std::atomic<int> enabled{0};

private:
    std::atomic<TTimerListener*> listener;
    const KString name;
};

// Creates the timers that CreateTimer returns. The application installs one that makes
// message-thread timers; tests install their message loop. An installed factory must stay alive
// until it is replaced.
class TTimerFactory
{
public:
    virtual ~TTimerFactory() = default;
    // A new timer, interval 1000 ms, disabled; the caller owns it.
    virtual TTimer* NewTimer(TTimerListener* listener, const KString& name) = 0;
};

// Installs factory (null: CreateTimer's fallback) and returns the previous one. Any thread.
TTimerFactory* SetTimerFactory(TTimerFactory* factory);
TTimerFactory* GetTimerFactory();

// A new timer (interval 1000 ms, disabled) from the installed factory; the caller owns and deletes
// it. Without a factory, a TThreadTimer: its ticks come on the KTimerManager thread, which is what
// programs without a message loop get. Any thread.
TTimer* CreateTimer(TTimerListener* listener, const KString& name);

// The TTimer of the foundation's own timer thread: a KTimer inside, so the listener is called on
// the KTimerManager thread, with the manager's lock held. State changes take the manager's lock
// first (the order every listener call already has), so a listener may enable, disable, retime or
// delete its timer while other threads do the same. It may be deleted on any thread, also from its
// own OnTimer; after deletion from another thread no call of its listener is running or follows.
class TThreadTimer : public TTimer, public KTimer::Listener
{
public:
    explicit TThreadTimer(TTimerListener* listener, const KString& name = KString());
    ~TThreadTimer() override;

    void SetEnabled(int on) override;
    void SetInterval(int ms) override;

    // The tick from the KTimer.
    void timerExpired(KTimer* timer) override;

    const KTimer& GetKTimer() const { return ktimer; }

private:
    KTimer ktimer;
};

} // namespace Vn
