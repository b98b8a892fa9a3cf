// Arbitrary text offered as the text form of a settings dump: it is either refused with a
// ParseError naming a line of the text, or it reads into a dump that the editor accepts and keeps
// as it is (its normal form), whose text reads back to the same bytes and prints the same again.
// Any violation traps.
#include "Exception.h"
#include "TorvexDumpModel.h"
#include "TorvexDumpText.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

using Vn::TorvexDumpModel;
using Vn::TorvexDumpText;

namespace
{

constexpr int DumpSize = TorvexDumpModel::DumpSize;

void require(bool condition)
{
    if (!condition)
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    uint8_t dump[DumpSize];
    std::memset(dump, 0xAA, sizeof dump);
    try
    {
        TorvexDumpText::readText(text, dump);
    }
    catch (const TorvexDumpText::ParseError& e)
    {
        const int lines = 1 + (int)std::count(text.begin(), text.end(), '\n');
        require(e.getLine() >= 1 && e.getLine() <= lines);
        require(std::strncmp(e.what(), "line ", 5) == 0);
        for (uint8_t b : dump)
            require(b == 0xAA); // nothing written
        return 0;
    }

    // A valid dump in normal form: loading and saving it changes nothing.
    TorvexDumpModel model;
    model.loadFromMem(dump, DumpSize); // throws (and so aborts) if the dump is refused
    uint8_t composed[DumpSize];
    require(model.saveToMem(composed, DumpSize) == DumpSize);
    require(std::memcmp(composed, dump, DumpSize) == 0);

    const std::string shown = TorvexDumpText::writeText(dump);
    uint8_t again[DumpSize];
    TorvexDumpText::readText(shown, again);
    require(std::memcmp(again, dump, DumpSize) == 0);
    require(TorvexDumpText::writeText(again) == shown);
    return 0;
}
