#pragma once

// Whether the X display can be reached, asked before JUCE starts: JUCE on Linux goes on without
// a display it cannot open (and takes ":0.0" when DISPLAY is unset), so a program started
// without one would wait for ever with nothing on screen and nothing said.
#include <optional>
#include <string>

namespace DisplayCheck
{
// Opens and closes a connection to the display that DISPLAY names. Nothing when that works;
// otherwise the text for standard error (ending with a newline) that names the display.
// command: the name the text gives the program.
std::optional<std::string> problem(const std::string& command);
} // namespace DisplayCheck

namespace DisplayCheckTexts
{
// %s: the command, %s: the display's name as DISPLAY gives it.
inline constexpr const char* CannotOpen = "%s: cannot open the display \"%s\".\n";
// %s: the command.
inline constexpr const char* NotSet = "%s: cannot open a display: DISPLAY is not set.\n";
} // namespace DisplayCheckTexts
