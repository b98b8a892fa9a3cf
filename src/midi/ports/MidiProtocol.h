#pragma once

#include <cstdint>

namespace Vn
{

// What the MIDI wire itself fixes, for every layer that sends or times MIDI bytes.

// Host time: the monotonic clock in nanoseconds (the clock of getHighResolutionTime).
using MidiTimeStamp = std::uint64_t;

// One byte on the MIDI wire: a start bit, 8 data bits and a stop bit at 31250 baud take 320 us.
constexpr std::uint64_t MidiWireNanosPerByte = 320000;

// The pace of long sends in percent of the wire speed: 100 sends a byte every
// MidiWireNanosPerByte, 50 every second such time. Interfaces with small buffers that drop bytes
// need less than 100. Values outside the range are taken as the nearest edge.
constexpr int MidiSendSpeedNormal = 100;
constexpr int MidiSendSpeedMin = 10;
// The time one byte takes at speed percent (clamped to MidiSendSpeedMin ... MidiSendSpeedNormal).
std::uint64_t MidiNanosPerByteAtSpeed(int percent);

// What became of the bytes handed to an output: all of them left for the destination while it was
// there; some of them are still waiting to leave; or some were lost (the destination went, or the
// port was closed, before they had left).
enum class MidiDelivery
{
    Delivered,
    Pending,
    Lost,
};

// Bytes of a short MIDI message by status byte: NormalEvents by the high nibble, SpecialEvents by
// the low nibble of 0xF0-0xFF. 0 for data bytes, 0xF0 (variable length), 0xF4 and 0xF5.
extern const int NormalEvents[16];
extern const int SpecialEvents[16];
int ShortMidiMessageLength(int status);

// 14-bit values from and to two 7-bit bytes: signed (-8192 ... 8191) and unsigned (0 ... 16383).
int toInt(unsigned char lsb, unsigned char msb);
int toLSB(int value);
int toMSB(int value);
int UtoInt(unsigned char lsb, unsigned char msb);
int UtoLSB(int value);
int UtoMSB(int value);

} // namespace Vn
