#include "KTime.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <pthread.h>
#include <thread>

using namespace Vn;

namespace
{
constexpr uint64_t kMs = 1000000; // nanoseconds
constexpr uint64_t kMaxU64 = ~uint64_t(0);
} // namespace

TEST(KTimeTest, MilliTimeConversionTruncatesAndSaturates)
{
    struct Case
    {
        uint64_t start, now;
        unsigned int expected;
    };
    const Case cases[] = {
        {0, 0, 0},
        {0, kMs - 1, 0},
        {0, kMs, 1},
        {5 * kMs, 5 * kMs + 1999999, 1},
        {kMs, 0, 0},                                            // a clock going back never wraps
        {0, 4294967295ull * kMs, 4294967295u},                  // the last exact value
        {0, 4294967295ull * kMs + kMs - 1, 4294967295u},        // still within it
        {0, 4294967296ull * kMs, 4294967295u},                  // the first one past it saturates
        {0, kMaxU64, 4294967295u},                              // no overflow on the largest span
        {kMaxU64 - 3 * kMs, kMaxU64, 3},                        // big absolute tick values
        {1000 * kMs, 1000 * kMs + 86400000ull * kMs, 86400000}, // one day
    };
    for (const Case& c : cases)
        EXPECT_EQ(milliTimeBetween(c.start, c.now), c.expected) << c.start << " -> " << c.now;
}

TEST(KTimeTest, FirstCallInAFreshProcessReturnsZero)
{
    // Only a new process has not called getMilliTime yet: the threadsafe style re-runs this test
    // in a freshly executed copy of the program.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            sleepMillis(30); // time passing before the first call must not count
            const unsigned int first = getMilliTime();
            sleepMillis(30);
            const unsigned int second = getMilliTime();
            std::exit(first == 0 && second >= 30 && second < 5000 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(KTimeTest, ClocksAdvanceWithSleep)
{
    const unsigned int ms0 = getMilliTime();
    const uint64_t ns0 = getHighResolutionTime();
    sleepMillis(200);
    const uint64_t ns1 = getHighResolutionTime();
    const unsigned int ms1 = getMilliTime();

    EXPECT_GE(ns1 - ns0, 200 * kMs);
    EXPECT_GE(ms1 - ms0, 200u);
    EXPECT_LT(ms1 - ms0, 5000u); // a loaded machine may add much, but not seconds more
    // Both are the same clock: the millisecond count agrees with the tick difference.
    const uint64_t tickMs = (ns1 - ns0) / kMs;
    EXPECT_LE(ms1 - ms0, tickMs + 2);
    EXPECT_GE(ms1 - ms0 + 2, tickMs);
}

namespace
{
std::atomic<int> signalsSeen{0};
void countSignal(int)
{
    signalsSeen.fetch_add(1);
}
} // namespace

TEST(KTimeTest, SleepResumesAfterSignals)
{
    struct sigaction action = {};
    struct sigaction previous = {};
    action.sa_handler = countSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0; // no SA_RESTART: nanosleep returns EINTR
    ASSERT_EQ(sigaction(SIGUSR1, &action, &previous), 0);
    signalsSeen.store(0);

    const pthread_t sleeper = pthread_self();
    std::atomic<int> stop{0};
    std::thread interrupter(
        [&]
        {
            while (!stop.load())
            {
                pthread_kill(sleeper, SIGUSR1);
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        });
    const uint64_t before = getHighResolutionTime();
    sleepMillis(250);
    const uint64_t slept = getHighResolutionTime() - before;
    stop.store(1);
    interrupter.join();
    sigaction(SIGUSR1, &previous, nullptr);

    EXPECT_GT(signalsSeen.load(), 0);
    EXPECT_GE(slept, 250 * kMs) << "the sleep ended at a signal";
}
