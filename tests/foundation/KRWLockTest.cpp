/*
 * Drives a KRWLock from several threads and checks who may hold it together: mode 1 enters for
 * writing, mode 0 for reading. Visitor threads stamp their entry and exit from one counter, so
 * order is judged by comparing numbers, while short sleeps give a thread time to block. The main
 * thread must give back its own holds before a Visitor goes out of scope, since the destructor
 * joins a thread that may be waiting for them.
 */
#include "KRWLock.h"
#include "KTime.h"

#include "TestWait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace Vn;

namespace
{

// A thread that enters the lock in one mode, notes when it got in and left (as positions in a
// shared sequence), holds it for holdMs and leaves.
class Visitor
{
public:
    Visitor(KRWLock& lock, int write, std::atomic<int>& sequence, unsigned int holdMs = 0)
        : thread(
              [this, &lock, write, &sequence, holdMs]
              {
                  lock.Enter(write);
                  // Stamps start at 1, which keeps 0 free to mean "not yet". Both are taken while
                  // the lock is held, so whoever enters after a writer has a larger number than
                  // that writer's exit.
                  in.store(sequence.fetch_add(1) + 1);
                  sleepMillis(holdMs);
                  out.store(sequence.fetch_add(1) + 1);
                  lock.Leave(write);
              })
    {
    }
    ~Visitor() { thread.join(); }

    // The stamps are declared before the thread because members are built in that order and the
    // thread may write them as soon as it starts.
    std::atomic<int> in{0}; // 0 until it got in
    std::atomic<int> out{0};
    std::thread thread;
};

} // namespace

TEST(KRWLockTest, WriterMayEnterAgainForWritingAndReading)
{
    KRWLock lock;
    std::atomic<int> sequence{0};
    lock.Enter(1);
    lock.Enter(1);
    lock.Enter(0);
    EXPECT_EQ(lock.getWriterCount(), 2);
    EXPECT_EQ(lock.getReaderCount(), 1);

    Visitor writer(lock, 1, sequence);
    Visitor reader(lock, 0, sequence);
    lock.Leave(0);
    lock.Leave(1);
    sleepMillis(60);
    EXPECT_EQ(writer.in.load(), 0) << "a writer got in while the recursive writer still held it";
    EXPECT_EQ(reader.in.load(), 0) << "a reader got in while the writer still held it";
    lock.Leave(1);
    EXPECT_TRUE(waitUntil([&] { return writer.out.load() != 0 && reader.out.load() != 0; }));
}

TEST(KRWLockTest, ReadersArrivingWhileAWriterWaitsGoAfterIt)
{
    KRWLock lock;
    std::atomic<int> sequence{0};
    lock.Enter(1);
    Visitor writer(lock, 1, sequence, 30);
    sleepMillis(50); // the writer is waiting now
    Visitor reader(lock, 0, sequence);
    sleepMillis(50);
    EXPECT_EQ(writer.in.load(), 0);
    EXPECT_EQ(reader.in.load(), 0);
    lock.Leave(1);

    ASSERT_TRUE(waitUntil([&] { return reader.in.load() != 0; }));
    // An exit stamp still at 0 would let the next comparison pass. Expected are 1 and 2 for the
    // writer, then 3 for the reader.
    EXPECT_NE(writer.out.load(), 0);
    EXPECT_GT(reader.in.load(), writer.out.load()) << "the reader overtook the waiting writer";
}

TEST(KRWLockTest, WriterWaitsForActiveReadersWhoMayStillBeJoined)
{
    KRWLock lock;
    std::atomic<int> sequence{0};
    lock.Enter(0);
    Visitor writer(lock, 1, sequence);
    sleepMillis(50);
    EXPECT_EQ(writer.in.load(), 0) << "the writer did not wait for the reader";

    // Readers are active, so a new one is not held back by the waiting writer.
    Visitor reader(lock, 0, sequence, 50);
    EXPECT_TRUE(waitUntil([&] { return reader.in.load() != 0; }));
    EXPECT_EQ(writer.in.load(), 0);

    // The second reader may still be inside for its 50 ms, so the writer has to outwait it too:
    // reader stamps 1 and 2, writer 3.
    lock.Leave(0);
    ASSERT_TRUE(waitUntil([&] { return writer.in.load() != 0; }));
    EXPECT_GT(writer.in.load(), reader.out.load()) << "the writer got in beside a reader";
}

TEST(KRWLockTest, NeverAWriterBesideAnyoneElse)
{
    KRWLock lock;
    std::atomic<int> readersIn{0}, writersIn{0}, violations{0};
    long first = 0, second = 0; // written only by writers, always equal outside a write
    std::atomic<int> inconsistentReads{0};
    std::vector<std::thread> threads;
    for (int w = 0; w < 2; ++w)
        threads.emplace_back(
            [&, w]
            {
                for (int i = 0; i < 1500; ++i)
                {
                    lock.Enter(1);
                    // Each side raises its own counter before looking at the other's, so if a
                    // reader and a writer overlap here, at least one of them notices.
                    if (writersIn.fetch_add(1) != 0 || readersIn.load() != 0)
                        violations.fetch_add(1);
                    // With w 0 or 1, each writer nests its holds in 500 of its 1500 rounds. Both
                    // totals rise by one either way.
                    if (i % 3 == w)
                    {
                        lock.Enter(1); // recursive, as code calling itself would
                        lock.Enter(0);
                        ++first;
                        lock.Leave(0);
                        lock.Leave(1);
                    }
                    else
                        ++first;
                    ++second;
                    // Must come before Leave, or the next thread in could see the old count and
                    // report a false violation.
                    writersIn.fetch_sub(1);
                    lock.Leave(1);
                }
            });
    for (int r = 0; r < 3; ++r)
        threads.emplace_back(
            [&]
            {
                for (int i = 0; i < 3000; ++i)
                {
                    lock.Enter(0);
                    readersIn.fetch_add(1);
                    if (writersIn.load() != 0)
                        violations.fetch_add(1);
                    if (first != second)
                        inconsistentReads.fetch_add(1);
                    readersIn.fetch_sub(1);
                    lock.Leave(0);
                }
            });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(violations.load(), 0);
    EXPECT_EQ(inconsistentReads.load(), 0);
    EXPECT_EQ(first, 3000);
    EXPECT_EQ(second, 3000);
    EXPECT_EQ(lock.getReaderCount(), 0);
    EXPECT_EQ(lock.getWriterCount(), 0);
}

TEST(KRWLockTest, ResetClearsStaleCounts)
{
    KRWLock lock;
    // Raises the count without entering, like readers that never left: 2 up and 1 down leaves 1.
    lock.incReaderCount();
    lock.incReaderCount();
    lock.decReaderCount();
    EXPECT_EQ(lock.getReaderCount(), 1);
    lock.Reset();
    EXPECT_EQ(lock.getReaderCount(), 0);
    EXPECT_EQ(lock.getWriterCount(), 0);

    std::atomic<int> sequence{0};
    Visitor writer(lock, 1, sequence);
    EXPECT_TRUE(waitUntil([&] { return writer.out.load() != 0; })) << "a stale reader held the writer";
}
