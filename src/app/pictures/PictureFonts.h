#pragma once

#include <juce_graphics/juce_graphics.h>

// The typefaces the pictures are drawn with, loaded straight from the font files of Debian's
// fonts-dejavu-core (DejaVu Sans, DejaVu Sans Bold, DejaVu Sans Mono). DejaVu Sans is what JUCE
// takes as its default sans-serif font on a system with only those fonts; loading the files
// instead of asking JUCE's font list keeps the pixels the same on a machine where JUCE would
// prefer another installed family (Verdana, Liberation Sans), and needs no fontconfig setup.
class PictureFonts
{
public:
    // Loads the three files from folder; throws std::runtime_error naming a missing or unreadable
    // file.
    explicit PictureFonts(const juce::File& folder);

    // height is JUCE's font height (ascent + descent) in pixels; tracking is the extra space
    // between letters as a fraction of the height (for spaced-out captions).
    juce::Font sans(float height, float tracking = 0.0f) const;
    juce::Font bold(float height, float tracking = 0.0f) const;
    juce::Font mono(float height) const;

    // The outline of text set on one line, its baseline at y 0 and its pen starting at x 0.
    static juce::Path outline(const juce::Font& font, const juce::String& text);

    static constexpr const char* sansFile = "DejaVuSans.ttf";
    static constexpr const char* boldFile = "DejaVuSans-Bold.ttf";
    static constexpr const char* monoFile = "DejaVuSansMono.ttf";

private:
    static juce::Typeface::Ptr load(const juce::File& file);
    static juce::Font make(const juce::Typeface::Ptr& face, float height, float tracking);

    juce::Typeface::Ptr sansFace, boldFace, monoFace;
};
