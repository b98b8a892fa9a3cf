#include "EH.h"
#include "KThread.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

using namespace Vn;

namespace
{

std::vector<std::string> hookLines;
std::vector<std::string> errorHookTexts;

void captureLine(char* line)
{
    hookLines.emplace_back(line);
}

// Formats its own copy of the arguments, as a real error hook would.
void captureError(const char* fmt, va_list args)
{
    char text[256];
    std::vsnprintf(text, sizeof text, fmt, args);
    errorHookTexts.emplace_back(std::string(fmt) + " -> " + text);
}

// The line head this thread must produce, up to the milliseconds: "-<thread id>: ".
std::string threadPart()
{
    char part[64];
    std::snprintf(part, sizeof part,
                  "-%p: ", reinterpret_cast<void*>(static_cast<uintptr_t>(KThread::getCurrentThreadID())));
    return part;
}

bool isSignedDecimal(const std::string& s)
{
    const size_t start = !s.empty() && s[0] == '-' ? 1 : 0;
    return s.size() > start && s.find_first_not_of("0123456789", start) == std::string::npos;
}

// The message of a line: what follows the head, without the line feed.
std::string messageOf(const std::string& line)
{
    const size_t head = line.find(threadPart());
    EXPECT_NE(std::string::npos, head) << line;
    EXPECT_FALSE(line.empty());
    EXPECT_EQ('\n', line.back());
    if (head == std::string::npos || line.empty())
        return std::string();
    const size_t start = head + threadPart().size();
    return line.substr(start, line.size() - 1 - start);
}

// The va_list form, as a logging wrapper of the program would use it.
void logThrough(EH_OutputType type, const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    EH_out(type, fmt, args);
    va_end(args);
}

bool isValidUtf8(const std::string& s)
{
    size_t i = 0;
    while (i < s.size())
    {
        const unsigned char b = (unsigned char)s[i];
        const size_t n = b < 0x80             ? 1
                         : (b & 0xE0) == 0xC0 ? 2
                         : (b & 0xF0) == 0xE0 ? 3
                         : (b & 0xF8) == 0xF0 ? 4
                                              : 0;
        if (n == 0 || i + n > s.size())
            return false;
        for (size_t k = 1; k < n; ++k)
        {
            if (((unsigned char)s[i + k] & 0xC0) != 0x80)
                return false;
        }
        i += n;
    }
    return true;
}

// Every test starts and ends with no hooks and no log stream.
class EHTest : public ::testing::Test
{
protected:
    void SetUp() override { reset(); }
    void TearDown() override { reset(); }
    static void reset()
    {
        EH_set_output_func(nullptr);
        EH_set_error_func(nullptr);
        EH_set_logStream(nullptr);
        hookLines.clear();
        errorHookTexts.clear();
    }
};

} // namespace

TEST_F(EHTest, ErrorLineGoesToStandardErrorWithoutHooks)
{
    testing::internal::CaptureStderr();
    EH_out(EH_Error, "x=%d", 5);
    const std::string err = testing::internal::GetCapturedStderr();

    // "<milliseconds>-<this thread>: ERROR: x=5\n"
    const size_t head = err.find(threadPart());
    ASSERT_NE(std::string::npos, head) << err;
    EXPECT_TRUE(isSignedDecimal(err.substr(0, head))) << err;
    EXPECT_EQ(threadPart() + "ERROR: x=5\n", err.substr(head));
}

TEST_F(EHTest, HookReplacesStandardErrorAndLogStreamGetsEveryLine)
{
    char* logText = nullptr;
    size_t logSize = 0;
    FILE* log = open_memstream(&logText, &logSize);
    ASSERT_NE(nullptr, log);
    EH_set_output_func(captureLine);
    EH_set_logStream(log);

    struct Case
    {
        EH_OutputType type;
        const char* expected;
    };
    const Case cases[] = {
        {EH_Normal, "n=0"},
        {EH_Info, "n=1"},
        {EH_Error, "ERROR: n=2"},
        {EH_Debug, "n=3"},
    };
    testing::internal::CaptureStderr();
    int n = 0;
    for (const Case& c : cases)
        EH_out(c.type, "n=%d", n++);
    EXPECT_EQ("", testing::internal::GetCapturedStderr());

    EH_set_logStream(nullptr);
    std::fclose(log);
    const std::string logged(logText, logSize);
    std::free(logText);

    ASSERT_EQ(std::size(cases), hookLines.size());
    std::string expectedLog;
    for (size_t i = 0; i < hookLines.size(); ++i)
    {
        EXPECT_EQ(cases[i].expected, messageOf(hookLines[i]));
        expectedLog += hookLines[i];
    }
    EXPECT_EQ(expectedLog, logged);

    // Without the hook, standard error and the log stream get the same line.
    log = open_memstream(&logText, &logSize);
    ASSERT_NE(nullptr, log);
    EH_set_output_func(nullptr);
    EH_set_logStream(log);
    testing::internal::CaptureStderr();
    EH_output(EH_Normal, "both");
    const std::string err = testing::internal::GetCapturedStderr();
    EH_set_logStream(nullptr);
    std::fclose(log);
    EXPECT_EQ("both", messageOf(err));
    EXPECT_EQ(err, std::string(logText, logSize));
    std::free(logText);
}

TEST_F(EHTest, ErrorHookSeesUnformattedMessageOfErrorsOnly)
{
    EH_set_output_func(captureLine);
    EH_set_error_func(captureError);

    EH_out(EH_Normal, "a=%d", 1);
    EH_out(EH_Error, "b=%d %s", 2, "two");
    EH_out(EH_Error, KString("c=%d"), 3);
    logThrough(EH_Error, "d=%s", "four");

    EXPECT_EQ((std::vector<std::string>{"b=%d %s -> b=2 two", "c=%d -> c=3", "d=%s -> d=four"}),
              errorHookTexts);
    // The hook used its own copy of the arguments: the lines are still formatted from them.
    ASSERT_EQ(4u, hookLines.size());
    EXPECT_EQ("a=1", messageOf(hookLines[0]));
    EXPECT_EQ("ERROR: b=2 two", messageOf(hookLines[1]));
    EXPECT_EQ("ERROR: c=3", messageOf(hookLines[2]));
    EXPECT_EQ("ERROR: d=four", messageOf(hookLines[3]));
}

// A literal 0 or nullptr as the first argument converts to the pointer a va_list is passed as;
// these calls must still format their arguments rather than read an argument list at address 0.
TEST_F(EHTest, ZeroAndNullArgumentsAreFormattedAsArguments)
{
    EH_set_output_func(captureLine);
    EH_out(EH_Normal, "%d", 0);
    EH_out(EH_Normal, "%p", nullptr);
    EH_out(EH_Normal, "%d+%d", 0, 0);
    logThrough(EH_Normal, nullptr);
    EH_output(EH_Normal, nullptr);

    ASSERT_EQ(5u, hookLines.size());
    EXPECT_EQ("0", messageOf(hookLines[0]));
    char nullText[32];
    std::snprintf(nullText, sizeof nullText, "%p", nullptr);
    EXPECT_EQ(nullText, messageOf(hookLines[1]));
    EXPECT_EQ("0+0", messageOf(hookLines[2]));
    EXPECT_EQ("", messageOf(hookLines[3]));
    EXPECT_EQ("", messageOf(hookLines[4]));
}

// Messages of 2000 bytes or more are cut below 2000 bytes, never inside a character, and the
// line still ends with its line feed.
TEST_F(EHTest, LongMessagesAreCutAtACharacterBoundary)
{
    EH_set_output_func(captureLine);
    const std::string ascii(5000, 'a');
    std::string twoByte;
    for (int i = 0; i < 2500; ++i)
        twoByte += "\xC3\xA9";
    std::string threeByte = "ab";
    for (int i = 0; i < 1700; ++i)
        threeByte += "\xE2\x82\xAC";

    for (const std::string& text : {ascii, twoByte, threeByte})
    {
        hookLines.clear();
        EH_out(EH_Error, "%s", text.c_str());
        EH_output(EH_Normal, text.c_str());
        ASSERT_EQ(2u, hookLines.size());
        const std::string formatted = messageOf(hookLines[0]);
        EXPECT_EQ(0u, formatted.find("ERROR: "));
        const std::string body = formatted.substr(7);
        EXPECT_LT(body.size(), 2000u);
        EXPECT_GT(body.size(), 1995u);
        EXPECT_EQ(0, text.compare(0, body.size(), body));
        EXPECT_TRUE(isValidUtf8(body));

        const std::string direct = messageOf(hookLines[1]);
        EXPECT_LT(hookLines[1].size(), 2100u);
        EXPECT_GT(direct.size(), 2000u);
        EXPECT_EQ(0, text.compare(0, direct.size(), direct));
        EXPECT_TRUE(isValidUtf8(direct));
    }

    // Exactly 1999 bytes still fit whole.
    hookLines.clear();
    const std::string fits(1999, 'f');
    EH_out(EH_Normal, "%s", fits.c_str());
    ASSERT_EQ(1u, hookLines.size());
    EXPECT_EQ(fits, messageOf(hookLines[0]));
}

TEST_F(EHTest, LogFileIsCreatedEmptiedAndDisabledWhenItCannotBeOpened)
{
    char dirTemplate[] = "/tmp/eh-test-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(dirTemplate));
    const std::string dir = dirTemplate;
    const std::string path = dir + "/log.txt";
    {
        std::ofstream old(path);
        old << "old content\n";
    }
    EH_set_output_func(captureLine);

    EH_set_logfilename(path.c_str());
    FILE* stream = EH_get_logStream();
    ASSERT_NE(nullptr, stream);
    EH_out(EH_Info, "into the file");
    EH_set_logStream(nullptr);
    std::fclose(stream);

    std::ifstream in(path);
    std::stringstream content;
    content << in.rdbuf();
    ASSERT_EQ(1u, hookLines.size());
    EXPECT_EQ(hookLines[0], content.str()); // the old content is gone

    // A folder cannot be opened as a file: file output stops, the lines still reach the hook.
    EH_set_logfilename(dir.c_str());
    EXPECT_EQ(nullptr, EH_get_logStream());
    EH_out(EH_Info, "hook only");
    EXPECT_EQ(2u, hookLines.size());

    EXPECT_EQ(0, std::remove(path.c_str()));
    EXPECT_EQ(0, rmdir(dir.c_str()));
}

TEST_F(EHTest, KassertWritesAnErrorLineOnlyForFailedChecksInDebugBuilds)
{
    EH_set_output_func(captureLine);
    int value = 0;
    kassert(1);
    kassert(&value);
    EXPECT_TRUE(hookLines.empty());

    kassert(0);
    kassert(static_cast<const void*>(nullptr));
#ifdef NDEBUG
    EXPECT_TRUE(hookLines.empty());
#else
    ASSERT_EQ(2u, hookLines.size());
    EXPECT_EQ("ERROR: assertion failed", messageOf(hookLines[0]));
    EXPECT_EQ("ERROR: assertion failed", messageOf(hookLines[1]));
#endif
}
