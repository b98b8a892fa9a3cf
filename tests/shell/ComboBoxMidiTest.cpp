// The MIDI port selector on the virtual MIDI service: what it lists, what a choice opens and closes,
// how it follows ports that come and go, its error boxes, and its life after the managers.

#include "ComboBoxMidi.h"

#include "AliasTestSupport.h"
#include "MidiTestSupport.h"
#include "ShellTestSupport.h"

#include "Exception.h"
#include "JuceUtils.h"
#include "MidiServiceFactory.h"
#include "TIniFile.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace Vn
{
namespace
{

using Items = std::vector<std::pair<int, std::string>>;

const char* const kAlias = "MIDI Output Device";

// The owner of a selector: records the shown id at every report.
class SelectionLog final : public ComboBoxMidiListener
{
public:
    void OnComboBoxMidiChange(ComboBoxMidi* box) override { ids.push_back(box->getSelectedId()); }
    std::vector<int> ids;
};

// Counts the deferred refreshes that reach the selector.
class CountingBox final : public ComboBoxMidi
{
public:
    using ComboBoxMidi::ComboBoxMidi;
    void run(void* param, int value) override
    {
        ++runs;
        ComboBoxMidi::run(param, value);
    }
    int runs = 0;
};

// Runs everything posted to the message thread so far (posted calls run in order).
void runPostedCalls()
{
    struct Marker final : Runnable
    {
        void run(void*, int) override { ran = true; }
        bool ran = false;
    };
    auto* marker = new Marker();
    JuceUtils::invokeLater(marker);
    ASSERT_TRUE(pumpUntil([&] { return marker->ran; }, 5000));
    delete marker; // left alive when it never ran: the message may still come
}

// A control listener elsewhere in the program that fails while a port closes.
class FailingCloseListener final : public MidiManagerDeviceControlListener
{
public:
    void OnBeforeCloseMidiDevice(int, int) override { throw Exception("close refused"); }
    void OnMidiErrorMessage(int, int, const KString& message) override { throw Exception(message); }
};

// Fresh managers per test over a fresh virtual MIDI service, with the service's factory joined as
// the program does it; the managers start suspended.
class ComboBoxMidiTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        destroyAliasSingletons();
        MidiServiceFactoryTestAccess::reset();
        makeManagers();
    }

    void TearDown() override
    {
        if (manager != nullptr && MidiManager::IsInstanceAllocated())
            manager->RemoveDeviceControlListener(&failing);
        box.reset();
        destroyAliasSingletons();
        MidiServiceFactoryTestAccess::reset();
    }

    void makeManagers()
    {
        manager = MidiManagerTestAccess::create();
        manager->AddFactory(MidiServiceFactory::instance(), 0);
        aliases = TMidiAliasManager::instance();
    }

    ComboBoxMidi& makeBox(int isInput = 0)
    {
        box = std::make_unique<ComboBoxMidi>(kAlias, isInput != 0);
        box->addMidiListener(&log);
        return *box;
    }

    void plug(const char* name, int isInput = 0)
    {
        VirtualMidiService::EndpointInfo info;
        info.name = name;
        endpoints[name] = isInput ? svc.AddSource(info) : svc.AddDestination(info);
    }
    void unplug(const char* name) { ASSERT_EQ(1, svc.RemoveEndpoint(endpoints[name])) << name; }

    // The program's start: the tables are filled, then the manager is resumed.
    void start()
    {
        manager->RefreshDevList(MidiRefresh::IfChanged, MidiRefreshNotice::TellListeners);
        manager->SetSuspended(0);
    }
    // What the hot-plug detector does after the service reported a change.
    void hotPlugRefresh() { manager->RefreshDevList(MidiRefresh::Forced, MidiRefreshNotice::TellListeners); }

    // The user picks the item with this id from the open list.
    void choose(int id) { box->setSelectedId(id, juce::sendNotificationSync); }

    Items items() const
    {
        Items out;
        for (int i = 0; i < box->getNumItems(); ++i)
            out.emplace_back(box->getItemId(i), box->getItemText(i).toStdString());
        return out;
    }
    int idOf(const char* name, int isInput = 0) { return manager->GetDevIndex(name, isInput) + 1; }
    // The service has a port of this program connected to the endpoint: really open.
    bool connected(const char* name) { return svc.ConnectionCount(endpoints[name]) > 0; }
    MidiManagerDev* entry(const char* name, int isInput = 0)
    {
        return manager->GetDevDescriptor(KString(name), isInput);
    }
    std::string aliasDevice(TAliasType type = AliasMidiOut)
    {
        TMidiAlias* a = aliases->GetAliasByName(kAlias, type, 0);
        return a != nullptr ? a->deviceName.c_str() : "<no alias>";
    }

    VirtualMidiServiceScope scope;
    VirtualMidiService& svc = scope.service;
    ScriptedDialogs dialogs;
    MidiManager* manager = nullptr;
    TMidiAliasManager* aliases = nullptr;
    std::map<std::string, MidiEndpointRef> endpoints;
    SelectionLog log;
    FailingCloseListener failing;
    std::unique_ptr<ComboBoxMidi> box;
};

TEST_F(ComboBoxMidiTest, ListStaysEmptyUntilTheFirstRefresh)
{
    plug("Synth A");
    makeBox();
    EXPECT_EQ("ComboBox MIDI OUT", box->getName().toStdString());
    EXPECT_EQ(0, box->getNumItems());
    EXPECT_EQ("(no devices available)", box->getTextWhenNoChoicesAvailable().toStdString());
    EXPECT_TRUE(log.ids.empty());

    start();
    EXPECT_EQ((Items{{-1, "(none)"}, {1, "Synth A"}}), items());
    EXPECT_EQ(-1, box->getSelectedId()) << "nothing was chosen yet";
    EXPECT_FALSE(connected("Synth A"));
    EXPECT_EQ((std::vector<int>{-1}), log.ids);
}

TEST_F(ComboBoxMidiTest, WithoutPortsOnlyNoneIsListedAndShown)
{
    makeBox();
    start();
    EXPECT_EQ((Items{{-1, "(none)"}}), items());
    EXPECT_EQ(-1, box->getSelectedId());
    EXPECT_EQ("(none)", box->getText().toStdString());
    EXPECT_EQ(nullptr, box->getSelectedDevice());
}

// Both directions: the chosen port opens, every other port of the direction closes (also those
// opened elsewhere), and the owner hears each change of the shown id.
class ComboBoxMidiDirectionTest : public ComboBoxMidiTest, public ::testing::WithParamInterface<int>
{
};

TEST_P(ComboBoxMidiDirectionTest, ChoosingAPortOpensItAndClosesTheOthers)
{
    const int in = GetParam();
    const TAliasType type = in ? AliasMidiIn : AliasMidiOut;
    plug("Port A", in);
    plug("Port B", in);
    plug("Port C", in);
    makeBox(in);
    EXPECT_EQ(in ? "ComboBox MIDI IN" : "ComboBox MIDI OUT", box->getName().toStdString());
    start();
    ASSERT_EQ((Items{{-1, "(none)"}, {1, "Port A"}, {2, "Port B"}, {3, "Port C"}}), items());

    // Open, but not named by the alias: not shown.
    manager->Open(0, DirectionOf(in), MidiErrors::Throw);
    manager->Open(2, DirectionOf(in), MidiErrors::Throw);
    EXPECT_EQ(-1, box->getSelectedId());

    choose(2);
    EXPECT_EQ(2, box->getSelectedId());
    EXPECT_EQ("Port B", box->getText().toStdString());
    EXPECT_EQ(manager->GetDevDescriptor(1, in), box->getSelectedDevice());
    EXPECT_FALSE(connected("Port A"));
    EXPECT_TRUE(connected("Port B"));
    EXPECT_FALSE(connected("Port C"));
    EXPECT_EQ("Port B", aliasDevice(type));
    EXPECT_EQ(0, aliases->Exists(kAlias, in ? AliasMidiOut : AliasMidiIn))
        << "the alias has the box's direction";
    EXPECT_EQ((std::vector<int>{-1, 2}), log.ids);

    // Port B closes before C opens: the shown id passes through "(none)".
    choose(3);
    EXPECT_EQ((std::vector<int>{-1, 2, -1, 3}), log.ids);
    EXPECT_FALSE(connected("Port B"));
    EXPECT_TRUE(connected("Port C"));

    // Port A opens before C closes: A is shown at once.
    choose(1);
    EXPECT_EQ((std::vector<int>{-1, 2, -1, 3, 1}), log.ids);
    EXPECT_TRUE(connected("Port A"));
    EXPECT_FALSE(connected("Port C"));
    EXPECT_EQ("Port A", aliasDevice(type));
    EXPECT_EQ(0, aliases->updateCount);
    EXPECT_TRUE(dialogs.shown.empty());
}

INSTANTIATE_TEST_SUITE_P(ComboBoxMidi, ComboBoxMidiDirectionTest, ::testing::Values(0, 1),
                         [](const ::testing::TestParamInfo<int>& info) { return info.param ? "In" : "Out"; });

TEST_F(ComboBoxMidiTest, ChoosingNoneClosesEveryPortAndShowsOnlyWhatTheAliasNames)
{
    plug("Synth A");
    plug("Synth B");
    makeBox();
    start();
    choose(1);
    ASSERT_TRUE(connected("Synth A"));

    choose(-1);
    EXPECT_FALSE(connected("Synth A"));
    EXPECT_EQ(0, entry("Synth A")->IsPending());
    EXPECT_EQ("", aliasDevice());
    EXPECT_EQ(-1, box->getSelectedId());
    EXPECT_EQ((std::vector<int>{-1, 1, -1}), log.ids);

    // A port opened elsewhere is shown once the alias names it.
    manager->Open(1, MidiDirection::Output, MidiErrors::Throw);
    EXPECT_EQ(-1, box->getSelectedId());
    aliases->ModifyAlias(kAlias, AliasMidiOut, kAlias, "Synth B", true);
    EXPECT_EQ(2, box->getSelectedId());
    EXPECT_EQ((std::vector<int>{-1, 1, -1, 2}), log.ids);
}

TEST_F(ComboBoxMidiTest, UnpluggedPortDisappearsAndComesBackOpen)
{
    plug("Synth A");
    plug("Synth B");
    makeBox();
    start();
    choose(2);
    ASSERT_TRUE(connected("Synth B"));

    unplug("Synth B");
    hotPlugRefresh();
    EXPECT_EQ((Items{{-1, "(none)"}, {1, "Synth A"}}), items());
    EXPECT_EQ(-1, box->getSelectedId());
    EXPECT_EQ(0, entry("Synth B")->IsOpen());
    EXPECT_EQ(1, entry("Synth B")->IsPending());
    EXPECT_EQ(-1, log.ids.back());

    plug("Synth B");
    hotPlugRefresh();
    EXPECT_EQ((Items{{-1, "(none)"}, {1, "Synth A"}, {2, "Synth B"}}), items());
    EXPECT_TRUE(connected("Synth B"));
    EXPECT_EQ(2, box->getSelectedId());
    EXPECT_EQ(2, log.ids.back());
    EXPECT_EQ("Synth B", aliasDevice());
}

TEST_F(ComboBoxMidiTest, ChoiceWhileSuspendedOpensWhenResumed)
{
    plug("Synth A");
    plug("Synth B");
    makeBox();
    start();
    manager->SetSuspended(1);

    dialogs.answer("OK");
    choose(2);
    ASSERT_EQ(1u, dialogs.shown.size());
    EXPECT_EQ("Error", dialogs.shown[0].title);
    EXPECT_EQ("Error opening MIDI device 'Synth B':\nDevice is not plugged in. It will be used after "
              "plugging it in.",
              dialogs.shown[0].message);
    EXPECT_EQ(-1, box->getSelectedId());
    EXPECT_FALSE(connected("Synth B"));
    EXPECT_EQ(1, entry("Synth B")->IsPending());
    EXPECT_EQ("Synth B", aliasDevice());
    EXPECT_EQ(0, aliases->updateCount);

    manager->SetSuspended(0);
    EXPECT_TRUE(connected("Synth B"));
    EXPECT_EQ(2, box->getSelectedId());
    EXPECT_EQ(2, log.ids.back());
}

TEST_F(ComboBoxMidiTest, PortThatFailsToOpenIsReportedWithItsName)
{
    plug("Synth A");
    plug("Synth B");
    makeBox();
    start();
    choose(1);

    svc.FailNext(VirtualMidiService::Operation::OutputPortCreate, kVirtualMidiInvalidClient);
    dialogs.answer("OK");
    choose(2);
    const std::string error = entry("Synth B")->GetLastError().c_str();
    EXPECT_NE(std::string::npos, error.find("Synth B")) << error;
    ASSERT_EQ(1u, dialogs.shown.size());
    EXPECT_EQ("Error opening MIDI device 'Synth B':\n" + error, dialogs.shown[0].message);
    // The others are closed all the same; the alias keeps the choice.
    EXPECT_FALSE(connected("Synth A"));
    EXPECT_EQ(-1, box->getSelectedId());
    EXPECT_EQ("Synth B", aliasDevice());
    EXPECT_EQ(0, aliases->updateCount);

    choose(2);
    EXPECT_TRUE(connected("Synth B"));
    EXPECT_EQ(2, box->getSelectedId());
}

TEST_F(ComboBoxMidiTest, FailureBesideTheOpenIsReportedAndTheAliasUpdateEnds)
{
    plug("Synth A");
    plug("Synth B");
    makeBox();
    start();
    choose(1);
    manager->AddDeviceControlListener(&failing);
    CountingAliasListener aliasChanges;
    aliases->AddAliasChangeListener(&aliasChanges);

    dialogs.answer("OK");
    choose(2);
    ASSERT_EQ(1u, dialogs.shown.size());
    EXPECT_EQ("Error opening MIDI device: close refused", dialogs.shown[0].message);
    EXPECT_EQ(0, aliases->updateCount);
    EXPECT_EQ(1, aliasChanges.calls) << "the batched alias change is told once";
    EXPECT_EQ("Synth B", aliasDevice());
    EXPECT_FALSE(connected("Synth B")) << "the choice stopped at the failing close";
    EXPECT_EQ(-1, box->getSelectedId());
    aliases->RemoveAliasChangeListener(&aliasChanges);
}

TEST_F(ComboBoxMidiTest, RequestsFromAnotherThreadGiveOneRebuildOnTheMessageThread)
{
    plug("Synth A");
    auto counting = std::make_unique<CountingBox>(kAlias, false);
    CountingBox& b = *counting;
    box = std::move(counting);
    start();
    ASSERT_EQ(2, b.getNumItems());

    // The table knows a new port; nobody was told.
    plug("Synth B");
    manager->RefreshDevList(MidiRefresh::Forced, MidiRefreshNotice::Quiet);
    std::thread(
        [&]
        {
            b.refresh();
            b.OnMidiDeviceListChanged();
        })
        .join();
    EXPECT_EQ(2, b.getNumItems()) << "nothing rebuilt outside the message thread";
    runPostedCalls();
    EXPECT_EQ(1, b.runs);
    EXPECT_EQ((Items{{-1, "(none)"}, {1, "Synth A"}, {2, "Synth B"}}), items());

    // Once it ran, the next request is posted again.
    plug("Synth C");
    manager->RefreshDevList(MidiRefresh::Forced, MidiRefreshNotice::Quiet);
    std::thread([&] { b.refresh(); }).join();
    runPostedCalls();
    EXPECT_EQ(2, b.runs);
    EXPECT_EQ(4, b.getNumItems());
}

TEST_F(ComboBoxMidiTest, ItemIdsStayWithTheirPortsWhileOthersComeAndGo)
{
    plug("Synth A");
    plug("Synth B");
    plug("Synth C");
    makeBox();
    start();
    choose(3);

    unplug("Synth B");
    hotPlugRefresh();
    EXPECT_EQ((Items{{-1, "(none)"}, {1, "Synth A"}, {3, "Synth C"}}), items());
    EXPECT_EQ(3, box->getSelectedId());
    EXPECT_TRUE(connected("Synth C"));

    plug("Synth D");
    hotPlugRefresh();
    EXPECT_EQ((Items{{-1, "(none)"}, {1, "Synth A"}, {3, "Synth C"}, {4, "Synth D"}}), items());

    plug("Synth B");
    hotPlugRefresh();
    EXPECT_EQ((Items{{-1, "(none)"}, {1, "Synth A"}, {2, "Synth B"}, {3, "Synth C"}, {4, "Synth D"}}),
              items());
    EXPECT_EQ(3, box->getSelectedId());
    EXPECT_EQ(3, log.ids.back());
    EXPECT_FALSE(connected("Synth B"));
}

TEST_F(ComboBoxMidiTest, ChoiceSurvivesARestart)
{
    plug("Synth A");
    plug("Synth B");
    makeBox();
    start();
    choose(idOf("Synth B"));
    ASSERT_TRUE(connected("Synth B"));

    TIniFile ini(KString("unused.kvps"));
    manager->saveToIniFile(ini);
    aliases->saveToIniFile(ini);
    box.reset();
    destroyAliasSingletons();
    MidiServiceFactoryTestAccess::reset();
    ASSERT_FALSE(connected("Synth B"));

    // As the program starts: managers, selector, settings, then the start.
    makeManagers();
    log.ids.clear();
    makeBox();
    manager->loadFromIniFile(ini);
    aliases->loadFromIniFile(ini);
    start();
    EXPECT_TRUE(connected("Synth B"));
    EXPECT_FALSE(connected("Synth A"));
    EXPECT_EQ(idOf("Synth B"), box->getSelectedId());
    EXPECT_EQ("Synth B", box->getText().toStdString());
    EXPECT_EQ(idOf("Synth B"), log.ids.back());
}

TEST_F(ComboBoxMidiTest, PlainSelectorKeepsTheUsersChoiceWhileItIsListed)
{
    plug("Keys A", 1);
    plug("Keys B", 1);
    box = std::make_unique<ComboBoxMidi>(true, juce::String("unused"));
    box->addMidiListener(&log);
    EXPECT_EQ("ComboBox MIDI IN", box->getName().toStdString());
    start();
    EXPECT_EQ((Items{{-1, "(none)"}, {1, "Keys A"}, {2, "Keys B"}}), items());
    EXPECT_EQ(-1, box->getSelectedId());
    log.ids.clear();

    choose(2);
    EXPECT_EQ(entry("Keys B", 1), box->getSelectedDevice());
    EXPECT_FALSE(connected("Keys B")) << "a plain selector opens nothing";
    EXPECT_EQ(0, aliases->Exists("", AliasMidiIn));

    plug("Keys C", 1);
    hotPlugRefresh();
    EXPECT_EQ(2, box->getSelectedId());
    EXPECT_EQ((std::vector<int>{2}), log.ids) << "the choice is reported by the next refresh";

    unplug("Keys B");
    hotPlugRefresh();
    EXPECT_EQ(-1, box->getSelectedId());
    EXPECT_EQ((std::vector<int>{2, -1}), log.ids);
}

TEST_F(ComboBoxMidiTest, OutlivesTheManagersAndItsPostedRefreshes)
{
    plug("Synth A");
    makeBox();
    start();
    choose(1);

    // A refresh posted for a selector deleted before it runs.
    auto early = std::make_unique<ComboBoxMidi>(kAlias, false);
    std::thread([&] { early->refresh(); }).join();
    early.reset();
    // One posted just before the shutdown deletes the managers.
    std::thread([&] { box->refresh(); }).join();

    // As the shutdown registry does: the re-creation guards stay set, so a selector that asked
    // instance() for a deleted manager would throw.
    MidiManagerTestAccess::destroyAsProgram(nullptr);
    delete TMidiAliasManager::instance();
    delete TMidiRouter::instance();
    manager = nullptr;
    aliases = nullptr;

    runPostedCalls();
    box.reset();
    EXPECT_EQ(0, MidiManager::IsInstanceAllocated());
    EXPECT_EQ(0, TMidiAliasManager::IsInstanceAllocated());
    EXPECT_FALSE(connected("Synth A"));
    // TearDown clears the re-creation guards.
}

} // namespace
} // namespace Vn
