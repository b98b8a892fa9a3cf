#include "TorvexProgramCopy.h"

#include "TorvexTables.h"

#include <cstring>

namespace Vn
{

TorvexProgramCopy TorvexProgramCopy::of(const TorvexDumpModel& model, int program)
{
    TorvexProgramCopy copy;
    const int offset = model.getProgramTemplateIndex(program, program);
    if (offset < 0)
        return copy;
    std::memcpy(copy.block, model.getImage() + offset, TorvexDumpModel::BlockSize);
    copy.baseSetting = model.getBaseSetting(program);
    copy.valid = 1;
    return copy;
}

TorvexProgramCopy TorvexProgramCopy::ofDefaultTemplate(int program)
{
    // The template's setting bytes carry the base settings; loading it into a model of its own
    // normalises it exactly as the editor's start does.
    TorvexDumpModel model;
    model.loadFromMem(TorvexDefaultTemplate, TorvexDefaultTemplateSize);
    return of(model, program);
}

void TorvexProgramCopy::pasteOver(TorvexDumpModel& model, int program) const
{
    if (valid == 0 || model.getProgramTemplateIndex(program, program) < 0)
        return;
    // Byte 0 is the program number: the target keeps its own.
    for (int k = 1; k < TorvexDumpModel::BlockSize; ++k)
        model.applyProgramValue(k, block[k], program);
    model.applyBaseSetting(baseSetting, program, program);
}

} // namespace Vn
