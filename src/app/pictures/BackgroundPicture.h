#pragma once

#include "PictureFonts.h"

#include <juce_graphics/juce_graphics.h>

// The window's background picture "background.png": a dark header band with the product name,
// one light panel that groups the program, step and device settings with small captions, and a
// light footer band. It draws no control and no control's label (the editor panel puts those on
// top, see PanelGeometry.h); every spot a label or selector covers is light.
namespace BackgroundPicture
{

// The picture, PanelGeometry::width x PanelGeometry::height times scale, opaque RGB. Every
// scale draws the same design: at 2 ("background@2x.png", for windows drawn at scales above 1)
// the lines, texts and shadows are drawn at twice the resolution, not the 1x picture enlarged.
juce::Image draw(const PictureFonts& fonts, int scale = 1);

// The check that keeps the picture usable: below the header, every label and selector must sit
// on light pixels (black text needs them, and a dark pixel there means a caption or a line runs
// under a control). Returns one line per control that does not, empty when all is well.
juce::StringArray findDarkSpotsUnderControls(const juce::Image& picture);

} // namespace BackgroundPicture
