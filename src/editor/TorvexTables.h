#pragma once

#include <cstdint>

// The value tables of the editor: every value the user can pick for a program or a device-wide
// setting, as rows of a text and the value stored in the 690-byte settings dump, and the default
// dump that seeds the editor when no file is open.
//
// All tables are constant data with constant initialisation: the rows, the pointers of
// TorvexBaseSettingStepTable and every count are fixed at compile time, so they are complete
// before any code runs, whatever the order in which other files are initialised. Rows are kept
// in display order; the value, not the row position, is what the dump stores. Each table's row
// count is the variable named like the table with "Count" in place of "Table".
namespace Vn
{

// One row of a value table: a zero-terminated ASCII text and the value stored for it.
struct TorvexTableEntry
{
    const char* text;
    int32_t value;
};

// One row of TorvexBaseSettingStepTable: the step table (pedal values) of one base setting.
struct TorvexBaseSettingStepEntry
{
    const TorvexTableEntry* table;
    int32_t count;
};

// Program selector: "Program 1".."Program 19" with the values 1..19 (block byte 0).
extern const TorvexTableEntry TorvexProgramTable[];
extern const int32_t TorvexProgramCount;
// Program type (block byte 1): 0, 1, 2, 3 or 5; there is no type 4.
extern const TorvexTableEntry TorvexProgramTypeTable[];
extern const int32_t TorvexProgramTypeCount;
// Number of steps (block byte 34): 2..16.
extern const TorvexTableEntry TorvexStepCountTable[];
extern const int32_t TorvexStepCountCount;
// The Whammy effect a program of type 0..3 moves through its pedal values (42..51, 54..62).
extern const TorvexTableEntry TorvexBaseSettingTable[];
extern const int32_t TorvexBaseSettingCount;
// Row i is the step table of row i of TorvexBaseSettingTable.
extern const TorvexBaseSettingStepEntry TorvexBaseSettingStepTable[];
extern const int32_t TorvexBaseSettingStepCount;

// The step tables: pedal values (0..127) giving the named interval with one base setting.
extern const TorvexTableEntry TorvexSteps2OctavesUpTable[];
extern const int32_t TorvexSteps2OctavesUpCount;
extern const TorvexTableEntry TorvexStepsOctaveUpTable[];
extern const int32_t TorvexStepsOctaveUpCount;
extern const TorvexTableEntry TorvexSteps5UpTable[];
extern const int32_t TorvexSteps5UpCount;
extern const TorvexTableEntry TorvexSteps4UpTable[];
extern const int32_t TorvexSteps4UpCount;
extern const TorvexTableEntry TorvexSteps2DownTable[];
extern const int32_t TorvexSteps2DownCount;
extern const TorvexTableEntry TorvexSteps4DownTable[];
extern const int32_t TorvexSteps4DownCount;
extern const TorvexTableEntry TorvexSteps5DownTable[];
extern const int32_t TorvexSteps5DownCount;
extern const TorvexTableEntry TorvexStepsOctaveDownTable[];
extern const int32_t TorvexStepsOctaveDownCount;
extern const TorvexTableEntry TorvexSteps2OctavesDownTable[];
extern const int32_t TorvexSteps2OctavesDownCount;
extern const TorvexTableEntry TorvexStepsDiveBombTable[];
extern const int32_t TorvexStepsDiveBombCount;
extern const TorvexTableEntry TorvexStepsOctaveHarmonyTable[];
extern const int32_t TorvexStepsOctaveHarmonyCount;
extern const TorvexTableEntry TorvexSteps54HarmonyTable[];
extern const int32_t TorvexSteps54HarmonyCount;
extern const TorvexTableEntry TorvexSteps43HarmonyTable[];
extern const int32_t TorvexSteps43HarmonyCount;
extern const TorvexTableEntry TorvexSteps57HarmonyTable[];
extern const int32_t TorvexSteps57HarmonyCount;
extern const TorvexTableEntry TorvexSteps56HarmonyTable[];
extern const int32_t TorvexSteps56HarmonyCount;
extern const TorvexTableEntry TorvexSteps45HarmonyTable[];
extern const int32_t TorvexSteps45HarmonyCount;
extern const TorvexTableEntry TorvexSteps34HarmonyTable[];
extern const int32_t TorvexSteps34HarmonyCount;
extern const TorvexTableEntry TorvexSteps33HarmonyTable[];
extern const int32_t TorvexSteps33HarmonyCount;
extern const TorvexTableEntry TorvexSteps23HarmonyTable[];
extern const int32_t TorvexSteps23HarmonyCount;

// The effect of each step of a "Different Settings" program: 21 effects on (42..62), then the
// same 21 off (on value + 21).
extern const TorvexTableEntry TorvexStepsDifferentSettingTable[];
extern const int32_t TorvexStepsDifferentSettingCount;
// Duration of a loop program (block byte 35): 17..127, shown in seconds.
extern const TorvexTableEntry TorvexTempoTable[];
extern const int32_t TorvexTempoCount;
// The device-wide settings, dump bytes 685..688.
extern const TorvexTableEntry TorvexPortamentoRateLoopTable[];
extern const int32_t TorvexPortamentoRateLoopCount;
extern const TorvexTableEntry TorvexPortamentoRateStepTable[];
extern const int32_t TorvexPortamentoRateStepCount;
extern const TorvexTableEntry TorvexOutputTypeTable[];
extern const int32_t TorvexOutputTypeCount;
// Whammy MIDI base channel: "1".."15" with the values 0..14 (channel 16 is not offered).
extern const TorvexTableEntry TorvexMIDIChannelTable[];
extern const int32_t TorvexMIDIChannelCount;

// A complete dump of TorvexDefaultTemplateSize (690) bytes: every program "Loop, No Portamento"
// with 16 steps, duration 37, pedal values 0 and base setting "Octave Up"; fast portamento
// rates, output "Whammy Only", MIDI channel 15.
extern const uint8_t TorvexDefaultTemplate[];
extern const int32_t TorvexDefaultTemplateSize;

// The row index of value in table (the first row holding it), or -1 when no row holds it or
// table is null.
int TorvexFindRow(const TorvexTableEntry* table, int count, int value);

} // namespace Vn
