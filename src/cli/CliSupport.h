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

// Each reader reads its file once and hands the bytes to the editor's model (loadFromMem) or to
// the text reader. On failure message is the editor's framed message and the result is false.

// Reads a dump file as the editor's open flow does and composes its normal form into dump (690
// bytes).
bool readDump(const std::string& path, uint8_t* dump, std::string& message);
// Reads a text form (see TorvexDumpText) into dump.
bool readText(const std::string& path, uint8_t* dump, std::string& message);
// A dump when the file starts with 0xF0 or is named *.syx (any case), else a text form.
bool readDumpOrText(const std::string& path, uint8_t* dump, std::string& message);
// Writes dump (690 bytes) through the editor's model: the file is replaced only once complete.
bool writeDump(const std::string& path, const uint8_t* dump, std::string& message);
// Prints message (a reader's or writer's) on standard error; returns ExitBadFile.
int fileFailure(const std::string& message);

// The editor's settings file: $HOME/.Torvex Halden/Torvex MIDI 5.kvps.
std::string settingsFilePath();
// The output port the editor remembers (its "MIDI Output Device" alias); "" when none.
std::string rememberedOutputPort();
// The send speed the editor remembers, in percent of the MIDI wire speed (100 when none).
int rememberedSendSpeed();

} // namespace TorvexCli
