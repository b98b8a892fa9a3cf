#pragma once

#include "KList.h"

namespace Vn
{

// Base of the long-lived singletons (MIDI manager, alias manager, router, device factories, timer
// thread): every object is registered from construction on, so OrvikSystem::shutdown() can delete
// whatever is still alive, in the order of construction, before static destructors run.
class AutoDelete
{
public:
    AutoDelete();
    // Nulls this object's slot in the registry (the slot stays, so nothing moves during a shutdown).
    virtual ~AutoDelete();

    AutoDelete(const AutoDelete&) = delete;
    AutoDelete& operator=(const AutoDelete&) = delete;
};

// The shutdown registry. Not locked: singletons are created, and the shutdown runs, on the main
// thread.
class OrvikSystem
{
public:
    // Registers obj; refused (0) while a shutdown runs and for null. An object already registered
    // keeps its entry and its index is returned (0 for the first entry, like a refusal); otherwise
    // the new count.
    static int AddAutoDelete(AutoDelete* obj);
    // Removes obj's entry (later entries move up); ignored during a shutdown or for unknown objects.
    static void RemoveAutoDelete(AutoDelete* obj);
    // Deletes every registered object in the order of registration, then drops the list; objects
    // created afterwards start a fresh list. An object deleted by another's destructor during the
    // shutdown is skipped, so nothing is deleted twice.
    static void shutdown();
    static int isShuttingDown();
    // 1 when the list exists and holds at least one slot (emptied slots count).
    static int hasAutoDeletes();

private:
    friend class AutoDelete;
    static bool shuttingDown;
    static KList<AutoDelete*>* autoDels;
};

} // namespace Vn
