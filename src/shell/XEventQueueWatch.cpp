#include "XEventQueueWatch.h"

// JUCE declares its X connection only to code that asks for the X headers.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>
#include <juce_events/native/juce_linux_EventLoopInternal.h>

XEventQueueWatch::XEventQueueWatch()
{
    startTimer(IntervalMs);
}

XEventQueueWatch::~XEventQueueWatch()
{
    stopTimer();
}

bool XEventQueueWatch::handleQueuedEvents()
{
    juce::XWindowSystem* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    ::Display* display = windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;
    if (display == nullptr)
        return false;
    int queued = 0;
    int connection = -1;
    {
        const juce::XWindowSystemUtilities::ScopedXLock lock;
        // QueuedAlready: only what Xlib holds; the connection itself is JUCE's loop's to watch.
        queued = juce::X11Symbols::getInstance()->xEventsQueued(display, QueuedAlready);
        connection = juce::X11Symbols::getInstance()->xConnectionNumber(display);
    }
    if (queued <= 0)
        return false;
    // The handler JUCE registered for the connection: it takes events until Xlib holds none.
    juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd(connection);
    return true;
}

void XEventQueueWatch::timerCallback()
{
    handleQueuedEvents();
}
