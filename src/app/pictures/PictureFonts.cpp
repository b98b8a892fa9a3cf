/*
 * Turns three font files into typefaces once, at construction, and makes sized fonts from them on
 * request. load() throws on the first file that fails, so no object with a missing face can exist
 * and the font methods need no check of their own.
 */
#include "PictureFonts.h"

#include <stdexcept>

PictureFonts::PictureFonts(const juce::File& folder)
    : sansFace(load(folder.getChildFile(sansFile))), boldFace(load(folder.getChildFile(boldFile))),
      monoFace(load(folder.getChildFile(monoFile)))
{
}

juce::Typeface::Ptr PictureFonts::load(const juce::File& file)
{
    juce::MemoryBlock data;
    // An empty file can be read without an error, so the size is tested as well.
    if (!file.loadFileAsData(data) || data.getSize() == 0)
        throw std::runtime_error("cannot read the font file \"" + file.getFullPathName().toStdString() +
                                 "\" (on Debian: apt-get install fonts-dejavu-core)");

    auto face = juce::Typeface::createSystemTypefaceFor(data.getData(), data.getSize());
    // FreeType refuses a file that is no font by giving a face without a name.
    if (face == nullptr || face->getName().isEmpty())
        throw std::runtime_error("\"" + file.getFullPathName().toStdString() +
                                 "\" is not a usable font file");
    return face;
}

juce::Font PictureFonts::make(const juce::Typeface::Ptr& face, float height, float tracking)
{
    juce::Font font(face);
    font.setHeight(height);
    font.setExtraKerningFactor(tracking);
    return font;
}

juce::Font PictureFonts::sans(float height, float tracking) const
{
    return make(sansFace, height, tracking);
}
juce::Font PictureFonts::bold(float height, float tracking) const
{
    return make(boldFace, height, tracking);
}
juce::Font PictureFonts::mono(float height) const
{
    return make(monoFace, height, 0.0f);
}

juce::Path PictureFonts::outline(const juce::Font& font, const juce::String& text)
{
    // With the baseline at 0, letters reach up into negative y; the caller moves the path to where
    // the text belongs.
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText(font, text, 0.0f, 0.0f);
    juce::Path path;
    glyphs.createPath(path);
    return path;
}
