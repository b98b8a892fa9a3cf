#pragma once

#include "ModalDialogs.h"

// The file chooser the program shows, in the desktop's order: the desktop's own chooser (zenity,
// or kdialog, when one is on PATH; JUCE runs it as a child process), otherwise JUCE's own chooser
// window. Whichever runs, the program's windows take no input until it has closed: JUCE keeps
// dispatching their events while it waits for zenity, so a click on SAVE or a Return would open a
// second chooser behind the first.
//
// Message thread only; blocks until the user has answered. Returns the chosen file's full path,
// or "" when the user cancelled.
juce::String runDesktopFileChooser(const FileRequest& request);
