// The hot-plug detector: notifications of the MIDI service become one forced refresh per burst on
// the message thread, polling when notifications cannot be had, and nothing while suspended or
// after the manager has gone.

#include "MIDIDevChangeNotifier.h"
#include "MidiManagerTestSupport.h"
#include "MidiServicePortChanges.h"
#include "MidiTestSupport.h"

#include "KMsgQueue.h"
#include "KTime.h"
#include "TestMessageLoop.h"
#include "TestWait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

namespace Vn
{
namespace
{

// Records when the manager told its device-list listeners, in loop time.
class ListChanges : public TMidiDeviceListListener
{
public:
    void OnMidiDeviceListChanged() override { times.push_back(getMilliTime()); }
    std::vector<long long> times;
};

// A manager with its detector over a virtual service, the MIDI service's factory registered and
// timers ticking on a loop the test pumps.
class NotifierTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        MidiServiceFactoryTestAccess::reset();
        manager = MidiManagerTestAccess::createWithDetector(MidiManagerInitializers);
        manager->AddDevListChangeListener(&changes);
    }

    void TearDown() override
    {
        MidiManagerTestAccess::destroy();
        MidiServiceFactoryTestAccess::reset();
    }

    // The queue thread has made the notification client and watches it.
    void waitForClient()
    {
        ASSERT_TRUE(waitUntil([&] { return manager->notifyClient != 0; }, 5000));
        ASSERT_EQ(1, manager->isDetectingMIDIDeviceChanges());
    }

    MidiEndpointRef addDestination(const char* name)
    {
        VirtualMidiService::EndpointInfo info;
        info.name = name;
        return scope.service.AddDestination(info);
    }

    VirtualMidiServiceScope scope;
    TestMessageLoop loop;
    TestTimerFactoryScope timers{&loop};
    ListChanges changes;
    MidiManager* manager = nullptr;
};

TEST_F(NotifierTest, BurstOfAdditionsGivesOneForcedRefreshAfterTheQuietPeriod)
{
    waitForClient();
    manager->SetSuspended(0);
    EXPECT_EQ(0, manager->GetDevCount(0));
    changes.times.clear();

    addDestination("Torvex A");
    loop.runFor(200);
    addDestination("Torvex B");
    const long long lastNotification = getMilliTime();

    ASSERT_TRUE(loop.runUntil([&] { return !changes.times.empty(); }, 3000));
    loop.runFor(800);
    ASSERT_EQ(1u, changes.times.size()) << "a burst must give one refresh";
    EXPECT_GE(changes.times[0] - lastNotification, 590);
    EXPECT_EQ(2, manager->GetDevCount(0));

    MIDIDevChangeNotifier* n = manager->notifier;
    ASSERT_NE(nullptr, n->timer.load());
    EXPECT_STREQ("MIDIDevChange async", n->timer.load()->GetName().c_str());
    EXPECT_EQ(0, n->timer.load()->IsEnabled()) << "one-shot in notification mode";
    EXPECT_EQ(0, n->polling);
}

TEST_F(NotifierTest, RemovalIsNoticedAndClosesTheOpenPort)
{
    const MidiEndpointRef gone = addDestination("Torvex");
    waitForClient();
    manager->SetSuspended(0);
    const int index = manager->GetDevIndex("Torvex", 0);
    ASSERT_GE(index, 0);
    manager->OpenOutDevice(index, MidiErrors::Throw);
    changes.times.clear();

    ASSERT_EQ(1, scope.service.RemoveEndpoint(gone));
    ASSERT_TRUE(loop.runUntil([&] { return !changes.times.empty(); }, 3000));
    EXPECT_EQ(0, manager->GetDevDescriptor(index, 0)->Exists());
    EXPECT_EQ(1, manager->GetDevDescriptor(index, 0)->IsPending());
}

TEST(MidiServicePortChangesTest, OnlyObjectAddedAndRemovedAreAnnouncedAsPortChanges)
{
    const struct
    {
        int messageId;
        MidiPortChange change;
    } cases[] = {
        {kMidiMsgObjectAdded, MidiPortChange::Added},
        {kMidiMsgObjectRemoved, MidiPortChange::Removed},
        {kMidiMsgSetupChanged, MidiPortChange::Other},
        {kMidiMsgPropertyChanged, MidiPortChange::Other},
        {kMidiMsgThruConnectionsChanged, MidiPortChange::Other},
        {kMidiMsgSerialPortOwnerChanged, MidiPortChange::Other},
        {kMidiMsgIOError, MidiPortChange::Other},
        {0, MidiPortChange::Other},
        {99, MidiPortChange::Other},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.change, PortChangeOf(c.messageId)) << "notification " << c.messageId;
}

TEST_F(NotifierTest, OnlyAddedAndRemovedPortsScheduleARefresh)
{
    waitForClient();
    MIDIDevChangeNotifier* n = manager->notifier;
    MIDIDevChangeNotifier::Callback(MidiPortChange::Other, nullptr);
    EXPECT_EQ(nullptr, n->timer.load());
    for (MidiPortChange change : {MidiPortChange::Added, MidiPortChange::Removed})
    {
        MIDIDevChangeNotifier::Callback(change, nullptr);
        ASSERT_NE(nullptr, n->timer.load()) << static_cast<int>(change);
        EXPECT_EQ(1, n->timer.load()->IsEnabled());
        EXPECT_EQ(600, n->timer.load()->GetInterval());
        n->timer.load()->SetEnabled(0);
    }
    MIDIDevChangeNotifier::Callback(MidiPortChange::Other, nullptr);
    EXPECT_EQ(0, n->timer.load()->IsEnabled());
}

TEST_F(NotifierTest, WhileSuspendedTheTimerFiresButNothingIsRefreshed)
{
    waitForClient();
    changes.times.clear();
    addDestination("Torvex");
    ASSERT_TRUE(loop.runUntil([&] { return manager->notifier->timer != nullptr; }, 3000));
    loop.runFor(900);
    EXPECT_TRUE(changes.times.empty());
    EXPECT_EQ(0, manager->notifier->timer.load()->IsEnabled()) << "the tick happened";
    EXPECT_EQ(0, manager->GetDevCount(0));

    // Resuming catches up.
    manager->SetSuspended(0);
    EXPECT_EQ(1, manager->GetDevCount(0));
}

TEST_F(NotifierTest, RefusedClientMeansPollingWithUnforcedRefreshes)
{
    // The first manager's client is already made; a new manager asks again.
    waitForClient();
    scope.service.FailNext(VirtualMidiService::Operation::ClientCreate, -1);
    manager = MidiManagerTestAccess::createWithDetector(MidiManagerInitializers);
    manager->AddDevListChangeListener(&changes);
    MIDIDevChangeNotifier* n = manager->notifier;
    ASSERT_TRUE(waitUntil([&] { return n->polling == 1; }, 5000));
    ASSERT_TRUE(waitUntil([&] { return n->timer != nullptr; }, 1000));
    EXPECT_STREQ("MIDIDevChange Poller", n->timer.load()->GetName().c_str());
    EXPECT_EQ(10000, n->timer.load()->GetInterval());
    EXPECT_EQ(1, n->timer.load()->IsEnabled());
    EXPECT_EQ(0, manager->notifyClient);
    // The handle was obtained, so the manager still counts as detecting.
    EXPECT_EQ(1, manager->isDetectingMIDIDeviceChanges());

    manager->SetSuspended(0);
    changes.times.clear();
    // A tick with no change in the port counts tells nobody, and the timer keeps running.
    n->OnTimer();
    EXPECT_TRUE(changes.times.empty());
    EXPECT_EQ(1, n->timer.load()->IsEnabled());
    // A tick after a port appeared finds it.
    addDestination("Torvex");
    n->OnTimer();
    EXPECT_EQ(1u, changes.times.size());
    EXPECT_EQ(1, manager->GetDevCount(0));
}

TEST_F(NotifierTest, StoppedOrDestroyedDetectionIgnoresLateNotifications)
{
    waitForClient();
    manager->StopDetectingMIDIDeviceChanges();
    EXPECT_EQ(nullptr, manager->notifier);
    EXPECT_EQ(0, manager->isDetectingMIDIDeviceChanges());
    MIDIDevChangeNotifier::Callback(MidiPortChange::Added, nullptr);
    addDestination("Torvex");
    loop.runFor(800);
    EXPECT_TRUE(changes.times.empty());

    MidiManagerTestAccess::destroy();
    MIDIDevChangeNotifier::Callback(MidiPortChange::Added, nullptr);
    EXPECT_EQ(0, MidiManager::IsInstanceAllocated());
}

// Another listener keeps the queue thread running, so a notifier deleted right after it was made
// may still have its start call queued: the deletion must wait for it, not free it under the
// queue thread.
class KeepQueueRunning : public TWndMessageListener
{
public:
    void OnWindowMessage(void*, unsigned int, unsigned int, unsigned int, int&) override {}
};

TEST_F(NotifierTest, ManagerDeletedRightAfterCreationLeavesNothingRunning)
{
    KeepQueueRunning other;
    void* handle = AttachQueueListener(&other);
    ASSERT_NE(nullptr, handle);
    for (int i = 0; i < 20; ++i)
    {
        manager = MidiManagerTestAccess::createWithDetector(MidiManagerInitializers);
        MidiManagerTestAccess::destroy();
    }
    manager = MidiManagerTestAccess::createWithDetector(MidiManagerInitializers);
    manager->AddDevListChangeListener(&changes);
    waitForClient();
    DetachQueueListener(handle);
}

} // namespace
} // namespace Vn
