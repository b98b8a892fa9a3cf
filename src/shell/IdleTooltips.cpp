/*
 * Moves and drags over the owner and its children end in moved(), which creates the tooltip window
 * on real movement and restarts a countdown; timerCallback() destroys the window when it runs out.
 */
#include "IdleTooltips.h"

IdleTooltips::IdleTooltips(juce::Component& owner, int delayBeforeTipMs)
    : owner(owner), delayBeforeTipMs(delayBeforeTipMs)
{
    owner.addMouseListener(this, true);
}

IdleTooltips::~IdleTooltips()
{
    stopTimer();
    owner.removeMouseListener(this);
}

void IdleTooltips::mouseMove(const juce::MouseEvent& e)
{
    moved(e.getScreenPosition().toFloat());
}

void IdleTooltips::mouseDrag(const juce::MouseEvent& e)
{
    moved(e.getScreenPosition().toFloat());
}

void IdleTooltips::moved(juce::Point<float> screenPosition)
{
    const bool hasMoved = lastPosition.has_value() && *lastPosition != screenPosition;
    lastPosition = screenPosition;
    if (!hasMoved)
        return;
    if (window == nullptr)
        window = std::make_unique<juce::TooltipWindow>(&owner, delayBeforeTipMs);
    // Restarting an already running timer begins the countdown again, so only an unbroken pause
    // ends it.
    startTimer(StillMs);
}

void IdleTooltips::timerCallback()
{
    stopTimer();
    window.reset();
}
