#pragma once

#include "KList.h"

namespace Vn
{

// The batching change signal of an observable collection (the alias manager, the router):
// changes between BeginUpdate and the outermost EndUpdate are reported once, by that EndUpdate;
// otherwise FireChange tells every listener at once, in registration order. Listener is the
// collection's listener interface and Notify its one callback.
//
// Threads: none; the owner's callers use it from one thread at a time.
template <class Listener, void (Listener::*Notify)()>
class TChangeSignal
{
public:
    void BeginUpdate() { ++updateCount; }
    // An EndUpdate without a matching BeginUpdate is ignored.
    void EndUpdate()
    {
        if (updateCount <= 0)
            return;
        if (--updateCount == 0 && changePending)
        {
            changePending = 0;
            notifyListeners();
        }
    }
    // Closes a batch that an exception left open, without reporting it: otherwise no change would
    // ever be reported again.
    void AbandonUpdate()
    {
        if (updateCount > 0)
            --updateCount;
    }
    // Marks a change pending while batching, else tells every listener now.
    void FireChange()
    {
        if (updateCount > 0)
            changePending = 1;
        else
            notifyListeners();
    }
    // A listener is added once; removing an unknown one changes nothing. Not owned.
    void AddListener(Listener* l)
    {
        if (l != nullptr && listeners.indexOf(l) < 0)
            listeners.add(l);
    }
    void RemoveListener(Listener* l) { listeners.remove(listeners.indexOf(l)); }

    KList<Listener*> listeners; // not owned
    int updateCount = 0;        // BeginUpdate nesting depth
    int changePending = 0;      // a change happened while batching

protected:
    ~TChangeSignal() = default;

private:
    void notifyListeners()
    {
        // A listener may unregister itself or another one during its call: the others are still
        // called, and one that was removed is not.
        const KList<Listener*> snapshot(listeners);
        for (Listener* l : snapshot)
        {
            if (listeners.indexOf(l) >= 0)
                (l->*Notify)();
        }
    }
};

} // namespace Vn
