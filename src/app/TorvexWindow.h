#pragma once

#include "KWindow.h"

// Creates the editor's panel (defined by the panel library).
KContentBase* CreateContentPanel();

// The Torvex MIDI 5 main window: a KWindow whose panel is the editor's.
class TorvexWindow : public KWindow
{
public:
    using KWindow::KWindow;
    KContentBase* createContentPanel() override;
};
