#pragma once

#include "KString.h"

namespace Vn
{

class MidiDeviceFactory;
class TMidiDeviceBase;

// Identity of one MIDI port of some MIDI service: which factory found it, its direction, its
// position in the service's enumeration, its display name and the unique ids that let the port be
// recognised again after ports came and went. A plain value: not synchronised, one owner each (a
// factory's cache, a caller's copy, a port object or a manager entry).
class MidiDeviceDescriptor
{
public:
    MidiDeviceDescriptor();
    // Note the order: interface before serial.
    MidiDeviceDescriptor(MidiDeviceFactory* factory, int isInput, int index, const KString& name,
                         const KString& interface, const KString& serial, const KString& publicName);
    virtual void AssignFrom(const MidiDeviceDescriptor& other);
    virtual ~MidiDeviceDescriptor();
    // A copy that the caller owns.
    virtual MidiDeviceDescriptor* Clone() const;
    // 1 when both describe the same port: same factory (a missing factory matches any), same
    // direction and name, and the same ids, or the same duplicate number when this one has none.
    // The position plays no part.
    virtual int Matches(const MidiDeviceDescriptor* other) const;
    // 1 when every field that identifies a snapshot entry is equal.
    virtual int IsEqual(const MidiDeviceDescriptor* other) const;

    void InvalidateSerialAndInterface();
    // name, or "name (n)" for the second, third ... port of one name.
    KString GetName() const;
    unsigned int GetType() const;
    KString GetTypeName() const;
    // New closed port objects for this port (the caller owns them); null without a factory or,
    // for the two directed forms, for the other direction.
    TMidiDeviceBase* CreateDevice();
    TMidiDeviceBase* CreateInputDevice();
    TMidiDeviceBase* CreateOutputDevice();

    MidiDeviceFactory* factory; // not owned; null for a port known only from stored settings
    int isInput;
    int index; // -1 for a port known only from stored settings
    KString name;
    int duplicateNumber;
    KString serial;    // the device's unique id as 8 upper-case hex digits, or ""
    KString interface; // the entity's unique id as 8 upper-case hex digits, or ""
    KString publicName;
};

} // namespace Vn
