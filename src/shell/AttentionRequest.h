#pragma once

// The window-manager side of Vn::bounceApplicationIcon: asks for the user's attention on the main
// window with the EWMH state _NET_WM_STATE_DEMANDS_ATTENTION (a client message to the root window)
// and the ICCCM urgency hint (XUrgencyHint in the window's WM hints).
//
// - critical: the request stays until the window becomes active; then the urgency hint is cleared
//   and the state removed.
// - informational: the same request, withdrawn after about a second, or earlier when the window
//   becomes active: one short call, like a single bounce.
// - the main window already active, no main window, no native window (not on the desktop) or no
//   X display: nothing.
// A new request while one is pending replaces it; a critical one is not weakened by an
// informational one.
//
// The requests go through a display connection of this unit's own, opened at the first request
// and closed by removeAttentionRequestHandler. The handler may be called from any thread; the
// work is done on the message thread. install and remove are called on the message thread.
#include <functional>

namespace juce
{
class Component;
}

// Installs the handler with Vn::SetAttentionRequestHandler. mainWindow is asked at every request
// for the window to mark (null: none); installing again replaces it.
void installAttentionRequestHandler(std::function<juce::Component*()> mainWindow);
// Withdraws a pending request, uninstalls the handler and closes the display connection.
void removeAttentionRequestHandler();
