#pragma once

// A fresh tree of pictures for a test: the working folder moves into it, where the second place
// of the program's pictures is <working folder>/../../../resources. Everything goes at the end.

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

class PictureTree
{
public:
    PictureTree() : old(juce::File::getCurrentWorkingDirectory())
    {
        root.getChildFile("a/b/c").createDirectory();
        root.getChildFile("resources").createDirectory();
        root.getChildFile("a/b/c").setAsCurrentWorkingDirectory();
    }
    ~PictureTree()
    {
        old.setAsCurrentWorkingDirectory();
        root.deleteRecursively();
    }
    // A picture of one colour (black by default) as resources/<name>.
    void addPicture(int w, int h, const juce::String& name = "background.png",
                    juce::Colour colour = juce::Colours::black)
    {
        juce::Image image(juce::Image::RGB, w, h, false);
        image.clear(image.getBounds(), colour);
        juce::FileOutputStream out(root.getChildFile("resources/" + name));
        ASSERT_TRUE(out.openedOk());
        ASSERT_TRUE(juce::PNGImageFormat().writeImageToStream(image, out));
    }
    void addBytes(const char* bytes)
    {
        ASSERT_TRUE(root.getChildFile("resources/background.png").replaceWithText(bytes));
    }

private:
    juce::File old;
    juce::File root = juce::File::createTempFile("pictures");
};
