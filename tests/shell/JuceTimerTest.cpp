/*
 * Checks that a JuceTimer calls its listener on the message thread while it is enabled and stays
 * quiet otherwise. A tick travels from JUCE through timerCallback to OnTimer of the listener,
 * which counts it. Where real ticks are needed, the test pumps the message loop itself; other
 * tests call timerCallback directly and need no waiting. The listener is declared before its
 * timer, so it outlives the timer.
 */
#include "JuceTimer.h"
#include "ShellTestSupport.h"

#include <atomic>
#include <thread>

namespace
{

struct CountingListener final : Vn::TTimerListener
{
    void OnTimer() override
    {
        ++ticks;
        onMessageThread = juce::MessageManager::getInstance()->isThisTheMessageThread();
        if (deleteOnTick != nullptr)
        {
            // Deletes the timer from inside its own callback; the null written next tells the
            // waiting test that this has happened.
            delete deleteOnTick;
            deleteOnTick = nullptr;
        }
    }
    std::atomic<int> ticks{0};
    bool onMessageThread = false;
    JuceTimer* deleteOnTick = nullptr;
};

} // namespace

TEST(JuceTimerTest, FactoryMakesDisabledOneSecondTimers)
{
    JuceTimerFactory factory;
    CountingListener l;
    std::unique_ptr<Vn::TTimer> t(factory.NewTimer(&l, "t"));
    auto* jt = dynamic_cast<JuceTimer*>(t.get());
    ASSERT_NE(jt, nullptr);
    EXPECT_EQ(t->GetInterval(), 1000);
    EXPECT_EQ(t->IsEnabled(), 0);
    EXPECT_FALSE(jt->isTicking());
    EXPECT_EQ(t->GetName(), Vn::KString("t"));
}

TEST(JuceTimerTest, TicksReachTheListenerOnTheMessageThreadWhileEnabled)
{
    CountingListener l;
    JuceTimer t(&l, "");
    t.SetInterval(5);
    t.SetEnabled(1);
    ASSERT_TRUE(pumpUntil([&] { return l.ticks >= 3; }, 5000));
    EXPECT_TRUE(l.onMessageThread);
    t.SetEnabled(0);
    EXPECT_FALSE(t.isTicking());
    // Read after disabling, so the 50 ms below, ten intervals long, must add nothing to it.
    const int seen = l.ticks;
    pumpMessages(50);
    EXPECT_EQ(l.ticks, seen);
}

TEST(JuceTimerTest, RetimingRestartsOnlyAnEnabledTimer)
{
    CountingListener l;
    JuceTimer t(&l, "");
    t.SetInterval(250);
    EXPECT_FALSE(t.isTicking()); // a disabled timer only stores the interval
    EXPECT_EQ(t.GetInterval(), 250);
    t.SetEnabled(1);
    EXPECT_TRUE(t.isTicking());
    EXPECT_EQ(t.getTickInterval(), 250);
    t.SetInterval(40);
    EXPECT_TRUE(t.isTicking());
    EXPECT_EQ(t.getTickInterval(), 40);
    t.SetEnabled(1); // unchanged: nothing happens
    EXPECT_EQ(t.getTickInterval(), 40);
}

TEST(JuceTimerTest, ATickArrivingAfterDisablingIsDropped)
{
    CountingListener l;
    JuceTimer t(&l, "");
    t.timerCallback(); // a tick JUCE had already queued when the timer was disabled
    EXPECT_EQ(l.ticks, 0);
    t.SetEnabled(1);
    t.timerCallback();
    EXPECT_EQ(l.ticks, 1);
    t.SetOnTimer(nullptr);
    t.timerCallback();
    EXPECT_EQ(l.ticks, 1);
}

TEST(JuceTimerTest, EnabledFromAnotherThreadTicksOnTheMessageThread)
{
    CountingListener l;
    JuceTimer t(&l, "");
    t.SetInterval(5);
    // Joined at once, so enabling is complete before the loop is pumped.
    std::thread([&] { t.SetEnabled(1); }).join();
    ASSERT_TRUE(pumpUntil([&] { return l.ticks >= 1; }, 5000));
    EXPECT_TRUE(l.onMessageThread);
    std::thread([&] { t.SetEnabled(0); }).join();
    EXPECT_FALSE(t.isTicking());
}

TEST(JuceTimerTest, AListenerMayDeleteItsTimerDuringTheTick)
{
    CountingListener l;
    auto* t = new JuceTimer(&l, "");
    l.deleteOnTick = t;
    t->SetInterval(5);
    t->SetEnabled(1);
    ASSERT_TRUE(pumpUntil([&] { return l.deleteOnTick == nullptr; }, 5000));
    // Six more intervals, in which a timer still running after its deletion would raise the count
    // above 1.
    pumpMessages(30);
    EXPECT_EQ(l.ticks, 1);
}

TEST(JuceTimerTest, CreateTimerUsesTheInstalledFactory)
{
    JuceTimerFactory factory;
    Vn::TTimerFactory* previous = Vn::SetTimerFactory(&factory);
    CountingListener l;
    std::unique_ptr<Vn::TTimer> t(Vn::CreateTimer(&l, "x"));
    // Put back before the check, because the installed factory is a local of this test.
    Vn::SetTimerFactory(previous);
    EXPECT_NE(dynamic_cast<JuceTimer*>(t.get()), nullptr);
}
