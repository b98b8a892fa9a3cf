// The manager's opening, closing and sending: listener calls and their order, log lines, error
// texts, pending rules, the refresh's port rules.

#include "MidiManagerTestSupport.h"
#include "MidiTestSupport.h"

#include "Exception.h"
#include "VirtualMidiService.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace Vn
{
namespace
{

using Events = std::vector<std::string>;

// Fixture for a manager with two outputs (Synth, Drums), two inputs (Keys, Pads) and one
// registered listener, "A". Port calls and listener calls land in the same events() list, so
// comparing that list checks both what happened and the order between ports and listeners. It
// leaves the manager suspended; a test calls run() when it wants a running one.
class MidiManagerPortsTest : public MidiManagerFixture
{
protected:
    // The base set-up has to come first, because the lines after it already use factory and mgr.
    void SetUp() override
    {
        MidiManagerFixture::SetUp();
        factory->outs() = {FakePortInfo{"Synth", "", ""}, FakePortInfo{"Drums", "", ""}};
        factory->ins() = {FakePortInfo{"Keys", "", ""}, FakePortInfo{"Pads", "", ""}};
        mgr->AddFactory(factory, 0);
        a.reset(new RecordingControlListener(events(), "A"));
        mgr->AddDeviceControlListener(a.get());
    }

    // Running, tables filled, nothing recorded yet.
    void run()
    {
        // Resuming comes before the clear, so that anything it records is dropped and a test sees
        // just the events it causes itself.
        mgr->SetSuspended(0);
        events().clear();
    }

    // The second argument of GetDevDescriptor picks the table: 0 for outputs, 1 for inputs. The
    // entries exist only once a refresh has filled the tables, so call these after run() or
    // RefreshDevList.
    MidiManagerDev* out(int i) { return mgr->GetDevDescriptor(i, 0); }
    MidiManagerDev* in(int i) { return mgr->GetDevDescriptor(i, 1); }

    // Owned by the test; the manager is handed the raw pointer. Tests that replace mgr have to
    // register it again if they want its events.
    std::unique_ptr<RecordingControlListener> a;
};

// ---------------------------------------------------------------------------------------------
// opening

TEST_F(MidiManagerPortsTest, OpenWhileSuspendedWaitsForTheResumeThenTellsListenersLastFirst)
{
    // A local listener, so it must be removed from the manager before the test ends, or the
    // manager would keep a pointer to a dead object.
    RecordingControlListener b(events(), "B");
    mgr->AddDeviceControlListener(&b);
    // Listeners are called from the last registered to the first. If this second call moved A to
    // the end, A would come before B in the lists below; if it added A twice, A's lines would
    // appear twice.
    mgr->AddDeviceControlListener(a.get()); // registered already: stays first
    mgr->RefreshDevList(MidiRefresh::IfChanged, MidiRefreshNotice::TellListeners);           // suspended managers refresh on request
    events().clear();

    // Even with Throw, opening while suspended is no error: the wish is kept as pending, and
    // neither the port nor a listener is called.
    mgr->OpenOutDevice(0, MidiErrors::Throw);
    EXPECT_TRUE(events().empty());
    EXPECT_EQ(1, out(0)->IsPending());
    EXPECT_EQ(0, out(0)->IsOpen());

    mgr->SetSuspended(0);
    // Two rounds with the port call between them: every listener gets before-open, then the port
    // opens, then each listener gets its log line and after-open together. B has thus finished
    // both before A hears that the port is open.
    EXPECT_EQ((Events{"B before-open 0 out", "A before-open 0 out", "open Synth",
                      "B log 0 out Opened MIDI OUT: Synth", "B after-open 0 out",
                      "A log 0 out Opened MIDI OUT: Synth", "A after-open 0 out"}),
              events());
    EXPECT_EQ(1, out(0)->IsOpen());
    EXPECT_EQ(0, out(0)->IsPending());

    events().clear();
    mgr->CloseOutDevice(0, MidiErrors::Throw, MidiClose::UnlessSuspended);
    // Closing has the same shape as opening: before-close for both listeners, the port's close,
    // then log and after-close listener by listener.
    EXPECT_EQ((Events{"B before-close 0 out", "A before-close 0 out", "close Synth",
                      "B log 0 out Closed MIDI OUT: Synth", "B after-close 0 out",
                      "A log 0 out Closed MIDI OUT: Synth", "A after-close 0 out"}),
              events());
    mgr->RemoveDeviceControlListener(&b);
}

// An unplugged port keeps its table entry, so index 1 still means Drums and can be opened. The
// open only sets pending, and the refresh that finds the port again carries it out and clears the
// flag.
TEST_F(MidiManagerPortsTest, OpenOfAnUnpluggedPortWaitsForIt)
{
    run();
    factory->unplug(0, "Drums");
    mgr->RefreshDevList(MidiRefresh::IfChanged, MidiRefreshNotice::TellListeners);
    events().clear();

    mgr->OpenOutDevice(1, MidiErrors::Throw);
    EXPECT_TRUE(events().empty());
    EXPECT_EQ(1, out(1)->IsPending());

    factory->plug(0, FakePortInfo{"Drums", "", ""});
    mgr->RefreshDevList(MidiRefresh::IfChanged, MidiRefreshNotice::TellListeners);
    EXPECT_EQ(1, out(1)->IsOpen());
    EXPECT_EQ(0, out(1)->IsPending());
}

// An input takes one more step than an output each way: start follows open before success is
// logged, and stop precedes close. Listeners hear after-open only when the input has started.
TEST_F(MidiManagerPortsTest, InputsAreStartedAfterOpeningAndStoppedBeforeClosing)
{
    run();
    mgr->Open(0, MidiDirection::Input, MidiErrors::Throw);
    mgr->Close(0, MidiDirection::Input, MidiErrors::Throw, MidiClose::UnlessSuspended);
    EXPECT_EQ((Events{"A before-open 0 in", "open Keys", "start Keys", "A log 0 in Opened MIDI IN: Keys",
                      "A after-open 0 in", "A before-close 0 in", "stop Keys", "close Keys",
                      "A log 0 in Closed MIDI IN: Keys", "A after-close 0 in"}),
              events());
}

// When the factory gives no port object, the open ends before the before-open call: no exception
// despite Throw, no listener events, just a null device and the pending flag. Both directions are
// checked.
TEST_F(MidiManagerPortsTest, OpenWithoutAPortObjectWaitsSilently)
{
    run();
    factory->makesNoPorts = true;
    for (int isInput : {0, 1})
    {
        EXPECT_NO_THROW(mgr->Open(1, DirectionOf(isInput), MidiErrors::Throw));
        MidiManagerDev* e = isInput ? in(1) : out(1);
        EXPECT_EQ(nullptr, e->device);
        EXPECT_EQ(1, e->IsPending());
    }
    EXPECT_TRUE(events().empty());

    // The refresh opens it once the factory can make the port object.
    factory->makesNoPorts = false;
    // The factory's port lists are the same as at the last refresh, so this one is Forced rather
    // than left to depend on a change.
    mgr->RefreshDevList(MidiRefresh::Forced, MidiRefreshNotice::TellListeners);
    EXPECT_EQ(1, out(1)->IsOpen());
    EXPECT_EQ(1, in(1)->IsOpen());
}

// A repeated open still runs the listener calls and logs success, but "open Drums" is missing from
// the list. The port object stays the same too: the factory has created one in total.
TEST_F(MidiManagerPortsTest, OpeningAnOpenPortRepeatsTheCallsButNotTheOpen)
{
    run();
    mgr->OpenOutDevice(1, MidiErrors::Throw);
    TMidiDeviceBase* port = out(1)->device;
    events().clear();

    mgr->OpenOutDevice(1, MidiErrors::Throw);
    EXPECT_EQ((Events{"A before-open 1 out", "A log 1 out Opened MIDI OUT: Drums", "A after-open 1 out"}),
              events());
    EXPECT_EQ(port, out(1)->device);
    EXPECT_EQ(1, factory->created);
}

// The two error routes carry different texts. An exception starts with the direction, as in "MIDI
// OUT: Internal error: illegal MIDI Out device ID: 99"; listeners get the text without that
// prefix, and -1 as the device index whatever index was passed.
TEST_F(MidiManagerPortsTest, IllegalIndexesAreThrownWithThePrefixOrReported)
{
    run();
    struct Case
    {
        int close;
        int isInput;
        int index;
        const char* text;
    };
    // The table holds two entries per direction, so 2 is the first index past the end and -1 the
    // first below the start; 99 lies far outside.
    const Case cases[] = {
        {0, 0, 99, "Internal error: illegal MIDI Out device ID: 99"},
        {0, 1, -1, "Internal error: illegal MIDI In device ID: -1"},
        {1, 0, 2, "Internal error: illegal MIDI Out device ID: 2"},
        {1, 1, 99, "Internal error: illegal MIDI In device ID: 99"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        auto call = [&](MidiErrors errors)
        {
            if (c.close)
                mgr->Close(c.index, DirectionOf(c.isInput), errors, MidiClose::EvenWhileSuspended);
            else
                mgr->Open(c.index, DirectionOf(c.isInput), errors);
        };
        const std::string prefix = c.isInput ? "MIDI IN: " : "MIDI OUT: ";
        try
        {
            call(MidiErrors::Throw);
            ADD_FAILURE() << "no exception";
        }
        catch (const Exception& e)
        {
            EXPECT_EQ(prefix + c.text, e.what());
        }
        // An error that is thrown is not reported to the listeners as well.
        EXPECT_TRUE(events().empty());

        call(MidiErrors::ToListeners);
        EXPECT_EQ((Events{"A error -1 " + std::string(c.isInput ? "in " : "out ") + c.text}), events());
        events().clear();
    }
}

// Runs each way an open can fail, once with pending 0 and once with 1. In every case the entry
// ends up closed, the before-open call gets no after-open to match it, and pending keeps the value
// it had.
TEST_F(MidiManagerPortsTest, OpenFailuresAreThrownOrReportedAndLeavePendingAlone)
{
    struct Case
    {
        const char* what;
        int isInput;
        // As the rows use it, the first field is the text of a refused open, the bool makes the
        // port stay closed without any error of its own, and the fourth field is the text of a
        // failing start.
        FakePortBehaviour behaviour;
        int throwOnError;
        const char* thrown; // what() of the exception, "" when nothing is thrown
        Events calls;       // port and listener calls
        // Holds only what the port itself reported. The manager's own "could not be opened" text
        // is not stored here, so those rows expect an empty string.
        const char* lastError;
    };
    const char* refusedOut = "Cannot open MIDI output device \"Synth\":";
    const char* refusedIn = "Cannot open MIDI input device \"Keys\":";
    const Case cases[] = {
        {"refused output, reported",
         0,
         {refusedOut, false, "", "", 1},
         0,
         "",
         {"A before-open 0 out", "open Synth", "A error 0 out Cannot open MIDI output device \"Synth\":"},
         refusedOut},
        {"refused output, thrown unchanged",
         0,
         {refusedOut, false, "", "", 1},
         1,
         refusedOut,
         {"A before-open 0 out", "open Synth"},
         refusedOut},
        {"output stays closed, reported",
         0,
         {"", true, "", "", 1},
         0,
         "",
         {"A before-open 0 out", "open Synth",
          "A error 0 out MIDI OUT device \"Synth\" could not be opened."},
         ""},
        {"output stays closed, thrown",
         0,
         {"", true, "", "", 1},
         1,
         "MIDI OUT: MIDI OUT device \"Synth\" could not be opened.",
         {"A before-open 0 out", "open Synth"},
         ""},
        {"input stays closed, thrown",
         1,
         {"", true, "", "", 1},
         1,
         "MIDI IN: MIDI IN device \"Keys\" could not be opened.",
         {"A before-open 0 in", "open Keys"},
         ""},
        {"refused input, reported",
         1,
         {refusedIn, false, "", "", 1},
         0,
         "",
         {"A before-open 0 in", "open Keys", "A error 0 in Cannot open MIDI input device \"Keys\":"},
         refusedIn},
        {"input that cannot start is closed again",
         1,
         {"", false, "", "no port", 1},
         0,
         "",
         {"A before-open 0 in", "open Keys", "start Keys", "close Keys", "A error 0 in no port"},
         "no port"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Each case gets a new manager, so the factory and the listener have to be registered
        // again. The behaviour map belongs to the factory, which lives on, and is cleared so that
        // the previous case's failure does not carry over.
        mgr = MidiManagerTestAccess::create();
        factory->behaviour.clear();
        mgr->AddFactory(factory, 0);
        mgr->AddDeviceControlListener(a.get());
        run();
        // Set after run(), so the failure is in place only for the opens made below.
        factory->behaviour[c.isInput ? "Keys" : "Synth"] = c.behaviour;
        MidiManagerDev* e = mgr->GetDevDescriptor(0, c.isInput);
        for (int pending : {0, 1})
        {
            events().clear();
            // A planted text that no case expects back: the open must drop it even when it has no
            // port error to put in its place.
            e->lastError = "old";
            e->pending = pending;
            std::string thrown;
            try
            {
                mgr->Open(0, DirectionOf(c.isInput), c.throwOnError ? MidiErrors::Throw : MidiErrors::ToListeners);
            }
            catch (const EMidiError& ex)
            {
                // The type is marked in the text so that one string comparison checks both class
                // and message. This handler stands before the one for Exception, which would
                // otherwise be free to take the error first.
                thrown = std::string("EMidiError ") + ex.what();
            }
            catch (const Exception& ex)
            {
                thrown = ex.what();
            }
            // A refusal by the port reaches the caller as EMidiError with its text unchanged; a
            // port that merely stays closed gives a plain Exception with the direction in front.
            // So the refused Synth expects "EMidiError Cannot open MIDI output device...", the
            // silent one "MIDI OUT: MIDI OUT device...".
            const std::string expected = c.thrown[0] == 0 ? ""
                                         : c.behaviour.openError.empty()
                                             ? c.thrown
                                             : std::string("EMidiError ") + c.thrown;
            EXPECT_EQ(expected, thrown);
            EXPECT_EQ(c.calls, events());
            EXPECT_EQ(c.lastError, std::string(e->GetLastError().c_str()));
            EXPECT_EQ(0, e->IsOpen());
            EXPECT_EQ(pending, e->IsPending());
        }
    }
}

// When stop fails, the close ends there: "close Pads" is never recorded, the port stays open and
// pending is left at 1, whereas a close that succeeds clears it. As the port is still open, the
// second round can run the same close again with Throw.
TEST_F(MidiManagerPortsTest, FailedCloseIsThrownOrReportedAndLeavesPendingAlone)
{
    run();
    mgr->OpenInDevice(1, MidiErrors::Throw);
    factory->behaviour["Pads"].stopError = "stuck";
    for (int throwOnError : {0, 1})
    {
        events().clear();
        in(1)->pending = 1;
        std::string thrown;
        try
        {
            mgr->CloseInDevice(1, throwOnError ? MidiErrors::Throw : MidiErrors::ToListeners,
                               MidiClose::UnlessSuspended);
        }
        catch (const EMidiError& ex)
        {
            thrown = ex.what();
        }
        EXPECT_EQ(throwOnError ? "stuck" : "", thrown);
        EXPECT_EQ(throwOnError ? (Events{"A before-close 1 in", "stop Pads"})
                               : (Events{"A before-close 1 in", "stop Pads", "A error 1 in stuck"}),
                  events());
        EXPECT_EQ(1, in(1)->IsPending());
        EXPECT_EQ(1, in(1)->IsOpen());
    }
}

// Closing withdraws a pending open in every case, but the port itself is closed only if the
// manager is running or the caller forces it. The row {1, 0, 0} is the one that shows the
// difference: pending goes to 0 while Synth stays open.
TEST_F(MidiManagerPortsTest, CloseClearsPendingAndClosesOnlyWhenRunningOrForced)
{
    struct Case
    {
        int suspendedAtClose;
        int force;
        int closes;
    };
    for (const Case& c : {Case{0, 0, 1}, Case{1, 0, 0}, Case{1, 1, 1}})
    {
        SCOPED_TRACE("suspended " + std::to_string(c.suspendedAtClose) + ", force " +
                     std::to_string(c.force));
        mgr = MidiManagerTestAccess::create();
        mgr->AddFactory(factory, 0);
        run();
        mgr->OpenOutDevice(0, MidiErrors::Throw);
        // The open that succeeded has cleared the flag, so it is set by hand to let the close show
        // that it resets it.
        out(0)->pending = 1;
        mgr->SetSuspended(c.suspendedAtClose); // suspending closes nothing
        events().clear();

        mgr->CloseOutDevice(0, MidiErrors::Throw, c.force ? MidiClose::EvenWhileSuspended : MidiClose::UnlessSuspended);
        // No listener is registered with this new manager yet, so the port's own call is the only
        // event there can be.
        EXPECT_EQ(c.closes ? Events{"close Synth"} : Events{}, events());
        EXPECT_EQ(c.closes ? 0 : 1, out(0)->IsOpen());
        EXPECT_EQ(0, out(0)->IsPending());

        // A closed entry: no calls, pending cleared all the same.
        mgr->AddDeviceControlListener(a.get());
        events().clear();
        out(1)->pending = 1;
        mgr->CloseOutDevice(1, MidiErrors::Throw, c.force ? MidiClose::EvenWhileSuspended : MidiClose::UnlessSuspended);
        EXPECT_TRUE(events().empty());
        EXPECT_EQ(0, out(1)->IsPending());
    }
}

// CloseAll walks the outputs from the last to the first and then the inputs the same way, so Drums
// (1) goes before Synth (0) and Pads before Keys. The listener is removed to leave only the port
// calls in the list.
TEST_F(MidiManagerPortsTest, CloseAllGoesFromTheLastOutputToTheFirstInput)
{
    run();
    mgr->OpenOutDevice(0, MidiErrors::Throw);
    mgr->OpenOutDevice(1, MidiErrors::Throw);
    mgr->OpenInDevice(0, MidiErrors::Throw);
    mgr->OpenInDevice(1, MidiErrors::Throw);
    mgr->RemoveDeviceControlListener(a.get());
    events().clear();

    MidiManager::CloseAll(MidiClose::UnlessSuspended);
    EXPECT_EQ((Events{"close Drums", "close Synth", "stop Pads", "close Pads", "stop Keys", "close Keys"}),
              events());

    mgr->OpenInDevice(0, MidiErrors::Throw);
    mgr->OpenOutDevice(0, MidiErrors::Throw);
    events().clear();
    // With a direction given, the other table is left alone: the output opened above stays open.
    MidiManager::CloseAll(MidiDirection::Input, MidiClose::UnlessSuspended);
    EXPECT_EQ((Events{"stop Keys", "close Keys"}), events());
    EXPECT_EQ(1, out(0)->IsOpen());

    MidiManagerTestAccess::destroy();
    MidiManager::CloseAll(MidiClose::EvenWhileSuspended); // without a manager: nothing, and none is made
    EXPECT_EQ(0, MidiManager::IsInstanceAllocated());
}

// ---------------------------------------------------------------------------------------------
// the refresh's port rules

TEST_F(MidiManagerPortsTest, RefreshClosesVanishedPortsAndReopensThemWithListenerCalls)
{
    run();
    mgr->OpenOutDevice(1, MidiErrors::Throw);
    factory->unplug(0, "Drums");
    events().clear();
    mgr->RefreshDevList(MidiRefresh::IfChanged, MidiRefreshNotice::TellListeners);
    EXPECT_EQ((Events{"A before-close 1 out", "close Drums", "A log 1 out Closed MIDI OUT: Drums",
                      "A after-close 1 out"}),
              events());
    // A close by the refresh sets pending, unlike one asked for through CloseOutDevice, which
    // clears it. This flag is what brings the port back once it is plugged in again.
    EXPECT_EQ(1, out(1)->IsPending());

    factory->plug(0, FakePortInfo{"Drums", "", ""});
    factory->behaviour["Drums"].openError = "busy";
    events().clear();
    // A failed reopen does not come out of the refresh as an exception. Listeners get the error,
    // and pending stays set so that a later refresh tries again.
    EXPECT_NO_THROW(mgr->RefreshDevList(MidiRefresh::IfChanged, MidiRefreshNotice::TellListeners));
    EXPECT_EQ((Events{"A before-open 1 out", "open Drums", "A error 1 out busy"}), events());
    EXPECT_EQ(1, out(1)->IsPending());

    factory->behaviour["Drums"].openError.clear();
    events().clear();
    // The port list has not changed since the failed attempt, only the port's behaviour, hence
    // Forced.
    mgr->RefreshDevList(MidiRefresh::Forced, MidiRefreshNotice::TellListeners);
    EXPECT_EQ((Events{"A before-open 1 out", "open Drums", "A log 1 out Opened MIDI OUT: Drums",
                      "A after-open 1 out"}),
              events());
}

TEST_F(MidiManagerPortsTest, OpenPortsListedAfterAChangeAreClosedAndReopenedByTheRefresh)
{
    // Once anything changed while a factory's list is matched, every open port met later in that
    // list is closed (without listener calls) and made pending, and the post-pass reopens it.
    struct Case
    {
        const char* what;
        std::vector<FakePortInfo> outs;
        Events calls;
    };
    // In the first row New is met first and counts as a change, so Drums, met afterwards, is
    // closed and reopened; Synth is met after it too but is not open, so nothing happens to it. In
    // the second row both known ports are matched before New, and no port is touched.
    const Case cases[] = {
        {"new port ahead of the open one",
         {{"New", "", ""}, {"Synth", "", ""}, {"Drums", "", ""}},
         {"close Drums", "A before-open 1 out", "open Drums", "A log 1 out Opened MIDI OUT: Drums",
          "A after-open 1 out"}},
        {"new port behind the open one", {{"Synth", "", ""}, {"Drums", "", ""}, {"New", "", ""}}, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        mgr = MidiManagerTestAccess::create();
        // The factory outlives the manager and still has the previous case's list with New in it,
        // so the starting list is restored before the new manager reads it.
        factory->outs() = {FakePortInfo{"Synth", "", ""}, FakePortInfo{"Drums", "", ""}};
        mgr->AddFactory(factory, 0);
        mgr->AddDeviceControlListener(a.get());
        run();
        mgr->OpenOutDevice(1, MidiErrors::Throw);
        TMidiDeviceBase* port = out(1)->device;
        factory->outs() = c.outs;
        events().clear();

        EXPECT_EQ(1, mgr->RefreshDevList(MidiRefresh::IfChanged, MidiRefreshNotice::TellListeners));
        EXPECT_EQ(c.calls, events());
        // New gets index 2 in both rows, even where the factory lists it first: known ports keep
        // their indexes and a new one is appended. Code that holds on to an index thus still
        // reaches the same port.
        EXPECT_EQ(2, mgr->GetDevIndex("New", 0));
        // The close and reopen work on the same port object; the entry does not get a new one.
        EXPECT_EQ(port, out(1)->device);
        EXPECT_EQ(1, out(1)->IsOpen());
        EXPECT_EQ(0, out(1)->IsPending());
    }
}

// ---------------------------------------------------------------------------------------------
// sending

TEST_F(MidiManagerPortsTest, SendPacksShortMessagesAndPassesEverythingElseWhole)
{
    run();
    mgr->OpenOutDevice(0, MidiErrors::Throw);
    std::vector<unsigned char> dump(690, 0x11);
    dump.front() = 0xF0;
    dump.back() = 0xF7;
    struct Case
    {
        std::vector<unsigned char> bytes;
        bool isShort;
        unsigned int message;
    };
    // Messages of one to three bytes become one integer with the first byte lowest: 0x90, 0x3C,
    // 0x64 gives 0x90 + (0x3C << 8) + (0x64 << 16) = 0x643C90. The four-byte system exclusive
    // message is already too long for that and goes out as a buffer.
    const Case cases[] = {
        {{0xF8}, true, 0xF8},
        {{0xC0, 0x05}, true, 0x05C0},
        {{0x90, 0x3C, 0x64}, true, 0x643C90},
        {{0xF0, 0x7E, 0x01, 0xF7}, false, 0},
        {dump, false, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.bytes.size());
        factory->sends.clear();
        std::vector<unsigned char> bytes = c.bytes;
        EXPECT_EQ(1, mgr->SendMessageAllDevs(bytes.data(), static_cast<int>(bytes.size())));
        ASSERT_EQ(1u, factory->sends.size());
        const FakeSend& s = factory->sends[0];
        EXPECT_EQ(c.isShort, s.isShort);
        if (c.isShort)
        {
            EXPECT_EQ(c.message, s.message);
        }
        else
        {
            // Compares the pointers, not the contents: the port must be given the caller's own
            // buffer with its full length.
            EXPECT_EQ(bytes.data(), s.data);
            EXPECT_EQ(static_cast<int>(bytes.size()), s.length);
        }
    }
}

// The result is 1 if at least one open output accepted the message and 0 if none did. Drums
// accepts first and Synth is still tried after it, so the loop does not stop at the first success.
TEST_F(MidiManagerPortsTest, SendToAllOpenOutputsReportsWhetherAnyAccepted)
{
    unsigned char note[3] = {0x90, 0x3C, 0x64};
    run();
    EXPECT_EQ(0, mgr->SendMessageAllDevs(note, 3)); // nothing open

    mgr->OpenOutDevice(0, MidiErrors::Throw);
    mgr->OpenOutDevice(1, MidiErrors::Throw);
    factory->behaviour["Synth"].sendResult = 0;
    factory->sends.clear();
    EXPECT_EQ(1, mgr->SendMessageAllDevs(note, 3));
    ASSERT_EQ(2u, factory->sends.size());
    EXPECT_EQ("Drums", factory->sends[0].port); // from the last to the first
    EXPECT_EQ("Synth", factory->sends[1].port);

    factory->behaviour["Drums"].sendResult = 0;
    EXPECT_EQ(0, mgr->SendMessageAllDevs(note, 3));

    factory->behaviour["Drums"].sendResult = 1;
    // Suspending leaves the ports open but blocks both ways of sending before a port is reached,
    // which is why no send is recorded and Drums is still open at the end.
    mgr->SetSuspended(1);
    factory->sends.clear();
    EXPECT_EQ(0, mgr->SendMessageAllDevs(note, 3));
    EXPECT_EQ(0, mgr->SendMessage(1, note, 3));
    EXPECT_TRUE(factory->sends.empty());
    EXPECT_EQ(1, out(1)->IsOpen());
}

// Sending to one index does not check whether the port is open; it needs an entry with a port
// object and returns what the port answers, here 7. An index outside the table gives 0 instead of
// the error that Open raises.
TEST_F(MidiManagerPortsTest, SendToOneOutputNeedsOnlyItsPortObject)
{
    unsigned char clock[1] = {0xF8};
    run();
    EXPECT_EQ(0, mgr->SendMessage(0, clock, 1)); // no port object yet
    EXPECT_EQ(0, mgr->SendMessage(2, clock, 1)); // outside the table
    EXPECT_EQ(0, mgr->SendMessage(-1, clock, 1));
    EXPECT_TRUE(factory->sends.empty());

    out(0)->GetDev(); // made, not open: the port decides
    factory->behaviour["Synth"].sendResult = 7;
    EXPECT_EQ(7, mgr->SendMessage(0, clock, 1));
    ASSERT_EQ(1u, factory->sends.size());
    EXPECT_EQ(0xF8u, factory->sends[0].message);
}

TEST_F(MidiManagerPortsTest, SendsWithoutBytesOrToAPortOfTheWrongKindAreRefused)
{
    run();
    mgr->OpenOutDevice(0, MidiErrors::Throw);
    // A null buffer is refused whatever the length says, with 3 standing for the short path and
    // 690 below for the long one.
    EXPECT_EQ(0, mgr->SendMessageAllDevs(nullptr, 3));
    EXPECT_EQ(0, mgr->SendMessage(0, nullptr, 690));
    EXPECT_TRUE(factory->sends.empty());

    // An output entry that holds an input port object: nothing to send through.
    MidiDeviceDescriptor keys(factory, 1, 0, "Keys", "", "", "");
    out(1)->ReplaceDevice(factory->CreateDevice(&keys));
    // Makes sure that an object is there, so that the refusal below comes from its kind and not
    // from a missing port.
    ASSERT_NE(nullptr, out(1)->device);
    unsigned char note[3] = {0x90, 0x3C, 0x64};
    EXPECT_EQ(0, mgr->SendMessage(1, note, 3));
    EXPECT_TRUE(factory->sends.empty());
}

// ---------------------------------------------------------------------------------------------
// errors of ports, the notification client

TEST_F(MidiManagerPortsTest, PortErrorsReachTheControlListeners)
{
    RecordingControlListener b(events(), "B");
    mgr->AddDeviceControlListener(&b);
    run();
    mgr->OpenInDevice(1, MidiErrors::Throw);
    events().clear();
    // A port error can be raised through the factory or on the port itself. Both ways end at the
    // listeners, last registered first, with the index and direction the manager finds for that
    // port.
    factory->FireMidiErrorEvent(in(1)->device, "overrun");
    in(1)->device->FireMidiErrorEvent("again");
    EXPECT_EQ(
        (Events{"B error 1 in overrun", "A error 1 in overrun", "B error 1 in again", "A error 1 in again"}),
        events());
    mgr->RemoveDeviceControlListener(&b);

    try
    {
        // There is no input 3, yet the error goes through: the index is not checked here, and with
        // Throw only the direction shows up, as the prefix.
        mgr->FireErrorEvent(3, 1, "text", MidiErrors::Throw);
        ADD_FAILURE() << "no exception";
    }
    catch (const Exception& e)
    {
        EXPECT_STREQ("MIDI IN: text", e.what());
    }
}

// The shared client is created at the first request and kept until the manager is destroyed. A
// failed creation returns 0 and is not remembered, so the next call tries again and succeeds.
TEST(MidiManagerClientTest, SharedClientIsMadeOnceAndDisposedWithTheManager)
{
    VirtualMidiService service;
    // The service is a local object installed globally, so the previous one has to be put back
    // before the test returns.
    MidiService* previous = SetMidiService(&service);
    MidiManager* m = MidiManagerTestAccess::create();

    service.FailNext(VirtualMidiService::Operation::ClientCreate, -10838);
    EXPECT_EQ(0u, m->getSharedMIDIClientRef());
    const MidiClientRef client = m->getSharedMIDIClientRef();
    EXPECT_NE(0u, client);
    EXPECT_EQ(client, m->getSharedMIDIClientRef());
    EXPECT_EQ(client, m->notifyClient);

    // The manager goes while the virtual service is still installed, since that is where its
    // client is disposed. The service then answers a second dispose with an error, which proves
    // the client was released.
    MidiManagerTestAccess::destroy();
    EXPECT_NE(0, service.ClientDispose(client)); // gone already
    SetMidiService(previous);
}

} // namespace
} // namespace Vn

namespace Vn
{
namespace
{

// Sends through the factories that MidiManagerInitializers sets up, down to a virtual MIDI
// service, instead of the fake factory. Of two destinations only Torvex is opened, so a packet for
// the other one would fail the test.
TEST(MidiManagerServiceSendTest, DumpOf690BytesReachesTheOpenDestinationWhole)
{
    VirtualMidiServiceScope scope;
    MidiServiceFactoryTestAccess::reset();
    MidiManager* mgr = MidiManagerTestAccess::createWith(MidiManagerInitializers);
    VirtualMidiService::EndpointInfo info;
    info.name = "Torvex";
    const MidiEndpointRef torvex = scope.service.AddDestination(info);
    info.name = "Elsewhere";
    scope.service.AddDestination(info);
    mgr->SetSuspended(0);
    mgr->OpenOutDevice(mgr->GetDevIndex("Torvex", 0), MidiErrors::Throw);

    std::vector<unsigned char> dump(690);
    // Data bytes inside a system exclusive message must stay below 0x80, hence the modulo: index
    // 127 gives 0x7F and 128 starts again at 0. The running pattern also shows up lost or swapped
    // pieces, which a constant fill would hide.
    for (size_t i = 0; i < dump.size(); ++i)
        dump[i] = static_cast<unsigned char>(i % 0x80);
    dump.front() = 0xF0;
    dump.back() = 0xF7;
    EXPECT_EQ(1, mgr->SendMessageAllDevs(dump.data(), 690));

    // The dump may arrive in several packets, so they are joined in the order sent before
    // comparing.
    std::vector<unsigned char> arrived;
    for (const VirtualMidiService::SentPacket& p : scope.service.SentPackets())
    {
        EXPECT_EQ(torvex, p.destination);
        arrived.insert(arrived.end(), p.bytes.begin(), p.bytes.end());
    }
    EXPECT_EQ(dump, arrived);

    MidiManagerTestAccess::destroy();
    MidiServiceFactoryTestAccess::reset();
}

// The editor's send path asks later what became of a send: delivered once its last byte left at
// the chosen speed; lost when the port went first, also for a send queued behind another whose
// bytes had all been accepted.
TEST(MidiManagerServiceSendTest, AReceiptTellsWhetherTheSendLeftBeforeThePortWent)
{
    // The service's clock stands at this value until the test moves it, so the expected times can
    // be compared exactly.
    constexpr MidiTimeStamp kNow = 1000000000000ull;
    // At a send speed of 50 each byte takes twice its normal wire time, so a dump of 690 bytes
    // lasts 690 times this value.
    constexpr MidiTimeStamp kHalfSpeedByte = 2 * MidiWireNanosPerByte;
    VirtualMidiServiceScope scope;
    scope.service.SetHostTime(kNow);
    MidiServiceFactoryTestAccess::reset();
    MidiManager* mgr = MidiManagerTestAccess::createWith(MidiManagerInitializers);
    VirtualMidiService::EndpointInfo info;
    info.name = "Torvex";
    const MidiEndpointRef torvex = scope.service.AddDestination(info);
    std::vector<unsigned char> dump(690, 0x11);
    dump.front() = 0xF0;
    dump.back() = 0xF7;

    MidiSendReceipt receipt;
    EXPECT_EQ(0, mgr->SendMessageAllDevs(dump.data(), 690, &receipt)) << "suspended";
    EXPECT_TRUE(receipt.parts.empty());
    // An empty receipt counts as Lost, not as Pending, so a caller waiting on a refused send does
    // not wait forever.
    EXPECT_EQ(MidiDelivery::Lost, mgr->DeliveryOf(receipt)) << "nothing was accepted";
    mgr->SetSuspended(0);
    mgr->OpenOutDevice(mgr->GetDevIndex("Torvex", 0), MidiErrors::Throw);

    mgr->SetSendSpeed(50);
    MidiSendReceipt first;
    ASSERT_EQ(1, mgr->SendMessageAllDevs(dump.data(), 690, &first));
    EXPECT_EQ(kNow + 690 * kHalfSpeedByte, first.lastByteAt);
    EXPECT_EQ(MidiDelivery::Pending, mgr->DeliveryOf(first));
    // The limit is inclusive: at exactly lastByteAt the send already counts as delivered.
    scope.service.SetHostTime(first.lastByteAt);
    EXPECT_EQ(MidiDelivery::Delivered, mgr->DeliveryOf(first));

    // Two sends, the second queued behind the first; the port goes while the first leaves, and
    // the manager notices and closes it.
    MidiSendReceipt leading;
    MidiSendReceipt queued;
    ASSERT_EQ(1, mgr->SendMessageAllDevs(dump.data(), 690, &leading));
    ASSERT_EQ(1, mgr->SendMessageAllDevs(dump.data(), 690, &queued));
    // The second send starts its bytes when the first one's end, so its last byte is due a full
    // dump's time later, not 690 bytes from now.
    EXPECT_EQ(leading.lastByteAt + 690 * kHalfSpeedByte, queued.lastByteAt);
    EXPECT_EQ(MidiDelivery::Pending, mgr->DeliveryOf(queued));
    // With 100 byte times to go, 590 of the leading dump's 690 bytes have left and none of the
    // queued one's, so neither send is complete when the port goes.
    scope.service.SetHostTime(leading.lastByteAt - 100 * kHalfSpeedByte);
    scope.service.RemoveEndpoint(torvex);
    EXPECT_EQ(MidiDelivery::Lost, mgr->DeliveryOf(leading));
    EXPECT_EQ(MidiDelivery::Lost, mgr->DeliveryOf(queued)) << "before the refresh";
    mgr->RefreshDevList(MidiRefresh::Forced, MidiRefreshNotice::Quiet);
    // The clock now stands past the time the queued send would have finished. Judged by time alone
    // it would be delivered; the answer has to stay Lost because the port went before that.
    scope.service.SetHostTime(queued.lastByteAt + MidiWireNanosPerByte);
    EXPECT_EQ(MidiDelivery::Lost, mgr->DeliveryOf(queued));

    // It comes back and is reopened: the receipt of the lost send stays lost.
    scope.service.AddDestination(info);
    mgr->RefreshDevList(MidiRefresh::Forced, MidiRefreshNotice::Quiet);
    const int index = mgr->GetDevIndex("Torvex", 0);
    mgr->OpenOutDevice(index, MidiErrors::Throw);
    EXPECT_EQ(MidiDelivery::Lost, mgr->DeliveryOf(queued));
    // Reuses the receipt that was empty after the suspended send; filled by this one, it follows
    // the new send and reaches Delivered.
    ASSERT_EQ(1, mgr->SendMessageAllDevs(dump.data(), 690, &receipt));
    scope.service.SetHostTime(receipt.lastByteAt);
    EXPECT_EQ(MidiDelivery::Delivered, mgr->DeliveryOf(receipt));

    MidiManagerTestAccess::destroy();
    MidiServiceFactoryTestAccess::reset();
}

} // namespace
} // namespace Vn
