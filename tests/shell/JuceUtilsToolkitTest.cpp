// The toolkit's classes beside JuceUtils: the dialog-window base and the multi-line label.
#include "ABaseDialog.h"
#include "JuceUtils.h"
#include "MultilineLabel.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{

// Smallest concrete dialog: it reports a fixed content size of 240 x 120, counts afterInit calls
// and keeps a raw pointer to the content it handed to the base, so a test can check that the very
// same component is installed.
class SizedDialog final : public ABaseDialog
{
public:
    SizedDialog(juce::Component* parent, bool modal) : ABaseDialog("Test dialog", parent, modal) {}
    ~SizedDialog() override
    {
        // A failed assertion can leave a test while its dialog is still modal; the modal state is
        // then ended with result 0 before the component goes away.
        if (isCurrentlyModal())
            exitModalState(0);
    }

    int afterInitCalls = 0;
    juce::Component* content = nullptr;

protected:
    juce::Component* createContentComponent() override
    {
        content = new juce::Component();
        return content;
    }
    void afterInit() override { ++afterInitCalls; }
    int getContentWidth() override { return 240; }
    int getContentHeight() override { return 120; }
};

// Integer halves round down, so one pixel of difference is accepted. A 241 wide box centred in 800
// starts at 279 and has its centre at 279 + 120 = 399, not 400.
bool centredOver(const juce::Rectangle<int>& inner, const juce::Rectangle<int>& outer)
{
    return std::abs(inner.getCentreX() - outer.getCentreX()) <= 1 &&
           std::abs(inner.getCentreY() - outer.getCentreY()) <= 1;
}

TEST(JuceUtilsToolkitDialog, InitSizesTheContentAndCentresOverTheParentWindow)
{
    juce::Component window;
    window.setBounds(200, 100, 800, 600);
    juce::Component inside;
    window.addAndMakeVisible(inside);

    // The parent given is an unsized child, yet the dialog must land on the middle of the window
    // around it, (600, 400).
    SizedDialog dialog(&inside, false);
    dialog.init();
    EXPECT_EQ(dialog.afterInitCalls, 1);
    ASSERT_EQ(dialog.getContentComponent(), dialog.content);
    EXPECT_EQ(dialog.content->getWidth(), 240);
    EXPECT_EQ(dialog.content->getHeight(), 120);
    EXPECT_TRUE(centredOver(dialog.getBounds(), window.getBounds())) << dialog.getBounds().toString();

    // A parent window without a size gives way to the screen.
    juce::Component empty;
    dialog.setParent(&empty);
    dialog.reposition();
    EXPECT_TRUE(centredOver(dialog.getBounds(), JuceUtils::mainWorkArea())) << dialog.getBounds().toString();
    dialog.setParent(nullptr);
    dialog.reposition();
    EXPECT_TRUE(centredOver(dialog.getBounds(), JuceUtils::mainWorkArea()));
}

TEST(JuceUtilsToolkitDialog, ModalShowAndClose)
{
    SizedDialog modal(nullptr, true);
    modal.init();
    modal.showTheDialog(true);
    EXPECT_TRUE(modal.isCurrentlyModal());
    // Escape presses the close button: hidden and out of the modal state.
    EXPECT_TRUE(static_cast<juce::Component&>(modal).keyPressed(juce::KeyPress(juce::KeyPress::escapeKey)));
    EXPECT_FALSE(modal.isVisible());
    EXPECT_FALSE(modal.isCurrentlyModal());

    // The same closing step without a modal state: the button handler is called directly and only
    // visibility has to change.
    SizedDialog plain(nullptr, false);
    plain.init();
    plain.showTheDialog(false);
    EXPECT_TRUE(plain.isVisible());
    EXPECT_FALSE(plain.isCurrentlyModal());
    plain.closeButtonPressed();
    EXPECT_FALSE(plain.isVisible());
}

TEST(JuceUtilsToolkitLabel, HeightFollowsTheWrappedText)
{
    MultilineLabel label;
    // The starting height of 5 is less than a line of text, so the first adjustment has to grow
    // the label, while the width of 120 must survive both adjustments.
    label.setSize(120, 5);
    label.setText("one line");
    label.adjustHeightToFitText();
    const int oneLine = label.getHeight();
    EXPECT_GT(oneLine, 5);
    EXPECT_EQ(label.getWidth(), 120);

    label.setText("a much longer text that cannot fit into one hundred and twenty pixels and has to wrap");
    label.adjustHeightToFitText();
    // A lower bound of three lines instead of an exact height, because the wrapping depends on the
    // font in use.
    EXPECT_GE(label.getHeight(), 3 * oneLine);
    EXPECT_EQ(label.getWidth(), 120);
    EXPECT_TRUE(label.isReadOnly());
}

} // namespace
