// Arbitrary bytes as the program's settings file, through the MIDI layer's settings readers and
// writers: the stored ports of "MIDI.in" and "MIDI.out" read into entries, the aliases of
// "MIDI.alias" loaded into a fresh alias manager and saved back over the same file, and the one-pass
// rewrite of numbered keys (TIniFile::ReplaceLines) against DeleteKey and WriteString key by key.
// The first byte chooses how many keys the rewrite replaces and adds; the rest is the file. Any
// broken promise checked below aborts.
#include "FreshAliasManager.h"
#include "MidiManager.h"
#include "OrvikSystem.h"
#include "TIniFile.h"
#include "TMidiAlias.h"
#include "TMidiAliasManager.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

using namespace Vn;

namespace
{

void check(bool condition)
{
    if (!condition)
        std::abort();
}

KString keyOf(const char* ident, int k)
{
    return KString(ident) + KString::fromInt(k);
}

// The most pairs and aliases the readers take from one section.
constexpr int kMaxStored = 1024;

void fuzzStoredPorts(TIniFile& ini)
{
    for (int isInput = 0; isInput <= 1; ++isInput)
    {
        const KString section(isInput ? "MIDI.in" : "MIDI.out");
        for (int k = 0; k < 64 && ini.ValueExists(section, keyOf("Name", k)); ++k)
        {
            const KString options = ini.ReadString(section, keyOf("Options", k), KString());
            if (isInput)
            {
                MMDevIn entry(nullptr, 0);
                entry.loadFromIniFile(ini, k);
                check(entry.GetName() == ini.ReadString(section, keyOf("Name", k), KString()));
                if (options.length() >= 1)
                    check(entry.activeSensing == (options.charAt(0) == 'T' ? 1 : 0));
                if (options.length() >= 2)
                    check(entry.timingClock == (options.charAt(1) == 'T' ? 1 : 0));
            }
            else
            {
                MMDevOut entry(nullptr, 0);
                entry.loadFromIniFile(ini, k);
                check(entry.GetName() == ini.ReadString(section, keyOf("Name", k), KString()));
            }
        }
    }
}

void fuzzAliases(TIniFile& ini)
{
    TMidiAliasManager* aliases = TMidiAliasManagerTestAccess::fresh();
    aliases->loadFromIniFile(ini);
    check(aliases->GetCount() <= kMaxStored);

    // Saved over the file it came from (stale keys removed in one pass), and into fresh files:
    // saving is a function of the aliases, twice gives the same lines.
    aliases->saveToIniFile(ini);
    TIniFile once{KString()};
    TIniFile twice{KString()};
    aliases->saveToIniFile(once);
    aliases->saveToIniFile(twice);
    TStringList a;
    TStringList b;
    once.GetStrings(a);
    twice.GetStrings(b);
    check(a.GetText() == b.GetText());
}

// ReplaceLines on the section "MIDI.out" against the same changes key by key, with distinct keys:
// Name0 .. Name(replaced - 1) and Options0 .. removed, of which the first `added` pairs get new
// values.
void fuzzReplaceLines(const TIniFile& read, int replaced, int added)
{
    TIniFile batch = read;
    TIniFile keyByKey = read;
    TIniFile written{KString()};
    std::vector<KString> removed;
    for (int k = 0; k < replaced; ++k)
    {
        removed.push_back(keyOf("Name", k));
        removed.push_back(keyOf("Options", k));
    }
    // A value taken from the file, so that it may hold any byte the file held.
    const TIniFile::SectionMap sections = read.GetSections();
    const KString value = sections.empty() ? KString("v") : sections.begin()->first;
    for (int k = 0; k < added && k < replaced; ++k)
    {
        written.WriteString("MIDI.out", keyOf("Name", k), value + KString::fromInt(k));
        written.WriteString("MIDI.out", keyOf("Options", k), "FF4944494D");
        keyByKey.WriteString("MIDI.out", keyOf("Name", k), value + KString::fromInt(k));
        keyByKey.WriteString("MIDI.out", keyOf("Options", k), "FF4944494D");
    }
    for (int k = added < replaced ? added : replaced; k < replaced; ++k)
    {
        keyByKey.DeleteKey("MIDI.out", keyOf("Name", k));
        keyByKey.DeleteKey("MIDI.out", keyOf("Options", k));
    }
    batch.ReplaceLines("MIDI.out", removed, written.GetSection("MIDI.out"));

    check(batch.SectionExists("MIDI.out") == keyByKey.SectionExists("MIDI.out"));
    check(batch.GetSection("MIDI.out").GetText() == keyByKey.GetSection("MIDI.out").GetText());
    for (int k = 0; k < added && k < replaced; ++k)
        check(batch.ReadString("MIDI.out", keyOf("Name", k), KString()) ==
              keyByKey.ReadString("MIDI.out", keyOf("Name", k), KString()));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 1 << 16)
        return 0;
    const int replaced = data[0] & 0x1F;
    const int added = data[0] >> 5;
    TIniFile ini{KString()};
    ini.ReadFromBuffer(reinterpret_cast<const char*>(data + 1), static_cast<int>(size - 1));

    fuzzReplaceLines(ini, replaced, added);
    fuzzStoredPorts(ini);
    fuzzAliases(ini);
    return 0;
}
