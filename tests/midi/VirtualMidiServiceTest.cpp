/*
 * Exercises an in-process MIDI service with made-up endpoints: its packet lists, enumeration,
 * change notifications, input delivery, sends and sysex, and the choice of the process-wide
 * service. Read routines and sysex completions run on the service's delivery thread, so the tests
 * call Flush before they look at what arrived. Notifications take another path: they queue up
 * until the client's owner dispatches them, and then run on the owner's thread. Clients, ports and
 * endpoints are plain numbers with 0 for none, and a stale number is refused with an error code.
 * Most tests use a service of their own from the fixture; the last two deal with the one
 * GetMidiService returns.
 */
#include "KMsgQueue.h"
#include "KTime.h"
#include "MidiTestSupport.h"
#include "TestWait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <poll.h>
#include <thread>
#include <vector>

namespace Vn
{
namespace
{

using Bytes = std::vector<unsigned char>;

// Given to FailNext and expected back unchanged, so it must differ from the codes the service
// returns by itself.
constexpr int kFailure = -10838;

// A packet list as a test wrote it: (stamp, bytes) per packet.
struct Packet
{
    MidiTimeStamp timeStamp;
    Bytes bytes;
    bool operator==(const Packet& o) const { return timeStamp == o.timeStamp && bytes == o.bytes; }
};

// Copies a list into values that can be kept and compared after the read routine has returned.
std::vector<Packet> packetsOf(const MidiPacketList* list)
{
    std::vector<Packet> out;
    const MidiPacket* p = &list->packet[0];
    // Packets differ in length, so the next one is found with MidiPacketNext and not by indexing.
    // The step also runs after the last packet, but that pointer is never read.
    for (std::uint32_t i = 0; i < list->numPackets; i++, p = MidiPacketNext(p))
    {
        // The data begins a fixed number of bytes after the start of the packet; going by bytes
        // avoids any padding the compiler's struct layout may have.
        const auto* data = reinterpret_cast<const unsigned char*>(p) + kMidiPacketHeaderSize;
        out.push_back(Packet{p->timeStamp, Bytes(data, data + p->length)});
    }
    return out;
}

// The inverse of packetsOf. The whole list has to fit into the 4096 bytes, since MidiPacketListAdd
// refuses a packet that does not.
std::vector<unsigned char> makeList(const std::vector<Packet>& packets)
{
    std::vector<unsigned char> buffer(4096);
    auto* list = reinterpret_cast<MidiPacketList*>(buffer.data());
    MidiPacket* p = MidiPacketListInit(list);
    for (const Packet& packet : packets)
        p = MidiPacketListAdd(list, (int)buffer.size(), p, packet.timeStamp, (int)packet.bytes.size(),
                              packet.bytes.data());
    return buffer;
}

// The result points into the buffer, so the vector must stay alive and unchanged while the list is
// in use.
const MidiPacketList* asList(const std::vector<unsigned char>& buffer)
{
    return reinterpret_cast<const MidiPacketList*>(buffer.data());
}

// Sets the name only; asking such an endpoint for its model is expected to fail.
VirtualMidiService::EndpointInfo named(const char* name)
{
    VirtualMidiService::EndpointInfo info;
    info.name = name;
    return info;
}

// What a read routine was given, recorded from the delivery thread.
struct ReadLog
{
    struct Call
    {
        std::thread::id thread;
        void* readRefCon;
        void* connRefCon;
        std::vector<Packet> packets;
    };
    // Guards calls, which the delivery thread appends to while the test thread may be reading.
    std::mutex mutex;
    std::vector<Call> calls;

    // Static, so that it can be passed as a plain function pointer. The log travels in readRefCon,
    // which therefore has to be the ReadLog given to InputPortCreate.
    static void proc(const MidiPacketList* list, void* readRefCon, void* connRefCon)
    {
        auto* log = static_cast<ReadLog*>(readRefCon);
        std::lock_guard<std::mutex> lock(log->mutex);
        log->calls.push_back(Call{std::this_thread::get_id(), readRefCon, connRefCon, packetsOf(list)});
    }
    // Returns a copy made under the lock, so a test can walk through it even if more input
    // arrives.
    std::vector<Call> get()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return calls;
    }
};

class VirtualMidiServiceTest : public ::testing::Test
{
protected:
    MidiClientRef newClient(MidiNotifyProc notify = nullptr, void* refCon = nullptr)
    {
        MidiClientRef client = 0;
        // EXPECT and not ASSERT, because ASSERT cannot be used in a function that returns a value.
        EXPECT_EQ(0, svc.ClientCreate("test", notify, refCon, &client));
        return client;
    }
    // log may be null as long as no input reaches the port, since the read routine dereferences
    // it.
    MidiPortRef newInput(MidiClientRef client, ReadLog* log)
    {
        MidiPortRef port = 0;
        EXPECT_EQ(0, svc.InputPortCreate(client, "in", ReadLog::proc, log, &port));
        return port;
    }
    MidiPortRef newOutput(MidiClientRef client)
    {
        MidiPortRef port = 0;
        EXPECT_EQ(0, svc.OutputPortCreate(client, "out", &port));
        return port;
    }

    // googletest builds the fixture anew for each test, so endpoints, ports and logged packets
    // never carry over.
    VirtualMidiService svc;
};

TEST(MidiPacketListTest, PacketsFollowUnalignedAndWhatDoesNotFitIsRefused)
{
    const unsigned char three[] = {0x90, 0x3C, 0x40};
    const unsigned char one[] = {0xF8};
    // Room for exactly the two packets: count, 10 + 3 bytes, 10 + 1 byte.
    const int size = kMidiPacketListHeaderSize + 2 * kMidiPacketHeaderSize + 4;
    std::vector<unsigned char> buffer(256);
    auto* list = reinterpret_cast<MidiPacketList*>(buffer.data());

    MidiPacket* p = MidiPacketListInit(list);
    MidiPacket* second = MidiPacketListAdd(list, size, p, 7, 3, three);
    ASSERT_NE(nullptr, second);
    // The second packet starts directly after the 3 data bytes of the first, with no padding to an
    // aligned address.
    EXPECT_EQ(buffer.data() + kMidiPacketListHeaderSize + kMidiPacketHeaderSize + 3,
              reinterpret_cast<unsigned char*>(second));
    MidiPacket* end = MidiPacketListAdd(list, size, second, 9, 1, one);
    ASSERT_NE(nullptr, end);
    EXPECT_EQ(size, MidiPacketListSize(list));

    // Even a packet without data needs its 10 header bytes, and the two packets have used up all
    // the room. The refusal must leave the list as it was.
    EXPECT_EQ(nullptr, MidiPacketListAdd(list, size, end, 11, 0, one));
    EXPECT_EQ(2u, list->numPackets);
    EXPECT_EQ((std::vector<Packet>{{7, {0x90, 0x3C, 0x40}}, {9, {0xF8}}}), packetsOf(list));

    // A packet's length field holds at most 65535 bytes, whatever room the list has.
    std::vector<unsigned char> big(70000 + 64);
    std::vector<unsigned char> data(65536, 0x01);
    auto* bigList = reinterpret_cast<MidiPacketList*>(big.data());
    // 65536 bytes are refused although the buffer has 70064. The list is initialised again for
    // each try, so the second one starts empty.
    EXPECT_EQ(nullptr, MidiPacketListAdd(bigList, (int)big.size(), MidiPacketListInit(bigList), 0, 65536,
                                         data.data()));
    EXPECT_NE(nullptr, MidiPacketListAdd(bigList, (int)big.size(), MidiPacketListInit(bigList), 0, 65535,
                                         data.data()));
}

TEST_F(VirtualMidiServiceTest, EnumerationShiftsAfterRemovalAndNeverReusesReferences)
{
    MidiEndpointRef a = svc.AddSource(named("A"));
    MidiEndpointRef b = svc.AddSource(named("B"));
    MidiEndpointRef c = svc.AddSource(named("C"));
    MidiEndpointRef out = svc.AddDestination(named("Out"));
    EXPECT_EQ(3, svc.GetNumberOfSources());
    EXPECT_EQ(1, svc.GetNumberOfDestinations());
    EXPECT_EQ(out, svc.GetDestination(0));

    EXPECT_EQ(1, svc.RemoveEndpoint(b));
    // The second removal finds nothing and returns 0.
    EXPECT_EQ(0, svc.RemoveEndpoint(b));
    EXPECT_EQ(2, svc.GetNumberOfSources());
    EXPECT_EQ(a, svc.GetSource(0));
    EXPECT_EQ(c, svc.GetSource(1));
    EXPECT_EQ(0u, svc.GetSource(2));
    // An index out of range, negative ones included, gives 0, the value for no endpoint.
    EXPECT_EQ(0u, svc.GetSource(-1));
    EXPECT_EQ(0u, svc.GetDestination(1));

    KString name;
    EXPECT_EQ(kVirtualMidiObjectNotFound, svc.ObjectGetStringProperty(b, MidiStringProperty::Name, name));
    EXPECT_EQ(0, svc.ObjectGetStringProperty(c, MidiStringProperty::Name, name));
    EXPECT_STREQ("C", name.c_str());
    EXPECT_NE(0, svc.ObjectGetStringProperty(c, MidiStringProperty::Model, name));
    // name still held "C" from the call before, so a failed lookup must also empty the string.
    EXPECT_STREQ("", name.c_str());

    // The same name gets a new reference, so a reference kept from the removed B cannot hit the
    // new one. It is listed last, at index 2 behind A and C.
    MidiEndpointRef again = svc.AddSource(named("B"));
    for (MidiEndpointRef old : {a, b, c, out})
        EXPECT_NE(old, again);
    EXPECT_EQ(again, svc.GetSource(2));
}

TEST_F(VirtualMidiServiceTest, NotificationsAreQueuedBehindAReadableDescriptor)
{
    struct Seen
    {
        std::vector<int> ids;
        std::thread::id thread;
    } seen;
    // Captures nothing, so that it converts to the plain function pointer ClientCreate takes; the
    // state comes in through refCon.
    auto notify = [](const MidiNotification* n, void* refCon)
    {
        auto* s = static_cast<Seen*>(refCon);
        s->ids.push_back(n->messageId);
        s->thread = std::this_thread::get_id();
    };
    MidiClientRef client = newClient(notify, &seen);
    const int fd = svc.ClientNotificationDescriptor(client);
    ASSERT_GE(fd, 0);
    auto readable = [fd]
    {
        pollfd p{fd, POLLIN, 0};
        // A timeout of 0 makes this a mere check that never waits.
        return ::poll(&p, 1, 0) == 1 && (p.revents & POLLIN) != 0;
    };
    EXPECT_FALSE(readable());

    // Our own ports are no setup change of someone else.
    MidiPortRef port = newOutput(client);
    EXPECT_FALSE(readable());

    MidiEndpointRef source = svc.AddSource(named("A"));
    svc.AddDestination(named("B"));
    EXPECT_TRUE(readable());
    EXPECT_TRUE(seen.ids.empty()); // nothing is called until the owner dispatches
    // One dispatch delivers both waiting notifications and leaves the descriptor unreadable again.
    svc.ClientDispatchNotifications(client);
    EXPECT_EQ((std::vector<int>{kMidiMsgObjectAdded, kMidiMsgObjectAdded}), seen.ids);
    EXPECT_EQ(std::this_thread::get_id(), seen.thread);
    EXPECT_FALSE(readable());

    svc.RemoveEndpoint(source);
    EXPECT_TRUE(readable());
    svc.ClientDispatchNotifications(client);
    EXPECT_EQ(kMidiMsgObjectRemoved, seen.ids.back());
    EXPECT_FALSE(readable());

    // A client without a notify routine has nothing to watch, hence no descriptor.
    EXPECT_EQ(-1, svc.ClientNotificationDescriptor(newClient()));
    EXPECT_EQ(0, svc.PortDispose(port));
    EXPECT_EQ(0, svc.ClientDispose(client));
    EXPECT_EQ(kVirtualMidiInvalidClient, svc.ClientDispose(client));
}

// The hot-plug detector's wiring: a client made on the message queue thread, its descriptor
// watched there, its notify routine called there.
class NotificationQueueListener : public TWndMessageListener
{
public:
    explicit NotificationQueueListener(VirtualMidiService& svc) : svc(svc) {}

    // Runs on the queue thread, which thereby becomes the owner of the client. The local c is
    // needed because ClientCreate writes to a plain reference, not to an atomic.
    void OnMessageQueueCreated(void* queueHandle) override
    {
        queueThread = std::this_thread::get_id();
        MidiClientRef c = 0;
        svc.ClientCreate("listener", &NotificationQueueListener::notify, this, &c);
        client = c;
        fd = svc.ClientNotificationDescriptor(c);
        // Set last, since the test waits for it: once watched is 1, queueThread, client and fd are
        // visible to the test thread as well.
        watched = KMsgQueue_WatchDescriptor(queueHandle, fd);
    }
    void OnWindowMessage(void*, unsigned int, unsigned int, unsigned int, int&) override {}
    // Leads to notify on this same thread, which is what the test checks through threads.
    void OnDescriptorReady(void*, int) override { svc.ClientDispatchNotifications(client); }

    static void notify(const MidiNotification* n, void* refCon)
    {
        auto* self = static_cast<NotificationQueueListener*>(refCon);
        std::lock_guard<std::mutex> lock(self->mutex);
        self->ids.push_back(n->messageId);
        self->threads.push_back(std::this_thread::get_id());
    }

    VirtualMidiService& svc;
    std::atomic<MidiClientRef> client{0};
    std::atomic<int> fd{-1};
    std::atomic<int> watched{0};
    std::thread::id queueThread;
    // Guards ids and threads, which the queue thread fills while the test polls them.
    std::mutex mutex;
    std::vector<int> ids;
    std::vector<std::thread::id> threads;
};

TEST_F(VirtualMidiServiceTest, NotificationsArriveOnTheMessageQueueThreadThatWatchesTheDescriptor)
{
    NotificationQueueListener listener(svc);
    void* queueHandle = AttachQueueListener(&listener, "test");
    ASSERT_NE(nullptr, queueHandle);
    ASSERT_TRUE(waitUntil([&] { return listener.watched.load() == 1; }));

    MidiEndpointRef d = svc.AddDestination(named("Synth"));
    svc.RemoveEndpoint(d);
    ASSERT_TRUE(waitUntil(
        [&]
        {
            std::lock_guard<std::mutex> lock(listener.mutex);
            return listener.ids.size() == 2;
        }));

    // The watch and the queue go first, so that nothing dispatches for a client that has been
    // disposed of.
    KMsgQueue_UnwatchDescriptor(queueHandle, listener.fd);
    DetachQueueListener(queueHandle);
    svc.ClientDispose(listener.client);
    EXPECT_EQ((std::vector<int>{kMidiMsgObjectAdded, kMidiMsgObjectRemoved}), listener.ids);
    for (std::thread::id t : listener.threads)
    {
        EXPECT_EQ(listener.queueThread, t);
        EXPECT_NE(std::this_thread::get_id(), t);
    }
}

TEST_F(VirtualMidiServiceTest, InputIsDeliveredInOrderOnTheDeliveryThreadToEveryConnectedPort)
{
    MidiEndpointRef source = svc.AddSource(named("Keys"));
    MidiEndpointRef other = svc.AddSource(named("Pads"));
    MidiClientRef client = newClient();
    ReadLog first, second, elsewhere;
    MidiPortRef p1 = newInput(client, &first);
    MidiPortRef p2 = newInput(client, &second);
    MidiPortRef p3 = newInput(client, &elsewhere);
    // Only the addresses matter: they are two distinct values to be found again in connRefCon.
    int conn1 = 0, conn2 = 0;
    ASSERT_EQ(0, svc.PortConnectSource(p1, source, &conn1));
    ASSERT_EQ(0, svc.PortConnectSource(p2, source, &conn2));
    ASSERT_EQ(0, svc.PortConnectSource(p3, other, nullptr));
    EXPECT_EQ(kVirtualMidiWrongEndpointType,
              svc.PortConnectSource(p1, svc.AddDestination(named("D")), nullptr));
    EXPECT_EQ(2, svc.ConnectionCount(source));

    svc.InjectInput(source, 100, {0x90, 0x3C, 0x7F});
    svc.InjectInput(source, 200, {0x80, 0x3C, 0x00});
    Bytes dump(70000, 0x11); // more than one packet holds
    svc.InjectInput(source, 300, dump);
    // Waits for the delivery thread to work off the injected input, so the logs are complete
    // below.
    svc.Flush();

    for (ReadLog* log : {&first, &second})
    {
        std::vector<ReadLog::Call> calls = log->get();
        ASSERT_EQ(3u, calls.size());
        EXPECT_EQ((std::vector<Packet>{{100, {0x90, 0x3C, 0x7F}}}), calls[0].packets);
        EXPECT_EQ((std::vector<Packet>{{200, {0x80, 0x3C, 0x00}}}), calls[1].packets);
        // The 70000 bytes come in one call as two packets, 65535 bytes and the remaining 4465, and
        // the second carries the same time stamp.
        ASSERT_EQ(2u, calls[2].packets.size());
        EXPECT_EQ(65535u, calls[2].packets[0].bytes.size());
        EXPECT_EQ(70000u - 65535u, calls[2].packets[1].bytes.size());
        EXPECT_EQ(300u, calls[2].packets[1].timeStamp);
        for (const ReadLog::Call& call : calls)
        {
            EXPECT_NE(std::this_thread::get_id(), call.thread);
            EXPECT_EQ(log, call.readRefCon);
            EXPECT_EQ(log == &first ? (void*)&conn1 : (void*)&conn2, call.connRefCon);
        }
    }
    EXPECT_TRUE(elsewhere.get().empty());

    // Disconnected, disposed and removed: nothing more arrives.
    EXPECT_EQ(0, svc.PortDisconnectSource(p1, source));
    EXPECT_EQ(kVirtualMidiNoConnection, svc.PortDisconnectSource(p1, source));
    EXPECT_EQ(0, svc.PortDispose(p2));
    EXPECT_EQ(kVirtualMidiInvalidPort, svc.PortDispose(p2));
    // p1 is still open but no longer connected, p2 is gone: neither may see this byte.
    svc.InjectInput(source, 400, {0xF8});
    svc.RemoveEndpoint(other);
    EXPECT_EQ(0, svc.ConnectionCount(other));
    // Input for a removed endpoint is dropped, even though p3 had been connected to it.
    svc.InjectInput(other, 500, {0xF8});
    svc.Flush();
    EXPECT_EQ(3u, first.get().size());
    EXPECT_EQ(3u, second.get().size());
    EXPECT_TRUE(elsewhere.get().empty());

    // p1 and p3 are left: losing a connection or the connected source does not close a port.
    EXPECT_EQ(2, svc.OpenPortCount());
    svc.ClientDispose(client); // takes its ports along
    EXPECT_EQ(0, svc.OpenPortCount());
}

TEST_F(VirtualMidiServiceTest, SendsReachOnlyConnectedExistingDestinations)
{
    MidiEndpointRef dest = svc.AddDestination(named("Synth"));
    MidiEndpointRef unconnected = svc.AddDestination(named("Drums"));
    MidiEndpointRef source = svc.AddSource(named("Keys"));
    MidiClientRef client = newClient();
    MidiPortRef out = newOutput(client);
    ASSERT_EQ(0, svc.PortConnectDestination(out, dest));
    EXPECT_EQ(1, svc.ConnectionCount(dest));
    std::vector<unsigned char> list = makeList({{5, {0xC0, 0x01}}, {6, {0xF8}}});

    ASSERT_EQ(0, svc.Send(out, dest, asList(list)));
    EXPECT_EQ(kVirtualMidiNoConnection, svc.Send(out, unconnected, asList(list)));
    EXPECT_EQ(kVirtualMidiWrongEndpointType, svc.Send(out, source, asList(list)));
    // A number that belongs to no port in this test.
    EXPECT_EQ(kVirtualMidiInvalidPort, svc.Send(out + 1000, dest, asList(list)));

    std::vector<VirtualMidiService::SentPacket> sent = svc.SentPackets();
    ASSERT_EQ(2u, sent.size());
    EXPECT_EQ(dest, sent[0].destination);
    EXPECT_EQ(5u, sent[0].timeStamp);
    EXPECT_EQ((Bytes{0xC0, 0x01}), sent[0].bytes);
    EXPECT_EQ((Bytes{0xF8}), sent[1].bytes);
    // Both packets came from one Send and share its number, so a reader of the log can tell which
    // packets were sent together.
    EXPECT_EQ(sent[0].sendNumber, sent[1].sendNumber);
    EXPECT_FALSE(sent[0].sysex);

    // Removing the destination ends the connection; later sends fail.
    svc.RemoveEndpoint(dest);
    EXPECT_EQ(0, svc.ConnectionCount(dest));
    // The answer is an unknown endpoint and not a missing connection, although the connection has
    // gone too.
    EXPECT_EQ(kVirtualMidiUnknownEndpoint, svc.Send(out, dest, asList(list)));
    // The refused sends have logged nothing; these are still the two packets of the first Send.
    EXPECT_EQ(2u, svc.SentPackets().size());
    svc.ClearSentPackets();
    EXPECT_TRUE(svc.SentPackets().empty());
    svc.PortDispose(out);
}

TEST_F(VirtualMidiServiceTest, FailNextRefusesOneCallWithTheGivenCode)
{
    MidiEndpointRef dest = svc.AddDestination(named("Synth"));
    MidiEndpointRef source = svc.AddSource(named("Keys"));
    MidiClientRef client = newClient();
    // No log is needed, as this test injects no input.
    MidiPortRef in = newInput(client, nullptr);
    MidiPortRef out = newOutput(client);
    ASSERT_EQ(0, svc.PortConnectDestination(out, dest));
    std::vector<unsigned char> list = makeList({{0, {0xF8}}});
    const unsigned char sysex[] = {0xF0, 0x01, 0xF7};
    MidiSysexSendRequest request;
    request.destination = dest;
    request.data = sysex;
    request.bytesToSend = 3;

    using Op = VirtualMidiService::Operation;
    struct Case
    {
        Op op;
        std::function<int()> call;
    };
    MidiObjectRef made = 0;
    // Each call is made twice, refused first and carried out the second time, so it has to be
    // repeatable. out is already connected to dest, for instance, and connecting it again must
    // still return 0.
    const std::vector<Case> cases = {
        {Op::ClientCreate, [&] { return svc.ClientCreate("c", nullptr, nullptr, &made); }},
        {Op::InputPortCreate, [&] { return svc.InputPortCreate(client, "in", nullptr, nullptr, &made); }},
        {Op::PortConnectSource, [&] { return svc.PortConnectSource(in, source, nullptr); }},
        {Op::OutputPortCreate, [&] { return svc.OutputPortCreate(client, "out", &made); }},
        {Op::PortConnectDestination, [&] { return svc.PortConnectDestination(out, dest); }},
        {Op::Send, [&] { return svc.Send(out, dest, asList(list)); }},
        {Op::SendSysex,
         [&]
         {
             // The request is used for both calls, so the mark of an earlier completion has to be
             // cleared.
             request.complete = 0;
             int code = svc.SendSysex(&request);
             svc.Flush(); // the request must outlive its completion
             return code;
         }},
    };
    for (const Case& c : cases)
    {
        const size_t sentBefore = svc.SentPackets().size();
        svc.FailNext(c.op, kFailure);
        // Not 0, so that the check below shows a refused create call writing 0 to its result.
        made = 12345;
        EXPECT_EQ(kFailure, c.call()) << (int)c.op;
        EXPECT_EQ(sentBefore, svc.SentPackets().size()) << (int)c.op;
        if (c.op == Op::ClientCreate || c.op == Op::InputPortCreate || c.op == Op::OutputPortCreate)
        {
            EXPECT_EQ(0u, made) << (int)c.op;
        }
        // The refusal is used up by one call; the same call now goes through.
        EXPECT_EQ(0, c.call()) << (int)c.op;
    }
    // Set by the second SendSysex, which came after the last reset to 0.
    EXPECT_EQ(1, request.complete.load());
}

TEST_F(VirtualMidiServiceTest, LoopbackPairDeliversWhatIsSentAtItsSource)
{
    svc.AddLoopbackPair("Loop");
    ASSERT_EQ(1, svc.GetNumberOfSources());
    ASSERT_EQ(1, svc.GetNumberOfDestinations());
    MidiEndpointRef dest = svc.GetDestination(0);
    MidiEndpointRef source = svc.GetSource(0);
    KString name;
    svc.ObjectGetStringProperty(source, MidiStringProperty::Name, name);
    EXPECT_STREQ("Loop", name.c_str());

    const MidiTimeStamp now = 5000000000ull;
    // A fixed clock makes the stamps of the delivered packets predictable.
    svc.SetHostTime(now);
    EXPECT_EQ(now, svc.GetCurrentHostTime());

    MidiClientRef client = newClient();
    ReadLog log;
    MidiPortRef in = newInput(client, &log);
    MidiPortRef out = newOutput(client);
    ASSERT_EQ(0, svc.PortConnectSource(in, source, nullptr));
    ASSERT_EQ(0, svc.PortConnectDestination(out, dest));

    // One packet is stamped 320000 after now, the other 0, which stands for at once.
    std::vector<unsigned char> list = makeList({{now + 320000, {0x90, 0x3C, 0x40}}, {0, {0xF8}}});
    ASSERT_EQ(0, svc.Send(out, dest, asList(list)));
    const unsigned char sysex[] = {0xF0, 0x7E, 0xF7};
    MidiSysexSendRequest request;
    request.destination = dest;
    request.data = sysex;
    request.bytesToSend = 3;
    ASSERT_EQ(0, svc.SendSysex(&request));
    svc.Flush();

    std::vector<ReadLog::Call> calls = log.get();
    // The list of Send arrives as one call with both packets, the sysex as a second. The clock
    // stands still, yet the packet stamped for later is there after Flush: its stamp is passed on,
    // not waited for.
    ASSERT_EQ(2u, calls.size());
    // A packet due at once arrives stamped with the time it was sent.
    EXPECT_EQ((std::vector<Packet>{{now + 320000, {0x90, 0x3C, 0x40}}, {now, {0xF8}}}), calls[0].packets);
    EXPECT_EQ((std::vector<Packet>{{now, {0xF0, 0x7E, 0xF7}}}), calls[1].packets);
    // Two packets from Send and one from SendSysex: what loops back is logged like any other send.
    EXPECT_EQ(3u, svc.SentPackets().size());

    // 0 returns the service to the real clock. The reading taken before it is therefore a lower
    // bound.
    svc.SetHostTime(0);
    const MidiTimeStamp before = getHighResolutionTime();
    EXPECT_GE(svc.GetCurrentHostTime(), before);
    svc.ClientDispose(client);
}

TEST_F(VirtualMidiServiceTest, SysexCompletesOnTheDeliveryThreadOrIsHeldUntilReleased)
{
    MidiEndpointRef dest = svc.AddDestination(named("Synth"));
    // The counters are atomic because the completion routine runs on the delivery thread while the
    // test reads them.
    struct Completion
    {
        MidiSysexSendRequest request;
        std::atomic<int> calls{0};
        // What the request's complete flag held inside the routine; it must be set before the
        // routine is called.
        std::atomic<int> completeWhenCalled{0};
        std::thread::id thread;
    };
    auto proc = [](MidiSysexSendRequest* r)
    {
        auto* c = static_cast<Completion*>(r->completionRefCon);
        c->completeWhenCalled = r->complete.load();
        c->thread = std::this_thread::get_id();
        // Raised last, so whoever sees the new count also sees the other two values.
        c->calls++;
    };
    const unsigned char bytes[] = {0xF0, 0x43, 0x12, 0xF7};
    // The request keeps pointers to bytes and to c, so both have to live until the completion has
    // run.
    auto prepare = [&](Completion& c)
    {
        c.request.destination = dest;
        c.request.data = bytes;
        c.request.bytesToSend = sizeof bytes;
        c.request.completionProc = proc;
        c.request.completionRefCon = &c;
    };

    Completion done;
    prepare(done);
    ASSERT_EQ(0, svc.SendSysex(&done.request));
    svc.Flush();
    EXPECT_EQ(1, done.calls.load());
    EXPECT_EQ(1, done.completeWhenCalled.load());
    EXPECT_NE(std::this_thread::get_id(), done.thread);
    std::vector<VirtualMidiService::SentPacket> sent = svc.SentPackets();
    ASSERT_EQ(1u, sent.size());
    EXPECT_TRUE(sent[0].sysex);
    EXPECT_EQ((Bytes{0xF0, 0x43, 0x12, 0xF7}), sent[0].bytes);

    // From here on a request is accepted but stays open, even across Flush, until
    // CompleteHeldSysex lets it go.
    svc.SetSysexCompletion(false);
    Completion held;
    prepare(held);
    ASSERT_EQ(0, svc.SendSysex(&held.request));
    svc.Flush();
    EXPECT_EQ(0, held.calls.load());
    EXPECT_EQ(0, held.request.complete.load());
    svc.CompleteHeldSysex();
    svc.Flush();
    EXPECT_EQ(1, held.calls.load());
    EXPECT_EQ(1, held.request.complete.load());

    Completion refused;
    prepare(refused);
    // A source cannot receive, so the request is turned down at once.
    refused.request.destination = svc.AddSource(named("Keys"));
    EXPECT_EQ(kVirtualMidiWrongEndpointType, svc.SendSysex(&refused.request));
    // Completion is still switched off, so a request wrongly kept after its refusal would be
    // completed here and show up in calls.
    svc.CompleteHeldSysex();
    svc.Flush();
    EXPECT_EQ(0, refused.calls.load());
}

// PortDispose must not return while the port's read routine runs, so the routine's owner may be
// deleted right after it; a routine may dispose of its own port without waiting for itself.
TEST_F(VirtualMidiServiceTest, PortDisposeWaitsForARunningReadRoutine)
{
    struct Blocking
    {
        std::atomic<int> entered{0};
        std::atomic<int> release{0};
        std::atomic<int> disposed{0};
        std::atomic<int> callsAfterDispose{0};
        std::atomic<int> calls{0};
    } b;
    auto proc = [](const MidiPacketList*, void* refCon, void*)
    {
        auto* s = static_cast<Blocking*>(refCon);
        // Looked at twice: here it catches a call that begins after PortDispose returned, below it
        // catches PortDispose returning while this call was still running.
        if (s->disposed)
            s->callsAfterDispose++;
        s->calls++;
        s->entered = 1;
        // Keeps the routine running, and with it the delivery thread, until the test has watched
        // the disposer wait.
        while (!s->release)
            std::this_thread::yield();
        if (s->disposed)
            s->callsAfterDispose++;
    };
    MidiEndpointRef source = svc.AddSource(named("Keys"));
    MidiClientRef client = newClient();
    MidiPortRef port = 0;
    ASSERT_EQ(0, svc.InputPortCreate(client, "in", proc, &b, &port));
    ASSERT_EQ(0, svc.PortConnectSource(port, source, nullptr));
    // The first packet occupies the delivery thread while the second waits behind it.
    svc.InjectInput(source, 1, {0xF8});
    svc.InjectInput(source, 2, {0xF8});
    ASSERT_TRUE(waitUntil([&] { return b.entered.load() == 1; }));

    std::thread disposer(
        [&]
        {
            EXPECT_EQ(0, svc.PortDispose(port));
            b.disposed = 1;
        });
    // The count drops before PortDispose returns: the port is taken out first, and only then does
    // the call wait for the running routine.
    ASSERT_TRUE(waitUntil([&] { return svc.OpenPortCount() == 0; })); // the disposer is inside
    std::this_thread::sleep_for(std::chrono::milliseconds(20));       // room for a wrong early return
    b.release = 1;
    disposer.join();
    // Gives the second packet its chance to be delivered before the calls are counted.
    svc.Flush();
    EXPECT_EQ(0, b.callsAfterDispose.load());
    EXPECT_EQ(1, b.calls.load()); // the second packet found the port gone

    struct SelfDisposing
    {
        VirtualMidiService* svc;
        MidiPortRef port;
        // Starts at 1, so that a 0 can only come from PortDispose.
        int result = 1;
    } self{&svc, 0};
    auto disposeSelf = [](const MidiPacketList*, void* refCon, void*)
    {
        auto* s = static_cast<SelfDisposing*>(refCon);
        s->result = s->svc->PortDispose(s->port);
    };
    // self.port is filled in here, before any input can reach the routine that reads it.
    ASSERT_EQ(0, svc.InputPortCreate(client, "in", disposeSelf, &self, &self.port));
    ASSERT_EQ(0, svc.PortConnectSource(self.port, source, nullptr));
    svc.InjectInput(source, 3, {0xF8});
    // If the routine waited for itself, the delivery thread would hang and Flush would not return.
    svc.Flush();
    EXPECT_EQ(0, self.result);
    EXPECT_EQ(0, svc.OpenPortCount());
}

// The choice is made once per process, so each case runs in a fresh child process.
TEST(MidiServiceChoiceDeathTest, EnvironmentVariableSelectsTheVirtualServiceWithItsLoopbackPair)
{
    // This style runs the test binary afresh for each child, where a plain fork would inherit a
    // choice the parent may have made already.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Runs in the child and reports through the exit code: 1 for a wrong number of endpoints, 2
    // for a wrong name, 0 if all fits.
    auto check = [](const char* value, int sources, int destinations)
    {
        if (value != nullptr)
            setenv("TORVEX_MIDI_SERVICE", value, 1);
        else
            unsetenv("TORVEX_MIDI_SERVICE");
        // The variable has to be in place before this call, as the first one settles the choice.
        MidiService& svc = GetMidiService();
        if (svc.GetNumberOfSources() != sources || svc.GetNumberOfDestinations() != destinations)
            std::exit(1);
        KString a, b;
        if (sources > 0 &&
            (svc.ObjectGetStringProperty(svc.GetSource(0), MidiStringProperty::Name, a) != 0 ||
             svc.ObjectGetStringProperty(svc.GetDestination(0), MidiStringProperty::Name, b) != 0 ||
             !(a == kVirtualLoopbackName) || !(b == kVirtualLoopbackName)))
            std::exit(2);
        std::exit(0);
    };
    EXPECT_EXIT(check("virtual", 1, 1), ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(check(nullptr, 0, 0), ::testing::ExitedWithCode(0), "");
    // Expects the same as without the variable: no endpoints and no loopback pair.
    EXPECT_EXIT(check("alsa", 0, 0), ::testing::ExitedWithCode(0), "");
}

TEST(MidiServiceChoiceTest, SetMidiServiceReplacesAndRestoresTheServiceAndCountsGenerations)
{
    MidiService& original = GetMidiService();
    const unsigned int generation = GetMidiServiceGeneration();
    {
        // Installs its own service for the length of this block and puts the previous one back
        // when it is destroyed.
        VirtualMidiServiceScope scope;
        EXPECT_EQ(&scope.service, &GetMidiService());
        // Only a difference is asked for, which is enough to notice that references from the
        // earlier service no longer apply.
        EXPECT_NE(generation, GetMidiServiceGeneration());
    }
    EXPECT_EQ(&original, &GetMidiService());
}

} // namespace
} // namespace Vn
