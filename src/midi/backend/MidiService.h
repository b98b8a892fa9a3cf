#pragma once

#include "KString.h"
#include "MidiProtocol.h"

#include <atomic>
#include <cstdint>

namespace Vn
{

// The MIDI service seam: the few operations of the machine's MIDI service that the backend's
// factory and ports use. The ALSA sequencer service implements them for real ports; the virtual
// service (VirtualMidiService.h) implements them in-process for tests and for trying the program
// without hardware. GetMidiService() gives the one the process uses.
//
// References are opaque non-zero numbers; 0 means none. Results of type int are 0 for success or a
// negative error code that midiGetErrorText turns into a text. Every operation may be called from
// any thread.

using MidiObjectRef = std::uint64_t;
using MidiClientRef = MidiObjectRef;
using MidiPortRef = MidiObjectRef;
using MidiEndpointRef = MidiObjectRef;
using MidiEntityRef = MidiObjectRef;
using MidiDeviceRef = MidiObjectRef;

// Packet lists: a count followed by packets that follow each other without alignment (the next
// packet starts right after the previous one's data). A packet's time stamp says when its bytes
// are to leave (0 or a time not in the future: at once) or when they arrived.
#pragma pack(push, 1)
struct MidiPacket
{
    MidiTimeStamp timeStamp;
    std::uint16_t length;
    unsigned char data[256]; // really `length` bytes; a packet may hold more than 256
};
struct MidiPacketList
{
    std::uint32_t numPackets;
    MidiPacket packet[1]; // really numPackets packets, packed
};
#pragma pack(pop)

// Bytes a packet list needs besides its data: its count plus one packet header per packet.
constexpr int kMidiPacketListHeaderSize = sizeof(std::uint32_t);
constexpr int kMidiPacketHeaderSize = sizeof(MidiTimeStamp) + sizeof(std::uint16_t);

// Empties list; returns its first packet.
MidiPacket* MidiPacketListInit(MidiPacketList* list);
// Appends a packet at cur (the value of the previous call) and returns the next packet, or null
// when the packet does not fit into listSize bytes counted from list (the list is unchanged).
// A packet holds 0 to 65535 bytes; a longer one never fits.
MidiPacket* MidiPacketListAdd(MidiPacketList* list, int listSize, MidiPacket* cur, MidiTimeStamp time,
                              int length, const unsigned char* data);
// The packet after p.
MidiPacket* MidiPacketNext(const MidiPacket* p);
// The bytes list occupies: its count and all its packets.
int MidiPacketListSize(const MidiPacketList* list);

// Called on a thread of the service with each received packet list of a connected source;
// readRefCon is the input port's value, connRefCon the connection's. The list is valid during the
// call only.
using MidiReadProc = void (*)(const MidiPacketList* list, void* readRefCon, void* connRefCon);

// Setup-change notifications of a client (see MidiService::ClientCreate).
enum MidiNotificationId
{
    kMidiMsgSetupChanged = 1,
    kMidiMsgObjectAdded = 2,   // a port or client of someone else appeared
    kMidiMsgObjectRemoved = 3, // a port or client of someone else went away
    kMidiMsgPropertyChanged = 4,
    kMidiMsgThruConnectionsChanged = 5,
    kMidiMsgSerialPortOwnerChanged = 6,
    kMidiMsgIOError = 7,
};
struct MidiNotification
{
    int messageId;
};
using MidiNotifyProc = void (*)(const MidiNotification* notification, void* refCon);

// A system exclusive send with completion. The service calls completionProc once, on a thread of
// its own, after setting complete; from that call on the service no longer touches the request,
// so the routine may free it. The sender may poll complete from its own thread meanwhile (hence
// atomic); the request must stay valid until completionProc has been called.
struct MidiSysexSendRequest;
using MidiCompletionProc = void (*)(MidiSysexSendRequest* request);
struct MidiSysexSendRequest
{
    MidiEndpointRef destination = 0;
    const unsigned char* data = nullptr;
    std::uint32_t bytesToSend = 0;
    std::atomic<int> complete{0};
    MidiCompletionProc completionProc = nullptr;
    void* completionRefCon = nullptr;
};

// DeliveryState: scheduled bytes still wait to leave.
constexpr int kMidiDeliveryPending = 1;

enum class MidiStringProperty
{
    Name,
    Manufacturer,
    Model,
};

class MidiService
{
public:
    virtual ~MidiService() = default;

    // A client of the service. With a notifyProc, the client's setup-change notifications are
    // queued; they are delivered by ClientDispatchNotifications on the thread that watches
    // ClientNotificationDescriptor (the message queue thread), never by the service itself.
    virtual int ClientCreate(const KString& name, MidiNotifyProc notifyProc, void* refCon,
                             MidiClientRef* client) = 0;
    virtual int ClientDispose(MidiClientRef client) = 0;
    // A descriptor that becomes readable while notifications of client are queued; -1 for none.
    virtual int ClientNotificationDescriptor(MidiClientRef client) = 0;
    // Calls the client's notifyProc for each queued notification, on the calling thread.
    virtual void ClientDispatchNotifications(MidiClientRef client) = 0;

    // Live enumeration of the ports of others: sources (we receive from) and destinations (we send
    // to). 0 for a position that does not exist (any more).
    virtual int GetNumberOfSources() = 0;
    virtual int GetNumberOfDestinations() = 0;
    virtual MidiEndpointRef GetSource(int index) = 0;
    virtual MidiEndpointRef GetDestination(int index) = 0;

    // 0 and the value, or non-zero when the object has no such property (value then "").
    virtual int ObjectGetStringProperty(MidiObjectRef object, MidiStringProperty property,
                                        KString& value) = 0;
    // The unique id of an endpoint, entity or device: 0 and the id, or non-zero when there is none.
    virtual int ObjectGetUniqueId(MidiObjectRef object, std::int32_t& id) = 0;
    // The owning entity of an endpoint and the device of an entity; 0 when there is none.
    virtual MidiEntityRef EndpointGetEntity(MidiEndpointRef endpoint) = 0;
    virtual MidiDeviceRef EntityGetDevice(MidiEntityRef entity) = 0;

    virtual int InputPortCreate(MidiClientRef client, const KString& name, MidiReadProc readProc,
                                void* readRefCon, MidiPortRef* port) = 0;
    virtual int PortConnectSource(MidiPortRef port, MidiEndpointRef source, void* connRefCon) = 0;
    // After PortDisconnectSource and PortDispose return, the port's read routine is not running
    // for that source (resp. at all) and will not be called for it again.
    virtual int PortDisconnectSource(MidiPortRef port, MidiEndpointRef source) = 0;
    virtual int PortDispose(MidiPortRef port) = 0;
    virtual int OutputPortCreate(MidiClientRef client, const KString& name, MidiPortRef* port) = 0;
    // An output port sends to destinations it is connected to; a destination without a connected
    // port may drop what is sent to it. Disposing a port drops its connections.
    virtual int PortConnectDestination(MidiPortRef port, MidiEndpointRef destination) = 0;
    virtual int PortDisconnectDestination(MidiPortRef port, MidiEndpointRef destination) = 0;
    // Schedules every packet of list for its time stamp, for the destination.
    virtual int Send(MidiPortRef port, MidiEndpointRef destination, const MidiPacketList* list) = 0;
    // What became of what port sent to destination: 0 when nothing of it waits to leave any more
    // and the connection PortConnectDestination made still stands (so the destination has been
    // there all along); kMidiDeliveryPending while some of it is still scheduled; a negative error
    // code when the connection is gone (the destination went, and what still waited for it was
    // dropped) or was never made.
    virtual int DeliveryState(MidiPortRef port, MidiEndpointRef destination) = 0;
    // Queues the request's bytes for its destination. 0: completionProc will be called once; any
    // other result: the request was refused and is not touched again.
    virtual int SendSysex(MidiSysexSendRequest* request) = 0;

    virtual MidiTimeStamp GetCurrentHostTime() = 0;
    virtual MidiTimeStamp ConvertNanosToHostTime(std::uint64_t nanos) = 0;

    // 0 when the service can be used; otherwise the negative error code that says why not (no
    // sequencer on the machine, or the user may not use it), which ErrorText turns into a text.
    // May connect to the service to find out.
    virtual int Availability() { return 0; }

    // The service's own text for an error code it reports: 0 and the text, or non-zero when it has
    // none (midiGetErrorText then says "MIDI ERROR %d").
    virtual int ErrorText(int code, KString& text)
    {
        (void)code;
        text = KString();
        return -1;
    }
};

// The process's MIDI service, chosen on first use: the virtual service with a loopback pair of
// ports when the environment variable TORVEX_MIDI_SERVICE is "virtual", otherwise the machine's
// service. Never null. With the virtual service, TORVEX_VIRTUAL_MIDI_RECORD may name a file to
// which every byte sent to a port is appended (the end-to-end tests read what the program sent).
// Otherwise TORVEX_ALSA_SEQUENCER_DEVICE, a test hook, may name the sequencer's device file in
// place of /dev/snd/seq; a file that does not exist gives a machine without a sequencer.
MidiService& GetMidiService();
// Replaces the process's service (tests); the caller keeps ownership and must restore the
// previous one (returned) before deleting it. Null goes back to the default choice. Objects of the
// service (clients, ports) do not carry over: whoever caches them compares GetMidiServiceGeneration.
MidiService* SetMidiService(MidiService* service);
// Changes with every SetMidiService; a reference cached under another generation belongs to a
// service that may be gone.
unsigned int GetMidiServiceGeneration();

} // namespace Vn
