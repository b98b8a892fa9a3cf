/*
 * Blocks and wakes threads through a condition variable and a recursive lock kept together in one
 * heap record. KEvent takes the lock itself for each notify or wait, while KLockedEvent leaves
 * that to its caller, so testing a condition and starting to wait happen under one hold. Both
 * kinds of wait end in waitLocked.
 */
#include "KEvent.h"

#include <new>

namespace Vn
{

struct KEventRecord
{
    pthread_cond_t cond;
    KLock lock; // its mutex is the one the condition variable waits with
};

namespace
{

void initCond(pthread_cond_t* c)
{
    pthread_condattr_t attr;
    if (pthread_condattr_init(&attr) != 0)
        throw std::bad_alloc();
    // Must be the clock deadlineAfter reads, or timed waits would end at the wrong moment.
    pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
    const int rc = pthread_cond_init(c, &attr);
    pthread_condattr_destroy(&attr);
    if (rc != 0)
        throw std::bad_alloc();
}

timespec deadlineAfter(int ms)
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    t.tv_sec += ms / 1000;
    t.tv_nsec += static_cast<long>(ms % 1000) * 1000000L;
    // One carry is enough, as both parts are below a second: 1999 ms from 10.5 s gives 11 s +
    // 1499000000 ns, stored as 12 s + 499000000 ns.
    if (t.tv_nsec >= 1000000000L)
    {
        t.tv_sec += 1;
        t.tv_nsec -= 1000000000L;
    }
    return t;
}

} // namespace

KEvent::KEvent() : rec(new KEventRecord)
{
    try
    {
        initCond(&rec->cond);
    }
    catch (...)
    {
        // The destructor does not run when the constructor throws.
        delete rec;
        throw;
    }
}

KEvent::~KEvent()
{
    pthread_cond_destroy(&rec->cond);
    delete rec;
}

void KEvent::Notify()
{
    KLockGuard guard(rec->lock);
    pthread_cond_broadcast(&rec->cond);
}

void KEvent::WaitMs(int ms)
{
    KLockGuard guard(rec->lock);
    waitLocked(ms);
}

void KEvent::Reset()
{
    pthread_cond_destroy(&rec->cond);
    rec->lock.Reset();
    initCond(&rec->cond);
}

void KEvent::enterLock()
{
    rec->lock.Enter();
}

void KEvent::leaveLock()
{
    rec->lock.Leave();
}

void KEvent::notifyLocked()
{
    pthread_cond_broadcast(&rec->cond);
}

void KEvent::waitLocked(int ms)
{
    // Waiting on a mutex the thread does not hold is undefined; a caller that forgot to Enter
    // gets a whole wait instead.
    if (!rec->lock.isOwnedByCurrentThread())
    {
        // WaitMs takes the lock and calls back here, where the ownership test then passes.
        WaitMs(ms);
        return;
    }
    if (ms <= 0)
    {
        rec->lock.waitCondition(&rec->cond, nullptr);
        return;
    }
    const timespec deadline = deadlineAfter(ms);
    rec->lock.waitCondition(&rec->cond, &deadline);
}

KLockedEvent::KLockedEvent() : event(new KEvent) {}

KLockedEvent::~KLockedEvent()
{
    delete event;
}

void KLockedEvent::Enter()
{
    event->enterLock();
}

void KLockedEvent::Leave()
{
    event->leaveLock();
}

void KLockedEvent::Notify()
{
    event->notifyLocked();
}

void KLockedEvent::WaitMs(int ms)
{
    event->waitLocked(ms);
}

} // namespace Vn
