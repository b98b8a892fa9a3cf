// Aliases, alias lists and the alias manager: types and names, the "Device" values, the exported
// form, batching of change notifications, device aliases and the "MIDI.alias" section.

#include "AliasTestSupport.h"

#include "Exception.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Vn
{
namespace
{

using AliasManagerTest = AliasFixture;

// ---------------------------------------------------------------------------------------------
// types, names, single aliases

TEST(TMidiAlias, TypeTextsAndLegalNames)
{
    EXPECT_STREQ("None", GetAliasTypeDisplayString(AliasNone).c_str());
    EXPECT_STREQ("MIDI IN", GetAliasTypeDisplayString(AliasMidiIn).c_str());
    EXPECT_STREQ("MIDI OUT", GetAliasTypeDisplayString(AliasMidiOut).c_str());
    EXPECT_STREQ("Serial Port", GetAliasTypeDisplayString(AliasSerial).c_str());
    // Values outside the enum give an empty text instead of reading past the known ones.
    EXPECT_STREQ("", GetAliasTypeDisplayString(static_cast<TAliasType>(4)).c_str());
    EXPECT_STREQ("", GetAliasTypeDisplayString(static_cast<TAliasType>(-1)).c_str());

    // Only the empty name and names with a double quote are refused. The quote is the character
    // that getCommaSeparatedString puts around names containing commas; commas and colons
    // themselves are allowed.
    const struct
    {
        const char* name;
        int legal;
    } cases[] = {{"", 0}, {"\"", 0}, {"Out \"A\"", 0}, {"Synth", 1}, {" ", 1}, {"a,b:c'", 1}};
    for (const auto& c : cases)
        EXPECT_EQ(c.legal, IsLegalMidiAliasName(KString(c.name))) << c.name;
}

TEST(TMidiAlias, LoadsTheTypeAndPortFromTheDeviceValue)
{
    // The value is split at its first colon: the number before it is the type, the rest is the
    // port name. If the number is missing, out of range or followed by a blank, the port name is
    // dropped as well. Type 0 is a valid number, so "0:Gone" keeps its port name.
    const struct
    {
        const char* line; // "" for no Device0 key
        TAliasType type;
        const char* device;
    } cases[] = {
        {"Device0=2:USB Out", AliasMidiOut, "USB Out"},
        {"Device0=1:Keys", AliasMidiIn, "Keys"},
        {"Device0=3:ttyS0", AliasSerial, "ttyS0"},
        {"Device0=0:Gone", AliasNone, "Gone"},
        {"Device0=2:Port:1", AliasMidiOut, "Port:1"}, // later colons belong to the port name
        {"Device0=2:", AliasMidiOut, ""},
        {"Device0=7:USB Out", AliasNone, ""},
        {"Device0=-1:USB Out", AliasNone, ""},
        {"Device0=USB Out", AliasNone, ""},
        {"Device0=:2", AliasNone, ""}, // the colon must not be first
        {"Device0=2 :USB Out", AliasNone, ""},
        {"", AliasNone, ""},
    };
    for (const auto& c : cases)
    {
        TIniFile ini = iniFrom(std::string("[MIDI.alias]\nName0=Synth\n") + c.line + "\n");
        TMidiAlias a(KString("Synth"), ini, 0);
        EXPECT_EQ(c.type, a.type) << c.line;
        EXPECT_STREQ(c.device, a.deviceName.c_str()) << c.line;
        EXPECT_STREQ("Synth", a.name.c_str());
        // A newly loaded alias is not bound to a port. Index -1 and device type 0 stay until the
        // MIDI manager binds it.
        EXPECT_EQ(-1, a.userID);
        EXPECT_EQ(0u, a.midiManagerDevType);
        EXPECT_EQ(0, a.projectUse);
    }
}

TEST(TMidiAlias, SavesNameAndTypedPortAndComparesCaseSensitively)
{
    TIniFile ini(KString("unused.kvps"));
    TMidiAlias a(KString("Synth"), KString("USB Out"), AliasMidiOut);
    // The number passed in becomes part of both keys, so the alias itself does not know its place
    // in the section.
    a.saveToIniFile(ini, 3);
    EXPECT_EQ("Synth", valueOf(ini, "MIDI.alias", "Name3"));
    EXPECT_EQ("2:USB Out", valueOf(ini, "MIDI.alias", "Device3"));

    EXPECT_EQ(1, a.SameAs(KString("Synth"), AliasMidiOut));
    EXPECT_EQ(0, a.SameAs(KString("synth"), AliasMidiOut));
    EXPECT_EQ(0, a.SameAs(KString("Synth"), AliasMidiIn));
}

// ---------------------------------------------------------------------------------------------
// alias lists

TEST(TMidiAliasList, AddsEachAliasOnceAndSearchesInOrder)
{
    // The aliases live on the stack, so this test also relies on the lists holding pointers
    // without owning them: a list that deleted its entries would break here.
    TMidiAlias outA(KString("A"), KString("P1"), AliasMidiOut);
    TMidiAlias inA(KString("A"), KString("P2"), AliasMidiIn);
    TMidiAlias outB(KString("B"), KString("P1"), AliasMidiOut);
    inA.userID = 4;
    outB.midiManagerDevType = kMidiFactoryTypeService;

    TMidiAliasList list;
    // Adding the same pointer again and adding null are both ignored, so four calls leave two
    // entries. Duplicates are told by object, not by name: outA and inA are both called A.
    list.Add(&outA);
    list.Add(&outA);
    list.Add(static_cast<TMidiAlias*>(nullptr));
    list.Add(&inA);
    ASSERT_EQ(2, list.count());

    TMidiAliasList other;
    other.Add(&inA);
    other.Add(&outB);
    list.Add(&other); // inA is there already
    ASSERT_EQ(3, list.count());
    EXPECT_EQ(&outB, list.GetAlias(2));

    // A search by name alone ignores the type and returns the first match in list order, which is
    // outA. Only the search with a type can reach inA.
    EXPECT_EQ(&outA, list.GetAliasByName(KString("A")));
    EXPECT_EQ(nullptr, list.GetAliasByName(KString("a")));
    EXPECT_EQ(&inA, list.GetAliasByNameAndType(KString("A"), AliasMidiIn));
    EXPECT_EQ(1, list.Exists(KString("B"), AliasMidiOut));
    EXPECT_EQ(0, list.Exists(KString("B"), AliasMidiIn));
    EXPECT_EQ(2, list.GetCountOfType(AliasMidiOut));
    // This search compares the userID of the aliases, here the 4 given to inA, and the one below
    // compares their device type.
    EXPECT_EQ(1, list.ContainsMidiManagerDevIndex(4));
    EXPECT_EQ(0, list.ContainsMidiManagerDevIndex(3));
    EXPECT_EQ(1, list.ContainsMidiManagerDevType(kMidiFactoryTypeService));
    EXPECT_EQ(0, list.ContainsMidiManagerDevType(kMidiFactoryTypeVirtual));

    TMidiAliasList copy;
    copy.Add(&inA);
    // AssignFrom replaces the contents instead of adding to them. The inA added before is gone
    // from the front, and outA is first as in the source.
    copy.AssignFrom(&list);
    EXPECT_EQ(3, copy.count());
    EXPECT_EQ(&outA, copy.GetAlias(0));
    // An assignment that cleared the target before reading the source would lose everything here.
    copy.AssignFrom(&copy); // assigning a list to itself keeps it
    EXPECT_EQ(3, copy.count());
    // A null source counts as an empty list.
    copy.AssignFrom(nullptr);
    EXPECT_EQ(0, copy.count());
}

TEST(TMidiAliasList, CommaSeparatedNamesQuoteCommasAndSkipRemovedAliases)
{
    // The port names are left empty because they play no part in the text.
    TMidiAlias out1(KString("Out 1"), KString(), AliasMidiOut);
    TMidiAlias leftRight(KString("Left, Right"), KString(), AliasMidiOut);
    TMidiAlias removed(KString("Gone"), KString(), AliasNone);
    TMidiAlias removedLast(KString("X"), KString(), AliasNone);

    TMidiAliasList list;
    list.Add(&out1);
    list.Add(&leftRight);
    EXPECT_STREQ("Out 1, \"Left, Right\"", list.getCommaSeparatedString().c_str());

    TMidiAliasList withRemoved;
    withRemoved.Add(&removed);
    withRemoved.Add(&out1);
    // The removed alias at position 0 adds neither name nor separator, and Out 1 is in the last
    // position, so nothing follows it.
    EXPECT_STREQ("Out 1", withRemoved.getCommaSeparatedString().c_str());
    // The separator belongs to the position, so a removed last alias leaves it behind.
    withRemoved.Add(&removedLast);
    EXPECT_STREQ("Out 1, ", withRemoved.getCommaSeparatedString().c_str());
    EXPECT_STREQ("", TMidiAliasList().getCommaSeparatedString().c_str());
}

// ---------------------------------------------------------------------------------------------
// export and import

TEST_F(AliasManagerTest, ExportAndImportRoundTripThroughTheManagersAliases)
{
    // Asking with 1 as last argument creates the aliases in the manager. The import below can then
    // be checked for returning these very objects.
    TMidiAliasList list;
    list.Add(aliases->GetAliasByName(KString("A"), AliasMidiOut, 1));
    list.Add(aliases->GetAliasByName(KString("Keys"), AliasMidiIn, 1));
    list.Add(aliases->GetAliasByName(KString("BC"), AliasMidiOut, 1));
    const KString text = list.ExportToString(AliasMidiOut);
    // The text is the head MIDA, the number of names as four hexadecimal digits, and then for each
    // name its length in four digits and the name itself. Keys is left out as an input, so two
    // names remain: 0001 A and 0002 BC.
    EXPECT_STREQ("MIDA00020001A0002BC", text.c_str());
    EXPECT_STREQ("MIDA0000", list.ExportToString(AliasSerial).c_str());

    TMidiAliasList imported;
    imported.Add(list.GetAlias(1)); // cleared by the import
    // The result is the number of characters read: 4 for the head, 4 for the count, 4 + 1 for A
    // and 4 + 2 for BC, 19 in total.
    EXPECT_EQ(19, imported.ImportFromString(text, 0, AliasMidiOut));
    ASSERT_EQ(2, imported.count());
    EXPECT_EQ(list.GetAlias(0), imported.GetAlias(0)); // the manager's own objects
    EXPECT_EQ(list.GetAlias(2), imported.GetAlias(1));

    // Read at a position inside a longer text, as another type: new aliases are made.
    const int before = aliases->GetCount();
    // Here the position counts from 0, and the result is again the length read, not the end
    // position 22. The text carries names only, so the caller's type decides which aliases are
    // looked up. A and BC do not exist as inputs and are created.
    EXPECT_EQ(19, imported.ImportFromString(KString("xyz") + text + "tail", 3, AliasMidiIn));
    ASSERT_EQ(2, imported.count());
    EXPECT_EQ(AliasMidiIn, imported.GetAlias(0)->type);
    EXPECT_STREQ("BC", imported.GetAlias(1)->name.c_str());
    EXPECT_EQ(before + 2, aliases->GetCount());
}

TEST_F(AliasManagerTest, ImportOfShortOrForeignTextReadsWhatItCan)
{
    // Three outcomes are told apart. A wrong head or position reads nothing and gives 0. A good
    // head with an unusable count, or no names, gives 8, even for MIDA00, which is only 6
    // characters long. A damaged name length throws. The row that counts 5 names but holds one
    // simply ends after it: 4 + 4 + 4 + 1 = 13.
    const struct
    {
        const char* text;
        int pos;
        int result; // -1: throws "illegal ini format"
        int names;
    } cases[] = {
        {"MIDB00010001A", 0, 0, 0},      // wrong head
        {"MID", 0, 0, 0},                //
        {"", 0, 0, 0},                   //
        {"MIDA00010001A", -1, 0, 0},     // position before the text
        {"MIDA00010001A", 14, 0, 0},     // position after the text
        {"MIDA0000", 0, 8, 0},           // no names
        {"MIDA00000001A", 0, 8, 0},      // count 0 wins over what follows
        {"MIDAzz010001A", 0, 8, 0},      // count not hexadecimal
        {"MIDA0001", 0, 8, 0},           // nothing after the count
        {"MIDA00", 0, 8, 0},             // count cut short
        {"MIDA00050001A", 0, 13, 1},     // fewer names than counted
        {"MIDA000100", 0, -1, 0},        // length prefix cut short
        {"MIDA00010009A", 0, -1, 0},     // length beyond the text
        {"MIDA00010x01A", 0, -1, 0},     // length prefix not hexadecimal
        {"MIDA00020001A0001", 0, -1, 1}, // second name cut short: the first stays
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.text);
        TMidiAliasList list;
        if (c.result >= 0)
        {
            EXPECT_EQ(c.result, list.ImportFromString(KString(c.text), c.pos, AliasMidiOut));
        }
        else
        {
            // EXPECT_THROW would check only the type of the exception, so the catch is written out
            // to compare its text.
            try
            {
                list.ImportFromString(KString(c.text), c.pos, AliasMidiOut);
                ADD_FAILURE() << "no exception";
            }
            catch (const Exception& e)
            {
                EXPECT_STREQ("illegal ini format", e.what());
            }
        }
        // This is checked after an exception too: names read before the damaged one stay in the
        // list.
        EXPECT_EQ(c.names, list.count());
    }
}

// ---------------------------------------------------------------------------------------------
// the manager: life cycle, lookups, changes, batching

TEST_F(AliasManagerTest, InstanceAfterDestructionThrows)
{
    // Deleting the object directly, as the program does, leaves the guard set, while the test
    // helper's destroy() would clear it.
    delete aliases;
    EXPECT_EQ(0, TMidiAliasManager::IsInstanceAllocated());
    try
    {
        TMidiAliasManager::instance();
        ADD_FAILURE() << "no exception";
    }
    catch (const Exception& e)
    {
        EXPECT_STREQ("Cannot re-instantiate TMidiAliasManager!", e.what());
    }
    // With the guard cleared, instance() works again, and the fixture has a live alias manager
    // when it tears down.
    TMidiAliasManagerTestAccess::clearDestroyed();
    EXPECT_NE(nullptr, TMidiAliasManager::instance());
}

TEST_F(AliasManagerTest, GetAliasByNameCreatesOnlyWhenAskedAndMarksProjectUse)
{
    CountingAliasListener l;
    aliases->AddAliasChangeListener(&l);

    // A lookup that may not create leaves no trace: no alias, no notification.
    EXPECT_EQ(nullptr, aliases->GetAliasByName(KString("Synth"), AliasMidiOut, 0));
    EXPECT_EQ(0, aliases->GetCount());
    EXPECT_EQ(0, l.calls);

    TMidiAlias* a = aliases->GetAliasByName(KString("Synth"), AliasMidiOut, 1);
    ASSERT_NE(nullptr, a);
    EXPECT_EQ(1, aliases->GetCount());
    EXPECT_EQ(1, l.calls);
    EXPECT_STREQ("", a->deviceName.c_str());
    EXPECT_EQ(1, a->projectUse & 1);

    // The mark is reset by hand to tell the two kinds of lookup apart. With 0 the alias is found
    // but stays unmarked; with 1 it is marked although it existed already. Marking alone is no
    // change to the list, so the number of calls stays at 1.
    a->projectUse = 0;
    EXPECT_EQ(a, aliases->GetAliasByName(KString("Synth"), AliasMidiOut, 0));
    EXPECT_EQ(0, a->projectUse);
    EXPECT_EQ(a, aliases->GetAliasByName(KString("Synth"), AliasMidiOut, 1));
    EXPECT_EQ(1, a->projectUse);
    EXPECT_EQ(1, l.calls);
    aliases->ClearProjectUse();
    EXPECT_EQ(0, a->projectUse);

    // The same name of another type is another alias.
    EXPECT_NE(a, aliases->GetAliasByName(KString("Synth"), AliasMidiIn, 1));
    EXPECT_EQ(2, l.calls);
    EXPECT_EQ(0, aliases->IndexOfByRef(a));
    EXPECT_EQ(-1, aliases->IndexOfByRef(nullptr));
    EXPECT_EQ(nullptr, aliases->GetAlias(2));
    EXPECT_EQ(nullptr, aliases->GetAlias(-1));
    // The listener is a local variable and the manager, which outlives it, holds only its address.
    // It has to be unregistered before the function ends.
    aliases->RemoveAliasChangeListener(&l);
}

TEST_F(AliasManagerTest, ModifyAndAddAliasReportOnlyRealChanges)
{
    // The alias is added before the listener is registered, so the totals below start at 0.
    aliases->AddAlias(KString("Synth"), KString("USB Out"), AliasMidiOut);
    CountingAliasListener l;
    aliases->AddAliasChangeListener(&l);

    // The rows build on each other and must stay in this order. The third renames Synth to Lead,
    // so the fourth finds no Synth and changes nothing. The fifth finds none either, but may add,
    // and the new alias gets the new name Pad.
    const struct
    {
        const char* name;
        const char* newName;
        const char* newDevice;
        bool addIfMissing;
        int result;
        int calls; // notifications so far
        int count; // aliases so far
    } cases[] = {
        {"Synth", "Synth", "USB Out", false, 0, 0, 1}, // nothing changes
        {"Synth", "Synth", "usb out", false, 1, 1, 1}, // compared byte for byte
        {"Synth", "Lead", "usb out", false, 1, 2, 1},  // renamed
        {"Synth", "Synth", "X", false, 0, 2, 1},       // no longer there
        {"Synth", "Pad", "X", true, 1, 3, 2},          // added under the new name
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(c.result, aliases->ModifyAlias(KString(c.name), AliasMidiOut, KString(c.newName),
                                                 KString(c.newDevice), c.addIfMissing))
            << c.name << " -> " << c.newName;
        EXPECT_EQ(c.calls, l.calls) << c.newName;
        EXPECT_EQ(c.count, aliases->GetCount()) << c.newName;
    }
    EXPECT_STREQ("Lead", aliases->GetAlias(0)->name.c_str());
    EXPECT_STREQ("Pad", aliases->GetAlias(1)->name.c_str());

    // AddAlias of an existing alias: same port changes nothing, another port replaces it.
    EXPECT_EQ(0, aliases->AddAlias(KString("Lead"), KString("usb out"), AliasMidiOut));
    EXPECT_EQ(3, l.calls);
    EXPECT_EQ(0, aliases->AddAlias(KString("Lead"), KString("Other"), AliasMidiOut));
    EXPECT_EQ(4, l.calls);
    EXPECT_STREQ("Other", aliases->GetAlias(0)->deviceName.c_str());
    EXPECT_EQ(2, aliases->AddAlias(KString("Lead"), KString("Other"), AliasMidiIn));
    EXPECT_EQ(5, l.calls);
    aliases->RemoveAliasChangeListener(&l);
}

TEST_F(AliasManagerTest, RemovedAliasesStayButAreNoLongerFound)
{
    aliases->AddAlias(KString("A"), KString("P"), AliasMidiOut);
    aliases->AddAlias(KString("B"), KString("P"), AliasMidiIn);
    TMidiAlias* a = aliases->GetAlias(0);
    CountingAliasListener l;
    aliases->AddAliasChangeListener(&l);

    // Indexes outside the list are refused with 0 and without a notification, just like an alias
    // that is already removed. The four calls together report once.
    EXPECT_EQ(0, aliases->RemoveAlias(2));
    EXPECT_EQ(0, aliases->RemoveAlias(-1));
    EXPECT_EQ(1, aliases->RemoveAlias(0));
    EXPECT_EQ(0, aliases->RemoveAlias(0)); // already removed
    EXPECT_EQ(1, l.calls);
    // Removing only changes the type. The object stays in the list, so pointers held elsewhere, as
    // in routes, and the indexes of the aliases behind it remain good.
    EXPECT_EQ(AliasNone, a->type);
    EXPECT_EQ(2, aliases->GetCount());
    EXPECT_EQ(1, aliases->GetCountOfValid());
    EXPECT_EQ(0, aliases->Exists(KString("A"), AliasMidiOut));

    // The name can come back, as a new alias.
    TMidiAlias* again = aliases->GetAliasByName(KString("A"), AliasMidiOut, 1);
    // The removed object is not revived. The new alias goes to the end at index 2, and the old one
    // keeps its place at 0.
    EXPECT_NE(a, again);
    EXPECT_EQ(2, aliases->IndexOf(KString("A"), AliasMidiOut));
    EXPECT_EQ(2, l.calls);

    TMidiAliasList outs;
    aliases->FillAliasListByType(AliasMidiOut, outs);
    EXPECT_EQ(1, outs.count());
    // The fill functions empty the target list first: outs held the new A and afterwards holds
    // only B.
    aliases->FillAliasListByDevice(KString("P"), AliasMidiIn, outs);
    ASSERT_EQ(1, outs.count());
    EXPECT_STREQ("B", outs.GetAlias(0)->name.c_str());
    // Port names are compared case-sensitively, so "p" does not find the port "P".
    aliases->FillAliasListByDevice(KString("p"), AliasMidiIn, outs);
    EXPECT_EQ(0, outs.count());

    aliases->RemoveAll();
    // Two aliases were still valid, the input B and the new A. The second RemoveAll finds nothing
    // to remove and therefore stays silent.
    EXPECT_EQ(3, l.calls); // once for both
    EXPECT_EQ(0, aliases->GetCountOfValid());
    aliases->RemoveAll();
    EXPECT_EQ(3, l.calls);
    aliases->RemoveAliasChangeListener(&l);
}

TEST_F(AliasManagerTest, BatchedChangesAreReportedOnceAtTheOutermostEndUpdate)
{
    CountingAliasListener l1, l2;
    aliases->AddAliasChangeListener(&l1);
    aliases->AddAliasChangeListener(&l2);
    aliases->AddAliasChangeListener(&l1); // registered once

    aliases->BeginUpdate();
    aliases->ModifyAlias(KString("A"), AliasMidiOut, KString("A"), KString("1"), true);
    // The calls allow adding, but only the first one adds; the others change the port of the same
    // alias. Each is a change that would be reported on its own outside a batch.
    aliases->ModifyAlias(KString("A"), AliasMidiOut, KString("A"), KString("2"), true);
    aliases->ModifyAlias(KString("A"), AliasMidiOut, KString("A"), KString("3"), true);
    EXPECT_EQ(0, l1.calls);
    aliases->EndUpdate();
    EXPECT_EQ(1, l1.calls);
    EXPECT_EQ(1, l2.calls);

    aliases->BeginUpdate();
    aliases->BeginUpdate();
    aliases->RemoveAlias(0);
    aliases->EndUpdate();
    // The inner EndUpdate only closes its own level. The report waits for the outer one, which
    // brings the total to 2.
    EXPECT_EQ(1, l1.calls);
    aliases->EndUpdate();
    EXPECT_EQ(2, l1.calls);

    aliases->BeginUpdate();
    aliases->EndUpdate();
    // A batch without a change reports nothing.
    EXPECT_EQ(2, l1.calls);

    // An EndUpdate too many does not start a batch that would swallow later changes.
    aliases->EndUpdate();
    aliases->FireAliasChangeEvent();
    EXPECT_EQ(3, l1.calls);
    EXPECT_EQ(3, l2.calls);

    aliases->RemoveAliasChangeListener(&l1);
    aliases->RemoveAliasChangeListener(&l1); // not registered: nothing
    aliases->FireAliasChangeEvent();
    // The removed listener stays at 3 while the other one goes on to 4, so the repeated removal
    // has not taken out a wrong entry.
    EXPECT_EQ(3, l1.calls);
    EXPECT_EQ(4, l2.calls);
    aliases->RemoveAliasChangeListener(&l2);
}

// A listener that unregisters itself and another one while it is told.
class UnregisteringListener final : public TMidiAliasChangeListener
{
public:
    // Both removals happen while the manager is still walking its listener list, which shrinks
    // under the walk.
    void OnMidiAliasListChanged() override
    {
        ++calls;
        TMidiAliasManager::instance()->RemoveAliasChangeListener(this);
        TMidiAliasManager::instance()->RemoveAliasChangeListener(other);
    }
    // May stay null only if removing a null listener is acceptable; the test sets it before
    // registering.
    TMidiAliasChangeListener* other = nullptr;
    int calls = 0;
};

TEST_F(AliasManagerTest, ListenersMayUnregisterWhileBeingTold)
{
    CountingAliasListener after, removed;
    UnregisteringListener first;
    first.other = &removed;
    aliases->AddAliasChangeListener(&first);
    aliases->AddAliasChangeListener(&after);
    aliases->AddAliasChangeListener(&removed);
    // The list is first, after, removed. During its call, first takes out itself and removed, so
    // after moves from index 1 to 0. A walk that simply went on to index 1 would miss it, and one
    // over an old copy of the list would still call removed.
    aliases->FireAliasChangeEvent();
    EXPECT_EQ(1, first.calls);
    EXPECT_EQ(1, after.calls); // moved up in the list, still told
    EXPECT_EQ(0, removed.calls);
    // The other two are already unregistered by the call above, so only this one is left to
    // remove.
    aliases->RemoveAliasChangeListener(&after);
}

// ---------------------------------------------------------------------------------------------
// device aliases

TEST_F(AliasManagerTest, EveryPortGetsADeviceAliasThatStaysWhenThePortGoes)
{
    factory->outs() = {FakePortInfo{"USB Out", "", ""}};
    factory->ins() = {FakePortInfo{"USB In", "", ""}};
    mgr->AddFactory(factory, 0);
    // A user alias that carries a port's name is made to stand for that port.
    aliases->AddAlias(KString("USB Out"), KString("Elsewhere"), AliasMidiOut);
    CountingAliasListener l;
    aliases->AddAliasChangeListener(&l);

    mgr->RefreshDevList(MidiRefresh::IfChanged, MidiRefreshNotice::TellListeners); // the device-list listeners include the alias manager
    EXPECT_EQ(1, l.calls);        // one report for the whole pass
    ASSERT_EQ(2, aliases->GetCount());
    // The alias the user had pointed to Elsewhere now stands for the port of its own name. It was
    // changed in place, so the count is 2 and not 3.
    EXPECT_STREQ("USB Out", aliases->GetAlias(0)->deviceName.c_str());
    TMidiAlias* in = aliases->GetAlias(1);
    EXPECT_STREQ("USB In", in->name.c_str());
    EXPECT_STREQ("USB In", in->deviceName.c_str());
    EXPECT_EQ(AliasMidiIn, in->type);

    // Nothing new: no report.
    aliases->addDeviceAliases();
    EXPECT_EQ(1, l.calls);

    factory->ins().clear();
    mgr->RefreshDevList(MidiRefresh::IfChanged, MidiRefreshNotice::TellListeners);
    // The port is gone, but its alias is kept, so routes and settings that name it still find it.
    EXPECT_EQ(1, aliases->Exists(KString("USB In"), AliasMidiIn));

    // Off: the port list is no longer followed.
    aliases->setMaintainDeviceAliases(0);
    EXPECT_EQ(0, aliases->isMaintainingDeviceAliases());
    factory->outs().push_back(FakePortInfo{"Second", "", ""});
    mgr->RefreshDevList(MidiRefresh::IfChanged, MidiRefreshNotice::TellListeners);
    EXPECT_EQ(0, aliases->Exists(KString("Second"), AliasMidiOut));
    aliases->setMaintainDeviceAliases(1);
    // Switching the upkeep on again catches up at once: the alias for Second exists without
    // another refresh.
    EXPECT_EQ(1, aliases->Exists(KString("Second"), AliasMidiOut));
    aliases->RemoveAliasChangeListener(&l);
}

// ---------------------------------------------------------------------------------------------
// the "MIDI.alias" section

TEST_F(AliasManagerTest, LoadStopsAtTheFirstMissingOrEmptyNameAndStoredPortsWin)
{
    // B exists before the load with another port, which shows what happens when stored and current
    // values differ.
    aliases->AddAlias(KString("B"), KString("Current"), AliasMidiIn);
    CountingAliasListener l;
    aliases->AddAliasChangeListener(&l);

    // Entry 0 is new. Entry 1 matches the existing B and replaces its port with Stored:In, split
    // at the first colon. Entry 2 has an invalid type and becomes an alias of type AliasNone.
    // Entry 3 has an empty name and ends the load, so D is never read.
    TIniFile ini = iniFrom("[MIDI.alias]\n"
                           "Name0=A\nDevice0=2:USB Out\n"
                           "Name1=B\nDevice1=1:Stored:In\n"
                           "Name2=C\nDevice2=9:Bad\n"
                           "Name3=\nDevice3=2:X\n"
                           "Name4=D\nDevice4=2:Y\n");
    aliases->loadFromIniFile(ini);
    // B was there first and keeps index 0; A and C follow as 1 and 2.
    ASSERT_EQ(3, aliases->GetCount());
    EXPECT_EQ(2, l.calls); // the stored port of B, then the end of the load
    TMidiAlias* a = aliases->GetAlias(1);
    EXPECT_STREQ("A", a->name.c_str());
    EXPECT_EQ(AliasMidiOut, a->type);
    EXPECT_STREQ("USB Out", a->deviceName.c_str());
    EXPECT_STREQ("Stored:In", aliases->GetAlias(0)->deviceName.c_str());
    EXPECT_EQ(AliasNone, aliases->GetAlias(2)->type); // kept in memory, never saved
    EXPECT_EQ(0, aliases->Exists(KString("D"), AliasMidiOut));
    aliases->RemoveAliasChangeListener(&l);
}

TEST_F(AliasManagerTest, SaveNumbersTheValidAliasesAndDeletesStaleKeys)
{
    // The names differ from the port names, so none of these counts as a device alias, which would
    // be saved only while its port is in use.
    aliases->AddAlias(KString("A"), KString("PA"), AliasMidiOut);
    aliases->AddAlias(KString("B"), KString("PB"), AliasMidiOut);
    aliases->AddAlias(KString("C"), KString("PC"), AliasMidiIn);
    aliases->RemoveAlias(1);

    // The old keys run from 0 to 3, then 4 is missing. The save writes numbers 0 and 1 and deletes
    // 2 and 3 as left over; the clean-up ends at the gap, so entry 5 stays.
    TIniFile ini = iniFrom("[MIDI.alias]\n"
                           "Name0=old\nDevice0=2:old\nName1=old\nDevice1=2:old\n"
                           "Name2=old\nDevice2=2:old\nName3=old\nDevice3=2:old\n"
                           "Name5=beyond\nDevice5=2:gap\n");
    aliases->saveToIniFile(ini);
    EXPECT_EQ("A", valueOf(ini, "MIDI.alias", "Name0"));
    EXPECT_EQ("2:PA", valueOf(ini, "MIDI.alias", "Device0"));
    // Numbers are given out while saving and skip the removed B, so C moves from list index 2 to
    // number 1. Gaps would end the next load early.
    EXPECT_EQ("C", valueOf(ini, "MIDI.alias", "Name1"));
    EXPECT_EQ("1:PC", valueOf(ini, "MIDI.alias", "Device1"));
    for (const char* key : {"Name2", "Device2", "Name3", "Device3"})
        EXPECT_EQ("<missing>", valueOf(ini, "MIDI.alias", key)) << key;
    EXPECT_EQ("beyond", valueOf(ini, "MIDI.alias", "Name5")); // after the first missing key

    // What was saved loads back as the same aliases.
    TMidiAliasManagerTestAccess::destroy();
    // The member aliases now points to the deleted manager, so the rest of the test works with the
    // new one.
    TMidiAliasManager* fresh = TMidiAliasManager::instance();
    fresh->loadFromIniFile(ini);
    ASSERT_EQ(2, fresh->GetCount());
    EXPECT_EQ(1, fresh->Exists(KString("A"), AliasMidiOut));
    EXPECT_EQ(1, fresh->Exists(KString("C"), AliasMidiIn));
}

// A damaged settings file may hold thousands of aliases: the first 1024 are read, and the next
// save writes those back and removes every key behind them.
TEST_F(AliasManagerTest, AHugeStoredListIsReadUpToItsLimitAndShrinksAtTheNextSave)
{
    // Other is no numbered key. It checks that the clean-up leaves foreign keys in the section
    // alone.
    std::string text = "[MIDI.alias]\nOther=keep\n";
    for (int n = 0; n < 3000; ++n)
        text += "Name" + std::to_string(n) + "=Alias " + std::to_string(n) + "\nDevice" + std::to_string(n) +
                "=2:Port " + std::to_string(n) + "\n";
    TIniFile ini = iniFrom(text);

    aliases->loadFromIniFile(ini);
    EXPECT_EQ(1024, aliases->GetCount());
    // Numbering starts at 0, so the last of the 1024 aliases read is number 1023.
    EXPECT_EQ(1, aliases->Exists(KString("Alias 1023"), AliasMidiOut));
    EXPECT_EQ(0, aliases->Exists(KString("Alias 1024"), AliasMidiOut));

    aliases->saveToIniFile(ini);
    // What remains is the key Other plus a name and a device key for each of the 1024 aliases,
    // 2049 in all. The other 1976 stored entries are gone.
    EXPECT_EQ(1 + 2 * 1024, ini.GetSection("MIDI.alias").Count());
    EXPECT_EQ("keep", valueOf(ini, "MIDI.alias", "Other"));
    EXPECT_EQ("Alias 1023", valueOf(ini, "MIDI.alias", "Name1023"));
    EXPECT_EQ("2:Port 1023", valueOf(ini, "MIDI.alias", "Device1023"));
    EXPECT_EQ("<missing>", valueOf(ini, "MIDI.alias", "Name1024"));
    EXPECT_EQ("<missing>", valueOf(ini, "MIDI.alias", "Device2999"));
}

TEST_F(AliasManagerTest, DeviceAliasesAreSavedOnlyWhileTheirPortIsInUse)
{
    factory->outs() = {FakePortInfo{"Open Out", "", ""}, FakePortInfo{"Closed Out", "", ""},
                       FakePortInfo{"Pending Out", "", ""}};
    mgr->AddFactory(factory, 0);
    mgr->SetSuspended(0);
    // The order sets up three states. Port 0 is opened while the manager runs and remains open
    // through the suspension. Port 2 is opened only after it, so the request stays pending. Port 1
    // is never opened.
    mgr->OpenOutDevice(0, MidiErrors::Throw);
    mgr->SetSuspended(1);
    mgr->OpenOutDevice(2, MidiErrors::ToListeners); // waits for the resume
    ASSERT_EQ(1, mgr->GetDevDescriptor(0, 0)->IsOpen());
    ASSERT_EQ(1, mgr->GetDevDescriptor(2, 0)->IsPending());
    // A user alias of the closed port, and a device alias of a port the manager does not know.
    aliases->AddAlias(KString("Lead"), KString("Closed Out"), AliasMidiOut);
    aliases->AddAlias(KString("Nowhere"), KString("Nowhere"), AliasMidiOut);

    TIniFile ini(KString("unused.kvps"));
    aliases->saveToIniFile(ini);
    // Numbers go only to aliases that are written. The device alias of Closed Out is skipped, so
    // Pending Out gets 1. Lead gets 2 although its port is closed too, since a name of its own
    // makes it a user alias. Nowhere carries its port's name and that port is unknown, so it is
    // left out.
    EXPECT_EQ("Open Out", valueOf(ini, "MIDI.alias", "Name0"));
    EXPECT_EQ("Pending Out", valueOf(ini, "MIDI.alias", "Name1"));
    EXPECT_EQ("Lead", valueOf(ini, "MIDI.alias", "Name2"));
    EXPECT_EQ("2:Closed Out", valueOf(ini, "MIDI.alias", "Device2"));
    EXPECT_EQ("<missing>", valueOf(ini, "MIDI.alias", "Name3"));
}

// The port lookup of a device alias may make a running manager read a newly added factory for
// the first time; the device aliases that this adds grow the alias list while the save walks it.
TEST_F(AliasManagerTest, SaveSurvivesDeviceAliasesMadeByItsOwnPortLookup)
{
    // The manager must already run when the factory is added; only then is the reading put off
    // until a query, which here comes from inside the save.
    mgr->SetSuspended(0);
    for (int i = 0; i < 20; ++i)
        factory->outs().push_back(FakePortInfo{"Port " + std::to_string(i), "", ""});
    mgr->AddFactory(factory, 0); // read at the next query
    // This alias has its port's name and comes first in the list, so the save has to look up its
    // port right at the start of the walk. Lead behind it must still be reached after the list has
    // grown.
    aliases->AddAlias(KString("Port 0"), KString("Port 0"), AliasMidiOut);
    aliases->AddAlias(KString("Lead"), KString("Port 3"), AliasMidiOut);
    ASSERT_EQ(2, aliases->GetCount());

    TIniFile ini(KString("unused.kvps"));
    aliases->saveToIniFile(ini);
    // Twenty ports give twenty device aliases, one of which, Port 0, existed already; with Lead
    // that makes 21.
    EXPECT_EQ(21, aliases->GetCount()); // the lookup made the other ports' device aliases
    EXPECT_EQ("Lead", valueOf(ini, "MIDI.alias", "Name0"));
    EXPECT_EQ("2:Port 3", valueOf(ini, "MIDI.alias", "Device0"));
    // The ports found by the lookup are closed, so their new device aliases are not written and
    // Lead is the only entry.
    EXPECT_EQ("<missing>", valueOf(ini, "MIDI.alias", "Name1"));
}

} // namespace
} // namespace Vn
