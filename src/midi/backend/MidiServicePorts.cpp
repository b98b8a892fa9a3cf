#include "MidiServicePorts.h"

#include "KTime.h"
#include "MidiDeviceDescriptor.h"
#include "MidiServiceFactory.h"
#include "MidiManager.h"
#include "MidiProtocol.h"
#include "OpenMidiDevices.h"
#include "UString.h"

#include <algorithm>
#include <limits>
#include <atomic>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

namespace Vn
{

const KString SFCannotOpenIn = UString::ResourceString("Cannot open MIDI input device \"%s\":");
const KString SFCannotOpen = UString::ResourceString("Cannot open MIDI output device \"%s\":");

namespace
{

// Room for the packet list of a short message, and what SendLong adds to its data for the list.
constexpr int kShortListSize = 272;
// SendLong builds lists up to this size on the stack (a settings dump needs about 1 KB); a longer
// send takes its buffer from the heap rather than risk the stack.
constexpr int kStackListSize = 8192;
constexpr unsigned int kDefaultWaitGraceMs = 5000;

std::atomic<unsigned int> sendLongWaitGraceMs{kDefaultWaitGraceMs};
// Numbers the openings of output ports, so that a mark never matches a later opening.
std::atomic<std::uint64_t> connectionCount{0};

MidiEndpointRef endpointOf(void* handle)
{
    return (MidiEndpointRef)(std::uintptr_t)handle;
}

void* handleOf(MidiEndpointRef endpoint)
{
    return (void*)(std::uintptr_t)endpoint;
}

// The length of the message at bytes, of which remaining are left: a short message's length cut
// to what remains; otherwise the byte and the data bytes after it, plus a closing 0xF7.
int nextMessageLength(const unsigned char* bytes, int remaining)
{
    int length = ShortMidiMessageLength(bytes[0]);
    if (length > 0)
        return std::min(length, remaining);
    length = 1;
    while (length < remaining && bytes[length] < 0x80)
        length++;
    if (length < remaining && bytes[length] == 0xF7)
        length++;
    return length;
}

// The heap block of one SendLongWait: the request, then the copy of the data. holders counts the
// sides that still hold the block (the waiting sender and the service until its completion); the
// one that lets go last frees it, so neither can free it under the other.
struct SendBlock
{
    MidiSysexSendRequest request;
    std::atomic<int> holders{2};

    unsigned char* data() { return reinterpret_cast<unsigned char*>(this + 1); }

    static SendBlock* create(const void* bytes, int length)
    {
        void* memory = ::operator new(sizeof(SendBlock) + (size_t)length);
        auto* block = new (memory) SendBlock();
        std::memcpy(block->data(), bytes, (size_t)length);
        return block;
    }

    static void destroy(SendBlock* block)
    {
        block->~SendBlock();
        ::operator delete(block);
    }

    static void release(SendBlock* block)
    {
        if (block->holders.fetch_sub(1) == 1)
            destroy(block);
    }
};

} // namespace

MidiClientRef GetGlobalMidiClientRef()
{
    static std::mutex mutex;
    static MidiClientRef client = 0;
    static unsigned int clientGeneration = 0;
    std::lock_guard<std::mutex> lock(mutex);
    const unsigned int generation = GetMidiServiceGeneration();
    if (client == 0 || clientGeneration != generation)
    {
        client = 0;
        clientGeneration = generation;
        if (GetMidiService().ClientCreate("Orvik's MIDI subsystem", nullptr, nullptr, &client) != 0)
            client = 0;
    }
    return client;
}

KString midiGetErrorText(long code)
{
    switch (code)
    {
    case -10830:
        return "An invalid MIDIClientRef was passed.";
    case -10831:
        return "An invalid MIDIPortRef was passed.";
    case -10832:
        return "A source endpoint was passed to a function expecting a destination, or vice versa.";
    case -10833:
        return "Attempt to close a non-existant connection.";
    case -10834:
        return "An invalid MIDIEndpointRef was passed.";
    case -10835:
        return "Attempt to query a property not set on the object.";
    case -10836:
        return "Attempt to set a property with a value not of the correct type.";
    case -10837:
        return "Internal error; there is no current MIDI setup object.";
    case -10838:
        return "Communication with MIDIServer failed.";
    case -10839:
        return "Unable to start MIDIServer.";
    case -10840:
        return "Unable to read the saved state.";
    case -10841:
        return "A driver is calling a non-I/O function in the server from a thread other than the server's "
               "main thread.";
    case -10842:
        return "The requested object does not exist.";
    case -10843:
        return "Attempt to set a non-unique kMIDIPropertyUniqueID on an object.";
    default:
    {
        // The service's own text (ALSA's, for its negative error codes), when it has one.
        KString text;
        if (GetMidiService().ErrorText((int)code, text) == 0 && !text.isEmpty())
            return text;
        return UString::FormatS1("MIDI ERROR %d", (int)code);
    }
    }
}

// ---- input

TMidiServiceInput::TMidiServiceInput(MidiDeviceDescriptor* descriptor)
    : TMidiInputBase(descriptor), inputPort(0), service(nullptr)
{
}

TMidiServiceInput::~TMidiServiceInput()
{
    Close();
}

void TMidiServiceInput::OpenImpl()
{
    service = &GetMidiService();
    MidiEndpointRef source = service->GetSource(descriptor->index);
    if (source == 0)
    {
        handle = nullptr;
        throw EMidiError(UString::FormatS1(SFCannotOpenIn, descriptor->GetName()));
    }
    handle = handleOf(source);
}

void TMidiServiceInput::Start()
{
    if (handle == nullptr || inputPort != 0)
        return;
    int code =
        service->InputPortCreate(GetGlobalMidiClientRef(), "Input port", _midiReadProc, nullptr, &inputPort);
    if (code == 0)
        code = service->PortConnectSource(inputPort, endpointOf(handle), this);
    if (code != 0)
    {
        if (inputPort != 0)
            service->PortDispose(inputPort);
        inputPort = 0;
        throw EMidiError(midiGetErrorText(code));
    }
}

void TMidiServiceInput::Stop()
{
    if (!IsStarted())
        return;
    service->PortDisconnectSource(inputPort, endpointOf(handle));
    service->PortDispose(inputPort);
    inputPort = 0;
}

int TMidiServiceInput::IsStarted()
{
    return handle != nullptr && inputPort != 0;
}

int TMidiServiceInput::CloseImpl(void* source)
{
    if (source != nullptr && inputPort == 0)
        return 1;
    if (source != nullptr)
        service->PortDisconnectSource(inputPort, endpointOf(source));
    if (inputPort != 0)
    {
        service->PortDispose(inputPort);
        inputPort = 0;
    }
    return 1;
}

void TMidiServiceInput::_midiReadProc(const MidiPacketList* list, void* readRefCon, void* connRefCon)
{
    (void)readRefCon;
    auto* port = static_cast<TMidiServiceInput*>(connRefCon);
    const MidiPacket* packet = &list->packet[0];
    for (std::uint32_t i = 0; i < list->numPackets; i++)
    {
        // The splitting only reads the bytes; its signature is not const.
        auto* bytes = const_cast<unsigned char*>(reinterpret_cast<const unsigned char*>(packet)) +
                      kMidiPacketHeaderSize;
        port->SplitAndDispatchMidiMessage(packet->timeStamp, bytes, packet->length);
        packet = MidiPacketNext(packet);
    }
}

// ---- output

TMidiServiceOutput::TMidiServiceOutput(MidiDeviceDescriptor* descriptor)
    : TMidiOutputBase(descriptor), outputPort(0), nextSendTime(0),
      ticksPerByte(GetMidiService().ConvertNanosToHostTime(MidiWireNanosPerByte)), connection(0), service(nullptr)
{
}

void TMidiServiceOutput::SetSendSpeed(int percent)
{
    ticksPerByte = GetMidiService().ConvertNanosToHostTime(MidiNanosPerByteAtSpeed(percent));
}

MidiDelivery TMidiServiceOutput::DeliveryOf(const MidiSendMark& mark)
{
    if (handle == nullptr || outputPort == 0 || mark.connection == 0 || mark.connection != connection)
        return MidiDelivery::Lost;
    const int state = service->DeliveryState(outputPort, endpointOf(handle));
    if (state != 0 && state != kMidiDeliveryPending)
        return MidiDelivery::Lost;
    if (state == kMidiDeliveryPending || service->GetCurrentHostTime() < mark.lastByteAt)
        return MidiDelivery::Pending;
    return MidiDelivery::Delivered;
}

TMidiServiceOutput::~TMidiServiceOutput()
{
    Close();
}

void TMidiServiceOutput::OpenImpl()
{
    service = &GetMidiService();
    MidiEndpointRef destination = service->GetDestination(descriptor->index);
    if (destination == 0)
        throw EMidiError(UString::FormatS1(SFCannotOpen, descriptor->GetName()));
    int code = service->OutputPortCreate(GetGlobalMidiClientRef(), "Output port", &outputPort);
    if (code == 0)
        code = service->PortConnectDestination(outputPort, destination);
    if (code != 0)
    {
        if (outputPort != 0)
            service->PortDispose(outputPort);
        outputPort = 0;
        KString format = SFCannotOpen;
        format += ": %s";
        throw EMidiError(UString::FormatS2(format, descriptor->GetName(), midiGetErrorText(code)));
    }
    handle = handleOf(destination);
    connection = ++connectionCount;
}

int TMidiServiceOutput::CloseImpl(void* destination)
{
    connection = 0;
    if (outputPort != 0)
    {
        if (destination != nullptr)
            service->PortDisconnectDestination(outputPort, endpointOf(destination));
        service->PortDispose(outputPort);
        outputPort = 0;
    }
    return 1;
}

int TMidiServiceOutput::SendShort(unsigned char status, unsigned char data1, unsigned char data2)
{
    if (handle == nullptr)
        return 0;
    const int length = ShortMidiMessageLength(status);
    // A status without a fixed length (0xF0, 0xF4, 0xF5, data bytes) makes no short message.
    if (length <= 0)
        return 0;
    const unsigned char bytes[3] = {status, data1, data2};
    unsigned char buffer[kShortListSize];
    auto* list = reinterpret_cast<MidiPacketList*>(buffer);
    MidiPacketListAdd(list, kShortListSize, MidiPacketListInit(list), service->GetCurrentHostTime(), length,
                      bytes);
    int code = service->Send(outputPort, endpointOf(handle), list);
    if (code != 0)
        throw EMidiError(midiGetErrorText(code));
    return 1;
}

int TMidiServiceOutput::SendShort(unsigned int message)
{
    unsigned char bytes[3] = {(unsigned char)(message & 0xFF), (unsigned char)((message >> 8) & 0xFF),
                              (unsigned char)((message >> 16) & 0xFF)};
    return SendLong(bytes, ShortMidiMessageLength(bytes[0]));
}

int TMidiServiceOutput::SendLong(void* data, int length)
{
    if (handle == nullptr || length <= 0 || data == nullptr)
        return 0;
    const MidiTimeStamp now = service->GetCurrentHostTime();
    const MidiTimeStamp start = std::max(now, nextSendTime);
    nextSendTime = start + (MidiTimeStamp)length * ticksPerByte;

    // Room for every message in a packet of its own (a piece of a system exclusive message, or a
    // short message of a byte or more), so the whole send normally goes to the service at once.
    const long long wanted = (long long)kMidiPacketListHeaderSize + (long long)length * (kMidiPacketHeaderSize + 1);
    const int listSize = (int)std::min<long long>(wanted, std::numeric_limits<int>::max());
    unsigned char stackBuffer[kStackListSize];
    std::vector<unsigned char> heapBuffer;
    unsigned char* buffer = stackBuffer;
    if (listSize > kStackListSize)
    {
        heapBuffer.resize((size_t)listSize);
        buffer = heapBuffer.data();
    }
    auto* list = reinterpret_cast<MidiPacketList*>(buffer);
    const MidiEndpointRef destination = endpointOf(handle);
    const auto* bytes = static_cast<const unsigned char*>(data);

    // Sent only when the service took every part: a dump with a piece missing is not sent.
    MidiTimeStamp t = start;
    int pos = 0;
    MidiPacket* packet = MidiPacketListInit(list);
    while (pos < length)
    {
        const int n = std::min(nextMessageLength(bytes + pos, length - pos), kPacedPieceBytes);
        MidiPacket* next = MidiPacketListAdd(list, listSize, packet, t, n, bytes + pos);
        if (next == nullptr)
        {
            if (list->numPackets == 0 || service->Send(outputPort, destination, list) != 0)
                return 0;
            packet = MidiPacketListInit(list);
            continue;
        }
        packet = next;
        t += (MidiTimeStamp)n * ticksPerByte;
        pos += n;
    }
    return service->Send(outputPort, destination, list) == 0 ? 1 : 0;
}

unsigned int TMidiServiceOutput::SetSendLongWaitGrace(unsigned int ms)
{
    return sendLongWaitGraceMs.exchange(ms);
}

int TMidiServiceOutput::SendLongWait(void* data, int length, TMidiOutWaitCallback* callback)
{
    if (handle == nullptr || length <= 0 || data == nullptr)
        return 0;
    SendBlock* block = SendBlock::create(data, length);
    MidiSysexSendRequest& request = block->request;
    request.destination = endpointOf(handle);
    request.data = block->data();
    request.bytesToSend = (std::uint32_t)length;
    request.completionProc = _completionProc;
    request.completionRefCon = block;
    if (service->SendSysex(&request) != 0)
    {
        SendBlock::destroy(block);
        return 0;
    }

    int result = length;
    int keepWaiting = 1;
    if (callback != nullptr)
    {
        while (keepWaiting && !request.complete.load())
            callback->OnWaiting(this, &keepWaiting);
    }
    else
    {
        // A service that never completes must not hang the caller: give up after the bytes' wire
        // time plus a grace. The bytes may not have left by then, so that counts as a failure.
        const std::uint64_t limit =
            (std::uint64_t)length * MidiWireNanosPerByte + (std::uint64_t)sendLongWaitGraceMs.load() * 1000000u;
        const std::uint64_t begin = getHighResolutionTime();
        while (!request.complete.load())
        {
            if (getHighResolutionTime() - begin >= limit)
            {
                result = 0;
                break;
            }
            sleepMillis(1);
        }
    }
    SendBlock::release(block);
    return result;
}

void TMidiServiceOutput::_completionProc(MidiSysexSendRequest* request)
{
    SendBlock::release(static_cast<SendBlock*>(request->completionRefCon));
}

// ---- registration with the manager

void MidiServicePorts_MMInit::OnMidiManagerInited()
{
    MidiManager::instance()->AddFactory(MidiServiceFactory::instance(), 0);
}

namespace
{

// Static start-up: the factory joins the manager as soon as the manager is initialised.
[[maybe_unused]] const int midiServicePortsRegistration = MidiManager::AddInitializer(new MidiServicePorts_MMInit());

} // namespace

} // namespace Vn
