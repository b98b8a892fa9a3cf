// The window's scale: which source decides, which values are refused and what the user is told,
// the --scale option taken out of the command line, and the scale lowered to fit a screen.
#include "WindowScale.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace
{

using WindowScale::Source;

// Builds the expected message from the same format text the shell uses, so rewording that text
// leaves the test valid, as long as it still takes the source first and the value second.
std::string notAStep(const char* source, const char* value)
{
    // snprintf cuts the text at 199 characters, so a longer message would leave an incomplete
    // expectation here.
    char text[200];
    std::snprintf(text, sizeof text, WindowScaleTexts::NotAStep, source, value);
    return text;
}

std::string notADpi(const char* value)
{
    char text[200];
    std::snprintf(text, sizeof text, WindowScaleTexts::NotADpi, value);
    return text;
}

// Short enough to keep the table rows on one line; it converts to an empty optional in any column.
const std::nullopt_t none = std::nullopt;

} // namespace

// Each row passes one set of sources through decide and checks scale, source and messages
// together, so a right scale taken from the wrong source still fails.
TEST(WindowScaleTest, TheFirstUsableSourceDecidesAndEveryRefusedValueIsSaid)
{
    struct Case
    {
        // Absent and empty differ: an empty option is refused with a message, while an empty
        // settings value is passed over silently.
        std::optional<std::string> option, settings, gdkScale, xftDpi;
        // Not optional, as this is the last source asked. A desktop of 1.0 or 0.0 is expected to
        // report Source::Default with scale 1, and 2.0 to report Source::Desktop.
        double desktop;
        double scale;
        Source source;
        // Compared as a whole, so both number and order count: one message per refused source, in
        // the order the sources are tried.
        std::vector<std::string> messages;
    };
    // For Xft.dpi, 168 / 96 = 1.75 lies between the steps 1.5 and 2 and gives 1.5. The ends are
    // clamped: 400 / 96 is about 4.17 and gives 3, 72 / 96 = 0.75 gives 1. Typed values are not
    // rounded this way: 2.5 is refused.
    const Case cases[] = {
        {none, none, none, none, 1.0, 1.0, Source::Default, {}},
        // The user's choices come first, the option before the settings file.
        {"2", "3", "3", "288", 3.0, 2.0, Source::Option, {}},
        {"1.25", none, none, none, 2.0, 1.25, Source::Option, {}},
        {"1.50", none, none, none, 1.0, 1.5, Source::Option, {}},
        {none, " 3 ", "2", "192", 2.0, 3.0, Source::Settings, {}},
        {none, "", "2", none, 1.0, 2.0, Source::GdkScale, {}}, // an empty key is no choice
        // Refused values are named, and the next source decides.
        {"0", "1.5", none, none, 1.0, 1.5, Source::Settings, {notAStep("--scale", "0")}},
        {"abc", none, none, none, 1.0, 1.0, Source::Default, {notAStep("--scale", "abc")}},
        {"2.5", none, none, none, 1.0, 1.0, Source::Default, {notAStep("--scale", "2.5")}},
        {"-1", none, none, none, 1.0, 1.0, Source::Default, {notAStep("--scale", "-1")}},
        {"1e999", none, none, none, 1.0, 1.0, Source::Default, {notAStep("--scale", "1e999")}},
        {"99999999999999999999",
         none,
         none,
         none,
         1.0,
         1.0,
         Source::Default,
         {notAStep("--scale", "99999999999999999999")}},
        {"2x", none, none, "192", 1.0, 2.0, Source::XftDpi, {notAStep("--scale", "2x")}},
        {"", none, none, none, 1.0, 1.0, Source::Default, {notAStep("--scale", "")}},
        {"nan",
         "huge",
         "4",
         none,
         2.0,
         2.0,
         Source::Desktop,
         {notAStep("--scale", "nan"), notAStep("Scale in the settings file", "huge"),
          notAStep("GDK_SCALE", "4")}},
        // The desktop: GDK_SCALE, then Xft.dpi (96 per step of 1, rounded down), then JUCE's scale.
        {none, none, "2", "96", 1.0, 2.0, Source::GdkScale, {}},
        {none, none, none, "192", 1.0, 2.0, Source::XftDpi, {}},
        {none, none, none, "144", 2.0, 1.5, Source::XftDpi, {}},
        {none, none, none, "120", 1.0, 1.25, Source::XftDpi, {}},
        {none, none, none, "168", 1.0, 1.5, Source::XftDpi, {}},
        {none, none, none, "400", 1.0, 3.0, Source::XftDpi, {}},
        {none, none, none, "72", 2.0, 1.0, Source::XftDpi, {}},
        {none, none, none, "abc", 2.0, 2.0, Source::Desktop, {notADpi("abc")}},
        {none, none, none, "0", 1.0, 1.0, Source::Default, {notADpi("0")}},
        {none, none, none, none, 2.0, 2.0, Source::Desktop, {}},
        {none, none, none, none, 0.0, 1.0, Source::Default, {}},
    };
    for (const Case& c : cases)
    {
        WindowScale::Inputs in;
        in.option = c.option;
        in.settings = c.settings;
        in.gdkScale = c.gdkScale;
        in.xftDpi = c.xftDpi;
        in.desktopScale = c.desktop;
        const WindowScale::Decision d = WindowScale::decide(in);
        // An absent source prints as a dash and an empty one as nothing, which keeps the two apart
        // in a failure.
        const std::string what = "option " + c.option.value_or("-") + ", settings " +
                                 c.settings.value_or("-") + ", GDK_SCALE " + c.gdkScale.value_or("-") +
                                 ", Xft.dpi " + c.xftDpi.value_or("-") + ", desktop " +
                                 std::to_string(c.desktop);
        // Exact comparison holds because the expected scales 1, 1.25, 1.5, 2 and 3 have exact
        // binary forms.
        EXPECT_EQ(d.scale, c.scale) << what;
        EXPECT_EQ(d.source, c.source) << what;
        EXPECT_EQ(d.messages, c.messages) << what;
    }
}

TEST(WindowScaleTest, XftDpiIsReadFromTheResourceString)
{
    // The tab after the colon must not end up in the value.
    EXPECT_EQ(WindowScale::xftDpiFromResources("Xft.antialias:\t1\nXft.dpi:\t192\nXft.hinting:\t1\n"), "192");
    // The last line for the name counts; names that merely begin alike do not.
    EXPECT_EQ(WindowScale::xftDpiFromResources("Xft.dpi:\t96\nXft.dpix:\t5\nXft.dpi: 144"), "144");
    // The wildcard entry is not accepted in place of the full name Xft.dpi.
    EXPECT_EQ(WindowScale::xftDpiFromResources("Xft.antialias:\t1\n*dpi:\t192\n"), std::nullopt);
    // No entry gives nullopt rather than an empty string, so decide sees an absent source.
    EXPECT_EQ(WindowScale::xftDpiFromResources(""), std::nullopt);
}

TEST(WindowScaleTest, TheScaleOptionIsTakenOutOfTheCommandLineWithItsValue)
{
    struct Case
    {
        // Must hold at least one argument, because the failure texts read args[0].
        std::vector<std::string> args;
        std::vector<std::string> rest;
        // The raw text, not yet judged: "-1" comes out here unchanged, and it is decide that
        // refuses it.
        std::optional<std::string> scale;
        bool missingValue;
    };
    // A following word counts as the value even with one leading dash, as in "-1", but
    // "--minimised" is left in place and the value reported missing. When the option is repeated,
    // both pairs are removed and the last value counts.
    const Case cases[] = {
        {{"--scale", "2", "live.syx"}, {"live.syx"}, "2", false},
        {{"live.syx", "--scale=1.5"}, {"live.syx"}, "1.5", false},
        {{"--scale", "-1", "a b.syx"}, {"a b.syx"}, "-1", false},
        {{"--scale", "2", "--scale", "3"}, {}, "3", false},
        {{"live.syx", "--scale"}, {"live.syx"}, none, true},
        {{"--scale", "--minimised"}, {"--minimised"}, none, true},
        {{"--scaled", "2"}, {"--scaled", "2"}, none, false},
        {{"live.syx"}, {"live.syx"}, none, false},
    };
    for (const Case& c : cases)
    {
        const WindowScale::CommandLine line = WindowScale::takeScaleOption(c.args);
        EXPECT_EQ(line.rest, c.rest) << c.args.size() << " arguments, first " << c.args[0];
        EXPECT_EQ(line.scale, c.scale) << c.args.size() << " arguments, first " << c.args[0];
        // Both branches spell out the vector type because a bare braced list cannot be an operand
        // of the conditional operator.
        EXPECT_EQ(line.messages, c.missingValue ? std::vector<std::string>{WindowScaleTexts::MissingValue}
                                                : std::vector<std::string>{})
            << c.args.size() << " arguments, first " << c.args[0];
    }
}

TEST(WindowScaleTest, AScaleTooLargeForTheScreenIsLoweredUntilTheWindowFits)
{
    struct Case
    {
        double wanted;
        // The window's size at scale 1, then the screen area it has to fit into.
        int width, height, areaWidth, areaHeight;
        double scale;
    };
    // The tighter direction decides, rounded down to an eighth. For 500 x 610 on 1024 x 768, the
    // width allows 2.048 and the height 1.259, which gives 1.25. For 5000 on 100 the ratio 0.02
    // would round to zero, so one eighth is the floor.
    const Case cases[] = {
        {2.0, 500, 610, 2560, 1600, 2.0},
        {3.0, 500, 610, 2560, 1600, 2.5},    // 1830 rows on 1600: 2.62 fits, in eighths 2.5
        {2.0, 500, 610, 1024, 768, 1.25},    // 1.259
        {1.0, 500, 610, 640, 480, 0.75},     // below 1 on a screen smaller than the window
        {1.0, 2000, 1200, 1440, 900, 0.625}, // 0.72 wide, 0.75 high
        {2.0, 5000, 5000, 100, 100, 0.125},  // never nothing
        {1.5, 500, 610, 750, 915, 1.5},      // exactly the area
        {2.0, 0, 0, 1024, 768, 2.0},         // no size to fit
        {2.0, 500, 610, 0, 0, 2.0},          // no area known
    };
    for (const Case& c : cases)
    {
        const double scale = WindowScale::fitToArea(c.wanted, c.width, c.height, c.areaWidth, c.areaHeight);
        // Eighths are exact in binary, so no tolerance is needed.
        EXPECT_EQ(scale, c.scale) << WindowScale::formatScale(c.wanted) << " for " << c.width << " x "
                                  << c.height << " on " << c.areaWidth << " x " << c.areaHeight;
    }
    EXPECT_EQ(WindowScale::formatScale(0.625), "0.625");
    EXPECT_EQ(WindowScale::formatScale(2.0), "2");
    EXPECT_EQ(WindowScale::formatScale(1.5), "1.5");
}
