#include "KTimer.h"

#include "KTime.h"

#include <cstdint>
#include <mutex>

namespace Vn
{

namespace
{

constexpr unsigned int kMaxWaitMs = 2000;
constexpr int kDropPolls = 500;
constexpr int kLeavePolls = 2000;

struct FiringFrame;
thread_local FiringFrame* firingTop = nullptr;

// One listener call in progress on this thread. The destructor of a KTimer marks the frames of its
// timer, so the code that called the listener does not touch a timer the listener has deleted.
struct FiringFrame
{
    explicit FiringFrame(const KTimer* t) : timer(t), outer(firingTop) { firingTop = this; }
    ~FiringFrame() { firingTop = outer; }
    FiringFrame(const FiringFrame&) = delete;
    FiringFrame& operator=(const FiringFrame&) = delete;

    const KTimer* timer;
    int deleted = 0;
    FiringFrame* outer;
};

// Holds a KLockedEvent's lock for a scope (also while a cancellation unwinds the thread).
class LockedEventGuard
{
public:
    explicit LockedEventGuard(KLockedEvent& e) : event(e) { event.Enter(); }
    ~LockedEventGuard() { event.Leave(); }
    LockedEventGuard(const LockedEventGuard&) = delete;
    LockedEventGuard& operator=(const LockedEventGuard&) = delete;

private:
    KLockedEvent& event;
};

std::mutex instMutex;

// base + interval, widened so that passing the end of the 32-bit clock shows. Intervals below
// 1 ms count as 1: they would never advance a due time.
uint64_t advance(unsigned int base, int interval)
{
    return static_cast<uint64_t>(base) + static_cast<uint64_t>(interval < 1 ? 1 : interval);
}

unsigned int clampToClock(uint64_t t)
{
    return t > UINT32_MAX ? UINT32_MAX : static_cast<unsigned int>(t);
}

} // namespace

std::atomic<KTimerManager*> KTimerManager::inst{nullptr};

KTimer::KTimer(Listener* l, int ms, int repeat, KString n)
    : listener(l), interval(ms <= 0 ? 1 : ms), repeating(repeat), name(n)
{
}

KTimer::~KTimer()
{
    started.store(0);
    for (FiringFrame* f = firingTop; f; f = f->outer)
    {
        if (f->timer == this)
            f->deleted = 1;
    }
    if (registered.load())
    {
        if (KTimerManager* m = KTimerManager::getInstanceIfAllocated())
            m->drop(this);
    }
}

int KTimer::start()
{
    int expected = 0;
    started.compare_exchange_strong(expected, 1);
    return KTimerManager::instance()->add(this);
}

int KTimer::stop()
{
    int expected = 1;
    started.compare_exchange_strong(expected, 0);
    return 1;
}

unsigned int KTimer::work(unsigned int now)
{
    int deleted = 0;
    return step(now, deleted);
}

unsigned int KTimer::step(unsigned int now, int& deleted)
{
    deleted = 0;
    unsigned int due = dueTime.load();
    if (!isStarted() || due == 0 || due > now)
        return due;

    FiringFrame frame(this);
    for (;;)
    {
        const unsigned int startsBefore = starts.load();
        if (Listener* l = listener.load())
            l->timerExpired(this);
        if (frame.deleted)
            break;
        if (starts.load() != startsBefore)
            break; // restarted by the listener: its new due time stands
        if (!repeating.load() || !isStarted())
        {
            dueTime.store(0);
            break;
        }
        const uint64_t next = advance(due, interval.load());
        if (next > UINT32_MAX)
        {
            // The clock has reached its end and stands still: one call per pass, never a loop
            // that cannot end.
            dueTime.store(UINT32_MAX);
            break;
        }
        due = static_cast<unsigned int>(next);
        dueTime.store(due);
        if (due > now)
            break;
    }
    if (frame.deleted)
    {
        deleted = 1;
        return 0;
    }
    return dueTime.load();
}

KTimerManager::KTimerManager() : KThread(0, KString("KTimerManager")) {}

KTimerManager::~KTimerManager()
{
    {
        std::lock_guard<std::mutex> g(instMutex);
        if (inst.load() == this)
            inst.store(nullptr);
    }
    {
        KLockGuard g(lock);
        for (int i = timers.count() - 1; i >= 0; --i)
        {
            KTimer* t = timers.get(i);
            t->started.store(0);
            t->registered.store(0);
        }
        timers.clear();
    }
    // Execute uses this object's members, so the thread must end here, not in ~KThread.
    Terminate();
    Kill();
}

KTimerManager* KTimerManager::instance()
{
    KTimerManager* m = inst.load();
    if (m)
        return m;
    std::lock_guard<std::mutex> g(instMutex);
    m = inst.load();
    if (!m)
    {
        m = new KTimerManager();
        inst.store(m);
    }
    return m;
}

int KTimerManager::getTimerCount()
{
    KLockGuard g(lock);
    return timers.count();
}

int KTimerManager::add(KTimer* t)
{
    KLockGuard g(lock);
    if (timers.indexOf(t) < 0)
        timers.add(t);
    t->starts.fetch_add(1);
    t->dueTime.store(clampToClock(advance(getMilliTime(), t->interval.load())));
    int expected = 0;
    t->registered.compare_exchange_strong(expected, 1);

    if (!isActive() || isTerminated())
    {
        // A thread that has ended itself may still be on its way out (it needs no lock for
        // that); it must be gone before the thread can be started again.
        for (int i = 0; i < kLeavePolls && isActive() && !isCurrentThread(); ++i)
            sleepMillis(1);
        return Start();
    }
    wake();
    return 1;
}

void KTimerManager::remove(KTimer* t)
{
    const int i = timers.indexOf(t);
    if (i >= 0)
        timers.remove(i);
    t->registered.store(0);
}

void KTimerManager::drop(KTimer* t)
{
    // On the manager thread (a listener deleting a timer) the lock is held: waiting for the next
    // pass would only block it. The same holds for any other thread holding the lock.
    if (lock.isOwnedByCurrentThread() || isCurrentThread())
    {
        KLockGuard g(lock);
        remove(t);
        return;
    }
    wake();
    for (int i = 0; i < kDropPolls && t->registered.load(); ++i)
        sleepMillis(1);
    if (t->registered.load())
    {
        // The manager is held up (a slow listener): returning now would leave a deleted timer in
        // its list, so take it out under the lock, which waits for the current pass to end.
        KLockGuard g(lock);
        remove(t);
    }
}

void KTimerManager::wake()
{
    LockedEventGuard g(wakeEvent);
    wakePending = 1;
    wakeEvent.Notify();
}

void KTimerManager::waitForWake(int ms)
{
    LockedEventGuard g(wakeEvent);
    if (!wakePending && !isTerminated())
        wakeEvent.WaitMs(ms);
    wakePending = 0;
}

void KTimerManager::Terminate()
{
    KThread::Terminate();
    wake();
}

void KTimerManager::Execute()
{
    while (!isTerminated())
    {
        int waitMs = static_cast<int>(kMaxWaitMs);
        int endSelf = 0;
        {
            KLockGuard g(lock);
            if (!timers.isEmpty())
            {
                const unsigned int now = getMilliTime();

                // Fire, from the last timer to the first. Listeners may add, remove and delete
                // timers meanwhile, so the index is checked against the current count.
                for (int i = timers.count() - 1; i >= 0; --i)
                {
                    if (i >= timers.count())
                    {
                        i = timers.count();
                        continue;
                    }
                    int deleted = 0;
                    timers.get(i)->step(now, deleted);
                }

                // Sweep after all listeners have run, so timers they started or stopped are
                // counted and scheduled too.
                uint64_t earliest = static_cast<uint64_t>(now) + kMaxWaitMs;
                int active = 0;
                for (int i = timers.count() - 1; i >= 0; --i)
                {
                    KTimer* t = timers.get(i);
                    if (t->isStarted())
                    {
                        ++active;
                        const unsigned int due = t->dueTime.load();
                        if (due != 0 && due < earliest)
                            earliest = due;
                    }
                    else
                    {
                        int expected = 1;
                        t->registered.compare_exchange_strong(expected, 0);
                        timers.remove(i);
                    }
                }
                if (active == 0)
                {
                    Terminate();
                    endSelf = 1;
                }
                // At least 1 ms: a wait of 0 would wait without limit.
                waitMs = earliest > now ? static_cast<int>(earliest - now) : 1;
            }
        }
        // Decided under the lock: a start() that follows starts a new thread, and this one must
        // end even though that start clears the terminated flag again.
        if (endSelf)
            break;
        waitForWake(waitMs);
    }
}

} // namespace Vn
