// What the tests of the ALSA service take for granted in the test machine, checked with plain
// ALSA calls: the sequencer opens, the kernel's clients are there, and snd-virmidi can be
// unloaded and loaded again with the sequencer announcing it.
#include "TestWait.h"

#include <alsa/asoundlib.h>
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

namespace
{

// A sequencer client of the test's own, closed with the fixture.
class VmSequencerTest : public ::testing::Test
{
protected:
    // A failed assertion here skips the test body, so tests may use seq without checking it.
    void SetUp() override
    {
        ASSERT_EQ(0, snd_seq_open(&seq, "default", SND_SEQ_OPEN_DUPLEX, 0)) << "no ALSA sequencer";
        snd_seq_set_client_name(seq, "VM sequencer test");
    }
    void TearDown() override
    {
        // TearDown also runs after a failed open, when seq can still be null.
        if (seq != nullptr)
            snd_seq_close(seq);
    }

    struct Client
    {
        int number;
        std::string name;
        std::vector<std::string> ports;
    };

    // Lists each client with its ports. Both queries look for the next number above the one in the
    // info record, so -1 starts at the lowest, and a negative result ends the walk.
    std::vector<Client> clients() const
    {
        std::vector<Client> result;
        snd_seq_client_info_t* clientInfo;
        snd_seq_port_info_t* portInfo;
        // The records lie on this function's stack, hence one pair reused for all clients rather
        // than an allocation per turn.
        snd_seq_client_info_alloca(&clientInfo);
        snd_seq_port_info_alloca(&portInfo);
        snd_seq_client_info_set_client(clientInfo, -1);
        while (snd_seq_query_next_client(seq, clientInfo) == 0)
        {
            // The name is copied into a std::string, because the next query overwrites the record
            // it points into.
            Client client{
                snd_seq_client_info_get_client(clientInfo), snd_seq_client_info_get_name(clientInfo), {}};
            snd_seq_port_info_set_client(portInfo, client.number);
            snd_seq_port_info_set_port(portInfo, -1);
            while (snd_seq_query_next_port(seq, portInfo) == 0)
                client.ports.push_back(snd_seq_port_info_get_name(portInfo));
            result.push_back(client);
        }
        return result;
    }

    std::set<int> virmidiClients() const
    {
        std::set<int> numbers;
        // rfind with position 0 tests for a prefix: "Virtual Raw MIDI 1-0" counts, the same words
        // later in a name do not.
        for (const Client& client : clients())
            if (client.name.rfind("Virtual Raw MIDI", 0) == 0)
                numbers.insert(client.number);
        return numbers;
    }

    // Reads announcements until want holds for the events read so far or timeoutMs pass.
    template <typename Want>
    bool readAnnouncementsUntil(std::vector<snd_seq_event_t>& events, Want want, int timeoutMs)
    {
        // One deadline covers all rounds, so a stream of unwanted events cannot prolong the wait.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        const int count = snd_seq_poll_descriptors_count(seq, POLLIN);
        std::vector<pollfd> fds(count);
        snd_seq_poll_descriptors(seq, fds.data(), count, POLLIN);
        while (!want(events))
        {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return false;
            // The result is not needed: after a timeout or an interrupted poll the drain finds
            // nothing and the loop checks want and the deadline again.
            poll(fds.data(), fds.size(), int(left.count()));
            snd_seq_event_t* event = nullptr;
            // Drains everything queued before want is asked again. The handle must be
            // non-blocking, or the call after the last event would wait past the deadline. Events
            // are copied since the pointer refers to the library's own buffer.
            while (snd_seq_event_input(seq, &event) >= 0 && event != nullptr)
                events.push_back(*event);
        }
        return true;
    }

    snd_seq_t* seq = nullptr;
};

// Announcements come from the system client; the client they are about is in data.addr, for client
// and port events alike.
int countEvents(const std::vector<snd_seq_event_t>& events, int type, const std::set<int>& clients)
{
    int count = 0;
    for (const snd_seq_event_t& event : events)
        if (event.type == type && clients.count(event.data.addr.client) != 0)
            ++count;
    return count;
}

// Looks at card 0 only, devices 0 to 7, and counts character devices, so snd-virmidi has to be
// card 0.
int rawMidiDeviceCount()
{
    int count = 0;
    struct stat info;
    for (int device = 0; device < 8; ++device)
        if (stat(("/dev/snd/midiC0D" + std::to_string(device)).c_str(), &info) == 0 && S_ISCHR(info.st_mode))
            ++count;
    return count;
}

TEST_F(VmSequencerTest, KernelClientsArePresent)
{
    int throughPorts = 0;
    for (const Client& client : clients())
        for (const std::string& port : client.ports)
            if (port == "Midi Through Port-0")
                ++throughPorts;
    EXPECT_EQ(1, throughPorts);
    EXPECT_EQ(4u, virmidiClients().size());
    EXPECT_EQ(4, rawMidiDeviceCount());
}

// The hot-plug tests depend on this: the module can go and come back, and each change reaches
// a client subscribed to the announce port as client exit and client start events.
TEST_F(VmSequencerTest, VirmidiModuleReloadIsAnnounced)
{
    // The port needs both capabilities: it receives events, and a subscription may be made to it.
    const int port =
        snd_seq_create_simple_port(seq, "announcements", SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE,
                                   SND_SEQ_PORT_TYPE_APPLICATION);
    ASSERT_GE(port, 0);
    ASSERT_EQ(0, snd_seq_connect_from(seq, port, SND_SEQ_CLIENT_SYSTEM, SND_SEQ_PORT_SYSTEM_ANNOUNCE));
    // Needed by the drain in readAnnouncementsUntil.
    ASSERT_EQ(0, snd_seq_nonblock(seq, 1));
    // Taken while the module is loaded, as the exit events are matched against these numbers
    // afterwards.
    const std::set<int> before = virmidiClients();
    ASSERT_EQ(4u, before.size());

    ASSERT_EQ(0, std::system("modprobe -r snd_virmidi"));
    std::vector<snd_seq_event_t> gone;
    EXPECT_TRUE(readAnnouncementsUntil(
        gone, [&](const auto& events) { return countEvents(events, SND_SEQ_EVENT_CLIENT_EXIT, before) == 4; },
        2000));
    // No further wait here: the port exits must have been read by the time the fourth client exit
    // was.
    EXPECT_EQ(4, countEvents(gone, SND_SEQ_EVENT_PORT_EXIT, before));
    EXPECT_TRUE(virmidiClients().empty());
    EXPECT_EQ(0, rawMidiDeviceCount());

    ASSERT_EQ(0, std::system("modprobe snd_virmidi"));
    std::vector<snd_seq_event_t> back;
    std::set<int> after;
    EXPECT_TRUE(readAnnouncementsUntil(
        back,
        [&](const auto& events)
        {
            // Asked anew each round, because the returning clients may get other numbers than
            // before. Port starts are awaited since a client starts before its port does.
            after = virmidiClients();
            return after.size() == 4 && countEvents(events, SND_SEQ_EVENT_PORT_START, after) == 4;
        },
        2000));
    EXPECT_EQ(4, countEvents(back, SND_SEQ_EVENT_CLIENT_START, after));
    // The announcements say nothing about the nodes in /dev, which may appear a little later.
    EXPECT_TRUE(Vn::waitUntil([] { return rawMidiDeviceCount() == 4; }, 2000));
}

} // namespace
