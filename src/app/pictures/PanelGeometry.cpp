/*
 * Answers questions about positions from one layout list, built on first use and kept for the life
 * of the program. Lookups by name go through find(), which throws for an unknown name, and the
 * step helpers build such names from a number. The bands are computed from the same lookups and
 * then cached, so a renamed control shows up as an exception when it is first asked for.
 */
#include "PanelGeometry.h"

#include <algorithm>
#include <map>
#include <stdexcept>

namespace PanelGeometry
{

namespace
{

// The header's controls keep this much of the dark band below them.
constexpr int headerMargin = 7;

const Vn::TorvexControlLayout& find(const std::string& name)
{
    const Vn::TorvexControlLayout* control = Vn::TorvexFindControl(controls(), name);
    if (control == nullptr)
        throw std::logic_error("the editor's layout has no control \"" + name + "\"");
    return *control;
}

Bands derive()
{
    // The lowest of the four bottoms counts: bottoms of 30, 34, 34 and 32 give 34, and
    // headerBottom becomes 34 + 7 = 41.
    int headerControlsBottom = 0;
    for (const char* name : {"port", "open", "save", "send"})
        headerControlsBottom = std::max(headerControlsBottom, bounds(name).getBottom());
    const auto port = bounds("port");
    const auto loopRate = bounds("loopPortamentoRate");
    // The values go to the fields of Bands by position. All are ints, so a swapped pair would
    // still compile; keep both orders the same.
    return {
        headerControlsBottom + headerMargin,
        port.getX(),
        port.getRight(),
        bounds("program").getX(),
        bounds("program").getY(),
        bounds("duration").getBottom(),
        stepSelector(1).getY(),
        stepSelector(stepCount).getBottom(),
        bounds("midiChannel").getY(),
        loopRate.getX(),
        loopRate.getRight(),
        bounds("footerTitle").getY(),
    };
}

} // namespace

const std::vector<Vn::TorvexControlLayout>& controls()
{
    static const std::vector<Vn::TorvexControlLayout> layout = Vn::TorvexPanelLayout(width);
    return layout;
}

juce::Rectangle<int> bounds(const Vn::TorvexControlLayout& control)
{
    return {control.x, control.y, control.width, control.height};
}

juce::Rectangle<int> bounds(const std::string& name)
{
    return bounds(find(name));
}

juce::Rectangle<int> stepSelector(int n)
{
    return bounds("step" + std::to_string(n));
}

juce::Rectangle<int> stepLabel(int n)
{
    return bounds("step" + std::to_string(n) + "Label");
}

const Bands& bands()
{
    static const Bands derived = derive();
    return derived;
}

juce::String sampleText(const Vn::TorvexControlLayout& control)
{
    static const std::map<std::string, const char*> selectorSamples = {
        {"port", "Midi Through Port-0"},
        {"program", "Program 1"},
        {"programType", "Step, No Portamento"},
        {"stepCount", "16 Steps"},
        {"baseSetting", "Octave Down/Octave Up Harmony"},
        {"duration", "12.99"},
        {"midiChannel", "15"},
        {"outputType", "Whammy & Clock"},
        {"loopPortamentoRate", "medium Loop Portamento"},
        {"stepPortamentoRate", "medium Step Portamento"},
    };
    // Step selectors are recognised by their number, as the table holds no entries for them.
    if (control.kind == Vn::TorvexControlKind::Selector && control.selector >= Vn::SelStep1 &&
        control.selector <= Vn::SelStep16)
        return "Octave + Flat 2nd || +13 half steps";
    const auto sample = selectorSamples.find(control.name);
    if (sample != selectorSamples.end())
        return juce::CharPointer_UTF8(sample->second);
    // CharPointer_UTF8 is needed because JUCE's String expects a plain char pointer to hold ASCII.
    return juce::CharPointer_UTF8(control.text.c_str());
}

} // namespace PanelGeometry
