#pragma once

#include "KString.h"

#include <cstdarg>
#include <vector>

namespace Vn
{

// What one printf directive takes from the argument list for its value.
enum class KPrintfArgType
{
    None,
    Int,
    UInt,
    Long,
    ULong,
    LongLong,
    ULongLong,
    IntMax,
    UIntMax,
    SSize,
    Size,
    PtrDiff,
    Double,
    LongDouble,
    WInt,
    CString,
    WString,
    Pointer,
    CountTarget // the pointer of a "%n"; taken, never written through
};

// One "%..." directive of a printf format, as KPrintf::scan found it. The pointers point into
// the scanned format.
struct KPrintfDirective
{
    enum Kind
    {
        Percent,      // exactly "%%": prints "%", takes nothing
        Conversion,   // a C conversion with a valid length modifier ("%n" included)
        Unterminated, // the format ends inside the directive
        Unknown,      // an unknown conversion letter or length modifier for it, or "%5%"
        Positional    // uses "n$" argument numbers
    };
    static constexpr int kNone = -1; // no width or precision
    static constexpr int kStar = -2; // width or precision taken from an int argument

    Kind kind = Unterminated;
    const char* begin = nullptr; // the "%"
    const char* end = nullptr;   // behind the conversion letter (or the end of the format)
    char flags[8] = {};          // each flag byte once, in order of appearance, zero-terminated
    int width = kNone;           // digits saturate at 1000000000
    int precision = kNone;       // "%.d" has precision 0
    char length[3] = {};         // "", "hh", "h", "l", "ll", "j", "z", "t" or "L"
    char conversion = 0;
    KPrintfArgType argType = KPrintfArgType::None; // for Conversion only
};

// One argument of a typed argument list (UString::FormatS1 ... FormatS6): a C string or an int.
struct KPrintfArg
{
    const char* text; // used when isText
    int value;
    int isText;
};

// A printf directive scanner, the signature check of translated formats, and bounded printf
// formatting that never honours "%n".
//
// Formatting follows the C library's printf rules directive by directive, with these rules for
// what printf leaves undefined or unsafe:
// - "%n" takes its pointer argument and prints nothing; nothing is ever written through it.
// - Unterminated, unknown and positional ("%1$s") directives are copied as written and take no
//   argument.
// - A field width or precision above the buffer size counts as the buffer size (nothing wider
//   can be shown), so a format cannot make the C library build huge intermediate texts.
// - A directive the C library fails to print (such as "%ls" of text the locale cannot encode)
//   adds nothing.
// - The result is cut to size - 1 bytes without leaving a partial UTF-8 character at its end.
// No state: usable from any thread.
class KPrintf
{
public:
    // The directive starting at fmt, which must point at a "%".
    static KPrintfDirective scan(const char* fmt);

    // The argument-consuming directives of fmt in order, one entry each: "*" for a star width or
    // precision, the length modifier and conversion letter for a conversion ("s", "ld", "hn"),
    // and the raw text, starting with "%", for an unterminated, unknown or positional directive.
    // "%%" has no entry. A null fmt has no entries.
    static std::vector<KString> signature(const char* fmt);
    // 1 when fmt holds a "%n" directive (with any flags, width or length modifier).
    static int hasCountDirective(const char* fmt);
    // 1 when translation may stand in for english as a format: it holds no "%n" and its
    // signature equals english's (so a format that cannot be scanned cleanly is accepted only
    // when english holds exactly the same directives).
    static int translationFits(const char* english, const char* translation);

    // fmt printed with the caller's argument list into buf (size > 0 bytes); returns the length
    // of the result, which is zero-terminated ("%c" of 0 puts a zero byte inside, as printf does).
    // As with printf, the arguments must fit the format.
    // A null fmt gives "".
    static int formatV(char* buf, int size, const char* fmt, va_list args);
    // fmt printed with n typed arguments. A directive whose argument is missing, or is of the
    // other kind (a text for "%d", an int for "%s" or "%f"), is copied as written; an argument of
    // the wrong kind is taken all the same. "%s" takes a text; the int conversions without a
    // length modifier or with "h" or "hh", "%c" and a star take an int; "%n" takes either.
    static int formatArgs(char* buf, int size, const char* fmt, const KPrintfArg* args, int n);
};

} // namespace Vn
