#pragma once

#include "MidiDeviceFactory.h"
#include "MidiService.h"
#include "TMidiDeviceBase.h"

#include <cstdint>

namespace Vn
{

extern const KString SFCannotOpenIn; // "Cannot open MIDI input device \"%s\":"
extern const KString SFCannotOpen;   // "Cannot open MIDI output device \"%s\":"

// The backend's client of the MIDI service, "Orvik's MIDI subsystem", made on first use and never
// disposed; 0 when the service refused it (port creation then reports the error).
MidiClientRef GetGlobalMidiClientRef();
// The text of a service error code, or "MIDI ERROR %d".
KString midiGetErrorText(long code);

// An input of the MIDI service. handle holds the source endpoint while open; Start creates the
// input port and connects it, after which the service's read routine feeds
// SplitAndDispatchMidiMessage on the service's thread.
class TMidiInputMac : public TMidiInputBase
{
public:
    explicit TMidiInputMac(MidiDeviceDescriptor* descriptor);
    ~TMidiInputMac() override;

    void OpenImpl() override;
    int CloseImpl(void* handle) override;
    void Start() override;
    void Stop() override;
    int IsStarted() override;

    MidiPortRef inputPort; // 0 while not started

private:
    static void _midiReadProc(const MidiPacketList* list, void* readRefCon, void* connRefCon);
};

// An output of the MIDI service. handle holds the destination endpoint while open. Short messages
// leave at once; SendLong paces its bytes at MIDI wire speed (320 us per byte), queued behind the
// previous SendLong. SendLong is not safe for concurrent calls on one port.
class TMidiOutputMac : public TMidiOutputBase
{
public:
    explicit TMidiOutputMac(MidiDeviceDescriptor* descriptor);
    ~TMidiOutputMac() override;

    void OpenImpl() override;
    int CloseImpl(void* handle) override;
    int SendShort(unsigned char status, unsigned char data1, unsigned char data2) override;
    int SendShort(unsigned int message) override;
    // 1 when at least one packet list was accepted, 0 otherwise; never throws.
    int SendLong(void* data, int length) override;
    // length once the service reported the bytes sent (or the callback stopped the wait); 0 when
    // closed, length <= 0, or the service refused the request or never completed in time.
    int SendLongWait(void* data, int length, TMidiOutWaitCallback* callback) override;

    MidiPortRef outputPort;     // 0 while closed
    MidiTimeStamp nextSendTime; // when the bytes of the previous SendLong end; kept across Close/Open
    MidiTimeStamp ticksPerByte; // 320 us in host time

private:
    static void _completionProc(MidiSysexSendRequest* request);
};

// Adds the MidiMacFactory to the MidiManager once the manager is initialised; registered during
// static start-up.
class MidiPortMac_MMInit : public MidiManagerInitializer
{
public:
    void OnMidiManagerInited() override;
};

} // namespace Vn
