/*
 * Turns a path from the command line into a 690-byte dump in the caller's buffer, writes such a
 * dump back, and carries the failures to the terminal as framed messages and exit statuses. A
 * reader hands back a ReadResult and, on failure, a message, which the command then passes to
 * fileFailure or prints itself. Binary dumps go through a TorvexDumpModel and text forms through
 * TorvexDumpText. Writes to standard output are not checked where they happen but in flushOutput
 * and finishOutput, which share one flag so that a failure is told once. The last functions read
 * the editor's settings file anew on each call.
 */
#include "CliSupport.h"

#include "Exception.h"
#include "FileUtils.h"
#include "TIniFile.h"
#include "TorvexEditor.h"
#include "TMidiAliasManager.h"
#include "TorvexDumpModel.h"
#include "TorvexDumpText.h"
#include "TorvexTexts.h"
#include "UString.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <unistd.h>

namespace TorvexCli
{

using Vn::KString;
using Vn::TorvexDumpModel;

namespace
{

constexpr const char* kCannotWriteOutput = "torvex-midi5-cli: cannot write to standard output";

} // namespace

int usageError(const std::string& command, const std::string& message)
{
    // An empty command drops the blank as well, so both places read plain "torvex-midi5-cli". With
    // "check" and "no file given" the first line is "torvex-midi5-cli check: no file given".
    std::fprintf(stderr, "torvex-midi5-cli%s%s: %s\nTry 'torvex-midi5-cli%s%s --help'.\n",
                 command.empty() ? "" : " ", command.c_str(), message.c_str(), command.empty() ? "" : " ",
                 command.c_str());
    return ExitUsage;
}

std::string loadError(const std::string& path, const std::string& message)
{
    // The std::string result is built from c_str() before the temporary KString goes, so nothing
    // points into freed text.
    return Vn::UString::FormatS2(KString(TorvexTexts::ErrorLoading), KString(path.c_str()),
                                 KString(message.c_str()))
        .c_str();
}

std::string saveError(const std::string& path, const std::string& message)
{
    return Vn::UString::FormatS2(KString(TorvexTexts::ErrorSaving), KString(path.c_str()),
                                 KString(message.c_str()))
        .c_str();
}

namespace
{

// Deleter for the unique_ptr in readBytes: the block is released through the matching FileUtils
// call on every way out. unique_ptr does not call it for a null pointer.
struct MappedFile
{
    void operator()(void* p) const { Vn::freeMemoryMappedFile(p); }
};

bool isStandardStream(const std::string& path)
{
    return path == StandardStream;
}

// The editor refuses a folder before trying to read it, with a text of its own; here in the frame
// that names it.
bool refuseFolder(const std::string& path, std::string& message)
{
    // The test for "-" comes first, so a folder of that name is never looked up. A false result
    // leaves message as it was.
    if (isStandardStream(path) || !Vn::DirExists(KString(path.c_str())))
        return false;
    message = loadError(path, TorvexTexts::ErrorFolder);
    return true;
}

// At most maxSize bytes of the file (standard input for "-"); tooLarge when it holds more, which
// are then not read.
ReadResult readBytes(const std::string& path, int maxSize, std::string& bytes, bool& tooLarge,
                     std::string& message)
{
    // Cleared before the first return, so the caller can rely on the flag whatever the result is.
    tooLarge = false;
    if (refuseFolder(path, message))
        return ReadResult::Unreadable;
    int size = 0;
    int large = 0;
    KString error;
    const KString name(path.c_str());
    std::unique_ptr<void, MappedFile> data(
        isStandardStream(path) ? Vn::readDescriptorAtMost(STDIN_FILENO, name, maxSize, size, large, &error)
                               : Vn::readFileAtMost(name, maxSize, size, large, &error));
    // Tested before the null check, so a file over maxSize is not taken for an unreadable one. The
    // result is then Ok with bytes left untouched: callers have to look at tooLarge before they
    // use bytes.
    if (large)
    {
        tooLarge = true;
        return ReadResult::Ok;
    }
    if (!data)
    {
        message = loadError(path, error.c_str());
        return ReadResult::Unreadable;
    }
    // Copied because the block is freed when data goes out of scope. The explicit size keeps zero
    // bytes in the content.
    bytes.assign(static_cast<const char*>(data.get()), (size_t)size);
    return ReadResult::Ok;
}

bool namedLikeDump(const std::string& path)
{
    // A shorter path would make size() - 4 wrap round to a huge position, and substr would throw.
    // A path of just ".syx" passes.
    if (path.size() < 4)
        return false;
    std::string ext = path.substr(path.size() - 4);
    // The cast to unsigned char is needed: tolower is undefined for negative values, which bytes
    // above 0x7F have where char is signed.
    for (char& c : ext)
        c = (char)std::tolower((unsigned char)c);
    return ext == ".syx";
}

ReadResult dumpFromBytes(const std::string& path, const std::string& bytes, uint8_t* dump,
                         std::string& message)
{
    TorvexDumpModel model;
    try
    {
        model.loadFromMem(reinterpret_cast<const uint8_t*>(bytes.data()), (int)bytes.size());
    }
    catch (const Vn::Exception& e)
    {
        message = loadError(path, e.what());
        return ReadResult::Refused;
    }
    // Reached only when the model took the bytes, so a refused input leaves dump untouched. The
    // caller gets what the model composes, not a copy of the input.
    model.saveToMem(dump, TorvexDumpModel::DumpSize);
    return ReadResult::Ok;
}

ReadResult dumpFromText(const std::string& path, const std::string& bytes, bool tooLarge, uint8_t* dump,
                        std::string& message)
{
    try
    {
        // Thrown inside the try so that an oversized text ends in the same handler as a mistake in
        // the text, with the same frame and result.
        if (tooLarge)
            throw Vn::Exception(TorvexTexts::DumpTextTooLarge);
        Vn::TorvexDumpText::readText(bytes, dump);
        return ReadResult::Ok;
    }
    catch (const Vn::Exception& e)
    {
        message = loadError(path, e.what());
        return ReadResult::Refused;
    }
}

} // namespace

ReadResult readDump(const std::string& path, uint8_t* dump, std::string& message)
{
    if (refuseFolder(path, message))
        return ReadResult::Unreadable;
    TorvexDumpModel model;
    try
    {
        if (isStandardStream(path))
            model.loadFrom(STDIN_FILENO, KString(path.c_str()));
        else
            model.load(KString(path.c_str()));
    }
    catch (const TorvexDumpModel::ReadError& e)
    {
        // Kept apart from the general handler below because the results differ: check exits with 3
        // for a file it could not read, but with 1 for one whose content was refused.
        message = loadError(path, e.what());
        return ReadResult::Unreadable;
    }
    catch (const Vn::Exception& e)
    {
        message = loadError(path, e.what());
        return ReadResult::Refused;
    }
    model.saveToMem(dump, TorvexDumpModel::DumpSize);
    return ReadResult::Ok;
}

ReadResult readText(const std::string& path, uint8_t* dump, std::string& message)
{
    std::string bytes;
    bool tooLarge = false;
    const ReadResult read = readBytes(path, Vn::TorvexDumpText::MaxTextSize, bytes, tooLarge, message);
    // A failed read has already filled message, and its result is passed on without trying to
    // parse anything.
    return read != ReadResult::Ok ? read : dumpFromText(path, bytes, tooLarge, dump, message);
}

ReadResult readDumpOrText(const std::string& path, uint8_t* dump, std::string& message)
{
    // The name decides before any byte is read, so a text form stored as "a.syx" is read as a
    // dump. "-" does not match and is judged by its first byte.
    if (namedLikeDump(path))
        return readDump(path, dump, message);
    std::string bytes;
    bool tooLarge = false;
    const ReadResult read = readBytes(path, Vn::TorvexDumpText::MaxTextSize, bytes, tooLarge, message);
    if (read != ReadResult::Ok)
        return read;
    // Too large for a text form is also far too large for a dump.
    if (!tooLarge && !bytes.empty() && (unsigned char)bytes[0] == 0xF0)
        return dumpFromBytes(path, bytes, dump, message);
    // An empty input also ends here and is judged by the text reader.
    return dumpFromText(path, bytes, tooLarge, dump, message);
}

bool writeDump(const std::string& path, const uint8_t* dump, std::string& message)
{
    try
    {
        TorvexDumpModel model;
        // Loading comes before any output, so a dump the model refuses throws here and neither the
        // file nor standard output is touched.
        model.loadFromMem(dump, TorvexDumpModel::DumpSize);
        if (isStandardStream(path))
        {
            // Its failures show when finishOutput flushes and closes it.
            uint8_t composed[TorvexDumpModel::DumpSize];
            model.saveToMem(composed, TorvexDumpModel::DumpSize);
            std::fwrite(composed, 1, sizeof composed, stdout);
            return true;
        }
        model.save(KString(path.c_str()));
        return true;
    }
    catch (const Vn::Exception& e)
    {
        message = saveError(path, e.what());
        return false;
    }
}

int fileFailure(const std::string& message)
{
    std::fprintf(stderr, "%s\n", message.c_str());
    return ExitBadFile;
}

namespace
{

// Said once, however often the output is found failed.
bool outputFailureReported = false;

void reportOutputFailure(int err)
{
    if (outputFailureReported)
        return;
    outputFailureReported = true;
    // Zero means the stream was marked failed by an earlier write whose errno is no longer known;
    // strerror(0) would then print a misleading reason.
    if (err != 0)
        std::fprintf(stderr, "%s: %s\n", kCannotWriteOutput, std::strerror(err));
    else
        std::fprintf(stderr, "%s\n", kCannotWriteOutput);
}

} // namespace

bool flushOutput()
{
    // Cleared so that a value left by some earlier call is not reported as the reason when only
    // the stream's error mark is set.
    errno = 0;
    if (std::fflush(stdout) == 0 && !std::ferror(stdout))
        return true;
    reportOutputFailure(errno);
    return false;
}

int finishOutput(int status)
{
    errno = 0;
    int err = 0;
    // Flushing first brings out errors of bytes still in the buffer; ferror adds those of earlier
    // writes.
    bool failed = std::fflush(stdout) != 0 || std::ferror(stdout);
    // Saved at once, because the fclose below may change errno.
    if (failed)
        err = errno;
    // With everything flushed, a close that finds no descriptor (the program was started with
    // standard output closed and wrote nothing) loses nothing.
    if (std::fclose(stdout) != 0 && !failed && errno != EBADF)
    {
        failed = true;
        err = errno;
    }
    if (!failed)
        return status;
    reportOutputFailure(err);
    // ExitFound is replaced too: a script must not take 1 for a complete list of findings. A 2 or
    // a 4 already tells of a failure and stays.
    return status == ExitOk || status == ExitFound ? ExitBadFile : status;
}

std::string settingsFilePath()
{
    return (Vn::getOrvikSettingsBaseDir() + "/" + TorvexTexts::AppName + ".kvps").c_str();
}

std::string rememberedOutputPort()
{
    Vn::TIniFile ini(KString(settingsFilePath().c_str()));
    if (!ini.ReadFromFileNoException())
        return std::string();
    // This is the process-wide instance, not a private copy. The MIDI commands call this while
    // their MidiSession lives, and its destructor shuts the MIDI layer's singletons down.
    Vn::TMidiAliasManager* aliases = Vn::TMidiAliasManager::instance();
    aliases->loadFromIniFile(ini);
    Vn::TMidiAlias* alias =
        aliases->GetAliasByName(KString(TorvexTexts::PortSelectorName), Vn::AliasMidiOut, 0);
    // The name comes from the file alone and may belong to a port that is not connected now;
    // findOutput in the send command checks that.
    return alias != nullptr ? alias->deviceName.c_str() : std::string();
}

int rememberedSendSpeed()
{
    Vn::TIniFile ini(KString(settingsFilePath().c_str()));
    // Without a readable settings file the speed is the full one, so send works before the editor
    // has ever saved anything.
    if (!ini.ReadFromFileNoException())
        return Vn::TorvexEditor::SendSpeedNormal;
    return Vn::TorvexEditor::storedSendSpeed(ini);
}

} // namespace TorvexCli
