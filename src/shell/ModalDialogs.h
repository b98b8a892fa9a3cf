#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The one door through which the program asks the user anything: question, error and information
// boxes and file choosers. The program shows the real JUCE windows; tests install an answering
// implementation (setModalDialogs) that records which box was asked, with which texts, and says
// which button was pressed. Nothing else in the program opens a modal window.
//
// Message thread only. Each call blocks until the user has answered.

// One alert box as the user sees it.
struct AlertBox
{
    enum class Icon
    {
        None,
        Question,
        Warning,
        Info,
    };

    juce::String title;
    juce::String message;
    Icon icon = Icon::None;
    // Button texts, left to right; at least one.
    juce::StringArray buttons;
    // The modal result each button gives, same order as buttons.
    juce::Array<int> results;
    // Key of each button ("" = none, "return", "escape", or one lower-case letter), same order.
    // A button may answer to several keys: separate them with a blank ("y return").
    juce::StringArray keys;
    // Non-empty: a check box with this text below the message.
    juce::String checkText;
    bool checked = false; // in: the check box's first state; out: its state when the box closed
};

// One file chooser.
struct FileRequest
{
    juce::String title;
    juce::String prompt;   // accepted, not shown by the chooser
    juce::String patterns; // "*.syx"
    juce::String typeName; // accepted, not shown by the chooser
    juce::String initialPath;
    bool save = false; // true: choose a file to write (asks before overwriting)
};

class ModalDialogs
{
public:
    virtual ~ModalDialogs() = default;
    // Shows box and returns the result of the pressed button (0 for Escape or closing the box).
    // Writes the check box's final state into box.checked.
    virtual int showAlert(AlertBox& box) = 0;
    // The chosen file's full path, or "" when the user cancelled.
    virtual juce::String chooseFile(const FileRequest& request) = 0;
};

// The implementation in use: the real JUCE windows unless a test installed another.
ModalDialogs& getModalDialogs();
// Installs dialogs (null: the real windows again) and returns the previous one (null when the real
// windows were in use). The caller keeps ownership.
ModalDialogs* setModalDialogs(ModalDialogs* dialogs);
