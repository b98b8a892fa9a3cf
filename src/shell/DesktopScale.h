#pragma once

#include "WindowScale.h"

#include <optional>
#include <string>

// The window's scale on this desktop (see WindowScale.h for the rule): reads what the desktop
// says, decides, and makes JUCE draw every window of the program at the scale decided. Message
// thread only.
namespace DesktopScale
{

// Decides from the user's two choices (absent: none), GDK_SCALE, the X server's Xft.dpi and
// JUCE's scale of the main display. Writes a line on standard error for each value ignored.
WindowScale::Decision decide(const std::optional<std::string>& option,
                             const std::optional<std::string>& settings);

// JUCE's scale of the main display, without the program's own factor: what the desktop asks
// for (GNOME's window scaling factor, else about the display's dpi / 96). 1 without a display.
double desktopScale();
// The Xft.dpi resource of the X server that DISPLAY names; absent without a server or resource.
std::optional<std::string> xftDpi();

// Makes every window of the program drawn at wanted screen pixels per logical pixel (JUCE's
// global scale factor, relative to the desktop's own scale), lowered where a window of width x
// height logical pixels would not fit the main display's area (said on standard error). Call
// it before the window is placed: the displays' areas, in logical pixels, change with it.
// Returns the scale applied. The message manager must be locked.
double apply(double wanted, int width, int height);

// The screen pixels per logical pixel at which the program's windows are drawn now.
double current();

} // namespace DesktopScale
