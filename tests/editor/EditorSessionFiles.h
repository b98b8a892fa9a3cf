#pragma once

// What the editor's random sessions share, on the core and on the panel: the files their
// choosers, drops and later starts offer, which of them may hold values no table row has, and
// the checks of the document and the title after every action.

#include "EditorTestFiles.h"
#include "RandomSessionSupport.h"

#include "TorvexDumpModel.h"
#include "TorvexDumpText.h"
#include "TorvexTexts.h"

#include <filesystem>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <sys/stat.h>

// The session's files, made in a folder of their own from the session's seed.
class SessionFiles
{
public:
    static constexpr const char* kNames[] = {
        "first.syx",   // the default template at first; saves replace it
        "second.syx",  // made by the first save to it
        "Upper.SYX",   // a valid dump; saving to it writes Upper.SYX.syx (the extension test is exact)
        "foreign.syx", // valid markers, every other byte random: values the tables do not hold
        "older.syx",   // a dump of the older device (546 bytes)
        "garbage.syx", // random bytes
        "empty.syx",
        "missing.syx", // missing until a save makes it
        "folder.syx",  // a folder
        "no-extension",
    };
    static constexpr uint32_t kCount = static_cast<uint32_t>(std::size(kNames));

    SessionFiles(std::string folderPath, uint64_t seed) : folder(std::move(folderPath))
    {
        mkdir(folder.c_str(), 0700);
        Vn::SessionRandom rng(seed * 7919 + 17);
        writeBytes(path("first.syx"), defaultTemplate());
        Bytes upper = defaultTemplate();
        upper[blockStart(3) + 1] = 5; // program 3: "Different Settings"
        upper[blockStart(3) + 5] = 60;
        upper[685] = 45; // "slow Loop Portamento"
        writeBytes(path("Upper.SYX"), upper);
        Bytes foreign(Vn::TorvexDumpModel::DumpSize);
        for (uint8_t& b : foreign)
            b = static_cast<uint8_t>(rng.below(256));
        foreign.front() = 0xF0;
        foreign.back() = 0xF7;
        for (int p = 1; p <= 19; ++p)
            foreign[blockStart(p)] = static_cast<uint8_t>(p);
        writeBytes(path("foreign.syx"), foreign);
        tainted[path("foreign.syx")] = true;
        writeBytes(path("older.syx"), Bytes(546, 0x10));
        Bytes garbage(100 + rng.below(900));
        for (uint8_t& b : garbage)
            b = static_cast<uint8_t>(rng.below(256));
        writeBytes(path("garbage.syx"), garbage);
        writeBytes(path("empty.syx"), {});
        mkdir(path("folder.syx").c_str(), 0700);
    }

    std::string path(const char* name) const { return folder + "/" + name; }
    // One of the files, by a random number.
    const char* name(uint32_t which) const { return kNames[which % kCount]; }

    // Every file of the folder with its bytes (saves add ".syx" to names without it).
    using Snapshot = std::map<std::string, Bytes>;
    Snapshot snapshot() const
    {
        Snapshot s;
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            s[entry.path().string()] = readBytes(entry.path().string());
        return s;
    }

    // After an action: the files it wrote hold the document as it was before the action (within
    // one action a save comes before any load), so they have its taint. Returns how many it wrote.
    int noteWrites(const Snapshot& before, bool documentTaintedBefore)
    {
        int written = 0;
        for (const auto& [p, bytes] : snapshot())
        {
            auto was = before.find(p);
            if (was == before.end() || was->second != bytes)
            {
                tainted[p] = documentTaintedBefore;
                ++written;
            }
        }
        return written;
    }

    // Whether the file may hold values no table row has: the foreign file and what was saved
    // from a document that came from it.
    bool isTainted(const std::string& p) const
    {
        auto it = tainted.find(p);
        return it != tainted.end() && it->second;
    }

    const std::string folder;

private:
    std::map<std::string, bool> tainted;
};

// The title the editor shows for model: the file's name and the dirty mark.
inline std::string expectedSessionTitle(const Vn::TorvexDumpModel& m)
{
    const std::string current = m.getCurrentFile().c_str();
    std::string title = std::string(TorvexTexts::AppName) + " - v" + TorvexTexts::AppVersion;
    if (!current.empty())
        title += " - " + current.substr(current.rfind('/') + 1);
    if (m.isDirty())
        title += " *";
    return title;
}

// The checks of the document after every action: the composed dump keeps its markers and
// program numbers, holds only table values unless it may come from the foreign file, and a clean
// document is what its file (or, without one, the default template) holds; the title follows.
inline std::optional<std::string> checkSessionDocument(const Vn::TorvexDumpModel& m, bool documentTainted,
                                                       const std::string& titleShown)
{
    Bytes dump(Vn::TorvexDumpModel::DumpSize);
    m.saveToMem(dump.data(), static_cast<int>(dump.size()));
    if (dump.front() != 0xF0 || dump.back() != 0xF7)
        return "the composed dump lost its markers";
    for (int prog = 1; prog <= 19; ++prog)
        if (dump[blockStart(prog)] != prog)
            return "program " + std::to_string(prog) + " is not in place";
    if (!documentTainted)
    {
        for (const Vn::TorvexDumpText::Setting& s : Vn::TorvexDumpText::settingsOf(dump.data()))
            if (s.value.rfind("value ", 0) == 0)
                return s.section + " " + s.name + " holds " + s.value + ", which no table row has";
    }

    const std::string current = m.getCurrentFile().c_str();
    if (!m.isDirty())
    {
        const Bytes source = current.empty() ? defaultTemplate() : readBytes(current);
        if (source.empty() && !current.empty())
        {
            // A remembered file that has gone stays the document's name over the template.
            if (normalisedDump(defaultTemplate()) != dump)
                return "the document is clean, its file \"" + current + "\" is gone, and it is no template";
        }
        else if (source.size() != 690u)
            return "the document is clean but its file \"" + current + "\" holds no dump";
        else if (normalisedDump(source) != dump)
            return "the document is clean but differs from \"" +
                   (current.empty() ? "the template" : current) + "\"";
    }

    const std::string title = expectedSessionTitle(m);
    if (titleShown != title)
        return "the title is \"" + titleShown + "\", expected \"" + title + "\"";
    return std::nullopt;
}
