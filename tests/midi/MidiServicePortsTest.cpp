/*
 * Drives the MIDI service backend against a virtual service whose endpoints, clock and failures
 * are set by the tests. The usual path is to add an endpoint to the service, have the factory make
 * a port by index, open it, act on it, then read the outcome from the recorded packets, the port
 * and connection counts or a recording listener. The endpoint has to exist before the port is
 * made, because making it looks the descriptor up at once. Expected time stamps are sums of kNow
 * and kTick, and the clock moves only when a test sets it. Input delivery and completions may run
 * beside the test, so Flush() comes before a result that depends on them.
 */
#include "MidiServicePorts.h"
#include "MidiDeviceDescriptor.h"
#include "MidiServiceFactory.h"
#include "MidiManager.h"
#include "MidiManagerTestSupport.h"
#include "MidiTestSupport.h"
#include "OpenMidiDevices.h"
#include "StringUtils.h"
#include "TestWait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace Vn
{
namespace
{

using Bytes = std::vector<unsigned char>;
using Info = VirtualMidiService::EndpointInfo;

// Far above zero, so a port whose nextSendTime is 0 counts as idle and stamps its next packet
// kNow. Tests that put nextSendTime back to 0 to start a new case rely on this.
constexpr MidiTimeStamp kNow = 1000000000000ull;
// MIDI runs at 31250 bits per second and a byte takes 10 bits with its start and stop bit, so 10 /
// 31250 s = 320 microseconds = 320000 ns.
constexpr MidiTimeStamp kTick = 320000; // one byte on the wire, in host time (nanoseconds)
// This code and kFailureText form a pair: tests inject the number and compare the exception's text
// with the words. Change both together, along with the matching row in the error text test.
constexpr int kFailure = -10838;
const char* const kFailureText = "Communication with MIDIServer failed.";

// Whether the backend's initializer was registered during static start-up, seen before any test
// (and so before any test manager) runs.
bool initializerRegisteredAtStartUp = false;

// Googletest runs the SetUp of a global environment before the first test. Later is too late for
// this look, because the manager test helpers swap the initializer list while they make and delete
// managers.
class StartUpSnapshot : public ::testing::Environment
{
public:
    void SetUp() override
    {
        // With no list at all the flag stays false, and the test that expects the registration
        // reports it instead of a null pointer being followed here.
        if (MidiManagerInitializers == nullptr)
            return;
        // The list holds initializers by their base type, so the dynamic type has to be checked to
        // find this backend's own among whatever else is registered.
        for (MidiManagerInitializer* init : *MidiManagerInitializers)
            if (dynamic_cast<MidiServicePorts_MMInit*>(init) != nullptr)
                initializerRegisteredAtStartUp = true;
    }
};
// The variable exists for its initialization, which registers the environment before main hands
// over to the tests. Googletest takes ownership of the object, so nothing here deletes it.
[[maybe_unused]] ::testing::Environment* const startUpSnapshot =
    ::testing::AddGlobalTestEnvironment(new StartUpSnapshot);

// The ids default to 0, which stands for no entity and no device: a descriptor made from such an
// endpoint has an empty interface and an empty serial.
Info endpoint(const char* name, const char* model = "", const char* maker = "", std::int32_t entityId = 0,
              std::int32_t deviceId = 0)
{
    Info info;
    info.name = name;
    info.model = model;
    info.manufacturer = maker;
    info.entityId = entityId;
    info.deviceId = deviceId;
    return info;
}

// A fresh virtual service and a fresh factory per test; the host clock stands still at kNow.
class MidiServicePortsTest : public ::testing::Test
{
protected:
    // The reset comes before instance(), which throws once a factory has been deleted in this
    // process. A test may delete its own factory, so the next one cannot count on finding a usable
    // state.
    void SetUp() override
    {
        MidiServiceFactoryTestAccess::reset();
        factory = MidiServiceFactory::instance();
        svc.SetHostTime(kNow);
    }
    // Runs before the fixture's members are destroyed, so the factory is reset while the virtual
    // service held by scope still exists.
    void TearDown() override { MidiServiceFactoryTestAccess::reset(); }

    // Makes an unopened port for the endpoint at index in its direction. The cast is unchecked, so
    // Port has to agree with isInput, as it does in input() and output(). The descriptor may go at
    // the end of this function because the port keeps a copy of its own. ASSERT macros cannot be
    // used in a function that returns a value, hence the expectation followed by a null return.
    template <typename Port>
    std::unique_ptr<Port> port(int isInput, int index)
    {
        std::unique_ptr<MidiDeviceDescriptor> d(factory->CreateDescriptor(isInput, index));
        EXPECT_NE(nullptr, d);
        if (d == nullptr)
            return nullptr;
        return std::unique_ptr<Port>(static_cast<Port*>(factory->CreateDevice(d.get())));
    }
    std::unique_ptr<TMidiServiceInput> input(int index = 0) { return port<TMidiServiceInput>(1, index); }
    std::unique_ptr<TMidiServiceOutput> output(int index = 0) { return port<TMidiServiceOutput>(0, index); }

    // The sent packets as (stamp, bytes), in order.
    std::vector<std::pair<MidiTimeStamp, Bytes>> sent()
    {
        // Leaves out the send number and the sysex flag; tests that care which packets shared one
        // send, or which way they left, read SentPackets() directly.
        std::vector<std::pair<MidiTimeStamp, Bytes>> out;
        for (const VirtualMidiService::SentPacket& p : svc.SentPackets())
            out.emplace_back(p.timeStamp, p.bytes);
        return out;
    }

    // Must stay declared before svc, which refers into it: members are initialized in the order of
    // their declaration.
    VirtualMidiServiceScope scope;
    VirtualMidiService& svc = scope.service;
    MidiServiceFactory* factory = nullptr;
};

// Runs any port operation, not just an open, and returns the text of the EMidiError it throws.
// Other exception types pass through and fail the test. The text for no error differs from every
// expected message, so an operation that wrongly succeeds shows up as a mismatch.
std::string openError(const std::function<void()>& open)
{
    try
    {
        open();
    }
    catch (const EMidiError& e)
    {
        return e.what();
    }
    return "(no error)";
}

// ---- factory

TEST_F(MidiServicePortsTest, DisplayNamesJoinModelNameAndMakerUnlessAlreadyMentioned)
{
    struct Case
    {
        const char* name;
        const char* model;
        const char* maker;
        const char* shown;
    };
    // In the first row the name mentions neither part, so the model goes in front (XY-2 : Port 1)
    // and the maker behind (Acme). In the second row both are already in the name, regardless of
    // case, and it stays as it is.
    const Case cases[] = {
        {"Port 1", "XY-2", "Acme", "XY-2 : Port 1 (Acme)"},
        {"acme xy-2 port 1", "XY-2", "ACME", "acme xy-2 port 1"},
        {"Out", "XY", "", "XY : Out"},
        {"Out", "", "Acme", "Out (Acme)"},
        {"XY Out", "xy", "Acme", "XY Out (Acme)"},
        // The maker is looked for after the model was put in front.
        {"Out", "Acme XY", "acme", "Acme XY : Out"},
        {"Out", "", "", "Out"},
        {"", "", "", ""},
    };
    for (int isInput = 0; isInput <= 1; isInput++)
        for (const Case& c : cases)
        {
            Info info = endpoint(c.name, c.model, c.maker);
            MidiEndpointRef ref = isInput ? svc.AddSource(info) : svc.AddDestination(info);
            std::unique_ptr<MidiDeviceDescriptor> d(factory->CreateDescriptor(isInput, 0));
            ASSERT_NE(nullptr, d);
            EXPECT_STREQ(c.shown, d->name.c_str()) << c.name << " / " << c.model << " / " << c.maker;
            EXPECT_EQ(factory, d->factory);
            EXPECT_EQ(isInput, d->isInput);
            EXPECT_EQ(0, d->index);
            EXPECT_STREQ("", d->publicName.c_str());
            // Taken out again so that the next case's endpoint is the one at index 0.
            svc.RemoveEndpoint(ref);
        }
}

TEST_F(MidiServicePortsTest, UniqueIdsBecomeEightHexDigitsExceptNoneAndMinusOne)
{
    struct Case
    {
        std::int32_t entityId;
        std::int32_t deviceId;
        const char* interface;
        const char* serial;
    };
    // The ids are written as unsigned 32-bit numbers padded with zeros, so -2 becomes FFFFFFFE.
    // Both 0 and -1 mean no id and give an empty string. In the last row the device id 7 is
    // dropped because it is reached through the entity, and there is none.
    const Case cases[] = {
        {0x1A2B, 0x7F00ABCD, "00001A2B", "7F00ABCD"},
        {-2, 1, "FFFFFFFE", "00000001"},
        {-1, -1, "", ""},
        {5, 0, "00000005", ""}, // an entity without device
        {0, 7, "", ""},         // no entity, so no device either
    };
    for (const Case& c : cases)
    {
        MidiEndpointRef ref = svc.AddDestination(endpoint("Out", "", "", c.entityId, c.deviceId));
        std::unique_ptr<MidiDeviceDescriptor> d(factory->CreateDescriptor(0, 0));
        ASSERT_NE(nullptr, d);
        EXPECT_STREQ(c.interface, d->interface.c_str()) << c.entityId;
        EXPECT_STREQ(c.serial, d->serial.c_str()) << c.deviceId;
        svc.RemoveEndpoint(ref);
    }
}

TEST_F(MidiServicePortsTest, CountsAreLiveAndTheCacheFollowsTheEnumeration)
{
    svc.AddSource(endpoint("In"));
    svc.AddDestination(endpoint("A"));
    MidiEndpointRef b = svc.AddDestination(endpoint("B"));
    svc.AddDestination(endpoint("C"));
    EXPECT_EQ(1, factory->GetNumDevs(1));
    EXPECT_EQ(3, factory->GetNumDevs(0));

    KList<MidiDeviceDescriptor*> list;
    list.add(new MidiDeviceDescriptor()); // an old entry: deleted by the rebuild
    svc.RemoveEndpoint(b);
    factory->recreateCache(0, list);
    ASSERT_EQ(2, list.count());
    EXPECT_STREQ("A", list.get(0)->name.c_str());
    EXPECT_STREQ("C", list.get(1)->name.c_str());
    // C was third before B went. The index is the position in the present enumeration, so a
    // descriptor made before a change may name a different endpoint afterwards.
    EXPECT_EQ(1, list.get(1)->index);

    svc.AddDestination(endpoint("D"));
    EXPECT_EQ(3, factory->GetNumDevs(0)); // without a rebuild
    // A, C and D are left, so 0 to 2 are valid and 3 is the first index past the end. Both bad
    // indexes give null rather than an exception.
    EXPECT_EQ(nullptr, factory->CreateDescriptor(0, 3));
    EXPECT_EQ(nullptr, factory->CreateDescriptor(1, -1));
    // The rebuild fills the list with raw pointers and the list does not delete them, so whoever
    // holds it frees the entries.
    for (MidiDeviceDescriptor* d : list)
        delete d;
}

TEST_F(MidiServicePortsTest, ErrorTextsOfTheServiceCodes)
{
    // The codes from -10830 down to -10843 have texts of their own. The rows for -10829 and -10844
    // sit just outside that range, so a lookup that is off by one at either end shows here; they,
    // 0 and positive codes fall back to the number.
    const std::pair<long, const char*> cases[] = {
        {-10830, "An invalid MIDIClientRef was passed."},
        {-10831, "An invalid MIDIPortRef was passed."},
        {-10832, "A source endpoint was passed to a function expecting a destination, or vice versa."},
        {-10833, "Attempt to close a non-existant connection."},
        {-10834, "An invalid MIDIEndpointRef was passed."},
        {-10835, "Attempt to query a property not set on the object."},
        {-10836, "Attempt to set a property with a value not of the correct type."},
        {-10837, "Internal error; there is no current MIDI setup object."},
        {-10838, "Communication with MIDIServer failed."},
        {-10839, "Unable to start MIDIServer."},
        {-10840, "Unable to read the saved state."},
        {-10841,
         "A driver is calling a non-I/O function in the server from a thread other than the server's main "
         "thread."},
        {-10842, "The requested object does not exist."},
        {-10843, "Attempt to set a non-unique kMIDIPropertyUniqueID on an object."},
        {-10829, "MIDI ERROR -10829"},
        {-10844, "MIDI ERROR -10844"},
        {0, "MIDI ERROR 0"},
        {12, "MIDI ERROR 12"},
    };
    for (const auto& c : cases)
        EXPECT_STREQ(c.second, midiGetErrorText(c.first).c_str()) << c.first;
}

TEST_F(MidiServicePortsTest, OneFactoryPerProcessWithItsTypeAndPorts)
{
    EXPECT_EQ(factory, MidiServiceFactory::instance());
    EXPECT_EQ(1, MidiServiceFactory::IsInstanceAllocated());
    // Compares the bytes as they lie in memory, so M has to be at the lowest address. The numeric
    // value of the type therefore depends on the byte order of the machine.
    const unsigned int type = factory->GetType();
    EXPECT_EQ(0, std::memcmp(&type, "MIDI", 4));
    EXPECT_STREQ("MIDI Input", factory->GetTypeName(1).c_str());
    EXPECT_STREQ("MIDI Output", factory->GetTypeName(0).c_str());

    EXPECT_EQ(nullptr, factory->CreateDevice(nullptr));
    // The service has no endpoints in this test, yet both ports are made: CreateDevice works from
    // the descriptor alone and the endpoint is not needed before Open. The handles stay null until
    // then.
    MidiDeviceDescriptor in(factory, 1, 4, "In", "", "", "");
    MidiDeviceDescriptor out(factory, 0, 2, "Out", "", "", "");
    std::unique_ptr<TMidiDeviceBase> inPort(factory->CreateDevice(&in));
    std::unique_ptr<TMidiDeviceBase> outPort(factory->CreateDevice(&out));
    ASSERT_NE(nullptr, dynamic_cast<TMidiServiceInput*>(inPort.get()));
    ASSERT_NE(nullptr, dynamic_cast<TMidiServiceOutput*>(outPort.get()));
    EXPECT_NE(&in, inPort->descriptor); // a copy of its own
    EXPECT_EQ(1, inPort->descriptor->IsEqual(&in));
    EXPECT_EQ(1, outPort->descriptor->IsEqual(&out));
    EXPECT_EQ(nullptr, inPort->handle);
    EXPECT_EQ(nullptr, outPort->handle);

    // A plain delete, not the test helper's reset, because the reset would allow a new factory and
    // the call below has to be refused.
    delete factory;
    factory = nullptr;
    EXPECT_EQ(0, MidiServiceFactory::IsInstanceAllocated());
    try
    {
        MidiServiceFactory::instance();
        ADD_FAILURE() << "a second factory was made";
    }
    catch (const Exception& e)
    {
        EXPECT_STREQ("Cannot re-instanciate MidiServiceFactory!", e.what());
    }
}

TEST_F(MidiServicePortsTest, TheFactoryJoinsTheManagerAndLeavesItInEitherOrderOfDestruction)
{
    EXPECT_TRUE(initializerRegisteredAtStartUp);

    // The initializer adds the factory when the manager is initialised.
    auto* init = new MidiServicePorts_MMInit();
    // A list of its own stands in for the registered initializers just while the manager is made;
    // createWith() puts the global list back before it returns.
    KList<MidiManagerInitializer*> inits;
    inits.add(init);
    MidiManager* mgr = MidiManagerTestAccess::createWith(&inits);
    EXPECT_EQ(factory, mgr->GetFactory(MidiServiceFactory::kType));

    // Factory first: it takes itself out of the manager.
    delete factory;
    EXPECT_EQ(nullptr, mgr->GetFactory(MidiServiceFactory::kType));
    MidiManagerTestAccess::destroy();

    // Manager first: the factory finds no manager to leave.
    MidiServiceFactoryTestAccess::reset();
    factory = MidiServiceFactory::instance();
    mgr = MidiManagerTestAccess::create();
    mgr->AddFactory(factory, 0);
    MidiManagerTestAccess::destroy();
    EXPECT_EQ(0, MidiManager::IsInstanceAllocated());
    delete factory;
    factory = nullptr;
    // Still no manager: a factory that called MidiManager::instance() on its way out could have
    // brought a new one into being here, after the manager was already gone.
    EXPECT_EQ(0, MidiManager::IsInstanceAllocated());
    // destroy() deletes the manager while no initializer list is in place, so init was not freed
    // with it and still belongs to the test.
    delete init;
}

// ---- input

TEST_F(MidiServicePortsTest, InputDeliversMessagesOnlyWhileStarted)
{
    MidiEndpointRef source = svc.AddSource(endpoint("Keys"));
    std::unique_ptr<TMidiServiceInput> in = input();
    RecordingDataListener listener;
    in->SetDataListener(&listener);

    in->Open();
    // An input's handle is the endpoint reference itself stored as a pointer, so it has to go back
    // through an integer to be compared.
    EXPECT_EQ(source, (MidiEndpointRef)(std::uintptr_t)in->handle);
    EXPECT_EQ(0, in->IsStarted());
    EXPECT_EQ(0, svc.OpenPortCount()); // no port before Start
    EXPECT_EQ(1, IsMidiDeviceOpen(1, "Keys"));

    in->Start();
    // The second Start changes nothing. A second port or connection would raise the counts below
    // to 2 and deliver each message twice.
    in->Start();
    EXPECT_EQ(1, in->IsStarted());
    EXPECT_EQ(1, svc.OpenPortCount());
    EXPECT_EQ(1, svc.ConnectionCount(source));

    // One packet carrying two messages arrives as two calls with the packet's stamp, 42. The
    // system exclusive packet that follows stays whole, which makes three messages in all.
    svc.InjectInput(source, 42, {0x90, 0x3C, 0x7F, 0x80, 0x3C, 0x00});
    svc.InjectInput(source, 43, {0xF0, 0x7E, 0x01, 0xF7});
    svc.Flush();
    std::vector<RecordedMidiMessage> got = listener.messages();
    ASSERT_EQ(3u, got.size());
    EXPECT_EQ(in.get(), got[0].device);
    EXPECT_EQ((Bytes{0x90, 0x3C, 0x7F}), got[0].bytes);
    EXPECT_EQ((Bytes{0x80, 0x3C, 0x00}), got[1].bytes);
    EXPECT_EQ(42u, got[1].timeStamp);
    EXPECT_EQ((Bytes{0xF0, 0x7E, 0x01, 0xF7}), got[2].bytes);
    EXPECT_EQ(43u, got[2].timeStamp);

    in->Stop();
    EXPECT_EQ(0, in->IsStarted());
    EXPECT_EQ(0, svc.OpenPortCount());
    in->Stop();
    // Without a connection this packet reaches nobody, so the count stays at 3. The Flush() gives
    // a late delivery the chance to show up before the count is read.
    svc.InjectInput(source, 44, {0xF8});
    svc.Flush();
    EXPECT_EQ(3u, listener.messages().size());

    // Close of a started input disposes of its port as well.
    in->Start();
    EXPECT_EQ(1, svc.OpenPortCount());
    in->Close();
    EXPECT_EQ(0, svc.OpenPortCount());
    EXPECT_EQ(0, in->IsStarted());
    EXPECT_EQ(0, IsMidiDeviceOpen(1, "Keys"));
    in->Start(); // closed: nothing
    EXPECT_EQ(0, svc.OpenPortCount());
}

TEST_F(MidiServicePortsTest, RefusedInputStartLeavesThePortOpenButNotStarted)
{
    MidiEndpointRef source = svc.AddSource(endpoint("Keys"));
    for (VirtualMidiService::Operation op :
         {VirtualMidiService::Operation::InputPortCreate, VirtualMidiService::Operation::PortConnectSource})
    {
        std::unique_ptr<TMidiServiceInput> in = input();
        in->Open();
        // The refusal applies to one call only, so the second Start below gets through. When the
        // connection is refused the port has already been created and must be disposed of again;
        // when the creation is refused there is nothing to undo.
        svc.FailNext(op, kFailure);
        EXPECT_EQ(kFailureText, openError([&] { in->Start(); })) << (int)op;
        EXPECT_NE(nullptr, in->handle);
        EXPECT_EQ(0, in->IsStarted());
        EXPECT_EQ(0u, in->inputPort);
        EXPECT_EQ(0, svc.OpenPortCount()); // the half-made port is gone
        in->Start();
        // This is 1 in the second round as well, so deleting the first round's input took its
        // connection along.
        EXPECT_EQ(1, svc.ConnectionCount(source));
    }
}

// The delivery thread must never call into a port that was stopped and deleted (run under TSan and
// ASan).
TEST_F(MidiServicePortsTest, AnInputMayBeDeletedRightAfterStopWhileInputStreams)
{
    MidiEndpointRef source = svc.AddSource(endpoint("Keys"));
    std::atomic<int> feeding{1};
    std::thread feeder(
        [&]
        {
            while (feeding)
            {
                svc.InjectInput(source, 1, {0x90, 0x3C, 0x7F});
                std::this_thread::yield();
            }
        });
    // Declared outside the loop so that it outlives every input that points to it.
    RecordingDataListener listener;
    for (int round = 0; round < 20; round++)
    {
        std::unique_ptr<TMidiServiceInput> in = input();
        in->SetDataListener(&listener);
        in->Open();
        in->Start();
        const size_t before = listener.messages().size();
        // Waits for a message that arrived after this round's Start, so the stream is known to be
        // running when the port is taken down.
        EXPECT_TRUE(waitUntil([&] { return listener.messages().size() > before; }));
        // Odd rounds stop before closing; even rounds close an input that is still started, so
        // both ways out are tried under load.
        if (round % 2)
            in->Stop();
        in->Close();
        in.reset();
    }
    // The feeder uses this test's locals by reference, so it has to be ended and joined before
    // they go out of scope.
    feeding = 0;
    feeder.join();
    svc.Flush();
}

// ---- output

TEST_F(MidiServicePortsTest, OpenFailuresReportTheOutputOrInputMessage)
{
    using Op = VirtualMidiService::Operation;
    struct Case
    {
        int isInput;
        std::function<void(VirtualMidiService&)> prepare;
        const char* message;
    };
    // When the endpoint is gone there is no service code, so the message ends at the colon after
    // the name. Otherwise a further colon and the error text follow, which gives the double colon.
    // A refused client creation reports the text of -10830, the invalid client, and not that of
    // the injected -10838.
    const Case cases[] = {
        {1, [](VirtualMidiService& s) { s.RemoveEndpoint(s.GetSource(0)); },
         "Cannot open MIDI input device \"Keys\":"},
        {0, [](VirtualMidiService& s) { s.RemoveEndpoint(s.GetDestination(0)); },
         "Cannot open MIDI output device \"Synth\":"},
        {0, [](VirtualMidiService& s) { s.FailNext(Op::OutputPortCreate, kFailure); },
         "Cannot open MIDI output device \"Synth\":: Communication with MIDIServer failed."},
        {0, [](VirtualMidiService& s) { s.FailNext(Op::PortConnectDestination, -10839); },
         "Cannot open MIDI output device \"Synth\":: Unable to start MIDIServer."},
        {0, [](VirtualMidiService& s) { s.FailNext(Op::ClientCreate, kFailure); },
         "Cannot open MIDI output device \"Synth\":: An invalid MIDIClientRef was passed."},
    };
    for (const Case& c : cases)
    {
        VirtualMidiServiceScope fresh; // a service of its own, on which the client is made anew
        MidiEndpointRef source = fresh.service.AddSource(endpoint("Keys"));
        MidiEndpointRef destination = fresh.service.AddDestination(endpoint("Synth"));
        std::unique_ptr<TMidiDeviceBase> p;
        if (c.isInput)
            p = input();
        else
            p = output();
        // The failure is set up after the port was made, since making it needs the endpoint to be
        // listed. What is tested is an endpoint that vanishes between listing and opening.
        c.prepare(fresh.service);

        EXPECT_EQ(c.message, openError([&] { p->Open(); }));
        EXPECT_EQ(nullptr, p->handle) << c.message;
        EXPECT_EQ(0, fresh.service.OpenPortCount()) << c.message;
        EXPECT_EQ(0, IsMidiDeviceOpen(c.isInput, p->descriptor->GetName())) << c.message;

        // Once the service obliges, the same port opens.
        if (fresh.service.GetNumberOfSources() == 1 && fresh.service.GetNumberOfDestinations() == 1)
        {
            // The injected refusals are used up by the failed open, so nothing has to be reset.
            // The two cases that removed an endpoint do not get here, as there is nothing left to
            // open.
            p->Open();
            EXPECT_NE(nullptr, p->handle) << c.message;
            if (!c.isInput)
            {
                EXPECT_EQ(1, fresh.service.ConnectionCount(destination));
            }
            p->Close();
            EXPECT_EQ(0, fresh.service.ConnectionCount(destination));
            EXPECT_EQ(0, fresh.service.ConnectionCount(source));
            EXPECT_EQ(0, fresh.service.OpenPortCount());
        }
    }
}

TEST_F(MidiServicePortsTest, ShortMessagesLeaveAtOnceAndRefusalsThrow)
{
    MidiEndpointRef dest = svc.AddDestination(endpoint("Synth"));
    std::unique_ptr<TMidiServiceOutput> out = output();
    EXPECT_EQ(0, out->SendShort(0x90, 0x3C, 0x40)); // closed
    out->Open();
    EXPECT_EQ(1, svc.ConnectionCount(dest));
    out->nextSendTime = kNow + 1000 * kTick; // short messages do not queue behind long sends

    EXPECT_EQ(1, out->SendShort(0x90, 0x3C, 0x40));
    // The status byte decides the length: 0xC0 takes one data byte, so 0x63 is dropped, and 0xF8
    // below takes none. 0xF0 has no fixed length and 0x3C is not a status byte, so both return 0
    // without throwing.
    EXPECT_EQ(1, out->SendShort(0xC0, 0x05, 0x63));
    EXPECT_EQ(1, out->SendShort(0xF8, 0x01, 0x02));
    EXPECT_EQ(0, out->SendShort(0xF0, 0x01, 0x02)); // no fixed length: nothing to send
    EXPECT_EQ(0, out->SendShort(0x3C, 0x01, 0x02));
    using Sent = std::vector<std::pair<MidiTimeStamp, Bytes>>;
    EXPECT_EQ((Sent{{kNow, {0x90, 0x3C, 0x40}}, {kNow, {0xC0, 0x05}}, {kNow, {0xF8}}}), sent());

    // A refusal by the service throws from this overload, whereas SendLong reports the same
    // refusal by returning 0. Callers have to handle the two differently.
    svc.FailNext(VirtualMidiService::Operation::Send, kFailure);
    EXPECT_EQ(kFailureText, openError([&] { out->SendShort(0x90, 0x3C, 0x40); }));
    EXPECT_NE(nullptr, out->handle); // still open
    svc.RemoveEndpoint(dest);
    EXPECT_EQ("An invalid MIDIEndpointRef was passed.", openError([&] { out->SendShort(0x90, 0x3C, 0x40); }));
    out->Close();
    EXPECT_EQ(0, svc.OpenPortCount());
}

TEST_F(MidiServicePortsTest, PackedShortMessagesTakeThePacedPath)
{
    svc.AddDestination(endpoint("Synth"));
    std::unique_ptr<TMidiServiceOutput> out = output();
    EXPECT_EQ(0, out->SendShort(0x00403C90u)); // closed
    out->Open();
    // The status is in the lowest byte and the data bytes follow upwards: 0x00403C90 is 90 3C 40.
    // In 0x006305C0 the byte 63 is dropped because 0xC0 takes one data byte.
    const std::pair<unsigned int, Bytes> cases[] = {
        {0x00403C90u, {0x90, 0x3C, 0x40}},
        {0x006305C0u, {0xC0, 0x05}},
        {0x000000F8u, {0xF8}},
        {0x00403CF0u, {}},
        {0x0000007Fu, {}},
    };
    // Follows the queue by hand. The first message is due at kNow and takes 3 bytes, so the second
    // is due 3 ticks later and the third, after 2 more bytes, at 5 ticks. The rejected messages
    // take no time.
    MidiTimeStamp due = kNow;
    for (const auto& c : cases)
    {
        svc.ClearSentPackets();
        EXPECT_EQ(c.second.empty() ? 0 : 1, out->SendShort(c.first)) << std::hex << c.first;
        if (c.second.empty())
        {
            EXPECT_TRUE(sent().empty()) << std::hex << c.first;
            continue;
        }
        using Sent = std::vector<std::pair<MidiTimeStamp, Bytes>>;
        EXPECT_EQ((Sent{{due, c.second}}), sent()) << std::hex << c.first;
        due += c.second.size() * kTick; // queued behind the previous message
    }
}

TEST_F(MidiServicePortsTest, LongSendsArePacedAtWireSpeedBehindEachOther)
{
    svc.AddDestination(endpoint("Synth"));
    std::unique_ptr<TMidiServiceOutput> out = output();
    Bytes ten = {0xF0, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0xF7};
    EXPECT_EQ(0, out->SendLong(ten.data(), 10)); // closed
    EXPECT_EQ(0u, out->nextSendTime);
    out->Open();
    EXPECT_EQ(0, out->SendLong(ten.data(), 0));
    EXPECT_EQ(0, out->SendLong(ten.data(), -1));
    EXPECT_EQ(0u, out->nextSendTime);

    EXPECT_EQ(1, out->SendLong(ten.data(), 10));
    EXPECT_EQ(1, out->SendLong(ten.data(), 10));
    using Sent = std::vector<std::pair<MidiTimeStamp, Bytes>>;
    EXPECT_EQ((Sent{{kNow, ten}, {kNow + 10 * kTick, ten}}), sent());
    EXPECT_EQ(kNow + 20 * kTick, out->nextSendTime);

    // The queue persists across Close and Open; once it has drained, a send starts at once.
    out->Close();
    out->Open();
    svc.ClearSentPackets();
    // The queue ends at 20 ticks, so these 3 bytes leave then and move it to 23. With the clock at
    // 100 ticks that time is past, and the next send is stamped with the present time instead.
    EXPECT_EQ(1, out->SendLong(ten.data(), 3));
    svc.SetHostTime(kNow + 100 * kTick);
    EXPECT_EQ(1, out->SendLong(ten.data(), 3));
    EXPECT_EQ((Sent{{kNow + 20 * kTick, {0xF0, 0x01, 0x02}}, {kNow + 100 * kTick, {0xF0, 0x01, 0x02}}}),
              sent());
}

TEST_F(MidiServicePortsTest, EachMessageLeavesAfterTheBytesBeforeIt)
{
    svc.AddDestination(endpoint("Synth"));
    std::unique_ptr<TMidiServiceOutput> out = output();
    out->Open();
    struct Message
    {
        int offset;
        Bytes bytes;
    };
    // The offset is the number of bytes of the same send that go before the message. In the first
    // row the lengths 3, 2, 1 and 4 give 0, 3, 5 and 6. In the fourth row the 0xF8 inside the
    // system exclusive message becomes a packet of its own, and the rest goes on after it at 3.
    const std::pair<Bytes, std::vector<Message>> cases[] = {
        {{0x90, 0x3C, 0x40, 0xC0, 0x05, 0xF8, 0xF0, 0x01, 0x02, 0xF7},
         {{0, {0x90, 0x3C, 0x40}}, {3, {0xC0, 0x05}}, {5, {0xF8}}, {6, {0xF0, 0x01, 0x02, 0xF7}}}},
        // Data bytes without a status make a message of their own.
        {{0x3C, 0x7F, 0x90, 0x3C, 0x40}, {{0, {0x3C, 0x7F}}, {2, {0x90, 0x3C, 0x40}}}},
        // A status byte ends an unterminated system exclusive message.
        {{0xF0, 0x01, 0x02, 0x90, 0x3C, 0x40}, {{0, {0xF0, 0x01, 0x02}}, {3, {0x90, 0x3C, 0x40}}}},
        {{0xF0, 0x01, 0xF8, 0x02, 0xF7}, {{0, {0xF0, 0x01}}, {2, {0xF8}}, {3, {0x02, 0xF7}}}},
        // A message cut by the end is sent as far as it goes.
        {{0x90, 0x3C}, {{0, {0x90, 0x3C}}}},
        {{0xF7}, {{0, {0xF7}}}},
    };
    for (const auto& c : cases)
    {
        // Empties the queue, so that each case starts at kNow and not behind the bytes of the one
        // before.
        out->nextSendTime = 0;
        svc.ClearSentPackets();
        Bytes data = c.first;
        EXPECT_EQ(1, out->SendLong(data.data(), (int)data.size()));
        std::vector<std::pair<MidiTimeStamp, Bytes>> expected;
        for (const Message& m : c.second)
            expected.emplace_back(kNow + m.offset * kTick, m.bytes);
        EXPECT_EQ(expected, sent()) << formatMidiMessage(data.data(), (int)data.size()).c_str();
    }
}

TEST_F(MidiServicePortsTest, EveryMessageOfASendGoesInOneListWithContinuingStamps)
{
    MidiEndpointRef dest = svc.AddDestination(endpoint("Synth"));
    std::unique_ptr<TMidiServiceOutput> out = output();
    out->Open();
    // 30 messages of 3 bytes, each a packet of its own with its time on the wire.
    Bytes notes;
    for (int i = 0; i < 30; i++)
        notes.insert(notes.end(), {0x90, (unsigned char)i, 0x40});
    EXPECT_EQ(1, out->SendLong(notes.data(), (int)notes.size()));
    std::vector<VirtualMidiService::SentPacket> packets = svc.SentPackets();
    ASSERT_EQ(30u, packets.size());
    for (int i = 0; i < 30; i++)
    {
        EXPECT_EQ((Bytes{0x90, (unsigned char)i, 0x40}), packets[i].bytes) << i;
        EXPECT_EQ(kNow + 3 * i * kTick, packets[i].timeStamp) << i;
        // One send number for all 30 packets shows that they were handed over in a single call,
        // which is why a refusal cannot leave half of them sent.
        EXPECT_EQ(packets[0].sendNumber, packets[i].sendNumber) << i;
    }

    // A refused send is not sent: nothing of it leaves, and the caller hears so (a dump with a
    // piece missing would be worse than none).
    out->nextSendTime = 0;
    svc.ClearSentPackets();
    svc.FailNext(VirtualMidiService::Operation::Send, kFailure);
    EXPECT_EQ(0, out->SendLong(notes.data(), (int)notes.size()));
    EXPECT_TRUE(svc.SentPackets().empty());

    // A dump leaves in pieces, each at its place on the wire, also beyond the stack buffer.
    for (int size : {690, 20000})
    {
        out->nextSendTime = 0;
        svc.ClearSentPackets();
        // The filler is below 0x80: a status byte in the middle would end the system exclusive
        // message and change the number of pieces.
        Bytes dump(size, 0x11);
        dump.front() = 0xF0;
        dump.back() = 0xF7;
        EXPECT_EQ(1, out->SendLong(dump.data(), size));
        packets = svc.SentPackets();
        // Rounds up so that a short last piece counts. With the 16-byte pieces that the send speed
        // test expects, 690 bytes make 43 full pieces and one of 2 bytes, 44 in all, and 20000
        // bytes make exactly 1250.
        const size_t pieces = (size_t)(size + TMidiServiceOutput::kPacedPieceBytes - 1) / TMidiServiceOutput::kPacedPieceBytes;
        ASSERT_EQ(pieces, packets.size()) << size;
        Bytes joined;
        for (size_t i = 0; i < packets.size(); i++)
        {
            EXPECT_EQ(kNow + i * TMidiServiceOutput::kPacedPieceBytes * kTick, packets[i].timeStamp) << i;
            joined.insert(joined.end(), packets[i].bytes.begin(), packets[i].bytes.end());
        }
        EXPECT_EQ(dump, joined) << size;
    }

    // A destination that went refuses the send.
    svc.RemoveEndpoint(dest);
    EXPECT_EQ(0, out->SendLong(notes.data(), (int)notes.size()));
}

TEST_F(MidiServicePortsTest, TheSendSpeedStretchesThePiecesAndTheLastByteTime)
{
    svc.AddDestination(endpoint("Synth"));
    std::unique_ptr<TMidiServiceOutput> out = output();
    out->Open();
    Bytes dump(40, 0x22);
    dump.front() = 0xF0;
    dump.back() = 0xF7;
    // percent: the time of one byte in wire bytes x 4 (25 % is four times as long); out of range
    // counts as the nearest edge.
    const std::pair<int, int> cases[] = {{100, 4}, {50, 8}, {25, 16}, {5, 40}, {400, 4}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.first);
        out->nextSendTime = 0;
        svc.ClearSentPackets();
        out->SetSendSpeed(c.first);
        ASSERT_EQ(1, out->SendLong(dump.data(), (int)dump.size()));
        // At 25 percent this is 320000 * 16 / 4 = 1280000 ns per byte. The row for 5 percent gives
        // ten times the wire time, the same as 10 percent, and the row for 400 gives the plain
        // wire time.
        const MidiTimeStamp perByte = kTick * (MidiTimeStamp)c.second / 4;
        const std::vector<VirtualMidiService::SentPacket> packets = svc.SentPackets();
        // 40 bytes split into 16, 16 and 8. The pieces keep their size at every speed; only the
        // distance between their stamps grows.
        ASSERT_EQ(3u, packets.size());
        EXPECT_EQ(kNow, packets[0].timeStamp);
        EXPECT_EQ(kNow + 16 * perByte, packets[1].timeStamp);
        EXPECT_EQ(kNow + 32 * perByte, packets[2].timeStamp);
        EXPECT_EQ(8u, packets[2].bytes.size());
        // This is the end of the last byte, after all 40, and not the stamp of the last piece at
        // 32.
        EXPECT_EQ(kNow + 40 * perByte, out->LastByteLeavesAt());
        EXPECT_EQ(kNow + 40 * perByte, out->LastSendMark().lastByteAt);
    }
}

// What became of a send: pending until its last byte's time, delivered then; lost when the
// destination goes first, also for a send queued behind another, and when the port was closed or
// opened again meanwhile.
TEST_F(MidiServicePortsTest, ASendIsDeliveredOnlyWhenItsLastByteLeftWhileTheDestinationStayed)
{
    MidiEndpointRef dest = svc.AddDestination(endpoint("Synth"));
    std::unique_ptr<TMidiServiceOutput> out = output();
    Bytes dump(690, 0x33);
    dump.front() = 0xF0;
    dump.back() = 0xF7;
    EXPECT_EQ(MidiDelivery::Lost, out->DeliveryOf(MidiSendMark{})) << "closed";
    out->Open();

    ASSERT_EQ(1, out->SendLong(dump.data(), 690));
    const MidiSendMark first = out->LastSendMark();
    EXPECT_EQ(kNow + 690 * kTick, first.lastByteAt);
    EXPECT_NE(0u, first.connection);
    EXPECT_EQ(MidiDelivery::Pending, out->DeliveryOf(first));
    // Exactly the last byte's time, not one past it: the send counts as delivered from that moment
    // on.
    svc.SetHostTime(first.lastByteAt);
    EXPECT_EQ(MidiDelivery::Delivered, out->DeliveryOf(first));

    // Reopened: a mark of the earlier opening is lost, whatever became of its bytes.
    out->Close();
    EXPECT_EQ(MidiDelivery::Lost, out->DeliveryOf(first));
    out->Open();
    EXPECT_EQ(MidiDelivery::Lost, out->DeliveryOf(first));

    // Two sends, the second queued behind the first; the destination goes while the first leaves.
    ASSERT_EQ(1, out->SendLong(dump.data(), 690));
    const MidiSendMark leading = out->LastSendMark();
    ASSERT_EQ(1, out->SendLong(dump.data(), 690));
    const MidiSendMark queued = out->LastSendMark();
    EXPECT_EQ(leading.lastByteAt + 690 * kTick, queued.lastByteAt);
    // 100 byte times before the end of the first send, so 590 of its 690 bytes are out when the
    // destination goes.
    svc.SetHostTime(leading.lastByteAt - 100 * kTick);
    svc.RemoveEndpoint(dest);
    // Past the time of both sends. Going by the clock alone they would now count as delivered, so
    // the loss of the destination has to outweigh it.
    svc.SetHostTime(queued.lastByteAt + kTick);
    EXPECT_EQ(MidiDelivery::Lost, out->DeliveryOf(leading));
    EXPECT_EQ(MidiDelivery::Lost, out->DeliveryOf(queued));
}

// Polled by SendLongWait; gives up on its n-th call.
class GiveUpAfter : public TMidiOutWaitCallback
{
public:
    explicit GiveUpAfter(int n) : n(n) {}
    // Clears keepWaiting on the n-th call and otherwise leaves it as it was. Yielding in between
    // gives the service's completion a chance to run.
    void OnWaiting(TMidiOutputBase* output, int* keepWaiting) override
    {
        calls++;
        seen = output;
        if (calls >= n)
            *keepWaiting = 0;
        else
            std::this_thread::yield();
    }
    int n;
    int calls = 0;
    TMidiOutputBase* seen = nullptr;
};

TEST_F(MidiServicePortsTest, SendLongWaitReturnsTheLengthOnceTheServiceCompletes)
{
    svc.AddDestination(endpoint("Synth"));
    std::unique_ptr<TMidiServiceOutput> out = output();
    Bytes dump(690, 0x22);
    dump.front() = 0xF0;
    dump.back() = 0xF7;
    EXPECT_EQ(0, out->SendLongWait(dump.data(), 690, nullptr)); // closed
    out->Open();
    EXPECT_EQ(0, out->SendLongWait(dump.data(), 0, nullptr));
    svc.FailNext(VirtualMidiService::Operation::SendSysex, kFailure);
    EXPECT_EQ(0, out->SendLongWait(dump.data(), 690, nullptr));
    EXPECT_TRUE(svc.SentPackets().empty());

    EXPECT_EQ(690, out->SendLongWait(dump.data(), 690, nullptr));
    // A limit far beyond the polls this wait will need, so it ends by the completion and not by
    // the callback.
    GiveUpAfter patient(1 << 30);
    EXPECT_EQ(690, out->SendLongWait(dump.data(), 690, &patient));
    // The completion may come before the first poll, so the callback need not have been called at
    // all.
    if (patient.calls > 0)
    {
        EXPECT_EQ(out.get(), patient.seen);
    }
    std::vector<VirtualMidiService::SentPacket> packets = svc.SentPackets();
    // Just the two sends that returned 690; the closed, empty and refused ones left nothing. Each
    // went out as one packet marked sysex, without the pieces and paced stamps of SendLong.
    ASSERT_EQ(2u, packets.size());
    for (const VirtualMidiService::SentPacket& p : packets)
    {
        EXPECT_TRUE(p.sysex);
        EXPECT_EQ(dump, p.bytes);
    }
}

// Exactly one side frees each send block: ASan and LSan report a double free or a leak.
TEST_F(MidiServicePortsTest, SendLongWaitThatGivesUpLeavesTheBlockToTheCompletion)
{
    svc.AddDestination(endpoint("Synth"));
    std::unique_ptr<TMidiServiceOutput> out = output();
    out->Open();
    Bytes msg = {0xF0, 0x01, 0x02, 0xF7};

    // With the completion held back, the first poll is sure to find the send unfinished, so the
    // sender gives up first every time.
    svc.SetSysexCompletion(false);
    GiveUpAfter impatient(1);
    // Giving up through the callback still returns the full length, as the service has accepted
    // the bytes. A wait without a callback that runs out returns 0 instead.
    EXPECT_EQ(4, out->SendLongWait(msg.data(), 4, &impatient));
    EXPECT_EQ(1, impatient.calls);
    EXPECT_EQ(out.get(), impatient.seen);
    svc.CompleteHeldSysex();
    svc.Flush();

    // Giving up while the completion comes: whichever side lets go last frees the block.
    svc.SetSysexCompletion(true);
    for (int i = 0; i < 200; i++)
    {
        // Gives up on the first, second or third poll in turn, to vary which side is done first
        // over the 200 rounds.
        GiveUpAfter callback(1 + i % 3);
        EXPECT_EQ(4, out->SendLongWait(msg.data(), 4, &callback));
    }
    svc.Flush();
    // The one held send and the 200 of the loop: giving up does not withdraw a send.
    EXPECT_EQ(201u, svc.SentPackets().size());
}

TEST_F(MidiServicePortsTest, SendLongWaitWithoutCallbackGivesUpWhenTheServiceNeverCompletes)
{
    svc.AddDestination(endpoint("Synth"));
    std::unique_ptr<TMidiServiceOutput> out = output();
    out->Open();
    Bytes msg = {0xF0, 0x01, 0x02, 0xF7};
    svc.SetSysexCompletion(false);
    // The setter returns the previous value. The setting is static and so shared by all outputs,
    // which is why it is shortened for this one wait and put back right after it.
    const unsigned int grace = TMidiServiceOutput::SetSendLongWaitGrace(10);
    EXPECT_EQ(0, out->SendLongWait(msg.data(), 4, nullptr));
    TMidiServiceOutput::SetSendLongWaitGrace(grace);
    // The 0 above speaks of the wait and not of the bytes: the service had already taken the
    // packet.
    EXPECT_EQ(1u, svc.SentPackets().size());
    // The service finally completes: the completion frees the block the sender left.
    svc.CompleteHeldSysex();
    // Lets the completion finish before the port and the service are destroyed at the end of the
    // test.
    svc.Flush();
}

} // namespace
} // namespace Vn
