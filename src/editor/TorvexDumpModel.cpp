/*
 * Keeps an editable settings image and converts it to and from dumps. A load passes its bytes
 * through a bounded read, loadRead and validateDump, then copies them into the image, where
 * normalise moves each program's base setting into baseSettings. A save goes the other way:
 * saveToMem merges the image and baseSettings in a separate buffer, so the image keeps step
 * choices that the dump leaves out. The editing methods change the image or baseSettings without
 * setting the dirty flag, so a caller has to call change() itself.
 */
#include "TorvexDumpModel.h"

#include "Exception.h"
#include "FileUtils.h"

#include <cstring>
#include <memory>

namespace Vn
{

namespace
{

// A dump of the predecessor device has this size; it gets a reason of its own.
constexpr int OlderDeviceDumpSize = 546;

constexpr const char* NotValidPrefix = "Not a valid template file: ";
// Shared because loadRead refuses an oversized file before validateDump sees it, and both must
// give the same message.
constexpr const char* WrongSizeReason = "wrong size";

// Offsets inside a program block: the pair of step i is at 2 + 2 * i (pedal value) and
// 3 + 2 * i (setting).
constexpr int PedalOffset = 2;
constexpr int SettingOffset = 3;

// "Octave Up": the base setting of a program that has none of its own.
constexpr int DefaultBaseSettingRow = 1;
// "Octave Up - ON": the setting of each step of a program that uses pedal values.
constexpr int DefaultDifferentSettingRow = 3;

// Programs count from 1 and byte 0 is the 0xF0 marker, so program 1 starts at 36 - 35 = 1. Program
// 19 starts at 649 and ends at 684, just before the device-wide bytes. The number is not checked
// here; callers must pass 1..19.
int blockStart(int program)
{
    return TorvexDumpModel::BlockSize * program - (TorvexDumpModel::BlockSize - 1);
}

// Deleter for the buffers of the bounded reads, so they are released even when loadRead throws.
struct FileBytes
{
    void operator()(void* p) const { freeMemoryMappedFile(p); }
};

} // namespace

TorvexDumpModel::TorvexDumpModel()
{
    std::memset(image, 0, sizeof(image));
    for (int32_t& b : baseSettings)
        b = TorvexBaseSettingTable[DefaultBaseSettingRow].value;
}

int TorvexDumpModel::getProgramTemplateIndex(int program, int currentProgram) const
{
    // Only a negative number is replaced here; 0 falls through to -1. applyBaseSetting differs:
    // there 0 also stands for the current program.
    if (program < 0)
        program = currentProgram;
    if (program < 1 || program > ProgramCount)
        return -1;
    return blockStart(program);
}

void TorvexDumpModel::applyBaseSetting(int value, int program, int currentProgram)
{
    if (program < 1)
        program = currentProgram;
    // Tested after the substitution, because currentProgram may itself be NoProgram.
    if (program < 1 || program > ProgramCount)
        return;
    baseSettings[program - 1] = value;
}

void TorvexDumpModel::applyProgramValue(int index, int value, int currentProgram)
{
    int block = getProgramTemplateIndex(-1, currentProgram);
    if (block < 0 || index < 0 || index >= BlockSize || value < 0)
        return;
    image[block + index] = static_cast<uint8_t>(value & 0xFF);
}

void TorvexDumpModel::applyStep(int step, int value, int program, int currentProgram, int stepListKind)
{
    int block = getProgramTemplateIndex(program, currentProgram);
    if (block < 0 || step < 0 || step >= StepsPerProgram)
        return;
    // For step 2 of program 3 the block starts at 73, so the pedal byte is 73 + 2 + 4 = 79 and the
    // setting byte is 80.
    int half = stepListKind == StepListDifferentSettings ? SettingOffset : PedalOffset;
    image[block + half + 2 * step] = static_cast<uint8_t>(value & 0xFF);
}

void TorvexDumpModel::resetSteps(int program, int currentProgram)
{
    int block = getProgramTemplateIndex(program, currentProgram);
    if (block < 0)
        return;
    for (int i = 0; i < StepsPerProgram; ++i)
        image[block + PedalOffset + 2 * i] = 0;
}

void TorvexDumpModel::applyGlobalValues(int loopPortamentoRate, int stepPortamentoRate, int outputType,
                                        int midiChannel)
{
    const struct
    {
        int offset;
        int value;
    } selectors[] = {
        {LoopPortamentoRateOffset, loopPortamentoRate},
        {StepPortamentoRateOffset, stepPortamentoRate},
        {OutputTypeOffset, outputType},
        {MidiChannelOffset, midiChannel},
    };
    // Zero is a real selection and is stored; only negative values are skipped.
    for (const auto& s : selectors)
        if (s.value >= 0)
            image[s.offset] = static_cast<uint8_t>(s.value & 0xFF);
}

int TorvexDumpModel::saveToMem(uint8_t* dst, int length) const
{
    // Callers always pass a whole dump; a shorter buffer would be written past its end.
    if (dst == nullptr || length < DumpSize)
        return 0;
    std::memcpy(dst, image, DumpSize);
    dst[0] = 0xF0;
    dst[DumpSize - 1] = 0xF7;
    for (int p = 1; p <= ProgramCount; ++p)
    {
        uint8_t* block = dst + blockStart(p);
        block[0] = static_cast<uint8_t>(p);
        // The type decides which half of the pairs is overwritten, and only in dst. Switching a
        // program's type and back therefore loses no step choices, even with a save in between.
        if (block[ProgramTypeIndex] == DifferentSettingsType)
        {
            for (int i = 0; i < StepsPerProgram; ++i)
                block[PedalOffset + 2 * i] = 0;
        }
        else
        {
            uint8_t setting = static_cast<uint8_t>(baseSettings[p - 1] & 0xFF);
            for (int i = 0; i < StepsPerProgram; ++i)
                block[SettingOffset + 2 * i] = setting;
        }
    }
    return DumpSize;
}

void TorvexDumpModel::validateDump(const uint8_t* src, int length)
{
    // Makes a null src fail the size test, so the branches that index src are never reached with
    // it. Those branches also rely on the size being exactly DumpSize.
    if (src == nullptr)
        length = 0;
    const char* reason = nullptr;
    if (length == OlderDeviceDumpSize)
        reason = "seems to be a Torvex MIDI 2 template";
    else if (length != DumpSize)
        reason = WrongSizeReason;
    else if (src[0] != 0xF0 || src[DumpSize - 1] != 0xF7)
        reason = "MIDI markers missing";
    else
    {
        for (int p = 1; p <= ProgramCount; ++p)
        {
            if (src[blockStart(p)] != p)
            {
                reason = "invalid program marker";
                break;
            }
        }
    }
    if (reason != nullptr)
        throw Exception(KString(NotValidPrefix) + reason);
}

void TorvexDumpModel::loadFromMem(const uint8_t* src, int length)
{
    // Must come first: it throws before the image, the base settings or the dirty flag have
    // changed.
    validateDump(src, length);
    std::memcpy(image, src, DumpSize);
    normalise();
    dirty = 0;
}

void TorvexDumpModel::normalise()
{
    const TorvexBaseSettingStepEntry& defaultSteps = TorvexBaseSettingStepTable[DefaultBaseSettingRow];
    const uint8_t firstPedalValue = static_cast<uint8_t>(defaultSteps.table[0].value);
    const uint8_t defaultSetting =
        static_cast<uint8_t>(TorvexStepsDifferentSettingTable[DefaultDifferentSettingRow].value);
    for (int p = 1; p <= ProgramCount; ++p)
    {
        uint8_t* block = image + blockStart(p);
        if (block[ProgramTypeIndex] == DifferentSettingsType)
        {
            // Such a program's setting bytes belong to its single steps, so none of them can serve
            // as a base setting.
            baseSettings[p - 1] = TorvexBaseSettingTable[DefaultBaseSettingRow].value;
            for (int i = 0; i < StepsPerProgram; ++i)
                block[PedalOffset + 2 * i] = firstPedalValue;
        }
        else
        {
            // Any other type byte, 4 or worse included, is a pedal-value program.
            baseSettings[p - 1] = block[SettingOffset];
            // Must follow the read of step 1's setting above, or the base setting would become the
            // default written here. Differing settings in steps 2 to 16 are dropped: with 0x2B in
            // step 1 and another value in step 2, the next save writes 0x2B to both.
            for (int i = 0; i < StepsPerProgram; ++i)
                block[SettingOffset + 2 * i] = defaultSetting;
        }
    }
}

void TorvexDumpModel::load(const KString& path)
{
    int size = 0;
    int tooLarge = 0;
    KString error;
    // Nothing larger than a dump is read: its size alone refuses it, at once however large it is.
    std::unique_ptr<void, FileBytes> bytes(readFileAtMost(path, DumpSize, size, tooLarge, &error));
    loadRead(bytes.get(), size, tooLarge, error);
    // Reached only when loadRead did not throw, so a refused file never becomes the current one.
    currentFile = path;
}

void TorvexDumpModel::loadFrom(int fd, const KString& name)
{
    int size = 0;
    int tooLarge = 0;
    KString error;
    std::unique_ptr<void, FileBytes> bytes(readDescriptorAtMost(fd, name, DumpSize, size, tooLarge, &error));
    loadRead(bytes.get(), size, tooLarge, error);
}

void TorvexDumpModel::loadRead(const void* bytes, int size, int tooLarge, const KString& error)
{
    // Tested before the null check, so an oversized file is reported as a wrong size and not as a
    // ReadError, even if no bytes came back.
    if (tooLarge)
        throw Exception(KString(NotValidPrefix) + WrongSizeReason);
    // Without this, validateDump would take the null for an empty file and hide the real read
    // error.
    if (bytes == nullptr)
        throw ReadError(error);
    loadFromMem(static_cast<const uint8_t*>(bytes), size);
}

void TorvexDumpModel::save(const KString& path)
{
    uint8_t dump[DumpSize];
    // The result needs no check: the buffer is not null and has exactly DumpSize bytes.
    saveToMem(dump, DumpSize);
    // WriteWholeFile goes through a temporary file renamed over the target, so the previous
    // file survives a failed or partial write.
    KString error;
    if (!WriteWholeFile(path, dump, DumpSize, &error))
        throw Exception(error);
    // The state changes only after the write succeeded; after a failure the document stays dirty
    // and keeps its previous file.
    dirty = 0;
    currentFile = path;
}

void TorvexDumpModel::loadFromResource(const KString& name)
{
    KString path = getResourcePath(name);
    if (!FileExists(path))
        throw Exception(KString("Error loading resource: ") + name);
    load(path);
    // load has just made the template's path current; clearing it leaves the document without a
    // file of its own.
    currentFile = KString();
}

void TorvexDumpModel::setResourceFolderFunc(ResourceFolderFunc fn)
{
    resourceFolder = std::move(fn);
}

KString TorvexDumpModel::getResourcePath(const KString& name) const
{
    // The function is asked on every call, so a changed folder takes effect at the next lookup.
    KString folder = resourceFolder ? resourceFolder() : KString("resources");
    // Also keeps the index length() - 1 below from going negative.
    if (folder.isEmpty())
        return name;
    if (folder.c_str()[folder.length() - 1] != '/')
        folder += '/';
    return folder + name;
}

int TorvexDumpModel::getBaseSetting(int program) const
{
    if (program < 1 || program > ProgramCount)
        return -1;
    return baseSettings[program - 1];
}

int TorvexDumpModel::change()
{
    if (dirty)
        return 0;
    dirty = 1;
    return 1;
}

// loadFromMem and save clear the flag directly, so their callers get no return value telling them
// that it flipped.
int TorvexDumpModel::unchange()
{
    if (!dirty)
        return 0;
    dirty = 0;
    return 1;
}

} // namespace Vn
