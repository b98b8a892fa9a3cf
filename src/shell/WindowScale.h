#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// How large the program's windows are drawn on the screen: at scale 1 a logical pixel of the
// window is one pixel of the screen, at 2 it is two by two, and the window, its fonts, its
// controls and its pictures grow together. Decided once, before the main window is made, from
// the first of these that gives a usable value:
//
//   1. the command-line option "--scale S"          (the user's choice for this start)
//   2. the key "Scale" in the settings file's window section (the user's lasting choice)
//   3. the environment variable GDK_SCALE            (the desktop's, as GTK programs take it)
//   4. the X resource Xft.dpi: 96 dots per inch are 1, 192 are 2, steps in between round down
//   5. the scale JUCE reads from the desktop for the main display (GNOME's window scaling factor)
//   6. 1
//
// A user chooses one of Steps. A value that is not one of them is ignored with a message, and the
// next source decides. No JUCE here: DesktopScale reads the desktop's values and applies the
// decision; these functions are what a table test drives.
namespace WindowScale
{

// The scales a user may choose, in ascending order.
inline constexpr double Steps[] = {1.0, 1.25, 1.5, 2.0, 3.0};

enum class Source
{
    Option,
    Settings,
    GdkScale,
    XftDpi,
    Desktop,
    Default,
};

// What the user and the desktop say; an absent text means the source has nothing to say.
struct Inputs
{
    std::optional<std::string> option;   // the value of --scale
    std::optional<std::string> settings; // the settings file's key (an empty text counts as absent)
    std::optional<std::string> gdkScale; // GDK_SCALE
    std::optional<std::string> xftDpi;   // Xft.dpi from the X server's resources
    double desktopScale = 1.0;           // JUCE's scale of the main display; 0 or less: none
};

struct Decision
{
    double scale = 1.0;
    Source source = Source::Default;
    // One line for each value that was ignored, for standard error.
    std::vector<std::string> messages;
};

Decision decide(const Inputs& inputs);

// The step a text names ("2", "1.5", "1.50", " 3 "), or nothing for anything else ("0", "abc",
// "2.5", "-1", "1e999", "2x").
std::optional<double> parseStep(std::string_view text);
// The scale Xft.dpi stands for: the largest step at most dpi / 96, and 1 below 96 dpi; nothing
// for a text that is not a positive number.
std::optional<double> scaleFromDpi(std::string_view text);
// The value of the "Xft.dpi" line of the X server's resource string (XResourceManagerString).
std::optional<std::string> xftDpiFromResources(std::string_view resources);

// wanted when a window of width x height logical pixels drawn at it fits an area of areaWidth x
// areaHeight screen pixels (or a size is not positive); otherwise the largest multiple of 1/8
// at which it fits, at least 1/8. It goes below 1 on a screen smaller than the window.
double fitToArea(double wanted, int width, int height, int areaWidth, int areaHeight);

// A command line split into the option "--scale S" (also "--scale=S") and the rest, in order.
// The last of several options counts. A "--scale" without a value leaves scale absent and says so.
struct CommandLine
{
    std::vector<std::string> rest;
    std::optional<std::string> scale;
    std::vector<std::string> messages;
};
CommandLine takeScaleOption(const std::vector<std::string>& args);

// "2", "1.25", "0.625": a scale as the messages show it (at most three decimals).
std::string formatScale(double scale);
// Where a decision came from, as the messages and the program's log name it.
const char* sourceName(Source source);

} // namespace WindowScale

// The texts of the scale's messages on standard error.
namespace WindowScaleTexts
{
// %s: where the value came from (sourceName), %s: the value as written.
inline constexpr const char* NotAStep = "%s \"%s\" is ignored: the window's scale is 1, 1.25, 1.5, 2 or 3.";
// %s: the value as written.
inline constexpr const char* NotADpi = "Xft.dpi \"%s\" is ignored: it is not a number of dots per inch.";
inline constexpr const char* MissingValue = "--scale needs a value: 1, 1.25, 1.5, 2 or 3.";
// %s: the scale wanted, %d x %d: the screen's area in pixels, %s: the scale used.
inline constexpr const char* ReducedToFit =
    "The window at scale %s would not fit the screen (%d x %d pixels): it is drawn at scale %s.";
} // namespace WindowScaleTexts
