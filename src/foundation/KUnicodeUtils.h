#pragma once

namespace Vn
{

// Conversions among UTF-8, UTF-16 and UTF-32 (wchar_t is 32 bits wide) for KString and its users.
//
// Every bulk operation follows one contract: a null source yields 0 (and an empty destination);
// a null destination only counts; a non-null destination always receives a terminating zero and
// must hold the counted units plus that zero (size it with a counting call first). Counts
// ("max...") limit how many source units are read; reading also stops at a zero unit, so pass
// KString::kWhole (0x7FFFFFFF) for a zero-terminated source. A negative count reads nothing.
//
// Malformed input is decoded, never rejected:
// - UTF-8: the lead byte announces the length; a stray byte (0x80-0xBF, 0xF8-0xFF) is one code
//   point of its own value; following bytes are not checked, only their low 6 bits are used; a
//   zero among them ends the text (a lead byte directly followed by zero is the lead byte's value,
//   otherwise the missing bits are zero); when the count ends inside a sequence, decoding stops
//   before it. Overlong forms and surrogate values pass as they come.
// - UTF-16: any unit 0xD800-0xDFFF starts a pair with whatever unit follows; a pair cut by the
//   count or by a zero unit is dropped.
// - Encoding: code point 0 ends the input; code points above 0x10FFFF keep the UTF-8 lead
//   0xF0 | (cp >> 18) and the UTF-16 pair formula, truncated to the unit width.
class KUnicodeUtils
{
public:
    // Units before the zero; the forms with max stop after max units (max <= 0 gives 0).
    static int len(const unsigned char* s);
    static int len(const unsigned char* s, int max);
    static int len(const unsigned short* s);
    static int len(const unsigned short* s, int max);
    static int len(const unsigned int* s);
    static int len(const unsigned int* s, int max);
    static int len(const wchar_t* s);
    static int len(const wchar_t* s, int max);

    // Code points of a zero-terminated text.
    // The number of bytes of s[0 .. len) that leaves no partial UTF-8 character at the end: len,
    // or the position of a lead byte whose sequence reaches past len. Bytes that are not UTF-8
    // are kept as they are. For cutting texts to a byte limit.
    static int utf8CompleteLength(const char* s, int len);

    static int uniLen(const unsigned char* s);
    static int uniLen(const unsigned short* s);
    static int uniLen(const unsigned int* s);
    static int uniLen(const wchar_t* s);

    // Results count the units written (or counted), without the terminating zero.
    static int convert8to16(const unsigned char* src, unsigned short* dst, int maxBytes);
    static int convert8to32(const unsigned char* src, unsigned int* dst, int maxBytes);
    static int convert16to8(const unsigned short* src, unsigned char* dst, int maxUnits);
    static int convert32to8(const unsigned int* src, unsigned char* dst, int maxCodePoints);
    static int convert16to32(const unsigned short* src, unsigned int* dst, int maxUnits);
    static int convert32to16(const unsigned int* src, unsigned short* dst, int maxCodePoints);

    // Encodes one code point into out (room for 4 bytes, no terminator written); returns the
    // bytes written, 0 for code point 0.
    static int convert32to8(unsigned int cp, unsigned char* out);
    // Decodes one sequence of at most avail bytes into out; returns the bytes consumed, 0 when
    // avail is too short for the announced sequence or src is at its terminator.
    static int convert8to32(const unsigned char* src, int avail, unsigned int* out);

    // UTF-8 length of one code point (0 for code point 0), and the length a lead byte announces
    // (0 for the terminator, 1 for a stray byte).
    static int utf32_len8(unsigned int cp);
    static int utf8_len8(unsigned char lead);
};

} // namespace Vn
