#pragma once

#include "MidiDeviceFactory.h"
#include "MidiManagerHooks.h"
#include "MidiService.h"
#include "TMidiDeviceBase.h"

#include <cstdint>

namespace Vn
{

extern const KString SFCannotOpenIn; // "Cannot open MIDI input device \"%s\":"
extern const KString SFCannotOpen;   // "Cannot open MIDI output device \"%s\":"

// The backend's client of the MIDI service, "Orvik's MIDI subsystem", made on first use and never
// disposed; 0 when the service refused it (port creation then reports the error, and the next call
// tries again). A client made on a service that has since been replaced (SetMidiService) is
// forgotten and a new one made on the current service.
MidiClientRef GetGlobalMidiClientRef();
// The text of a service error code, or "MIDI ERROR %d".
KString midiGetErrorText(long code);

// An input of the MIDI service. handle holds the source endpoint while open; Start creates the
// input port and connects it, after which the service's read routine feeds
// SplitAndDispatchMidiMessage on the service's thread. Once Stop or Close has returned, the read
// routine no longer runs for this port, so the object may be deleted. The port works with the
// service that was current when it was opened; close it before that service goes.
class TMidiServiceInput : public TMidiInputBase
{
public:
    explicit TMidiServiceInput(MidiDeviceDescriptor* descriptor);
    ~TMidiServiceInput() override;

    void OpenImpl() override;
    int CloseImpl(void* handle) override;
    void Start() override;
    void Stop() override;
    int IsStarted() override;

    MidiPortRef inputPort; // 0 while not started

private:
    static void _midiReadProc(const MidiPacketList* list, void* readRefCon, void* connRefCon);

    MidiService* service; // the service the port was opened on; null before the first open
};

// An output of the MIDI service. handle holds the destination endpoint while open; the output port
// is connected to it from open to close. Short messages leave at once; SendLong paces its bytes at
// MIDI wire speed (MidiWireNanosPerByte, or slower after SetSendSpeed), queued behind the previous
// SendLong. A system exclusive message leaves in pieces of at most kPacedPieceBytes, each at its
// place on the wire, so that an interface with a small buffer gets the bytes no faster than it can
// pass them on. SendLong is not safe for concurrent calls on one port. The port works with the
// service that was current when it was opened; close it before that service goes.
class TMidiServiceOutput : public TMidiOutputBase
{
public:
    explicit TMidiServiceOutput(MidiDeviceDescriptor* descriptor);
    ~TMidiServiceOutput() override;

    void OpenImpl() override;
    int CloseImpl(void* handle) override;
    int SendShort(unsigned char status, unsigned char data1, unsigned char data2) override;
    int SendShort(unsigned int message) override;
    // 1 when at least one packet list was accepted, 0 otherwise; never throws.
    int SendLong(void* data, int length) override;
    // length once the service reported the bytes sent (or the callback stopped the wait); 0 when
    // closed, length <= 0, or the service refused the request or never completed in time.
    // Without a callback the wait is limited to the bytes' wire time (length x MidiWireNanosPerByte) plus a grace
    // of 5 s: the bytes may not have left then, so the result is 0. Whichever of the sender and the
    // service's completion lets go of the send block last frees it.
    int SendLongWait(void* data, int length, TMidiOutWaitCallback* callback) override;

    // The grace of SendLongWait's time limit in milliseconds (tests shorten it); returns the
    // previous value.
    static unsigned int SetSendLongWaitGrace(unsigned int ms);

    // nextSendTime: SendLong paces every message behind the previous one.
    MidiTimeStamp LastByteLeavesAt() const override { return nextSendTime; }
    void SetSendSpeed(int percent) override;
    MidiSendMark LastSendMark() const override { return MidiSendMark{connection, nextSendTime}; }
    // Asks the service (DeliveryState) once the last byte's time has come.
    MidiDelivery DeliveryOf(const MidiSendMark& mark) override;

    // The most bytes of a system exclusive message that leave together: 5 ms of the wire at
    // normal speed, a quarter of the 64-byte buffers of cheap interfaces.
    static constexpr int kPacedPieceBytes = 16;

    MidiPortRef outputPort;     // 0 while closed
    MidiTimeStamp nextSendTime; // when the bytes of the previous SendLong end; kept across Close/Open
    MidiTimeStamp ticksPerByte; // the time of one byte at the send speed, in host time
    std::uint64_t connection;   // which opening this is (unique in the process); 0 while closed

private:
    static void _completionProc(MidiSysexSendRequest* request);

    MidiService* service; // the service the port was opened on; null before the first open
};

// Adds the MidiServiceFactory to the MidiManager once the manager is initialised; registered during
// static start-up.
class MidiServicePorts_MMInit final : public MidiManagerInitializer
{
public:
    void OnMidiManagerInited() override;
};

} // namespace Vn
