#pragma once

#include "KString.h"

#include <cstdarg>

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

void EH_out(EH_OutputType type, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void EH_out(EH_OutputType type, KString fmt, ...);
void EH_out(EH_OutputType type, const char* fmt, va_list args);
// Writes one finished message as a line.
void EH_output(EH_OutputType type, const char* text);

// The assertion hook: never stops the program. A failed check writes an error line in debug
// builds and does nothing in release builds.
void kassert(int condition);
void kassert(const void* pointer);

} // namespace Vn
