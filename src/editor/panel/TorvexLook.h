#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The editor's colours and fonts, in one place. Selectors are grey boxes with a lighter arrow
// button (the classic look, which draws that button; the flat looks draw the arrow straight onto
// the box, where the grey arrow would vanish), labels black monospaced text.
namespace TorvexLook
{

inline const juce::Colour selectorBackground{153, 153, 153};
inline const juce::Colour selectorDisabledBackground{191, 191, 191};
inline const juce::Colour selectorButton{191, 191, 191};
inline const juce::Colour selectorArrow{153, 153, 153};
inline const juce::Colour button{191, 191, 191};
inline const juce::Colour buttonOn{153, 153, 153};
inline const juce::Colour text = juce::Colours::black;
inline const juce::Colour windowBackground{240, 240, 240};
// The frame of the button that has the keyboard focus (the selectors draw their own).
inline const juce::Colour focusFrame{40, 90, 200};

inline constexpr float labelFontSize = 13.0f;
inline constexpr float smallFontSize = 10.0f;

inline juce::Font labelFont(bool small)
{
    return juce::Font(juce::Font::getDefaultMonospacedFontName(), small ? smallFontSize : labelFontSize,
                      juce::Font::plain);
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
            g.setColour(focusFrame);
            g.drawRoundedRectangle(button.getLocalBounds().toFloat().reduced(1.0f), 4.0f, 2.0f);
        }
    }
};

} // namespace TorvexLook
