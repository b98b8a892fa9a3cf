#pragma once

#include "Exception.h"
#include "KString.h"
#include "TorvexTables.h"

#include <cstdint>
#include <functional>

namespace Vn
{

// The document behind the editor: the 690-byte settings image, the base setting of each of the
// 19 programs, the current file and the dirty flag, with the operations that edit them, compose
// and check dumps, and read and write dump files. The editor panel owns one model and forwards
// to it; the panel keeps what is on screen (the current program, the step-list kind, the
// selectors) and passes it in, so the model has no user interface of its own.
//
// The image has the layout of a dump: byte 0 0xF0, the block of program p (36 bytes) at
// 36 * p - 35, the device-wide bytes 685..688, byte 689 0xF7. It differs from a dump in that
// both halves of every step pair (pedal value, setting) keep the last choice whatever the
// program type, and a program's base setting lives in the base-setting array instead of its
// setting bytes. Bytes 0, 689 and the program numbers are not maintained; composing writes them.
//
// Not thread-safe: the editor uses it on the message thread only. Operations that fail for a
// reason the user should see throw Vn::Exception; a throwing operation changes nothing.
class TorvexDumpModel
{
public:
    static constexpr int DumpSize = 690;
    static constexpr int ProgramCount = 19;
    static constexpr int StepsPerProgram = 16;
    static constexpr int BlockSize = 36;
    // After receiving a dump the device needs this long to store it; it takes no other dump
    // meanwhile.
    static constexpr int StoreTimeMs = 6000;

    // Block offsets given to applyProgramValue.
    static constexpr int ProgramTypeIndex = 1;
    static constexpr int StepCountIndex = 34;
    static constexpr int DurationIndex = 35;

    // Image offsets of the device-wide settings.
    static constexpr int LoopPortamentoRateOffset = 685;
    static constexpr int StepPortamentoRateOffset = 686;
    static constexpr int OutputTypeOffset = 687;
    static constexpr int MidiChannelOffset = 688;

    // The program type whose steps choose an effect each instead of a pedal value.
    static constexpr int DifferentSettingsType = 5;
    // What the step selectors last showed: nothing yet, TorvexStepsDifferentSettingTable, or
    // the pedal values of a base setting's step table.
    static constexpr int StepListNone = 0;
    static constexpr int StepListDifferentSettings = 1;
    static constexpr int StepListPedal = 2;

    // currentProgram arguments: the program selected in the editor (1..19), or NoProgram (any
    // value below 1) when nothing is selected.
    static constexpr int NoProgram = 0;
    // Selector arguments of applyGlobalValues: a selected value, or NothingSelected (any
    // negative value) to leave the byte alone.
    static constexpr int NothingSelected = -1;

    // Image all zero, every base setting 43 ("Octave Up"), no current file, not dirty. The
    // resource folder is "resources" in the working folder until setResourceFolderFunc.
    TorvexDumpModel();

    // ---- editing the image

    // The image offset of program's block, 36 * program - 35, for program 1..19; -1 for 0 and
    // any other positive number. A negative program stands for currentProgram.
    int getProgramTemplateIndex(int program, int currentProgram) const;
    // Stores value as the base setting of program 1..19; program below 1 stands for
    // currentProgram. Without a valid program nothing is stored.
    void applyBaseSetting(int value, int program, int currentProgram);
    // Writes the low 8 bits of value to byte index (0..35) of the current program's block
    // (program type, step count, duration). Nothing is written without a current program, for a
    // negative value or for an index outside the block.
    void applyProgramValue(int index, int value, int currentProgram);
    // Writes the low 8 bits of value to step (0..15) of program 1..19 (negative: currentProgram):
    // into the setting byte when stepListKind is StepListDifferentSettings, into the pedal byte
    // otherwise. An invalid program or step writes nothing.
    void applyStep(int step, int value, int program, int currentProgram, int stepListKind);
    // Sets the 16 pedal bytes of program 1..19 (negative: currentProgram) to 0; the setting
    // bytes stay.
    void resetSteps(int program, int currentProgram);
    // Copies the values of the four device-wide selectors into bytes 685..688 (low 8 bits); a
    // negative value (nothing selected) leaves its byte unchanged.
    void applyGlobalValues(int loopPortamentoRate, int stepPortamentoRate, int outputType, int midiChannel);

    // ---- dumps in memory

    // Composes a dump of DumpSize bytes into dst: the image with 0xF0, 0xF7 and the program
    // numbers 1..19 in place; for a "Different Settings" program the pedal bytes are 0, for
    // every other program (unknown types included) all 16 setting bytes are the low 8 bits of
    // its base setting. The image is not changed. Returns DumpSize; returns 0 and writes
    // nothing when dst is null or length is below DumpSize. Bytes past DumpSize are not touched.
    int saveToMem(uint8_t* dst, int length) const;
    // Checks src with validateDump (throws, changing nothing, when it is refused), then makes
    // it the image, normalises it (the base settings are taken from the setting bytes of step
    // 1, or are "Octave Up" for "Different Settings" programs; the half of each step pair that
    // the type does not use gets its default) and clears the dirty flag. The current file
    // stays.
    void loadFromMem(const uint8_t* src, int length);
    // Throws Exception("Not a valid template file: " + reason) unless src holds a dump: 546
    // bytes are "seems to be a Torvex MIDI 2 template", any other size but 690 "wrong size"
    // (a null src counts as empty), then "MIDI markers missing" for a missing 0xF0 or 0xF7, then
    // "invalid program marker" at the first block whose first byte is not its program number.
    // Nothing else is checked.
    static void validateDump(const uint8_t* src, int length);

    // ---- dump files

    // What load throws when the file cannot be read at all, so its content was not judged.
    class ReadError : public Exception
    {
    public:
        using Exception::Exception;
    };

    // Reads the whole file and loads it (loadFromMem); on success path becomes the current
    // file. Throws ReadError with getMemoryMappedFile's reason ("cannot open '<path>': No such
    // file or directory", ...) when the file cannot be read, and loadFromMem's message when its
    // content is refused (an empty file is "wrong size"). A file larger than DumpSize is "wrong
    // size" without a byte of it being read, so a huge file costs no time and no memory.
    void load(const KString& path);
    // load for a descriptor the caller holds open, such as the companion's standard input (a
    // pipe too), read from its position; name stands for it in the messages. Never more than
    // DumpSize + 1 bytes are read. The current file stays.
    void loadFrom(int fd, const KString& name);
    // Writes the composed dump to path, replacing any previous file only once all 690 bytes are
    // on disk, so a failed save leaves the old file as it was. Throws WriteWholeFile's reason
    // ("cannot write '<path>': Permission denied", ...) on failure. On success path becomes the
    // current file and the dirty flag is cleared.
    void save(const KString& path);
    // Loads the template name from the resource folder; afterwards no file is current. Throws
    // "Error loading resource: " + name when no file of that name is there, or what load throws.
    void loadFromResource(const KString& name);

    // The application's resource folder is the installer's business; the shell supplies it.
    // An empty function restores the default ("resources" in the working folder).
    using ResourceFolderFunc = std::function<KString()>;
    void setResourceFolderFunc(ResourceFolderFunc fn);
    // The resource folder and name joined with one "/"; name alone when the folder is "".
    KString getResourcePath(const KString& name) const;

    // ---- state

    const uint8_t* getImage() const { return image; }
    // The base setting of program 1..19; -1 for any other program.
    int getBaseSetting(int program) const;

    const KString& getCurrentFile() const { return currentFile; }
    void setCurrentFile(const KString& path) { currentFile = path; }

    // The dirty flag is set by the editor's first edit after a load or save (the apply
    // operations leave it alone: choosing another program edits nothing, yet other choices mark
    // the settings changed even when they store nothing) and cleared by a successful load or
    // save. change and unchange return 1 when they flipped the flag, so the caller knows to
    // update the title.
    int isDirty() const { return dirty; }
    int change();
    int unchange();

private:
    void normalise();
    // The end of load and loadFrom: what the bounded read gave, judged.
    void loadRead(const void* bytes, int size, int tooLarge, const KString& error);

    uint8_t image[DumpSize];
    int32_t baseSettings[ProgramCount];
    KString currentFile;
    int dirty = 0;
    ResourceFolderFunc resourceFolder;
};

} // namespace Vn
