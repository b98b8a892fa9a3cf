#pragma once

// Ends every dialog that is open, for a program that must quit at once (a quit signal): JUCE's
// own boxes and choosers leave their modal loops as if cancelled, and the helper programs that
// show the desktop's file chooser (zenity, kdialog; JUCE starts them as child processes and
// waits for their answer) are asked to end with SIGTERM. Without this a quit signal would wait
// until the user closed the desktop's chooser: JUCE reads the helper's whole answer before its
// modal loop returns.
//
// Message thread only.
namespace OpenDialogs
{
void endAll();
} // namespace OpenDialogs
