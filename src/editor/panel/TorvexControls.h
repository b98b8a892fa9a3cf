#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

// The panel's control classes: JUCE's selector and button with the keyboard and screen-reader
// behaviour the editor needs.

// What a screen reader hears of a selector. JUCE's own combo-box handler announces the selected
// text as the title, so a reader would say "Octave Up" without saying which selector that is.
// This one takes the title from the component's title (the selector's label, set by the panel)
// and gives the shown text as the value, including the text shown when nothing is selected
// ("[not applicable]"), which is what a sighted user reads.
class TorvexSelectorAccessibilityHandler : public juce::AccessibilityHandler
{
public:
    explicit TorvexSelectorAccessibilityHandler(juce::ComboBox& box)
        : juce::AccessibilityHandler(box, juce::AccessibilityRole::comboBox, actionsFor(box),
                                     {std::make_unique<ShownValue>(box)}),
          selector(box)
    {
    }

    juce::AccessibleState getCurrentState() const override
    {
        auto state = juce::AccessibilityHandler::getCurrentState().withExpandable();
        return selector.isPopupActive() ? state.withExpanded() : state.withCollapsed();
    }

    juce::String getHelp() const override { return selector.getTooltip(); }

    // The text the selector shows now.
    static juce::String shownText(const juce::ComboBox& box)
    {
        if (box.getSelectedId() == 0 && box.getText().isEmpty())
            return box.getTextWhenNothingSelected();
        return box.getText();
    }

private:
    class ShownValue : public juce::AccessibilityTextValueInterface
    {
    public:
        explicit ShownValue(juce::ComboBox& box) : selector(box) {}
        bool isReadOnly() const override { return true; }
        juce::String getCurrentValueAsString() const override { return shownText(selector); }
        void setValueAsString(const juce::String&) override {}

    private:
        juce::ComboBox& selector;
    };

    static juce::AccessibilityActions actionsFor(juce::ComboBox& box)
    {
        return juce::AccessibilityActions()
            .addAction(juce::AccessibilityActionType::press, [&box] { box.showPopup(); })
            .addAction(juce::AccessibilityActionType::showMenu, [&box] { box.showPopup(); });
    }

    juce::ComboBox& selector;
};

// A selector class (juce::ComboBox or one derived from it) with the handler above.
//
// JUCE's selector builds its text label anew at every change of its parents, including each one
// up the chain (the panel placed in the window, the window put on the screen), so that the label
// follows a look that may come with the new parents. This one builds it anew only when the look
// that draws it has changed: at the editor's start a selector's label is built twice (by JUCE's
// constructor, then under the panel's look) instead of four times.
// (Colours still rebuild it; the panel's come from its look, not from each selector.)
template <class Selector>
class TorvexAccessibleSelector : public Selector
{
public:
    using Selector::Selector;

    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override
    {
        return std::make_unique<TorvexSelectorAccessibilityHandler>(*this);
    }

    void lookAndFeelChanged() override
    {
        builtWith = &this->getLookAndFeel();
        Selector::lookAndFeelChanged();
    }

    void parentHierarchyChanged() override
    {
        if (&this->getLookAndFeel() != builtWith)
            Selector::parentHierarchyChanged();
    }

private:
    // The look the label was last built with; null until the first build this class sees (JUCE's
    // constructor builds one before this class exists).
    const juce::LookAndFeel* builtWith = nullptr;
};

// A text button that leaves keys with Ctrl or Alt to the panel: JUCE's button clicks on Return
// whatever the modifiers, which would turn Ctrl+Return (send) into a click on the focused button.
class TorvexButton : public juce::TextButton
{
public:
    using juce::TextButton::TextButton;

    bool keyPressed(const juce::KeyPress& key) override
    {
        const juce::ModifierKeys mods = key.getModifiers();
        if (mods.isCtrlDown() || mods.isAltDown() || mods.isCommandDown())
            return false;
        return juce::TextButton::keyPressed(key);
    }
};
