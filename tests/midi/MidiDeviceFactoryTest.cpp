/*
 * Checks how a device factory caches, numbers and copies port descriptors, and how descriptors are
 * compared and turned into devices. A fake factory stands between the tests and the real base
 * class: a test edits the fake's port vectors, a query makes the base class call the rebuild
 * override when the snapshot is too old, and the cached descriptors are then read back. The edited
 * vectors and the cache are separate states, so a change stays invisible until the next rebuild.
 * Tests therefore steer the stored query time instead of sleeping, and descriptor pointers taken
 * from the cache hold only until that rebuild.
 */
#include "MidiDeviceFactory.h"
#include "MidiDeviceDescriptor.h"

#include "KTime.h"
#include "TMidiDeviceBase.h"
#include "TStringList.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace Vn;

namespace
{

// One port as the fake reports it. The members are filled by position in the tables below, so
// reordering them would silently swap ids and names.
struct PortInfo
{
    std::string name;
    // The entity id in the numbering cases; an empty string means the port has none.
    std::string interface;
    // The device id in the numbering cases. Two ports count as twins when they share this, the
    // interface and the name, and neither id is empty.
    std::string serial;
    std::string publicName;
    int index; // -1: the port's position in the fake's list
};

// A port object that does nothing; enough to see what a factory created.
class NullOutput : public TMidiOutputBase
{
public:
    using TMidiOutputBase::SendShort;
    explicit NullOutput(MidiDeviceDescriptor* d) : TMidiOutputBase(d) {}
    void OpenImpl() override {}
    int CloseImpl(void*) override { return 1; }
    int SendShort(unsigned char, unsigned char, unsigned char) override { return 1; }
    // Reports the whole buffer as sent by returning its length; the callback is never called.
    int SendLongWait(void*, int length, TMidiOutWaitCallback*) override { return length; }
};

// A factory whose ports are whatever the test puts into ins and outs; counts its rebuilds.
class FakeFactory : public MidiDeviceFactory
{
public:
    // Editing these does not touch the cached lists; the next rebuild picks the change up.
    std::vector<PortInfo> ins, outs;
    int rebuilds = 0;

    // Replaces one direction's list with new descriptors built from the matching vector. Duplicate
    // numbers are not set here, so the numbering the tests see is done outside this override.
    void recreateCache(int isInput, KList<MidiDeviceDescriptor*>& list) override
    {
        // Counts the input direction only, so a snapshot that rebuilds both directions adds one,
        // not two.
        rebuilds += isInput ? 1 : 0;
        // The list holds raw pointers, so the old descriptors are freed before the list is
        // cleared. Pointers that a test got from getDevice dangle from here on. Null entries are
        // harmless to delete.
        for (MidiDeviceDescriptor* d : list)
            delete d;
        list.clear();
        const std::vector<PortInfo>& listed = isInput ? ins : outs;
        for (size_t i = 0; i < listed.size(); ++i)
        {
            const PortInfo& p = listed[i];
            // A fixed index lets a test separate the service's index from the list position:
            // indexes 0, 2 and 5 sit at positions 0, 1 and 2. With -1 the two are the same.
            list.add(new MidiDeviceDescriptor(this, isInput, p.index >= 0 ? p.index : (int)i, p.name.c_str(),
                                              p.interface.c_str(), p.serial.c_str(), p.publicName.c_str()));
        }
    }
    unsigned int GetType() override { return 0x54534554; }
    KString GetTypeName(int isInput) override { return isInput ? "Test In" : "Test Out"; }
    // The device gets a clone because a port owns its descriptor, while the one passed in stays
    // with its owner. The direction is not looked at: this would build an output even for an input
    // descriptor, so a null result for the wrong direction comes from the calling code.
    TMidiDeviceBase* CreateDevice(MidiDeviceDescriptor* d) override { return new NullOutput(d->Clone()); }
};

// Keeps the messages in order of arrival, copied into strings of its own, and the last device as a
// plain pointer that it does not own.
class RecordingErrorListener : public TMidiDeviceErrorListener
{
public:
    void OnMidiDeviceError(TMidiDeviceBase* device, const KString& message) override
    {
        lastDevice = device;
        messages.push_back(message.c_str());
    }
    TMidiDeviceBase* lastDevice = nullptr;
    std::vector<std::string> messages;
};

// Moves the previous query ms milliseconds further into the past, as if that time had passed.
void pretendTimePassed(MidiDeviceFactory& f, int ms)
{
    // A negative ms puts the stored time ahead of the clock, which is how a clock that went back
    // is imitated: -200 stores a time 200 ms in the future.
    int t = f.lastQueryTime - ms;
    f.lastQueryTime = t != 0 ? t : -1; // 0 would force a rebuild; -1 is one millisecond earlier
}

// Goes through the public name list, so it counts as a query: it may rebuild the cache and it
// renews the query time.
std::vector<std::string> names(MidiDeviceFactory& f, int isInput)
{
    TStringList list;
    f.GetDeviceList(isInput, list);
    std::vector<std::string> out;
    for (int i = 0; i < list.Count(); ++i)
        out.push_back(list.Get(i).c_str());
    return out;
}

// Reads the cached lists directly without a query. It must follow a call that has filled them,
// such as names(), and the lists must hold no null entries.
std::vector<int> duplicateNumbers(MidiDeviceFactory& f, int isInput)
{
    std::vector<int> out;
    for (MidiDeviceDescriptor* d : isInput ? f.inputs : f.outputs)
        out.push_back(d->duplicateNumber);
    return out;
}

// Builds an output descriptor without a factory. The index 3 is arbitrary, since matching ignores
// it. The duplicate number is set afterwards because the constructor takes none.
MidiDeviceDescriptor port(const char* name, const char* interface = "", const char* serial = "",
                          int duplicateNumber = 0)
{
    MidiDeviceDescriptor d(nullptr, 0, 3, name, interface, serial, "");
    d.duplicateNumber = duplicateNumber;
    return d;
}

} // namespace

TEST(MidiDeviceFactoryTest, PortsSharingANameAreNumbered)
{
    const char* u1 = "00000001";
    const char* u2 = "00000002";
    struct Case
    {
        const char* what;
        std::vector<PortInfo> ports;
        std::vector<std::string> names;
        std::vector<int> duplicateNumbers;
    };
    // Duplicate number 0 means the name needs no suffix, 1 is the first of several and still shows
    // the bare name, and from 2 on the number is appended in brackets. Twins get their number
    // written into the name itself and keep 0, yet they still count: after "Port 1" and "Port 2"
    // the third port becomes "Port (3)". Names are compared with case, so "a" is not a duplicate
    // of "A".
    const Case cases[] = {
        {"one port keeps its name", {{"MIDI", "", "", "", -1}}, {"MIDI"}, {0}},
        {"three ports without ids",
         {{"MIDI", "", "", "", -1}, {"MIDI", "", "", "", -1}, {"MIDI", "", "", "", -1}},
         {"MIDI", "MIDI (2)", "MIDI (3)"},
         {1, 2, 3}},
        {"other names in between",
         {{"A", "", "", "", -1}, {"B", "", "", "", -1}, {"A", "", "", "", -1}, {"a", "", "", "", -1}},
         {"A", "B", "A (2)", "a"},
         {1, 0, 2, 0}},
        {"endpoints of one entity carry the number in the name",
         {{"Port", u1, u2, "", -1}, {"Port", u1, u2, "", -1}},
         {"Port 1", "Port 2"},
         {0, 0}},
        {"same device, other entity",
         {{"Port", u1, u2, "", -1}, {"Port", u2, u2, "", -1}},
         {"Port", "Port (2)"},
         {1, 2}},
        {"a twin pair and a third port of the name",
         {{"Port", u1, u2, "", -1}, {"Port", u1, u2, "", -1}, {"Port", u2, u2, "", -1}},
         {"Port 1", "Port 2", "Port (3)"},
         {0, 0, 3}},
        {"an entity id without a device id is no twin",
         {{"Port", u1, "", "", -1}, {"Port", u1, "", "", -1}},
         {"Port", "Port (2)"},
         {1, 2}},
    };
    for (const Case& c : cases)
    {
        FakeFactory f;
        f.ins = c.ports;
        // This call must come first: it fills the cache that duplicateNumbers reads in the next
        // check.
        EXPECT_EQ(c.names, names(f, 1)) << c.what;
        EXPECT_EQ(c.duplicateNumbers, duplicateNumbers(f, 1)) << c.what;
    }
}

// The input "Synth" stays unnumbered although two outputs share its name. Both lists come from the
// snapshot that the first query took, so one rebuild has to serve both directions.
TEST(MidiDeviceFactoryTest, EachDirectionIsNumberedOnItsOwn)
{
    FakeFactory f;
    f.ins = {{"Synth", "", "", "", -1}};
    f.outs = {{"Synth", "", "", "", -1}, {"Synth", "", "", "", -1}};
    EXPECT_EQ((std::vector<std::string>{"Synth"}), names(f, 1));
    EXPECT_EQ((std::vector<std::string>{"Synth", "Synth (2)"}), names(f, 0));
}

TEST(MidiDeviceFactoryTest, MatchesRecognisesAPortWhateverItsPosition)
{
    FakeFactory f1, f2;
    // Has both ids, so matching goes by factory, direction, name, interface and serial, and leaves
    // index and duplicate number aside.
    MidiDeviceDescriptor base(&f1, 1, 0, "Keys", "0000000A", "0000000B", "");
    struct Case
    {
        const char* what;
        MidiDeviceDescriptor other;
        int matches;
    };
    // Copies base and applies one change, so each case differs from it in a single field. The
    // parameter is generic because one of the lambdas captures f2.
    auto with = [&](auto change)
    {
        MidiDeviceDescriptor d;
        d.AssignFrom(base);
        change(d);
        return d;
    };
    const Case cases[] = {
        {"another index", with([](MidiDeviceDescriptor& d) { d.index = 7; }), 1},
        {"another duplicate number", with([](MidiDeviceDescriptor& d) { d.duplicateNumber = 2; }), 1},
        {"no factory", with([](MidiDeviceDescriptor& d) { d.factory = nullptr; }), 1},
        {"another factory", with([&](MidiDeviceDescriptor& d) { d.factory = &f2; }), 0},
        {"direction as truth value", with([](MidiDeviceDescriptor& d) { d.isInput = 2; }), 1},
        {"other direction", with([](MidiDeviceDescriptor& d) { d.isInput = 0; }), 0},
        {"name in other case", with([](MidiDeviceDescriptor& d) { d.name = "KEYS"; }), 0},
        {"other serial", with([](MidiDeviceDescriptor& d) { d.serial = "0000000C"; }), 0},
        {"other interface", with([](MidiDeviceDescriptor& d) { d.interface = "0000000C"; }), 0},
        {"serial in lower case", with([](MidiDeviceDescriptor& d) { d.serial = "0000000b"; }), 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.matches, base.Matches(&c.other)) << c.what;
    EXPECT_EQ(0, base.Matches(nullptr));
}

// With neither interface nor serial, the duplicate number is the only thing that tells ports of
// one name apart, so it must be equal. As soon as this descriptor has one of the ids, the ids are
// compared and the number is ignored: 0 matches 5 when both have interface "00000001". Because
// only the calling side picks the rule, swapping the two descriptors can change the answer.
TEST(MidiDeviceFactoryTest, MatchesWithoutIdsComparesDuplicateNumbers)
{
    struct Case
    {
        MidiDeviceDescriptor self;
        MidiDeviceDescriptor other;
        int matches;
    };
    const Case cases[] = {
        {port("MIDI", "", "", 0), port("MIDI", "", "", 0), 1},
        {port("MIDI", "", "", 0), port("MIDI", "", "", 1), 0}, // once alone, now the first of two
        {port("MIDI", "", "", 0), port("MIDI", "", "", 2), 0},
        {port("MIDI", "", "", 2), port("MIDI", "", "", 2), 1},
        // Only this descriptor's ids decide which rule applies.
        {port("MIDI", "", "", 0), port("MIDI", "00000001", "00000002", 0), 1},
        {port("MIDI", "00000001", "", 0), port("MIDI", "00000001", "", 5), 1},
        {port("MIDI", "00000001", "", 0), port("MIDI", "", "", 0), 0},
    };
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i)
        EXPECT_EQ(cases[i].matches, cases[i].self.Matches(&cases[i].other)) << "case " << i;
}

TEST(MidiDeviceFactoryTest, AStoredDescriptorMatchesTheEnumeratedPort)
{
    FakeFactory f;
    f.outs = {{"Other", "", "", "", -1}, {"Keys Out", "", "", "", -1}};
    f.ins = {{"Keys Out", "", "", "", -1}};
    // Looks like a descriptor kept from earlier: no factory and index -1. The enumerated port has
    // a factory and index 1, so the two match but are not equal.
    MidiDeviceDescriptor stored(nullptr, 0, -1, "Keys Out", "", "", "");
    // The first argument is the direction, true for inputs, and the second is the position in the
    // list. The pointer belongs to the factory's cache and is used here within the same snapshot.
    MidiDeviceDescriptor* enumerated = f.getDevice(false, 1);
    ASSERT_NE(nullptr, enumerated);
    EXPECT_EQ(1, stored.Matches(enumerated));
    EXPECT_EQ(1, enumerated->Matches(&stored));
    EXPECT_EQ(0, stored.Matches(f.getDevice(true, 0))) << "an input of the same name";
    EXPECT_EQ(0, stored.IsEqual(enumerated));
}

TEST(MidiDeviceFactoryTest, IsEqualComparesEveryIdentifyingField)
{
    FakeFactory f1, f2;
    MidiDeviceDescriptor base(&f1, 1, 4, "Keys", "0000000A", "0000000B", "Public");
    base.duplicateNumber = 2;
    struct Case
    {
        const char* what;
        // A plain function pointer accepts only lambdas that capture nothing, which is why the
        // case with the second factory is checked after the loop.
        void (*change)(MidiDeviceDescriptor&);
        int equal;
    };
    const Case cases[] = {
        {"unchanged", [](MidiDeviceDescriptor&) {}, 1},
        {"direction as truth value", [](MidiDeviceDescriptor& d) { d.isInput = 5; }, 1},
        {"index", [](MidiDeviceDescriptor& d) { d.index = 3; }, 0},
        {"duplicate number", [](MidiDeviceDescriptor& d) { d.duplicateNumber = 3; }, 0},
        {"direction", [](MidiDeviceDescriptor& d) { d.isInput = 0; }, 0},
        {"name", [](MidiDeviceDescriptor& d) { d.name = "keys"; }, 0},
        {"interface", [](MidiDeviceDescriptor& d) { d.interface = ""; }, 0},
        {"serial", [](MidiDeviceDescriptor& d) { d.serial = "0000000C"; }, 0},
        {"public name", [](MidiDeviceDescriptor& d) { d.publicName = "Other"; }, 0},
        {"no factory", [](MidiDeviceDescriptor& d) { d.factory = nullptr; }, 0},
    };
    for (const Case& c : cases)
    {
        // Clone hands over a new object that the caller must delete.
        std::unique_ptr<MidiDeviceDescriptor> other(base.Clone());
        c.change(*other);
        EXPECT_EQ(c.equal, base.IsEqual(other.get())) << c.what;
    }
    MidiDeviceDescriptor other;
    other.AssignFrom(base);
    other.factory = &f2;
    EXPECT_EQ(0, base.IsEqual(&other));
    EXPECT_EQ(0, base.IsEqual(nullptr));
    // Two default descriptors are equal as well. The temporary unique_ptr lives until the end of
    // the full expression, so the raw pointer is valid during the comparison.
    EXPECT_EQ(1, MidiDeviceDescriptor().IsEqual(
                     std::unique_ptr<MidiDeviceDescriptor>(MidiDeviceDescriptor().Clone()).get()));
}

TEST(MidiDeviceFactoryTest, DescriptorNamesTypesAndPorts)
{
    FakeFactory f;
    MidiDeviceDescriptor out(&f, 0, 0, "USB MIDI", "", "", "");
    EXPECT_EQ(KString("USB MIDI"), out.GetName());
    // Number 1 marks the first of several ports, and its name still carries no suffix.
    out.duplicateNumber = 1;
    EXPECT_EQ(KString("USB MIDI"), out.GetName());
    out.duplicateNumber = 2;
    EXPECT_EQ(KString("USB MIDI (2)"), out.GetName());
    EXPECT_EQ(0x54534554u, out.GetType());
    EXPECT_EQ(KString("Test Out"), out.GetTypeName());

    std::unique_ptr<TMidiDeviceBase> dev(out.CreateOutputDevice());
    ASSERT_NE(nullptr, dev);
    EXPECT_NE(&out, dev->descriptor) << "the port owns a copy";
    EXPECT_EQ(1, out.IsEqual(dev->descriptor));
    // An output descriptor yields no input device, whether asked directly or through the factory.
    EXPECT_EQ(nullptr, out.CreateInputDevice());
    EXPECT_EQ(nullptr, f.CreateInputDevice(&out));
    std::unique_ptr<TMidiDeviceBase> viaFactory(f.CreateOutputDevice(&out));
    EXPECT_NE(nullptr, viaFactory);

    // Without a factory there is nothing to ask for a type or a device, so the results are 0, an
    // empty name and null rather than a crash.
    MidiDeviceDescriptor stored(nullptr, 1, -1, "Keys", "00000001", "00000002", "");
    EXPECT_EQ(0u, stored.GetType());
    EXPECT_EQ(KString(""), stored.GetTypeName());
    EXPECT_EQ(nullptr, stored.CreateDevice());
    EXPECT_EQ(nullptr, stored.CreateInputDevice());
    // Clears both ids but keeps the name, after which matching falls back to name and duplicate
    // number.
    stored.InvalidateSerialAndInterface();
    EXPECT_TRUE(stored.serial.isEmpty() && stored.interface.isEmpty());
    EXPECT_EQ(KString("Keys"), stored.name);
}

TEST(MidiDeviceFactoryTest, CloneCopiesEveryField)
{
    FakeFactory f;
    // The four strings differ, so a copy that swapped two of them would be noticed.
    MidiDeviceDescriptor d(&f, 1, 9, "Name", "Interface", "Serial", "Public");
    d.duplicateNumber = 4;
    std::unique_ptr<MidiDeviceDescriptor> c(d.Clone());
    EXPECT_EQ(&f, c->factory);
    EXPECT_EQ(1, c->isInput);
    EXPECT_EQ(9, c->index);
    EXPECT_EQ(4, c->duplicateNumber);
    EXPECT_EQ(KString("Name"), c->name);
    EXPECT_EQ(KString("Interface"), c->interface);
    EXPECT_EQ(KString("Serial"), c->serial);
    EXPECT_EQ(KString("Public"), c->publicName);
}

TEST(MidiDeviceFactoryTest, QueriesWithinASecondAndAHalfShareOneSnapshot)
{
    FakeFactory f;
    f.ins = {{"A", "", "", "", -1}};
    EXPECT_EQ(1, f.GetNumDevs(1));
    EXPECT_EQ(1, f.rebuilds);

    // The cache was built just before, so "B" stays unseen until the first step that rebuilds.
    f.ins.push_back({"B", "", "", "", -1});
    struct Step
    {
        const char* what;
        int forceRebuild; // lastQueryTime 0
        int elapsedMs;    // since the previous query; negative: the clock went back
        int rebuilds;
    };
    // The counts run on from the first query's 1. A gap of 1000 ms keeps the snapshot and 1500 ms
    // already replaces it, giving 2. A stored time of 0, a time in the future and a long pause
    // each add one more, ending at 5.
    const Step steps[] = {
        {"1000 ms later", 0, 1000, 1},
        // Every query stores its time, so this is 1000 ms after the previous query, not 2000.
        {"another 1000 ms later", 0, 1000, 1},
        {"1500 ms later", 0, 1500, 2},
        {"at once", 0, 0, 2},
        {"lastQueryTime 0", 1, 0, 3},
        {"the clock went back", 0, -200, 4},
        {"a long pause", 0, 60000, 5},
    };
    for (const Step& s : steps)
    {
        if (s.forceRebuild)
            f.lastQueryTime = 0;
        else
            pretendTimePassed(f, s.elapsedMs);
        f.GetNumDevs(1);
        EXPECT_EQ(s.rebuilds, f.rebuilds) << s.what;
    }
    EXPECT_EQ(2, f.GetNumDevs(1));
}

TEST(MidiDeviceFactoryTest, ABurstOfQueriesSeesOneConsistentSnapshot)
{
    FakeFactory f;
    f.outs = {{"A", "", "", "", -1}, {"B", "", "", "", -1}};
    const int n = f.GetNumDevs(0);
    // Points at the cached object itself. A rebuild would delete it and create another, so getting
    // the same pointer again shows that none took place.
    MidiDeviceDescriptor* first = f.getDevice(false, 0);
    f.outs.clear();
    EXPECT_EQ(2, n);
    EXPECT_EQ(first, f.getDevice(false, 0)) << "no rebuild within the burst";
    ASSERT_NE(nullptr, f.getDevice(false, 1));
    EXPECT_EQ(KString("B"), f.getDevice(false, 1)->name);
    EXPECT_EQ(nullptr, f.getDevice(false, 2));
    // Positions outside the list give null, below zero as well as past the end.
    EXPECT_EQ(nullptr, f.getDevice(false, -1));
    EXPECT_EQ(nullptr, f.getDevice(true, 0));

    // Forces a rebuild from the now empty vector; first must not be used after this.
    f.lastQueryTime = 0;
    EXPECT_EQ(0, f.GetNumDevs(0));
}

TEST(MidiDeviceFactoryTest, GetDeviceListLeavesExactlyTheCachedCountOfCopies)
{
    // Covers a target list that is empty, shorter than, as long as and longer than the two cached
    // ports.
    for (int before : {0, 1, 2, 5})
    {
        FakeFactory f;
        f.outs = {{"A", "", "", "", -1}, {"A", "", "", "", -1}};
        KList<MidiDeviceDescriptor*> list;
        // These entries are inputs with another name and no factory, so one left unchanged would
        // fail the IsEqual check below.
        for (int i = 0; i < before; ++i)
            list.add(new MidiDeviceDescriptor(nullptr, 1, i, "stale", "", "", ""));
        f.GetDeviceList(0, list);
        ASSERT_EQ(2, list.count()) << before << " entries before";
        for (int i = 0; i < 2; ++i)
        {
            EXPECT_NE(f.outputs.get(i), list.get(i)) << "a copy, not the cached descriptor";
            EXPECT_EQ(1, list.get(i)->IsEqual(f.outputs.get(i))) << i;
        }
        EXPECT_EQ(KString("A (2)"), list.get(1)->GetName());

        f.outs.clear();
        f.lastQueryTime = 0;
        f.GetDeviceList(0, list);
        EXPECT_EQ(0, list.count());
        // The copies belong to the caller. The list is empty here when the check above holds;
        // otherwise this frees what was left.
        for (MidiDeviceDescriptor* d : list)
            delete d;
    }
}

TEST(MidiDeviceFactoryTest, NameListsCarryTheServiceIndex)
{
    FakeFactory f;
    // The indexes have gaps on purpose of the check: the tag of a line must be the service's
    // index, not the line number. The second port has no public name.
    f.ins = {{"Keys", "", "", "Public Keys", 0}, {"Keys", "", "", "", 2}, {"Pads", "", "", "Public Pads", 5}};
    TStringList list;
    list.Add("old line");
    f.GetDeviceList(1, list);
    ASSERT_EQ(3, list.Count());
    EXPECT_EQ(KString("Keys"), list.Get(0));
    EXPECT_EQ(KString("Keys (2)"), list.Get(1));
    EXPECT_EQ(KString("Pads"), list.Get(2));
    EXPECT_EQ(0, list.GetTag(0));
    EXPECT_EQ(2, list.GetTag(1));
    EXPECT_EQ(5, list.GetTag(2));

    f.GetPublicDeviceNameList(1, list);
    ASSERT_EQ(2, list.Count());
    EXPECT_EQ(KString("Public Keys"), list.Get(0));
    EXPECT_EQ(KString("Public Pads"), list.Get(1));
    EXPECT_EQ(5, list.GetTag(1));

    // There are no outputs, and the lines of the previous call must not survive.
    f.GetDeviceList(0, list);
    EXPECT_EQ(0, list.Count());
}

TEST(MidiDeviceFactoryTest, SetCacheCountTrimsAndFills)
{
    FakeFactory f;
    f.outs = {{"A", "", "", "", -1}, {"B", "", "", "", -1}, {"C", "", "", "", -1}};
    // Takes the snapshot that the rest of the test alters by hand. The later queries have to fall
    // within its lifetime, or a rebuild would bring back the three ports.
    ASSERT_EQ(3, f.GetNumDevs(0));
    // Trimming drops entries from the end, so "A" remains.
    f.SetCacheCount(0, 1, 0);
    ASSERT_EQ(1, f.outputs.count());
    EXPECT_EQ(KString("A"), f.outputs.get(0)->name);
    f.SetCacheCount(0, 3, 0);
    EXPECT_EQ(1, f.outputs.count()) << "no filling without fillWithNull";
    // Positions 1 and 2 become null; "A" stays at 0.
    f.SetCacheCount(0, 3, 1);
    ASSERT_EQ(3, f.outputs.count());
    EXPECT_EQ(nullptr, f.outputs.get(2));

    EXPECT_EQ(nullptr, f.getDevice(false, 1)) << "a null entry";
    TStringList names;
    f.GetDeviceList(0, names);
    EXPECT_EQ(1, names.Count()) << "null entries have no name";
    KList<MidiDeviceDescriptor*> copies;
    f.GetDeviceList(0, copies);
    // Unlike the name list, the copied list keeps null entries, so positions still agree with the
    // cache: three entries, of which one is a real copy.
    ASSERT_EQ(3, copies.count());
    EXPECT_EQ(nullptr, copies.get(1));
    for (MidiDeviceDescriptor* d : copies)
        delete d;

    f.SetCacheCount(0, -1, 1);
    EXPECT_EQ(0, f.outputs.count()) << "a negative count empties the list";
}

TEST(MidiDeviceFactoryTest, ErrorEventsReachTheListenerOnlyWhenSet)
{
    // Declared before the device, so it is destroyed after it; the device's descriptor copy points
    // to this factory.
    FakeFactory f;
    MidiDeviceDescriptor d(&f, 0, 0, "Out", "", "", "");
    std::unique_ptr<TMidiDeviceBase> dev(d.CreateDevice());
    f.FireMidiErrorEvent(dev.get(), "lost"); // no listener: nothing happens

    RecordingErrorListener listener;
    f.errorListener = &listener;
    f.FireMidiErrorEvent(dev.get(), "lost");
    // The device's own call must arrive at the listener, which was set on the factory only.
    dev->FireMidiErrorEvent("gone");
    EXPECT_EQ((std::vector<std::string>{"lost", "gone"}), listener.messages);
    EXPECT_EQ(dev.get(), listener.lastDevice);
}

TEST(MidiDeviceFactoryTest, EMidiErrorCarriesItsMessage)
{
    try
    {
        throw EMidiError("Cannot open MIDI output device \"Keys\":");
    }
    catch (const Exception& e)
    {
        // Catching by reference to the base class keeps the thrown object whole, so the cast below
        // can still find its real type; catching by value would cut it down to Exception.
        EXPECT_STREQ("Cannot open MIDI output device \"Keys\":", e.what());
        EXPECT_NE(nullptr, dynamic_cast<const EMidiError*>(&e));
    }
}
