/*
 * Turns a JUCE text editor into a plain text label whose height can follow its wrapped text.
 */
#include "MultilineLabel.h"

MultilineLabel::MultilineLabel(const juce::String& name) : juce::TextEditor(name)
{
    setReadOnly(true);
    setMultiLine(true, true);
    setIndents(0, 0);
    setBorder(juce::BorderSize<int>(0));
    setScrollbarsShown(false);
    setColour(juce::TextEditor::backgroundColourId, juce::Colours::transparentBlack);
    setColour(juce::TextEditor::outlineColourId, juce::Colours::transparentBlack);
    setColour(juce::TextEditor::focusedOutlineColourId, juce::Colours::transparentBlack);
}

// The text wraps at the current width, so set width and text first.
void MultilineLabel::adjustHeightToFitText()
{
    setSize(getWidth(), getTextHeight());
}
