#pragma once

#include <cstdint>

namespace Vn
{

// What the MIDI wire itself fixes, for every layer that sends or times MIDI bytes.

// Host time: the monotonic clock in nanoseconds (the clock of getHighResolutionTime).
using MidiTimeStamp = std::uint64_t;

// One byte on the MIDI wire: a start bit, 8 data bits and a stop bit at 31250 baud take 320 us.
constexpr std::uint64_t MidiWireNanosPerByte = 320000;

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
