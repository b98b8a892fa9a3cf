// Arbitrary text through the MIDI message descriptions and through the import of exported alias
// lists. The first byte chooses the options (bit 0: fallBackToInput, bits 1-2: alias type, bits
// 3-7: import position); the rest is the text. An Exception from the import is the expected report
// of a malformed list; anything else that escapes, and any broken promise checked below, aborts.
#include "Exception.h"
#include "FreshAliasManager.h"
#include "MidiManager.h"
#include "MidiStringName.h"
#include "OrvikSystem.h"
#include "TMidiAlias.h"
#include "TMidiAliasManager.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace Vn;

namespace
{

void check(bool condition)
{
    if (!condition)
        std::abort();
}

// Positions checked one by one at each end of the text.
constexpr int kWindow = 32;

void fuzzDescriptions(const KString& text, int fallBackToInput)
{
    const KString description = GetMidiStringName(text, fallBackToInput);
    KString blankFree;
    blankFree.setCapacity(text.length()); // KString grows by exactly what is appended
    for (int i = 0; i < text.length(); ++i)
        if (text.charAt(i) != ' ')
            blankFree.append(text.charAt(i));
    // Something always comes out of a text that is not all blanks: a description or the pairs.
    if (blankFree.isEmpty())
        check(description.equals(fallBackToInput ? text : KString()));
    else
        check(!description.isEmpty());

    // One message reads at most 24 characters from its position, so what it does at a position
    // depends only on those and on how many remain: the first positions and the last ones show
    // every case, and the fuzzer reaches any other window by moving it to the front. Checking
    // every position would cost a long input one description per character.
    const int length = blankFree.length();
    for (int pos = 0; pos <= length + 1; ++pos)
    {
        if (pos == kWindow && length - kWindow > kWindow)
            pos = length - kWindow;
        int consumed = -1;
        const KString one = GetMidiStringNameImpl(blankFree, pos, consumed);
        check(one.isEmpty() == (consumed == 0));
        check(consumed == 0 || (consumed % 2 == 0 && consumed <= 24 && pos + consumed - 1 <= length));
    }
}

// The manager must never be made with the machine's MIDI service: the fuzzer runs without one.
TMidiAliasManager* freshAliasManager()
{
    static const int prepared = []
    {
        // The machine's registrations are put back at exit, where the MIDI layer releases them.
        struct PutBackAtExit
        {
            KList<MidiManagerInitializer*>* saved;
            ~PutBackAtExit() { MidiManagerInitializers = saved; }
        };
        static PutBackAtExit machineInitializers{MidiManagerInitializers};
        MidiManagerInitializers = nullptr;
        MidiManager::instance()->StopDetectingMIDIDeviceChanges();
        return 1;
    }();
    (void)prepared;
    return TMidiAliasManagerTestAccess::fresh();
}

void fuzzImport(const KString& text, int pos, TAliasType type)
{
    TMidiAliasManager* manager = freshAliasManager();
    TMidiAliasList list;
    try
    {
        list.ImportFromString(text, pos, type);
    }
    catch (const Exception&)
    {
    }
    for (TMidiAlias* a : list)
        check(a != nullptr && a->type == type && manager->IndexOfByRef(a) >= 0);

    // What was read exports and reads back to the same list.
    const KString exported = list.ExportToString(type);
    TMidiAliasList again;
    check(again.ImportFromString(exported, 0, type) == exported.length());
    check(again.count() == list.count());
    for (int i = 0; i < list.count(); ++i)
        check(again.get(i) == list.get(i));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const int fallBackToInput = data[0] & 1;
    const auto type = static_cast<TAliasType>((data[0] >> 1) & 3);
    const int pos = data[0] >> 3;
    // KString ends at the first zero byte, as any text handed to these functions does.
    const KString text(reinterpret_cast<const char*>(data + 1), static_cast<int>(size - 1));

    fuzzDescriptions(text, fallBackToInput);
    fuzzImport(text, pos, type);
    return 0;
}
