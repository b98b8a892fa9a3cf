#pragma once

#include "PictureFonts.h"

#include <juce_graphics/juce_graphics.h>

// The window's background picture "background.png": a dark header band with the product name,
// one light panel that groups the program, step and device settings with small captions, and a
// light footer band. It draws no control and no control's label (the editor panel puts those on
// top, see PanelGeometry.h); every spot a label or selector covers is light.
namespace BackgroundPicture
{

// The picture, PanelGeometry::width x PanelGeometry::height, opaque RGB.
juce::Image draw(const PictureFonts& fonts);

// The check that keeps the picture usable: below the header, every label and selector must sit
// on light pixels (black text needs them, and a dark pixel there means a caption or a line runs
// under a control). Returns one line per control that does not, empty when all is well.
juce::StringArray findDarkSpotsUnderControls(const juce::Image& picture);

} // namespace BackgroundPicture
