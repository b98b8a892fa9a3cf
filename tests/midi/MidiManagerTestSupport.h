#pragma once

// Test doubles for the MidiManager tests: a fresh manager per test, a factory whose ports the
// test lists, port objects that record what the manager does with them, and recording listeners.

#include "MidiDeviceDescriptor.h"
#include "MidiDeviceFactory.h"
#include "MidiManager.h"
#include "TMidiDeviceBase.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace Vn
{

// Makes and deletes the manager singleton for tests. The program makes it once; tests need a fresh
// one each. The initializers registered by the backends during static start-up are kept out of
// the test managers (they would add the machine's factory) and survive their deletion.
class MidiManagerTestAccess
{
public:
    // A fresh, suspended manager without any initializer and without its hot-plug detector,
    // whose timer would otherwise refresh the tables behind a test's back.
    static MidiManager* create() { return createWith(nullptr); }

    // instance() with list standing in for the registered initializers; no hot-plug detector.
    static MidiManager* createWith(KList<MidiManagerInitializer*>* list)
    {
        MidiManager* m = createWithDetector(list);
        m->StopDetectingMIDIDeviceChanges();
        // The detector may have made its notification client before it stopped; a test manager
        // starts without one.
        if (MidiClientHandle client = m->notifyClient.exchange(0))
            MidiManager::GetPortChangeSource()->DisposeClient(client);
        return m;
    }

    // The same, keeping the hot-plug detector the constructor made.
    static MidiManager* createWithDetector(KList<MidiManagerInitializer*>* list)
    {
        destroy();
        KList<MidiManagerInitializer*>* saved = MidiManagerInitializers;
        MidiManagerInitializers = list;
        MidiManager* m = MidiManager::instance();
        MidiManagerInitializers = saved;
        return m;
    }

    // Deletes the manager, if any, so that create() or instance() can make a new one.
    static void destroy()
    {
        if (MidiManager::inst == nullptr)
        {
            MidiManager::hadAlreadyBeenDestroyed = 0;
            return;
        }
        KList<MidiManagerInitializer*>* saved = MidiManagerInitializers;
        MidiManagerInitializers = nullptr;
        delete MidiManager::inst;
        MidiManagerInitializers = saved;
        MidiManager::hadAlreadyBeenDestroyed = 0;
    }

    // Deletes the manager as the program does (the initializers in list are told and freed; the
    // re-creation guard stays set) while list stands in for the registered initializers.
    static void destroyAsProgram(KList<MidiManagerInitializer*>* list)
    {
        KList<MidiManagerInitializer*>* saved = MidiManagerInitializers;
        MidiManagerInitializers = list;
        delete MidiManager::inst;
        MidiManagerInitializers = saved;
    }

    static int wasDestroyed() { return MidiManager::hadAlreadyBeenDestroyed; }
    static void clearDestroyed() { MidiManager::hadAlreadyBeenDestroyed = 0; }
};

class FakeMidiFactory;

// One port as a FakeMidiFactory enumerates it.
struct FakePortInfo
{
    std::string name;
    std::string interface; // "" or 8 hex digits
    std::string serial;
};

// What a fake port does when the manager uses it; keyed by port name in the factory.
struct FakePortBehaviour
{
    std::string openError;   // non-empty: OpenImpl throws EMidiError with this text
    bool stayClosed = false; // OpenImpl returns without opening
    std::string stopError;   // non-empty: an input's Stop throws EMidiError with this text
    std::string startError;  // non-empty: Start throws EMidiError with this text
    int sendResult = 1;      // result of the send operations
};

// Sends seen by fake output ports.
struct FakeSend
{
    std::string port;
    bool isShort;
    unsigned int message; // SendShort(unsigned int)
    const void* data;     // SendLong
    int length;
};

// A factory of a type chosen by the test, enumerating the ports the test lists (live counts, like
// the machine's factory). Its ports write every operation into events, shared with the recording
// listeners below so that one list shows the order of everything.
class FakeMidiFactory : public MidiDeviceFactory
{
public:
    explicit FakeMidiFactory(unsigned int type = kMidiFactoryTypeService) : type(type) {}

    void recreateCache(int isInput, KList<MidiDeviceDescriptor*>& list) override
    {
        ++enumerations;
        for (MidiDeviceDescriptor* d : list)
            delete d;
        list.clear();
        const std::vector<FakePortInfo>& ports = isInput ? inputs_ : outputs_;
        for (int i = 0; i < static_cast<int>(ports.size()); ++i)
        {
            const FakePortInfo& s = ports[i];
            list.add(new MidiDeviceDescriptor(this, isInput, i, KString(s.name.c_str()),
                                              KString(s.interface.c_str()), KString(s.serial.c_str()),
                                              KString()));
        }
    }
    int GetNumDevs(int isInput) override
    {
        ++countQueries;
        return static_cast<int>((isInput ? inputs_ : outputs_).size());
    }
    unsigned int GetType() override { return type; }
    KString GetTypeName(int isInput) override { return isInput ? "Fake In" : "Fake Out"; }
    TMidiDeviceBase* CreateDevice(MidiDeviceDescriptor* descriptor) override;

    // The port lists; a change shows at the next count query and, after a rebuild, in the lists.
    std::vector<FakePortInfo>& ins() { return inputs_; }
    std::vector<FakePortInfo>& outs() { return outputs_; }
    void plug(int isInput, const FakePortInfo& info) { (isInput ? inputs_ : outputs_).push_back(info); }
    void unplug(int isInput, const std::string& name)
    {
        std::vector<FakePortInfo>& v = isInput ? inputs_ : outputs_;
        for (size_t i = 0; i < v.size(); ++i)
        {
            if (v[i].name == name)
            {
                v.erase(v.begin() + static_cast<long>(i));
                return;
            }
        }
    }

    unsigned int type;
    std::map<std::string, FakePortBehaviour> behaviour;
    std::vector<std::string> events;
    std::vector<FakeSend> sends;
    int created = 0;   // port objects made
    int destroyed = 0; // port objects deleted
    int enumerations = 0;
    int countQueries = 0;
    bool makesNoPorts = false; // CreateDevice gives null, as for a port the service cannot serve

private:
    std::vector<FakePortInfo> inputs_;
    std::vector<FakePortInfo> outputs_;
};

inline std::string nameOf(const TMidiDeviceBase* port)
{
    return port->descriptor->GetName().c_str();
}

// Records the open and opens the port unless its behaviour says to fail or stay closed.
inline void fakeOpen(FakeMidiFactory* factory, TMidiDeviceBase* port)
{
    FakePortBehaviour& b = factory->behaviour[nameOf(port)];
    factory->events.push_back("open " + nameOf(port));
    if (!b.openError.empty())
        throw EMidiError(KString(b.openError.c_str()));
    if (!b.stayClosed)
        port->handle = port;
}

class FakeInputPort : public TMidiInputBase
{
public:
    FakeInputPort(FakeMidiFactory* f, MidiDeviceDescriptor* d) : TMidiInputBase(d), factory(f)
    {
        ++f->created;
    }
    ~FakeInputPort() override
    {
        Close();
        ++factory->destroyed;
    }
    void OpenImpl() override { fakeOpen(factory, this); }
    int CloseImpl(void*) override
    {
        factory->events.push_back("close " + nameOf(this));
        started = 0;
        return 1;
    }
    void Start() override
    {
        factory->events.push_back("start " + nameOf(this));
        const std::string& err = factory->behaviour[nameOf(this)].startError;
        if (!err.empty())
            throw EMidiError(KString(err.c_str()));
        started = 1;
    }
    void Stop() override
    {
        factory->events.push_back("stop " + nameOf(this));
        const std::string& err = factory->behaviour[nameOf(this)].stopError;
        if (!err.empty())
            throw EMidiError(KString(err.c_str()));
        started = 0;
    }
    int IsStarted() override { return started; }

    FakeMidiFactory* factory;
    int started = 0;
};

class FakeOutputPort : public TMidiOutputBase
{
public:
    FakeOutputPort(FakeMidiFactory* f, MidiDeviceDescriptor* d) : TMidiOutputBase(d), factory(f)
    {
        ++f->created;
    }
    ~FakeOutputPort() override
    {
        Close();
        ++factory->destroyed;
    }
    void OpenImpl() override { fakeOpen(factory, this); }
    int CloseImpl(void*) override
    {
        factory->events.push_back("close " + nameOf(this));
        return 1;
    }
    int SendShort(unsigned char status, unsigned char data1, unsigned char data2) override
    {
        return SendShort(static_cast<unsigned int>(status | (data1 << 8) | (data2 << 16)));
    }
    int SendShort(unsigned int message) override
    {
        factory->sends.push_back(FakeSend{nameOf(this), true, message, nullptr, 0});
        return factory->behaviour[nameOf(this)].sendResult;
    }
    int SendLong(void* data, int length) override
    {
        factory->sends.push_back(FakeSend{nameOf(this), false, 0, data, length});
        return factory->behaviour[nameOf(this)].sendResult;
    }
    int SendLongWait(void* data, int length, TMidiOutWaitCallback*) override
    {
        return SendLong(data, length);
    }

    FakeMidiFactory* factory;
};

inline TMidiDeviceBase* FakeMidiFactory::CreateDevice(MidiDeviceDescriptor* descriptor)
{
    if (descriptor == nullptr || makesNoPorts)
        return nullptr;
    if (descriptor->isInput)
        return new FakeInputPort(this, descriptor->Clone());
    return new FakeOutputPort(this, descriptor->Clone());
}

// Writes every control-listener call into events as "<tag> <call> <index> <in|out>[ <text>]".
class RecordingControlListener final : public MidiManagerDeviceControlListener
{
public:
    RecordingControlListener(std::vector<std::string>& events, std::string tag)
        : events(events), tag(std::move(tag))
    {
    }
    void OnBeforeOpenMidiDevice(int index, int isInput) override { add("before-open", index, isInput, ""); }
    void OnAfterOpenMidiDevice(int index, int isInput) override { add("after-open", index, isInput, ""); }
    void OnBeforeCloseMidiDevice(int index, int isInput) override { add("before-close", index, isInput, ""); }
    void OnAfterCloseMidiDevice(int index, int isInput) override { add("after-close", index, isInput, ""); }
    void OnMidiStringMessage(int index, int isInput, const KString& message) override
    {
        add("log", index, isInput, message.c_str());
    }
    void OnMidiErrorMessage(int index, int isInput, const KString& message) override
    {
        add("error", index, isInput, message.c_str());
    }

private:
    void add(const char* call, int index, int isInput, const std::string& text)
    {
        std::string line = tag + " " + call + " " + std::to_string(index) + (isInput ? " in" : " out");
        if (!text.empty())
            line += " " + text;
        events.push_back(line);
    }

    std::vector<std::string>& events;
    std::string tag;
};

class CountingListListener final : public TMidiDeviceListListener
{
public:
    void OnMidiDeviceListChanged() override { ++calls; }
    int calls = 0;
};

// A fresh suspended manager and one fake factory of the machine's type per test; the manager is
// deleted before the factory, as at the program's shutdown.
class MidiManagerFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        mgr = MidiManagerTestAccess::create();
        factory = new FakeMidiFactory();
    }
    void TearDown() override
    {
        MidiManagerTestAccess::destroy();
        delete factory;
        extras.clear();
    }

    // Another factory, deleted after the manager.
    FakeMidiFactory* extra(unsigned int type)
    {
        extras.emplace_back(new FakeMidiFactory(type));
        return extras.back().get();
    }

    // The manager's entry of a port, by table and name; fails the test when there is none.
    MidiManagerDev* entry(int isInput, const char* name)
    {
        const int i = mgr->GetDevIndex(KString(name), isInput);
        EXPECT_GE(i, 0) << name;
        return i >= 0 ? mgr->GetDevDescriptor(i, isInput) : nullptr;
    }

    std::vector<std::string>& events() { return factory->events; }

    MidiManager* mgr = nullptr;
    FakeMidiFactory* factory = nullptr;
    std::vector<std::unique_ptr<FakeMidiFactory>> extras;
};

} // namespace Vn
