#include "KLock.h"
#include "KTime.h"

#include "TestWait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <set>
#include <thread>
#include <vector>

using namespace Vn;

namespace
{

// Runs a thread that enters lock once and records that it got in; it leaves at once.
class Contender
{
public:
    explicit Contender(KLock& lock)
        : thread(
              [this, &lock]
              {
                  lock.Enter();
                  entered.store(1);
                  lock.Leave();
              })
    {
    }
    ~Contender() { thread.join(); }
    int hasEntered() const { return entered.load(); }

    std::atomic<int> entered{0};
    std::thread thread;
};

} // namespace

TEST(KLockTest, RecursiveEntryNeedsOneLeavePerEnter)
{
    KLock lock;
    EXPECT_EQ(lock.Enter(), 1);
    EXPECT_EQ(lock.Enter(), 2);
    EXPECT_EQ(lock.isOwnedByCurrentThread(), 1);

    Contender other(lock);
    sleepMillis(50);
    EXPECT_EQ(other.hasEntered(), 0);

    lock.Leave();
    EXPECT_EQ(lock.isOwnedByCurrentThread(), 1);
    sleepMillis(50);
    EXPECT_EQ(other.hasEntered(), 0) << "one Leave released a lock entered twice";

    lock.Leave();
    EXPECT_EQ(lock.isOwnedByCurrentThread(), 0);
    EXPECT_TRUE(waitUntil([&] { return other.hasEntered() == 1; }));
}

TEST(KLockTest, ExcludesOtherThreadsUnderContention)
{
    KLock lock;
    long counter = 0; // deliberately not atomic: the lock is what protects it
    int insideAtOnce = 0;
    std::atomic<int> overlaps{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back(
            [&]
            {
                for (int i = 0; i < 5000; ++i)
                {
                    lock.Enter();
                    if (++insideAtOnce != 1)
                        overlaps.fetch_add(1);
                    EXPECT_EQ(lock.Enter(), 2);
                    ++counter;
                    lock.Leave();
                    --insideAtOnce;
                    lock.Leave();
                }
            });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(counter, 4 * 5000);
    EXPECT_EQ(overlaps.load(), 0);
}

TEST(KLockTest, LeaveByAThreadThatDoesNotHoldItIsIgnored)
{
    KLock lock;
    lock.Enter();
    std::thread([&] { lock.Leave(); }).join();
    EXPECT_EQ(lock.isOwnedByCurrentThread(), 1);

    Contender other(lock);
    sleepMillis(50);
    EXPECT_EQ(other.hasEntered(), 0) << "a stray Leave released the holder's lock";
    lock.Leave();
    EXPECT_TRUE(waitUntil([&] { return other.hasEntered() == 1; }));

    // A Leave too many by the former holder changes nothing either.
    lock.Leave();
    EXPECT_EQ(lock.Enter(), 1);
    lock.Leave();
}

TEST(KLockTest, LockOfAThreadThatEndedHoldingItIsTakenOver)
{
    // On the heap: when the take-over fails, the stuck thread keeps using it and it is left alone.
    auto lock = std::make_unique<KLock>();
    std::thread(
        [&]
        {
            lock->Enter();
            lock->Enter();
        })
        .join();

    // Entered from a helper so that a broken take-over shows as a failure instead of a hang.
    std::atomic<int> count{0};
    KLock* raw = lock.get();
    std::thread taker(
        [raw, &count]
        {
            const int n = raw->Enter();
            raw->Leave();
            count.store(n);
        });
    if (!waitUntil([&] { return count.load() != 0; }))
    {
        taker.detach();
        lock.release();
        FAIL() << "the lock of a dead thread blocks for ever";
    }
    taker.join();
    EXPECT_EQ(count.load(), 1) << "the dead holder's count was not restarted";
    EXPECT_EQ(lock->Enter(), 1);
    lock->Leave();
}

TEST(KLockTest, ResetLeavesTheLockFreeWithCountZero)
{
    KLock lock;
    lock.Enter();
    lock.Enter();
    lock.Leave();
    lock.Leave();
    lock.Reset();
    EXPECT_EQ(lock.isOwnedByCurrentThread(), 0);
    EXPECT_EQ(lock.Enter(), 1);
    Contender other(lock);
    sleepMillis(20);
    EXPECT_EQ(other.hasEntered(), 0);
    lock.Leave();
    EXPECT_TRUE(waitUntil([&] { return other.hasEntered() == 1; }));
}

TEST(KLockTest, ThreadTokensAreNeverReused)
{
    // pthread_t values come back after a thread ends; the tokens must not.
    std::set<uint64_t> seen;
    const uint64_t mine = currentThreadToken();
    EXPECT_NE(mine, 0u);
    EXPECT_EQ(currentThreadToken(), mine);
    seen.insert(mine);
    for (int i = 0; i < 50; ++i)
    {
        uint64_t token = 0;
        std::thread([&] { token = currentThreadToken(); }).join();
        EXPECT_NE(token, 0u);
        EXPECT_TRUE(seen.insert(token).second) << "token " << token << " reused";
    }
}
