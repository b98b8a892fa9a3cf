#pragma once

#include "KString.h"
#include "MidiAliasBinding.h"

#include <cstdint>

namespace Vn
{

class TMidiAliasChangeListener;
class TMidiRouteChangeListener;

// The hooks through which the layers around the manager join it. The manager includes nothing of
// them: a MIDI backend registers an initializer and a port-change source, the aliases layer an
// alias hook, each during static start-up (MidiManager::AddInitializer, SetPortChangeSource,
// SetAliasHook). The manager never deletes a source or an alias hook.

// A MIDI backend's hook into the MidiManager's life. The manager frees these objects as memory only
// (no destructor runs), so an initializer must hold nothing that needs one.
class MidiManagerInitializer
{
public:
    virtual void OnMidiManagerCreated() {}
    virtual void OnMidiManagerInited() {}
    virtual void OnMidiManagerToBeDeleted() {}

protected:
    ~MidiManagerInitializer() = default;
};

// A client of the machine's MIDI service, as the manager holds it: an opaque non-zero number; 0
// means none.
using MidiClientHandle = std::uint64_t;

// What an announcement of the MIDI service says, as far as the hot-plug detector cares.
enum class MidiPortChange : int
{
    Other = 0,   // anything that does not add or remove a port
    Added = 1,   // a port or client of someone else appeared
    Removed = 2, // a port or client of someone else went away
};
using MidiPortChangeProc = void (*)(MidiPortChange change, void* refCon);

// The machine's MIDI service as the manager sees it: clients that announce ports coming and going.
// Announcements are queued for their client and delivered only by DispatchChanges, on the thread
// that calls it (the hot-plug detector's message queue thread), never by the service itself. Every
// operation may be called from any thread.
class MidiPortChangeSource
{
public:
    // 0 and a new client named name, or a non-zero status. With watchChanges non-zero the client
    // queues announcements of ports coming and going.
    virtual int CreateClient(const KString& name, int watchChanges, MidiClientHandle* client) = 0;
    virtual void DisposeClient(MidiClientHandle client) = 0;
    // A descriptor that becomes readable while announcements of client are queued; -1 for none.
    virtual int ChangeDescriptor(MidiClientHandle client) = 0;
    // Calls proc with refCon for each queued announcement of client, on the calling thread.
    virtual void DispatchChanges(MidiClientHandle client, MidiPortChangeProc proc, void* refCon) = 0;

protected:
    ~MidiPortChangeSource() = default;
};

// The aliases layer as the manager sees it: the alias manager's aliases and the router's routes,
// for binding aliases to the entries and for the inputs' thru lists. Without one registered, the
// entries bind no aliases and have no thru lists. Called on the manager's threads (the message
// thread, and a refresh under the manager's lock).
class MidiAliasHook
{
public:
    // Registers the listeners with the alias manager and the router, creating those that do not
    // exist yet.
    virtual void AddListeners(TMidiAliasChangeListener* aliases, TMidiRouteChangeListener* routes) = 0;
    // Unregisters them from whichever of the two still exists (they may have gone first).
    virtual void RemoveListeners(TMidiAliasChangeListener* aliases, TMidiRouteChangeListener* routes) = 0;
    // list becomes every alias of the alias manager, in its order, removed ones included; 0 (list
    // untouched) when there is no alias manager.
    virtual int FillAllAliases(TMidiAliasBindingList& list) = 0;
    // list becomes the aliases of type whose port is deviceName (compared case-sensitively), in
    // the alias manager's order; 0 (list untouched) when there is no alias manager.
    virtual int FillAliasesOfPort(const KString& deviceName, TAliasType type, TMidiAliasBindingList& list) = 0;
    // list becomes the output aliases that the routes lead to from the input aliases bound to input
    // entry inputIndex, each once, in route order; 0 (list untouched) when there is no router.
    virtual int FillThruList(int inputIndex, TMidiAliasBindingList& list) = 0;

protected:
    ~MidiAliasHook() = default;
};

} // namespace Vn
