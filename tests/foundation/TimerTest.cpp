/*
 * Tests timers from the public TTimer down to the KTimerManager thread. A TTimer comes in two
 * kinds: TestLoopTimer ticks when the test pumps its TestMessageLoop, while TThreadTimer wraps a
 * KTimer that the manager's thread fires. Shared tests run both kinds through the TimerKind table,
 * and counting listeners record the ticks and run a hook that a test supplies. Scheduling rules
 * are checked without waiting, by calling work() with made-up times; the remaining tests use real
 * time with generous limits. Listeners may be called on another thread, so results cross over in
 * atomics or are read after a join.
 */
#include "KTime.h"
#include "KTimer.h"
#include "OrvikSystem.h"
#include "TTimer.h"
#include "TestMessageLoop.h"

#include "TestWait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace Vn;

namespace
{

constexpr int kPatienceMs = 10000; // for things that happen within milliseconds on an idle machine

// The counter goes up before the hook runs, so the hook sees the number of its own tick: in the
// second tick calls is 2.
struct TickCounter : TTimerListener
{
    std::atomic<int> calls{0};
    std::function<void()> onTick; // set before the timer starts

    void OnTimer() override
    {
        ++calls;
        if (onTick)
            onTick();
    }
};

// The counterpart for a bare KTimer. It hands the timer on to the hook, so that the hook can stop,
// restart or delete it.
struct ExpiryCounter : KTimer::Listener
{
    std::atomic<int> calls{0};
    std::function<void(KTimer*)> onExpired; // set before the timer starts

    void timerExpired(KTimer* timer) override
    {
        ++calls;
        if (onExpired)
            onExpired(timer);
    }
};

// The two TTimer implementations of the foundation's tests, as CreateTimer returns them.
struct TimerKind
{
    const char* name;
    TTimerFactory* factory; // null: the fallback TThreadTimer
    // 1 on the thread its ticks must arrive on.
    std::function<bool()> onTickThread;
    // Lets ticks happen until pred holds (pumping the loop, or just waiting); 1 when it held.
    std::function<int(const std::function<bool()>&, int)> runUntil;
};

// The entries refer to the loop, so it must outlive the returned vector. For the first kind
// runUntil runs ticks on the calling thread; for the second it merely waits while the manager's
// thread delivers them.
std::vector<TimerKind> timerKinds(TestMessageLoop& loop)
{
    return {
        {"message loop", &loop, [&loop] { return loop.isLoopThread() != 0; },
         [&loop](const std::function<bool()>& pred, int ms) { return loop.runUntil(pred, ms); }},
        {"timer thread", nullptr,
         []
         {
             // The pointer is null when no manager exists, and that counts as being on the wrong
             // thread.
             KTimerManager* m = KTimerManager::getInstanceIfAllocated();
             return m && m->isCurrentThread();
         },
         [](const std::function<bool()>& pred, int ms) { return waitUntil(pred, ms); }},
    };
}

// As a predicate for runUntil this makes a pause of fixed length during which ticks can still
// arrive, so a test can show that none do.
int never()
{
    return 0;
}

} // namespace

// ---------------------------------------------------------------- TTimer

TEST(TimerTTimer, CreateTimerUsesTheInstalledFactoryElseTheThreadTimer)
{
    TestMessageLoop loop;
    TickCounter listener;
    TTimerFactory* const before = GetTimerFactory();
    {
        TestTimerFactoryScope scope(&loop);
        std::unique_ptr<TTimer> t(CreateTimer(&listener, "detector"));
        // Both kinds look alike through TTimer, so the dynamic type tells which one CreateTimer
        // chose.
        EXPECT_NE(nullptr, dynamic_cast<TestLoopTimer*>(t.get()));
        {
            // A null factory hides the loop for this inner block, and CreateTimer falls back to
            // the thread timer. When the block ends, the loop must be the installed factory again.
            TestTimerFactoryScope none(nullptr);
            std::unique_ptr<TTimer> f(CreateTimer(&listener, "fallback"));
            EXPECT_NE(nullptr, dynamic_cast<TThreadTimer*>(f.get()));
            EXPECT_STREQ("fallback", f->GetName().c_str());
            // A new timer is disabled and has an interval of 1000 ms, whichever kind it is.
            EXPECT_EQ(1000, f->GetInterval());
            EXPECT_EQ(0, f->IsEnabled());
        }
        EXPECT_EQ(&loop, GetTimerFactory());
        EXPECT_STREQ("detector", t->GetName().c_str());
        EXPECT_EQ(1000, t->GetInterval());
        EXPECT_EQ(0, t->IsEnabled());
        EXPECT_EQ(&listener, t->GetOnTimer());
    }
    // Leaving the outer scope brings back whatever was installed before the test, so later tests
    // are not affected.
    EXPECT_EQ(before, GetTimerFactory());
}

TEST(TimerTTimer, LoopTimerStartsOnlyOnChangeAndRetimesOnlyWhenEnabled)
{
    TestMessageLoop loop;
    TickCounter listener;
    TestLoopTimer t(&loop, &listener, "t");
    struct Step
    {
        const char* what;
        std::function<void()> op;
        // Here starts is the running total since the timer was made, and scheduledInterval is the
        // interval used by the latest start.
        int enabled, interval, starts, scheduledInterval;
    };
    // The steps build on one another. Retiming a disabled timer only stores the number, so after
    // disabling, SetInterval(70) reports 70 while 40 remains the last scheduled value. The next
    // enable then makes start number 3, with 70. Repeating a state that is already set must not
    // start the timer again.
    const Step steps[] = {
        {"retime while disabled", [&] { t.SetInterval(250); }, 0, 250, 0, 0},
        {"enable", [&] { t.SetEnabled(1); }, 1, 250, 1, 250},
        {"enable again", [&] { t.SetEnabled(1); }, 1, 250, 1, 250},
        {"retime while enabled", [&] { t.SetInterval(40); }, 1, 40, 2, 40},
        {"disable", [&] { t.SetEnabled(0); }, 0, 40, 2, 40},
        {"disable again", [&] { t.SetEnabled(0); }, 0, 40, 2, 40},
        {"retime while disabled", [&] { t.SetInterval(70); }, 0, 70, 2, 40},
        {"enable", [&] { t.SetEnabled(1); }, 1, 70, 3, 70},
    };
    for (const Step& s : steps)
    {
        SCOPED_TRACE(s.what);
        s.op();
        EXPECT_EQ(s.enabled, t.IsEnabled());
        EXPECT_EQ(s.interval, t.GetInterval());
        EXPECT_EQ(s.starts, t.getStartCount());
        EXPECT_EQ(s.scheduledInterval, t.getScheduledInterval());
    }
}

TEST(TimerTTimer, ThreadTimerStartsOnlyOnChangeAndRetimesOnlyWhenEnabled)
{
    TickCounter listener;
    TThreadTimer t(&listener, "t");
    const KTimer& k = t.GetKTimer();
    // Intervals far longer than the test, so no tick moves the due time. Every step comes a few
    // milliseconds after the last, so a restart shows in the due time.
    struct Step
    {
        const char* what;
        std::function<void()> op;
        // Unlike the starts in the loop timer's table, restarts says whether this single step
        // restarts the timer.
        int enabled, interval, restarts;
    };
    const Step steps[] = {
        {"retime while disabled", [&] { t.SetInterval(300000); }, 0, 300000, 0},
        {"enable", [&] { t.SetEnabled(1); }, 1, 300000, 1},
        {"enable again", [&] { t.SetEnabled(1); }, 1, 300000, 0},
        {"retime while enabled", [&] { t.SetInterval(200000); }, 1, 200000, 1},
        {"disable", [&] { t.SetEnabled(0); }, 0, 200000, 0},
        {"retime while disabled", [&] { t.SetInterval(100000); }, 0, 100000, 0},
        {"enable", [&] { t.SetEnabled(1); }, 1, 100000, 1},
    };
    for (const Step& s : steps)
    {
        SCOPED_TRACE(s.what);
        sleepMillis(3);
        // Read before the step, so that a step that must not restart the timer can be checked for
        // an unchanged due time.
        const unsigned int dueBefore = k.getDueTime();
        const unsigned int before = getMilliTime();
        s.op();
        const unsigned int after = getMilliTime();
        EXPECT_EQ(s.enabled, t.IsEnabled());
        EXPECT_EQ(s.enabled, k.isStarted());
        EXPECT_EQ(s.interval, t.GetInterval());
        if (s.restarts)
        {
            // The restart happened somewhere between the two clock readings, so the new due time
            // lies between them plus the interval. With readings of 5000 and 5002 and an interval
            // of 200000, it must be from 205000 to 205002.
            EXPECT_GE(k.getDueTime(), before + s.interval);
            EXPECT_LE(k.getDueTime(), after + s.interval);
        }
        else
        {
            // Enabling twice, disabling, or retiming a disabled timer must leave the old due time
            // standing.
            EXPECT_EQ(dueBefore, k.getDueTime());
        }
    }
}

TEST(TimerTTimer, TickReachesTheListenerOnlyWhenEnabledAndSet)
{
    TestMessageLoop loop;
    // make returns a timer that the caller owns. deliverTick calls the kind's tick entry point
    // directly on the test's thread, so no real time has to pass.
    struct Kind
    {
        const char* name;
        std::function<TTimer*(TTimerListener*)> make;
        std::function<void(TTimer*)> deliverTick;
    };
    // The casts need no check, because a kind's deliverTick receives only timers from its own
    // make.
    const Kind kinds[] = {
        {"message loop", [&](TTimerListener* l) { return new TestLoopTimer(&loop, l, "t"); },
         [](TTimer* t) { static_cast<TestLoopTimer*>(t)->timerCallback(); }},
        {"timer thread", [](TTimerListener* l) { return new TThreadTimer(l, "t"); },
         [](TTimer* t) { static_cast<TThreadTimer*>(t)->timerExpired(nullptr); }},
    };
    struct Case
    {
        const char* what;
        int enable, disableAgain, dropListener, calls;
    };
    // In the third case the timer is enabled and disabled again before the tick is delivered by
    // hand. This stands for a tick already on its way when SetEnabled(0) was called, and it must
    // be dropped. In the last case the timer is enabled, but the tick meets a null listener and
    // must do nothing.
    const Case cases[] = {
        {"never enabled", 0, 0, 0, 0},
        {"enabled", 1, 0, 0, 1},
        {"disabled before the tick arrived", 1, 1, 0, 0},
        {"enabled without listener", 1, 0, 1, 0},
    };
    for (const Kind& kind : kinds)
    {
        for (const Case& c : cases)
        {
            SCOPED_TRACE(std::string(kind.name) + ": " + c.what);
            TickCounter listener;
            std::unique_ptr<TTimer> t(kind.make(&listener));
            t->SetInterval(1000000); // only the hand-made tick below
            if (c.enable)
                t->SetEnabled(1);
            if (c.disableAgain)
                t->SetEnabled(0);
            if (c.dropListener)
                t->SetOnTimer(nullptr);
            kind.deliverTick(t.get());
            EXPECT_EQ(c.calls, listener.calls.load());
        }
    }
}

TEST(TimerTTimer, TimersCreatedAndControlledOnAnotherThreadTickOnTheirLoop)
{
    TestMessageLoop loop;
    for (const TimerKind& kind : timerKinds(loop))
    {
        SCOPED_TRACE(kind.name);
        TestTimerFactoryScope scope(kind.factory);
        TickCounter listener;
        std::atomic<int> offThread{0};
        // Ticks on the wrong thread are counted here and checked later on the test's own thread.
        listener.onTick = [&]
        {
            if (!kind.onTickThread())
                ++offThread;
        };
        TTimer* t = nullptr;
        std::chrono::steady_clock::time_point enabledAt;
        // The thread that creates and enables the timer has ended before the first tick is
        // awaited, so the ticks cannot depend on it. The join also makes t and enabledAt readable
        // here without further locking.
        std::thread(
            [&]
            {
                t = CreateTimer(&listener, "remote");
                t->SetInterval(10);
                // Taken before the timer is enabled, so the measured span is never shorter than
                // the real one and the lower bound below stays valid.
                enabledAt = std::chrono::steady_clock::now();
                t->SetEnabled(1);
            })
            .join();

        // Only this call pumps the loop, so a message loop timer cannot tick before it.
        ASSERT_TRUE(kind.runUntil([&] { return listener.calls >= 3; }, kPatienceMs));
        // Ticks never come early: three of them take at least three intervals (less the clock's
        // rounding to whole milliseconds).
        EXPECT_GE(std::chrono::steady_clock::now() - enabledAt, std::chrono::milliseconds(28));
        EXPECT_EQ(0, offThread.load());

        // Once SetEnabled(0) has returned on the other thread, no further tick may arrive. The 60
        // ms pause covers six intervals in which one would show.
        std::thread([&] { t->SetEnabled(0); }).join();
        const int calls = listener.calls;
        kind.runUntil(never, 60);
        EXPECT_EQ(calls, listener.calls.load());
        delete t;
    }
}

TEST(TimerTTimer, ListenerMayDisableOrDeleteItsOwnTimer)
{
    TestMessageLoop loop;
    for (const TimerKind& kind : timerKinds(loop))
    {
        SCOPED_TRACE(kind.name);
        TestTimerFactoryScope scope(kind.factory);

        TickCounter disabling;
        // Declared after its listener, so the timer is destroyed first and cannot call a listener
        // that is already gone.
        std::unique_ptr<TTimer> d(CreateTimer(&disabling, "disables"));
        disabling.onTick = [&]
        {
            // Disables the timer from inside its own tick. The call must not wait for that tick to
            // finish, and the pause of ten intervals below shows that the count stays at 2.
            if (disabling.calls == 2)
                d->SetEnabled(0);
        };
        d->SetInterval(5);
        d->SetEnabled(1);
        ASSERT_TRUE(kind.runUntil([&] { return disabling.calls >= 2; }, kPatienceMs));
        kind.runUntil(never, 50);
        EXPECT_EQ(2, disabling.calls.load());
        EXPECT_EQ(0, d->IsEnabled());

        TickCounter deleting;
        // Atomic because the hook may clear it on the timer thread while the test reads it here.
        std::atomic<TTimer*> x{CreateTimer(&deleting, "deletes")};
        // The exchange is evaluated before the delete, so x is already null while the destructor
        // runs. The timer's tick code must not use the timer again after the listener returns.
        deleting.onTick = [&] { delete x.exchange(nullptr); };
        x.load()->SetInterval(5);
        x.load()->SetEnabled(1);
        ASSERT_TRUE(kind.runUntil([&] { return x.load() == nullptr; }, kPatienceMs));
        // By now x is null; ten intervals of waiting give a stray second tick the time to show up.
        kind.runUntil(never, 50);
        EXPECT_EQ(1, deleting.calls.load());
    }
}

// Enabling, retiming and deleting from the listener and from another thread at once: the lock
// order of the timers must hold (a fault here hangs), and the state must end consistent.
TEST(TimerTTimer, ConcurrentStateChangesFromListenerAndAnotherThread)
{
    TestMessageLoop loop;
    for (const TimerKind& kind : timerKinds(loop))
    {
        SCOPED_TRACE(kind.name);
        TestTimerFactoryScope scope(kind.factory);
        TickCounter listener;
        std::unique_ptr<TTimer> t(CreateTimer(&listener, "busy"));
        // Runs in the middle of a tick and changes the very timer that is ticking. The interval
        // moves between 1 and 3 ms, and every fifth tick also switches the timer off and on.
        listener.onTick = [&]
        {
            const int n = listener.calls;
            t->SetInterval(1 + n % 3);
            if (n % 5 == 0)
            {
                t->SetEnabled(0);
                t->SetEnabled(1);
            }
        };
        t->SetInterval(1);
        t->SetEnabled(1);
        std::atomic<int> done{0};
        std::thread other(
            [&]
            {
                // Even rounds disable the timer and odd rounds enable it, with intervals from 1 to
                // 4 ms, while the listener does the same from its side.
                for (int i = 0; i < 300; ++i)
                {
                    t->SetEnabled(i % 2);
                    t->SetInterval(1 + i % 4);
                }
                // Both sides finish with SetEnabled(1), so an enabled timer is the one consistent
                // end state.
                t->SetEnabled(1);
                done = 1;
            });
        // The test waits here before it joins, because message loop ticks happen only while this
        // thread pumps the loop.
        const int ok = kind.runUntil([&] { return done && listener.calls > 0; }, kPatienceMs);
        // Joined before the assertion: ASSERT_TRUE returns from the test on failure, and
        // destroying a thread that is still joinable ends the program.
        other.join();
        ASSERT_TRUE(ok);
        EXPECT_EQ(1, t->IsEnabled());
        // For the thread timer the inner KTimer has to agree with the outer enabled state. The
        // message loop kind has no KTimer, and the cast yields null.
        if (auto* threadTimer = dynamic_cast<TThreadTimer*>(t.get()))
        {
            EXPECT_EQ(1, threadTimer->GetKTimer().isStarted());
        }
        // IsEnabled alone would not reveal a timer that lost its schedule, so at least one more
        // tick must arrive after the dust has settled.
        const int calls = listener.calls;
        EXPECT_TRUE(kind.runUntil([&] { return listener.calls > calls; }, kPatienceMs));
    }
}

// ---------------------------------------------------------------- the test message loop

TEST(TimerTestLoop, RunsPostedCallbacksInOrderOnlyOnItsOwnThread)
{
    TestMessageLoop loop;
    // Plain variables are enough here: the other thread only posts, and the callbacks that write
    // them run on this one.
    std::vector<int> order;
    int offThread = 0;
    std::thread(
        [&]
        {
            for (int i = 0; i < 5; ++i)
                loop.post(
                    [&, i]
                    {
                        order.push_back(i);
                        offThread += !loop.isLoopThread();
                    });
        })
        .join();
    // Posting only queues. Nothing may have run yet, although the posting thread has already
    // ended.
    EXPECT_TRUE(order.empty());
    // runPending returns how many callbacks it ran.
    EXPECT_EQ(5, loop.runPending());
    EXPECT_EQ((std::vector<int>{0, 1, 2, 3, 4}), order);
    EXPECT_EQ(0, offThread);
    // A predicate that does not come true within the time limit gives 0.
    EXPECT_EQ(0, loop.runUntil(never, 20));

    int threw = 0;
    std::thread(
        [&]
        {
            // The exception has to be caught inside the thread function, because one that escapes
            // from it terminates the program.
            try
            {
                loop.runPending();
            }
            catch (const std::logic_error&)
            {
                threw = 1;
            }
        })
        .join();
    EXPECT_EQ(1, threw);
}

TEST(TimerTestLoop, DeletingATimerOnAnotherThreadWaitsForItsRunningTick)
{
    TestMessageLoop loop;
    TickCounter listener;
    auto* t = new TestLoopTimer(&loop, &listener, "t");
    // doneWhenDeleted stays -1 until delete has returned. After that it holds 1 if the tick had
    // finished by then, and 0 if delete came back too early.
    std::atomic<int> inTick{0}, deleterWaiting{0}, tickDone{0}, doneWhenDeleted{-1};
    // The two threads meet in a fixed order: the tick reports that it runs, the deleter announces
    // itself and enters delete, and the tick goes on for another 50 ms before it sets tickDone. A
    // delete that did not wait would read tickDone as 0.
    listener.onTick = [&]
    {
        inTick = 1;
        waitUntil([&] { return deleterWaiting.load() != 0; });
        sleepMillis(50); // the deleter is inside delete by now
        tickDone = 1;
    };
    std::thread deleter(
        [&]
        {
            waitUntil([&] { return inTick.load() != 0; });
            deleterWaiting = 1;
            delete t;
            // Read immediately after delete, since the moment of its return is what the test is
            // about.
            doneWhenDeleted = tickDone.load();
        });
    t->SetInterval(1);
    t->SetEnabled(1);
    // The tick runs inside this call, as the loop is pumped on the test's thread. Joining the
    // deleter first would block for lack of a tick.
    EXPECT_TRUE(loop.runUntil([&] { return doneWhenDeleted.load() >= 0; }, kPatienceMs));
    deleter.join();
    EXPECT_EQ(1, doneWhenDeleted.load());
    EXPECT_EQ(1, listener.calls.load());
}

// ---------------------------------------------------------------- KTimer scheduling steps

TEST(TimerKTimer, WorkFiresDueTimersAndCatchesUpEveryMissedInterval)
{
    // Marks steps after which work() returns 0, meaning that no further firing is planned.
    constexpr int kNothingDue = -1;
    struct Step
    {
        int nowOffset; // from the first due time
        int calls;     // listener calls of this step
        int dueOffset; // of the returned due time, or kNothingDue
    };
    struct Case
    {
        const char* what;
        int repeating, interval;
        int stopAtCall; // the listener stops the timer at this call; -1: before the first step
        std::vector<Step> steps;
    };
    // Offsets count from the first due time. In the first case work() at 0 fires once and plans
    // 10; at 35 the firings for 10, 20 and 30 are made up in three calls and the next is due at
    // 40. With interval 0 the step is 1 ms, so at offset 3 the times 0, 1, 2 and 3 give four calls
    // and leave 4. A timer stopped beforehand makes no call and keeps its due time.
    const Case cases[] = {
        {"held up for 35 ms", 1, 10, 0, {{0, 1, 10}, {35, 3, 40}}},
        {"not due yet, then on time", 1, 10, 0, {{-1, 0, 0}, {0, 1, 10}, {10, 1, 20}, {29, 1, 30}}},
        {"one-shot", 0, 10, 0, {{0, 1, kNothingDue}, {100, 0, kNothingDue}}},
        {"stopped by its listener", 1, 10, 1, {{35, 1, kNothingDue}}},
        {"stopped before it was due", 1, 10, -1, {{35, 0, 0}}},
        {"interval 0 schedules as 1 ms", 1, 0, 0, {{3, 4, 4}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        ExpiryCounter listener;
        listener.onExpired = [&](KTimer* t)
        {
            // The count is at least 1 inside the listener, so a stopAtCall of 0 or -1 does not
            // match and the timer keeps running.
            if (listener.calls == c.stopAtCall)
                t->stop();
        };
        // Started for real, but due so far ahead that only work() below fires it.
        KTimer t(&listener, 1000000, c.repeating, "w");
        t.start();
        const unsigned int due = t.getDueTime();
        // Changed after start(), so the due time already set stays and the new interval counts
        // from the first firing onwards.
        t.setInterval(c.interval);
        if (c.stopAtCall < 0)
            t.stop();
        for (const Step& s : c.steps)
        {
            SCOPED_TRACE(s.nowOffset);
            const int before = listener.calls;
            // Times are unsigned, and adding an offset of -1 wraps around to due - 1, one
            // millisecond before the timer is due.
            const unsigned int next = t.work(due + s.nowOffset);
            EXPECT_EQ(s.calls, listener.calls - before);
            EXPECT_EQ(s.dueOffset == kNothingDue ? 0u : due + s.dueOffset, next);
            // The value returned to the caller and the one stored in the timer must not drift
            // apart.
            EXPECT_EQ(next, t.getDueTime());
        }
        // A one-shot timer stays started after firing, until stop().
        EXPECT_EQ(c.stopAtCall == 0 ? 1 : 0, t.isStarted());
    }
}

TEST(TimerKTimer, ListenerRestartingItsOneShotTimerKeepsTheNewDueTime)
{
    ExpiryCounter listener;
    unsigned int before = 0, after = 0;
    listener.onExpired = [&](KTimer* t)
    {
        before = getMilliTime();
        // Restarts the timer while work() is still handling its expiry. A one-shot normally ends
        // with due time 0, and work() must not overwrite the new due time with that.
        t->start();
        after = getMilliTime();
    };
    KTimer t(&listener, 1000000, 0, "again");
    t.start();
    // Passes the timer's own due time as the present, so it fires at once although the real clock
    // is far from it.
    const unsigned int next = t.work(t.getDueTime());
    EXPECT_EQ(1, listener.calls.load());
    EXPECT_EQ(1, t.isStarted());
    // start() read the clock between the two samples, so the due time lies between them plus the
    // interval.
    EXPECT_GE(next, before + 1000000);
    EXPECT_LE(next, after + 1000000);
}

// ---------------------------------------------------------------- KTimer on the manager thread

TEST(TimerKTimer, RepeatingTimerHeldUpCatchesUpWithoutSkipping)
{
    struct Call
    {
        unsigned int due, at;
    };
    std::vector<Call> calls; // written on the manager thread only
    std::atomic<int> count{0};
    unsigned int holdEnd = 0;
    ExpiryCounter listener;
    listener.onExpired = [&](KTimer* t)
    {
        calls.push_back({t->getDueTime(), getMilliTime()});
        // The first call sleeps through three further due times, at 10, 20 and 30 ms after its
        // own. Those firings have to be made up afterwards.
        if (calls.size() == 1)
        {
            sleepMillis(35); // holds the manager, whose lock is held during the call
            holdEnd = getMilliTime();
        }
        if (calls.size() == 5)
            t->stop();
        // Set last, after the record was added and the fifth call stopped the timer. The test
        // thread reads the vector only after it has seen 5, when it no longer grows.
        count = static_cast<int>(calls.size());
    };
    KTimer t(&listener, 10, 1, "repeating");
    t.start();
    ASSERT_TRUE(waitUntil([&] { return count >= 5; })); // the fifth call stopped the timer
    ASSERT_EQ(5u, calls.size());
    for (size_t i = 1; i < calls.size(); ++i)
    {
        SCOPED_TRACE(i);
        // Due times advance by exactly the interval, however late the calls come, so a delay does
        // not shift the later schedule.
        EXPECT_EQ(calls[i - 1].due + 10, calls[i].due);
    }
    // The intervals missed during the hold came late, one call each.
    for (size_t i = 1; i <= 3; ++i)
        EXPECT_GE(calls[i].at, holdEnd);
}

TEST(TimerKTimer, OneShotFiresOnceAndStaysListedUntilStopped)
{
    ExpiryCounter listener;
    // Earlier tests may have left timers listed, so the counts are compared with this starting
    // value and not with zero.
    const int base = KTimerManager::instance()->getTimerCount();
    KTimer t(&listener, 10, 0, "once");
    t.start();
    ASSERT_TRUE(waitUntil([&] { return listener.calls >= 1; }));
    // Ten intervals, enough for a wrongly repeating timer to fire again.
    sleepMillis(100);
    EXPECT_EQ(1, listener.calls.load());
    EXPECT_EQ(1, t.isStarted());
    // After firing, a one-shot has no due time but still counts as started and stays in the
    // manager's list. Only stop() or deletion takes it out.
    EXPECT_EQ(0u, t.getDueTime());
    EXPECT_EQ(base + 1, KTimerManager::instance()->getTimerCount());

    EXPECT_EQ(1, t.stop());
    EXPECT_EQ(0, t.isStarted());
    // Dropped at the manager's next pass, at the latest after its 2-second wait.
    EXPECT_TRUE(waitUntil([&] { return KTimerManager::instance()->getTimerCount() == base; }));
    EXPECT_EQ(1, listener.calls.load());
}

TEST(TimerKTimer, ListenerMayStopOrDeleteTimers)
{
    const int base = KTimerManager::instance()->getTimerCount();

    ExpiryCounter stopping;
    stopping.onExpired = [&](KTimer* t)
    {
        if (stopping.calls == 3)
            t->stop();
    };
    KTimer s(&stopping, 5, 1, "stops");
    s.start();
    // The count falls back once the manager has dropped the timer that stopped itself. This also
    // tells the test that the third call has happened.
    ASSERT_TRUE(waitUntil([&] { return KTimerManager::instance()->getTimerCount() == base; }));
    sleepMillis(30);
    EXPECT_EQ(3, stopping.calls.load());
    EXPECT_EQ(0, s.isStarted());

    // Deleting itself, and another listed timer, from the manager thread.
    ExpiryCounter otherListener;
    // Not due for 1000 seconds, so it does not fire by itself. It is listed only to be deleted by
    // the listener of another timer.
    auto* other = new KTimer(&otherListener, 1000000, 0, "other");
    other->start();
    ExpiryCounter deleting;
    std::atomic<KTimer*> self{new KTimer(&deleting, 5, 1, "deletes")};
    deleting.onExpired = [&](KTimer* t)
    {
        // Both deletions run on the manager's own thread in the middle of its pass. A destructor
        // that waited there for the manager to let go would wait for itself, and the manager must
        // not use either timer after the listener returns.
        delete other;
        other = nullptr;
        EXPECT_EQ(t, self.load());
        // self becomes null before the destructor runs, so the test goes on to wait for the
        // manager's count as well.
        delete self.exchange(nullptr);
    };
    self.load()->start();
    ASSERT_TRUE(waitUntil([&] { return self.load() == nullptr; }));
    EXPECT_TRUE(waitUntil([&] { return KTimerManager::instance()->getTimerCount() == base; }));
    sleepMillis(30);
    EXPECT_EQ(1, deleting.calls.load());
    EXPECT_EQ(0, otherListener.calls.load());
}

// The manager is busy in another timer's listener while a started timer is deleted: delete must
// not return while the manager may still touch the timer, also when the listener outlasts the
// destructor's 500 polls.
TEST(TimerKTimer, DeleteReturnsOnlyAfterTheManagerDroppedTheTimer)
{
    for (int holdMs : {150, 800})
    {
        SCOPED_TRACE(holdMs);
        // Taken before the target and the blocker are started, so that exactly one extra timer is
        // expected after the deletion.
        const int base = KTimerManager::instance()->getTimerCount();
        ExpiryCounter idle;
        auto* target = new KTimer(&idle, 1000000, 1, "target");
        target->start();

        std::atomic<int> began{0}, ended{0};
        ExpiryCounter blocking;
        blocking.onExpired = [&](KTimer*)
        {
            began = 1;
            sleepMillis(holdMs);
            ended = 1;
        };
        KTimer blocker(&blocking, 1, 0, "blocker");
        blocker.start();
        // The deletion must begin while the manager is inside the blocker's listener. Without this
        // wait delete could finish before the hold starts, and nothing would be tested.
        ASSERT_TRUE(waitUntil([&] { return began.load() != 0; }));

        delete target;
        // ended is set at the end of the hold, so 1 proves that delete outwaited the listener.
        EXPECT_EQ(1, ended.load());
        // The blocker has fired but was not stopped, and a one-shot stays listed until then.
        EXPECT_EQ(base + 1, KTimerManager::instance()->getTimerCount()); // the blocker only
        EXPECT_EQ(0, idle.calls.load());
        blocker.stop();
    }
}

// ---------------------------------------------------------------- KTimerManager

TEST(TimerManager, ThreadEndsWithoutStartedTimersAndRestartsOnTheNextStart)
{
    ExpiryCounter listener;
    KTimer t(&listener, 5, 0, "once");
    t.start();
    KTimerManager* m = KTimerManager::instance();
    ASSERT_TRUE(waitUntil([&] { return listener.calls >= 1; }));
    // The timer has fired but still counts as started, and that is enough to keep the thread
    // running.
    EXPECT_EQ(1, m->isActive());

    t.stop();
    // With the last started timer stopped, the thread ends by itself. The manager object stays, as
    // the unchanged pointer below confirms.
    ASSERT_TRUE(waitUntil([&] { return !m->isActive(); }));
    EXPECT_EQ(m, KTimerManager::instance());

    // Starting the same timer again must bring the thread back, and the second call proves that it
    // really fires.
    t.start();
    EXPECT_TRUE(waitUntil([&] { return listener.calls >= 2; }));
    EXPECT_EQ(1, m->isActive());
    t.stop();
}

// A timer started by the listener of the last active timer, which stops itself, must keep the
// thread alive and fire.
TEST(TimerManager, TimerStartedByTheLastActiveTimersListenerFires)
{
    ExpiryCounter second;
    KTimer next(&second, 20, 0, "next");
    ExpiryCounter first;
    first.onExpired = [&](KTimer* t)
    {
        // The order matters: after stop() no started timer is left for a moment, and next.start()
        // then runs on the manager's thread before the pass is over. If the manager decided to end
        // on the strength of that moment, next would not fire.
        t->stop();
        next.start();
    };
    KTimer last(&first, 5, 0, "last");
    last.start();
    EXPECT_TRUE(waitUntil([&] { return second.calls >= 1; }));
    next.stop();
}

// While the manager sleeps its full 2 seconds (only a far timer is listed), starting a short timer
// must wake it to recompute its wait.
TEST(TimerManager, StartWakesTheWaitingManager)
{
    ExpiryCounter farListener;
    KTimer far(&farListener, 1000000, 0, "far");
    const unsigned int farStartedAt = getMilliTime();
    far.start();
    sleepMillis(50); // the manager is in its long wait now

    // Zero means not fired yet, and the wait below ends on the first other value.
    std::atomic<unsigned int> firedAt{0};
    ExpiryCounter nearListener;
    nearListener.onExpired = [&](KTimer*) { firedAt = getMilliTime(); };
    // Due in 20 ms, long before the manager would wake by itself.
    KTimer near(&nearListener, 20, 0, "near");
    near.start();
    ASSERT_TRUE(waitUntil([&] { return firedAt.load() != 0; }));
    // Without the wake the manager would sleep through its whole 2000-ms wait, which began after
    // far.start(); that end (less the clock's rounding) is the bound, not a guess at the machine's
    // speed.
    EXPECT_LT(firedAt - farStartedAt, 1999u);
    near.stop();
    far.stop();
}

TEST(TimerManager, ShutdownDeletesTheManagerWhileTimersExist)
{
    ExpiryCounter repeatingListener, farListener;
    // Both timers live on the heap, so the test can choose to delete one while no manager exists
    // and the other after a new one was made.
    auto* repeating = new KTimer(&repeatingListener, 5, 1, "repeating");
    auto* far = new KTimer(&farListener, 1000000, 0, "far");
    repeating->start();
    far->start();
    ASSERT_TRUE(waitUntil([&] { return repeatingListener.calls >= 1; }));

    // Takes the manager away while a repeating timer is running and a far one is pending. The
    // timers themselves are not deleted and remain with their owners.
    OrvikSystem::shutdown();
    EXPECT_EQ(0, KTimerManager::IsInstanceAllocated());
    // Neither timer was stopped by the test, so the shutdown itself has to mark both as not
    // started.
    EXPECT_EQ(0, repeating->isStarted());
    EXPECT_EQ(0, far->isStarted());
    // Sampled after the shutdown. The pause that follows covers ten intervals, in which a
    // surviving thread would raise the count.
    const int calls = repeatingListener.calls;
    sleepMillis(50);
    EXPECT_EQ(calls, repeatingListener.calls.load());

    // The owners delete their timers afterwards; nothing refers to the deleted manager.
    delete far;

    // A later start creates a new manager.
    repeating->start();
    EXPECT_EQ(1, KTimerManager::IsInstanceAllocated());
    EXPECT_TRUE(waitUntil([&] { return repeatingListener.calls > calls; }));
    delete repeating;
    // The new manager had listed only this one timer, so after the deletion its count must be
    // exactly zero and no base value is needed.
    EXPECT_EQ(0, KTimerManager::instance()->getTimerCount());
}
