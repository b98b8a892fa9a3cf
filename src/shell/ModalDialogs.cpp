/*
 * Turns each AlertBox into a JUCE window, runs it modally and writes the check box's state back
 * into the same struct. Callers reach this through getModalDialogs, which prefers the
 * implementation put in by setModalDialogs and otherwise makes one shared real one on first use.
 * File requests go straight to the desktop chooser.
 */
#include "ModalDialogs.h"

#include "DesktopFileChooser.h"

#include <atomic>

namespace
{

juce::MessageBoxIconType iconTypeOf(AlertBox::Icon icon)
{
    switch (icon)
    {
    case AlertBox::Icon::Question:
        return juce::MessageBoxIconType::QuestionIcon;
    case AlertBox::Icon::Warning:
        return juce::MessageBoxIconType::WarningIcon;
    case AlertBox::Icon::Info:
        return juce::MessageBoxIconType::InfoIcon;
    case AlertBox::Icon::None:
        break;
    }
    return juce::MessageBoxIconType::NoIcon;
}

// Any other text, the empty one included, gives an invalid KeyPress, so a button without a
// shortcut needs no special case.
juce::KeyPress keyPressOf(const juce::String& key)
{
    if (key == "return")
        return juce::KeyPress(juce::KeyPress::returnKey);
    if (key == "escape")
        return juce::KeyPress(juce::KeyPress::escapeKey);
    if (key.length() == 1)
        return juce::KeyPress(static_cast<int>(key[0]), 0, 0);
    return juce::KeyPress();
}

// The real windows: a JUCE AlertWindow run in its own modal loop, and the desktop's file chooser
// (DesktopFileChooser.h).
class JuceModalDialogs final : public ModalDialogs
{
public:
    int showAlert(AlertBox& box) override
    {
        juce::AlertWindow window(box.title, box.message, iconTypeOf(box.icon));
        for (int i = 0; i < box.buttons.size(); ++i)
        {
            // "escape return" gives two tokens, the two shortcuts addButton takes; a third would
            // be ignored. A missing token reads as an empty string, since StringArray allows an
            // index out of range.
            juce::StringArray keys = juce::StringArray::fromTokens(box.keys[i], " ", "");
            keys.removeEmptyStrings();
            window.addButton(box.buttons[i], box.results[i], keyPressOf(keys[0]), keyPressOf(keys[1]));
        }
        std::unique_ptr<juce::ToggleButton> check;
        if (box.checkText.isNotEmpty())
        {
            // Without a name: the alert window would show a component's name as a caption too.
            check = std::make_unique<juce::ToggleButton>();
            check->setButtonText(box.checkText);
            check->setToggleState(box.checked, juce::dontSendNotification);
            check->setSize(100, 25);
            check->changeWidthToFitText();
            window.addCustomComponent(check.get());
        }
        const int result = window.runModalLoop();
        if (check != nullptr)
        {
            box.checked = check->getToggleState();
            // The window does not own the check box, which is destroyed before it, so it is taken
            // out first. It is the only custom component, hence index 0.
            window.removeCustomComponent(0);
        }
        return result;
    }

    juce::String chooseFile(const FileRequest& request) override { return runDesktopFileChooser(request); }
};

std::atomic<ModalDialogs*> installed{nullptr};

} // namespace

ModalDialogs& getModalDialogs()
{
    if (ModalDialogs* d = installed.load())
        return *d;
    static JuceModalDialogs real;
    return real;
}

ModalDialogs* setModalDialogs(ModalDialogs* dialogs)
{
    return installed.exchange(dialogs);
}
