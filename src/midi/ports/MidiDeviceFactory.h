#pragma once

#include "Exception.h"
#include "KList.h"
#include "KLock.h"
#include "KString.h"
#include "OrvikSystem.h"

namespace Vn
{

class MidiDeviceDescriptor;
class TMidiDeviceBase;
class TMidiDeviceErrorListener;
class TStringList;

// The exception of the MIDI layer; what() gives the message.
class EMidiError : public Exception
{
public:
    explicit EMidiError(const KString& message);
};

// Source of port descriptors and port objects for one MIDI service. Keeps a snapshot of the
// service's ports, one list per direction, rebuilt by requireCache at most once per 1500 ms burst
// of queries, and numbers ports that share a name. Deleted at shutdown by OrvikSystem.
//
// Threads: the cache lists are rebuilt, read, copied and trimmed under lock (recursive);
// lastQueryTime is read and written outside it (a race costs at most one rebuild more or less).
class MidiDeviceFactory : public AutoDelete
{
public:
    MidiDeviceFactory();
    ~MidiDeviceFactory() override;

    MidiDeviceFactory(const MidiDeviceFactory&) = delete;
    MidiDeviceFactory& operator=(const MidiDeviceFactory&) = delete;

    // Empties list (deleting its descriptors) and fills it with fresh descriptors of the direction.
    virtual void recreateCache(int isInput, KList<MidiDeviceDescriptor*>& list) = 0;
    virtual int GetNumDevs(int isInput);
    // A four-character code naming the kind of factory; stored with each device setting.
    virtual unsigned int GetType() = 0;
    virtual KString GetTypeName(int isInput) = 0;
    // The two GetDeviceList forms are an overload pair: a factory overriding one adds
    // "using MidiDeviceFactory::GetDeviceList;".
    // Afterwards list holds exactly the cache's count of copies, in cache order; the caller owns
    // them. Entries list held before are reused (deleted and replaced) or deleted.
    virtual void GetDeviceList(int isInput, KList<MidiDeviceDescriptor*>& list);
    // Display names (GetName) with the service index as tag.
    virtual void GetDeviceList(int isInput, TStringList& list);
    virtual void GetPublicDeviceNameList(int isInput, TStringList& list);
    // A new, closed port object for a copy of descriptor; the caller owns it.
    virtual TMidiDeviceBase* CreateDevice(MidiDeviceDescriptor* descriptor) = 0;

    // Rebuilds the snapshot when the previous query is 1500 ms or more ago (or lastQueryTime is 0
    // or the clock went back). Every query calls it first.
    void requireCache();
    // The cached descriptor, borrowed: valid until the next rebuild. Null outside the list.
    MidiDeviceDescriptor* getDevice(bool isInput, int index);
    // Deletes the direction's entries from the end down to position count; then, with
    // fillWithNull, appends null entries up to count.
    void SetCacheCount(int isInput, int count, int fillWithNull);
    TMidiDeviceBase* CreateInputDevice(MidiDeviceDescriptor* d);
    TMidiDeviceBase* CreateOutputDevice(MidiDeviceDescriptor* d);
    void FireMidiErrorEvent(TMidiDeviceBase* device, const KString& message);

    KLock lock;
    int lastQueryTime;                       // getMilliTime() of the previous query; 0 forces a rebuild
    KList<MidiDeviceDescriptor*> inputs;     // owned
    KList<MidiDeviceDescriptor*> outputs;    // owned
    TMidiDeviceErrorListener* errorListener; // set by MidiManager::AddFactory; not owned

private:
    // Display names (or, with publicNames, the non-empty public names) with the index as tag.
    void fillNameList(int isInput, TStringList& list, int publicNames);
};

} // namespace Vn
