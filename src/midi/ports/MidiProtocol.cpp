/*
 * Works out message lengths from status bytes, byte timing at a reduced send speed, and the split
 * of 14-bit values into 7-bit bytes and back.
 */
#include "MidiProtocol.h"

namespace Vn
{

const int NormalEvents[16] = {0, 0, 0, 0, 0, 0, 0, 0, 3, 3, 3, 3, 2, 2, 3, 0};
const int SpecialEvents[16] = {0, 2, 3, 2, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};

int ShortMidiMessageLength(int status)
{
    status &= 0xFF;
    if ((status >> 4) == 0xF)
        return SpecialEvents[status & 0x0F];
    return NormalEvents[status >> 4];
}

std::uint64_t MidiNanosPerByteAtSpeed(int percent)
{
    if (percent > MidiSendSpeedNormal)
        percent = MidiSendSpeedNormal;
    if (percent < MidiSendSpeedMin)
        percent = MidiSendSpeedMin;
    // The clamp has already ruled out zero and negative divisors; 50 percent gives 320000 * 100 /
    // 50 = 640000 ns per byte.
    return MidiWireNanosPerByte * (std::uint64_t)MidiSendSpeedNormal / (std::uint64_t)percent;
}

int toInt(unsigned char lsb, unsigned char msb)
{
    // The centre is lsb 0, msb 64: 64 * 128 + 0 - 8192 = 0.
    return msb * 128 + lsb - 8192;
}

// The arithmetic runs in 64 bits so that no int argument overflows; the results keep 8 bits.
int toLSB(int value)
{
    return (int)(((long long)value + 8192) % 128) & 0xFF;
}

int toMSB(int value)
{
    return (int)(((long long)value + 8192) / 128) & 0xFF;
}

int UtoInt(unsigned char lsb, unsigned char msb)
{
    return lsb + msb * 128;
}

int UtoLSB(int value)
{
    return (value % 128) & 0xFF;
}

int UtoMSB(int value)
{
    return (value / 128) & 0xFF;
}

} // namespace Vn
