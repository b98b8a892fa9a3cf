/*
 * Moves dumps between files and 690-byte buffers for the commands, and looks up two remembered
 * settings. A reader first takes the whole file into a string, then passes it to the dump model or
 * the text reader; a Vn::Exception from either becomes a framed message and a false result.
 * Nothing is printed on that path: the command decides whether to hand the message to
 * fileFailure().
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
#include <cstdio>
#include <memory>

namespace TorvexCli
{

using Vn::KString;
using Vn::TorvexDumpModel;

int usageError(const std::string& command, const std::string& message)
{
    // With an empty command the space before it goes too, so the lines read "torvex-midi5-cli:
    // ..." and "torvex-midi5-cli --help".
    std::fprintf(stderr, "torvex-midi5-cli%s%s: %s\nTry 'torvex-midi5-cli%s%s --help'.\n",
                 command.empty() ? "" : " ", command.c_str(), message.c_str(), command.empty() ? "" : " ",
                 command.c_str());
    return ExitUsage;
}

std::string loadError(const std::string& path, const std::string& message)
{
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

// Deleter for unique_ptr, so that the mapping is released on every way out of readBytes();
// unique_ptr does not call it for a null pointer.
struct MappedFile
{
    void operator()(void* p) const { Vn::freeMemoryMappedFile(p); }
};

// The whole file, or the editor's framed message of why it cannot be read.
bool readBytes(const std::string& path, std::string& bytes, std::string& message)
{
    // The editor refuses a folder before trying to read it, with a message of its own.
    if (Vn::DirExists(KString(path.c_str())))
    {
        message = TorvexTexts::ErrorFolder;
        return false;
    }
    int size = 0;
    KString error;
    std::unique_ptr<void, MappedFile> data(Vn::getMemoryMappedFile(KString(path.c_str()), size, &error));
    if (!data)
    {
        message = loadError(path, error.c_str());
        return false;
    }
    // The length is passed because a zero byte in the file would otherwise end the string early.
    bytes.assign(static_cast<const char*>(data.get()), (size_t)size);
    return true;
}

bool namedLikeDump(const std::string& path)
{
    if (path.size() < 4)
        return false;
    std::string ext = path.substr(path.size() - 4);
    for (char& c : ext)
        c = (char)std::tolower((unsigned char)c);
    return ext == ".syx";
}

// What TorvexDumpModel::load does after reading: the bytes checked and made the normal form.
bool dumpFromBytes(const std::string& path, const std::string& bytes, uint8_t* dump, std::string& message)
{
    try
    {
        // dump is written only after loadFromMem() has accepted the bytes, so bytes refused there
        // leave the caller's buffer as it was.
        TorvexDumpModel model;
        model.loadFromMem(reinterpret_cast<const uint8_t*>(bytes.data()), (int)bytes.size());
        model.saveToMem(dump, TorvexDumpModel::DumpSize);
        return true;
    }
    catch (const Vn::Exception& e)
    {
        message = loadError(path, e.what());
        return false;
    }
}

bool dumpFromText(const std::string& path, const std::string& bytes, uint8_t* dump, std::string& message)
{
    try
    {
        Vn::TorvexDumpText::readText(bytes, dump);
        return true;
    }
    catch (const Vn::Exception& e)
    {
        message = loadError(path, e.what());
        return false;
    }
}

} // namespace

bool readDump(const std::string& path, uint8_t* dump, std::string& message)
{
    std::string bytes;
    return readBytes(path, bytes, message) && dumpFromBytes(path, bytes, dump, message);
}

bool readText(const std::string& path, uint8_t* dump, std::string& message)
{
    std::string bytes;
    return readBytes(path, bytes, message) && dumpFromText(path, bytes, dump, message);
}

bool readDumpOrText(const std::string& path, uint8_t* dump, std::string& message)
{
    std::string bytes;
    if (!readBytes(path, bytes, message))
        return false;
    // The name is enough on its own: a text form named x.syx is taken as a dump. Other names are
    // judged by the first byte, compared as unsigned because a signed char holding 0xF0 is -16 and
    // would not match. An empty file has no first byte and, unless named *.syx, goes to the text
    // reader.
    if (namedLikeDump(path) || (!bytes.empty() && (unsigned char)bytes[0] == 0xF0))
        return dumpFromBytes(path, bytes, dump, message);
    return dumpFromText(path, bytes, dump, message);
}

bool writeDump(const std::string& path, const uint8_t* dump, std::string& message)
{
    try
    {
        // Going through the model checks the buffer before the file is saved; a refusal there gets
        // the save frame too.
        TorvexDumpModel model;
        model.loadFromMem(dump, TorvexDumpModel::DumpSize);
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

std::string settingsFilePath()
{
    return (Vn::getOrvikSettingsBaseDir() + "/" + TorvexTexts::AppName + ".kvps").c_str();
}

std::string rememberedOutputPort()
{
    Vn::TIniFile ini(KString(settingsFilePath().c_str()));
    if (!ini.ReadFromFileNoException())
        return std::string();
    Vn::TMidiAliasManager* aliases = Vn::TMidiAliasManager::instance();
    // This loads into the alias manager that instance() shares with the rest of the process, not
    // into a private copy.
    aliases->loadFromIniFile(ini);
    Vn::TMidiAlias* alias =
        aliases->GetAliasByName(KString(TorvexTexts::PortSelectorName), Vn::AliasMidiOut, 0);
    return alias != nullptr ? alias->deviceName.c_str() : std::string();
}

int rememberedSendSpeed()
{
    Vn::TIniFile ini(KString(settingsFilePath().c_str()));
    // Only a failed read is settled here; a file that lacks the value is left to
    // storedSendSpeed().
    if (!ini.ReadFromFileNoException())
        return Vn::TorvexEditor::SendSpeedNormal;
    return Vn::TorvexEditor::storedSendSpeed(ini);
}

} // namespace TorvexCli
