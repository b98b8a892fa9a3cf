#pragma once

namespace Vn
{

struct KLockRecord;

// A recursive lock: the thread that holds it may enter again, and every Enter needs one Leave.
// Entering again costs one atomic add and no system call.
//
// A thread that ends while holding the lock (a KThread cancelled by Kill) does not leave it held
// for ever: the next thread to enter takes it over, with the count starting afresh.
class KLock
{
public:
    KLock();
    virtual ~KLock();

    KLock(const KLock&) = delete;
    KLock& operator=(const KLock&) = delete;

    // Returns the new entry count of the calling thread.
    int Enter();
    void Leave();
    // Destroys and re-creates the lock, free and with count 0. Only when no thread uses it.
    void Reset();

    // 1 when the calling thread holds the lock.
    int isOwnedByCurrentThread() const;

private:
    friend class KEvent;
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
