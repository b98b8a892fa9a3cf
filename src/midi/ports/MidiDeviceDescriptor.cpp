/*
 * Holds the identity of a port and compares it in two strengths: Matches finds the same port again
 * after its position changed, while IsEqual detects a difference in a snapshot. Type, type name
 * and port objects come from the factory, and a descriptor without one answers with 0, an empty
 * string or null.
 */
#include "MidiDeviceDescriptor.h"

#include "MidiDeviceFactory.h"
#include "UString.h"

namespace Vn
{

MidiDeviceDescriptor::MidiDeviceDescriptor() : factory(nullptr), isInput(0), index(0), duplicateNumber(0) {}

// duplicateNumber starts at 0; the factory numbers ports of the same name once its list is filled.
MidiDeviceDescriptor::MidiDeviceDescriptor(MidiDeviceFactory* factory_, int isInput_, int index_,
                                           const KString& name_, const KString& interface_,
                                           const KString& serial_, const KString& publicName_)
    : factory(factory_), isInput(isInput_), index(index_), name(name_), duplicateNumber(0), serial(serial_),
      interface(interface_), publicName(publicName_)
{
}

MidiDeviceDescriptor::~MidiDeviceDescriptor() = default;

void MidiDeviceDescriptor::AssignFrom(const MidiDeviceDescriptor& other)
{
    factory = other.factory;
    isInput = other.isInput;
    index = other.index;
    name = other.name;
    duplicateNumber = other.duplicateNumber;
    serial = other.serial;
    interface = other.interface;
    publicName = other.publicName;
}

// The copy shares the factory pointer, which neither descriptor owns.
MidiDeviceDescriptor* MidiDeviceDescriptor::Clone() const
{
    MidiDeviceDescriptor* d = new MidiDeviceDescriptor();
    d->AssignFrom(*this);
    return d;
}

int MidiDeviceDescriptor::Matches(const MidiDeviceDescriptor* other) const
{
    if (other == nullptr)
        return 0;
    if (factory != nullptr && other->factory != nullptr && factory != other->factory)
        return 0;
    if ((isInput != 0) != (other->isInput != 0))
        return 0;
    if (!(name == other->name))
        return 0;
    // Only this descriptor's ids are examined, so the result can depend on which side asks.
    // Without ids here, duplicate number 2 matches another 2 even if that one has ids; asked the
    // other way round, the ids differ and the answer is 0.
    if (interface.isEmpty() && serial.isEmpty())
        return duplicateNumber == other->duplicateNumber ? 1 : 0;
    return interface == other->interface && serial == other->serial ? 1 : 0;
}

// Stricter than Matches: position and public name count too, and a null factory equals only
// another null.
int MidiDeviceDescriptor::IsEqual(const MidiDeviceDescriptor* other) const
{
    if (other == nullptr)
        return 0;
    return factory == other->factory && (isInput != 0) == (other->isInput != 0) &&
                   duplicateNumber == other->duplicateNumber && index == other->index &&
                   name == other->name && interface == other->interface && publicName == other->publicName &&
                   serial == other->serial
               ? 1
               : 0;
}

// Afterwards Matches on this descriptor goes by the duplicate number.
void MidiDeviceDescriptor::InvalidateSerialAndInterface()
{
    serial = KString();
    interface = KString();
}

KString MidiDeviceDescriptor::GetName() const
{
    // Numbers 0 (alone) and 1 (first of several) show the plain name, so three ports named Synth
    // read Synth, Synth (2) and Synth (3).
    if (duplicateNumber < 2)
        return name;
    return UString::FormatS2("%s (%d)", name, duplicateNumber);
}

unsigned int MidiDeviceDescriptor::GetType() const
{
    return factory != nullptr ? factory->GetType() : 0;
}

KString MidiDeviceDescriptor::GetTypeName() const
{
    return factory != nullptr ? factory->GetTypeName(isInput) : KString();
}

TMidiDeviceBase* MidiDeviceDescriptor::CreateDevice()
{
    return factory != nullptr ? factory->CreateDevice(this) : nullptr;
}

// The direction is checked before the factory is asked, so a wrong-way request creates no object.
TMidiDeviceBase* MidiDeviceDescriptor::CreateInputDevice()
{
    return isInput ? CreateDevice() : nullptr;
}

TMidiDeviceBase* MidiDeviceDescriptor::CreateOutputDevice()
{
    return isInput ? nullptr : CreateDevice();
}

} // namespace Vn
