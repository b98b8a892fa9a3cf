#pragma once

#include <juce_graphics/juce_graphics.h>

#include <vector>

// Where the editor panel puts its controls, as far as the pictures need to know it. The
// background groups these rectangles with panels and captions and must leave them free; the
// layout overlay draws stand-ins for them. The numbers mirror the editor panel's fixed layout
// (x, y, width, height in panel pixels); should the two ever differ, the overlay shows it.
namespace PanelGeometry
{

// The picture's size is the window's content size. 500 gives the copyright label
// (x 280, width W - 287) 213 pixels; the layout needs at least 485 x 604.
inline constexpr int width = 500;
inline constexpr int height = 610;

enum class Kind
{
    button,
    selector,
    label,
    smallLabel
};

struct Control
{
    Kind kind;
    juce::Rectangle<int> bounds;
    juce::String sampleText; // what the control typically shows, for the overlay
    juce::Justification justification = juce::Justification::centredLeft;
};

inline constexpr int stepCount = 16;
inline constexpr int stepPitch = 19;
inline constexpr int controlHeight = 15;

inline juce::Rectangle<int> stepSelector(int n)
{
    return {105, 212 + stepPitch * (n - 1), 354, controlHeight};
}
inline juce::Rectangle<int> stepLabel(int n)
{
    return {39, 212 + stepPitch * (n - 1), 61, controlHeight};
}

// The bands the background is built from, derived from the controls they hold.
inline constexpr int headerBottom = 82;                                               // buttons end at y 75
inline constexpr int programTop = 109;                                                // program selector
inline constexpr int programBottom = 199;                                             // duration row ends
inline constexpr int stepsTop = 212;                                                  // step 1
inline constexpr int stepsBottom = 212 + stepPitch * (stepCount - 1) + controlHeight; // 512
inline constexpr int deviceTop = 535;                                                 // device-wide rows
inline constexpr int deviceBottom = 570;
inline constexpr int footerTop = 580;         // footer labels, 24 high
inline constexpr int portSelectorRight = 346; // the header's controls end here
inline constexpr int portamentoX = 283;       // the two portamento rate selectors
inline constexpr int deviceRight = 485;

// Every control of the panel, in the panel's creation order, with a typical text.
inline std::vector<Control> controls()
{
    using J = juce::Justification;
    std::vector<Control> c = {
        {Kind::selector, {131, 18, 215, 19}, "Midi Through Port-0"},
        {Kind::button, {34, 15, 81, 25}, "file OPEN"},
        {Kind::button, {34, 50, 81, 25}, "file SAVE"},
        {Kind::button, {131, 50, 215, 25}, "SEND"},
        {Kind::selector, {24, 109, 114, 15}, "Program 1"},
        {Kind::selector, {24, 131, 184, 15}, "Step, No Portamento"},
        {Kind::selector, {277, 131, 99, 15}, "16 Steps"},
        {Kind::selector, {128, 163, 254, 15}, "Octave Down/Octave Up Harmony"},
        {Kind::label, {24, 163, 99, 15}, "Base Setting:", J::centredRight},
        {Kind::selector, {128, 184, 60, 15}, "12.99"},
        {Kind::label, {24, 184, 99, 15}, "Duration (sec):", J::centredRight},
    };
    for (int n = 1; n <= stepCount; ++n)
    {
        c.push_back({Kind::selector, stepSelector(n), "Octave + Flat 2nd || +13 half steps"});
        c.push_back({Kind::label, stepLabel(n), "Step " + juce::String(n) + ":"});
    }
    const std::vector<Control> tail = {
        {Kind::selector, {217, 535, 46, 15}, "15"},
        {Kind::label, {24, 535, 188, 15}, "Whammy MIDI Base Channel:"},
        {Kind::selector, {119, 555, 144, 15}, "Whammy & Clock"},
        {Kind::label, {24, 555, 90, 15}, "Output Type:"},
        {Kind::selector, {283, 535, 202, 15}, "medium Loop Portamento"},
        {Kind::selector, {283, 555, 202, 15}, "medium Step Portamento"},
        {Kind::smallLabel, {7, 580, 250, 24}, "Torvex MIDI 5 - Programming Utility - v2.0"},
        {Kind::smallLabel, {267, 580, 130, 24}, "User guide"},
        {Kind::smallLabel,
         {280, 580, width - 287, 24},
         "(c) 2026 The Torvex MIDI 5 editor team",
         J::centredRight},
    };
    c.insert(c.end(), tail.begin(), tail.end());
    return c;
}

} // namespace PanelGeometry
