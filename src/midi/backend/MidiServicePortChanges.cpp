#include "MidiServicePortChanges.h"

#include "MidiManager.h"

namespace Vn
{

namespace
{

// The routine and value a DispatchChanges call hands the notifications to. The service calls the
// client's notification routine on the dispatching thread, so a per-thread target needs no lock.
struct DispatchTarget
{
    MidiPortChangeProc proc = nullptr;
    void* refCon = nullptr;
};
thread_local DispatchTarget dispatchTarget;

void forwardNotification(const MidiNotification* n, void* /*refCon*/)
{
    if (n != nullptr && dispatchTarget.proc != nullptr)
        dispatchTarget.proc(PortChangeOf(n->messageId), dispatchTarget.refCon);
}

} // namespace

MidiPortChange PortChangeOf(int messageId)
{
    switch (messageId)
    {
    case kMidiMsgObjectAdded:
        return MidiPortChange::Added;
    case kMidiMsgObjectRemoved:
        return MidiPortChange::Removed;
    default:
        return MidiPortChange::Other;
    }
}

int MidiServicePortChangeSource::CreateClient(const KString& name, int watchChanges, MidiClientHandle* client)
{
    MidiClientRef made = 0;
    const int status =
        GetMidiService().ClientCreate(name, watchChanges ? forwardNotification : nullptr, nullptr, &made);
    *client = status == 0 ? made : 0;
    return status;
}

void MidiServicePortChangeSource::DisposeClient(MidiClientHandle client)
{
    GetMidiService().ClientDispose(client);
}

int MidiServicePortChangeSource::ChangeDescriptor(MidiClientHandle client)
{
    return GetMidiService().ClientNotificationDescriptor(client);
}

void MidiServicePortChangeSource::DispatchChanges(MidiClientHandle client, MidiPortChangeProc proc, void* refCon)
{
    const DispatchTarget outer = dispatchTarget;
    dispatchTarget = DispatchTarget{proc, refCon};
    GetMidiService().ClientDispatchNotifications(client);
    dispatchTarget = outer;
}

namespace
{

MidiServicePortChangeSource serviceSource;

// Static start-up: the manager's hot-plug detector watches the process's MIDI service.
[[maybe_unused]] const bool serviceSourceRegistered = (MidiManager::SetPortChangeSource(&serviceSource), true);

} // namespace

} // namespace Vn
