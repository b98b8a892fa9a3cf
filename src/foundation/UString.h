#pragma once

#include "KString.h"

#include <cstdarg>

namespace Vn
{

// Localized texts and fixed-buffer printf formatting.
//
// Texts are written in English in the program and translated through an optional "Language.ini"
// in the working folder (section "strings": English text = translation), read once on the first
// lookup. A translation is used only when its printf directives match those of the English text
// (same conversions, in the same order), because the texts serve as format strings: a careless or
// hostile language file must not be able to make a format read arguments that were never passed.
//
// The formatters print into one buffer of 4000 bytes: a result holds at most 3999 bytes and a
// longer one is cut at a character boundary. A "%n" directive is never honoured.
class UString
{
public:
    // The translation of text, or text itself. Call it once from one thread (start-up) before
    // using it from several.
    static KString ResourceString(const char* text);

    static KString FromInt(int v);
    static KString FromInt(long long v);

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
    static KString FormatV(const char* fmt, va_list args);
    static KString FormatV(const KString& fmt, va_list args);

    static const KString& Empty();
    static KString charToString(char c);
};

KString Format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
KString FormatV(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// value with "%3.1lf"; the two integers have no effect.
KString FtoStr(double value, int width, int precision);

} // namespace Vn
