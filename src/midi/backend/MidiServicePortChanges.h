#pragma once

#include "MidiManagerHooks.h"
#include "MidiService.h"

namespace Vn
{

// What a setup-change notification of the MIDI service tells the manager's hot-plug detector:
// object added and object removed are ports coming and going; everything else is Other.
MidiPortChange PortChangeOf(int messageId);

// The manager's port-change source over the process's MIDI service (GetMidiService(), looked up on
// every call, so a service swapped in by a test is the one used). Registered with the manager
// during static start-up.
class MidiServicePortChangeSource final : public MidiPortChangeSource
{
public:
    int CreateClient(const KString& name, int watchChanges, MidiClientHandle* client) override;
    void DisposeClient(MidiClientHandle client) override;
    int ChangeDescriptor(MidiClientHandle client) override;
    void DispatchChanges(MidiClientHandle client, MidiPortChangeProc proc, void* refCon) override;
};

} // namespace Vn
