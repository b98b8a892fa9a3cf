#include "MidiService.h"

#include "AlsaMidiService.h"
#include "VirtualMidiService.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace Vn
{

namespace
{

constexpr int kMaxPacketLength = 0xFFFF;

unsigned char* packetBytes(MidiPacket* p)
{
    // The data runs past the declared array for long packets, so it is addressed from the
    // packet's start rather than through the array.
    return reinterpret_cast<unsigned char*>(p) + kMidiPacketHeaderSize;
}

MidiService* makeDefaultService()
{
    const char* choice = std::getenv("TORVEX_MIDI_SERVICE");
    if (choice != nullptr && std::strcmp(choice, "virtual") == 0)
    {
        auto* service = new VirtualMidiService();
        service->AddLoopbackPair(kVirtualLoopbackName);
        // End-to-end tests read what the program sent from this file.
        const char* record = std::getenv("TORVEX_VIRTUAL_MIDI_RECORD");
        if (record != nullptr && record[0] != '\0' && service->RecordSentBytesTo(record) == 0)
            std::fprintf(stderr, "Cannot open the MIDI record file \"%s\"\n", record);
        return service;
    }
    // Tests of the programs' messages without a sequencer name a device file that is not there.
    const char* device = std::getenv("TORVEX_ALSA_SEQUENCER_DEVICE");
    if (device != nullptr && device[0] != '\0')
        return new AlsaMidiService(device);
    return new AlsaMidiService();
}

MidiService& defaultService()
{
    // Made on first use and never deleted: ports that are closed while the program's static
    // objects are destroyed still find their service.
    static MidiService* service = makeDefaultService();
    return *service;
}

std::atomic<MidiService*> replacement{nullptr};
std::atomic<unsigned int> generation{0};

} // namespace

MidiPacket* MidiPacketListInit(MidiPacketList* list)
{
    list->numPackets = 0;
    return &list->packet[0];
}

MidiPacket* MidiPacketListAdd(MidiPacketList* list, int listSize, MidiPacket* cur, MidiTimeStamp time,
                              int length, const unsigned char* data)
{
    if (list == nullptr || cur == nullptr || length < 0 || length > kMaxPacketLength ||
        (length > 0 && data == nullptr))
        return nullptr;
    const auto* base = reinterpret_cast<const unsigned char*>(list);
    auto* at = reinterpret_cast<unsigned char*>(cur);
    if (at < base + kMidiPacketListHeaderSize)
        return nullptr;
    const long long end = (at - base) + (long long)kMidiPacketHeaderSize + length;
    if (end > listSize)
        return nullptr;
    cur->timeStamp = time;
    cur->length = (std::uint16_t)length;
    if (length > 0)
        std::memcpy(packetBytes(cur), data, (size_t)length);
    list->numPackets++;
    return MidiPacketNext(cur);
}

MidiPacket* MidiPacketNext(const MidiPacket* p)
{
    auto* q = const_cast<MidiPacket*>(p);
    return reinterpret_cast<MidiPacket*>(packetBytes(q) + q->length);
}

int MidiPacketListSize(const MidiPacketList* list)
{
    const MidiPacket* p = &list->packet[0];
    for (std::uint32_t i = 0; i < list->numPackets; i++)
        p = MidiPacketNext(p);
    return (int)(reinterpret_cast<const unsigned char*>(p) - reinterpret_cast<const unsigned char*>(list));
}

MidiService& GetMidiService()
{
    MidiService* service = replacement.load();
    return service != nullptr ? *service : defaultService();
}

MidiService* SetMidiService(MidiService* service)
{
    MidiService* previous = replacement.exchange(service);
    generation.fetch_add(1);
    return previous;
}

unsigned int GetMidiServiceGeneration()
{
    return generation.load();
}

} // namespace Vn
