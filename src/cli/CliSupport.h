#pragma once

#include <cstdint>
#include <string>
#include <vector>

// What the commands of torvex-midi5-cli share: exit statuses, usage messages, reading dumps and
// text forms with the editor's messages, and the settings file of the editor.
namespace TorvexCli
{

enum ExitStatus
{
    ExitOk = 0,
    ExitFound = 1,   // check found an invalid file, diff found a difference
    ExitUsage = 2,   // wrong usage
    ExitBadFile = 3, // a file could not be read, was refused, or could not be written
    ExitMidi = 4,    // no MIDI service, no such port, or the port failed or went away
    ExitServe = 5,   // web: the port is in use or cannot be listened on
};

// Prints "torvex-midi5-cli <command>: message" and the hint to --help on standard error; returns
// ExitUsage.
int usageError(const std::string& command, const std::string& message);
// The editor's frame of a load error: "Error loading file '<path>':\n<message>".
std::string loadError(const std::string& path, const std::string& message);
std::string saveError(const std::string& path, const std::string& message);

// "-" in place of a file: standard input for the commands that read, standard output for -o.
inline constexpr const char* StandardStream = "-";

// How a reader ended: the file's content was taken, or refused (not a dump, a mistake in a
// text), or the file could not be read at all (missing, a folder, a failure of the system).
enum class ReadResult
{
    Ok,
    Refused,
    Unreadable,
};

// Each reader reads its file once, and never more than the largest file of its kind (a dump:
// 690 bytes; a text form: TorvexDumpText::MaxTextSize), so a larger file is refused at once
// unread; the bytes go to the editor's model (load) or to the text reader. The path "-" reads
// standard input. Unless the result is Ok, message is the editor's framed message ("Error
// loading file '<path>':\n..."; for a folder the editor's own text in that frame).

// Reads a dump file as the editor's open flow does and composes its normal form into dump (690
// bytes).
ReadResult readDump(const std::string& path, uint8_t* dump, std::string& message);
// Reads a text form (see TorvexDumpText) into dump.
ReadResult readText(const std::string& path, uint8_t* dump, std::string& message);
// A dump when the file starts with 0xF0 or is named *.syx (any case), else a text form.
ReadResult readDumpOrText(const std::string& path, uint8_t* dump, std::string& message);
// Writes dump (690 bytes) through the editor's model: the file is replaced only once complete.
// The path "-" writes it to standard output, which finishOutput checks.
bool writeDump(const std::string& path, const uint8_t* dump, std::string& message);
// Prints message (a reader's or writer's) on standard error; returns ExitBadFile.
int fileFailure(const std::string& message);

// Flushes standard output; on failure says so on standard error and returns false. For a
// command that goes on for long after its first lines (web).
bool flushOutput();
// The end of every command: standard output flushed and closed. When that fails (a full disk,
// a closed pipe) it says so on standard error and returns ExitBadFile in place of ExitOk or
// ExitFound; any other status stays.
int finishOutput(int status);

// The editor's settings file: $HOME/.Torvex Halden/Torvex MIDI 5.kvps.
std::string settingsFilePath();
// The output port the editor remembers (its "MIDI Output Device" alias); "" when none.
std::string rememberedOutputPort();
// The send speed the editor remembers, in percent of the MIDI wire speed (100 when none).
int rememberedSendSpeed();

} // namespace TorvexCli
