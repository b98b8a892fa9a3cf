#pragma once

#include "KList.h"
#include "KString.h"
#include "MidiAliasBinding.h"
#include "MidiChangeListeners.h"

namespace Vn
{

class TIniFile;

// Display texts of the alias types (resource strings).
extern const KString SAliasNone;    // "None"
extern const KString SAliasMidiIn;  // "MIDI IN"
extern const KString SAliasMidiOut; // "MIDI OUT"
extern const KString SAliasSerial;  // "Serial Port"

// The display text of type; "" for a value outside the enumeration.
KString GetAliasTypeDisplayString(TAliasType type);
// 1 when name is not empty and holds no double quote (byte 0x22), else 0.
int IsLegalMidiAliasName(const KString& name);

// Settings file section of the aliases and its value key ("Name" + n holds the alias name,
// "Device" + n the type in decimal, ":" and the port's display name).
extern const char* const SECTION_ALIAS; // "MIDI.alias"
extern const char* const IDENT_DEVICE;  // "Device"
// Head of an exported alias list.
extern const char* const MidiAliasMagic; // "MIDA"

// A named substitute for a MIDI port: users refer to the alias by name and type, and the alias
// names the port (by its display name) it currently stands for. Owned by TMidiAliasManager, which
// deletes it only when it is itself destroyed; everyone else holds plain pointers.
class TMidiAlias : public TMidiAliasBinding
{
public:
    TMidiAlias(const KString& name, const KString& deviceName, TAliasType type);
    // name, type AliasNone, then loadFromIniFile(file, n).
    TMidiAlias(const KString& name, TIniFile& file, int n);
    virtual ~TMidiAlias() = default;

    TMidiAlias(const TMidiAlias&) = delete;
    TMidiAlias& operator=(const TMidiAlias&) = delete;

    // Reads "Device" + n of the alias section: "<type>:<device name>" with a type of 0 to 3 gives
    // that type and everything after the first ":" (later colons belong to the name); any other
    // value gives AliasNone and no device.
    void loadFromIniFile(TIniFile& file, int n);
    // Appends "Name" + n and "Device" + n to the alias section, whose lines must not hold these
    // keys yet (the alias manager builds the list in a file of its own).
    void saveToIniFile(TIniFile& file, int n) const;
    // 1 when type equals and name equals case-sensitively.
    int SameAs(const KString& name, TAliasType type) const;

    KString name;       // compared case-sensitively
    KString deviceName; // display name of the port; "" for none
    int projectUse;     // bit 0: fetched with creation allowed since the last ClearProjectUse
    // type, userID and midiManagerDevType come from TMidiAliasBinding.
};

// A list of aliases that does not own them (the alias manager does). Searches run in list order
// and compare names case-sensitively.
class TMidiAliasList : public KList<TMidiAlias*>
{
public:
    // Appends alias unless it is null or already in the list.
    virtual void Add(TMidiAlias* alias);
    // Adds each alias of other in order; null does nothing.
    void Add(const TMidiAliasList* other);
    // The list becomes a copy of other (null: empty); assigning the list to itself keeps it.
    void AssignFrom(const TMidiAliasList* other);

    // i must be a valid index.
    TMidiAlias* GetAlias(int i) const;
    // The first alias of that name, of any type, or null.
    TMidiAlias* GetAliasByName(const KString& name) const;
    TMidiAlias* GetAliasByNameAndType(const KString& name, TAliasType type) const;
    int Exists(const KString& name, TAliasType type) const;
    int GetCountOfType(TAliasType type) const;
    // 1 when an alias has that userID / that midiManagerDevType.
    int ContainsMidiManagerDevIndex(int index) const;
    int ContainsMidiManagerDevType(unsigned int type) const;

    // "MIDA", the number of names as 4 upper-case hex digits, then the names of all aliases of
    // type in list order, each as EncodeStringForIniFile gives it. At most 0xFFFF names fit the
    // count; further ones are left out.
    KString ExportToString(TAliasType type) const;
    // Clears the list and reads an exported list starting at byte pos of text: every name becomes
    // the alias manager's alias of that name and type (created when missing). Returns the bytes
    // read from pos on: 0 when "MIDA" is not at pos, 8 when the count is not positive or the
    // text ends right after it. Throws Exception("illegal ini format") on a malformed name; the
    // names read before it stay in the list.
    int ImportFromString(const KString& text, int pos, TAliasType type);
    // The names of the aliases that are not AliasNone, separated by ", "; a name holding a comma is
    // enclosed in double quotes. The separator follows every position but the last of the list, so
    // a removed alias at the end leaves a trailing ", ".
    KString getCommaSeparatedString() const;
};

} // namespace Vn
