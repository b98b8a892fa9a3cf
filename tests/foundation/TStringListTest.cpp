/*
 * Pins down the behaviour of TStringList, a list of text lines that carry an integer tag and can
 * also be read as key=value pairs, and of THashStringSet, which hands out numeric ids for texts.
 * Most tests walk a table of cases: a fresh list is filled, one operation is applied, and the
 * outcome is read back through linesOf and tagsOf as plain vectors. The key=value view is derived
 * from the lines, so several tests read a value first, change the lines and read again to catch a
 * stale view. The file tests work inside a temporary directory of their own, and one of them forks
 * a child to provoke a failing write.
 */
#include "TStringList.h"
#include "THashStringSet.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <ftw.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using namespace Vn;

namespace
{

// Copies by way of c_str(), so a line is compared up to its first zero byte. The plain vectors let
// one EXPECT_EQ check the number, order and content of the lines together.
std::vector<std::string> linesOf(const TStringList& list)
{
    std::vector<std::string> out;
    for (int i = 0; i < list.Count(); ++i)
        out.push_back(list.Get(i).c_str());
    return out;
}

// Walks the same indices as linesOf, so position i in both results describes the same line.
std::vector<int> tagsOf(const TStringList& list)
{
    std::vector<int> out;
    for (int i = 0; i < list.Count(); ++i)
        out.push_back(list.GetTag(i));
    return out;
}

// Adds the lines without naming a tag. Tests that care about tags call Add themselves.
TStringList listOf(std::initializer_list<const char*> lines)
{
    TStringList list;
    for (const char* line : lines)
        list.Add(line);
    return list;
}

// Takes the length from the KString and does not stop at a zero byte, so a wrong length or surplus
// bytes show up in the comparison.
std::string str(const KString& s)
{
    return std::string(s.c_str(), (size_t)s.length());
}

} // namespace

// ---------------------------------------------------------------- lines and text

TEST(TStringListTest, SetTextSplitsAtEveryKindOfLineBreak)
{
    struct Case
    {
        const char* text;
        std::vector<std::string> lines;
    };
    // CR LF counts as one break, a lone CR or LF as one each, and a break at the end of the text
    // opens no further line. So "a\r\nb\rc\n\nd" gives a, b, c, an empty line and d, while
    // "\r\r\n" is a lone CR followed by a CR LF pair and gives two empty lines.
    const Case cases[] = {
        {"a\r\nb\rc\n\nd", {"a", "b", "c", "", "d"}},
        {"a\n", {"a"}},
        {"a\nb", {"a", "b"}},
        {"", {}},
        {"x", {"x"}},
        {"\n", {""}},
        {"\r\n\r\n", {"", ""}},
        {"\n\r", {"", ""}}, // LF CR is two breaks
        {"\r\r\n", {"", ""}},
        {"a\r", {"a"}},
        {"a\n\n", {"a", ""}},
        {"  a b \t\n c", {"  a b \t", " c"}},
    };
    for (const Case& c : cases)
    {
        TStringList list;
        // The earlier line and its tag 7 must both be gone after SetText. If the tags were not
        // reset along with the lines, the check for zeros below would find the 7.
        list.Add("old line", 7);
        list.SetText(KString(c.text));
        EXPECT_EQ(linesOf(list), c.lines) << c.text;
        EXPECT_EQ(tagsOf(list), std::vector<int>(c.lines.size(), 0)) << c.text;

        TStringList fromPointer;
        // A count of -1 means that the text runs up to its terminating zero.
        fromPointer.SetText(c.text, -1);
        EXPECT_EQ(linesOf(fromPointer), c.lines) << c.text;

        // The constructor must split exactly as SetText does.
        EXPECT_EQ(linesOf(TStringList(KString(c.text))), c.lines) << c.text;
    }
}

TEST(TStringListTest, SetTextPointerFormStopsAtTheCountOrAZero)
{
    // Eleven bytes: a, LF, b, CR, LF, c, zero, d, LF, e and the literal's own zero. The zero in
    // the middle has text behind it that must not turn into lines.
    static const char data[] = "a\nb\r\nc\0d\ne";
    struct Case
    {
        int n;
        std::vector<std::string> lines;
    };
    // The count limits the bytes read, not the lines. With 3 the text is "a\nb" and gives two
    // lines. With 5 the LF completes the CR LF pair and still gives two, and with 6 the c is
    // reached.
    const Case cases[] = {
        {-1, {"a", "b", "c"}},
        {0, {}},
        {1, {"a"}},
        {2, {"a"}},
        {3, {"a", "b"}},
        {4, {"a", "b"}}, // CR as the last byte read: the LF behind it is not seen
        {5, {"a", "b"}},
        {6, {"a", "b", "c"}},
        {(int)sizeof(data), {"a", "b", "c"}}, // never past the zero
    };
    for (const Case& c : cases)
    {
        TStringList list;
        list.SetText(data, c.n);
        EXPECT_EQ(linesOf(list), c.lines) << c.n;
    }

    TStringList list = listOf({"x"});
    // A null pointer counts as empty text even with a positive count: the list is emptied and does
    // not keep its x.
    list.SetText(nullptr, 5);
    EXPECT_EQ(list.Count(), 0);
}

TEST(TStringListTest, SetTextReadsNoByteBeyondTheCount)
{
    // Exactly sized heap buffers without a terminating zero: any read past them shows up under
    // the address sanitizer.
    const std::string texts[] = {"a\r", "ab", "a\n", "\r"};
    for (const std::string& text : texts)
    {
        // A std::string keeps a zero behind its data, so the bytes move into a vector of exactly
        // their size. "a\r" is the sharpest case: looking for an LF after the CR would read a
        // third byte out of two.
        std::vector<char> buffer(text.begin(), text.end());
        TStringList list;
        list.SetText(buffer.data(), (int)buffer.size());
        // The texts hold one line each, so the expected result is whatever precedes the first
        // break plus the default separator. For "ab" there is no break, find_first_of yields npos
        // and substr takes the whole text.
        EXPECT_EQ(str(list.GetText()), text.substr(0, text.find_first_of("\r\n")) + "\n") << text;
    }
}

TEST(TStringListTest, GetTextWritesTheSeparatorBehindEveryLine)
{
    struct Case
    {
        std::vector<const char*> lines;
        const char* separator;
        const char* text;
    };
    // The separator ends a line and does not merely stand between two, so a list with one empty
    // line gives "\n" while an empty list gives "". With an empty separator that difference
    // disappears.
    const Case cases[] = {
        {{}, "\n", ""},
        {{""}, "\n", "\n"},
        {{"a", "", "b"}, "\n", "a\n\nb\n"},
        {{"a", "b"}, "\r\n", "a\r\nb\r\n"},
        {{"a", "b"}, "", "ab"},
        {{"", ""}, "", ""},
    };
    for (const Case& c : cases)
    {
        TStringList list;
        for (const char* line : c.lines)
            list.Add(line);
        // Set after the lines were added, because GetText has to use the separator in force when
        // it is called.
        list.SetLineSeparator(c.separator);
        const KString text = list.GetText();
        EXPECT_EQ(str(text), c.text);
        // GetTextLen receives the length of the separator, not the separator itself, and must
        // agree with the text that GetText really builds.
        EXPECT_EQ(list.GetTextLen((int)strlen(c.separator)), text.length());
    }
    EXPECT_EQ(TStringList().GetLineSeparator(), KString("\n"));
    // Two, zero and three characters make 5, and three lines with a separator of 3 add 9, which
    // gives 14.
    EXPECT_EQ(listOf({"ab", "", "cde"}).GetTextLen(3), 14);
}

TEST(TStringListTest, TextRoundTripNormalisesBreaks)
{
    TStringList list;
    // Two kinds of break go in and no final one. The default separator comes out behind all three
    // lines, so the original breaks are not preserved, but the lines are.
    list.SetText(KString("one\r\ntwo\rthree"));
    EXPECT_EQ(str(list.GetText()), "one\ntwo\nthree\n");
    TStringList again(list.GetText());
    EXPECT_EQ(linesOf(again), linesOf(list));
}

TEST(TStringListTest, AccessorsStayInRange)
{
    TStringList list;
    list.Add("a", 5);
    EXPECT_EQ(list.Get(0), KString("a"));
    EXPECT_EQ(list.GetTag(0), 5);
    // One index below the range, the first one past the end and one far beyond it. Reads give an
    // empty text, tag 0 and an empty key.
    for (int index : {-1, 1, 1000})
    {
        EXPECT_TRUE(list.Get(index).isEmpty()) << index;
        EXPECT_EQ(list.GetTag(index), 0) << index;
        EXPECT_TRUE(list.GetKey(index).isEmpty()) << index;
        list.Set(index, "x");
    }
    // Set replaces the text alone, and the line keeps its tag 5.
    list.Set(0, "b");
    EXPECT_EQ(linesOf(list), std::vector<std::string>({"b"}));
    EXPECT_EQ(list.GetTag(0), 5);
}

// ---------------------------------------------------------------- key=value view

TEST(TStringListTest, ParseValuesKeepsOnlyWellFormedPairs)
{
    // Two of the five lines are pairs: ";w=3" is a comment, "novalue" has no equals sign and "=5"
    // has an empty key. Quotes are removed, but the blanks inside them belong to the key or value.
    TStringList list = listOf({"x = 1", "\"y z\" = \" two \"", ";w=3", "novalue", "=5"});
    EXPECT_EQ(list.GetValueCount(), 2);
    EXPECT_EQ(str(list.GetValue("x")), "1");
    EXPECT_EQ(str(list.GetValue("y z")), " two ");
    EXPECT_EQ(list.KeyExists("y z"), 1);
    EXPECT_EQ(list.KeyExists("w"), 0);
    EXPECT_EQ(list.KeyExists("novalue"), 0);
    EXPECT_TRUE(list.GetValue("absent").isEmpty());
}

TEST(TStringListTest, ParseValuesLineRules)
{
    struct Case
    {
        std::string line;
        const char* key; // null: the line is ignored
        std::string value;
    };
    // Long enough to cross the 8000-byte limit. "k=" uses two bytes, so 7998 of the value remain.
    // After 7990 blanks "k=12345678" just fits, after 7995 three digits are left, and after 7999
    // the equals sign is cut off. A long quoted value loses its closing quote and with it the
    // whole line.
    const std::string longValue(9000, 'v');
    // The first equals sign outside quotes separates key and value, so "k==v" has the value "=v".
    // Blanks around the key and before the value are dropped, while those behind an unquoted value
    // stay. A quoted value ends at its closing quote and the rest of the line is ignored. Inside
    // quotes a backslash forms an escape, and before a character without a special meaning, such
    // as x, it yields that character. A missing closing quote or an empty key voids the line.
    const Case cases[] = {
        {"k=value   ", "k", "value   "},
        {"k=\"a\\\"b\"", "k", "a\"b"},
        {"  \tk\t =\t v", "k", "v"},
        {"k=", "k", ""},
        {"k=  \t", "k", ""},
        {"k==v", "k", "=v"},
        {"a b = c d ", "a b", "c d "},
        {"k=v;no comment", "k", "v;no comment"},
        {"k = \"v\" rest ignored", "k", "v"},
        {"k=\"\\a\\b\\n\\r\\t\\\\\\x\\\"\"", "k", "\x07\x08\n\r\t\\x\""},
        {"k=\"\"", "k", ""},
        {"k=x\"y\"", "k", "x\"y\""},
        {"\"a\\\"b\"=1", "a\"b", "1"},
        {"\"q\" junk = 3", "q", "3"},
        {"\"k=v\"=w", "k=v", "w"},
        {"\"q\"=\"\\t\"", "q", "\t"},
        {"k=\"unterminated", nullptr, ""},
        {"k=\"ends in backslash\\", nullptr, ""},
        {"k=\"escaped end\\\"", nullptr, ""},
        {"\"k=1", nullptr, ""},
        {"\"q\" no equals", nullptr, ""},
        {"\"\"=3", nullptr, ""},
        {"   =3", nullptr, ""},
        {"  ;c=1", nullptr, ""},
        {"", nullptr, ""},
        {" \t ", nullptr, ""},
        // Parsing sees at most 8000 bytes of a line.
        {"k=" + longValue, "k", longValue.substr(0, 7998)},
        {"k=\"" + longValue + "\"", nullptr, ""},
        {std::string(7990, ' ') + "k=12345678", "k", "12345678"},
        {std::string(7995, ' ') + "k=12345678", "k", "123"},
        {std::string(7999, ' ') + "k=1", nullptr, ""},
    };
    for (const Case& c : cases)
    {
        TStringList list;
        list.Add(KString(c.line.c_str()));
        // Shortened so that a failure with one of the very long lines stays readable.
        const std::string label = c.line.substr(0, 40);
        if (c.key == nullptr)
        {
            EXPECT_EQ(list.GetValueCount(), 0) << label;
            // An ignored line has no key to look up, so the checks below do not apply.
            continue;
        }
        EXPECT_EQ(list.GetValueCount(), 1) << label;
        EXPECT_EQ(list.KeyExists(c.key), 1) << label;
        EXPECT_EQ(str(list.GetValue(c.key)), c.value) << label;
        const KString key(c.key);
        // Given a key, ParseValues returns the index of the first line that defines it, here the
        // only line.
        EXPECT_EQ(list.ParseValues(&key), 0) << label;
    }
}

TEST(TStringListTest, ParseValuesFindsTheFirstDefiningLine)
{
    TStringList list = listOf({"; k=0", "k", "K=1", "k = 2", "m=3", "\"k\"=4"});
    const KString k("k");
    const KString absent("z");
    EXPECT_EQ(list.ParseValues(&k), 3);
    EXPECT_EQ(list.ParseValues(&absent), -1);
    // Without a key the result is -1 as well, so -1 says that no line was found and does not
    // signal a failed parse.
    EXPECT_EQ(list.ParseValues(), -1);
    EXPECT_EQ(str(list.GetValue("k")), "4");
    EXPECT_EQ(str(list.GetValue("K")), "1");
}

TEST(TStringListTest, LaterDefinitionsWinButEditsHitTheFirstLine)
{
    TStringList list = listOf({"k=1", "k=2"});
    EXPECT_EQ(str(list.GetValue("k")), "2");
    // DeleteKey removes the first defining line, "k=1", so the visible value stays 2. The key is
    // gone only after the second call, and the third returns 0 because nothing was left to remove.
    EXPECT_EQ(list.DeleteKey("k"), 1);
    EXPECT_EQ(linesOf(list), std::vector<std::string>({"k=2"}));
    EXPECT_EQ(str(list.GetValue("k")), "2");
    EXPECT_EQ(list.DeleteKey("k"), 1);
    EXPECT_EQ(list.DeleteKey("k"), 0);
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(list.KeyExists("k"), 0);

    TStringList comments = listOf({";k=0", "k", "k=1"});
    EXPECT_EQ(comments.DeleteKey("k"), 1);
    EXPECT_EQ(linesOf(comments), std::vector<std::string>({";k=0", "k"}));
}

TEST(TStringListTest, DeleteKeysRemovesWhatDeleteKeyByKeyRemoves)
{
    struct Case
    {
        std::vector<const char*> lines;
        std::vector<const char*> keys;
    };
    const Case cases[] = {
        {{"a=1", "b=2", "c=3"}, {"c", "a"}},
        {{"k=1", "k=2", "m=3"}, {"k"}},                     // only the first line of a key
        {{"k=1", "k=2"}, {"k", "k"}},                       // a key named twice goes once
        {{";k=1", "k", "\"k\" = 2", " k = 3"}, {"k"}},       // comments and bare words stay
        {{"K=1", "k=2"}, {"k", "missing"}},                 // case-sensitive; missing keys ignored
        {{"x=1"}, {}},
        {{}, {"x"}},
    };
    for (const Case& c : cases)
    {
        // The same lines go into two lists. DeleteKeys works on one in a single call, and repeated
        // DeleteKey calls on the other supply the expected result.
        TStringList batch;
        TStringList oneByOne;
        for (const char* line : c.lines)
        {
            batch.Add(line, 7);
            oneByOne.Add(line, 7);
        }
        std::vector<KString> keys;
        int expectedRemoved = 0;
        for (const char* key : c.keys)
        {
            // Calling DeleteKey twice for k would remove both "k=1" and "k=2", but DeleteKeys
            // takes one line for a name however often it is listed. The reference list therefore
            // skips repeated names.
            if (std::find(keys.begin(), keys.end(), KString(key)) == keys.end())
                expectedRemoved += oneByOne.DeleteKey(key);
            // The repeated name is still passed on, so that DeleteKeys has to cope with it.
            keys.emplace_back(key);
        }
        EXPECT_EQ(batch.DeleteKeys(keys), expectedRemoved) << c.lines.size() << " lines";
        EXPECT_EQ(linesOf(batch), linesOf(oneByOne));
        EXPECT_EQ(tagsOf(batch), tagsOf(oneByOne));
        for (const char* line : c.lines)
            EXPECT_EQ(str(batch.GetValue(line)), str(oneByOne.GetValue(line))) << "values refreshed";
    }

    // The values seen before the removal are parsed again afterwards.
    TStringList list = listOf({"a=1", "b=2"});
    EXPECT_EQ(str(list.GetValue("a")), "1");
    EXPECT_EQ(list.DeleteKeys({KString("a")}), 1);
    EXPECT_EQ(list.KeyExists("a"), 0);
    EXPECT_EQ(str(list.GetValue("b")), "2");
}

TEST(TStringListTest, SetValueMovesTheKeyToTheEnd)
{
    struct Case
    {
        std::vector<const char*> before;
        const char* key;
        const char* value;
        std::vector<std::string> after;
    };
    // SetValue removes the first line that defines the key and appends key=value at the end. From
    // "k=1", "m=2", "k=3" the first line goes, "k=3" stays and "k=v" follows it. A quoted key is
    // recognised as the same key and comes back without quotes, whereas K is a different key and
    // is left alone.
    const Case cases[] = {
        {{"k=1", "m=2"}, "k", "v", {"m=2", "k=v"}},
        {{"k=1", "m=2", "k=3"}, "k", "v", {"m=2", "k=3", "k=v"}},
        {{"m=2"}, "k", "v", {"m=2", "k=v"}},
        {{}, "k", "", {"k="}},
        {{"\"k\" = \"1\"", "m=2"}, "k", "v", {"m=2", "k=v"}},
        {{"K=1"}, "k", "v", {"K=1", "k=v"}},
        {{";k=1", "k"}, "k", " x ", {";k=1", "k", "k= x "}}, // written as is, not quoted
    };
    for (const Case& c : cases)
    {
        TStringList list;
        for (const char* line : c.before)
            list.Add(line);
        list.SetValue(c.key, c.value);
        EXPECT_EQ(linesOf(list), c.after) << c.key << "=" << c.value;
    }
    TStringList list = listOf({"k=1", "k=2"});
    list.SetValue("k", "v");
    // An older definition, "k=2", is still in the list, yet the new value is the one read because
    // it stands last.
    EXPECT_EQ(str(list.GetValue("k")), "v");
}

TEST(TStringListTest, EveryChangeOfTheLinesRefreshesTheValues)
{
    // Each step changes the lines after the values were read; the next read must see the change.
    TStringList other = listOf({"k=other"});
    // A step carries a plain function pointer, which a lambda without captures converts to. The
    // second list therefore arrives as a parameter.
    struct Step
    {
        const char* name;
        void (*change)(TStringList&, const TStringList&);
        const char* expected;
    };
    // The steps share one list, so their order matters. SetText leaves "k=2" before "k=1" and the
    // value is 1. Sort swaps them and the value becomes 2. SetValue then drops "k=1" and appends
    // "k=sv" behind the remaining "k=2".
    const Step steps[] = {
        {"Add", [](TStringList& l, const TStringList&) { l.Add("k=added"); }, "added"},
        {"Set", [](TStringList& l, const TStringList&) { l.Set(l.Count() - 1, "k=set"); }, "set"},
        {"Add list", [](TStringList& l, const TStringList& o) { l.Add(o); }, "other"},
        {"SetText", [](TStringList& l, const TStringList&) { l.SetText(KString("k=2\nk=1")); }, "1"},
        {"Sort", [](TStringList& l, const TStringList&) { l.Sort(); }, "2"},
        {"SetValue", [](TStringList& l, const TStringList&) { l.SetValue("k", "sv"); }, "sv"},
        {"AddIfNotExists", [](TStringList& l, const TStringList&) { l.AddIfNotExists("k=new", 0); }, "new"},
        {"Assign", [](TStringList& l, const TStringList& o) { l.Assign(o); }, "other"},
        {"operator=", [](TStringList& l, const TStringList&) { l = listOf({"k=copy"}); }, "copy"},
        {"ParseCommandLine", [](TStringList& l, const TStringList&) { l.ParseCommandLine("k=cmd"); }, "cmd"},
        {"Clear", [](TStringList& l, const TStringList&) { l.Clear(); }, ""},
    };
    TStringList list = listOf({"k=start"});
    // This read makes sure the values have been parsed once before the first step changes the
    // lines.
    EXPECT_EQ(str(list.GetValue("k")), "start");
    for (const Step& step : steps)
    {
        step.change(list, other);
        // The check also prepares the next step: it leaves freshly read values behind that the
        // next change has to invalidate.
        EXPECT_EQ(str(list.GetValue("k")), step.expected) << step.name;
    }
}

TEST(TStringListTest, GetKey)
{
    struct Case
    {
        const char* line;
        const char* key;
    };
    // GetKey takes the text before the first equals sign, or the whole line if there is none, and
    // trims blanks and CR at both ends. It applies none of the value parser's other rules: quotes
    // and a leading semicolon stay part of the key.
    const Case cases[] = {
        {"  key = v", "key"}, {"noequals", "noequals"}, {"\"q\" = 1", "\"q\""}, {"=x", ""}, {";c=1", ";c"},
        {"  \t ", ""},        {"a=b=c", "a"},           {"\tk\r", "k"},
    };
    TStringList list;
    for (const Case& c : cases)
        list.Add(c.line);
    for (int i = 0; i < list.Count(); ++i)
        EXPECT_EQ(str(list.GetKey(i)), cases[i].key) << cases[i].line;
}

// ---------------------------------------------------------------- searching, copying, sorting

TEST(TStringListTest, IndexOfAndAddIfNotExists)
{
    TStringList list = listOf({"Alpha", "beta", "alpha", ""});
    struct Case
    {
        const char* text;
        int exact;
        int ignoringCase;
    };
    const Case cases[] = {
        {"Alpha", 0, 0}, {"alpha", 2, 0},  {"ALPHA", -1, 0},   {"BETA", -1, 1},
        {"", 3, 3},      {"Alph", -1, -1}, {"Alpha ", -1, -1},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(list.IndexOf(c.text), c.exact) << c.text;
        EXPECT_EQ(list.IndexOfIgnoreCase(c.text), c.ignoringCase) << c.text;
    }

    // A second argument of 1 ignores case, so "beta" already counts as BETA and nothing is added.
    // With 0 the comparison is exact: the first call adds the line and returns 1, the next one
    // finds it and returns 0.
    EXPECT_EQ(list.AddIfNotExists("BETA", 1), 0);
    EXPECT_EQ(list.AddIfNotExists("BETA", 0), 1);
    EXPECT_EQ(list.AddIfNotExists("BETA", 0), 0);
    EXPECT_EQ(list.AddIfNotExists("gamma", 1), 1);
    EXPECT_EQ(linesOf(list), std::vector<std::string>({"Alpha", "beta", "alpha", "", "BETA", "gamma"}));
}

TEST(TStringListTest, AddAssignAndCopyKeepTags)
{
    TStringList source;
    source.Add("a", 1);
    source.Add("b", 2);

    TStringList target;
    target.Add("x", 9);
    target.Add(source);
    EXPECT_EQ(linesOf(target), std::vector<std::string>({"x", "a", "b"}));
    EXPECT_EQ(tagsOf(target), std::vector<int>({9, 1, 2}));

    // The list is source and target at once. The three lines present at the call must be appended
    // and no more; a loop that tested the growing count would not end.
    target.Add(target);
    EXPECT_EQ(linesOf(target), std::vector<std::string>({"x", "a", "b", "x", "a", "b"}));
    EXPECT_EQ(tagsOf(target), std::vector<int>({9, 1, 2, 9, 1, 2}));

    target.Assign(source);
    EXPECT_EQ(linesOf(target), std::vector<std::string>({"a", "b"}));
    EXPECT_EQ(tagsOf(target), std::vector<int>({1, 2}));

    // Assigning a list to itself keeps it.
    target.Assign(target);
    const TStringList& same = target;
    // The reference is another name for target, so this is a self-assignment through operator=.
    // Clearing the target before copying would lose both lines.
    target = same;
    EXPECT_EQ(linesOf(target), std::vector<std::string>({"a", "b"}));

    TStringList copy(source);
    // Changed after the copy was made: the copy must own its lines and keep two tags, while a
    // later assignment sees all three.
    source.Add("c", 3);
    EXPECT_EQ(tagsOf(copy), std::vector<int>({1, 2}));
    TStringList assigned;
    assigned = source;
    EXPECT_EQ(tagsOf(assigned), std::vector<int>({1, 2, 3}));
}

TEST(TStringListTest, SortOrdersBytesAndMovesTags)
{
    TStringList list;
    // The tag of a line is its index in this array. Bytes compare as unsigned values, so the
    // two-byte character starting with 0xc3 sorts behind b; as signed values it would come before
    // the letters.
    const char* texts[] = {"b", "B", "a", "", "\xc3\xa9", "ab", "a"};
    for (int i = 0; i < 7; ++i)
        list.Add(texts[i], i);
    list.Sort();
    EXPECT_EQ(linesOf(list), std::vector<std::string>({"", "B", "a", "a", "ab", "b", "\xc3\xa9"}));
    // Looking up the original text through the tag proves that a tag travelled with its line. The
    // order of the two equal lines "a" is left open.
    for (int i = 0; i < list.Count(); ++i)
        EXPECT_EQ(list.Get(i), KString(texts[list.GetTag(i)])) << i;
}

TEST(TStringListTest, SetCapacityOnlyGrows)
{
    TStringList list;
    list.SetCapacity(50);
    // The list may reserve more than was asked for, so the real capacity is remembered and used
    // for the comparisons below.
    EXPECT_GE(list.GetCapacity(), 50);
    const int reserved = list.GetCapacity();
    // A smaller or negative request must leave the capacity as it is.
    list.SetCapacity(10);
    list.SetCapacity(-3);
    EXPECT_EQ(list.GetCapacity(), reserved);
    for (int i = 0; i < 50; ++i)
        list.Add("x");
    // Fifty lines fit into the reserved room, so adding them must not make the list grow.
    EXPECT_EQ(list.GetCapacity(), reserved);
}

// ---------------------------------------------------------------- command lines

TEST(TStringListTest, ParseCommandLine)
{
    struct Case
    {
        const char* cmd;
        std::vector<std::string> words;
    };
    // Blanks and control characters separate words, except inside quotes. Quotes are dropped and
    // join what touches them, so a"b c"d becomes the one word "ab cd". Empty words vanish, even
    // quoted ones, and an open quote runs to the end. A backslash is an ordinary character: in \"q
    // it stays, and the quote behind it still opens a quoted part.
    const Case cases[] = {
        {"run  \"my file.syx\"  -x", {"run", "my file.syx", "-x"}},
        {"", {}},
        {"   \t ", {}},
        {"\"\"", {}},
        {"x \"\" y", {"x", "y"}},
        {"\"a\"b", {"ab"}},
        {"a\"b c\"d e", {"ab cd", "e"}},
        {"\t a \n b\r", {"a", "b"}},
        {"\"open to the end ", {"open to the end "}},
        {"\"\t\"", {"\t"}},
        {"back\\slash \\\"q", {"back\\slash", "\\q"}},
        {"caf\xc3\xa9 \x01x", {"caf\xc3\xa9", "x"}},
    };
    for (const Case& c : cases)
    {
        TStringList list = listOf({"old"});
        list.ParseCommandLine(c.cmd);
        EXPECT_EQ(linesOf(list), c.words) << c.cmd;
        // Parsing leaves room for at least 20 lines, even when the command line yields none.
        EXPECT_GE(list.GetCapacity(), 20);
    }
}

// ---------------------------------------------------------------- files

namespace
{

// Gives a test a fresh directory and removes it with its contents afterwards, so that
// folderEntries can check for exact file names.
class TStringListFileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // mkdtemp writes the final name over the X characters, so this must be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/tstringlist-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
    }

    void TearDown() override
    {
        // FTW_DEPTH visits the contents before their directory, which remove() needs because it
        // deletes only empty directories. FTW_PHYS keeps the walk from following symbolic links
        // out of the tree. The 16 limits how many directories are held open at once.
        nftw(
            dir.c_str(),
            [](const char* path, const struct stat*, int, struct FTW*) { return std::remove(path); }, 16,
            FTW_DEPTH | FTW_PHYS);
    }

    std::string path(const char* name) const { return dir + "/" + name; }

    static void writeFile(const std::string& file, const std::string& bytes)
    {
        // Binary mode and the string's own length let CR and zero bytes reach the file unchanged.
        // The stream closes on return, so the bytes are written before a test loads the file.
        std::ofstream out(file, std::ios::binary);
        out << bytes;
    }

    // Returns an empty string for a file that cannot be opened as well as for an empty one.
    static std::string readFile(const std::string& file)
    {
        std::ifstream in(file, std::ios::binary);
        std::stringstream bytes;
        bytes << in.rdbuf();
        return bytes.str();
    }

    // The names come in the order of readdir, which is unspecified. A caller that expects more
    // than one entry has to sort them.
    std::vector<std::string> folderEntries() const
    {
        std::vector<std::string> names;
        DIR* d = opendir(dir.c_str());
        // If the directory could not be opened, the condition yields null at once and the result
        // is empty.
        while (dirent* e = d != nullptr ? readdir(d) : nullptr)
        {
            if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0)
                names.push_back(e->d_name);
        }
        if (d != nullptr)
            closedir(d);
        return names;
    }

    std::string dir;
};

} // namespace

TEST_F(TStringListFileTest, SaveWritesTheTextAndLoadSplitsIt)
{
    TStringList list = listOf({"a=1", "", "b"});
    const std::string file = path("list.txt");
    EXPECT_EQ(list.SaveToFile(file.c_str()), 1);
    EXPECT_EQ(readFile(file), "a=1\n\nb\n");

    // Replacing a longer file leaves nothing of it behind.
    EXPECT_EQ(listOf({"z"}).SaveToFile(file.c_str()), 1);
    EXPECT_EQ(readFile(file), "z\n");
    // Saving an empty list must still empty the file, not leave the old text in place.
    EXPECT_EQ(TStringList().SaveToFile(file.c_str()), 1);
    EXPECT_EQ(readFile(file), "");

    // The file gets the list's own separator behind every line.
    TStringList crlf = listOf({"a", "b"});
    crlf.SetLineSeparator("\r\n");
    EXPECT_EQ(crlf.SaveToFile(file.c_str()), 1);
    EXPECT_EQ(readFile(file), "a\r\nb\r\n");

    struct Case
    {
        // Held as std::string because one case contains a zero byte. Its length of 6 is given
        // explicitly, as the literal would otherwise end after b.
        std::string bytes;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"x\r\ny\rz", {"x", "y", "z"}},
        {"k = v\n", {"k = v"}},
        {"", {}},
        {std::string("a\nb\0c\n", 6), {"a", "b"}}, // the text ends at a zero byte
    };
    for (const Case& c : cases)
    {
        writeFile(file, c.bytes);
        // The earlier line must be replaced by the loaded ones, not kept in front of them.
        TStringList loaded = listOf({"previous"});
        EXPECT_EQ(loaded.LoadFromFile(file.c_str()), 1);
        EXPECT_EQ(linesOf(loaded), c.lines);
    }

    writeFile(file, "one\r\ntwo");
    TStringList loaded;
    ASSERT_EQ(loaded.LoadFromFile(file.c_str()), 1);
    EXPECT_EQ(str(loaded.GetValue("k")), "");
    ASSERT_EQ(loaded.SaveToFile(file.c_str()), 1);
    // The file had a CR LF break, but loading does not take over its separator: the list writes
    // its own default LF.
    EXPECT_EQ(readFile(file), "one\ntwo\n");
    // After many saves the target is the sole entry, so no helper file was left behind.
    EXPECT_EQ(folderEntries(), std::vector<std::string>({"list.txt"}));
}

TEST_F(TStringListFileTest, LoadFailureKeepsTheLines)
{
    TStringList list = listOf({"keep=1"});
    // Three ways to fail: a missing file, a directory in place of a file, and an empty name. The
    // old lines must survive, so they may be given up only once the file has been read.
    for (const std::string& missing : {path("absent.txt"), dir, std::string()})
    {
        EXPECT_EQ(list.LoadFromFile(missing.c_str()), 0) << missing;
        EXPECT_EQ(linesOf(list), std::vector<std::string>({"keep=1"})) << missing;
    }
}

TEST_F(TStringListFileTest, FailedSaveReportsZeroAndKeepsTheOldFile)
{
    TStringList list = listOf({"new=1"});
    // A directory stands where the file should go, so the save cannot succeed. In the next case
    // the parent directory is missing, and SaveToFile is expected not to create it.
    mkdir(path("folder").c_str(), 0755);
    EXPECT_EQ(list.SaveToFile(path("folder").c_str()), 0);
    EXPECT_EQ(list.SaveToFile(path("missing/list.txt").c_str()), 0);
    EXPECT_EQ(list.SaveToFile(""), 0);

    // A write that runs out of room half-way: a child process whose file size limit is smaller
    // than the text. The old file must survive whole, and no temporary file may be left.
    const std::string file = path("old.txt");
    writeFile(file, "old contents\n");
    TStringList big;
    // A line is 25 characters plus the separator, so the text has 26000 bytes, far over the 4096
    // allowed to the child.
    for (int i = 0; i < 1000; ++i)
        big.Add("line with some text in it");
    // The size limit applies to a whole process and would hit later tests too, so it is set in a
    // child that ends right afterwards.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
        // The signal's default action would kill the child. When it is ignored, the write fails
        // with an error instead, and SaveToFile gets the chance to report it and clean up.
        signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit = {4096, 4096};
        setrlimit(RLIMIT_FSIZE, &limit);
        // _exit skips the exit handlers and stream flushing inherited from the test process. Exit
        // code 0 means that SaveToFile returned 0, which is the expected failure.
        _exit(big.SaveToFile(file.c_str()) == 0 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // A child killed by a signal has no exit code, so this has to be settled before WEXITSTATUS is
    // read.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "SaveToFile reported success for a cut-off write";
    EXPECT_EQ(readFile(file), "old contents\n");
    std::vector<std::string> entries = folderEntries();
    std::sort(entries.begin(), entries.end());
    // The folder was made at the start of the test. A third name would be a temporary file that
    // the failed save left behind.
    EXPECT_EQ(entries, std::vector<std::string>({"folder", "old.txt"}));
}

// ---------------------------------------------------------------- THashStringSet

TEST(THashStringSetTest, IdsIgnoreCaseAndAreUniqueAcrossSets)
{
    THashStringSet first;
    // With 1 as second argument a missing text is added and gets a new id; with 0 it is only
    // looked up, and 0 comes back if it is absent.
    const unsigned int abc = first.getID("abc", 1);
    EXPECT_NE(abc, 0u);
    EXPECT_EQ(first.getID("ABC", 0), abc);
    EXPECT_EQ(first.getID("aBc", 1), abc);
    EXPECT_EQ(first.getID("abd", 0), 0u);
    EXPECT_EQ(first.Count(), 1); // a failed lookup adds nothing

    THashStringSet second;
    EXPECT_EQ(second.getID("ABC", 0), 0u);
    const unsigned int next = second.getID("new text", 1);
    // The failed lookups took no number from the counter. The exact differences in this test hold
    // because nothing else requests an id in between.
    EXPECT_EQ(next, abc + 1);
    // The sets share the counter but not their contents, so the same text has a different id in
    // the second set.
    EXPECT_EQ(second.getID("abc", 1), abc + 2);
    // IDCounter holds the next id to be given out, not the last one.
    EXPECT_EQ(THashStringSet::IDCounter, abc + 3);

    first.Clear();
    EXPECT_EQ(first.getID("abc", 0), 0u);
    EXPECT_EQ(first.getID("abc", 1), abc + 3); // the counter is not reset

    EXPECT_EQ(first.getID("", 0), 0u);
    // An empty text is an ordinary member once it has been added. Only the id 0 is reserved for
    // "not found".
    const unsigned int empty = first.getID("", 1);
    EXPECT_EQ(empty, abc + 4);
    EXPECT_EQ(first.getID("", 0), empty);
}
