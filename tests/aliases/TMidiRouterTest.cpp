// The router: routes between aliases, their invalidation, change batching, the queries behind the
// thru lists, and the "MIDI.routes" section.

#include "AliasTestSupport.h"

#include "Exception.h"

#include <gtest/gtest.h>

namespace Vn
{
namespace
{

// Fixture that counts route change events. It adds one counting listener to the router it gets
// from AliasFixture, so a test can compare changes.calls before and after a step and see both
// missing and surplus reports.
class RouterTest : public AliasFixture
{
protected:
    void SetUp() override
    {
        // The base comes first because the next line already needs the router.
        AliasFixture::SetUp();
        router->AddRouteChangeListener(&changes);
    }
    void TearDown() override
    {
        // A test may have deleted the router, and then the pointer must not be used. Otherwise the
        // listener comes off here, before the member it points to dies with the fixture.
        if (TMidiRouter::IsInstanceAllocated())
            router->RemoveRouteChangeListener(&changes);
        AliasFixture::TearDown();
    }

    // The tests use the returned pointer without a null check, so the last argument must stay 1
    // for names that have no alias yet.
    TMidiAlias* in(const char* name) { return aliases->GetAliasByName(KString(name), AliasMidiIn, 1); }
    TMidiAlias* out(const char* name) { return aliases->GetAliasByName(KString(name), AliasMidiOut, 1); }

    CountingRouteListener changes;
};

TEST_F(RouterTest, InstanceAfterDestructionThrows)
{
    // Must happen before the delete: TearDown skips the removal once no instance is allocated.
    router->RemoveRouteChangeListener(&changes);
    delete router;
    EXPECT_EQ(0, TMidiRouter::IsInstanceAllocated());
    // Caught by hand instead of with EXPECT_THROW, so that the text of the exception can be
    // compared too.
    try
    {
        TMidiRouter::instance();
        ADD_FAILURE() << "no exception";
    }
    catch (const Exception& e)
    {
        EXPECT_STREQ("Cannot re-instanciate TMidiRouter!", e.what());
    }
    // The destroyed state outlives this test's router, and instance() would go on throwing for the
    // tests that follow in this process.
    TMidiRouterTestAccess::clearDestroyed();
}

TEST_F(RouterTest, AddRouteKeepsOneRoutePerPairAndRefusesWrongDirections)
{
    TMidiAlias* keys = in("Keys");
    TMidiAlias* synth = out("Synth");
    // The result is the index of the route. The second call finds the same pair, gives 0 again and
    // reports no change, which is why the count below is 1 and not 2.
    EXPECT_EQ(0, router->AddRoute(keys, synth));
    EXPECT_EQ(0, router->AddRoute(keys, synth));
    EXPECT_EQ(1, changes.calls);
    EXPECT_EQ(1, router->Exists(keys, synth));
    EXPECT_EQ(0, router->Exists(synth, keys));

    // A local alias, not one of the manager's. It dies with the test body, before TearDown, so no
    // route may point to it by then.
    TMidiAlias serial(KString("Port"), KString(), AliasSerial);
    const struct
    {
        TMidiAlias* input;
        TMidiAlias* output;
        int result;
    } refused[] = {
        {synth, synth, -1}, {keys, keys, -1}, {synth, keys, -1}, {nullptr, synth, -1}, {keys, nullptr, -1}};
    for (const auto& c : refused)
        EXPECT_EQ(c.result, router->AddRoute(c.input, c.output));
    // A refusal neither reports nor appends: both numbers are still those of the one route added
    // above.
    EXPECT_EQ(1, changes.calls);
    EXPECT_EQ(1, router->routes.GetCount());

    // Other types are not refused.
    EXPECT_EQ(1, router->AddRoute(&serial, synth));
    EXPECT_EQ(2, changes.calls);
    router->DetachAliases(); // serial is a local
}

TEST_F(RouterTest, RemovingRoutesOrTheirAliasesInvalidatesInPlace)
{
    TMidiAlias* keys = in("Keys");
    TMidiAlias* synth = out("Synth");
    TMidiAlias* drums = out("Drums");
    router->AddRoute(keys, synth);
    router->AddRoute(keys, drums);
    // Drops the two reports of the adds, so the counts below cover the removals alone.
    changes.calls = 0;

    // Of these three calls only the first finds a valid route: the second meets the pair already
    // removed, and index 5 is past the end. One report in all.
    EXPECT_EQ(1, router->RemoveRoute(keys, synth));
    EXPECT_EQ(0, router->RemoveRoute(keys, synth));
    EXPECT_EQ(0, router->RemoveRoute(5));
    EXPECT_EQ(1, changes.calls);
    // Removal clears the input alias but leaves the entry in the list, so the indexes of later
    // routes do not shift: two entries, one of them valid.
    EXPECT_EQ(2, router->routes.GetCount());
    EXPECT_EQ(1, router->GetValidCount());
    EXPECT_EQ(nullptr, router->routes.GetRoute(0)->inputAlias);
    EXPECT_EQ(1, router->IsAliasUsed(synth)); // a removed route keeps its output
    EXPECT_EQ(0, router->IsAliasUsed(out("Other")));
    EXPECT_EQ(0, router->IsAliasUsed(nullptr));

    // The alias manager removes the output alias of the valid route: one report.
    changes.calls = 0;
    aliases->RemoveAlias(aliases->IndexOfByRef(drums));
    EXPECT_EQ(1, changes.calls);
    EXPECT_EQ(0, router->GetValidCount());

    // Alias changes that touch no route report nothing.
    aliases->RemoveAlias(aliases->IndexOf(KString("Other"), AliasMidiOut));
    EXPECT_EQ(1, changes.calls);

    router->AddRoute(in("A"), out("B"));
    router->AddRoute(in("C"), out("D"));
    changes.calls = 0;
    // Two valid routes go in one call with one report. The second RemoveAll finds nothing valid
    // and stays silent.
    router->RemoveAll();
    EXPECT_EQ(1, changes.calls);
    EXPECT_EQ(0, router->GetValidCount());
    router->RemoveAll();
    EXPECT_EQ(1, changes.calls);
}

TEST_F(RouterTest, ModifyRouteSignalsOnlyRealChanges)
{
    TMidiAlias* keys = in("Keys");
    TMidiAlias* pads = in("Pads");
    TMidiAlias* synth = out("Synth");
    router->AddRoute(keys, synth);
    TMidiRoute* r = router->routes.GetRoute(0);
    changes.calls = 0;

    // The same pair again is no change, so no report.
    router->ModifyRoute(r, keys, synth);
    EXPECT_EQ(0, changes.calls);
    router->ModifyRoute(r, pads, synth);
    EXPECT_EQ(1, changes.calls);
    EXPECT_EQ(pads, r->inputAlias);
    EXPECT_EQ(synth, r->outputAlias);

    // Without a route: a new one from the names, as input and output aliases.
    TMidiAlias* padsAsOut = out("Pads");
    // padsAsOut is an output alias passed as the input. Only its name "Pads" is used, and it leads
    // to the input alias pads, as the check on route 1 shows.
    router->ModifyRoute(nullptr, padsAsOut, synth);
    EXPECT_EQ(2, changes.calls);
    ASSERT_EQ(2, router->routes.GetCount());
    EXPECT_EQ(pads, router->routes.GetRoute(1)->inputAlias);
    router->ModifyRoute(nullptr, nullptr, synth); // nothing to name the input by
    EXPECT_EQ(2, router->routes.GetCount());
}

TEST_F(RouterTest, BatchedChangesAreReportedOnce)
{
    // Batches nest. The two routes are added at depth two, the inner EndUpdate brings no report,
    // and the outer one brings a single report for both.
    router->BeginUpdate();
    router->BeginUpdate();
    router->AddRoute(in("A"), out("B"));
    router->AddRouteImpl(KString("C"), KString("D"));
    router->EndUpdate();
    EXPECT_EQ(0, changes.calls);
    router->EndUpdate();
    EXPECT_EQ(1, changes.calls);
    // An empty batch reports nothing. The direct event after it takes the count from 1 to 2, which
    // also shows that the surplus EndUpdate neither reported nor left events held back.
    router->BeginUpdate();
    router->EndUpdate();
    router->EndUpdate(); // one too many: ignored
    router->FireRouterChangeEvent();
    EXPECT_EQ(2, changes.calls);

    router->AddRouteChangeListener(&changes); // registered once
    router->FireRouterChangeEvent();
    EXPECT_EQ(3, changes.calls);
}

TEST_F(RouterTest, QueriesFollowTheInputAliasesUserIDs)
{
    TMidiAlias* keys = in("Keys");
    TMidiAlias* pads = in("Pads");
    TMidiAlias* synth = out("Synth");
    TMidiAlias* drums = out("Drums");
    keys->userID = 0;
    pads->userID = 1;
    router->AddRoute(keys, synth);
    // AddRouteImpl does not look for an existing pair as AddRoute does, so routes 0 and 1 are both
    // Keys to Synth.
    router->AddRouteImpl(KString("Keys"), KString("Synth")); // a second route to the same output
    router->AddRoute(keys, drums);
    router->AddRoute(pads, drums);
    router->RemoveRoute(pads, drums);

    TMidiAliasList outs;
    // Put in beforehand to show that the query empties the list first: the count below is 2, not
    // 3.
    outs.Add(pads);
    router->routes.GetOutAliasesByInUserID(0, outs);
    ASSERT_EQ(2, outs.count());
    EXPECT_EQ(synth, outs.GetAlias(0)); // once
    EXPECT_EQ(drums, outs.GetAlias(1));
    router->routes.GetOutAliasesByInUserID(1, outs); // removed route
    EXPECT_EQ(0, outs.count());
    router->routes.GetOutAliasesByInUserID(-1, outs);
    EXPECT_EQ(0, outs.count());
    EXPECT_EQ(1, router->routes.ContainsInUserID(0));
    EXPECT_EQ(0, router->routes.ContainsInUserID(1));
    EXPECT_EQ(0, router->routes.ContainsInUserID(-1));

    TMidiRouteList found;
    router->routes.GetRoutesByInputAlias(keys, found);
    // Routes 0, 1 and 2. Unlike the output aliases above, routes to the same output are each
    // listed.
    EXPECT_EQ(3, found.GetCount());
    // The removed route lost its input alias, so its name no longer matches, and the three earlier
    // results are gone from the list.
    router->routes.GetRoutesByInputName(KString("Pads"), found);
    EXPECT_EQ(0, found.GetCount());
    router->routes.GetRoutesByInputName(KString("Keys"), found);
    EXPECT_EQ(3, found.GetCount());
    EXPECT_EQ(router->routes.GetRoute(2), found.GetRoute(2)); // the router's own objects
    router->routes.GetRoutesByInUserID(0, found);
    EXPECT_EQ(3, found.GetCount());
    router->routes.GetRoutesByInUserID(-1, found);
    EXPECT_EQ(0, found.GetCount());
    EXPECT_EQ(nullptr, found.GetRoute(0));
}

TEST(TMidiRouteList, DeleteAndClearDeleteOnlyOwnedRoutes)
{
    // On the stack, so a list that wrongly deleted it would corrupt memory.
    TMidiRoute shared(nullptr, nullptr);
    TMidiRouteList borrowed;
    borrowed.AddRouteImpl(&shared);
    // Indexes outside the list, on either side, are ignored.
    borrowed.Delete(3);
    borrowed.Delete(-1);
    EXPECT_EQ(1, borrowed.GetCount());
    borrowed.Delete(0); // not owned: not deleted
    EXPECT_EQ(0, borrowed.GetCount());

    TMidiRouteList owning;
    owning.SetOwnsRoutes(1);
    owning.AddRouteImpl(new TMidiRoute(nullptr, nullptr));
    owning.AddRouteImpl(new TMidiRoute(nullptr, nullptr));
    // Kept to show that Delete closes the gap: the second route moves to index 0. The router's
    // RemoveRoute leaves its entry in place instead.
    TMidiRoute* second = owning.GetRouteFast(1);
    owning.Delete(0);
    EXPECT_EQ(second, owning.GetRoute(0));
    owning.AddRouteImpl(new TMidiRoute(nullptr, nullptr));
    owning.Clear();
    EXPECT_EQ(0, owning.GetCount());
    owning.AddRouteImpl(new TMidiRoute(nullptr, nullptr)); // deleted with the list
}

// ---------------------------------------------------------------------------------------------
// the "MIDI.routes" section

TEST_F(RouterTest, LoadMakesTheAliasesAndKeepsEarlierRoutesAsInvalidEntries)
{
    // Route 0 is complete, route 1 has no output, and route 2 has a quote in its input name. All
    // three get an entry, but only the first is valid.
    TIniFile ini = iniFrom("[MIDI.routes]\nIn0=Keys\nOut0=Synth\nIn1=Pads\nIn2=Bad\"Name\nOut2=Synth\n");
    router->LoadFromIni(ini);
    ASSERT_EQ(3, router->routes.GetCount());
    EXPECT_EQ(1, router->GetValidCount());
    TMidiRoute* r = router->routes.GetRoute(0);
    EXPECT_EQ(aliases->GetAliasByName(KString("Keys"), AliasMidiIn, 0), r->inputAlias);
    EXPECT_EQ(aliases->GetAliasByName(KString("Synth"), AliasMidiOut, 0), r->outputAlias);
    EXPECT_STREQ("Keys", r->GetInputName().c_str());
    EXPECT_STREQ("", router->routes.GetRoute(1)->GetOutputName().c_str());
    EXPECT_EQ(0, aliases->Exists(KString("Pads"), AliasMidiIn)); // not made for an invalid route
    EXPECT_EQ(4, changes.calls);                                 // each append, and the end

    changes.calls = 0;
    // The three earlier entries stay, now invalid, and the new ones follow at 3 to 5. The valid
    // route is therefore at index 3.
    router->LoadFromIni(ini);
    EXPECT_EQ(6, router->routes.GetCount());
    EXPECT_EQ(1, router->GetValidCount());
    EXPECT_EQ(nullptr, router->routes.GetRoute(0)->inputAlias);
    EXPECT_EQ(1, router->routes.GetRoute(3)->IsValid());
    EXPECT_EQ(5, changes.calls); // the invalidation, each append, and the end
}

TEST_F(RouterTest, SaveWritesTheValidRoutesAndDeletesStaleKeys)
{
    router->AddRoute(in("K0"), out("S0"));
    router->AddRoute(in("K1"), out("S1"));
    router->AddRoute(in("K2"), out("S2"));
    // Leaves an invalid entry between two valid ones. Saving numbers the valid routes without
    // gaps, so K2 moves from index 2 to key In1.
    router->RemoveRoute(1);

    // Keys past the two routes to be saved. If they stayed, the next load would bring the old
    // routes back.
    TIniFile ini = iniFrom("[MIDI.routes]\nIn2=old\nOut2=old\nIn3=old\nOut3=old\n");
    router->SaveToIni(ini);
    EXPECT_EQ("K0", valueOf(ini, "MIDI.routes", "In0"));
    EXPECT_EQ("S0", valueOf(ini, "MIDI.routes", "Out0"));
    EXPECT_EQ("K2", valueOf(ini, "MIDI.routes", "In1"));
    EXPECT_EQ("S2", valueOf(ini, "MIDI.routes", "Out1"));
    for (const char* key : {"In2", "Out2", "In3", "Out3"})
        EXPECT_EQ("<missing>", valueOf(ini, "MIDI.routes", key)) << key;

    // A loaded route without an output is never saved, and its key goes.
    TIniFile half = iniFrom("[MIDI.routes]\nIn0=Keys\n");
    // Without this K0 would still be valid and would be written as In0, the key that must vanish.
    router->RemoveAll();
    router->LoadFromIni(half);
    router->SaveToIni(half);
    EXPECT_EQ("<missing>", valueOf(half, "MIDI.routes", "In0"));
}

} // namespace
} // namespace Vn
