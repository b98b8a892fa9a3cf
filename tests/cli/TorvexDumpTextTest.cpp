/*
 * Checks the text form of a 690-byte dump in both directions: bytes written as text, text read
 * back into bytes, and mistaken text refused. Text comes from writeText, is altered through
 * replaceLine where a test needs a variation, and goes through readText into a fresh buffer. Round
 * trips are compared with normalForm, the bytes after the editor's model has loaded and saved
 * them, since that may differ from the raw input. The hand-edited cases start from the default
 * template, so their search strings and expected line numbers depend on its contents. The tests
 * share no mutable state.
 */
#include "CliTestSupport.h"
#include "TorvexDumpText.h"

#include "TorvexDumpModel.h"
#include "TorvexTables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

using namespace Vn;

namespace
{

using Model = TorvexDumpModel;

// Offset of a program's 36-byte block; programs count from 1 because byte 0 is the start byte.
// Program 1 gives 36 - 35 = 1, program 2 gives 37 and program 19 gives 649, whose block ends at
// 684, just before the four device bytes.
int block(int program)
{
    return 36 * program - 35;
}



// A ParseError from readText passes through to the caller, which the tests of refused text rely
// on. The partly or wholly untouched buffer is lost then, so a test that must inspect it calls
// readText itself.
Bytes readBack(const std::string& text)
{
    Bytes out(Model::DumpSize);
    TorvexDumpText::readText(text, out.data());
    return out;
}

// A random valid dump. Bytes are drawn mostly from the values the tables know (so the text
// mostly names rows) and sometimes from the whole byte range (so "value N" is exercised too).
Bytes randomDump(std::mt19937& rng)
{
    auto pick = [&](const TorvexTableEntry* table, int count)
    {
        // One draw in eight ignores the table. The other draws take a row's value, so count must
        // be above zero for the remainder.
        if (rng() % 8 == 0)
            return (uint8_t)(rng() % 256);
        return (uint8_t)table[rng() % (unsigned)count].value;
    };
    Bytes d(Model::DumpSize);
    for (auto& b : d)
        b = (uint8_t)(rng() % 256);
    // The MIDI System Exclusive start and end bytes frame the dump at its first and last
    // positions.
    d[0] = 0xF0;
    d[689] = 0xF7;
    for (int p = 1; p <= 19; ++p)
    {
        uint8_t* b = &d[block(p)];
        b[0] = (uint8_t)p;
        b[1] = pick(TorvexProgramTypeTable, TorvexProgramTypeCount);
        // The base is drawn before the steps because its row selects the table their values come
        // from.
        const uint8_t base = pick(TorvexBaseSettingTable, TorvexBaseSettingCount);
        const int row = TorvexFindRow(TorvexBaseSettingTable, TorvexBaseSettingCount, base);
        for (int s = 0; s < 16; ++s)
        {
            // A base without a row has no step table to index, so the step value may then be any
            // byte.
            b[2 + 2 * s] =
                row >= 0 ? pick(TorvexBaseSettingStepTable[row].table, TorvexBaseSettingStepTable[row].count)
                         : (uint8_t)(rng() % 256);
            // The base setting has no byte of its own: it is the setting byte of the first step.
            // Steps 2 to 16 draw theirs from the separate table for differing settings.
            b[3 + 2 * s] =
                s == 0 ? base : pick(TorvexStepsDifferentSettingTable, TorvexStepsDifferentSettingCount);
        }
        b[34] = pick(TorvexStepCountTable, TorvexStepCountCount);
        b[35] = pick(TorvexTempoTable, TorvexTempoCount);
    }
    d[685] = pick(TorvexPortamentoRateLoopTable, TorvexPortamentoRateLoopCount);
    d[686] = pick(TorvexPortamentoRateStepTable, TorvexPortamentoRateStepCount);
    d[687] = pick(TorvexOutputTypeTable, TorvexOutputTypeCount);
    d[688] = pick(TorvexMIDIChannelTable, TorvexMIDIChannelCount);
    return d;
}

// Replaces the first occurrence only, so "Step 1: Unison" changes program 1 while it stands first.
// The search string may span several lines or part of one. If it is absent, the test is marked
// failed but goes on with the text unchanged.
std::string replaceLine(std::string text, const std::string& from, const std::string& to)
{
    const size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos)
        text.replace(at, from.size(), to);
    return text;
}

// Counts the line breaks before the match and adds 1, so a match in the first line gives 1; -1
// means not found.
int lineOf(const std::string& text, const std::string& what)
{
    const size_t at = text.find(what);
    return at == std::string::npos ? -1 : 1 + (int)std::count(text.begin(), text.begin() + (long)at, '\n');
}

} // namespace

TEST(TorvexDumpText, RoundTripGivesTheNormalFormOfEveryDump)
{
    // The fixed seed repeats the same dumps on each run, so a reported dump number can be
    // reproduced.
    std::mt19937 rng(20240615);
    for (int i = 0; i < 1500; ++i)
    {
        const Bytes dump = randomDump(rng);
        const std::string text = TorvexDumpText::writeText(dump.data());
        const Bytes back = readBack(text);
        ASSERT_EQ(back, normalForm(dump)) << "dump " << i << "\n" << text;
        // Writing the read bytes again must give identical text, which shows that the normal form
        // loses nothing the text expresses.
        ASSERT_EQ(TorvexDumpText::writeText(back.data()), text) << "dump " << i;
    }
}

TEST(TorvexDumpText, WritesTheEditorsWordsAndNumbersForUnknownBytes)
{
    Bytes d = defaultDump();
    d[block(2) + 1] = 5; // "Different Settings"
    for (int s = 0; s < 16; ++s)
        d[block(2) + 3 + 2 * s] = 74; // "Shallow Detune - OFF"
    d[block(3) + 1] = 4;              // no such type: treated like a pedal program
    for (int s = 0; s < 16; ++s)
        d[block(4) + 3 + 2 * s] = 52; // "Deep Detune" is no base setting: no step table
    // Index 5 is step 6. With no step table for base 52, its value can only be written as a
    // number.
    d[block(4) + 2 + 2 * 5] = 64;
    d[688] = 200;

    const std::string text = TorvexDumpText::writeText(d.data());
    const std::vector<std::string> expected = {
        "[Device]\n",
        "Whammy MIDI Base Channel: value 200\n",
        "[Program 2]\nProgram Type: Different Settings\nNumber of Steps: 16 Steps\nDuration (sec): 0.50\n"
        "Step 1: Shallow Detune - OFF\n",
        "[Program 3]\nProgram Type: value 4\nBase Setting: Octave Up\n",
        "[Program 4]\nProgram Type: Loop, No Portamento\nBase Setting: value 52\n",
        "Step 6: value 64\n",
    };
    // The multi-line strings also pin which lines are neighbours: in program 2 no base setting
    // line may come between the type and the number of steps.
    for (const auto& e : expected)
        EXPECT_NE(text.find(e), std::string::npos) << e << "\nin\n" << text;
    EXPECT_EQ(readBack(text), normalForm(d));
}

TEST(TorvexDumpText, AcceptsHandWrittenVariations)
{
    std::string text = TorvexDumpText::writeText(TorvexDefaultTemplate);
    // Case and blanks do not matter, settings may move within their section, sections may move,
    // comments and blank lines are ignored, "value N" is accepted for a value that has a row.
    text = replaceLine(text, "Output Type: Whammy Only",
                       "  output   TYPE :  whammy  &  clock  # not a comment\n# c");
    text = replaceLine(text, "[Program 1]\nProgram Type: Loop, No Portamento\n",
                       "[Program 1]\r\nStep 1: Octave || +12 half steps\nProgram Type: Step Portamento\n");
    // Program 1 already has its new Step 1 above the type, so the old line must go or the setting
    // would be given twice.
    text = replaceLine(text, "Step 1: Unison\n", "");
    text = replaceLine(text, "[Program 19]\n", "\n\n   # moved\n[program 19]\n");
    text = replaceLine(text, "Duration (sec): 0.50", "Duration (sec): value 17");
    // Moves the leading comments and [Device] to the end. The closing bracket in the search keeps
    // it from matching [Program 10] and later ones.
    text = text.substr(text.find("[Program 1]")) + text.substr(0, text.find("[Program 1]"));

    // "# not a comment" is part of the value after a name: refused.
    EXPECT_THROW(readBack(text), TorvexDumpText::ParseError);
    text = replaceLine(text, "whammy  &  clock  # not a comment", "whammy  &  clock");
    const Bytes d = readBack(text);
    EXPECT_EQ(d[687], 5);
    EXPECT_EQ(d[block(1) + 1], 3);
    EXPECT_EQ(d[block(1) + 2], 127);
    EXPECT_EQ(d[block(1) + 35], 17);
}

// Up to 1 MiB of text is read (comments and blank lines included); a longer text is refused as a
// whole before any line of it is looked at.
TEST(TorvexDumpText, ReadsTextsUpToTheirLimit)
{
    const std::string text = TorvexDumpText::writeText(TorvexDefaultTemplate);
    // The two subtracted characters are the "#" and the final line break, so the padded text has
    // exactly MaxTextSize characters; one more break then exceeds the limit.
    std::string padded = text + "#" + std::string(TorvexDumpText::MaxTextSize - text.size() - 2, ' ') + "\n";
    ASSERT_EQ(padded.size(), (size_t)TorvexDumpText::MaxTextSize);
    EXPECT_EQ(readBack(padded), Bytes(TorvexDefaultTemplate, TorvexDefaultTemplate + 690));
    padded += "\n";
    try
    {
        readBack(padded);
        ADD_FAILURE() << "a text over the limit was read";
    }
    catch (const TorvexDumpText::ParseError& e)
    {
        // A ParseError would mean that the lines were examined, so it counts as a failure here and
        // is caught ahead of the general Exception.
        ADD_FAILURE() << "refused by its lines: " << e.what();
    }
    catch (const Exception& e)
    {
        EXPECT_STREQ(e.what(), "too large for the text form of a dump (more than 1 MiB)");
    }
}

// Lines of the text writeText makes: two comment lines, a blank line, [Device] on line 4, the
// header of program p on line 10 + 22 * (p - 1), its settings below it in the fixed order.
int programLine(int program, int offset)
{
    return 10 + 22 * (program - 1) + offset;
}

TEST(TorvexDumpText, RefusesMistakesWithLineSettingAndAcceptedValues)
{
    const std::string good = TorvexDumpText::writeText(TorvexDefaultTemplate);
    ASSERT_EQ(lineOf(good, "[Program 2]"), programLine(2, 0));
    struct Case
    {
        const char* what;
        std::string text;
        int line;
        // Empty when the mistake concerns a section or a line that names no setting.
        std::string setting;
        // Fragments that must each occur in the message; the rest of its wording is left open.
        std::vector<std::string> inMessage;
    };
    const std::vector<Case> cases = {
        {"misspelled step value",
         replaceLine(good, "Step 4: Unison", "Step 4: Octave || +12 half stepz"),
         programLine(1, 8),
         "Step 4",
         {"\"Octave || +12 half stepz\" is not a value", "Did you mean \"Octave || +12 half steps\"?",
          "Accepted: \"Unison\", \"Flat 2nd || +1 half step\""}},
        {"duration not written as shown: the nearest number",
         replaceLine(good, "Duration (sec): 0.50", "Duration (sec): 0.6"),
         programLine(1, 4),
         "Duration (sec)",
         {"Did you mean \"0.60\"?", "\"0.24\", \"0.25\""}},
        {"value beyond a byte",
         replaceLine(good, "Whammy MIDI Base Channel: 15", "Whammy MIDI Base Channel: value 256"),
         8,
         "Whammy MIDI Base Channel",
         {"\"value N\" (N = 0..255)"}},
        {"channel 16 is not offered",
         replaceLine(good, "Whammy MIDI Base Channel: 15", "Whammy MIDI Base Channel: 16"),
         8,
         "Whammy MIDI Base Channel",
         {"Did you mean \"15\"?"}},
        {"unknown setting",
         replaceLine(good, "Number of Steps: 16 Steps", "Numbr of Steps: 16 Steps"),
         programLine(1, 3),
         "Numbr of Steps",
         {"not a setting of [Program 1]", "Did you mean \"Number of Steps\"?"}},
        {"setting given twice",
         replaceLine(good, "Step 2: Unison", "Step 1: Unison"),
         programLine(1, 6),
         "Step 1",
         {"given a second time (first at line " + std::to_string(programLine(1, 5)) + ")"}},
        {"unknown section",
         replaceLine(good, "[Program 7]", "[Program 70]"),
         programLine(7, 0),
         "",
         {"unknown section [Program 70]", "Did you mean [Program 7]?"}},
        {"section twice",
         replaceLine(good, "[Program 8]", "[Program 7]"),
         programLine(8, 0),
         "",
         {"section [Program 7] appears a second time (first at line " + std::to_string(programLine(7, 0)) +
          ")"}},
        {"missing setting points at its section",
         replaceLine(good, "[Program 5]\nProgram Type: Loop, No Portamento\n", "[Program 5]\n"),
         programLine(5, 0),
         "Program Type",
         {"missing in [Program 5]"}},
        {"base setting in a Different Settings program",
         replaceLine(good, "[Program 2]\nProgram Type: Loop, No Portamento",
                     "[Program 2]\nProgram Type: Different Settings"),
         programLine(2, 2),
         "Base Setting",
         {"has no base setting"}},
        {"pedal value of another base setting",
         replaceLine(
             good, "Base Setting: Octave Up\nNumber of Steps: 16 Steps\nDuration (sec): 0.50\nStep 1: Unison",
             "Base Setting: 2nd Down\nNumber of Steps: 16 Steps\nDuration (sec): 0.50\n"
             "Step 1: Octave || +12 half steps"),
         programLine(1, 5),
         "Step 1",
         {"Accepted: \"Unison\", \"7th, Octave Down || -1 half step\", \"Flat 7th, Octave Down || -2 half "
          "steps\", or"}},
        {"line without a colon",
         replaceLine(good, "Step 9: Unison", "Step 9 Unison"),
         programLine(1, 13),
         "",
         {"expected \"Name: value\""}},
        {"setting before any section",
         "Output Type: Whammy Only\n" + good,
         1,
         "Output Type",
         {"before the first section"}},
        {"missing section",
         good.substr(0, good.find("[Program 19]")),
         programLine(19, 0) - 1,
         "",
         {"section [Program 19] is missing"}},
        {"empty text", "", 1, "", {"section [Device] is missing"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // The marker bytes make a write to the output visible; zeros could be mistaken for a
        // cleared buffer.
        Bytes out(Model::DumpSize, 0xAA);
        try
        {
            TorvexDumpText::readText(c.text, out.data());
            ADD_FAILURE() << "accepted";
        }
        catch (const TorvexDumpText::ParseError& e)
        {
            const std::string message = e.what();
            EXPECT_EQ(e.getLine(), c.line) << message;
            EXPECT_EQ(e.getSetting(), c.setting) << message;
            // Searching backwards from position 0 can match only at the start, so this tests the
            // message's prefix.
            EXPECT_EQ(message.rfind("line " + std::to_string(c.line) + ": ", 0), 0u) << message;
            for (const auto& part : c.inMessage)
                EXPECT_NE(message.find(part), std::string::npos) << part << "\nin: " << message;
        }
        // readText must leave its output alone when it throws, even if the mistake comes late in
        // the text, such as a missing last section.
        EXPECT_EQ(out, Bytes(Model::DumpSize, 0xAA)) << "written despite the mistake";
    }
}
