#include "KThread.h"
#include "KLock.h"
#include "KTime.h"

#include "TestWait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <pthread.h>
#include <thread>

#include "SanitizerBuild.h"

// This sanitizer runs the cleanups of a thread cancelled inside a blocking call with its own
// interceptors switched off, so it misses their unlocks and synchronisation and reports races that
// are not there (a known limitation of it). The tests that cancel threads skip under it.
#if TORVEX_TEST_TSAN
#define SKIP_IF_CANCELLATION_UNTRACKED() GTEST_SKIP() << "thread cancellation is not tracked by TSan"
#else
#define SKIP_IF_CANCELLATION_UNTRACKED() (void)0
#endif

#if TORVEX_TEST_ASAN
// The C library unwinds a cancelled thread's stack itself, which leaves the skipped frames'
// shadow poisoned; this sanitizer's runtime then fails inside the first cleanup on that stack
// (a known limitation of it). With locals on its separate fake stack nothing stale stays on the
// real one. Applies to the whole test program; ASAN_OPTIONS still overrides it.
extern "C" const char* __asan_default_options()
{
    return "detect_stack_use_after_return=1";
}
#endif

using namespace Vn;

namespace
{

uint64_t elapsedMsSince(uint64_t ticks)
{
    return (getHighResolutionTime() - ticks) / 1000000;
}

// The usual shape of a thread: loops until told to stop, sleeping on its event. It stops the
// thread in its own destructor, before its members go.
class Worker : public KThread
{
public:
    Worker() : KThread(0, "worker") {}
    ~Worker() override
    {
        Terminate();
        waitFor();
    }
    void Execute() override
    {
        runs.fetch_add(1);
        while (!isTerminated())
            event.WaitMs(10);
    }
    std::atomic<int> runs{0};
};

// A runner made of a function, so that each test states what its thread does. Being a separate
// object it outlives the KThread, so deleting a running KThread needs no derived destructor.
class FnRunner : public KThreadRunner
{
public:
    explicit FnRunner(std::function<void(KThread*)> f) : fn(std::move(f)) {}
    void Run(KThread* thread) override { fn(thread); }

private:
    std::function<void(KThread*)> fn;
};

// Sets a flag when destroyed: shows that a cancelled thread's stack was unwound.
struct UnwindMark
{
    std::atomic<int>& flag;
    ~UnwindMark() { flag.store(1); }
};

} // namespace

TEST(KThreadTest, LifecycleFromCreationToRestart)
{
    Worker w;
    EXPECT_EQ(w.isActive(), 0);
    EXPECT_EQ(w.isTerminated(), 0);
    EXPECT_EQ(w.GetName(), KString("worker"));

    ASSERT_EQ(w.Start(), 1);
    EXPECT_EQ(w.isActive(), 1);
    EXPECT_EQ(w.isTerminated(), 0);
    EXPECT_TRUE(waitUntil([&] { return w.isInThreadMethod() == 1; }));
    EXPECT_EQ(w.isCurrentThread(), 0);
    EXPECT_EQ(w.Start(), 0) << "a running thread was started twice";

    w.Terminate();
    EXPECT_EQ(w.isTerminated(), 1);
    EXPECT_EQ(w.waitFor(), 1);
    EXPECT_EQ(w.isActive(), 0);
    EXPECT_EQ(w.isInThreadMethod(), 0);
    EXPECT_EQ(w.isTerminated(), 1);
    EXPECT_EQ(w.runs.load(), 1);

    ASSERT_EQ(w.Start(), 1) << "an ended thread could not be started again";
    EXPECT_EQ(w.isTerminated(), 0);
    EXPECT_TRUE(waitUntil([&] { return w.runs.load() == 2; }));
    EXPECT_EQ(w.Kill(), 1);
    EXPECT_EQ(w.isActive(), 0);
}

TEST(KThreadTest, WaitForAndKillOnTheThreadItselfReturnAtOnce)
{
    std::atomic<int> current{-1}, waited{-1}, killed{-1}, terminatedAfterKill{-1};
    std::atomic<uint64_t> waitMs{0};
    FnRunner runner(
        [&](KThread* t)
        {
            current.store(t->isCurrentThread());
            const uint64_t start = getHighResolutionTime();
            waited.store(t->waitFor());
            waitMs.store(elapsedMsSince(start));
            killed.store(t->Kill());
            terminatedAfterKill.store(t->isTerminated());
        });
    KThread thread(&runner, 1, "self");
    EXPECT_TRUE(waitUntil([&] { return thread.isActive() == 0; }));
    EXPECT_EQ(current.load(), 1);
    EXPECT_EQ(waited.load(), 1);
    EXPECT_LT(waitMs.load(), 100u);
    EXPECT_EQ(killed.load(), 1);
    EXPECT_EQ(terminatedAfterKill.load(), 1);
}

TEST(KThreadTest, StartFailureLeavesTheThreadEnded)
{
    // A default stack no system can map makes thread creation fail.
    pthread_attr_t saved, huge;
    ASSERT_EQ(pthread_getattr_default_np(&saved), 0);
    ASSERT_EQ(pthread_attr_init(&huge), 0);
    ASSERT_EQ(pthread_attr_setstacksize(&huge, size_t(1) << 46), 0);
    ASSERT_EQ(pthread_setattr_default_np(&huge), 0);
    Worker w;
    const int started = w.Start();
    pthread_setattr_default_np(&saved);
    pthread_attr_destroy(&huge);
    pthread_attr_destroy(&saved);

    EXPECT_EQ(started, 0);
    EXPECT_EQ(w.isActive(), 0);
    EXPECT_EQ(w.isTerminated(), 1);
    EXPECT_EQ(w.isCurrentThread(), 0);
    EXPECT_EQ(w.waitFor(), 1);
    EXPECT_EQ(w.Kill(), 1);

    ASSERT_EQ(w.Start(), 1) << "a failed start spoiled the object";
    EXPECT_TRUE(waitUntil([&] { return w.runs.load() == 1; }));
}

TEST(KThreadTest, EveryPriorityStarts)
{
    // Linux refuses scheduling priorities for normal threads: these fall back to no attributes.
    for (KThreadPrio prio : {KThreadPrio_Default, KThreadPrio_High, KThreadPrio_Highest, KThreadPrio_Low,
                             KThreadPrio_Lowest, KThreadPrio_Normal, KThreadPrio(99)})
    {
        Worker w;
        w.SetPriority(prio);
        EXPECT_EQ(w.Start(), 1) << "priority " << prio;
        EXPECT_TRUE(waitUntil([&] { return w.runs.load() == 1; })) << "priority " << prio;
    }
}

namespace
{

class SelfFreeing : public KThread
{
public:
    explicit SelfFreeing(std::atomic<int>& d) : KThread(0, "free"), destroyedOn(d) {}
    ~SelfFreeing() override { destroyedOn.store(pthread_equal(pthread_self(), ranOn) ? 1 : 2); }
    void Execute() override
    {
        ranOn = pthread_self();
        while (!isTerminated())
            event.WaitMs(10);
    }

private:
    std::atomic<int>& destroyedOn; // 1: on its own thread, 2: elsewhere
    pthread_t ranOn{};
};

class RecordingListener : public KThreadFinishListener
{
public:
    void OnThreadFinished(KThread* t) override
    {
        activeWhenTold.store(t->isActive());
        onItsThread.store(pthread_equal(pthread_self(), *ranOn) ? 1 : 0);
        told.store(t);
    }
    std::atomic<KThread*> told{nullptr};
    std::atomic<int> activeWhenTold{-1};
    std::atomic<int> onItsThread{-1};
    const pthread_t* ranOn = nullptr;
};

} // namespace

TEST(KThreadTest, FreeOnTerminateDeletesTheObjectOnItsThread)
{
    std::atomic<int> destroyedOn{0};
    auto* t = new SelfFreeing(destroyedOn);
    t->SetFreeOnTerminate(1);
    ASSERT_EQ(t->Start(), 1);
    EXPECT_EQ(t->Kill(), 1); // it will end by itself; t is not touched again
    EXPECT_TRUE(waitUntil([&] { return destroyedOn.load() != 0; }));
    EXPECT_EQ(destroyedOn.load(), 1);
}

TEST(KThreadTest, FinishListenerIsToldOnTheThreadAfterTheEnd)
{
    pthread_t ranOn{};
    std::atomic<int> ran{0};
    FnRunner runner(
        [&](KThread*)
        {
            ranOn = pthread_self();
            ran.store(1);
        });
    RecordingListener listener;
    listener.ranOn = &ranOn;
    KThread thread(&runner, 0, "listened");
    thread.SetFinishListener(&listener);
    ASSERT_EQ(thread.Start(), 1);
    EXPECT_TRUE(waitUntil([&] { return listener.told.load() != nullptr; }));
    EXPECT_EQ(ran.load(), 1);
    EXPECT_EQ(listener.told.load(), &thread);
    EXPECT_EQ(listener.activeWhenTold.load(), 0);
    EXPECT_EQ(listener.onItsThread.load(), 1);
}

TEST(KThreadTest, ObjectMayBeDeletedOnItsOwnThread)
{
    // Whoever deletes it there, nothing touches the object afterwards (the sanitizers check).
    struct DeletingListener : KThreadFinishListener
    {
        std::atomic<int> done{0};
        void OnThreadFinished(KThread* t) override
        {
            delete t;
            done.store(1);
        }
    };
    for (int byRunner = 0; byRunner < 2; ++byRunner)
    {
        std::atomic<int> done{0};
        FnRunner deleter(
            [&](KThread* t)
            {
                delete t;
                done.store(1);
            });
        FnRunner idle([](KThread*) {});
        DeletingListener listener;
        auto* t = new KThread(byRunner ? &deleter : &idle, 0, "doomed");
        if (!byRunner)
            t->SetFinishListener(&listener);
        ASSERT_EQ(t->Start(), 1);
        EXPECT_TRUE(waitUntil([&] { return (byRunner ? done : listener.done).load() == 1; }))
            << "byRunner " << byRunner;
        sleepMillis(20); // lets the thread finish its end, where a stray touch would show
    }
}

TEST(KThreadTest, DeletingACooperativeThreadStopsItPromptly)
{
    std::atomic<int> returned{0};
    FnRunner runner(
        [&](KThread* t)
        {
            while (!t->isTerminated())
                sleepMillis(10);
            returned.store(1);
        });
    auto* t = new KThread(&runner, 1, "cooperative");
    ASSERT_TRUE(waitUntil([&] { return t->isInThreadMethod() == 1; }));
    const uint64_t start = getHighResolutionTime();
    delete t;
    EXPECT_LT(elapsedMsSince(start), 300u);
    EXPECT_EQ(returned.load(), 1);
}

TEST(KThreadTest, DeletingANonCooperativeThreadCancelsIt)
{
    SKIP_IF_CANCELLATION_UNTRACKED();
    std::atomic<int> unwound{0};
    FnRunner runner(
        [&](KThread*)
        {
            UnwindMark mark{unwound};
            for (;;)
                sleepMillis(1);
        });
    auto* t = new KThread(&runner, 1, "stubborn");
    ASSERT_TRUE(waitUntil([&] { return t->isInThreadMethod() == 1; }));
    const uint64_t start = getHighResolutionTime();
    delete t;
    const uint64_t took = elapsedMsSince(start);
    EXPECT_GE(took, 300u) << "the thread was not given its half second";
    EXPECT_LT(took, 3000u);
    EXPECT_EQ(unwound.load(), 1) << "the cancelled thread's stack was not unwound";
}

TEST(KThreadTest, KilledThreadLeavesNoLockOrEventHeld)
{
    SKIP_IF_CANCELLATION_UNTRACKED();
    struct Case
    {
        const char* what;
        std::function<void(KThread*, KLock&, KEvent&)> body;
    };
    const Case cases[] = {
        {"holds a lock through a guard",
         [](KThread*, KLock& lock, KEvent&)
         {
             KLockGuard guard(lock);
             for (;;)
                 sleepMillis(1);
         }},
        {"entered a lock and never leaves",
         [](KThread*, KLock& lock, KEvent&)
         {
             lock.Enter();
             lock.Enter();
             for (;;)
                 sleepMillis(1);
         }},
        {"waits on an event nobody notifies",
         [](KThread*, KLock&, KEvent& event)
         {
             for (;;)
                 event.Wait();
         }},
    };
    for (const Case& c : cases)
    {
        auto lock = std::make_unique<KLock>();
        auto event = std::make_unique<KEvent>();
        std::atomic<int> inside{0};
        std::atomic<int> unwound{0};
        FnRunner runner(
            [&](KThread* t)
            {
                UnwindMark mark{unwound};
                inside.store(1);
                c.body(t, *lock, *event);
            });
        KThread thread(&runner, 1, "killed");
        ASSERT_TRUE(waitUntil([&] { return inside.load() == 1; })) << c.what;
        sleepMillis(20); // into its endless part
        EXPECT_EQ(thread.Kill(), 0) << c.what;
        EXPECT_EQ(thread.isActive(), 0) << c.what;
        EXPECT_TRUE(waitUntil([&] { return unwound.load() == 1; })) << c.what;

        // Another thread takes the lock over and uses the event; a helper keeps a hang a failure.
        std::atomic<int> count{0};
        KLock* rawLock = lock.get();
        KEvent* rawEvent = event.get();
        std::thread user(
            [rawLock, rawEvent, &count]
            {
                rawEvent->Notify();
                rawEvent->WaitMs(1);
                const int n = rawLock->Enter();
                rawLock->Leave();
                count.store(n);
            });
        if (!waitUntil([&] { return count.load() != 0; }))
        {
            user.detach();
            lock.release();
            event.release();
            FAIL() << c.what << ": the cancelled thread left its lock or event held";
        }
        user.join();
        EXPECT_EQ(count.load(), 1) << c.what;
    }
}

TEST(KThreadTest, CancelledThreadCanBeReplacedByANewStart)
{
    SKIP_IF_CANCELLATION_UNTRACKED();
    std::atomic<int> runs{0};
    FnRunner runner(
        [&](KThread* t)
        {
            if (runs.fetch_add(1) == 0)
                for (;;)
                    sleepMillis(1); // the first run ignores the stop request
            while (!t->isTerminated())
                sleepMillis(5);
        });
    KThread thread(&runner, 1, "again");
    ASSERT_TRUE(waitUntil([&] { return runs.load() == 1; }));
    EXPECT_EQ(thread.Kill(), 0);
    ASSERT_EQ(thread.Start(), 1);
    EXPECT_TRUE(waitUntil([&] { return runs.load() == 2; }));
    sleepMillis(30); // the cancelled thread's end must not have marked the new one ended
    EXPECT_EQ(thread.isActive(), 1);
    EXPECT_EQ(thread.isTerminated(), 0);
    EXPECT_EQ(thread.isInThreadMethod(), 1);
    EXPECT_EQ(thread.Kill(), 1);
}
