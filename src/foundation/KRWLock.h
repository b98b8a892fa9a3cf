#pragma once

#include "KEvent.h"
#include "KLock.h"

#include <atomic>
#include <pthread.h>

namespace Vn
{

// A reader/writer lock with writer preference: while a writer waits, new readers are held back
// (unless readers are already active) and the writer waits for the active readers to leave. The
// writing thread may enter again, for writing (recursively) or for reading. Waits poll in steps of
// 10 ms on the events.
class KRWLock
{
public:
    KRWLock() = default;
    virtual ~KRWLock() = default;

    KRWLock(const KRWLock&) = delete;
    KRWLock& operator=(const KRWLock&) = delete;

    void Enter(int write);
    void Leave(int write);
    // Counts to 0, both events and both locks re-created. Only when nobody uses the lock.
    void Reset();

    int getReaderCount() const { return readers.load(); }
    int getWriterCount() const { return writerDepth.load(); }
    void incReaderCount() { readers.fetch_add(1); }
    // Notifies the readers-left event when the count falls to 0 or below.
    void decReaderCount();

private:
    KLock writerGate;
    KLock stateLock;
    std::atomic<int> readers{0};
    std::atomic<int> writerDepth{0};
    std::atomic<int> waitingWriters{0};
    pthread_t writingThread{};
    int hasWriter = 0; // guarded by stateLock
    KEvent writerLeft;
    KEvent readersLeft;
};

} // namespace Vn
