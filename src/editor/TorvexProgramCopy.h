#pragma once

#include "TorvexDumpModel.h"

#include <cstdint>

namespace Vn
{

// One whole program lifted out of a document: its type, step pairs, step count, duration and
// base setting (block bytes 1..35 and the base-setting entry). Pasting it over another program
// writes all of that and keeps the target's program number, so "copy program 3, paste over
// program 7" makes 7 play what 3 plays. A plain value: the editor keeps one as its clipboard.
struct TorvexProgramCopy
{
    uint8_t block[TorvexDumpModel::BlockSize] = {};
    int32_t baseSetting = 0;
    // 0 for a default-constructed copy, which pasteOver ignores.
    int valid = 0;

    // Program 1..19 of model; an invalid copy for any other number.
    static TorvexProgramCopy of(const TorvexDumpModel& model, int program);
    // Program 1..19 as the built-in default template has it, normalised as a load would.
    static TorvexProgramCopy ofDefaultTemplate(int program);
    // Writes this program over program 1..19 of model. Nothing for an invalid copy or program.
    void pasteOver(TorvexDumpModel& model, int program) const;
};

} // namespace Vn
