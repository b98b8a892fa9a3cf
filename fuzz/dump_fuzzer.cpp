// Arbitrary bytes offered as a settings dump: the check must accept exactly the dumps with size,
// markers and program numbers in place, and whatever it accepts must normalise and compose to a
// well-formed dump that loads again to the same composition. Any violation traps.
#include "Exception.h"
#include "TorvexDumpModel.h"

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>

using Vn::TorvexDumpModel;

namespace
{

constexpr int DumpSize = TorvexDumpModel::DumpSize;

void require(bool condition)
{
    if (!condition)
        __builtin_trap();
}

bool looksLikeADump(const uint8_t* data, int size)
{
    if (size != DumpSize || data[0] != 0xF0 || data[DumpSize - 1] != 0xF7)
        return false;
    for (int p = 1; p <= TorvexDumpModel::ProgramCount; ++p)
        if (data[36 * p - 35] != p)
            return false;
    return true;
}

// Composes the model's dump and checks the bytes that composing must put in place.
void composeChecked(const TorvexDumpModel& model, uint8_t* dump)
{
    require(model.saveToMem(dump, DumpSize) == DumpSize);
    require(dump[0] == 0xF0 && dump[DumpSize - 1] == 0xF7);
    for (int p = 1; p <= TorvexDumpModel::ProgramCount; ++p)
    {
        const uint8_t* block = dump + 36 * p - 35;
        require(block[0] == p);
        for (int i = 0; i < TorvexDumpModel::StepsPerProgram; ++i)
        {
            if (block[1] == TorvexDumpModel::DifferentSettingsType)
                require(block[2 + 2 * i] == 0);
            else
                require(block[3 + 2 * i] == block[3]);
        }
    }
}

// Loads an accepted dump, composes it, and loads the composition again: the second round must
// give the same bytes, and neither load may change the device-wide bytes.
void roundTrip(const uint8_t* data)
{
    TorvexDumpModel model;
    model.change();
    model.loadFromMem(data, DumpSize);
    require(model.isDirty() == 0);
    require(std::memcmp(model.getImage() + 685, data + 685, 4) == 0);

    uint8_t first[DumpSize];
    composeChecked(model, first);

    TorvexDumpModel again;
    again.loadFromMem(first, DumpSize);
    uint8_t second[DumpSize];
    composeChecked(again, second);
    require(std::memcmp(first, second, DumpSize) == 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    int length = size > static_cast<size_t>(INT_MAX) ? INT_MAX : static_cast<int>(size);
    bool expected = looksLikeADump(data, length);

    TorvexDumpModel model;
    bool accepted = true;
    try
    {
        model.loadFromMem(data, length);
    }
    catch (const Vn::Exception& e)
    {
        accepted = false;
        require(std::strncmp(e.what(), "Not a valid template file: ", 27) == 0);
        // A refused dump leaves the fresh model as it was.
        for (int i = 0; i < DumpSize; ++i)
            require(model.getImage()[i] == 0);
    }
    require(accepted == expected);
    if (accepted)
        roundTrip(data);

    // Any 690 bytes with the markers put in place must pass, whatever else they hold.
    if (length >= DumpSize)
    {
        uint8_t fixed[DumpSize];
        std::memcpy(fixed, data, DumpSize);
        fixed[0] = 0xF0;
        fixed[DumpSize - 1] = 0xF7;
        for (int p = 1; p <= TorvexDumpModel::ProgramCount; ++p)
            fixed[36 * p - 35] = static_cast<uint8_t>(p);
        roundTrip(fixed);
    }
    return 0;
}
