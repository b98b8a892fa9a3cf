#include "BackgroundPicture.h"

#include "PanelGeometry.h"
#include "PicturePalette.h"

#include <cmath>

namespace BackgroundPicture
{
namespace
{

namespace P = PicturePalette;
namespace G = PanelGeometry;

// Fills a one-pixel-exact rectangle (hairlines stay crisp that way).
void fillBox(juce::Graphics& g, int x, int y, int w, int h, juce::Colour colour)
{
    g.setColour(colour);
    g.fillRect(x, y, w, h);
}

// Draws text on one line. With alignRight false, x is where the ink starts; with true, where it
// ends. The baseline is at baselineY. Returns the ink's bounds.
juce::Rectangle<float> drawText(juce::Graphics& g, const juce::Font& font, const juce::String& text, float x,
                                float baselineY, juce::Colour colour, bool alignRight = false)
{
    auto path = PictureFonts::outline(font, text);
    const auto ink = path.getBounds();
    const float dx = alignRight ? x - ink.getRight() : x - ink.getX();
    path.applyTransform(juce::AffineTransform::translation(dx, baselineY));
    g.setColour(colour);
    g.fillPath(path);
    return path.getBounds();
}

// A caption in spaced capitals whose letters are centred on the line y = centreY.
juce::Rectangle<float> drawCaption(juce::Graphics& g, const PictureFonts& fonts, const juce::String& text,
                                   float x, float centreY, juce::Colour colour, bool alignRight = false,
                                   float height = 10.0f)
{
    const auto font = fonts.bold(height, 0.12f);
    const float capHeight = PictureFonts::outline(font, "H").getBounds().getHeight();
    return drawText(g, font, text, x, std::round(centreY + capHeight / 2.0f), colour, alignRight);
}

void drawHeader(juce::Graphics& g, const PictureFonts& fonts)
{
    const int w = G::width;
    const int h = G::bands().headerBottom;

    g.setGradientFill(juce::ColourGradient(P::headerTop, 0.0f, 0.0f, P::headerBottom, 0.0f, (float)h, false));
    g.fillRect(0, 0, w, h);
    fillBox(g, 0, 0, w, 1, P::headerEngraveLight);

    // An amber edge and a soft shadow where the header meets the panel.
    fillBox(g, 0, h, w, 2, P::accent);
    g.setGradientFill(juce::ColourGradient(juce::Colours::black.withAlpha(0.16f), 0.0f, (float)(h + 2),
                                           juce::Colours::black.withAlpha(0.0f), 0.0f, (float)(h + 7),
                                           false));
    g.fillRect(0, h + 2, w, 5);

    // Engraved separator between the controls and the name plate.
    const int sepX = G::bands().portSelectorRight + 12;
    fillBox(g, sepX, 14, 1, h - 28, P::headerEngraveDark);
    fillBox(g, sepX + 1, 14, 1, h - 28, P::headerEngraveLight);

    // What the selector at the top is for, in the free strip above it.
    drawCaption(g, fonts, "MIDI OUTPUT PORT", (float)G::bands().portSelectorX, 9.0f, P::headerCaption);

    // Name plate in the top-right corner, right-aligned.
    const float right = (float)(w - 16);
    drawText(g, fonts.sans(17.0f, 0.02f), "Torvex", right, 28.0f, P::brandSmall, true);
    drawText(g, fonts.bold(31.0f), "MIDI 5", right, 57.0f, P::brandLarge, true);
    // Smaller than the panel's captions: it has to stay right of the separator.
    drawCaption(g, fonts, "PROGRAMMING UTILITY", right, 68.0f, P::accent, true, 8.5f);
}

// Every second step row gets a faint stripe so a row's label and selector read as one line.
void drawStepRows(juce::Graphics& g)
{
    for (int n = 2; n <= G::stepCount; n += 2)
    {
        const auto row = G::stepLabel(n).getUnion(G::stepSelector(n)).expanded(4, 2);
        g.setColour(P::stripe);
        g.fillRoundedRectangle(row.toFloat(), 3.0f);
    }
}

// "STEPS" written upwards in the margin left of the step labels, between bracket lines.
void drawStepsCaption(juce::Graphics& g, const PictureFonts& fonts)
{
    const float centreX = 23.0f;
    const int top = G::bands().stepsTop + 1;
    const int bottom = G::bands().stepsBottom - 1;
    const float centreY = (float)(top + bottom) / 2.0f;

    auto path = PictureFonts::outline(fonts.bold(10.0f, 0.18f), "STEPS");
    const auto ink = path.getBounds();
    path.applyTransform(juce::AffineTransform::translation(-ink.getCentreX(), -ink.getCentreY())
                            .rotated(-juce::MathConstants<float>::halfPi)
                            .translated(std::round(centreX) + 0.5f, centreY));
    g.setColour(P::caption);
    g.fillPath(path);

    const auto placed = path.getBounds();
    const int lineX = (int)std::round(centreX);
    const int gapTop = (int)std::floor(placed.getY()) - 7;
    const int gapBottom = (int)std::ceil(placed.getBottom()) + 7;
    fillBox(g, lineX, top, 1, gapTop - top, P::rule.darker(0.15f));
    fillBox(g, lineX, gapBottom, 1, bottom - gapBottom, P::rule.darker(0.15f));
    fillBox(g, lineX, top, 8, 1, P::rule.darker(0.15f));
    fillBox(g, lineX, bottom - 1, 8, 1, P::rule.darker(0.15f));
}

// A section caption followed by a hairline up to lineEnd.
void drawLegend(juce::Graphics& g, const PictureFonts& fonts, const juce::String& text, int x, int centreY,
                int lineEnd)
{
    const auto ink = drawCaption(g, fonts, text, (float)x, (float)centreY, P::caption);
    const int lineStart = (int)std::ceil(ink.getRight()) + 8;
    fillBox(g, lineStart, centreY, lineEnd - lineStart, 1, P::rule);
}

void drawPanel(juce::Graphics& g, const PictureFonts& fonts)
{
    const juce::Rectangle<int> area(10, G::bands().headerBottom + 6, G::width - 20,
                                    G::bands().footerTop - 4 - (G::bands().headerBottom + 6));

    juce::Path outline;
    outline.addRoundedRectangle(area.toFloat(), 6.0f);
    juce::DropShadow(juce::Colours::black.withAlpha(0.10f), 4, {0, 1}).drawForPath(g, outline);
    // The edge is the outline filled, the panel its inside one pixel smaller: a crisp 1-pixel rim.
    g.setColour(P::panelEdge);
    g.fillPath(outline);
    g.setColour(P::panel);
    g.fillRoundedRectangle(area.toFloat().reduced(1.0f), 5.0f);

    // Captions and hairlines line up with the controls' outer edges.
    const int left = G::bands().left;
    const int right = G::bands().deviceRight;

    // Program: caption above the program selector.
    drawLegend(g, fonts, "PROGRAM", left, (area.getY() + G::bands().programTop) / 2, right);

    // Between the duration row and step 1.
    const int stepsRule = (G::bands().programBottom + G::bands().stepsTop) / 2;
    fillBox(g, left, stepsRule, right - left, 1, P::rule);

    drawStepRows(g);
    drawStepsCaption(g, fonts);

    // Between step 16 and the device-wide rows: two legends, the second over the portamento rates.
    const int deviceRule = (G::bands().stepsBottom + G::bands().deviceTop) / 2;
    drawLegend(g, fonts, "DEVICE SETTINGS", left, deviceRule, G::bands().portamentoX - 14);
    drawLegend(g, fonts, "PORTAMENTO RATES", G::bands().portamentoX, deviceRule, G::bands().deviceRight);
}

void drawFooter(juce::Graphics& g)
{
    // The band's edge lies just above the footer labels, which start at footerTop.
    const int top = G::bands().footerTop - 1;
    fillBox(g, 0, top, G::width, G::height - top, P::footer);
    fillBox(g, 0, top, G::width, 1, P::footerEdge);
}

} // namespace

juce::Image draw(const PictureFonts& fonts, int scale)
{
    juce::Image image(juce::Image::RGB, G::width * scale, G::height * scale, true);
    juce::Graphics g(image);
    // Drawn in the window's logical pixels; the transform gives each scale's resolution.
    g.addTransform(juce::AffineTransform::scale((float)scale));
    g.fillAll(P::body);
    drawHeader(g, fonts);
    drawPanel(g, fonts);
    drawFooter(g);
    return image;
}

juce::StringArray findDarkSpotsUnderControls(const juce::Image& picture)
{
    // Black text on this brightness or more keeps a contrast ratio above 12:1.
    constexpr float minimumBrightness = 0.82f;

    juce::StringArray problems;
    const juce::Image::BitmapData pixels(picture, juce::Image::BitmapData::readOnly);
    for (const auto& control : G::controls())
    {
        const auto bounds = G::bounds(control);
        // The header's buttons and port selector stand on the dark band by design.
        if (bounds.getY() < G::bands().headerBottom)
            continue;
        const auto area = bounds.getIntersection(picture.getBounds());
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                if (pixels.getPixelColour(x, y).getPerceivedBrightness() < minimumBrightness)
                {
                    problems.add(juce::String(control.name) + " at " + bounds.toString() +
                                 ": dark pixel at " + juce::String(x) + ", " + juce::String(y));
                    y = area.getBottom();
                    break;
                }
    }
    return problems;
}

} // namespace BackgroundPicture
