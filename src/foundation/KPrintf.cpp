/*
 * Formats printf-style text into a fixed byte buffer, and checks that a translated format takes
 * the same arguments as the English one. KPrintf::scan splits one directive into its parts and
 * argument type, and formatting, signature and hasCountDirective all walk a format through it.
 * formatWith copies literal text to an Output and, for a conversion, takes values from a source (a
 * va_list or a typed list) in the order width star, precision star, value, then has snprintf print
 * a rebuilt directive. A directive that cannot be served appears in the output as written. A %n
 * uses up its argument, but nothing is stored through it.
 */
#include "KPrintf.h"

#include "KUnicodeUtils.h"

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <type_traits>

namespace Vn
{

namespace
{

// Ceiling for numbers written in a format. It fits an int, and one more digit on a value below it
// (at most 9999999999) still fits the long long in parseDigits.
constexpr int kDigitLimit = 1000000000;

int isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Moves p past the whole run of digits even once the value has stopped growing, so a huge number
// cannot leave digits behind to be read as the conversion. Without digits the result is 0, which
// makes "%.f" a precision of 0, as in C.
int parseDigits(const char*& p)
{
    long long v = 0;
    for (; isDigit(*p); ++p)
        if (v < kDigitLimit)
            v = v * 10 + (*p - '0');
    return v < kDigitLimit ? (int)v : kDigitLimit;
}

// Length of an argument number "n$" at p, or 0 when there is none.
int argumentNumberLength(const char* p)
{
    // Digits count only when a '$' follows: "12$" gives 3, while the "12" of "%12d" gives 0 and is
    // left to be read as a width.
    const char* q = p;
    while (isDigit(*q))
        ++q;
    return (q != p && *q == '$') ? (int)(q - p) + 1 : 0;
}

int isFlag(char c)
{
    // strchr also finds the terminating zero of its string, so c == 0 has to be excluded or the
    // end of a format would pass as a flag.
    return c != 0 && std::strchr("-+ #0'", c) != nullptr;
}

// The argument type of a conversion letter with a length modifier; None when C gives the pair no
// meaning (or the letter is unknown).
KPrintfArgType argTypeFor(char conversion, const char* length)
{
    using T = KPrintfArgType;
    // The order is the column order of the two integer tables below; change them together.
    enum Len
    {
        kPlain,
        kHH,
        kH,
        kL,
        kLL,
        kJ,
        kZ,
        kT,
        kLongDouble
    };
    Len len = kPlain;
    if (std::strcmp(length, "hh") == 0)
        len = kHH;
    else if (std::strcmp(length, "h") == 0)
        len = kH;
    else if (std::strcmp(length, "l") == 0)
        len = kL;
    else if (std::strcmp(length, "ll") == 0)
        len = kLL;
    else if (std::strcmp(length, "j") == 0)
        len = kJ;
    else if (std::strcmp(length, "z") == 0)
        len = kZ;
    else if (std::strcmp(length, "t") == 0)
        len = kT;
    else if (std::strcmp(length, "L") == 0)
        len = kLongDouble;

    switch (conversion)
    {
    case 'd':
    case 'i':
    {
        // The hh and h columns say Int because variadic arguments narrower than int arrive
        // promoted to int; snprintf narrows them again on seeing the modifier. Example: "lld" has
        // len kLL, index 4, so LongLong.
        static const T types[] = {T::Int,    T::Int,   T::Int,     T::Long, T::LongLong,
                                  T::IntMax, T::SSize, T::PtrDiff, T::None};
        return types[len];
    }
    case 'o':
    case 'u':
    case 'x':
    case 'X':
    {
        static const T types[] = {T::UInt,    T::UInt, T::UInt,    T::ULong, T::ULongLong,
                                  T::UIntMax, T::Size, T::PtrDiff, T::None};
        return types[len];
    }
    case 'c':
        return len == kPlain ? T::Int : len == kL ? T::WInt : T::None;
    case 's':
        return len == kPlain ? T::CString : len == kL ? T::WString : T::None;
    case 'p':
        return len == kPlain ? T::Pointer : T::None;
    case 'f':
    case 'F':
    case 'e':
    case 'E':
    case 'g':
    case 'G':
    case 'a':
    case 'A':
        // For floating conversions l changes nothing, and float arguments arrive as double. Only L
        // selects another type.
        return (len == kPlain || len == kL) ? T::Double : len == kLongDouble ? T::LongDouble : T::None;
    case 'n':
        // Reported for every length modifier, so that a %n is recognised in all its spellings.
        return T::CountTarget;
    default:
        return T::None;
    }
}

// The output of one formatting call: a buffer of size bytes that fills up and then ignores
// everything else.
class Output
{
public:
    // Needs size >= 1, since the terminator is written at once; both public format functions check
    // that first. From here on buf stays zero-terminated and len stays at most size - 1.
    Output(char* b, int s) : buf(b), size(s) { buf[0] = 0; }

    int isFull() const { return full; }

    void append(const char* s, size_t n)
    {
        if (full)
            return;
        // One byte is kept back for the zero. With size 8 and len 5 there is room for 2: appending
        // 4 bytes stores 2 and sets full. An exact fit does not set full; the next byte that finds
        // no room does.
        size_t room = (size_t)(size - 1 - len);
        if (n > room)
        {
            n = room;
            full = 1;
        }
        std::memcpy(buf + len, s, n);
        len += (int)n;
        buf[len] = 0;
    }

    template <class T>
    void print(const char* directive, T value)
    {
        if (full)
            return;
        // Unlike in append, room includes the terminator, because snprintf counts it in its limit.
        // With size 8 and len 5 room is 3: a result of 2 fits, but 3 means that only 2 characters
        // were stored, so len becomes 7 and the output is full.
        int room = size - len;
        int r = std::snprintf(buf + len, (size_t)room, directive, value);
        if (r < 0)
            buf[len] = 0; // whatever the C library left there is dropped
        else if (r < room)
            len += r;
        else
        {
            len = size - 1;
            full = 1;
        }
    }

    int finish()
    {
        // Truncation counts bytes and can split a multi-byte UTF-8 character, so a full buffer has
        // its length adjusted before the final zero is written there.
        if (full)
            len = KUnicodeUtils::utf8CompleteLength(buf, len);
        buf[len] = 0;
        return len;
    }

private:
    char* buf;
    int size;
    int len = 0;
    int full = 0;
};

// Arguments from a caller's va_list, taken as the directives say.
class VaSource
{
public:
    // Works on its own copy, so the caller's list is not advanced. The copy needs exactly one
    // va_end, which is why this class cannot be copied.
    explicit VaSource(va_list args) { va_copy(ap, args); }
    ~VaSource() { va_end(ap); }
    VaSource(const VaSource&) = delete;
    VaSource& operator=(const VaSource&) = delete;

    int takeInt(int& v)
    {
        v = va_arg(ap, int);
        return 1;
    }

    // Each case must read exactly the type that the directive names: a va_list carries no types,
    // and a wrong read is undefined and would shift the later arguments. For the same reason a
    // missing or mismatched argument cannot be noticed, and the result is always 1.
    int print(Output& out, const char* directive, KPrintfArgType type)
    {
        using T = KPrintfArgType;
        switch (type)
        {
        case T::Int:
            out.print(directive, va_arg(ap, int));
            break;
        case T::UInt:
            out.print(directive, va_arg(ap, unsigned int));
            break;
        case T::Long:
            out.print(directive, va_arg(ap, long));
            break;
        case T::ULong:
            out.print(directive, va_arg(ap, unsigned long));
            break;
        case T::LongLong:
            out.print(directive, va_arg(ap, long long));
            break;
        case T::ULongLong:
            out.print(directive, va_arg(ap, unsigned long long));
            break;
        case T::IntMax:
            out.print(directive, va_arg(ap, intmax_t));
            break;
        case T::UIntMax:
            out.print(directive, va_arg(ap, uintmax_t));
            break;
        case T::SSize:
            out.print(directive, va_arg(ap, std::make_signed<size_t>::type));
            break;
        case T::Size:
            out.print(directive, va_arg(ap, size_t));
            break;
        case T::PtrDiff:
            out.print(directive, va_arg(ap, ptrdiff_t));
            break;
        case T::Double:
            out.print(directive, va_arg(ap, double));
            break;
        case T::LongDouble:
            out.print(directive, va_arg(ap, long double));
            break;
        case T::WInt:
            out.print(directive, va_arg(ap, wint_t));
            break;
        case T::CString:
            out.print(directive, va_arg(ap, const char*));
            break;
        case T::WString:
            out.print(directive, va_arg(ap, const wchar_t*));
            break;
        case T::Pointer:
            out.print(directive, va_arg(ap, void*));
            break;
        // The pointer is read only to keep the following arguments in step; nothing is written to
        // it.
        case T::CountTarget:
            (void)va_arg(ap, void*);
            break;
        case T::None:
            break;
        }
        return 1;
    }

private:
    va_list ap;
};

// Arguments from a typed list: each is a text or an int, and a directive of the other kind does
// not get it.
class TypedSource
{
public:
    // A null list counts as empty, whatever count says.
    TypedSource(const KPrintfArg* a, int count) : args(a), n(a ? count : 0) {}

    int takeInt(int& v)
    {
        if (next >= n)
            return 0;
        // The entry is used up even when its kind turns out wrong, so later directives still meet
        // their own arguments.
        const KPrintfArg& a = args[next++];
        if (a.isText)
            return 0;
        v = a.value;
        return 1;
    }

    int print(Output& out, const char* directive, KPrintfArgType type)
    {
        using T = KPrintfArgType;
        if (next >= n)
            return 0;
        const KPrintfArg& a = args[next++];
        if (type == T::CountTarget)
            return 1;
        if (a.isText)
        {
            if (type != T::CString)
                return 0;
            // A null text prints as an empty string instead of reaching snprintf.
            out.print(directive, a.text ? a.text : "");
            return 1;
        }
        // Only directives that read an int or unsigned int may get the value. "%ld" or "%f" would
        // make snprintf read another type than the one passed, so they are refused and 0 is
        // returned.
        if (type == T::Int)
            out.print(directive, a.value);
        else if (type == T::UInt)
            out.print(directive, (unsigned int)a.value);
        else
            return 0;
        return 1;
    }

private:
    const KPrintfArg* args;
    int n;
    int next = 0;
};

// Writes v in decimal at s and moves s past it, without a terminator. v must not be negative. The
// digits come out lowest first and are copied back in reverse; the do loop makes 0 give "0".
void appendNumber(char*& s, int v)
{
    char digits[12];
    int n = 0;
    do
    {
        digits[n++] = (char)('0' + v % 10);
        v /= 10;
    } while (v > 0);
    while (n > 0)
        *s++ = digits[--n];
}

// The directive rebuilt with literal numbers in place of stars, the width and precision at most
// limit, and each flag once: at most 1 + 7 + 10 + 1 + 10 + 2 + 1 bytes and a zero.
void buildDirective(char* directive, const KPrintfDirective& d, int width, int precision, int leftAlign,
                    int limit)
{
    char* s = directive;
    *s++ = '%';
    for (const char* f = d.flags; *f; ++f)
        *s++ = *f;
    if (leftAlign && std::strchr(d.flags, '-') == nullptr)
        *s++ = '-';
    // Limiting to the buffer size loses nothing visible, as a field that wide already fills the
    // buffer: with 64 bytes, "%100000d" becomes "%64d". It also keeps snprintf from producing huge
    // fields.
    if (width != KPrintfDirective::kNone)
        appendNumber(s, width < limit ? width : limit);
    if (precision != KPrintfDirective::kNone)
    {
        *s++ = '.';
        appendNumber(s, precision < limit ? precision : limit);
    }
    // The length modifier must be kept, since the source passes the value in the type derived from
    // it.
    for (const char* l = d.length; *l; ++l)
        *s++ = *l;
    *s++ = d.conversion;
    *s = 0;
}

template <class Source>
int formatWith(char* buf, int size, const char* fmt, Source& src)
{
    // Output terminates the buffer on construction, so a null format still leaves an empty string.
    Output out(buf, size);
    if (fmt == nullptr)
        return 0;
    const char* p = fmt;
    while (*p && !out.isFull())
    {
        const char* percent = std::strchr(p, '%');
        if (percent == nullptr)
        {
            out.append(p, std::strlen(p));
            break;
        }
        out.append(p, (size_t)(percent - p));
        KPrintfDirective d = KPrintf::scan(percent);
        // scan's end always lies beyond the '%', so the loop advances on every directive, even on
        // a lone '%' at the end of the format.
        p = d.end;
        if (d.kind == KPrintfDirective::Percent)
        {
            out.append("%", 1);
            continue;
        }
        const size_t rawLength = (size_t)(d.end - d.begin);
        // Unknown, unterminated and positional directives are copied as written and take no
        // argument.
        if (d.kind != KPrintfDirective::Conversion)
        {
            out.append(d.begin, rawLength);
            continue;
        }
        int width = d.width;
        int precision = d.precision;
        int leftAlign = 0;
        if (width == KPrintfDirective::kStar)
        {
            int w = 0;
            if (!src.takeInt(w))
            {
                // The star got no int. The directive is shown raw and its value is not taken, so
                // the next directive continues with the argument after the one tried for the star,
                // if there was one.
                out.append(d.begin, rawLength);
                continue;
            }
            // A negative star width means left alignment; its magnitude is taken without
            // overflowing for INT_MIN.
            leftAlign = w < 0;
            width = w >= 0 ? w : (w == INT_MIN ? INT_MAX : -w);
        }
        if (precision == KPrintfDirective::kStar)
        {
            int pr = 0;
            if (!src.takeInt(pr))
            {
                out.append(d.begin, rawLength);
                continue;
            }
            precision = pr >= 0 ? pr : KPrintfDirective::kNone; // negative: as if omitted
        }
        // The longest directive from buildDirective takes 33 bytes with its zero.
        char directive[48];
        buildDirective(directive, d, width, precision, leftAlign, size);
        if (!src.print(out, directive, d.argType))
            out.append(d.begin, rawLength);
    }
    return out.finish();
}

} // namespace

// fmt must point at a '%'. The parts are read in the order C gives them: argument number, flags,
// width, precision, length, conversion. For "%-08.3lf" that gives flags "-0", width 8, precision
// 3, length "l", conversion 'f' and type Double.
KPrintfDirective KPrintf::scan(const char* fmt)
{
    KPrintfDirective d;
    d.begin = fmt;
    const char* p = fmt + 1;
    if (*p == '%')
    {
        d.kind = KPrintfDirective::Percent;
        d.conversion = '%';
        d.end = p + 1;
        return d;
    }
    int positional = 0;
    // Has to come before flags and width, or the number of "%2$s" would be taken for a width.
    if (int n = argumentNumberLength(p))
    {
        positional = 1;
        p += n;
    }
    int flagCount = 0;
    // Repeated flags are dropped, so at most six are stored however long the run is. A leading 0
    // is taken here, which leaves "%08d" with flag 0 and width 8.
    for (; isFlag(*p); ++p)
        if (std::memchr(d.flags, *p, (size_t)flagCount) == nullptr)
            d.flags[flagCount++] = *p;
    if (*p == '*')
    {
        d.width = KPrintfDirective::kStar;
        ++p;
        if (int n = argumentNumberLength(p))
        {
            positional = 1;
            p += n;
        }
    }
    else if (isDigit(*p))
        d.width = parseDigits(p);
    if (*p == '.')
    {
        ++p;
        if (*p == '*')
        {
            d.precision = KPrintfDirective::kStar;
            ++p;
            if (int n = argumentNumberLength(p))
            {
                positional = 1;
                p += n;
            }
        }
        else
            d.precision = parseDigits(p);
    }
    // The doubled letters are tested first; otherwise "lld" would give length "l" and conversion
    // 'l'.
    if ((p[0] == 'h' || p[0] == 'l') && p[1] == p[0])
    {
        d.length[0] = d.length[1] = p[0];
        p += 2;
    }
    else if (*p != 0 && std::strchr("hljztL", *p) != nullptr)
        d.length[0] = *p++;
    if (*p == 0)
    {
        d.kind = KPrintfDirective::Unterminated;
        // end stays on the terminating zero rather than after it, so a caller that continues from
        // end stops there.
        d.end = p;
        return d;
    }
    d.conversion = *p;
    d.end = p + 1;
    // Argument numbers are recognised but not supported: such a directive keeps its own kind, and
    // formatWith copies it out as text.
    if (positional)
        d.kind = KPrintfDirective::Positional;
    else if (d.conversion == '%')
        d.kind = KPrintfDirective::Unknown; // "%%" was handled above; "%5%" is not C
    else
    {
        d.argType = argTypeFor(d.conversion, d.length);
        d.kind = d.argType == KPrintfArgType::None ? KPrintfDirective::Unknown : KPrintfDirective::Conversion;
    }
    return d;
}

// Lists what a format takes, in order: "*" for each star, then length and conversion. Flags and
// literal widths or precisions are left out, since they take no argument: "%-5d of %*.2lf" gives
// "d", "*", "lf". Directives that are not formatted are entered as their raw text, so they match
// only the same spelling.
std::vector<KString> KPrintf::signature(const char* fmt)
{
    std::vector<KString> entries;
    if (fmt == nullptr)
        return entries;
    for (const char* p = std::strchr(fmt, '%'); p != nullptr; p = std::strchr(p, '%'))
    {
        KPrintfDirective d = scan(p);
        p = d.end;
        switch (d.kind)
        {
        case KPrintfDirective::Percent:
            break;
        case KPrintfDirective::Conversion:
        {
            if (d.width == KPrintfDirective::kStar)
                entries.emplace_back("*");
            if (d.precision == KPrintfDirective::kStar)
                entries.emplace_back("*");
            KString entry(d.length);
            entry.append(d.conversion);
            entries.push_back(entry);
            break;
        }
        case KPrintfDirective::Unterminated:
        case KPrintfDirective::Unknown:
        case KPrintfDirective::Positional:
            entries.emplace_back(d.begin, (int)(d.end - d.begin));
            break;
        }
    }
    return entries;
}

// Stepping with scan keeps "%%n" from counting, because the "%%" is consumed as a pair. Positional
// forms such as "%1$n" do count.
int KPrintf::hasCountDirective(const char* fmt)
{
    if (fmt == nullptr)
        return 0;
    for (const char* p = std::strchr(fmt, '%'); p != nullptr; p = std::strchr(p, '%'))
    {
        KPrintfDirective d = scan(p);
        p = d.end;
        if (d.conversion == 'n' &&
            (d.kind == KPrintfDirective::Conversion || d.kind == KPrintfDirective::Positional))
            return 1;
    }
    return 0;
}

// The arguments must agree in order as well as in type: "%d %s" does not fit "%s %d", nor "%ld"
// fit "%d", while "%5d" fits "%d". A null english has an empty signature and so accepts only
// translations that take no arguments.
int KPrintf::translationFits(const char* english, const char* translation)
{
    if (translation == nullptr || hasCountDirective(translation))
        return 0;
    return signature(english) == signature(translation) ? 1 : 0;
}

// Returns the bytes stored without the zero, not the untruncated length that snprintf would
// report. With a null buffer or a size below 1 nothing is written. The caller still ends its own
// args.
int KPrintf::formatV(char* buf, int size, const char* fmt, va_list args)
{
    if (buf == nullptr || size <= 0)
        return 0;
    VaSource src(args);
    return formatWith(buf, size, fmt, src);
}

// A missing argument or one of the wrong kind leaves its directive visible in the text: "%d" given
// a text prints "%d". Surplus arguments are ignored.
int KPrintf::formatArgs(char* buf, int size, const char* fmt, const KPrintfArg* args, int n)
{
    if (buf == nullptr || size <= 0)
        return 0;
    TypedSource src(args, n);
    return formatWith(buf, size, fmt, src);
}

} // namespace Vn
