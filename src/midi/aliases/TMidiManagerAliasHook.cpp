// The aliases layer's side of the MidiManager's alias binding: the manager asks through this hook
// for the alias manager's aliases and the router's routes, and registers with both through it. It
// is set during static start-up and never removed; every call copes with the alias manager or the
// router having gone already (shutdown deletes the three singletons in any order).

#include "MidiManager.h"
#include "TMidiAliasManager.h"
#include "TMidiRouter.h"

namespace Vn
{

namespace
{

void copyInto(const TMidiAliasList& from, TMidiAliasBindingList& to)
{
    to.clear();
    for (TMidiAlias* a : from)
        to.add(a);
}

class TMidiManagerAliasHook final : public MidiAliasHook
{
public:
    void AddListeners(TMidiAliasChangeListener* aliases, TMidiRouteChangeListener* routes) override
    {
        TMidiAliasManager::instance()->AddAliasChangeListener(aliases);
        TMidiRouter::instance()->AddRouteChangeListener(routes);
    }

    void RemoveListeners(TMidiAliasChangeListener* aliases, TMidiRouteChangeListener* routes) override
    {
        if (TMidiAliasManager::IsInstanceAllocated())
            TMidiAliasManager::instance()->RemoveAliasChangeListener(aliases);
        if (TMidiRouter::IsInstanceAllocated())
            TMidiRouter::instance()->RemoveRouteChangeListener(routes);
    }

    int FillAllAliases(TMidiAliasBindingList& list) override
    {
        if (!TMidiAliasManager::IsInstanceAllocated())
            return 0;
        TMidiAliasManager* am = TMidiAliasManager::instance();
        list.clear();
        for (int i = 0; i < am->GetCount(); ++i)
            list.add(am->GetAlias(i));
        return 1;
    }

    int FillAliasesOfPort(const KString& deviceName, TAliasType type, TMidiAliasBindingList& list) override
    {
        if (!TMidiAliasManager::IsInstanceAllocated())
            return 0;
        TMidiAliasList found;
        TMidiAliasManager::instance()->FillAliasListByDevice(deviceName, type, found);
        copyInto(found, list);
        return 1;
    }

    int FillThruList(int inputIndex, TMidiAliasBindingList& list) override
    {
        if (!TMidiRouter::IsInstanceAllocated())
            return 0;
        TMidiAliasList found;
        TMidiRouter::instance()->routes.GetOutAliasesByInUserID(inputIndex, found);
        copyInto(found, list);
        return 1;
    }
};

TMidiManagerAliasHook aliasHook;

[[maybe_unused]] const bool aliasHookRegistered = (MidiManager::SetAliasHook(&aliasHook), true);

} // namespace

} // namespace Vn
