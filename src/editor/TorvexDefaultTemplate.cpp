#include "TorvexTables.h"

namespace Vn
{

// One step of a default program: pedal value 0, setting 0x2B ("Octave Up").
#define TORVEX_DEFAULT_STEP 0x00, 0x2B
#define TORVEX_DEFAULT_4_STEPS                                                                               \
    TORVEX_DEFAULT_STEP, TORVEX_DEFAULT_STEP, TORVEX_DEFAULT_STEP, TORVEX_DEFAULT_STEP
// Program p: "Loop, No Portamento" (0), 16 steps, then step count 16 and duration 0x25 ("0.50").
#define TORVEX_DEFAULT_PROGRAM(p)                                                                            \
    p, 0x00, TORVEX_DEFAULT_4_STEPS, TORVEX_DEFAULT_4_STEPS, TORVEX_DEFAULT_4_STEPS, TORVEX_DEFAULT_4_STEPS, \
        0x10, 0x25

constexpr uint8_t TorvexDefaultTemplate[] = {
    0xF0,
    TORVEX_DEFAULT_PROGRAM(1),
    TORVEX_DEFAULT_PROGRAM(2),
    TORVEX_DEFAULT_PROGRAM(3),
    TORVEX_DEFAULT_PROGRAM(4),
    TORVEX_DEFAULT_PROGRAM(5),
    TORVEX_DEFAULT_PROGRAM(6),
    TORVEX_DEFAULT_PROGRAM(7),
    TORVEX_DEFAULT_PROGRAM(8),
    TORVEX_DEFAULT_PROGRAM(9),
    TORVEX_DEFAULT_PROGRAM(10),
    TORVEX_DEFAULT_PROGRAM(11),
    TORVEX_DEFAULT_PROGRAM(12),
    TORVEX_DEFAULT_PROGRAM(13),
    TORVEX_DEFAULT_PROGRAM(14),
    TORVEX_DEFAULT_PROGRAM(15),
    TORVEX_DEFAULT_PROGRAM(16),
    TORVEX_DEFAULT_PROGRAM(17),
    TORVEX_DEFAULT_PROGRAM(18),
    TORVEX_DEFAULT_PROGRAM(19),
    // Loop portamento "fast", step portamento "fast", output "Whammy Only", MIDI channel 15.
    0x11,
    0x19,
    0x04,
    0x0E,
    0xF7,
};
constexpr int32_t TorvexDefaultTemplateSize = static_cast<int32_t>(sizeof(TorvexDefaultTemplate));
static_assert(TorvexDefaultTemplateSize == 690, "a settings dump is 690 bytes");

#undef TORVEX_DEFAULT_PROGRAM
#undef TORVEX_DEFAULT_4_STEPS
#undef TORVEX_DEFAULT_STEP

} // namespace Vn
