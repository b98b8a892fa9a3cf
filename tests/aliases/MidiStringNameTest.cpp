/*
 * Checks how MIDI messages written as hexadecimal text are turned into readable descriptions, and
 * how single notes and controllers are named. Most tests fill a table of inputs and expected texts
 * and pass it to one helper, which runs GetMidiStringName with its fallback to the input switched
 * off. The later tests call the layer below directly: the function that describes one message at a
 * position and reports the characters it used, and the two name lookups. The tests share no state
 * and can run in any order.
 */
#include "MidiStringName.h"

#include <gtest/gtest.h>

using namespace Vn;

namespace
{

struct TextCase
{
    const char* text;
    const char* expected;
};

// The array arrives as a plain pointer, so the caller has to pass the number of rows. The trace
// adds the input text to a failure, since the line number is the same for all rows.
void expectDescriptions(const TextCase* cases, size_t n)
{
    for (size_t i = 0; i < n; ++i)
    {
        SCOPED_TRACE(cases[i].text);
        EXPECT_STREQ(GetMidiStringName(KString(cases[i].text), 0).c_str(), cases[i].expected);
    }
}

} // namespace

TEST(MidiStringName, DescribesEveryMessageKind)
{
    // The channel shown is the low half of the status byte plus one, so 9f gives 16. Blanks and
    // letter case do not matter. Song position has its low seven bits first: 00 01 is 0 + 1 * 128
    // = 128, and 7F 7F is 127 + 127 * 128 = 16383.
    const TextCase cases[] = {
        {"90 3C 7F", "Note On ch.1: C4 (#60), vel 127"},
        {"903C7F", "Note On ch.1: C4 (#60), vel 127"},
        {"9f 3c 7f", "Note On ch.16: C4 (#60), vel 127"},
        {"80 3C 40 C0 05", "Note Off ch.1: C4 (#60), vel 64 - Program Change ch.1: 5"},
        {"A3 3D 20", "Aftertouch ch.4: C#4 (#61), 32"},
        {"B0 07 64", "CC ch.1: Channel Volume (#7), 100"},
        {"B0 78 00", "CC ch.1: All Sound off (#120), 0"},
        {"B0 0E 10", "CC ch.1:  #14, 16"},
        {"CF 05", "Program Change ch.16: 5"},
        {"D1 40", "Channel Pressure ch.2: 64"},
        {"F1 02 03", "MTC Quarter Frame: 2,3"},
        {"F2 00 01", "Song Position Pointer: 128"},
        {"F2 7F 7F", "Song Position Pointer: 16383"},
        {"F3 07", "Song Select: 7"},
        {"F6 F8 FA FB FC FE FF", "Tune Request - Timing Clock - Song Start - Song Continue - Song Stop - "
                                 "Active Sensing - System Reset"},
        // Data bytes above 0x7F are shown as read, without a name.
        {"90 FF 7F", "Note On ch.1:  (#255), vel 127"},
        {"B0 FF 00", "CC ch.1:  #255, 0"},
    };
    expectDescriptions(cases, sizeof(cases) / sizeof(cases[0]));
}

TEST(MidiStringName, PitchWheelAsPercentOfFullBend)
{
    // The two data bytes form a 14-bit number, low part first, with the centre at 8192. For 00 60
    // that is 96 * 128 = 12288, which is 4096 above the centre and so half of the way up. 01 40 is
    // one step above the centre: it rounds to zero but keeps its plus sign.
    const TextCase cases[] = {
        {"E0 00 40", "PitchWheel ch.1: 0.0%"},    {"E0 7F 7F", "PitchWheel ch.1: +100.0%"},
        {"E0 00 00", "PitchWheel ch.1: -100.0%"}, {"E0 00 60", "PitchWheel ch.1: +50.0%"},
        {"E0 00 20", "PitchWheel ch.1: -50.0%"},  {"E0 01 40", "PitchWheel ch.1: +0.0%"},
    };
    expectDescriptions(cases, sizeof(cases) / sizeof(cases[0]));
}

TEST(MidiStringName, PlaceholdersAreShownAsWritten)
{
    // A data pair that is not two hexadecimal digits is copied as it stands, which includes
    // half-valid ones such as 0x and 3G. In a pitch wheel message one such pair is enough to show
    // both values separately instead of a percentage.
    const TextCase cases[] = {
        {"91 pp 7F", "Note On ch.2: Note pp, vel 127"}, {"90 3C vv", "Note On ch.1: C4 (#60), vel vv"},
        {"B0 pp 10", "CC ch.1: Controller pp, 16"},     {"C0 nn", "Program Change ch.1: nn"},
        {"E0 pp qq", "PitchWheel ch.1: pp,qq"},         {"E0 00 qq", "PitchWheel ch.1: 0,qq"},
        {"F2 pp 01", "Song Position Pointer: pp,1"},    {"F1 0x 3G", "MTC Quarter Frame: 0x,3G"},
    };
    expectDescriptions(cases, sizeof(cases) / sizeof(cases[0]));
}

// What cannot be described comes out as blank-separated pairs with a blank at the end, and the
// description stops there.
TEST(MidiStringName, UndescribedRestAsPairs)
{
    // This covers system exclusive data, undefined status bytes, messages cut short and data
    // without a status byte. Once such a part is met, even a complete message behind it stays
    // undescribed, as the row with 90 3C 7F at the end shows. An odd last character gets no blank
    // after it.
    const TextCase cases[] = {
        {"F0 7E 7F F7", "F0 7E 7F F7 "},
        {"90 3C", "90 3C "},
        {"C0", "C0 "},
        {"3C 7F", "3C 7F "},
        {"pp 3C 7F", "pp 3C 7F "},
        {"F4", "F4 "},
        {"F5 F7 F9 FD", "F5 F7 F9 FD "},
        {"90 3C 7F F0 01 90 3C 7F", "Note On ch.1: C4 (#60), vel 127 - F0 01 90 3C 7F "},
        {"F0 7", "F0 7"},
        {"", ""},
        {"   ", ""},
        // A single character after the last described message is dropped.
        {"F8 F", "Timing Clock"},
        {"90 3C 7F 8", "Note On ch.1: C4 (#60), vel 127"},
    };
    expectDescriptions(cases, sizeof(cases) / sizeof(cases[0]));
}

TEST(MidiStringName, FallBackToInputOnlyWhenNothingCameOut)
{
    EXPECT_STREQ(GetMidiStringName(KString(""), 1).c_str(), "");
    // Blanks alone produce no description, so the flag brings the input back unchanged. Pairs that
    // were merely listed count as output, which is why the next line still ends with the added
    // blank.
    EXPECT_STREQ(GetMidiStringName(KString("   "), 1).c_str(), "   ");
    EXPECT_STREQ(GetMidiStringName(KString("F0 7E 7F F7"), 1).c_str(), "F0 7E 7F F7 ");
    EXPECT_STREQ(GetMidiStringName(KString("F8"), 1).c_str(), "Timing Clock");
}

TEST(MidiStringName, ParameterNumberMessagesCombine)
{
    // Controllers 65 and 64 (hex) carry the two halves of an RPN, 63 and 62 those of an NRPN, and
    // 06 and 26 the data. Both halves must follow each other directly on one channel, in either
    // order. The result names the number's MSB first, but the data LSB before the data MSB.
    const TextCase cases[] = {
        {"B0 65 00 B0 64 00 B0 06 40", "RPN: MSB=0 LSB=0, data: MSB: 64"},
        {"B0 65 00 B0 64 00 B0 06 40 B0 26 05", "RPN: MSB=0 LSB=0, data: LSB: 5 MSB: 64"},
        {"B0 63 01 B0 62 02", "NRPN: MSB=1 LSB=2"},
        {"B0 62 02 B0 63 01", "NRPN: MSB=1 LSB=2"},
        {"B3 63 pp B3 62 qq B3 26 05", "NRPN: MSB=pp LSB=qq, data: LSB: 5"},
        {"B0 65 00 B0 64 00 90 3C 7F", "RPN: MSB=0 LSB=0 - Note On ch.1: C4 (#60), vel 127"},
        // Data entry repeated: the second one is a message of its own.
        {"B0 65 00 B0 64 00 B0 06 40 B0 06 41",
         "RPN: MSB=0 LSB=0, data: MSB: 64 - CC ch.1: Data MSB (#6), 65"},
        // A new parameter number after a complete one is not folded into it.
        {"B0 65 00 B0 64 00 B0 63 05", "RPN: MSB=0 LSB=0 - CC ch.1: NRPN MSB (#99), 5"},
        {"B0 63 01 B0 62 02 B0 65 00 B0 64 00", "NRPN: MSB=1 LSB=2 - RPN: MSB=0 LSB=0"},
        // No combination: different channels, mixed kinds, the same slot twice, a cut-off partner.
        {"B0 65 00 B1 64 00", "CC ch.1: RPN MSB (#101), 0 - CC ch.2: RPN LSB (#100), 0"},
        {"B0 63 01 B0 65 02", "CC ch.1: NRPN MSB (#99), 1 - CC ch.1: RPN MSB (#101), 2"},
        {"B0 65 00 B0 65 01", "CC ch.1: RPN MSB (#101), 0 - CC ch.1: RPN MSB (#101), 1"},
        {"B0 65 00 B0 06 40", "CC ch.1: RPN MSB (#101), 0 - CC ch.1: Data MSB (#6), 64"},
        {"B0 65 00 B0 64", "CC ch.1: RPN MSB (#101), 0 - B0 64 "},
        {"B0 65 00 B0 64 00 B0 06", "RPN: MSB=0 LSB=0 - B0 06 "},
        {"B0 65 00 B0 pp 00", "CC ch.1: RPN MSB (#101), 0 - CC ch.1: Controller pp, 0"},
    };
    expectDescriptions(cases, sizeof(cases) / sizeof(cases[0]));
}

TEST(MidiStringName, OneMessageAtAPosition)
{
    struct Case
    {
        const char* text;
        int pos;
        const char* expected;
        int consumed;
    };
    // Positions count from 1, and consumed is in characters: 90 3C 7F uses 6, so the next message
    // starts at 7. The combined row uses four messages of 6 characters, 24 in all; started at 7 it
    // has lost its first half and yields one plain controller. Unusable text or positions give an
    // empty result and 0.
    const Case cases[] = {
        {"903C7FC005", 1, "Note On ch.1: C4 (#60), vel 127", 6},
        {"903C7FC005", 7, "Program Change ch.1: 5", 4},
        {"F8", 1, "Timing Clock", 2},
        {"B065FFB064FFB0067FB02600", 1, "RPN: MSB=255 LSB=255, data: LSB: 0 MSB: 127", 24},
        {"B065FFB064FFB0067FB02600", 7, "CC ch.1: RPN LSB (#100), 255", 6},
        {"B0650", 1, "", 0},
        {"903C7F", 2, "", 0},
        {"903C7F", 7, "", 0},
        {"903C7F", 100, "", 0},
        {"903C7F", 0, "", 0},
        {"903C7F", -3, "", 0},
        {"", 1, "", 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.text << " at " << c.pos);
        // A start value that no row expects shows that the function sets consumed even when it
        // describes nothing.
        int consumed = 99;
        EXPECT_STREQ(GetMidiStringNameImpl(KString(c.text), c.pos, consumed).c_str(), c.expected);
        EXPECT_EQ(consumed, c.consumed);
    }
}

TEST(MidiStringName, NoteAndControllerNames)
{
    // The octave is the note number divided by 12, minus 1: 60 / 12 - 1 = 4, while 127 is 10 * 12
    // + 7 and gives G9. Outside 0 to 127 the name is empty.
    const struct
    {
        int note;
        const char* name;
    } notes[] = {{60, "C4"},  {0, "C-1"},  {11, "B-1"}, {61, "C#4"},
                 {70, "A#4"}, {127, "G9"}, {128, ""},   {-1, ""}};
    for (const auto& n : notes)
        EXPECT_STREQ(GetMidiNoteName(n.note).c_str(), n.name) << n.note;

    // The flag matters only for a valid controller without a name, such as 14. Numbers outside 0
    // to 127 give an empty text even with the flag set.
    const struct
    {
        int controller;
        int numberIfUnnamed;
        const char* name;
    } controllers[] = {
        {0, 0, "Bank Select MSB"},
        {7, 1, "Channel Volume"},
        {127, 0, "Poly Mode On"},
        {14, 1, "Controller 14"},
        {14, 0, ""},
        {128, 1, ""},
        {-1, 1, ""},
    };
    for (const auto& c : controllers)
        EXPECT_STREQ(GetMidiControllerName(c.controller, c.numberIfUnnamed).c_str(), c.name)
            << c.controller << "/" << c.numberIfUnnamed;
}
