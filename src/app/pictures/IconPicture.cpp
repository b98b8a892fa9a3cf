#include "IconPicture.h"

#include "PicturePalette.h"

#include <algorithm>

namespace IconPicture
{
namespace
{

namespace P = PicturePalette;

// The design is laid out on a 256-unit square.
constexpr float unit = 256.0f;

void drawPlate(juce::Graphics& g, float s)
{
    const float inset = std::max(0.5f, s * 6.0f / unit);
    const auto plate = juce::Rectangle<float>(0.0f, 0.0f, s, s).reduced(inset);
    const float radius = s * 46.0f / unit;

    g.setGradientFill(juce::ColourGradient(P::headerTop.brighter(0.1f), 0.0f, plate.getY(),
                                           P::headerBottom.darker(0.2f), 0.0f, plate.getBottom(), false));
    g.fillRoundedRectangle(plate, radius);

    // A thin lighter rim just inside the edge reads as a bevel at the larger sizes.
    if (s >= 48.0f)
    {
        g.setColour(juce::Colours::white.withAlpha(0.14f));
        g.drawRoundedRectangle(plate.reduced(s / unit * 2.0f), radius - s / unit * 2.0f, s / unit * 3.0f);
    }
}

// Four ascending steps, one filled polygon, lower left.
void drawSteps(juce::Graphics& g, float s, bool alone)
{
    // Alone (the smallest sizes) the staircase sits in the middle, its steps on whole pixels at
    // 16 pixels (2 x 2 each); beside the digit it keeps to the left.
    const float left = alone ? 64.0f : 34.0f;
    const float right = alone ? 192.0f : 124.0f;
    const float bottom = alone ? 192.0f : 204.0f;
    const float top = alone ? 64.0f : 92.0f;
    const int steps = 4;
    const float stepW = (right - left) / steps;
    const float stepH = (bottom - top) / steps;

    juce::Path stairs;
    stairs.startNewSubPath(left, bottom);
    for (int i = 0; i < steps; ++i)
    {
        const float y = bottom - stepH * (float)(i + 1);
        stairs.lineTo(left + stepW * (float)i, y);
        stairs.lineTo(left + stepW * (float)(i + 1), y);
    }
    stairs.lineTo(right, bottom);
    stairs.closeSubPath();
    stairs.applyTransform(juce::AffineTransform::scale(s / unit));

    g.setGradientFill(juce::ColourGradient(P::accent.brighter(0.15f), 0.0f, top * s / unit, P::accentDark,
                                           0.0f, bottom * s / unit, false));
    g.fillPath(stairs);
}

void drawDigit(juce::Graphics& g, float s, const PictureFonts& fonts)
{
    auto five = PictureFonts::outline(fonts.bold(100.0f), "5");
    // Fit the digit's ink into its box on the right, keeping its proportions.
    const juce::Rectangle<float> box(142.0f, 50.0f, 86.0f, 156.0f);
    five.applyTransform(five.getTransformToScaleToFit(box * (s / unit), true, juce::Justification::centred));
    g.setColour(P::brandLarge);
    g.fillPath(five);
}

} // namespace

juce::Image draw(int size, const PictureFonts& fonts)
{
    juce::Image image(juce::Image::ARGB, size, size, true);
    juce::Graphics g(image);
    const float s = (float)size;

    drawPlate(g, s);
    const bool tiny = size < 24;
    drawSteps(g, s, tiny);
    if (!tiny)
        drawDigit(g, s, fonts);
    return image;
}

} // namespace IconPicture
