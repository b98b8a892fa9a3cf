#include "TIniFile.h"
#include "Exception.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <csignal>
#include <cstdio>
#include <dirent.h>
#include <fstream>
#include <ftw.h>
#include <set>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace Vn;

namespace
{

int removeEntry(const char* path, const struct stat*, int, struct FTW*)
{
    return std::remove(path);
}

std::vector<std::string> linesOf(const TStringList& list)
{
    std::vector<std::string> lines;
    for (int i = 0; i < list.Count(); ++i)
        lines.emplace_back(list.Get(i).c_str());
    return lines;
}

using Lines = std::vector<std::string>;

// Every test works in a fresh temporary folder, removed with all its contents afterwards.
class TIniFileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        char templ[] = "/tmp/inifile-test-XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(templ));
        dir = templ;
    }
    void TearDown() override { nftw(dir.c_str(), removeEntry, 16, FTW_DEPTH | FTW_PHYS); }

    std::string path(const std::string& name) const { return dir + "/" + name; }

    static void writeBytes(const std::string& file, const std::string& bytes)
    {
        std::ofstream out(file, std::ios::binary);
        out << bytes;
    }
    static std::string readBytes(const std::string& file)
    {
        std::ifstream in(file, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // The names in a folder, "." and ".." left out.
    static std::set<std::string> entriesOf(const std::string& folder)
    {
        std::set<std::string> names;
        DIR* d = opendir(folder.c_str());
        if (d == nullptr)
            return names;
        while (dirent* e = readdir(d))
        {
            const std::string name = e->d_name;
            if (name != "." && name != "..")
                names.insert(name);
        }
        closedir(d);
        return names;
    }

    std::string dir;
};

TIniFile fromText(const std::string& text)
{
    TIniFile ini("");
    ini.ReadFromBuffer(text.data(), (int)text.size());
    return ini;
}

} // namespace

TEST_F(TIniFileTest, ReadsSectionsAndWritesThemBackInTheirOwnSyntax)
{
    const std::string file = path("settings.kvps");
    writeBytes(file, "x=1\n[Sec]\na = 2\n\n;c\n[Sec]\nb=3\n");
    TIniFile ini(KString(file.c_str()));
    ASSERT_EQ(1, ini.ReadFromFileNoException());

    EXPECT_EQ(1u, ini.GetSections().size());
    bool found = false;
    EXPECT_EQ((Lines{"a = 2", "", ";c", "b=3"}), linesOf(ini.GetSection("Sec", &found)));
    EXPECT_TRUE(found);
    EXPECT_STREQ("2", ini.ReadString("Sec", "a", "def").c_str());
    EXPECT_STREQ("3", ini.ReadString("Sec", "b", "def").c_str());

    // The line before the first header and the blank line are gone.
    ASSERT_EQ(1, ini.WriteToFile());
    EXPECT_EQ("[Sec]\na = 2\n;c\nb=3\n\n", readBytes(file));
}

TEST_F(TIniFileTest, OnlyExactBracketedLinesOfFourBytesOrMoreAreHeaders)
{
    struct Case
    {
        const char* text;
        Lines sections; // all section names
    };
    const Case cases[] = {
        {"[S]\n[a]\nk=1\n", {}}, // "[S]" is no header either: the lines before any header drop
        {"[Sx]\n[a]\n", {"Sx"}},
        {"[ab]\n[a]\n [ab]\n[ab] \n", {"ab"}},
        {"[ S ]\nk=1\n", {" S "}}, // no trimming of names
        {"[S]]\nk=1\n", {"S]"}},
        {"[[S]\nk=1\n[xy]\n", {"[S"}}, // a header with no lines creates no section
        {"[sec]\r\na=1\rb=2\n\r\nc=3", {"sec"}},
    };
    for (const Case& c : cases)
    {
        TIniFile ini = fromText(c.text);
        Lines names;
        for (const auto& entry : ini.GetSections())
            names.emplace_back(entry.first.c_str());
        EXPECT_EQ(c.sections, names) << c.text;
    }

    TIniFile ini = fromText("[ab]\n[a]\n [ab]\n[ab] \n");
    EXPECT_EQ((Lines{"[a]", " [ab]", "[ab] "}), linesOf(ini.GetSection("ab")));
    ini = fromText("[sec]\r\na=1\rb=2\n\r\nc=3");
    EXPECT_EQ((Lines{"a=1", "b=2", "", "c=3"}), linesOf(ini.GetSection("sec")));
    EXPECT_EQ(3, ini.ReadInteger("sec", "c", 0));
}

TEST_F(TIniFileTest, WritesSectionsInByteOrderWithoutEmptyLines)
{
    const std::string file = path("order.ini");
    TIniFile ini(KString(file.c_str()));
    ini.WriteString("b", "k", "1");
    ini.WriteString("A", "k", "2");
    ini.WriteString("a", "k", "3");
    ini.GetSection("a").Add("");
    ini.GetSection("a").Add("; note");
    ini.WriteString("Empty", "gone", "x");
    ini.DeleteKey("Empty", "gone");
    ASSERT_EQ(1, ini.WriteToFile());
    EXPECT_EQ("[A]\nk=2\n\n[Empty]\n\n[a]\nk=3\n; note\n\n[b]\nk=1\n\n", readBytes(file));

    // Read back, the blank line behind each section belongs to it; the next write drops it again.
    ini = TIniFile(KString(file.c_str()));
    ini.WriteString("Sec", "k", "v");
    ini.GetSection("Sec").Add("; note");
    ASSERT_EQ(1, ini.WriteToFile());
    TIniFile again(KString(file.c_str()));
    ASSERT_EQ(1, again.ReadFromFileNoException());
    EXPECT_EQ((Lines{"k=v", "; note", ""}), linesOf(again.GetSection("Sec")));
    ASSERT_EQ(1, again.WriteToFile());
    EXPECT_EQ("[Sec]\nk=v\n; note\n\n", readBytes(file));
}

TEST_F(TIniFileTest, ValuesReadBackByTheKeyValueRules)
{
    const std::string file = path("values.ini");
    TIniFile ini(KString(file.c_str()));
    ini.WriteString("Sec", "lead", "  v");
    ini.WriteString("Sec", "trail", "v  ");
    ini.WriteString("Sec", "p", "1");
    ini.WriteString("Sec", "q", "2");
    ini.WriteString("Sec", "p", "3"); // p moves behind q
    ini.WriteInteger("Sec", "int", -42);
    ini.WriteBool("Sec", "bool", 5);
    ini.WriteBool("Sec", "false", 0);
    EXPECT_EQ((Lines{"lead=  v", "trail=v  ", "q=2", "p=3", "int=-42", "bool=1", "false=0"}),
              linesOf(ini.GetSection("Sec")));
    ASSERT_EQ(1, ini.WriteToFile());

    TIniFile again(KString(file.c_str()));
    ASSERT_EQ(1, again.ReadFromFileNoException());
    EXPECT_STREQ("v", again.ReadString("Sec", "lead", "").c_str());
    EXPECT_STREQ("v  ", again.ReadString("Sec", "trail", "").c_str());
    EXPECT_STREQ("3", again.ReadString("Sec", "p", "").c_str());
    EXPECT_EQ(-42, again.ReadInteger("Sec", "int", 0));
    EXPECT_EQ(1, again.ReadBool("Sec", "bool", 0));
    EXPECT_EQ(0, again.ReadBool("Sec", "false", 1));
}

TEST_F(TIniFileTest, IntegerAndBoolDefaults)
{
    TIniFile ini = fromText("[Sec]\nabc=abc\nmixed=12abc\nempty=\nneg= -7\nyes=yes\nTrue=True\nno=no\n"
                            "zero=0\nt=t\nY=Y\nquoted=\"\"\nhuge=99999999999999999999\nbelow=-2147483649\n"
                            "max=2147483647\nmin=-2147483648\nhugeNeg=-99999999999999999999\nexp=1e308\n"
                            "hex=0x7fffffff\n");
    struct Case
    {
        const char* key;
        int integer; // ReadInteger with default 99
        int boolean; // ReadBool with default 7
    };
    const Case cases[] = {
        {"abc", 0, 0}, {"mixed", 12, 1}, {"empty", 99, 7},  {"neg", -7, 0},
        {"yes", 0, 1}, {"True", 0, 1},   {"no", 0, 0},      {"zero", 0, 0},
        {"t", 0, 1},   {"Y", 0, 1},      {"quoted", 99, 7}, {"missing", 99, 7},
        // Beyond the int range: the nearest int, not whatever atoi makes of it.
        {"huge", INT_MAX, 0}, {"below", INT_MIN, 0}, {"max", INT_MAX, 0}, {"min", INT_MIN, 0},
        {"hugeNeg", INT_MIN, 0}, {"exp", 1, 1}, {"hex", 0, 0},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(c.integer, ini.ReadInteger("Sec", c.key, 99)) << c.key;
        EXPECT_EQ(c.boolean, ini.ReadBool("Sec", c.key, 7)) << c.key;
    }
    EXPECT_EQ(99, ini.ReadInteger("Missing", "abc", 99));
    EXPECT_EQ(7, ini.ReadBool("Missing", "abc", 7));
    EXPECT_STREQ("def", ini.ReadString("Missing", "abc", "def").c_str());
    EXPECT_STREQ("", ini.ReadString("Sec", "empty", "def").c_str()); // present, so not the default
}

// A damaged byte costs its own line at most: a zero byte ends a line as a line break does, and
// every line behind it is read (a zero byte used to end the whole file, so the settings behind
// it were lost at the next save).
TEST_F(TIniFileTest, AZeroByteEndsItsLineNotTheFile)
{
    // '|' stands for a zero byte.
    auto zeros = [](std::string text) {
        std::replace(text.begin(), text.end(), '|', '\0');
        return text;
    };
    struct Case
    {
        const char* text;
        Lines sec; // the lines of section "Sec"
        Lines other;
    };
    const Case cases[] = {
        {"[Sec]\nMainLeft=1|00\nFile=/a.syx\n[Other]\nk=v\n", {"MainLeft=1", "00", "File=/a.syx"}, {"k=v"}},
        {"|[Sec]\na=1\n", {"a=1"}, {}},
        {"[Sec]\na=1\n|||[Other]\r\nk=v", {"a=1"}, {"k=v"}},
        {"[Sec]\na=1|", {"a=1"}, {}},
    };
    const std::string file = path("zero.kvps");
    for (const Case& c : cases)
    {
        writeBytes(file, zeros(c.text));
        TIniFile ini(KString(file.c_str()));
        ASSERT_EQ(1, ini.ReadFromFileNoException());
        Lines sec;
        for (const std::string& line : linesOf(ini.GetSection("Sec")))
            if (!line.empty())
                sec.push_back(line);
        EXPECT_EQ(c.sec, sec) << c.text;
        EXPECT_EQ(c.other, linesOf(ini.GetSection("Other"))) << c.text;
    }

    // Written back, the file holds no zero byte and keeps what followed it.
    writeBytes(file, zeros("[Current]\nMainLeft=1|00\nFile=/a.syx\n"));
    TIniFile ini(KString(file.c_str()));
    ASSERT_EQ(1, ini.ReadFromFileNoException());
    EXPECT_EQ(1, ini.ReadInteger("Current", "MainLeft", 5));
    ini.WriteString("Current", "MainTop", "2");
    ASSERT_EQ(1, ini.WriteToFile());
    EXPECT_EQ("[Current]\nMainLeft=1\n00\nFile=/a.syx\nMainTop=2\n\n", readBytes(file));
    // From memory without a count, the text still ends at the first zero byte.
    const std::string cutText = zeros("[Sec]\na=1|\nb=2\n");
    TIniFile cut("");
    cut.ReadFromBuffer(cutText.c_str(), -1);
    EXPECT_EQ((Lines{"a=1"}), linesOf(cut.GetSection("Sec")));
}

// Rewriting a numbered list in one pass gives the lines that DeleteKey and WriteString give key by
// key: the first line of each key goes, the new lines come at the end, other lines stay in place.
TEST_F(TIniFileTest, ReplaceLinesMatchesKeyByKeyWrites)
{
    const std::string text = "[List]\nName0=a\nOther=x\nOptions0=o\nName1=b\nOptions1=p\nName0=dup\n"
                             "Name2=c\nOptions2=q\n; Name3=comment\n[More]\nk=v\n";
    TIniFile batch = fromText(text);
    TIniFile keyByKey = fromText(text);

    // The added lines are built as the MIDI settings build them: appended, stored quoted as
    // WriteString stores a value with a line break.
    TIniFile written("");
    written.AppendString("List", "Name0", "new\nline");
    written.AppendString("List", "Options0", "FF");
    std::vector<KString> removed = {"Name0", "Options0", "Name1", "Options1", "Name2", "Options2"};
    batch.ReplaceLines("List", removed, written.GetSection("List"));

    keyByKey.WriteString("List", "Name0", "new\nline");
    keyByKey.WriteString("List", "Options0", "FF");
    for (const char* key : {"Name1", "Options1", "Name2", "Options2"})
        keyByKey.DeleteKey("List", key);

    EXPECT_EQ(linesOf(keyByKey.GetSection("List")), linesOf(batch.GetSection("List")));
    EXPECT_EQ((Lines{"Other=x", "Name0=dup", "; Name3=comment", "Name0=\"new\\nline\"", "Options0=FF"}),
              linesOf(batch.GetSection("List")));
    EXPECT_STREQ("new\nline", batch.ReadString("List", "Name0", "").c_str());
    EXPECT_EQ(linesOf(keyByKey.GetSection("More")), linesOf(batch.GetSection("More")));

    // Nothing to add makes no section; removing from a missing section does nothing.
    batch.ReplaceLines("New", {KString("k")}, TStringList());
    EXPECT_EQ(0, batch.SectionExists("New"));
    batch.ReplaceLines("New", {}, written.GetSection("List"));
    EXPECT_EQ(2, batch.GetSection("New").Count());
}

// A value with line breaks must neither split its line nor inject lines or sections.
TEST_F(TIniFileTest, ValuesWithLineBreaksSurviveTheFile)
{
    const std::string file = path("breaks.ini");
    const KString tricky("first\n[Other]\r\nk=v \"quoted\" back\\slash\r");
    TIniFile ini(KString(file.c_str()));
    ini.WriteString("Sec", "name", tricky);
    ini.WriteString("Sec", "after", "1");
    EXPECT_STREQ(tricky.c_str(), ini.ReadString("Sec", "name", "").c_str());
    ASSERT_EQ(1, ini.WriteToFile());

    TIniFile again(KString(file.c_str()));
    ASSERT_EQ(1, again.ReadFromFileNoException());
    EXPECT_STREQ(tricky.c_str(), again.ReadString("Sec", "name", "").c_str());
    EXPECT_EQ(0, again.SectionExists("Other"));
    EXPECT_EQ(3, again.GetSection("Sec").Count()); // two values and the blank line
    EXPECT_EQ(1, again.ReadInteger("Sec", "after", 0));
}

TEST_F(TIniFileTest, SectionAndKeyEditing)
{
    TIniFile ini = fromText("[Sec]\n; comment\n  key1 = a\n\nkey2=b\n[Tt]\nx=1\n[uu]\ny=2\n");

    EXPECT_EQ(1, ini.ValueExists("Sec", "key1"));
    EXPECT_EQ(0, ini.ValueExists("Sec", "KEY1")); // case-sensitive
    EXPECT_EQ(0, ini.ValueExists("sec", "key1"));
    EXPECT_EQ(0, ini.ValueExists("Missing", "key1"));

    TStringList out("stale");
    EXPECT_EQ(1, ini.ReadSectionKeys("Sec", out));
    EXPECT_EQ((Lines{"; comment", "key1", "", "key2"}), linesOf(out));
    EXPECT_EQ(1, ini.ReadSectionEntries("Sec", out));
    EXPECT_EQ((Lines{"; comment", "  key1 = a", "", "key2=b"}), linesOf(out));
    EXPECT_EQ(0, ini.ReadSectionEntries("Missing", out));
    EXPECT_EQ(0, out.Count());
    out.Add("stale");
    EXPECT_EQ(0, ini.ReadSectionKeys("Missing", out));
    EXPECT_EQ(0, out.Count());

    EXPECT_EQ(1, ini.DeleteKey("Sec", "key1"));
    EXPECT_EQ(0, ini.DeleteKey("Sec", "key1"));
    EXPECT_EQ(0, ini.DeleteKey("Missing", "key1"));
    EXPECT_EQ((Lines{"; comment", "", "key2=b"}), linesOf(ini.GetSection("Sec")));

    bool found = true;
    EXPECT_EQ(0, ini.GetSection("Missing", &found).Count());
    EXPECT_FALSE(found);
    EXPECT_EQ(0, ini.SectionExists("Missing")); // looking did not create it

    // Whole-file image: no blank line between sections, "except" compared ignoring case.
    TStringList image("kept line");
    ini.GetStrings(image, "tT");
    EXPECT_EQ((Lines{"kept line", "[Sec]", "; comment", "", "key2=b", "[uu]", "y=2"}), linesOf(image));
    image.Clear();
    ini.GetStrings(image);
    EXPECT_EQ(8, image.Count());

    EXPECT_EQ(1, ini.EraseSection("Tt"));
    EXPECT_EQ(0, ini.EraseSection("Tt"));
    EXPECT_EQ(0, ini.SectionExists("Tt"));
    EXPECT_EQ(0, ini.ReadInteger("Tt", "x", 0));
}

TEST_F(TIniFileTest, UnreadableFileLeavesNoSections)
{
    mkdir(path("folder").c_str(), 0777);
    for (const std::string& name : {path("missing.ini"), path("folder"), std::string()})
    {
        TIniFile ini = fromText("[Sec]\nk=1\n");
        ini.SetFileName(KString(name.c_str()));
        EXPECT_EQ(0, ini.ReadFromFileNoException()) << name;
        EXPECT_TRUE(ini.GetSections().empty()) << name;
        EXPECT_EQ(5, ini.ReadInteger("Sec", "k", 5));
    }

    // An empty file reads fine and holds nothing.
    writeBytes(path("empty.ini"), "");
    TIniFile ini = fromText("[Sec]\nk=1\n");
    ini.SetFileName(KString(path("empty.ini").c_str()));
    EXPECT_EQ(1, ini.ReadFromFileNoException());
    EXPECT_TRUE(ini.GetSections().empty());
}

TEST_F(TIniFileTest, WriteCreatesTheFolderChain)
{
    const std::string file = path("one/two/three/settings.kvps");
    TIniFile ini(KString(file.c_str()));
    ini.WriteString("Current", "lastFile", "/home/user/dump.syx");
    ASSERT_EQ(1, ini.WriteToFile());
    EXPECT_EQ("[Current]\nlastFile=/home/user/dump.syx\n\n", readBytes(file));
    EXPECT_EQ(std::set<std::string>{"settings.kvps"}, entriesOf(path("one/two/three")));
}

TEST_F(TIniFileTest, WriteOverAFolderFailsAndLeavesNothingBehind)
{
    const std::string target = path("settings.kvps");
    ASSERT_EQ(0, mkdir(target.c_str(), 0777));
    writeBytes(target + "/inside", "untouched");

    TIniFile ini(KString(target.c_str()));
    ini.WriteString("Sec", "k", "v");
    EXPECT_EQ(0, ini.WriteToFile());
    EXPECT_EQ(std::set<std::string>{"settings.kvps"}, entriesOf(dir));
    EXPECT_EQ(std::set<std::string>{"inside"}, entriesOf(target));
    EXPECT_EQ("untouched", readBytes(target + "/inside"));
}

// The disk fills up part-way through the write (a child process with a small file size limit):
// WriteToFile reports the failure, the old file stays as it was and no temporary file is left.
TEST_F(TIniFileTest, WriteThatRunsOutOfSpaceKeepsTheOldFile)
{
    const std::string target = path("settings.kvps");
    const std::string oldContent = "[Current]\nlastFile=/old/dump.syx\n\n";
    writeBytes(target, oldContent);

    TIniFile ini(KString(target.c_str()));
    const KString value(std::string(1000, 'v').c_str());
    for (int i = 0; i < 200; ++i)
        ini.WriteString("Big", KString::format("key%d", i), value);
    constexpr rlim_t kLimit = 64 * 1024; // the image is about 200 KB

    const pid_t child = fork();
    ASSERT_NE(-1, child);
    if (child == 0)
    {
        std::signal(SIGXFSZ, SIG_IGN);
        const struct rlimit limit = {kLimit, kLimit};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
            _exit(3);
        _exit(ini.WriteToFile() == 0 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(child, waitpid(child, &status, 0));
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(0, WEXITSTATUS(status)) << "1: WriteToFile reported success; 3: no limit set";
    EXPECT_EQ(oldContent, readBytes(target));
    EXPECT_EQ(std::set<std::string>{"settings.kvps"}, entriesOf(dir));

    // Without the limit the same image is written whole.
    ASSERT_EQ(1, ini.WriteToFile());
    TIniFile again(KString(target.c_str()));
    ASSERT_EQ(1, again.ReadFromFileNoException());
    EXPECT_EQ(201, again.GetSection("Big").Count()); // and the blank line behind it
    EXPECT_STREQ(value.c_str(), again.ReadString("Big", "key199", "").c_str());
}

TEST(IniEncodingTest, LengthPrefixedTextsRoundTrip)
{
    EXPECT_STREQ("0003abc", EncodeStringForIniFile("abc").c_str());
    EXPECT_STREQ("0000", EncodeStringForIniFile("").c_str());
    EXPECT_STREQ("00FFx",
                 EncodeStringForIniFile(KString(std::string(255, 'x').c_str())).substr(0, 5).c_str());

    const std::string longText(70000, 'L');
    const KString encoded = EncodeStringForIniFile(KString(longText.c_str()));
    EXPECT_EQ(4 + 65535, encoded.length());
    EXPECT_STREQ("FFFF", encoded.substr(0, 4).c_str());

    KString out;
    EXPECT_EQ(4 + 65535, DecodeStringFromIniFile(encoded, 0, out));
    EXPECT_EQ(65535, out.length());

    const KString joined("0003abc0002xy000a0123456789");
    EXPECT_EQ(7, DecodeStringFromIniFile(joined, 0, out));
    EXPECT_STREQ("abc", out.c_str());
    EXPECT_EQ(6, DecodeStringFromIniFile(joined, 7, out));
    EXPECT_STREQ("xy", out.c_str());
    EXPECT_EQ(14, DecodeStringFromIniFile(joined, 13, out)); // lower-case digits are accepted
    EXPECT_STREQ("0123456789", out.c_str());
    EXPECT_EQ(4, DecodeStringFromIniFile("0000", 0, out));
    EXPECT_STREQ("", out.c_str());
}

TEST(IniEncodingTest, MalformedInputThrowsIllegalIniFormat)
{
    struct Case
    {
        const char* data;
        int pos;
    };
    const Case cases[] = {
        {"0005abc", 0}, // text shorter than its prefix
        {"00G1", 0},    // not hexadecimal
        {"-001x", 0},         {"000", 0},           {"", 0},
        {"0003abc", 4},       {"0003abc", 7},       {"0003abc", 8},
        {"0003abc", -1}, // a negative position never reads before the text
        {"0003abc", INT_MIN}, {"0003abc", INT_MAX}, {"0003abc", INT_MAX - 3},
    };
    for (const Case& c : cases)
    {
        KString out("unchanged");
        try
        {
            DecodeStringFromIniFile(c.data, c.pos, out);
            ADD_FAILURE() << "no exception for '" << c.data << "' at " << c.pos;
        }
        catch (const Exception& e)
        {
            EXPECT_STREQ("illegal ini format", e.what()) << c.data << " at " << c.pos;
        }
        EXPECT_STREQ("unchanged", out.c_str());
    }
}
