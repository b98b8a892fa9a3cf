// The slow interfaces of the test machine's USB-MIDI path: models on the times blocks of bytes
// arrived at a raw MIDI device. Bytes go into a buffer of InterfaceBuffer bytes that passes one
// byte on every 320 us (31250 baud, as a MIDI interface's output), or every 640 us (an interface
// at half that pace); what arrives while the buffer is full is lost, as cheap interfaces lose it.
// Used by the tests in the machine and by vm_raw_midi_reader.
#pragma once

#include "MidiProtocol.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace Vn
{

using Bytes = std::vector<unsigned char>;

constexpr std::uint64_t kWireByte = MidiWireNanosPerByte;
constexpr size_t kInterfaceBuffer = 64;

// A block as it arrived: the time (nanoseconds, any monotonic clock) and its bytes.
struct Arrival
{
    std::uint64_t at;
    Bytes bytes;
};

inline Bytes joined(const std::vector<Arrival>& arrivals)
{
    Bytes all;
    for (const Arrival& a : arrivals)
        all.insert(all.end(), a.bytes.begin(), a.bytes.end());
    return all;
}

// Bytes an interface loses that passes a byte on every nanosPerByte from a buffer of capacity
// bytes and drops what arrives while the buffer is full.
inline size_t lostBytes(const std::vector<Arrival>& arrivals, std::uint64_t nanosPerByte, size_t capacity)
{
    double level = 0;
    std::uint64_t last = arrivals.empty() ? 0 : arrivals.front().at;
    size_t lost = 0;
    for (const Arrival& a : arrivals)
    {
        level = std::max(0.0, level - (double)(a.at - last) / (double)nanosPerByte);
        last = a.at;
        for (size_t i = 0; i < a.bytes.size(); i++)
        {
            if (level + 1 <= (double)capacity)
                level += 1;
            else
                lost++;
        }
    }
    return lost;
}

} // namespace Vn
