#pragma once

// Dumps and files in the editor's tests, shared by the core's bench and the panel's: the default
// template, where a program's block starts, reading and writing whole files, and a home folder of
// the test's own.

#include "TorvexDumpModel.h"
#include "TorvexTables.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

using Bytes = std::vector<uint8_t>;

// The block of program p starts here; its byte k is at blockStart(p) + k.
inline int blockStart(int program)
{
    return 36 * program - 35;
}

inline Bytes defaultTemplate()
{
    return Bytes(Vn::TorvexDefaultTemplate, Vn::TorvexDefaultTemplate + Vn::TorvexDefaultTemplateSize);
}

// The default template with the bytes at the given offsets changed.
inline Bytes templateWith(std::initializer_list<std::pair<int, uint8_t>> changes)
{
    Bytes d = defaultTemplate();
    for (const auto& [offset, value] : changes)
        d[static_cast<size_t>(offset)] = value;
    return d;
}

inline void writeBytes(const std::string& path, const Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline void writeText(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::trunc);
    out << text;
}

// The bytes of a regular file; nothing for a folder or a missing file.
inline Bytes readBytes(const std::string& path)
{
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec))
        return {};
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A valid dump as the model writes it back after loading it.
inline Bytes normalisedDump(const Bytes& dump)
{
    Vn::TorvexDumpModel model;
    model.loadFromMem(dump.data(), static_cast<int>(dump.size()));
    Bytes out(Vn::TorvexDumpModel::DumpSize);
    model.saveToMem(out.data(), static_cast<int>(out.size()));
    return out;
}

// A home folder of its own for as long as the object lives: HOME points at a fresh folder
// <base>/<prefix>-XXXXXX, which is removed at the end, and the previous HOME comes back.
class TempHome
{
public:
    // base: where the folder is made. Saves wait for the disk (fsync); a memory file system such
    // as /dev/shm makes long random sessions fast.
    explicit TempHome(const std::string& prefix, const std::string& base = "/tmp")
    {
        std::string pattern = base + "/" + prefix + "-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("cannot make a home folder in " + base);
        folder = pattern;
        if (const char* h = std::getenv("HOME"))
        {
            hadHome = true;
            savedHome = h;
        }
        setenv("HOME", folder.c_str(), 1);
    }
    ~TempHome()
    {
        if (hadHome)
            setenv("HOME", savedHome.c_str(), 1);
        else
            unsetenv("HOME");
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
    TempHome(const TempHome&) = delete;
    TempHome& operator=(const TempHome&) = delete;

    std::string folder;

private:
    bool hadHome = false;
    std::string savedHome;
};
