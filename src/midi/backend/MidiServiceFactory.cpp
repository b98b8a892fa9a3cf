#include "MidiMacFactory.h"

#include "Exception.h"
#include "MidiDeviceDescriptor.h"
#include "MidiManager.h"
#include "MidiPortMac.h"
#include "StringUtils.h"

namespace Vn
{

MidiMacFactory* MidiMacFactory::inst = nullptr;
int MidiMacFactory::hadAlreadyBeenDestroyed = 0;

namespace
{

// An id the service gave as 8 upper-case hex digits; 0 and -1 stand for none.
KString uniqueIdText(std::int32_t id)
{
    if (id == 0 || id == -1)
        return KString();
    return IntToHexLen(id, 8, 8);
}

} // namespace

MidiMacFactory* MidiMacFactory::instance()
{
    if (inst == nullptr)
    {
        if (hadAlreadyBeenDestroyed)
            throw Exception("Cannot re-instanciate MidiMacFactory!");
        inst = new MidiMacFactory();
    }
    return inst;
}

int MidiMacFactory::IsInstanceAllocated()
{
    return inst != nullptr;
}

MidiMacFactory::MidiMacFactory() = default;

MidiMacFactory::~MidiMacFactory()
{
    hadAlreadyBeenDestroyed = 1;
    inst = nullptr;
    if (MidiManager::IsInstanceAllocated())
        MidiManager::instance()->RemoveFactory(this, 0);
}

void MidiMacFactory::recreateCache(int isInput, KList<MidiDeviceDescriptor*>& list)
{
    const int n = GetNumDevs(isInput);
    for (MidiDeviceDescriptor* d : list)
        delete d;
    list.clear();
    for (int i = 0; i < n; i++)
    {
        MidiDeviceDescriptor* d = CreateDescriptor(isInput, i);
        if (d != nullptr)
            list.add(d);
    }
}

int MidiMacFactory::GetNumDevs(int isInput)
{
    MidiService& service = GetMidiService();
    return isInput ? service.GetNumberOfSources() : service.GetNumberOfDestinations();
}

unsigned int MidiMacFactory::GetType()
{
    return kType;
}

KString MidiMacFactory::GetTypeName(int isInput)
{
    return isInput ? "MIDI Input" : "MIDI Output";
}

TMidiDeviceBase* MidiMacFactory::CreateDevice(MidiDeviceDescriptor* d)
{
    if (d == nullptr)
        return nullptr;
    if (d->isInput)
        return new TMidiInputMac(d->Clone());
    return new TMidiOutputMac(d->Clone());
}

MidiDeviceDescriptor* MidiMacFactory::CreateDescriptor(int isInput, int index)
{
    MidiService& service = GetMidiService();
    const MidiEndpointRef endpoint = isInput ? service.GetSource(index) : service.GetDestination(index);
    if (endpoint == 0)
        return nullptr;
    const KString manufacturer = GetMidiStringProperty(endpoint, MidiStringProperty::Manufacturer);
    const KString name = GetMidiStringProperty(endpoint, MidiStringProperty::Name);
    const KString model = GetMidiStringProperty(endpoint, MidiStringProperty::Model);

    KString displayName = name;
    if (!model.isEmpty() && !displayName.contains(model, 1))
    {
        KString withModel = model;
        withModel += " : ";
        withModel += displayName;
        displayName = withModel;
    }
    if (!manufacturer.isEmpty() && !displayName.contains(manufacturer, 1))
        displayName += GetNameManufacturerSuffix(manufacturer);

    std::int32_t entityId = 0;
    std::int32_t deviceId = 0;
    const MidiEntityRef entity = service.EndpointGetEntity(endpoint);
    if (entity != 0)
    {
        if (service.ObjectGetUniqueId(entity, entityId) != 0)
            entityId = 0;
        const MidiDeviceRef device = service.EntityGetDevice(entity);
        if (device == 0 || service.ObjectGetUniqueId(device, deviceId) != 0)
            deviceId = 0;
    }
    return new MidiDeviceDescriptor(this, isInput, index, displayName, uniqueIdText(entityId),
                                    uniqueIdText(deviceId), KString());
}

KString MidiMacFactory::GetNameManufacturerSuffix(const KString& manufacturer)
{
    if (manufacturer.isEmpty())
        return KString();
    KString suffix(" (");
    suffix += manufacturer;
    suffix += ")";
    return suffix;
}

KString MidiMacFactory::GetMidiStringProperty(MidiObjectRef object, MidiStringProperty property)
{
    KString value;
    if (GetMidiService().ObjectGetStringProperty(object, property, value) != 0)
        return KString();
    return value;
}

} // namespace Vn
