/*
 * Admits either several readers or one writing thread, by keeping a count for each side and
 * polling an event until the other side's count is 0. Enter raises a count and Leave lowers it;
 * the Leave that brings it to 0 notifies the event the other side waits on. writingThread names
 * the writer, whose further Enters pass without waiting.
 */
#include "KRWLock.h"

namespace Vn
{

namespace
{
constexpr int kPollMs = 10;
} // namespace

void KRWLock::Enter(int write)
{
    const uint64_t me = currentThreadToken();
    stateLock.Enter();
    const int isWriter = writingThread == me;
    stateLock.Leave();
    // Only the writer itself stores its own token, so the answer still holds after stateLock is
    // released.
    if (isWriter)
    {
        if (write)
            writerDepth.fetch_add(1);
        else
            readers.fetch_add(1);
        return;
    }

    if (write)
    {
        KLockGuard gate(writerGate); // one writer at a time gets this far
        waitingWriters.fetch_add(1);
        for (;;)
        {
            while (writerDepth.load() != 0)
                writerLeft.WaitMs(kPollMs);
            while (readers.load() != 0)
                readersLeft.WaitMs(kPollMs);
            KLockGuard state(stateLock);
            // The waits above read the counts without stateLock, so a reader may have entered
            // since; test again before taking the lock.
            if (readers.load() == 0 && writerDepth.load() == 0)
            {
                writerDepth.fetch_add(1);
                writingThread = me;
                break;
            }
        }
        waitingWriters.fetch_sub(1);
        return;
    }

    for (;;)
    {
        while (writerDepth.load() != 0 || (waitingWriters.load() > 0 && readers.load() <= 0))
            writerLeft.WaitMs(kPollMs);
        KLockGuard state(stateLock);
        readers.fetch_add(1);
        if (writerDepth.load() == 0)
            return;
        // Take the count back, or later writers would wait for a reader that never got in.
        decReaderCount();
    }
}

void KRWLock::Leave(int write)
{
    if (!write)
    {
        decReaderCount();
        return;
    }
    int left;
    {
        // Decrement and clear together: a writer that got in between must not lose its record.
        KLockGuard state(stateLock);
        left = writerDepth.fetch_sub(1) - 1;
        if (left <= 0)
            writingThread = 0;
    }
    if (left <= 0)
        writerLeft.Notify();
}

void KRWLock::decReaderCount()
{
    if (readers.fetch_sub(1) - 1 <= 0)
        readersLeft.Notify();
}

void KRWLock::Reset()
{
    readers.store(0);
    writerDepth.store(0);
    waitingWriters.store(0);
    writingThread = 0;
    writerLeft.Reset();
    readersLeft.Reset();
    writerGate.Reset();
    stateLock.Reset();
}

} // namespace Vn
