#include "TTimer.h"

namespace Vn
{

namespace
{

std::atomic<TTimerFactory*> timerFactory{nullptr};

} // namespace

TTimer::TTimer(TTimerListener* l) : listener(l) {}

TTimer::TTimer(TTimerListener* l, const KString& n) : listener(l), name(n) {}

TTimer::~TTimer() = default;

void TTimer::SetInterval(int ms)
{
    KLockGuard g(stateLock);
    interval.store(ms);
    if (IsEnabled())
    {
        SetEnabled(0);
        SetEnabled(1);
    }
}

void TTimer::DeliverTick()
{
    if (!IsEnabled())
        return;
    if (TTimerListener* l = listener.load())
        l->OnTimer();
}

TTimerFactory* SetTimerFactory(TTimerFactory* factory)
{
    return timerFactory.exchange(factory);
}

TTimerFactory* GetTimerFactory()
{
    return timerFactory.load();
}

TTimer* CreateTimer(TTimerListener* listener, const KString& name)
{
    if (TTimerFactory* f = timerFactory.load())
        return f->NewTimer(listener, name);
    return new TThreadTimer(listener, name);
}

TThreadTimer::TThreadTimer(TTimerListener* l, const KString& n)
    : TTimer(l, n), ktimer(this, GetInterval(), 1, n)
{
}

TThreadTimer::~TThreadTimer()
{
    // Under the manager's lock no listener call is running (unless this is one of them), and
    // none starts after the KTimer has no listener. Without a manager nothing can call.
    KTimerManager* m = KTimerManager::getInstanceIfAllocated();
    if (m)
        m->getLock().Enter();
    {
        KLockGuard g(stateLock);
        enabled.store(0);
        ktimer.stop();
        ktimer.setListener(nullptr);
    }
    if (m)
        m->getLock().Leave();
}

void TThreadTimer::SetEnabled(int on)
{
    on = on ? 1 : 0;
    // Disabling a timer that is not enabled needs no manager (and creates none).
    if (!on && !enabled.load())
        return;
    KLockGuard m(KTimerManager::instance()->getLock());
    KLockGuard g(stateLock);
    if (enabled.load() == on)
        return;
    enabled.store(on);
    if (on)
    {
        ktimer.setInterval(GetInterval());
        ktimer.start();
    }
    else
    {
        ktimer.stop();
    }
}

void TThreadTimer::SetInterval(int ms)
{
    KLockGuard m(KTimerManager::instance()->getLock());
    TTimer::SetInterval(ms);
}

void TThreadTimer::timerExpired(KTimer*)
{
    DeliverTick();
}

} // namespace Vn
