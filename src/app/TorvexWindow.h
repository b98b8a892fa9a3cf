#pragma once

#include "KWindow.h"

class TorvexSession;

// Creates the editor's panel (defined by the panel library).
KContentBase* CreateContentPanel(TorvexSession& session);

// The Torvex MIDI 5 main window: a KWindow whose panel is the editor's, on the application's
// session (settings file and MIDI layer), which outlives the window.
class TorvexWindow : public KWindow
{
public:
    TorvexWindow(const juce::String& name, TorvexSession& s) : KWindow(name), session(s) {}
    KContentBase* createContentPanel() override;

private:
    TorvexSession& session;
};
