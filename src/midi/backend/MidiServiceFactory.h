#pragma once

#include "MidiDeviceFactory.h"
#include "MidiService.h"

namespace Vn
{

// The factory of the machine's MIDI service (through the MidiService seam): enumerates its
// sources and destinations, builds their descriptors and display names, and makes port objects.
// One per process: created on first instance(), deleted by OrvikSystem at shutdown, after which
// instance() throws "Cannot re-instanciate MidiServiceFactory!". Its type code 0x4944494D ("MIDI" in
// memory order) is what stored settings name.
class MidiServiceFactory : public MidiDeviceFactory
{
public:
    static constexpr unsigned int kType = 0x4944494D;

    static MidiServiceFactory* instance();
    static int IsInstanceAllocated();

    ~MidiServiceFactory() override;
    void recreateCache(int isInput, KList<MidiDeviceDescriptor*>& list) override;
    // The service's live count (no cache).
    int GetNumDevs(int isInput) override;
    unsigned int GetType() override;
    KString GetTypeName(int isInput) override;
    TMidiDeviceBase* CreateDevice(MidiDeviceDescriptor* d) override;

    // The descriptor of the service's port at index, or null when there is none.
    MidiDeviceDescriptor* CreateDescriptor(int isInput, int index);
    static KString GetNameManufacturerSuffix(const KString& manufacturer);
    // The property's text, or "" when the object has none.
    static KString GetMidiStringProperty(MidiObjectRef object, MidiStringProperty property);

private:
    MidiServiceFactory();
    static MidiServiceFactory* inst;
    static int hadAlreadyBeenDestroyed;
    // Tests make a fresh instance per test; the program never re-creates one.
    friend class MidiServiceFactoryTestAccess;
};

} // namespace Vn
