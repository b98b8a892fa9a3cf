/*
 * Free functions for comparing, splitting, parsing and converting strings, over KString, wide
 * strings and plain C strings. Many only forward to a KString method; the logic kept here is
 * prefix and suffix matching, token splitting, number parsing and the wide conversions. Numbers in
 * text go through two private readers, readHex and readStrictDecimal, and the public variants
 * differ in how they report a failure. Positions in StrStartsWithPos and HexToIntPos start at 1,
 * while the cursor of ExtractTokenizedString starts at 0. The k-prefixed helpers wrap the C
 * library and accept null pointers.
 */
#include "StringUtils.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <cwctype>
#include <strings.h>

namespace Vn
{

// Indexed by a value of 0 to 15; the 17th element is the terminating zero.
const char HexDigits[17] = "0123456789ABCDEF";

int SameString(const KString& a, const KString& b)
{
    return std::strcmp(a.c_str(), b.c_str()) == 0 ? 1 : 0;
}

int CompareString(const KString& a, const KString& b)
{
    return std::strcmp(a.c_str(), b.c_str());
}

int CompareText(const KString& a, const KString& b)
{
    return a.compareWith(b, 1);
}

int StrStartsWith(const KString& s, const KString& prefix, int ignoreCase)
{
    return StrStartsWithPos(s, prefix, 1, ignoreCase);
}

// Tests whether sub stands in s at the 1-based pos; 0 means the same as 1. For "abcdef", "cd" and
// pos 3, start is 2 and the two bytes there match.
int StrStartsWithPos(const KString& s, const KString& sub, int pos, int ignoreCase)
{
    if (pos < 0)
        return 0;
    const int start = pos == 0 ? 0 : pos - 1;
    const int subLen = sub.length();
    // Also rejects a start beyond the end, where the difference is negative. An empty sub exactly
    // at the end still matches.
    if (s.length() - start < subLen)
        return 0;
    const char* at = s.c_str() + start;
    const int cmp = ignoreCase ? strncasecmp(at, sub.c_str(), static_cast<size_t>(subLen))
                               : std::strncmp(at, sub.c_str(), static_cast<size_t>(subLen));
    return cmp == 0 ? 1 : 0;
}

int StrEndsWith(const KString& s, const KString& suffix, int ignoreCase)
{
    const int len = s.length();
    const int suffixLen = suffix.length();
    if (len < suffixLen)
        return 0;
    // Turns the suffix into a positioned match: "song.mid" with ".mid" has lengths 8 and 4, so pos
    // is 5.
    return StrStartsWithPos(s, suffix, len - suffixLen + 1, ignoreCase);
}

int StrEndsWith(const KString& s, char c, int ignoreCase)
{
    return s.endsWith(c, ignoreCase);
}

char UpCase(char c)
{
    return KString::upCase(c);
}

char LoCase(char c)
{
    return KString::loCase(c);
}

KString UpperCase(const KString& s)
{
    return s.toUpper();
}

KString LowerCase(const KString& s)
{
    return s.toLower();
}

KString Trim(const KString& s)
{
    return s.trim();
}

KString RemoveQuotes(const KString& s)
{
    return s.removeQuotes();
}

// Returns the text from pos up to the next sep and leaves pos on that separator, or at the length
// when there is none. The caller must step over the separator before the next call: in "a;b" the
// first call gives "a" with pos 1, and only pos 2 gives "b".
KString ExtractTokenizedString(const KString& s, int& pos, char sep)
{
    const int len = s.length();
    // pos equal to the length is allowed and yields an empty token; anything outside is set to the
    // length, so a loop that tests for the end stops.
    if (pos < 0 || pos > len)
    {
        pos = len;
        return KString();
    }
    const int start = pos;
    const void* hit = std::memchr(s.c_str() + start, sep, static_cast<size_t>(len - start));
    pos = hit ? static_cast<int>(static_cast<const char*>(hit) - s.c_str()) : len;
    return s.substr(start, pos - start);
}

KString EscapeString(const KString& s)
{
    return s.escape(0);
}

KString UnEscapeString(const KString& s)
{
    return s.unescape();
}

KString formatMidiMessage(const unsigned char* bytes, int n)
{
    return KString::toHexDump(bytes, n);
}

KString ExtractFileName(const KString& s)
{
    return s.extractFileName();
}

KString ExtractFileNameWithoutExtension(const KString& s)
{
    return s.extractFileNameWithoutExtension();
}

KString ExtractFileExtension(const KString& s)
{
    return s.extractFileExtension();
}

KString RemoveFileExtension(const KString& s)
{
    return s.removeFileExtension();
}

KString ChangeFileExt(const KString& s, const KString& ext)
{
    return s.changeFileExt(ext);
}

KString ExtractFileDir(const KString& s)
{
    const int slash = s.lastIndexOf('/');
    if (slash < 0)
        return KString();
    // The root keeps its slash: "/a.txt" gives "/", while "dir/a.txt" gives "dir" and a bare file
    // name gives an empty string.
    if (slash == 0)
        return KString("/");
    return s.substr(0, slash);
}

KString AddLastBackSlash(const KString& s)
{
    // An empty path stays empty and is not handed to addLastBackSlash.
    if (s.isEmpty())
        return KString();
    return s.addLastBackSlash();
}

// Returns -1 for every other character, the zero byte included; readHex relies on that to stop at
// the end of the text.
int HexToInt(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

namespace
{

// Reads hex digits from text until the terminator or, when limit >= 0, until limit digits have
// been read. Returns 0 at a non-hex byte (the terminator counts as one when limit is not reached).
// Unsigned arithmetic: a number longer than 8 digits keeps its low 32 bits.
int readHex(const char* text, int limit, int& out)
{
    unsigned value = 0;
    // With a negative limit an empty text runs no step and succeeds with 0.
    for (int i = 0; limit < 0 ? text[i] != 0 : i < limit; ++i)
    {
        const int digit = HexToInt(text[i]); // the terminator is no digit: reading stops there
        if (digit < 0)
            return 0;
        // Each digit moves the earlier ones up four bits: "1F" goes 0x1, then 0x10 | 0xF = 31.
        value = (value << 4) | static_cast<unsigned>(digit);
    }
    // Written only on success, so a caller's preset value survives a failure.
    out = static_cast<int>(value);
    return 1;
}

// Decimal digits with an optional leading "-" and nothing else; "" and "-" give 0.
int readStrictDecimal(const char* text, int& out)
{
    // Serves both as the sign and as the number of characters to skip, 0 or 1.
    const int negative = text[0] == '-';
    unsigned value = 0;
    for (const char* p = text + negative; *p; ++p)
    {
        if (*p < '0' || *p > '9')
            return 0;
        value = value * 10u + static_cast<unsigned>(*p - '0');
    }
    // Negating in unsigned arithmetic lets "-2147483648" through without signed overflow.
    out = static_cast<int>(negative ? 0u - value : value);
    return 1;
}

} // namespace

// -1 marks a failure but is also the value of "FFFFFFFF"; the HexToIntPos form with out tells the
// two apart.
int HexToInt(const KString& s)
{
    return HexToIntD(s, -1);
}

// def is returned only for a non-hex character; an empty string gives 0.
int HexToIntD(const KString& s, int def)
{
    int value = 0;
    return readHex(s.c_str(), -1, value) ? value : def;
}

int HexToIntPos(const KString& s, int pos, int n)
{
    int value = 0;
    return HexToIntPos(s, pos, n, value) ? value : -1;
}

// Reads exactly n digits from the 1-based pos: "1A2F" with pos 3 and n 2 gives 0x2F = 47. Fewer
// than n digits before the end is a failure, and out is then 0.
int HexToIntPos(const KString& s, int pos, int n, int& out)
{
    out = 0;
    // pos may point just behind the last character: n <= 0 then succeeds with 0, and a positive n
    // fails at the terminator.
    if (pos < 1 || pos - 1 > s.length())
        return 0;
    if (n <= 0)
        return 1;
    return readHex(s.c_str() + (pos - 1), n, out);
}

KString IntToHex(int v)
{
    return KString::toHex(static_cast<unsigned int>(v));
}

KString IntToHex(int v, int minDigits)
{
    return KString::toHex(static_cast<unsigned int>(v), minDigits);
}

// Pads with zeros up to minDigits and drops the high digits beyond maxDigits, which wins if the
// two conflict. 10 with 4 and 8 gives "000A"; 0x1234 with 1 and 2 gives "34".
KString IntToHexLen(int v, int minDigits, int maxDigits)
{
    // Eight is both the size of the digits buffer and the number of hex digits in a 32-bit int.
    if (maxDigits < 1 || maxDigits > 8)
        maxDigits = 8;
    if (minDigits < 1)
        minDigits = 1;
    char digits[8];
    int count = 0;
    // The body runs at least once, so 0 gives "0".
    do
    {
        digits[count++] = HexDigits[v & 0xF];
        v >>= 4; // arithmetic: a negative value never reaches 0 and fills all maxDigits
    } while (count < maxDigits && (count < minDigits || v != 0));

    char text[9];
    // The digits were collected lowest first and are turned round here; text gets no terminator,
    // so count must go along.
    for (int i = 0; i < count; ++i)
        text[i] = digits[count - 1 - i];
    return KString(text, count);
}

// Lenient, as atoi is: leading blanks are skipped and reading stops at the first non-digit, so
// "12ab" gives 12, where StrToIntDef returns its default.
int StrToInt(const KString& s)
{
    return std::atoi(s.c_str());
}

int StrToIntDef(const KString& s, int def)
{
    int value = 0;
    return readStrictDecimal(s.c_str(), value) ? value : def;
}

// out is left untouched when the text is not a number.
int StrToInt(const KString& s, int& out)
{
    return readStrictDecimal(s.c_str(), out);
}

int StrToInt(char c)
{
    return KString::parseIntChar(c);
}

int IsNumberChar(char c)
{
    // The cast matters: a negative char is outside the range the ctype functions accept.
    return std::isdigit(static_cast<unsigned char>(c)) ? 1 : 0;
}

int IsHexNumberChar(char c)
{
    return std::isxdigit(static_cast<unsigned char>(c)) ? 1 : 0;
}

int IsLetterOrNumberChar(char c)
{
    return KString::isLetterOrNumberChar(c);
}

int IsWhiteSpace(char c)
{
    return KString::isWhiteSpace(c);
}

int GetWStringLength(const wchar_t* s)
{
    return s ? static_cast<int>(std::wcslen(s)) : 0;
}

std::wstring WStringFrom(const KString& s)
{
    const char* src = s.c_str();
    std::mbstate_t state{};
    // A null destination makes this call only measure. The bytes are read in the encoding of the
    // current C locale, and a sequence invalid there gives -1 and so an empty result.
    const size_t count = std::mbsrtowcs(nullptr, &src, 0, &state);
    if (count == static_cast<size_t>(-1) || count == 0)
        return std::wstring();
    std::wstring result(count, L'\0');
    // The second pass starts over, so the source pointer and the conversion state are both reset.
    src = s.c_str();
    state = std::mbstate_t{};
    if (std::mbsrtowcs(&result[0], &src, count, &state) != count)
        return std::wstring();
    return result;
}

KString StringFrom(const wchar_t* s)
{
    if (!s || !*s)
        return KString();
    const wchar_t* src = s;
    std::mbstate_t state{};
    const size_t count = std::wcsrtombs(nullptr, &src, 0, &state);
    // The count must also fit the int length that KString takes.
    if (count == static_cast<size_t>(-1) || count == 0 || count > static_cast<size_t>(KString::kWhole))
        return KString();
    std::string bytes(count, '\0');
    src = s;
    state = std::mbstate_t{};
    if (std::wcsrtombs(&bytes[0], &src, count, &state) != count)
        return KString();
    return KString(bytes.data(), static_cast<int>(count));
}

KString StringFrom(const std::wstring& s)
{
    // Goes through the C string, so text after an embedded zero is dropped.
    return StringFrom(s.c_str());
}

int StrStartsWith(const std::wstring& s, const std::wstring& prefix, int ignoreCase)
{
    if (ignoreCase)
        return StrStartsWith(KString(s.c_str()), KString(prefix.c_str()), 1);
    // An s shorter than the prefix differs at its terminator, so no length check is needed.
    return std::wcsncmp(s.c_str(), prefix.c_str(), prefix.size()) == 0 ? 1 : 0;
}

// ---- C string helpers

int kstrlen(const char* s)
{
    return s ? static_cast<int>(std::strlen(s)) : 0;
}

int kstrlen(const char* s, int n)
{
    if (!s)
        return 0;
    if (n <= 0)
        return n;
    return static_cast<int>(strnlen(s, static_cast<size_t>(n)));
}

int kstrcmp(const char* a, const char* b)
{
    // Null compares like an empty string, so two nulls are equal.
    return std::strcmp(a ? a : "", b ? b : "");
}

int kstrncmp(const char* a, const char* b, int n)
{
    if (n <= 0)
        return 0;
    return std::strncmp(a ? a : "", b ? b : "", static_cast<size_t>(n));
}

const char* kstrstr(const char* s, const char* find)
{
    if (!s || !find)
        return nullptr;
    return std::strstr(s, find);
}

const char* kstrchr(const char* s, int c)
{
    return s ? std::strchr(s, c) : nullptr;
}

const char* kstrrchr(const char* s, int c)
{
    return s ? std::strrchr(s, c) : nullptr;
}

char* kstrcpy(char* dst, const char* src)
{
    // dst must have room for src and its zero; a null on either side leaves dst as it is.
    if (dst && src)
        std::strcpy(dst, src);
    return dst;
}

char* kstrcat(char* dst, const char* src)
{
    // dst must already be terminated and have room for both texts.
    if (dst && src)
        std::strcat(dst, src);
    return dst;
}

char* kstrncpy(char* dst, const char* src, int size)
{
    if (!dst || !src || size <= 0)
        return dst;
    // size is the whole room in dst, so one byte is kept for the zero: "hello" with size 4 gives
    // "hel". Unlike strncpy, the result is always terminated and the rest is not padded.
    const size_t n = strnlen(src, static_cast<size_t>(size - 1));
    std::memcpy(dst, src, n);
    dst[n] = 0;
    return dst;
}

void* kmemcpy(void* dst, const void* src, int n)
{
    // The two ranges must not overlap, as memcpy requires.
    if (dst && src && n > 0)
        std::memcpy(dst, src, static_cast<size_t>(n));
    return dst;
}

void* kmemset(void* dst, int value, int n)
{
    if (dst && n > 0)
        std::memset(dst, value, static_cast<size_t>(n));
    return dst;
}

int kmemcmp(const void* a, const void* b, int n)
{
    // Equal pointers include two nulls; after this test a single null sorts before any block.
    if (n <= 0 || a == b)
        return 0;
    if (!a)
        return -1;
    if (!b)
        return 1;
    return std::memcmp(a, b, static_cast<size_t>(n));
}

void ksort(void* base, size_t count, size_t size, int (*compare)(const void*, const void*))
{
    // Elements that compare equal may end up in any order, as qsort is not stable.
    if (base && count > 1 && size > 0 && compare)
        std::qsort(base, count, size, compare);
}

char ktolower(char c)
{
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

char ktoupper(char c)
{
    return static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
}

wchar_t ktolower(wchar_t c)
{
    return static_cast<wchar_t>(std::towlower(static_cast<std::wint_t>(c)));
}

wchar_t ktoupper(wchar_t c)
{
    return static_cast<wchar_t>(std::towupper(static_cast<std::wint_t>(c)));
}

void ktolower(char* s)
{
    // Changes the text in place, byte by byte, so its length stays the same; null is ignored.
    for (; s && *s; ++s)
        *s = ktolower(*s);
}

void ktoupper(char* s)
{
    for (; s && *s; ++s)
        *s = ktoupper(*s);
}

void ktolower(wchar_t* s)
{
    for (; s && *s; ++s)
        *s = ktolower(*s);
}

void ktoupper(wchar_t* s)
{
    for (; s && *s; ++s)
        *s = ktoupper(*s);
}

int kiswalnum(wchar_t c)
{
    // iswalnum may return any non-zero value; callers get exactly 1 or 0.
    return std::iswalnum(static_cast<std::wint_t>(c)) ? 1 : 0;
}

} // namespace Vn
