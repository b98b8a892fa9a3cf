#pragma once

#include "KEvent.h"
#include "KLock.h"
#include "KString.h"

#include <atomic>
#include <pthread.h>

namespace Vn
{

class KThread;

// Scheduling priority of a KThread; KThreadPrio_Default creates the thread without attributes.
// The others ask for the scheduling priority in the comment with the platform's default policy;
// where that policy refuses it (Linux allows only 0 for normal threads) the thread is created
// without attributes. The type is int-based so that any other value is a valid KThreadPrio.
enum KThreadPrio : int
{
    KThreadPrio_Default = 0,
    KThreadPrio_High = 1,    // 39
    KThreadPrio_Highest = 2, // 47
    KThreadPrio_Low = 3,     // 23
    KThreadPrio_Lowest = 4,  // 15
    KThreadPrio_Normal = 5,  // 31 (as any other value)
};

// The scheduling priority the table above gives prio.
int schedulingPriorityFor(KThreadPrio prio);

// Told on the thread itself after its thread function has ended. It may delete the thread
// object (unless free-on-terminate is set).
class KThreadFinishListener
{
public:
    virtual ~KThreadFinishListener() = default;
    virtual void OnThreadFinished(KThread* thread) = 0;
};

// Runs in place of KThread::Execute when given to the constructor. The runner is not owned.
class KThreadRunner
{
public:
    virtual ~KThreadRunner() = default;
    virtual void Run(KThread* thread) = 0;
};

// A thread object. Derived classes override Execute, which loops until isTerminated() and sleeps
// on the thread's event (WaitMs), so that Terminate and Notify end its waits at once. A stop
// request that comes between the isTerminated test and the wait is seen only when that wait times
// out (the event keeps no state), so the waits are kept well below the half second Kill grants.
//
// Starting: a derived class passes start = 0 and calls Start() at the end of its own constructor;
// with start = 1 the thread could call Execute before the derived object is built. (A runner,
// being a separate finished object, may start at once.)
//
// Stopping: Terminate asks politely; Kill asks, waits about half a second, then cancels the
// thread. A cancelled thread unwinds its stack, so its destructors run and the KLocks and KEvents
// it held through them are released (a KLock entered without a guard is taken over by the next
// thread that enters it); it is then marked ended and its finish listener told, as after a normal
// end. Code on a KThread must not swallow that unwinding: a catch (...) there has to rethrow.
//
// Deleting: the destructor stops a running thread as Kill does and then waits until the thread
// no longer touches the object (for a cancelled thread: until the cancellation has taken effect).
// By then the derived parts are gone, so a derived class whose Execute uses its own members stops
// the thread in its own destructor (Terminate, then waitFor or Kill). A thread with free-on-
// terminate set deletes its object itself when it ends and must not be deleted by anyone else;
// any other KThread is deleted by its owner. The object may also be deleted on its own thread
// (from Execute or the finish listener). An ended thread may be started again.
//
// The flags are read without the lock; starting and ending are done under it.
class KThread
{
public:
    KThread(int start, const KString& name);
    KThread(KThreadRunner* runner, int start, const KString& name);
    virtual ~KThread();

    KThread(const KThread&) = delete;
    KThread& operator=(const KThread&) = delete;

    virtual void Execute() {}

    // 1 when a thread was created; on failure the object is left ended (active 0, terminated 1)
    // and 0 is returned. A thread that is still active is not started twice: 0, nothing changes.
    int Start();
    // Requests a stop (the first request takes the terminate time) and wakes the thread's event.
    virtual void Terminate();
    void Notify() { event.Notify(); }
    // Waits for the end of the thread: at most about 500 ms counted from the first stop request
    // (at least about 100 ms are always granted). 1 when it is no longer active; 1 at once when
    // called on the thread itself.
    int waitFor();
    // Terminate, then waitFor; a thread still running after that is cancelled. 1 when the thread
    // ended or will end by itself (free-on-terminate, or called on itself), 0 when it was cancelled.
    //
    // Cancellation is deferred: it takes effect at the thread's next cancellation point (KEvent
    // waits, sleepMillis, blocking I/O), never in the middle of other code. A thread that never
    // reaches one (a busy loop, a wait for a KLock) cannot be cancelled: Kill still returns 0 and
    // marks it inactive, but it runs on, and deleting its object waits until it ends.
    int Kill();
    // Cancels the thread at its next cancellation point, waits 10 ms, marks it inactive.
    void Cancel();

    int isActive() const { return active.load(); }
    int isTerminated() const { return terminated.load(); }
    int isInThreadMethod() const { return inMethod.load() > 0; }
    int isCurrentThread() const;

    // Effective at the next Start.
    void SetPriority(KThreadPrio prio) { priority.store(prio); }
    KThreadPrio GetPriority() const { return priority.load(); }
    // Read when the thread ends.
    void SetFreeOnTerminate(int on) { freeOnTerminate.store(on); }
    int GetFreeOnTerminate() const { return freeOnTerminate.load(); }
    void SetFinishListener(KThreadFinishListener* l) { finishListener.store(l); }
    const KString& GetName() const { return name; }

    static pthread_t getCurrentThreadID();

protected:
    KEvent event;

private:
    int startImpl();
    static void* run(void* thread);
    // The end of the thread function, on the thread, also when it is cancelled.
    void endRun();

    std::atomic<KThreadFinishListener*> finishListener{nullptr};
    std::atomic<int> freeOnTerminate{0};
    std::atomic<int> terminated{0};
    std::atomic<int> active{0};
    std::atomic<int> inMethod{0};
    KString name;
    // The current thread; valid while hasThread is 1 (threadID is stored first, cleared last).
    std::atomic<pthread_t> threadID{};
    std::atomic<int> hasThread{0};
    std::atomic<KThreadPrio> priority{KThreadPrio_Default};
    std::atomic<unsigned int> terminateTime{0};
    KLock lock;
    KThreadRunner* runner = nullptr;
    // Threads created by Start that may still touch this object (more than one only after a
    // cancellation followed by a new Start). The destructor waits for them.
    std::atomic<int> runningThreads{0};
    int destroying = 0; // guarded by lock
};

// Gives a thread a name for debuggers; does nothing on this platform.
void SetThreadName(unsigned int id, const char* name);

} // namespace Vn
