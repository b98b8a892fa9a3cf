// Feeds arbitrary bytes to TStringList's text splitting, key=value parsing and command-line
// splitting, and stops at the first broken invariant.
#include "TStringList.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

using namespace Vn;

namespace
{

void check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

// The number of bytes SetText may look at: up to the size or the first zero byte.
int scannedLength(const uint8_t* data, size_t size)
{
    const void* zero = std::memchr(data, 0, size);
    return zero != nullptr ? (int)(static_cast<const uint8_t*>(zero) - data) : (int)size;
}

void checkLines(const TStringList& list)
{
    for (int i = 0; i < list.Count(); ++i)
    {
        const KString line = list.Get(i);
        check(line.indexOf('\r') < 0 && line.indexOf('\n') < 0);
        check(list.GetTag(i) == 0);
    }
}

// keyRoundTrips: the key reads back from the unquoted line key=value that SetValue writes.
void checkKey(TStringList& list, const char* name, bool keyRoundTrips)
{
    const KString key(name);
    const int first = list.ParseValues(&key);
    check(first >= -1 && first < list.Count());
    check(list.KeyExists(key) == (first >= 0 ? 1 : 0));
    if (first < 0)
        check(list.GetValue(key).isEmpty());
    if (!keyRoundTrips)
        return;

    // SetValue appends the last definition; DeleteKey then removes only the first one.
    TStringList copy(list);
    copy.SetValue(key, "fuzz");
    check(copy.GetValue(key) == "fuzz");
    check(copy.Count() == list.Count() + (first >= 0 ? 0 : 1));
    const int before = copy.Count();
    check(copy.DeleteKey(key) == 1);
    check(copy.Count() == before - 1);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1 << 20)
        return 0;
    const char* text = reinterpret_cast<const char*>(data);

    TStringList list;
    list.SetText(text, (int)size);
    checkLines(list);

    // Line bytes plus at least one break between lines never exceed the bytes scanned.
    const int scanned = scannedLength(data, size);
    check(list.GetTextLen(1) <= scanned + 1);

    const KString all = list.GetText();
    check(list.GetTextLen(1) == all.length());
    check(list.Count() == 0 || all.endsWith('\n'));

    // Splitting the joined text again gives the same lines.
    TStringList again(all);
    check(again.Count() == list.Count());
    for (int i = 0; i < list.Count(); ++i)
        check(again.Get(i) == list.Get(i));

    list.ParseValues();
    check(list.GetValueCount() <= list.Count());
    for (const char* key : {"k", "x", "y z", "a\"b"})
        checkKey(list, key, true);
    checkKey(list, "", false);
    checkKey(list, " k", false);
    for (int i = 0; i < list.Count(); ++i)
    {
        const KString key = list.GetKey(i);
        check(key.length() <= list.Get(i).length());
        check(key.trim() == key);
    }

    TStringList sorted(list);
    sorted.Sort();
    check(sorted.Count() == list.Count());
    for (int i = 1; i < sorted.Count(); ++i)
        check(!(sorted.Get(i) < sorted.Get(i - 1)));

    const KString cmd(text, (int)size);
    TStringList words;
    words.ParseCommandLine(cmd);
    int wordBytes = 0;
    for (int i = 0; i < words.Count(); ++i)
    {
        const KString word = words.Get(i);
        check(!word.isEmpty());
        check(word.indexOf('"') < 0);
        wordBytes += word.length();
    }
    check(wordBytes <= cmd.length());
    check(words.GetCapacity() >= 20);
    return 0;
}
