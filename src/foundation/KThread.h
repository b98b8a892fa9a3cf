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
enum KThreadPrio
{
    KThreadPrio_Default = 0,
    KThreadPrio_High = 1,     // 39
    KThreadPrio_Highest = 2,  // 47
    KThreadPrio_Low = 3,      // 23
    KThreadPrio_Lowest = 4,   // 15
    KThreadPrio_Normal = 5,   // 31 (as any other value)
};

// Told on the thread itself after its thread function has ended.
class KThreadFinishListener
{
public:
    virtual ~KThreadFinishListener() = default;
    virtual void OnThreadFinished(KThread* thread) = 0;
};

// Runs in place of KThread::Execute when given to the constructor.
class KThreadRunner
{
public:
    virtual ~KThreadRunner() = default;
    virtual void Run(KThread* thread) = 0;
};

// A thread object. Derived classes override Execute, which loops until isTerminated() and sleeps
// on the thread's event (WaitMs), so that Terminate and Notify end its waits at once.
//
// Stopping: Terminate asks politely; Kill asks and waits about half a second, then cancels the
// thread. Deleting a running KThread does the same (a derived class whose Execute uses its own
// members must stop the thread in its own destructor). A thread with free-on-terminate set deletes
// its object itself when it ends and is never joined; any other KThread must be deleted by its
// owner. An ended thread may be started again.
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

    // 1 when the thread was created; 0 leaves the object ended (active 0, terminated 1).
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
    int Kill();
    // Cancels the thread at its next cancellation point, waits 10 ms, marks it inactive.
    void Cancel();

    int isActive() const { return active.load(); }
    int isTerminated() const { return terminated.load(); }
    int isInThreadMethod() const { return inMethod.load() > 0; }
    int isCurrentThread() const;

    void SetPriority(KThreadPrio prio) { priority = prio; }
    KThreadPrio GetPriority() const { return priority; }
    void SetFreeOnTerminate(int on) { freeOnTerminate.store(on); }
    int GetFreeOnTerminate() const { return freeOnTerminate.load(); }
    void SetFinishListener(KThreadFinishListener* l) { finishListener = l; }
    const KString& GetName() const { return name; }

    static pthread_t getCurrentThreadID();

protected:
    KEvent event;

private:
    int startImpl();
    static void* run(void* thread);

    KThreadFinishListener* finishListener = nullptr;
    std::atomic<int> freeOnTerminate{0};
    std::atomic<int> terminated{0};
    std::atomic<int> active{0};
    std::atomic<int> inMethod{0};
    KString name;
    pthread_t threadID{};
    pthread_t threadHandle{};
    std::atomic<int> hasThread{0};
    KThreadPrio priority = KThreadPrio_Default;
    std::atomic<unsigned int> terminateTime{0};
    KLock lock;
    KThreadRunner* runner = nullptr;
};

// Gives a thread a name for debuggers; does nothing on this platform.
void SetThreadName(unsigned int id, const char* name);

} // namespace Vn
