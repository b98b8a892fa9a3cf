#include "CliSupport.h"

#include "Exception.h"
#include "FileUtils.h"
#include "TIniFile.h"
#include "TMidiAliasManager.h"
#include "TorvexDumpModel.h"
#include "TorvexDumpText.h"
#include "TorvexTexts.h"
#include "UString.h"

#include <cstdio>
#include <cstring>
#include <memory>

namespace TorvexCli
{

using Vn::KString;
using Vn::TorvexDumpModel;

bool Args::has(const std::string& name) const
{
    for (const auto& o : options)
        if (o.first == name)
            return true;
    return false;
}

std::string Args::value(const std::string& name) const
{
    std::string v;
    for (const auto& o : options)
        if (o.first == name)
            v = o.second;
    return v;
}

Args parseArgs(int argc, char** argv, int first, const std::vector<std::string>& flags,
               const std::vector<std::string>& valueOptions)
{
    Args args;
    bool optionsEnded = false;
    for (int i = first; i < argc; ++i)
    {
        const std::string a = argv[i];
        if (optionsEnded || a.size() < 2 || a[0] != '-')
        {
            args.operands.push_back(a);
            continue;
        }
        if (a == "--")
        {
            optionsEnded = true;
            continue;
        }
        if (a == "-h" || a == "--help")
        {
            args.options.emplace_back("--help", "");
            continue;
        }
        std::string name = a;
        std::string value;
        bool inlineValue = false;
        const size_t eq = a.find('=');
        if (a.compare(0, 2, "--") == 0 && eq != std::string::npos)
        {
            name = a.substr(0, eq);
            value = a.substr(eq + 1);
            inlineValue = true;
        }
        bool isFlag = false;
        bool takesValue = false;
        for (const auto& f : flags)
            isFlag = isFlag || f == name;
        for (const auto& v : valueOptions)
            takesValue = takesValue || v == name;
        if (isFlag && !inlineValue)
        {
            args.options.emplace_back(name, "");
        }
        else if (takesValue)
        {
            if (!inlineValue)
            {
                if (i + 1 >= argc)
                {
                    if (args.error.empty())
                        args.error = "option " + name + " needs a value";
                    continue;
                }
                value = argv[++i];
            }
            args.options.emplace_back(name, value);
        }
        else if (args.error.empty())
        {
            args.error = "unknown option " + a;
        }
    }
    return args;
}

int usageError(const std::string& command, const std::string& message)
{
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

bool readDump(const std::string& path, uint8_t* dump, std::string& message)
{
    if (Vn::DirExists(KString(path.c_str())))
    {
        message = TorvexTexts::ErrorFolder;
        return false;
    }
    try
    {
        TorvexDumpModel model;
        model.load(KString(path.c_str()));
        model.saveToMem(dump, TorvexDumpModel::DumpSize);
        return true;
    }
    catch (const Vn::Exception& e)
    {
        message = loadError(path, e.what());
        return false;
    }
}

namespace
{

struct MappedFile
{
    void operator()(void* p) const { Vn::freeMemoryMappedFile(p); }
};

// The whole file, with the editor's read error ("error loading: ...") on failure.
bool readBytes(const std::string& path, std::string& bytes, std::string& message)
{
    if (Vn::DirExists(KString(path.c_str())))
    {
        message = TorvexTexts::ErrorFolder;
        return false;
    }
    int size = 0;
    KString error;
    std::unique_ptr<void, MappedFile> data(Vn::getMemoryMappedFile(KString(path.c_str()), size, &error));
    if (!data && !error.isEmpty())
    {
        message = loadError(path, Vn::UString::FormatS1(KString("error loading: %s"), error).c_str());
        return false;
    }
    bytes.assign(static_cast<const char*>(data.get()), data ? (size_t)size : 0);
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

} // namespace

bool readText(const std::string& path, uint8_t* dump, std::string& message)
{
    std::string bytes;
    if (!readBytes(path, bytes, message))
        return false;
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

bool readDumpOrText(const std::string& path, uint8_t* dump, std::string& message)
{
    std::string bytes;
    if (!readBytes(path, bytes, message))
        return false;
    if (namedLikeDump(path) || (!bytes.empty() && (unsigned char)bytes[0] == 0xF0))
        return readDump(path, dump, message);
    return readText(path, dump, message);
}

bool writeDump(const std::string& path, const uint8_t* dump, std::string& message)
{
    try
    {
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
    aliases->loadFromIniFile(ini);
    Vn::TMidiAlias* alias =
        aliases->GetAliasByName(KString(TorvexTexts::PortSelectorName), Vn::AliasMidiOut, 0);
    return alias != nullptr ? alias->deviceName.c_str() : std::string();
}

} // namespace TorvexCli
