#include "OpenMidiDevices.h"

#include "KLock.h"
#include "StringUtils.h"
#include "TStringList.h"
#include "UString.h"

#include <atomic>

namespace Vn
{

namespace
{

// All constant-initialised, so they are valid before any static constructor of another file runs.
std::atomic<KLock*> openMidiListLock{nullptr};
TStringList* OpenInDevices = nullptr;
TStringList* OpenOutDevices = nullptr;
std::atomic<int> midiShareObjectsFreed{0};

// The lock, made on first use. Two threads racing for the first use agree on one lock.
KLock* registryLock()
{
    KLock* l = openMidiListLock.load(std::memory_order_acquire);
    if (l != nullptr)
        return l;
    KLock* fresh = new KLock();
    if (openMidiListLock.compare_exchange_strong(l, fresh, std::memory_order_acq_rel))
        return fresh;
    delete fresh;
    return l;
}

// Holds the registry's lock for a scope; holds nothing once the registry was freed.
class RegistryGuard
{
public:
    RegistryGuard() { midiShareMidiListLockEnter(); }
    ~RegistryGuard() { midiShareMidiListLockLeave(); }
    RegistryGuard(const RegistryGuard&) = delete;
    RegistryGuard& operator=(const RegistryGuard&) = delete;
};

KString withoutSpaces(const KString& s)
{
    KString out;
    out.setCapacity(s.length());
    const char* p = s.c_str();
    for (int i = 0; i < s.length(); ++i)
    {
        if (p[i] != ' ')
            out.append(p[i]);
    }
    return out;
}

// Frees the registry when the program ends, after the application has closed its ports.
struct TMIDIDevicesBufferDeleter
{
    ~TMIDIDevicesBufferDeleter() { FreeMidiDevListBuffer(); }
};

TMIDIDevicesBufferDeleter static_TMIDIDevicesBuffer_deleter;

} // namespace

const char* const VirtualMidiDevices[] = {
    "LB1",           "LB2",    "LB3",           "LB4",   "MIDI Yoke Junction:",
    "MIDI Yoke NT:", "LoopBE", "Sonic Foundry", "Maple", nullptr};

// Static start-up may run these before or after the initialisers of other files: ResourceString
// keeps its state in function-local statics and KString's empty text is constant-initialised.
const KString SF_WouldBecomeVirtualLoop =
    UString::ResourceString("Opening \"%s\" would create a virtual feedback loop !");
const KString SUnspecifiedError = UString::ResourceString("Unspecified error");

void midiShareMidiListLockEnter()
{
    if (midiShareObjectsFreed.load(std::memory_order_acquire))
        return;
    registryLock()->Enter();
}

void midiShareMidiListLockLeave()
{
    if (midiShareObjectsFreed.load(std::memory_order_acquire))
        return;
    KLock* l = openMidiListLock.load(std::memory_order_acquire);
    if (l != nullptr)
        l->Leave();
}

TStringList* getMidiDevList(int isInput, int create)
{
    if (midiShareObjectsFreed.load(std::memory_order_acquire))
        return nullptr;
    TStringList** slot;
    if (isInput == 1)
        slot = &OpenInDevices;
    else if (isInput == 0)
        slot = &OpenOutDevices;
    else
        return nullptr;
    if (*slot == nullptr && create)
        *slot = new TStringList();
    return *slot;
}

void AddOpenMidiDevice(int isInput, const KString& name)
{
    RegistryGuard guard;
    TStringList* list = getMidiDevList(isInput, 1);
    if (list != nullptr && list->IndexOfIgnoreCase(name) < 0)
        list->Add(name);
}

void RemoveOpenMidiDevice(int isInput, const KString& name)
{
    RegistryGuard guard;
    TStringList* list = getMidiDevList(isInput, 0);
    if (list == nullptr)
        return;
    int i = list->IndexOfIgnoreCase(name);
    if (i >= 0)
    {
        // TStringList has no line removal: rebuild it without line i, keeping the order and tags.
        TStringList rest;
        rest.SetCapacity(list->Count() - 1);
        for (int k = 0; k < list->Count(); ++k)
        {
            if (k != i)
                rest.Add(list->Get(k), list->GetTag(k));
        }
        list->Assign(rest);
    }
}

int IsMidiDeviceOpen(int isInput, const KString& name)
{
    RegistryGuard guard;
    TStringList* list = getMidiDevList(isInput, 0);
    return list != nullptr && list->IndexOfIgnoreCase(name) >= 0 ? 1 : 0;
}

void FreeMidiDevListBuffer()
{
    if (midiShareObjectsFreed.load(std::memory_order_acquire))
        return;
    KLock* l = registryLock();
    l->Enter();
    midiShareObjectsFreed.store(1, std::memory_order_release);
    delete OpenInDevices;
    OpenInDevices = nullptr;
    delete OpenOutDevices;
    OpenOutDevices = nullptr;
    l->Leave();
    openMidiListLock.store(nullptr, std::memory_order_release);
    delete l;
}

int IsMidiDeviceVirtualDriver(const KString& name)
{
    for (int i = 0; VirtualMidiDevices[i] != nullptr; ++i)
    {
        if (name.startsWith(KString(VirtualMidiDevices[i])))
            return 1;
    }
    return 0;
}

int WouldBecomeVirtualMidiLoop(int isInput, const KString& name)
{
    if (midiShareObjectsFreed.load(std::memory_order_acquire) || (isInput != 0 && isInput != 1))
        return 0;
    if (!IsMidiDeviceVirtualDriver(name))
        return 0;
    return IsMidiDeviceOpen(isInput ? 0 : 1, name);
}

int EqualMidiDeviceName(const KString& a, const KString& b)
{
    return withoutSpaces(LowerCase(a)) == withoutSpaces(LowerCase(b)) ? 1 : 0;
}

} // namespace Vn
