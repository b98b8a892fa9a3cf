/*
 * Runs a dialog window that init fills, sizes and centres and showTheDialog then shows, either
 * modally or as an ordinary window. Closing by button or Escape hides it and ends a modal state
 * with result 0, without deleting the object.
 */
#include "ABaseDialog.h"

#include "JuceUtils.h"

ABaseDialog::ABaseDialog(const juce::String& title, juce::Component* parentComponent, bool isModal)
    : juce::DialogWindow(title, juce::Colours::lightgrey, true, true), modal(isModal), parent(parentComponent)
{
}

ABaseDialog::~ABaseDialog() = default;

void ABaseDialog::closeButtonPressed()
{
    setVisible(false);
    exitModalState(0);
}

bool ABaseDialog::escapeKeyPressed()
{
    closeButtonPressed();
    return true;
}

void ABaseDialog::reposition()
{
    setContentComponentSize(getContentWidth(), getContentHeight());
    juce::Component* window = parent != nullptr ? parent->getTopLevelComponent() : nullptr;
    // Centred by hand rather than with JUCE's centring helpers: those read the monitor list, which
    // is empty when no display is connected.
    const juce::Rectangle<int> over = window != nullptr && window->getWidth() > 0 && window->getHeight() > 0
                                          ? window->getScreenBounds()
                                          : JuceUtils::mainWorkArea();
    setBounds(getBounds().withCentre(over.getCentre()));
}

void ABaseDialog::showTheDialog(bool repositionFirst)
{
    if (repositionFirst)
        reposition();
    // enterModalState makes the window visible itself, so setVisible is needed only in the other
    // branch.
    if (modal && !isCurrentlyModal())
        enterModalState(true);
    else
        setVisible(true);
    toFront(true);
}

void ABaseDialog::init()
{
    // The window takes ownership of the component; false keeps it from resizing to fit, as
    // reposition sets the size next.
    setContentOwned(createContentComponent(), false);
    reposition();
    afterInit();
}
