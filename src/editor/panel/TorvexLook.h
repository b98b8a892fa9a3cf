#pragma once

#include "TorvexLayout.h"

#include <juce_gui_basics/juce_gui_basics.h>

// The editor's colours and fonts on JUCE's controls, taken from the layout's data (TorvexLayout.h).
// Selectors are grey boxes with a lighter arrow button (the classic look, which draws that button;
// the flat looks draw the arrow straight onto the box, where the grey arrow would vanish), labels
// black monospaced text.
namespace TorvexLook
{

inline juce::Colour colour(uint32_t argb)
{
    return juce::Colour(argb);
}

inline juce::Font labelFont(bool small)
{
    return juce::Font(juce::Font::getDefaultMonospacedFontName(),
                      small ? Vn::TorvexSmallFontSize : Vn::TorvexLabelFontSize, juce::Font::plain);
}

inline void applySelectorDesign(juce::ComboBox& box)
{
    using namespace Vn::TorvexColours;
    box.setColour(juce::ComboBox::outlineColourId, colour(SelectorOutline));
    box.setColour(juce::ComboBox::textColourId, colour(Text));
    box.setColour(juce::ComboBox::backgroundColourId, colour(SelectorBackground));
    box.setColour(juce::ComboBox::buttonColourId, colour(SelectorButton));
    box.setColour(juce::ComboBox::arrowColourId, colour(SelectorArrow));
}

// Enables or disables a selector; a disabled one has the lighter background.
inline void enableSelector(juce::ComboBox& box, bool enabled)
{
    using namespace Vn::TorvexColours;
    box.setColour(juce::ComboBox::backgroundColourId,
                  colour(enabled ? SelectorBackground : SelectorDisabledBackground));
    box.setEnabled(enabled);
}

inline void applyButtonDesign(juce::TextButton& button)
{
    using namespace Vn::TorvexColours;
    button.setColour(juce::TextButton::buttonColourId, colour(Button));
    button.setColour(juce::TextButton::buttonOnColourId, colour(ButtonOn));
    button.setColour(juce::TextButton::textColourOffId, colour(Text));
    button.setColour(juce::TextButton::textColourOnId, colour(Text));
}

inline void applyLabelDesign(juce::Label& label)
{
    using namespace Vn::TorvexColours;
    label.setColour(juce::Label::textColourId, colour(Text));
    label.setColour(juce::Label::backgroundColourId, colour(LabelBackground));
}

// The look of the editor's window, its boxes and menus.
class LookAndFeel : public juce::LookAndFeel_V2
{
public:
    void drawButtonBackground(juce::Graphics& g, juce::Button& button, const juce::Colour& background,
                              bool highlighted, bool down) override
    {
        juce::LookAndFeel_V2::drawButtonBackground(g, button, background, highlighted, down);
        // Without a frame a user moving through the window with Tab cannot see which button
        // Return or Space would press.
        if (button.hasKeyboardFocus(false))
        {
            g.setColour(colour(Vn::TorvexColours::FocusFrame));
            g.drawRoundedRectangle(button.getLocalBounds().toFloat().reduced(1.0f), 4.0f, 2.0f);
        }
    }
};

} // namespace TorvexLook
