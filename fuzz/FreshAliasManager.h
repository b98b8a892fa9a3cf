#pragma once

// Gives every fuzz input an empty alias manager, so that inputs do not depend on each other and
// the aliases they create do not pile up. (The alias manager lets this class reach its
// destruction flag.)

#include "OrvikSystem.h"
#include "TMidiAliasManager.h"

namespace Vn
{

class TMidiAliasManagerTestAccess
{
public:
    static TMidiAliasManager* fresh()
    {
        if (TMidiAliasManager::IsInstanceAllocated())
        {
            TMidiAliasManager* old = TMidiAliasManager::instance();
            // A deleted object leaves its slot in the shutdown registry, and every new one is
            // looked up among all slots: taken out first, the registry stays one slot long
            // instead of growing by one per input.
            OrvikSystem::RemoveAutoDelete(old);
            delete old;
        }
        TMidiAliasManager::hadAlreadyBeenDestroyed = 0;
        return TMidiAliasManager::instance();
    }
};

} // namespace Vn
