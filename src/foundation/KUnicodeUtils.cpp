/*
 * Converts text among UTF-8, UTF-16 and UTF-32 and measures it in units or code points. Decoders
 * and encoders for one code point sit at the bottom; loops templated on Write run them over a
 * source and either store the result or, with Write false, only count it. The public bulk
 * conversions hand both variants to convertOrCount, which picks one by whether the destination is
 * null. A caller therefore counts first, allocates that many units plus one, and converts with the
 * same source limit. Nothing is kept between calls.
 */
#include "KUnicodeUtils.h"

#include <cstring>
#include <cwchar>

namespace Vn
{

static_assert(sizeof(wchar_t) == sizeof(unsigned int), "wchar_t holds UTF-32 code points");

namespace
{

// One UTF-8 sequence; returns the bytes consumed, 0 at the terminator or when avail is too short.
inline int decode8(const unsigned char* s, int avail, unsigned int& cp)
{
    // Zero and negative counts end here, before s[0] is read.
    if (avail <= 0)
        return 0;
    unsigned int lead = s[0];
    if (lead < 0x80)
    {
        // A zero byte consumes nothing, and that 0 is what stops the loops built on this decoder.
        cp = lead;
        return lead != 0 ? 1 : 0;
    }
    // need is the whole sequence length including the lead byte; bits starts with the payload bits
    // of the lead.
    int need;
    unsigned int bits;
    if ((lead & 0xE0) == 0xC0)
    {
        need = 2;
        bits = lead & 0x1F;
    }
    else if ((lead & 0xF0) == 0xE0)
    {
        need = 3;
        bits = lead & 0x0F;
    }
    else if ((lead & 0xF8) == 0xF0)
    {
        need = 4;
        bits = lead & 0x07;
    }
    else
    {
        cp = lead; // stray continuation byte or 0xF8-0xFF
        return 1;
    }
    // Tested before any following byte is read, so decoding never looks past avail.
    if (need > avail)
        return 0;
    for (int i = 1; i < need; ++i)
    {
        unsigned int b = s[i];
        if (b == 0)
        {
            // The text ends inside the sequence: decoding resumes at the zero, which ends it.
            if (i == 1)
            {
                cp = lead;
                return 1;
            }
            // The missing bytes count as zero bits: E1 BA 00 stops at i = 2 with bits 0x7A, giving
            // 0x7A << 6 = 0x1E80 and 2 bytes consumed.
            cp = bits << (6 * (need - i));
            return i;
        }
        // Each following byte adds six bits: E1 BA BF goes 0x1, 0x7A, 0x1EBF.
        bits = (bits << 6) | (b & 0x3F);
    }
    cp = bits;
    return need;
}

// One UTF-16 code point; returns the units consumed, 0 at the terminator or at a cut pair.
inline int decode16(const unsigned short* s, int avail, unsigned int& cp)
{
    if (avail <= 0)
        return 0;
    unsigned int u = s[0];
    if (u == 0)
        return 0;
    if (u < 0xD800 || u > 0xDFFF)
    {
        cp = u;
        return 1;
    }
    // avail is tested first because s[1] may lie outside the counted source.
    if (avail < 2 || s[1] == 0)
        return 0;
    // Ordered so that no intermediate value wraps: the result is always 0x2401 or more.
    cp = ((u - 0xD800) << 10) + s[1] + 0x10000 - 0xDC00;
    // For D83D DE00 the sum is 0xF400 + 0xDE00 + 0x10000 - 0xDC00 = 0x1F600.
    return 2;
}

// Must write exactly as many bytes as len8 reports for the same code point, because destinations
// are sized by a counting pass that uses len8.
inline int encode8(unsigned int cp, unsigned char* out)
{
    if (cp < 0x80)
    {
        if (cp == 0)
            return 0;
        out[0] = (unsigned char)cp;
        return 1;
    }
    if (cp < 0x800)
    {
        out[0] = (unsigned char)(0xC0 | (cp >> 6));
        out[1] = (unsigned char)(0x80 | (cp & 0x3F));
        return 2;
    }
    if (cp <= 0xFFFF)
    {
        // 0x20AC becomes E2 82 AC: the top 4 bits go into the lead, then two groups of 6.
        out[0] = (unsigned char)(0xE0 | (cp >> 12));
        out[1] = (unsigned char)(0x80 | ((cp >> 6) & 0x3F));
        out[2] = (unsigned char)(0x80 | (cp & 0x3F));
        return 3;
    }
    out[0] = (unsigned char)(0xF0 | (cp >> 18));
    out[1] = (unsigned char)(0x80 | ((cp >> 12) & 0x3F));
    out[2] = (unsigned char)(0x80 | ((cp >> 6) & 0x3F));
    out[3] = (unsigned char)(0x80 | (cp & 0x3F));
    return 4;
}

// The counting twin of encode8; the limits of both have to change together.
inline int len8(unsigned int cp)
{
    return cp == 0 ? 0 : cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp <= 0xFFFF ? 3 : 4;
}

// Writes one code point as UTF-16 (a pair above 0xFFFF) at dst[n] when Write; returns the units
// it takes. dst is null when only counting.
template <bool Write>
int encode16(unsigned int cp, unsigned short* dst, int n)
{
    if (cp > 0xFFFF)
    {
        if (Write)
        {
            // 0xD7C0 is 0xD800 minus 0x40, which takes off the 0x10000 offset after the shift by
            // 10. 0x1F600 gives 0xD7C0 + 0x7D = 0xD83D, then 0xDC00 | 0x200 = 0xDE00.
            dst[n] = (unsigned short)(0xD7C0 + (cp >> 10));
            dst[n + 1] = (unsigned short)(0xDC00 | (cp & 0x3FF));
        }
        return 2;
    }
    if (Write)
        dst[n] = (unsigned short)cp;
    return 1;
}

template <bool Write>
int utf8to16(const unsigned char* src, unsigned short* dst, int avail)
{
    int n = 0;
    while (avail > 0)
    {
        unsigned int cp = *src;
        if (cp >= 0x80)
        {
            // The lead is not zero here, so 0 can only mean a sequence that reaches past avail;
            // the text ends before it.
            int k = decode8(src, avail, cp);
            if (k == 0)
                break;
            src += k;
            avail -= k;
        }
        else
        {
            if (cp == 0)
                break;
            ++src;
            --avail;
        }
        n += encode16<Write>(cp, dst, n);
    }
    // The terminator goes after the n counted units and is not part of the result, hence the extra
    // unit a destination needs.
    if (Write)
        dst[n] = 0;
    return n;
}

// Decodes the whole source into code points with the given one-sequence decoder.
template <bool Write, typename Src, int (*Decode)(const Src*, int, unsigned int&)>
int decodeTo32(const Src* src, unsigned int* dst, int avail)
{
    int n = 0;
    unsigned int cp;
    // cp holds a decoded value only while k is not 0, so the body runs after that test and the
    // step uses the same k.
    for (int k; (k = Decode(src, avail, cp)) != 0; src += k, avail -= k)
    {
        if (Write)
            dst[n] = cp;
        ++n;
    }
    if (Write)
        dst[n] = 0;
    return n;
}

template <bool Write>
int utf8to32(const unsigned char* src, unsigned int* dst, int avail)
{
    return decodeTo32<Write, unsigned char, decode8>(src, dst, avail);
}

template <bool Write>
int utf16to8(const unsigned short* src, unsigned char* dst, int avail)
{
    int n = 0;
    unsigned int cp;
    // decode16 never delivers code point 0 with a non-zero k, so each pass adds at least one byte.
    for (int k; (k = decode16(src, avail, cp)) != 0; src += k, avail -= k)
        n += Write ? encode8(cp, dst + n) : len8(cp);
    if (Write)
        dst[n] = 0;
    return n;
}

template <bool Write>
int utf32to8(const unsigned int* src, unsigned char* dst, int avail)
{
    int n = 0;
    // The count is tested before the unit is read, so a source without a terminator is not read
    // past its limit.
    for (; avail > 0 && *src != 0; ++src, --avail)
        n += Write ? encode8(*src, dst + n) : len8(*src);
    if (Write)
        dst[n] = 0;
    return n;
}

template <bool Write>
int utf16to32(const unsigned short* src, unsigned int* dst, int avail)
{
    return decodeTo32<Write, unsigned short, decode16>(src, dst, avail);
}

template <bool Write>
int utf32to16(const unsigned int* src, unsigned short* dst, int avail)
{
    int n = 0;
    for (; avail > 0 && *src != 0; ++src, --avail)
        n += encode16<Write>(*src, dst, n);
    if (Write)
        dst[n] = 0;
    return n;
}

template <typename T>
int unitLen(const T* s, int max)
{
    if (s == nullptr)
        return 0;
    int n = 0;
    // The bound comes first here too: s[max] is never touched.
    while (n < max && s[n] != 0)
        ++n;
    return n;
}

// The common frame of the bulk conversions: a null source gives 0 (and an empty destination),
// a null destination only counts.
template <typename Src, typename Dst>
int convertOrCount(const Src* src, Dst* dst, int avail, int (*write)(const Src*, Dst*, int),
                   int (*count)(const Src*, Dst*, int))
{
    if (src == nullptr)
    {
        if (dst)
            dst[0] = 0;
        return 0;
    }
    return dst ? write(src, dst, avail) : count(src, nullptr, avail);
}

} // namespace

int KUnicodeUtils::len(const unsigned char* s)
{
    return s ? (int)std::strlen((const char*)s) : 0;
}

int KUnicodeUtils::len(const unsigned char* s, int max)
{
    // max must be positive before the cast; a negative value would turn into a huge size_t.
    return (s && max > 0) ? (int)::strnlen((const char*)s, (size_t)max) : 0;
}

int KUnicodeUtils::len(const unsigned short* s)
{
    // The largest int serves as "no limit", so only the zero unit stops the scan.
    return unitLen(s, 0x7FFFFFFF);
}

int KUnicodeUtils::len(const unsigned short* s, int max)
{
    return unitLen(s, max);
}

int KUnicodeUtils::len(const unsigned int* s)
{
    return unitLen(s, 0x7FFFFFFF);
}

int KUnicodeUtils::len(const unsigned int* s, int max)
{
    return unitLen(s, max);
}

int KUnicodeUtils::len(const wchar_t* s)
{
    return s ? (int)std::wcslen(s) : 0;
}

int KUnicodeUtils::len(const wchar_t* s, int max)
{
    return unitLen(s, max);
}

// A dry run of the UTF-8 to UTF-32 conversion, so malformed bytes count just as they would
// convert. The bytes 61 E1 BA BF give 2.
int KUnicodeUtils::uniLen(const unsigned char* s)
{
    return s ? utf8to32<false>(s, nullptr, 0x7FFFFFFF) : 0;
}

int KUnicodeUtils::uniLen(const unsigned short* s)
{
    return s ? utf16to32<false>(s, nullptr, 0x7FFFFFFF) : 0;
}

int KUnicodeUtils::uniLen(const unsigned int* s)
{
    return len(s);
}

int KUnicodeUtils::uniLen(const wchar_t* s)
{
    return len(s);
}

int KUnicodeUtils::convert8to16(const unsigned char* src, unsigned short* dst, int maxBytes)
{
    return convertOrCount(src, dst, maxBytes, utf8to16<true>, utf8to16<false>);
}

int KUnicodeUtils::convert8to32(const unsigned char* src, unsigned int* dst, int maxBytes)
{
    return convertOrCount(src, dst, maxBytes, utf8to32<true>, utf8to32<false>);
}

int KUnicodeUtils::convert16to8(const unsigned short* src, unsigned char* dst, int maxUnits)
{
    return convertOrCount(src, dst, maxUnits, utf16to8<true>, utf16to8<false>);
}

int KUnicodeUtils::convert32to8(const unsigned int* src, unsigned char* dst, int maxCodePoints)
{
    return convertOrCount(src, dst, maxCodePoints, utf32to8<true>, utf32to8<false>);
}

int KUnicodeUtils::convert16to32(const unsigned short* src, unsigned int* dst, int maxUnits)
{
    return convertOrCount(src, dst, maxUnits, utf16to32<true>, utf16to32<false>);
}

int KUnicodeUtils::convert32to16(const unsigned int* src, unsigned short* dst, int maxCodePoints)
{
    return convertOrCount(src, dst, maxCodePoints, utf32to16<true>, utf32to16<false>);
}

// With a null out only the length is returned.
int KUnicodeUtils::convert32to8(unsigned int cp, unsigned char* out)
{
    return out ? encode8(cp, out) : len8(cp);
}

int KUnicodeUtils::convert8to32(const unsigned char* src, int avail, unsigned int* out)
{
    if (src == nullptr)
        return 0;
    unsigned int cp = 0;
    int k = decode8(src, avail, cp);
    // out may be null to measure a sequence, and it keeps its old value when nothing was decoded.
    if (k != 0 && out != nullptr)
        *out = cp;
    return k;
}

int KUnicodeUtils::utf32_len8(unsigned int cp)
{
    return len8(cp);
}

// Classifies the lead as decode8 does, but cannot tell whether the announced bytes are really
// there.
int KUnicodeUtils::utf8_len8(unsigned char lead)
{
    if (lead < 0x80)
        return lead != 0 ? 1 : 0;
    if ((lead & 0xE0) == 0xC0)
        return 2;
    if ((lead & 0xF0) == 0xE0)
        return 3;
    if ((lead & 0xF8) == 0xF0)
        return 4;
    return 1;
}

int KUnicodeUtils::utf8CompleteLength(const char* s, int len)
{
    if (s == nullptr || len <= 0)
        return 0;
    // Steps back from the last byte to the lead of the final character. Three steps suffice, as
    // the longest sequence has three following bytes.
    int i = len - 1;
    for (int back = 0; i >= 0 && back < 3 && ((unsigned char)s[i] & 0xC0) == 0x80; ++back)
        --i;
    // Only continuation bytes were found, with no lead to cut at, so the text is kept whole.
    if (i < 0)
        return len;
    unsigned char lead = (unsigned char)s[i];
    int need = 1;
    if (lead >= 0xF0 && lead <= 0xF7)
        need = 4;
    else if (lead >= 0xE0 && lead <= 0xEF)
        need = 3;
    else if (lead >= 0xC0 && lead <= 0xDF)
        need = 2;
    // For 61 E1 BA with len 3, i stops at 1, need is 3 and only 2 bytes are present, so the result
    // is 1 and just the 61 is kept.
    return (len - i < need) ? i : len;
}

} // namespace Vn
