#pragma once

#include "KList.h"

namespace Vn
{

// The kind of port an alias stands for. AliasNone also marks a removed alias: removal sets the type
// to AliasNone and leaves the object with its owner.
enum TAliasType : int
{
    AliasNone = 0,
    AliasMidiIn = 1,
    AliasMidiOut = 2,
    AliasSerial = 3
};

// The part of an alias that the MidiManager reads and writes: the kind of port the alias stands
// for, and the table entry the manager has bound it to. Every TMidiAlias is one; the manager's
// entries list their aliases through this type, so the manager needs nothing of the aliases layer
// to bind them or to send through them. It sits below both for that reason.
class TMidiAliasBinding
{
public:
    explicit TMidiAliasBinding(TAliasType type) : type(type), userID(-1), midiManagerDevType(0) {}

    TAliasType type;
    // Set by the MidiManager: the index of the table entry the alias is bound to (-1: unbound) and
    // that entry's factory type (0: none).
    int userID;
    unsigned int midiManagerDevType;

protected:
    // Aliases are deleted as TMidiAlias by their owner, never through this type.
    ~TMidiAliasBinding() = default;
};

// Aliases as the manager's entries hold them: pointers, owned by the alias manager.
using TMidiAliasBindingList = KList<TMidiAliasBinding*>;

} // namespace Vn
