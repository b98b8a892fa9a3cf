#include "MidiManager.h"

#include "StringUtils.h"
#include "TIniFile.h"

#include <vector>

namespace Vn
{

const char* const SECTION_MIDI_IN = "MIDI.in";
const char* const SECTION_MIDI_OUT = "MIDI.out";
const char* const IDENT_NAME = "Name";
const char* const IDENT_OPTIONS = "Options";

namespace
{

// The most pairs read from one section. A machine has a few dozen ports at most; the limit keeps a
// damaged or hostile settings file with many thousands of pairs from stalling the start (every
// stored port is looked up in the table, which grows with each).
constexpr int kMaxStoredPorts = 1024;

KString keyOf(const char* ident, int k)
{
    return KString(ident) + KString::fromInt(k);
}

const char* flag(int on)
{
    return on ? "T" : "F";
}

// Options after the input's two message flags: the two type flags of older settings and the type
// as 8 hex digits.
KString typeOptions(unsigned int type)
{
    return KString(flag(type == kMidiFactoryTypeVirtual)) + flag(type == kMidiFactoryTypeIntM) +
           IntToHex(static_cast<int>(type), 8);
}

// The stored type from options whose type part starts at the 1-based position pos: the flags of
// older, shorter values, or the exact type when all 8 digits are there (0xFFFFFFFF when one of
// them is not a hex digit).
unsigned int typeFromOptions(const KString& options, int pos)
{
    unsigned int type = options.charAt(pos - 1) == 'T' ? kMidiFactoryTypeVirtual : kMidiFactoryTypeService;
    if (options.charAt(pos) == 'T')
        type = kMidiFactoryTypeIntM;
    if (options.length() >= pos + 9)
        type = static_cast<unsigned int>(HexToIntPos(options, pos + 2, 8));
    return type;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// entries

void MMDevIn::saveToIniFile(TIniFile& ini, int k)
{
    ini.AppendString(SECTION_MIDI_IN, keyOf(IDENT_NAME, k), GetName());
    ini.AppendString(SECTION_MIDI_IN, keyOf(IDENT_OPTIONS, k),
                     KString(flag(activeSensing)) + flag(timingClock) + typeOptions(GetType()));
}

void MMDevIn::loadFromIniFile(TIniFile& ini, int k)
{
    const KString name = ini.ReadString(SECTION_MIDI_IN, keyOf(IDENT_NAME, k), KString());
    const KString options = ini.ReadString(SECTION_MIDI_IN, keyOf(IDENT_OPTIONS, k), KString());
    if (options.length() >= 1)
        SetActiveSensing(options.charAt(0) == 'T' ? 1 : 0);
    if (options.length() >= 2)
        SetTimingClock(options.charAt(1) == 'T' ? 1 : 0);
    SetDescriptor(typeFromOptions(options, 3), 1, name);
}

void MMDevOut::saveToIniFile(TIniFile& ini, int k)
{
    ini.AppendString(SECTION_MIDI_OUT, keyOf(IDENT_NAME, k), GetName());
    ini.AppendString(SECTION_MIDI_OUT, keyOf(IDENT_OPTIONS, k), typeOptions(GetType()));
}

void MMDevOut::loadFromIniFile(TIniFile& ini, int k)
{
    const KString name = ini.ReadString(SECTION_MIDI_OUT, keyOf(IDENT_NAME, k), KString());
    const KString options = ini.ReadString(SECTION_MIDI_OUT, keyOf(IDENT_OPTIONS, k), KString());
    SetDescriptor(typeFromOptions(options, 1), 0, name);
}

// ---------------------------------------------------------------------------------------------
// manager

void MidiManager::saveToIniFile(TIniFile& ini)
{
    if (!iniFileEnabled)
        return;
    fillOnce();
    saveTable(ini, 1);
    saveTable(ini, 0);
}

void MidiManager::saveTable(TIniFile& ini, int isInput)
{
    const KString section(isInput ? SECTION_MIDI_IN : SECTION_MIDI_OUT);
    // The entries write their pairs into a list of their own, which then replaces the stored pairs
    // in one pass: a file with thousands of stale pairs would take minutes key by key.
    TIniFile written{KString()};
    int k = 0;
    for (int i = 0; i < tableCount(isInput); ++i)
    {
        MidiManagerDev* e = tableEntry(isInput, i);
        if (e->pending || e->IsOpen())
            e->saveToIniFile(written, k++);
    }
    std::vector<KString> replaced;
    for (int j = 0; j < k; ++j)
    {
        replaced.push_back(keyOf(IDENT_NAME, j));
        replaced.push_back(keyOf(IDENT_OPTIONS, j));
    }
    // Pairs left behind by an earlier, longer list.
    for (int j = k; ini.ValueExists(section, keyOf(IDENT_NAME, j)); ++j)
    {
        replaced.push_back(keyOf(IDENT_NAME, j));
        replaced.push_back(keyOf(IDENT_OPTIONS, j));
    }
    ini.ReplaceLines(section, replaced, written.GetSection(section));
}

void MidiManager::loadFromIniFile(TIniFile& ini)
{
    if (!iniFileEnabled)
        return;
    loadTable(ini, 1);
    loadTable(ini, 0);
}

void MidiManager::loadTable(TIniFile& ini, int isInput)
{
    const KString section(isInput ? SECTION_MIDI_IN : SECTION_MIDI_OUT);
    for (int k = 0; k < kMaxStoredPorts && ini.ValueExists(section, keyOf(IDENT_NAME, k)); ++k)
    {
        const int count = tableCount(isInput);
        MidiManagerDev* stored = isInput ? static_cast<MidiManagerDev*>(new MMDevIn(nullptr, count))
                                         : static_cast<MidiManagerDev*>(new MMDevOut(nullptr, count));
        stored->loadFromIniFile(ini, k);
        // The table entry keeps its own message flags; the stored ones only describe this pair.
        const int index = indexByNameAndType(isInput, stored->GetName(), stored->GetType(), 1);
        if (index >= 0)
        {
            tableEntry(isInput, index)->pending = 1;
            delete stored;
        }
        else
        {
            // An empty stored name: the pair itself becomes an entry.
            stored->pending = 1;
            if (isInput)
                inDevs.add(static_cast<MMDevIn*>(stored));
            else
                outDevs.add(static_cast<MMDevOut*>(stored));
        }
    }
}

} // namespace Vn
