/*
 * Carries the backend-independent half of a MIDI port: opening and closing around the backend's
 * OpenImpl and CloseImpl, and cutting received blocks into messages. The handle decides whether a
 * port counts as open, and the registry of open names is kept in step through the descriptor's
 * direction and display name. Output convenience calls end in the backend's three-byte SendShort
 * and in SendLongWait.
 */
#include "TMidiDeviceBase.h"

#include "EH.h"
#include "MidiDeviceDescriptor.h"
#include "MidiDeviceFactory.h"
#include "MidiProtocol.h"
#include "OpenMidiDevices.h"

namespace Vn
{

TMidiDeviceBase::TMidiDeviceBase(MidiDeviceDescriptor* descriptor_)
    : descriptor(descriptor_), handle(nullptr), ownerIndex(0), owner(nullptr)
{
}

TMidiDeviceBase::~TMidiDeviceBase()
{
    // A virtual CloseImpl can no longer reach the derived class from here, so closing must have
    // happened earlier.
    kassert(handle == nullptr);
    delete descriptor;
}

void TMidiDeviceBase::Open()
{
    if (handle != nullptr)
        return;
    {
        KLockGuard guard(lock);
        OpenImpl();
    }
    // Reached only if OpenImpl did not throw, so a failed open leaves no name behind.
    AddOpenMidiDevice(descriptor->isInput, descriptor->GetName());
}

void TMidiDeviceBase::Close()
{
    if (handle != nullptr)
    {
        void* h = handle;
        // Cleared before CloseImpl runs, so a later Close finds null and skips the backend; the
        // saved copy is what gets released.
        handle = nullptr;
        KLockGuard guard(lock);
        CloseImpl(h);
    }
    RemoveOpenMidiDevice(descriptor->isInput, descriptor->GetName());
}

void TMidiDeviceBase::SetDescriptor(MidiDeviceDescriptor* d)
{
    if (d == nullptr || d->IsEqual(descriptor))
        return;
    MidiDeviceDescriptor* copy = d->Clone();
    // An open port that gets a new name (a port object moved to another table entry) must stay
    // registered as open under the name its later Close will remove.
    if (handle != nullptr && descriptor != nullptr)
    {
        const KString oldName = descriptor->GetName();
        const KString newName = copy->GetName();
        if (descriptor->isInput != copy->isInput || !oldName.sameAs(newName))
        {
            RemoveOpenMidiDevice(descriptor->isInput, oldName);
            AddOpenMidiDevice(copy->isInput, newName);
        }
    }
    delete descriptor;
    descriptor = copy;
}

void TMidiDeviceBase::FireMidiErrorEvent(const KString& message) const
{
    if (descriptor != nullptr && descriptor->factory != nullptr)
        descriptor->factory->FireMidiErrorEvent(const_cast<TMidiDeviceBase*>(this), message);
}

TMidiInputBase::TMidiInputBase(MidiDeviceDescriptor* descriptor_)
    : TMidiDeviceBase(descriptor_), dataListener(nullptr), activeSensing(1), timingClock(1)
{
}

int TMidiInputBase::SplitAndDispatchMidiMessage(unsigned long long timeStamp, unsigned char* data, int length)
{
    TMidiDeviceDataListener* listener = dataListener;
    if (listener == nullptr)
        return -1;
    if (data == nullptr || length <= 0)
        return 0;
    int count = 0;
    int pos = 0;
    while (pos < length)
    {
        const int remaining = length - pos;
        unsigned char* msg = data + pos;
        const unsigned char b = msg[0];
        int len = ShortMidiMessageLength(b);
        if (len == 0)
        {
            // System exclusive, an undefined status or data without a status: the run of data
            // bytes that follows, closed by an end of exclusive when one stops it.
            len = 1;
            // F0 01 02 F7 grows from 1 to 3 here, then to 4 with the F7; F0 01 F8 stops at 2 and
            // the F8 becomes its own message.
            while (len < remaining && msg[len] < 0x80)
                ++len;
            if (len < remaining && msg[len] == 0xF7)
                ++len;
        }
        // A message cut off by the block's end goes out short: 90 3C is delivered with length 2
        // rather than 3.
        if (len > remaining)
            len = remaining;
        // Filtered messages still advance the position but are left out of the count.
        const int filtered = (b == 0xFE && activeSensing == 0) || (b == 0xF8 && timingClock == 0);
        if (!filtered)
        {
            listener->OnMidiDeviceMessage(this, timeStamp, msg, len);
            ++count;
        }
        pos += len;
    }
    return count;
}

TMidiOutputBase::TMidiOutputBase(MidiDeviceDescriptor* descriptor_) : TMidiDeviceBase(descriptor_) {}

int TMidiOutputBase::SendShort(unsigned int message)
{
    return SendShort((unsigned char)(message & 0xFF), (unsigned char)((message >> 8) & 0xFF),
                     (unsigned char)((message >> 16) & 0xFF));
}

int TMidiOutputBase::SendLong(void* data, int length)
{
    return SendLongWait(data, length, nullptr);
}

} // namespace Vn
