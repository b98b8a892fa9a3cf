#pragma once

#include "MidiService.h"

namespace Vn
{

// The machine's MIDI service on Linux: the ALSA sequencer. The program's default service.
//
// Clients: every ClientCreate opens a sequencer client of its own, named as asked. Besides those
// the service keeps one client for itself, made on first need and named "Orvik's MIDI service":
// it enumerates and queries the ports of others and sends the system exclusive requests.
//
// Endpoints are the ports of other programs and of the kernel: sources are ports that can be read
// and subscribed for reading, destinations ports that can be written and subscribed for writing.
// The System client, ports that ask not to be exported and every client of this process are left
// out. A count takes a fresh snapshot; positions refer to the snapshot of the last count (the
// first position query takes one itself), and a position whose port has gone gives 0. References
// name the ALSA address (client:port), so they stay valid while the port exists and fail cleanly
// once it has gone.
//
// Properties: Name is the port's name, Model the name of the port's client and Manufacturer the
// name of the sound card for a card's client (none for others). ALSA has no entities or devices:
// the entity of an endpoint is its port (one port is often both a source and a destination, as an
// entity groups an input and an output), the device of an entity is its client. Unique ids: see
// ObjectGetUniqueId.
//
// Sending: each packet becomes sequencer events (AlsaEventCodec.h) from the sending port to the
// destination. A packet stamped in the future is scheduled on a real-time queue of the client at
// its stamp; one stamped now or earlier leaves at once, unless events of the same port are still
// waiting on the queue: then it is queued behind them, so that a port's bytes never overtake each
// other. System exclusive requests are sent from the service's own client, at once; their
// completion routine is called on the service's completion thread once the bytes have been handed
// to the kernel.
//
// Receiving: one reader thread waits on every client of the service. It turns each received event
// into one packet (never joined with another) stamped with the arrival time that the client's
// queue recorded, converted to host time, and calls the port's read routine. The same thread
// turns announcements of the System client into notifications for clients that asked for them:
// object added / removed for a port or client of someone else that starts / exits, property
// changed for their renames; subscriptions and everything about the program's own clients are
// not reported.
//
// Without a sequencer (no device file, module not loaded) every count is 0, every query fails and
// ClientCreate fails with the error ALSA (or the missing device file) gives; nothing waits.
//
// Errors are ALSA's negative error codes (negated errno values); ErrorText gives ALSA's text.
//
// Threads: every operation may be called from any thread. The reader and completion threads start
// with the first client resp. system exclusive request. The destructor stops them (requests not
// yet completed by then never complete); a service that is never deleted, as the program's default
// one, leaves them blocked in their waits at exit, touching nothing of the program's static
// objects.
class AlsaMidiService : public MidiService
{
public:
    // sequencerDevice: the device file that must exist for the service to try ALSA at all (tests
    // name one that does not exist to get a service without a sequencer).
    explicit AlsaMidiService(const char* sequencerDevice = "/dev/snd/seq");
    ~AlsaMidiService() override;

    AlsaMidiService(const AlsaMidiService&) = delete;
    AlsaMidiService& operator=(const AlsaMidiService&) = delete;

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
    // Entities (ports) and devices (clients) have ids; endpoints have none. The ids are ALSA's
    // numbers packed rather than hashed, so that no two share one: an entity's id is
    // 0x01000000 | client << 8 | port, a device's id 0x02000000 | card for the client of a sound
    // card and 0x03000000 | client for any other. They stay the same while the port exists and
    // tell two identical devices apart (their clients differ); a device plugged in again may come
    // back under other numbers, and the manager then still knows it by its name.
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
    int DeliveryState(MidiPortRef port, MidiEndpointRef destination) override;
    int SendSysex(MidiSysexSendRequest* request) override;
    MidiTimeStamp GetCurrentHostTime() override;
    MidiTimeStamp ConvertNanosToHostTime(std::uint64_t nanos) override;
    // Why the service's own client cannot be opened (the missing device file's -ENOENT, -EACCES
    // for a user outside the device's group, or ALSA's error); 0 once it is open.
    int Availability() override;
    // ALSA's text for a negative error code; non-zero for codes ALSA does not know.
    int ErrorText(int code, KString& text) override;

private:
    struct State;
    State* state;
};

} // namespace Vn
