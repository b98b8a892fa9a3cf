#pragma once

#include "PictureFonts.h"

#include <juce_graphics/juce_graphics.h>

// The program's icon: a graphite rounded square with an amber staircase (the device's steps)
// and a white "5". Drawn at each size rather than scaled down, so the small sizes stay sharp;
// below 24 pixels the digit would be a blur, so the staircase stands alone.
namespace IconPicture
{

// The sizes written as torvex-midi5-<size>.png; the plain torvex-midi5.png is the 256 one.
inline constexpr int sizes[] = {16, 32, 48, 64, 128, 256};
inline constexpr int mainSize = 256;

// A size x size ARGB picture, transparent outside the rounded square.
juce::Image draw(int size, const PictureFonts& fonts);

} // namespace IconPicture
