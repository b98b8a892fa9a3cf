/*
 * Checks conversions between UTF-8, UTF-16 and UTF-32 with fixed tables, hand-picked limits and
 * one seeded random text. The decode and encode helpers call a conversion twice, first with a null
 * destination to get the size, then with a buffer of that size plus two, and compare the counts,
 * the terminator and a guard element. Input ends at a zero element or at the caller's count,
 * whichever comes first, so the helpers that encode append a zero to their copy. The tables also
 * pin how malformed input is decoded, so a stricter decoder would fail here.
 */
#include "KUnicodeUtils.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

using Vn::KUnicodeUtils;

namespace
{

// The largest int, used as a count that no input here reaches, so the terminating zero is what
// ends the conversion.
constexpr int kWhole = 0x7FFFFFFF;

// Decodes bytes with the counting pass and the writing pass and checks that both agree.
std::vector<unsigned int> decode8(const std::string& bytes, int maxBytes = kWhole)
{
    const unsigned char* src = (const unsigned char*)bytes.c_str();
    int count = KUnicodeUtils::convert8to32(src, nullptr, maxBytes);
    // The two extra slots hold the terminator and a guard value. For a count of 1, out[1] must
    // become 0 and out[2] must keep 0xDEADBEEF.
    std::vector<unsigned int> out((size_t)count + 2, 0xDEADBEEF);
    int written = KUnicodeUtils::convert8to32(src, out.data(), maxBytes);
    EXPECT_EQ(count, written);
    EXPECT_EQ(0u, out[(size_t)count]) << "terminator";
    EXPECT_EQ(0xDEADBEEF, out[(size_t)count + 1]) << "wrote past the counted size";
    // Drops the terminator and the guard so that callers can compare the result with a plain list
    // of code points.
    out.resize((size_t)count);
    return out;
}

// The same double pass for UTF-16 input. The units must contain a closing 0 unless maxUnits stops
// the reading earlier, because the vector's size is not passed on.
std::vector<unsigned int> decode16(const std::vector<unsigned short>& units, int maxUnits = kWhole)
{
    int count = KUnicodeUtils::convert16to32(units.data(), nullptr, maxUnits);
    std::vector<unsigned int> out((size_t)count + 2, 0xDEADBEEF);
    int written = KUnicodeUtils::convert16to32(units.data(), out.data(), maxUnits);
    EXPECT_EQ(count, written);
    EXPECT_EQ(0u, out[(size_t)count]);
    EXPECT_EQ(0xDEADBEEF, out[(size_t)count + 1]);
    out.resize((size_t)count);
    return out;
}

std::string encode8(const std::vector<unsigned int>& cps)
{
    // Works on a copy because a closing 0 has to be appended; convert32to8 is given no length
    // apart from kWhole and would otherwise read past the vector.
    std::vector<unsigned int> src(cps);
    src.push_back(0);
    int count = KUnicodeUtils::convert32to8(src.data(), nullptr, kWhole);
    // The guard here is 0x55, a nonzero byte, so a second terminator written too far would be
    // noticed.
    std::string out((size_t)count + 2, '\x55');
    int written = KUnicodeUtils::convert32to8(src.data(), (unsigned char*)&out[0], kWhole);
    EXPECT_EQ(count, written);
    EXPECT_EQ('\0', out[(size_t)count]);
    EXPECT_EQ('\x55', out[(size_t)count + 1]);
    out.resize((size_t)count);
    return out;
}

// Returns the units without their terminator. A caller that feeds the result back into a decoder
// has to append a 0 first.
std::vector<unsigned short> encode16(const std::vector<unsigned int>& cps)
{
    std::vector<unsigned int> src(cps);
    src.push_back(0);
    int count = KUnicodeUtils::convert32to16(src.data(), nullptr, kWhole);
    std::vector<unsigned short> out((size_t)count + 2, 0x5555);
    int written = KUnicodeUtils::convert32to16(src.data(), out.data(), kWhole);
    EXPECT_EQ(count, written);
    EXPECT_EQ(0, out[(size_t)count]);
    EXPECT_EQ(0x5555, out[(size_t)count + 1]);
    out.resize((size_t)count);
    return out;
}

} // namespace

TEST(KUnicodeUtilsTest, DecodesUtf8IncludingMalformedInput)
{
    struct Case
    {
        const char* what;
        std::string bytes;
        std::vector<unsigned int> cps;
    };
    // Payload bits are joined without looking at the marker bits of the following bytes. For E9 7A
    // 7A that is 9 << 12, plus 3A << 6, plus 3A, which gives 9EBA. When the terminator cuts a
    // sequence after at least one following byte, the absent bits count as zero: E2 82 gives 2000
    // + 80 = 2080. A lead with nothing behind it stands for its own value.
    const Case cases[] = {
        {"ascii", "Ab", {0x41, 0x62}},
        {"two bytes", "\xC3\xA9", {0xE9}},
        {"three bytes", "\xE2\x82\xAC", {0x20AC}},
        {"four bytes", "\xF0\x9F\x8E\xB5", {0x1F3B5}},
        {"lone latin-1 byte before the terminator", "a\xE9", {0x61, 0xE9}},
        {"latin-1 byte takes the next bytes as its sequence", "\xE9zz", {0x9EBA}},
        {"stray continuation byte", "\x80", {0x80}},
        {"0xF8-0xFF are single bytes", "\xF8\xFF", {0xF8, 0xFF}},
        {"lead directly before the terminator", "\xC3", {0xC3}},
        {"three-byte lead cut after one byte", "\xE2\x82", {0x2080}},
        {"four-byte lead cut after two bytes", "x\xF0\x9F\x8E", {0x78, 0x1F380}},
        {"following bytes are not checked", "\xC3\x41", {0xC1}},
        {"surrogate values pass", "\xED\xA0\x80", {0xD800}},
        {"overlong form passes", "\xC1\x81", {0x41}},
        {"empty", "", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.cps, decode8(c.bytes)) << c.what;
}

// A cut made by the count behaves differently from a cut made by the terminator: the incomplete
// sequence yields no code point at all, not even a partial one.
TEST(KUnicodeUtilsTest, Utf8CountStopsBeforeACutSequence)
{
    // The caller's count ends inside a sequence: decoding stops in front of it.
    EXPECT_EQ((std::vector<unsigned int>{}), decode8("\xC3\xA9", 1));
    // The euro sign needs bytes 2 to 4, so a count of 3 leaves only the "a", while the next check
    // with a count of 4 takes both.
    EXPECT_EQ((std::vector<unsigned int>{0x61}), decode8("a\xE2\x82\xAC", 3));
    // The literal is split because "b" is a hexadecimal digit and would otherwise be read as part
    // of the \xAC escape.
    EXPECT_EQ((std::vector<unsigned int>{0x61, 0x20AC}), decode8("a\xE2\x82\xAC"
                                                                 "b",
                                                                 4));
    EXPECT_EQ((std::vector<unsigned int>{}), decode8("abc", 0));
    EXPECT_EQ((std::vector<unsigned int>{}), decode8("abc", -5));

    // The same through the UTF-16 path.
    const unsigned char* src = (const unsigned char*)"\xF0\x9F\x8E\xB5";
    // Three of the four bytes give nothing; with the fourth the code point 1F3B5 becomes a
    // surrogate pair, hence 2 units.
    EXPECT_EQ(0, KUnicodeUtils::convert8to16(src, nullptr, 3));
    EXPECT_EQ(2, KUnicodeUtils::convert8to16(src, nullptr, 4));
}

TEST(KUnicodeUtilsTest, DecodesOneSequence)
{
    // Here avail is the number of bytes that may be read and consumed is the returned number of
    // bytes used. A return of 0 means that no character was decoded: the text is at its end, or
    // avail is too small for the sequence.
    struct Case
    {
        std::string bytes;
        int avail;
        int consumed;
        unsigned int cp;
    };
    // C3 A9 with one byte available returns 0, since more bytes may follow, but C3 followed by the
    // terminator is final and returns 1 with the value C3. For E2 82 the result is 2, so the
    // terminator is not counted as consumed.
    const Case cases[] = {
        {"A", kWhole, 1, 0x41},    {"\xC3\xA9", 2, 2, 0xE9},
        {"\xC3\xA9", 1, 0, 0},     {"\xE2\x82\xAC", kWhole, 3, 0x20AC},
        {"\xC3", kWhole, 1, 0xC3}, {"\xE2\x82", kWhole, 2, 0x2080},
        {"", kWhole, 0, 0},        {"A", 0, 0, 0},
    };
    for (const Case& c : cases)
    {
        unsigned int cp = 0;
        EXPECT_EQ(c.consumed,
                  KUnicodeUtils::convert8to32((const unsigned char*)c.bytes.c_str(), c.avail, &cp))
            << c.bytes;
        EXPECT_EQ(c.cp, cp) << c.bytes;
    }
    // A nonzero start value is needed to show that a null source leaves the output alone; the loop
    // above starts at 0 and could not tell.
    unsigned int untouched = 7;
    EXPECT_EQ(0, KUnicodeUtils::convert8to32(nullptr, 4, &untouched));
    EXPECT_EQ(7u, untouched);
}

TEST(KUnicodeUtilsTest, DecodesUtf16Pairs)
{
    struct Case
    {
        const char* what;
        std::vector<unsigned short> units;
        int max;
        std::vector<unsigned int> cps;
    };
    // The value is 10000 + ((first - D800) << 10) + (second - DC00), in hexadecimal, with no
    // masking. D83C DFB5 gives 10000 + F000 + 3B5 = 1F3B5. With 0041 as the second unit the last
    // term is negative, giving 2441, and DC00 DC00 gives 110000, one above the Unicode range.
    const Case cases[] = {
        {"plain units", {0x41, 0xE9, 0x20AC, 0}, kWhole, {0x41, 0xE9, 0x20AC}},
        {"pair", {0xD83C, 0xDFB5, 0}, kWhole, {0x1F3B5}},
        {"highest pair", {0xDBFF, 0xDFFF, 0}, kWhole, {0x10FFFF}},
        // Any unit 0xD800-0xDFFF starts a pair with whatever follows.
        {"high surrogate before a plain unit", {0xD800, 0x0041, 0}, kWhole, {0x2441}},
        {"low surrogate first", {0xDC00, 0xDC00, 0}, kWhole, {0x110000}},
        {"pair cut by the terminator is dropped", {0x41, 0xD83C, 0}, kWhole, {0x41}},
        {"pair cut by the count is dropped", {0x41, 0xD83C, 0xDFB5, 0}, 2, {0x41}},
        {"count", {0x41, 0x42, 0x43, 0}, 2, {0x41, 0x42}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.cps, decode16(c.units, c.max)) << c.what;
}

TEST(KUnicodeUtilsTest, EncodesAtTheLengthBoundaries)
{
    struct Case
    {
        unsigned int cp;
        std::string utf8;
        std::vector<unsigned short> utf16;
    };
    // The rows sit on both sides of the points where the UTF-8 length grows: 7F/80, 7FF/800 and
    // FFFF/10000. The last of these is also where UTF-16 changes from one unit to two.
    const Case cases[] = {
        {0x7F, "\x7F", {0x7F}},
        {0x80, "\xC2\x80", {0x80}},
        {0x7FF, "\xDF\xBF", {0x7FF}},
        {0x800, "\xE0\xA0\x80", {0x800}},
        {0xD800, "\xED\xA0\x80", {0xD800}}, // surrogate values are written as they come
        {0xFFFF, "\xEF\xBF\xBF", {0xFFFF}},
        {0x10000, "\xF0\x90\x80\x80", {0xD800, 0xDC00}},
        {0x1F3B5, "\xF0\x9F\x8E\xB5", {0xD83C, 0xDFB5}},
        {0x10FFFF, "\xF4\x8F\xBF\xBF", {0xDBFF, 0xDFFF}},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(c.utf8, encode8({c.cp})) << std::hex << c.cp;
        EXPECT_EQ(c.utf16, encode16({c.cp})) << std::hex << c.cp;
        EXPECT_EQ((int)c.utf8.size(), KUnicodeUtils::utf32_len8(c.cp));
        // Four bytes hold the longest sequence with no room for a terminator, so the text below is
        // built with an explicit length.
        unsigned char one[4];
        // Has to be an ASSERT: after a wrong length the next line would read bytes of the array
        // that were never written.
        ASSERT_EQ((int)c.utf8.size(), KUnicodeUtils::convert32to8(c.cp, one));
        EXPECT_EQ(c.utf8, std::string((const char*)one, c.utf8.size()));
    }
    EXPECT_EQ(0, KUnicodeUtils::utf32_len8(0));
    // The filler shows that code point 0 produces neither a byte nor a terminator in the
    // single-character form.
    unsigned char out[4] = {9, 9, 9, 9};
    EXPECT_EQ(0, KUnicodeUtils::convert32to8(0u, out));
    EXPECT_EQ(9, out[0]);
}

TEST(KUnicodeUtilsTest, CodePointZeroEndsTheInputAndCountsLimit)
{
    // The 0 inside the list ends the input, so "c" and the 0 appended by the helper are not
    // reached.
    EXPECT_EQ("ab", encode8({'a', 'b', 0, 'c'}));
    EXPECT_EQ((std::vector<unsigned short>{'a'}), encode16({'a', 0, 'c'}));

    // Limits count source elements, not output. Two code points make 1 + 4 = 5 bytes or 1 + 2 = 3
    // units.
    const unsigned int cps[] = {0x41, 0x1F3B5, 0x42, 0};
    EXPECT_EQ(5, KUnicodeUtils::convert32to8(cps, nullptr, 2));
    EXPECT_EQ(3, KUnicodeUtils::convert32to16(cps, nullptr, 2));
    EXPECT_EQ(0, KUnicodeUtils::convert32to16(cps, nullptr, -1));

    const unsigned short units[] = {0x41, 0xD83C, 0xDFB5, 0x42, 0};
    // Three units cover "A" and the whole pair, 1 + 4 bytes; two units cut the pair, which is then
    // dropped and leaves 1 byte.
    EXPECT_EQ(5, KUnicodeUtils::convert16to8(units, nullptr, 3));
    EXPECT_EQ(1, KUnicodeUtils::convert16to8(units, nullptr, 2));
    unsigned char bytes[8];
    EXPECT_EQ(6, KUnicodeUtils::convert16to8(units, bytes, kWhole));
    EXPECT_STREQ("A\xF0\x9F\x8E\xB5"
                 "B",
                 (const char*)bytes);
}

TEST(KUnicodeUtilsTest, NullSourceGivesEmptyDestination)
{
    // One nonzero element per width is enough, because a null source must write just the
    // terminator. The buffers are refilled before reuse, as an old 0 would hide a missing write.
    unsigned short d16[1] = {0x5555};
    unsigned int d32[1] = {0x5555};
    unsigned char d8[1] = {0x55};
    EXPECT_EQ(0, KUnicodeUtils::convert8to16(nullptr, d16, kWhole));
    EXPECT_EQ(0, KUnicodeUtils::convert8to32(nullptr, d32, kWhole));
    EXPECT_EQ(0u, d32[0]);
    EXPECT_EQ(0, d16[0]);
    d16[0] = 0x5555;
    d32[0] = 0x5555;
    EXPECT_EQ(0, KUnicodeUtils::convert16to8(nullptr, d8, kWhole));
    EXPECT_EQ(0, d8[0]);
    d8[0] = 0x55;
    EXPECT_EQ(0, KUnicodeUtils::convert32to8(nullptr, d8, kWhole));
    EXPECT_EQ(0, d8[0]);
    EXPECT_EQ(0, KUnicodeUtils::convert16to32(nullptr, d32, kWhole));
    EXPECT_EQ(0u, d32[0]);
    EXPECT_EQ(0, KUnicodeUtils::convert32to16(nullptr, d16, kWhole));
    EXPECT_EQ(0, d16[0]);
    // The casts choose an overload; a bare nullptr would fit several pointer types.
    EXPECT_EQ(0, KUnicodeUtils::uniLen((const unsigned char*)nullptr));
    EXPECT_EQ(0, KUnicodeUtils::len((const unsigned short*)nullptr, 5));
}

TEST(KUnicodeUtilsTest, LengthsAndLeadBytes)
{
    // Sequences of 1, 2, 3 and 4 bytes plus a lone E9 make 11 bytes but 5 characters, since a lead
    // right before the terminator counts as one.
    const unsigned char* u8 = (const unsigned char*)"a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x8E\xB5\xE9";
    EXPECT_EQ(11, KUnicodeUtils::len(u8));
    // len counts elements and ignores sequence borders, so the limit of 4 may fall inside the euro
    // sign.
    EXPECT_EQ(4, KUnicodeUtils::len(u8, 4));
    EXPECT_EQ(0, KUnicodeUtils::len(u8, -1));
    EXPECT_EQ(5, KUnicodeUtils::uniLen(u8));

    const unsigned short u16[] = {0x41, 0xD83C, 0xDFB5, 0x42, 0};
    // The pair is two units for len and one character for uniLen, hence 4 against 3.
    EXPECT_EQ(4, KUnicodeUtils::len(u16));
    EXPECT_EQ(2, KUnicodeUtils::len(u16, 2));
    EXPECT_EQ(3, KUnicodeUtils::uniLen(u16));

    const unsigned int u32[] = {0x41, 0x1F3B5, 0x42, 0};
    EXPECT_EQ(3, KUnicodeUtils::len(u32));
    EXPECT_EQ(1, KUnicodeUtils::len(u32, 1));
    EXPECT_EQ(3, KUnicodeUtils::uniLen(u32));
    EXPECT_EQ(2, KUnicodeUtils::len(L"xy", 10));
    EXPECT_EQ(2, KUnicodeUtils::uniLen(L"xy"));

    struct Lead
    {
        unsigned char lead;
        int len;
    };
    // The entries are the first and last values of the ranges. Continuation bytes 80-BF and the
    // values F8-FF count as length 1, and only the terminator has length 0.
    const Lead leads[] = {{0x00, 0}, {0x41, 1}, {0x7F, 1}, {0x80, 1}, {0xBF, 1}, {0xC0, 2}, {0xDF, 2},
                          {0xE0, 3}, {0xEF, 3}, {0xF0, 4}, {0xF7, 4}, {0xF8, 1}, {0xFF, 1}};
    for (const Lead& l : leads)
        EXPECT_EQ(l.len, KUnicodeUtils::utf8_len8(l.lead)) << std::hex << (int)l.lead;
}

TEST(KUnicodeUtilsTest, ValidTextRoundTripsThroughAllForms)
{
    // The fixed seed makes a failure repeatable.
    std::mt19937 rng(1234);
    // Starts at 1 because code point 0 would end the text early.
    std::uniform_int_distribution<unsigned int> plane(1, 0x10FFFF);
    std::vector<unsigned int> cps;
    while (cps.size() < 2000)
    {
        unsigned int cp = plane(rng);
        // Surrogate values are left out because they do not survive UTF-16: one is written as a
        // single unit, and the decoder would then join it with the unit behind it.
        if (cp < 0xD800 || cp > 0xDFFF)
            cps.push_back(cp);
    }
    std::string utf8 = encode8(cps);
    EXPECT_EQ(cps, decode8(utf8));
    std::vector<unsigned short> utf16 = encode16(cps);
    // encode16 has cut the terminator off, and the calls below read until they find one.
    utf16.push_back(0);
    EXPECT_EQ(cps, decode16(utf16));

    // UTF-16 to UTF-8 directly gives the same bytes as going through UTF-32.
    int n = KUnicodeUtils::convert16to8(utf16.data(), nullptr, kWhole);
    // Only n characters are reserved; the terminator lands on the string's own closing zero.
    std::string direct((size_t)n, '\0');
    KUnicodeUtils::convert16to8(utf16.data(), (unsigned char*)&direct[0], kWhole);
    EXPECT_EQ(utf8, direct);

    // And UTF-8 to UTF-16 directly gives the units back.
    int units = KUnicodeUtils::convert8to16((const unsigned char*)utf8.c_str(), nullptr, kWhole);
    // Keeps the terminator as an element, because utf16 also carries its appended 0 and the two
    // vectors are compared whole.
    std::vector<unsigned short> back((size_t)units + 1);
    KUnicodeUtils::convert8to16((const unsigned char*)utf8.c_str(), back.data(), kWhole);
    EXPECT_EQ(utf16, back);
}
