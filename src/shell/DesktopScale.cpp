// JUCE's own X connection (XWindowSystem), with Xlib's headers in the order JUCE needs them.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include "DesktopScale.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace DesktopScale
{
namespace
{

std::optional<std::string> environment(const char* name)
{
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0')
        return std::nullopt;
    return std::string(value);
}

const juce::Displays::Display* mainDisplay()
{
    return juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
}

} // namespace

WindowScale::Decision decide(const std::optional<std::string>& option,
                             const std::optional<std::string>& settings)
{
    WindowScale::Inputs inputs;
    inputs.option = option;
    inputs.settings = settings;
    inputs.gdkScale = environment("GDK_SCALE");
    inputs.xftDpi = xftDpi();
    inputs.desktopScale = desktopScale();
    WindowScale::Decision decision = WindowScale::decide(inputs);
    for (const std::string& message : decision.messages)
        std::fprintf(stderr, "%s\n", message.c_str());
    return decision;
}

double desktopScale()
{
    if (const juce::Displays::Display* display = mainDisplay())
        return display->scale / juce::Desktop::getInstance().getGlobalScaleFactor();
    return 1.0;
}

std::optional<std::string> xftDpi()
{
    // The resources the server handed over when JUCE's connection opened, kept by Xlib: no
    // round trip, and no connection of our own (opening one took 70 ms and more here).
    ::Display* display = juce::XWindowSystem::getInstance()->getDisplay();
    if (display == nullptr)
        return std::nullopt;
    const char* resources = XResourceManagerString(display);
    if (resources == nullptr)
        return std::nullopt;
    return WindowScale::xftDpiFromResources(resources);
}

double apply(double wanted, int width, int height)
{
    juce::Desktop& desktop = juce::Desktop::getInstance();
    const juce::Displays::Display* display = mainDisplay();
    double scale = wanted;
    const double desktopOwn = desktopScale();
    if (display != nullptr)
    {
        // The area in screen pixels: JUCE keeps it in logical pixels, divided by the display's scale.
        const juce::Rectangle<int> area = display->totalArea.getIntersection(display->userArea);
        const int areaWidth = static_cast<int>(std::floor(area.getWidth() * display->scale + 0.5));
        const int areaHeight = static_cast<int>(std::floor(area.getHeight() * display->scale + 0.5));
        scale = WindowScale::fitToArea(wanted, width, height, areaWidth, areaHeight);
        if (scale < wanted)
        {
            std::fprintf(stderr, WindowScaleTexts::ReducedToFit, WindowScale::formatScale(wanted).c_str(),
                         areaWidth, areaHeight, WindowScale::formatScale(scale).c_str());
            std::fputc('\n', stderr);
        }
    }
    desktop.setGlobalScaleFactor(static_cast<float>(scale / desktopOwn));
    return scale;
}

double current()
{
    if (const juce::Displays::Display* display = mainDisplay())
        return display->scale;
    return juce::Desktop::getInstance().getGlobalScaleFactor();
}

} // namespace DesktopScale
