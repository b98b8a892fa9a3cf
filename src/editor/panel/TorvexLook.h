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

// Enables or disables a selector; a disabled one has the lighter background.
inline void enableSelector(juce::ComboBox& box, bool enabled)
{
    // An enabled one takes the look's background; each change of a selector's colours rebuilds its
    // label, so an unchanged one is left alone.
    if (enabled)
        box.removeColour(juce::ComboBox::backgroundColourId);
    else
        box.setColour(juce::ComboBox::backgroundColourId, colour(Vn::TorvexColours::SelectorDisabledBackground));
    box.setEnabled(enabled);
}

// The look of the editor's window, its boxes and menus. It holds the colours of the panel's
// selectors, buttons and labels, so no control needs colours of its own (a colour set on a
// selector makes JUCE build the selector's text label anew).
class LookAndFeel : public juce::LookAndFeel_V2
{
public:
    LookAndFeel()
    {
        using namespace Vn::TorvexColours;
        setColour(juce::ComboBox::outlineColourId, colour(SelectorOutline));
        setColour(juce::ComboBox::textColourId, colour(Text));
        setColour(juce::ComboBox::backgroundColourId, colour(SelectorBackground));
        setColour(juce::ComboBox::buttonColourId, colour(SelectorButton));
        setColour(juce::ComboBox::arrowColourId, colour(SelectorArrow));
        setColour(juce::TextButton::buttonColourId, colour(Button));
        setColour(juce::TextButton::buttonOnColourId, colour(ButtonOn));
        setColour(juce::TextButton::textColourOffId, colour(Text));
        setColour(juce::TextButton::textColourOnId, colour(Text));
        setColour(juce::Label::textColourId, colour(Text));
        setColour(juce::Label::backgroundColourId, colour(LabelBackground));
    }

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
