/*
 * Turns the endpoints of the current MIDI service into descriptors, and descriptors into openable
 * ports. recreateCache takes the live count, then has CreateDescriptor read each endpoint's names
 * and ids; CreateDevice later builds an input or output from such a descriptor. The service is
 * looked up again on each call, so no endpoint is kept here between calls. The single instance and
 * its destroyed flag are static state shared by instance() and the destructor.
 */
#include "MidiServiceFactory.h"

#include "Exception.h"
#include "MidiDeviceDescriptor.h"
#include "MidiManager.h"
#include "MidiServicePorts.h"
#include "StringUtils.h"

namespace Vn
{

MidiServiceFactory* MidiServiceFactory::inst = nullptr;
int MidiServiceFactory::hadAlreadyBeenDestroyed = 0;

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

MidiServiceFactory* MidiServiceFactory::instance()
{
    if (inst == nullptr)
    {
        if (hadAlreadyBeenDestroyed)
            throw Exception("Cannot re-instanciate MidiServiceFactory!");
        inst = new MidiServiceFactory();
    }
    return inst;
}

int MidiServiceFactory::IsInstanceAllocated()
{
    return inst != nullptr;
}

MidiServiceFactory::MidiServiceFactory() = default;

MidiServiceFactory::~MidiServiceFactory()
{
    // Both statics change before the manager is called, so during RemoveFactory instance() would
    // throw rather than hand out the object being destroyed.
    hadAlreadyBeenDestroyed = 1;
    inst = nullptr;
    if (MidiManager::IsInstanceAllocated())
        MidiManager::instance()->RemoveFactory(this, 0);
}

void MidiServiceFactory::recreateCache(int isInput, KList<MidiDeviceDescriptor*>& list)
{
    const int n = GetNumDevs(isInput);
    // The list owns its descriptors, so pointers taken from it earlier dangle after this call.
    for (MidiDeviceDescriptor* d : list)
        delete d;
    list.clear();
    for (int i = 0; i < n; i++)
    {
        MidiDeviceDescriptor* d = CreateDescriptor(isInput, i);
        // A port without an endpoint is skipped, so list position and port index can differ: if
        // port 1 of 3 yields null, positions 0 and 1 hold ports 0 and 2.
        if (d != nullptr)
            list.add(d);
    }
}

int MidiServiceFactory::GetNumDevs(int isInput)
{
    MidiService& service = GetMidiService();
    return isInput ? service.GetNumberOfSources() : service.GetNumberOfDestinations();
}

unsigned int MidiServiceFactory::GetType()
{
    return kType;
}

KString MidiServiceFactory::GetTypeName(int isInput)
{
    return isInput ? "MIDI Input" : "MIDI Output";
}

TMidiDeviceBase* MidiServiceFactory::CreateDevice(MidiDeviceDescriptor* d)
{
    if (d == nullptr)
        return nullptr;
    // The port gets its own clone, so it doesn't depend on a cached descriptor that recreateCache
    // may delete.
    if (d->isInput)
        return new TMidiServiceInput(d->Clone());
    return new TMidiServiceOutput(d->Clone());
}

MidiDeviceDescriptor* MidiServiceFactory::CreateDescriptor(int isInput, int index)
{
    MidiService& service = GetMidiService();
    const MidiEndpointRef endpoint = isInput ? service.GetSource(index) : service.GetDestination(index);
    if (endpoint == 0)
        return nullptr;
    const KString manufacturer = GetMidiStringProperty(endpoint, MidiStringProperty::Manufacturer);
    const KString name = GetMidiStringProperty(endpoint, MidiStringProperty::Name);
    const KString model = GetMidiStringProperty(endpoint, MidiStringProperty::Model);

    KString displayName = name;
    // Name "Port 1", model "X5" and manufacturer "Acme" give "X5 : Port 1 (Acme)"; a part already
    // contained in the text is not added again.
    if (!model.isEmpty() && !displayName.contains(model, 1))
    {
        KString withModel = model;
        withModel += " : ";
        withModel += displayName;
        displayName = withModel;
    }
    // This tests the text with the model in front, so a manufacturer named within the model adds
    // no suffix either.
    if (!manufacturer.isEmpty() && !displayName.contains(manufacturer, 1))
        displayName += GetNameManufacturerSuffix(manufacturer);

    std::int32_t entityId = 0;
    std::int32_t deviceId = 0;
    const MidiEntityRef entity = service.EndpointGetEntity(endpoint);
    // Without an entity both ids stay 0, which uniqueIdText turns into empty text.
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

KString MidiServiceFactory::GetNameManufacturerSuffix(const KString& manufacturer)
{
    if (manufacturer.isEmpty())
        return KString();
    KString suffix(" (");
    suffix += manufacturer;
    suffix += ")";
    return suffix;
}

KString MidiServiceFactory::GetMidiStringProperty(MidiObjectRef object, MidiStringProperty property)
{
    KString value;
    // On a failure status whatever is in value is dropped, so callers need only test for empty
    // text.
    if (GetMidiService().ObjectGetStringProperty(object, property, value) != 0)
        return KString();
    return value;
}

} // namespace Vn
