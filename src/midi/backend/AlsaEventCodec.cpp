#include "AlsaEventCodec.h"

#include <algorithm>
#include <cerrno>

namespace Vn
{

namespace
{

// The parser needs room for the longest short message; system exclusive never goes through it.
constexpr size_t kParserBufferSize = 16;
// The most bytes ALSA makes of one event (a 14-bit controller or (N)RPN without running status: 12).
constexpr long kDecodeBufferSize = 16;

// How many data bytes follow a system common status byte.
int commonDataLength(unsigned char status)
{
    switch (status)
    {
    case 0xF1:
    case 0xF3:
        return 1;
    case 0xF2:
        return 2;
    default:
        return 0;
    }
}

} // namespace

AlsaMidiEncoder::AlsaMidiEncoder() : parser(nullptr)
{
    if (snd_midi_event_new(kParserBufferSize, &parser) < 0)
        parser = nullptr;
}

AlsaMidiEncoder::~AlsaMidiEncoder()
{
    if (parser != nullptr)
        snd_midi_event_free(parser);
}

int AlsaMidiEncoder::Encode(const unsigned char* data, int length, std::vector<snd_seq_event_t>& events)
{
    if (parser == nullptr)
        return -ENOMEM;
    snd_midi_event_reset_encode(parser);

    auto feed = [&](unsigned char byte)
    {
        snd_seq_event_t ev;
        snd_seq_ev_clear(&ev);
        if (snd_midi_event_encode_byte(parser, byte, &ev) == 1 && ev.type != SND_SEQ_EVENT_NONE)
            events.push_back(ev);
    };
    auto addSysex = [&](int from, int to)
    {
        while (from < to)
        {
            const int n = std::min(to - from, kMaxSysexChunk);
            snd_seq_event_t ev;
            snd_seq_ev_clear(&ev);
            // ALSA's event record has no const pointer; the bytes are only read.
            snd_seq_ev_set_sysex(&ev, n, const_cast<unsigned char*>(data + from));
            events.push_back(ev);
            from += n;
        }
    };

    // ALSA's parser treats any data byte as running status of the last message it saw, even after
    // a reset or a system common message. Running status is therefore tracked here, and only data
    // bytes that continue a message reach the parser.
    int runningStatus = 0; // channel status that data bytes continue; 0: none
    int commonData = 0;    // data bytes the current system common message still takes
    int pos = 0;
    while (pos < length)
    {
        const unsigned char b = data[pos];
        if (b >= 0xF8)
        {
            feed(b); // real-time: changes no state
            pos++;
        }
        else if (b == 0xF0)
        {
            runningStatus = 0;
            commonData = 0;
            int start = pos++;
            while (pos < length)
            {
                const unsigned char c = data[pos];
                if (c < 0x80)
                {
                    pos++;
                }
                else if (c >= 0xF8)
                {
                    // A real-time byte inside the message leaves between its pieces.
                    addSysex(start, pos);
                    feed(c);
                    start = ++pos;
                }
                else
                {
                    if (c == 0xF7)
                        pos++;
                    break; // any other status byte ends the message unterminated
                }
            }
            addSysex(start, pos);
        }
        else if (b == 0xF7 || (b < 0x80 && runningStatus == 0 && commonData == 0))
        {
            // Bytes of no message of this packet: passed on as they are.
            if (b == 0xF7)
                runningStatus = 0;
            const int start = pos;
            while (pos < length && data[pos] < 0x80)
                pos++;
            if (pos < length && data[pos] == 0xF7)
                pos++;
            addSysex(start, pos);
        }
        else if (b < 0x80)
        {
            if (commonData > 0)
                commonData--;
            feed(b);
            pos++;
        }
        else
        {
            if (b < 0xF0)
            {
                runningStatus = b;
                commonData = 0;
            }
            else
            {
                runningStatus = 0;
                commonData = commonDataLength(b);
            }
            feed(b);
            pos++;
        }
    }
    return 0;
}

AlsaMidiDecoder::AlsaMidiDecoder() : parser(nullptr)
{
    if (snd_midi_event_new(kParserBufferSize, &parser) < 0)
        parser = nullptr;
    else
        snd_midi_event_no_status(parser, 1);
}

AlsaMidiDecoder::~AlsaMidiDecoder()
{
    if (parser != nullptr)
        snd_midi_event_free(parser);
}

int AlsaMidiDecoder::Decode(const snd_seq_event_t& ev, std::vector<unsigned char>& bytes)
{
    bytes.clear();
    if (ev.type == SND_SEQ_EVENT_SYSEX)
    {
        if ((ev.flags & SND_SEQ_EVENT_LENGTH_MASK) != SND_SEQ_EVENT_LENGTH_VARIABLE ||
            ev.data.ext.ptr == nullptr)
            return 0;
        const auto* p = static_cast<const unsigned char*>(ev.data.ext.ptr);
        bytes.assign(p, p + ev.data.ext.len);
        return (int)bytes.size();
    }
    if (parser == nullptr)
        return 0;
    snd_midi_event_reset_decode(parser);
    unsigned char buffer[kDecodeBufferSize];
    const long n = snd_midi_event_decode(parser, buffer, kDecodeBufferSize, &ev);
    if (n <= 0)
        return 0;
    bytes.assign(buffer, buffer + n);
    return (int)n;
}

} // namespace Vn
