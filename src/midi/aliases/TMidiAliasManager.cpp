#include "TMidiAliasManager.h"

#include "Exception.h"
#include "MidiManager.h"
#include "TIniFile.h"
#include "TMidiRouter.h"

#include <vector>

namespace Vn
{

TMidiAliasManager* TMidiAliasManager::inst = nullptr;
int TMidiAliasManager::hadAlreadyBeenDestroyed = 0;

namespace
{

KString keyOf(const char* ident, int n)
{
    return KString(ident) + KString::fromInt(n);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// life cycle

TMidiAliasManager* TMidiAliasManager::instance()
{
    if (inst != nullptr)
        return inst;
    if (hadAlreadyBeenDestroyed)
        throw Exception("Cannot re-instantiate TMidiAliasManager!");
    new TMidiAliasManager(); // stores itself in inst
    return inst;
}

int TMidiAliasManager::IsInstanceAllocated()
{
    return inst != nullptr ? 1 : 0;
}

TMidiAliasManager::TMidiAliasManager() : maintainDeviceAliases(0)
{
    // The MidiManager made from here (and the router it registers with) must find this object.
    inst = this;
    try
    {
        setMaintainDeviceAliases(1);
    }
    catch (...)
    {
        // No half-made manager stays behind in inst (the MidiManager may be gone at shutdown).
        releaseAliases();
        inst = nullptr;
        throw;
    }
}

TMidiAliasManager::~TMidiAliasManager()
{
    releaseAliases();
    listeners.clear();
    inst = nullptr;
    hadAlreadyBeenDestroyed = 1;
}

void TMidiAliasManager::releaseAliases()
{
    // The MidiManager's entries and the router's routes point to the aliases deleted below: they
    // let go of them first, whichever of the two still exists.
    if (MidiManager::IsInstanceAllocated())
    {
        MidiManager* m = MidiManager::instance();
        m->RemoveDevListChangeListener(this);
        m->ClearAliasLists();
    }
    if (TMidiRouter::IsInstanceAllocated())
        TMidiRouter::instance()->DetachAliases();
    for (TMidiAlias* a : aliases)
        delete a;
    aliases.clear();
}

// ---------------------------------------------------------------------------------------------
// counts and lookups

int TMidiAliasManager::GetCount() const
{
    return aliases.count();
}

int TMidiAliasManager::GetCountOfValid() const
{
    int n = 0;
    for (TMidiAlias* a : aliases)
        n += a->type != AliasNone ? 1 : 0;
    return n;
}

int TMidiAliasManager::GetCountOfType(TAliasType type) const
{
    int n = 0;
    for (TMidiAlias* a : aliases)
        n += a->type == type ? 1 : 0;
    return n;
}

TMidiAlias* TMidiAliasManager::GetAlias(int i) const
{
    return i >= 0 && i < aliases.count() ? aliases.get(i) : nullptr;
}

int TMidiAliasManager::IndexOfByRef(TMidiAlias* alias) const
{
    return alias != nullptr ? aliases.indexOf(alias) : -1;
}

int TMidiAliasManager::IndexOf(const KString& name, TAliasType type) const
{
    for (int i = 0; i < aliases.count(); ++i)
    {
        if (aliases.get(i)->SameAs(name, type))
            return i;
    }
    return -1;
}

int TMidiAliasManager::Exists(const KString& name, TAliasType type) const
{
    return IndexOf(name, type) >= 0 ? 1 : 0;
}

TMidiAlias* TMidiAliasManager::GetAliasByName(const KString& name, TAliasType type, int create)
{
    int i = IndexOf(name, type);
    if (i < 0)
    {
        if (!create)
            return nullptr;
        i = AddAliasImpl(name, KString(), type);
    }
    TMidiAlias* a = aliases.get(i);
    if (create)
        a->projectUse |= 1;
    return a;
}

// ---------------------------------------------------------------------------------------------
// changes

int TMidiAliasManager::AddAlias(const KString& name, const KString& deviceName, TAliasType type)
{
    const int i = IndexOf(name, type);
    if (i < 0)
        return AddAliasImpl(name, deviceName, type);
    TMidiAlias* a = aliases.get(i);
    if (!a->deviceName.equals(deviceName))
    {
        a->deviceName = deviceName;
        FireAliasChangeEvent();
    }
    return i;
}

int TMidiAliasManager::AddAliasImpl(const KString& name, const KString& deviceName, TAliasType type)
{
    const int i = aliases.add(new TMidiAlias(name, deviceName, type)) - 1;
    FireAliasChangeEvent();
    return i;
}

int TMidiAliasManager::ModifyAlias(const KString& name, TAliasType type, const KString& newName,
                                   const KString& newDeviceName, bool addIfMissing)
{
    const int i = IndexOf(name, type);
    if (i < 0)
    {
        if (!addIfMissing)
            return 0;
        AddAliasImpl(newName, newDeviceName, type);
        return 1;
    }
    TMidiAlias* a = aliases.get(i);
    if (a->name.equals(newName) && a->deviceName.equals(newDeviceName))
        return 0;
    a->name = newName;
    a->deviceName = newDeviceName;
    FireAliasChangeEvent();
    return 1;
}

int TMidiAliasManager::RemoveAlias(int i)
{
    TMidiAlias* a = GetAlias(i);
    if (a == nullptr || a->type == AliasNone)
        return 0;
    a->type = AliasNone;
    FireAliasChangeEvent();
    return 1;
}

void TMidiAliasManager::RemoveAll()
{
    int changed = 0;
    for (TMidiAlias* a : aliases)
    {
        if (a->type != AliasNone)
        {
            a->type = AliasNone;
            changed = 1;
        }
    }
    if (changed)
        FireAliasChangeEvent();
}

void TMidiAliasManager::FillAliasListByType(TAliasType type, TMidiAliasList& list) const
{
    list.clear();
    for (TMidiAlias* a : aliases)
    {
        if (a->type == type)
            list.Add(a);
    }
}

void TMidiAliasManager::FillAliasListByDevice(const KString& deviceName, TAliasType type,
                                              TMidiAliasList& list) const
{
    list.clear();
    for (TMidiAlias* a : aliases)
    {
        if (a->type == type && a->deviceName.sameAs(deviceName))
            list.Add(a);
    }
}

void TMidiAliasManager::ClearProjectUse()
{
    for (TMidiAlias* a : aliases)
        a->projectUse = 0;
}

// ---------------------------------------------------------------------------------------------
// device aliases

void TMidiAliasManager::setMaintainDeviceAliases(int on)
{
    on = on ? 1 : 0;
    if (on == maintainDeviceAliases)
        return;
    maintainDeviceAliases = on;
    if (on)
    {
        addDeviceAliases();
        MidiManager::instance()->AddDevListChangeListener(this);
    }
}

void TMidiAliasManager::OnMidiDeviceListChanged()
{
    if (maintainDeviceAliases)
        addDeviceAliases();
}

void TMidiAliasManager::addDeviceAliases()
{
    MidiManager* m = MidiManager::instance();
    BeginUpdate();
    try
    {
        for (int isInput = 0; isInput <= 1; ++isInput)
        {
            const TAliasType type = isInput ? AliasMidiIn : AliasMidiOut;
            for (int i = 0; i < m->GetDevCount(isInput); ++i)
            {
                MidiManagerDev* entry = nullptr;
                if (!m->GetDevDescriptor(i, isInput, entry))
                    continue;
                const KString port = entry->GetName();
                TMidiAlias* a = GetAliasByName(port, type, 1);
                if (!a->name.sameAs(a->deviceName))
                {
                    a->deviceName = port;
                    FireAliasChangeEvent();
                }
            }
        }
    }
    catch (...)
    {
        AbandonUpdate();
        throw;
    }
    EndUpdate();
}

// ---------------------------------------------------------------------------------------------
// settings

void TMidiAliasManager::loadFromIniFile(TIniFile& file)
{
    // A program keeps a few aliases; the limit keeps a damaged or hostile settings file with many
    // thousands from stalling the start (every stored alias is looked up in the growing list).
    constexpr int kMaxStoredAliases = 1024;
    for (int n = 0; n < kMaxStoredAliases; ++n)
    {
        const KString name = file.ReadString(SECTION_ALIAS, keyOf(IDENT_NAME, n), KString());
        if (name.isEmpty())
            break;
        TMidiAlias* loaded = new TMidiAlias(name, file, n);
        if (Exists(loaded->name, loaded->type))
        {
            // The stored port replaces the current one.
            const KString deviceName = loaded->deviceName;
            const TAliasType type = loaded->type;
            delete loaded;
            ModifyAlias(name, type, name, deviceName, true);
        }
        else
        {
            aliases.add(loaded);
        }
    }
    FireAliasChangeEvent();
}

void TMidiAliasManager::saveToIniFile(TIniFile& file)
{
    MidiManager* m = MidiManager::IsInstanceAllocated() ? MidiManager::instance() : nullptr;
    // The aliases write their keys into a list of their own, which then replaces the stored keys
    // in one pass: a file with thousands of stale aliases would take minutes key by key.
    TIniFile written{KString()};
    int n = 0;
    // By index: the port lookup below may make the MidiManager read its ports for the first time,
    // and the device aliases that this reports are appended to the list while it is walked.
    for (int i = 0; i < aliases.count(); ++i)
    {
        TMidiAlias* a = aliases.get(i);
        if (a->type == AliasNone)
            continue;
        if (a->name.sameAs(a->deviceName))
        {
            // A device alias is made again from the port list at the next start: stored only while
            // its port is in use or waiting to be reopened.
            const int isInput = a->type == AliasMidiIn || a->type == AliasSerial ? 1 : 0;
            MidiManagerDev* entry =
                m != nullptr ? m->GetDevDescriptor(m->GetDevIndex(a->deviceName, isInput), isInput) : nullptr;
            if (entry == nullptr || (!entry->IsOpen() && !entry->IsPending()))
                continue;
        }
        a->saveToIniFile(written, n);
        ++n;
    }
    std::vector<KString> replaced;
    for (int k = 0; k < n || file.ValueExists(SECTION_ALIAS, keyOf(IDENT_NAME, k)); ++k)
    {
        replaced.push_back(keyOf(IDENT_NAME, k));
        replaced.push_back(keyOf(IDENT_DEVICE, k));
    }
    file.ReplaceLines(SECTION_ALIAS, replaced, written.GetSection(SECTION_ALIAS));
}

} // namespace Vn
