#pragma once

#include <cstdint>
#include <pthread.h>
#include <time.h>

namespace Vn
{

struct KLockRecord;

// An identity of the calling thread that no other thread of the process ever has, unlike
// pthread_t values, which are reused after a thread ends. Never 0.
uint64_t currentThreadToken();

// A recursive lock: the thread that holds it may enter again, and every Enter needs one Leave.
// Entering again costs one atomic add and no system call.
//
// A thread that ends while holding the lock (a KThread cancelled by Kill) does not leave it held
// for ever: the next thread to enter takes it over, with the count starting afresh. What the lock
// guarded may then be half-changed, but nobody hangs.
class KLock
{
public:
    KLock();
    virtual ~KLock();

    KLock(const KLock&) = delete;
    KLock& operator=(const KLock&) = delete;

    // Returns the new entry count of the calling thread.
    int Enter();
    // A Leave by a thread that does not hold the lock is ignored, so that it can neither release
    // another thread's lock nor drive the count below zero.
    void Leave();
    // Destroys and re-creates the lock, free and with count 0. Only when no thread uses it.
    void Reset();

    // 1 when the calling thread holds the lock.
    int isOwnedByCurrentThread() const;

private:
    friend class KEvent;
    // For KEvent, whose condition variable uses this lock's mutex. The caller holds the lock;
    // the wait releases it completely (whatever the entry count) and holds it again with the same
    // count on return, also when the thread is cancelled inside the wait. deadline null: no limit.
    void waitCondition(pthread_cond_t* cond, const timespec* deadline);

    KLockRecord* rec;
};

// Holds a KLock for the lifetime of a scope.
class KLockGuard
{
public:
    explicit KLockGuard(KLock& l) : lock(l) { lock.Enter(); }
    ~KLockGuard() { lock.Leave(); }
    KLockGuard(const KLockGuard&) = delete;
    KLockGuard& operator=(const KLockGuard&) = delete;

private:
    KLock& lock;
};

} // namespace Vn
