#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Base of the program's own dialog windows: a light-grey JUCE dialog window, placed on the desktop
// at construction, whose Escape key presses the close button. A subclass supplies its content
// component, its content size and a hook run after init(); the dialog owns the content.
//
// Use: construct, call init() once, then showTheDialog(). A modal dialog enters JUCE's modal
// state without blocking; closing it (close button or Escape) hides it and ends that state with 0.
// The parent is not owned; it only decides where the dialog is centred. Message thread only.
class ABaseDialog : public juce::DialogWindow
{
public:
    ABaseDialog(const juce::String& title, juce::Component* parent, bool modal);
    ~ABaseDialog() override;

    void setParent(juce::Component* newParent) { parent = newParent; }
    juce::Component* getParent() const { return parent; }
    bool isModalDialog() const { return modal; }

    // Hides the dialog and ends its modal state with 0.
    void closeButtonPressed() override;
    // Escape presses the close button (JUCE's own dialog would only hide itself).
    bool escapeKeyPressed() override;
    // Sizes the content to getContentWidth() x getContentHeight() and centres the dialog over the
    // parent's top-level window when that has a positive size, else on the main screen.
    void reposition();
    // Repositions first when asked; shows the dialog (modally when it is a modal dialog not yet
    // modal) and brings it to the front.
    void showTheDialog(bool reposition);
    // Installs the content from createContentComponent() (owned), repositions, calls afterInit().
    void init();

protected:
    virtual juce::Component* createContentComponent() = 0;
    virtual void afterInit() = 0;
    virtual int getContentWidth() = 0;
    virtual int getContentHeight() = 0;

private:
    bool modal;
    juce::Component* parent;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(ABaseDialog)
};
