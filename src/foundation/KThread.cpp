#include "KThread.h"

#include "KTime.h"

#include <sched.h>

namespace Vn
{

namespace
{

// The KThread whose thread function the calling thread runs. Cleared when that object is
// deleted on its own thread, which tells the end of the thread function not to touch it.
thread_local KThread* runningObject = nullptr;

// Turns cancellation off for a scope: code that must finish (bookkeeping, destructors, which may
// not be left by the unwinding a cancellation starts) runs under it.
class NoCancelScope
{
public:
    NoCancelScope() { pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &oldState); }
    ~NoCancelScope() { pthread_setcancelstate(oldState, nullptr); }
    NoCancelScope(const NoCancelScope&) = delete;
    NoCancelScope& operator=(const NoCancelScope&) = delete;

private:
    int oldState = PTHREAD_CANCEL_ENABLE;
};

} // namespace

int schedulingPriorityFor(KThreadPrio prio)
{
    switch (prio)
    {
    case KThreadPrio_Default:
        return 0;
    case KThreadPrio_High:
        return 39;
    case KThreadPrio_Highest:
        return 47;
    case KThreadPrio_Low:
        return 23;
    case KThreadPrio_Lowest:
        return 15;
    default:
        return 31;
    }
}

KThread::KThread(int start, const KString& n) : name(n)
{
    if (start)
        Start();
}

KThread::KThread(KThreadRunner* r, int start, const KString& n) : name(n), runner(r)
{
    if (start)
        Start();
}

KThread::~KThread()
{
    NoCancelScope noCancel;
    {
        KLockGuard guard(lock);
        destroying = 1;
    }
    if (!terminated.load())
        Terminate();
    event.Notify();
    Kill();
    // The thread may still be in its end bookkeeping, or unwinding after a cancellation; the
    // members it uses must outlive that.
    const int self = runningObject == this;
    if (self)
        runningObject = nullptr;
    while (runningThreads.load() > self)
        sleepMillis(1);
}

int KThread::Start()
{
    KLockGuard guard(lock);
    if (active.load())
        return 0;
    active.store(1);
    terminated.store(0);
    inMethod.store(0);
    runningThreads.fetch_add(1);
    if (startImpl())
        return 1;
    runningThreads.fetch_sub(1);
    active.store(0);
    terminated.store(1);
    hasThread.store(0);
    threadID.store(pthread_t{});
    return 0;
}

int KThread::startImpl()
{
    pthread_t t{};
    int rc = -1;
    int attrSet = 0;
    const KThreadPrio prio = priority.load();
    if (prio != KThreadPrio_Default)
    {
        pthread_attr_t attr;
        if (pthread_attr_init(&attr) == 0)
        {
            sched_param param{};
            if (pthread_attr_getschedparam(&attr, &param) == 0)
            {
                param.sched_priority = schedulingPriorityFor(prio);
                if (pthread_attr_setschedparam(&attr, &param) == 0)
                {
                    attrSet = 1;
                    rc = pthread_create(&t, &attr, run, this);
                }
            }
            pthread_attr_destroy(&attr);
        }
    }
    if (!attrSet)
        rc = pthread_create(&t, nullptr, run, this);
    if (rc != 0)
        return 0;
    // Never joined: a detached thread leaves nothing behind when it ends. It cannot have ended
    // yet, since it first waits for the lock Start holds.
    pthread_detach(t);
    threadID.store(t);
    hasThread.store(1);
    return 1;
}

void* KThread::run(void* arg)
{
    KThread* self = static_cast<KThread*>(arg);
    // Start stores the thread's identity under the lock; Execute may ask for it.
    self->lock.Enter();
    self->lock.Leave();
    runningObject = self;
    self->inMethod.fetch_add(1);

    // Runs on return and on the unwinding of a cancellation alike.
    struct EndOfRun
    {
        KThread* thread;
        ~EndOfRun()
        {
            if (runningObject == thread)
                thread->endRun();
        }
    } endOfRun{self};

    if (self->runner)
        self->runner->Run(self);
    else
        self->Execute();
    return nullptr;
}

void KThread::endRun()
{
    NoCancelScope noCancel;
    KThreadFinishListener* listener = nullptr;
    int freeIt = 0;
    {
        KLockGuard guard(lock);
        // A thread cancelled and replaced by a new Start leaves the bookkeeping to the new one.
        if (hasThread.load() && pthread_equal(threadID.load(), pthread_self()))
        {
            inMethod.fetch_sub(1);
            freeIt = freeOnTerminate.load() && !destroying;
            listener = finishListener.load();
            terminated.store(1);
            hasThread.store(0);
            threadID.store(pthread_t{});
            active.store(0);
        }
    }
    if (listener)
        listener->OnThreadFinished(this);
    if (runningObject != this)
        return; // the listener deleted the object
    if (freeIt)
    {
        delete this;
        return;
    }
    runningObject = nullptr;
    runningThreads.fetch_sub(1); // the last touch of the object
}

void KThread::Terminate()
{
    // Under the lock the thread cannot pass its end bookkeeping, so a free-on-terminate thread
    // cannot delete the object (and its event) between the flag and the notification.
    KLockGuard guard(lock);
    if (!terminated.load())
    {
        terminateTime.store(getMilliTime());
        terminated.store(1);
    }
    event.Notify();
}

int KThread::waitFor()
{
    if (!active.load() || isCurrentThread())
        return 1;
    unsigned int reference = terminateTime.load();
    const unsigned int now = getMilliTime();
    if (now - reference > 500)
        reference = now - 400;
    int polls = 0;
    while (active.load())
    {
        sleepMillis(1);
        if (++polls % 21 == 0 && getMilliTime() - reference > 500)
            break;
    }
    return !active.load();
}

int KThread::Kill()
{
    if (!active.load())
        return 1;
    if (isCurrentThread())
    {
        Terminate();
        return 1;
    }
    // Read before the stop request, which may let a free-on-terminate thread end and delete the
    // object. Terminate is virtual and derived versions take locks of their own, so no lock of
    // ours is held around it.
    const int freesItself = freeOnTerminate.load();
    Terminate();
    if (freesItself)
        return 1;
    if (waitFor())
        return 1;
    Cancel();
    sleepMillis(10);
    return 0;
}

void KThread::Cancel()
{
    {
        // Under the lock the thread cannot pass its end bookkeeping, so it is still alive and
        // its identifier still names it.
        KLockGuard guard(lock);
        if (hasThread.load())
            pthread_cancel(threadID.load());
    }
    sleepMillis(10);
    active.store(0);
}

int KThread::isCurrentThread() const
{
    return hasThread.load() && pthread_equal(threadID.load(), pthread_self());
}

pthread_t KThread::getCurrentThreadID()
{
    return pthread_self();
}

void SetThreadName(unsigned int id, const char* name)
{
    (void)id;
    (void)name;
}

} // namespace Vn
