#pragma once

#include "KList.h"
#include "KString.h"
#include "MidiChangeListeners.h"
#include "OrvikSystem.h"
#include "TChangeSignal.h"
#include "TMidiAlias.h"

namespace Vn
{

class TIniFile;

// The process-wide owner of all aliases, in creation order. Removed aliases stay in the list with
// type AliasNone and are deleted only with the manager, so pointers to aliases held by the
// MidiManager's entries, the router's routes and alias lists stay valid while the manager lives.
// Before it deletes them, the destructor empties the MidiManager's alias lists and detaches the
// router's routes, whichever of the two still exists.
//
// Keeps one device alias (an alias named like its port) for every port of the MidiManager while
// device-alias maintenance is on (from construction on), and loads and saves the aliases in the
// settings section "MIDI.alias".
//
// Created by instance() (which creates the MidiManager if needed); deleted by OrvikSystem at
// shutdown, after which instance() throws "Cannot re-instantiate TMidiAliasManager!".
//
// Threads: nothing is locked; callers use it from one thread at a time (the message thread, and a
// refresh of the MidiManager). Listeners are called synchronously from the changing call, or from
// the outermost EndUpdate while changes are batched.
class TMidiAliasManager
    : public TMidiDeviceListListener,
      public AutoDelete,
      public TChangeSignal<TMidiAliasChangeListener, &TMidiAliasChangeListener::OnMidiAliasListChanged>
{
public:
    static TMidiAliasManager* instance();
    static int IsInstanceAllocated();

    // addDeviceAliases() while device aliases are maintained.
    void OnMidiDeviceListChanged() override;
    ~TMidiAliasManager() override;

    TMidiAliasManager(const TMidiAliasManager&) = delete;
    TMidiAliasManager& operator=(const TMidiAliasManager&) = delete;

    // Counts and lookups; removed aliases (AliasNone) count in GetCount and sit at their positions.
    int GetCount() const;
    int GetCountOfValid() const;
    int GetCountOfType(TAliasType type) const;
    // Null outside 0..GetCount()-1.
    TMidiAlias* GetAlias(int i) const;
    // -1 when not found (also for null).
    int IndexOfByRef(TMidiAlias* alias) const;
    // The first alias of that type and name, or -1.
    int IndexOf(const KString& name, TAliasType type) const;
    int Exists(const KString& name, TAliasType type) const;
    // The first alias of that type and name. When there is none and create is non-zero, a new one
    // without a device is added (one change signal). With create non-zero the result's projectUse
    // gets bit 0. Null when not found and not created.
    TMidiAlias* GetAliasByName(const KString& name, TAliasType type, int create);

    // Changing operations; each signals a change (FireAliasChangeEvent) when something changed.
    // An existing alias of that type and name gets deviceName; otherwise a new alias. Returns the
    // alias's position.
    int AddAlias(const KString& name, const KString& deviceName, TAliasType type);
    // Appends a new alias and returns its position.
    int AddAliasImpl(const KString& name, const KString& deviceName, TAliasType type);
    // The first alias of type and name gets newName and newDeviceName: 1 when that changed it, 0
    // when both were already equal. A missing alias is added as (newName, newDeviceName, type)
    // when addIfMissing is set (result 1); otherwise 0.
    int ModifyAlias(const KString& name, TAliasType type, const KString& newName,
                    const KString& newDeviceName, bool addIfMissing);
    // Sets the type of the alias at i to AliasNone; 0 when i is out of range or it already was.
    int RemoveAlias(int i);
    // Every alias becomes AliasNone; one signal when any type changed.
    void RemoveAll();

    // list is cleared and receives every alias of type (and, for the second, whose deviceName
    // equals deviceName case-sensitively), in order.
    void FillAliasListByType(TAliasType type, TMidiAliasList& list) const;
    void FillAliasListByDevice(const KString& deviceName, TAliasType type, TMidiAliasList& list) const;
    void ClearProjectUse();

    // Batching (BeginUpdate, EndUpdate) and the change signal come from TChangeSignal.
    void FireAliasChangeEvent() { FireChange(); }
    void AddAliasChangeListener(TMidiAliasChangeListener* l) { AddListener(l); }
    void RemoveAliasChangeListener(TMidiAliasChangeListener* l) { RemoveListener(l); }

    int isMaintainingDeviceAliases() const { return maintainDeviceAliases; }
    // Turning it on makes the device aliases at once and registers with the MidiManager's device
    // list; turning it off only stops following the port list.
    void setMaintainDeviceAliases(int on);
    // Every port of the MidiManager (outputs, then inputs) gets an alias of its display name and
    // direction that stands for it; one notification at the end when anything changed.
    void addDeviceAliases();

    // Reads the section "MIDI.alias" ("Name" + n from 0 up to the first missing or empty name, at
    // most 1024 aliases). A stored alias that exists already takes the stored port; one change
    // signal at the end.
    void loadFromIniFile(TIniFile& file);
    // Writes every alias that is not AliasNone as "Name" + n / "Device" + n, n from 0 without gaps,
    // and deletes the keys of higher numbers left from an earlier save. A device alias (name equal
    // to its port) is skipped unless its port's entry in the MidiManager is open or pending.
    void saveToIniFile(TIniFile& file);

    KList<TMidiAlias*> aliases; // owned, in creation order
    int maintainDeviceAliases;  // device aliases follow the MidiManager's ports

private:
    TMidiAliasManager();
    // Unregisters from the MidiManager, makes the MidiManager and the router let go of the
    // aliases, then deletes them.
    void releaseAliases();

    static TMidiAliasManager* inst;
    static int hadAlreadyBeenDestroyed;
    // Tests make a fresh instance per test; the program never re-creates one.
    friend class TMidiAliasManagerTestAccess;
};

} // namespace Vn
