/*
 * Pins down the behaviour of KString, a byte string whose copies share one counted block until one
 * of them is edited. The sharing tests compare c_str() pointers and reference counts to see
 * whether two strings use the same block, and run copies on several threads to check that the
 * count stays exact. The later tests are mostly tables of inputs and expected texts, covering
 * UTF-8, UTF-16 and UTF-32 conversion, comparison, search, editing, file names, number parsing and
 * formatting. Empty text has a static block of its own, and many tests check that results fall
 * back to it and that nothing writes into it.
 */
#include "KString.h"

#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

using Vn::KString;

namespace
{

// Copies the bytes up to the first zero, so that a check compares contents where comparing c_str()
// directly would compare addresses.
std::string str(const KString& s)
{
    return std::string(s.c_str());
}

int sign(int v)
{
    // Reduces a comparison result to -1, 0 or 1, because the tests rely on its sign and not on its
    // size.
    return v < 0 ? -1 : v > 0 ? 1 : 0;
}

} // namespace

// ---------------------------------------------------------------- sharing and copy on write

TEST(KStringSharingTest, CopiesShareUntilOneIsChanged)
{
    KString a("text");
    KString b(a);
    // Equal pointers mean one shared block; the count of 2 stands for a and b.
    EXPECT_EQ(a.c_str(), b.c_str());
    EXPECT_EQ(2, a.getRefCount());

    // The edit moves b to a block of its own and gives back its reference, so a keeps its bytes
    // and its count drops from 2 to 1.
    b.append('x');
    EXPECT_EQ("text", str(a));
    EXPECT_EQ("textx", str(b));
    EXPECT_NE(a.c_str(), b.c_str());
    EXPECT_EQ(1, a.getRefCount());
    EXPECT_EQ(1, b.getRefCount());

    KString c;
    c = a;
    EXPECT_EQ(a.c_str(), c.c_str());
    EXPECT_EQ(2, a.getRefCount());
    // Both sides of the assignment are the same object here. The count must stay at 2, for a and
    // c: neither a reference lost nor one gained.
    KString& alias = c;
    c = alias; // self-assignment keeps the text and the count
    EXPECT_EQ("text", str(c));
    EXPECT_EQ(2, a.getRefCount());

    // Moving hands over c's reference instead of adding one, so the count stays at 2, now for a
    // and moved, and c is left empty.
    KString moved(std::move(c));
    EXPECT_EQ("text", str(moved));
    EXPECT_TRUE(c.isEmpty());
    EXPECT_EQ(2, a.getRefCount());
}

TEST(KStringSharingTest, EveryEditOfASharedCopyLeavesTheOtherAlone)
{
    // Each entry is run on a copy that still shares its block. Some would not alter the text at
    // all, such as setCapacity(3) on 11 bytes or makeUnique, yet they too must detach the copy.
    const std::vector<std::pair<const char*, std::function<void(KString&)>>> edits = {
        {"append KString", [](KString& s) { s.append(KString("++")); }},
        {"append bytes", [](KString& s) { s.append("++", 1); }},
        {"append wide", [](KString& s) { s.append(L"\u20AC"); }},
        {"erase", [](KString& s) { s.erase(1, 2); }},
        {"setLength shorter", [](KString& s) { s.setLength(2); }},
        {"setLength longer", [](KString& s) { s.setLength(100); }},
        {"setCapacity", [](KString& s) { s.setCapacity(3); }},
        {"makeUnique", [](KString& s) { s.makeUnique(); }},
        {"clear", [](KString& s) { s.clear(); }},
        {"assign bytes", [](KString& s) { s.assign("zz"); }},
        {"assign char", [](KString& s) { s.assign('z'); }},
        {"assign utf16",
         [](KString& s)
         {
             const unsigned short u[] = {'z', 0};
             s.assign(u);
         }},
        {"operator+=", [](KString& s) { s += '!'; }},
    };
    for (const auto& edit : edits)
    {
        KString original("shared text");
        // Taken before the copy exists, so the later check proves that the original kept its block
        // and that it was the copy that moved away.
        const char* before = original.c_str();
        KString copy(original);
        edit.second(copy);
        EXPECT_EQ("shared text", str(original)) << edit.first;
        EXPECT_EQ(before, original.c_str()) << edit.first;
        EXPECT_EQ(1, original.getRefCount()) << edit.first;
    }
}

TEST(KStringSharingTest, EmptyResultsShareTheStaticEmptyText)
{
    const char* emptyText = KString::empty.c_str();
    // Other strings may already hold the static block, so the test looks at the change in the
    // count and not at its absolute value.
    int before = KString::empty.getRefCount();
    {
        // Ten different ways to arrive at an empty text. The temporaries used on the way are gone
        // after each initializer, so just the ten array elements hold references.
        KString results[] = {KString(),
                             KString(""),
                             KString((const char*)nullptr),
                             KString("abc").substr(3),
                             KString("abc").substr(1, 0),
                             KString("   ").trim(),
                             KString::format("%s", ""),
                             KString::fromChar('\0'),
                             KString("") + "",
                             KString("abc").extractFileExtension()};
        for (const KString& r : results)
            EXPECT_EQ(emptyText, r.c_str());
        // The 10 is the number of elements in results and has to change along with that list.
        EXPECT_EQ(before + 10, KString::empty.getRefCount());
    }
    // Leaving the scope destroyed the array, which must return all ten references.
    EXPECT_EQ(before, KString::empty.getRefCount());
    EXPECT_EQ(0, KString::empty.getCapacity());

    // An empty receiver with a buffer of its own: its empty results still share the static text
    // instead of keeping that buffer alive.
    KString roomy;
    // Now the text is empty but lives in a separate block with room for 64 bytes, so a result that
    // simply shared its receiver would not show the static pointer.
    roomy.setCapacity(64);
    const std::pair<const char*, KString> fromRoomy[] = {
        {"replaceAll", roomy.replaceAll(KString("a"), KString("b"))},
        {"replaceOnce", roomy.replaceOnce(KString("a"), KString("b"))},
        {"removeWhiteSpace", roomy.removeWhiteSpace()},
        {"removeFileExtension", roomy.removeFileExtension()},
        {"trim", roomy.trim()},
        {"substr", roomy.substr(0)},
        {"toLower", roomy.toLower()},
    };
    for (const auto& r : fromRoomy)
        EXPECT_EQ(emptyText, r.second.c_str()) << r.first;
    // One reference, roomy's own: none of the results above holds its buffer.
    EXPECT_EQ(1, roomy.getRefCount());
}

TEST(KStringSharingTest, EditsNeverWriteIntoTheStaticEmptyText)
{
    // Starts on the static block. The five calls that follow leave the text empty, so they must
    // not move it to another block.
    KString s;
    s.clear();
    s.setLength(0);
    s.erase(0, 1);
    s.append("");
    s.append('\0');
    EXPECT_EQ(KString::empty.c_str(), s.c_str());

    // The first real byte needs writable storage, so this is the point where s leaves the static
    // block.
    s.append('a');
    EXPECT_EQ("a", str(s));
    EXPECT_NE(KString::empty.c_str(), s.c_str());
    EXPECT_STREQ("", KString::empty.c_str());

    KString t;
    t.setCapacity(0); // makes it writable: it must leave the static block
    EXPECT_NE(KString::empty.c_str(), t.c_str());
    t.makeUnique();
    EXPECT_STREQ("", KString::empty.c_str());
}

TEST(KStringSharingTest, ClearKeepsAnUnsharedBufferAndReleasesASharedOne)
{
    KString own("abc");
    own.setCapacity(50);
    const char* buffer = own.c_str();
    // With no other owner the text can be emptied in place, which keeps the 50 bytes of room for
    // later use.
    own.clear();
    EXPECT_TRUE(own.isEmpty());
    EXPECT_EQ(50, own.getCapacity());
    EXPECT_EQ(buffer, own.c_str());

    KString shared("abc");
    KString other(shared);
    // Emptying this block in place would also empty other, so shared lets go of it and takes the
    // static text instead.
    shared.clear();
    EXPECT_EQ(KString::empty.c_str(), shared.c_str());
    EXPECT_EQ("abc", str(other));
    EXPECT_EQ(1, other.getRefCount());
}

TEST(KStringSharingTest, CapacityGrowsExactlyAndNeverShrinks)
{
    KString s("abc");
    EXPECT_EQ(3, s.getCapacity());
    // A request below the present capacity is ignored: it stays at 3.
    s.setCapacity(1);
    EXPECT_EQ(3, s.getCapacity());
    s.append("de");
    EXPECT_EQ(5, s.getCapacity()); // exact growth, no doubling

    // Room is reserved once: 5 bytes are present and the loop adds 995, which fills the 1000
    // exactly. One more append would have to move the buffer.
    s.setCapacity(1000);
    const char* buffer = s.c_str();
    for (int i = 0; i < 995; ++i)
        s.append(char('a' + i % 26));
    EXPECT_EQ(1000, s.length());
    EXPECT_EQ(buffer, s.c_str()) << "appends within the capacity must not reallocate";

    KString copy(s);
    // The copy shares its block up to here, then gets one with the same capacity and the same
    // bytes at a different address.
    copy.makeUnique();
    EXPECT_EQ(1000, copy.getCapacity());
    EXPECT_NE(s.c_str(), copy.c_str());
    EXPECT_TRUE(copy == s);
}

TEST(KStringSharingTest, WritesFromTheOwnTextAreSafe)
{
    KString s("abc");
    // Source and target are one string, and growing from 3 to 6 bytes replaces the block being
    // read, so the old block has to last until its bytes are copied.
    s.append(s);
    EXPECT_EQ("abcabc", str(s));
    // Offset 6 is the "w" of "world", so three bytes from there are "wor".
    KString t("hello world");
    KString keep(t);
    t.append(t.c_str() + 6, 3); // t is shared: the source block is replaced during the append
    EXPECT_EQ("hello worldwor", str(t));
    // The source is the tail of the target itself: from offset 6 of "hello worldwor" the remaining
    // 8 bytes become the whole text, so the copy must cope with overlapping ranges.
    t.assign(t.c_str() + 6);
    EXPECT_EQ("worldwor", str(t));
    KString u("x\xE2\x82\xAC");
    // The argument points into the conversion buffer that u itself keeps, so the append must
    // finish reading it before that buffer is released or refilled.
    u.append(u.toUTF16());
    EXPECT_EQ("x\xE2\x82\xACx\xE2\x82\xAC", str(u));
}

TEST(KStringSharingTest, CopiesOnManyThreadsKeepTheCountExact)
{
    KString original("a text shared by every thread");
    const int threads = 8;
    // Every seed is a copy of original, so all eight threads work on the count of one block
    // although each has its own KString object.
    std::vector<KString> seeds(threads, original);
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
    {
        workers.emplace_back(
            [&seeds, t]
            {
                // A reference, so taking it adds nothing to the count.
                const KString& mine = seeds[(size_t)t];
                std::vector<KString> held;
                for (int i = 0; i < 20000; ++i)
                {
                    KString copy(mine);
                    KString second;
                    second = copy;
                    // Every seventh copy outlives its round, and the vector is emptied once it
                    // holds 51. This mixes long-lived references and bursts of releases with the
                    // short-lived ones.
                    if (i % 7 == 0)
                        held.push_back(second);
                    if (held.size() > 50)
                        held.clear();
                    KString empty; // the shared empty block is counted from every thread too
                    // A mismatch ends the whole process at once instead of being recorded as a
                    // test failure.
                    if (copy.length() != mine.length() || !empty.isEmpty())
                        std::abort();
                }
            });
    }
    // The count is exact only after the threads have ended, because copy, second and held give up
    // their references inside them. What remains is original plus eight seeds, 9 in all.
    for (std::thread& w : workers)
        w.join();
    EXPECT_EQ(1 + threads, original.getRefCount());
    seeds.clear();
    EXPECT_EQ(1, original.getRefCount());
    EXPECT_EQ("a text shared by every thread", str(original));
}

TEST(KStringSharingTest, LastDropOnAnotherThreadFreesTheBlock)
{
    // The workers hold the last references to each block, so one of them frees it; ASan and TSan
    // check that free against the other threads' reads.
    std::atomic<int> intact{0};
    for (int round = 0; round < 50; ++round)
    {
        // Declared outside the inner block because the workers hold it by reference and run until
        // the joins below.
        const std::string expected = "round " + std::to_string(round);
        std::vector<std::thread> workers;
        {
            // Lives just for the inner block. It is destroyed before the joins, which leaves the
            // workers' captured copies as the last owners.
            KString text = KString::format("round %d", round);
            for (int t = 0; t < 4; ++t)
                workers.emplace_back(
                    [copy = text, &expected, &intact]() mutable
                    {
                        for (int i = 0; i < 100; ++i)
                        {
                            // Assigning back a copy of itself changes neither text nor block, but
                            // raises and lowers the count again and again while other workers do
                            // the same.
                            KString again(copy);
                            copy = again;
                        }
                        if (expected == copy.c_str())
                            ++intact;
                    });
        }
        for (std::thread& w : workers)
            w.join();
    }
    // Four workers in each of 50 rounds, so 200 must have seen the right text.
    EXPECT_EQ(50 * 4, intact.load());
}

// ---------------------------------------------------------------- construction and conversions

TEST(KStringTest, ConstructsFromBytesAndOtherStrings)
{
    // The length is a limit: 3 cuts the text, 100 stops at its end, and a negative one gives an
    // empty text.
    EXPECT_EQ("abc", str(KString("abcdef", 3)));
    EXPECT_EQ("ab", str(KString("ab", 100)));
    EXPECT_EQ("", str(KString("abc", -1)));
    // The third argument asks for a minimum capacity, here 10 for a text of two bytes.
    EXPECT_EQ(10, KString("ab", KString::kWhole, 10).getCapacity());
    EXPECT_EQ("ab", str(KString((const unsigned char*)"ab")));

    KString a("abcdef");
    // Taking the whole text can share the block. A prefix can't, because its end lies in the
    // middle of the bytes that a still uses.
    EXPECT_EQ(a.c_str(), KString(a, KString::kWhole).c_str());
    KString prefix(a, 3);
    EXPECT_EQ("abc", str(prefix));
    EXPECT_NE(a.c_str(), prefix.c_str());
    // The length of 100 is cut to the 6 bytes there are, while the requested capacity of 50 is
    // granted in full.
    KString roomy(a, 100, 50);
    EXPECT_EQ("abcdef", str(roomy));
    EXPECT_EQ(50, roomy.getCapacity());
    EXPECT_EQ("", str(KString(a, -3)));
}

TEST(KStringTest, ContainerCreate)
{
    // The capacity comes from the larger of the two numbers, 5, but the length stops at the zero
    // inside the text and is 2.
    Vn::KStringContainer* k = Vn::KStringContainer::create("ab\0cd", 5, 2);
    ASSERT_NE(nullptr, k);
    EXPECT_EQ(5, k->capacity);
    EXPECT_EQ(2, k->length);
    EXPECT_EQ(1, k->refCount.load());
    EXPECT_EQ(nullptr, k->cache);
    EXPECT_STREQ("ab", k->text);
    // The container is a raw block that belongs to the caller of create, and it is released with
    // free, not delete.
    std::free(k);

    // Null text gives a valid empty container. Here the second number is the larger one, so the
    // capacity is 8.
    k = Vn::KStringContainer::create(nullptr, 4, 8);
    ASSERT_NE(nullptr, k);
    EXPECT_EQ(8, k->capacity);
    EXPECT_EQ(0, k->length);
    EXPECT_STREQ("", k->text);
    std::free(k);

    // A capacity this large is refused with null, so a caller has to check the result before using
    // it.
    EXPECT_EQ(nullptr, Vn::KStringContainer::create(nullptr, 0, INT_MAX));
}

TEST(KStringTest, NumbersAndCharactersToText)
{
    // The smallest value is the delicate one, since its positive counterpart does not fit in an
    // int.
    EXPECT_EQ("-2147483648", str(KString::fromInt(INT_MIN)));
    EXPECT_EQ("0", str(KString::fromInt(0)));
    // The argument's type matters: UINT_MAX has to be printed as unsigned and not as -1.
    EXPECT_EQ("4294967295", str(KString::fromInt(UINT_MAX)));
    EXPECT_EQ("-9223372036854775808", str(KString::fromInt(LLONG_MIN)));
    EXPECT_EQ("18446744073709551615", str(KString::fromInt(ULLONG_MAX)));
    // The second argument is a minimum width and the third the number of decimals. "3.14" is
    // padded to 6 with two blanks, while "-1.500" is longer than its width of 1 and is not cut.
    EXPECT_EQ("  3.14", str(KString::fromDouble(3.14159, 6, 2)));
    EXPECT_EQ("-1.500", str(KString::fromDouble(-1.5, 1, 3)));
    EXPECT_EQ("x", str(KString::fromChar('x')));
    EXPECT_EQ("\xE2\x82\xAC", str(KString::fromChar(L'\u20AC')));
    EXPECT_EQ("", str(KString::fromChar(L'\0')));

    struct Hex
    {
        unsigned long long v;
        // Selects the 64-bit form of toHex; with 0 the value is cast to unsigned and goes through
        // the 32-bit form.
        int wide;
        int minDigits;
        const char* text;
    };
    // minDigits pads with zeros but never shortens: 0x1F with 4 gives "001F", while 0 or a
    // negative number leaves just the digits needed. The padding stops at the width of the type, 8
    // or 16 digits.
    const Hex hex[] = {
        {0x1F, 0, 4, "001F"},
        {0, 0, 0, "0"},
        {0xABCDEF12, 0, -3, "ABCDEF12"},
        {0x1F, 0, 12, "0000001F"}, // at most 8 digits
        {1, 1, 3, "001"},
        {0xFFFFFFFFFFFFFFFFULL, 1, 0, "FFFFFFFFFFFFFFFF"},
        {5, 1, 20, "0000000000000005"},
    };
    for (const Hex& h : hex)
    {
        KString s = h.wide ? KString::toHex(h.v, h.minDigits) : KString::toHex((unsigned)h.v, h.minDigits);
        EXPECT_EQ(h.text, str(s));
    }

    // Each byte takes two digits, with a blank between bytes and none at the end. The zero byte is
    // printed like the others because the count sets the end.
    const unsigned char bytes[] = {0xF0, 0x7E, 0x00, 0x0A};
    EXPECT_EQ("F0 7E 00 0A", str(KString::toHexDump(bytes, 4)));
    EXPECT_EQ("F0", str(KString::toHexDump(bytes, 1)));
    EXPECT_EQ("", str(KString::toHexDump(bytes, 0)));
    EXPECT_EQ("", str(KString::toHexDump(bytes, -2)));
    EXPECT_EQ("", str(KString::toHexDump(nullptr, 3)));
    EXPECT_STREQ("0123456789ABCDEF", Vn::KString_HexDigits);
}

TEST(KStringTest, AssignReusesAnUnsharedBuffer)
{
    KString s;
    // None of the texts assigned below needs more than 100 bytes, so each assignment should write
    // into this one buffer.
    s.setCapacity(100);
    const char* buffer = s.c_str();
    s.assign("hello");
    EXPECT_EQ("hello", str(s));
    EXPECT_EQ(buffer, s.c_str());
    s.assign("abcdef", 2);
    EXPECT_EQ("ab", str(s));
    s.assign(L'\u00E9');
    EXPECT_EQ("\xC3\xA9", str(s));
    const unsigned int u32[] = {0x1F3B5, 'x', 0};
    // The count is in code points: just the first is taken, giving four UTF-8 bytes, and the 'x'
    // is left out.
    s.assign(u32, 1);
    EXPECT_EQ("\xF0\x9F\x8E\xB5", str(s));
    s.assign(L"w\u00FC");
    EXPECT_EQ("w\xC3\xBC", str(s));
    EXPECT_EQ(buffer, s.c_str());
    EXPECT_EQ(100, s.getCapacity());
    // Assigning a zero character empties the text but keeps the buffer, just as clear does for an
    // unshared string.
    s.assign('\0');
    EXPECT_TRUE(s.isEmpty());
    EXPECT_EQ(buffer, s.c_str());

    KString other("keep");
    KString t(other);
    // Here the buffer is shared with other, so t must not write into it.
    t.assign(KString("new"));
    EXPECT_EQ("keep", str(other));
    EXPECT_EQ("new", str(t));
}

TEST(KStringTest, Utf8LengthsAndCodePoints)
{
    // Lengths are in bytes, the uni functions count characters: this one letter takes two bytes.
    KString e("\xC3\xA9");
    EXPECT_EQ(2, e.length());
    EXPECT_EQ(1, e.uniLength());
    EXPECT_EQ(0xE9u, e.uniCharAt(0));

    // A byte that does not form valid UTF-8 counts as one character with the byte's own value. The
    // same holds for a lead byte whose continuation is cut off.
    KString latin("\xE9");
    EXPECT_EQ(1, latin.uniLength());
    EXPECT_EQ(0xE9u, latin.uniCharAt(0));
    EXPECT_EQ(0xC3u, KString("\xC3").uniCharAt(0));

    // The four characters take 1, 2, 3 and 4 bytes, which makes 10. The index passed to uniCharAt
    // and wcharAt counts characters, so 3 reaches the last one.
    KString mixed("a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x8E\xB5");
    EXPECT_EQ(10, mixed.length());
    EXPECT_EQ(4, mixed.uniLength());
    EXPECT_EQ(L'\u20AC', mixed.wcharAt(2));
    EXPECT_EQ(0x1F3B5u, mixed.uniCharAt(3));
    // A position outside the text, on either side, reads as 0 instead of failing.
    EXPECT_EQ(0u, mixed.uniCharAt(4));
    EXPECT_EQ(0u, mixed.uniCharAt(-1));
    EXPECT_EQ(0u, KString().uniCharAt(0));

    EXPECT_EQ('b', KString("abc")[1]);
    EXPECT_EQ('c', KString("abc").charAt(2));
    EXPECT_EQ('\0', KString("abc").charAt(3));
    EXPECT_EQ('\0', KString("abc").charAt(-1));
    EXPECT_EQ('\0', KString("abc")[1000]);
}

TEST(KStringTest, Utf16AndUtf32Forms)
{
    KString music("\xF0\x9F\x8E\xB5");
    const unsigned short* u16 = music.toUTF16();
    // 0x1F3B5 less 0x10000 is 0xF3B5. Its upper ten bits, 0x3C, are added to 0xD800 and its lower
    // ten, 0x3B5, to 0xDC00.
    EXPECT_EQ(0xD83C, u16[0]);
    EXPECT_EQ(0xDFB5, u16[1]);
    EXPECT_EQ(0, u16[2]);
    EXPECT_EQ(u16, music.toUTF16()) << "the conversion buffer is reused";

    // The two halves must be joined before encoding, which gives one sequence of 4 bytes.
    KString fromPair(u16);
    EXPECT_EQ("\xF0\x9F\x8E\xB5", str(fromPair));
    EXPECT_EQ(4, fromPair.length());

    // A single wchar_t holds the whole code point, so this check needs a platform where wchar_t
    // has 32 bits.
    const wchar_t* w = music.toWChar();
    EXPECT_EQ(L'\U0001F3B5', w[0]);
    EXPECT_EQ(L'\0', w[1]);
    EXPECT_EQ(0x1F3B5u, music.toUTF32()[0]);

    // A later conversion of a changed text converts afresh.
    KString s("ab");
    // This first conversion leaves a result for two characters behind. The text then grows to six,
    // so the next call may reuse neither that content nor a buffer too small for it.
    s.toUTF16();
    s.append("\xC3\xA9xyz");
    const unsigned short* grown = s.toUTF16();
    const unsigned short expected[] = {'a', 'b', 0xE9, 'x', 'y', 'z', 0};
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(expected[i], grown[i]) << i;

    EXPECT_EQ(0, KString().toUTF16()[0]);
    EXPECT_EQ(0u, KString().toUTF32()[0]);

    // The length counts 16-bit units. With 2 the pair is cut in half and the lone half is dropped;
    // with 3 it is complete.
    const unsigned short cut[] = {'a', 0xD83C, 0xDFB5, 'b', 0};
    EXPECT_EQ("a", str(KString(cut, 2)));
    EXPECT_EQ("a\xF0\x9F\x8E\xB5", str(KString(cut, 3)));
    EXPECT_EQ(20, KString(cut, 3, 20).getCapacity());
    EXPECT_EQ("x\xE2\x82\xAC", str(KString(L"x\u20AC")));
    EXPECT_EQ("", str(KString((const wchar_t*)nullptr)));
}

// ---------------------------------------------------------------- comparison

TEST(KStringTest, ComparisonModes)
{
    struct Case
    {
        const char* a;
        const char* b;
        int ignoreCase;
        int expected;
    };
    // The expected value is just a sign. With ignoreCase, letters fold but '[' (0x5B) and '_'
    // (0x5F) keep their own order.
    const Case cases[] = {
        {"abc", "ABC", 1, 0},
        {"abc", "ABC", 0, 1},
        {"abc", "abd", 0, -1},
        {"ab", "abc", 1, -1},
        {"abc", "ab", 1, 1},
        {"", "", 1, 0},
        {"a[", "A_", 1, -1},
        // Bytes above 0x7F order after ASCII case-sensitively, before it ignoring case.
        {"\xE9", "a", 0, 1},
        {"\xE9", "a", 1, -1},
        {"\x80", "\x7F", 0, 1},
        {"\x80", "\x7F", 1, -1},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(c.expected, sign(KString(c.a).compareWith(KString(c.b), c.ignoreCase)))
            << c.a << " / " << c.b << " ic " << c.ignoreCase;
        EXPECT_EQ(c.expected == 0, KString(c.a).sameAs(KString(c.b), c.ignoreCase));
    }
    // The last argument limits the comparison to that many bytes: 3 stops before the letters that
    // differ, 4 includes them.
    EXPECT_EQ(0, sign(Vn::KString_compare("abcX", "abcY", 0, 3)));
    EXPECT_EQ(-1, sign(Vn::KString_compare("abcX", "ABCY", 1, 4)));
    EXPECT_EQ(0, sign(Vn::KString_compare("abcX", "ABCY", 1, 3)));

    EXPECT_TRUE(KString("abc").equalsIgnoreCase(KString("aBC")));
    // File names are compared with case taken into account.
    EXPECT_NE(0, KString("Song.syx").compareFilename(KString("song.syx")));
    EXPECT_FALSE(KString("Song.syx").sameFilename(KString("song.syx")));
    EXPECT_TRUE(KString("Song.syx").sameFilename(KString("Song.syx")));
}

TEST(KStringTest, Operators)
{
    // 0x80 is negative as a signed char, so high sorts after ascii only if bytes are compared as
    // unsigned. Capitals come before small letters, 0x42 against 0x61.
    KString a("a"), b("b"), upperB("B"), high("\x80"), ascii("\x7F");
    EXPECT_TRUE(a < b);
    EXPECT_TRUE(upperB < a);
    EXPECT_TRUE(ascii < high);
    EXPECT_TRUE(b > a);
    EXPECT_TRUE(a <= a && a >= a);
    EXPECT_FALSE(a >= b);
    EXPECT_TRUE(a == KString("a"));
    EXPECT_TRUE(a != b);
    EXPECT_TRUE(a == "a");
    EXPECT_TRUE(a != "A");
    EXPECT_TRUE(KString("\xE2\x82\xAC") == L"\u20AC");
    EXPECT_TRUE(KString("e") != L"\u00E9");
    EXPECT_FALSE(KString("ab") == KString("abc"));
}

TEST(KStringTest, CompareWithSubstring)
{
    KString s("Hello World");
    // Position and count select a piece of s, which is compared with the whole argument. From 6 to
    // the end that piece is "World"; with a count of 3 it is "Wor".
    EXPECT_TRUE(s.sameAsSubstr(KString("WORLD"), 6, -1, 1));
    EXPECT_FALSE(s.sameAsSubstr(KString("WORLD"), 6, -1, 0));
    EXPECT_TRUE(s.equalsSubstr(KString("Wor"), 6, 3));
    EXPECT_FALSE(s.equalsSubstr(KString("Wor"), 6, -1));
    EXPECT_TRUE(s.equalsSubstrIgnoreCase(KString("hELLO"), 0, 5));
    // A positive result means that the piece of s sorts after the argument: 'W' follows 'A'.
    EXPECT_GT(s.compareWithSubstr(KString("Apple"), 6, -1), 0);
    // Positions outside the text compare its empty rest.
    EXPECT_TRUE(s.equalsSubstr(KString(""), 50, -1));
    EXPECT_FALSE(s.equalsSubstr(KString("x"), 50, -1));
    EXPECT_FALSE(s.equalsSubstr(KString("x"), -3, -1));
}

// ---------------------------------------------------------------- search

TEST(KStringTest, SearchForBytes)
{
    // The two words "Hello" and "hello" start at 0 and 7, so ignoring case moves the last 'H' from
    // 0 to 7.
    KString s("Hello, hello World");
    EXPECT_EQ(2, s.indexOf('l'));
    EXPECT_EQ(2, s.find('l'));
    EXPECT_EQ(-1, s.indexOf('L'));
    EXPECT_EQ(2, s.indexOf('L', 1));
    EXPECT_EQ(16, s.lastIndexOf('l'));
    EXPECT_EQ(7, s.lastIndexOf('H', 1));
    EXPECT_EQ(0, s.lastIndexOf('H'));
    // The terminating zero is not part of the text and can't be found, and an empty text doesn't
    // end with it either.
    EXPECT_EQ(-1, s.indexOf('\0'));
    EXPECT_TRUE(s.contains('W'));
    EXPECT_FALSE(s.contains('w'));
    EXPECT_TRUE(s.contains('w', 1));
    EXPECT_TRUE(s.startsWith('H'));
    EXPECT_FALSE(s.startsWith('h'));
    EXPECT_TRUE(s.startsWith('h', 1));
    EXPECT_TRUE(s.endsWith('d'));
    EXPECT_TRUE(s.endsWith('D', 1));
    EXPECT_FALSE(KString().startsWith('x'));
    EXPECT_FALSE(KString().endsWith('\0'));
    EXPECT_EQ(-1, KString().indexOf('a'));
    EXPECT_EQ(-1, KString().lastIndexOf('a', 1));
}

TEST(KStringTest, SearchForTexts)
{
    const KString s("Hello, hello World"); // 18 bytes
    struct Case
    {
        const char* what;
        int result;
        int expected;
    };
    // "World" starts at 13 and is 5 bytes long, so it just fits into 18, while a start at 14 would
    // need 19. An empty search text is never found, nor does any text start or end with it.
    const Case cases[] = {
        {"indexOf", s.indexOf(KString("hello")), 7},
        {"indexOf ic", s.indexOf(KString("HELLO"), 1), 0},
        {"indexOf empty", s.indexOf(KString("")), -1},
        {"indexOf missing", s.indexOf(KString("xyz")), -1},
        {"indexOf longer", KString("ab").indexOf(KString("abc")), -1},
        {"atOffset ic", s.indexOfAtOffset(KString("HELLO"), 1, 1), 7},
        {"atOffset start", s.indexOfAtOffset(KString("Hello"), 0), 0},
        {"atOffset fits exactly", s.indexOfAtOffset(KString("World"), 13), 13},
        {"atOffset past the end", s.indexOfAtOffset(KString("World"), 14), -1},
        {"atOffset negative", s.indexOfAtOffset(KString("Hello"), -1), -1},
        {"atOffset empty", s.indexOfAtOffset(KString(""), 0), -1},
        {"atOffset on empty text", KString().indexOfAtOffset(KString("a"), 0), -1},
        {"lastIndexOf", s.lastIndexOf(KString("l")), 16},
        {"lastIndexOf ic", s.lastIndexOf(KString("HELLO"), 1), 7},
        {"lastIndexOf case-sensitive", s.lastIndexOf(KString("Hello")), 0},
        {"lastIndexOf empty", s.lastIndexOf(KString("")), -1},
        {"lastIndexOf longer", KString("ab").lastIndexOf(KString("abc")), -1},
        {"contains", s.contains(KString("o, h")), 1},
        {"contains ic", s.contains(KString("WORLD"), 1), 1},
        {"startsWith", s.startsWith(KString("Hello")), 1},
        {"startsWith case", s.startsWith(KString("hello")), 0},
        {"startsWith ic", s.startsWith(KString("hello"), 1), 1},
        {"startsWith empty", s.startsWith(KString("")), 0},
        {"startsWith longer", KString("He").startsWith(KString("Hello")), 0},
        {"atOffset starts", s.startsWithAtOffset(KString("hello"), 7), 1},
        {"atOffset starts at end", s.startsWithAtOffset(KString("World"), 13), 1},
        {"atOffset starts beyond", s.startsWithAtOffset(KString("World"), 14), 0},
        {"atOffset starts negative", s.startsWithAtOffset(KString("H"), -1), 0},
        {"atOffset starts empty", s.startsWithAtOffset(KString(""), 0), 0},
        {"endsWith", s.endsWith(KString("World")), 1},
        {"endsWith ic", s.endsWith(KString("WORLD"), 1), 1},
        {"endsWith case", s.endsWith(KString("WORLD")), 0},
        {"endsWith empty", s.endsWith(KString("")), 0},
        {"endsWith longer", KString("ld").endsWith(KString("World")), 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.expected, c.result) << c.what;

    // A needle near the end of a long text (the memmem path), also ignoring case.
    std::string big(10000, 'a');
    big += "NEEDLE";
    EXPECT_EQ(10000, KString(big.c_str()).indexOf(KString("NEEDLE")));
    EXPECT_EQ(10000, KString(big.c_str()).indexOf(KString("needle"), 1));

    // Repetitive text: every byte starts a false match, so the search changes strategy midway.
    KString repetitive((std::string(1000, 'a') + "b" + std::string(50, 'a') + "b").c_str());
    // The first 'b' is at 1000, so "aaab" begins at 997. The second is at 1051 after 50 more
    // letters, so its match begins at 1048, and from 1049 on there are too few bytes left.
    EXPECT_EQ(997, repetitive.indexOf(KString("aaab")));
    EXPECT_EQ(1048, repetitive.indexOfAtOffset(KString("aaab"), 998));
    EXPECT_EQ(-1, repetitive.indexOf(KString("aaac")));
    EXPECT_EQ(-1, repetitive.indexOfAtOffset(KString("aaab"), 1049));
    EXPECT_EQ(1048, repetitive.lastIndexOf(KString("aaab")));
    // Each match uses up three of the letters before its 'b', which leaves 997 of the 1000 and 47
    // of the 50.
    EXPECT_EQ(std::string(997, 'a') + "-" + std::string(47, 'a') + "-",
              str(repetitive.replaceAll(KString("AAAB"), KString("-"), 1)));
}

// ---------------------------------------------------------------- pieces and edits

TEST(KStringTest, Substr)
{
    struct Case
    {
        const char* text;
        int pos;
        int n;
        const char* expected;
    };
    // A position at or beyond the end gives an empty text, and a count that runs past the end is
    // cut to what is there.
    const Case cases[] = {
        {"abcdef", 2, -1, "cdef"},
        {"abcdef", 6, 3, ""},
        {"abcdef", 3, 0, ""},
        {"abc", 0, 100, "abc"},
        {"abcdef", 1, 2, "bc"},
        {"abc", 3, -1, ""},
        {"abc", 9, 1, ""},
        {"", 0, -1, ""},
        {"abcdef", 5, 1, "f"},
        // Chosen: a negative position counts as 0, any negative count means "to the end".
        {"abcdef", -2, 2, "ab"},
        {"abcdef", 2, -5, "cdef"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.expected, str(KString(c.text).substr(c.pos, c.n)))
            << c.text << " " << c.pos << " " << c.n;

    KString whole("abc");
    EXPECT_EQ(whole.c_str(), whole.substr(0).c_str()) << "the whole text is shared";
}

TEST(KStringTest, UniSubstr)
{
    // The literal is split because a hex escape takes in every hex digit that follows, and the
    // letter b would become part of it.
    KString s("a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x8E\xB5"
              "b");
    EXPECT_EQ("\xC3\xA9\xE2\x82\xAC", str(s.uniSubstr(1, 2)));
    EXPECT_EQ("\xF0\x9F\x8E\xB5"
              "b",
              str(s.uniSubstr(3)));
    // There are five characters, so position 5 is the end, although the text has 11 bytes.
    EXPECT_EQ("", str(s.uniSubstr(5)));
    EXPECT_EQ("", str(s.uniSubstr(1, 0)));
    EXPECT_EQ("a", str(s.uniSubstr(-1, 1)));
    // The piece goes through the UTF-32 form: a stray byte comes back as its UTF-8 encoding.
    EXPECT_EQ("\xC3\xA9", str(KString("\xE9").uniSubstr(0)));
}

TEST(KStringTest, EraseAndSetLength)
{
    struct Erase
    {
        int pos;
        int count;
        const char* expected;
    };
    // A negative position counts as 0 and the count is kept, so -3 with 2 removes the first two
    // bytes. A negative count removes everything from the position on, and at the end nothing is
    // left to remove.
    const Erase erases[] = {
        {1, 2, "adef"},   {-3, 2, "cdef"},  {2, -1, "ab"}, {4, 100, "abcd"},
        {6, 1, "abcdef"}, {1, 0, "abcdef"}, {0, -1, ""},   {5, 1, "abcde"},
    };
    for (const Erase& e : erases)
    {
        KString s("abcdef");
        s.erase(e.pos, e.count);
        EXPECT_EQ(e.expected, str(s)) << e.pos << " " << e.count;
        // The stored length must agree with where the text really ends.
        EXPECT_EQ((int)std::string(e.expected).size(), s.length());
    }

    struct Length
    {
        int n;
        const char* expected;
        int minCapacity;
    };
    // A larger length does not lengthen the text: 10 leaves the six bytes alone and just provides
    // the room. A negative one acts like 0, and shortening keeps the old capacity.
    const Length lengths[] = {{3, "abc", 6}, {-1, "", 6}, {0, "", 6}, {6, "abcdef", 6}, {10, "abcdef", 10}};
    for (const Length& l : lengths)
    {
        KString s("abcdef");
        s.setLength(l.n);
        EXPECT_EQ(l.expected, str(s)) << l.n;
        EXPECT_EQ((int)std::string(l.expected).size(), s.length());
        EXPECT_GE(s.getCapacity(), l.minCapacity);
    }

    KString s("abcdef");
    s.setLength(2);
    // The new byte must land at the shortened length, 2, and not behind the old bytes that may
    // still lie in the buffer.
    s.append('x');
    EXPECT_EQ("abx", str(s));
}

TEST(KStringTest, AppendFamilyAndConcatenation)
{
    KString s("a");
    // Each append returns the string itself, so calls can be chained. Of "cdef" just one byte is
    // taken, and the two zero characters add nothing.
    s.append(KString("b")).append("cdef", 1).append('d').append(L'\u00E9').append(L'\0').append('\0');
    EXPECT_EQ("abcd\xC3\xA9", str(s));
    const unsigned short u16[] = {0xD83C, 0xDFB5, 0};
    s += u16;
    const unsigned int u32[] = {'!', 0};
    s += u32;
    s += L"?";
    s += "#";
    s += KString("$");
    EXPECT_EQ("abcd\xC3\xA9\xF0\x9F\x8E\xB5!?#$", str(s));
    // The room matches the text exactly even after wide and UTF-16 pieces, whose length in UTF-8
    // is not the number of units passed in.
    EXPECT_EQ(s.length(), s.getCapacity());

    KString unchanged("x");
    const char* before = unchanged.c_str();
    // Adding nothing, be it an empty text or a null pointer, must not replace the block.
    unchanged.append("");
    unchanged.append((const char*)nullptr);
    unchanged.append(KString());
    unchanged.append((const wchar_t*)L"");
    EXPECT_EQ(before, unchanged.c_str());
    KString shared(unchanged);
    shared.append("");
    EXPECT_EQ(2, unchanged.getRefCount()) << "appending nothing leaves the container untouched";

    KString ab("ab");
    struct Case
    {
        KString result;
        const char* expected;
        int capacity;
    };
    // The capacity shows how much was reserved before the pieces were joined. For the euro sign
    // that is 2 + 4 = 6, though the result uses 5 bytes.
    const Case cases[] = {
        {ab + KString("cd"), "abcd", 4},
        {ab + "cd", "abcd", 4},
        {ab + 'c', "abc", 3},
        {ab + L'\u20AC', "ab\xE2\x82\xAC", 6}, // 4 bytes reserved per wide character
        {ab + L"\u00E9", "ab\xC3\xA9", 6},
        {"x" + ab, "xab", 3},
        {'x' + ab, "xab", 3},
        {L'\u00E9' + ab,
         "\xC3\xA9"
         "ab",
         6},
        {L"\u20AC" + ab,
         "\xE2\x82\xAC"
         "ab",
         6},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(c.expected, str(c.result));
        EXPECT_EQ(c.capacity, c.result.getCapacity()) << c.expected;
    }
    EXPECT_EQ("ab", str(ab + (const char*)nullptr));
}

TEST(KStringTest, ReplaceAndTokens)
{
    struct Case
    {
        const char* text;
        const char* find;
        const char* repl;
        int ignoreCase;
        const char* all;
        const char* once;
    };
    // The search goes from left to right and continues behind each match: "aa" in "aaa" is found
    // at 0, the search resumes at 2, and the last 'a' stays. An empty search text changes nothing.
    const Case cases[] = {
        {"aaa", "aa", "X", 0, "Xa", "Xa"},
        {"a.b.c", ".", "--", 0, "a--b--c", "a--b.c"},
        {"Hello hello", "HELLO", "x", 1, "x x", "x hello"},
        {"Hello hello", "HELLO", "x", 0, "Hello hello", "Hello hello"},
        {"abc", "", "x", 0, "abc", "abc"},
        {"abc", "b", "", 0, "ac", "ac"},
        {"abc", "abc", "", 0, "", ""},
        {"ab", "abc", "x", 0, "ab", "ab"},
    };
    for (const Case& c : cases)
    {
        KString s(c.text);
        EXPECT_EQ(c.all, str(s.replaceAll(KString(c.find), KString(c.repl), c.ignoreCase))) << c.text;
        EXPECT_EQ(c.once, str(s.replaceOnce(KString(c.find), KString(c.repl), c.ignoreCase))) << c.text;
        // Both functions return a new text and leave the receiver as it was.
        EXPECT_EQ(c.text, str(s));
    }

    KString list("a,b,,c");
    int pos = 0;
    std::vector<std::string> tokens;
    std::vector<int> positions;
    // Each call returns the text up to the next comma and moves pos behind it. The empty token
    // between two commas counts, and the last token leaves pos at the length, 6, which ends the
    // loop.
    while (pos < list.length())
    {
        tokens.push_back(str(list.extractTokenizedString(pos, ',')));
        positions.push_back(pos);
    }
    EXPECT_EQ((std::vector<std::string>{"a", "b", "", "c"}), tokens);
    EXPECT_EQ((std::vector<int>{2, 4, 5, 6}), positions);
    EXPECT_EQ("", str(list.extractTokenizedString(pos, ',')));
    EXPECT_EQ(6, pos);
    // Outside the text the result is empty and pos is set to the length, so a loop like the one
    // above would stop.
    pos = -4;
    EXPECT_EQ("", str(list.extractTokenizedString(pos, ',')));
    EXPECT_EQ(6, pos);
    pos = 99;
    EXPECT_EQ("", str(list.extractTokenizedString(pos, ',')));
    EXPECT_EQ(6, pos);
}

// ---------------------------------------------------------------- case, blanks, quotes, escapes

TEST(KStringTest, CaseAndBlanks)
{
    // Changing case touches ASCII letters alone; the two bytes of the accented letter must come
    // through unchanged.
    KString mixed("AbC\xC3\x89z");
    EXPECT_EQ("abc\xC3\x89z", str(mixed.toLower()));
    EXPECT_EQ("ABC\xC3\x89Z", str(mixed.toUpper()));
    EXPECT_EQ("AbC\xC3\x89z", str(mixed));
    EXPECT_EQ(mixed.getCapacity(), mixed.toLower().getCapacity());
    EXPECT_EQ("ABC\xE2\x82\xAC", str(KString("abc\xE2\x82\xAC").uniToUpper()));
    EXPECT_EQ("abc\xE2\x82\xAC", str(KString("ABC\xE2\x82\xAC").uniToLower()));
    EXPECT_EQ('a', KString::loCase('A'));
    EXPECT_EQ('A', KString::upCase('a'));
    EXPECT_EQ('1', KString::upCase('1'));

    struct Case
    {
        const char* text;
        const char* trimmed;
        const char* noWhite;
        const char* unquoted;
    };
    // trim works at both ends, while removeWhiteSpace also drops blanks inside, even between
    // quotes. removeQuotes trims first and then takes off one pair of quotes: a single quote, or
    // one without a partner at the end, stays.
    const Case cases[] = {
        {"  a b \t", "a b", "ab", "a b"},
        {"", "", "", ""},
        {"\x01x\x20", "x", "x", "x"},
        {"   ", "", "", ""},
        {"\xA0x", "\xA0x", "\xA0x", "\xA0x"},
        {"  \"abc\" ", "\"abc\"", "\"abc\"", "abc"},
        {"\"", "\"", "\"", "\""},
        {"\"\"", "\"\"", "\"\"", ""},
        {"\"abc", "\"abc", "\"abc", "\"abc"},
        {" \"a b\"\n", "\"a b\"", "\"ab\"", "a b"},
    };
    for (const Case& c : cases)
    {
        KString s(c.text);
        EXPECT_EQ(c.trimmed, str(s.trim())) << c.text;
        EXPECT_EQ(c.noWhite, str(s.removeWhiteSpace())) << c.text;
        EXPECT_EQ(c.unquoted, str(s.removeQuotes())) << c.text;
    }
    KString clean("clean");
    EXPECT_EQ(clean.c_str(), clean.trim().c_str()) << "nothing removed: the container is shared";

    EXPECT_TRUE(KString::isWhiteSpace(' '));
    // Every byte from 1 up to the blank counts as white space, but not the zero that ends the
    // text.
    EXPECT_TRUE(KString::isWhiteSpace('\x01'));
    EXPECT_FALSE(KString::isWhiteSpace('\0'));
    // As a signed char this byte is negative, so a plain "not above a blank" test would take it
    // for white space.
    EXPECT_FALSE(KString::isWhiteSpace('\xA0'));
}

TEST(KStringTest, EscapeAndUnescape)
{
    struct Case
    {
        const char* text;
        // The argument decides whether quotes are escaped too; control characters and backslashes
        // are escaped in both forms.
        const char* quoted;   // escape(1)
        const char* unquoted; // escape(0)
    };
    // Backspace, 0x08, is written as \a here, and unescape turns \a back into 0x08. A backslash is
    // doubled, so a text that already contains a backslash and an n does not come back as a line
    // break.
    const Case cases[] = {
        {"\t\"\\", "\\t\\\"\\\\", "\\t\"\\\\"},
        {"\x08\n\r", "\\a\\n\\r", "\\a\\n\\r"},
        {"plain", "plain", "plain"},
        {"", "", ""},
        {"a\\nb", "a\\\\nb", "a\\\\nb"},
    };
    for (const Case& c : cases)
    {
        KString s(c.text);
        EXPECT_EQ(c.quoted, str(s.escape(1))) << c.text;
        EXPECT_EQ(c.unquoted, str(s.escape(0))) << c.text;
        EXPECT_EQ(c.text, str(s.escape(1).unescape())) << c.text;
        EXPECT_EQ(c.text, str(s.escape(0).unescape())) << c.text;
        EXPECT_EQ(c.text, str(s.escape().unescape(1))) << c.text;
    }
    // An unknown letter after a backslash stands for itself, and a backslash at the very end is
    // dropped.
    const std::pair<const char*, const char*> unescapes[] = {
        {"a\\qb", "aqb"}, {"ab\\", "ab"}, {"\\", ""}, {"\\a", "\x08"}, {"\\\"x\\\\", "\"x\\"},
    };
    for (const auto& u : unescapes)
        EXPECT_EQ(u.second, str(KString(u.first).unescape())) << u.first;
}

// ---------------------------------------------------------------- file names

TEST(KStringTest, FileNames)
{
    struct Case
    {
        const char* path;
        const char* name;
        const char* nameWithoutExt;
        const char* ext;
        const char* withoutExt;
        const char* dir;
    };
    // The extension starts at the last dot of the last part of the path, so the dot in "/a.b/c"
    // doesn't count and ".hidden" is all extension. A trailing slash means an empty name, and the
    // directory of "/a/b/" is "/a".
    const Case cases[] = {
        {"/a/c.syx", "c.syx", "c", ".syx", "/a/c", "/a"},
        {"/a.b/c", "c", "c", "", "/a.b/c", "/a.b"},
        {"name", "name", "name", "", "name", ""},
        {"/file", "file", "file", "", "/file", "/"},
        {"/a/b/", "", "", "", "/a/b/", "/a"},
        {"/", "", "", "", "/", ""},
        {"//", "", "", "", "//", "/"},
        {"", "", "", "", "", ""},
        {"archive.tar.gz", "archive.tar.gz", "archive.tar", ".gz", "archive.tar", ""},
        {"dir/.hidden", ".hidden", "", ".hidden", "dir/", "dir"},
    };
    for (const Case& c : cases)
    {
        KString p(c.path);
        EXPECT_EQ(c.name, str(p.extractFileName())) << c.path;
        EXPECT_EQ(c.nameWithoutExt, str(p.extractFileNameWithoutExtension())) << c.path;
        EXPECT_EQ(c.ext, str(p.extractFileExtension())) << c.path;
        EXPECT_EQ(c.withoutExt, str(p.removeFileExtension())) << c.path;
        EXPECT_EQ(c.dir, str(p.extractFileDir())) << c.path;
        EXPECT_EQ(c.path, str(p));
    }
    // The old extension, if there is one, is removed and the new one added just as given: "xyz"
    // without a dot yields "cxyz".
    EXPECT_EQ("/a/c.syx", str(KString("/a/c").changeFileExt(KString(".syx"))));
    EXPECT_EQ("/a/c.syx", str(KString("/a/c.txt").changeFileExt(KString(".syx"))));
    EXPECT_EQ("/a.b/cxyz", str(KString("/a.b/c").changeFileExt(KString("xyz"))));
    // A slash is added unless the text already ends with one, so even an empty text becomes "/".
    EXPECT_EQ("/", str(KString("").addLastBackSlash()));
    EXPECT_EQ("/a/", str(KString("/a").addLastBackSlash()));
    EXPECT_EQ("/a/", str(KString("/a/").addLastBackSlash()));
}

// ---------------------------------------------------------------- numbers

TEST(KStringTest, ParseDecimalAndHex)
{
    struct Case
    {
        const char* text;
        int value;   // parseInt()
        int withDef; // parseIntDef(7)
    };
    // The two columns differ just where the text is rejected. Blanks before the number are skipped
    // and a blank after it ends it, so "12 x" is 12, but "12x" is rejected. A lone minus is
    // accepted as 0, a plus is not.
    const Case cases[] = {
        {"  -42", -42, -42}, {"12 x", 12, 12}, {"12x", 0, 7},   {"", 0, 7},    {"-", 0, 0},
        {"+5", 0, 7},        {"007", 7, 7},    {"\t9\n", 9, 9}, {"- 5", 0, 0}, {"1-5", 0, 7},
        {"0x10", 0, 7},      {"   ", 0, 0}, // blanks only: nothing to reject, so 0
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(c.value, KString(c.text).parseInt()) << c.text;
        EXPECT_EQ(c.withDef, KString(c.text).parseIntDef(7)) << c.text;
    }

    struct PosCase
    {
        const char* text;
        int pos;
        int n;
        int ok;
        int value;
    };
    // Position and count cut out a window first: from 3 with a count of 2 it is "12". A window
    // that starts outside the text or has a count of 0 fails, while "-5" cut to one byte is just
    // the minus and gives 0.
    const PosCase positions[] = {
        {"ab 123 45", 3, -1, 1, 123}, {"ab 123 45", 3, 2, 1, 12},
        {"ab 123 45", 2, -1, 1, 123}, {"ab 123 45", 0, -1, 0, 0},
        {"ab 123 45", 9, -1, 0, 0},   {"ab 123 45", -1, -1, 0, 0},
        {"ab 123 45", 3, 0, 0, 0},    {"-5", 0, 1, 1, 0},
        {"-56", 0, 2, 1, -5},         {"", 0, -1, 0, 0},
    };
    for (const PosCase& p : positions)
    {
        // 99 is not the value of any case, so a write on failure would show.
        int out = 99;
        EXPECT_EQ(p.ok, KString(p.text).parseInt(out, p.pos, p.n)) << p.text << " " << p.pos;
        EXPECT_EQ(p.ok ? p.value : 99, out) << p.text << " " << p.pos << ": untouched on failure";
    }

    EXPECT_EQ(255u, KString("fF").parseHex());
    // A prefix is not understood: the 'x' makes the text invalid and the result 0. A sign is
    // refused as well.
    EXPECT_EQ(0u, KString("0x10").parseHex());
    EXPECT_EQ(0x1A2Bu, KString("  1A2b").parseHex());
    EXPECT_EQ(0xFFFFFFFFu, KString("FFFFFFFF").parseHex());
    EXPECT_EQ(9u, KString("g").parseHexDef(9));
    EXPECT_EQ(9u, KString("-1").parseHexDef(9));
    EXPECT_EQ(9u, KString("").parseHexDef(9));
    unsigned hex = 5;
    // Two digits from position 2, so "AB" is read and "CD" is ignored.
    EXPECT_TRUE(KString("xxABCD").parseHex(hex, 2, 2));
    EXPECT_EQ(0xABu, hex);
    hex = 5;
    EXPECT_FALSE(KString("xxABCD").parseHex(hex, 0, 2));
    EXPECT_EQ(5u, hex);

    struct CharCase
    {
        char ch;
        int digit, number, hexDigit, alnum;
    };
    // parseIntChar gives the digit's value or -1, the others give 0 or 1. Letters count only
    // within ASCII, so 0xE9 is neither letter nor number.
    const CharCase chars[] = {{'0', 0, 1, 1, 1},  {'9', 9, 1, 1, 1},    {'a', -1, 0, 1, 1},
                              {'F', -1, 0, 1, 1}, {'g', -1, 0, 0, 1},   {'Z', -1, 0, 0, 1},
                              {'-', -1, 0, 0, 0}, {'\xE9', -1, 0, 0, 0}};
    for (const CharCase& c : chars)
    {
        EXPECT_EQ(c.digit, KString::parseIntChar(c.ch)) << c.ch;
        EXPECT_EQ(c.number, KString::isNumberChar(c.ch)) << c.ch;
        EXPECT_EQ(c.hexDigit, KString::isHexNumberChar(c.ch)) << c.ch;
        EXPECT_EQ(c.alnum, KString::isLetterOrNumberChar(c.ch)) << c.ch;
    }
    EXPECT_TRUE(KString::isLetterOrNumberChar(L'x'));
    EXPECT_FALSE(KString::isLetterOrNumberChar(L'-'));
}

// ---------------------------------------------------------------- formatting

TEST(KStringTest, FormatGrowsItsBufferUpTo32768Bytes)
{
    EXPECT_EQ("5-x", str(KString::format("%d-%s", 5, "x")));
    EXPECT_EQ("hi!", str(KString::format(KString("%s!"), "hi")));
    // The zero printed by %c ends the text after "ab", although the formatter goes on to write
    // more.
    EXPECT_EQ("ab", str(KString::format("%s%c%s", "ab", 0, "cd"))) << "a printed zero ends the text";

    struct Case
    {
        int size;
        int expected;
    };
    // The sizes lie on both sides of two limits. 32767 bytes and the terminating zero just fill
    // 32768; one byte more gives an empty text and not a shortened one.
    const Case cases[] = {{1023, 1023}, {1024, 1024}, {20000, 20000}, {32767, 32767}, {32768, 0}, {40000, 0}};
    for (const Case& c : cases)
    {
        std::string big((size_t)c.size, 'x');
        KString s = KString::format("%s", big.c_str());
        EXPECT_EQ(c.expected, s.length()) << c.size;
        if (c.expected > 0)
            EXPECT_EQ(big, str(s));
        else
            EXPECT_EQ(KString::empty.c_str(), s.c_str());
    }
}
