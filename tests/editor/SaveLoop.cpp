/*
 * Produces two fixed contents for a dump file and a settings file, and rewrites both files in turn
 * until the cycles are done or the process is killed. One table of settings values feeds both the
 * writing and the checking, so a change to it reaches both sides. The loop builds its two dump
 * models once and keeps them in memory, while each settings save reads the file again, changes it
 * and writes it back.
 */
#include "SaveLoop.h"

#include "Exception.h"
#include "TorvexTables.h"

#include <cstdio>
#include <unistd.h>

namespace SaveLoop
{

namespace
{

// A null name marks an unused slot; used slots come first, because writing stops at the first
// null.
struct MidiPort
{
    const char* name;
    const char* options;
};

// The values of one settings variant; B has more MIDI entries than A, so a mixed or truncated
// file cannot pass for either.
struct Settings
{
    const char* file;
    const char* documentsDir;
    int left;
    int top;
    MidiPort outputs[2];
    MidiPort inputs[2];
    const char* aliasDevice;
};

const Settings variants[2] = {
    {"/home/user/Documents/Torvex MIDI 5/live.syx",
     "/home/user/Documents/Torvex MIDI 5",
     120,
     80,
     {{"USB MIDI Interface", "M"}, {nullptr, nullptr}},
     {{"USB MIDI Interface", "FFM"}, {nullptr, nullptr}},
     "2:USB MIDI Interface"},
    {"/home/user/Stage sets/second night (encore).syx",
     "/home/user/Stage sets",
     1712,
     1044,
     {{"Midi Through Port-0", "M"}, {"UM-ONE MIDI 1", "M"}},
     {{"Midi Through Port-0", "TFM"}, {"UM-ONE MIDI 1", "FTM"}},
     "2:UM-ONE MIDI 1"},
};

const char* const CurrentSection = "Current";
const char* const OutputSection = "MIDI.out";
const char* const InputSection = "MIDI.in";
const char* const AliasSection = "MIDI.alias";

// Key "Name" with k = 1 gives "Name1"; entries count from 0.
Vn::KString numbered(const char* key, int k)
{
    return Vn::KString(key) + Vn::KString::fromInt(k);
}

void writePorts(Vn::TIniFile& ini, const char* section, const MidiPort (&ports)[2])
{
    // Without the erase, going from B to A would leave B's Name1 and Options1 behind, and the file
    // would depend on what was saved before.
    ini.EraseSection(section);
    for (int k = 0; k < 2 && ports[k].name != nullptr; ++k)
    {
        ini.WriteString(section, numbered("Name", k), ports[k].name);
        ini.WriteString(section, numbered("Options", k), ports[k].options);
    }
}

// Appends one line for each difference, so one pass reports them all; an absent key reads as
// "<missing>".
void expectValue(std::string& mismatch, Vn::TIniFile& ini, const char* section, const Vn::KString& key,
                 const char* expected)
{
    const Vn::KString missing("<missing>");
    const Vn::KString value = ini.ReadString(section, key, missing);
    if (!(value == expected))
        mismatch += std::string("[") + section + "] " + key.c_str() + " = " + value.c_str() + ", expected " +
                    expected + "\n";
}

void expectPorts(std::string& mismatch, Vn::TIniFile& ini, const char* section, const MidiPort (&ports)[2])
{
    // Looks at both slots, unlike writePorts: for A, slot 1 is expected to be "<missing>", which
    // exposes an entry left over from B.
    for (int k = 0; k < 2; ++k)
    {
        expectValue(mismatch, ini, section, numbered("Name", k), ports[k].name ? ports[k].name : "<missing>");
        expectValue(mismatch, ini, section, numbered("Options", k),
                    ports[k].options ? ports[k].options : "<missing>");
    }
}

} // namespace

void makeDumpModel(Vn::TorvexDumpModel& model, int v)
{
    // Loading the template first makes the result independent of what the model held before.
    model.loadFromMem(Vn::TorvexDefaultTemplate, Vn::TorvexDefaultTemplateSize);
    if (v == 0)
        return;
    // Changes programs 1, 4, 7 and so on. For program 4 the values are 14 and 1 + 4 % 15 = 5, and
    // step 9 gets (4 + 9) % 12 = 1.
    for (int program = 1; program <= Vn::TorvexDumpModel::ProgramCount; program += 3)
    {
        model.applyProgramValue(Vn::TorvexDumpModel::DurationIndex, 10 + program, program);
        model.applyProgramValue(Vn::TorvexDumpModel::StepCountIndex, 1 + program % 15, program);
        for (int step = 0; step < Vn::TorvexDumpModel::StepsPerProgram; ++step)
            model.applyStep(step, (program + step) % 12, program, program,
                            Vn::TorvexDumpModel::StepListPedal);
    }
    model.applyGlobalValues(1, 2, 1, 14);
}

// v indexes the table directly, so it must be 0 or 1.
int saveSettings(const Vn::KString& path, int v)
{
    const Settings& s = variants[v];
    Vn::TIniFile ini(path);
    // The result is not checked, so a first save to a path without a file goes on as well.
    ini.ReadFromFileNoException();
    ini.WriteInteger(CurrentSection, "MainLeft", s.left);
    ini.WriteInteger(CurrentSection, "MainTop", s.top);
    ini.WriteString(CurrentSection, "File", s.file);
    ini.WriteString(CurrentSection, "DocumentsDir", s.documentsDir);
    writePorts(ini, InputSection, s.inputs);
    writePorts(ini, OutputSection, s.outputs);
    ini.EraseSection(AliasSection);
    ini.WriteString(AliasSection, "Name0", "MIDI Output Device");
    ini.WriteString(AliasSection, "Device0", s.aliasDevice);
    return ini.WriteToFile();
}

// Looks up the keys that saveSettings writes; a key added there needs its check here too.
std::string settingsMismatch(Vn::TIniFile& ini, int v)
{
    const Settings& s = variants[v];
    std::string mismatch;
    // Numbers are compared as text, so 120 must read back as "120".
    expectValue(mismatch, ini, CurrentSection, "MainLeft", Vn::KString::fromInt(s.left).c_str());
    expectValue(mismatch, ini, CurrentSection, "MainTop", Vn::KString::fromInt(s.top).c_str());
    expectValue(mismatch, ini, CurrentSection, "File", s.file);
    expectValue(mismatch, ini, CurrentSection, "DocumentsDir", s.documentsDir);
    expectPorts(mismatch, ini, InputSection, s.inputs);
    expectPorts(mismatch, ini, OutputSection, s.outputs);
    expectValue(mismatch, ini, AliasSection, "Name0", "MIDI Output Device");
    expectValue(mismatch, ini, AliasSection, "Device0", s.aliasDevice);
    return mismatch;
}

int runSaveLoop(const Vn::KString& dumpPath, const Vn::KString& settingsPath, int firstDump, int firstSettings,
                long cycles, int readyFd)
{
    // Both models are built before the ready byte goes out, so a kill delay counted from that byte
    // is spent on saving, not on preparation.
    Vn::TorvexDumpModel models[2];
    makeDumpModel(models[0], 0);
    makeDumpModel(models[1], 1);
    const char ready = 'r';
    if (readyFd >= 0 && write(readyFd, &ready, 1) != 1)
        return 3;
    for (long i = 0; cycles < 0 || i < cycles; ++i)
    {
        // With firstDump = 1 the order is B, A, B, and so on; after 20 cycles the last save has (1
        // + 19) % 2 = 0, so the file holds A again. The first variants must be 0 or 1, as the
        // result is an index.
        const int v = static_cast<int>((firstDump + i) % 2);
        const int s = static_cast<int>((firstSettings + i) % 2);
        try
        {
            // A failed dump save arrives as an exception, a failed settings save as a zero result;
            // either ends the loop at once.
            models[v].save(dumpPath);
        }
        catch (const Vn::Exception& e)
        {
            std::fprintf(stderr, "saving %s: %s\n", dumpPath.c_str(), e.what());
            return 3;
        }
        if (!saveSettings(settingsPath, s))
        {
            std::fprintf(stderr, "saving %s failed\n", settingsPath.c_str());
            return 3;
        }
    }
    return 0;
}

} // namespace SaveLoop
