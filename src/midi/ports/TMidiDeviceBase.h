#pragma once

#include "KLock.h"
#include "KString.h"
#include "MidiProtocol.h"

namespace Vn
{

class MidiDeviceDescriptor;
class TMidiInputBase;
class TMidiOutputBase;
class TMidiDeviceBase;

// See TMidiOutputBase::LastSendMark.
struct MidiSendMark
{
    std::uint64_t connection = 0; // which opening of the port the send went through; 0: none known
    MidiTimeStamp lastByteAt = 0; // host time
};

// Receives every message of an input port, on the MIDI service's receive thread. data points into
// the service's receive buffer and is valid only during the call; timeStamp is the service's
// stamp of the received block (host clock, nanoseconds).
class TMidiDeviceDataListener
{
public:
    virtual void OnMidiDeviceMessage(TMidiInputBase* device, unsigned long long timeStamp,
                                     unsigned char* data, int length) = 0;

protected:
    ~TMidiDeviceDataListener() = default;
};

// Errors reported for a port through FireMidiErrorEvent.
class TMidiDeviceErrorListener
{
public:
    virtual void OnMidiDeviceError(TMidiDeviceBase* device, const KString& message) = 0;

protected:
    ~TMidiDeviceErrorListener() = default;
};

// Polled while SendLongWait waits, on the thread that called it; setting *keepWaiting to 0 ends
// the wait early.
class TMidiOutWaitCallback
{
public:
    virtual void OnWaiting(TMidiOutputBase* output, int* keepWaiting) = 0;

protected:
    ~TMidiOutWaitCallback() = default;
};

// One MIDI port that can be opened, used and closed. Wraps the backend's open and close in the
// port's lock and keeps the open-device registry current. The port is open exactly while handle
// is non-null. Owns its descriptor. A backend class must Close() in its own destructor: the base
// destructor only checks that the port is closed.
//
// Threads: Open and Close may be called from different threads; lock (recursive) serialises the
// backend's operations of one port, while handle is tested and cleared before it is taken.
class TMidiDeviceBase
{
public:
    // Takes ownership of descriptor (no copy).
    explicit TMidiDeviceBase(MidiDeviceDescriptor* descriptor);

    TMidiDeviceBase(const TMidiDeviceBase&) = delete;
    TMidiDeviceBase& operator=(const TMidiDeviceBase&) = delete;

    // Opens the port in the service and sets handle; throws EMidiError with a message for the user.
    virtual void OpenImpl() = 0;
    // Releases what OpenImpl (and Start) acquired, given the handle that Close just cleared.
    virtual int CloseImpl(void* handle) = 0;
    virtual ~TMidiDeviceBase();
    virtual void VerifyOpenState() {}

    // Nothing when open; otherwise OpenImpl under lock and registration as open. An EMidiError
    // from OpenImpl passes through; the port then stays closed and unregistered.
    void Open();
    // Closes when open; in every case removes the name from the open-device registry.
    void Close();
    // Nothing for null or an equal descriptor; otherwise stores a copy of d.
    void SetDescriptor(MidiDeviceDescriptor* d);
    void FireMidiErrorEvent(const KString& message) const;

    KLock lock;
    MidiDeviceDescriptor* descriptor; // owned
    void* handle;                     // the service's reference while open; null while closed
    int ownerIndex;                   // free for the owner (the MidiManager: the table index)
    void* owner;                      // free for the owner (the MidiManager: its entry)
};

// An input port: cuts the received byte blocks into single messages and hands each to one data
// listener. Only a started input delivers.
class TMidiInputBase : public TMidiDeviceBase
{
public:
    explicit TMidiInputBase(MidiDeviceDescriptor* descriptor);

    virtual void Start() = 0;
    virtual void Stop() = 0;
    virtual int IsStarted() = 0;
    virtual int GetActiveSensing() { return activeSensing; }
    virtual void SetActiveSensing(int on) { activeSensing = on; }
    virtual int GetTimingClock() { return timingClock; }
    virtual void SetTimingClock(int on) { timingClock = on; }
    virtual void SetDataListener(TMidiDeviceDataListener* l) { dataListener = l; }

    // Called by the backend, on its receive thread, for every block of received bytes: each
    // message goes to the listener with the block's stamp. No running status; a block is never
    // joined with the next; a status byte inside a system exclusive message ends it. Works in
    // place: copies and allocates nothing. Returns the number of messages delivered, or -1 without
    // a listener.
    int SplitAndDispatchMidiMessage(unsigned long long timeStamp, unsigned char* data, int length);

    TMidiDeviceDataListener* dataListener; // not owned
    int activeSensing;                     // non-zero: 0xFE messages are passed on
    int timingClock;                       // non-zero: 0xF8 messages are passed on
};

// An output port. The convenience forms route to the backend's primitives.
//
// SendShort is an overload pair: a class that overrides only one of them hides the other, so it
// adds "using TMidiOutputBase::SendShort;" to keep both callable (and -Woverloaded-virtual quiet).
class TMidiOutputBase : public TMidiDeviceBase
{
public:
    explicit TMidiOutputBase(MidiDeviceDescriptor* descriptor);

    virtual int SendShort(unsigned char status, unsigned char data1, unsigned char data2) = 0;
    // status in the lowest byte, first data byte in the next, second data byte in the third.
    virtual int SendShort(unsigned int message);
    virtual int SendLong(void* data, int length);
    // Sends and waits until the service reports the bytes sent (see the backend for results).
    virtual int SendLongWait(void* data, int length, TMidiOutWaitCallback* callback) = 0;
    virtual int QueuedLongMessages() { return 0; }
    // When the last byte handed to this port so far leaves the wire (host time), for a caller that
    // must not close the port before a long send is out. 0 when the port keeps no schedule: it hands
    // every message to the service at once.
    virtual MidiTimeStamp LastByteLeavesAt() const { return 0; }
    // Long sends leave at percent of the wire speed (MidiSendSpeedNormal: the wire speed), from the
    // next send on. Nothing for a port that keeps no schedule.
    virtual void SetSendSpeed(int percent) { (void)percent; }
    // A mark of the last send this port accepted, to ask DeliveryOf about later: which connection
    // it went through and when its last byte leaves.
    virtual MidiSendMark LastSendMark() const { return MidiSendMark{0, LastByteLeavesAt()}; }
    // What became of the send of mark and of everything this port was handed before it. Pending
    // until its last byte has left; Lost once the destination went or the port was closed (or
    // opened again) in between. A port that keeps no schedule hands everything over at once:
    // Delivered.
    virtual MidiDelivery DeliveryOf(const MidiSendMark& mark)
    {
        (void)mark;
        return MidiDelivery::Delivered;
    }
};

} // namespace Vn
