// The program's MIDI layer on a real kernel sequencer: the default (ALSA) service, the registered
// backend factory and the manager with its hot-plug detector, as the program starts them. Runs in
// the test machine, where snd-seq-dummy gives "Midi Through Port-0" and snd-virmidi four virtual
// raw MIDI devices.

#include "../midi/MidiManagerTestSupport.h"
#include "../midi/MidiTestSupport.h"

#include "AlsaMidiService.h"
#include "KTime.h"
#include "MIDIDevChangeNotifier.h"
#include "MidiServicePorts.h"
#include "TestMessageLoop.h"
#include "TestWait.h"
#include "TorvexTables.h"

#include <alsa/asoundlib.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace Vn
{
namespace
{

using Bytes = std::vector<unsigned char>;

const char* const kThrough = "Midi Through Port-0";

bool fileExists(const char* path)
{
    return ::access(path, F_OK) == 0;
}

double millisSince(std::uint64_t start, std::uint64_t end)
{
    return (double)(end - start) / 1e6;
}

// "Virtual Raw MIDI C-D : VirMIDI C-D": the client name as model, then the port name.
bool isVirmidiName(const std::string& name, int& card, int& device)
{
    int c2 = -1;
    int d2 = -1;
    int end = 0;
    if (std::sscanf(name.c_str(), "Virtual Raw MIDI %d-%d : VirMIDI %d-%d%n", &card, &device, &c2, &d2,
                    &end) != 4)
        return false;
    return end == (int)name.size() && card == c2 && device == d2;
}

// Messages as the port's splitting hands them on, with their stamps.
class Recorder final : public TMidiDeviceDataListener
{
public:
    void OnMidiDeviceMessage(TMidiInputBase*, unsigned long long timeStamp, unsigned char* data,
                             int length) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        messages.push_back(Message{timeStamp, Bytes(data, data + length)});
    }
    struct Message
    {
        unsigned long long timeStamp;
        Bytes bytes;
    };
    std::vector<Message> taken()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return messages;
    }
    size_t count()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return messages.size();
    }

private:
    std::mutex mutex;
    std::vector<Message> messages;
};

// Host times of the manager's device-list notifications.
class ListChanges final : public TMidiDeviceListListener
{
public:
    void OnMidiDeviceListChanged() override { times.push_back(getHighResolutionTime()); }
    std::vector<std::uint64_t> times;
};

// A virtual raw MIDI device read on a thread of its own while the test sends: its input buffer
// holds 4096 bytes only.
class RawMidiReader
{
public:
    RawMidiReader(int card, int device, size_t expected) : expected(expected)
    {
        char path[64];
        std::snprintf(path, sizeof path, "/dev/snd/midiC%dD%d", card, device);
        fd = ::open(path, O_RDONLY | O_NONBLOCK);
        if (fd < 0)
            return;
        // The first read switches the device's input on.
        unsigned char byte;
        ssize_t got = ::read(fd, &byte, 1);
        if (got == 1)
            bytes.push_back(byte);
        thread = std::thread([this] { run(); });
    }
    ~RawMidiReader()
    {
        if (thread.joinable())
            thread.join();
        if (fd >= 0)
            ::close(fd);
    }
    bool isOpen() const { return fd >= 0; }
    // Waits for the reader to have the expected bytes or give up (5 s), and returns what it read.
    Bytes result()
    {
        if (thread.joinable())
            thread.join();
        return bytes;
    }

private:
    void run()
    {
        const std::uint64_t deadline = getHighResolutionTime() + 5000000000ull;
        unsigned char buffer[4096];
        while (bytes.size() < expected && getHighResolutionTime() < deadline)
        {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0)
                continue;
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n > 0)
                bytes.insert(bytes.end(), buffer, buffer + n);
        }
    }

    size_t expected;
    int fd = -1;
    Bytes bytes;
    std::thread thread;
};

// A sequencer client of the test's own that notes when the System client announces a client coming
// or going: the moments of the change the program is to notice.
class AnnouncementWatcher
{
public:
    AnnouncementWatcher()
    {
        if (snd_seq_open(&seq, "default", SND_SEQ_OPEN_INPUT, SND_SEQ_NONBLOCK) < 0)
        {
            seq = nullptr;
            return;
        }
        const int port = snd_seq_create_simple_port(seq, "announcements", SND_SEQ_PORT_CAP_WRITE,
                                                    SND_SEQ_PORT_TYPE_APPLICATION);
        if (port < 0 ||
            snd_seq_connect_from(seq, port, SND_SEQ_CLIENT_SYSTEM, SND_SEQ_PORT_SYSTEM_ANNOUNCE) < 0)
            return;
        thread = std::thread([this] { run(); });
    }
    ~AnnouncementWatcher()
    {
        stop.store(true);
        if (thread.joinable())
            thread.join();
        if (seq != nullptr)
            snd_seq_close(seq);
    }
    bool isWatching() const { return thread.joinable(); }
    // Host time of the last announcement in [since, until); 0 when none came.
    std::uint64_t lastBetween(std::uint64_t since, std::uint64_t until)
    {
        std::lock_guard<std::mutex> lock(mutex);
        std::uint64_t last = 0;
        for (std::uint64_t t : times)
            if (t >= since && t < until)
                last = t;
        return last;
    }
    // Host time of the first announcement after since; 0 when none came.
    std::uint64_t firstAfter(std::uint64_t since)
    {
        std::lock_guard<std::mutex> lock(mutex);
        for (std::uint64_t t : times)
            if (t >= since)
                return t;
        return 0;
    }

private:
    void run()
    {
        while (!stop.load())
        {
            const int n = snd_seq_poll_descriptors_count(seq, POLLIN);
            std::vector<pollfd> fds((size_t)n);
            snd_seq_poll_descriptors(seq, fds.data(), (unsigned int)n, POLLIN);
            if (::poll(fds.data(), (nfds_t)n, 20) <= 0)
                continue;
            const std::uint64_t now = getHighResolutionTime();
            snd_seq_event_t* ev = nullptr;
            while (snd_seq_event_input(seq, &ev) >= 0 && ev != nullptr)
            {
                // Clients only: the program's refresh makes and removes ports of its own.
                if (ev->type == SND_SEQ_EVENT_CLIENT_START || ev->type == SND_SEQ_EVENT_CLIENT_EXIT)
                {
                    std::lock_guard<std::mutex> lock(mutex);
                    times.push_back(now);
                }
            }
        }
    }

    snd_seq_t* seq = nullptr;
    std::thread thread;
    std::atomic<bool> stop{false};
    std::mutex mutex;
    std::vector<std::uint64_t> times;
};

class AlsaVmTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!fileExists("/dev/snd/seq"))
            GTEST_SKIP() << "no ALSA sequencer here: these tests run in the test machine";
        ASSERT_NE(nullptr, dynamic_cast<AlsaMidiService*>(&GetMidiService()))
            << "the program's default MIDI service must be the ALSA service";
        MidiManagerTestAccess::destroy();
        MidiServiceFactoryTestAccess::reset();
        manager = MidiManager::instance();
        ASSERT_NE(nullptr, manager->GetFactory(kMidiFactoryTypeService));
        manager->SetSuspended(0);
    }

    void TearDown() override
    {
        if (manager != nullptr)
        {
            manager->RemoveDevListChangeListener(&changes);
            MidiManagerTestAccess::destroy();
            MidiServiceFactoryTestAccess::reset();
        }
        // A failed hot-plug test must not leave the other tests without the virtual devices.
        if (fileExists("/dev/snd/seq") && !fileExists("/sys/module/snd_virmidi"))
            std::system("modprobe snd_virmidi");
    }

    std::vector<std::string> names(int isInput)
    {
        std::vector<std::string> out;
        for (int i = 0; i < manager->GetDevCount(isInput); i++)
            out.push_back(manager->GetDevDescriptor(i, isInput)->GetName().c_str());
        return out;
    }

    int indexOf(const std::string& name, int isInput)
    {
        const int index = manager->GetDevIndex(KString(name.c_str()), isInput);
        EXPECT_GE(index, 0) << name;
        return index;
    }

    // The first virtual raw MIDI output as the manager names it, with its card and device.
    bool firstVirmidi(std::string& name, int& card, int& device)
    {
        for (const std::string& n : names(0))
        {
            if (isVirmidiName(n, card, device))
            {
                name = n;
                return true;
            }
        }
        return false;
    }

    // The input's messages go to recorder instead of the manager (which ignores input).
    void listenTo(int inIndex, Recorder& recorder)
    {
        auto* in = dynamic_cast<TMidiInputBase*>(manager->GetMidiInputByIndex(inIndex));
        ASSERT_NE(nullptr, in);
        ASSERT_EQ(1, in->IsStarted());
        in->SetDataListener(&recorder);
    }

    // Opens Midi Through both ways and records what comes back; returns the output's index.
    int openThroughLoop(Recorder& recorder)
    {
        const int out = indexOf(kThrough, 0);
        const int in = indexOf(kThrough, 1);
        manager->OpenOutDevice(out, MidiErrors::Throw);
        manager->OpenInDevice(in, MidiErrors::Throw);
        listenTo(in, recorder);
        return out;
    }

    struct Command
    {
        int status;
        std::uint64_t start;
        std::uint64_t end;
    };

    // Runs a shell command on a thread of its own while this thread, the message thread of the
    // test, keeps pumping its loop as the program's would; returns once the command has ended and
    // the device-list listener was told (or 3 s have passed).
    Command run(const char* command)
    {
        Command result{-1, getHighResolutionTime(), 0};
        std::atomic<bool> done{false};
        std::thread worker(
            [&]
            {
                result.status = std::system(command);
                result.end = getHighResolutionTime();
                done.store(true);
            });
        loop.runUntil([&] { return done.load() && !changes.times.empty(); }, 3000);
        worker.join();
        return result;
    }

    // After a module change: the device-list listeners were told once, 600 ms after the last
    // announcement of the sequencer's burst; prints the latency for the log.
    void expectOneRefreshAfterTheBurst(AnnouncementWatcher& announcements, const Command& command,
                                       const char* what)
    {
        ASSERT_FALSE(changes.times.empty()) << what << ": no device-list notification";
        const std::uint64_t first = announcements.firstAfter(command.start);
        ASSERT_NE(0u, first) << what << ": the sequencer announced nothing";
        const double latency = millisSince(first, changes.times.front());
        const std::uint64_t last = announcements.lastBetween(command.start, changes.times.front());
        const double quiet = millisSince(last, changes.times.front());
        std::printf(
            "hotplug latency: %.0f ms (%s: from the sequencer's first announcement to the device-list "
            "listener; %.0f ms from the last one of the burst; the command took %.0f ms)\n",
            latency, what, quiet, millisSince(command.start, command.end));
        EXPECT_GE(quiet, 550.0) << what;
        // Well before the 10 s poll: the notification, not the poll, brought it. The margin over
        // the 600 ms is for the emulated machine on a loaded host (1,003 ms seen at load 10).
        EXPECT_LE(quiet, 2000.0) << what;
        EXPECT_EQ(1u, changes.times.size()) << what << ": one refresh for the burst";
    }

    TestMessageLoop loop;
    TestTimerFactoryScope timers{&loop};
    ListChanges changes;
    MidiManager* manager = nullptr;
};

TEST_F(AlsaVmTest, KernelPortsAreListedWithTheirNames)
{
    for (int isInput = 1; isInput >= 0; isInput--)
    {
        std::printf("%s ports:\n", isInput ? "input" : "output");
        for (int i = 0; i < manager->GetDevCount(isInput); i++)
        {
            MidiManagerDev* e = manager->GetDevDescriptor(i, isInput);
            std::printf("  \"%s\" interface %s serial %s\n", e->GetName().c_str(),
                        e->descriptor->interface.c_str(), e->descriptor->serial.c_str());
        }
    }
    for (int isInput = 0; isInput <= 1; isInput++)
    {
        const std::vector<std::string> listed = names(isInput);
        EXPECT_NE(listed.end(), std::find(listed.begin(), listed.end(), kThrough));
        int virtualDevices = 0;
        for (const std::string& n : listed)
        {
            int card = 0;
            int device = 0;
            virtualDevices += isVirmidiName(n, card, device) ? 1 : 0;
            EXPECT_EQ(std::string::npos, n.find("Orvik")) << "the program's own clients are not listed";
        }
        EXPECT_EQ(4, virtualDevices);
        for (int i = 0; i < manager->GetDevCount(isInput); i++)
        {
            // Every kernel port has an identity: port and client (or card) as 8 hex digits.
            const MidiDeviceDescriptor* d = manager->GetDevDescriptor(i, isInput)->descriptor;
            EXPECT_EQ(8, d->interface.length()) << d->GetName().c_str();
            EXPECT_EQ(8, d->serial.length()) << d->GetName().c_str();
        }
    }
}

TEST_F(AlsaVmTest, SettingsDumpArrivesByteExactAtTheVirtualRawMidiDevice)
{
    std::string name;
    int card = 0;
    int device = 0;
    ASSERT_TRUE(firstVirmidi(name, card, device));
    ASSERT_EQ((int)TorvexDefaultTemplateSize, 690);
    Bytes dump(TorvexDefaultTemplate, TorvexDefaultTemplate + TorvexDefaultTemplateSize);
    ASSERT_EQ(0xF0, dump.front());
    ASSERT_EQ(0xF7, dump.back());

    manager->OpenOutDevice(indexOf(name, 0), MidiErrors::Throw);
    RawMidiReader reader(card, device, dump.size());
    ASSERT_TRUE(reader.isOpen());
    EXPECT_EQ(1, manager->SendMessageAllDevs(dump.data(), (int)dump.size()));
    const Bytes got = reader.result();
    EXPECT_EQ(dump.size(), got.size());
    EXPECT_TRUE(got == dump) << "the dump arrived changed";
}

TEST_F(AlsaVmTest, BytesThroughMidiThroughComeBackSplitIntoMessages)
{
    Recorder recorder;
    const int out = openThroughLoop(recorder);

    // A sysex longer than one paced piece: it leaves and comes back in pieces of
    // TMidiServiceOutput::kPacedPieceBytes, never joined with the messages around it.
    Bytes sysex(600, 0x11);
    sysex.front() = 0xF0;
    sysex[1] = 0x7D;
    sysex.back() = 0xF7;
    const Bytes before{0x90, 0x3C, 0x40, 0xB0, 0x07, 0x64};
    const Bytes after{0xC0, 0x05, 0xE0, 0x00, 0x40};
    Bytes bytes;
    for (const Bytes* part : std::initializer_list<const Bytes*>{&before, &sysex, &after})
        for (unsigned char b : *part)
            bytes.push_back(b);
    EXPECT_EQ(1, manager->SendMessage(out, bytes.data(), (int)bytes.size()));

    const size_t piece = TMidiServiceOutput::kPacedPieceBytes;
    const size_t pieces = (sysex.size() + piece - 1) / piece;
    const size_t expected = 2 + pieces + 2;
    ASSERT_TRUE(waitUntil([&] { return recorder.count() >= expected; }, 5000)) << recorder.count();
    waitUntil([] { return false; }, 100); // nothing more may come
    const std::vector<Recorder::Message> got = recorder.taken();
    ASSERT_EQ(expected, got.size());
    EXPECT_EQ((Bytes{0x90, 0x3C, 0x40}), got[0].bytes);
    EXPECT_EQ((Bytes{0xB0, 0x07, 0x64}), got[1].bytes);
    Bytes joined;
    for (size_t i = 2; i < 2 + pieces; i++)
    {
        EXPECT_EQ(i + 1 < 2 + pieces ? piece : sysex.size() - (pieces - 1) * piece, got[i].bytes.size()) << i;
        joined.insert(joined.end(), got[i].bytes.begin(), got[i].bytes.end());
    }
    EXPECT_TRUE(joined == sysex);
    EXPECT_EQ((Bytes{0xC0, 0x05}), got[2 + pieces].bytes);
    EXPECT_EQ((Bytes{0xE0, 0x00, 0x40}), got[3 + pieces].bytes);
}

// The system exclusive send that waits for the service: the completion comes from the service's
// own thread once the bytes are out, and they arrive unchanged.
TEST_F(AlsaVmTest, WaitedSystemExclusiveSendCompletesAndArrives)
{
    Recorder recorder;
    const int out = openThroughLoop(recorder);
    auto* output = dynamic_cast<TMidiOutputBase*>(manager->GetMidiOutputByIndex(out));
    ASSERT_NE(nullptr, output);

    Bytes dump(TorvexDefaultTemplate, TorvexDefaultTemplate + TorvexDefaultTemplateSize);
    EXPECT_EQ((int)dump.size(), output->SendLongWait(dump.data(), (int)dump.size(), nullptr));
    ASSERT_TRUE(waitUntil(
        [&]
        {
            size_t n = 0;
            for (const Recorder::Message& m : recorder.taken())
                n += m.bytes.size();
            return n >= dump.size();
        },
        5000));
    Bytes joined;
    for (const Recorder::Message& m : recorder.taken())
        joined.insert(joined.end(), m.bytes.begin(), m.bytes.end());
    EXPECT_TRUE(joined == dump);
}

// Opening and closing the program's own ports makes and removes ports of its own clients, and
// subscriptions: none of that is a change of the machine's devices.
TEST_F(AlsaVmTest, OwnPortsAndConnectionsAreNoDeviceChange)
{
    ASSERT_TRUE(waitUntil([&] { return manager->notifyClient.load() != 0; }, 5000));
    ASSERT_EQ(0, manager->notifier->polling);
    manager->AddDevListChangeListener(&changes);
    const int out = indexOf(kThrough, 0);
    const int in = indexOf(kThrough, 1);
    for (int round = 0; round < 2; round++)
    {
        manager->OpenOutDevice(out, MidiErrors::Throw);
        manager->OpenInDevice(in, MidiErrors::Throw);
        loop.runFor(100);
        manager->CloseOutDevice(out, MidiErrors::Throw, MidiClose::EvenWhileSuspended);
        manager->CloseInDevice(in, MidiErrors::Throw, MidiClose::EvenWhileSuspended);
    }
    loop.runFor(1000);
    EXPECT_TRUE(changes.times.empty()) << "a refresh for the program's own ports";
}

// A disposed client closes when the service's reader lets go of it, which can come after a new
// notification client subscribed to the sequencer's announcements (the reader busy in a read
// routine, or late on a busy machine): that client reads the close's announcements, and they are
// still of a client of ours, no change of the machine's devices.
TEST_F(AlsaVmTest, AClientOfOursClosingAfterANewNotificationClientIsNoDeviceChange)
{
    MidiService& service = GetMidiService();
    auto endpointNamed = [&](bool source)
    {
        const int count = source ? service.GetNumberOfSources() : service.GetNumberOfDestinations();
        for (int i = 0; i < count; i++)
        {
            const MidiEndpointRef e = source ? service.GetSource(i) : service.GetDestination(i);
            KString name;
            if (service.ObjectGetStringProperty(e, MidiStringProperty::Name, name) == 0 && name == kThrough)
                return e;
        }
        return MidiEndpointRef{0};
    };
    const MidiEndpointRef throughIn = endpointNamed(true);
    const MidiEndpointRef throughOut = endpointNamed(false);
    ASSERT_NE(0u, throughIn);
    ASSERT_NE(0u, throughOut);

    // The reader is held in this read routine until released (at the latest when the test ends).
    struct Held
    {
        ~Held() { release(); }
        void release()
        {
            {
                std::lock_guard<std::mutex> lock(mutex);
                released = true;
            }
            changed.notify_all();
        }
        std::mutex mutex;
        std::condition_variable changed;
        bool inside = false;
        bool released = false;
    } held;
    MidiReadProc holdReader = [](const MidiPacketList*, void* refCon, void*)
    {
        auto& h = *static_cast<Held*>(refCon);
        std::unique_lock<std::mutex> lock(h.mutex);
        h.inside = true;
        h.changed.notify_all();
        h.changed.wait(lock, [&] { return h.released; });
    };
    MidiClientRef reading = 0, sending = 0, disposed = 0, watching = 0;
    MidiPortRef in = 0, out = 0, disposedPort = 0;
    ASSERT_EQ(0, service.ClientCreate(KString("reading"), nullptr, nullptr, &reading));
    ASSERT_EQ(0, service.InputPortCreate(reading, KString("in"), holdReader, &held, &in));
    ASSERT_EQ(0, service.PortConnectSource(in, throughIn, nullptr));
    ASSERT_EQ(0, service.ClientCreate(KString("sending"), nullptr, nullptr, &sending));
    ASSERT_EQ(0, service.OutputPortCreate(sending, KString("out"), &out));
    ASSERT_EQ(0, service.ClientCreate(KString("disposed"), nullptr, nullptr, &disposed));
    ASSERT_EQ(0, service.OutputPortCreate(disposed, KString("out"), &disposedPort));

    unsigned char buffer[64];
    auto* list = reinterpret_cast<MidiPacketList*>(buffer);
    const unsigned char note[] = {0x90, 60, 100};
    MidiPacketListAdd(list, (int)sizeof buffer, MidiPacketListInit(list), 0, 3, note);
    ASSERT_EQ(0, service.Send(out, throughOut, list));
    {
        std::unique_lock<std::mutex> lock(held.mutex);
        ASSERT_TRUE(held.changed.wait_for(lock, std::chrono::seconds(5), [&] { return held.inside; }))
            << "the note did not reach the read routine";
    }

    // Disposed while the reader holds it; the new client subscribes before it closes.
    ASSERT_EQ(0, service.ClientDispose(disposed));
    std::atomic<int> notes{0};
    MidiNotifyProc count = [](const MidiNotification*, void* refCon)
    { ++*static_cast<std::atomic<int>*>(refCon); };
    ASSERT_EQ(0, service.ClientCreate(KString("watching"), count, &notes, &watching));
    held.release();

    // The close's announcements reach the new client within a few milliseconds; another process's
    // client afterwards shows that it reads announcements at all.
    sleepMillis(300);
    service.ClientDispatchNotifications(watching);
    EXPECT_EQ(0, notes.load()) << "the close of a client of ours was announced as a device change";
    // Another process's client comes and goes: the companion listing the ports.
    ASSERT_EQ(0, ::access("/test/torvex-midi5-cli", X_OK))
        << "run the harness with --with <torvex-midi5-cli>";
    ASSERT_EQ(0, std::system("/test/torvex-midi5-cli ports >/dev/null"));
    sleepMillis(300);
    service.ClientDispatchNotifications(watching);
    EXPECT_GE(notes.load(), 1) << "the new client reads no announcement at all";

    service.ClientDispose(watching);
    service.ClientDispose(sending);
    service.ClientDispose(reading);
}

TEST_F(AlsaVmTest, PacedLongSendsArriveAtWireSpeedByTheQueuesTimeStamps)
{
    Recorder recorder;
    const int out = openThroughLoop(recorder);
    auto* output = dynamic_cast<TMidiOutputBase*>(manager->GetMidiOutputByIndex(out));
    ASSERT_NE(nullptr, output);

    // The second of two 10-byte sends is due 10 x 0.32 ms after the first's start. On an emulated
    // machine whose host is busy, one pair can be disturbed (the first send delayed, a timer tick
    // late), so a few pairs are tried; a fault of the pacing (the second sent at once, or at the
    // wrong time) shows in every pair, and no pair may ever arrive out of order or with its
    // second message early.
    constexpr int kAttempts = 5;
    bool clean = false;
    for (int attempt = 0; attempt < kAttempts && !clean; attempt++)
    {
        const unsigned char tag = (unsigned char)(attempt * 16);
        Bytes first{0xF0, 0x7D, tag, 1, 2, 3, 4, 5, 6, 0xF7};
        Bytes second{0xF0, 0x7D, tag, 7, 8, 9, 10, 11, 12, 0xF7};
        const size_t already = recorder.count();
        sleepMillis(20); // the previous pair's bytes have left: this pair starts now
        const std::uint64_t sent = getHighResolutionTime();
        ASSERT_EQ(1, output->SendLong(first.data(), (int)first.size()));
        ASSERT_EQ(1, output->SendLong(second.data(), (int)second.size()));

        ASSERT_TRUE(waitUntil([&] { return recorder.count() >= already + 2; }, 5000));
        waitUntil([] { return false; }, 20); // nothing more may come
        const std::vector<Recorder::Message> got = recorder.taken();
        ASSERT_EQ(already + 2, got.size());
        EXPECT_EQ(first, got[already].bytes);
        EXPECT_EQ(second, got[already + 1].bytes);
        // Host times of the arrivals, as the queue stamped them, from just before the first send.
        const double firstAt = (double)(long long)(got[already].timeStamp - sent) / 1e6;
        const double secondAt = (double)(long long)(got[already + 1].timeStamp - sent) / 1e6;
        const double spacing = secondAt - firstAt;
        std::printf("paced spacing: %.3f ms (10 bytes at 0.32 ms each: 3.2 ms); arrivals %.3f and %.3f ms "
                    "after the first send began\n",
                    spacing, firstAt, secondAt);
        // Never early: the second is due 3.2 ms after a start no earlier than `sent`. The schedule
        // and the arrival stamps are queue times, turned into host time through readings of the
        // queues' clocks, which move on their timers' ticks (one a millisecond): an arrival on
        // time can read up to a tick early. A second sent at once arrives well under a
        // millisecond after the first.
        EXPECT_GE(secondAt, 3.2 - 1.0) << "the second did not wait for its time";
        EXPECT_GT(spacing, 0.0);
        // Undisturbed: the first left at once, the second on the queue timer's first tick (every
        // millisecond) after its time.
        clean = firstAt < 1.0 && spacing >= 2.5 && spacing <= 5.0;
    }
    EXPECT_TRUE(clean) << "no pair of " << kAttempts << " arrived about 3.2 ms apart";
}

// Sysex far beyond one sequencer event and beyond the kernel's default pools for a receiving
// client (about 5.6 KB): it comes back whole, in its paced pieces, in order. The first leaves at
// once; the second is paced behind the first's wire time (1.3 s), so it waits on the queue.
TEST_F(AlsaVmTest, LongSystemExclusiveThroughMidiThroughComesBackWholeInPieces)
{
    Recorder recorder;
    const int out = openThroughLoop(recorder);

    size_t already = 0;
    for (const size_t length : {4096u, 12000u})
    {
        Bytes sysex(length);
        for (size_t i = 0; i < length; i++)
            sysex[i] = (unsigned char)((i * 7 + length) % 128);
        sysex.front() = 0xF0;
        sysex.back() = 0xF7;
        EXPECT_EQ(1, manager->SendMessage(out, sysex.data(), (int)sysex.size())) << length;
        const size_t piece = TMidiServiceOutput::kPacedPieceBytes;
        const size_t pieces = (length + piece - 1) / piece;
        EXPECT_TRUE(waitUntil([&] { return recorder.count() >= already + pieces; }, 8000))
            << length << ": " << recorder.count() - already << " pieces";
        waitUntil([] { return false; }, 50); // nothing more may come
        const std::vector<Recorder::Message> got = recorder.taken();
        ASSERT_EQ(already + pieces, got.size()) << length;
        Bytes joined;
        for (size_t i = already; i < got.size(); i++)
        {
            EXPECT_EQ(i + 1 < got.size() ? piece : length - piece * (pieces - 1), got[i].bytes.size())
                << length;
            joined.insert(joined.end(), got[i].bytes.begin(), got[i].bytes.end());
        }
        EXPECT_TRUE(joined == sysex) << length << ": the message arrived changed";
        already = got.size();
    }
}

TEST_F(AlsaVmTest, VirtualDeviceUnpluggedAndBackClosesThenReopensTheOpenPort)
{
    ASSERT_TRUE(waitUntil([&] { return manager->notifyClient.load() != 0; }, 5000))
        << "the hot-plug detector did not make its notification client";
    ASSERT_EQ(0, manager->notifier->polling);
    std::string name;
    int card = 0;
    int device = 0;
    ASSERT_TRUE(firstVirmidi(name, card, device));
    const int index = indexOf(name, 0);
    manager->OpenOutDevice(index, MidiErrors::Throw);
    MidiManagerDev* entry = manager->GetDevDescriptor(index, 0);
    ASSERT_EQ(1, entry->IsOpen());
    manager->AddDevListChangeListener(&changes);
    AnnouncementWatcher announcements;
    ASSERT_TRUE(announcements.isWatching());

    // The open port holds the module (the kernel counts its subscription), as a program holds a
    // USB device that is pulled out: the device goes first, then the module can be unloaded.
    const char* unplug = "for d in /sys/bus/platform/drivers/snd_virmidi/snd_virmidi.*; do "
                         "echo ${d##*/} > /sys/bus/platform/drivers/snd_virmidi/unbind; done; "
                         "modprobe -r snd_virmidi";
    const Command unplugged = run(unplug);
    ASSERT_EQ(0, unplugged.status);
    ASSERT_FALSE(fileExists("/sys/module/snd_virmidi"));
    expectOneRefreshAfterTheBurst(announcements, unplugged, "removal");
    EXPECT_EQ(0, entry->Exists());
    EXPECT_EQ(0, entry->IsOpen());
    EXPECT_EQ(1, entry->IsPending());

    changes.times.clear();
    const Command plugged = run("modprobe snd_virmidi");
    ASSERT_EQ(0, plugged.status);
    expectOneRefreshAfterTheBurst(announcements, plugged, "arrival");
    EXPECT_EQ(1, entry->Exists());
    EXPECT_EQ(1, entry->IsOpen()) << "the port that was open comes back open";
    EXPECT_EQ(0, entry->IsPending());

    // And it works again.
    RawMidiReader reader(card, device, 3);
    ASSERT_TRUE(reader.isOpen());
    Bytes note{0x90, 0x3C, 0x40};
    EXPECT_EQ(1, manager->SendMessage(index, note.data(), (int)note.size()));
    EXPECT_EQ(note, reader.result());
}

} // namespace
} // namespace Vn
