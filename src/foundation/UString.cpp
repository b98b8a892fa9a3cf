/*
 * Looks up translated texts and prints formatted ones. The typed formatters wrap their arguments
 * into an array of tagged values, so a directive can be checked against what was really passed.
 * The va_list and variadic forms have no such tags and rely on the caller's types matching. Both
 * routes print into a stack buffer and build the result from the length the printer returns.
 */
#include "UString.h"

#include "KPrintf.h"
#include "TIniFile.h"

#include <initializer_list>

namespace Vn
{

namespace
{

constexpr int kBufferSize = 4000;

KPrintfArg textArg(const KString& s)
{
    // Borrows the characters of s, so s must outlive the formatting call; the 1 marks a text,
    // where intArg puts 0.
    return KPrintfArg{s.c_str(), 0, 1};
}

KPrintfArg intArg(int v)
{
    return KPrintfArg{nullptr, v, 0};
}

KString formatTyped(const KString& fmt, std::initializer_list<KPrintfArg> args)
{
    char buffer[kBufferSize];
    int n = KPrintf::formatArgs(buffer, kBufferSize, fmt.c_str(), args.begin(), (int)args.size());
    return KString(buffer, n);
}

} // namespace

KString UString::ResourceString(const char* text)
{
    static TIniFile strings{KString()};
    static KString section("strings");
    // A plain flag without a lock, which is why the first call has to finish before other threads
    // call.
    static int loaded = 0;
    if (!loaded)
    {
        strings.SetFileName("Language.ini");
        strings.ReadFromFileNoException();
        loaded = 1; // a missing file is not looked for again
    }
    return Translate(strings, section, text);
}

KString UString::Translate(TIniFile& strings, const KString& section, const char* text)
{
    if (text == nullptr)
        return KString();
    KString english(text);
    // The English text is both key and default, so a missing entry comes back as the English text
    // itself.
    KString translation = strings.ReadString(section, english, english);
    // For "Track %d", a translation "Titel %s" does not fit, and "Track %d" is returned.
    return KPrintf::translationFits(text, translation.c_str()) ? translation : english;
}

KString UString::FromInt(int v)
{
    return KString::fromInt(v);
}

KString UString::FromInt(long long v)
{
    return KString::fromInt(v);
}

KString UString::FormatS1(const KString& fmt, const KString& a)
{
    return formatTyped(fmt, {textArg(a)});
}

KString UString::FormatS1(const KString& fmt, int a)
{
    return formatTyped(fmt, {intArg(a)});
}

KString UString::FormatS2(const KString& fmt, const KString& a, const KString& b)
{
    return formatTyped(fmt, {textArg(a), textArg(b)});
}

// Arguments are taken in list order: "%s: %d" with "Disc" and 2 gives "Disc: 2".
KString UString::FormatS2(const KString& fmt, const KString& a, int b)
{
    return formatTyped(fmt, {textArg(a), intArg(b)});
}

KString UString::FormatS3(const KString& fmt, const KString& a, const KString& b, const KString& c)
{
    return formatTyped(fmt, {textArg(a), textArg(b), textArg(c)});
}

KString UString::FormatS3(const KString& fmt, const KString& a, int b, int c)
{
    return formatTyped(fmt, {textArg(a), intArg(b), intArg(c)});
}

KString UString::FormatS4(const KString& fmt, const KString& a, const KString& b, const KString& c,
                          const KString& d)
{
    return formatTyped(fmt, {textArg(a), textArg(b), textArg(c), textArg(d)});
}

KString UString::FormatS5(const KString& fmt, const KString& a, const KString& b, const KString& c,
                          const KString& d, const KString& e)
{
    return formatTyped(fmt, {textArg(a), textArg(b), textArg(c), textArg(d), textArg(e)});
}

KString UString::FormatS6(const KString& fmt, const KString& a, const KString& b, const KString& c,
                          const KString& d, const KString& e, const KString& f)
{
    return formatTyped(fmt, {textArg(a), textArg(b), textArg(c), textArg(d), textArg(e), textArg(f)});
}

// Reads from args but does not end it; va_end stays with the caller.
KString UString::FormatV(const char* fmt, va_list args)
{
    char buffer[kBufferSize];
    int n = KPrintf::formatV(buffer, kBufferSize, fmt, args);
    return KString(buffer, n);
}

KString UString::FormatV(const KString& fmt, va_list args)
{
    return FormatV(fmt.c_str(), args);
}

const KString& UString::Empty()
{
    static const KString empty;
    return empty;
}

KString UString::charToString(char c)
{
    return KString::fromChar(c);
}

KString Format(const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    KString result = UString::FormatV(fmt, args);
    va_end(args);
    return result;
}

KString FormatV(const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    // The qualifier matters: a bare FormatV here would find this variadic function and call itself
    // without end.
    KString result = UString::FormatV(fmt, args);
    va_end(args);
    return result;
}

KString FtoStr(double value, int, int)
{
    // One decimal, so 12.34 gives "12.3" and 5 gives "5.0".
    return Format("%3.1lf", value);
}

} // namespace Vn
