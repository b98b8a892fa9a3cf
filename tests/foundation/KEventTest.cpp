/*
 * Exercises the timed, unlimited and locked waits of the event classes with real threads and a
 * real clock. KEvent tests sleep until the helper threads are probably waiting, or repeat Notify
 * until a flag shows the wake-up, because a Notify made before the wait has no effect.
 * KLockedEvent tests change and test their shared state between Enter and Leave, so there a
 * wake-up cannot fall between the test and the wait. Lambdas capture locals by reference, so each
 * thread is joined before those locals go out of scope.
 */
#include "KEvent.h"
#include "KTime.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace Vn;

namespace
{

uint64_t elapsedMsSince(uint64_t ticks)
{
    // Integer division drops the fraction: 49.9 ms counts as 49, which is why lower bounds in the
    // tests sit one below the requested wait.
    return (getHighResolutionTime() - ticks) / 1000000;
}

} // namespace

TEST(KEventTest, TimedWaitWithoutNotifyRunsItsTime)
{
    // Includes a Notify made before the wait: the event keeps no state, so it must not end it.
    for (int notifyFirst = 0; notifyFirst < 2; ++notifyFirst)
    {
        KEvent event;
        if (notifyFirst)
            event.Notify();
        const uint64_t start = getHighResolutionTime();
        event.WaitMs(50);
        const uint64_t waited = elapsedMsSince(start);
        EXPECT_GE(waited, 49u) << "notifyFirst " << notifyFirst;
        EXPECT_LT(waited, 2000u) << "notifyFirst " << notifyFirst;
    }
}

TEST(KEventTest, NotifyWakesEveryWaiter)
{
    KEvent event;
    constexpr int kWaiters = 3;
    std::atomic<int> ready{0};
    std::atomic<uint64_t> waited[kWaiters];
    std::vector<std::thread> threads;
    for (int i = 0; i < kWaiters; ++i)
    {
        waited[i].store(0);
        // i is captured by value because the loop changes it while the threads run.
        threads.emplace_back(
            [&, i]
            {
                ready.fetch_add(1);
                const uint64_t start = getHighResolutionTime();
                // The long limit only bounds the test: a waiter that Notify misses runs into it.
                event.WaitMs(5000);
                waited[i].store(elapsedMsSince(start) + 1);
            });
    }
    // ready is raised before WaitMs is called, so a full count only shows that each thread is
    // about to wait; the sleep that follows covers the remaining gap.
    while (ready.load() < kWaiters)
        sleepMillis(1);
    sleepMillis(150); // all of them are inside the wait by now
    event.Notify();
    for (auto& t : threads)
        t.join();
    for (int i = 0; i < kWaiters; ++i)
        EXPECT_LT(waited[i].load(), 2500u) << "waiter " << i << " was not woken";
}

TEST(KEventTest, WaitWithoutLimitEndsOnlyByNotify)
{
    // Zero and negative limits both have to mean "no limit", not "return at once".
    for (int ms : {0, -5})
    {
        KEvent event;
        std::atomic<int> woken{0};
        std::thread waiter(
            [&]
            {
                event.WaitMs(ms);
                woken.store(1);
            });
        sleepMillis(150);
        EXPECT_EQ(woken.load(), 0) << "WaitMs(" << ms << ") ended by itself";
        // Repeated, since a wait may not have begun yet on a loaded machine.
        while (!woken.load())
        {
            event.Notify();
            sleepMillis(5);
        }
        waiter.join();
    }
}

// The two threads alternate strictly: in round 1 the main thread sets produced to 1, notifies and
// waits; the consumer then sets consumed to 1 and notifies back. One lost wake-up in any of the
// 2000 rounds would hang the test.
TEST(KEventTest, LockedEventLosesNoWakeUpWhenTheConditionIsTestedUnderItsLock)
{
    KLockedEvent event;
    int produced = 0; // guarded by the event's lock
    int consumed = 0;
    std::thread consumer(
        [&]
        {
            for (int i = 1; i <= 2000; ++i)
            {
                event.Enter();
                while (produced < i)
                    event.Wait();
                consumed = i;
                event.Notify();
                event.Leave();
            }
        });
    for (int i = 1; i <= 2000; ++i)
    {
        event.Enter();
        produced = i;
        event.Notify();
        while (consumed < i)
            event.Wait();
        event.Leave();
    }
    consumer.join();
    EXPECT_EQ(consumed, 2000);
}

TEST(KEventTest, LockedWaitReleasesARecursiveHoldAndRestoresIt)
{
    KLockedEvent event;
    std::atomic<int> otherIn{0};
    event.Enter();
    event.Enter();
    std::thread other(
        [&]
        {
            event.Enter(); // possible only while the main thread waits
            otherIn.store(1);
            event.Notify();
            event.Leave();
        });
    // The wait has to give up both entries, or the other thread could never set otherIn. The 20 ms
    // limit makes the loop test the flag again even without a notification.
    while (!otherIn.load())
        event.WaitMs(20);
    other.join();

    // Still held twice: after one Leave another thread cannot get in.
    event.Leave();
    std::atomic<int> thirdIn{0};
    std::thread third(
        [&]
        {
            event.Enter();
            thirdIn.store(1);
            event.Leave();
        });
    sleepMillis(50);
    EXPECT_EQ(thirdIn.load(), 0) << "the wait did not restore the entry count";
    event.Leave();
    third.join();
    EXPECT_EQ(thirdIn.load(), 1);
}

TEST(KEventTest, ResetEventStillWaitsAndWakes)
{
    KEvent event;
    event.Reset();
    const uint64_t start = getHighResolutionTime();
    event.WaitMs(30);
    EXPECT_GE(elapsedMsSince(start), 29u);

    std::atomic<int> woken{0};
    std::thread waiter(
        [&]
        {
            event.Wait();
            woken.store(1);
        });
    while (!woken.load())
    {
        event.Notify();
        sleepMillis(5);
    }
    waiter.join();
}
