#pragma once

#include "TTimer.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace Vn
{

class TestLoopTimer;

// A message loop for tests, standing in for the application's message thread: callbacks posted
// from any thread, and the ticks of the timers it creates, run on the thread that constructed the
// loop, and only while that thread pumps it (runFor, runUntil, runPending).
//
// As a TTimerFactory it makes TestLoopTimers; install it for CreateTimer with a
// TestTimerFactoryScope declared after the loop. Timers should be deleted before the loop; a loop
// deleted first detaches the remaining ones, which then never tick.
class TestMessageLoop : public TTimerFactory
{
public:
    TestMessageLoop();
    ~TestMessageLoop() override;

    TestMessageLoop(const TestMessageLoop&) = delete;
    TestMessageLoop& operator=(const TestMessageLoop&) = delete;

    // Any thread. The callback runs on the loop's thread, in the order of posting.
    void post(std::function<void()> fn);

    // Pump for ms milliseconds. Returns the number of callbacks and ticks that ran.
    int runFor(int ms);
    // Pump until pred() holds (tested before every callback or tick, and every 2 ms while idle)
    // or timeoutMs have passed. 1 when pred held.
    int runUntil(const std::function<bool()>& pred, int timeoutMs);
    // Run what is queued or due now, without waiting. Returns the number run.
    int runPending();

    // 1 on the thread that constructed the loop, the only one allowed to pump it.
    int isLoopThread() const;

    TTimer* NewTimer(TTimerListener* listener, const KString& name) override;

private:
    friend class TestLoopTimer;
    using Clock = std::chrono::steady_clock;

    // Pumps until the deadline or until pred holds (pred may be null). Adds to ran what ran.
    int pump(Clock::time_point deadline, const std::function<bool()>* pred, int& ran);

    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::function<void()>> queue;
    std::vector<TestLoopTimer*> timers;
    TestLoopTimer* ticking = nullptr; // the timer whose tick runs now
    const std::thread::id owner;
};

// The TTimer of a TestMessageLoop. Ticks come on the loop's thread every interval (values below
// 1 ms count as 1) while the timer is enabled; missed ticks are not caught up. Any thread may
// enable, retime and delete it; deleting it from another thread waits for a tick that is running.
class TestLoopTimer : public TTimer
{
public:
    TestLoopTimer(TestMessageLoop* loop, TTimerListener* listener, const KString& name);
    ~TestLoopTimer() override;

    void SetEnabled(int on) override;

    // One tick as the loop delivers it; a test may call it to deliver a tick by hand.
    void timerCallback() { DeliverTick(); }

    // How often the tick schedule was started (enabling, and retiming an enabled timer).
    int getStartCount();
    // The interval of the schedule started last.
    int getScheduledInterval();

private:
    friend class TestMessageLoop;

    std::atomic<TestMessageLoop*> loop;
    // Guarded by the loop's mutex.
    int scheduled = 0;
    int period = 0;
    int starts = 0;
    std::chrono::steady_clock::time_point due;
};

// Installs a timer factory for CreateTimer for the lifetime of a scope (null: the fallback
// timers) and restores the previous one at its end.
class TestTimerFactoryScope
{
public:
    explicit TestTimerFactoryScope(TTimerFactory* factory) : previous(SetTimerFactory(factory)) {}
    ~TestTimerFactoryScope() { SetTimerFactory(previous); }

    TestTimerFactoryScope(const TestTimerFactoryScope&) = delete;
    TestTimerFactoryScope& operator=(const TestTimerFactoryScope&) = delete;

private:
    TTimerFactory* previous;
};

} // namespace Vn
