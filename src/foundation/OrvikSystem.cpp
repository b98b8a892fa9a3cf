#include "OrvikSystem.h"

#include <mutex>

namespace Vn
{

namespace
{

// Singletons are normally made on the main thread, but a few are made where they are first
// needed: the timer thread's manager, for one, by a timer created on the message queue thread.
// The registry is therefore guarded; the lock is never held while an object is deleted. It is
// recursive because a constructor may make another singleton, and never destroyed because
// objects may leave the registry during static destruction.
std::recursive_mutex& registryLock()
{
    static auto* lock = new std::recursive_mutex();
    return *lock;
}

} // namespace

bool OrvikSystem::shuttingDown = false;
KList<AutoDelete*>* OrvikSystem::autoDels = nullptr;

AutoDelete::AutoDelete()
{
    OrvikSystem::AddAutoDelete(this);
}

AutoDelete::~AutoDelete()
{
    // Also during a shutdown: the slot is emptied, never removed, so that the shutdown loop skips
    // an object that another object's destructor has already deleted.
    std::lock_guard<std::recursive_mutex> guard(registryLock());
    KList<AutoDelete*>* list = OrvikSystem::autoDels;
    if (list == nullptr)
        return;
    const int index = list->indexOf(this);
    if (index >= 0)
        list->setItem(index, nullptr);
}

int OrvikSystem::AddAutoDelete(AutoDelete* obj)
{
    if (obj == nullptr)
        return 0;
    std::lock_guard<std::recursive_mutex> guard(registryLock());
    if (shuttingDown)
        return 0;
    if (autoDels == nullptr)
        autoDels = new KList<AutoDelete*>();
    const int index = autoDels->indexOf(obj);
    if (index >= 0)
        return index;
    return autoDels->add(obj);
}

void OrvikSystem::RemoveAutoDelete(AutoDelete* obj)
{
    std::lock_guard<std::recursive_mutex> guard(registryLock());
    if (shuttingDown || autoDels == nullptr)
        return;
    const int index = autoDels->indexOf(obj);
    if (index >= 0)
        autoDels->remove(index);
}

void OrvikSystem::shutdown()
{
    {
        std::lock_guard<std::recursive_mutex> guard(registryLock());
        if (autoDels == nullptr || shuttingDown)
            return;
        shuttingDown = true;
    }
    // The count is read at every step: the loop must see the list as the destructors leave it.
    for (int i = 0;; ++i)
    {
        AutoDelete* obj = nullptr;
        {
            std::lock_guard<std::recursive_mutex> guard(registryLock());
            if (i >= autoDels->count())
                break;
            obj = autoDels->get(i);
        }
        if (obj == nullptr)
            continue;
        delete obj;
        std::lock_guard<std::recursive_mutex> guard(registryLock());
        autoDels->setItem(i, nullptr);
    }
    std::lock_guard<std::recursive_mutex> guard(registryLock());
    autoDels->clear();
    shuttingDown = false;
    delete autoDels;
    autoDels = nullptr;
}

int OrvikSystem::isShuttingDown()
{
    return shuttingDown ? 1 : 0;
}

int OrvikSystem::hasAutoDeletes()
{
    std::lock_guard<std::recursive_mutex> guard(registryLock());
    return autoDels != nullptr && autoDels->count() > 0 ? 1 : 0;
}

} // namespace Vn
