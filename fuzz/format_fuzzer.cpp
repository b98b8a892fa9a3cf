// Feeds arbitrary bytes to the printf machinery a "Language.ini" reaches: the bytes stand for a
// translation of one of the program's own formats. Checks that a translation is accepted only
// when it takes the same arguments, that formatting any bytes with typed arguments stays inside
// its buffer, and that an accepted translation formats like its English text would.
#include "KPrintf.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

using namespace Vn;

namespace
{

void check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

struct KnownFormat
{
    const char* english;
    int texts; // leading text arguments
    int ints;  // then int arguments
};

// Formats of the kinds the program translates.
const KnownFormat kFormats[] = {
    {"Cannot open MIDI output device \"%s\":", 1, 0},
    {"MIDI ERROR %d", 0, 1},
    {"Error loading file '%s':\n%s", 2, 0},
    {"%s (#%d)", 1, 1},
    {"%s is %d%% done, %d left", 1, 2},
    {"plain text", 0, 0},
};

int formatWith(char* buf, int size, const char* fmt, const KnownFormat& f)
{
    KPrintfArg args[4];
    int n = 0;
    for (int i = 0; i < f.texts; ++i)
        args[n++] = KPrintfArg{i == 0 ? "first" : "second \xC3\xA9", 0, 1};
    for (int i = 0; i < f.ints; ++i)
        args[n++] = KPrintfArg{nullptr, i == 0 ? -2147483647 - 1 : 42, 0};
    return KPrintf::formatArgs(buf, size, fmt, args, n);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const KnownFormat& f = kFormats[data[0] % (sizeof(kFormats) / sizeof(kFormats[0]))];
    const std::string translation(reinterpret_cast<const char*>(data + 1), size - 1);
    const char* text = translation.c_str(); // stops at the first zero byte, as a C format does

    // Any bytes formatted with typed arguments: bounded, zero-terminated, never longer than asked.
    for (int bufSize : {1, 7, 64, 4000})
    {
        std::string buf(bufSize + 16, '\x5A');
        const int n = formatWith(&buf[0], bufSize, text, f);
        check(n >= 0 && n < bufSize);
        check(buf[n] == 0);
        for (int i = bufSize; i < bufSize + 16; ++i)
            check(buf[i] == '\x5A');
    }

    // A translation stands in for the English text only when it takes the same arguments.
    const int fits = KPrintf::translationFits(f.english, text);
    if (fits)
    {
        check(!KPrintf::hasCountDirective(text));
        check(KPrintf::signature(text) == KPrintf::signature(f.english));
    }
    check(KPrintf::translationFits(f.english, f.english) == 1);
    return 0;
}
