// The ALSA sequencer service where no sequencer exists (this machine, and any without the sound
// modules), and the conversion between packet bytes and sequencer events that its sends and its
// reader rely on. What needs the kernel's sequencer runs in the virtual machine (tests/vm).

#include "AlsaMidiService.h"
#include "AlsaEventCodec.h"
#include "AlsaLibrary.h"
#include "MIDIDevChangeNotifier.h"
#include "MidiManagerTestSupport.h"
#include "MidiServicePorts.h"
#include "MidiTestSupport.h"

#include "KTime.h"
#include "TestMessageLoop.h"
#include "TestWait.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

namespace Vn
{
namespace
{

using Bytes = std::vector<unsigned char>;

Bytes hex(const char* text)
{
    Bytes out;
    unsigned int value = 0;
    int n = 0;
    while (std::sscanf(text, "%x%n", &value, &n) == 1)
    {
        out.push_back((unsigned char)value);
        text += n;
    }
    return out;
}

std::string hexOf(const Bytes& bytes)
{
    std::string s;
    char b[4];
    for (unsigned char c : bytes)
    {
        std::snprintf(b, sizeof b, s.empty() ? "%02X" : " %02X", c);
        s += b;
    }
    return s;
}

// The bytes of each event, decoded one event at a time as the reader does.
std::vector<Bytes> decodeEach(const std::vector<snd_seq_event_t>& events)
{
    AlsaMidiDecoder decoder;
    std::vector<Bytes> out;
    Bytes bytes;
    for (const snd_seq_event_t& ev : events)
    {
        decoder.Decode(ev, bytes);
        out.push_back(bytes);
    }
    return out;
}

std::vector<Bytes> roundTrip(AlsaMidiEncoder& encoder, const Bytes& packet)
{
    std::vector<snd_seq_event_t> events;
    EXPECT_EQ(0, encoder.Encode(packet.data(), (int)packet.size(), events));
    return decodeEach(events);
}

// Each event's bytes as hex, events separated by " | ".
std::string describe(const std::vector<Bytes>& events)
{
    std::string s;
    for (const Bytes& e : events)
        s += (s.empty() ? "" : " | ") + hexOf(e);
    return s;
}

TEST(AlsaEventCodecTest, PacketBytesBecomeEventsThatDecodeBackToTheMessages)
{
    struct Case
    {
        const char* packet;
        const char* events; // the decoded bytes of each event, " | " between events
    };
    const Case cases[] = {
        {"90 3C 40", "90 3C 40"},
        {"B2 07 64 E1 00 40 C0 05 D3 22 A4 3C 10", "B2 07 64 | E1 00 40 | C0 05 | D3 22 | A4 3C 10"},
        // Running status: every event carries its status again, so each can be handed on alone.
        {"90 3C 40 3E 41", "90 3C 40 | 90 3E 41"},
        {"C0 05 06", "C0 05 | C0 06"},
        // A real-time byte leaves where it stands, even inside a message.
        {"90 F8 3C 40", "F8 | 90 3C 40"},
        {"FA FB FC FE FF", "FA | FB | FC | FE | FF"},
        {"F2 01 02 F3 05 F1 11 F6", "F2 01 02 | F3 05 | F1 11 | F6"},
        // System common ends running status; what follows is passed on raw.
        {"90 3C 40 F6 3E 41", "90 3C 40 | F6 | 3E 41"},
        {"F1 05 06", "F1 05 | 06"},
        {"F0 7D 01 02 F7", "F0 7D 01 02 F7"},
        {"F0 7D 01 F8 02 F7", "F0 7D 01 | F8 | 02 F7"},
        // A status byte ends an unterminated message.
        {"F0 7D 01 90 3C 40", "F0 7D 01 | 90 3C 40"},
        // The rest of a message begun in an earlier packet, and a lone end byte.
        {"01 02 03 F7 90 3C 40", "01 02 03 F7 | 90 3C 40"},
        {"F7", "F7"},
        // Undefined status bytes and an incomplete message at the end make no event.
        {"F4 F9 FD F5", ""},
        {"90 3C", ""},
        {"90 3C 40 80", "90 3C 40"},
    };
    AlsaMidiEncoder encoder;
    for (const Case& c : cases)
        EXPECT_EQ(c.events, describe(roundTrip(encoder, hex(c.packet)))) << c.packet;
}

TEST(AlsaEventCodecTest, LongSystemExclusiveGoesInOrderedPiecesThatPointIntoThePacket)
{
    Bytes dump(690);
    dump.front() = 0xF0;
    dump.back() = 0xF7;
    for (size_t i = 1; i + 1 < dump.size(); i++)
        dump[i] = (unsigned char)(i % 128);
    AlsaMidiEncoder encoder;
    std::vector<snd_seq_event_t> events;
    ASSERT_EQ(0, encoder.Encode(dump.data(), (int)dump.size(), events));
    ASSERT_EQ(3u, events.size());
    Bytes joined;
    for (size_t i = 0; i < events.size(); i++)
    {
        const snd_seq_event_t& ev = events[i];
        EXPECT_EQ(SND_SEQ_EVENT_SYSEX, ev.type);
        EXPECT_EQ(SND_SEQ_EVENT_LENGTH_VARIABLE, ev.flags & SND_SEQ_EVENT_LENGTH_MASK);
        EXPECT_EQ(i < 2 ? 256u : 178u, ev.data.ext.len);
        // No copy: the pieces stay valid exactly as long as the packet.
        EXPECT_EQ(dump.data() + 256 * i, ev.data.ext.ptr);
        const auto* p = static_cast<const unsigned char*>(ev.data.ext.ptr);
        joined.insert(joined.end(), p, p + ev.data.ext.len);
    }
    EXPECT_EQ(dump, joined);
}

TEST(AlsaEventCodecTest, EveryPacketStartsWithoutRunningStatus)
{
    AlsaMidiEncoder encoder;
    EXPECT_EQ("90 3C 40", describe(roundTrip(encoder, hex("90 3C 40"))));
    // Not a second note: the bytes go out as they are.
    EXPECT_EQ("3E 41", describe(roundTrip(encoder, hex("3E 41"))));
    // An incomplete message does not linger into the next packet either.
    EXPECT_EQ("", describe(roundTrip(encoder, hex("B0 07"))));
    EXPECT_EQ("C1 05", describe(roundTrip(encoder, hex("C1 05"))));
}

TEST(AlsaEventCodecTest, DecoderGivesNothingForEventsWithoutMidiAndWholeMessagesForCompoundOnes)
{
    AlsaMidiDecoder decoder;
    Bytes bytes{1, 2, 3};
    snd_seq_event_t ev;

    snd_seq_ev_clear(&ev);
    ev.type = SND_SEQ_EVENT_PORT_START;
    EXPECT_EQ(0, decoder.Decode(ev, bytes));
    EXPECT_TRUE(bytes.empty());

    // A sysex event must carry variable data.
    snd_seq_ev_clear(&ev);
    ev.type = SND_SEQ_EVENT_SYSEX;
    EXPECT_EQ(0, decoder.Decode(ev, bytes));

    // A 14-bit controller from another program: both halves, each with its status byte.
    snd_seq_ev_clear(&ev);
    snd_seq_ev_set_controller(&ev, 2, 7, 0x1234);
    ev.type = SND_SEQ_EVENT_CONTROL14;
    EXPECT_EQ(6, decoder.Decode(ev, bytes));
    EXPECT_EQ("B2 07 24 B2 27 34", hexOf(bytes));
}

// ---- the service without a sequencer

bool machineHasSequencer()
{
    return ::access("/dev/snd/seq", F_OK) == 0;
}

TEST(AlsaMidiServiceTest, WithoutSequencerEverythingFailsAtOnceWithAnExplainedCode)
{
    AlsaMidiService service("/nonexistent/snd/seq");
    EXPECT_EQ(0, service.GetNumberOfSources());
    EXPECT_EQ(0, service.GetNumberOfDestinations());
    EXPECT_EQ(0u, service.GetSource(0));
    EXPECT_EQ(0u, service.GetDestination(0));
    EXPECT_EQ(0u, service.GetSource(-1));

    MidiClientRef client = 77;
    EXPECT_EQ(-ENOENT, service.ClientCreate("Orvik's MIDI subsystem", nullptr, nullptr, &client));
    EXPECT_EQ(0u, client);
    // Port creation on the client that could not be made reports why there is none.
    MidiPortRef port = 77;
    EXPECT_EQ(-ENOENT, service.OutputPortCreate(client, "Output port", &port));
    EXPECT_EQ(0u, port);
    EXPECT_EQ(-ENOENT, service.InputPortCreate(client, "Input port", nullptr, nullptr, &port));
    EXPECT_EQ(-1, service.ClientNotificationDescriptor(client));
    service.ClientDispatchNotifications(client); // nothing to do, nothing to crash on

    KString text;
    EXPECT_EQ(0, service.ErrorText(-ENOENT, text));
    EXPECT_STREQ("No such file or directory", text.c_str());
}

// The library is loaded on the first call; what it lacks fails as a sequencer that cannot be
// opened would, instead of calling through a null pointer.
TEST(AlsaLibraryTest, TheFirstCallLoadsTheLibraryAndAMissingFunctionFailsCleanly)
{
    EXPECT_STREQ("No such file or directory", snd_strerror(-ENOENT));
    EXPECT_EQ(1, AlsaLibrary::available());
    EXPECT_NE(nullptr, AlsaLibrary::symbol("snd_seq_open"));
    EXPECT_EQ(nullptr, AlsaLibrary::symbol("snd_seq_no_such_function"));

    const AlsaLibrary::Function<int(snd_seq_t**, const char*)> missingOpen("snd_seq_no_such_open");
    snd_seq_t* seq = nullptr;
    EXPECT_EQ(-ELIBACC, missingOpen(&seq, "default"));
    EXPECT_EQ(nullptr, seq);
    const AlsaLibrary::Function<const char*(int)> missingText("snd_no_such_strerror");
    EXPECT_EQ(nullptr, missingText(-ENOENT));
    const AlsaLibrary::Function<void(snd_seq_t*)> missingVoid("snd_seq_no_such_free");
    missingVoid(nullptr); // nothing to call, nothing to crash on
}

TEST(AlsaMidiServiceTest, ReferencesOfTheWrongKindAreRefused)
{
    AlsaMidiService service("/nonexistent/snd/seq");
    KString value("stale");
    std::int32_t id = 5;
    EXPECT_NE(0, service.ObjectGetStringProperty(0, MidiStringProperty::Name, value));
    EXPECT_TRUE(value.isEmpty());
    EXPECT_NE(0, service.ObjectGetUniqueId(12345, id));
    EXPECT_EQ(0, id);
    EXPECT_EQ(0u, service.EndpointGetEntity(0));
    EXPECT_EQ(0u, service.EntityGetDevice(0));
    EXPECT_EQ(-EINVAL, service.Send(1, 2, nullptr));
    EXPECT_EQ(-EINVAL, service.SendSysex(nullptr));
    MidiSysexSendRequest request;
    request.destination = 42; // not a destination reference
    EXPECT_EQ(-EINVAL, service.SendSysex(&request));
    EXPECT_EQ(0, request.complete.load());
    EXPECT_EQ(-EINVAL, service.PortConnectSource(1, 2, nullptr));
    EXPECT_EQ(-EINVAL, service.PortDispose(1));
    EXPECT_EQ(-EINVAL, service.ClientDispose(1));
}

TEST(AlsaMidiServiceTest, HostTimeIsTheMonotonicClockInNanoseconds)
{
    AlsaMidiService service("/nonexistent/snd/seq");
    const MidiTimeStamp before = getHighResolutionTime();
    const MidiTimeStamp t1 = service.GetCurrentHostTime();
    sleepMillis(2);
    const MidiTimeStamp t2 = service.GetCurrentHostTime();
    const MidiTimeStamp after = getHighResolutionTime();
    EXPECT_LE(before, t1);
    EXPECT_GE(t2 - t1, 2000000u);
    EXPECT_LE(t2, after);
    EXPECT_EQ(320000u, service.ConvertNanosToHostTime(320000));
}

TEST(AlsaMidiServiceTest, ErrorTextsKeepTheTableThenTakeAlsasTextElseTheNumber)
{
    AlsaMidiService service("/nonexistent/snd/seq");
    MidiService* previous = SetMidiService(&service);
    EXPECT_STREQ("An invalid MIDIPortRef was passed.", midiGetErrorText(-10831).c_str());
    EXPECT_STREQ("No such file or directory", midiGetErrorText(-ENOENT).c_str());
    EXPECT_STREQ("Device or resource busy", midiGetErrorText(-EBUSY).c_str());
    EXPECT_STREQ("MIDI ERROR -99999", midiGetErrorText(-99999).c_str());
    EXPECT_STREQ("MIDI ERROR 3", midiGetErrorText(3).c_str());
    SetMidiService(previous);
}

// The program's MIDI layer on a machine without a sequencer: the default service, the registered
// backend factory and the manager with its hot-plug detector, as the program starts them.
TEST(AlsaMidiServiceTest, ProgramMidiLayerStartsWithoutPortsPollsAndShutsDown)
{
    if (machineHasSequencer())
        GTEST_SKIP() << "this machine has an ALSA sequencer; the virtual machine tests cover it";
    if (dynamic_cast<AlsaMidiService*>(&GetMidiService()) == nullptr)
        GTEST_SKIP() << "the process's MIDI service is not the ALSA service (TORVEX_MIDI_SERVICE?)";

    TestMessageLoop loop;
    TestTimerFactoryScope timers(&loop);
    MidiManagerTestAccess::destroy();
    MidiServiceFactoryTestAccess::reset();

    MidiManager* manager = MidiManager::instance();
    ASSERT_NE(nullptr, manager->GetFactory(kMidiFactoryTypeService)) << "the backend's factory joins";
    CountingListListener lists;
    manager->AddDevListChangeListener(&lists);
    manager->SetSuspended(0);
    manager->RefreshDevList(MidiRefresh::Forced, MidiRefreshNotice::TellListeners);
    EXPECT_EQ(0, manager->GetDevCount(0));
    EXPECT_EQ(0, manager->GetDevCount(1));
    EXPECT_EQ(0, manager->GetNumberOfOpenedDevices());

    // The queue thread could not make the notification client: the detector polls instead.
    MIDIDevChangeNotifier* notifier = manager->notifier;
    ASSERT_NE(nullptr, notifier);
    ASSERT_TRUE(waitUntil([&] { return notifier->polling == 1; }, 5000));
    EXPECT_EQ(1, manager->isDetectingMIDIDeviceChanges());
    ASSERT_TRUE(waitUntil([&] { return notifier->timer.load() != nullptr; }, 5000));
    EXPECT_STREQ("MIDIDevChange Poller", notifier->timer.load()->GetName().c_str());
    EXPECT_EQ(0u, manager->notifyClient.load());
    loop.runFor(50);

    Bytes message = hex("F0 7D 01 F7");
    EXPECT_EQ(0, manager->SendMessageAllDevs(message.data(), (int)message.size()));

    manager->RemoveDevListChangeListener(&lists);
    MidiManagerTestAccess::destroy();
    MidiServiceFactoryTestAccess::reset();
    EXPECT_EQ(0, MidiManager::IsInstanceAllocated());
}

} // namespace
} // namespace Vn
