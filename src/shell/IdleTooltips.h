#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <optional>

// Tooltips for one component and its children that cost nothing while the pointer is still.
//
// JUCE's TooltipWindow asks where the pointer is every 123 ms, and its global mouse listener
// makes the desktop ask every 100 ms, for as long as it exists: an untouched window would wake
// the program eighteen times a second. This holder makes the TooltipWindow when the pointer
// moves over the component and lets it go once the pointer has been still for StillMs, which
// also hides a tip still showing then. Message thread only.
class IdleTooltips final : private juce::MouseListener, private juce::Timer
{
public:
    static constexpr int StillMs = 6000;

    IdleTooltips(juce::Component& owner, int delayBeforeTipMs);
    ~IdleTooltips() override;

    bool isAwake() const { return window != nullptr; }

private:
    void mouseMove(const juce::MouseEvent& e) override;
    void mouseDrag(const juce::MouseEvent& e) override;
    void moved(juce::Point<float> screenPosition);
    void timerCallback() override;

    juce::Component& owner;
    const int delayBeforeTipMs;
    std::unique_ptr<juce::TooltipWindow> window;
    // Where the pointer was last seen. A window mapped under a still pointer gets an event
    // without any movement: that one only records the place.
    std::optional<juce::Point<float>> lastPosition;
};
