#pragma once

#include "KEvent.h"
#include "KList.h"
#include "KLock.h"
#include "KString.h"
#include "KThread.h"
#include "OrvikSystem.h"

#include <atomic>

namespace Vn
{

class KTimerManager;

// A timer served by the foundation's timer thread (KTimerManager): after start() its listener is
// told when the timer is due, once for a one-shot timer, every interval for a repeating one. The
// owner creates and deletes it; the manager only lists it while it is started.
//
// Threads: start, stop and the accessors may be called from any thread. The listener is called on
// the KTimerManager thread with the manager's lock held: it may start and stop timers (the lock is
// recursive) and may delete any KTimer, its own included; another thread calling start meanwhile
// waits until the listener returns.
//
// Deleting a started timer returns only after the manager has dropped it, so the manager never
// touches a deleted timer.
class KTimer
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void timerExpired(KTimer* timer) = 0;
    };

    // An interval <= 0 becomes 1. Not started, nothing due.
    KTimer(Listener* listener, int interval, int repeating, KString name);
    virtual ~KTimer();

    KTimer(const KTimer&) = delete;
    KTimer& operator=(const KTimer&) = delete;

    // Starts (or restarts) the timer: due one interval from now. Creates the manager on first use
    // and starts its thread when it is not running. 0 only when the thread could not be created.
    int start();
    // The manager drops the timer at its next pass, or at once when called from a listener.
    // Returns 1.
    int stop();
    // A one-shot timer stays started after it has fired, until stop().
    int isStarted() const { return started.load(); }

    int getInterval() const { return interval.load(); }
    // Stored unchanged; used from the next rescheduling on (values <= 0 schedule as 1 ms).
    void setInterval(int ms) { interval.store(ms); }
    int isRepeating() const { return repeating.load(); }
    void setRepeating(int on) { repeating.store(on); }
    // The name is set by the owner before the timer is shared with other threads.
    const KString& getName() const { return name; }
    void setName(const KString& n) { name = n; }
    Listener* getListener() const { return listener.load(); }
    void setListener(Listener* l) { listener.store(l); }
    // The next due moment on the getMilliTime clock; 0 when nothing is due.
    unsigned int getDueTime() const { return dueTime.load(); }

    // One scheduling step for this timer alone, with now as the current time (the rules of a
    // manager pass): a started timer due at or before now fires, once for every missed interval.
    // Returns the new due time, 0 when nothing is due (or the timer was deleted by its listener).
    unsigned int work(unsigned int now);

private:
    friend class KTimerManager;

    // work(), telling the caller whether a listener deleted the timer.
    unsigned int step(unsigned int now, int& deleted);

    std::atomic<Listener*> listener;
    std::atomic<int> interval;
    std::atomic<int> repeating;
    std::atomic<int> started{0};
    std::atomic<int> registered{0};
    KString name;
    std::atomic<unsigned int> dueTime{0};
    // Counts start() calls, so a listener that restarts its own timer keeps the new due time.
    std::atomic<unsigned int> starts{0};
};

// The driver thread of all KTimers. One instance exists, created by the first KTimer::start and
// deleted by OrvikSystem::shutdown() (or by whoever deletes it); a later start creates a new one.
// Its thread runs while any started timer exists: it ends itself after a pass that finds none and
// is started again by the next start.
//
// Deleting the manager stops every listed timer (they stay with their owners) and stops its
// thread. It must not be deleted from one of its own listeners.
class KTimerManager : public KThread, public AutoDelete
{
public:
    // The manager, created (with its thread not started) when none exists. Any thread.
    static KTimerManager* instance();
    // The manager when one exists, else null (nothing is created).
    static KTimerManager* getInstanceIfAllocated() { return inst.load(); }
    static int IsInstanceAllocated() { return inst.load() != nullptr; }

    ~KTimerManager() override;

    void Execute() override;
    // Also ends the manager's own wait at once.
    void Terminate() override;

    // Guards the list of timers; held while listeners are called. Take it only briefly.
    KLock& getLock() { return lock; }
    // Number of listed timers.
    int getTimerCount();

private:
    KTimerManager();

    friend class KTimer;
    // start() of a timer: list it, set its due time, run or wake the thread.
    int add(KTimer* timer);
    // The destructor of a listed timer: waits until the manager has dropped it.
    void drop(KTimer* timer);
    void remove(KTimer* timer);
    // Ends the current or the next wait of the thread; never lost, unlike KThread::Notify.
    void wake();
    void waitForWake(int ms);

    KLock lock;
    KList<KTimer*> timers;
    KLockedEvent wakeEvent;
    int wakePending = 0; // guarded by wakeEvent

    static std::atomic<KTimerManager*> inst;
};

} // namespace Vn
