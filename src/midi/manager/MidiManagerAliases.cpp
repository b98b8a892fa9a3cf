#include "MidiManager.h"

#include <vector>

namespace Vn
{

namespace
{

// Fills the entry's list with the aliases of its port and binds them to the entry. After the alias
// manager has gone (shutdown) there is nothing left to bind.
void bindAliases(MidiManagerDev& entry, TAliasType type)
{
    if (!entry.exists)
        return;
    MidiAliasHook* hook = MidiManager::GetAliasHook();
    if (hook == nullptr || !hook->FillAliasesOfPort(entry.GetName(), type, entry.aliases))
    {
        entry.aliases.clear();
        return;
    }
    const unsigned int devType = entry.GetType();
    for (TMidiAliasBinding* a : entry.aliases)
    {
        a->userID = entry.index;
        a->midiManagerDevType = devType;
    }
}

} // namespace

void MMDevIn::RebuildAliasList()
{
    bindAliases(*this, AliasMidiIn);
}

void MMDevOut::RebuildAliasList()
{
    bindAliases(*this, AliasMidiOut);
}

void MMDevIn::RebuildThruList()
{
    if (!exists)
        return;
    // No router, no routes.
    MidiAliasHook* hook = MidiManager::GetAliasHook();
    if (hook == nullptr || !hook->FillThruList(index, thruList))
        thruList.clear();
}

void MidiManager::OnMidiAliasListChanged()
{
    TMidiAliasBindingList all;
    MidiAliasHook* hook = GetAliasHook();
    if (hook != nullptr && hook->FillAllAliases(all))
    {
        for (TMidiAliasBinding* a : all)
        {
            if (a->type == AliasMidiIn || a->type == AliasMidiOut)
            {
                a->userID = -1;
                a->midiManagerDevType = 0;
            }
        }
    }
    for (int i = inDevs.count() - 1; i >= 0; --i)
        inDevs.get(i)->RebuildAliasList();
    for (int i = outDevs.count() - 1; i >= 0; --i)
        outDevs.get(i)->RebuildAliasList();
    OnMidiRouteListChanged();
}

void MidiManager::OnMidiRouteListChanged()
{
    for (int i = inDevs.count() - 1; i >= 0; --i)
        inDevs.get(i)->RebuildThruList();
}

void MidiManager::ClearAliasLists()
{
    for (MMDevIn* e : inDevs)
    {
        e->aliases.clear();
        e->thruList.clear();
    }
    for (MMDevOut* e : outDevs)
        e->aliases.clear();
}

int MidiManager::SendMessageToAliasList(const TMidiAliasBindingList& aliases, unsigned char* data, int length)
{
    if (suspended)
        return 0;
    int accepted = 0;
    // Several aliases may stand for one port (its device alias and a user's alias): it gets the
    // message once.
    std::vector<int> sentTo;
    for (int i = aliases.count() - 1; i >= 0; --i)
    {
        const TMidiAliasBinding* a = aliases.get(i);
        if (a == nullptr || a->type != AliasMidiOut || a->userID < 0 || a->userID >= outDevs.count())
            continue;
        MMDevOut* e = outDevs.get(a->userID);
        if (!e->IsOpen())
            continue;
        bool seen = false;
        for (int index : sentTo)
            seen = seen || index == a->userID;
        if (seen)
            continue;
        sentTo.push_back(a->userID);
        if (sendToPort(e->device, data, length))
            accepted = 1;
    }
    return accepted;
}

} // namespace Vn
