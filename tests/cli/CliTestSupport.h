#pragma once

// Dumps for the command-line companion's tests.

#include "TorvexDumpModel.h"
#include "TorvexTables.h"

#include <cstdint>
#include <vector>

namespace Vn
{

using Bytes = std::vector<uint8_t>;

inline Bytes defaultDump()
{
    return Bytes(TorvexDefaultTemplate, TorvexDefaultTemplate + TorvexDumpModel::DumpSize);
}

// What the editor keeps of a dump: loaded and saved again.
inline Bytes normalForm(const Bytes& dump)
{
    TorvexDumpModel model;
    model.loadFromMem(dump.data(), TorvexDumpModel::DumpSize);
    Bytes out(TorvexDumpModel::DumpSize);
    model.saveToMem(out.data(), TorvexDumpModel::DumpSize);
    return out;
}

} // namespace Vn
