/*
 * Holds the tables of values and texts, the links to the step tables, the default template and the
 * row lookup against expected data written out by hand. Row values are compared in full through
 * one list of cases, while texts are covered by exact samples plus rules that tie a text to its
 * value or its row. The links from base settings to step tables are checked by address, and a
 * further test follows them to reach the step texts. One object copies a few entries before main
 * starts, so that a test can tell later whether the tables were ready that early.
 */
#include "TorvexTables.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace Vn;

namespace
{

// Both ends are included, so range(17, 127) gives 111 values. A last below first gives an empty
// vector.
std::vector<int> range(int first, int last)
{
    std::vector<int> v;
    for (int i = first; i <= last; ++i)
        v.push_back(i);
    return v;
}

// Reads count rows with no bound of its own, so count must not exceed the table's real length. The
// caller compares the table's count with the expected one first.
std::vector<int> valuesOf(const TorvexTableEntry* table, int count)
{
    std::vector<int> v;
    for (int i = 0; i < count; ++i)
        v.push_back(table[i].value);
    return v;
}

// Read during dynamic initialisation of this file: whatever order the files of the program are
// initialised in, the tables must already be complete then.
struct EarlyReader
{
    // These initialisers run when earlyReader is constructed. Index 9 is the dive bomb row of the
    // step links and 689 is the last byte of the 690-byte template, so the far end of the data is
    // sampled as well as a plain count.
    int tempoCount = TorvexTempoCount;
    int diveBombCount = TorvexBaseSettingStepTable[9].count;
    const TorvexTableEntry* diveBombTable = TorvexBaseSettingStepTable[9].table;
    int lastTemplateByte = TorvexDefaultTemplate[689];
};
// This has to stay at namespace scope. A local object in the test would be built after main had
// started, when the tables are complete anyway, and the check could no longer fail.
const EarlyReader earlyReader;

// table points at the real rows, not at a copy. values lists what each row must hold, in row
// order, so its size is also the expected row count.
struct TableCase
{
    const char* name;
    const TorvexTableEntry* table;
    int count;
    std::vector<int> values;
};

// Built on the first call and shared read-only afterwards. The step values cannot be replaced by a
// rounded even split of 0 to 127: row 8 of StepsOctaveUp is 84 although 8 * 127 / 12 is 84.67, and
// StepsOctaveDown has 85 in the same row. A new table needs an entry here to be covered by the
// value test.
const std::vector<TableCase>& allTables()
{
    static const std::vector<TableCase> cases = {
        {"Program", TorvexProgramTable, TorvexProgramCount, range(1, 19)},
        {"ProgramType", TorvexProgramTypeTable, TorvexProgramTypeCount, {2, 0, 3, 1, 5}},
        {"StepCount", TorvexStepCountTable, TorvexStepCountCount, range(2, 16)},
        {"BaseSetting",
         TorvexBaseSettingTable,
         TorvexBaseSettingCount,
         {42, 43, 44, 45, 46, 47, 48, 49, 50, 51, 62, 61, 60, 59, 58, 57, 56, 55, 54}},
        {"Steps2OctavesUp",
         TorvexSteps2OctavesUpTable,
         TorvexSteps2OctavesUpCount,
         {0,  5,  11, 16, 21, 26, 32,  37,  42,  48,  53,  58, 63,
          69, 74, 79, 85, 90, 95, 100, 106, 111, 117, 122, 127}},
        {"StepsOctaveUp",
         TorvexStepsOctaveUpTable,
         TorvexStepsOctaveUpCount,
         {0, 11, 21, 32, 42, 53, 64, 74, 84, 95, 106, 116, 127}},
        {"Steps5Up", TorvexSteps5UpTable, TorvexSteps5UpCount, {0, 18, 35, 54, 72, 90, 109, 127}},
        {"Steps4Up", TorvexSteps4UpTable, TorvexSteps4UpCount, {0, 24, 50, 76, 102, 127}},
        {"Steps2Down", TorvexSteps2DownTable, TorvexSteps2DownCount, {0, 67, 127}},
        {"Steps4Down", TorvexSteps4DownTable, TorvexSteps4DownCount, {0, 26, 52, 77, 103, 127}},
        {"Steps5Down", TorvexSteps5DownTable, TorvexSteps5DownCount, {0, 19, 37, 55, 74, 92, 110, 127}},
        {"StepsOctaveDown",
         TorvexStepsOctaveDownTable,
         TorvexStepsOctaveDownCount,
         {0, 11, 22, 32, 43, 54, 64, 75, 85, 96, 106, 117, 127}},
        {"Steps2OctavesDown",
         TorvexSteps2OctavesDownTable,
         TorvexSteps2OctavesDownCount,
         {0,  5,  11, 16, 21, 27, 32,  37,  43,  48,  53,  58, 64,
          69, 74, 79, 85, 90, 95, 101, 106, 111, 117, 122, 127}},
        {"StepsDiveBomb",
         TorvexStepsDiveBombTable,
         TorvexStepsDiveBombCount,
         {0,  4,  7,  11, 14, 18, 21, 25, 28, 32, 35,  39,  42,  46,  49,  53,  56,  60, 64,
          67, 71, 74, 78, 81, 85, 88, 92, 95, 99, 102, 106, 109, 113, 116, 120, 124, 127}},
        {"StepsOctaveHarmony",
         TorvexStepsOctaveHarmonyTable,
         TorvexStepsOctaveHarmonyCount,
         {0,  6,  11, 17, 21, 26, 31,  37,  42,  48,  53,  59, 64,
          68, 74, 79, 84, 90, 95, 101, 106, 111, 116, 121, 127}},
        {"Steps54Harmony", TorvexSteps54HarmonyTable, TorvexSteps54HarmonyCount, {0, 63, 127}},
        {"Steps43Harmony", TorvexSteps43HarmonyTable, TorvexSteps43HarmonyCount, {0, 63, 127}},
        {"Steps57Harmony", TorvexSteps57HarmonyTable, TorvexSteps57HarmonyCount, {0, 40, 84, 127}},
        {"Steps56Harmony", TorvexSteps56HarmonyTable, TorvexSteps56HarmonyCount, {0, 64, 127}},
        {"Steps45Harmony", TorvexSteps45HarmonyTable, TorvexSteps45HarmonyCount, {0, 64, 127}},
        {"Steps34Harmony", TorvexSteps34HarmonyTable, TorvexSteps34HarmonyCount, {0, 127}},
        {"Steps33Harmony", TorvexSteps33HarmonyTable, TorvexSteps33HarmonyCount, {0, 127}},
        {"Steps23Harmony", TorvexSteps23HarmonyTable, TorvexSteps23HarmonyCount, {0, 64, 127}},
        {"StepsDifferentSetting",
         TorvexStepsDifferentSettingTable,
         TorvexStepsDifferentSettingCount,
         {53, 52, 42, 43, 44, 45, 46, 47, 48, 49, 50, 51, 62, 61, 60, 59, 58, 57, 56, 55, 54,
          74, 73, 63, 64, 65, 66, 67, 68, 69, 70, 71, 72, 83, 82, 81, 80, 79, 78, 77, 76, 75}},
        {"Tempo", TorvexTempoTable, TorvexTempoCount, range(17, 127)},
        {"PortamentoRateLoop", TorvexPortamentoRateLoopTable, TorvexPortamentoRateLoopCount, {17, 25, 45}},
        {"PortamentoRateStep", TorvexPortamentoRateStepTable, TorvexPortamentoRateStepCount, {25, 50, 80}},
        {"OutputType", TorvexOutputTypeTable, TorvexOutputTypeCount, {4, 5}},
        {"MIDIChannel", TorvexMIDIChannelTable, TorvexMIDIChannelCount, range(0, 14)},
    };
    return cases;
}

} // namespace

TEST(TorvexTablesTest, EveryTableHasItsRowsInOrder)
{
    for (const TableCase& c : allTables())
    {
        SCOPED_TRACE(c.name);
        // The loop below reads c.count rows, so a wrong count has to stop the test first. ASSERT
        // leaves the whole test, which means the tables after a failing one are not checked in
        // that run.
        ASSERT_EQ(static_cast<int>(c.values.size()), c.count);
        EXPECT_EQ(c.values, valuesOf(c.table, c.count));
        for (int i = 0; i < c.count; ++i)
        {
            // strlen and the character loop both dereference the text, so a null has to end the
            // test before them.
            ASSERT_NE(nullptr, c.table[i].text) << "row " << i;
            EXPECT_GT(std::strlen(c.table[i].text), 0u) << "row " << i;
            // Texts must be plain ASCII. The cast matters where char is signed: a byte such as
            // 0xE9 would be negative there and would pass the comparison with 0x80.
            for (const char* p = c.table[i].text; *p; ++p)
                EXPECT_LT(static_cast<unsigned char>(*p), 0x80) << c.table[i].text;
        }
    }
}

TEST(TorvexTablesTest, SampleTextsAreExact)
{
    // row counts from 0. In a table that starts at zero half steps it is also the distance, so row
    // 13 of Steps2OctavesDown is 13 half steps down. StepsOctaveHarmony starts at -12, which puts
    // "Unison" at row 12. Tempo values are the row plus 17, so row 110 is value 127.
    struct
    {
        const TorvexTableEntry* table;
        int count;
        int row;
        const char* text;
    } cases[] = {
        {TorvexProgramTable, TorvexProgramCount, 0, "Program 1"},
        {TorvexProgramTable, TorvexProgramCount, 18, "Program 19"},
        {TorvexProgramTypeTable, TorvexProgramTypeCount, 0, "Loop Portamento"},
        {TorvexProgramTypeTable, TorvexProgramTypeCount, 1, "Loop, No Portamento"},
        {TorvexProgramTypeTable, TorvexProgramTypeCount, 2, "Step Portamento"},
        {TorvexProgramTypeTable, TorvexProgramTypeCount, 3, "Step, No Portamento"},
        {TorvexProgramTypeTable, TorvexProgramTypeCount, 4, "Different Settings"},
        {TorvexStepCountTable, TorvexStepCountCount, 0, "2 Steps"},
        {TorvexStepCountTable, TorvexStepCountCount, 14, "16 Steps"},
        {TorvexBaseSettingTable, TorvexBaseSettingCount, 0, "2 Octaves Up"},
        {TorvexBaseSettingTable, TorvexBaseSettingCount, 10, "Octave Down/Octave Up Harmony"},
        {TorvexBaseSettingTable, TorvexBaseSettingCount, 17, "flat 3rd Up/3rd Up Harmony"},
        {TorvexSteps2OctavesUpTable, TorvexSteps2OctavesUpCount, 1, "Flat 2nd || +1 half step"},
        {TorvexSteps2OctavesUpTable, TorvexSteps2OctavesUpCount, 24, "2 Octaves || +24 half steps"},
        {TorvexStepsOctaveUpTable, TorvexStepsOctaveUpCount, 11, "Maj.7th || +11 half steps"},
        {TorvexSteps2DownTable, TorvexSteps2DownCount, 2, "Flat 7th, Octave Down || -2 half steps"},
        {TorvexSteps5DownTable, TorvexSteps5DownCount, 7, "4th, Octave Down || -7 half steps"},
        {TorvexStepsOctaveDownTable, TorvexStepsOctaveDownCount, 1, "Maj.7th, Octave Down || -1 half step"},
        {TorvexSteps2OctavesDownTable, TorvexSteps2OctavesDownCount, 13,
         "Maj.7th, 2 Octaves Down || -13 half steps"},
        {TorvexStepsDiveBombTable, TorvexStepsDiveBombCount, 25, "7th, 3 Octaves Down || -25 half steps"},
        {TorvexStepsDiveBombTable, TorvexStepsDiveBombCount, 36, "3 Octaves Down || -36 half steps"},
        {TorvexStepsOctaveHarmonyTable, TorvexStepsOctaveHarmonyCount, 0, "Octave Down || -12 half steps"},
        {TorvexStepsOctaveHarmonyTable, TorvexStepsOctaveHarmonyCount, 12, "Unison"},
        {TorvexSteps54HarmonyTable, TorvexSteps54HarmonyCount, 0,
         "4th, Octave Down (5th Down) || -7 half steps"},
        {TorvexSteps43HarmonyTable, TorvexSteps43HarmonyCount, 2,
         "6th, Octave Down (flat 3rd Down) || -3 half steps"},
        {TorvexSteps57HarmonyTable, TorvexSteps57HarmonyCount, 3, "Flat 7th || +10 half steps"},
        {TorvexSteps23HarmonyTable, TorvexSteps23HarmonyCount, 0, "2nd || +2 half steps"},
        {TorvexStepsDifferentSettingTable, TorvexStepsDifferentSettingCount, 0, "Shallow Detune - ON"},
        {TorvexStepsDifferentSettingTable, TorvexStepsDifferentSettingCount, 3, "Octave Up - ON"},
        {TorvexStepsDifferentSettingTable, TorvexStepsDifferentSettingCount, 21, "Shallow Detune - OFF"},
        {TorvexStepsDifferentSettingTable, TorvexStepsDifferentSettingCount, 41,
         "2nd Up/3rd Up Harmony - OFF"},
        {TorvexTempoTable, TorvexTempoCount, 0, "0.24"},
        {TorvexTempoTable, TorvexTempoCount, 20, "0.50"},
        {TorvexTempoTable, TorvexTempoCount, 39, "0.99"},
        {TorvexTempoTable, TorvexTempoCount, 40, "1.03"},
        {TorvexTempoTable, TorvexTempoCount, 103, "10.08"},
        {TorvexTempoTable, TorvexTempoCount, 110, "12.99"},
        {TorvexPortamentoRateLoopTable, TorvexPortamentoRateLoopCount, 0, "fast Loop Portamento"},
        {TorvexPortamentoRateLoopTable, TorvexPortamentoRateLoopCount, 1, "medium Loop Portamento"},
        {TorvexPortamentoRateLoopTable, TorvexPortamentoRateLoopCount, 2, "slow Loop Portamento"},
        {TorvexPortamentoRateStepTable, TorvexPortamentoRateStepCount, 0, "fast Step Portamento"},
        {TorvexPortamentoRateStepTable, TorvexPortamentoRateStepCount, 2, "slow Step Portamento"},
        {TorvexOutputTypeTable, TorvexOutputTypeCount, 0, "Whammy Only"},
        {TorvexOutputTypeTable, TorvexOutputTypeCount, 1, "Whammy & Clock"},
        {TorvexMIDIChannelTable, TorvexMIDIChannelCount, 0, "1"},
        {TorvexMIDIChannelTable, TorvexMIDIChannelCount, 14, "15"},
    };
    for (const auto& c : cases)
    {
        // The bound is checked before the row is read. The comparison after it is of characters,
        // not of addresses.
        ASSERT_LT(c.row, c.count) << c.text;
        EXPECT_STREQ(c.text, c.table[c.row].text);
    }
}

TEST(TorvexTablesTest, NumberedTextsFollowTheirValues)
{
    // The expected text is built from the value, not from the row: row 0 holds value 1 and must
    // read "Program 1".
    for (int i = 0; i < TorvexProgramCount; ++i)
        EXPECT_EQ("Program " + std::to_string(TorvexProgramTable[i].value), TorvexProgramTable[i].text);
    for (int i = 0; i < TorvexStepCountCount; ++i)
        EXPECT_EQ(std::to_string(TorvexStepCountTable[i].value) + " Steps", TorvexStepCountTable[i].text);
    // Channel values count from 0 and their texts from 1, so value 14 must read "15".
    for (int i = 0; i < TorvexMIDIChannelCount; ++i)
        EXPECT_EQ(std::to_string(TorvexMIDIChannelTable[i].value + 1), TorvexMIDIChannelTable[i].text);

    // Durations: seconds with two decimals, rising with the value.
    double previous = 0;
    for (int i = 0; i < TorvexTempoCount; ++i)
    {
        std::string text = TorvexTempoTable[i].text;
        // Four characters is the shortest form, as in "0.24", and makes size() - 3 a valid index.
        // In "10.08" that index is 2, where the point stands.
        ASSERT_GE(text.size(), 4u) << text;
        EXPECT_EQ('.', text[text.size() - 3]) << text;
        // atof gives 0 for text that does not begin with a number, and that fails the comparison
        // with previous, which itself starts at 0.
        double seconds = std::atof(text.c_str());
        EXPECT_GT(seconds, previous) << text;
        previous = seconds;
    }
}

TEST(TorvexTablesTest, DifferentSettingsPairEachEffectOnAndOff)
{
    // The index i + 21 reaches 41, so the loop needs all 42 rows: 21 ON rows, then their OFF rows
    // in the same order.
    ASSERT_EQ(42, TorvexStepsDifferentSettingCount);
    const std::string on = " - ON", off = " - OFF";
    for (int i = 0; i < 21; ++i)
    {
        std::string onText = TorvexStepsDifferentSettingTable[i].text;
        std::string offText = TorvexStepsDifferentSettingTable[i + 21].text;
        // The sizes are unsigned, so a text shorter than the ending would make the subtraction
        // below wrap round.
        ASSERT_GT(onText.size(), on.size());
        ASSERT_EQ(on, onText.substr(onText.size() - on.size())) << onText;
        std::string effect = onText.substr(0, onText.size() - on.size());
        EXPECT_EQ(effect + off, offText);
        // For example, row 0 holds 53 and row 21 holds 74, while row 20 holds 54 and row 41 holds
        // 75.
        EXPECT_EQ(TorvexStepsDifferentSettingTable[i].value + 21,
                  TorvexStepsDifferentSettingTable[i + 21].value);
    }
    // Every base setting is switched on with its own value.
    for (int r = 0; r < TorvexBaseSettingCount; ++r)
    {
        // The lookup goes by text because the rows do not line up. The ON half opens with the
        // values 53 and 52, which no base setting has, so base row 0 with value 42 is found at row
        // 2.
        std::string onText = std::string(TorvexBaseSettingTable[r].text) + on;
        // Stays -1 when no text matches, which the assertion catches before row is used as an
        // index.
        int row = -1;
        for (int i = 0; i < 21; ++i)
            if (onText == TorvexStepsDifferentSettingTable[i].text)
                row = i;
        ASSERT_GE(row, 0) << onText;
        EXPECT_EQ(TorvexBaseSettingTable[r].value, TorvexStepsDifferentSettingTable[row].value) << onText;
    }
}

TEST(TorvexTablesTest, EachBaseSettingRowLinksItsStepTable)
{
    // Listed in the row order of the base settings and compared by address. Values alone would not
    // tell all tables apart: Steps34Harmony and Steps33Harmony both hold just 0 and 127.
    const TorvexTableEntry* expected[] = {
        TorvexSteps2OctavesUpTable, TorvexStepsOctaveUpTable,      TorvexSteps5UpTable,
        TorvexSteps4UpTable,        TorvexSteps2DownTable,         TorvexSteps4DownTable,
        TorvexSteps5DownTable,      TorvexStepsOctaveDownTable,    TorvexSteps2OctavesDownTable,
        TorvexStepsDiveBombTable,   TorvexStepsOctaveHarmonyTable, TorvexSteps54HarmonyTable,
        TorvexSteps43HarmonyTable,  TorvexSteps57HarmonyTable,     TorvexSteps56HarmonyTable,
        TorvexSteps45HarmonyTable,  TorvexSteps34HarmonyTable,     TorvexSteps33HarmonyTable,
        TorvexSteps23HarmonyTable,
    };
    const int expectedCounts[] = {25, 13, 8, 6, 3, 6, 8, 13, 25, 37, 25, 3, 3, 4, 3, 3, 2, 2, 3};
    // Both arrays above have 19 entries, so the loop must not go past them. The second check lets
    // r index the base setting texts as well.
    ASSERT_EQ(19, TorvexBaseSettingStepCount);
    ASSERT_EQ(TorvexBaseSettingCount, TorvexBaseSettingStepCount);
    for (int r = 0; r < TorvexBaseSettingStepCount; ++r)
    {
        SCOPED_TRACE(TorvexBaseSettingTable[r].text);
        EXPECT_EQ(expected[r], TorvexBaseSettingStepTable[r].table);
        EXPECT_EQ(expectedCounts[r], TorvexBaseSettingStepTable[r].count);
        // Pedal values run from 0 to 127 in rising order; the first row is what a reset gives.
        const TorvexTableEntry* steps = TorvexBaseSettingStepTable[r].table;
        int count = TorvexBaseSettingStepTable[r].count;
        EXPECT_EQ(0, steps[0].value);
        EXPECT_EQ(127, steps[count - 1].value);
        // The comparison is strict, so no two steps of a table may share a pedal value.
        for (int i = 1; i < count; ++i)
            EXPECT_LT(steps[i - 1].value, steps[i].value) << steps[i].text;
    }
}

// Every step text names its interval in half steps after " || " ("Unison" is 0). Along a table the
// count moves by one half step per row, from the base setting's first interval to its last, so a
// mistyped count, sign or "step"/"steps" shows up without repeating every text here.
TEST(TorvexTablesTest, StepTextsCountHalfStepsRowByRow)
{
    // One entry per base setting, in row order, with both ends included and the sign giving up or
    // down. A span may lie on one side of zero, as {7, 10}, or cross it, as {-12, 12}.
    const struct
    {
        int first;
        int last;
    } ranges[] = {
        {0, 24},   {0, 12},  {0, 7},   {0, 5},  {0, -2}, {0, -5}, {0, -7}, {0, -12}, {0, -24}, {0, -36},
        {-12, 12}, {-7, -5}, {-5, -3}, {7, 10}, {7, 9},  {5, 7},  {4, 5},  {3, 4},   {2, 4},
    };
    ASSERT_EQ(static_cast<int>(sizeof(ranges) / sizeof(ranges[0])), TorvexBaseSettingStepCount);
    for (int r = 0; r < TorvexBaseSettingStepCount; ++r)
    {
        SCOPED_TRACE(TorvexBaseSettingTable[r].text);
        const TorvexTableEntry* steps = TorvexBaseSettingStepTable[r].table;
        const int count = TorvexBaseSettingStepTable[r].count;
        const int direction = ranges[r].last > ranges[r].first ? 1 : -1;
        // The dive bomb's {0, -36} gives -1 * -36 + 1 = 37 rows, and {-7, -5} gives 2 + 1 = 3.
        // This has to hold before the loop, or the rows and the expected distances would drift
        // apart.
        ASSERT_EQ(direction * (ranges[r].last - ranges[r].first) + 1, count);
        for (int i = 0; i < count; ++i)
        {
            const int halfSteps = ranges[r].first + direction * i;
            const std::string text = steps[i].text;
            // Zero has neither sign nor suffix, so the suffix checks are skipped for it. It falls
            // on row 0 where a span starts at 0 and on row 12 in {-12, 12}.
            if (halfSteps == 0)
            {
                EXPECT_EQ("Unison", text);
                continue;
            }
            // The sign is written separately, so the number is taken without it: -1 becomes " ||
            // -1 half step" and 2 becomes " || +2 half steps".
            const int n = std::abs(halfSteps);
            const std::string suffix = std::string(" || ") + (halfSteps > 0 ? "+" : "-") + std::to_string(n) +
                                       (n == 1 ? " half step" : " half steps");
            // Keeps the unsigned subtraction below from wrapping, and also demands an interval
            // name in front of the suffix.
            ASSERT_GT(text.size(), suffix.size()) << text;
            EXPECT_EQ(suffix, text.substr(text.size() - suffix.size())) << text;
            // The first separator must be the one that opens the suffix, so a name may not contain
            // " || " itself.
            EXPECT_EQ(text.size() - suffix.size(), text.find(" || ")) << text;
        }
    }
}

TEST(TorvexTablesTest, TablesAreCompleteBeforeDynamicInitialisation)
{
    // Looks at the copies taken early, not at the tables, which are complete by now in any case.
    // 111 is the number of values from 17 to 127.
    EXPECT_EQ(111, earlyReader.tempoCount);
    EXPECT_EQ(37, earlyReader.diveBombCount);
    EXPECT_EQ(TorvexStepsDiveBombTable, earlyReader.diveBombTable);
    EXPECT_EQ(0xF7, earlyReader.lastTemplateByte);
}

TEST(TorvexTablesTest, DefaultTemplateFollowsItsRule)
{
    // 690 is 1 opening byte, 19 blocks of 36 and 5 closing bytes: 1 + 684 + 5. It comes first
    // because the final comparison reads 690 bytes from the template.
    ASSERT_EQ(690, TorvexDefaultTemplateSize);
    std::vector<uint8_t> expected;
    expected.push_back(0xF0);
    // A block is the program number, a zero, 16 pairs and two more bytes: 2 + 32 + 2 = 36. Block p
    // therefore starts at offset 1 + 36 * (p - 1), which is 145 for program 5.
    for (int p = 1; p <= 19; ++p)
    {
        expected.push_back(static_cast<uint8_t>(p));
        expected.push_back(0x00);
        for (int i = 0; i < 16; ++i)
        {
            expected.push_back(0x00);
            expected.push_back(0x2B);
        }
        expected.push_back(0x10);
        expected.push_back(0x25);
    }
    for (uint8_t b : {0x11, 0x19, 0x04, 0x0E, 0xF7})
        expected.push_back(b);
    // Checks the expected data itself, so that a slip in the loops above does not pass for a wrong
    // template.
    ASSERT_EQ(690u, expected.size());
    EXPECT_EQ(expected, std::vector<uint8_t>(TorvexDefaultTemplate, TorvexDefaultTemplate + 690));
}

TEST(TorvexTablesTest, FindRowGivesTheRowOfAValue)
{
    // The result is a row, not a value: 5 stands last of the five types, in row 4, and 0 stands in
    // row 1.
    EXPECT_EQ(4, TorvexFindRow(TorvexProgramTypeTable, TorvexProgramTypeCount, 5));
    EXPECT_EQ(1, TorvexFindRow(TorvexProgramTypeTable, TorvexProgramTypeCount, 0));
    EXPECT_EQ(-1, TorvexFindRow(TorvexProgramTypeTable, TorvexProgramTypeCount, 4));
    EXPECT_EQ(18, TorvexFindRow(TorvexBaseSettingTable, TorvexBaseSettingCount, 54));
    // 53 belongs to the table of different settings but not to this one, whose values go from 51
    // to 62 and then down to 54.
    EXPECT_EQ(-1, TorvexFindRow(TorvexBaseSettingTable, TorvexBaseSettingCount, 53));
    // A count of 0 must match nothing even though value 2 stands in row 0, and a null table must
    // give -1 even with a count of 5.
    EXPECT_EQ(-1, TorvexFindRow(TorvexProgramTypeTable, 0, 2));
    EXPECT_EQ(-1, TorvexFindRow(nullptr, 5, 2));
}
