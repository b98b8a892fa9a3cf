#include "EH.h"
#include "KThread.h"
#include "KTime.h"
#include "KUnicodeUtils.h"

#include <cstdint>
#include <cstring>

namespace Vn
{

namespace
{

// Messages are formatted into this many bytes; a longer one is cut below it.
constexpr int kMessageSize = 2000;
// Room for the line head ("<ms>-<thread>: "), the longest prefix, a full message and "\n".
constexpr int kLineSize = 2100;

EH_OutputFunc outfunc = nullptr;
EH_ErrorFunc errorfunc = nullptr;
FILE* g_debugStream = nullptr;
const char* const OUTPUT_TYPE_PREFIX[4] = {"", "", "ERROR: ", ""};

const char* prefixOf(EH_OutputType type)
{
    const int index = (int)type;
    return index >= 0 && index < 4 ? OUTPUT_TYPE_PREFIX[index] : "";
}

} // namespace

void EH_set_output_func(EH_OutputFunc fn)
{
    outfunc = fn;
}

void EH_set_error_func(EH_ErrorFunc fn)
{
    errorfunc = fn;
}

void EH_set_logfilename(const char* path)
{
    g_debugStream = path != nullptr ? std::fopen(path, "w") : nullptr;
}

void EH_set_logStream(void* stream)
{
    g_debugStream = static_cast<FILE*>(stream);
}

FILE* EH_get_logStream()
{
    return g_debugStream;
}

void EH_outv(EH_OutputType type, const char* fmt, va_list args)
{
    if (fmt == nullptr)
        fmt = "";
    if (type == EH_Error && errorfunc != nullptr)
    {
        // The hook consumes its own copy, so the arguments can still be formatted below.
        va_list hookArgs;
        va_copy(hookArgs, args);
        errorfunc(fmt, hookArgs);
        va_end(hookArgs);
    }
    // One byte more than a message may have, so that the byte at the cut is known.
    char message[kMessageSize + 1];
    const int needed = std::vsnprintf(message, sizeof message, fmt, args);
    if (needed < 0)
        message[0] = 0;
    else if (needed >= kMessageSize)
        message[KUnicodeUtils::utf8CompleteLength(message, kMessageSize - 1)] = 0;
    EH_output(type, message);
}

void EH_out(EH_OutputType type, const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    EH_outv(type, fmt, args);
    va_end(args);
}

void EH_out(EH_OutputType type, KString fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    EH_outv(type, fmt.c_str(), args);
    va_end(args);
}

void EH_output(EH_OutputType type, const char* text)
{
    if (text == nullptr)
        text = "";
    char line[kLineSize];
    const void* thread = reinterpret_cast<const void*>(static_cast<uintptr_t>(KThread::getCurrentThreadID()));
    int head = std::snprintf(line, sizeof line, "%d-%p: %s", (int)getMilliTime(), thread, prefixOf(type));
    if (head < 0)
        head = 0;
    // Room for the text behind the head, keeping two bytes for the line feed and the zero.
    const int room = kLineSize - head - 2;
    int length = (int)strnlen(text, (size_t)room + 1);
    if (length > room)
        length = KUnicodeUtils::utf8CompleteLength(text, room);
    std::memcpy(line + head, text, (size_t)length);
    line[head + length] = '\n';
    line[head + length + 1] = 0;

    if (outfunc != nullptr)
    {
        outfunc(line);
    }
    else
    {
        std::fputs(line, stderr);
        std::fflush(stderr);
    }
    if (g_debugStream != nullptr)
    {
        std::fputs(line, g_debugStream);
        std::fflush(g_debugStream);
    }
}

void kassert([[maybe_unused]] int condition)
{
#ifndef NDEBUG
    if (!condition)
        EH_output(EH_Error, "assertion failed");
#endif
}

void kassert(const void* pointer)
{
    kassert(pointer != nullptr ? 1 : 0);
}

} // namespace Vn
