#include "MidiStringName.h"

#include "StringUtils.h"
#include "UString.h"

namespace Vn
{

const KString SFFFMidiNoteOff = UString::ResourceString("Note Off ch.%s: %s, vel %s");
const KString SFFFMidiNoteOn = UString::ResourceString("Note On ch.%s: %s, vel %s");
const KString SFFFMidiPolyphonicAftertouch = UString::ResourceString("Aftertouch ch.%s: %s, %s");
const KString SFFFMidiControlChange = UString::ResourceString("CC ch.%s: %s, %s");
const KString SFFMidiProgramChange = UString::ResourceString("Program Change ch.%s: %s");
const KString SFFMidiChannelPressure = UString::ResourceString("Channel Pressure ch.%s: %s");
const KString SFFMidiPitchWheel = UString::ResourceString("PitchWheel ch.%s: %s");
const KString SFFMidiMTCQuarterFrame = UString::ResourceString("MTC Quarter Frame: %s,%s");
const KString SFMidiSongPositionPointer = UString::ResourceString("Song Position Pointer: %s");
const KString SFMidiSongSelect = UString::ResourceString("Song Select: %s");
const KString SMidiTuneRequest = UString::ResourceString("Tune Request");
const KString SMidiTimingClock = UString::ResourceString("Timing Clock");
const KString SMidiMTCStart = UString::ResourceString("Song Start");
const KString SMidiMTCContinue = UString::ResourceString("Song Continue");
const KString SMidiMTCStop = UString::ResourceString("Song Stop");
const KString SMidiActiveSensing = UString::ResourceString("Active Sensing");
const KString SMidiSystemReset = UString::ResourceString("System Reset");
const KString SFFNRPN = UString::ResourceString("NRPN: MSB=%s LSB=%s");
const KString SFFRPN = UString::ResourceString("RPN: MSB=%s LSB=%s");
const KString SFNote = UString::ResourceString("Note %s");
const KString SFController = UString::ResourceString("Controller %s");
const KString SMidiNoteNumbers = UString::ResourceString("C|C#|D|D#|E|F|F#|G|G#|A|A#|B");

const char* const DefaultControllerNames[128] = {
    "Bank Select MSB",      // 0
    "Modulation",           // 1
    "Breath Control",       // 2
    "",                     // 3
    "Foot Controller",      // 4
    "Portamento Time",      // 5
    "Data MSB",             // 6
    "Channel Volume",       // 7
    "Balance",              // 8
    "",                     // 9
    "Pan",                  // 10
    "Expression",           // 11
    "",                     // 12
    "",                     // 13
    "",                     // 14
    "",                     // 15
    "",                     // 16
    "",                     // 17
    "",                     // 18
    "",                     // 19
    "",                     // 20
    "",                     // 21
    "",                     // 22
    "",                     // 23
    "",                     // 24
    "",                     // 25
    "",                     // 26
    "",                     // 27
    "",                     // 28
    "",                     // 29
    "",                     // 30
    "",                     // 31
    "Bank Select LSB",      // 32
    "Modulation LSB",       // 33
    "Breath Control LSB",   // 34
    "",                     // 35
    "Foot Controller LSB",  // 36
    "Portamento Time LSB",  // 37
    "Data LSB",             // 38
    "Channel Volume LSB",   // 39
    "Balance LSB",          // 40
    "",                     // 41
    "Pan LSB",              // 42
    "Expression LSB",       // 43
    "Effect 1 LSB",         // 44
    "Effect 2 LSB",         // 45
    "",                     // 46
    "",                     // 47
    "General 1 LSB",        // 48
    "General 2 LSB",        // 49
    "General 3 LSB",        // 50
    "General 4 LSB",        // 51
    "",                     // 52
    "",                     // 53
    "",                     // 54
    "",                     // 55
    "",                     // 56
    "",                     // 57
    "",                     // 58
    "",                     // 59
    "",                     // 60
    "",                     // 61
    "",                     // 62
    "",                     // 63
    "Sustain",              // 64
    "Portamento",           // 65
    "Soft",                 // 66
    "Sostenuto",            // 67
    "Legato",               // 68
    "Hold 2",               // 69
    "Sound Variation",      // 70
    "Timbre",               // 71
    "Release Time",         // 72
    "Attack Time",          // 73
    "Brightness",           // 74
    "",                     // 75
    "",                     // 76
    "",                     // 77
    "",                     // 78
    "",                     // 79
    "",                     // 80
    "",                     // 81
    "",                     // 82
    "",                     // 83
    "Portamento Control",   // 84
    "",                     // 85
    "",                     // 86
    "",                     // 87
    "",                     // 88
    "",                     // 89
    "",                     // 90
    "Reverb",               // 91
    "Tremolo",              // 92
    "Chorus",               // 93
    "",                     // 94
    "Phaser",               // 95
    "Data Entry +1",        // 96
    "Data Entry -1",        // 97
    "NRPN LSB",             // 98
    "NRPN MSB",             // 99
    "RPN LSB",              // 100
    "RPN MSB",              // 101
    "",                     // 102
    "",                     // 103
    "",                     // 104
    "",                     // 105
    "",                     // 106
    "",                     // 107
    "",                     // 108
    "",                     // 109
    "",                     // 110
    "",                     // 111
    "",                     // 112
    "",                     // 113
    "",                     // 114
    "",                     // 115
    "",                     // 116
    "",                     // 117
    "",                     // 118
    "",                     // 119
    "All Sound off",        // 120
    "Reset Controllers",    // 121
    "Local Control Switch", // 122
    "All Notes Off",        // 123
    "Omni Mode Off",        // 124
    "Omni Mode On",         // 125
    "Poly Mode Switch",     // 126
    "Poly Mode On",         // 127
};

// The reading of one message (or of a run of controller messages) in a blank-free text.
namespace GetMidiStringNameImplNS
{
namespace
{

// Controller numbers that take part in combined parameter-number descriptions.
enum
{
    kDataEntryMsb = 6,
    kDataEntryLsb = 38,
    kNrpnLsb = 98,
    kNrpnMsb = 99,
    kRpnLsb = 100,
    kRpnMsb = 101
};

// The values of the message at pos + offset. A value is -1 for a placeholder or a missing pair;
// its text is then the placeholder as written, or "" for a missing pair.
struct MessageVars
{
    const KString& text;
    int pos;       // 1-based start of the first message
    int offset;    // characters from pos to the message being read: 0, 6, 12 or 18
    int remaining; // characters from pos to the end of the text
    int status = -1;
    int data1 = -1;
    int data2 = -1;
    KString channel; // decimal 1..16, "" when the status is not hexadecimal
    KString data1Text;
    KString data2Text;

    MessageVars(const KString& t, int p) : text(t), pos(p), offset(0), remaining(t.length() - p + 1) {}
};

// The pair at the 1-based position at, which the caller has checked to lie within the text.
void readPair(const KString& text, int at, int& value, KString& valueText)
{
    value = HexToIntPos(text, at, 2);
    valueText = value >= 0 ? KString::fromInt(value) : text.substr(at - 1, 2);
}

// Reads the message at the current offset. Pairs beyond the end are cleared, so that a message
// read earlier never shows through a shorter one.
void readVars(MessageVars& v)
{
    const int at = v.pos + v.offset;
    v.status = v.data1 = v.data2 = -1;
    v.channel = v.data1Text = v.data2Text = KString();
    KString statusText;
    if (v.remaining >= v.offset + 2)
        readPair(v.text, at, v.status, statusText);
    if (v.remaining >= v.offset + 4)
        readPair(v.text, at + 2, v.data1, v.data1Text);
    if (v.remaining >= v.offset + 6)
        readPair(v.text, at + 4, v.data2, v.data2Text);
    if (v.status >= 0)
        v.channel = KString::fromInt((v.status & 0x0F) + 1);
}

KString GetNoteName(const MessageVars& v)
{
    if (v.data1 < 0)
        return UString::FormatS1(SFNote, v.data1Text);
    KString s = GetMidiNoteName(v.data1);
    s.append(UString::FormatS1(KString(" (#%d)"), v.data1));
    return s;
}

KString GetController(const MessageVars& v)
{
    if (v.data1 < 0)
        return UString::FormatS1(SFController, v.data1Text);
    const KString name = GetMidiControllerName(v.data1, 0);
    if (name.isEmpty())
        return UString::FormatS1(KString(" #%d"), v.data1);
    KString s = name;
    s.append(UString::FormatS1(KString(" (#%d)"), v.data1));
    return s;
}

// A 14-bit value with a placeholder among its two data bytes: both as written, comma-separated.
KString DataPairAsWritten(const MessageVars& v)
{
    KString s = v.data1Text;
    s.append(',');
    s.append(v.data2Text);
    return s;
}

// The 14-bit pitch as a percentage of the full bend: -100.0% .. +100.0% for data bytes below 0x80.
KString GetPitch(const MessageVars& v)
{
    if (v.data1 < 0 || v.data2 < 0)
        return DataPairAsWritten(v);
    const int x = (v.data1 | v.data2 * 128) - 8192;
    KString s;
    if (x > 0)
    {
        s.append('+');
        s.append(FtoStr(x / 8191.0 * 100.0, 3, 1));
    }
    else
    {
        s.append(FtoStr(x / 8192.0 * 100.0, 3, 1));
    }
    s.append('%');
    return s;
}

KString GetSongPos(const MessageVars& v)
{
    if (v.data1 < 0 || v.data2 < 0)
        return DataPairAsWritten(v);
    return KString::fromInt(v.data1 | v.data2 * 128);
}

// The value texts of the controllers that make up one parameter-number description.
struct ParameterSlots
{
    KString nrpnMsb, nrpnLsb, rpnMsb, rpnLsb, dataMsb, dataLsb;

    KString* slotOf(int controller)
    {
        switch (controller)
        {
        case kNrpnMsb:
            return &nrpnMsb;
        case kNrpnLsb:
            return &nrpnLsb;
        case kRpnMsb:
            return &rpnMsb;
        case kRpnLsb:
            return &rpnLsb;
        case kDataEntryMsb:
            return &dataMsb;
        case kDataEntryLsb:
            return &dataLsb;
        default:
            return nullptr;
        }
    }

    // Stores the message's value when its controller has a slot that is still empty; 0/1.
    int select(const MessageVars& v)
    {
        KString* slot = slotOf(v.data1);
        if (slot == nullptr || !slot->isEmpty())
            return 0;
        *slot = v.data2Text;
        return 1;
    }

    int parameterComplete() const
    {
        return (!nrpnMsb.isEmpty() && !nrpnLsb.isEmpty()) || (!rpnMsb.isEmpty() && !rpnLsb.isEmpty());
    }
};

// After a complete parameter number only data entry may follow: a further parameter-number
// message starts a description of its own instead of replacing the one just read.
int takesFollower(ParameterSlots& slots, const MessageVars& v, int status)
{
    return v.status == status && !v.data2Text.isEmpty() &&
           (v.data1 == kDataEntryMsb || v.data1 == kDataEntryLsb) && slots.select(v);
}

// A controller message, combined with the following ones of the same status into one
// description when they select a parameter number (NRPN or RPN, MSB and LSB in either order)
// and optionally set its data entry MSB and LSB. The caller has checked that 6 characters remain.
KString GetControllerMessage(MessageVars& v, int& consumed)
{
    const int status = v.status;
    ParameterSlots slots;
    if (v.data1 >= kNrpnLsb && v.data1 <= kRpnMsb && v.remaining > 11)
    {
        slots.select(v);
        v.offset = 6;
        readVars(v);
        if (v.status == status && !v.data2Text.isEmpty() && slots.select(v) && slots.parameterComplete())
        {
            v.offset = 12;
            readVars(v);
            if (takesFollower(slots, v, status))
            {
                v.offset = 18;
                readVars(v);
                if (takesFollower(slots, v, status))
                    v.offset = 24;
            }
            consumed = v.offset;
            KString s = !slots.nrpnMsb.isEmpty() ? UString::FormatS2(SFFNRPN, slots.nrpnMsb, slots.nrpnLsb)
                                                 : UString::FormatS2(SFFRPN, slots.rpnMsb, slots.rpnLsb);
            if (!slots.dataLsb.isEmpty() || !slots.dataMsb.isEmpty())
            {
                s.append(", data:");
                if (!slots.dataLsb.isEmpty())
                {
                    s.append(" LSB: ");
                    s.append(slots.dataLsb);
                }
                if (!slots.dataMsb.isEmpty())
                {
                    s.append(" MSB: ");
                    s.append(slots.dataMsb);
                }
            }
            return s;
        }
    }
    v.offset = 0;
    readVars(v);
    consumed = 6;
    return UString::FormatS3(SFFFMidiControlChange, v.channel, GetController(v), v.data2Text);
}

// The number of characters a message with this status needs and covers (a controller message's
// minimum), or 0 when it is not described.
int messageLength(int status)
{
    if (status < 0x80)
        return 0;
    switch (status & 0xF0)
    {
    case 0x80:
    case 0x90:
    case 0xA0:
    case 0xB0:
    case 0xE0:
        return 6;
    case 0xC0:
    case 0xD0:
        return 4;
    default:
        break;
    }
    switch (status)
    {
    case 0xF1:
    case 0xF2:
        return 6;
    case 0xF3:
        return 4;
    case 0xF6:
    case 0xF8:
    case 0xFA:
    case 0xFB:
    case 0xFC:
    case 0xFE:
    case 0xFF:
        return 2;
    default:
        return 0;
    }
}

} // namespace
} // namespace GetMidiStringNameImplNS

KString GetMidiStringNameImpl(const KString& text, int pos, int& consumed)
{
    using namespace GetMidiStringNameImplNS;
    consumed = 0;
    if (pos < 1)
        return KString();
    MessageVars v(text, pos);
    readVars(v);
    const int needed = messageLength(v.status);
    if (needed == 0 || v.remaining < needed)
        return KString();

    KString result;
    switch (v.status & 0xF0)
    {
    case 0x80:
        result = UString::FormatS3(SFFFMidiNoteOff, v.channel, GetNoteName(v), v.data2Text);
        break;
    case 0x90:
        result = UString::FormatS3(SFFFMidiNoteOn, v.channel, GetNoteName(v), v.data2Text);
        break;
    case 0xA0:
        result = UString::FormatS3(SFFFMidiPolyphonicAftertouch, v.channel, GetNoteName(v), v.data2Text);
        break;
    case 0xB0:
        return GetControllerMessage(v, consumed);
    case 0xC0:
        result = UString::FormatS2(SFFMidiProgramChange, v.channel, v.data1Text);
        break;
    case 0xD0:
        result = UString::FormatS2(SFFMidiChannelPressure, v.channel, v.data1Text);
        break;
    case 0xE0:
        result = UString::FormatS2(SFFMidiPitchWheel, v.channel, GetPitch(v));
        break;
    default:
        switch (v.status)
        {
        case 0xF1:
            result = UString::FormatS2(SFFMidiMTCQuarterFrame, v.data1Text, v.data2Text);
            break;
        case 0xF2:
            result = UString::FormatS1(SFMidiSongPositionPointer, GetSongPos(v));
            break;
        case 0xF3:
            result = UString::FormatS1(SFMidiSongSelect, v.data1Text);
            break;
        case 0xF6:
            result = SMidiTuneRequest;
            break;
        case 0xF8:
            result = SMidiTimingClock;
            break;
        case 0xFA:
            result = SMidiMTCStart;
            break;
        case 0xFB:
            result = SMidiMTCContinue;
            break;
        case 0xFC:
            result = SMidiMTCStop;
            break;
        case 0xFE:
            result = SMidiActiveSensing;
            break;
        default: // 0xFF; messageLength has let no other status through
            result = SMidiSystemReset;
            break;
        }
    }
    consumed = needed;
    return result;
}

KString GetMidiStringName(const KString& text, int fallBackToInput)
{
    KString s;
    const int inputLength = text.length();
    for (int i = 0; i < inputLength; ++i)
        if (text.charAt(i) != ' ')
            s.append(text.charAt(i));

    const int length = s.length();
    KString result;
    int p = 1;
    for (;;)
    {
        int consumed = 0;
        const KString description = GetMidiStringNameImpl(s, p, consumed);
        if (!result.isEmpty())
            result.append(" - ");
        if (description.isEmpty() || consumed == 0)
        {
            // The rest as pairs; p - 1 is even here, since every description covers whole pairs.
            for (int i = p - 1; i < length; ++i)
            {
                result.append(s.charAt(i));
                if (i & 1)
                    result.append(' ');
            }
            break;
        }
        result.append(description);
        p += consumed;
        if (p >= length)
            break;
    }
    if (result.isEmpty() && fallBackToInput)
        return text;
    return result;
}

KString GetMidiNoteName(int note)
{
    if (note < 0 || note > 127)
        return KString();
    // The (note mod 12)-th field of the "|"-separated names; a translation with fewer names
    // gives "" for the missing ones.
    const int wanted = note % 12;
    int field = 0;
    KString s;
    for (int i = 0; i < SMidiNoteNumbers.length(); ++i)
    {
        const char ch = SMidiNoteNumbers.charAt(i);
        if (ch == '|')
        {
            if (++field > wanted)
                break;
        }
        else if (field == wanted)
        {
            s.append(ch);
        }
    }
    s.append(KString::fromInt(note / 12 - 1));
    return s;
}

KString GetMidiControllerName(int controller, int numberIfUnnamed)
{
    if (controller < 0 || controller > 127)
        return KString();
    KString name(DefaultControllerNames[controller]);
    if (name.isEmpty() && numberIfUnnamed)
        return UString::FormatS1(SFController, KString::fromInt(controller));
    return name;
}

} // namespace Vn
