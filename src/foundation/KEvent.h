#pragma once

#include "KLock.h"

namespace Vn
{

struct KEventRecord;

// A condition-variable event. It has no signalled state: Notify wakes the threads waiting at that
// moment (all of them) and is lost otherwise, so waiters re-test their own condition after waking
// (a wait may also end early without a Notify). Timed waits run to an absolute deadline on the
// monotonic clock, so changes of the wall clock do not shorten or stretch them; a time-out is not
// reported.
//
// The waits are cancellation points: a thread cancelled while waiting leaves the event free.
class KEvent
{
public:
    KEvent();
    virtual ~KEvent();

    KEvent(const KEvent&) = delete;
    KEvent& operator=(const KEvent&) = delete;

    void Notify();
    // Waits at most ms milliseconds; ms <= 0 waits without limit.
    void WaitMs(int ms);
    void Wait() { WaitMs(0); }
    // Destroys and re-creates the condition variable and the mutex. Only when nobody waits.
    void Reset();

private:
    friend class KLockedEvent;
    // For KLockedEvent: the caller holds the event's lock around these.
    void enterLock();
    void leaveLock();
    void notifyLocked();
    void waitLocked(int ms);

    KEventRecord* rec;
};

// An event whose lock the caller holds explicitly: Enter, test the condition, Wait (which
// releases the lock while waiting and holds it again on return), Leave. Notify with the lock held.
// The lock is recursive like a KLock.
class KLockedEvent
{
public:
    KLockedEvent();
    virtual ~KLockedEvent();

    KLockedEvent(const KLockedEvent&) = delete;
    KLockedEvent& operator=(const KLockedEvent&) = delete;

    void Enter();
    void Leave();
    void Notify();
    void WaitMs(int ms); // ms <= 0: without limit
    void Wait() { WaitMs(0); }

private:
    KEvent* event;
};

} // namespace Vn
