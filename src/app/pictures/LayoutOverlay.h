#pragma once

#include <juce_graphics/juce_graphics.h>

// A check picture for people, not for the program: the background with the editor's controls
// painted over it where the editor's layout (TorvexLayout.h) puts them: real JUCE buttons,
// selectors and labels in the layout's colours and fonts, showing typical texts, so one can judge
// contrast, spacing and captions as a user will see them. Needs the JUCE GUI initialised (the
// controls use JUCE's default fonts).
namespace LayoutOverlay
{

juce::Image draw(const juce::Image& background);

} // namespace LayoutOverlay
