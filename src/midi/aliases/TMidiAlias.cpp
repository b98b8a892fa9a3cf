#include "TMidiAlias.h"

#include "EH.h"
#include "MidiManager.h"
#include "StringUtils.h"
#include "TIniFile.h"
#include "TMidiAliasManager.h"
#include "UString.h"

namespace Vn
{

// Static start-up may run these before or after the initialisers of other files: ResourceString
// keeps its state in function-local statics and KString's empty text is constant-initialised.
const KString SAliasNone = UString::ResourceString("None");
const KString SAliasMidiIn = UString::ResourceString("MIDI IN");
const KString SAliasMidiOut = UString::ResourceString("MIDI OUT");
const KString SAliasSerial = UString::ResourceString("Serial Port");

const char* const SECTION_ALIAS = "MIDI.alias";
const char* const IDENT_DEVICE = "Device";
const char* const MidiAliasMagic = "MIDA";

namespace
{

// The number follows the identifier directly: "Device" and 2 give "Device2".
KString keyOf(const char* ident, int n)
{
    return KString(ident) + KString::fromInt(n);
}

// The exported count has four hex digits.
constexpr int kMaxExportedNames = 0xFFFF;

} // namespace

KString GetAliasTypeDisplayString(TAliasType type)
{
    switch (type)
    {
    case AliasNone:
        return SAliasNone;
    case AliasMidiIn:
        return SAliasMidiIn;
    case AliasMidiOut:
        return SAliasMidiOut;
    case AliasSerial:
        return SAliasSerial;
    }
    return KString();
}

int IsLegalMidiAliasName(const KString& name)
{
    return !name.isEmpty() && name.indexOf('"') < 0 ? 1 : 0;
}

// ---------------------------------------------------------------------------------------------
// TMidiAlias

TMidiAlias::TMidiAlias(const KString& name, const KString& deviceName, TAliasType type)
    : TMidiAliasBinding(type), name(name), deviceName(deviceName), projectUse(0)
{
}

TMidiAlias::TMidiAlias(const KString& name, TIniFile& file, int n)
    : TMidiAliasBinding(AliasNone), name(name), projectUse(0)
{
    loadFromIniFile(file, n);
}

void TMidiAlias::loadFromIniFile(TIniFile& file, int n)
{
    const KString value = file.ReadString(SECTION_ALIAS, keyOf(IDENT_DEVICE, n), KString());
    const int colon = value.indexOf(':');
    // A colon at index 0 leaves no type text and is refused like a missing one (-1). "1:Port:A"
    // has its first colon at 1, which gives type 1 and the device "Port:A".
    if (colon > 0)
    {
        // Text that is not a number becomes -1, which the range check below turns away.
        const int t = StrToIntDef(value.substr(0, colon), -1);
        if (t >= AliasNone && t <= AliasSerial)
        {
            type = static_cast<TAliasType>(t);
            deviceName = value.substr(colon + 1);
            return;
        }
    }
    // Both fields are reset because the alias may already hold values from before the call.
    type = AliasNone;
    deviceName = KString();
}

void TMidiAlias::saveToIniFile(TIniFile& file, int n) const
{
    file.AppendString(SECTION_ALIAS, keyOf(IDENT_NAME, n), name);
    file.AppendString(SECTION_ALIAS, keyOf(IDENT_DEVICE, n),
                      KString::fromInt(static_cast<int>(type)) + ":" + deviceName);
}

int TMidiAlias::SameAs(const KString& aName, TAliasType aType) const
{
    return type == aType && name.sameAs(aName) ? 1 : 0;
}

// ---------------------------------------------------------------------------------------------
// TMidiAliasList

void TMidiAliasList::Add(TMidiAlias* alias)
{
    if (alias != nullptr && indexOf(alias) < 0)
        add(alias);
}

void TMidiAliasList::Add(const TMidiAliasList* other)
{
    if (other == nullptr || other == this)
        return;
    // Room for the case that no alias of other is here yet. Add skips duplicates, so the final
    // count can be lower.
    const int needed = count() + other->count();
    if (needed > getCapacity())
        setCapacity(needed, 1);
    for (TMidiAlias* a : *other)
        Add(a);
}

void TMidiAliasList::AssignFrom(const TMidiAliasList* other)
{
    // Without this test, clear() would empty the source before it is copied.
    if (other == this)
        return;
    clear();
    Add(other);
}

TMidiAlias* TMidiAliasList::GetAlias(int i) const
{
    kassert(i >= 0 && i < count());
    return get(i);
}

TMidiAlias* TMidiAliasList::GetAliasByName(const KString& name) const
{
    for (TMidiAlias* a : *this)
    {
        if (a->name.sameAs(name))
            return a;
    }
    return nullptr;
}

TMidiAlias* TMidiAliasList::GetAliasByNameAndType(const KString& name, TAliasType type) const
{
    for (TMidiAlias* a : *this)
    {
        if (a->SameAs(name, type))
            return a;
    }
    return nullptr;
}

int TMidiAliasList::Exists(const KString& name, TAliasType type) const
{
    return GetAliasByNameAndType(name, type) != nullptr ? 1 : 0;
}

int TMidiAliasList::GetCountOfType(TAliasType type) const
{
    int n = 0;
    for (TMidiAlias* a : *this)
        n += a->type == type ? 1 : 0;
    return n;
}

int TMidiAliasList::ContainsMidiManagerDevIndex(int index) const
{
    for (TMidiAlias* a : *this)
    {
        if (a->userID == index)
            return 1;
    }
    return 0;
}

int TMidiAliasList::ContainsMidiManagerDevType(unsigned int type) const
{
    for (TMidiAlias* a : *this)
    {
        if (a->midiManagerDevType == type)
            return 1;
    }
    return 0;
}

KString TMidiAliasList::ExportToString(TAliasType type) const
{
    KString names;
    int n = 0;
    for (TMidiAlias* a : *this)
    {
        if (a->type != type)
            continue;
        // Tested before a name is added, so n never passes 0xFFFF and fits the four digits.
        if (n == kMaxExportedNames)
            break;
        names += EncodeStringForIniFile(a->name);
        ++n;
    }
    // The count is known only after the walk, so the head is put in front last. Two matching names
    // give "MIDA0002" and then both encoded names.
    return KString(MidiAliasMagic) + IntToHexLen(n, 4, 4) + names;
}

int TMidiAliasList::ImportFromString(const KString& text, int pos, TAliasType type)
{
    clear();
    if (pos < 0 || pos > text.length() || !text.substr(pos, 4).sameAs(KString(MidiAliasMagic)))
        return 0;
    const int k = HexToInt(text.substr(pos + 4, 4));
    // Reserves the announced count at once; coming from four hex digits, it is at most 65535.
    if (k > getCapacity())
        setCapacity(k, 0);
    // Magic and count take 8 bytes, so a first name needs at least a ninth byte after pos.
    if (k <= 0 || text.length() - pos < 9)
        return 8;

    TMidiAliasManager* manager = TMidiAliasManager::instance();
    int r = 8;
    // Ends at the announced count or at the end of the text, whichever comes first. r is relative
    // to pos, so the caller can continue reading at pos + r.
    for (int i = 0; i < k && pos + r < text.length(); ++i)
    {
        KString name;
        r += DecodeStringFromIniFile(text, pos + r, name);
        // Creation is allowed, so the manager also sets bit 0 of projectUse. A name that occurs
        // twice yields the same alias, which Add skips; the list can then be shorter than k.
        Add(manager->GetAliasByName(name, type, 1));
    }
    return r;
}

KString TMidiAliasList::getCommaSeparatedString() const
{
    KString result;
    const int n = count();
    for (int i = 0; i < n; ++i)
    {
        const TMidiAlias* a = get(i);
        if (a->type == AliasNone)
            continue;
        // Quotes keep a comma inside a name apart from the separators. Nothing is escaped, which
        // works for names that IsLegalMidiAliasName accepts, as they hold no double quote.
        if (a->name.indexOf(',') >= 0)
            result += KString("\"") + a->name + "\"";
        else
            result += a->name;
        if (i < n - 1)
            result += ", ";
    }
    return result;
}

} // namespace Vn
