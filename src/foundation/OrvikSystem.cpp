#include "OrvikSystem.h"

namespace Vn
{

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
    KList<AutoDelete*>* list = OrvikSystem::autoDels;
    if (list == nullptr)
        return;
    const int index = list->indexOf(this);
    if (index >= 0)
        list->setItem(index, nullptr);
}

int OrvikSystem::AddAutoDelete(AutoDelete* obj)
{
    if (shuttingDown || obj == nullptr)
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
    if (shuttingDown || autoDels == nullptr)
        return;
    const int index = autoDels->indexOf(obj);
    if (index >= 0)
        autoDels->remove(index);
}

void OrvikSystem::shutdown()
{
    if (autoDels == nullptr || shuttingDown)
        return;
    shuttingDown = true;
    // The count is read at every step: the loop must see the list as the destructors leave it.
    for (int i = 0; i < autoDels->count(); ++i)
    {
        AutoDelete* obj = autoDels->get(i);
        if (obj == nullptr)
            continue;
        delete obj;
        autoDels->setItem(i, nullptr);
    }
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
    return autoDels != nullptr && autoDels->count() > 0 ? 1 : 0;
}

} // namespace Vn
