/*
 * Exercises the process-wide registry of open MIDI port names, the virtual loop guard built on it,
 * and the MIDI helpers for name comparison, message length and 14-bit values. The registry keeps
 * one name list per direction, 0 for outputs and 1 for inputs, and direct access to a list happens
 * between midiShareMidiListLockEnter and midiShareMidiListLockLeave. Since the tests share that
 * registry within a process, those that add names remove them again, and counts are compared with
 * a starting value instead of zero. The test that frees the registry runs in a child process,
 * because nothing can be registered afterwards.
 */
#include "MidiProtocol.h"
#include "OpenMidiDevices.h"

#include "TStringList.h"
#include "UString.h"

#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <cstdlib>
#include <string>
#include <thread>

using namespace Vn;

namespace
{

// Line count of the direction's list, -1 when the list does not exist.
int registeredCount(int isInput)
{
    // The lock covers both the lookup and the count, so another thread cannot change the list in
    // between. Passing 0 as the second argument only looks the list up, which is why null is a
    // normal result here.
    midiShareMidiListLockEnter();
    TStringList* list = getMidiDevList(isInput, 0);
    int n = list != nullptr ? list->Count() : -1;
    midiShareMidiListLockLeave();
    return n;
}

// Occurrences of name (exact text) in the direction's list.
int occurrences(int isInput, const char* name)
{
    midiShareMidiListLockEnter();
    int n = 0;
    if (TStringList* list = getMidiDevList(isInput, 0))
    {
        // Walks the entries instead of using IndexOf, so that duplicates are counted and the
        // stored spelling is compared with its letter case.
        for (int i = 0; i < list->Count(); ++i)
            n += list->Get(i) == name ? 1 : 0;
    }
    midiShareMidiListLockLeave();
    return n;
}

} // namespace

TEST(OpenMidiDevicesTest, RegistryHoldsEachNameOncePerDirectionIgnoringCase)
{
    // Three adds that differ at most in case must leave a single entry, and it keeps the spelling
    // of the first add.
    AddOpenMidiDevice(0, "Keys Out");
    AddOpenMidiDevice(0, "Keys Out");
    AddOpenMidiDevice(0, "KEYS OUT");
    EXPECT_EQ(1, occurrences(0, "Keys Out"));
    EXPECT_EQ(0, occurrences(0, "KEYS OUT"));
    EXPECT_EQ(1, IsMidiDeviceOpen(0, "keys out"));
    EXPECT_EQ(0, IsMidiDeviceOpen(1, "Keys Out")) << "the input list is separate";
    // A direction other than 0 or 1 is answered with "not open".
    EXPECT_EQ(0, IsMidiDeviceOpen(2, "Keys Out"));

    AddOpenMidiDevice(1, "Keys Out");
    RemoveOpenMidiDevice(0, "keys OUT");
    EXPECT_EQ(0, IsMidiDeviceOpen(0, "Keys Out"));
    EXPECT_EQ(1, IsMidiDeviceOpen(1, "Keys Out")) << "removing an output leaves the input";
    RemoveOpenMidiDevice(0, "Keys Out");
    EXPECT_EQ(0, occurrences(0, "Keys Out"));
    RemoveOpenMidiDevice(1, "Keys Out");
    EXPECT_EQ(0, IsMidiDeviceOpen(1, "Keys Out"));
}

TEST(OpenMidiDevicesTest, RemovingOneNameKeepsTheOthersInOrder)
{
    // The list may not exist before the first add, which registeredCount reports as -1. Counting
    // that as 0 keeps the later sums right, as the list stays in existence, though empty, once the
    // names are gone.
    const int before = registeredCount(1) < 0 ? 0 : registeredCount(1);
    AddOpenMidiDevice(1, "Alpha In");
    AddOpenMidiDevice(1, "Beta In");
    AddOpenMidiDevice(1, "Gamma In");
    RemoveOpenMidiDevice(1, "beta in");
    // Removing an unknown name must change nothing: three adds and one effective removal give
    // before + 2.
    RemoveOpenMidiDevice(1, "Not Registered");
    EXPECT_EQ(before + 2, registeredCount(1));
    midiShareMidiListLockEnter();
    TStringList* list = getMidiDevList(1, 0);
    ASSERT_NE(nullptr, list);
    int alpha = list->IndexOf("Alpha In");
    int gamma = list->IndexOf("Gamma In");
    midiShareMidiListLockLeave();
    EXPECT_GE(alpha, 0);
    // Adjacent indexes show that the gap left by the middle name was closed and the order kept.
    EXPECT_EQ(alpha + 1, gamma);
    RemoveOpenMidiDevice(1, "Alpha In");
    RemoveOpenMidiDevice(1, "Gamma In");
    EXPECT_EQ(before, registeredCount(1));
}

TEST(OpenMidiDevicesTest, GetMidiDevListKnowsOnlyTwoDirections)
{
    midiShareMidiListLockEnter();
    EXPECT_EQ(nullptr, getMidiDevList(2, 1));
    EXPECT_EQ(nullptr, getMidiDevList(-1, 1));
    // With 1 as the second argument a missing list is created. The following lookup with 0 must
    // then return the same object, not a second list.
    TStringList* out = getMidiDevList(0, 1);
    EXPECT_NE(nullptr, out);
    EXPECT_EQ(out, getMidiDevList(0, 0));
    EXPECT_NE(out, getMidiDevList(1, 1));
    midiShareMidiListLockLeave();
}

TEST(OpenMidiDevicesTest, PortsMayOpenAndCloseOnSeveralThreadsAtOnce)
{
    const int before = registeredCount(0) < 0 ? 0 : registeredCount(0);
    std::atomic<int> wrong{0};
    // Captures the counter by reference, so the threads have to be joined before it goes out of
    // scope.
    auto work = [&wrong](int t)
    {
        for (int i = 0; i < 500; ++i)
        {
            // The names of different threads never overlap: thread 1 uses 1000 to 1006, thread 2
            // uses 2000 to 2006. Each thread can therefore predict the answer for its own name
            // while the others change the same list.
            const KString name = KString("Thread Port ") + KString::fromInt(t * 1000 + i % 7);
            AddOpenMidiDevice(0, name);
            wrong += IsMidiDeviceOpen(0, name) ? 0 : 1;
            RemoveOpenMidiDevice(0, name);
            wrong += IsMidiDeviceOpen(0, name) ? 1 : 0;
        }
    };
    std::thread a(work, 1), b(work, 2), c(work, 3);
    a.join();
    b.join();
    c.join();
    EXPECT_EQ(0, wrong.load());
    EXPECT_EQ(before, registeredCount(0));
}

TEST(OpenMidiDevicesTest, VirtualDriverPrefixesCompareWithLetterCase)
{
    struct Case
    {
        const char* name;
        int isVirtual;
    };
    // The match is on a prefix, so text may follow it, but case, leading blanks and a shortened
    // prefix all matter.
    const Case cases[] = {
        {"LB1", 1},
        {"LB4 Loopback", 1},
        {"MIDI Yoke Junction: 3", 1},
        {"MIDI Yoke NT: 1", 1},
        {"LoopBE Internal MIDI", 1},
        {"Sonic Foundry MIDI Router", 1},
        {"Maple Midi Out: Port 1", 1},
        {"loopbe Internal MIDI", 0},
        {"LB5", 0},
        {"MIDI Yoke 1", 0},
        {" LoopBE", 0},
        {"Lo", 0},
        {"", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.isVirtual, IsMidiDeviceVirtualDriver(c.name)) << c.name;
}

TEST(OpenMidiDevicesTest, LoopGuardLooksAtTheOtherDirection)
{
    // The first argument is the direction about to be opened; the guard searches the opposite list
    // for the same name.
    const char* loop = "LoopBE Internal MIDI";
    EXPECT_EQ(0, WouldBecomeVirtualMidiLoop(1, loop)) << "nothing open yet";

    AddOpenMidiDevice(0, loop);
    AddOpenMidiDevice(0, "Keys");
    EXPECT_EQ(1, WouldBecomeVirtualMidiLoop(1, loop));
    EXPECT_EQ(1, WouldBecomeVirtualMidiLoop(1, "LoopBE INTERNAL midi")) << "the lookup ignores case";
    EXPECT_EQ(0, WouldBecomeVirtualMidiLoop(0, loop)) << "an output does not loop into an output";
    EXPECT_EQ(0, WouldBecomeVirtualMidiLoop(2, loop));
    EXPECT_EQ(0, WouldBecomeVirtualMidiLoop(1, "Keys")) << "not a virtual driver";
    // The registry lookup alone would find this name, since it ignores case; the prefix test is
    // what rejects it.
    EXPECT_EQ(0, WouldBecomeVirtualMidiLoop(1, "loopbe Internal MIDI")) << "the prefix keeps its case";
    EXPECT_EQ(0, WouldBecomeVirtualMidiLoop(1, "LoopBE Other")) << "another port of the driver";
    RemoveOpenMidiDevice(0, loop);
    RemoveOpenMidiDevice(0, "Keys");

    // The same check the other way round: an open input blocks the output of that name.
    AddOpenMidiDevice(1, "LB1");
    EXPECT_EQ(1, WouldBecomeVirtualMidiLoop(0, "LB1"));
    EXPECT_EQ(0, WouldBecomeVirtualMidiLoop(1, "LB1"));
    RemoveOpenMidiDevice(1, "LB1");
    EXPECT_EQ(0, WouldBecomeVirtualMidiLoop(0, "LB1"));
}

TEST(OpenMidiDevicesTest, LoopGuardTextsAreReadyAfterStartUp)
{
    EXPECT_EQ(KString("Opening \"LB1\" would create a virtual feedback loop !"),
              UString::FormatS1(SF_WouldBecomeVirtualLoop, KString("LB1")));
    EXPECT_EQ(KString("Unspecified error"), SUnspecifiedError);
}

TEST(OpenMidiDevicesTest, EqualMidiDeviceNameIgnoresCaseAndBlanks)
{
    struct Case
    {
        const char* a;
        const char* b;
        int equal;
    };
    const Case cases[] = {
        {"MIDI Yoke 1", "midiyoke1", 1},
        {" Keys", "keys", 1},
        {"K e y s ", "KEYS", 1},
        {"", "   ", 1},
        {"Keys", "Keys 2", 0},
        {"Keys\t", "Keys", 0}, // only the blank counts as space
        {"Keys", "Key", 0},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(c.equal, EqualMidiDeviceName(c.a, c.b)) << "'" << c.a << "' vs '" << c.b << "'";
        // Swapping the arguments must not change the result.
        EXPECT_EQ(c.equal, EqualMidiDeviceName(c.b, c.a)) << "'" << c.b << "' vs '" << c.a << "'";
    }
}

TEST(OpenMidiDevicesTest, ShortMessageLengthByStatusByte)
{
    struct Case
    {
        int status;
        int length;
    };
    // Values below 0x80 are data bytes, not status bytes, and give 0. So do 0xF0, whose message
    // has no fixed length, and the undefined 0xF4 and 0xF5. Other lengths include the status byte.
    const Case cases[] = {
        {0x00, 0}, {0x45, 0}, {0x7F, 0}, {0x80, 3}, {0x90, 3}, {0xA3, 3}, {0xBF, 3}, {0xC5, 2},
        {0xC0, 2}, {0xDF, 2}, {0xE0, 3}, {0xEF, 3}, {0xF0, 0}, {0xF1, 2}, {0xF2, 3}, {0xF3, 2},
        {0xF4, 0}, {0xF5, 0}, {0xF6, 1}, {0xF7, 1}, {0xF8, 1}, {0xFA, 1}, {0xFE, 1}, {0xFF, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.length, ShortMidiMessageLength(c.status)) << std::hex << c.status;
}

TEST(OpenMidiDevicesTest, FourteenBitConverters)
{
    // The signed form is centred on 8192: toInt gives msb * 128 + lsb - 8192, so 64 * 128 + 0 -
    // 8192 = 0. The U variants leave out the offset.
    EXPECT_EQ(0, toInt(0, 64));
    EXPECT_EQ(0, toLSB(0));
    EXPECT_EQ(64, toMSB(0));
    EXPECT_EQ(8191, toInt(127, 127));
    EXPECT_EQ(-8192, toInt(0, 0));
    EXPECT_EQ(16383, UtoInt(127, 127));
    EXPECT_EQ(0x7F, UtoLSB(16383));
    EXPECT_EQ(0x7F, UtoMSB(16383));

    // Covers the whole signed range, so each value must survive the split into two 7-bit halves
    // and the way back.
    for (int v = -8192; v <= 8191; ++v)
    {
        const int lsb = toLSB(v), msb = toMSB(v);
        ASSERT_TRUE(lsb >= 0 && lsb < 128 && msb >= 0 && msb < 128) << v;
        ASSERT_EQ(v, toInt((unsigned char)lsb, (unsigned char)msb)) << v;
    }
    for (int v = 0; v <= 16383; ++v)
        ASSERT_EQ(v, UtoInt((unsigned char)UtoLSB(v), (unsigned char)UtoMSB(v))) << v;

    // Values outside the 14-bit range are cut to 8 bits, without overflowing on the way.
    for (int v : {INT_MIN, -8193, 16384, INT_MAX})
    {
        for (int r : {toLSB(v), toMSB(v), UtoLSB(v), UtoMSB(v)})
            EXPECT_TRUE(r >= 0 && r <= 255) << v << " gives " << r;
    }
    // 16384 + 8192 = 24576, and 24576 / 128 = 192, which fits in 8 bits but is no longer a 7-bit
    // data byte.
    EXPECT_EQ(192, toMSB(16384));
    EXPECT_EQ(255, toLSB(-8193)) << "-1 cut to 8 bits";
}

// Freeing the registry is for good, so it runs in a fresh copy of the test program.
TEST(OpenMidiDevicesTest, AfterTheRegistryWasFreedEveryOperationIsHarmless)
{
    // The style is a process-wide flag, so it is saved here and put back at the end for the tests
    // that follow.
    const std::string oldStyle = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The block runs only in the child, which reports through its exit code. The second free must
    // be harmless, and later adds must not bring the lists back, even when getMidiDevList is asked
    // to create them.
    EXPECT_EXIT(
        {
            AddOpenMidiDevice(0, "LoopBE Internal MIDI");
            AddOpenMidiDevice(1, "Keys In");
            FreeMidiDevListBuffer();
            FreeMidiDevListBuffer();
            AddOpenMidiDevice(0, "Keys Out");
            RemoveOpenMidiDevice(1, "Keys In");
            midiShareMidiListLockEnter();
            const bool noLists = getMidiDevList(0, 1) == nullptr && getMidiDevList(1, 1) == nullptr;
            midiShareMidiListLockLeave();
            const bool ok = noLists && IsMidiDeviceOpen(0, "Keys Out") == 0 &&
                            IsMidiDeviceOpen(1, "Keys In") == 0 &&
                            WouldBecomeVirtualMidiLoop(1, "LoopBE Internal MIDI") == 0;
            std::exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    GTEST_FLAG_SET(death_test_style, oldStyle);
}
