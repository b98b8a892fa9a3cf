#pragma once

#include "KString.h"

#include <cstdarg>

namespace Vn
{

class TIniFile;

// Localized texts and fixed-buffer printf formatting.
//
// Texts are written in English in the program and translated through an optional "Language.ini"
// in the working folder (section "strings": English text = translation), read once on the first
// lookup. A translation is used only when its printf directives match those of the English text
// (KPrintf::translationFits: same conversions and length modifiers in the same order, and no
// "%n"), because the texts serve as format strings: a careless or hostile language file must not
// be able to make a format read arguments that were never passed.
//
// The formatters print into one buffer of 4000 bytes: a result holds at most 3999 bytes and a
// longer one is cut without leaving a partial UTF-8 character. They follow KPrintf's rules: a
// "%n" directive takes its argument and prints nothing (nothing is written through it), a
// directive that is unterminated, unknown or positional ("%1$s") is copied as written, and a
// width or precision above 4000 counts as 4000.
class UString
{
public:
    // The translation of text, or text itself; null gives "". The file is looked for only on the
    // first call. Call it once from one thread (start-up) before using it from several.
    static KString ResourceString(const char* text);
    // The lookup behind ResourceString, on a language file already read: the value of the key
    // text in section when there is one and it fits text as a format (an empty value fits a text
    // without directives), otherwise text. Null text gives "".
    static KString Translate(TIniFile& strings, const KString& section, const char* text);

    static KString FromInt(int v);
    static KString FromInt(long long v);

    // The FormatS functions pass each KString as its C string and each int as an int. A
    // directive whose argument is missing or of the other kind (a text for "%d", an int for
    // "%s") is copied as written instead of reading something that was never passed.
    static KString FormatS1(const KString& fmt, const KString& a);
    static KString FormatS1(const KString& fmt, int a);
    static KString FormatS2(const KString& fmt, const KString& a, const KString& b);
    static KString FormatS2(const KString& fmt, const KString& a, int b);
    static KString FormatS3(const KString& fmt, const KString& a, const KString& b, const KString& c);
    static KString FormatS3(const KString& fmt, const KString& a, int b, int c);
    static KString FormatS4(const KString& fmt, const KString& a, const KString& b, const KString& c,
                            const KString& d);
    static KString FormatS5(const KString& fmt, const KString& a, const KString& b, const KString& c,
                            const KString& d, const KString& e);
    static KString FormatS6(const KString& fmt, const KString& a, const KString& b, const KString& c,
                            const KString& d, const KString& e, const KString& f);
    // As with printf, the caller's arguments must fit fmt. A null fmt gives "".
    static KString FormatV(const char* fmt, va_list args);
    static KString FormatV(const KString& fmt, va_list args);

    static const KString& Empty();
    // A one-byte text; byte 0 gives "".
    static KString charToString(char c);
};

// fmt printed with the arguments, by the rules of UString's formatters.
KString Format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
KString FormatV(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// value with "%3.1lf"; the two integers have no effect.
KString FtoStr(double value, int width, int precision);

} // namespace Vn
