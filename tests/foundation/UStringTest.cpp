#include "UString.h"
#include "KPrintf.h"
#include "TIniFile.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace Vn;

namespace
{

constexpr int kMaxResult = 3999;

// A folder under /tmp, removed with its files (no subfolders are made in it).
class TempDir
{
public:
    TempDir()
    {
        char pattern[] = "/tmp/ustring-test-XXXXXX";
        if (mkdtemp(pattern) != nullptr)
            path_ = pattern;
    }
    ~TempDir()
    {
        if (path_.empty())
            return;
        if (DIR* dir = opendir(path_.c_str()))
        {
            while (dirent* e = readdir(dir))
                if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
                    std::remove((path_ + "/" + e->d_name).c_str());
            closedir(dir);
        }
        rmdir(path_.c_str());
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    std::string file(const char* name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

int writeFile(const std::string& path, const std::string& bytes)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr)
        return 0;
    size_t written = std::fwrite(bytes.data(), 1, bytes.size(), f);
    return (std::fclose(f) == 0 && written == bytes.size()) ? 1 : 0;
}

// The C library's own result for the same call, for comparison.
std::string reference(const char* fmt, ...)
{
    char buf[8192];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, args);
    va_end(args);
    return buf;
}

// A test-local variadic entry point without a format attribute, so that deliberately odd
// formats compile without warnings.
KString formatV(const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    KString r = UString::FormatV(fmt, args);
    va_end(args);
    return r;
}

} // namespace

// ---- the translation check

TEST(UStringTranslationCheck, AcceptsOnlyTranslationsThatTakeTheSameArguments)
{
    struct Case
    {
        const char* english;
        const char* translation;
        int fits;
    } cases[] = {
        {"MIDI IN", "Entrée MIDI", 1},
        {"MIDI IN", "", 1},
        {"Port %s", "", 0},
        {"Port %s", "Anschluss \"%s\"", 1},
        {"Port %s", "Port %s %s", 0},     // extra argument
        {"Port %s and %s", "Port %s", 0}, // missing argument
        {"Port %s", "Port %d", 0},        // other conversion
        {"%d %s", "%s %d", 0},            // swapped order
        {"%d %s", "%d: %s", 1},
        {"Count %d", "Count %d%n", 0}, // %n anywhere
        {"Count %d", "Count %n", 0},
        {"Count %n", "Count %n", 0}, // even when the key holds it
        {"Port %s", "%-5hn", 0},
        {"Port %s", "Port %1$s", 0},   // positional
        {"%1$s %2$s", "%1$s %2$s", 1}, // ... unless the key has the same
        {"%1$s %2$s", "%2$s %1$s", 0},
        {"%s %s", "%1$n", 0},
        {"%*d", "%d", 0}, // a star takes an argument
        {"%d", "%*d", 0},
        {"%*d", "%-*d", 1},
        {"%.*s", "%*s", 1},              // both take an int, then a text
        {"%5d|%-8s", "%d|%.2s", 1},      // widths and precisions are free
        {"Port %s", "Port %s 100%", 0},  // trailing "%"
        {"Done 100%", "Fertig 100%", 1}, // ... unless the key has the same
        {"50%% of %s", "%s : 50 %%", 1}, // "%%" takes nothing
        {"%%d", "%d", 0},
        {"%ld", "%d", 0}, // length modifiers count
        {"%ld", "%ld", 1},
        {"%lf", "%f", 0},
        {"%d", "%i", 0},
        {"%d", "%Ld", 0},            // meaningless pair: unknown
        {"Port %s", "Port %y%s", 0}, // unknown conversion
        {"%s", "%5%%s", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.fits, KPrintf::translationFits(c.english, c.translation))
            << '"' << c.english << "\" -> \"" << c.translation << '"';
}

TEST(UStringTranslationCheck, SignatureListsArgumentConsumingDirectives)
{
    struct Case
    {
        const char* fmt;
        std::vector<const char*> entries;
    } cases[] = {
        {"plain %% text", {}},
        {"%-08.3ld|%s|%c", {"ld", "s", "c"}},
        {"%*.*f %hhx", {"*", "*", "f", "hhx"}},
        {"%zu %jd %td %Lg %lls %p", {"zu", "jd", "td", "Lg", "%lls", "p"}},
        {"%2$s tail %", {"%2$s", "%"}},
        {"%é", {"%\xC3"}},
    };
    for (const Case& c : cases)
    {
        std::vector<KString> expected(c.entries.begin(), c.entries.end());
        EXPECT_EQ(expected, KPrintf::signature(c.fmt)) << c.fmt;
    }
}

// ---- the formatters

TEST(UStringFormat, FollowsTheCLibraryForWellFormedFormats)
{
    // Every format takes an int, a text and a double, in this order.
    const char* formats[] = {
        "%d|%s|%f",
        "%5d|%-6s|%.2f",
        "%+05d|%10.2s|%e",
        "%#x|%s|%a",
        "% d|%.0s|%g",
        "%c|%s|%10.4E",
        "100%% %d|%%%s%%|%-12.3f|",
        "%hhd|%s|%lf",
        "%hd|%5.1s|%#.0f",
        "%'d|%s|%F",
        "%o|%s|%G",
    };
    for (const char* fmt : formats)
        EXPECT_EQ(reference(fmt, 65, "Entrée", 2.5), std::string(formatV(fmt, 65, "Entrée", 2.5).c_str()))
            << fmt;
    const char* wide = "%x %X %o %u|%ld %lld %zu %jd %td|%Lf|%s";
    long long big = 1LL << 40;
    EXPECT_EQ(reference(wide, 255, 255, 8, -1, -5L, big, (size_t)7, (intmax_t)-9, (ptrdiff_t)3, 1.25L, "x"),
              std::string(
                  formatV(wide, 255, 255, 8, -1, -5L, big, (size_t)7, (intmax_t)-9, (ptrdiff_t)3, 1.25L, "x")
                      .c_str()));
    // Star width and precision, a negative star width aligning left, and a negative precision
    // counting as none.
    EXPECT_STREQ("[   ab|x    |2.500000]",
                 (formatV("[%*.*s|%*s|%.*f]", 5, 2, "abcd", -5, "x", -1, 2.5)).c_str());
}

TEST(UStringFormat, FreeFormatFunctionsAndFtoStr)
{
    EXPECT_STREQ("MIDI OUT: Port 3", Format("MIDI OUT: %s %d", "Port", 3).c_str());
    EXPECT_STREQ("MIDI OUT: Port 3", FormatV("MIDI OUT: %s %d", "Port", 3).c_str());
    EXPECT_STREQ("", formatV(nullptr).c_str());

    struct Case
    {
        double value;
        int width;
        int precision;
        const char* expected;
    } cases[] = {
        {12.345, 3, 1, "12.3"}, {1.0, 3, 1, "1.0"},  {1.0, 10, 5, "1.0"},
        {-3.0, 0, 0, "-3.0"},   {0.04, 3, 1, "0.0"},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(c.expected, FtoStr(c.value, c.width, c.precision).c_str()) << c.value;
}

TEST(UStringFormat, FormatSPutsItsArgumentsInPlace)
{
    KString fmt1("Cannot open MIDI output device \"%s\":");
    EXPECT_STREQ("Cannot open MIDI output device \"Entrée 1\":",
                 (UString::FormatS1(fmt1, KString("Entrée 1"))).c_str());
    // An argument's own "%" is never read as a directive.
    EXPECT_STREQ("<100%d %n>", UString::FormatS1("<%s>", KString("100%d %n")).c_str());
    EXPECT_STREQ("ch 16", UString::FormatS1("ch %d", 16).c_str());
    EXPECT_STREQ("a-b", UString::FormatS2("%s-%s", KString("a"), KString("b")).c_str());
    EXPECT_STREQ("a=0x1f", UString::FormatS2("%s=%#x", KString("a"), 31).c_str());
    EXPECT_STREQ("abc", UString::FormatS3("%s%s%s", KString("a"), KString("b"), KString("c")).c_str());
    EXPECT_STREQ("[x|   7]", UString::FormatS3("[%s|%*d]", KString("x"), 4, 7).c_str());
    EXPECT_STREQ("[x|7   ]", UString::FormatS3("[%s|%*d]", KString("x"), -4, 7).c_str());
    EXPECT_STREQ("1234", UString::FormatS4("%s%s%s%s", "1", "2", "3", "4").c_str());
    EXPECT_STREQ("12345", UString::FormatS5("%s%s%s%s%s", "1", "2", "3", "4", "5").c_str());
    EXPECT_STREQ("6 5 4 3 2 1",
                 (UString::FormatS6("%s %s %s %s %s %s", "6", "5", "4", "3", "2", "1")).c_str());
}

TEST(UStringFormat, DirectivesWithoutAFittingArgumentAreCopiedAsWritten)
{
    struct Case
    {
        const char* fmt;
        const char* withText; // FormatS1(fmt, "x")
        const char* withInt;  // FormatS1(fmt, 7)
    } cases[] = {
        {"%s %s", "x %s", "%s %s"}, // a missing second argument
        {"%d|%s", "%d|%s", "7|%s"}, // a text for %d, an int for %s: each taken, neither read
        {"%f", "%f", "%f"},         // FormatS passes no doubles
        {"%ld", "%ld", "%ld"},      // nor longs
        {"%c", "%c", "\a"},         // an int for %c
        {"100%", "100%", "100%"},   // unterminated
        {"%-5", "%-5", "%-5"},      // unterminated after a flag and a width
        {"%y%s", "%yx", "%y%s"},    // an unknown conversion takes nothing
        {"%1$s", "%1$s", "%1$s"},   // positional
        {"%5%%s", "%5%x", "%5%%s"}, // only "%%" prints a percent sign
        {"%*d", "%*d", "%*d"},      // the int goes to the star, the value is missing
        {"%%s", "%s", "%s"},        // no directive at all
    };
    for (const Case& c : cases)
    {
        EXPECT_STREQ(c.withText, UString::FormatS1(c.fmt, KString("x")).c_str()) << c.fmt;
        EXPECT_STREQ(c.withInt, UString::FormatS1(c.fmt, 7).c_str()) << c.fmt;
    }
    // Through a va_list, unterminated, unknown and positional directives take nothing either.
    EXPECT_STREQ("%y %1$d 5 100%", formatV("%y %1$d %d 100%", 5).c_str());
}

TEST(UStringFormat, PercentNTakesItsArgumentAndWritesNothing)
{
    const char* formats[] = {"ab%ncd%s", "ab%hhncd%s", "ab%-5lncd%s", "ab%llncd%s", "ab%zncd%s", "ab%Lncd%s"};
    for (const char* fmt : formats)
    {
        long long target = -7;
        EXPECT_STREQ("abcdx", formatV(fmt, &target, "x").c_str()) << fmt;
        EXPECT_EQ(-7, target) << fmt;
    }
    EXPECT_STREQ("abcdy", UString::FormatS2("ab%ncd%s", KString("x"), KString("y")).c_str());
    EXPECT_STREQ("ab2", UString::FormatS3("ab%n%d", KString("x"), 2, 3).c_str());
    EXPECT_STREQ("ab", UString::FormatS1("a%nb", 5).c_str());
}

TEST(UStringFormat, ResultsAreCutAt3999BytesOnACharacterBoundary)
{
    struct Case
    {
        int filler;       // ASCII bytes before the tail
        const char* tail; // then this
        int expectedLength;
    } cases[] = {
        {3997, "é", 3999}, // fits exactly
        {3998, "é", 3998}, // would be cut in the middle: dropped whole
        {3997, "€", 3997},
        {3996, "€", 3999},
        {3996, "\xF0\x9F\x98\x80", 3996},
        {3995, "\xF0\x9F\x98\x80", 3999},
        {3998, "\x80\x80", 3999}, // stray continuation bytes are no partial character
        {3998, "\xC3\xC3", 3998}, // a lead byte whose sequence would reach past the end
        {5000, "", 3999},
    };
    for (const Case& c : cases)
    {
        std::string text(c.filler, 'a');
        text += c.tail;
        text += "zz";
        KString viaArgument = UString::FormatS1("%s", KString(text.c_str()));
        KString viaFormat = formatV(text.c_str());
        for (const KString& r : {viaArgument, viaFormat})
        {
            EXPECT_EQ(c.expectedLength, r.length()) << c.filler << " + " << c.tail;
            EXPECT_EQ(0, std::strncmp(r.c_str(), text.c_str(), (size_t)r.length()));
        }
    }
    // Cut inside a directive's output, and in a literal part after it.
    KString inside = UString::FormatS2("%s%s", KString(std::string(3998, 'a').c_str()), KString("€uro"));
    EXPECT_EQ(3998, inside.length());
    KString after = UString::FormatS1("%s€", KString(std::string(3997, 'a').c_str()));
    EXPECT_EQ(3997, after.length());
}

TEST(UStringFormat, HugeWidthsAndPrecisionsStayBounded)
{
    KString wide = formatV("%999999999999d|", 1);
    ASSERT_EQ(kMaxResult, wide.length());
    EXPECT_EQ(' ', wide[0]);

    KString precise = formatV("%.999999999f", 1.0);
    ASSERT_EQ(kMaxResult, precise.length());
    EXPECT_EQ(0, std::strncmp(precise.c_str(), "1.000", 5));

    KString leftMost = UString::FormatS3("%s%*d|", KString(), INT_MIN, 1);
    ASSERT_EQ(kMaxResult, leftMost.length());
    EXPECT_EQ('1', leftMost[0]);
    EXPECT_EQ(' ', leftMost[kMaxResult - 1]);

    KString precisionFromStar = formatV("%.*s|", INT_MAX, "abc");
    EXPECT_STREQ("abc|", precisionFromStar.c_str());
}

TEST(UStringFormat, SmallHelpers)
{
    EXPECT_STREQ("-2147483648", UString::FromInt(INT_MIN).c_str());
    EXPECT_STREQ("9000000000", UString::FromInt(9000000000LL).c_str());
    EXPECT_STREQ("A", UString::charToString('A').c_str());
    EXPECT_STREQ("", UString::charToString('\0').c_str());
    EXPECT_TRUE(UString::Empty().isEmpty());
    EXPECT_EQ(&UString::Empty(), &UString::Empty());
}

// ---- translations from a language file

class UStringTranslate : public ::testing::Test
{
protected:
    // Translates text with a language file holding the given bytes (none when bytes is null).
    KString translate(const char* bytes, const char* text)
    {
        std::string path = dir.file("Language.ini");
        std::remove(path.c_str());
        if (bytes != nullptr)
        {
            EXPECT_TRUE(writeFile(path, bytes));
        }
        TIniFile strings(KString(path.c_str()));
        strings.ReadFromFileNoException();
        return UString::Translate(strings, "strings", text);
    }

    TempDir dir;
};

TEST_F(UStringTranslate, UsesTheStringsSectionOnly)
{
    struct Case
    {
        const char* file;
        const char* text;
        const char* expected;
    } cases[] = {
        {nullptr, "MIDI IN", "MIDI IN"},
        {"[strings]\nMIDI IN=Entrée MIDI\n", "MIDI IN", "Entrée MIDI"},
        {"[strings]\r\nMIDI IN = Entrée MIDI\r\n", "MIDI IN", "Entrée MIDI"},
        {"[strings]\nMIDI IN=\n", "MIDI IN", ""},
        {"[other]\nMIDI IN=Autre\n[strings]\nMIDI OUT=Sortie\n", "MIDI IN", "MIDI IN"},
        {"MIDI IN=before any section\n", "MIDI IN", "MIDI IN"},
        {"[strings]\nmidi in=entrée\n", "MIDI IN", "MIDI IN"},
        {"[strings]\n\"NRPN: MSB=%s LSB=%s\"=NRPN : MSB %s, LSB %s\n", "NRPN: MSB=%s LSB=%s",
         "NRPN : MSB %s, LSB %s"},
        {"[strings]\nOpened MIDI OUT: %s=MIDI OUT ouvert : %s\n", "Opened MIDI OUT: %s",
         "MIDI OUT ouvert : %s"},
        {"[strings]\nOpened MIDI OUT: %s=MIDI OUT ouvert : %s %s\n", "Opened MIDI OUT: %s",
         "Opened MIDI OUT: %s"},
        {"[strings]\nOpened MIDI OUT: %s=MIDI OUT ouvert%n\n", "Opened MIDI OUT: %s", "Opened MIDI OUT: %s"},
        {"[strings]\nOpened MIDI OUT: %s=\n", "Opened MIDI OUT: %s", "Opened MIDI OUT: %s"},
        {"[strings]\nx=y\n", nullptr, ""},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(c.expected, translate(c.file, c.text).c_str()) << (c.file ? c.file : "(no file)");
}

TEST_F(UStringTranslate, HostileLanguageFileCannotBreakFormatting)
{
    std::string manyDirectives;
    for (int i = 0; i < 20000; ++i)
        manyDirectives += "%s%p%n";
    std::string hugeLine(1 << 20, 'A');
    std::string file = "[strings]\n";
    file += "Port %s=" + manyDirectives + "\n";
    file += "Port %s: %d=%n%n%n%x%x%x%x\n";
    file += "Error %s=" + hugeLine + "%s\n"; // the reader keeps only the line's start: no "%s"
    file += "Long %s=%s" + hugeLine + "\n";
    file += "Name %s=\xC3%s\xE2\x82\xFF\n";
    file += "Width %s=%999999999s\n";
    file += "Star %s=%*s\n";
    file += "Bytes=\xFF\xFE\xC3\n";
    file += hugeLine + "=" + hugeLine + "\n";
    ASSERT_TRUE(writeFile(dir.file("Language.ini"), file));
    TIniFile strings(KString(dir.file("Language.ini").c_str()));
    ASSERT_EQ(1, strings.ReadFromFileNoException());

    struct Case
    {
        const char* text;
        int translated; // 1 when the file's value must be used
    } cases[] = {
        {"Port %s", 0}, {"Port %s: %d", 0}, {"Error %s", 0}, {"Long %s", 1},
        {"Name %s", 1}, {"Width %s", 1},    {"Star %s", 0},  {"Bytes", 1},
    };
    for (const Case& c : cases)
    {
        KString fmt = UString::Translate(strings, "strings", c.text);
        EXPECT_EQ(c.translated, fmt != c.text ? 1 : 0) << c.text;
        KString out = UString::FormatS2(fmt, KString("dev"), 3);
        EXPECT_LE(out.length(), kMaxResult) << c.text;
    }
    KString name = UString::FormatS1(UString::Translate(strings, "strings", "Name %s"), KString("dev"));
    EXPECT_STREQ("\xC3"
                 "dev\xE2\x82\xFF",
                 name.c_str());
    KString huge = UString::FormatS1(UString::Translate(strings, "strings", "Long %s"), KString("dev"));
    EXPECT_EQ(kMaxResult, huge.length());
    EXPECT_EQ(kMaxResult,
              UString::FormatS1(UString::Translate(strings, "strings", "Width %s"), KString("dev")).length());
    EXPECT_STREQ(hugeLine.c_str(), UString::Translate(strings, "strings", hugeLine.c_str()).c_str());
    // The rejected values are harmless even when used as formats directly.
    EXPECT_EQ(kMaxResult, UString::FormatS2(KString(manyDirectives.c_str()), KString("dev"), 3).length());
    EXPECT_STREQ("%n%x%x%x%x", UString::FormatS2("%n%n%n%x%x%x%x", KString("dev"), 3).c_str());
}

// ---- ResourceString itself

namespace
{

const char kChildVariable[] = "TORVEX_USTRING_RESOURCE_CHILD";
const char kChildTest[] = "UStringResourceString.ReadsLanguageIniOfTheWorkingFolderOnce";

// Runs this test again in a fresh process whose working folder is dir, so that the one-time
// lookup happens there whatever this process has looked up before. Returns the wait status.
int runChild(const std::string& dir, const char* expected)
{
    pid_t pid = fork();
    if (pid == 0)
    {
        if (chdir(dir.c_str()) != 0)
            _exit(97);
        setenv(kChildVariable, expected, 1);
        unsetenv("GTEST_TOTAL_SHARDS");
        unsetenv("GTEST_SHARD_INDEX");
        unsetenv("GTEST_OUTPUT");
        std::string filter = std::string("--gtest_filter=") + kChildTest;
        execl("/proc/self/exe", "/proc/self/exe", filter.c_str(), "--gtest_brief=1", (char*)nullptr);
        _exit(98);
    }
    int status = -1;
    if (pid > 0)
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR)
        {
        }
    return status;
}

} // namespace

TEST(UStringResourceString, ReadsLanguageIniOfTheWorkingFolderOnce)
{
    if (const char* expected = std::getenv(kChildVariable))
    {
        // The child: the working folder is the one prepared below.
        EXPECT_STREQ(expected, UString::ResourceString("MIDI IN").c_str());
        EXPECT_STREQ("Port %s", UString::ResourceString("Port %s").c_str());
        EXPECT_STREQ("", UString::ResourceString(nullptr).c_str());
        // The file is not read again.
        ASSERT_TRUE(writeFile("Language.ini", "[strings]\nMIDI IN=changed\n"));
        EXPECT_STREQ(expected, UString::ResourceString("MIDI IN").c_str());
        if (!::testing::Test::HasFailure())
            writeFile("child-passed", "1");
        return;
    }
    struct Case
    {
        const char* file;
        const char* expected;
    } cases[] = {
        {nullptr, "MIDI IN"},
        {"[strings]\nMIDI IN=Entrée MIDI\nPort %s=Port %n\n", "Entrée MIDI"},
    };
    for (const Case& c : cases)
    {
        TempDir dir;
        ASSERT_FALSE(dir.path().empty());
        if (c.file != nullptr)
        {
            ASSERT_TRUE(writeFile(dir.file("Language.ini"), c.file));
        }
        int status = runChild(dir.path(), c.expected);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
        struct stat st;
        EXPECT_EQ(0, stat(dir.file("child-passed").c_str(), &st)) << "the check did not run in the child";
    }
}
