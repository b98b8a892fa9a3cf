#pragma once

#include "MidiService.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace Vn
{

// An in-process MIDI service: ports that exist only in this program, for tests and for trying the
// program without hardware. Deterministic: nothing changes unless the owner (a test) says so.
// - AddSource/AddDestination/RemoveEndpoint change the enumeration (positions shift down after a
//   removal, as on a real service) and queue added/removed notifications for every client with a
//   notify routine. A removal ends the endpoint's connections, so DeliveryState reports what was
//   scheduled for it as lost, as a real service drops it.
// - Every packet sent (Send, SendSysex) is recorded with its destination, time stamp and bytes,
//   and, after RecordSentBytesTo, also appended to a file.
// - InjectInput hands bytes to the input ports connected to a source, on the service's own
//   delivery thread; a loopback destination re-delivers what is sent to it at its paired source.
// - FailNext makes the next call of one operation fail with a given code.
// - Sysex completions come on the delivery thread (or never, see SetSysexCompletion).
// - The host clock is the monotonic clock unless SetHostTime stops it at a given time.
// - Ports need a client of this service; an output port sends only to destinations it is
//   connected to (Send fails with kVirtualMidiNoConnection otherwise), as ALSA needs.
//
// Threads: every operation may be called from any thread; one mutex guards the state, and it is
// never held while a read, notify or completion routine runs. The delivery thread delivers in the
// order things were queued; PortDispose and PortDisconnectSource wait for a read routine of that
// port that is running on it (unless called from that routine).
class VirtualMidiService : public MidiService
{
public:
    enum class Operation
    {
        ClientCreate,
        InputPortCreate,
        PortConnectSource,
        OutputPortCreate,
        PortConnectDestination,
        Send,
        SendSysex,
    };

    struct EndpointInfo
    {
        KString name;
        KString model;
        KString manufacturer;
        std::int32_t entityId = 0; // 0: the endpoint has no entity
        std::int32_t deviceId = 0; // 0: the entity has no device
    };

    struct SentPacket
    {
        MidiEndpointRef destination;
        MidiTimeStamp timeStamp;
        std::vector<unsigned char> bytes;
        bool sysex;     // sent with SendSysex
        int sendNumber; // which Send or SendSysex call carried it, counted from 1 per service
    };

    VirtualMidiService();
    ~VirtualMidiService() override;

    VirtualMidiService(const VirtualMidiService&) = delete;
    VirtualMidiService& operator=(const VirtualMidiService&) = delete;

    // --- control (tests, and the loopback set-up) ---
    MidiEndpointRef AddSource(const EndpointInfo& info);
    MidiEndpointRef AddDestination(const EndpointInfo& info);
    // A destination and a source of the same name; what is sent to the destination arrives at the
    // source, stamped with the time it was due (the time it was sent when it was due at once).
    void AddLoopbackPair(const KString& name);
    // 1 when the endpoint existed. Its connections end; its reference is never used again.
    int RemoveEndpoint(MidiEndpointRef endpoint);
    // Queues bytes as one packet list from source for the connected input ports (one packet, or
    // several of at most 65535 bytes each). The ports connected when it is delivered receive it.
    void InjectInput(MidiEndpointRef source, MidiTimeStamp timeStamp,
                     const std::vector<unsigned char>& bytes);
    // Waits until everything queued for the delivery thread has been delivered (returns at once
    // on the delivery thread itself).
    void Flush();
    // The next call of operation fails with errorCode (non-zero) and changes nothing.
    void FailNext(Operation operation, int errorCode);
    // false: sysex requests are recorded but held, not completed (a service that hangs).
    void SetSysexCompletion(bool completes);
    // Completes the held sysex requests on the delivery thread (the service finally finishing).
    // Requests still held when the service is deleted are never completed.
    void CompleteHeldSysex();
    // Stops the host clock at time (later calls of GetCurrentHostTime return it); 0 restarts the
    // monotonic clock.
    void SetHostTime(MidiTimeStamp time);
    std::vector<SentPacket> SentPackets() const;
    // Appends the raw bytes of every later Send and SendSysex to the file at path, in the order of
    // the calls, flushed at the end of each call, so that another process (an end-to-end test)
    // sees what the program sent. An empty path stops it. 0 when the file cannot be opened for
    // appending (nothing is recorded then), else 1.
    int RecordSentBytesTo(const std::string& path);
    void ClearSentPackets();
    // Input ports currently connected to source, and output ports connected to destination.
    int ConnectionCount(MidiEndpointRef endpoint) const;
    // Number of ports (input and output) not yet disposed.
    int OpenPortCount() const;

    // --- MidiService ---
    int ClientCreate(const KString& name, MidiNotifyProc notifyProc, void* refCon,
                     MidiClientRef* client) override;
    int ClientDispose(MidiClientRef client) override;
    int ClientNotificationDescriptor(MidiClientRef client) override;
    void ClientDispatchNotifications(MidiClientRef client) override;
    int GetNumberOfSources() override;
    int GetNumberOfDestinations() override;
    MidiEndpointRef GetSource(int index) override;
    MidiEndpointRef GetDestination(int index) override;
    int ObjectGetStringProperty(MidiObjectRef object, MidiStringProperty property, KString& value) override;
    int ObjectGetUniqueId(MidiObjectRef object, std::int32_t& id) override;
    MidiEntityRef EndpointGetEntity(MidiEndpointRef endpoint) override;
    MidiDeviceRef EntityGetDevice(MidiEntityRef entity) override;
    int InputPortCreate(MidiClientRef client, const KString& name, MidiReadProc readProc, void* readRefCon,
                        MidiPortRef* port) override;
    int PortConnectSource(MidiPortRef port, MidiEndpointRef source, void* connRefCon) override;
    int PortDisconnectSource(MidiPortRef port, MidiEndpointRef source) override;
    int PortDispose(MidiPortRef port) override;
    int OutputPortCreate(MidiClientRef client, const KString& name, MidiPortRef* port) override;
    int PortConnectDestination(MidiPortRef port, MidiEndpointRef destination) override;
    int PortDisconnectDestination(MidiPortRef port, MidiEndpointRef destination) override;
    int Send(MidiPortRef port, MidiEndpointRef destination, const MidiPacketList* list) override;
    // Pending until the host clock reaches the latest stamp sent through the connection.
    int DeliveryState(MidiPortRef port, MidiEndpointRef destination) override;
    int SendSysex(MidiSysexSendRequest* request) override;
    MidiTimeStamp GetCurrentHostTime() override;
    MidiTimeStamp ConvertNanosToHostTime(std::uint64_t nanos) override;

private:
    // The implementation's state; declared in the .cpp's terms by the backend's owner.
    struct State;
    State* state;
};

// The error codes the virtual service reports (midiGetErrorText has texts for them).
constexpr int kVirtualMidiInvalidClient = -10830;
constexpr int kVirtualMidiInvalidPort = -10831;
constexpr int kVirtualMidiWrongEndpointType = -10832; // a source where a destination is needed, or vice versa
constexpr int kVirtualMidiNoConnection = -10833;
constexpr int kVirtualMidiUnknownEndpoint = -10834;
constexpr int kVirtualMidiUnknownProperty = -10835; // the object has no such property
constexpr int kVirtualMidiObjectNotFound = -10842;

// The name of the loopback pair the program gets with TORVEX_MIDI_SERVICE=virtual.
extern const char* const kVirtualLoopbackName; // "Virtual Loopback"

} // namespace Vn
