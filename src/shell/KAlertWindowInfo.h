#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The description of one alert box with one to six buttons and an optional check box, filled in
// by the caller and shown with show() (on the message thread) or handed to
// juce::MessageManager::callFunctionOnMessageThread with showCallback from any thread.
//
// Buttons and their keys: a single button gives 0 and answers to Return and Escape. With two to
// six buttons the first gives 1 and answers to its first letter in lower case (and to Return in a
// two-button box); the second gives 2 (0 when it is the last) and answers to its first letter
// unless that is the first button's letter; the ones between give 3, 4 and 5 in order and have
// no key; the last gives 0 and answers to Escape.
//
// The box goes through the dialog seam (ModalDialogs.h); the check box is created and deleted by
// the seam's window while the box is shown, and its final state comes back in checked.
class KAlertWindowInfo
{
public:
    static constexpr int maxButtons = 6;

    juce::String title;
    juce::String message;
    juce::String buttons[maxButtons];
    juce::String checkText; // empty: no check box
    juce::MessageBoxIconType iconType = juce::MessageBoxIconType::NoIcon;
    int numButtons = 1; // 1 to 6; other values are brought into that range
    bool checked = false; // in: the check box's first state; out: its state when the box closed

    // Shows the box (message thread) and returns the pressed button's result (0 for Escape).
    int show();
    // info is a KAlertWindowInfo*; shows it and returns the result as a pointer-sized integer.
    static void* showCallback(void* info);
};
