/*
 * Holds the fixed choice lists of the editor as rows of a display text and the number it stands
 * for, with a row count beside each list. A number is turned into a row by TorvexFindRow, and a
 * row gives back its text and number. Steps need two lookups: the row of the base setting picks a
 * step table from TorvexBaseSettingStepTable, and the step's own value is then searched in that
 * table. Row order therefore matters in the base setting list and the step table list, which must
 * change together. The same number can mean different things in different tables, so a value is
 * readable only with its table.
 */
#include "TorvexTables.h"

#include <cstddef>

// The rows below are the device's own numbers: the pedal values in particular are irregular and
// must stay exactly as they are, row for row.
//
// Every definition is constexpr, so the compiler fixes all of them (the counts and the pointers
// of TorvexBaseSettingStepTable included) before the program starts; nothing here runs as
// dynamic initialisation that another file's start-up code could observe half-done.
namespace Vn
{

namespace
{

// N is deduced from the array's type, so a count follows its table when rows are added or removed.
// A plain pointer does not compile here, which rules out counting a table whose size has been
// lost.
template <std::size_t N>
constexpr int32_t rowCount(const TorvexTableEntry (&)[N])
{
    return static_cast<int32_t>(N);
}

} // namespace

// Row k holds program k + 1, so row and value differ by one: program 7 is found in row 6.
constexpr TorvexTableEntry TorvexProgramTable[] = {
    {"Program 1", 1},   {"Program 2", 2},   {"Program 3", 3},   {"Program 4", 4},   {"Program 5", 5},
    {"Program 6", 6},   {"Program 7", 7},   {"Program 8", 8},   {"Program 9", 9},   {"Program 10", 10},
    {"Program 11", 11}, {"Program 12", 12}, {"Program 13", 13}, {"Program 14", 14}, {"Program 15", 15},
    {"Program 16", 16}, {"Program 17", 17}, {"Program 18", 18}, {"Program 19", 19},
};
constexpr int32_t TorvexProgramCount = rowCount(TorvexProgramTable);

// The rows are in display order, not in value order, so a row index must not be used as the type.
// Value 0 is in row 1 and value 2 in row 0. There is no row for 4, and looking it up gives -1.
constexpr TorvexTableEntry TorvexProgramTypeTable[] = {
    {"Loop Portamento", 2},     {"Loop, No Portamento", 0}, {"Step Portamento", 3},
    {"Step, No Portamento", 1}, {"Different Settings", 5},
};
constexpr int32_t TorvexProgramTypeCount = rowCount(TorvexProgramTypeTable);

// Row k stands for k + 2 steps: 16 steps are in the last row, 14. A count of 0 or 1 has no row.
constexpr TorvexTableEntry TorvexStepCountTable[] = {
    {"2 Steps", 2},   {"3 Steps", 3},   {"4 Steps", 4},   {"5 Steps", 5},   {"6 Steps", 6},
    {"7 Steps", 7},   {"8 Steps", 8},   {"9 Steps", 9},   {"10 Steps", 10}, {"11 Steps", 11},
    {"12 Steps", 12}, {"13 Steps", 13}, {"14 Steps", 14}, {"15 Steps", 15}, {"16 Steps", 16},
};
constexpr int32_t TorvexStepCountCount = rowCount(TorvexStepCountTable);

// The row index selects the step table in TorvexBaseSettingStepTable. The detune effects (52,
// 53) are no base settings; they only occur in TorvexStepsDifferentSettingTable.
constexpr TorvexTableEntry TorvexBaseSettingTable[] = {
    {"2 Octaves Up", 42},
    {"Octave Up", 43},
    {"5th Up", 44},
    {"4th Up", 45},
    {"2nd Down", 46},
    {"4th Down", 47},
    {"5th Down", 48},
    {"Octave Down", 49},
    {"2 Octaves Down", 50},
    {"Dive Bomb", 51},
    {"Octave Down/Octave Up Harmony", 62},
    {"5th Down/4th Down Harmony", 61},
    {"4th Down/3rd Down Harmony", 60},
    {"5th Up/7th Up Harmony", 59},
    {"5th Up/6th Up Harmony", 58},
    {"4th Up/5th Up Harmony", 57},
    {"3rd Up/4th Up Harmony", 56},
    {"flat 3rd Up/3rd Up Harmony", 55},
    {"2nd Up/3rd Up Harmony", 54},
};
// There are 19 rows. The values rise from 42 to 51 over the first ten rows and then fall from 62
// to 54, so a row can't be had by subtracting 42: value 62 is in row 10, not 20.
constexpr int32_t TorvexBaseSettingCount = rowCount(TorvexBaseSettingTable);

// Row k is k half steps up, and the values spread 24 half steps over 0 to 127. An even spread,
// rounded, does not reproduce them: +22 would be 127 * 22 / 24 = 116.4, yet the row holds 117, so
// don't replace the table with a formula.
constexpr TorvexTableEntry TorvexSteps2OctavesUpTable[] = {
    {"Unison", 0},
    {"Flat 2nd || +1 half step", 5},
    {"2nd || +2 half steps", 11},
    {"Flat 3rd || +3 half steps", 16},
    {"3rd || +4 half steps", 21},
    {"4th || +5 half steps", 26},
    {"Flat 5th || +6 half steps", 32},
    {"5th || +7 half steps", 37},
    {"Flat 6th || +8 half steps", 42},
    {"6th || +9 half steps", 48},
    {"Flat 7th || +10 half steps", 53},
    {"Maj.7th || +11 half steps", 58},
    {"Octave || +12 half steps", 63},
    {"Octave + Flat 2nd || +13 half steps", 69},
    {"Octave + 2nd || +14 half steps", 74},
    {"Octave + Flat 3rd || +15 half steps", 79},
    {"Octave + 3rd || +16 half steps", 85},
    {"Octave + 4th || +17 half steps", 90},
    {"Octave + Flat 5th || +18 half steps", 95},
    {"Octave + 5th || +19 half steps", 100},
    {"Octave + Flat 6th || +20 half steps", 106},
    {"Octave + 6th || +21 half steps", 111},
    {"Octave + Flat 7th || +22 half steps", 117},
    {"Octave + Maj.7th || +23 half steps", 122},
    {"2 Octaves || +24 half steps", 127},
};
constexpr int32_t TorvexSteps2OctavesUpCount = rowCount(TorvexSteps2OctavesUpTable);

// The same 0 to 127 range covers 12 half steps here, so the octave is 127 while the two-octave
// table has it at 63. A step value carried over to another base setting changes its interval or
// matches no row.
constexpr TorvexTableEntry TorvexStepsOctaveUpTable[] = {
    {"Unison", 0},
    {"Flat 2nd || +1 half step", 11},
    {"2nd || +2 half steps", 21},
    {"Flat 3rd || +3 half steps", 32},
    {"3rd || +4 half steps", 42},
    {"4th || +5 half steps", 53},
    {"Flat 5th || +6 half steps", 64},
    {"5th || +7 half steps", 74},
    {"Flat 6th || +8 half steps", 84},
    {"6th || +9 half steps", 95},
    {"Flat 7th || +10 half steps", 106},
    {"Maj.7th || +11 half steps", 116},
    {"Octave || +12 half steps", 127},
};
constexpr int32_t TorvexStepsOctaveUpCount = rowCount(TorvexStepsOctaveUpTable);

// Seven half steps share the range, about 18 values each. The gaps are uneven: 18, 17, 19, 18, 18,
// 19 and 18.
constexpr TorvexTableEntry TorvexSteps5UpTable[] = {
    {"Unison", 0},
    {"Flat 2nd || +1 half step", 18},
    {"2nd || +2 half steps", 35},
    {"Flat 3rd || +3 half steps", 54},
    {"3rd || +4 half steps", 72},
    {"4th || +5 half steps", 90},
    {"Flat 5th || +6 half steps", 109},
    {"5th || +7 half steps", 127},
};
constexpr int32_t TorvexSteps5UpCount = rowCount(TorvexSteps5UpTable);

// Five half steps, with gaps of 24, 26, 26, 26 and 25.
constexpr TorvexTableEntry TorvexSteps4UpTable[] = {
    {"Unison", 0},
    {"Flat 2nd || +1 half step", 24},
    {"2nd || +2 half steps", 50},
    {"Flat 3rd || +3 half steps", 76},
    {"3rd || +4 half steps", 102},
    {"4th || +5 half steps", 127},
};
constexpr int32_t TorvexSteps4UpCount = rowCount(TorvexSteps4UpTable);

// In the downward tables row k is k half steps down, and the value grows as the pitch falls. The
// texts name the note as counted up from the octave below: one half step down is 11 above that
// octave, hence a 7th.
constexpr TorvexTableEntry TorvexSteps2DownTable[] = {
    {"Unison", 0},
    {"7th, Octave Down || -1 half step", 67},
    {"Flat 7th, Octave Down || -2 half steps", 127},
};
constexpr int32_t TorvexSteps2DownCount = rowCount(TorvexSteps2DownTable);

// This is not the 4th Up table with the signs turned round: one half step is 26 here and 24 there,
// so the two can't share rows.
constexpr TorvexTableEntry TorvexSteps4DownTable[] = {
    {"Unison", 0},
    {"7th, Octave Down || -1 half step", 26},
    {"Flat 7th, Octave Down || -2 half steps", 52},
    {"6th, Octave Down || -3 half steps", 77},
    {"Flat 6th, Octave Down || -4 half steps", 103},
    {"5th, Octave Down || -5 half steps", 127},
};
constexpr int32_t TorvexSteps4DownCount = rowCount(TorvexSteps4DownTable);

// It has as many rows as the 5th Up table but other values: two half steps are 37 here and 35
// there.
constexpr TorvexTableEntry TorvexSteps5DownTable[] = {
    {"Unison", 0},
    {"7th, Octave Down || -1 half step", 19},
    {"Flat 7th, Octave Down || -2 half steps", 37},
    {"6th, Octave Down || -3 half steps", 55},
    {"Flat 6th, Octave Down || -4 half steps", 74},
    {"5th, Octave Down || -5 half steps", 92},
    {"Flat 5th, Octave Down || -6 half steps", 110},
    {"4th, Octave Down || -7 half steps", 127},
};
constexpr int32_t TorvexSteps5DownCount = rowCount(TorvexSteps5DownTable);

// Some rows equal those of the Octave Up table, such as 11, 32 and 64 for one, three and six half
// steps, while others are one higher, such as 22 against 21 for two.
constexpr TorvexTableEntry TorvexStepsOctaveDownTable[] = {
    {"Unison", 0},
    {"Maj.7th, Octave Down || -1 half step", 11},
    {"Flat 7th, Octave Down || -2 half steps", 22},
    {"6th, Octave Down || -3 half steps", 32},
    {"Flat 6th, Octave Down || -4 half steps", 43},
    {"5th, Octave Down || -5 half steps", 54},
    {"Flat 5th, Octave Down || -6 half steps", 64},
    {"4th, Octave Down || -7 half steps", 75},
    {"3rd, Octave Down || -8 half steps", 85},
    {"Flat 3rd, Octave Down || -9 half steps", 96},
    {"2nd, Octave Down || -10 half steps", 106},
    {"Flat 2nd, Octave Down || -11 half steps", 117},
    {"Octave Down || -12 half steps", 127},
};
constexpr int32_t TorvexStepsOctaveDownCount = rowCount(TorvexStepsOctaveDownTable);

// The middle row, one octave down, holds 64, whereas one octave up in the two-octave table holds
// 63.
constexpr TorvexTableEntry TorvexSteps2OctavesDownTable[] = {
    {"Unison", 0},
    {"Maj.7th, Octave Down || -1 half step", 5},
    {"Flat 7th, Octave Down || -2 half steps", 11},
    {"6th, Octave Down || -3 half steps", 16},
    {"Flat 6th, Octave Down || -4 half steps", 21},
    {"5th, Octave Down || -5 half steps", 27},
    {"Flat 5th, Octave Down || -6 half steps", 32},
    {"4th, Octave Down || -7 half steps", 37},
    {"3rd, Octave Down || -8 half steps", 43},
    {"Flat 3rd, Octave Down || -9 half steps", 48},
    {"2nd, Octave Down || -10 half steps", 53},
    {"Flat 2nd, Octave Down || -11 half steps", 58},
    {"Octave Down || -12 half steps", 64},
    {"Maj.7th, 2 Octaves Down || -13 half steps", 69},
    {"Flat 7th, 2 Octaves Down || -14 half steps", 74},
    {"6th, 2 Octaves Down || -15 half steps", 79},
    {"Flat 6th, 2 Octaves Down || -16 half steps", 85},
    {"5th, 2 Octaves Down || -17 half steps", 90},
    {"Flat 5th, 2 Octaves Down || -18 half steps", 95},
    {"4th, 2 Octaves Down || -19 half steps", 101},
    {"3rd, 2 Octaves Down || -20 half steps", 106},
    {"Flat 3rd, 2 Octaves Down || -21 half steps", 111},
    {"2nd, 2 Octaves Down || -22 half steps", 117},
    {"Flat 2nd, 2 Octaves Down || -23 half steps", 122},
    {"2 Octaves Down || -24 half steps", 127},
};
constexpr int32_t TorvexSteps2OctavesDownCount = rowCount(TorvexSteps2OctavesDownTable);

// 36 half steps share the range, so neighbouring rows are just 3 or 4 apart. One octave down is 42
// and two are 85; a value that is off by one finds no row.
constexpr TorvexTableEntry TorvexStepsDiveBombTable[] = {
    {"Unison", 0},
    {"Maj.7th, Octave Down || -1 half step", 4},
    {"Flat 7th, Octave Down || -2 half steps", 7},
    {"6th, Octave Down || -3 half steps", 11},
    {"Flat 6th, Octave Down || -4 half steps", 14},
    {"5th, Octave Down || -5 half steps", 18},
    {"Flat 5th, Octave Down || -6 half steps", 21},
    {"4th, Octave Down || -7 half steps", 25},
    {"3rd, Octave Down || -8 half steps", 28},
    {"Flat 3rd, Octave Down || -9 half steps", 32},
    {"2nd, Octave Down || -10 half steps", 35},
    {"Flat 2nd, Octave Down || -11 half steps", 39},
    {"Octave Down || -12 half steps", 42},
    {"Maj.7th, 2 Octaves Down || -13 half steps", 46},
    {"Flat 7th, 2 Octaves Down || -14 half steps", 49},
    {"6th, 2 Octaves Down || -15 half steps", 53},
    {"Flat 6th, 2 Octaves Down || -16 half steps", 56},
    {"5th, 2 Octaves Down || -17 half steps", 60},
    {"Flat 5th, 2 Octaves Down || -18 half steps", 64},
    {"4th, 2 Octaves Down || -19 half steps", 67},
    {"3rd, 2 Octaves Down || -20 half steps", 71},
    {"Flat 3rd, 2 Octaves Down || -21 half steps", 74},
    {"2nd, 2 Octaves Down || -22 half steps", 78},
    {"Flat 2nd, 2 Octaves Down || -23 half steps", 81},
    {"2 Octaves Down || -24 half steps", 85},
    {"7th, 3 Octaves Down || -25 half steps", 88},
    {"Flat 7th, 3 Octaves Down || -26 half steps", 92},
    {"6th, 3 Octaves Down || -27 half steps", 95},
    {"Flat 6th, 3 Octaves Down || -28 half steps", 99},
    {"5th, 3 Octaves Down || -29 half steps", 102},
    {"Flat 5th, 3 Octaves Down || -30 half steps", 106},
    {"4th, 3 Octaves Down || -31 half steps", 109},
    {"3rd, 3 Octaves Down || -32 half steps", 113},
    {"Flat 3rd, 3 Octaves Down || -33 half steps", 116},
    {"2nd, 3 Octaves Down || -34 half steps", 120},
    {"Flat 2nd, 3 Octaves Down || -35 half steps", 124},
    {"3 Octaves Down || -36 half steps", 127},
};
constexpr int32_t TorvexStepsDiveBombCount = rowCount(TorvexStepsDiveBombTable);

// Here the range runs from an octave down at 0 to an octave up at 127, so row k is k - 12 half
// steps. Unison sits in row 12 with the value 64; unlike in the tables above, 0 does not mean
// Unison.
constexpr TorvexTableEntry TorvexStepsOctaveHarmonyTable[] = {
    {"Octave Down || -12 half steps", 0},
    {"Flat 2nd, Octave Down || -11 half steps", 6},
    {"2nd, Octave Down || -10 half steps", 11},
    {"Flat 3rd, Octave Down || -9 half steps", 17},
    {"3rd, Octave Down || -8 half steps", 21},
    {"4th, Octave Down || -7 half steps", 26},
    {"Flat 5th, Octave Down || -6 half steps", 31},
    {"5th, Octave Down || -5 half steps", 37},
    {"Flat 6th, Octave Down || -4 half steps", 42},
    {"6th, Octave Down || -3 half steps", 48},
    {"Flat 7th, Octave Down || -2 half steps", 53},
    {"Maj.7th, Octave Down || -1 half step", 59},
    {"Unison", 64},
    {"Flat 2nd || +1 half step", 68},
    {"2nd || +2 half steps", 74},
    {"Flat 3rd || +3 half steps", 79},
    {"3rd || +4 half steps", 84},
    {"4th || +5 half steps", 90},
    {"Flat 5th || +6 half steps", 95},
    {"5th || +7 half steps", 101},
    {"Flat 6th || +8 half steps", 106},
    {"6th || +9 half steps", 111},
    {"Flat 7th || +10 half steps", 116},
    {"Maj.7th || +11 half steps", 121},
    {"Octave || +12 half steps", 127},
};
constexpr int32_t TorvexStepsOctaveHarmonyCount = rowCount(TorvexStepsOctaveHarmonyTable);

// The value now rises with the pitch, from -7 to -5 half steps, the reverse of the plain downward
// tables. The brackets give the interval counted down: 7 half steps below is a 5th down, and also
// the 4th above the lower octave.
constexpr TorvexTableEntry TorvexSteps54HarmonyTable[] = {
    {"4th, Octave Down (5th Down) || -7 half steps", 0},
    {"Flat 5th, Octave Down || -6 half steps", 63},
    {"5th, Octave Down (4th Down) || -5 half steps", 127},
};
constexpr int32_t TorvexSteps54HarmonyCount = rowCount(TorvexSteps54HarmonyTable);

// Five half steps down is 0 here but 127 in the table before, so the end value of one harmony is
// the start value of the next.
constexpr TorvexTableEntry TorvexSteps43HarmonyTable[] = {
    {"5th, Octave Down (4th Down) || -5 half steps", 0},
    {"Flat 6th, Octave Down (3rd Down) || -4 half steps", 63},
    {"6th, Octave Down (flat 3rd Down) || -3 half steps", 127},
};
constexpr int32_t TorvexSteps43HarmonyCount = rowCount(TorvexSteps43HarmonyTable);

// Three half steps split the range unevenly, with gaps of 40, 44 and 43.
constexpr TorvexTableEntry TorvexSteps57HarmonyTable[] = {
    {"5th || +7 half steps", 0},
    {"Flat 6th || +8 half steps", 40},
    {"6th || +9 half steps", 84},
    {"Flat 7th || +10 half steps", 127},
};
constexpr int32_t TorvexSteps57HarmonyCount = rowCount(TorvexSteps57HarmonyTable);

// With three rows the middle one holds 64, not the 63 of the two downward harmonies above.
constexpr TorvexTableEntry TorvexSteps56HarmonyTable[] = {
    {"5th || +7 half steps", 0},
    {"Flat 6th || +8 half steps", 64},
    {"6th || +9 half steps", 127},
};
constexpr int32_t TorvexSteps56HarmonyCount = rowCount(TorvexSteps56HarmonyTable);

// A 5th is 127 in this table and 0 in the two before it, another case where the value alone does
// not tell the interval.
constexpr TorvexTableEntry TorvexSteps45HarmonyTable[] = {
    {"4th || +5 half steps", 0},
    {"Flat 5th || +6 half steps", 64},
    {"5th || +7 half steps", 127},
};
constexpr int32_t TorvexSteps45HarmonyCount = rowCount(TorvexSteps45HarmonyTable);

// Only the two ends of the range have rows. A value between them, such as 64, is not rounded to
// the nearer one but gives no row.
constexpr TorvexTableEntry TorvexSteps34HarmonyTable[] = {
    {"3rd || +4 half steps", 0},
    {"4th || +5 half steps", 127},
};
constexpr int32_t TorvexSteps34HarmonyCount = rowCount(TorvexSteps34HarmonyTable);

// The 3rd is at the top of the range here and at the bottom in the table before.
constexpr TorvexTableEntry TorvexSteps33HarmonyTable[] = {
    {"Flat 3rd || +3 half steps", 0},
    {"3rd || +4 half steps", 127},
};
constexpr int32_t TorvexSteps33HarmonyCount = rowCount(TorvexSteps33HarmonyTable);

// Two half steps with a row at the middle value 64, so 64 is valid here but not in the two tables
// before.
constexpr TorvexTableEntry TorvexSteps23HarmonyTable[] = {
    {"2nd || +2 half steps", 0},
    {"Flat 3rd || +3 half steps", 64},
    {"3rd || +4 half steps", 127},
};
constexpr int32_t TorvexSteps23HarmonyCount = rowCount(TorvexSteps23HarmonyTable);

// Entry r belongs to row r of TorvexBaseSettingTable. For example, base setting 59 is in row 13,
// which leads to TorvexSteps57HarmonyTable with 4 rows; step value 84 is row 2 there, the 6th.
// Each count is stored beside its pointer because the pointer no longer carries the array's size.
constexpr TorvexBaseSettingStepEntry TorvexBaseSettingStepTable[] = {
    {TorvexSteps2OctavesUpTable, TorvexSteps2OctavesUpCount},
    {TorvexStepsOctaveUpTable, TorvexStepsOctaveUpCount},
    {TorvexSteps5UpTable, TorvexSteps5UpCount},
    {TorvexSteps4UpTable, TorvexSteps4UpCount},
    {TorvexSteps2DownTable, TorvexSteps2DownCount},
    {TorvexSteps4DownTable, TorvexSteps4DownCount},
    {TorvexSteps5DownTable, TorvexSteps5DownCount},
    {TorvexStepsOctaveDownTable, TorvexStepsOctaveDownCount},
    {TorvexSteps2OctavesDownTable, TorvexSteps2OctavesDownCount},
    {TorvexStepsDiveBombTable, TorvexStepsDiveBombCount},
    {TorvexStepsOctaveHarmonyTable, TorvexStepsOctaveHarmonyCount},
    {TorvexSteps54HarmonyTable, TorvexSteps54HarmonyCount},
    {TorvexSteps43HarmonyTable, TorvexSteps43HarmonyCount},
    {TorvexSteps57HarmonyTable, TorvexSteps57HarmonyCount},
    {TorvexSteps56HarmonyTable, TorvexSteps56HarmonyCount},
    {TorvexSteps45HarmonyTable, TorvexSteps45HarmonyCount},
    {TorvexSteps34HarmonyTable, TorvexSteps34HarmonyCount},
    {TorvexSteps33HarmonyTable, TorvexSteps33HarmonyCount},
    {TorvexSteps23HarmonyTable, TorvexSteps23HarmonyCount},
};
// Counted with sizeof because rowCount accepts arrays of TorvexTableEntry, and these entries have
// another type.
constexpr int32_t TorvexBaseSettingStepCount =
    static_cast<int32_t>(sizeof(TorvexBaseSettingStepTable) / sizeof(TorvexBaseSettingStepTable[0]));
// The check compares the two counts, so a row missing from one table stops the build. Two swapped
// rows leave the counts equal and still compile, so any reordering has to be made by hand in both
// tables.
static_assert(TorvexBaseSettingStepCount == TorvexBaseSettingCount,
              "one step table for every base setting, in the same order");

// 21 effects switched on, then the same 21 switched off; an off value is its on value + 21.
constexpr TorvexTableEntry TorvexStepsDifferentSettingTable[] = {
    {"Shallow Detune - ON", 53},
    {"Deep Detune - ON", 52},
    {"2 Octaves Up - ON", 42},
    {"Octave Up - ON", 43},
    {"5th Up - ON", 44},
    {"4th Up - ON", 45},
    {"2nd Down - ON", 46},
    {"4th Down - ON", 47},
    {"5th Down - ON", 48},
    {"Octave Down - ON", 49},
    {"2 Octaves Down - ON", 50},
    {"Dive Bomb - ON", 51},
    {"Octave Down/Octave Up Harmony - ON", 62},
    {"5th Down/4th Down Harmony - ON", 61},
    {"4th Down/3rd Down Harmony - ON", 60},
    {"5th Up/7th Up Harmony - ON", 59},
    {"5th Up/6th Up Harmony - ON", 58},
    {"4th Up/5th Up Harmony - ON", 57},
    {"3rd Up/4th Up Harmony - ON", 56},
    {"flat 3rd Up/3rd Up Harmony - ON", 55},
    {"2nd Up/3rd Up Harmony - ON", 54},
    {"Shallow Detune - OFF", 74},
    {"Deep Detune - OFF", 73},
    {"2 Octaves Up - OFF", 63},
    {"Octave Up - OFF", 64},
    {"5th Up - OFF", 65},
    {"4th Up - OFF", 66},
    {"2nd Down - OFF", 67},
    {"4th Down - OFF", 68},
    {"5th Down - OFF", 69},
    {"Octave Down - OFF", 70},
    {"2 Octaves Down - OFF", 71},
    {"Dive Bomb - OFF", 72},
    {"Octave Down/Octave Up Harmony - OFF", 83},
    {"5th Down/4th Down Harmony - OFF", 82},
    {"4th Down/3rd Down Harmony - OFF", 81},
    {"5th Up/7th Up Harmony - OFF", 80},
    {"5th Up/6th Up Harmony - OFF", 79},
    {"4th Up/5th Up Harmony - OFF", 78},
    {"3rd Up/4th Up Harmony - OFF", 77},
    {"flat 3rd Up/3rd Up Harmony - OFF", 76},
    {"2nd Up/3rd Up Harmony - OFF", 75},
};
// 42 rows: on values fill 42 to 62 and off values 63 to 83, so the halves don't overlap. An on row
// r has its off row at r + 21, as with Shallow Detune, 53 and 74. The two detune rows come first,
// which puts row r of the base setting table at row r + 2 here.
constexpr int32_t TorvexStepsDifferentSettingCount = rowCount(TorvexStepsDifferentSettingTable);

// Row k has the value 17 + k; the texts are the durations in seconds.
constexpr TorvexTableEntry TorvexTempoTable[] = {
    {"0.24", 17},   {"0.25", 18},   {"0.26", 19},   {"0.27", 20},   {"0.28", 21},   {"0.29", 22},
    {"0.30", 23},   {"0.31", 24},   {"0.32", 25},   {"0.33", 26},   {"0.35", 27},   {"0.36", 28},
    {"0.37", 29},   {"0.39", 30},   {"0.40", 31},   {"0.41", 32},   {"0.43", 33},   {"0.45", 34},
    {"0.46", 35},   {"0.48", 36},   {"0.50", 37},   {"0.52", 38},   {"0.53", 39},   {"0.55", 40},
    {"0.57", 41},   {"0.60", 42},   {"0.62", 43},   {"0.64", 44},   {"0.66", 45},   {"0.69", 46},
    {"0.71", 47},   {"0.74", 48},   {"0.77", 49},   {"0.80", 50},   {"0.83", 51},   {"0.86", 52},
    {"0.89", 53},   {"0.92", 54},   {"0.95", 55},   {"0.99", 56},   {"1.03", 57},   {"1.06", 58},
    {"1.10", 59},   {"1.14", 60},   {"1.19", 61},   {"1.23", 62},   {"1.28", 63},   {"1.32", 64},
    {"1.37", 65},   {"1.42", 66},   {"1.48", 67},   {"1.53", 68},   {"1.59", 69},   {"1.64", 70},
    {"1.71", 71},   {"1.77", 72},   {"1.83", 73},   {"1.90", 74},   {"1.97", 75},   {"2.04", 76},
    {"2.12", 77},   {"2.20", 78},   {"2.28", 79},   {"2.36", 80},   {"2.45", 81},   {"2.54", 82},
    {"2.64", 83},   {"2.73", 84},   {"2.83", 85},   {"2.94", 86},   {"3.05", 87},   {"3.16", 88},
    {"3.28", 89},   {"3.40", 90},   {"3.52", 91},   {"3.65", 92},   {"3.79", 93},   {"3.93", 94},
    {"4.07", 95},   {"4.22", 96},   {"4.38", 97},   {"4.54", 98},   {"4.71", 99},   {"4.88", 100},
    {"5.06", 101},  {"5.25", 102},  {"5.44", 103},  {"5.64", 104},  {"5.85", 105},  {"6.07", 106},
    {"6.29", 107},  {"6.52", 108},  {"6.76", 109},  {"7.01", 110},  {"7.27", 111},  {"7.54", 112},
    {"7.82", 113},  {"8.11", 114},  {"8.41", 115},  {"8.72", 116},  {"9.04", 117},  {"9.37", 118},
    {"9.72", 119},  {"10.08", 120}, {"10.45", 121}, {"10.84", 122}, {"11.24", 123}, {"11.65", 124},
    {"12.08", 125}, {"12.53", 126}, {"12.99", 127},
};
// 111 rows, for the values 17 to 127. The value 37 is row 20, shown as 0.50; anything below 17 has
// no row. The durations are not evenly spaced: the first step adds 0.01 seconds and the last 0.46,
// so a time can't be worked out from the row by a constant step.
constexpr int32_t TorvexTempoCount = rowCount(TorvexTempoTable);

// Just these three values have a row. A rate in between, such as 30, gives -1 rather than the
// nearest choice.
constexpr TorvexTableEntry TorvexPortamentoRateLoopTable[] = {
    {"fast Loop Portamento", 17},
    {"medium Loop Portamento", 25},
    {"slow Loop Portamento", 45},
};
constexpr int32_t TorvexPortamentoRateLoopCount = rowCount(TorvexPortamentoRateLoopTable);

// The value 25 is the fast rate here but the medium one in the loop table, so each rate must be
// looked up in its own table.
constexpr TorvexTableEntry TorvexPortamentoRateStepTable[] = {
    {"fast Step Portamento", 25},
    {"medium Step Portamento", 50},
    {"slow Step Portamento", 80},
};
constexpr int32_t TorvexPortamentoRateStepCount = rowCount(TorvexPortamentoRateStepTable);

// The values are 4 and 5, not the row numbers 0 and 1.
constexpr TorvexTableEntry TorvexOutputTypeTable[] = {
    {"Whammy Only", 4},
    {"Whammy & Clock", 5},
};
constexpr int32_t TorvexOutputTypeCount = rowCount(TorvexOutputTypeTable);

// The byte holds the channel number - 1.
constexpr TorvexTableEntry TorvexMIDIChannelTable[] = {
    {"1", 0}, {"2", 1},  {"3", 2},   {"4", 3},   {"5", 4},   {"6", 5},   {"7", 6},   {"8", 7},
    {"9", 8}, {"10", 9}, {"11", 10}, {"12", 11}, {"13", 12}, {"14", 13}, {"15", 14},
};
// 15 rows, for channels 1 to 15 with the bytes 0 to 14. The byte 15 has no row and gives -1.
constexpr int32_t TorvexMIDIChannelCount = rowCount(TorvexMIDIChannelTable);

// Returns the row whose value matches exactly, or -1. The search goes row by row because several
// tables are not sorted by value; with duplicates the first row would win. count must not exceed
// the table's real length, as nothing here can check it. Callers must test for -1 before using the
// result as an index.
int TorvexFindRow(const TorvexTableEntry* table, int count, int value)
{
    if (table == nullptr)
        return -1;
    // A count of zero or less skips the loop and ends in -1, the same answer as for a value that
    // is not in the table.
    for (int i = 0; i < count; ++i)
        if (table[i].value == value)
            return i;
    return -1;
}

} // namespace Vn
