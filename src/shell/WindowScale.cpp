#include "WindowScale.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdarg>
#include <cstdio>

namespace WindowScale
{
namespace
{

constexpr double DpiOfScaleOne = 96.0;
constexpr double FitStep = 0.125;

std::string_view trimmed(std::string_view text)
{
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    return text;
}

// The whole text as a finite number, or nothing. Independent of the locale.
std::optional<double> number(std::string_view text)
{
    text = trimmed(text);
    double value = 0.0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    if (text.empty() || error != std::errc() || stop != end || !std::isfinite(value))
        return std::nullopt;
    return value;
}

std::string format(const char* pattern, ...)
{
    va_list args;
    va_start(args, pattern);
    va_list again;
    va_copy(again, args);
    const int length = std::vsnprintf(nullptr, 0, pattern, args);
    va_end(args);
    std::string text(length > 0 ? static_cast<std::size_t>(length) : 0, '\0');
    if (length > 0)
        std::vsnprintf(text.data(), text.size() + 1, pattern, again);
    va_end(again);
    return text;
}

} // namespace

std::optional<double> parseStep(std::string_view text)
{
    const std::optional<double> value = number(text);
    if (!value)
        return std::nullopt;
    // Every step is exact in binary, and so is any decimal spelling of it.
    for (const double step : Steps)
        if (*value == step)
            return step;
    return std::nullopt;
}

std::optional<double> scaleFromDpi(std::string_view text)
{
    const std::optional<double> dpi = number(text);
    if (!dpi || *dpi <= 0.0)
        return std::nullopt;
    double scale = Steps[0];
    for (const double step : Steps)
        if (step * DpiOfScaleOne <= *dpi)
            scale = step;
    return scale;
}

std::optional<std::string> xftDpiFromResources(std::string_view resources)
{
    // One resource a line: "name:\tvalue". The last line for a name counts, as in Xlib's database.
    constexpr std::string_view name = "Xft.dpi";
    std::optional<std::string> found;
    while (!resources.empty())
    {
        const std::size_t newline = resources.find('\n');
        std::string_view line = resources.substr(0, newline);
        resources = newline == std::string_view::npos ? std::string_view() : resources.substr(newline + 1);
        line = trimmed(line);
        if (line.substr(0, name.size()) != name)
            continue;
        line = trimmed(line.substr(name.size()));
        if (line.empty() || line.front() != ':')
            continue;
        found = std::string(trimmed(line.substr(1)));
    }
    return found;
}

Decision decide(const Inputs& inputs)
{
    Decision decision;
    const auto chosen = [&](const std::optional<std::string>& text, Source source) -> bool
    {
        if (!text || (source == Source::Settings && trimmed(*text).empty()))
            return false;
        if (const std::optional<double> step = parseStep(*text))
        {
            decision.scale = *step;
            decision.source = source;
            return true;
        }
        decision.messages.push_back(format(WindowScaleTexts::NotAStep, sourceName(source), text->c_str()));
        return false;
    };
    if (chosen(inputs.option, Source::Option) || chosen(inputs.settings, Source::Settings) ||
        chosen(inputs.gdkScale, Source::GdkScale))
        return decision;
    if (inputs.xftDpi)
    {
        if (const std::optional<double> scale = scaleFromDpi(*inputs.xftDpi))
        {
            decision.scale = *scale;
            decision.source = Source::XftDpi;
            return decision;
        }
        decision.messages.push_back(format(WindowScaleTexts::NotADpi, inputs.xftDpi->c_str()));
    }
    if (inputs.desktopScale > 0.0 && inputs.desktopScale != 1.0)
    {
        decision.scale = inputs.desktopScale;
        decision.source = Source::Desktop;
    }
    return decision;
}

double fitToArea(double wanted, int width, int height, int areaWidth, int areaHeight)
{
    if (width <= 0 || height <= 0 || areaWidth <= 0 || areaHeight <= 0)
        return wanted;
    const double fits =
        std::min(static_cast<double>(areaWidth) / width, static_cast<double>(areaHeight) / height);
    if (wanted <= fits)
        return wanted;
    // Down to an eighth: a window placed at such a scale reads its position back the same after
    // at most one pixel's loss, while at a scale like 1.259 JUCE's rounding to and from screen
    // pixels moves it a pixel or two at every start (the position is stored in logical pixels).
    return std::max(FitStep, std::floor(fits / FitStep) * FitStep);
}

CommandLine takeScaleOption(const std::vector<std::string>& args)
{
    constexpr std::string_view option = "--scale";
    CommandLine result;
    for (std::size_t i = 0; i < args.size(); ++i)
    {
        const std::string& arg = args[i];
        if (arg == option)
        {
            // The next argument is the value ("-1" included, to be refused as a scale), unless it
            // is another long option or there is none.
            if (i + 1 < args.size() && args[i + 1].compare(0, 2, "--") != 0)
                result.scale = args[++i];
            else
                result.messages.push_back(WindowScaleTexts::MissingValue);
        }
        else if (arg.size() > option.size() && arg.compare(0, option.size(), option) == 0 &&
                 arg[option.size()] == '=')
            result.scale = arg.substr(option.size() + 1);
        else
            result.rest.push_back(arg);
    }
    return result;
}

std::string formatScale(double scale)
{
    std::string text = format("%.3f", scale);
    while (text.back() == '0')
        text.pop_back();
    if (text.back() == '.')
        text.pop_back();
    return text;
}

const char* sourceName(Source source)
{
    switch (source)
    {
    case Source::Option:
        return "--scale";
    case Source::Settings:
        return "Scale in the settings file";
    case Source::GdkScale:
        return "GDK_SCALE";
    case Source::XftDpi:
        return "Xft.dpi";
    case Source::Desktop:
        return "the desktop's scale";
    case Source::Default:
        break;
    }
    return "the plain size";
}

} // namespace WindowScale
