/*
 * Drives the MIDI input and output base classes through fake ports that need no hardware: each
 * fake overrides the primitives and writes what it was called with into a log owned by the test.
 * The tests then compare these logs, and the messages a recording listener kept, with what the
 * base class should have done. The log is declared before the port in every test, because a fake's
 * destructor calls Close, which may still write to it. The list of open devices outlives a single
 * port, so a test that registers a name also sees to its removal.
 */
#include "TMidiDeviceBase.h"

#include "MidiDeviceDescriptor.h"
#include "MidiDeviceFactory.h"
#include "OpenMidiDevices.h"
#include "TStringList.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

using namespace Vn;

namespace
{

// What the fake ports saw of the base class's calls.
struct PortLog
{
    // Counts attempts: it goes up before throwOnOpen is looked at, so a refused open counts as
    // well.
    int opens = 0;
    int closes = 0;
    void* closedHandle = nullptr;
    // This flag and the next start at 1 and are only ANDed, so a single call that breaks the rule
    // leaves 0 for good.
    int lockHeld = 1;      // every OpenImpl and CloseImpl ran under the port's lock
    int handleCleared = 1; // CloseImpl ran after Close had cleared handle
    // When not null, OpenImpl throws EMidiError with this text.
    const char* throwOnOpen = nullptr;
};

// Input port whose handle is the address of its log, a value the test can recognise when CloseImpl
// receives it.
class FakeInput : public TMidiInputBase
{
public:
    FakeInput(MidiDeviceDescriptor* d, PortLog& l) : TMidiInputBase(d), log(l) {}
    // Close has to run here, while the object is still a FakeInput: called from the base
    // destructor, the virtual CloseImpl would no longer reach this override.
    ~FakeInput() override { Close(); }
    void OpenImpl() override
    {
        log.lockHeld &= lock.isOwnedByCurrentThread();
        ++log.opens;
        // Thrown before handle is assigned, so a failed open leaves handle as it was.
        if (log.throwOnOpen != nullptr)
            throw EMidiError(log.throwOnOpen);
        handle = &log;
    }
    int CloseImpl(void* h) override
    {
        log.lockHeld &= lock.isOwnedByCurrentThread();
        // Looks at the member and not at h: Close must null handle first and pass the old value
        // along, and only the member shows that order.
        log.handleCleared &= handle == nullptr;
        log.closedHandle = h;
        ++log.closes;
        return 1;
    }
    void Start() override {}
    void Stop() override {}
    int IsStarted() override { return 1; }

    PortLog& log;
};

struct SendLog
{
    std::vector<int> shortMessage;
    const void* longData = nullptr;
    int longLength = -1;
    // Starts non-null because the test expects nullptr: a callback that was never written would
    // otherwise look like one passed as null.
    TMidiOutWaitCallback* callback = reinterpret_cast<TMidiOutWaitCallback*>(1);
};

// Overrides only the primitives, as a backend may: both SendShort forms stay callable.
class FakeOutput : public TMidiOutputBase
{
public:
    using TMidiOutputBase::SendShort;
    FakeOutput(MidiDeviceDescriptor* d, SendLog& l) : TMidiOutputBase(d), log(l) {}
    ~FakeOutput() override { Close(); }
    void OpenImpl() override { handle = this; }
    int CloseImpl(void*) override { return 1; }
    // Declaring this overload hides the base's one-argument SendShort from name lookup; the using
    // declaration above brings it back.
    int SendShort(unsigned char status, unsigned char data1, unsigned char data2) override
    {
        log.shortMessage = {status, data1, data2};
        return 1;
    }
    int SendLongWait(void* data, int length, TMidiOutWaitCallback* callback) override
    {
        log.longData = data;
        log.longLength = length;
        log.callback = callback;
        // A result that cannot be mistaken for a plain length or a 0/1 flag: a dump of 3 bytes
        // gives 103, which shows that SendLong passes it on.
        return length + 100;
    }

    SendLog& log;
};

struct Message
{
    std::vector<unsigned char> bytes;
    unsigned long long timeStamp;
    long offset; // position in the block
};

class RecordingListener : public TMidiDeviceDataListener
{
public:
    void OnMidiDeviceMessage(TMidiInputBase* device, unsigned long long timeStamp, unsigned char* data,
                             int length) override
    {
        lastDevice = device;
        // The bytes are copied, but the offset is taken from the pointer itself, so it has a
        // meaning only if data points into block.
        messages.push_back(
            {std::vector<unsigned char>(data, data + length), timeStamp, (long)(data - block)});
    }
    // Must be set to the start of the block before it is dispatched.
    unsigned char* block = nullptr;
    TMidiInputBase* lastDevice = nullptr;
    std::vector<Message> messages;
};

// With duplicateNumber 2 the tests expect the display name "Keys In (2)", with 0 the bare name.
// The result comes from new and goes to a port's constructor; no test deletes it.
MidiDeviceDescriptor* descriptor(int isInput, const char* name, int duplicateNumber = 0)
{
    MidiDeviceDescriptor* d = new MidiDeviceDescriptor(nullptr, isInput, 0, name, "", "", "");
    d->duplicateNumber = duplicateNumber;
    return d;
}

// Gives {0x90, 0x3C} as "90 3C" and an empty vector as an empty string, so that a failed
// comparison can be read as MIDI bytes.
std::string hex(const std::vector<unsigned char>& bytes)
{
    std::string s;
    for (unsigned char b : bytes)
    {
        // Room for the separating space, two digits and the terminating null.
        char buf[4];
        std::snprintf(buf, sizeof buf, "%s%02X", s.empty() ? "" : " ", b);
        s += buf;
    }
    return s;
}

} // namespace

TEST(TMidiDeviceBaseTest, ReceivedBlocksAreCutIntoMessages)
{
    struct Case
    {
        std::vector<unsigned char> block;
        // 0 drops FE, and 0 in timingClock drops F8; other real-time bytes such as FA pass in
        // either case.
        int activeSensing;
        int timingClock;
        std::vector<std::string> messages;
    };
    // F0 7E 01 F8 02 F7 comes out in three pieces, since F8 is delivered on its own and 02 F7
    // follows as a piece without a status byte. With timingClock 0 the F8 is dropped, but the dump
    // is still cut there, which leaves two pieces. Short messages are cut by length instead: C0
    // and C5 take one data byte, 90 and F2 take two.
    const Case cases[] = {
        {{0x90, 0x3C, 0x7F, 0x80, 0x3C, 0x00}, 1, 1, {"90 3C 7F", "80 3C 00"}},
        {{0x3C, 0x7F}, 1, 1, {"3C 7F"}}, // no running status
        {{0x90, 0x3C, 0x7F, 0x3E, 0x7F}, 1, 1, {"90 3C 7F", "3E 7F"}},
        {{0xF0, 0x7E, 0x01, 0xF8, 0x02, 0xF7}, 1, 1, {"F0 7E 01", "F8", "02 F7"}},
        {{0xF0, 0x7E, 0x01, 0xF8, 0x02, 0xF7}, 1, 0, {"F0 7E 01", "02 F7"}},
        {{0xF0, 0x41, 0x10, 0x42, 0xF7, 0xC0, 0x05}, 1, 1, {"F0 41 10 42 F7", "C0 05"}},
        {{0xF0, 0x41, 0x10}, 1, 1, {"F0 41 10"}},             // cut by the end of the block
        {{0x01, 0x02, 0xF7, 0xFE}, 1, 1, {"01 02 F7", "FE"}}, // the rest of a cut dump
        {{0xF0, 0x01, 0x90, 0x3C, 0x7F}, 1, 1, {"F0 01", "90 3C 7F"}},
        {{0xF0, 0xF7}, 1, 1, {"F0 F7"}},
        {{0xF0}, 1, 1, {"F0"}},
        {{0xF7}, 1, 1, {"F7"}},
        {{0xF7, 0xF7}, 1, 1, {"F7", "F7"}},
        {{0xFE}, 0, 1, {}},
        {{0xFE}, 1, 1, {"FE"}},
        {{0xF8, 0xFE, 0xF8, 0xFA}, 0, 0, {"FA"}},
        {{0xF8, 0xFE}, 1, 1, {"F8", "FE"}},
        {{0x90, 0x3C}, 1, 1, {"90 3C"}},                      // a block that ends inside a short message
        {{0x90, 0x3C, 0xF8, 0x7F}, 1, 1, {"90 3C F8", "7F"}}, // short messages take their length blindly
        {{0xC5, 0x10, 0xF2, 0x01, 0x02, 0xF3, 0x04, 0xF1, 0x05, 0xF6},
         1,
         1,
         {"C5 10", "F2 01 02", "F3 04", "F1 05", "F6"}},
        {{0xF4, 0x01, 0x02, 0xF5}, 1, 1, {"F4 01 02", "F5"}}, // undefined statuses
        {{0xF5, 0x01, 0xF7}, 1, 1, {"F5 01 F7"}},
        {{}, 1, 1, {}},
    };
    for (const Case& c : cases)
    {
        PortLog log;
        FakeInput in(descriptor(1, "In"), log);
        RecordingListener listener;
        in.SetDataListener(&listener);
        in.SetActiveSensing(c.activeSensing);
        in.SetTimingClock(c.timingClock);
        // The case is const and the splitter hands out writable pointers, so it works on a copy;
        // offsets are measured from that copy.
        std::vector<unsigned char> block = c.block;
        listener.block = block.data();
        // Counts delivered messages only: F8 FE F8 FA with both settings at 0 gives 1.
        const int delivered = in.SplitAndDispatchMidiMessage(4711, block.data(), (int)block.size());

        const std::string what = "block " + hex(c.block);
        EXPECT_EQ((int)c.messages.size(), delivered) << what;
        std::vector<std::string> got;
        // Lowest offset at which the next message may start. Overlap and wrong order fail, gaps
        // from dropped bytes do not: in F0 7E 01 F8 02 F7 without the clock, the first piece ends
        // at 3 and the second starts at 4.
        long expectedOffset = 0;
        for (const Message& m : listener.messages)
        {
            got.push_back(hex(m.bytes));
            EXPECT_EQ(4711u, m.timeStamp) << what;
            EXPECT_GE(m.offset, expectedOffset) << what << ": messages point into the block, in order";
            expectedOffset = m.offset + (long)m.bytes.size();
        }
        EXPECT_LE(expectedOffset, (long)block.size()) << what;
        EXPECT_EQ(c.messages, got) << what;
        if (!listener.messages.empty())
        {
            EXPECT_EQ(&in, listener.lastDevice);
        }
    }
}

TEST(TMidiDeviceBaseTest, InputWithoutListenerDropsItsBytes)
{
    PortLog log;
    FakeInput in(descriptor(1, "In"), log);
    EXPECT_EQ(nullptr, in.dataListener);
    EXPECT_EQ(1, in.GetActiveSensing());
    EXPECT_EQ(1, in.GetTimingClock());
    unsigned char bytes[] = {0x90, 0x3C, 0x7F};
    // -1 means that there is no listener, as opposed to 0, where a listener is set but nothing was
    // delivered.
    EXPECT_EQ(-1, in.SplitAndDispatchMidiMessage(0, bytes, 3));

    RecordingListener listener;
    in.SetDataListener(&listener);
    // A null block counts as empty whatever length comes with it, and so does a negative length.
    EXPECT_EQ(0, in.SplitAndDispatchMidiMessage(0, nullptr, 3)) << "no bytes to read";
    EXPECT_EQ(0, in.SplitAndDispatchMidiMessage(0, bytes, -3));
    in.SetDataListener(nullptr);
    EXPECT_EQ(-1, in.SplitAndDispatchMidiMessage(0, bytes, 3));
    EXPECT_TRUE(listener.messages.empty());
}

TEST(TMidiDeviceBaseTest, OpenAndCloseKeepTheRegistryCurrent)
{
    PortLog log;
    FakeInput in(descriptor(1, "Keys In", 2), log);
    EXPECT_EQ(nullptr, in.handle);
    EXPECT_EQ(0, in.ownerIndex);
    EXPECT_EQ(nullptr, in.owner);

    in.Open();
    in.Open();
    EXPECT_EQ(1, log.opens) << "an open port is not opened again";
    EXPECT_EQ(&log, in.handle);
    EXPECT_EQ(1, IsMidiDeviceOpen(1, "Keys In (2)")) << "registered under its display name";
    EXPECT_EQ(0, IsMidiDeviceOpen(1, "Keys In"));
    // The list is read directly here, so the shared lock is held from fetching it until the last
    // Get.
    midiShareMidiListLockEnter();
    TStringList* list = getMidiDevList(1, 0);
    ASSERT_NE(nullptr, list);
    // Counting the lines shows whether the second Open added the name again, which the lookup
    // above does not tell.
    int lines = 0;
    for (int i = 0; i < list->Count(); ++i)
        lines += list->Get(i) == "Keys In (2)" ? 1 : 0;
    midiShareMidiListLockLeave();
    EXPECT_EQ(1, lines);

    in.Close();
    EXPECT_EQ(1, log.closes);
    EXPECT_EQ(&log, log.closedHandle) << "CloseImpl gets the handle Close cleared";
    EXPECT_EQ(nullptr, in.handle);
    EXPECT_EQ(0, IsMidiDeviceOpen(1, "Keys In (2)"));
    in.Close();
    EXPECT_EQ(1, log.closes) << "a closed port is not closed again";
    EXPECT_EQ(1, log.lockHeld);
    EXPECT_EQ(1, log.handleCleared);
    EXPECT_EQ(0, in.lock.isOwnedByCurrentThread());

    in.Open();
    EXPECT_EQ(2, log.opens) << "a port may be opened again";
    in.Close();
}

TEST(TMidiDeviceBaseTest, ClosingAPortThatWasNeverOpenedOnlyUnregistersItsName)
{
    // Entered by hand, as if some other port had opened it.
    AddOpenMidiDevice(0, "Shared Out");
    PortLog log;
    {
        FakeInput notAnOutput(descriptor(1, "Shared Out"), log);
        notAnOutput.Close();
        EXPECT_EQ(1, IsMidiDeviceOpen(0, "Shared Out")) << "another direction";
    }
    SendLog sent;
    // Spelled in lower case on purpose: Close must still find the entry "Shared Out", so names are
    // matched without regard to case.
    FakeOutput out(descriptor(0, "shared out"), sent);
    out.Close();
    EXPECT_EQ(0, IsMidiDeviceOpen(0, "Shared Out"));
    EXPECT_EQ(0, log.closes);
}

TEST(TMidiDeviceBaseTest, AFailedOpenLeavesThePortClosedAndUnregistered)
{
    PortLog log;
    log.throwOnOpen = "Cannot open MIDI input device \"Broken\":";
    FakeInput in(descriptor(1, "Broken"), log);
    try
    {
        in.Open();
        ADD_FAILURE() << "Open let no exception through";
    }
    catch (const EMidiError& e)
    {
        EXPECT_STREQ("Cannot open MIDI input device \"Broken\":", e.what());
    }
    EXPECT_EQ(nullptr, in.handle);
    EXPECT_EQ(0, IsMidiDeviceOpen(1, "Broken"));
    EXPECT_EQ(0, in.lock.isOwnedByCurrentThread()) << "the lock is left also when OpenImpl throws";

    // The same port object must open normally once the cause is gone.
    log.throwOnOpen = nullptr;
    in.Open();
    EXPECT_EQ(1, IsMidiDeviceOpen(1, "Broken"));
    in.Close();
    EXPECT_EQ(0, IsMidiDeviceOpen(1, "Broken"));
}

TEST(TMidiDeviceBaseTest, SetDescriptorStoresACopyOfADifferentDescriptor)
{
    SendLog sent;
    FakeOutput out(descriptor(0, "Out"), sent);
    MidiDeviceDescriptor* original = out.descriptor;

    out.SetDescriptor(nullptr);
    EXPECT_EQ(original, out.descriptor);
    MidiDeviceDescriptor same;
    same.AssignFrom(*original);
    out.SetDescriptor(&same);
    EXPECT_EQ(original, out.descriptor) << "an equal descriptor changes nothing";

    MidiDeviceDescriptor moved;
    moved.AssignFrom(*original);
    // One changed field is enough to make the descriptors unequal.
    moved.index = 3;
    out.SetDescriptor(&moved);
    // moved is a local of the test, so the port has to keep a copy and not the pointer.
    EXPECT_NE(&moved, out.descriptor);
    EXPECT_EQ(1, moved.IsEqual(out.descriptor));
}

// A port object moved to another table entry takes that entry's name: while open it must stay
// registered under the name its later Close removes; a closed port registers nothing.
TEST(TMidiDeviceBaseTest, AnOpenPortGivenANewNameIsRegisteredUnderIt)
{
    SendLog sent;
    FakeOutput out(descriptor(0, "Moving Out", 2), sent);
    MidiDeviceDescriptor renamed;
    renamed.AssignFrom(*out.descriptor);
    // Only the number changes, which turns the display name from "Moving Out (2)" into "Moving
    // Out".
    renamed.duplicateNumber = 0;

    out.SetDescriptor(&renamed);
    EXPECT_EQ(0, IsMidiDeviceOpen(0, "Moving Out")) << "closed: nothing registered";

    MidiDeviceDescriptor numbered;
    numbered.AssignFrom(renamed);
    numbered.duplicateNumber = 2;
    out.SetDescriptor(&numbered);
    out.Open();
    ASSERT_EQ(1, IsMidiDeviceOpen(0, "Moving Out (2)"));
    // On an open port the swap has to remove the old name and add the new one.
    out.SetDescriptor(&renamed);
    EXPECT_EQ(0, IsMidiDeviceOpen(0, "Moving Out (2)"));
    EXPECT_EQ(1, IsMidiDeviceOpen(0, "Moving Out"));

    out.Close();
    EXPECT_EQ(0, IsMidiDeviceOpen(0, "Moving Out"));
    EXPECT_EQ(0, IsMidiDeviceOpen(0, "Moving Out (2)"));
}

TEST(TMidiDeviceBaseTest, PortErrorsGoToTheFactorysListener)
{
    struct Listener : TMidiDeviceErrorListener
    {
        void OnMidiDeviceError(TMidiDeviceBase* device, const KString& message) override
        {
            from = device;
            text = message.c_str();
        }
        TMidiDeviceBase* from = nullptr;
        std::string text;
    };
    struct Factory : MidiDeviceFactory
    {
        void recreateCache(int, KList<MidiDeviceDescriptor*>&) override {}
        unsigned int GetType() override { return 1; }
        KString GetTypeName(int) override { return "Test"; }
        TMidiDeviceBase* CreateDevice(MidiDeviceDescriptor*) override { return nullptr; }
    };
    Factory factory;
    Listener listener;
    SendLog sent;
    FakeOutput orphan(descriptor(0, "Orphan"), sent);
    orphan.FireMidiErrorEvent("ignored"); // no factory: nothing happens

    MidiDeviceDescriptor* d = descriptor(0, "Out");
    // factory and listener are locals declared before the port, so they outlive it.
    d->factory = &factory;
    FakeOutput out(d, sent);
    out.FireMidiErrorEvent("ignored"); // no listener yet
    EXPECT_EQ(nullptr, listener.from);
    factory.errorListener = &listener;
    out.FireMidiErrorEvent("MIDI OUT: lost");
    EXPECT_EQ(&out, listener.from);
    EXPECT_EQ("MIDI OUT: lost", listener.text);
}

TEST(TMidiDeviceBaseTest, OutputConvenienceFormsUseThePrimitives)
{
    SendLog sent;
    FakeOutput out(descriptor(0, "Out"), sent);
    // Calls through the base reference pick the base's overloads, while the virtual primitives
    // still land in FakeOutput.
    TMidiOutputBase& base = out;

    // The packed form is read from the low byte up: 0x007F3C90 is status 90, then data 3C and 7F.
    EXPECT_EQ(1, base.SendShort(0x007F3C90u));
    EXPECT_EQ((std::vector<int>{0x90, 0x3C, 0x7F}), sent.shortMessage);
    base.SendShort(0xAB0102C5u);
    EXPECT_EQ((std::vector<int>{0xC5, 0x02, 0x01}), sent.shortMessage) << "the top byte is not part of it";

    unsigned char dump[] = {0xF0, 0x01, 0xF7};
    EXPECT_EQ(103, base.SendLong(dump, 3)) << "SendLong gives SendLongWait's result";
    EXPECT_EQ(dump, sent.longData);
    EXPECT_EQ(3, sent.longLength);
    EXPECT_EQ(nullptr, sent.callback);
    // FakeOutput does not override this, so 0 is the base's own answer.
    EXPECT_EQ(0, base.QueuedLongMessages());
}
