#pragma once

#include "KList.h"
#include "KLock.h"
#include "KString.h"
#include "MidiAliasBinding.h"
#include "MidiChangeListeners.h"
#include "MidiDeviceDescriptor.h"
#include "MidiDeviceFactory.h"
#include "MidiManagerHooks.h"
#include "OrvikSystem.h"
#include "TMidiDeviceBase.h"

#include <atomic>
#include <cstdint>
#include <vector>

namespace Vn
{

class MidiManager;
class MIDIDevChangeNotifier;
class TIniFile;

// Which table of the manager an operation works on.
enum class MidiDirection : int
{
    Output = 0,
    Input = 1
};
// What an open or close does with a failure: throw it as Exception ("MIDI IN: "/"MIDI OUT: " +
// message), or tell the control listeners.
enum class MidiErrors : int
{
    ToListeners = 0,
    Throw = 1
};
// Whether a close also acts while the manager is suspended.
enum class MidiClose : int
{
    UnlessSuspended = 0,
    EvenWhileSuspended = 1
};
// Whether a refresh re-reads every factory or only those whose live port count changed.
enum class MidiRefresh : int
{
    IfChanged = 0,
    Forced = 1
};
// Whether a refresh that changed something tells the device-list listeners.
enum class MidiRefreshNotice : int
{
    Quiet = 0,
    TellListeners = 1
};

inline int IsInputDirection(MidiDirection d)
{
    return d == MidiDirection::Input ? 1 : 0;
}
inline MidiDirection DirectionOf(int isInput)
{
    return isInput ? MidiDirection::Input : MidiDirection::Output;
}

// Factory type codes known to the manager and the stored settings.
constexpr unsigned int kMidiFactoryTypeService = 0x4944494D; // "MIDI": the machine's MIDI service
constexpr unsigned int kMidiFactoryTypeVirtual = 0x44494D4B; // "KMID": virtual ports
constexpr unsigned int kMidiFactoryTypeIntM = 0x4D746E49;    // "IntM"
constexpr int kMidiManagerMaxFactories = 10;

// Told about opens, closes, log lines and errors that are not thrown. Control listeners are called
// from the last registered to the first; override only what you need.
class MidiManagerDeviceControlListener
{
public:
    virtual void OnBeforeOpenMidiDevice(int /*index*/, int /*isInput*/) {}
    virtual void OnAfterOpenMidiDevice(int /*index*/, int /*isInput*/) {}
    virtual void OnBeforeCloseMidiDevice(int /*index*/, int /*isInput*/) {}
    virtual void OnAfterCloseMidiDevice(int /*index*/, int /*isInput*/) {}
    virtual void OnMidiStringMessage(int /*index*/, int /*isInput*/, const KString& /*message*/) {}
    virtual void OnMidiErrorMessage(int /*index*/, int /*isInput*/, const KString& /*message*/) {}

protected:
    ~MidiManagerDeviceControlListener() = default;
};

// One entry of a manager table: a port known by name and identity, present right now or not. Holds
// the port object while the port is in use (created by the first open, kept while closed). Owns
// its descriptor (never null) and its port object. index never changes.
class MidiManagerDev
{
public:
    MidiManagerDev(MidiDeviceDescriptor* d, int index);
    MidiManagerDev(const MidiManagerDev&) = delete;
    MidiManagerDev& operator=(const MidiManagerDev&) = delete;

    // An existing entry fills aliases with the alias manager's aliases of its name and direction
    // (through the alias hook) and binds each to itself (userID = index, midiManagerDevType = the
    // entry's type); without an alias manager the list empties; an entry that does not exist keeps
    // its list.
    virtual void RebuildAliasList() = 0;
    // Closes and deletes the port object and makes a new one from the descriptor (null when the
    // descriptor's factory makes none), owned by this entry.
    virtual void CreateDevice() = 0;
    virtual void loadFromIniFile(TIniFile& ini, int k) = 0;
    // Appends the pair Name + k, Options + k to the entry's section, whose lines must not hold
    // these keys yet (the manager builds the list in a file of its own).
    virtual void saveToIniFile(TIniFile& ini, int k) = 0;
    virtual ~MidiManagerDev();
    // Copies index, descriptor, pending, exists and the alias list (an input also its thru list and
    // message flags); present becomes 0; the port object and lastError are not copied.
    virtual void AssignFrom(const MidiManagerDev& other);
    virtual int IsInput() const = 0;

    int GetIndex() const { return index; }
    int Exists() const { return exists; }
    int IsPending() const { return pending; }
    int IsOpen() const;
    KString GetLastError() const { return lastError; }
    KString GetName() const;
    unsigned int GetType() const;
    // device, made first when there is none.
    TMidiDeviceBase* GetDev();
    void SetDescriptor(MidiDeviceDescriptor* d);
    // A descriptor of a port known only by name: the manager's factory of type (or none), index -1.
    void SetDescriptor(unsigned int type, int isInput, const KString& name);
    // Closes and deletes the current port object; d (may be null) takes its place.
    void ReplaceDevice(TMidiDeviceBase* d);

    int index;
    MidiDeviceDescriptor* descriptor; // owned, never null
    int pending;                      // should be open but is not
    int exists;                       // a factory enumerates the port now
    int present;                      // scratch mark of a refresh
    // The aliases bound to this entry; the alias manager owns them and empties the list (through
    // MidiManager::ClearAliasLists) before it deletes them.
    TMidiAliasBindingList aliases;
    KString lastError;       // message of the last failed open
    TMidiDeviceBase* device; // owned; null until the first open

protected:
    friend class MidiManager;
    // Makes d this entry's port object (owner, ownerIndex), for CreateDevice, ReplaceDevice and
    // the transfers of a refresh.
    void adoptDevice(TMidiDeviceBase* d);
    // Closes and deletes the port object, if any.
    void deleteDevice();
};

class MMDevIn : public MidiManagerDev
{
public:
    MMDevIn(MidiDeviceDescriptor* d, int index);
    MMDevIn(unsigned int type, int index, const KString& name);

    void CreateDevice() override;
    void loadFromIniFile(TIniFile& ini, int k) override;
    void saveToIniFile(TIniFile& ini, int k) override;
    void AssignFrom(const MidiManagerDev& other) override;
    virtual void AssignFrom(const MMDevIn& other);
    int IsInput() const override { return 1; }
    void RebuildAliasList() override;
    // An existing entry fills thruList with the output aliases the router's routes lead to from
    // this input (through the alias hook); without a router the list empties; an entry that does
    // not exist keeps its list.
    virtual void RebuildThruList();

    // Store the flag and pass it to the port object, when it changes.
    void SetTimingClock(int on);
    void SetActiveSensing(int on);

    TMidiAliasBindingList thruList; // output aliases routed from this input; not owned
    int timingClock;         // 1: timing clock messages pass
    int activeSensing;       // 1: active sensing messages pass
};

class MMDevOut : public MidiManagerDev
{
public:
    MMDevOut(MidiDeviceDescriptor* d, int index);
    MMDevOut(unsigned int type, int index, const KString& name);

    void CreateDevice() override;
    void loadFromIniFile(TIniFile& ini, int k) override;
    void saveToIniFile(TIniFile& ini, int k) override;
    void AssignFrom(const MidiManagerDev& other) override;
    virtual void AssignFrom(const MMDevOut& other);
    int IsInput() const override { return 0; }
    void RebuildAliasList() override;
};

// A port object moving from one entry to another within one refresh.
// The outputs a send went to (MidiManager::SendMessageAllDevs), to ask later what became of it.
struct MidiSendReceipt
{
    struct Part
    {
        const TMidiDeviceBase* device; // compared only: the port may have been deleted since
        MidiSendMark mark;
    };
    std::vector<Part> parts;
    // When the last byte of the send leaves the last of its outputs (host time); 0 when none
    // accepted it.
    MidiTimeStamp lastByteAt = 0;
};

struct MMDevTransfer
{
    int fromIndex;
    int toIndex;
    TMidiDeviceBase* device;
};

// Resource strings of the manager's messages.
extern const KString SFIllegalMidiInDeviceID;  // "Internal error: illegal MIDI In device ID: %d"
extern const KString SFIllegalMidiOutDeviceID; // "Internal error: illegal MIDI Out device ID: %d"
extern const KString SFInCouldNotBeOpened;     // "MIDI IN device \"%s\" could not be opened."
extern const KString SFOutCouldNotBeOpened;    // "MIDI OUT device \"%s\" could not be opened."
extern const KString SFOpenedInSuccess;        // "Opened MIDI IN: %s"
extern const KString SFOpenedOutSuccess;       // "Opened MIDI OUT: %s"
extern const KString SFClosedIn;               // "Closed MIDI IN: %s"
extern const KString SFClosedOut;              // "Closed MIDI OUT: %s"

// Settings file sections and keys of the manager.
extern const char* const SECTION_MIDI_IN;  // "MIDI.in"
extern const char* const SECTION_MIDI_OUT; // "MIDI.out"
extern const char* const IDENT_NAME;       // "Name"
extern const char* const IDENT_OPTIONS;    // "Options"

// The process-wide owner of every MIDI port the program knows: an input and an output table whose
// entries stand for ports by name and identity, present or not. Entries are never removed while
// the manager lives, so indexes are stable; ports that appear are appended. Filled from the
// registered factories (at most kMidiManagerMaxFactories) and from stored settings.
//
// Created suspended by instance(); while suspended nothing is opened (opens only mark entries
// pending), sends do nothing and queries do not trigger the first fill. Deleted by OrvikSystem at
// shutdown, after which instance() throws "Cannot re-instanciate MidiManager!".
//
// Threads: everything runs on the message thread except OnMidiDeviceMessage (the service's
// receive thread). A refresh holds lock (recursive) from its busy check to the end of its
// post-pass; queries, explicit opens, closes and sends take no lock.
//
// Aliases: through the alias hook the aliases layer registered, the manager listens to the alias
// manager and the router from Init() on (creating them), so every alias change rebinds the aliases
// to the entries and every route change rebuilds the inputs' thru lists. The three singletons may
// be deleted in any order.
class MidiManager : public TMidiDeviceDataListener,
                    public TMidiDeviceErrorListener,
                    public TMidiAliasChangeListener,
                    public TMidiRouteChangeListener,
                    public AutoDelete
{
public:
    static MidiManager* instance();
    static int IsInstanceAllocated();
    // Registers a backend's initializer (static start-up); returns its position.
    static int AddInitializer(MidiManagerInitializer* init);
    // The hooks of the backend and of the aliases layer (static start-up; tests swap them). Each
    // setter returns the previous hook; null: none.
    static MidiPortChangeSource* SetPortChangeSource(MidiPortChangeSource* source);
    static MidiPortChangeSource* GetPortChangeSource();
    static MidiAliasHook* SetAliasHook(MidiAliasHook* hook);
    static MidiAliasHook* GetAliasHook();

    void OnMidiDeviceMessage(TMidiInputBase* device, unsigned long long timeStamp, unsigned char* data,
                             int length) override;
    void OnMidiDeviceError(TMidiDeviceBase* device, const KString& message) override;
    // Unbinds every MIDI IN and MIDI OUT alias, rebinds them to the existing entries (inputs, then
    // outputs, each from the last entry to the first), then rebuilds the thru lists.
    void OnMidiAliasListChanged() override;
    // RebuildThruList() of every input entry, from the last to the first.
    void OnMidiRouteListChanged() override;
    ~MidiManager() override;

    MidiManager(const MidiManager&) = delete;
    MidiManager& operator=(const MidiManager&) = delete;

    // --- factories ---
    // Null, registered and eleventh factories are refused (result 0, and a failed kassert for the
    // eleventh); 1 when added. The manager becomes f's error listener until it is deleted.
    int AddFactory(MidiDeviceFactory* f, int refreshNow);
    // f's entries stop existing (their ports stay open); the port counts remembered for the
    // factories behind f move up with them.
    void RemoveFactory(MidiDeviceFactory* f, int notify);
    MidiDeviceFactory* GetFactory(unsigned int type);
    int GetFactoryIndex(unsigned int type);
    void ClearFactoryCaches();

    // --- refresh and suspension ---
    // 1 when anything changed or the refresh was forced. A factory is re-read when forced or when its live port count changed, and then from a fresh
    // snapshot. A request while a refresh works returns 0 and makes the working one repeat its
    // passes (a request from a device-list listener comes too late and is dropped).
    int RefreshDevList(MidiRefresh mode, MidiRefreshNotice notice);
    void SetSuspended(int s);
    int IsSuspended() const { return suspended; }

    // --- queries (isInput non-zero: the input table) ---
    int GetDevCount(int isInput);
    int GetExistingDevCount(int isInput);
    MidiManagerDev* GetDevDescriptor(int index, int isInput);
    int GetDevDescriptor(int index, int isInput, MidiManagerDev*& dev);
    MidiManagerDev* GetDevDescriptor(const KString& name, int isInput);
    int GetDevIndex(const KString& name, int isInput);
    int GetDevIndex(const KString& name, int isInput, unsigned int type, int create);
    int GetInDevIndexByName(const KString& name);
    int GetOutDevIndexByName(const KString& name);
    int GetInDevIndexByName(const KString& name, unsigned int type, int create);
    int GetOutDevIndexByName(const KString& name, unsigned int type, int create);
    int GetDevIndexByDescriptor(int isInput, MidiDeviceDescriptor* d);
    int GetDevIndexByInterfaceName(const KString& name, int isInput);
    int GetNumberOfOpenedDevices();
    // The entry's port object (null before its first open); Exception for an index outside the table.
    TMidiInputBase* GetMidiInputByIndex(int index);
    TMidiOutputBase* GetMidiOutputByIndex(int index);
    int IsInActiveSensingEnabled(int index);
    int IsInTimeCodeEnabled(int index);

    // --- listeners ---
    void AddDevListChangeListener(TMidiDeviceListListener* l);
    void RemoveDevListChangeListener(TMidiDeviceListListener* l);
    void AddDeviceControlListener(MidiManagerDeviceControlListener* l);
    void RemoveDeviceControlListener(MidiManagerDeviceControlListener* l);
    void FireDevListChangeEvent();
    int isDetectingMIDIDeviceChanges();
    void StopDetectingMIDIDeviceChanges();

    // --- opening, closing, sending ---
    void OpenInDevice(int index, MidiErrors errors);
    void OpenOutDevice(int index, MidiErrors errors);
    void Open(int index, MidiDirection direction, MidiErrors errors);
    void CloseInDevice(int index, MidiErrors errors, MidiClose mode);
    void CloseOutDevice(int index, MidiErrors errors, MidiClose mode);
    void Close(int index, MidiDirection direction, MidiErrors errors, MidiClose mode);
    static void CloseAll(MidiClose mode);
    static void CloseAll(MidiDirection direction, MidiClose mode);
    // 1 when at least one open output accepted the bytes; 0 while suspended or when none did.
    // With a receipt, the outputs that accepted them are noted in it (it is emptied first), for
    // DeliveryOf once their last byte has left.
    int SendMessageAllDevs(unsigned char* data, int length, MidiSendReceipt* receipt = nullptr);
    int SendMessage(int index, unsigned char* data, int length, MidiSendReceipt* receipt = nullptr);
    // What became of a send of the receipt: Delivered when at least one of its outputs delivered
    // it whole; else Pending while one of them still may; else Lost (its outputs lost bytes, were
    // closed or have gone from the table meanwhile; also for an empty receipt). A message-thread
    // call, as the sends.
    MidiDelivery DeliveryOf(const MidiSendReceipt& receipt);
    // The pace of long sends from now on, in percent of the MIDI wire speed (MidiSendSpeedNormal
    // unless set; clamped to MidiSendSpeedMin ... MidiSendSpeedNormal).
    void SetSendSpeed(int percent);
    int GetSendSpeed() const { return sendSpeed; }
    // Sends to the open outputs that the bound MIDI OUT aliases of the list stand for, each output
    // once; 1 when at least one accepted the bytes, 0 while suspended or when none did.
    int SendMessageToAliasList(const TMidiAliasBindingList& aliases, unsigned char* data, int length);
    // Empties every entry's alias list and every input's thru list: the alias manager calls it
    // before it deletes the aliases they point to.
    void ClearAliasLists();
    // Throws Exception "MIDI IN: "/"MIDI OUT: " + message, or tells the control listeners.
    void FireErrorEvent(int index, int isInput, const KString& message, MidiErrors errors);
    void EnableInActiveSensing(int index, int on);
    void EnableInTimeCode(int index, int on);
    // The hot-plug detector's client of the MIDI service ("Orvik's MIDI"), made on first use
    // through the port-change source; 0 when there is none or it refused.
    MidiClientHandle getSharedMIDIClientRef();

    // --- settings ("MIDI.in", "MIDI.out"); nothing while iniFileEnabled is 0 ---
    // Loading reads at most the first 1024 pairs of each section (a damaged file may hold far
    // more); saving writes the open and pending entries and removes the pairs behind them.
    void saveToIniFile(TIniFile& ini);
    void loadFromIniFile(TIniFile& ini);

    KLock lock;
    MIDIDevChangeNotifier* notifier; // the hot-plug detector; owned; null until one exists
    // The MIDI service client of the hot-plug detector (made on the message queue thread); 0: none.
    // Disposed through the port-change source by the destructor.
    std::atomic<MidiClientHandle> notifyClient;
    int refreshBusy;
    int refreshAgain;
    KList<MidiDeviceFactory*> factories; // not owned
    KList<MMDevIn*> inDevs;              // owned
    int lastInCount[kMidiManagerMaxFactories];
    KList<MMDevOut*> outDevs; // owned
    int lastOutCount[kMidiManagerMaxFactories];
    int suspended;
    int sendSpeed; // percent of the wire speed
    KList<MidiManagerDeviceControlListener*> controlListeners; // not owned
    KList<TMidiDeviceListListener*> devListListeners;          // not owned
    int refreshedOnce;
    int iniFileEnabled; // public: the application sets it

private:
    MidiManager();
    void Init();

    // The table of a direction, seen through the common entry type.
    int tableCount(int isInput) const;
    MidiManagerDev* tableEntry(int isInput, int index) const;
    // Appends an entry for an enumerated port (a copy of d); returns its index.
    int appendEntry(int isInput, MidiDeviceDescriptor* d);
    // The lookups behind the queries; they never trigger the first fill.
    int indexByName(int isInput, const KString& name) const;
    int indexByNameAndType(int isInput, const KString& name, unsigned int type, int create);
    int indexByDescriptor(int isInput, const MidiDeviceDescriptor* d) const;
    // The first fill of the queries: a forced refresh unless one started already or suspended.
    void fillOnce();
    // One factory and direction of a refresh; 1 when the table changed. cacheCleared tells
    // whether this pass already made the factory drop its snapshot.
    int refreshFactory(MidiDeviceFactory* f, int p, int isInput, int force, int& cacheCleared);
    // Exists flag and port rules of the post-pass for one entry; 1 when exists was cleared.
    int postPassEntry(int isInput, int index);
    // The entry at index, or null after reporting the illegal index (thrown or to the listeners).
    MidiManagerDev* entryOrReport(int index, int isInput, MidiErrors errors);
    void openDevice(int index, int isInput, MidiErrors errors);
    void closeDevice(int index, int isInput, MidiErrors errors, MidiClose mode);
    // 1 to 3 bytes packed for SendShort, anything else to SendLong at the send speed; the port's
    // result. An accepted send is noted in receipt when one is given.
    int sendToPort(TMidiDeviceBase* port, unsigned char* data, int length, MidiSendReceipt* receipt = nullptr);
    void saveTable(TIniFile& ini, int isInput);
    void loadTable(TIniFile& ini, int isInput);

    static MidiManager* inst;
    static int hadAlreadyBeenDestroyed;
    // Tests make a fresh instance per test; the program never re-creates one.
    friend class MidiManagerTestAccess;
};

// The initializers registered by the backends; null until the first registration. The manager's
// destructor tells them, then frees them (as memory only) and the list, and sets this to null.
extern KList<MidiManagerInitializer*>* MidiManagerInitializers;

} // namespace Vn
