#include "Exception.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace Vn;

TEST(ExceptionTest, CarriesItsMessage)
{
    EXPECT_STREQ("UNKNOWN", Exception().what());
    EXPECT_STREQ("illegal ini format", Exception("illegal ini format").what());
    EXPECT_STREQ("from a KString", Exception(KString("from a KString")).what());

    // Thrown by value and caught by reference as the standard exception, the message survives.
    try
    {
        throw Exception(KString("Cannot open MIDI port"));
    }
    catch (const std::exception& e)
    {
        EXPECT_STREQ("Cannot open MIDI port", e.what());
    }
}

TEST(ExceptionTest, SetStringTakesAtMostTheGivenSize)
{
    const char unterminated[6] = {'a', 'b', 'c', 'd', 'e', 'f'};
    struct Case
    {
        const char* buffer;
        int size;
        const char* expected;
    };
    const Case cases[] = {
        {"hello", -1, "hello"}, // negative: the whole zero-terminated text
        {"hello", 0, ""},       // 0 and 1: nothing
        {"hello", 1, ""},
        {"hello", 2, "he"},          // at most size bytes
        {"hello", 100, "hello"},     // stops at the zero
        {unterminated, 6, "abcdef"}, // no zero within size: never read beyond it
        {nullptr, 10, ""},
        {nullptr, -1, ""},
    };
    for (const Case& c : cases)
    {
        KString out("previous text");
        SetString(out, c.buffer, c.size);
        EXPECT_STREQ(c.expected, out.c_str()) << "size " << c.size;
    }
}
