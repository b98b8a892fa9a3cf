#include "KLock.h"

#include <atomic>
#include <cerrno>
#include <new>

namespace Vn
{

namespace
{
std::atomic<uint64_t> nextThreadToken{1};
thread_local uint64_t threadToken = 0;
} // namespace

uint64_t currentThreadToken()
{
    if (threadToken == 0)
        threadToken = nextThreadToken.fetch_add(1, std::memory_order_relaxed);
    return threadToken;
}

// The mutex is robust: when its holder ends without unlocking, the next locker is told so
// (EOWNERDEAD) and takes the mutex over instead of waiting for ever.
struct KLockRecord
{
    pthread_mutex_t mutex;
    std::atomic<int> count{0};
    // Token of the holding thread, 0 when free. Written only by the holder, under the mutex; read
    // without it only to recognise the calling thread itself.
    std::atomic<uint64_t> owner{0};
};

namespace
{

void initMutex(pthread_mutex_t* m)
{
    pthread_mutexattr_t attr;
    if (pthread_mutexattr_init(&attr) == 0)
    {
        pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST);
        int rc = pthread_mutex_init(m, &attr);
        pthread_mutexattr_destroy(&attr);
        if (rc == 0)
            return;
    }
    if (pthread_mutex_init(m, nullptr) != 0)
        throw std::bad_alloc();
}

// Locks the mutex; a mutex left by a dead holder is repaired and its count restarted.
void lockMutex(KLockRecord* r)
{
    if (pthread_mutex_lock(&r->mutex) == EOWNERDEAD)
    {
        pthread_mutex_consistent(&r->mutex);
        r->count.store(0);
    }
}

} // namespace

KLock::KLock() : rec(new KLockRecord)
{
    initMutex(&rec->mutex);
}

KLock::~KLock()
{
    pthread_mutex_destroy(&rec->mutex);
    delete rec;
}

int KLock::Enter()
{
    const uint64_t me = currentThreadToken();
    if (rec->owner.load(std::memory_order_relaxed) != me)
    {
        lockMutex(rec);
        rec->owner.store(me, std::memory_order_relaxed);
    }
    return rec->count.fetch_add(1) + 1;
}

void KLock::Leave()
{
    if (rec->owner.load(std::memory_order_relaxed) != currentThreadToken())
        return;
    if (rec->count.fetch_sub(1) - 1 <= 0)
    {
        rec->count.store(0);
        rec->owner.store(0, std::memory_order_relaxed);
        pthread_mutex_unlock(&rec->mutex);
    }
}

void KLock::Reset()
{
    pthread_mutex_destroy(&rec->mutex);
    rec->count.store(0);
    rec->owner.store(0);
    initMutex(&rec->mutex);
}

int KLock::isOwnedByCurrentThread() const
{
    return rec->owner.load(std::memory_order_relaxed) == currentThreadToken() && rec->count.load() > 0;
}

void KLock::waitCondition(pthread_cond_t* cond, const timespec* deadline)
{
    // While the thread waits, others may take the mutex: the bookkeeping must show it free, and
    // must show this thread as the holder again however the wait ends (a cancellation unwinds
    // through here with the mutex re-acquired).
    struct Restore
    {
        KLockRecord* r;
        uint64_t owner;
        int count;
        ~Restore()
        {
            r->owner.store(owner, std::memory_order_relaxed);
            r->count.store(count);
        }
    } restore{rec, rec->owner.load(std::memory_order_relaxed), rec->count.load()};
    rec->owner.store(0, std::memory_order_relaxed);
    rec->count.store(0);

    const int rc =
        deadline ? pthread_cond_timedwait(cond, &rec->mutex, deadline) : pthread_cond_wait(cond, &rec->mutex);
    if (rc == EOWNERDEAD)
        pthread_mutex_consistent(&rec->mutex);
}

} // namespace Vn
