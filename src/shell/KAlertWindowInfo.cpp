/*
 * Turns a filled-in alert description into an AlertBox, runs it through the modal dialog seam and
 * returns the number paired with the pressed button. Buttons, results and keys go into three
 * parallel lists, so one index must mean the same button in each. The callback form only wraps
 * show(), so both give the same results.
 */
#include "KAlertWindowInfo.h"

#include "ModalDialogs.h"

namespace
{

AlertBox::Icon iconOf(juce::MessageBoxIconType type)
{
    switch (type)
    {
    case juce::MessageBoxIconType::QuestionIcon:
        return AlertBox::Icon::Question;
    case juce::MessageBoxIconType::WarningIcon:
        return AlertBox::Icon::Warning;
    case juce::MessageBoxIconType::InfoIcon:
        return AlertBox::Icon::Info;
    case juce::MessageBoxIconType::NoIcon:
        break;
    }
    return AlertBox::Icon::None;
}

// The key of a button's text: its first letter in lower case ("" for an empty text).
juce::String letterKey(const juce::String& text)
{
    return text.isEmpty() ? juce::String() : text.substring(0, 1).toLowerCase();
}

juce::String joinKeys(const juce::String& a, const juce::String& b)
{
    if (a.isEmpty())
        return b;
    if (b.isEmpty())
        return a;
    return a + " " + b;
}

} // namespace

int KAlertWindowInfo::show()
{
    // Keeps every index below inside buttons: 0 still shows buttons[0], and 9 shows six.
    const int n = juce::jlimit(1, maxButtons, numButtons);

    AlertBox box;
    box.title = title;
    box.message = message;
    box.icon = iconOf(iconType);
    box.checkText = checkText;
    box.checked = checked;

    if (n == 1)
    {
        box.buttons.add(buttons[0]);
        box.results.add(0);
        box.keys.add("return escape");
    }
    else
    {
        const juce::String firstLetter = letterKey(buttons[0]);
        // Yes, No, Cancel gives results 1, 2, 0 with keys "y", "n", "escape"; Save, Skip gives 1,
        // 0 with "s return", "escape".
        for (int i = 0; i < n; ++i)
        {
            const bool last = i == n - 1;
            int result = 0;
            juce::String keys;
            if (i == 0)
            {
                result = 1;
                keys = joinKeys(firstLetter, n == 2 ? "return" : "");
            }
            else if (i == 1)
            {
                result = last ? 0 : 2;
                const juce::String letter = letterKey(buttons[1]);
                keys = joinKeys(letter != firstLetter ? letter : juce::String(), last ? "escape" : "");
            }
            else if (last)
            {
                keys = "escape";
            }
            else
            {
                result = i + 1; // the buttons between give 3, 4 and 5
            }
            box.buttons.add(buttons[i]);
            box.results.add(result);
            box.keys.add(keys);
        }
    }

    const int result = getModalDialogs().showAlert(box);
    // Without a check box the caller's checked stays as it was.
    if (checkText.isNotEmpty())
        checked = box.checked;
    return result;
}

void* KAlertWindowInfo::showCallback(void* info)
{
    const int result = static_cast<KAlertWindowInfo*>(info)->show();
    // Widened to pointer size before the cast; result 0 comes back as a null pointer, which is a
    // valid answer.
    return reinterpret_cast<void*>(static_cast<juce::pointer_sized_int>(result));
}
