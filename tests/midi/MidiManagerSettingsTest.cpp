// The manager's settings sections "MIDI.in" and "MIDI.out": what is written, how stored pairs are
// read back into the tables, and round trips through the settings text.

#include "MidiManagerTestSupport.h"

#include "TIniFile.h"
#include "TStringList.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Vn
{
namespace
{

using Lines = std::vector<std::string>;

// Keeps the entries in the order the section holds them, so comparing the returned vector with an
// expected one also catches leftover keys, extra keys and a changed order.
Lines sectionLines(TIniFile& ini, const char* section)
{
    TStringList list;
    ini.ReadSectionEntries(section, list);
    Lines lines;
    for (int i = 0; i < list.Count(); ++i)
        lines.push_back(list.Get(i).c_str());
    return lines;
}

// The text comes from memory and the file name is empty, so a test states its stored settings
// inline. Sections and keys keep the order of the text, which the order-sensitive comparisons
// below depend on.
TIniFile iniOf(const char* text)
{
    TIniFile ini("");
    ini.ReadFromBuffer(text, -1);
    return ini;
}

// Ends each line with a newline, the last one included. The result therefore has the same shape as
// the literals given to iniOf and can be fed back to it, as the round trip test does.
std::string settingsText(TIniFile& ini)
{
    TStringList all;
    ini.GetStrings(all);
    std::string text;
    for (int i = 0; i < all.Count(); ++i)
        text += std::string(all.Get(i).c_str()) + "\n";
    return text;
}

class MidiManagerSettingsTest : public MidiManagerFixture
{
};

// Of the two outputs only the opened one is written. Drums is present but neither open nor
// pending, so saving skips it, and the same goes for the input Keys.
TEST_F(MidiManagerSettingsTest, SaveWritesOpenAndPendingEntriesAndDropsWhatAnEarlierSaveLeft)
{
    factory->outs() = {FakePortInfo{"Drums", "", ""}, FakePortInfo{"USB MIDI Interface", "", ""}};
    factory->ins() = {FakePortInfo{"Keys", "", ""}};
    mgr->AddFactory(factory, 0);
    mgr->SetSuspended(0);
    mgr->OpenOutDevice(1, MidiErrors::Throw);
    // The old numbered keys surround Other=keep, and Name1 of the input section has no Options1.
    // Saving has to remove numbered keys wherever they stand, even half a pair, while leaving a
    // foreign key alone.
    TIniFile ini = iniOf("[MIDI.out]\nName0=Old\nOptions0=FF4944494D\nName1=Old1\nOptions1=FF4944494D\n"
                         "Other=keep\nName2=Old2\nOptions2=FF4944494D\n"
                         "[MIDI.in]\nName0=OldIn\nOptions0=TTFF4944494D\nName1=OldIn1\n");

    mgr->saveToIniFile(ini);
    // Stored numbers count the written entries, not table positions: the interface sits at table
    // index 1 but becomes Name0. Other=keep comes first because the old pairs around it are gone
    // and the new pair is added behind it.
    EXPECT_EQ((Lines{"Other=keep", "Name0=USB MIDI Interface", "Options0=FF4944494D"}),
              sectionLines(ini, "MIDI.out"));
    EXPECT_EQ(Lines{}, sectionLines(ini, "MIDI.in"));
}

// An output's options are two letters and eight hex digits of the type. An input puts two more
// letters in front, active sensing and then timing clock. Pads, with sensing off and clock on,
// gives FT, then TF for its virtual type, then 44494D4B.
TEST_F(MidiManagerSettingsTest, SavedOptionsCarryTheMessageFlagsAndTheFactoryType)
{
    mgr->AddFactory(factory, 0);
    mgr->AddFactory(extra(kMidiFactoryTypeVirtual), 0);
    mgr->AddFactory(extra(kMidiFactoryTypeIntM), 0);
    struct Stored
    {
        int isInput;
        const char* name;
        unsigned int type;
        int activeSensing;
        int timingClock;
    };
    // The type 0x0BADBEEF belongs to no registered factory, so its entry gets type 0 and is saved
    // as FF00000000. The number asked for is not kept.
    const Stored stored[] = {
        {0, "Service", kMidiFactoryTypeService, 1, 1}, {0, "Virtual", kMidiFactoryTypeVirtual, 1, 1},
        {0, "IntM", kMidiFactoryTypeIntM, 1, 1},       {0, "Unknown", 0x0BADBEEF, 1, 1},
        {1, "Keys", kMidiFactoryTypeService, 1, 1},    {1, "Pads", kMidiFactoryTypeVirtual, 0, 1},
        {1, "Clock", kMidiFactoryTypeIntM, 1, 0},
    };
    for (const Stored& s : stored)
    {
        // The last argument 1 creates a placeholder for an unknown name, so no port has to be
        // plugged in. Setting pending by hand is then enough for saveToIniFile to write the entry.
        const int i = s.isInput ? mgr->GetInDevIndexByName(s.name, s.type, 1)
                                : mgr->GetOutDevIndexByName(s.name, s.type, 1);
        mgr->GetDevDescriptor(i, s.isInput)->pending = 1;
        if (s.isInput)
        {
            mgr->EnableInActiveSensing(i, s.activeSensing);
            mgr->EnableInTimeCode(i, s.timingClock);
        }
    }
    TIniFile ini("");
    mgr->saveToIniFile(ini);
    EXPECT_EQ((Lines{"Name0=Service", "Options0=FF4944494D", "Name1=Virtual", "Options1=TF44494D4B",
                     "Name2=IntM", "Options2=FT4D746E49", "Name3=Unknown", "Options3=FF00000000"}),
              sectionLines(ini, "MIDI.out"));
    EXPECT_EQ((Lines{"Name0=Keys", "Options0=TTFF4944494D", "Name1=Pads", "Options1=FTTF44494D4B",
                     "Name2=Clock", "Options2=TFFT4D746E49"}),
              sectionLines(ini, "MIDI.in"));
}

// Eight hex digits decide the type, in upper or lower case, and overrule the letters: TF4944494D
// is the service type. With fewer digits the letters decide, so TF4944494 with its seven is
// virtual. TT gives the IntM type, so the second letter wins over the first. Eight characters with
// a bad digit give 0xFFFFFFFF.
TEST_F(MidiManagerSettingsTest, StoredOptionsGiveTheTypeAndTheInputFlags)
{
    mgr->AddFactory(factory, 0);
    mgr->AddFactory(extra(kMidiFactoryTypeVirtual), 0);
    mgr->AddFactory(extra(kMidiFactoryTypeIntM), 0);
    mgr->AddFactory(extra(0xFFFFFFFFu), 0); // only to see the value of an unreadable type
    struct Case
    {
        int isInput;
        const char* options;
        unsigned int type;
        int activeSensing; // inputs only
        int timingClock;
    };
    // Only a capital T counts as set, so tf reads like FF. For inputs a flag whose letter is
    // absent stays on: F alone turns active sensing off and leaves timing clock at 1, and empty
    // options leave both at 1.
    const Case cases[] = {
        {0, "FF4944494D", kMidiFactoryTypeService, 0, 0},
        {0, "TF", kMidiFactoryTypeVirtual, 0, 0},
        {0, "FT", kMidiFactoryTypeIntM, 0, 0},
        {0, "TT", kMidiFactoryTypeIntM, 0, 0},
        {0, "tf", kMidiFactoryTypeService, 0, 0},
        {0, "", kMidiFactoryTypeService, 0, 0},
        {0, "TF4944494D", kMidiFactoryTypeService, 0, 0},
        {0, "FF44494d4b", kMidiFactoryTypeVirtual, 0, 0},
        {0, "FF49G4494D", 0xFFFFFFFFu, 0, 0},
        {0, "TF4944494", kMidiFactoryTypeVirtual, 0, 0},
        {1, "TTFF4944494D", kMidiFactoryTypeService, 1, 1},
        {1, "FTFF4944494D", kMidiFactoryTypeService, 0, 1},
        {1, "tT", kMidiFactoryTypeService, 0, 1},
        {1, "TFTF", kMidiFactoryTypeVirtual, 1, 0},
        {1, "FFFT", kMidiFactoryTypeIntM, 0, 0},
        {1, "F", kMidiFactoryTypeService, 0, 1},
        {1, "", kMidiFactoryTypeService, 1, 1},
        {1, "TTTF4D746E49", kMidiFactoryTypeIntM, 1, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.isInput ? "in " : "out ") + c.options);
        TIniFile ini("");
        const char* section = c.isInput ? "MIDI.in" : "MIDI.out";
        ini.WriteString(section, "Name3", "Port");
        ini.WriteString(section, "Options3", c.options);
        MMDevIn in(static_cast<MidiDeviceDescriptor*>(nullptr), 0);
        MMDevOut out(static_cast<MidiDeviceDescriptor*>(nullptr), 0);
        // Without the cast the two branches would be different derived types with no common one.
        // The reference lets one call serve both kinds, while in stays reachable for the two flags
        // that only inputs have.
        MidiManagerDev& e = c.isInput ? static_cast<MidiManagerDev&>(in) : out;
        // The number selects the keys Name3 and Options3 and is unrelated to the table: these
        // entries were built with index 0 and belong to no table.
        e.loadFromIniFile(ini, 3);
        EXPECT_EQ("Port", std::string(e.GetName().c_str()));
        EXPECT_EQ(c.type, e.GetType());
        EXPECT_EQ(c.isInput, e.descriptor->isInput);
        // A stored port has not been matched with a port of its factory yet, hence -1 as the
        // descriptor's index.
        EXPECT_EQ(-1, e.descriptor->index);
        if (c.isInput)
        {
            EXPECT_EQ(c.activeSensing, in.activeSensing);
            EXPECT_EQ(c.timingClock, in.timingClock);
        }
    }
}

TEST_F(MidiManagerSettingsTest, StoredTypesWithoutAFactoryGiveEntriesWithoutOne)
{
    mgr->AddFactory(factory, 0);
    // Only the service factory is registered. TF asks for the virtual type and the X digits are
    // unreadable, so neither finds a factory. The third name is empty and has no options.
    TIniFile ini = iniOf("[MIDI.out]\nName0=Loop\nOptions0=TF\nName1=Odd\nOptions1=FFXXXXXXXX\nName2=\n");
    mgr->loadFromIniFile(ini);
    // The loop and the get(2) below rely on three entries, so a wrong count has to end the test
    // here.
    ASSERT_EQ(3, mgr->outDevs.count());
    for (int i = 0; i < 2; ++i)
    {
        MidiManagerDev* e = mgr->outDevs.get(i);
        EXPECT_EQ(nullptr, e->descriptor->factory);
        EXPECT_EQ(0u, e->GetType());
        EXPECT_EQ(1, e->IsPending());
        EXPECT_EQ(0, e->Exists());
    }
    // An empty stored name finds nothing and makes no placeholder: the pair itself became the entry.
    MidiManagerDev* unnamed = mgr->outDevs.get(2);
    EXPECT_EQ("", std::string(unnamed->GetName().c_str()));
    EXPECT_EQ(2, unnamed->GetIndex());
    EXPECT_EQ(1, unnamed->IsPending());
}

// Loading looks each stored name up before adding it. Drums and Keys are found in the filled
// tables, X and Pads become placeholders, and a second load finds all four again, so both counts
// stay at 2.
TEST_F(MidiManagerSettingsTest, LoadMarksStoredPortsPendingWithoutDuplicatesAndTheRefreshOpensThem)
{
    factory->outs() = {FakePortInfo{"Drums", "", ""}};
    factory->ins() = {FakePortInfo{"Keys", "", ""}};
    mgr->AddFactory(factory, 0);
    mgr->RefreshDevList(MidiRefresh::IfChanged, MidiRefreshNotice::TellListeners); // suspended: tables filled, nothing opened
    TIniFile ini = iniOf("[MIDI.out]\nName0=X\nOptions0=FF4944494D\nName1=Drums\nOptions1=FF4944494D\n"
                         "[MIDI.in]\nName0=Keys\nOptions0=FTFF4944494D\nName1=Pads\nOptions1=FTFF4944494D\n");

    for (int load = 0; load < 2; ++load)
    {
        mgr->loadFromIniFile(ini);
        ASSERT_EQ(2, mgr->outDevs.count());
        ASSERT_EQ(2, mgr->inDevs.count());
    }
    // Neither the refresh nor the two loads opened a port: while the manager is suspended an entry
    // is only marked pending.
    EXPECT_TRUE(factory->events.empty());
    MidiManagerDev* x = entry(0, "X");
    EXPECT_EQ(1, x->IsPending());
    EXPECT_EQ(0, x->Exists());
    EXPECT_EQ(-1, x->descriptor->index);
    EXPECT_EQ(kMidiFactoryTypeService, x->GetType());
    EXPECT_EQ(1, entry(0, "Drums")->IsPending());
    // Input entries keep their own message flags, found or new.
    for (const char* name : {"Keys", "Pads"})
    {
        MMDevIn* e = mgr->inDevs.get(mgr->GetDevIndex(name, 1));
        EXPECT_EQ(1, e->IsPending()) << name;
        EXPECT_EQ(1, e->activeSensing) << name;
        EXPECT_EQ(1, e->timingClock) << name;
    }

    // Resuming runs a refresh that opens the pending entries whose port exists. X has no port yet
    // and goes on waiting.
    mgr->SetSuspended(0);
    EXPECT_EQ(1, entry(0, "Drums")->IsOpen());
    EXPECT_EQ(1, entry(1, "Keys")->IsOpen());
    EXPECT_EQ(1, x->IsPending());

    factory->plug(0, FakePortInfo{"X", "", ""});
    factory->events.clear();
    mgr->RefreshDevList(MidiRefresh::IfChanged, MidiRefreshNotice::TellListeners);
    // Clearing the events first makes this list exact: Drums, already open, is not opened again.
    // The pointer x taken before the refreshes still refers to the same entry, which has now found
    // its port.
    EXPECT_EQ((std::vector<std::string>{"open X"}), factory->events);
    EXPECT_EQ(1, x->IsOpen());
    EXPECT_EQ(0, x->IsPending());
}

// A damaged settings file may hold thousands of stored ports: the first 1024 of a section are
// read, and the next save writes those back and removes every pair behind them (key by key, a list
// of 100,000 pairs took minutes at the start and at the end).
TEST_F(MidiManagerSettingsTest, AHugeStoredListIsReadUpToItsLimitAndShrinksAtTheNextSave)
{
    factory->outs() = {FakePortInfo{"Drums", "", ""}};
    mgr->AddFactory(factory, 0);
    mgr->RefreshDevList(MidiRefresh::IfChanged, MidiRefreshNotice::TellListeners);
    constexpr int stored = 3000;
    std::string text = "[MIDI.out]\nOther=keep\n";
    for (int k = 0; k < stored; ++k)
    {
        // Pair 5 names the port that is already in the table. It matches that entry instead of
        // adding one, so 1024 pairs read give 1023 placeholders plus Drums.
        const std::string name = k == 5 ? std::string("Drums") : "Port " + std::to_string(k);
        text += "Name" + std::to_string(k) + "=" + name + "\nOptions" + std::to_string(k) + "=FF4944494D\n";
    }
    text += "[MIDI.in]\nName0=Keys\nOptions0=TTFF4944494D\n";
    TIniFile ini = iniOf(text.c_str());

    mgr->loadFromIniFile(ini);
    EXPECT_EQ(1024, mgr->outDevs.count()) << "Drums and 1023 placeholders";
    EXPECT_EQ(1, entry(0, "Drums")->IsPending());
    EXPECT_EQ(1, entry(0, "Port 1023")->IsPending());
    // Pair 1023 is the last one read, since numbering starts at 0. Port 1024 is the first name
    // beyond the limit.
    EXPECT_EQ(-1, mgr->GetDevIndex("Port 1024", 0));
    EXPECT_EQ(1, mgr->inDevs.count());

    mgr->saveToIniFile(ini);
    const Lines out = sectionLines(ini, "MIDI.out");
    // One foreign key plus two lines for each of 1024 entries makes 2049. Name k therefore stands
    // at 1 + 2k and its options one behind, which puts Name1023 at 2047 and Options1023 at 2048.
    ASSERT_EQ(1u + 2 * 1024, out.size());
    EXPECT_EQ("Other=keep", out[0]);
    EXPECT_EQ("Name0=Drums", out[1]) << "the table's order: the present port first";
    // Drums moved to the front, so Port 0 to Port 4 shift up by one number. It left slot 5 free
    // for Port 4, so from Port 6 on the ports keep their old numbers.
    EXPECT_EQ("Name1023=Port 1023", out[2047]);
    EXPECT_EQ("Options1023=FF4944494D", out[2048]);
    EXPECT_EQ(0, ini.ValueExists("MIDI.out", "Name1024"));
    EXPECT_EQ(0, ini.ValueExists("MIDI.out", "Name2999"));
    EXPECT_EQ((Lines{"Name0=Keys", "Options0=TTFF4944494D"}), sectionLines(ini, "MIDI.in"));
}

// Each call would have a visible effect if enabled: saving would replace X by the open Drums, and
// loading would add X to the outputs and Keys to the inputs. With iniFileEnabled at 0 the text and
// both tables stay as they were.
TEST_F(MidiManagerSettingsTest, DisabledSettingsTouchNeitherTheFileNorTheTables)
{
    factory->outs() = {FakePortInfo{"Drums", "", ""}};
    mgr->AddFactory(factory, 0);
    mgr->SetSuspended(0);
    mgr->OpenOutDevice(0, MidiErrors::Throw);
    const char* text = "[MIDI.in]\nName0=Keys\nOptions0=TTFF4944494D\n[MIDI.out]\nName0=X\n";
    TIniFile ini = iniOf(text);
    mgr->iniFileEnabled = 0;

    mgr->saveToIniFile(ini);
    mgr->loadFromIniFile(ini);
    EXPECT_EQ("[MIDI.in]\nName0=Keys\nOptions0=TTFF4944494D\n[MIDI.out]\nName0=X\n", settingsText(ini));
    EXPECT_EQ(1, mgr->outDevs.count());
    EXPECT_EQ(0, mgr->inDevs.count());
}

// Two outputs share a name, so the stored name must carry the number that tells them apart. Gone
// is unplugged while open, which leaves it pending, and a pending entry is saved just like an open
// one.
TEST_F(MidiManagerSettingsTest, RoundTripThroughTheSettingsTextReopensTheSamePorts)
{
    factory->outs() = {FakePortInfo{"USB MIDI", "", ""}, FakePortInfo{"USB MIDI", "", ""},
                       FakePortInfo{"Gone", "", ""}};
    factory->ins() = {FakePortInfo{"Keys", "", ""}, FakePortInfo{"Pads", "", ""}};
    mgr->AddFactory(factory, 0);
    mgr->SetSuspended(0);
    mgr->OpenOutDevice(mgr->GetDevIndex("USB MIDI (2)", 0), MidiErrors::Throw);
    mgr->OpenOutDevice(mgr->GetDevIndex("Gone", 0), MidiErrors::Throw);
    mgr->EnableInTimeCode(1, 0);
    mgr->OpenInDevice(1, MidiErrors::Throw);
    factory->unplug(0, "Gone");
    mgr->RefreshDevList(MidiRefresh::IfChanged, MidiRefreshNotice::TellListeners); // Gone: closed, pending
    TIniFile saved("");
    mgr->saveToIniFile(saved);
    const std::string text = settingsText(saved);
    EXPECT_EQ("[MIDI.in]\nName0=Pads\nOptions0=TFFF4944494D\n"
              "[MIDI.out]\nName0=USB MIDI (2)\nOptions0=FF4944494D\nName1=Gone\nOptions1=FF4944494D\n",
              text);

    // The next start: a new manager reads the text before its first refresh.
    mgr = MidiManagerTestAccess::create();
    // The factory has to be registered before loading: a stored type without a factory would give
    // an entry of type 0. Resuming comes last, so that its refresh finds the entries already
    // pending and opens them.
    mgr->AddFactory(factory, 0);
    TIniFile read = iniOf(text.c_str());
    mgr->loadFromIniFile(read);
    mgr->SetSuspended(0);

    EXPECT_EQ(1, entry(0, "USB MIDI (2)")->IsOpen());
    // The plain USB MIDI is plugged in as well but was never stored, so reopening its namesake
    // must not open it.
    EXPECT_EQ(0, entry(0, "USB MIDI")->IsOpen());
    EXPECT_EQ(1, entry(0, "Gone")->IsPending());
    EXPECT_EQ(1, entry(1, "Pads")->IsOpen());
    EXPECT_EQ(0, entry(1, "Keys")->IsOpen());

    TIniFile again("");
    mgr->saveToIniFile(again);
    // Pads comes back with the flags of its new entry: message flags are not restored.
    EXPECT_EQ("[MIDI.in]\nName0=Pads\nOptions0=TTFF4944494D\n"
              "[MIDI.out]\nName0=USB MIDI (2)\nOptions0=FF4944494D\nName1=Gone\nOptions1=FF4944494D\n",
              settingsText(again));
}

} // namespace
} // namespace Vn
