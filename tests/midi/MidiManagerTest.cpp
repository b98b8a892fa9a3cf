// The manager's tables: singleton, initializers, factories, refresh and matching, queries, entries.

#include "MidiManagerTestSupport.h"
#include "MidiTestSupport.h"

#include "Exception.h"
#include "OpenMidiDevices.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Vn
{
namespace
{

FakePortInfo port(const char* name, const char* interface = "", const char* serial = "")
{
    return FakePortInfo{name, interface, serial};
}

// ---------------------------------------------------------------------------------------------
// singleton and initializers

std::vector<std::string> initCalls;

// Holds nothing that needs a destructor: the manager frees initializers as plain memory.
class RecordingInitializer : public MidiManagerInitializer
{
public:
    // Keeps the bare pointers. The name must outlive the initializer, which the literals used here
    // do, and a null factory means that this initializer adds none.
    RecordingInitializer(const char* name, MidiDeviceFactory* factoryToAdd)
        : name(name), factoryToAdd(factoryToAdd)
    {
    }
    // Records whether the instance is already registered at this point. The expected text
    // "instance 1" pins down that an initializer may rely on it this early.
    void OnMidiManagerCreated() override
    {
        initCalls.push_back(std::string(name) + " created, instance " +
                            std::to_string(MidiManager::IsInstanceAllocated()));
    }
    // Goes through MidiManager::instance() as a backend would, which works because the instance is
    // set before Init tells the initializers. The 0 asks for no refresh, so the tables stay empty
    // after this call.
    void OnMidiManagerInited() override
    {
        initCalls.push_back(std::string(name) + " inited");
        if (factoryToAdd != nullptr)
            MidiManager::instance()->AddFactory(factoryToAdd, 0);
    }
    void OnMidiManagerToBeDeleted() override { initCalls.push_back(std::string(name) + " deleted"); }

private:
    const char* name;
    MidiDeviceFactory* factoryToAdd;
};

// A manager destroyed the way the program does it leaves a mark that makes instance() throw
// instead of building a second one. A fresh manager starts suspended and with its settings
// enabled.
TEST(MidiManagerSingletonTest, OneInstanceUntilDestroyedThenRefused)
{
    // Another test may have left a manager behind, so the test first brings about the state
    // without one.
    MidiManagerTestAccess::destroy();
    EXPECT_EQ(0, MidiManager::IsInstanceAllocated());
    MidiManager* m = MidiManagerTestAccess::create();
    EXPECT_EQ(1, MidiManager::IsInstanceAllocated());
    EXPECT_EQ(m, MidiManager::instance());
    EXPECT_EQ(1, m->IsSuspended());
    EXPECT_EQ(1, m->iniFileEnabled);

    MidiManagerTestAccess::destroyAsProgram(nullptr);
    EXPECT_EQ(0, MidiManager::IsInstanceAllocated());
    try
    {
        MidiManager::instance();
        ADD_FAILURE() << "instance() after destruction must throw";
    }
    catch (const Exception& e)
    {
        EXPECT_STREQ("Cannot re-instanciate MidiManager!", e.what());
    }
    // The refused call must not leave a half-made instance behind. The mark is then cleared, since
    // otherwise instance() would go on throwing in the tests that follow.
    EXPECT_EQ(0, MidiManager::IsInstanceAllocated());
    MidiManagerTestAccess::clearDestroyed();
}

TEST(MidiManagerSingletonTest, InitializersAreToldInRegistrationOrderAndFreedAtDestruction)
{
    MidiManagerTestAccess::destroy();
    FakeMidiFactory factory;
    factory.plug(0, port("Out"));

    // Register into an empty list of our own, as backends do during static start-up.
    KList<MidiManagerInitializer*>* registered = MidiManagerInitializers;
    // AddInitializer creates the list when the global pointer is null and returns the position of
    // the initializer. Adding A a second time gives its old position 0, and the list stays at two.
    MidiManagerInitializers = nullptr;
    // Allocated with new because destroying the manager frees the initializers together with their
    // list. After destroyAsProgram neither pointer may be used.
    RecordingInitializer* a = new RecordingInitializer("A", nullptr);
    RecordingInitializer* b = new RecordingInitializer("B", &factory);
    EXPECT_EQ(0, MidiManager::AddInitializer(a));
    EXPECT_EQ(1, MidiManager::AddInitializer(b));
    EXPECT_EQ(0, MidiManager::AddInitializer(a));
    KList<MidiManagerInitializer*>* ours = MidiManagerInitializers;
    // Put back before the ASSERT, which can leave the test early. Otherwise the real backends'
    // registrations would be lost to the later tests.
    MidiManagerInitializers = registered;
    ASSERT_EQ(2, ours->count());

    initCalls.clear();
    MidiManager* m = MidiManagerTestAccess::createWith(ours);
    // Creation runs in two rounds: all initializers hear of the new instance before the first one
    // is told that it is ready. An initializer can thus count on the others having passed the
    // first step.
    EXPECT_EQ(
        (std::vector<std::string>{"A created, instance 1", "B created, instance 1", "A inited", "B inited"}),
        initCalls);
    // The factory joined during Init without a refresh: the first query after resuming fills.
    EXPECT_EQ(&factory, m->GetFactory(kMidiFactoryTypeService));
    // Reading the table directly triggers no fill, unlike GetDevCount. Setting the field suspended
    // also skips the refresh that SetSuspended(0) would run, so the count below comes from the
    // query's own fill.
    EXPECT_EQ(0, m->outDevs.count());
    m->suspended = 0;
    EXPECT_EQ(1, m->GetDevCount(0));

    initCalls.clear();
    MidiManagerTestAccess::destroyAsProgram(ours); // frees a, b and the list
    EXPECT_EQ((std::vector<std::string>{"A deleted", "B deleted"}), initCalls);
    EXPECT_EQ(registered, MidiManagerInitializers);
    EXPECT_EQ(1, MidiManagerTestAccess::wasDestroyed());
    MidiManagerTestAccess::clearDestroyed();
}

// ---------------------------------------------------------------------------------------------
// the first fill, refresh results and notifications

using MidiManagerRefreshTest = MidiManagerFixture;

TEST_F(MidiManagerRefreshTest, FirstQueryOfARunningManagerFillsBothTablesAndNotifiesOnce)
{
    struct Case
    {
        int inputs;
        int outputs;
    };
    // The case without ports matters because empty tables look the same before and after the fill.
    // The manager must remember that it has filled them, and it still notifies once.
    for (const Case& c : {Case{0, 0}, Case{1, 2}})
    {
        SCOPED_TRACE(std::to_string(c.inputs) + " in, " + std::to_string(c.outputs) + " out");
        mgr = MidiManagerTestAccess::create();
        factory->ins().clear();
        factory->outs().clear();
        for (int i = 0; i < c.inputs; ++i)
            factory->plug(1, port(("In " + std::to_string(i)).c_str()));
        for (int i = 0; i < c.outputs; ++i)
            factory->plug(0, port(("Out " + std::to_string(i)).c_str()));
        mgr->AddFactory(factory, 0);
        CountingListListener list;
        mgr->AddDevListChangeListener(&list);
        // SetSuspended(0) would refresh by itself and leave nothing for the query to do, hence the
        // direct assignment.
        mgr->suspended = 0; // running, never refreshed

        EXPECT_EQ(c.outputs, mgr->GetDevCount(0));
        // The query asked for outputs only, yet the inputs are there too. The later GetDevCount(1)
        // finds its table filled and causes no second notification.
        EXPECT_EQ(c.inputs, mgr->inDevs.count());
        EXPECT_EQ(1, list.calls);
        EXPECT_EQ(c.inputs, mgr->GetDevCount(1));
        EXPECT_EQ(1, list.calls);
    }
}

TEST_F(MidiManagerRefreshTest, SuspendedQueriesDoNotFill)
{
    factory->plug(0, port("Out"));
    // Even the request to refresh now has no effect on a suspended manager: the factory is not so
    // much as asked for its port count.
    mgr->AddFactory(factory, 1);
    CountingListListener list;
    mgr->AddDevListChangeListener(&list);

    EXPECT_EQ(0, mgr->GetDevCount(0));
    EXPECT_EQ(-1, mgr->GetDevIndex("Out", 0));
    EXPECT_EQ(0, list.calls);
    EXPECT_EQ(0, factory->countQueries);
}

// The return value tells whether the lists were read again, the notice argument only whether
// listeners hear of it. A forced refresh thus returns 1 with nothing changed, and a quiet one
// returns 1 with no call.
TEST_F(MidiManagerRefreshTest, ResultAndNotificationFollowChangesAndForce)
{
    struct Case
    {
        const char* what;
        int force;
        int notify;
        void (*change)(FakeMidiFactory&);
        int result;
        int calls;
    };
    const Case cases[] = {
        {"unchanged", 0, 1, [](FakeMidiFactory&) {}, 0, 0},
        {"unchanged, forced", 1, 1, [](FakeMidiFactory&) {}, 1, 1},
        {"port plugged", 0, 1, [](FakeMidiFactory& f) { f.plug(0, port("New")); }, 1, 1},
        {"port unplugged", 0, 1, [](FakeMidiFactory& f) { f.unplug(1, "In"); }, 1, 1},
        {"port plugged, no notify", 0, 0, [](FakeMidiFactory& f) { f.plug(1, port("New")); }, 1, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        mgr = MidiManagerTestAccess::create();
        factory->ins() = {port("In")};
        factory->outs() = {port("Out")};
        mgr->AddFactory(factory, 0);
        // The first fill happens here, before the listener is added, so its calls count only the
        // refresh under test.
        mgr->SetSuspended(0);
        CountingListListener list;
        mgr->AddDevListChangeListener(&list);
        mgr->AddDevListChangeListener(&list); // a second registration changes nothing

        c.change(*factory);
        EXPECT_EQ(c.result, mgr->RefreshDevList(c.force ? MidiRefresh::Forced : MidiRefresh::IfChanged,
                                                     c.notify ? MidiRefreshNotice::TellListeners : MidiRefreshNotice::Quiet));
        EXPECT_EQ(c.calls, list.calls);
    }
}

// An ordinary refresh compares the number of ports with the number from last time and reads the
// list only if they differ. Two ports against two leaves B marked as existing although C has taken
// its place.
TEST_F(MidiManagerRefreshTest, UnchangedCountsAreNotReRead)
{
    factory->outs() = {port("A"), port("B")};
    mgr->AddFactory(factory, 0);
    mgr->SetSuspended(0);
    const int enumerations = factory->enumerations;

    // Same count, other port: a count-only check cannot see it; a forced refresh does.
    factory->outs() = {port("A"), port("C")};
    EXPECT_EQ(0, mgr->RefreshDevList(MidiRefresh::IfChanged, MidiRefreshNotice::TellListeners));
    EXPECT_EQ(enumerations, factory->enumerations);
    EXPECT_EQ(1, entry(0, "B")->Exists());

    EXPECT_EQ(1, mgr->RefreshDevList(MidiRefresh::Forced, MidiRefreshNotice::TellListeners));
    EXPECT_EQ(0, entry(0, "B")->Exists());
    EXPECT_EQ(1, entry(0, "C")->Exists());
}

TEST_F(MidiManagerRefreshTest, APortPluggedRightAfterARefreshIsSeenByTheNext)
{
    // The factory's snapshot rule would serve the list of the previous refresh for 1500 ms.
    factory->outs() = {port("A")};
    mgr->AddFactory(factory, 0);
    mgr->SetSuspended(0);
    // Resuming has just queried the factory, so its snapshot is as young as it can be. The refresh
    // has to get past it, or the result would be 0 with B unseen.
    factory->plug(0, port("B"));
    EXPECT_EQ(1, mgr->RefreshDevList(MidiRefresh::IfChanged, MidiRefreshNotice::TellListeners));
    ASSERT_EQ(2, mgr->GetDevCount(0));
    EXPECT_EQ(1, entry(0, "B")->Exists());
}

// A control listener that asks for a refresh from inside one, after plugging another port.
class ReRefreshingListener : public MidiManagerDeviceControlListener
{
public:
    ReRefreshingListener(MidiManager* m, FakeMidiFactory* f) : m(m), f(f) {}
    // Only the first opened port triggers the nested request. Without the check each later open
    // would plug in another Late and ask again.
    void OnAfterOpenMidiDevice(int, int) override
    {
        if (nestedResult != -1)
            return;
        f->plug(0, port("Late"));
        nestedResult = m->RefreshDevList(MidiRefresh::IfChanged, MidiRefreshNotice::TellListeners);
    }
    MidiManager* m;
    FakeMidiFactory* f;
    // -1 stands for "not asked yet". It cannot be mistaken for a result, since the refreshes here
    // return 0 or 1.
    int nestedResult = -1;
};

// The inner call returns 0 at once and only leaves a request behind, which the running refresh
// serves by repeating its passes. That is how Late gets into the table, and why the listeners hear
// of both changes in a single call.
TEST_F(MidiManagerRefreshTest, ARefreshRequestedDuringARefreshRepeatsItsPasses)
{
    factory->outs() = {port("A")};
    mgr->AddFactory(factory, 0);
    mgr->OpenOutDevice(mgr->GetOutDevIndexByName("A", kMidiFactoryTypeService, 1), MidiErrors::Throw); // pending
    ReRefreshingListener again(mgr, factory);
    mgr->AddDeviceControlListener(&again);
    CountingListListener list;
    mgr->AddDevListChangeListener(&list);

    mgr->SetSuspended(0); // the post-pass opens A; the listener plugs Late and asks again

    EXPECT_EQ(0, again.nestedResult);
    EXPECT_EQ(1, entry(0, "A")->IsOpen());
    EXPECT_EQ(1, entry(0, "Late")->Exists());
    EXPECT_EQ(1, list.calls);
    // The busy mark must be down again afterwards. If it stayed up, later refreshes would be taken
    // for nested ones.
    EXPECT_EQ(0, mgr->refreshBusy);
}

// ---------------------------------------------------------------------------------------------
// hot plug and matching

TEST_F(MidiManagerRefreshTest, VanishedPortKeepsItsEntryAndIsReopenedWhenItReturns)
{
    factory->outs() = {port("A"), port("B")};
    mgr->AddFactory(factory, 0);
    mgr->SetSuspended(0);
    CountingListListener list;
    mgr->AddDevListChangeListener(&list);
    mgr->OpenOutDevice(1, MidiErrors::Throw);
    ASSERT_EQ(1, mgr->GetDevDescriptor(1, 0)->IsOpen());

    factory->unplug(0, "B");
    events().clear();
    EXPECT_EQ(1, mgr->RefreshDevList(MidiRefresh::IfChanged, MidiRefreshNotice::TellListeners));
    MidiManagerDev* b = mgr->GetDevDescriptor(1, 0);
    EXPECT_EQ(2, mgr->GetDevCount(0));
    EXPECT_EQ("B", std::string(b->GetName().c_str()));
    EXPECT_EQ(0, b->Exists());
    EXPECT_EQ(0, b->IsOpen());
    EXPECT_EQ(1, b->IsPending());
    EXPECT_EQ((std::vector<std::string>{"close B"}), events());
    EXPECT_EQ(1, mgr->GetExistingDevCount(0));

    // C is plugged before B, so the factory now lists A, C, B. The table does not follow that
    // order: B is matched by name to its old index 1 and C goes to the end.
    factory->plug(0, port("C"));
    factory->plug(0, port("B"));
    events().clear();
    EXPECT_EQ(1, mgr->RefreshDevList(MidiRefresh::IfChanged, MidiRefreshNotice::TellListeners));
    EXPECT_EQ(3, mgr->GetDevCount(0));
    EXPECT_EQ(1, mgr->GetDevIndex("B", 0));
    EXPECT_EQ(2, mgr->GetDevIndex("C", 0)); // appended
    EXPECT_EQ(1, b->Exists());
    EXPECT_EQ(1, b->IsOpen());
    EXPECT_EQ(0, b->IsPending());
    EXPECT_EQ((std::vector<std::string>{"open B"}), events());
    EXPECT_EQ(2, list.calls);
}

// Names are numbered by what is plugged in at the moment. With unit 0000000A gone, unit 0000000B
// is no longer "USB MIDI (2)" but "USB MIDI", so its open port object has to change entries
// without being closed.
TEST_F(MidiManagerRefreshTest, OpenPortMovesToTheEntryWhoseNameItNowCarries)
{
    factory->outs() = {port("USB MIDI", "00000001", "0000000A"), port("USB MIDI", "00000002", "0000000B")};
    mgr->AddFactory(factory, 0);
    mgr->SetSuspended(0);
    ASSERT_EQ(0, mgr->GetDevIndex("USB MIDI", 0));
    ASSERT_EQ(1, mgr->GetDevIndex("USB MIDI (2)", 0));
    mgr->OpenOutDevice(0, MidiErrors::Throw);
    mgr->OpenOutDevice(1, MidiErrors::Throw);
    MidiManagerDev* first = mgr->GetDevDescriptor(0, 0);
    MidiManagerDev* second = mgr->GetDevDescriptor(1, 0);
    // Kept to compare addresses afterwards: the same object in the first entry means that the port
    // was moved and not closed and opened anew.
    TMidiDeviceBase* moving = second->device;
    ASSERT_EQ(1, second->IsOpen());

    // The first unit goes; the second is now enumerated without the number.
    factory->outs().erase(factory->outs().begin());
    events().clear();
    EXPECT_EQ(1, mgr->RefreshDevList(MidiRefresh::IfChanged, MidiRefreshNotice::TellListeners));

    EXPECT_EQ(moving, first->device);
    EXPECT_EQ(1, first->IsOpen());
    EXPECT_EQ(1, first->Exists());
    // The port object refers back to its entry and carries its index, so both must change with the
    // move, as must the name in its descriptor.
    EXPECT_EQ(first, moving->owner);
    EXPECT_EQ(0, moving->ownerIndex);
    EXPECT_EQ("USB MIDI", std::string(moving->descriptor->GetName().c_str()));
    EXPECT_EQ("0000000B", std::string(first->descriptor->serial.c_str()));
    // The second entry keeps its place and its name but gives up port, serial and interface, since
    // these now belong to the first one.
    EXPECT_EQ(0, second->Exists());
    EXPECT_EQ(nullptr, second->device);
    EXPECT_EQ("", std::string(second->descriptor->serial.c_str()));
    EXPECT_EQ("", std::string(second->descriptor->interface.c_str()));
    // The first entry's own port object was closed and deleted; the moved one stayed open.
    EXPECT_EQ((std::vector<std::string>{"close USB MIDI"}), events());
    EXPECT_EQ(1, factory->destroyed);

    // The moved port is registered as open under its new name only.
    EXPECT_EQ(0, IsMidiDeviceOpen(0, "USB MIDI (2)"));
    EXPECT_EQ(1, IsMidiDeviceOpen(0, "USB MIDI"));
}

// A new port may take over an entry of the same name but another type only if that entry has no
// port at present. X was a mere placeholder and changes its type, whereas Y is in use.
TEST_F(MidiManagerRefreshTest, EntriesOfAnotherKindAreTakenOverOnlyWhileAbsent)
{
    FakeMidiFactory& other = *extra(kMidiFactoryTypeVirtual);
    factory->outs() = {port("X"), port("Y")};
    other.outs() = {port("Y")};
    // A stored port of a kind without a factory: type 0.
    const int x = mgr->GetOutDevIndexByName("X", 0x12345678, 1);
    ASSERT_EQ(0u, mgr->GetDevDescriptor(x, 0)->GetType());
    mgr->AddFactory(factory, 0);
    mgr->AddFactory(&other, 0);
    mgr->SetSuspended(0);

    EXPECT_EQ(x, mgr->GetDevIndex("X", 0));
    EXPECT_EQ(kMidiFactoryTypeService, mgr->GetDevDescriptor(x, 0)->GetType());
    EXPECT_EQ(1, mgr->GetDevDescriptor(x, 0)->Exists());
    // Y of the service exists, so the virtual Y gets an entry of its own.
    ASSERT_EQ(3, mgr->GetDevCount(0));
    EXPECT_EQ(1, mgr->GetOutDevIndexByName("Y", kMidiFactoryTypeService, 0));
    EXPECT_EQ(2, mgr->GetOutDevIndexByName("Y", kMidiFactoryTypeVirtual, 0));
}

TEST_F(MidiManagerRefreshTest, LookupByNameAndType)
{
    FakeMidiFactory& virt = *extra(kMidiFactoryTypeVirtual);
    factory->outs() = {port("A"), port("B")};
    virt.outs() = {port("V")};
    mgr->AddFactory(factory, 0);
    mgr->AddFactory(&virt, 0);
    mgr->SetSuspended(0);
    MidiManagerDev* v = entry(0, "V");
    // GetDev creates the port object, whose descriptor is then given another name than the entry
    // has. A lookup has to find the entry under the port's name as well.
    v->GetDev()->descriptor->name = "Port of V";

    struct Case
    {
        const char* name;
        unsigned int type;
        int create;
        int index;
        int count;
    };
    // The cases share one manager and run in this order. Names are compared with case and together
    // with the type, and an empty name makes no entry even when creation is asked for. The first C
    // with create adds index 3, and the repeated one finds it, so the count stops at 4.
    const Case cases[] = {
        {"A", kMidiFactoryTypeService, 0, 0, 3},         {"A", kMidiFactoryTypeVirtual, 0, -1, 3},
        {"B", kMidiFactoryTypeService, 1, 1, 3},         {"a", kMidiFactoryTypeService, 0, -1, 3},
        {"Port of V", kMidiFactoryTypeVirtual, 0, 2, 3}, {"Port of V", kMidiFactoryTypeService, 0, -1, 3},
        {"", kMidiFactoryTypeService, 1, -1, 3},         {"C", kMidiFactoryTypeService, 0, -1, 3},
        {"C", kMidiFactoryTypeService, 1, 3, 4},         {"C", kMidiFactoryTypeService, 1, 3, 4},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.name) + " create " + std::to_string(c.create));
        EXPECT_EQ(c.index, mgr->GetOutDevIndexByName(c.name, c.type, c.create));
        EXPECT_EQ(c.count, mgr->GetDevCount(0));
    }
    MidiManagerDev* c = mgr->GetDevDescriptor(3, 0);
    EXPECT_EQ(0, c->Exists());
    EXPECT_EQ(-1, c->descriptor->index);
    // The placeholder has no port, hence index -1, but its type is known, so its factory is
    // already set.
    EXPECT_EQ(factory, c->descriptor->factory);

    // Among equal names the highest index wins.
    const int placeholder = mgr->GetOutDevIndexByName("A", 0, 1);
    EXPECT_EQ(4, placeholder);
    EXPECT_EQ(placeholder, mgr->GetOutDevIndexByName("A"));
    EXPECT_EQ(mgr->GetDevDescriptor(placeholder, 0), mgr->GetDevDescriptor(KString("A"), 0));
}

TEST_F(MidiManagerRefreshTest, QueriesOnTheTables)
{
    factory->ins() = {port("Keys", "00000010", "000000AB")};
    factory->outs() = {port("A"), port("B")};
    mgr->AddFactory(factory, 0);
    mgr->SetSuspended(0);
    mgr->OpenInDevice(0, MidiErrors::Throw);
    mgr->OpenOutDevice(1, MidiErrors::Throw);
    factory->unplug(0, "A");
    mgr->RefreshDevList(MidiRefresh::IfChanged, MidiRefreshNotice::TellListeners);

    EXPECT_EQ(1, mgr->GetExistingDevCount(0));
    EXPECT_EQ(2, mgr->GetNumberOfOpenedDevices());
    // The text that matches here is the serial given to port(), the third argument. Letter case
    // counts, so the lower-case spelling finds nothing.
    EXPECT_EQ(0, mgr->GetDevIndexByInterfaceName("000000AB", 1));
    EXPECT_EQ(-1, mgr->GetDevIndexByInterfaceName("000000ab", 1));
    // The descriptor's own index 7 fits no port here, yet the entry is found: the index takes no
    // part in the comparison.
    MidiDeviceDescriptor b(factory, 0, 7, "B", "", "", "");
    EXPECT_EQ(1, mgr->GetDevIndexByDescriptor(0, &b));

    // Starts with a valid entry so that clearing it can be observed. With two outputs, -1 and 2
    // are the nearest indexes outside the table, and for these the lookup returns 0 and sets the
    // pointer to null.
    MidiManagerDev* dev = mgr->GetDevDescriptor(0, 0);
    for (int index : {-1, 2})
    {
        EXPECT_EQ(nullptr, mgr->GetDevDescriptor(index, 0));
        EXPECT_EQ(0, mgr->GetDevDescriptor(index, 0, dev));
        EXPECT_EQ(nullptr, dev);
    }
    EXPECT_EQ(1, mgr->GetDevDescriptor(1, 0, dev));
    EXPECT_EQ(mgr->outDevs.get(1), dev);

    EXPECT_EQ(mgr->outDevs.get(1)->device, mgr->GetMidiOutputByIndex(1));
    EXPECT_EQ(nullptr, mgr->GetMidiOutputByIndex(0)); // never opened
    struct Bad
    {
        int isInput;
        int index;
        const char* text;
    };
    // Here a bad index throws, unlike in GetDevDescriptor, which returns null. A null result from
    // these getters therefore means a valid entry without a port object.
    for (const Bad& c : {Bad{0, 2, "Illegal MIDI OUT ID!"}, Bad{1, -1, "Illegal MIDI IN ID!"}})
    {
        try
        {
            if (c.isInput)
                (void)mgr->GetMidiInputByIndex(c.index);
            else
                (void)mgr->GetMidiOutputByIndex(c.index);
            ADD_FAILURE() << c.text;
        }
        catch (const Exception& e)
        {
            EXPECT_STREQ(c.text, e.what());
        }
    }
    // Both flags are on for a new input. An index outside the table reads as off instead of
    // failing: there is one input, so 1 lies just behind it and -1 before it.
    EXPECT_EQ(1, mgr->IsInTimeCodeEnabled(0));
    EXPECT_EQ(1, mgr->IsInActiveSensingEnabled(0));
    EXPECT_EQ(0, mgr->IsInTimeCodeEnabled(1));
    EXPECT_EQ(0, mgr->IsInActiveSensingEnabled(-1));
}

// ---------------------------------------------------------------------------------------------
// factories

TEST_F(MidiManagerRefreshTest, AtMostTenFactories)
{
    std::vector<FakeMidiFactory*> fakes;
    for (unsigned int t = 1; t <= 11; ++t)
        fakes.push_back(extra(t));
    for (int i = 0; i < 10; ++i)
    {
        EXPECT_EQ(1, mgr->AddFactory(fakes[i], 0));
        EXPECT_EQ(mgr, fakes[i]->errorListener);
    }
    // A refused factory must stay untouched. In particular it gets no error listener, since the
    // manager does not count it among its own.
    EXPECT_EQ(0, mgr->AddFactory(fakes[10], 0));
    EXPECT_EQ(nullptr, fakes[10]->errorListener);
    EXPECT_EQ(nullptr, mgr->GetFactory(11));
    EXPECT_EQ(9, mgr->GetFactoryIndex(10));
    // Null and an already registered factory are turned down with 0 as well, and the count stays
    // at ten.
    EXPECT_EQ(0, mgr->AddFactory(nullptr, 0));
    EXPECT_EQ(0, mgr->AddFactory(fakes[3], 0));
    EXPECT_EQ(10, mgr->factories.count());

    // Room again after a removal.
    mgr->RemoveFactory(fakes[0], 0);
    EXPECT_EQ(1, mgr->AddFactory(fakes[10], 0));
    EXPECT_EQ(fakes[10], mgr->GetFactory(11));
}

// Two factories may share a type. Both stay registered, but lookups by type start from the end and
// return the second one at index 1.
TEST_F(MidiManagerRefreshTest, FactoriesAreFoundFromTheLastRegistered)
{
    FakeMidiFactory& second = *extra(kMidiFactoryTypeService);
    mgr->AddFactory(factory, 0);
    mgr->AddFactory(&second, 0);
    EXPECT_EQ(&second, mgr->GetFactory(kMidiFactoryTypeService));
    EXPECT_EQ(1, mgr->GetFactoryIndex(kMidiFactoryTypeService));
    EXPECT_EQ(-1, mgr->GetFactoryIndex(kMidiFactoryTypeVirtual));

    // Any values other than 0 would do: clearing a cache means setting the time of the last query
    // back to 0, and it must reach both factories, not just the one that lookups return.
    factory->lastQueryTime = 5;
    second.lastQueryTime = 7;
    mgr->ClearFactoryCaches();
    EXPECT_EQ(0, factory->lastQueryTime);
    EXPECT_EQ(0, second.lastQueryTime);
}

// The manager has already done its first fill, with no factory at all. Adding one without a
// refresh has to mark the tables as outdated, or the next query would go on answering from the
// empty ones.
TEST_F(MidiManagerRefreshTest, AFactoryAddedWithoutRefreshMakesTheNextQueryForceOne)
{
    mgr->SetSuspended(0);
    CountingListListener list;
    mgr->AddDevListChangeListener(&list);
    factory->outs() = {port("A")};

    mgr->AddFactory(factory, 0);
    EXPECT_EQ(0, mgr->outDevs.count());
    EXPECT_EQ(1, mgr->GetDevCount(0));
    EXPECT_EQ(1, list.calls);

    // With refreshNow on a running manager the tables fill at once.
    FakeMidiFactory& virt = *extra(kMidiFactoryTypeVirtual);
    virt.outs() = {port("V")};
    mgr->AddFactory(&virt, 1);
    EXPECT_EQ(2, mgr->outDevs.count());
    EXPECT_EQ(2, list.calls);
}

// Removing a factory marks its entries as not existing but leaves an open port alone. Code that
// counts or sends must therefore look at Exists() as well as IsOpen(), which the zero results
// below depend on.
TEST_F(MidiManagerRefreshTest, RemovedFactoryTakesItsEntriesOutOfExistence)
{
    FakeMidiFactory& virt = *extra(kMidiFactoryTypeVirtual);
    factory->outs() = {port("A")};
    virt.outs() = {port("V")};
    mgr->AddFactory(factory, 0);
    mgr->AddFactory(&virt, 0);
    mgr->SetSuspended(0);
    mgr->OpenOutDevice(1, MidiErrors::Throw);
    CountingListListener list;
    mgr->AddDevListChangeListener(&list);

    mgr->RemoveFactory(&virt, 0);
    EXPECT_EQ(0, entry(0, "V")->Exists());
    EXPECT_EQ(1, entry(0, "V")->IsOpen()); // ports are not closed here
    EXPECT_EQ(1, entry(0, "A")->Exists());
    // An open port of an entry that does not exist is neither counted nor sent to.
    EXPECT_EQ(0, mgr->GetNumberOfOpenedDevices());
    unsigned char clock[1] = {0xF8};
    EXPECT_EQ(0, mgr->SendMessageAllDevs(clock, 1));
    EXPECT_TRUE(virt.sends.empty());
    EXPECT_EQ(0, list.calls);
    EXPECT_EQ(nullptr, mgr->GetFactory(kMidiFactoryTypeVirtual));

    // The second removal asks for a refresh, and this is what brings the single notification. The
    // first removal passed 0 and told nobody.
    mgr->RemoveFactory(factory, 1);
    EXPECT_EQ(0, entry(0, "A")->Exists());
    EXPECT_EQ(1, list.calls);
}

// The known port counts belong to factory positions, and removing the first factory moves the
// second to position 0. If its old count of 3 stayed there, the three ports V1 to V3 would look
// unchanged and V3 would be overlooked. The count 2 has to move along with its factory.
TEST_F(MidiManagerRefreshTest, PortCountsFollowTheFactoriesBehindARemovedOne)
{
    FakeMidiFactory& virt = *extra(kMidiFactoryTypeVirtual);
    factory->outs() = {port("A1"), port("A2"), port("A3")};
    virt.outs() = {port("V1"), port("V2")};
    mgr->AddFactory(factory, 0);
    mgr->AddFactory(&virt, 0);
    mgr->SetSuspended(0);

    mgr->RemoveFactory(factory, 0);
    virt.plug(0, port("V3")); // now as many ports as the removed factory had
    EXPECT_EQ(1, mgr->RefreshDevList(MidiRefresh::IfChanged, MidiRefreshNotice::TellListeners));
    EXPECT_EQ(1, entry(0, "V3")->Exists());
}

// ---------------------------------------------------------------------------------------------
// entries

TEST_F(MidiManagerRefreshTest, EntryDescriptorChangesKeepOrDropThePortObject)
{
    FakeMidiFactory& virt = *extra(kMidiFactoryTypeVirtual);
    factory->outs() = {port("A")};
    mgr->AddFactory(factory, 0);
    mgr->AddFactory(&virt, 0);
    mgr->SetSuspended(0);
    MidiManagerDev* a = entry(0, "A");
    // The port object is made at the first request and kept, so the second call returns the same
    // one.
    TMidiDeviceBase* p = a->GetDev();
    ASSERT_NE(nullptr, p);
    EXPECT_EQ(p, a->GetDev());

    a->SetDescriptor(nullptr);
    EXPECT_EQ(p, a->device);

    MidiDeviceDescriptor moved(factory, 0, 4, "A", "00000001", "00000002", "");
    a->SetDescriptor(&moved);
    EXPECT_EQ(p, a->device);
    EXPECT_EQ(1, a->descriptor->IsEqual(&moved));
    EXPECT_EQ(1, p->descriptor->IsEqual(&moved));

    MidiDeviceDescriptor otherKind(&virt, 0, 0, "A", "", "", "");
    a->SetDescriptor(&otherKind);
    EXPECT_EQ(nullptr, a->device);
    EXPECT_EQ(1, factory->destroyed);
    EXPECT_EQ(kMidiFactoryTypeVirtual, a->GetType());

    // ReplaceDevice installs a port object and hands it the entry's descriptor.
    MidiDeviceDescriptor fresh(&virt, 0, 3, "Fresh", "", "", "");
    TMidiDeviceBase* q = virt.CreateDevice(&fresh);
    // The entry takes the object over and will delete it. The object arrives as Fresh with index 3
    // and then has to match the entry's descriptor. Replacing it by null deletes it, as the
    // destroyed count of its factory tells.
    a->ReplaceDevice(q);
    EXPECT_EQ(q, a->device);
    EXPECT_EQ(a, q->owner);
    EXPECT_EQ(1, q->descriptor->IsEqual(a->descriptor));
    a->ReplaceDevice(nullptr);
    EXPECT_EQ(nullptr, a->device);
    EXPECT_EQ(1, virt.destroyed);
}

TEST_F(MidiManagerRefreshTest, InputPortsGetTheManagerAsListenerAndTheEntrysFlags)
{
    factory->ins() = {port("X"), port("Keys")};
    mgr->AddFactory(factory, 0);
    mgr->SetSuspended(0);
    // Set before the port object exists, so the value is stored in the entry and must be handed
    // over when GetDev creates the object.
    mgr->EnableInActiveSensing(1, 0);
    mgr->EnableInActiveSensing(5, 0); // outside the table: nothing
    MMDevIn* keys = mgr->inDevs.get(1);
    EXPECT_EQ(0, keys->activeSensing);
    EXPECT_EQ(0, mgr->IsInActiveSensingEnabled(1));

    auto* in = dynamic_cast<TMidiInputBase*>(keys->GetDev());
    ASSERT_NE(nullptr, in);
    // Received data goes from the port to the manager first. The owner and its index tell which
    // entry the data came from.
    EXPECT_EQ(static_cast<TMidiDeviceDataListener*>(mgr), in->dataListener);
    EXPECT_EQ(keys, in->owner);
    EXPECT_EQ(1, in->ownerIndex);
    EXPECT_EQ(0, in->activeSensing);
    EXPECT_EQ(1, in->timingClock);

    // Now the port object exists, so the change has to reach both the entry and the live port.
    mgr->EnableInTimeCode(1, 0);
    EXPECT_EQ(0, in->timingClock);
    EXPECT_EQ(0, mgr->IsInTimeCodeEnabled(1));
}

TEST_F(MidiManagerRefreshTest, AssignFromCopiesIdentityAndStateButNotThePort)
{
    factory->ins() = {port("Keys", "00000001", "00000002")};
    mgr->AddFactory(factory, 0);
    mgr->SetSuspended(0);
    MMDevIn* keys = mgr->inDevs.get(0);
    keys->pending = 1;
    keys->SetTimingClock(0);
    keys->present = 1;
    // Gives the source a port object, so that the null in the copy means "not copied" and not
    // "nothing there to copy".
    keys->GetDev();

    MMDevIn copy(static_cast<MidiDeviceDescriptor*>(nullptr), 9);
    copy.present = 1;
    // The source is passed as the base type, yet timingClock, which belongs to inputs, still
    // arrives. Index 9 becomes 0, while present is reset to 0 although both sides had it at 1.
    copy.AssignFrom(static_cast<const MidiManagerDev&>(*keys));
    EXPECT_EQ(0, copy.index);
    EXPECT_EQ(1, copy.descriptor->IsEqual(keys->descriptor));
    EXPECT_EQ(1, copy.pending);
    EXPECT_EQ(1, copy.exists);
    EXPECT_EQ(0, copy.present);
    EXPECT_EQ(0, copy.timingClock);
    EXPECT_EQ(1, copy.activeSensing);
    EXPECT_EQ(nullptr, copy.device);
}

} // namespace
} // namespace Vn

// ---------------------------------------------------------------------------------------------
// hot plug on the virtual MIDI service, through the backend's factory

namespace Vn
{
namespace
{

// The manager as the program makes it (the backend's initializer adds its factory) over a fresh
// virtual service.
class MidiManagerServiceTest : public ::testing::Test
{
protected:
    // The scope member is constructed before SetUp runs, so the virtual service is in place when
    // the factory is reset and the backend's initializer adds it to the new manager.
    void SetUp() override
    {
        MidiServiceFactoryTestAccess::reset();
        mgr = MidiManagerTestAccess::createWith(MidiManagerInitializers);
    }
    // The manager goes first because it still refers to the factory. The virtual service outlives
    // both, since members are destroyed after TearDown.
    void TearDown() override
    {
        MidiManagerTestAccess::destroy();
        MidiServiceFactoryTestAccess::reset();
    }

    // The returned reference identifies this one endpoint. The tests use it to tell apart
    // endpoints of equal name, both in connection counts and in sent packets.
    MidiEndpointRef addDestination(const char* name, int entityId = 0, int deviceId = 0)
    {
        VirtualMidiService::EndpointInfo info;
        info.name = name;
        info.entityId = entityId;
        info.deviceId = deviceId;
        return scope.service.AddDestination(info);
    }
    // What the detector does after a burst of notifications.
    void hotPlugRefresh() { mgr->RefreshDevList(MidiRefresh::Forced, MidiRefreshNotice::TellListeners); }
    // Sends a three-byte note-on to the open outputs. With one open output the result is 1, with
    // none it is 0.
    int sendNote()
    {
        unsigned char note[3] = {0x90, 0x3C, 0x64};
        return mgr->SendMessageAllDevs(note, 3);
    }

    VirtualMidiServiceScope scope;
    MidiManager* mgr = nullptr;
};

TEST_F(MidiManagerServiceTest, PortThatVanishesAndReturnsIsReopenedUnderItsIndex)
{
    EXPECT_EQ(MidiServiceFactory::instance(), mgr->GetFactory(MidiServiceFactory::kType));
    const MidiEndpointRef synth = addDestination("Synth");
    CountingListListener list;
    mgr->AddDevListChangeListener(&list);
    mgr->SetSuspended(0);
    ASSERT_EQ(0, mgr->GetDevIndex("Synth", 0));
    mgr->OpenOutDevice(0, MidiErrors::Throw);
    EXPECT_EQ(1, scope.service.ConnectionCount(synth));

    scope.service.RemoveEndpoint(synth);
    hotPlugRefresh();
    MidiManagerDev* e = mgr->GetDevDescriptor(0, 0);
    EXPECT_EQ(0, e->Exists());
    EXPECT_EQ(0, e->IsOpen());
    EXPECT_EQ(1, e->IsPending());
    EXPECT_EQ(0, sendNote());

    // Other is added before Synth comes back, so the old index 0 would go to the wrong port if
    // entries were matched by position instead of by name.
    const MidiEndpointRef other = addDestination("Other");
    const MidiEndpointRef back = addDestination("Synth");
    hotPlugRefresh();
    EXPECT_EQ(2, mgr->GetDevCount(0));
    EXPECT_EQ(0, mgr->GetDevIndex("Synth", 0));
    EXPECT_EQ(1, mgr->GetDevIndex("Other", 0));
    EXPECT_EQ(1, e->IsOpen());
    EXPECT_EQ(0, e->IsPending());
    // The reopened entry must be connected to the new endpoint. The reference in synth belongs to
    // the removed one and is of no use any more.
    EXPECT_EQ(1, scope.service.ConnectionCount(back));
    EXPECT_EQ(0, scope.service.ConnectionCount(other));
    // One call for resuming and one for each of the two forced refreshes: the listener was added
    // while the manager was still suspended.
    EXPECT_EQ(3, list.calls);

    scope.service.ClearSentPackets();
    EXPECT_EQ(1, sendNote());
    const std::vector<VirtualMidiService::SentPacket> sent = scope.service.SentPackets();
    ASSERT_EQ(1u, sent.size());
    EXPECT_EQ(back, sent[0].destination);
}

TEST_F(MidiManagerServiceTest, OpenPortOfASameNamedUnitMovesToTheFirstEntry)
{
    // Different entity and device ids make these two units, although the name is the same. The
    // second one added gets the number.
    const MidiEndpointRef first = addDestination("USB MIDI", 1, 10);
    const MidiEndpointRef second = addDestination("USB MIDI", 2, 20);
    mgr->SetSuspended(0);
    ASSERT_EQ(1, mgr->GetDevIndex("USB MIDI (2)", 0));
    mgr->OpenOutDevice(1, MidiErrors::Throw);
    TMidiDeviceBase* port = mgr->GetMidiOutputByIndex(1);

    scope.service.RemoveEndpoint(first);
    hotPlugRefresh();
    EXPECT_EQ(2, mgr->GetDevCount(0));
    // The same port object now sits in entry 0, so a caller that held the pointer across the
    // refresh can go on using it.
    EXPECT_EQ(port, mgr->GetMidiOutputByIndex(0));
    EXPECT_EQ(1, mgr->GetDevDescriptor(0, 0)->IsOpen());
    EXPECT_EQ(0, mgr->GetDevDescriptor(1, 0)->Exists());
    EXPECT_EQ("", std::string(mgr->GetDevDescriptor(1, 0)->descriptor->serial.c_str()));

    scope.service.ClearSentPackets();
    EXPECT_EQ(1, sendNote());
    const std::vector<VirtualMidiService::SentPacket> sent = scope.service.SentPackets();
    ASSERT_EQ(1u, sent.size());
    // The name changed but the connection did not: the note still arrives at the second unit's
    // endpoint.
    EXPECT_EQ(second, sent[0].destination);
    // The moved port is registered as open under its new name only.
    EXPECT_EQ(0, IsMidiDeviceOpen(0, "USB MIDI (2)"));
    EXPECT_EQ(1, IsMidiDeviceOpen(0, "USB MIDI"));
}

} // namespace
} // namespace Vn
