/*
 * Implements the table entries, which pair a port description that stays for the entry's whole
 * life with a port object made on demand. GetDev reaches the CreateDevice of the entry's
 * direction, which asks the descriptor for a port and hands it to adoptDevice; replacing,
 * re-describing or destroying an entry drops the port through deleteDevice. An input entry also
 * stores its message flags, so they outlast the port object and are given to the next one.
 */
#include "MidiManager.h"

namespace Vn
{

namespace
{

// The manager an entry belongs to; entries never create one.
MidiManager* owningManager()
{
    // instance() creates the manager, or throws once it has been deleted, so the check must come
    // first; callers get null instead.
    return MidiManager::IsInstanceAllocated() ? MidiManager::instance() : nullptr;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// MidiManagerDev

MidiManagerDev::MidiManagerDev(MidiDeviceDescriptor* d, int index)
    : index(index), descriptor(d != nullptr ? d->Clone() : new MidiDeviceDescriptor()), pending(0), exists(0),
      present(0), device(nullptr)
{
}

MidiManagerDev::~MidiManagerDev()
{
    deleteDevice();
    delete descriptor;
}

int MidiManagerDev::IsOpen() const
{
    return device != nullptr && device->handle != nullptr ? 1 : 0;
}

KString MidiManagerDev::GetName() const
{
    return descriptor->GetName();
}

unsigned int MidiManagerDev::GetType() const
{
    return descriptor->GetType();
}

TMidiDeviceBase* MidiManagerDev::GetDev()
{
    if (device == nullptr)
        CreateDevice();
    return device;
}

void MidiManagerDev::SetDescriptor(MidiDeviceDescriptor* d)
{
    if (d == nullptr)
        return;
    if (!descriptor->IsEqual(d))
    {
        MidiDeviceDescriptor* old = descriptor;
        descriptor = d->Clone();
        delete old;
    }
    // The port object follows the new description. One of the same type is kept and updated; one
    // of another type, say a virtual port under a service descriptor, is closed and deleted, and
    // the next GetDev makes a new one. A port without a descriptor counts as type 0.
    if (device != nullptr)
    {
        const unsigned int portType = device->descriptor != nullptr ? device->descriptor->GetType() : 0;
        if (portType == d->GetType())
            device->SetDescriptor(d);
        else
            deleteDevice();
    }
}

void MidiManagerDev::SetDescriptor(unsigned int type, int isInput, const KString& name)
{
    MidiManager* m = owningManager();
    MidiDeviceFactory* f = m != nullptr ? m->GetFactory(type) : nullptr;
    // Leaves the port object alone, unlike the other overload; the constructors call this before
    // one exists.
    MidiDeviceDescriptor* old = descriptor;
    descriptor = new MidiDeviceDescriptor(f, isInput, -1, name, KString(), KString(), KString());
    delete old;
}

void MidiManagerDev::ReplaceDevice(TMidiDeviceBase* d)
{
    // The old port goes first, so d must not be the entry's current port.
    deleteDevice();
    if (d != nullptr)
    {
        adoptDevice(d);
        // Gives the new port the entry's description; when the types differ this deletes d, and
        // device is null again.
        SetDescriptor(descriptor);
    }
}

void MidiManagerDev::AssignFrom(const MidiManagerDev& other)
{
    if (&other == this)
        return;
    index = other.index;
    SetDescriptor(other.descriptor);
    pending = other.pending;
    exists = other.exists;
    aliases = other.aliases;
    present = 0;
}

void MidiManagerDev::adoptDevice(TMidiDeviceBase* d)
{
    device = d;
    device->owner = this;
    device->ownerIndex = index;
}

void MidiManagerDev::deleteDevice()
{
    if (device == nullptr)
        return;
    TMidiDeviceBase* d = device;
    // Cleared before Close(), so code that runs during the close already sees an entry without a
    // port.
    device = nullptr;
    d->Close();
    delete d;
}

// ---------------------------------------------------------------------------------------------
// MMDevIn

MMDevIn::MMDevIn(MidiDeviceDescriptor* d, int index)
    : MidiManagerDev(d, index), timingClock(1), activeSensing(1)
{
}

MMDevIn::MMDevIn(unsigned int type, int index, const KString& name)
    : MidiManagerDev(nullptr, index), timingClock(1), activeSensing(1)
{
    SetDescriptor(type, 1, name);
}

void MMDevIn::CreateDevice()
{
    deleteDevice();
    TMidiDeviceBase* made = descriptor->CreateInputDevice();
    if (made == nullptr)
        return;
    TMidiInputBase* in = dynamic_cast<TMidiInputBase*>(made);
    if (in == nullptr)
    {
        // A factory that answers an input descriptor with an output port: nothing to open.
        delete made;
        return;
    }
    adoptDevice(in);
    // The flags go straight to the port: the entry's own setters return early when the value is
    // unchanged, and the new port would never get them.
    in->SetDataListener(owningManager());
    in->SetActiveSensing(activeSensing);
    in->SetTimingClock(timingClock);
}

void MMDevIn::AssignFrom(const MidiManagerDev& other)
{
    const MMDevIn* in = dynamic_cast<const MMDevIn*>(&other);
    if (in != nullptr)
        AssignFrom(*in);
    else
        MidiManagerDev::AssignFrom(other);
}

void MMDevIn::AssignFrom(const MMDevIn& other)
{
    // May delete the port when the types differ; the setters below then only store the flags.
    MidiManagerDev::AssignFrom(other);
    thruList = other.thruList;
    SetTimingClock(other.timingClock);
    SetActiveSensing(other.activeSensing);
}

void MMDevIn::SetTimingClock(int on)
{
    if (on == timingClock)
        return;
    timingClock = on;
    if (TMidiInputBase* in = dynamic_cast<TMidiInputBase*>(device))
        in->SetTimingClock(on);
}

void MMDevIn::SetActiveSensing(int on)
{
    if (on == activeSensing)
        return;
    activeSensing = on;
    if (TMidiInputBase* in = dynamic_cast<TMidiInputBase*>(device))
        in->SetActiveSensing(on);
}

// ---------------------------------------------------------------------------------------------
// MMDevOut

MMDevOut::MMDevOut(MidiDeviceDescriptor* d, int index) : MidiManagerDev(d, index) {}

MMDevOut::MMDevOut(unsigned int type, int index, const KString& name) : MidiManagerDev(nullptr, index)
{
    SetDescriptor(type, 0, name);
}

void MMDevOut::CreateDevice()
{
    deleteDevice();
    TMidiDeviceBase* made = descriptor->CreateOutputDevice();
    if (made != nullptr)
        adoptDevice(made);
}

void MMDevOut::AssignFrom(const MidiManagerDev& other)
{
    const MMDevOut* out = dynamic_cast<const MMDevOut*>(&other);
    // An entry of the other direction hands over the common part only.
    if (out != nullptr)
        AssignFrom(*out);
    else
        MidiManagerDev::AssignFrom(other);
}

void MMDevOut::AssignFrom(const MMDevOut& other)
{
    MidiManagerDev::AssignFrom(other);
}

} // namespace Vn
