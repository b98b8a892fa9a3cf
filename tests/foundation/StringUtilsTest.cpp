/*
 * Pins the results of the string helpers with tables of inputs and expected values: comparison,
 * tokens, file names, hexadecimal and decimal numbers, wide text and null-tolerant C string
 * functions. Most tables run through one loop that names the failing row with SCOPED_TRACE. Many
 * rows fix unusual results, such as empty text being a valid number or values wrapping at 32 bits,
 * so callers may depend on them. The wide conversions depend on the process-wide LC_CTYPE setting,
 * which one test changes through a guard object and restores on exit.
 */
#include "StringUtils.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <string>
#include <vector>

using namespace Vn;

namespace
{

// Switches LC_CTYPE for one test and puts the previous setting back.
class CTypeLocale
{
public:
    // Remembers the current setting before the switch, so that the destructor can undo it.
    explicit CTypeLocale(const char* name)
    {
        // A null name only queries. The returned text belongs to the C library and may be
        // overwritten by the next setlocale call, so it is copied before the switch.
        const char* current = std::setlocale(LC_CTYPE, nullptr);
        previous = current ? current : "C";
        ok = std::setlocale(LC_CTYPE, name) != nullptr;
    }
    // Also runs when a test leaves early through GTEST_SKIP or a failed ASSERT, so later tests do
    // not inherit the locale.
    ~CTypeLocale() { std::setlocale(LC_CTYPE, previous.c_str()); }
    // False when the machine lacks the requested locale; the setting is then unchanged and the
    // test has to skip.
    bool ok = false;

private:
    std::string previous;
};

// Collects tokens the way a caller of ExtractTokenizedString has to, by stepping over the
// separator itself. A text with n separators gives n + 1 tokens.
std::vector<std::string> splitByFreeFunction(const KString& s, char sep)
{
    std::vector<std::string> tokens;
    int pos = 0;
    for (;;)
    {
        tokens.push_back(ExtractTokenizedString(s, pos, sep).c_str());
        // The end is tested before the step, not after it. In ",a," the last comma moves pos from
        // 2 to 3, the text length, and one more round adds the empty token behind it.
        if (pos >= s.length())
            break;
        EXPECT_EQ(sep, s[pos]); // left on the separator
        ++pos;                  // the caller steps over it
    }
    return tokens;
}

} // namespace

TEST(StringUtilsCompare, SameCompareAndCompareText)
{
    struct Case
    {
        const char* a;
        const char* b;
        int same;
        int compareSign;
        int textSign;
    };
    // The last row compares E9 with "a": as an unsigned byte it is 233 and sorts after 97, as a
    // signed one it is -23 and sorts before. The two functions therefore order such text
    // differently.
    const Case cases[] =
        {
            {"abc", "abc", 1, 0, 0},  {"abc", "ABC", 0, 1, 0}, {"abc", "abd", 0, -1, -1},
            {"ab", "abc", 0, -1, -1}, {"", "", 1, 0, 0},       {"b", "A", 0, 1, 1},
            {"\xE9", "a", 0, 1, -1}, // unsigned bytes case-sensitively, signed when ignoring case
        };
    // Reduces a result to -1, 0 or 1, because the table fixes only the sign of a comparison and
    // not its size.
    auto sign = [](int v) { return (v > 0) - (v < 0); };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.a) + " / " + c.b);
        EXPECT_EQ(c.same, SameString(c.a, c.b));
        EXPECT_EQ(c.compareSign, sign(CompareString(c.a, c.b)));
        EXPECT_EQ(c.textSign, sign(CompareText(c.a, c.b)));
    }
}

TEST(StringUtilsCompare, StartsWithAtOneBasedPosition)
{
    struct Case
    {
        const char* s;
        const char* sub;
        int pos;
        int ignoreCase;
        int expected;
    };
    // An empty sub matches up to one place past the last character: position 7 of a six-letter
    // text is accepted, 8 is not. Negative positions fail even for an empty sub, although 0 is
    // taken as 1.
    const Case cases[] = {
        {"abcdef", "abc", 1, 0, 1}, {"abcdef", "abc", 0, 0, 1}, // 0 counts as 1
        {"abcdef", "cde", 3, 0, 1}, {"abcdef", "cde", 2, 0, 0},
        {"abcdef", "CDE", 3, 0, 0}, {"abcdef", "CDE", 3, 1, 1},
        {"abcdef", "ef", 5, 0, 1},  {"abcdef", "efg", 5, 0, 0}, // runs past the end
        {"abcdef", "", 7, 0, 1},    {"abcdef", "", 8, 0, 0},
        {"abcdef", "a", 100, 0, 0}, {"abcdef", "a", -1, 0, 0}, // before the text
        {"abcdef", "", -5, 0, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.s) + " / " + c.sub + " @" + std::to_string(c.pos));
        EXPECT_EQ(c.expected, StrStartsWithPos(c.s, c.sub, c.pos, c.ignoreCase));
    }
}

TEST(StringUtilsCompare, StartsWithAndEndsWith)
{
    struct Case
    {
        const char* s;
        const char* affix;
        int ignoreCase;
        int starts;
        int ends;
    };
    // An empty affix matches at both ends, also in an empty text, and an affix longer than the
    // text matches at neither.
    const Case cases[] = {
        {"song.syx", "song", 0, 1, 0},
        {"song.syx", ".syx", 0, 0, 1},
        {"song.syx", ".SYX", 0, 0, 0},
        {"song.syx", ".SYX", 1, 0, 1},
        {"song.syx", "SONG", 1, 1, 0},
        {"song.syx", "", 0, 1, 1},
        {"", "", 0, 1, 1},
        {"ab", "abc", 0, 0, 0},
        {"abc", "abc", 0, 1, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.s) + " / " + c.affix);
        EXPECT_EQ(c.starts, StrStartsWith(c.s, c.affix, c.ignoreCase));
        EXPECT_EQ(c.ends, StrEndsWith(c.s, c.affix, c.ignoreCase));
    }

    // The single-character form needs a last character to compare, so an empty text gives 0,
    // unlike the empty affix above.
    EXPECT_EQ(1, StrEndsWith("path/", '/'));
    EXPECT_EQ(0, StrEndsWith("path", '/'));
    EXPECT_EQ(0, StrEndsWith("", '/'));
    EXPECT_EQ(0, StrEndsWith("abC", 'c'));
    EXPECT_EQ(1, StrEndsWith("abC", 'c', 1));
}

TEST(StringUtilsTokens, PositionIsLeftOnTheSeparator)
{
    struct Case
    {
        const char* s;
        int pos;
        const char* token;
        int posAfter;
    };
    // Positions are zero-based here. From 2 in "a,bc,d" the token covers 2 and 3 and pos stops at
    // 4, on the comma; from 5 it runs to the end and pos becomes 6, the length.
    const Case cases[] = {
        {"a,bc,d", 0, "a", 1}, {"a,bc,d", 2, "bc", 4},
        {"a,bc,d", 5, "d", 6}, {"a,bc,d", 1, "", 1}, // already on a separator: empty token, pos does not move
        {"a,bc,d", 6, "", 6},  {",", 0, "", 0},
        {"", 0, "", 0},        {"abc", -1, "", 3}, // outside the text: "" and pos at the end
        {"abc", 4, "", 3},     {"abc", 99, "", 3},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.s) + " @" + std::to_string(c.pos));
        // A copy, because the call changes pos and the row's start value has to stay as it is.
        int pos = c.pos;
        EXPECT_STREQ(c.token, ExtractTokenizedString(c.s, pos, ',').c_str());
        EXPECT_EQ(c.posAfter, pos);
    }
}

TEST(StringUtilsTokens, LoopingCallerStepsOverSeparators)
{
    using V = std::vector<std::string>;
    // Adjacent, leading and trailing separators produce empty tokens, and an empty text still
    // gives one token.
    EXPECT_EQ((V{"a", "bc", "d"}), splitByFreeFunction("a,bc,d", ','));
    EXPECT_EQ((V{"a", "", "b"}), splitByFreeFunction("a,,b", ','));
    EXPECT_EQ((V{"", "a", ""}), splitByFreeFunction(",a,", ','));
    EXPECT_EQ((V{""}), splitByFreeFunction("", ','));

    // The member, by contrast, steps over the separator itself.
    const KString s("a,bc");
    // Both start at 0 and return "a", but the free function stops at 1, on the comma, and the
    // member at 2, behind it. Swapping one for the other in a loop would skip or repeat positions.
    int freePos = 0;
    int memberPos = 0;
    EXPECT_STREQ("a", ExtractTokenizedString(s, freePos, ',').c_str());
    EXPECT_STREQ("a", s.extractTokenizedString(memberPos, ',').c_str());
    EXPECT_EQ(1, freePos);
    EXPECT_EQ(2, memberPos);
}

TEST(StringUtilsForwarding, CaseQuotesEscapesAndDump)
{
    EXPECT_EQ('A', UpCase('a'));
    EXPECT_EQ('a', LoCase('A'));
    EXPECT_STREQ("MIDI 5.SYX", UpperCase("Midi 5.syx").c_str());
    EXPECT_STREQ("midi 5.syx", LowerCase("Midi 5.syx").c_str());
    EXPECT_STREQ("a b", Trim(" \t a b\r\n").c_str());
    // Blanks outside the quotes go as well, while those between them would belong to the text.
    EXPECT_STREQ("x y", RemoveQuotes("  \"x y\" ").c_str());

    // EscapeString leaves a double quote bare, so the round trip gives the text back.
    const KString raw("tab\there \"q\" back\\slash\nend");
    // Tab, line feed and backslash become two characters each, which keeps the escaped form on one
    // line.
    const KString escaped = EscapeString(raw);
    EXPECT_STREQ("tab\\there \"q\" back\\\\slash\\nend", escaped.c_str());
    EXPECT_STREQ(raw.c_str(), UnEscapeString(escaped).c_str());

    // Ends in a zero byte to show that the length decides how much is printed, not a terminator.
    const unsigned char bytes[] = {0xF0, 0x7E, 0x00};
    EXPECT_STREQ("F0 7E 00", formatMidiMessage(bytes, 3).c_str());
    EXPECT_STREQ("", formatMidiMessage(bytes, 0).c_str());
}

TEST(StringUtilsFileNames, NamesAndExtensions)
{
    struct Case
    {
        const char* path;
        const char* name;
        const char* nameNoExt;
        const char* ext;
        const char* noExt;
        const char* changed; // ChangeFileExt(path, ".kvps")
    };
    // Only a dot after the last slash starts an extension, so "/a.b/c" has none and gets the new
    // one appended. With several dots the last one counts: "x.tar.gz" loses just ".gz".
    const Case cases[] = {
        {"/a/c.syx", "c.syx", "c", ".syx", "/a/c", "/a/c.kvps"},
        {"/a.b/c", "c", "c", "", "/a.b/c", "/a.b/c.kvps"},
        {"Torvex MIDI 5", "Torvex MIDI 5", "Torvex MIDI 5", "", "Torvex MIDI 5", "Torvex MIDI 5.kvps"},
        {"x.tar.gz", "x.tar.gz", "x.tar", ".gz", "x.tar", "x.tar.kvps"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.path);
        EXPECT_STREQ(c.name, ExtractFileName(c.path).c_str());
        EXPECT_STREQ(c.nameNoExt, ExtractFileNameWithoutExtension(c.path).c_str());
        EXPECT_STREQ(c.ext, ExtractFileExtension(c.path).c_str());
        EXPECT_STREQ(c.noExt, RemoveFileExtension(c.path).c_str());
        EXPECT_STREQ(c.changed, ChangeFileExt(c.path, ".kvps").c_str());
    }
}

TEST(StringUtilsFileNames, DirKeepsTrailingSlashRuleAndBackSlashKeepsEmpty)
{
    struct Case
    {
        const char* path;
        const char* dir;
    };
    // The last slash and everything behind it are cut off, except when that slash is the root:
    // "/file" gives "/" and not an empty text. A name without a slash has no directory.
    const Case cases[] = {
        {"/a/b/c.syx", "/a/b"}, {"/a/b/", "/a/b"}, // no trailing "/" is removed first
        {"/file", "/"},         {"/", "/"},        {"name", ""}, {"", ""}, {"a/b", "a"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.path);
        EXPECT_STREQ(c.dir, ExtractFileDir(c.path).c_str());
    }

    EXPECT_STREQ("", AddLastBackSlash("").c_str());
    EXPECT_STREQ("a/", AddLastBackSlash("a").c_str());
    EXPECT_STREQ("a/", AddLastBackSlash("a/").c_str());
    EXPECT_STREQ("/", AddLastBackSlash("/").c_str());
    KString roomy; // empty, with a buffer of its own: the empty result is the shared empty text
    roomy.setCapacity(32);
    // Compares addresses, not characters: the result has to share KString's empty buffer, which an
    // equal text in another buffer would not satisfy.
    EXPECT_EQ(KString::empty.c_str(), AddLastBackSlash(roomy).c_str());
}

TEST(StringUtilsHex, DigitsAndWholeTexts)
{
    const char* digits = "0123456789abcdefABCDEF";
    // The values 10 to 15 appear twice because the digit string lists the letters in both cases.
    const int values[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 10, 11, 12, 13, 14, 15};
    for (int i = 0; digits[i]; ++i)
        EXPECT_EQ(values[i], HexToInt(digits[i])) << digits[i];
    // Includes the direct neighbours of the valid ranges, "/" and ":" around the digits, "@"
    // before "A" and "`" before "a", where an off-by-one range test would show.
    for (char c : {'g', 'G', 'x', ' ', '-', '\0', '/', ':', '@', '`', '\xE9'})
        EXPECT_EQ(-1, HexToInt(c)) << static_cast<int>(c);

    struct Case
    {
        const char* s;
        int value;   // HexToInt
        int withDef; // HexToIntD(s, 77)
    };
    // HexToInt returns -1 both for invalid text and for the valid FFFFFFFF. HexToIntD tells them
    // apart: "1g" gives the default 77, FFFFFFFF still gives -1. Empty text counts as a valid 0,
    // and in nine digits the leading one is shifted out.
    const Case cases[] = {
        {"", 0, 0},
        {"0", 0, 0},
        {"fF", 255, 255},
        {"7FFFFFFF", 0x7FFFFFFF, 0x7FFFFFFF},
        {"1g", -1, 77},
        {"0x10", -1, 77},
        {" 1", -1, 77},
        {"1 ", -1, 77},
        {"-1", -1, 77},
        {"FFFFFFFF", -1, -1},
        {"123456789", 0x23456789, 0x23456789}, // low 32 bits
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.s);
        EXPECT_EQ(c.value, HexToInt(KString(c.s)));
        EXPECT_EQ(c.withDef, HexToIntD(c.s, 77));
    }
}

TEST(StringUtilsHex, DigitsAtOneBasedPosition)
{
    struct Case
    {
        const char* s;
        int pos;
        int n;
        int ok;
        int value;
    };
    // All n digits must exist and be valid. Position 6 with n = 2 finds one digit and fails, while
    // n = 0 succeeds with the value 0, even just behind the text.
    const Case cases[] = {
        {"F07E00", 1, 2, 1, 0xF0}, {"F07E00", 3, 2, 1, 0x7E}, {"F07E00", 1, 6, 1, 0xF07E00},
        {"F07E00", 5, 2, 1, 0},    {"F07E00", 6, 2, 0, 0}, // the text ends after one digit
        {"F07E00", 7, 1, 0, 0},    {"F07E00", 50, 1, 0, 0},   {"F07Z00", 3, 2, 0, 0},
        {"F07E00", 0, 2, 0, 0},    {"F07E00", -3, 2, 0, 0},   {"F07E00", 3, 0, 1, 0}, // nothing to read
        {"F07E00", 7, 0, 1, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.s) + " @" + std::to_string(c.pos) + " n=" + std::to_string(c.n));
        // A start value that no row expects proves that out is written in failing rows too, where
        // it becomes 0.
        int out = 12345;
        EXPECT_EQ(c.ok, HexToIntPos(c.s, c.pos, c.n, out));
        EXPECT_EQ(c.value, out);
        // The form without an output parameter reports failure as -1 instead.
        EXPECT_EQ(c.ok ? c.value : -1, HexToIntPos(c.s, c.pos, c.n));
    }
}

TEST(StringUtilsHex, IntToHexAndIntToHexLen)
{
    EXPECT_STREQ("1F", IntToHex(0x1F).c_str());
    // The second argument is a minimum: it pads with zeros but does not shorten, so -2 with 2
    // digits still prints all eight.
    EXPECT_STREQ("001F", IntToHex(0x1F, 4).c_str());
    EXPECT_STREQ("0", IntToHex(0, 0).c_str());
    EXPECT_STREQ("FFFFFFFF", IntToHex(-1).c_str());
    EXPECT_STREQ("FFFFFFFE", IntToHex(-2, 2).c_str());

    struct Case
    {
        int v;
        int minDigits;
        int maxDigits;
        const char* expected;
    };
    // Surplus digits are dropped from the left, so 1234 limited to 2 digits gives "34". The limits
    // are adjusted first: 9 and 9 both act as 8 and give "00001234".
    const Case cases[] = {
        {0x1234, 1, 2, "34"},
        {5, 3, 8, "005"},
        {-1, 1, 4, "FFFF"},
        {0, 1, 8, "0"},
        {0, 0, 8, "0"},
        {0, -5, 8, "0"}, // minDigits < 1 counts as 1
        {0x1234, 8, 8, "00001234"},
        {0x1234, 6, 3, "234"}, // maxDigits wins over minDigits
        {0x1234, 1, 0, "1234"},
        {0x1234, 9, 9, "00001234"}, // maxDigits outside 1..8 counts as 8
        {-2, 1, 8, "FFFFFFFE"},
        {-2, 1, 2, "FE"},
        {0x7FFFFFFF, 1, 8, "7FFFFFFF"},
        {static_cast<int>(0x80000000u), 1, 8, "80000000"},
        {0xABCDEF, 1, 8, "ABCDEF"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.v) + " " + std::to_string(c.minDigits) + " " +
                     std::to_string(c.maxDigits));
        EXPECT_STREQ(c.expected, IntToHexLen(c.v, c.minDigits, c.maxDigits).c_str());
    }
}

TEST(StringUtilsDecimal, StrictDecimalWithDefault)
{
    struct Case
    {
        const char* s;
        int ok;
        int value; // StrToIntDef(s, 9)
    };
    // Only digits after an optional single "-" are accepted; an empty text and a lone "-" pass as
    // 0. The lowest int is written as a subtraction because 2147483648 itself does not fit an int.
    const Case cases[] = {
        {"-15", 1, -15},
        {"1-5", 0, 9},
        {"", 1, 0},
        {"0", 1, 0},
        {"42", 1, 42},
        {"-", 1, 0},
        {"+5", 0, 9},
        {" 5", 0, 9},
        {"5 ", 0, 9},
        {"12x", 0, 9},
        {"0x10", 0, 9},
        {"--1", 0, 9},
        {"007", 1, 7},
        {"2147483647", 1, 2147483647},
        {"-2147483648", 1, -2147483647 - 1},
        {"4294967295", 1, -1}, // no overflow check: wraps at 32 bits
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.s);
        EXPECT_EQ(c.value, StrToIntDef(c.s, 9));
        // The start value differs from the default 9, so a failing StrToInt that wrote anything
        // would be noticed.
        int out = 555;
        EXPECT_EQ(c.ok, StrToInt(KString(c.s), out));
        EXPECT_EQ(c.ok ? c.value : 555, out); // untouched on failure
    }

    // StrToInt(s) is atoi: leading blanks, a "+" and trailing garbage are accepted.
    EXPECT_EQ(12, StrToInt(KString(" +12x")));
    EXPECT_EQ(-3, StrToInt(KString("-3")));
    EXPECT_EQ(0, StrToInt(KString("x")));
}

TEST(StringUtilsDecimal, CharacterClasses)
{
    struct Case
    {
        char c;
        int digit; // StrToInt(c)
        int isNumber;
        int isHex;
        int isAlnum;
        int isWhite;
    };
    // Control characters such as 01 count as blanks, but the terminator does not, so a loop that
    // skips blanks stops at the end of the text. A character that is no digit gives -1 from
    // StrToInt.
    const Case cases[] = {
        {'0', 0, 1, 1, 1, 0},     {'9', 9, 1, 1, 1, 0},     {'a', -1, 0, 1, 1, 0}, {'F', -1, 0, 1, 1, 0},
        {'g', -1, 0, 0, 1, 0},    {'Z', -1, 0, 0, 1, 0},    {' ', -1, 0, 0, 0, 1}, {'\t', -1, 0, 0, 0, 1},
        {'\x01', -1, 0, 0, 0, 1}, {'\0', -1, 0, 0, 0, 0},   {'-', -1, 0, 0, 0, 0}, {'_', -1, 0, 0, 0, 0},
        {'\x7F', -1, 0, 0, 0, 0}, {'\xE9', -1, 0, 0, 0, 0}, // a byte above 0x7F is no digit, letter or blank
    };
    for (const Case& c : cases)
    {
        // Traced as a number because several rows hold unprintable characters or the terminator.
        SCOPED_TRACE(static_cast<int>(c.c));
        EXPECT_EQ(c.digit, StrToInt(c.c));
        EXPECT_EQ(c.isNumber, IsNumberChar(c.c));
        EXPECT_EQ(c.isHex, IsHexNumberChar(c.c));
        EXPECT_EQ(c.isAlnum, IsLetterOrNumberChar(c.c));
        EXPECT_EQ(c.isWhite, IsWhiteSpace(c.c));
    }
}

TEST(StringUtilsWide, ConversionsInTheDefaultLocale)
{
    // The program never calls setlocale, so the conversions run in the "C" locale.
    ASSERT_STREQ("C", std::setlocale(LC_CTYPE, nullptr));

    // Null and empty text both have length 0.
    EXPECT_EQ(0, GetWStringLength(nullptr));
    EXPECT_EQ(0, GetWStringLength(L""));
    EXPECT_EQ(3, GetWStringLength(L"abc"));

    EXPECT_EQ(std::wstring(L"MIDI 5 ~!"), WStringFrom("MIDI 5 ~!"));
    EXPECT_EQ(std::wstring(), WStringFrom(""));
    EXPECT_EQ(std::wstring(), WStringFrom("caf\xC3\xA9")); // not ASCII: a conversion error

    EXPECT_STREQ("MIDI 5 ~!", StringFrom(L"MIDI 5 ~!").c_str());
    EXPECT_STREQ("MIDI 5", StringFrom(std::wstring(L"MIDI 5")).c_str());
    EXPECT_STREQ("", StringFrom(static_cast<const wchar_t*>(nullptr)).c_str());
    EXPECT_STREQ("", StringFrom(L"").c_str());
    // One character that cannot be converted empties the whole result; the "caf" before it is not
    // returned.
    EXPECT_STREQ("", StringFrom(L"caf\u00E9").c_str());
    EXPECT_STREQ("", StringFrom(std::wstring(L"caf\u00E9")).c_str());
}

TEST(StringUtilsWide, ConversionsFollowTheCurrentLocale)
{
    // Must live to the end of the test, since the conversions read the locale at the time of the
    // call.
    CTypeLocale utf8("C.UTF-8");
    if (!utf8.ok)
        GTEST_SKIP() << "no C.UTF-8 locale on this machine";

    EXPECT_EQ(std::wstring(L"caf\u00E9 \U0001F3B9"), WStringFrom("caf\xC3\xA9 \xF0\x9F\x8E\xB9"));
    EXPECT_STREQ("caf\xC3\xA9 \xF0\x9F\x8E\xB9", StringFrom(L"caf\u00E9 \U0001F3B9").c_str());
    // C3 announces a second byte, but a space follows, so the text is not valid UTF-8 and nothing
    // of it is returned.
    EXPECT_EQ(std::wstring(), WStringFrom("bad \xC3 byte"));
    EXPECT_STREQ("", StringFrom(L"surrogate \xD800").c_str());
}

TEST(StringUtilsWide, StartsWith)
{
    struct Case
    {
        const wchar_t* s;
        const wchar_t* prefix;
        int ignoreCase;
        int expected;
    };
    // A prefix longer than the text gives 0 in both modes, and an empty prefix matches any text
    // here, including an empty one.
    const Case cases[] = {
        {L"MidiPort", L"Midi", 0, 1},
        {L"MidiPort", L"MIDI", 0, 0},
        {L"MidiPort", L"MIDI", 1, 1},
        {L"Mi", L"Midi", 0, 0},
        {L"Mi", L"MIDI", 1, 0},
        {L"abc", L"", 0, 1},
        {L"", L"", 1, 1},
        {L"\u00E9t\u00E9", L"\u00E9", 1, 1}, // ignoreCase compares UTF-8 bytes
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.expected, StrStartsWith(std::wstring(c.s), std::wstring(c.prefix), c.ignoreCase))
            << c.ignoreCase;
}

TEST(StringUtilsCStrings, NullOperandsAreSafe)
{
    EXPECT_EQ(0, kstrlen(nullptr));
    EXPECT_EQ(3, kstrlen("abc"));
    EXPECT_EQ(0, kstrlen(nullptr, 5));
    // The limit works as a cap: 2 cuts "abc" short, 10 leaves the real length of 3.
    EXPECT_EQ(2, kstrlen("abc", 2));
    EXPECT_EQ(3, kstrlen("abc", 10));
    EXPECT_EQ(0, kstrlen("abc", 0));
    EXPECT_EQ(-4, kstrlen("abc", -4)); // n <= 0 gives n itself

    EXPECT_EQ(0, kstrcmp(nullptr, nullptr));
    // Null compares equal to an empty text and therefore sorts before any text with characters.
    EXPECT_EQ(0, kstrcmp(nullptr, ""));
    EXPECT_LT(kstrcmp(nullptr, "a"), 0);
    EXPECT_GT(kstrcmp("a", nullptr), 0);
    EXPECT_LT(kstrcmp("a", "b"), 0);
    EXPECT_EQ(0, kstrncmp("abX", "abY", 2));
    EXPECT_NE(0, kstrncmp("abX", "abY", 3));
    EXPECT_EQ(0, kstrncmp("a", "b", 0));
    // A zero or negative count compares nothing and reports equality.
    EXPECT_EQ(0, kstrncmp("a", "b", -1));
    EXPECT_LT(kstrncmp(nullptr, "b", 1), 0);

    const char* text = "a/b/c";
    EXPECT_EQ(nullptr, kstrstr(nullptr, "a"));
    EXPECT_EQ(nullptr, kstrstr(text, nullptr));
    // The search functions return pointers into the text itself, so the expected values are
    // offsets from its start.
    EXPECT_EQ(text + 2, kstrstr(text, "b/"));
    EXPECT_EQ(nullptr, kstrstr(text, "x"));
    EXPECT_EQ(nullptr, kstrchr(nullptr, '/'));
    EXPECT_EQ(nullptr, kstrrchr(nullptr, '/'));
    EXPECT_EQ(text + 1, kstrchr(text, '/'));
    EXPECT_EQ(text + 3, kstrrchr(text, '/'));

    // Eight bytes leave room for the longest content used below, "xyz12" and its terminator.
    char buf[8] = "xyz";
    // A null source returns the destination unchanged instead of emptying it, which the next line
    // confirms.
    EXPECT_EQ(buf, kstrcpy(buf, nullptr));
    EXPECT_STREQ("xyz", buf);
    EXPECT_EQ(nullptr, kstrcpy(nullptr, "a"));
    EXPECT_EQ(buf, kstrcat(buf, nullptr));
    EXPECT_STREQ("xyz", buf);
    EXPECT_STREQ("xyz12", kstrcat(buf, "12"));
    EXPECT_STREQ("ab", kstrcpy(buf, "ab"));

    EXPECT_EQ(nullptr, kmemcpy(nullptr, "a", 1));
    EXPECT_EQ(buf, kmemcpy(buf, nullptr, 1));
    EXPECT_EQ(nullptr, kmemset(nullptr, 0, 4));
    EXPECT_STREQ("ab", buf);
    // A negative size has to be caught before it reaches memset, where it would turn into a huge
    // unsigned count.
    EXPECT_EQ(buf, kmemset(buf, 'q', -1));
    EXPECT_STREQ("ab", buf);
    EXPECT_EQ(buf, kmemset(buf, 'q', 1));
    EXPECT_STREQ("qb", buf);
    EXPECT_STREQ("Qb", static_cast<char*>(kmemcpy(buf, "Q", 1)));

    EXPECT_EQ(0, kmemcmp("ab", "xy", 0));
    EXPECT_EQ(0, kmemcmp("ab", "xy", -3));
    EXPECT_EQ(0, kmemcmp("abX", "abY", 2));
    EXPECT_LT(kmemcmp("abX", "abY", 3), 0);
    // Two null operands are equal even with a nonzero size; a single null one sorts first.
    EXPECT_EQ(0, kmemcmp(nullptr, nullptr, 3));
    EXPECT_LT(kmemcmp(nullptr, "a", 1), 0);
    EXPECT_GT(kmemcmp("a", nullptr, 1), 0);
}

TEST(StringUtilsCStrings, BoundedCopyAlwaysTerminates)
{
    struct Case
    {
        const char* src;
        int size;
        const char* expected;
    };
    // The size includes the terminator: with 4, "abcdef" keeps three characters, and with 1 only
    // the terminator fits.
    const Case cases[] = {
        {"abcdef", 4, "abc"}, {"abc", 4, "abc"}, {"ab", 4, "ab"}, {"abc", 1, ""}, {"", 4, ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.src) + " " + std::to_string(c.size));
        // Larger than the biggest size in the table, so at least two filler bytes remain to reveal
        // a write behind the limit.
        char buf[6];
        std::memset(buf, '#', sizeof buf);
        EXPECT_EQ(buf, kstrncpy(buf, c.src, c.size));
        EXPECT_STREQ(c.expected, buf);
        for (size_t i = static_cast<size_t>(c.size); i < sizeof buf; ++i)
            EXPECT_EQ('#', buf[i]) << "written beyond size at " << i;
    }

    char buf[4] = "xyz";
    // With no room at all, or no source, not even a terminator is written, and the old text stays.
    EXPECT_EQ(buf, kstrncpy(buf, "abc", 0));
    EXPECT_EQ(buf, kstrncpy(buf, "abc", -2));
    EXPECT_EQ(buf, kstrncpy(buf, nullptr, 4));
    EXPECT_STREQ("xyz", buf);
    EXPECT_EQ(nullptr, kstrncpy(nullptr, "abc", 4));
}

TEST(StringUtilsCStrings, SortAndCase)
{
    int values[] = {5, -1, 3, 3, 0};
    ksort(values, 5, sizeof(int),
          [](const void* a, const void* b)
          {
              const int x = *static_cast<const int*>(a);
              const int y = *static_cast<const int*>(b);
              // Gives the sign without subtracting the values, which could overflow for numbers
              // far apart.
              return (x > y) - (x < y);
          });
    EXPECT_EQ((std::vector<int>{-1, 0, 3, 3, 5}), std::vector<int>(values, values + 5));
    // The null comparison function is acceptable only because there are no elements to compare.
    ksort(nullptr, 0, sizeof(int), nullptr); // nothing to sort, nothing happens

    EXPECT_EQ('a', ktolower('A'));
    EXPECT_EQ('A', ktoupper('a'));
    EXPECT_EQ('1', ktoupper('1'));
    // A byte above 7F is returned as it is, so case changes leave multi-byte UTF-8 characters
    // intact.
    EXPECT_EQ('\xE9', ktoupper('\xE9'));
    EXPECT_EQ(L'a', ktolower(L'A'));
    EXPECT_EQ(L'Z', ktoupper(L'z'));

    // An array rather than a pointer to a literal, because the conversion changes the characters
    // in place.
    char text[] = "Midi 5.SYX";
    ktolower(text);
    EXPECT_STREQ("midi 5.syx", text);
    ktoupper(text);
    EXPECT_STREQ("MIDI 5.SYX", text);
    wchar_t wide[] = L"Midi 5.syx";
    ktoupper(wide);
    EXPECT_EQ(std::wstring(L"MIDI 5.SYX"), wide);
    ktolower(wide);
    EXPECT_EQ(std::wstring(L"midi 5.syx"), wide);
    // Null is ignored. The casts are needed to choose between the narrow and the wide overload.
    ktolower(static_cast<char*>(nullptr));
    ktoupper(static_cast<wchar_t*>(nullptr));

    // Expects exactly 1, while the C library's iswalnum promises only a nonzero value.
    EXPECT_EQ(1, kiswalnum(L'a'));
    EXPECT_EQ(1, kiswalnum(L'7'));
    EXPECT_EQ(0, kiswalnum(L'-'));
    EXPECT_EQ(0, kiswalnum(L' '));
}
