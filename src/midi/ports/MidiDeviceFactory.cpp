#include "MidiDeviceFactory.h"

#include "KTime.h"
#include "MidiDeviceDescriptor.h"
#include "TMidiDeviceBase.h"
#include "TStringList.h"
#include "UString.h"

namespace Vn
{

namespace
{

// A snapshot serves every query that follows the previous one within this time.
constexpr int kSnapshotLifetimeMs = 1500;

// Numbers the ports of one direction that share a name: the first keeps 0 when it is alone and
// becomes 1 otherwise, the later ones 2, 3 ... Same-named ports that also carry the same ids
// (endpoints of one entity) are collected in twins.
void numberDuplicates(KList<MidiDeviceDescriptor*>& list, KList<MidiDeviceDescriptor*>& twins)
{
    for (int j = 0; j < list.count(); ++j)
    {
        MidiDeviceDescriptor* d = list.get(j);
        if (d == nullptr)
            continue;
        d->duplicateNumber = 0;
        for (int k = 0; k < j; ++k)
        {
            MidiDeviceDescriptor* e = list.get(k);
            if (e == nullptr || !(e->name == d->name))
                continue;
            if (e->duplicateNumber == 0)
                e->duplicateNumber = 1;
            ++d->duplicateNumber;
            if (!d->serial.isEmpty() && d->Matches(e))
            {
                if (twins.indexOf(d) < 0)
                    twins.add(d);
                if (twins.indexOf(e) < 0)
                    twins.add(e);
            }
        }
        if (d->duplicateNumber > 0)
            ++d->duplicateNumber;
    }
}

} // namespace

EMidiError::EMidiError(const KString& message) : Exception(message) {}

// The AutoDelete base registers the factory with OrvikSystem, which deletes it at shutdown.
MidiDeviceFactory::MidiDeviceFactory() : lastQueryTime(0), errorListener(nullptr) {}

MidiDeviceFactory::~MidiDeviceFactory()
{
    SetCacheCount(0, 0, 0);
    SetCacheCount(1, 0, 0);
}

void MidiDeviceFactory::requireCache()
{
    const int old = lastQueryTime;
    // One millisecond ahead of the clock: 0 is reserved for "rebuild at the next query", and the
    // clock reads 0 during the process's first millisecond, when a query must still start a
    // snapshot that the next one reuses.
    const unsigned int now = getMilliTime() + 1u;
    lastQueryTime = (int)now;
    // The difference in unsigned arithmetic: a clock that went back gives a negative int.
    const int elapsed = (int)(now - (unsigned int)old);
    if (old != 0 && elapsed >= 0 && elapsed < kSnapshotLifetimeMs)
        return;

    KLockGuard guard(lock);
    KList<MidiDeviceDescriptor*> twins;
    recreateCache(0, outputs);
    numberDuplicates(outputs, twins);
    recreateCache(1, inputs);
    numberDuplicates(inputs, twins);
    for (MidiDeviceDescriptor* d : twins)
    {
        d->name = UString::FormatS2("%s %d", d->name, d->duplicateNumber);
        d->duplicateNumber = 0;
    }
}

int MidiDeviceFactory::GetNumDevs(int isInput)
{
    requireCache();
    KLockGuard guard(lock);
    return isInput ? inputs.count() : outputs.count();
}

MidiDeviceDescriptor* MidiDeviceFactory::getDevice(bool isInput, int index)
{
    requireCache();
    KLockGuard guard(lock);
    KList<MidiDeviceDescriptor*>& cache = isInput ? inputs : outputs;
    if (index < 0 || index >= cache.count())
        return nullptr;
    return cache.get(index);
}

void MidiDeviceFactory::GetDeviceList(int isInput, KList<MidiDeviceDescriptor*>& list)
{
    requireCache();
    KLockGuard guard(lock);
    KList<MidiDeviceDescriptor*>& cache = isInput ? inputs : outputs;
    const int n = cache.count();
    if (list.getCapacity() < n)
        list.setCapacity(n, 1);
    for (int j = 0; j < n; ++j)
    {
        MidiDeviceDescriptor* src = cache.get(j);
        MidiDeviceDescriptor* copy = src != nullptr ? src->Clone() : nullptr;
        if (j < list.count())
        {
            delete list.get(j);
            list.setItem(j, copy);
        }
        else
        {
            list.add(copy);
        }
    }
    for (int j = list.count() - 1; j >= n; --j)
    {
        delete list.get(j);
        list.remove(j);
    }
}

void MidiDeviceFactory::GetDeviceList(int isInput, TStringList& list)
{
    fillNameList(isInput, list, 0);
}

void MidiDeviceFactory::GetPublicDeviceNameList(int isInput, TStringList& list)
{
    fillNameList(isInput, list, 1);
}

void MidiDeviceFactory::fillNameList(int isInput, TStringList& list, int publicNames)
{
    requireCache();
    KLockGuard guard(lock);
    KList<MidiDeviceDescriptor*>& cache = isInput ? inputs : outputs;
    list.Clear();
    list.SetCapacity(cache.count());
    for (MidiDeviceDescriptor* d : cache)
    {
        if (d == nullptr)
            continue;
        if (!publicNames)
            list.Add(d->GetName(), d->index);
        else if (!d->publicName.isEmpty())
            list.Add(d->publicName, d->index);
    }
}

void MidiDeviceFactory::SetCacheCount(int isInput, int count, int fillWithNull)
{
    KLockGuard guard(lock);
    KList<MidiDeviceDescriptor*>& cache = isInput ? inputs : outputs;
    if (count < 0)
        count = 0;
    for (int j = cache.count() - 1; j >= count; --j)
    {
        delete cache.get(j);
        cache.remove(j);
    }
    if (fillWithNull)
    {
        while (cache.count() < count)
            cache.add(nullptr);
    }
}

TMidiDeviceBase* MidiDeviceFactory::CreateInputDevice(MidiDeviceDescriptor* d)
{
    return d != nullptr && d->isInput ? CreateDevice(d) : nullptr;
}

TMidiDeviceBase* MidiDeviceFactory::CreateOutputDevice(MidiDeviceDescriptor* d)
{
    return d != nullptr && !d->isInput ? CreateDevice(d) : nullptr;
}

void MidiDeviceFactory::FireMidiErrorEvent(TMidiDeviceBase* device, const KString& message)
{
    if (errorListener != nullptr)
        errorListener->OnMidiDeviceError(device, message);
}

} // namespace Vn
