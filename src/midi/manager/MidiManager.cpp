/*
 * Keeps one table of MIDI inputs and one of outputs in step with what the registered factories
 * report, and tells listeners about changes. The single manager is made on first use, starts
 * suspended and cannot be made again once destroyed. A refresh matches the reported ports to table
 * entries by name and by identity; a second pass then marks vanished ports and opens or closes
 * port objects. Entries stay in place when their port goes, with exists at 0. Refreshes come from
 * the change notifier, a new factory, the end of a suspension or a query that finds the tables
 * unfilled.
 */
#include "MidiManager.h"

#include "MIDIDevChangeNotifier.h"

#include "EH.h"
#include "Exception.h"

#include <new>
#include <vector>

namespace Vn
{

MidiManager* MidiManager::inst = nullptr;
int MidiManager::hadAlreadyBeenDestroyed = 0;
// Constant-initialised, so backends may register during static start-up in any order.
KList<MidiManagerInitializer*>* MidiManagerInitializers = nullptr;

namespace
{

// Releases the registered initializers and their list. Initializers have no virtual destructor:
// their memory is released, no destructor runs.
void releaseInitializers()
{
    if (MidiManagerInitializers == nullptr)
        return;
    // Memory is released with the plain operator delete, so an initializer must have been
    // allocated singly with plain new. From registration on it belongs to this list.
    for (int i = 0; i < MidiManagerInitializers->count(); ++i)
        ::operator delete(static_cast<void*>(MidiManagerInitializers->get(i)));
    delete MidiManagerInitializers;
    // The manager's destructor and the exit object both come through here; the null makes the
    // later call return at the first test.
    MidiManagerInitializers = nullptr;
}

// A program that links the MIDI layer but never makes a manager (or ends without deleting it)
// still ends with its registrations released.
struct ReleaseInitializersAtExit
{
    ~ReleaseInitializersAtExit() { releaseInitializers(); }
} releaseInitializersAtExit;

} // namespace

namespace
{

// Constant-initialised for the same reason.
std::atomic<MidiPortChangeSource*> portChangeSource{nullptr};
std::atomic<MidiAliasHook*> aliasHook{nullptr};

} // namespace

// ---------------------------------------------------------------------------------------------
// life cycle

MidiManager* MidiManager::instance()
{
    if (inst != nullptr)
        return inst;
    if (hadAlreadyBeenDestroyed)
    {
        kassert(0);
        throw Exception("Cannot re-instanciate MidiManager!");
    }
    new MidiManager(); // stores itself in inst
    // Init is a separate step so that the alias hook and the initializers get a fully constructed
    // manager. Calls to instance() made from inside it return at the first test and do not start
    // it again.
    inst->Init();
    return inst;
}

// Lets timer callbacks and shutdown code test for the manager without creating it, and without
// meeting the exception that instance() throws after destruction.
int MidiManager::IsInstanceAllocated()
{
    return inst != nullptr ? 1 : 0;
}

// Returns the position in the list; registering the same object twice gives the old position, so
// it is called and released once. An initializer added after instance() has returned misses the
// created and inited calls, but still gets the one before deletion.
int MidiManager::AddInitializer(MidiManagerInitializer* init)
{
    if (MidiManagerInitializers == nullptr)
        MidiManagerInitializers = new KList<MidiManagerInitializer*>();
    const int index = MidiManagerInitializers->indexOf(init);
    if (index >= 0)
        return index;
    return MidiManagerInitializers->add(init) - 1;
}

// Returns the previous source, so a caller can put it back. The source should be set before the
// first instance(): the notifier asks for it when its queue starts and falls back to polling if
// there is none. It should also stay the same while the manager lives, since the destructor hands
// the client back to the source set at that time.
MidiPortChangeSource* MidiManager::SetPortChangeSource(MidiPortChangeSource* source)
{
    return portChangeSource.exchange(source);
}

MidiPortChangeSource* MidiManager::GetPortChangeSource()
{
    return portChangeSource.load();
}

// The hook gets its listeners in Init() only, so it has to be set before the first instance() to
// take part.
MidiAliasHook* MidiManager::SetAliasHook(MidiAliasHook* hook)
{
    return aliasHook.exchange(hook);
}

MidiAliasHook* MidiManager::GetAliasHook()
{
    return aliasHook.load();
}

// With suspended at 1 and refreshedOnce at 0, no query fills the tables yet; the first
// SetSuspended(0) does, and that refresh counts as forced.
MidiManager::MidiManager()
    : notifier(nullptr), notifyClient(0), refreshBusy(0), refreshAgain(0), suspended(1), sendSpeed(MidiSendSpeedNormal), refreshedOnce(0),
      iniFileEnabled(1)
{
    for (int p = 0; p < kMidiManagerMaxFactories; ++p)
    {
        lastInCount[p] = 0;
        lastOutCount[p] = 0;
    }
    // Code called from here on that asks for instance() gets this object.
    inst = this;
    // The field is set before registration because the notifier's static Callback, on the queue
    // thread, finds its object through inst and this field.
    notifier = new MIDIDevChangeNotifier();
    notifier->registerNotification();
    if (MidiManagerInitializers != nullptr)
    {
        for (int i = 0; i < MidiManagerInitializers->count(); ++i)
            MidiManagerInitializers->get(i)->OnMidiManagerCreated();
    }
}

void MidiManager::Init()
{
    // Creates the alias manager and the router when they do not exist yet.
    if (MidiAliasHook* hook = GetAliasHook())
        hook->AddListeners(this, this);
    if (MidiManagerInitializers != nullptr)
    {
        for (int i = 0; i < MidiManagerInitializers->count(); ++i)
            MidiManagerInitializers->get(i)->OnMidiManagerInited();
    }
}

// The order matters: initializers are told while the tables and factories are still whole, and the
// notifier goes before the tables, so that no timer refresh can reach entries being deleted.
MidiManager::~MidiManager()
{
    if (MidiManagerInitializers != nullptr)
    {
        for (int i = 0; i < MidiManagerInitializers->count(); ++i)
            MidiManagerInitializers->get(i)->OnMidiManagerToBeDeleted();
        releaseInitializers();
    }
    // This is null already after StopDetectingMIDIDeviceChanges(), and deleting null does nothing.
    delete notifier;
    notifier = nullptr;
    // The alias manager or the router may have gone first at shutdown.
    if (MidiAliasHook* hook = GetAliasHook())
        hook->RemoveListeners(this, this);

    // A factory that outlives the manager must not report port errors to it.
    for (MidiDeviceFactory* f : factories)
    {
        if (f->errorListener == static_cast<TMidiDeviceErrorListener*>(this))
            f->errorListener = nullptr;
    }
    factories.clear();

    for (MMDevIn* e : inDevs)
        delete e;
    inDevs.clear();
    for (MMDevOut* e : outDevs)
        delete e;
    outDevs.clear();

    controlListeners.clear();
    devListListeners.clear();

    inst = nullptr;
    // The client is disposed of only after the notifier is gone, since the notifier dispatches
    // changes for this handle until its descriptor watch is dropped. The exchange leaves 0 behind,
    // so the handle is given back once.
    if (const MidiClientHandle client = notifyClient.exchange(0))
    {
        if (MidiPortChangeSource* source = GetPortChangeSource())
            source->DisposeClient(client);
    }
    hadAlreadyBeenDestroyed = 1;
}

// ---------------------------------------------------------------------------------------------
// factories

int MidiManager::AddFactory(MidiDeviceFactory* f, int refreshNow)
{
    // Null and repeated factories are refused with 0, as is one beyond the limit; 1 means added.
    if (f == nullptr || factories.indexOf(f) >= 0)
        return 0;
    if (factories.count() >= kMidiManagerMaxFactories)
    {
        // The port counts of a refresh are kept per factory position in arrays of this size.
        kassert(0);
        return 0;
    }
    factories.add(f);
    f->errorListener = this;
    // The counts at a new position are 0, so an unforced refresh reads the factory's list as soon
    // as it reports a port. Without a refresh now, clearing refreshedOnce makes the next one
    // forced.
    if (refreshNow && !suspended)
        RefreshDevList(MidiRefresh::IfChanged, MidiRefreshNotice::TellListeners);
    else
        refreshedOnce = 0;
    return 1;
}

void MidiManager::RemoveFactory(MidiDeviceFactory* f, int notify)
{
    const int p = factories.indexOf(f);
    if (p >= 0)
    {
        // For example, with input counts 2, 4, 1 and the factory at position 1 removed, the counts
        // become 2, 1, 0. Left unshifted, the last factory would be compared with 4 instead of its
        // own 1.
        factories.remove(p);
        // The counts belong to factory positions: they move with the factories behind f.
        for (int i = p; i < kMidiManagerMaxFactories - 1; ++i)
        {
            lastInCount[i] = lastInCount[i + 1];
            lastOutCount[i] = lastOutCount[i + 1];
        }
        lastInCount[kMidiManagerMaxFactories - 1] = 0;
        lastOutCount[kMidiManagerMaxFactories - 1] = 0;
    }
    int touched = 0;
    for (int isInput = 0; isInput <= 1; ++isInput)
    {
        for (int i = 0; i < tableCount(isInput); ++i)
        {
            MidiManagerDev* e = tableEntry(isInput, i);
            // The null test keeps a null f from matching entries whose descriptor names no
            // factory. Matching entries are only marked as gone; they keep their index and their
            // settings.
            if (f != nullptr && e->descriptor->factory == f)
            {
                e->exists = 0;
                touched = 1;
            }
        }
    }
    if (touched && notify)
        FireDevListChangeEvent();
}

MidiDeviceFactory* MidiManager::GetFactory(unsigned int type)
{
    const int p = GetFactoryIndex(type);
    return p >= 0 ? factories.get(p) : nullptr;
}

int MidiManager::GetFactoryIndex(unsigned int type)
{
    // Searching from the end lets the factory added last win when two share a type.
    for (int p = factories.count() - 1; p >= 0; --p)
    {
        if (factories.get(p)->GetType() == type)
            return p;
    }
    return -1;
}

// A zero query time makes a factory's snapshot count as outdated, so its next query reads the
// system afresh.
void MidiManager::ClearFactoryCaches()
{
    for (MidiDeviceFactory* f : factories)
        f->lastQueryTime = 0;
}

// ---------------------------------------------------------------------------------------------
// tables

int MidiManager::tableCount(int isInput) const
{
    return isInput ? inDevs.count() : outDevs.count();
}

MidiManagerDev* MidiManager::tableEntry(int isInput, int index) const
{
    if (isInput)
        return inDevs.get(index);
    return outDevs.get(index);
}

// The count before the add is the new entry's own index, and add() returns the count after it,
// hence the minus one: with 4 entries the new one is told 4 and 4 is returned.
int MidiManager::appendEntry(int isInput, MidiDeviceDescriptor* d)
{
    if (isInput)
        return inDevs.add(new MMDevIn(d, inDevs.count())) - 1;
    return outDevs.add(new MMDevOut(d, outDevs.count())) - 1;
}

// ---------------------------------------------------------------------------------------------
// refresh and suspension

int MidiManager::RefreshDevList(MidiRefresh mode, MidiRefreshNotice notice)
{
    // The first refresh, or the first after refreshedOnce was cleared, is forced whatever the
    // mode. A forced refresh also starts out as changed, so listeners hear of it even when no port
    // differs.
    const int forced = refreshedOnce ? (mode == MidiRefresh::Forced ? 1 : 0) : 1;
    int changed = forced ? 1 : 0;
    refreshedOnce = 1;

    lock.Enter();
    // The lock is held for the whole pass, so whoever gets here while busy is either a nested call
    // on the refreshing thread or a call made while listeners are being told. The first kind makes
    // the pass run again; the second has no effect, as the flag is cleared when the next refresh
    // starts.
    if (refreshBusy)
    {
        refreshAgain = 1;
        lock.Leave();
        return 0;
    }
    refreshBusy = 1;
    try
    {
        // changed is not reset between rounds, so a change found in a round that is repeated still
        // reaches the listeners.
        do
        {
            refreshAgain = 0;
            for (int p = 0; p < factories.count(); ++p)
            {
                MidiDeviceFactory* f = factories.get(p);
                int cacheCleared = 0;
                for (int isInput = 0; isInput <= 1; ++isInput)
                {
                    if (refreshFactory(f, p, isInput, forced, cacheCleared))
                        changed = 1;
                    if (refreshAgain)
                        break;
                }
            }
            for (int isInput = 0; isInput <= 1; ++isInput)
            {
                for (int i = 0; i < tableCount(isInput); ++i)
                {
                    if (postPassEntry(isInput, i))
                        changed = 1;
                }
            }
            // Aliases are updated once, in the final round, when the tables have settled and
            // before the lock is released.
            if (!refreshAgain && changed)
                OnMidiAliasListChanged();
        } while (refreshAgain);
    }
    catch (...)
    {
        refreshBusy = 0;
        lock.Leave();
        throw;
    }
    lock.Leave();

    // Requests made by the listeners find the refresh still busy and are dropped.
    struct BusyReset
    {
        MidiManager* m;
        // The destructor form clears the flag even if a listener throws; otherwise every later
        // refresh would be turned away as busy.
        ~BusyReset()
        {
            KLockGuard guard(m->lock);
            m->refreshBusy = 0;
        }
    } busyReset{this};
    if (changed && notice == MidiRefreshNotice::TellListeners)
        FireDevListChangeEvent();
    return changed;
}

// Updates the entries of one factory in one direction and returns 1 if a port appeared or moved to
// another entry. Vanished ports are only left with present at 0 here; postPassEntry() deals with
// them.
int MidiManager::refreshFactory(MidiDeviceFactory* f, int p, int isInput, int force, int& cacheCleared)
{
    const unsigned int type = f->GetType();
    const int n = f->GetNumDevs(isInput);
    int& last = isInput ? lastInCount[p] : lastOutCount[p];

    // An equal count is taken as no change, which keeps polling cheap. If one of 3 ports is
    // swapped for another, the count stays 3 and only a forced refresh notices. Copying exists to
    // present stops the post-pass from clearing these entries.
    if (n == last && !force)
    {
        for (int i = 0; i < tableCount(isInput); ++i)
        {
            MidiManagerDev* e = tableEntry(isInput, i);
            if (e->GetType() == type)
                e->present = e->exists;
        }
        return 0;
    }

    last = n;
    for (int i = 0; i < tableCount(isInput); ++i)
    {
        MidiManagerDev* e = tableEntry(isInput, i);
        if (e->GetType() == type)
            e->present = 0;
    }
    // The factory serves a snapshot that may be younger than its 1500 ms rule but older than the
    // change this pass is re-reading for (two ports plugged a second apart): take a fresh one,
    // once per factory and pass.
    if (!cacheCleared)
    {
        f->lastQueryTime = 0;
        cacheCleared = 1;
    }
    KList<MidiDeviceDescriptor*> list;
    f->GetDeviceList(isInput, list);
    if (refreshAgain)
    {
        // The list holds bare pointers that this method owns, so each way out after
        // GetDeviceList() has to delete them.
        for (MidiDeviceDescriptor* d : list)
            delete d;
        return 0;
    }

    // The entries' display names, kept in step with the table during this pass: a name with a
    // duplicate number is formatted, and formatting each entry's name for every port made the
    // matching cost grow with the square of the port count.
    std::vector<KString> names;
    names.reserve(static_cast<size_t>(tableCount(isInput) + list.count()));
    for (int i = 0; i < tableCount(isInput); ++i)
        names.push_back(tableEntry(isInput, i)->GetName());
    auto lastIndexOfName = [&names](const KString& name)
    {
        for (int i = static_cast<int>(names.size()) - 1; i >= 0; --i)
        {
            if (names[static_cast<size_t>(i)].sameAs(name))
                return i;
        }
        return -1;
    };

    int result = 0;
    std::vector<MMDevTransfer> transfers;
    for (MidiDeviceDescriptor* d : list)
    {
        if (d == nullptr)
            continue;
        const int nameIndex = lastIndexOfName(d->GetName());
        // Looked up before the table is touched for this port, so that the result is the entry
        // that held this identity until now.
        const int idIndex = indexByDescriptor(isInput, d);

        int m;
        MidiManagerDev* named = nameIndex >= 0 ? tableEntry(isInput, nameIndex) : nullptr;
        // The name decides the entry. A match of the same type is reused, present or not; one of
        // another type is taken over only if its port is gone. A live port of another type keeps
        // its entry, and the new port gets one of its own under the same name.
        if (named != nullptr && named->GetType() == type)
        {
            m = nameIndex;
        }
        else if (named != nullptr && !named->exists)
        {
            // An entry of another kind (or of none, from stored settings) takes this port over.
            named->SetDescriptor(d);
            m = nameIndex;
        }
        else
        {
            m = appendEntry(isInput, d);
            // Keeps names as long as the table, so that index m is valid in both; the real name is
            // filled in below, after SetDescriptor().
            names.push_back(KString());
        }

        MidiManagerDev* e = tableEntry(isInput, m);
        e->present = 1;
        if (!e->exists)
        {
            e->exists = 1;
            result = 1;
        }
        if (idIndex != -1 && idIndex != m)
        {
            // The port known by this identity now carries another entry's name: its port object
            // moves to that entry once the list is done.
            MidiManagerDev* from = tableEntry(isInput, idIndex);
            // For example, a port known at entry 2 is now reported under the name of entry 5: the
            // transfer is 2 to 5. Clearing from->device leaves the transfer as the only holder of
            // the port object, and invalidating the identity stops entry 2 from claiming the port
            // in later lookups.
            transfers.push_back(MMDevTransfer{idIndex, m, from->device});
            from->device = nullptr;
            from->descriptor->InvalidateSerialAndInterface();
            result = 1;
        }
        e->SetDescriptor(d);
        names[static_cast<size_t>(m)] = e->GetName();
        // result stays 1 for the rest of the list once a change is seen, so open ports listed
        // after that point are closed and reopened too.
        if (result && e->IsOpen())
        {
            // The post-pass opens it again with the current descriptor.
            e->device->Close();
            e->pending = 1;
        }
    }
    for (MidiDeviceDescriptor* d : list)
        delete d;

    for (const MMDevTransfer& t : transfers)
    {
        MidiManagerDev* to = tableEntry(isInput, t.toIndex);
        // The target's own port object has to go before another is adopted. If the source entry
        // had none, the target ends up without one.
        to->deleteDevice();
        if (t.device != nullptr)
        {
            to->adoptDevice(t.device);
            // Passes the descriptor on to the moved port, or deletes a port of another kind.
            to->SetDescriptor(to->descriptor);
        }
    }
    return result;
}

// Compares present, from this pass, with exists, from before. An open port that was unplugged has
// 0 and 1: exists drops to 0, the port is closed, pending is set and 1 is returned. When a later
// pass finds it again, exists is 1 and pending makes it open.
int MidiManager::postPassEntry(int isInput, int index)
{
    MidiManagerDev* e = tableEntry(isInput, index);
    int cleared = 0;
    if (!e->present && e->exists)
    {
        e->exists = 0;
        cleared = 1;
    }
    if (e->exists)
    {
        if (e->pending && !e->IsOpen())
            Open(index, DirectionOf(isInput), MidiErrors::ToListeners);
    }
    else if (e->IsOpen())
    {
        Close(index, DirectionOf(isInput), MidiErrors::ToListeners, MidiClose::EvenWhileSuspended);
        // Reopened when the port comes back.
        tableEntry(isInput, index)->pending = 1;
    }
    return cleared;
}

// The new state is stored before the refresh, so that code called during it already sees the
// manager as running. Timer refreshes are dropped during a suspension, and this one catches up on
// them.
void MidiManager::SetSuspended(int s)
{
    if (s == suspended)
        return;
    suspended = s;
    if (!s)
        RefreshDevList(MidiRefresh::IfChanged, MidiRefreshNotice::TellListeners);
}

// ---------------------------------------------------------------------------------------------
// queries

void MidiManager::fillOnce()
{
    // While suspended the tables are left as they are, so queries then answer from whatever
    // entries exist, possibly none.
    if (!refreshedOnce && !suspended)
        RefreshDevList(MidiRefresh::Forced, MidiRefreshNotice::TellListeners);
}

int MidiManager::indexByName(int isInput, const KString& name) const
{
    for (int i = tableCount(isInput) - 1; i >= 0; --i)
    {
        if (tableEntry(isInput, i)->GetName().sameAs(name))
            return i;
    }
    return -1;
}

// Unlike a search by name alone, this can add an entry for a port that has not been seen, so that
// settings can refer to it by index. An empty name is never added and gives -1, as does a failed
// search without create.
int MidiManager::indexByNameAndType(int isInput, const KString& name, unsigned int type, int create)
{
    for (int i = tableCount(isInput) - 1; i >= 0; --i)
    {
        MidiManagerDev* e = tableEntry(isInput, i);
        if (e->GetType() != type)
            continue;
        if (e->GetName().sameAs(name))
            return i;
        // A virtual port may be known by the name of its port object.
        if (type == kMidiFactoryTypeVirtual && e->device != nullptr && e->device->descriptor != nullptr &&
            e->device->descriptor->GetName().sameAs(name))
            return i;
    }
    if (!create || name.isEmpty())
        return -1;
    if (isInput)
        return inDevs.add(new MMDevIn(type, inDevs.count(), name)) - 1;
    return outDevs.add(new MMDevOut(type, outDevs.count(), name)) - 1;
}

int MidiManager::indexByDescriptor(int isInput, const MidiDeviceDescriptor* d) const
{
    for (int i = tableCount(isInput) - 1; i >= 0; --i)
    {
        if (tableEntry(isInput, i)->descriptor->Matches(d))
            return i;
    }
    return -1;
}

int MidiManager::GetDevCount(int isInput)
{
    fillOnce();
    return tableCount(isInput);
}

int MidiManager::GetExistingDevCount(int isInput)
{
    fillOnce();
    int n = 0;
    for (int i = 0; i < tableCount(isInput); ++i)
        n += tableEntry(isInput, i)->exists ? 1 : 0;
    return n;
}

MidiManagerDev* MidiManager::GetDevDescriptor(int index, int isInput)
{
    fillOnce();
    if (index < 0 || index >= tableCount(isInput))
        return nullptr;
    return tableEntry(isInput, index);
}

int MidiManager::GetDevDescriptor(int index, int isInput, MidiManagerDev*& dev)
{
    dev = GetDevDescriptor(index, isInput);
    return dev != nullptr ? 1 : 0;
}

MidiManagerDev* MidiManager::GetDevDescriptor(const KString& name, int isInput)
{
    fillOnce();
    const int index = indexByName(isInput, name);
    return index >= 0 ? tableEntry(isInput, index) : nullptr;
}

int MidiManager::GetDevIndex(const KString& name, int isInput)
{
    fillOnce();
    return indexByName(isInput, name);
}

int MidiManager::GetDevIndex(const KString& name, int isInput, unsigned int type, int create)
{
    fillOnce();
    return indexByNameAndType(isInput, name, type, create);
}

// The four lookups by direction do not fill the tables first, unlike GetDevIndex(); before the
// first refresh they find only entries added by name.
int MidiManager::GetInDevIndexByName(const KString& name)
{
    return indexByName(1, name);
}

int MidiManager::GetOutDevIndexByName(const KString& name)
{
    return indexByName(0, name);
}

int MidiManager::GetInDevIndexByName(const KString& name, unsigned int type, int create)
{
    return indexByNameAndType(1, name, type, create);
}

int MidiManager::GetOutDevIndexByName(const KString& name, unsigned int type, int create)
{
    return indexByNameAndType(0, name, type, create);
}

int MidiManager::GetDevIndexByDescriptor(int isInput, MidiDeviceDescriptor* d)
{
    fillOnce();
    return indexByDescriptor(isInput, d);
}

int MidiManager::GetDevIndexByInterfaceName(const KString& name, int isInput)
{
    fillOnce();
    for (int i = tableCount(isInput) - 1; i >= 0; --i)
    {
        // The name is compared with the serial field of the descriptor.
        if (tableEntry(isInput, i)->descriptor->serial.sameAs(name))
            return i;
    }
    return -1;
}

int MidiManager::GetNumberOfOpenedDevices()
{
    fillOnce();
    int n = 0;
    for (int isInput = 0; isInput <= 1; ++isInput)
    {
        for (int i = 0; i < tableCount(isInput); ++i)
        {
            MidiManagerDev* e = tableEntry(isInput, i);
            n += e->exists && e->IsOpen() ? 1 : 0;
        }
    }
    return n;
}

// Throws on a bad index, but returns null for a valid one whose entry has no port object or one of
// another class, so callers must check the result.
TMidiInputBase* MidiManager::GetMidiInputByIndex(int index)
{
    if (index < 0 || index >= inDevs.count())
        throw Exception("Illegal MIDI IN ID!");
    return dynamic_cast<TMidiInputBase*>(inDevs.get(index)->device);
}

TMidiOutputBase* MidiManager::GetMidiOutputByIndex(int index)
{
    if (index < 0 || index >= outDevs.count())
        throw Exception("Illegal MIDI OUT ID!");
    return dynamic_cast<TMidiOutputBase*>(outDevs.get(index)->device);
}

// A bad index asserts and reads as 0 here, where the port getters above throw.
int MidiManager::IsInActiveSensingEnabled(int index)
{
    if (index < 0 || index >= inDevs.count())
    {
        kassert(0);
        return 0;
    }
    return inDevs.get(index)->activeSensing;
}

int MidiManager::IsInTimeCodeEnabled(int index)
{
    if (index < 0 || index >= inDevs.count())
    {
        kassert(0);
        return 0;
    }
    return inDevs.get(index)->timingClock;
}

// ---------------------------------------------------------------------------------------------
// listeners

void MidiManager::AddDevListChangeListener(TMidiDeviceListListener* l)
{
    if (l != nullptr && devListListeners.indexOf(l) < 0)
        devListListeners.add(l);
}

void MidiManager::RemoveDevListChangeListener(TMidiDeviceListListener* l)
{
    devListListeners.remove(devListListeners.indexOf(l));
}

void MidiManager::AddDeviceControlListener(MidiManagerDeviceControlListener* l)
{
    if (l != nullptr && controlListeners.indexOf(l) < 0)
        controlListeners.add(l);
}

void MidiManager::RemoveDeviceControlListener(MidiManagerDeviceControlListener* l)
{
    controlListeners.remove(controlListeners.indexOf(l));
}

void MidiManager::FireDevListChangeEvent()
{
    // The count is fixed before the loop, so a listener that adds others cannot prolong it. If one
    // of 3 leaves during the first call, index 2 is past the end and is skipped.
    const int n = devListListeners.count();
    for (int i = 0; i < n; ++i)
    {
        // A listener may unregister itself (or another) during the call.
        if (i < devListListeners.count())
            devListListeners.get(i)->OnMidiDeviceListChanged();
    }
}

// registered only says that the queue handle was obtained; the notifier may still be polling
// because its client or descriptor watch failed.
int MidiManager::isDetectingMIDIDeviceChanges()
{
    return notifier != nullptr && notifier->registered ? 1 : 0;
}

// After this no refresh is started by port changes or polling; the other triggers still work. The
// notification client stays allocated until the manager's destructor disposes of it.
void MidiManager::StopDetectingMIDIDeviceChanges()
{
    // The detector stops watching before it goes, so no notification is dispatched to it while the
    // field still names it.
    delete notifier;
    notifier = nullptr;
}

} // namespace Vn
