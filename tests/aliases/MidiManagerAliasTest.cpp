// The manager's side of aliases and routes: binding aliases to table entries, the inputs' thru
// lists, sending through an alias list, and the three singletons going away in any order.

#include "AliasTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace Vn
{
namespace
{

// Gives the fake factory two outputs and one input before the suspended manager receives it, so a
// test decides with run() when the ports are first read. The tests count on the resulting order:
// Synth is output 0, Drums is output 1 and Keys is input 0.
class MidiManagerAliasTest : public AliasFixture
{
protected:
    void SetUp() override
    {
        AliasFixture::SetUp();
        factory->outs() = {FakePortInfo{"Synth", "", ""}, FakePortInfo{"Drums", "", ""}};
        factory->ins() = {FakePortInfo{"Keys", "", ""}};
        mgr->AddFactory(factory, 0);
    }

    // Running, tables filled: every port has its device alias, bound.
    void run() { mgr->SetSuspended(0); }

    // The last argument 0 makes this a pure lookup, so a missing alias fails the test instead of
    // being created by the question. The check is an EXPECT because gtest's ASSERT macros return
    // without a value and do not compile in a function that returns one. After a failure the
    // caller gets null.
    TMidiAlias* alias(const char* name, TAliasType type)
    {
        TMidiAlias* a = aliases->GetAliasByName(KString(name), type, 0);
        EXPECT_NE(nullptr, a) << name;
        return a;
    }
    MidiManagerDev* out(int i) { return mgr->GetDevDescriptor(i, 0); }
    // The second argument of GetDevDescriptor picks the table, 0 for outputs and 1 for inputs. The
    // cast is needed to reach thruList and holds only for entries of the input table.
    MMDevIn* in(int i) { return static_cast<MMDevIn*>(mgr->GetDevDescriptor(i, 1)); }
};

// ---------------------------------------------------------------------------------------------
// registration and binding

TEST_F(MidiManagerAliasTest, TheManagerListensToTheAliasManagerAndTheRouterWhileItLives)
{
    // indexOf gives a negative number for a listener that is not in the list, so zero or more
    // means registered. The manager has to be in both lists: changed aliases alter its bindings,
    // and changed routes alter its thru lists.
    EXPECT_GE(aliases->listeners.indexOf(mgr), 0);
    EXPECT_GE(router->listeners.indexOf(mgr), 0);
    MidiManagerTestAccess::destroy();
    EXPECT_LT(aliases->listeners.indexOf(static_cast<TMidiAliasChangeListener*>(mgr)), 0);
    EXPECT_LT(router->listeners.indexOf(static_cast<TMidiRouteChangeListener*>(mgr)), 0);
}

TEST_F(MidiManagerAliasTest, APortThatAppearsIsBoundOnceItsDeviceAliasIsReported)
{
    run();
    TMidiAlias* synth = alias("Synth", AliasMidiOut);
    TMidiAlias* keys = alias("Keys", AliasMidiIn);
    // userID is the index in the table of the alias's own direction. Synth and Keys therefore both
    // have 0, one as the first output and the other as the first input.
    EXPECT_EQ(0, synth->userID);
    EXPECT_EQ(kMidiFactoryTypeService, synth->midiManagerDevType);
    EXPECT_EQ(1, alias("Drums", AliasMidiOut)->userID);
    EXPECT_EQ(0, keys->userID);
    ASSERT_EQ(1, out(0)->aliases.count());
    EXPECT_EQ(synth, out(0)->aliases.get(0));

    // The new port goes behind Synth and Drums, so it must get index 2 and leave the two existing
    // bindings alone.
    factory->outs().push_back(FakePortInfo{"New Out", "", ""});
    mgr->RefreshDevList(MidiRefresh::IfChanged, MidiRefreshNotice::TellListeners);
    TMidiAlias* added = alias("New Out", AliasMidiOut);
    EXPECT_EQ(2, added->userID);
    EXPECT_EQ(kMidiFactoryTypeService, added->midiManagerDevType);
    EXPECT_EQ(added, out(2)->aliases.get(0));
}

TEST_F(MidiManagerAliasTest, AUserAliasBindsToThePortItNamesAndFollowsIt)
{
    run();
    aliases->AddAlias(KString("Lead"), KString("Synth"), AliasMidiOut);
    TMidiAlias* lead = alias("Lead", AliasMidiOut);
    EXPECT_EQ(0, lead->userID);
    // The port now carries two aliases: the device alias made from its own name, and Lead, whose
    // device name is Synth.
    EXPECT_EQ(2, out(0)->aliases.count());
    EXPECT_GE(out(0)->aliases.indexOf(lead), 0);

    // Only the device name changes here, so the same TMidiAlias object stays in use and the
    // pointer in lead remains good. Rebinding has to take it out of entry 0, which keeps just its
    // device alias, and put it into entry 1.
    aliases->ModifyAlias(KString("Lead"), AliasMidiOut, KString("Lead"), KString("Drums"), false);
    EXPECT_EQ(1, lead->userID);
    EXPECT_EQ(1, out(0)->aliases.count());
    EXPECT_GE(out(1)->aliases.indexOf(lead), 0);

    // An alias of an input type with the port's name does not bind to the output.
    aliases->AddAlias(KString("Wrong"), KString("Drums"), AliasMidiIn);
    EXPECT_EQ(-1, alias("Wrong", AliasMidiIn)->userID);

    // Removed aliases are neither bound nor listed.
    aliases->RemoveAlias(aliases->IndexOfByRef(lead));
    // A removed alias stays in the alias manager's list with its type set to AliasNone, so lead
    // may still be used for the search. What must vanish is the table entry's pointer to it.
    EXPECT_LT(out(1)->aliases.indexOf(lead), 0);
    EXPECT_EQ(1, out(1)->aliases.count());
}

TEST_F(MidiManagerAliasTest, OnlyExistingEntriesBind)
{
    run();
    // A vanished port's aliases come unbound at the next binding.
    factory->unplug(0, "Drums");
    mgr->RefreshDevList(MidiRefresh::IfChanged, MidiRefreshNotice::TellListeners);
    // The entry of an unplugged port stays in the table with Exists() at 0, so the indexes of the
    // other ports do not move. Its alias survives too, but unbound: userID -1 and device type 0.
    EXPECT_EQ(0, out(1)->Exists());
    EXPECT_EQ(-1, alias("Drums", AliasMidiOut)->userID);
    EXPECT_EQ(0u, alias("Drums", AliasMidiOut)->midiManagerDevType);

    // A second entry of the same name that does not exist (a port of another kind, known only by
    // name) leaves the binding with the existing one, whichever comes last in the table.
    const int placeholder = mgr->GetOutDevIndexByName(KString("Synth"), kMidiFactoryTypeVirtual, 1);
    // No entry has this name together with this type, and the last argument 1 lets the lookup add
    // one. It lands behind Synth and Drums at index 2.
    ASSERT_EQ(2, placeholder);
    // Calling the listener method directly forces a new binding pass without changing an alias. If
    // the last entry of a name won, Synth would now move from 0 to 2.
    mgr->OnMidiAliasListChanged();
    EXPECT_EQ(0, alias("Synth", AliasMidiOut)->userID);
    EXPECT_EQ(0, out(placeholder)->aliases.count());

    // It comes back: bound again.
    factory->outs().push_back(FakePortInfo{"Drums", "", ""});
    mgr->RefreshDevList(MidiRefresh::IfChanged, MidiRefreshNotice::TellListeners);
    // The returning port takes over its old entry 1 instead of getting a new one at the end, so
    // stored indexes still fit.
    EXPECT_EQ(1, alias("Drums", AliasMidiOut)->userID);
}

TEST_F(MidiManagerAliasTest, AssignFromCopiesTheAliasAndThruLists)
{
    run();
    router->AddRoute(alias("Keys", AliasMidiIn), alias("Synth", AliasMidiOut));
    MMDevIn copy(nullptr, 7);
    // The source is passed as a reference to the base class, yet the thru list has to be copied
    // along with the aliases. The copied lists hold the same alias pointers as the source, not new
    // alias objects.
    copy.AssignFrom(*static_cast<MidiManagerDev*>(in(0)));
    EXPECT_EQ(1, copy.aliases.count());
    EXPECT_EQ(alias("Keys", AliasMidiIn), copy.aliases.get(0));
    ASSERT_EQ(1, copy.thruList.count());
    EXPECT_EQ(alias("Synth", AliasMidiOut), copy.thruList.get(0));

    MMDevOut outCopy(nullptr, 7);
    outCopy.AssignFrom(*out(1));
    EXPECT_EQ(alias("Drums", AliasMidiOut), outCopy.aliases.get(0));
    EXPECT_EQ(1, outCopy.aliases.count());
}

// ---------------------------------------------------------------------------------------------
// thru lists

TEST_F(MidiManagerAliasTest, ThruListsFollowTheRoutes)
{
    run();
    EXPECT_EQ(0, in(0)->thruList.count()); // empty router

    TMidiAlias* keys = alias("Keys", AliasMidiIn);
    TMidiAlias* synth = alias("Synth", AliasMidiOut);
    TMidiAlias* drums = alias("Drums", AliasMidiOut);
    // The batch holds back the router's notification until EndUpdate, so the thru list is checked
    // only after that call. It must then contain both outputs in the order in which their routes
    // were added.
    router->BeginUpdate();
    router->AddRoute(keys, synth);
    router->AddRoute(keys, drums);
    router->EndUpdate();
    ASSERT_EQ(2, in(0)->thruList.count());
    EXPECT_EQ(synth, in(0)->thruList.get(0));

    router->RemoveRoute(keys, synth);
    ASSERT_EQ(1, in(0)->thruList.count());
    EXPECT_EQ(drums, in(0)->thruList.get(0));

    // A route from an input alias that stands for no port leads nowhere.
    router->AddRoute(aliases->GetAliasByName(KString("Elsewhere"), AliasMidiIn, 1), synth);
    // Elsewhere is made by the lookup itself and has no device name, so it is bound to no input.
    // Its route must not be credited to input 0, whose list still holds just Drums.
    EXPECT_EQ(1, in(0)->thruList.count());

    // The input's alias now names another port: its routes no longer start here.
    aliases->ModifyAlias(KString("Keys"), AliasMidiIn, KString("Keys"), KString("Other"), false);
    // No route was removed here. The list empties because Keys now names a port that does not
    // exist, so the alias is unbound from input 0 and the remaining route has no input to start
    // from.
    EXPECT_EQ(0, in(0)->thruList.count());
}

// ---------------------------------------------------------------------------------------------
// sending through an alias list

TEST_F(MidiManagerAliasTest, SendToAliasListReachesTheOpenOutputsOfBoundOutputAliasesOnce)
{
    run();
    mgr->OpenOutDevice(0, MidiErrors::Throw); // Synth; Drums stays closed
    TMidiAlias* synth = alias("Synth", AliasMidiOut);
    TMidiAlias* drums = alias("Drums", AliasMidiOut);
    TMidiAlias* keys = alias("Keys", AliasMidiIn);
    aliases->AddAlias(KString("Lead"), KString("Synth"), AliasMidiOut);
    TMidiAlias* lead = alias("Lead", AliasMidiOut);
    // The last argument 1 creates the alias with an empty device name, so it is a valid output
    // alias without a port.
    TMidiAlias* unbound = aliases->GetAliasByName(KString("Nowhere"), AliasMidiOut, 1);
    unsigned char note[3] = {0x90, 0x3C, 0x7F};

    // In each row result is the return value of SendMessageToAliasList, and sends is the number of
    // messages that arrive at the factory. In the row with two aliases of one port, synth and lead
    // both lead to output 0, drums is closed and unbound has no port, so exactly one message goes
    // out.
    const struct
    {
        const char* what;
        std::vector<TMidiAlias*> list;
        int result;
        size_t sends;
    } cases[] = {
        {"input aliases only", {keys}, 0, 0},
        {"unbound aliases only", {unbound}, 0, 0},
        {"closed output", {drums}, 0, 0},
        {"open output", {synth}, 1, 1},
        {"two aliases of one port", {synth, lead, drums, unbound}, 1, 1},
        {"empty list", {}, 0, 0},
    };
    for (const auto& c : cases)
    {
        TMidiAliasBindingList list;
        for (TMidiAlias* a : c.list)
            list.add(a);
        // Without this the sends of earlier rows would be counted again and the expected sizes
        // would not fit.
        factory->sends.clear();
        EXPECT_EQ(c.result, mgr->SendMessageToAliasList(list, note, 3)) << c.what;
        EXPECT_EQ(c.sends, factory->sends.size()) << c.what;
    }

    // One to three bytes go as a short message, others as a long one.
    TMidiAliasBindingList list;
    list.add(synth);
    factory->sends.clear();
    mgr->SendMessageToAliasList(list, note, 3);
    unsigned char sysex[5] = {0xF0, 0x7D, 0x01, 0x02, 0xF7};
    mgr->SendMessageToAliasList(list, sysex, 5);
    ASSERT_EQ(2u, factory->sends.size());
    EXPECT_TRUE(factory->sends[0].isShort);
    // The bytes are packed with the first one lowest: 0x90 + (0x3C << 8) + (0x7F << 16) gives
    // 0x7F3C90.
    EXPECT_EQ(0x7F3C90u, factory->sends[0].message);
    EXPECT_FALSE(factory->sends[1].isShort);
    EXPECT_EQ(5, factory->sends[1].length);

    // A port that refuses the message, and a suspended manager.
    factory->behaviour["Synth"].sendResult = 0;
    EXPECT_EQ(0, mgr->SendMessageToAliasList(list, note, 3));
    // The port accepts messages again before the manager is suspended, so the next 0 can only come
    // from the suspension.
    factory->behaviour["Synth"].sendResult = 1;
    mgr->SetSuspended(1);
    factory->sends.clear();
    EXPECT_EQ(0, mgr->SendMessageToAliasList(list, note, 3));
    EXPECT_TRUE(factory->sends.empty());
}

// ---------------------------------------------------------------------------------------------
// shutdown in any order

enum class Single
{
    // The order of these values is the order that std::sort and std::next_permutation work with in
    // the permutation test.
    Manager,
    Aliases,
    Router
};

const char* nameOf(Single s)
{
    return s == Single::Manager ? "manager" : s == Single::Aliases ? "aliases" : "router";
}

// Uses whatever is still alive the way the program could: refreshes and sends through the
// manager, binding and thru lists, route queries. Under ASan this shows any use of a deleted alias.
void exerciseSurvivors(FakeMidiFactory* factory)
{
    unsigned char note[3] = {0x90, 0x3C, 0x7F};
    // Asking first matters: instance() would throw for a singleton that was deleted with its guard
    // still set.
    if (MidiManager::IsInstanceAllocated())
    {
        MidiManager* m = MidiManager::instance();
        // The name contains the current number of ports, for example "Late 2" with two ports
        // present, so it is new on each call. The refresh therefore finds a real change and takes
        // the path that makes and binds device aliases.
        factory->outs().push_back(FakePortInfo{"Late " + std::to_string(factory->outs().size()), "", ""});
        EXPECT_NO_THROW(m->RefreshDevList(MidiRefresh::Forced, MidiRefreshNotice::TellListeners));
        EXPECT_NO_THROW(m->OnMidiAliasListChanged());
        for (int i = 0; i < m->GetDevCount(1); ++i)
        {
            MMDevIn* e = static_cast<MMDevIn*>(m->GetDevDescriptor(i, 1));
            // The results are not checked, since the point is that the manager follows the alias
            // pointers in both lists. A pointer left over from a deleted alias manager would be
            // read here.
            m->SendMessageToAliasList(e->thruList, note, 3);
            m->SendMessageToAliasList(e->aliases, note, 3);
        }
        for (int i = 0; i < m->GetDevCount(0); ++i)
            m->SendMessageToAliasList(m->GetDevDescriptor(i, 0)->aliases, note, 3);
        // The aliases are deleted together with their manager, so the surviving table entries must
        // have dropped their pointers, in the alias lists as well as in the thru list.
        if (!TMidiAliasManager::IsInstanceAllocated())
        {
            for (int isInput = 0; isInput <= 1; ++isInput)
            {
                for (int i = 0; i < m->GetDevCount(isInput); ++i)
                {
                    EXPECT_EQ(0, m->GetDevDescriptor(i, isInput)->aliases.count());
                }
            }
            EXPECT_EQ(0, static_cast<MMDevIn*>(m->GetDevDescriptor(0, 1))->thruList.count());
        }
    }
    if (TMidiRouter::IsInstanceAllocated())
    {
        TMidiRouter* r = TMidiRouter::instance();
        TMidiAliasList outs;
        r->routes.GetOutAliasesByInUserID(0, outs);
        for (int i = 0; i < r->routes.GetCount(); ++i)
        {
            TMidiRoute* route = r->routes.GetRoute(i);
            (void)route->GetInputName();
            (void)route->GetOutputName();
        }
        TMidiRouteList found;
        r->routes.GetRoutesByInputName(KString("Keys"), found);
        if (!TMidiAliasManager::IsInstanceAllocated())
        {
            // Routes refer to aliases, so none can count as valid once the alias manager is gone,
            // even if the route list itself still has entries.
            EXPECT_EQ(0, r->GetValidCount());
        }
    }
    if (TMidiAliasManager::IsInstanceAllocated())
    {
        TMidiAliasManager* a = TMidiAliasManager::instance();
        a->ModifyAlias(KString("Keys"), AliasMidiIn, KString("Keys"), KString("Keys"), true);
        TIniFile ini(KString("unused.kvps"));
        // Saving looks up the ports of device aliases, so this also runs that lookup when the MIDI
        // manager is already gone.
        a->saveToIniFile(ini);
    }
}

void destroy(Single s)
{
    // As the shutdown registry does: the object goes, its re-creation guard stays set.
    switch (s)
    {
    case Single::Manager:
        MidiManagerTestAccess::destroyAsProgram(nullptr);
        break;
    case Single::Aliases:
        // Each singleton occurs once in an order, so it is still alive here and instance() returns
        // it rather than making a new one.
        delete TMidiAliasManager::instance();
        break;
    case Single::Router:
        delete TMidiRouter::instance();
        break;
    }
}

TEST_F(MidiManagerAliasTest, TheThreeSingletonsMayGoInAnyOrder)
{
    std::vector<Single> order = {Single::Aliases, Single::Manager, Single::Router};
    // next_permutation ends at the last order in sorted sequence, so the loop must start from the
    // first one. From the unsorted start above, some of the 3! = 6 orders would be skipped.
    std::sort(order.begin(), order.end());
    do
    {
        const std::string trace =
            std::string(nameOf(order[0])) + ", " + nameOf(order[1]) + ", " + nameOf(order[2]);
        SCOPED_TRACE(trace);
        // Besides deleting what is left, this clears the guards that the previous round left set.
        // Without it, creating the next manager and its two companions would throw.
        destroyAliasSingletons();
        mgr = MidiManagerTestAccess::create();
        // The same factory serves all rounds, as deleting the manager does not delete it.
        mgr->AddFactory(factory, 0);
        mgr->SetSuspended(0);
        mgr->OpenOutDevice(0, MidiErrors::Throw);
        TMidiAliasManager* am = TMidiAliasManager::instance();
        TMidiRouter* r = TMidiRouter::instance();
        TMidiAlias* keys = am->GetAliasByName(KString("Keys"), AliasMidiIn, 0);
        ASSERT_NE(nullptr, keys);
        r->AddRoute(keys, am->GetAliasByName(KString("Synth"), AliasMidiOut, 0));
        r->AddRoute(keys, am->GetAliasByName(KString("Drums"), AliasMidiOut, 0));
        ASSERT_EQ(2, static_cast<MMDevIn*>(mgr->GetDevDescriptor(0, 1))->thruList.count());

        for (Single s : order)
        {
            // The survivors are exercised after each single deletion, so a round covers the states
            // with two, one and none of the singletons left.
            destroy(s);
            exerciseSurvivors(factory);
        }
        EXPECT_EQ(0, MidiManager::IsInstanceAllocated());
        EXPECT_EQ(0, TMidiAliasManager::IsInstanceAllocated());
        EXPECT_EQ(0, TMidiRouter::IsInstanceAllocated());
        // Drops the "Late" ports added during the round, so the next one again starts with Synth
        // at 0 and Drums at 1.
        factory->outs().resize(2);
    } while (std::next_permutation(order.begin(), order.end()));
    destroyAliasSingletons();
    // The last round leaves mgr pointing to a deleted object. A new manager gives the fixture a
    // live one for its tear-down.
    mgr = MidiManagerTestAccess::create();
}

TEST_F(MidiManagerAliasTest, TheShutdownRegistryDeletesAllThreeInConstructionOrder)
{
    run();
    mgr->OpenOutDevice(0, MidiErrors::Throw);
    router->AddRoute(alias("Keys", AliasMidiIn), alias("Synth", AliasMidiOut));
    // The factory is registered too; the registry deletes it after the three. The backends'
    // initializers stay out of it.
    KList<MidiManagerInitializer*>* initializers = MidiManagerInitializers;
    // The list is taken away only for the duration of the shutdown call and put back right after
    // it, because later tests in the same process still need it.
    MidiManagerInitializers = nullptr;
    OrvikSystem::shutdown();
    MidiManagerInitializers = initializers;
    // The registry has deleted the factory, so the fixture must not keep a pointer to it.
    factory = nullptr;
    EXPECT_EQ(0, MidiManager::IsInstanceAllocated());
    EXPECT_EQ(0, TMidiAliasManager::IsInstanceAllocated());
    EXPECT_EQ(0, TMidiRouter::IsInstanceAllocated());
    // Unlike the test helpers, a real shutdown leaves the guards set, and instance() then throws
    // instead of quietly making a second object. The fixture's tear-down clears the guards for the
    // next test.
    EXPECT_EQ(1, TMidiAliasManagerTestAccess::wasDestroyed());
    EXPECT_EQ(1, TMidiRouterTestAccess::wasDestroyed());
    EXPECT_THROW(TMidiRouter::instance(), Exception);
    EXPECT_THROW(TMidiAliasManager::instance(), Exception);
}

} // namespace
} // namespace Vn
