#pragma once

#include "Exception.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Vn
{

// The text form of a settings dump: one setting a line, in the words the editor's selectors
// show, meant to be kept in version control and edited by hand. Written and read here, with no
// user interface of its own (the command-line companion and its tests use it).
//
//   # a comment            blank lines and lines starting with '#' are ignored
//   [Device]               a section: "Device" or "Program 1" .. "Program 19", each once
//   Output Type: Whammy Only
//
// Every setting is "Name: value". The value is the text of a row of the setting's value table
// (case and runs of blanks do not matter), or "value N" (N = 0..255) for a byte that no row
// holds, so no byte of a dump is lost. Settings may come in any order within their section; all
// must be there, each once. Which settings a program has depends on its type: a "Different
// Settings" program has no base setting and its steps are effects switched on or off; every
// other type (an unknown one too) has a base setting, and its steps are the pedal values of that
// base setting's step table.
//
// The text describes the dump's normal form (what the editor keeps of a dump: see
// TorvexDumpModel::loadFromMem): reading the text that writeText made gives back exactly the
// bytes that loading and saving the dump in the editor gives.
class TorvexDumpText
{
public:
    // A mistake in a text: the line (1-based; for a missing setting the line of its section's
    // header, for a missing section the last line), the setting concerned ("" when none) and a
    // message for the user, which starts with "line N: ".
    class ParseError : public Exception
    {
    public:
        ParseError(int line, const std::string& setting, const std::string& message);
        int getLine() const { return line; }
        const std::string& getSetting() const { return setting; }

    private:
        int line;
        std::string setting;
    };

    // One setting of a dump in the editor's words, in the fixed order of the text.
    struct Setting
    {
        std::string section; // "Device", "Program 1" ..
        std::string name;    // "Output Type", "Step 3" ..
        std::string value;   // a row's text, or "value N"
    };

    // The settings of the normal form of dump (690 bytes). dump must pass
    // TorvexDumpModel::validateDump; it is normalised here, the caller's bytes are not changed.
    static std::vector<Setting> settingsOf(const uint8_t* dump);
    // The whole text of dump (see settingsOf), with a short header comment.
    static std::string writeText(const uint8_t* dump);
    // Reads text into dump (690 bytes, a dump in normal form). Throws ParseError at the first
    // mistake; dump is then unchanged. A text longer than MaxTextSize throws Exception with
    // TorvexTexts::DumpTextTooLarge before anything is looked at.
    static void readText(const std::string& text, uint8_t* dump);

    // The longest text read, in bytes: far more than a text form takes (about 15 KB, comments
    // and all), and a file larger than this is refused without reading it.
    static constexpr int MaxTextSize = 1024 * 1024;

    // Names of the settings, as written.
    static const char* const DeviceSection;
    static const char* const LoopPortamentoRateName;
    static const char* const StepPortamentoRateName;
    static const char* const OutputTypeName;
    static const char* const MidiChannelName;
    static const char* const ProgramTypeName;
    static const char* const BaseSettingName;
    static const char* const StepCountName;
    static const char* const DurationName;
};

} // namespace Vn
