/*
 * Drives posted callbacks and timer ticks from a single pump: each round tests the predicate, runs
 * one queued callback or else the timer due earliest, and otherwise sleeps. One mutex guards the
 * queue, the timer list and the timers' schedules; it is released around callbacks and ticks so
 * that these can post or change timers. Timers enter the list on construction and leave it on
 * destruction.
 */
#include "TestMessageLoop.h"

#include <algorithm>
#include <stdexcept>

namespace Vn
{

namespace
{

constexpr std::chrono::milliseconds kPredicatePoll(2);

} // namespace

TestMessageLoop::TestMessageLoop() : owner(std::this_thread::get_id()) {}

TestMessageLoop::~TestMessageLoop()
{
    std::lock_guard<std::mutex> g(mutex);
    // A timer that outlives the loop finds a null pointer and leaves the loop alone.
    for (TestLoopTimer* t : timers)
        t->loop.store(nullptr);
    timers.clear();
}

void TestMessageLoop::post(std::function<void()> fn)
{
    std::lock_guard<std::mutex> g(mutex);
    queue.push_back(std::move(fn));
    changed.notify_all();
}

int TestMessageLoop::runFor(int ms)
{
    int ran = 0;
    pump(Clock::now() + std::chrono::milliseconds(ms), nullptr, ran);
    return ran;
}

int TestMessageLoop::runUntil(const std::function<bool()>& pred, int timeoutMs)
{
    int ran = 0;
    return pump(Clock::now() + std::chrono::milliseconds(timeoutMs), &pred, ran);
}

// The deadline has already come, but pump tests it only after queue and timers, so callbacks
// posted meanwhile run too.
int TestMessageLoop::runPending()
{
    int ran = 0;
    pump(Clock::now(), nullptr, ran);
    return ran;
}

int TestMessageLoop::isLoopThread() const
{
    return std::this_thread::get_id() == owner;
}

TTimer* TestMessageLoop::NewTimer(TTimerListener* listener, const KString& name)
{
    return new TestLoopTimer(this, listener, name);
}

int TestMessageLoop::pump(Clock::time_point deadline, const std::function<bool()>* pred, int& ran)
{
    if (!isLoopThread())
        throw std::logic_error("TestMessageLoop pumped by a thread other than its own");
    for (;;)
    {
        if (pred && (*pred)())
            return 1;
        std::unique_lock<std::mutex> lk(mutex);
        if (!queue.empty())
        {
            std::function<void()> fn = std::move(queue.front());
            queue.pop_front();
            // The mutex is not recursive; a callback that posts would otherwise lock up.
            lk.unlock();
            fn();
            ++ran;
            continue;
        }

        const Clock::time_point now = Clock::now();
        TestLoopTimer* next = nullptr;
        for (TestLoopTimer* t : timers)
        {
            if (t->scheduled && (!next || t->due < next->due))
                next = t;
        }
        if (next && next->due <= now)
        {
            // Counted from now, not from the old due time: with a period of 10, a tick due at 100
            // but run at 135 is next due at 145.
            next->due = now + std::chrono::milliseconds(next->period);
            // A tick may pump the loop again, so the outer tick's timer is restored afterwards.
            TestLoopTimer* outer = ticking;
            ticking = next;
            lk.unlock();
            next->timerCallback(); // may delete next
            lk.lock();
            ticking = outer;
            // Wakes a destructor waiting on another thread for this tick to end.
            changed.notify_all();
            ++ran;
            continue;
        }

        if (now >= deadline)
            return 0;
        Clock::time_point until = next && next->due < deadline ? next->due : deadline;
        // pred may turn true by another thread's doing, without anything to run here.
        if (pred && until > now + kPredicatePoll)
            until = now + kPredicatePoll;
        changed.wait_until(lk, until);
    }
}

TestLoopTimer::TestLoopTimer(TestMessageLoop* l, TTimerListener* listener, const KString& name)
    : TTimer(listener, name), loop(l)
{
    std::lock_guard<std::mutex> g(l->mutex);
    l->timers.push_back(this);
}

TestLoopTimer::~TestLoopTimer()
{
    TestMessageLoop* l = loop.load();
    if (!l)
        return;
    std::unique_lock<std::mutex> lk(l->mutex);
    l->timers.erase(std::remove(l->timers.begin(), l->timers.end(), this), l->timers.end());
    // On the loop's own thread a tick may be deleting its own timer, and waiting would never end.
    if (!l->isLoopThread())
        l->changed.wait(lk, [&] { return l->ticking != this; });
}

void TestLoopTimer::SetEnabled(int on)
{
    KLockGuard g(stateLock);
    on = on ? 1 : 0;
    if (enabled.load() == on)
        return;
    enabled.store(on);
    TestMessageLoop* l = loop.load();
    if (!l)
        return;
    std::lock_guard<std::mutex> lg(l->mutex);
    scheduled = on;
    if (on)
    {
        // With a period of 0 the timer would stay due and pump would never reach its deadline
        // test.
        period = std::max(1, GetInterval());
        due = std::chrono::steady_clock::now() + std::chrono::milliseconds(period);
        ++starts;
    }
    // A sleeping pump must work out its wake-up time again.
    l->changed.notify_all();
}

int TestLoopTimer::getStartCount()
{
    TestMessageLoop* l = loop.load();
    if (!l)
        return starts;
    std::lock_guard<std::mutex> g(l->mutex);
    return starts;
}

int TestLoopTimer::getScheduledInterval()
{
    TestMessageLoop* l = loop.load();
    if (!l)
        return period;
    std::lock_guard<std::mutex> g(l->mutex);
    return period;
}

} // namespace Vn
