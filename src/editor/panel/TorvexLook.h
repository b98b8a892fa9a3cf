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
};

} // namespace TorvexLook
