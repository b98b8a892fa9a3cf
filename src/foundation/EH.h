#pragma once

#include "KString.h"

#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <type_traits>
#include <utility>

// Line-oriented diagnostic output with pluggable sinks, and the assertion hook.
//
// Every line has the shape "<milliseconds>-<thread id>: <prefix><message>\n"; error lines carry
// the prefix "ERROR: ". A line goes to the output hook when one is installed, else to standard
// error; and also to the log stream when one is set. Nothing here locks: the hooks and the stream
// are set during start-up, and lines written by several threads at once interleave only as the
// C library's streams allow. Messages are meant to stay below 2000 bytes.
namespace Vn
{

enum EH_OutputType
{
    EH_Normal = 0,
    EH_Info = 1,
    EH_Error = 2,
    EH_Debug = 3,
};

using EH_OutputFunc = void (*)(char* line);
using EH_ErrorFunc = void (*)(const char* fmt, va_list args);

// Null restores standard error.
void EH_set_output_func(EH_OutputFunc fn);
// Called with the unformatted message of every error line, before it is formatted; null: none.
void EH_set_error_func(EH_ErrorFunc fn);
// Opens path with mode "w" as the log stream; the stream becomes null when that fails. A
// previous stream is not closed.
void EH_set_logfilename(const char* path);
// A FILE*, or null to stop writing to a log stream.
void EH_set_logStream(void* stream);
// The current log stream (null when none), so that its owner can close it.
FILE* EH_get_logStream();

// Format with the C library's printf rules and write the result as one line. A message that
// would need 2000 bytes or more is cut below 2000 bytes at a character boundary. A null format
// writes an empty message.
void EH_out(EH_OutputType type, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void EH_out(EH_OutputType type, KString fmt, ...);
void EH_outv(EH_OutputType type, const char* fmt, va_list args);
// The argument-list form only accepts a real va_list: a plain overload taking va_list would also
// be chosen for EH_out(type, "%d", 0), since a literal 0 converts to the pointer a va_list is
// passed as, and would then read its arguments from address 0.
template <typename Args, typename = decltype(EH_outv(EH_Normal, "", std::declval<Args>())),
          typename std::enable_if<!std::is_same<Args, std::nullptr_t>::value, int>::type = 0>
void EH_out(EH_OutputType type, const char* fmt, Args args)
{
    EH_outv(type, fmt, args);
}
// Writes one finished message as a line; type values outside 0..3 get no prefix. The line is cut
// (at a character boundary) when it would not fit in about 2100 bytes. Null writes an empty line.
void EH_output(EH_OutputType type, const char* text);

// The assertion hook: never stops the program. A failed check writes an error line in debug
// builds and does nothing in release builds.
void kassert(int condition);
void kassert(const void* pointer);

} // namespace Vn
