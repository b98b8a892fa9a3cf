#pragma once

#include "AlsaLibrary.h"

#include <vector>

namespace Vn
{

// Turns the bytes of one packet into ALSA sequencer events, for the ALSA service's sends.
//
// Short messages go through ALSA's MIDI event parser, which knows the sequencer's event types;
// system exclusive bytes become variable-length SYSEX events of at most kMaxSysexChunk bytes each
// (a longer message is cut into pieces in order, as the kernel itself delivers raw MIDI input).
// Data bytes that belong to no message in this packet (the continuation of a system exclusive
// message begun in an earlier packet, a lone 0xF7) also go out as SYSEX events, unchanged, so that
// the bytes reach a raw MIDI device as they were given. Undefined status bytes (0xF4, 0xF5, 0xF9,
// 0xFD) and an incomplete message at the end of the packet make no event.
//
// Every packet starts afresh: no running status carries over from the previous one. The events'
// address, queue and time fields are left cleared for the caller. Not thread-safe: one encoder per
// sending thread or lock.
class AlsaMidiEncoder
{
public:
    static constexpr int kMaxSysexChunk = 256;

    AlsaMidiEncoder();
    ~AlsaMidiEncoder();
    AlsaMidiEncoder(const AlsaMidiEncoder&) = delete;
    AlsaMidiEncoder& operator=(const AlsaMidiEncoder&) = delete;

    // Appends the events of data[0..length) to events, in order. The SYSEX events point into data,
    // which must stay valid while they are used. 0, or a negative ALSA error code when the parser
    // could not be made (nothing is appended then).
    int Encode(const unsigned char* data, int length, std::vector<snd_seq_event_t>& events);

private:
    snd_midi_event_t* parser;
};

// Turns one received sequencer event back into MIDI bytes, for the ALSA service's reader. Each event
// is decoded on its own, always with its status byte (no running status), so that the bytes of one
// event make a block that can be handed on alone. Not thread-safe.
class AlsaMidiDecoder
{
public:
    AlsaMidiDecoder();
    ~AlsaMidiDecoder();
    AlsaMidiDecoder(const AlsaMidiDecoder&) = delete;
    AlsaMidiDecoder& operator=(const AlsaMidiDecoder&) = delete;

    // Replaces bytes with the MIDI bytes of ev: a SYSEX event's data as it is, any other MIDI event
    // as its message(s). Returns the number of bytes; 0 for an event that carries no MIDI (a
    // sequencer control or announcement, or an event ALSA cannot express as MIDI bytes).
    int Decode(const snd_seq_event_t& ev, std::vector<unsigned char>& bytes);

private:
    snd_midi_event_t* parser;
};

} // namespace Vn
