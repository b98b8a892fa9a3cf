#pragma once

#include "KEvent.h"
#include "KLock.h"

#include <atomic>
#include <cstdint>

namespace Vn
{

// A reader/writer lock with writer preference: while a writer waits, new readers are held back
// (unless readers are already active) and the writer waits for the active readers to leave. The
// writing thread may enter again, for writing (recursively) or for reading; every Enter needs a
// Leave of the same mode. Waits poll in steps of 10 ms on the events.
class KRWLock
{
public:
    KRWLock() = default;
    virtual ~KRWLock() = default;

    KRWLock(const KRWLock&) = delete;
    KRWLock& operator=(const KRWLock&) = delete;

    // write: 1 for writing, 0 for reading.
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
    // Guards writingThread, and makes a writer's "no readers, so take it" and a reader's "count
    // myself, then check for a writer" exclusive, so that a reader and a writer never both get in.
    KLock stateLock;
    std::atomic<int> readers{0};
    std::atomic<int> writerDepth{0};
    std::atomic<int> waitingWriters{0};
    uint64_t writingThread = 0; // currentThreadToken() of the writer, 0 when none
    KEvent writerLeft;
    KEvent readersLeft;
};

} // namespace Vn
