#pragma once

#include <juce_events/juce_events.h>

// Hands the X events that Xlib has already read to JUCE's handler.
//
// JUCE handles X events when the connection to the X server becomes readable. A round trip made
// elsewhere on the message thread (JUCE's tooltip window asks where the pointer is every 123 ms;
// deleting a window waits for the server) reads every event that came before its reply into
// Xlib's own queue, and the connection is then no longer readable: those events waited for the
// next one from the server. A close request or the key that answers a question stayed unhandled
// for as long as the user kept the mouse still.
//
// While one exists, the message thread looks at the length of Xlib's queue every IntervalMs (no
// round trip, no system call) and runs JUCE's handler when events wait there. Message thread only.
class XEventQueueWatch final : private juce::Timer
{
public:
    static constexpr int IntervalMs = 20;

    XEventQueueWatch();
    ~XEventQueueWatch() override;

    // Runs JUCE's X event handler if Xlib holds events; true when it did. Without an X connection
    // it does nothing.
    static bool handleQueuedEvents();

private:
    void timerCallback() override;
};
