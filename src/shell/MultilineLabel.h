#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// A label for longer texts: a read-only, multi-line, word-wrapping text editor without indents,
// border or scroll bars, drawn without background, outline or focus outline.
class MultilineLabel : public juce::TextEditor
{
public:
    explicit MultilineLabel(const juce::String& name = juce::String());

    // Keeps the width and sets the height to that of the wrapped text.
    void adjustHeightToFitText();
};
